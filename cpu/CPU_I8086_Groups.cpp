// The opcode groups, whose ModRM reg field names the operation: immediate arithmetic, TEST,
// NOT, NEG, INC/DEC of r/m, the indirect transfers, PUSH r/m, SMSW; the shifts and the
// multiplications and divisions are members too (their own files).

#include "cpu/CPU_I8086_Internal.h"

namespace x86 {

namespace {

// By key (group * 16 + w * 8 + reg, 100h with the operand-size flag), for the groups 0-7.
constexpr std::array<bool, 0x200> kHasMember = [] {
  std::array<bool, 0x200> t{};
  for (unsigned key = 0; key < t.size(); ++key) {
    const unsigned group = (key >> 4) & 0xF, low = key & 0xFF;
    if (key > 0x159 || ((key & 0x100) && !(key & 8))) continue;
    switch (group) {
      case 0: case 1: case 2: case 3: t[key] = true; break;
      case 4: t[key] = low >= 0x48 && low <= 0x4E; break;
      case 5: t[key] = low == 0x50 || low == 0x51; break;
      case 7: t[key] = low == 0x7C; break;
      default: break;
    }
  }
  return t;
}();

// The far forms read the offset (a word, or a dword with the operand-size flag), then the
// segment word that follows it.
template <int W>
void ReadFarPointer(const tOperand& rm, uint32_t& offset, uint32_t& segment) {
  offset = Get<W>(rm);
  St().OperandOffset += W;
  segment = Get<2>(rm);
}

template <int W>
void LoadCodePointer(uint32_t offset, uint32_t segment) {
  S& s = St();
  if (W == 4) {
    s.EIP = offset;
    LoadCodeSegment(segment & 0xFFFF);
  } else {
    SetIP(offset);
    LoadCodeSegment((s.CS & 0xFFFF0000u) | (segment & 0xFFFF));
  }
}

template <int W>
void PushValue(uint32_t v) {
  if (W == 4) PushDword(v);
  else PushWord(static_cast<uint16_t>(v));
}

// Groups 4 (FF) and 5 (FE) past INC and DEC.
template <int W>
void Transfers(unsigned reg, const tOperand& rm) {
  S& s = St();
  uint32_t offset, segment;
  switch (reg) {
    case 2: {
      const uint32_t target = Get<W>(rm);
      PushValue<W>(W == 4 ? s.EIP : IP());
      if (W == 4) s.EIP = target;
      else SetIP(target);
      break;
    }
    case 3:
      ReadFarPointer<W>(rm, offset, segment);
      PushValue<W>(Seg(s.CS));
      PushValue<W>(W == 4 ? s.EIP : IP());
      LoadCodePointer<W>(offset, segment);
      break;
    case 4:
      if (W == 4) s.EIP = Get<W>(rm);
      else SetIP(Get<W>(rm));
      break;
    case 5:
      ReadFarPointer<W>(rm, offset, segment);
      LoadCodePointer<W>(offset, segment);
      break;
    default: PushValue<W>(Get<W>(rm)); break;
  }
}

template <int W, class F>
[[gnu::always_inline]] inline bool RunMember(unsigned group, unsigned reg, const tOperand& rm, uint32_t count, uint8_t immKind, uint32_t& flags) {
  switch (group) {
    case 0:
    case 1: {
      const uint32_t d = Get<W>(rm);
      const uint32_t r = Alu<W>(reg, d, ReadGroupImmediate<F>(immKind, count), flags);
      if (AluStores(reg)) Set<W>(rm, r);
      return true;
    }
    case 2: ShiftMember<W>(reg, rm, count, immKind, flags); return true;
    case 3:
      if (reg >= 4) return MulDivMember<W>(reg, Get<W>(rm), flags);
      if (reg < 2) {
        const uint32_t d = Get<W>(rm);
        Alu<W>(4, d, FetchImm<W, F>(), flags);
      } else if (reg == 2) {
        Set<W>(rm, ~Get<W>(rm));
      } else {
        Set<W>(rm, Alu<W>(5, 0, Get<W>(rm), flags));
      }
      return true;
    case 7: Set<2>(rm, St().SystemRegs[0]); return true;  // SMSW
    default:
      if (reg < 2) Set<W>(rm, IncDec<W>(reg == 1, Get<W>(rm), flags));
      else Transfers<W>(reg, rm);
      return true;
  }
}

// The register and memory forms apart, so that each runs the member on an operand of a
// known kind.
template <int W, class F>
[[gnu::always_inline]] inline void Member(unsigned key, uint8_t modrm, uint32_t count, uint8_t immKind, uint32_t& flags) {
  S& s = St();
  const unsigned group = (key >> 4) & 0xF, reg = key & 7;
  if (modrm >= 0xC0) {
    s.Head.LastCycles = 0;
    if (RunMember<W, F>(group, reg, RegOperand<W>(modrm), count, immKind, flags))
      s.Head.LastCycles += s.GroupTiming[key & 0xFF][0];
    return;
  }
  s.Head.LastCycles = DecodeMemory<F>(modrm);
  if (RunMember<W, F>(group, reg, kMemoryOperand, count, immKind, flags))
    s.Head.LastCycles += s.GroupTiming[key & 0xFF][1];
}

// No member: under the operand-size flag the instruction runs again without it; otherwise
// the operand's displacement is consumed (it must never run as code) and the model's
// handler decides (the 8086 charges the ModRM byte's base cycles, the later models raise
// interrupt 6 with IP behind the whole instruction).
void NoMember(uint16_t code, uint32_t& flags) {
  S& s = St();
  s.EFLAGS = flags;
  if (s.OperandSize) {
    SetIP(IP() - 2);
    const uint16_t size = s.OperandSize;
    s.OperandSize = 0;
    const uint32_t used = NestedStep();
    s.OperandSize = size;
    s.Head.LastCycles = used + s.BaseCycles[code & 0xFF];
  } else {
    uint32_t ea;
    DecodeRM<2>(static_cast<uint8_t>(code >> 8), ea);
    ExtensionSlot(Cb(), kSlotUnknownOpcode)(H(), static_cast<uint8_t>(code >> 8));
  }
  flags = s.EFLAGS;
}

// One group, inline in its opcode's entry so that the member switch folds to the group's;
// Size is the operand-size flag (0 or 100h) the unit runs under.
template <unsigned Group, unsigned Size, class F = tChecked>
[[gnu::always_inline]] inline void GroupOf(uint16_t code, uint32_t count, uint8_t immKind, uint32_t& flags) {
  const uint8_t modrm = static_cast<uint8_t>(code >> 8);
  const unsigned key = (Group * 16 + (code & 1) * 8 + RegField(modrm)) | Size;
  uint32_t work = flags;
  if (!kHasMember[key]) [[unlikely]] NoMember(code, work);
  else if (!(code & 1)) Member<1, F>(key, modrm, count, immKind, work);
  else if (Size) Member<4, F>(key, modrm, count, immKind, work);
  else Member<2, F>(key, modrm, count, immKind, work);
  flags = work;
}
template <unsigned Group>
void GroupUnderFlag(uint16_t code, uint32_t count, uint8_t immKind, uint32_t& flags) {
  if (St().OperandSize) GroupOf<Group, 0x100>(code, count, immKind, flags);
  else GroupOf<Group, 0>(code, count, immKind, flags);
}

// Group by opcode for Step's entries: an entry below 100h runs only while the operand-size
// flag is clear, one above only while it is set. Low is the opcode's bit 0 (the byte or
// wider form), so that each entry folds to the members of its own width.
template <unsigned Group, uint8_t ImmKind, unsigned Size, unsigned Low, class F = tInWindow>
[[gnu::noinline]] void GroupOpcode(uint32_t& flags, uint8_t op) {
  // ModRM, a displacement word and an immediate of up to a double word.
  if (!F::Holds(7)) [[unlikely]] return GroupOpcode<Group, ImmKind, Size, Low, tChecked>(flags, op);
  const uint8_t modrm = static_cast<uint8_t>(F::template Fetch<1>());
  uint32_t count = 0;
  if (Group == 2) count = (op & 2) ? St().ECX : 1;
  GroupOf<Group, Size, F>(static_cast<uint16_t>((op & ~1u) | Low | modrm << 8), count, ImmKind, flags);
}

// 80-83 without the operand-size flag (groups 0 and 1, each key with its member): the
// immediate operations on r/m, the register and memory forms apart. The displacement, the
// operand and then the immediate are read, as in the group's member.
template <int W, uint8_t ImmKind, class F, class M>
X86_HOT void AluImmediateMemory(uint32_t& flags, unsigned key, uint32_t ea, const M& m) {
  const unsigned reg = key & 7;
  const uint32_t d = m.Read();
  const uint32_t r = Alu<W>(reg, d, ReadGroupImmediate<F>(ImmKind, 0, 0), flags);
  if (AluStores(reg)) m.Write(r);
  St().Head.LastCycles = ea + St().GroupTiming[key][1];
}
template <int W, uint8_t ImmKind>
[[gnu::noinline]] void AluImmediateThroughSlots(uint32_t& flags, unsigned key, uint32_t ea) {
  AluImmediateMemory<W, ImmKind, tChecked>(flags, key, ea, tSlotOperand<W>{});
}

template <int W, uint8_t ImmKind, class F = tInWindow>
[[gnu::noinline]] void AluImmediate(uint32_t& flags, uint8_t op) {
  // ModRM, a displacement word and an immediate word.
  if (!F::Holds(5)) [[unlikely]] return AluImmediate<W, ImmKind, tChecked>(flags, op);
  S& s = St();
  const uint8_t modrm = static_cast<uint8_t>(F::template Fetch<1>());
  const unsigned reg = RegField(modrm);
  const unsigned key = (op & 2 ? 16 : 0) + (op & 1) * 8 + reg;
  if (modrm >= 0xC0) {
    const tOperand rm = RegOperand<W>(modrm);
    const uint32_t d = Get<W>(rm);
    const uint32_t r = Alu<W>(reg, d, ReadGroupImmediate<F>(ImmKind, 0, 0), flags);
    if (AluStores(reg)) Set<W>(rm, r);
    s.Head.LastCycles = s.GroupTiming[key][0];
    return;
  }
  const uint32_t ea = DecodeMemory<F>(modrm);
  if (uint8_t* p = OperandRam<W>()) return AluImmediateMemory<W, ImmKind, F>(flags, key, ea, tRamOperand<W>{p});
  // The immediate is still to come: the slots form fetches it with its own test.
  return AluImmediateThroughSlots<W, ImmKind>(flags, key, ea);
}

template <unsigned Group, uint8_t ImmKind>
void InstallGroup(tHandler* t, unsigned op) {
  t[op] = op & 1 ? GroupOpcode<Group, ImmKind, 0, 1> : GroupOpcode<Group, ImmKind, 0, 0>;
  t[0x100 + op] = op & 1 ? GroupOpcode<Group, ImmKind, 0x100, 1> : GroupOpcode<Group, ImmKind, 0x100, 0>;
}

}  // namespace

void ExecuteGroup(unsigned Group, uint16_t Code, uint32_t Count, uint8_t ImmKind, uint32_t& Flags) {
  switch (Group) {
    case 0: GroupUnderFlag<0>(Code, Count, ImmKind, Flags); break;
    case 1: GroupUnderFlag<1>(Code, Count, ImmKind, Flags); break;
    case 2: GroupUnderFlag<2>(Code, Count, ImmKind, Flags); break;
    case 3: GroupUnderFlag<3>(Code, Count, ImmKind, Flags); break;
    case 4: GroupUnderFlag<4>(Code, Count, ImmKind, Flags); break;
    case 5: GroupUnderFlag<5>(Code, Count, ImmKind, Flags); break;
    case 6: GroupUnderFlag<6>(Code, Count, ImmKind, Flags); break;
    default: GroupUnderFlag<7>(Code, Count, ImmKind, Flags); break;
  }
}

void InstallGroups(tHandler* t) {
  InstallGroup<0, 0x08>(t, 0x80);
  InstallGroup<0, 0x10>(t, 0x81);
  InstallGroup<1, 0x08>(t, 0x82);
  InstallGroup<1, 0x09>(t, 0x83);
  for (unsigned op = 0xD0; op <= 0xD3; ++op) InstallGroup<2, 0>(t, op);
  InstallGroup<3, 0>(t, 0xF6);
  InstallGroup<3, 0>(t, 0xF7);
  InstallGroup<5, 0>(t, 0xFE);
  InstallGroup<4, 0>(t, 0xFF);
  t[0x80] = AluImmediate<1, 0x08>;
  t[0x81] = AluImmediate<2, 0x10>;
  t[0x82] = AluImmediate<1, 0x08>;
  t[0x83] = AluImmediate<2, 0x09>;
}

}  // namespace x86
