// The interrupts the Poisk-1 answers before its ROM's own handlers would run: the memory size,
// the floppy transfers and a few other disk functions, and what the video BIOS serves of
// INT 10h. The machine has no service stubs, so a trap serves nothing.

#include "machines/EmuKorvet_Computer.h"
#include "machines/EmuKorvet_Poisk1.h"

namespace {

constexpr uint8_t kOk = 0x00, kFailed = 0x01;
// INT 13h function 15h: a diskette drive with change detection, or no drive.
constexpr uint8_t kDisketteWithChangeLine = 0x02, kNoDrive = 0x00;
constexpr uint16_t kBaseKilobytes = 0x0280;
constexpr uint8_t kFloppies = 2;

void SetCarry(tCPU_i8086& State, bool On) { State.EFLAGS = On ? State.EFLAGS | kX86_CF : State.EFLAGS & ~kX86_CF; }

}  // namespace

bool tMemory_Poisk1::InterruptHook(tCPU_StateHead* Head, uint8_t Vector, uint32_t&, uint8_t* RepeatAnswer, bool Trap) {
  Owner->RepeatBroken = true;
  if (Trap) return false;
  if (RepeatAnswer) *RepeatAnswer = 0;
  tCPU_i8086& state = *reinterpret_cast<tCPU_i8086*>(Head);
  switch (Vector) {
    case 0x10: return PoiskVideo(state);
    case 0x12: return PoiskMemorySize(state);
    case 0x13: return PoiskDisk(state);
    default: return false;
  }
}

// AX = 0008h mends a branch in the ROM's INT 10h code, once, and goes no further; everything
// else the video BIOS does not serve runs the ROM's INT 10h.
bool tMemory_Poisk1::PoiskVideo(tCPU_i8086& State) {
  if (RegWord(State.EAX) != 0x0008) return BiosVideoForward(State, nullptr);
  if (RAM[kVideoPatchAt] == 0x74 && RAM[kVideoPatchAt + 1] == 0x0D) RAM[kVideoPatchAt + 1] = 0x0E;
  return true;
}

bool tMemory_Poisk1::PoiskMemorySize(tCPU_i8086& State) {
  SetRegWord(State.EAX, kBaseKilobytes);
  return true;
}

bool tMemory_Poisk1::PoiskDisk(tCPU_i8086& State) {
  switch (RegHigh(State.EAX)) {
    case 0x01:
    case 0x04:
    case 0x05: SetRegHigh(State.EAX, kOk); break;
    case 0x02:
    case 0x03: PoiskTransfer(State, RegHigh(State.EAX) == 0x03); break;
    // The drive's type is an answer, not a failure.
    case 0x15:
      SetRegHigh(State.EAX, RegLow(State.EDX) < kFloppies ? kDisketteWithChangeLine : kNoDrive);
      SetCarry(State, false);
      return true;
    default: return false;
  }
  SetCarry(State, RegHigh(State.EAX) != kOk);
  return true;
}

// The sector number is CL whole and the track CH: the Poisk-1's diskettes have no cylinder
// bits in CL, and a transfer never goes on to the next head or track.
void tMemory_Poisk1::PoiskTransfer(tCPU_i8086& State, bool Write) {
  const uint8_t drive = RegLow(State.EDX);
  if (drive >= kFloppies) return SetRegHigh(State.EAX, kFailed);
  MoveSectors(State, drive, Write, RegHigh(State.ECX), RegHigh(State.EDX), RegLow(State.ECX));
}
