#pragma once
// A computer on a silent main window with ROMs of its own (small 8080 and 8086 programs that
// count through RAM), set going for a few thousand instructions: the running machine the state
// and processor-chunk targets load into.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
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

// The Poisk-1's BIOS of 8 KB, ending with the first megabyte: from the reset vector a far
// jump to F000:E000, which counts through RAM from 0000:1000 as the 8080 one does.
inline std::vector<uint8_t> CountingPoiskBios() {
  std::vector<uint8_t> rom = {0x31, 0xC0, 0x8E, 0xD8, 0xBB, 0x00, 0x10,  // XOR AX,AX; MOV DS,AX; MOV BX,1000h
                              0xFE, 0x07, 0x43, 0xEB, 0xFB};             // INC BYTE [BX]; INC BX; JMP -5
  rom.resize(0x2000, 0xFF);
  const uint8_t reset[] = {0xEA, 0x00, 0xE0, 0x00, 0xF0};  // JMP F000:E000
  std::copy(std::begin(reset), std::end(reset), rom.end() - 16);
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
    WriteFile(roms / "poisk1.ext", std::vector<uint8_t>(0x800, 0xFF));
    WriteFile(roms / "poisk1.rom", CountingPoiskBios());
    SetRomsFolder(roms);
    computer.SyncWithRealTime = false;
    computer.SelectCpuType(CpuKind);
    computer.SelectMachineKind(MachineKind);
    if (VideoKind) computer.Machine->SetVideoKind(VideoKind);
    // As a run starts: the kind again after the reset (the Poisk-1 loads its ROM files then).
    computer.Machine->Reset(false);
    computer.Machine->SetKind(MachineKind);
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
