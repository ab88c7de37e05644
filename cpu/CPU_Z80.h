#pragma once
// Zilog Z80 core: plain procedures over one global state record.

#include <cstddef>
#include <cstdint>

#include "cpu/CPU_Common.h"

struct tCPU_Z80 {
  tCPU_StateHead Head;
  uint8_t A;
  uint8_t F;  // S Z 5 H 3 P/V N C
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
  uint16_t IX;
  uint16_t IY;
  uint8_t R;  // changed only by LD R,A: fetches do not count it up
  uint8_t I;
  uint8_t AltA;
  uint8_t AltF;
  uint16_t AltBC;
  uint16_t AltDE;
  uint16_t AltHL;
  uint8_t IFF1;     // 00h disabled, FFh enabled
  uint8_t IFF2;
  uint8_t EIDelay;  // steps still to pass after EI before an interrupt can be accepted
  uint8_t IM;
};
static_assert(offsetof(tCPU_Z80, Head) == 0);
static_assert(offsetof(tCPU_Z80, B) == offsetof(tCPU_Z80, C) + 1, "pairs are little-endian words");

// F bits.
constexpr uint8_t kZ80_C = 0x01;
constexpr uint8_t kZ80_N = 0x02;
constexpr uint8_t kZ80_PV = 0x04;
constexpr uint8_t kZ80_Bit3 = 0x08;
constexpr uint8_t kZ80_H = 0x10;
constexpr uint8_t kZ80_Bit5 = 0x20;
constexpr uint8_t kZ80_Z = 0x40;
constexpr uint8_t kZ80_S = 0x80;

constexpr uint32_t kZ80ChunkSize = 63;
extern const tCpuChunkTag kZ80ChunkTag;

extern tCPU_Z80 Z80State;

void Z80Reset(tCPU_StateHead* State);
void Z80Execute(tCPU_StateHead* State);
// Steps as Z80Execute does while Cycles is below CycleLimit and fewer than MaxSteps have run,
// and stops before a step whose opcode lies outside Head.Pages; returns the steps run. The
// interrupt controller is asked again only after a callback has been made.
uint64_t Z80Run(tCPU_StateHead* State, uint64_t CycleLimit, uint64_t MaxSteps);
bool Z80SaveState(tCPU_StateHead* State, uint8_t* Buffer, uint32_t& Size);
bool Z80LoadState(tCPU_StateHead* State, const uint8_t* Buffer, uint32_t& Size);

void Z80Daa(tCPU_Z80& State);
uint16_t Z80ReadWord(tCPU_Z80& State, uint16_t Address);
void Z80WriteWord(tCPU_Z80& State, uint16_t Address, uint16_t Value);
uint16_t Z80FetchWord(tCPU_Z80& State, uint16_t Address);
