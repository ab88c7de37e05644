/*
 * Reduces two ranges to an origin, scale and offset; a source range of zero width maps everything
 * to DstLo.
 */
#include "lumo/LumoMath.h"

#include <cmath>

void LinearMapping(double SrcLo, double SrcHi, double DstLo, double DstHi, double& Origin, double& Scale,
                   double& DstOrigin) {
  Origin = SrcLo;
  DstOrigin = DstLo;
  const double span = SrcHi - SrcLo;
  Scale = span == 0 ? 0 : (DstHi - DstLo) / span;
  if (!std::isfinite(Scale)) Scale = 0;
}
