// Effective-address cycles of the models, by the ModRM byte's mod and rm fields.

#include "cpu/CPU_I8086_Internal.h"

namespace x86 {

namespace {

// Base cycles of the 8086 by rm; a displacement adds 4, the direct address costs 6.
constexpr uint8_t kBaseCycles8086[8] = {7, 8, 8, 7, 5, 5, 5, 5};

}  // namespace

// The 80286 and 80386 charge one cycle for every address form.
void LoadEACycles(S& s, bool Is8086) {
  for (unsigned key = 0; key < sizeof s.EACycles; ++key) {
    const unsigned mod = key >> 6, rm = key & 7;
    if (!Is8086) s.EACycles[key] = 1;
    else if (mod == 0 && rm == 6) s.EACycles[key] = 6;
    else s.EACycles[key] = static_cast<uint8_t>(kBaseCycles8086[rm] + (mod ? 4 : 0));
  }
}

}  // namespace x86
