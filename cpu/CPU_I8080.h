#pragma once
// Intel 8080 core: plain procedures over one global state record.

#include <cstddef>
#include <cstdint>

#include "cpu/CPU_Common.h"

struct tCPU_i8080 {
  tCPU_StateHead Head;
  uint8_t A;
  uint8_t F;  // S Z 0 AC 0 P 1 CY
  union {
    struct { uint8_t C, B; };
    uint16_t BC;
  };
  union {
    struct { uint8_t E, D; };
    uint16_t DE;
  };
  union {
    struct { uint8_t L, H; };
    uint16_t HL;
  };
  uint16_t PC;
  uint16_t SP;
  uint8_t INTE;     // 0 = disabled; EI writes FFh
  uint8_t EIDelay;  // instructions still to run after EI before an interrupt may be accepted
};
static_assert(offsetof(tCPU_i8080, Head) == 0);
static_assert(offsetof(tCPU_i8080, B) == offsetof(tCPU_i8080, C) + 1, "pairs are little-endian words");

// F bits.
constexpr uint8_t kI8080_CY = 0x01;
constexpr uint8_t kI8080_Fixed1 = 0x02;
constexpr uint8_t kI8080_P = 0x04;
constexpr uint8_t kI8080_AC = 0x10;
constexpr uint8_t kI8080_Z = 0x40;
constexpr uint8_t kI8080_S = 0x80;

constexpr uint32_t kI8080ChunkSize = 47;
extern const tCpuChunkTag kI8080ChunkTag;

extern tCPU_i8080 I8080State;

void I8080Reset(tCPU_StateHead* State);
void I8080Execute(tCPU_StateHead* State);
// Steps as I8080Execute does while Cycles is below CycleLimit and fewer than MaxSteps have
// run, and stops before a step whose opcode lies outside Head.Pages; returns the steps run.
// The interrupt controller is asked again only after a callback has been made.
uint64_t I8080Run(tCPU_StateHead* State, uint64_t CycleLimit, uint64_t MaxSteps);
bool I8080SaveState(tCPU_StateHead* State, uint8_t* Buffer, uint32_t& Size);
bool I8080LoadState(tCPU_StateHead* State, const uint8_t* Buffer, uint32_t& Size);

uint16_t I8080ReadWord(tCPU_i8080& State, uint16_t Address);
void I8080WriteWord(tCPU_i8080& State, uint16_t Address, uint16_t Value);
uint16_t I8080FetchWord(tCPU_i8080& State, uint16_t Address);
