#pragma once
// A Korvet on a fake main window and a scripted clock, with a ROM folder of its own: what the
// run-loop and state-file tests start from.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "machines/EmuKorvetData.h"
#include "machines/EmuKorvet_Computer.h"
#include "settings/Common.h"
#include "tests/machines/FakeHost.h"
#include "tests/machines/ScriptedCounter.h"
#include "tests/support/ScratchDir.h"

// An 8080 program for the ROM at address 0: it counts through the text area for ever, so the
// screen changes every frame, with instructions of 5, 7 and 10 cycles.
inline std::vector<uint8_t> TextCounterRom(size_t Size = 24578) {
  std::vector<uint8_t> rom = {
      0x21, 0x00, 0x3C,  // 0000 LXI H,3C00h
      0x34,              // 0003 INR M
      0x23,              // 0004 INX H
      0x7C,              // 0005 MOV A,H
      0xFE, 0x40,        // 0006 CPI 40h
      0xC2, 0x03, 0x00,  // 0008 JNZ 0003h
      0xC3, 0x00, 0x00,  // 000B JMP 0000h
  };
  rom.resize(Size, 0xFF);
  return rom;
}

template <class Computer = tComputer_I8080_Korvet>
class KorvetRigOf {
 public:
  KorvetRigOf() {
    SetRomsFolder(roms.path());
    WriteRom("korvet20.rom", TextCounterRom());
    // The window code some tests drive beside the machine reads the program's settings object.
    previousFlags = Flags;
    Flags = &flags;
    flags.Overclocking = 100;
    SetEnglishTexts();
    computer.Counter = &counter;
    computer.SyncWithRealTime = false;
    computer.StateFolder = roms.path();
    host.OnProcessMessages = [this](bool Wait) {
      if (Wait) {
        if (OnPaused) OnPaused();
        return;
      }
      ++frames;
      if (OnFrame) OnFrame(frames);
      if (frames >= stopAfter) computer.Stop();
    };
  }

  ~KorvetRigOf() { Flags = previousFlags; }
  KorvetRigOf(const KorvetRigOf&) = delete;
  KorvetRigOf& operator=(const KorvetRigOf&) = delete;

  void WriteRom(const char* Name, const std::vector<uint8_t>& Bytes) {
    std::ofstream(roms.path() / Name, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
  }
  // Runs the Korvet 2.0 until Frames frames have ended.
  void Run(int Frames, uint8_t Kind = 0) {
    SetRomsFolder(roms.path());  // another rig may have named its own
    frames = 0;
    stopAfter = Frames;
    computer.RunLoop(nullptr, Kind, false);
  }

  testsupport::ScratchDir roms;
  FakeHost host;
  tFlags& flags = host.Options;
  tFlags* previousFlags = nullptr;
  ScriptedCounter counter;
  Computer computer{host};
  int frames = 0;
  int stopAfter = 1;
  std::function<void(int Frame)> OnFrame;  // after each frame, numbered from 1
  std::function<void()> OnPaused;          // each time the paused loop waits for messages
};

using KorvetRig = KorvetRigOf<>;
