#pragma once
// Linear mapping of one numeric range onto another.

// A value v of the range SrcLo..SrcHi maps to (v - Origin) x Scale + DstOrigin. Scale is 0
// when the source range is empty or the quotient is not a finite number.
void LinearMapping(double SrcLo, double SrcHi, double DstLo, double DstHi, double& Origin, double& Scale,
                   double& DstOrigin);
