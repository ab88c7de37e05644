// What the Spectrum 48K and the MSX 1 share: flat RAM in every map, and a screen redrawn in
// every frame.

#include <cstring>

#include "machines/EmuKorvet_Z80Machines.h"

FlatRamMachine::FlatRamMachine(tComputer_I8080_Korvet* Owner)
    : tMemory_Korvet64Kb(Owner), Screen(std::make_unique<tLumoGDI4Bitmap>()) {
  // The base's construction laid out the Korvet's maps.
  BuildMemoryMaps();
  SelectMemoryMap(0);
}

void FlatRamMachine::BuildMemoryMaps() {
  std::memset(PageKindTables, pkRAM, sizeof PageKindTables);
  for (tMapDescriptor& d : Maps) d = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
}

void FlatRamMachine::SelectMemoryMap(uint8_t) { tMemory_Korvet64Kb::SelectMemoryMap(0); }

// The picture is drawn in every frame, whatever changed.
void FlatRamMachine::SetScreenChanged(bool) { ScreenChanged = 1; }

void FlatRamMachine::GetScreenSize(TPoint* FrameSize, TPoint& DisplaySize) {
  DisplaySize = {kScreenWidth, kScreenHeight};
  if (FrameSize) *FrameSize = DisplaySize;
}
