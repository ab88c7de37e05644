#pragma once
// x86 core (8086, 80286 and 80386 models, real mode): plain procedures over one global
// state record. The PC BIOS services read and write the registers of the record directly.

#include <cstddef>
#include <cstdint>

#include "cpu/CPU_Common.h"

struct tCPU_i8086 {
  tCPU_StateHead Head;
  uint8_t FPUImage[134];  // coprocessor image of the 80286/80386 models; no reset touches it
  uint32_t EIP;           // IP is the low word
  uint32_t EFLAGS;
  uint32_t FlagsMask;    // flag bits an instruction may change
  uint32_t AddressMask;  // A20 gate, applied by the PC machines
  union {
    struct {
      uint32_t EAX, EBX, ECX, EDX, ESI, EDI, ESP, EBP;
    };
    uint32_t GeneralRegs[8];
  };
  union {
    struct {
      uint32_t CS, SS, DS, ES, FS, GS;  // segment value in the low word
    };
    uint32_t SegmentRegs[6];
  };
  uint32_t SystemRegs[15];  // the first is the machine status word
  uint16_t OperandSize;     // 0, or 100h inside an operand-size prefix
  uint16_t AddressSize;     // 0, or 100h inside an address-size prefix
  uint8_t InhibitInterrupts;
  // Work fields, rebuilt by every reset and never saved.
  uint8_t BaseCycles[256];
  uint8_t AltCycles[256];
  uint8_t OpcodeTiming[256][5];
  uint8_t GroupTiming[256][5];
  uint32_t* CodeSegRef;
  uint32_t* DataSegRef;
  uint32_t* StackSegRef;
  uint32_t* ExtraSegRef;
  uint32_t* FSSegRef;
  uint32_t* GSSegRef;
  uint8_t CompareDone;
  uint8_t RepSkip;
  uint32_t OperandSegment;
  uint32_t OperandOffset;
  uint8_t EACycles[0xC0];  // effective-address cycles by ModRM & C7h (mod 0-2)
};
static_assert(offsetof(tCPU_i8086, Head) == 0);
static_assert(offsetof(tCPU_i8086, EDX) == offsetof(tCPU_i8086, EAX) + 12);
static_assert(offsetof(tCPU_i8086, EBP) == offsetof(tCPU_i8086, EAX) + 28);
static_assert(offsetof(tCPU_i8086, GS) == offsetof(tCPU_i8086, CS) + 20);
static_assert(offsetof(tCPU_i8086, SystemRegs) == offsetof(tCPU_i8086, GS) + 4);

// Flag bits.
constexpr uint32_t kX86_CF = 0x0001;
constexpr uint32_t kX86_PF = 0x0004;
constexpr uint32_t kX86_AF = 0x0010;
constexpr uint32_t kX86_ZF = 0x0040;
constexpr uint32_t kX86_SF = 0x0080;
constexpr uint32_t kX86_TF = 0x0100;
constexpr uint32_t kX86_IF = 0x0200;
constexpr uint32_t kX86_DF = 0x0400;
constexpr uint32_t kX86_OF = 0x0800;
constexpr uint32_t kX86_StatusFlags = 0x08D5;

constexpr uint32_t kI8086ChunkSize = 304;
extern const tCpuChunkTag kI8086ChunkTag;

extern tCPU_i8086 I8086State;

// Whether the next instruction boundary, while CheckInterrupts is set, asks the controller:
// IF is set and no inhibition is left, which such a boundary would only end.
inline bool AsksControllerNext(const tCPU_i8086& s) { return (s.EFLAGS & kX86_IF) && !s.InhibitInterrupts; }

// Slot 0 of the three x86 kinds.
void Reset8086(tCPU_StateHead* State);
void Reset286(tCPU_StateHead* State);
void Reset386(tCPU_StateHead* State);
// Slot 1: one instruction with its prefixes, or one interrupt acceptance.
void Step(tCPU_StateHead* State);
// Steps while Cycles is below CycleLimit and Head.RunEnd and fewer than MaxSteps have run;
// returns the steps run. Works on I8086State whatever record is passed.
uint64_t RunSteps(tCPU_StateHead* State, uint64_t CycleLimit, uint64_t MaxSteps);
// Slots 2 and 3 (304-byte chunk); both ignore State.
bool SaveCpuState(tCPU_StateHead* State, uint8_t* Buffer, uint32_t& Size);
bool LoadCpuState(tCPU_StateHead* State, const uint8_t* Buffer, uint32_t& Size);

// The one path into every interrupt: offers it to InterruptHook, then (unless served or in
// trap mode) pushes FLAGS, CS, IP and loads the vector.
void InterruptEntry(uint8_t Vector, uint32_t& Flags, uint32_t& Cycles, uint8_t* RepeatAnswer, bool Trap);

// Default extension handlers of the models.
void ChargeBaseCycles(tCPU_StateHead* State, uint8_t Opcode);
void RaiseInvalidOpcode(tCPU_StateHead* State, uint8_t Opcode);
void EscNoCoprocessor(tCPU_StateHead* State, uint8_t Opcode);
// Handlers of the 80286 and 80386 models.
void Execute286Ops(tCPU_StateHead* State, uint8_t Opcode);
void Execute286Ext(tCPU_StateHead* State, uint8_t Opcode);
void Execute386Prefix(tCPU_StateHead* State, uint8_t Opcode);
void Execute386Ext(tCPU_StateHead* State, uint8_t SecondByte);
void EscCoprocessor(tCPU_StateHead* State, uint8_t Opcode);
