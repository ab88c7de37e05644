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
#include "tests/machines/FakeHost.h"
#include "tests/support/ScratchDir.h"
#include "settings/Common.h"

// Ticks that pass only when asked: every query moves the clock on by Step, a sleep by what it
// was asked to sleep; with Cycles set, every emulated cycle also costs TicksPerCycle, as if
// the host ran the machine at that pace.
class ScriptedCounter : public platform::PerformanceCounter {
 public:
  int64_t Query() override {
    ++Queries;
    Now += Step;
    return Cycles ? Now + int64_t(double(*Cycles) * TicksPerCycle) : Now;
  }
  int64_t Frequency() override { return Hz; }
  void Sleep(int64_t Ticks) override {
    ++Sleeps;
    Slept += Ticks;
    Now += Ticks;
  }

  int64_t Now = 1000;
  int64_t Step = 1;
  int64_t Hz = 10000000;
  int64_t Queries = 0, Sleeps = 0, Slept = 0;
  const uint64_t* Cycles = nullptr;
  double TicksPerCycle = 0;
};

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

class KorvetRig {
 public:
  KorvetRig() {
    SetRomsFolder(roms.path());
    WriteRom("korvet20.rom", TextCounterRom());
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
  ~KorvetRig() { Flags = previousFlags; }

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
  tFlags flags;
  tFlags* previousFlags = nullptr;
  FakeHost host;
  ScriptedCounter counter;
  tComputer_I8080_Korvet computer{host};
  int frames = 0;
  int stopAfter = 1;
  std::function<void(int Frame)> OnFrame;  // after each frame, numbered from 1
  std::function<void()> OnPaused;          // each time the paused loop waits for messages
};
