// The x86 record, the resets of the three models and the state chunk.

#include <cstring>

#include "cpu/CPU_I8086_Internal.h"
#include "cpu/CPU_I8086_Timing.h"

// One global record serves all three models. Reset386 runs Reset286, which runs Reset8086, so each
// later reset sets only what differs, and a change to the 8086 values reaches the others unless
// they override it.
tCPU_i8086 I8086State;

const tCpuChunkTag kI8086ChunkTag = {0x17, 0x9F, 0x3F, 0xA9, 0xA5, 0x62, 0x4D, 0xA5,
                                     0x81, 0xE9, 0x0E, 0x43, 0xBC, 0x0A, 0xF3, 0x79};

using namespace x86;

namespace {

void LoadTiming(S& s, int model) {
  const tX86Timing& t = kX86Timing[model];
  for (int i = 0; i < 256; ++i) {
    s.BaseCycles[i] = t.Opcode[i][0];
    s.AltCycles[i] = t.Opcode[i][1];
  }
  std::memcpy(s.OpcodeTiming, t.Opcode, sizeof s.OpcodeTiming);
  std::memcpy(s.GroupTiming, t.Group, sizeof s.GroupTiming);
  LoadEACycles(s, model == 0);
}

// Without a callback table this does nothing, so a reset made before the table is attached
// installs no handlers.
void FillExtensionSlots(tCpuExtension handler) {
  if (!I8086State.Head.Callbacks) return;
  for (tCpuExtension& slot : I8086State.Head.Callbacks->Extension) slot = handler;
}
void SetSlot(int slot, tCpuExtension handler) {
  if (I8086State.Head.Callbacks) ExtensionSlot(*I8086State.Head.Callbacks, slot) = handler;
}

// These pointers lead into the record itself and are not in the saved chunk, so both reset and
// load must set them again.
void PointSegmentRefs(S& s) {
  s.CodeSegRef = &s.CS;
  s.DataSegRef = &s.DS;
  s.StackSegRef = &s.SS;
  s.ExtraSegRef = &s.ES;
}

// The chunk payload: the record from Cycles through InhibitInterrupts.
template <class Io>
void Fields(Io& io, S& s) {
  // Save and load share this list, so its order is the chunk's layout: a field added, dropped or
  // moved changes the format for both.
  io(s.Head.Cycles);
  io(s.Head.LastCycles);
  io(s.Head.CheckInterrupts);
  io(s.FPUImage);
  io(s.EIP);
  io(s.EFLAGS);
  io(s.FlagsMask);
  io(s.AddressMask);
  io(s.EAX);
  io(s.EBX);
  io(s.ECX);
  io(s.EDX);
  io(s.ESI);
  io(s.EDI);
  io(s.ESP);
  io(s.EBP);
  io(s.CS);
  io(s.SS);
  io(s.DS);
  io(s.ES);
  io(s.FS);
  io(s.GS);
  io(s.SystemRegs);
  io(s.OperandSize);
  io(s.AddressSize);
  io(s.InhibitInterrupts);
}

}  // namespace

void Reset8086(tCPU_StateHead*) {
  S& s = I8086State;
  try {
    s.RepSkip = 0;
    s.Head.CheckInterrupts = 0xFF;
    s.Head.Cycles = 0;
    s.Head.LastCycles = 0;
    s.EIP = 0;
    // PopFlags keeps the bits outside FlagsMask from here: popping 1234h gives F234h on this
    // model, but 0234h once Reset286 has cleared EFLAGS.
    s.EFLAGS = 0xF000;
    s.FlagsMask = 0x0FFF;
    s.AddressMask = 0xFFFFF;
    CloseCodeWindow(s.Head);
    for (uint32_t& r : s.GeneralRegs) r = 0;
    for (uint32_t& r : s.SegmentRegs) r = 0;
    // With IP 0 the first fetch is at FFFFh * 16 = FFFF0h, 16 bytes below the end of the address
    // mask.
    s.CS = 0xFFFF;
    for (uint32_t& r : s.SystemRegs) r = 0;
    s.InhibitInterrupts = 1;
    PointSegmentRefs(s);
    s.FSSegRef = &s.FS;
    s.GSSegRef = &s.GS;
    s.OperandSize = 0;
    s.AddressSize = 0;
    LoadTiming(s, 0);
    // The fill overwrites every slot, so it has to come before the single slots are set.
    FillExtensionSlots(ChargeBaseCycles);
    SetSlot(kSlotEscOpcode, EscNoCoprocessor);
  } catch (...) {
  }
}

void Reset286(tCPU_StateHead* State) {
  S& s = I8086State;
  Reset8086(State);
  try {
    s.EFLAGS = 0;
    s.FlagsMask = 0x0FFF;
    LoadTiming(s, 1);
    FillExtensionSlots(RaiseInvalidOpcode);
    // The step code tells the models apart by this handler: PrefixRuleOf and HasPortStrings
    // compare the slot with it.
    SetSlot(kSlotExt286Opcode, Execute286Ops);
    SetSlot(kSlotExt0FOpcode, Execute286Ext);
    SetSlot(kSlotEscOpcode, EscCoprocessor);
  } catch (...) {
  }
}

void Reset386(tCPU_StateHead* State) {
  S& s = I8086State;
  Reset286(State);
  try {
    s.EFLAGS = 0;
    s.FlagsMask = 0xFFFF;
    LoadTiming(s, 2);
    // HasPrefixes386 looks for this handler in the slot; without it 64h-67h are not taken as
    // prefixes.
    SetSlot(kSlotExt386Prefix, Execute386Prefix);
    SetSlot(kSlotExt386_0FOpcode, Execute386Ext);
    SetSlot(kSlotEscOpcode, EscCoprocessor);
  } catch (...) {
  }
}

bool SaveCpuState(tCPU_StateHead*, uint8_t* Buffer, uint32_t& Size) {
  return SaveCpuChunk(kI8086ChunkTag, kI8086ChunkSize, Buffer, Size, [](auto& io) { Fields(io, I8086State); });
}

bool LoadCpuState(tCPU_StateHead*, const uint8_t* Buffer, uint32_t& Size) {
  // The load writes straight into the live record and the size flags are checked only afterwards,
  // so a refused chunk is undone from this copy.
  const tCPU_i8086 before = I8086State;
  if (!LoadCpuChunk(kI8086ChunkTag, kI8086ChunkSize, Buffer, Size, [](auto& io) { Fields(io, I8086State); }))
    return false;
  // The size flags index the dispatch tables: only 0 and 100h may ever run.
  if ((I8086State.OperandSize | I8086State.AddressSize) & ~0x100u) {
    I8086State = before;
    Size = 0;
    return false;
  }
  PointSegmentRefs(I8086State);
  // Overrides the loaded value, so that the next boundary with IF set asks the machine for a
  // pending interrupt.
  I8086State.Head.CheckInterrupts = 0xFF;
  return true;
}

void ChargeBaseCycles(tCPU_StateHead*, uint8_t Opcode) { I8086State.Head.LastCycles = I8086State.BaseCycles[Opcode]; }

void RaiseInvalidOpcode(tCPU_StateHead*, uint8_t) {
  InterruptEntry(6, I8086State.EFLAGS, I8086State.Head.LastCycles, nullptr, false);
}

// The 8086 model has no coprocessor: WAIT and every ESC instruction enter interrupt 7,
// with the return address behind the whole instruction.
void EscNoCoprocessor(tCPU_StateHead* State, uint8_t Opcode) {
  S& s = I8086State;
  // A set operand-size flag lifts the key above FFh (D8h becomes 1D8h), so such forms go to the
  // unknown-opcode slot.
  const unsigned key = Opcode | s.OperandSize;
  uint32_t f = s.EFLAGS;
  if (key == 0x9B) {
    InterruptEntry(7, f, s.Head.LastCycles, nullptr, false);
  } else if (key >= 0xD8 && key <= 0xDF) {
    // ModRM and displacement are consumed first because InterruptEntry pushes the current IP as
    // the return address.
    const uint8_t modrm = FetchByte();
    uint32_t ea = 0;
    DecodeRM<2>(modrm, ea);
    InterruptEntry(7, f, s.Head.LastCycles, nullptr, false);
  } else {
    // That handler works on the record's EFLAGS itself; returning here keeps the stale copy in f
    // from overwriting its result.
    Cb().Extension[kSlotUnknownOpcode - kFirstExtensionSlot](State, Opcode);
    return;
  }
  // InterruptEntry clears IF only in f, so without this store interrupts would stay enabled in the
  // handler.
  s.EFLAGS = f;
  s.Head.LastCycles = 4;
}
