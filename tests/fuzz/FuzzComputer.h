#pragma once
// A computer on a silent main window with ROMs of its own (small 8080 programs that count
// through RAM), set going for a few thousand instructions: the running machine the state and
// processor-chunk targets load into.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "devices/Keyboard.h"
#include "machines/EmuKorvetData.h"
#include "machines/EmuKorvet_Computer.h"
#include "settings/Common.h"
#include "tests/fuzz/FuzzSupport.h"

namespace fuzzsupport {

class FuzzHost : public HostServices {
 public:
  tKorvetKeyboard& KeyboardModel() override { return Keyboard; }
  tFlags& Settings() override { return Options; }
  void ShowMessage(const std::string&) override {}
  bool AskQuestion(const std::string&, const std::string&) override { return false; }

  tKorvetKeyboard Keyboard;
  tFlags Options;
};

inline std::vector<uint8_t> CountingRom(size_t Size) {
  std::vector<uint8_t> rom = {0x21, 0x00, 0x80, 0x34, 0x23, 0xC3, 0x03, 0x00};  // LXI H; INR M; INX H; JMP 3
  rom.resize(Size, 0xFF);
  return rom;
}

class FuzzComputer {
 public:
  // VideoKind, where given, is the adapter a PC machine gets in place of its own.
  FuzzComputer(uint8_t CpuKind, uint8_t MachineKind, uint8_t VideoKind = 0) {
    Flags = &host.Options;
    SetEnglishTexts();
    const auto roms = ScratchFolder() / "ROMS";
    std::filesystem::create_directories(roms);
    WriteFile(roms / "korvet20.rom", CountingRom(24578));
    WriteFile(roms / "korvet11.rom", CountingRom(24576));
    WriteFile(roms / "kontur.rom", CountingRom(8192));
    SetRomsFolder(roms);
    computer.SyncWithRealTime = false;
    computer.SelectCpuType(CpuKind);
    computer.SelectMachineKind(MachineKind);
    if (VideoKind) computer.Machine->SetVideoKind(VideoKind);
    computer.Machine->Reset(false);
    computer.Machine->PowerOn(computer.CPUState);
    Run(2000);
  }
  void Run(int Instructions) {
    for (int i = 0; i < Instructions; ++i) computer.Callbacks.Execute(computer.CPUState);
  }

  FuzzHost host;
  tComputer_I8080_Korvet computer{host};
};

}  // namespace fuzzsupport
