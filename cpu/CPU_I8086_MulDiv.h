#pragma once
// MUL, IMUL, DIV and IDIV of group 3 with the implied accumulator. The divisions raise the
// divide error for a zero divisor or a quotient that does not fit; the host division is
// never asked for a quotient it cannot represent. Inline in the group's entries, so that each
// member folds to its own operation.

#include "cpu/CPU_I8086_Internal.h"

namespace x86 {

namespace muldiv {

// The accumulator pair: AX (bytes), DX:AX (words), EDX:EAX (dwords).
template <int W>
inline uint64_t Dividend() {
  const S& s = St();
  if (W == 1) return static_cast<uint16_t>(s.EAX);
  if (W == 2) return uint64_t{static_cast<uint16_t>(s.EDX)} << 16 | static_cast<uint16_t>(s.EAX);
  return uint64_t{s.EDX} << 32 | s.EAX;
}
template <int W>
inline void StorePair(uint32_t low, uint32_t high) {
  S& s = St();
  if (W == 1) {
    s.EAX = (s.EAX & ~0xFFFFu) | (low & 0xFF) | (high & 0xFF) << 8;
  } else {
    s.EAX = (s.EAX & ~kMask<W>) | (low & kMask<W>);
    s.EDX = (s.EDX & ~kMask<W>) | (high & kMask<W>);
  }
}

inline void DivideError(uint32_t& flags) { InterruptEntry(0, flags, St().Head.LastCycles, nullptr, false); }

template <int W>
X86_HOT void Multiply(bool isSigned, uint32_t v, uint32_t& flags) {
  constexpr unsigned width = 8 * W;
  const uint32_t a = St().EAX & kMask<W>;
  uint64_t product;
  bool significant;
  if (isSigned) {
    const int64_t p = SignedValue<W>(a) * SignedValue<W>(v);
    product = static_cast<uint64_t>(p);
    significant = p != SignedValue<W>(static_cast<uint32_t>(p));
  } else {
    product = uint64_t{a} * (v & kMask<W>);
    significant = (product >> width) != 0;
  }
  StorePair<W>(static_cast<uint32_t>(product), static_cast<uint32_t>(product >> width));
  flags = (flags & ~(kX86_CF | kX86_OF)) | (significant ? kX86_CF | kX86_OF : 0);
}

// Byte and word divisions write the truncated quotient and the remainder before raising
// the error for a quotient out of range; the dword forms leave both registers unchanged.
template <int W>
X86_HOT bool Divide(bool isSigned, uint32_t v, uint32_t& flags) {
  constexpr unsigned width = 8 * W;
  if ((v & kMask<W>) == 0) return DivideError(flags), false;
  const uint64_t dividend = Dividend<W>();
  if (!isSigned) {
    const uint64_t q = dividend / (v & kMask<W>), r = dividend % (v & kMask<W>);
    if (W == 4 && q > 0xFFFFFFFFu) return DivideError(flags), false;
    StorePair<W>(static_cast<uint32_t>(q), static_cast<uint32_t>(r));
    if (q > kMask<W>) return DivideError(flags), false;
    return true;
  }
  const int64_t divisor = SignedValue<W>(v);
  int64_t n;
  if constexpr (W == 4) n = static_cast<int64_t>(dividend);
  else n = SignedValue<2 * W>(static_cast<uint32_t>(dividend));
  if (W == 4 && divisor == -1 && n == INT64_MIN) return DivideError(flags), false;
  if (W == 2 && divisor == -1 && dividend == 0x80000000u) return DivideError(flags), false;
  const int64_t q = n / divisor, r = n % divisor;
  const int64_t limit = int64_t{1} << (width - 1);
  if (W == 4 && (q < -limit || q >= limit)) return DivideError(flags), false;
  StorePair<W>(static_cast<uint32_t>(q), static_cast<uint32_t>(r));
  if (q < -limit || q >= limit) return DivideError(flags), false;
  return true;
}

}  // namespace muldiv

// Members 4-7 of group 3 on the value of their operand; false after a divide error.
template <int W>
X86_HOT bool MulDivMember(unsigned Reg, uint32_t v, uint32_t& Flags) {
  if (Reg < 6) {
    muldiv::Multiply<W>(Reg == 5, v, Flags);
    return true;
  }
  return muldiv::Divide<W>(Reg == 7, v, Flags);
}

}  // namespace x86
