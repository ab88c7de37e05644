// The PC BIOS dispatcher: a trap from a service stub runs the service in host code on the
// guest's registers and is charged the host time it took; before the core enters an
// interrupt, the plain mode may answer it instead.

#include <cmath>

#include "machines/EmuKorvet_Computer.h"
#include "machines/EmuKorvet_PC.h"

namespace {

constexpr uint8_t kMouseVector = 0x33;

}  // namespace

tMemory_PCXT::Service tMemory_PCXT::ServiceOf(uint8_t N) {
  switch (N) {
    case 0x08: return &tMemory_PCXT::BiosTimerTick;
    case 0x09: return &tMemory_PCXT::BiosKeyboardIrq;
    case 0x10:
    case 0x42: return &tMemory_PCXT::BiosVideoForward;
    case 0x11: return &tMemory_PCXT::BiosEquipment;
    case 0x12: return &tMemory_PCXT::BiosMemorySize;
    case 0x13:
    case 0x40: return &tMemory_PCXT::BiosDisk;
    case 0x15: return &tMemory_PCXT::BiosSystem;
    case 0x16: return &tMemory_PCXT::BiosKeyboard;
    case 0x19: return &tMemory_PCXT::BiosBoot;
    case 0x1A: return &tMemory_PCXT::BiosTimeOfDay;
    case 0x1C: return &tMemory_PCXT::BiosUserTick;
    case 0x33: return &tMemory_PCXT::BiosMouse;
    case 0x67: return &tMemory_PCXT::EmsService;
    case 0x7F: return &tMemory_PCXT::XmsDriver;
    default: return nullptr;
  }
}

bool tMemory_PCXT::InterruptHook(tCPU_StateHead* Head, uint8_t Vector, uint32_t& Cycles, uint8_t* RepeatAnswer,
                                 bool Trap) {
  tCPU_i8086& state = *reinterpret_cast<tCPU_i8086*>(Head);
  return Trap ? ServeTrap(state, Cycles, RepeatAnswer) : ServePlain(state, Vector);
}

bool tMemory_PCXT::ServeTrap(tCPU_i8086& State, uint32_t& Cycles, uint8_t* Repeat) {
  const tCPU_Callbacks& bus = *State.Head.Callbacks;
  const uint32_t here = bus.LinearAddress(RegWord(State.CS), RegWord(State.EIP));
  const uint32_t first = bus.LinearAddress(kStubSegment, 0x0002), last = bus.LinearAddress(kStubSegment, 0x0FF2);
  if (here < first || here > last || (here - first) % 16 != 0) return false;
  platform::PerformanceCounter& clock = *Owner->Counter;
  const int64_t start = clock.Query();
  if (Repeat) *Repeat = 0;
  const Service service = ServiceOf(uint8_t((here - first) / 16));
  // Every service but the keyboard's may change what the guest finds next; that one tells.
  if (service != &tMemory_PCXT::BiosKeyboard) Owner->RepeatBroken = true;
  if (service) (this->*service)(State, Repeat);
  Cycles = uint32_t(std::llround(double(clock.Query() - start) * Owner->CyclesPerTick));
  return true;
}

// The EMS and XMS drivers answer their presence checks here, and INT 67h itself, so a guest's
// own vector 67h is never entered while there is EMS.
bool tMemory_PCXT::ServePlain(tCPU_i8086& State, uint8_t Vector) {
  bool answered = false;
  switch (Vector) {
    case 0x21: answered = EmsDeviceHook(State, nullptr); break;
    case 0x2F: answered = XmsMultiplexHook(State, nullptr); break;
    case 0x67: answered = EmsService(State, nullptr); break;
    case 0x08:
    case 0x09:
      // A guest that took INT 33h over loses it again at the next tick or key.
      if (MouseSupport) PutVector(kMouseVector, kStubSegment, kMouseVector * 0x10);
      break;
    default: return false;
  }
  // What is looked at here may change what the guest finds next.
  Owner->RepeatBroken = true;
  return answered;
}

bool tMemory_PCXT::BiosVideoForward(tCPU_i8086& State, uint8_t*) {
  return VideoBios && VideoBios->Int10Dispatch(State, FontLo(), nullptr);
}
