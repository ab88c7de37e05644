#pragma once
// The two Z80 machines built on the Korvet machine: the ZX Spectrum 48K (kind 4) and the MSX 1
// (kind 3). Each is a flat 64 KB of RAM without ROM or memory mapping, read and written as
// such, with a keyboard read through its ports and a 256 x 192 picture of 16 colours drawn in
// every frame: the Spectrum's from its attribute screen in RAM, the MSX's by its TMS9918 video
// chip on ports 98h and 99h, beside the base machine's timer on ports 84h-87h. Neither has
// sound, disks, cassette, slots or a border. No ROM is loaded for either: a program reaches
// them through a state file.

#include <cstdint>
#include <memory>
#include <typeinfo>

#include "devices/VID_TMS9918.h"
#include "machines/EmuKorvet_Machine.h"

// What the two share: every page RAM in every map, map 0 always, and a 4-bit screen bitmap
// that is redrawn in every frame.
class FlatRamMachine : public tMemory_Korvet64Kb {
 public:
  static constexpr int kScreenWidth = 256, kScreenHeight = 192;

  explicit FlatRamMachine(tComputer_I8080_Korvet* Owner);

  uint8_t ReadByte(uint32_t Address) override { return RAM[Address & 0xFFFF]; }
  void WriteByte(uint32_t Address, uint8_t Value) override { RAM[Address & 0xFFFF] = Value; }
  void BuildMemoryMaps() override;
  void SelectMemoryMap(uint8_t Value) override;
  void SetScreenChanged(bool Value) override;
  void GetScreenSize(TPoint* FrameSize, TPoint& DisplaySize) override;

  std::unique_ptr<tLumoGDI4Bitmap> Screen;
};

class tMemory_Spectrum48K : public FlatRamMachine {
 public:
  explicit tMemory_Spectrum48K(tComputer_I8080_Korvet* Owner) : FlatRamMachine(Owner) {}

  uint8_t PortIn(uint16_t Port) override;
  void PortOut(uint16_t Port, uint8_t Value) override;
  tLumoBitmap* RenderScreen() override;
  const std::type_info& FillMachineCallbacks(tCPU_Callbacks& Table) override;
};

class tMemory_MSX1 : public FlatRamMachine {
 public:
  static constexpr uint32_t kTimerClock = 2000000;

  explicit tMemory_MSX1(tComputer_I8080_Korvet* Owner);

  uint8_t PortIn(uint16_t Port) override;
  void PortOut(uint16_t Port, uint8_t Value) override;
  tLumoBitmap* RenderScreen() override;
  void Reset(bool OnePage) override;
  // The video chip and the port latches are in no state file: they stay as they were.
  void AdoptUnsavedState(tMemory_Korvet64Kb& Old) override;
  const std::type_info& FillMachineCallbacks(tCPU_Callbacks& Table) override;

  tVID_TMS9918 Video;
  uint8_t PortLatches[256] = {};  // only AAh, the keyboard row select, is kept
};
