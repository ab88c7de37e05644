#pragma once
// Shifts and rotates (group 2), inline in the group's entries so that each member folds to
// its own operation. The count is reduced modulo 32 on every model; a count of
// 0 changes nothing, yet the operand is written back. OF is that of the last one-bit step,
// as the chips shift bit by bit: so RCR and SHR by more than one take it from the value
// before that step, and RCL and RCR by a whole turn of the width + 1 bits still set it.

#include "cpu/CPU_I8086_Internal.h"

namespace x86 {

// D shifted or rotated by N (already reduced), the status flags set in Flags; N = 0 gives D
// with the flags unchanged.
template <int W>
X86_HOT uint32_t Shifted(unsigned Reg, uint32_t d, unsigned n, uint32_t& Flags) {
  constexpr unsigned width = 8 * W;
  if (n == 0) return d;
  const uint32_t top = kSign<W>;
  const uint32_t cfIn = Flags & kX86_CF;
  uint32_t r = d, cf = 0, of = 0;
  uint32_t status = Flags & (kX86_SF | kX86_ZF | kX86_PF | kX86_AF);
  switch (Reg) {
    case 0: {  // ROL
      const unsigned k = n % width;
      r = k ? ((d << k) | (d >> (width - k))) & kMask<W> : d;
      cf = r & 1;
      of = ((r & top) != 0) != (cf != 0);
      break;
    }
    case 1: {  // ROR
      const unsigned k = n % width;
      r = k ? ((d >> k) | (d << (width - k))) & kMask<W> : d;
      cf = (r & top) != 0;
      of = ((r ^ (r << 1)) & top) != 0;
      break;
    }
    case 2:
    case 3: {  // RCL, RCR through the width+1-bit value (CF, operand)
      const unsigned k = W == 4 ? n : n % (width + 1);
      const uint64_t span = (uint64_t{1} << (width + 1)) - 1;
      const uint64_t v = uint64_t{cfIn} << width | d;
      const uint64_t rot = k == 0      ? v
                           : Reg == 2 ? ((v << k) | (v >> (width + 1 - k))) & span
                                      : ((v >> k) | (v << (width + 1 - k))) & span;
      r = static_cast<uint32_t>(rot) & kMask<W>;
      cf = static_cast<uint32_t>(rot >> width) & 1;
      of = Reg == 2 ? (((r & top) != 0) != (cf != 0)) : (((r ^ (r << 1)) & top) != 0);
      break;
    }
    case 4:
    case 6: {  // SHL
      const uint64_t wide = uint64_t{d} << n;
      r = static_cast<uint32_t>(wide) & kMask<W>;
      cf = static_cast<uint32_t>(wide >> width) & 1;
      of = ((r & top) != 0) != (cf != 0);
      status = SZP<W>(r) | (Flags & kX86_AF);
      break;
    }
    case 5:  // SHR
      r = static_cast<uint32_t>(uint64_t{d} >> n);
      cf = static_cast<uint32_t>(uint64_t{d} >> (n - 1)) & 1;
      of = (static_cast<uint32_t>(uint64_t{d} >> (n - 1)) & top) != 0;
      status = SZP<W>(r) | (Flags & kX86_AF);
      break;
    default: {  // SAR
      const int64_t sd = (d & top) ? int64_t{d} - (int64_t{1} << width) : int64_t{d};
      r = static_cast<uint32_t>(sd >> n) & kMask<W>;
      cf = static_cast<uint32_t>(sd >> (n - 1)) & 1;
      of = 0;
      status = SZP<W>(r) | (Flags & kX86_AF);
      break;
    }
  }
  SetStatus(Flags, status | (cf ? kX86_CF : 0) | (of ? kX86_OF : 0));
  return r;
}

}  // namespace x86
