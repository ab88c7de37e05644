// The PC BIOS timer tick (INT 08h), keyboard interrupt (INT 09h), keyboard service (INT 16h),
// time of day (INT 1Ah) and user tick (INT 1Ch), over the data-area cells guest software
// reads directly: the tick count, the shift flags and the 15-key buffer.

#include "machines/EmuKorvet_Computer.h"
#include "machines/EmuKorvet_PC.h"

namespace {

constexpr uint16_t kShiftFlags = 0x17, kHead = 0x1A, kTail = 0x1C, kMotorCount = 0x40, kTicks = 0x6C, kMidnight = 0x70;
// The buffer's positions, offsets from segment 0040h.
constexpr uint16_t kBufferStart = 0x1E, kBufferEnd = 0x3E;
constexpr uint32_t kTicksPerDay = 0x1800B0;

uint16_t Advance(uint16_t Position) {
  const uint16_t next = uint16_t(Position + 2);
  return next >= kBufferEnd - 1 ? kBufferStart : next;
}

uint32_t Ticks(const GuestBus& Bus) {
  return Bus.Word(bda::kSegment, kTicks) | uint32_t{Bus.Word(bda::kSegment, kTicks + 2)} << 16;
}

void SetTicks(const GuestBus& Bus, uint32_t Value) {
  Bus.SetWord(bda::kSegment, kTicks, uint16_t(Value));
  Bus.SetWord(bda::kSegment, kTicks + 2, uint16_t(Value >> 16));
}

void SetFlag(tCPU_i8086& State, uint32_t Flag, bool On) { State.EFLAGS = On ? State.EFLAGS | Flag : State.EFLAGS & ~Flag; }

constexpr uint8_t kScrollLockState = 0x20;

// The keyboard model's shift state from the data area's flags.
uint8_t ShiftStateOf(uint16_t Flags) {
  uint8_t s = 0;
  if (Flags & 0x0003) s |= tKorvetKeyboard::kPCShift;
  if (Flags & 0x0104) s |= tKorvetKeyboard::kPCCtrl;
  if (Flags & 0x0208) s |= tKorvetKeyboard::kPCAlt;
  if (Flags & 0x0010) s |= kScrollLockState;
  if (Flags & 0x0020) s |= tKorvetKeyboard::kPCNumLock;
  if (Flags & 0x0040) s |= tKorvetKeyboard::kPCCapsLock;
  return s;
}

// The modifier keys: the bits they hold while down, and the lock bit a release toggles.
struct Modifier {
  uint16_t Key, Held, Toggled;
};
constexpr Modifier kModifiers[] = {
    {0x1D00, 0x0104, 0}, {0x1DE0, 0x0004, 0}, {0x2A00, 0x0002, 0},      {0x3600, 0x0001, 0},      {0x3800, 0x0208, 0},
    {0x38E0, 0x0008, 0}, {0x3A00, 0x4000, 0x0040}, {0x4500, 0x2000, 0x0020}, {0x4600, 0x1000, 0x0010},
};

}  // namespace

bool tMemory_PCXT::BiosTimerTick(tCPU_i8086& State, uint8_t*) {
  const GuestBus bus(State);
  uint32_t ticks = Ticks(bus) + 1;
  if (ticks >= kTicksPerDay) {
    bus.SetByte(bda::kSegment, kMidnight, uint8_t(bus.Byte(bda::kSegment, kMidnight) + 1));
    ticks = 0;
  }
  SetTicks(bus, ticks);
  if (const uint8_t motor = bus.Byte(bda::kSegment, kMotorCount)) bus.SetByte(bda::kSegment, kMotorCount, uint8_t(motor - 1));
  return true;
}

bool tMemory_PCXT::BiosUserTick(tCPU_i8086&, uint8_t*) { return true; }

bool tMemory_PCXT::BiosKeyboardIrq(tCPU_i8086& State, uint8_t*) {
  PIC->WriteCommand(0x20);
  const GuestBus bus(State);
  const uint16_t flags = bus.Word(bda::kSegment, kShiftFlags);
  uint16_t key = 0;
  if (!TakeKey(ShiftStateOf(flags), key)) return true;
  const bool release = key & 0x8000;
  key &= 0x7FFF;
  uint16_t changed = flags;
  for (const Modifier& m : kModifiers) {
    if (m.Key != key) continue;
    changed = release ? uint16_t((changed & ~m.Held) ^ m.Toggled) : uint16_t(changed | m.Held);
    bus.SetWord(bda::kSegment, kShiftFlags, changed);
    return true;
  }
  // Insert and Pause change flags and are stored too.
  if (key == 0x5200) changed = release ? uint16_t((changed & ~0x8000) ^ 0x0080) : uint16_t(changed | 0x8000);
  if (key == 0x5400 && release) changed ^= 0x0800;
  if (changed != flags) bus.SetWord(bda::kSegment, kShiftFlags, changed);
  if (release) return true;
  const uint16_t tail = bus.Word(bda::kSegment, kTail), next = Advance(tail);
  if (next == bus.Word(bda::kSegment, kHead)) return true;  // full
  bus.SetWord(bda::kSegment, tail, key);
  bus.SetWord(bda::kSegment, kTail, next);
  return true;
}

bool tMemory_PCXT::BiosKeyboard(tCPU_i8086& State, uint8_t* Repeat) {
  const GuestBus bus(State);
  const uint16_t head = bus.Word(bda::kSegment, kHead);
  const bool empty = head == bus.Word(bda::kSegment, kTail);
  // The empty check is what a guest waiting for a key repeats; every other answer changes.
  const uint8_t function = RegHigh(State.EAX);
  if (empty && (function == 0x01 || function == 0x11))
    Owner->AtRepeatAnchor();
  else
    Owner->RepeatBroken = true;
  switch (function) {
    case 0x00:
    case 0x10:
      // The stub runs again once the interrupts a key brings were taken.
      if (empty) {
        if (Repeat) *Repeat = 1;
        return true;
      }
      SetRegWord(State.EAX, bus.Word(bda::kSegment, head));
      bus.SetWord(bda::kSegment, kHead, Advance(head));
      return true;
    case 0x01:
    case 0x11:
      SetFlag(State, kX86_ZF, empty);
      if (!empty) SetRegWord(State.EAX, bus.Word(bda::kSegment, head));
      return true;
    case 0x02: SetRegLow(State.EAX, bus.Byte(bda::kSegment, kShiftFlags)); return true;
    default: return true;
  }
}

// The real-time clock functions are not served: CF set, as a BIOS without a clock answers.
bool tMemory_PCXT::BiosTimeOfDay(tCPU_i8086& State, uint8_t*) {
  const GuestBus bus(State);
  switch (RegHigh(State.EAX)) {
    case 0x00: {
      const uint32_t ticks = Ticks(bus);
      SetRegWord(State.EDX, uint16_t(ticks));
      SetRegWord(State.ECX, uint16_t(ticks >> 16));
      SetRegLow(State.EAX, bus.Byte(bda::kSegment, kMidnight));
      bus.SetByte(bda::kSegment, kMidnight, 0);
      return true;
    }
    case 0x01: {
      SetRegHigh(State.EAX, 0x00);
      const uint32_t ticks = uint32_t{RegWord(State.ECX)} << 16 | RegWord(State.EDX);
      SetFlag(State, kX86_CF, ticks >= kTicksPerDay);
      if (ticks >= kTicksPerDay) return true;
      SetTicks(bus, ticks);
      bus.SetByte(bda::kSegment, kMidnight, 0);
      return true;
    }
    default: SetFlag(State, kX86_CF, true); return true;
  }
}
