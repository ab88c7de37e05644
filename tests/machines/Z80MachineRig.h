#pragma once
// A Spectrum 48K or MSX 1 with the Z80 bound, on a fake main window: the machine's ports and
// screen reached directly or through instructions the core runs from RAM.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "cpu/CPU_Z80.h"
#include "machines/EmuKorvet_Computer.h"
#include "machines/EmuKorvet_Z80Machines.h"
#include "tests/machines/FakeHost.h"

template <class M, uint8_t Kind>
class Z80MachineRig {
 public:
  Z80MachineRig() {
    computer.SelectCpuType(ckZ80);
    computer.SelectMachineKind(Kind);
  }
  M& Machine() { return static_cast<M&>(*computer.Machine); }
  tCPU_Z80& Z80() { return *reinterpret_cast<tCPU_Z80*>(computer.CPUState); }
  // Runs the instructions placed at 8000h up to the HALT that must end them.
  void RunCode(std::initializer_list<uint8_t> Code) {
    uint16_t at = 0x8000;
    for (uint8_t b : Code) Machine().RAM[at++] = b;
    Machine().RAM[at] = 0x76;  // HALT
    Z80().PC = 0x8000;
    for (int i = 0; i < 1000 && Z80().PC != at; ++i) computer.Callbacks.Execute(computer.CPUState);
    ASSERT_EQ(Z80().PC, at) << "the code did not reach its end";
  }

  FakeHost host;
  tComputer_I8080_Korvet computer{host};
};
