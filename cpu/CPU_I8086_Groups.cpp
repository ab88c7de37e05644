// The opcode groups, whose ModRM reg field names the operation: immediate arithmetic, TEST,
// NOT, NEG, INC/DEC of r/m, the indirect transfers, PUSH r/m, SMSW; the shifts and the
// multiplications and divisions are members too (their own files).

#include <utility>

#include "cpu/CPU_I8086_Internal.h"
#include "cpu/CPU_I8086_MulDiv.h"
#include "cpu/CPU_I8086_Shifts.h"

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
X86_HOT void ReadFarPointer(const tOperand& rm, uint32_t& offset, uint32_t& segment) {
  offset = Get<W>(rm);
  St().OperandOffset += W;
  segment = Get<2>(rm);
}

template <int W>
X86_HOT void LoadCodePointer(uint32_t offset, uint32_t segment) {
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
X86_HOT void PushValue(uint32_t v) {
  if (W == 4) PushDword(v);
  else PushWord(static_cast<uint16_t>(v));
}

// Groups 4 (FF) and 5 (FE) past INC and DEC, inline in each member's entry.
template <int W>
X86_HOT void Transfers(unsigned reg, const tOperand& rm) {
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

// The members that work on their operand's value alone (groups 0-3, INC and DEC), Reg known,
// on an operand M of a known kind; false where the member must not be charged its timing row
// (a divide error).
template <unsigned Group, unsigned Reg, int W, unsigned Size, class F, class M>
X86_HOT bool RunValueMember(const M& m, uint32_t count, uint8_t immKind, uint32_t& flags) {
  if constexpr (Group <= 1) {
    const uint32_t d = m.Read();
    const uint32_t r = Alu<W>(Reg, d, ReadGroupImmediate<F>(immKind, count, Size), flags);
    if (AluStores(Reg)) m.Write(r);
  } else if constexpr (Group == 2) {
    const uint32_t d = m.Read();
    m.Write(Shifted<W>(Reg, d, ReadGroupImmediate<F>(immKind, count, Size) & 0x1F, flags));
  } else if constexpr (Group == 3 && Reg >= 4) {
    return MulDivMember<W>(Reg, m.Read(), flags);
  } else if constexpr (Group == 3 && Reg < 2) {
    const uint32_t d = m.Read();
    Alu<W>(4, d, FetchImm<W, F>(), flags);
  } else if constexpr (Group == 3 && Reg == 2) {
    m.Write(~m.Read());
  } else if constexpr (Group == 3) {
    m.Write(Alu<W>(5, 0, m.Read(), flags));
  } else {
    m.Write(IncDec<W>(Reg == 1, m.Read(), flags));
  }
  return true;
}
template <unsigned Group, unsigned Reg>
constexpr bool kValueMember = Group <= 3 || ((Group == 4 || Group == 5) && Reg < 2);

// A member on a memory operand of a known kind, on a working copy of the flags (so that they
// stay in a register over its stores), with the charge of its timing row and the address
// cycles: a division, which may raise an interrupt, finds LastCycles as the address cycles and
// is charged its row on top where it raises none.
template <unsigned Group, unsigned Reg, int W, unsigned Size, class F, class M>
X86_HOT void RunMemoryMember(const M& m, unsigned key, uint32_t ea, uint32_t count, uint8_t immKind, uint32_t& flags) {
  S& s = St();
  constexpr bool mayInterrupt = Group == 3 && Reg >= 6;
  if (mayInterrupt) s.Head.LastCycles = ea;
  uint32_t work = flags;
  const bool charged = RunValueMember<Group, Reg, W, Size, F>(m, count, immKind, work);
  flags = work;
  if (!mayInterrupt) s.Head.LastCycles = ea + s.GroupTiming[key & 0xFF][1];
  else if (charged) s.Head.LastCycles += s.GroupTiming[key & 0xFF][1];
}
// The members through the segment slots, out of line; the immediate after the operand is
// fetched with its own test.
template <unsigned Group, unsigned Reg, int W, unsigned Size>
[[gnu::noinline]] void ValueMemberThroughSlots(unsigned key, uint32_t ea, uint32_t count, uint8_t immKind,
                                               uint32_t& flags) {
  RunMemoryMember<Group, Reg, W, Size, tChecked>(tSlotOperand<W>{}, key, ea, count, immKind, flags);
}

// The rest: the transfers and PUSH of groups 4 and 5, SMSW.
template <unsigned Group, unsigned Reg, int W>
X86_HOT void RunOtherMember(const tOperand& rm) {
  if constexpr (Group == 7) Set<2>(rm, St().SystemRegs[0]);  // SMSW
  else Transfers<W>(Reg, rm);
}

// One member in its register or memory form, with its key into the timing rows. The members
// that may raise an interrupt or transfer control find LastCycles as the step left it (0, or
// the address cycles) and are charged their row on top.
template <unsigned Group, unsigned Reg, int W, unsigned Size, class F>
X86_HOT void RegisterMember(unsigned key, uint8_t modrm, uint32_t count, uint8_t immKind, uint32_t& flags) {
  S& s = St();
  const tOperand rm = RegOperand<W>(modrm);
  if constexpr (!kValueMember<Group, Reg>) {
    s.Head.LastCycles = 0;
    RunOtherMember<Group, Reg, W>(rm);
    s.Head.LastCycles += s.GroupTiming[key & 0xFF][0];
  } else if constexpr (Group == 3 && Reg >= 6) {
    s.Head.LastCycles = 0;
    if (RunValueMember<Group, Reg, W, Size, F>(tRegisterOperand<W>{rm}, count, immKind, flags))
      s.Head.LastCycles += s.GroupTiming[key & 0xFF][0];
  } else {
    RunValueMember<Group, Reg, W, Size, F>(tRegisterOperand<W>{rm}, count, immKind, flags);
    s.Head.LastCycles = s.GroupTiming[key & 0xFF][0];
  }
}
// The value members' operand outside plain RAM is reached by a jump, with the flags the
// caller's, so that the common path saves no registers for the call.
template <unsigned Group, unsigned Reg, int W, unsigned Size, class F>
X86_HOT void MemoryMember(unsigned key, uint8_t modrm, uint32_t count, uint8_t immKind, uint32_t& flags) {
  S& s = St();
  const uint32_t ea = DecodeMemory<F>(modrm);
  if constexpr (!kValueMember<Group, Reg>) {
    s.Head.LastCycles = ea;
    RunOtherMember<Group, Reg, W>(kMemoryOperand);
    s.Head.LastCycles += s.GroupTiming[key & 0xFF][1];
  } else {
    uint8_t* p = OperandRam<W>();
    if (!p) [[unlikely]] return ValueMemberThroughSlots<Group, Reg, W, Size>(key, ea, count, immKind, flags);
    RunMemoryMember<Group, Reg, W, Size, F>(tRamOperand<W>{p}, key, ea, count, immKind, flags);
  }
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

// ImmKind of the entries that take it and the count from their caller.
constexpr uint8_t kAnyImmediate = 0xFF;

// One member of a group (Reg, the ModRM reg field) in one form, its own function: Size is
// the operand-size flag (0 or 100h) the unit runs under, Low the opcode's bit 0 (the byte or
// wider form), ByCL the opcode's bit 1 for the shifts of Step's entries (by CL, or by 1).
// Charged: the member ends a unit of the step's own table and charges at least one cycle.
template <unsigned Group, uint8_t ImmKind, unsigned Size, unsigned Low, unsigned ByCL, class F, unsigned Reg,
          bool Register, bool Charged = false>
[[gnu::noinline]] void GroupMember(uint32_t& flags, uint8_t op, uint8_t modrm, uint32_t count, uint8_t immKind) {
  constexpr int W = Low == 0 ? 1 : Size ? 4 : 2;
  constexpr unsigned key = (Group * 16 + Low * 8 + Reg) | Size;
  if constexpr (ImmKind != kAnyImmediate) {
    immKind = ImmKind;
    count = Group != 2 ? 0 : ByCL ? St().ECX : 1;
  }
  // The members that leave the flags alone (the transfers, PUSH and SMSW) take no working
  // copy of them, so that they keep no register for it; the memory forms take theirs.
  constexpr bool copies = !kHasMember[key] || (Register && kValueMember<Group, Reg>);
  uint32_t work = copies ? flags : 0;
  uint32_t& f = copies ? work : flags;
  if constexpr (!kHasMember[key]) NoMember(static_cast<uint16_t>((op & ~1u) | Low | modrm << 8), f);
  else if constexpr (Register) RegisterMember<Group, Reg, W, Size, F>(key, modrm, count, immKind, f);
  else MemoryMember<Group, Reg, W, Size, F>(key, modrm, count, immKind, f);
  if constexpr (copies) flags = work;
  if constexpr (Charged) ChargeAtLeastOne();
}
// The members that may end with no cycle charged: a missing one, and a division (its error).
template <unsigned Group, unsigned Key>
constexpr bool kMayChargeNothing = !kHasMember[Key] || (Group == 3 && (Key & 7) >= 6);
using tGroupMember = void (*)(uint32_t& Flags, uint8_t Op, uint8_t ModRM, uint32_t Count, uint8_t ImmKind);
template <unsigned Group, uint8_t ImmKind, unsigned Size, unsigned Low, unsigned ByCL, class F, bool Charged,
          size_t... Index>
constexpr std::array<tGroupMember, 32> MembersOf(std::index_sequence<Index...>) {
  return {GroupMember<Group, ImmKind, Size, Low, ByCL, F, Index & 7, (Index >> 3) == 3,
                      Charged && kMayChargeNothing<Group, (Group * 16 + Low * 8 + (Index & 7)) | Size>>...};
}
// By the ModRM byte's mod and reg fields (the byte shifted right by 3), so that the register
// form keeps none of the memory form's registers. Charged: those of the step's own entries,
// where the members that may charge nothing charge one.
template <unsigned Group, uint8_t ImmKind, unsigned Size, unsigned Low, unsigned ByCL, class F, bool Charged = false>
constexpr std::array<tGroupMember, 32> kMembers =
    MembersOf<Group, ImmKind, Size, Low, ByCL, F, Charged>(std::make_index_sequence<32>());

template <unsigned Group, unsigned Size>
void GroupOf(uint16_t code, uint32_t count, uint8_t immKind, uint32_t& flags) {
  const uint8_t op = static_cast<uint8_t>(code), modrm = static_cast<uint8_t>(code >> 8);
  const tGroupMember* members = op & 1 ? kMembers<Group, kAnyImmediate, Size, 1, 0, tChecked>.data()
                                       : kMembers<Group, kAnyImmediate, Size, 0, 0, tChecked>.data();
  members[modrm >> 3](flags, op, modrm, count, immKind);
}
template <unsigned Group>
void GroupUnderFlag(uint16_t code, uint32_t count, uint8_t immKind, uint32_t& flags) {
  if (St().OperandSize) GroupOf<Group, 0x100>(code, count, immKind, flags);
  else GroupOf<Group, 0>(code, count, immKind, flags);
}

// Group by opcode for Step's entries: an entry below 100h runs only while the operand-size
// flag is clear, one above only while it is set. Each member is an entry of its own, so that
// it keeps only its own registers.
template <unsigned Group, uint8_t ImmKind, unsigned Size, unsigned Low, unsigned ByCL, class F = tInWindow,
          bool Charged = false>
[[gnu::noinline]] void GroupOpcode(uint32_t& flags, uint8_t op) {
  // ModRM, a displacement word and an immediate of up to a double word.
  if (!F::Holds(7)) [[unlikely]] return GroupOpcode<Group, ImmKind, Size, Low, ByCL, tChecked, Charged>(flags, op);
  const uint8_t modrm = static_cast<uint8_t>(F::template Fetch<1>());
  kMembers<Group, ImmKind, Size, Low, ByCL, F, Charged>[modrm >> 3](flags, op, modrm, 0, ImmKind);
}

template <class F, unsigned Group, uint8_t ImmKind, bool Charged, unsigned... Op>
void InstallGroup(tHandler* t) {
  ((t[Op] = GroupOpcode<Group, ImmKind, 0, Op & 1, Group == 2 ? (Op >> 1) & 1 : 0, F, Charged>), ...);
  ((t[0x100 + Op] = GroupOpcode<Group, ImmKind, 0x100, Op & 1, Group == 2 ? (Op >> 1) & 1 : 0, F, Charged>), ...);
}
// F6 F7 FE FF, each member that may charge nothing made to charge one where Charged.
template <class F, bool Charged>
void InstallChargeableGroups(tHandler* t) {
  InstallGroup<F, 3, 0, Charged, 0xF6, 0xF7>(t);
  InstallGroup<F, 5, 0, Charged, 0xFE>(t);
  InstallGroup<F, 4, 0, Charged, 0xFF>(t);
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

template <class F>
void InstallGroups(tHandler* t) {
  InstallGroup<F, 0, 0x08, false, 0x80>(t);
  InstallGroup<F, 0, 0x10, false, 0x81>(t);
  InstallGroup<F, 1, 0x08, false, 0x82>(t);
  InstallGroup<F, 1, 0x09, false, 0x83>(t);
  InstallGroup<F, 2, 0, false, 0xD0, 0xD1, 0xD2, 0xD3>(t);
  InstallChargeableGroups<F, false>(t);
}
template void InstallGroups<tInWindow>(tHandler* t);
template void InstallGroups<tChecked>(tHandler* t);

void InstallChargedGroups(tHandler* t) { InstallChargeableGroups<tInWindow, true>(t); }

}  // namespace x86
