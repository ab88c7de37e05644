#pragma once
// Opcode and group cycle tables of the 8086, 80286 and 80386 models.

#include <cstdint>

constexpr int kX86Models = 3;  // 0 = 8086, 1 = 80286, 2 = 80386

struct tX86Timing {
  uint8_t Opcode[256][5];
  uint8_t Group[256][5];
};

extern const tX86Timing kX86Timing[kX86Models];
