// The MSX 1: the TMS9918 on ports 98h and 99h, the base machine's timer on 84h-87h at 2 MHz,
// the keyboard row selected through port AAh and read on A9h. Only the low byte of a port
// number counts.

#include <algorithm>

#include "devices/Keyboard.h"
#include "machines/EmuKorvet_Glue.h"
#include "machines/EmuKorvet_Z80Machines.h"

tMemory_MSX1::tMemory_MSX1(tComputer_I8080_Korvet* Owner) : FlatRamMachine(Owner) {
  for (int n = 0; n < 3; ++n) Timer->Channel(n)->InputClock = kTimerClock;
  TMS9918Reset(Video);
}

const std::type_info& tMemory_MSX1::FillMachineCallbacks(tCPU_Callbacks& Table) {
  return glue::FillGlue<tMemory_MSX1>(Table);
}

void tMemory_MSX1::Reset(bool OnePage) {
  TMS9918Reset(Video);
  tMemory_Korvet64Kb::Reset(OnePage);
}

void tMemory_MSX1::AdoptUnsavedState(tMemory_Korvet64Kb& Old) {
  tMemory_Korvet64Kb::AdoptUnsavedState(Old);
  if (auto* old = dynamic_cast<tMemory_MSX1*>(&Old)) {
    Video = old->Video;
    std::copy(std::begin(old->PortLatches), std::end(old->PortLatches), PortLatches);
  }
}

uint8_t tMemory_MSX1::PortIn(uint16_t Port) {
  switch (uint8_t port = uint8_t(Port)) {
    case 0x84:
    case 0x85:
    case 0x86: return Timer->Channel(port - 0x84)->ReadCounter(Now());
    case 0x87: return 0x00;
    case 0x90: return 0xFD;
    case 0x98: return TMS9918ReadData(Video);
    case 0x99: return TMS9918ReadStatus(Video);
    case 0xA9: return Keyboard.ReadMSXRow(PortLatches[0xAA] & 0x0F);
    case 0xAA: return PortLatches[0xAA];
    default: return 0xFF;
  }
}

void tMemory_MSX1::PortOut(uint16_t Port, uint8_t Value) {
  switch (uint8_t port = uint8_t(Port)) {
    case 0x84:
    case 0x85:
    case 0x86: Timer->Channel(port - 0x84)->WriteCounter(Value, Now()); return;
    case 0x87: Timer->WriteControl(Value, Now()); return;
    case 0x98: TMS9918WriteData(Video, Value); return;
    case 0x99: TMS9918WriteControl(Video, Value); return;
    case 0xAA: PortLatches[0xAA] = Value; return;
    default: return;
  }
}

tLumoBitmap* tMemory_MSX1::RenderScreen() {
  RenderFrame(Video, Screen.get());
  return Screen.get();
}
