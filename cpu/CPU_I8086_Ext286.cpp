// Instructions of the 80286 model (also on the 80386): PUSHA/POPA, BOUND, ARPL, PUSH imm,
// IMUL with an immediate, INS/OUTS, shifts by an immediate, ENTER/LEAVE and the two-byte
// dispatcher with SMSW and LAR.

#include "cpu/CPU_I8086_Internal.h"

namespace x86 {

namespace {

template <int W>
void PushValue(uint32_t v) {
  if (W == 4) PushDword(v);
  else PushWord(static_cast<uint16_t>(v));
}
template <int W>
uint32_t PopValue() {
  return W == 4 ? PopDword() : PopWord();
}

// AX CX DX BX SP BP SI DI; POPA skips the stored SP.
template <int W>
void PushAll() {
  // Taken before the first push, since each push moves SP; the slot of code 4 must hold the value
  // SP had on entry.
  const uint32_t sp = St().ESP;
  for (unsigned code = 0; code < 8; ++code) PushValue<W>(code == 4 ? sp : GeneralReg(code));
}
template <int W>
void PopAll() {
  // Runs against the push order. The word for code 4 is popped and dropped, so SP ends past all
  // eight slots instead of being overwritten midway.
  for (int code = 7; code >= 0; --code) {
    const uint32_t v = PopValue<W>();
    if (code != 4) Set<W>(RegOperand<W>(code), v);
  }
}

template <int W>
void Bound(uint32_t& flags) {
  S& s = St();
  const uint8_t modrm = FetchByte();
  uint32_t ea;
  const tOperand rm = DecodeRM<W>(modrm, ea);
  const int64_t index = SignedValue<W>(Get<W>(RegOperand<W>(RegField(modrm))));
  const int64_t lower = SignedValue<W>(Get<W>(rm));
  // The bounds lie side by side in memory, lower first. Moving the decoded offset on by one
  // operand makes the same rm read the upper one; both limits are inclusive.
  s.OperandOffset += W;
  const int64_t upper = SignedValue<W>(Get<W>(rm));
  if (index < lower || index > upper) InterruptEntry(5, flags, s.Head.LastCycles, nullptr, false);
  else s.Head.LastCycles = s.BaseCycles[0x62];
}

// 69h, 6Bh: reg := r/m * immediate, CF and OF when the product does not fit.
void MultiplyImmediate(uint8_t op, uint32_t& flags) {
  const uint8_t modrm = FetchByte();
  uint32_t ea;
  const tOperand rm = DecodeRM<2>(modrm, ea);
  const int64_t a = SignedValue<2>(Get<2>(rm));
  // Fetched only after DecodeRM, because any displacement bytes stand before the immediate. 6Bh
  // sign-extends its single byte.
  const int64_t b = op == 0x69 ? SignedValue<2>(FetchWord()) : int64_t{static_cast<int8_t>(FetchByte())};
  const int64_t p = a * b;
  Set<2>(RegOperand<2>(RegField(modrm)), static_cast<uint32_t>(p));
  // Compares the full product with its own low word, sign-extended: 4000h * 4 = 10000h stores 0,
  // which differs, so CF and OF are set.
  const bool fits = p == SignedValue<2>(static_cast<uint32_t>(p));
  SetStatus(flags, (flags & ~(kX86_CF | kX86_OF)) | (fits ? 0 : kX86_CF | kX86_OF));
}

template <int W>
inline void StepIndex(uint32_t& reg, uint32_t flags) {
  // The index wraps at 16 bits and the upper half of the register is kept: FFFFh stepped up by 2
  // gives 0001h.
  const uint16_t v = static_cast<uint16_t>(reg);
  reg = (reg & 0xFFFF0000u) | static_cast<uint16_t>(flags & kX86_DF ? v - W : v + W);
}

// 6C-6F: the port is DX, DX + 1, ... on 16 bits; a segment prefix redirects INS too.
template <int W>
void PortString(bool out, uint32_t flags) {
  S& s = St();
  const uint16_t dx = static_cast<uint16_t>(s.EDX);
  if (out) {
    const uint32_t v = ReadSeg<W>(Seg(*s.DataSegRef), SI());
    // Low byte first, one port per byte: a dword with DX = 3F8h goes to ports 3F8h to 3FBh.
    for (int k = 0; k < W; ++k) Cb().PortOut(H(), static_cast<uint16_t>(dx + k), static_cast<uint8_t>(v >> (8 * k)));
    StepIndex<W>(s.ESI, flags);
  } else {
    uint32_t v = 0;
    for (int k = 0; k < W; ++k) v |= uint32_t{Cb().PortIn(H(), static_cast<uint16_t>(dx + k))} << (8 * k);
    WriteSeg<W>(Seg(*s.ExtraSegRef), DI(), v);
    StepIndex<W>(s.EDI, flags);
  }
}

inline void WriteStackWordHighFirst(uint16_t offset, uint16_t v) {
  const uint16_t ss = Seg(St().SS);
  // The offset of the high byte wraps within the segment, so a word at FFFFh has its high byte at
  // 0000h. SP is not touched.
  Cb().WriteSegByte(H(), ss, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(v >> 8));
  Cb().WriteSegByte(H(), ss, offset, static_cast<uint8_t>(v));
}

// Below the saved BP, t tracks the stack while SP stays put until the end. With SP = 100h, size 8
// and level 2: BP is saved at FEh, one outer frame pointer is copied to FCh, the new frame value
// FEh goes to FAh, BP becomes FEh and SP becomes FAh - 8 = F2h.
void Enter() {
  S& s = St();
  const uint16_t size = FetchWord();
  const uint8_t level = FetchByte();
  PushWord(static_cast<uint16_t>(s.EBP));
  const uint16_t frame = SP();
  uint16_t t = frame;
  if (level > 0) {
    for (int i = 1; i < level; ++i) {
      // BP serves as the read pointer through the caller's list of frame pointers; its final value
      // is set after the loop.
      SetReg16(5, Reg16(5) - 2);
      const uint16_t v = static_cast<uint16_t>(ReadSeg<2>(Seg(s.SS), Reg16(5)));
      t -= 2;
      WriteStackWordHighFirst(t, v);
    }
    t -= 2;
    WriteStackWordHighFirst(t, frame);
  }
  SetReg16(5, frame);
  SetSPWord(t - size);
}

template <int W>
void Leave() {
  S& s = St();
  // SP must be back at the frame before the pop, which then finds the saved BP there.
  if (W == 4) s.ESP = s.EBP;
  else SetSPWord(s.EBP);
  Set<W>(RegOperand<W>(5), PopValue<W>());
}

// Keys without a 32-bit form run once more as their 16-bit form.
void RunWithoutOperandSize(uint8_t op, uint32_t& flags) {
  S& s = St();
  // Back onto the opcode byte, so that the nested step fetches it again, now with the size flag
  // cleared.
  SetIP(IP() - 1);
  // The caller works on a local copy of the flags, so it is stored for the nested step and read
  // back afterwards; otherwise the caller's final store would undo the step's changes.
  s.EFLAGS = flags;
  const uint16_t size = s.OperandSize;
  s.OperandSize = 0;
  const uint32_t used = NestedStep();
  s.OperandSize = size;
  flags = s.EFLAGS;
  s.Head.LastCycles = used + s.BaseCycles[op];
}

}  // namespace

}  // namespace x86

using namespace x86;

void Execute286Ops(tCPU_StateHead*, uint8_t Opcode) {
  S& s = St();
  uint32_t flags = s.EFLAGS;
  // The prefix flag is 100h, so 68h becomes 168h under an operand-size prefix and each width gets
  // its own case.
  const unsigned key = Opcode | s.OperandSize;
  // A default charge: handlers that set LastCycles themselves replace it.
  s.Head.LastCycles = s.BaseCycles[Opcode];
  switch (key) {
    case 0x60: PushAll<2>(); break;
    case 0x160: PushAll<4>(); break;
    case 0x61: PopAll<2>(); break;
    case 0x161: PopAll<4>(); break;
    case 0x62: Bound<2>(flags); break;
    case 0x63: {  // ARPL: no protection in real mode; the operands are consumed
      uint32_t ea;
      DecodeRM<2>(FetchByte(), ea);
      flags &= ~kX86_ZF;
      break;
    }
    case 0x68: PushWord(FetchWord()); break;
    case 0x168: PushDword(FetchDword()); break;
    case 0x6A: PushWord(static_cast<uint16_t>(static_cast<int8_t>(FetchByte()))); break;
    case 0x16A: PushDword(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(FetchByte())))); break;
    case 0x69:
    case 0x6B: MultiplyImmediate(Opcode, flags); break;
    case 0x6C:
    case 0x6D:
    case 0x16D:
    case 0x6E:
    case 0x6F:
    case 0x16F:
      // With RepSkip set, no port or memory is accessed, the index stays and no cycles are
      // charged.
      if (s.RepSkip) {
        s.Head.LastCycles = 0;
      } else {
        const bool out = Opcode & 2;
        if (!(Opcode & 1)) PortString<1>(out, flags);
        else if (key & 0x100) PortString<4>(out, flags);
        else PortString<2>(out, flags);
      }
      break;
    case 0xC0:
    case 0xC1:
    case 0x1C0:
    case 0x1C1: {
      const uint8_t modrm = FetchByte();
      // Opcode in the low byte, ModRM in the high byte: C1h with ModRM E0h is passed as E0C1h.
      ExecuteGroup(2, static_cast<uint16_t>(Opcode | modrm << 8), 0, 0x08, flags);
      break;
    }
    case 0xC8: Enter(); break;
    case 0xC9: Leave<2>(); break;
    case 0x1C9: Leave<4>(); break;
    default: RunWithoutOperandSize(Opcode, flags); break;
  }
  s.EFLAGS = flags;
}

void Execute286Ext(tCPU_StateHead* State, uint8_t) {
  S& s = St();
  // Zero marks that nothing has been charged yet; the last line turns a remaining zero into 4
  // cycles.
  s.Head.LastCycles = 0;
  uint32_t flags = s.EFLAGS;
  const uint8_t second = FetchByte();
  // Under an operand-size prefix 00h to 02h become 100h to 102h, match no case here and go to the
  // extension slot as well.
  switch (second | s.OperandSize) {
    case 0x00:
    case 0x01: {
      const uint8_t modrm = FetchByte();
      ExecuteGroup(second == 0 ? 6 : 7, static_cast<uint16_t>(second | modrm << 8), 0, 0, flags);
      break;
    }
    case 0x02: {  // LAR: no descriptors in real mode; the operand bytes are consumed
      uint32_t ea;
      DecodeRM<2>(FetchByte(), ea);
      flags &= ~kX86_ZF;
      break;
    }
    default:
      ExtensionSlot(Cb(), kSlotExt386_0FOpcode)(State, second);
      // Only the low word of the handler's flags is taken over; the upper half stays as it was on
      // entry.
      flags = (flags & 0xFFFF0000u) | (s.EFLAGS & 0xFFFF);
      break;
  }
  s.EFLAGS = flags;
  if (s.Head.LastCycles == 0) s.Head.LastCycles = 4;
}
