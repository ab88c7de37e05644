#pragma once
// MUL, IMUL, DIV and IDIV of group 3 with the implied accumulator. The divisions raise the
// divide error for a zero divisor or a quotient that does not fit; the host division is
// never asked for a quotient it cannot represent. Inline in the group's entries, so that each
// member folds to its own operation.

#include <limits>
#include <type_traits>

#include "cpu/CPU_I8086_Internal.h"

namespace x86 {

namespace muldiv {

// The accumulator pair: AX (bytes), DX:AX (words), EDX:EAX (dwords), in a host number as wide
// as it needs: a byte or word form divides in 32 bits.
template <int W>
using tPair = std::conditional_t<W == 4, uint64_t, uint32_t>;
template <int W>
using tSignedPair = std::make_signed_t<tPair<W>>;
template <int W>
using tSignedUnit = std::make_signed_t<tRamUnit<W>>;
template <int W>
inline tPair<W> Dividend() {
  const S& s = St();
  if constexpr (W == 1) return static_cast<uint16_t>(s.EAX);
  else if constexpr (W == 2) return uint32_t{static_cast<uint16_t>(s.EDX)} << 16 | static_cast<uint16_t>(s.EAX);
  else return uint64_t{s.EDX} << 32 | s.EAX;
}
// The pair's halves in place: AL and AH as one word, the low words of AX and DX, or EAX and EDX.
template <int W>
inline void StorePair(uint32_t low, uint32_t high) {
  S& s = St();
  if constexpr (W == 1) {
    SetLowWord(s.EAX, (low & 0xFF) | (high & 0xFF) << 8);
  } else if constexpr (W == 2) {
    SetLowWord(s.EAX, low);
    SetLowWord(s.EDX, high);
  } else {
    s.EAX = low;
    s.EDX = high;
  }
}

inline void DivideError(uint32_t& flags) { InterruptEntry(0, flags, St().Head.LastCycles, nullptr, false); }

// The signed product is significant where it differs from its low half sign-extended.
template <int W>
X86_HOT void Multiply(bool isSigned, uint32_t v, uint32_t& flags) {
  constexpr unsigned width = 8 * W;
  const uint32_t a = St().EAX & kMask<W>;
  uint64_t product;
  bool significant;
  if (isSigned) {
    const int64_t p = int64_t{static_cast<tSignedUnit<W>>(a)} * static_cast<tSignedUnit<W>>(v);
    product = static_cast<uint64_t>(p);
    significant = p != static_cast<tSignedUnit<W>>(p);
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
  const uint32_t divisor = v & kMask<W>;
  if (divisor == 0) return DivideError(flags), false;
  const tPair<W> dividend = Dividend<W>();
  if (!isSigned) {
    const tPair<W> q = dividend / divisor, r = dividend % divisor;
    if (W == 4 && q > 0xFFFFFFFFu) return DivideError(flags), false;
    StorePair<W>(static_cast<uint32_t>(q), static_cast<uint32_t>(r));
    if (q > kMask<W>) return DivideError(flags), false;
    return true;
  }
  const tSignedPair<W> d = static_cast<tSignedUnit<W>>(divisor);
  // The byte form's dividend is a signed word; the wider ones fill their host number.
  const tSignedPair<W> n = W == 1 ? static_cast<int16_t>(dividend) : static_cast<tSignedPair<W>>(dividend);
  // The one quotient the host division cannot represent.
  if (W > 1 && d == -1 && n == std::numeric_limits<tSignedPair<W>>::min()) return DivideError(flags), false;
  const tSignedPair<W> q = n / d, r = n % d;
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
