// The PC BIOS equipment list (INT 11h), memory size (INT 12h), system services (INT 15h) and
// bootstrap (INT 19h), where every run of a PC machine begins, with the banner it shows.

#include "machines/EmuKorvet_Computer.h"
#include "machines/EmuKorvet_PC.h"

namespace {

constexpr const char* kCrLf = "\r\n";

const char* ProcessorText(uint8_t CpuKind) {
  switch (CpuKind) {
    case ckI8080: return "8080";
    case ckZ80: return "Z80";
    case ckI8086: return "8086";
    case ckI286: return "286, FPU 287XL";
    case ckI386: return "386, FPU 387";
    default: return "Unknown";
  }
}

void SetCarry(tCPU_i8086& State, bool On) { State.EFLAGS = On ? State.EFLAGS | kX86_CF : State.EFLAGS & ~kX86_CF; }

}  // namespace

void tMemory_PCXT::GetBiosBanner(std::string& Text) const {
  Text = std::string("Quelmar/") + (IsAT ? "AT" : "XT") + " BIOS v.0.16 (05/07/2007)" + kCrLf + kCrLf;
  Text += std::string("CPU ") + ProcessorText(Owner->CPUKind) + ", RAM 640Kb, ";
  if (XmsMegabytes > 0) Text += "XMS " + std::to_string(XmsMegabytes) + "Mb, ";
  if (EmsMegabytes > 0) Text += "EMS " + std::to_string(EmsMegabytes) + "Mb, ";
  Text += "FDD, HDD, Speaker";
  std::string video;
  if (VideoBios) VideoBios->GetDescription(video);
  if (!video.empty()) Text += kCrLf + std::string(kCrLf) + video;
}

bool tMemory_PCXT::BiosEquipment(tCPU_i8086& State, uint8_t*) {
  SetRegWord(State.EAX, GuestBus(State).Word(bda::kSegment, 0x10));
  return true;
}

bool tMemory_PCXT::BiosMemorySize(tCPU_i8086& State, uint8_t*) {
  SetRegWord(State.EAX, GuestBus(State).Word(bda::kSegment, 0x13));
  return true;
}

// Extended memory is offered only through the XMS driver. A function not served answers
// CF set and AH = 86h, as the PC BIOS does for functions it lacks.
bool tMemory_PCXT::BiosSystem(tCPU_i8086& State, uint8_t*) {
  switch (RegHigh(State.EAX)) {
    case 0x88: SetRegWord(State.EAX, 0x0000); return true;
    case 0xC0:
      SetRegWord(State.ES, kStubSegment);
      SetRegWord(State.EBX, 0x1400);
      SetRegHigh(State.EAX, 0x00);
      SetCarry(State, false);
      return true;
    default:
      SetRegHigh(State.EAX, 0x86);
      SetCarry(State, true);
      return true;
  }
}

bool tMemory_PCXT::DriveAcceptsBoot() {
  const tFDC_Drive& a = *FDC->GetDrive(0);
  return a.GeometryValid && a.DoorClosed;
}

// Shows the banner, reads drive A's first sector to 0000:7C00 and goes there, whatever the
// read gave; the INT's frame stays on the stack.
bool tMemory_PCXT::BiosBoot(tCPU_i8086& State, uint8_t*) {
  SetRegWord(State.EAX, 0x0003);
  BiosVideoForward(State, nullptr);
  SetRegHigh(State.EAX, 0x02);
  SetRegHigh(State.EBX, 0x00);
  SetRegWord(State.EDX, 0x0000);
  std::string text;
  GetBiosBanner(text);
  text += std::string(kCrLf) + kCrLf;
  text += DriveAcceptsBoot() ? "Loading OS from bootable floppy disk..." : "Insert bootable floppy disk and \"reset\"...";
  text += std::string(kCrLf) + kCrLf;
  SetRegHigh(State.EAX, 0x0E);
  for (char c : text) {
    SetRegLow(State.EAX, uint8_t(c));
    BiosVideoForward(State, nullptr);
  }
  Owner->Host.ShowBootText();
  SetRegWord(State.EAX, 0x0201);
  SetRegWord(State.ECX, 0x0001);
  SetRegWord(State.EDX, 0x0000);
  SetRegWord(State.ES, 0x0000);
  SetRegWord(State.EBX, 0x7C00);
  if (DriveAcceptsBoot()) BiosDisk(State, nullptr);
  SetRegWord(State.CS, 0x0000);
  SetRegWord(State.EIP, 0x7C00);
  return true;
}
