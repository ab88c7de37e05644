// The 80386 model's prefixes (FS, GS, operand size, address size) and its two-byte
// instructions: MOV to/from control registers (consumed only), Jcc rel16, PUSH/POP FS/GS,
// SHLD/SHRD, IMUL r, r/m, MOVZX/MOVSX.

#include "cpu/CPU_I8086_Internal.h"

namespace x86 {

namespace {

// SHLD (left) and SHRD: the destination shifted by the count modulo 32, filled from the
// source register.
template <int W>
void DoubleShift(uint8_t second, uint32_t& flags) {
  S& s = St();
  constexpr unsigned width = 8 * W;
  const uint8_t modrm = FetchByte();
  uint32_t ea;
  const tOperand rm = DecodeRM<W>(modrm, ea);
  s.Head.LastCycles = FormCycles(second, rm, ea, false);
  const uint32_t src = Get<W>(RegOperand<W>(RegField(modrm)));
  const uint32_t d = Get<W>(rm);
  const unsigned n = ((second & 1) ? s.ECX : FetchByte()) & 0x1F;
  uint32_t r = d;
  if (n) {
    const bool left = second < 0xA8;
    uint32_t cf, of;
    if (left) {
      const unsigned __int128 wide = static_cast<unsigned __int128>(uint64_t{d} << width | src) << n;
      r = static_cast<uint32_t>(wide >> width) & kMask<W>;
      cf = static_cast<uint32_t>(wide >> (2 * width)) & 1;
      of = ((r ^ d) & kSign<W>) != 0;
    } else {
      const uint64_t wide = (uint64_t{src} << width | d) >> (n - 1);
      cf = wide & 1;
      r = static_cast<uint32_t>(wide >> 1) & kMask<W>;
      of = ((r ^ d) & kSign<W>) != 0;
    }
    SetStatus(flags, SZP<W>(r) | (flags & kX86_AF) | (cf ? kX86_CF : 0) | (of ? kX86_OF : 0));
  }
  Set<W>(rm, r);
  s.Head.LastCycles += s.GroupTiming[0x2C][0];
}

template <int W>
void MultiplyRegister(uint32_t& flags) {
  S& s = St();
  const uint8_t modrm = FetchByte();
  uint32_t ea;
  const tOperand rm = DecodeRM<W>(modrm, ea);
  const tOperand reg = RegOperand<W>(RegField(modrm));
  const int64_t p = SignedValue<W>(Get<W>(reg)) * SignedValue<W>(Get<W>(rm));
  Set<W>(reg, static_cast<uint32_t>(p));
  const bool fits = p == SignedValue<W>(static_cast<uint32_t>(p));
  flags = (flags & ~(kX86_CF | kX86_OF)) | (fits ? 0 : kX86_CF | kX86_OF);
  s.Head.LastCycles = FormCycles(0xAF, rm, ea, false) + s.GroupTiming[0x3D][0];
}

// B6/BE extend a byte into a word (dword with the prefix); B7/BF a word into the dword.
void Extend(uint8_t second) {
  S& s = St();
  const uint8_t modrm = FetchByte();
  uint32_t ea;
  const bool byteSource = !(second & 1);
  const bool sign = second >= 0xBE;
  const tOperand rm = byteSource ? DecodeRM<1>(modrm, ea) : DecodeRM<2>(modrm, ea);
  const uint32_t v = byteSource ? Get<1>(rm) : Get<2>(rm);
  const uint32_t extended = !sign ? v : byteSource ? static_cast<uint32_t>(static_cast<int8_t>(v)) : static_cast<uint32_t>(static_cast<int16_t>(v));
  if (byteSource && !s.OperandSize) Set<2>(RegOperand<2>(RegField(modrm)), extended);
  else Set<4>(RegOperand<4>(RegField(modrm)), extended);
  s.Head.LastCycles = 4;
}

// The 80386 two-byte opcodes that carry a ModRM operand but are not carried out here
// (SETcc, the bit tests, BSF/BSR, LSS/LFS/LGS, MOV debug/test registers, LSL); BA also
// has an immediate byte.
bool HasModRM(unsigned second) {
  return second == 0x03 || (second >= 0x20 && second <= 0x27) || (second >= 0x90 && second <= 0x9F) ||
         second == 0xA3 || second == 0xAB || (second >= 0xB2 && second <= 0xB5) || (second >= 0xBA && second <= 0xBD);
}

}  // namespace

}  // namespace x86

using namespace x86;

// Reached only when a caller hands a prefix to the slot directly: the step gathers the
// prefixes of the 80386 model itself, so that they stay in force for every REP iteration.
void Execute386Prefix(tCPU_StateHead*, uint8_t Opcode) {
  S& s = St();
  uint32_t* cell = Opcode == 0x64 ? &s.FS : &s.GS;
  if (Opcode <= 0x65) s.DataSegRef = s.StackSegRef = s.ExtraSegRef = cell;
  if (Opcode == 0x66) s.OperandSize = 0x100;
  if (Opcode == 0x67) s.AddressSize = 0x100;
  const uint32_t used = NestedStep();
  s.OperandSize = 0;
  s.AddressSize = 0;
  s.DataSegRef = &s.DS;
  s.StackSegRef = &s.SS;
  s.ExtraSegRef = &s.ES;
  s.Head.LastCycles = used + s.BaseCycles[Opcode];
}

void Execute386Ext(tCPU_StateHead* State, uint8_t SecondByte) {
  S& s = St();
  s.Head.LastCycles = 0;
  uint32_t flags = s.EFLAGS;
  const unsigned key = SecondByte | s.OperandSize;
  switch (key) {
    case 0x20:
    case 0x22: {  // MOV to or from a control register: no system registers in real mode
      uint32_t ea;
      DecodeRM<4>(FetchByte(), ea);
      break;
    }
    case 0xA0: case 0x1A0: case 0xA8: case 0x1A8:
      PushWord(Seg(key & 8 ? s.GS : s.FS));
      s.Head.LastCycles = s.BaseCycles[0x0E];
      break;
    case 0xA1: case 0x1A1: case 0xA9: case 0x1A9: {
      uint32_t& cell = key & 8 ? s.GS : s.FS;
      cell = (cell & 0xFFFF0000u) | PopWord();
      s.Head.LastCycles = s.BaseCycles[0x1F];
      break;
    }
    case 0xA4: case 0xA5: case 0xAC: case 0xAD: DoubleShift<2>(SecondByte, flags); break;
    case 0x1A4: case 0x1A5: case 0x1AC: case 0x1AD: DoubleShift<4>(SecondByte, flags); break;
    case 0xAF: MultiplyRegister<2>(flags); break;
    case 0x1AF: MultiplyRegister<4>(flags); break;
    case 0xB6: case 0xB7: case 0xBE: case 0xBF:
    case 0x1B6: case 0x1B7: case 0x1BE: case 0x1BF: Extend(SecondByte); break;
    default:
      if (key >= 0x80 && key <= 0x8F) {
        const uint16_t rel = FetchWord();
        const uint8_t op = static_cast<uint8_t>(0x70 + (key & 15));
        const bool taken = Condition(key & 15, flags);
        if (taken) SetIP(IP() + rel);
        s.Head.LastCycles = taken ? s.BaseCycles[op] : s.AltCycles[op];
        break;
      }
      // The operand bytes are consumed first, so that the interrupt returns behind them.
      if (HasModRM(SecondByte)) {
        uint32_t ea;
        DecodeRM<2>(FetchByte(), ea);
        if (SecondByte == 0xBA) FetchByte();
      } else if (key >= 0x180 && key <= 0x18F) {
        FetchDword();  // the rel32 of a Jcc under the operand-size prefix
      }
      s.EFLAGS = flags;
      ExtensionSlot(Cb(), kSlotUnknownOpcode)(State, SecondByte);
      flags = s.EFLAGS;
      break;
  }
  s.EFLAGS = flags;
  if (s.Head.LastCycles == 0) s.Head.LastCycles = 4;
}
