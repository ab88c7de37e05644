#pragma once
// A PC machine on a fake main window and a scripted clock, powered on as a run's start does it
// but without running: the BIOS services are called as their stubs' traps call them, on
// registers the test sets, and guest memory and ports are read through the machine.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "machines/EmuKorvet_Computer.h"
#include "machines/EmuKorvet_PC.h"
#include "settings/Common.h"
#include "tests/machines/FakeHost.h"
#include "tests/machines/ScriptedCounter.h"

class PcRig {
 public:
  // Kind 5 (PC/XT), 6 (PC/AT), 7 (Poisk-1) or 8 (PC/386), with its processor.
  explicit PcRig(uint8_t Kind = 6) : kind_(Kind) {
    SetEnglishTexts();
    computer.Counter = &clock;
    computer.SelectMachineKind(Kind);
    PowerOn();
  }

  // The run start's order: reset, kind, settings, the core bound to the memory, power-on.
  void PowerOn() {
    tMemory_PCXT& m = Pc();
    m.Reset(false);
    m.SetKind(kind_);
    m.ApplyRunSettings(host.Options);
    computer.SelectCpuType(kind_ == 5 || kind_ == 7 ? ckI8086 : kind_ == 6 ? ckI286 : ckI386);
    m.PowerOn(computer.CPUState);
  }

  tMemory_PCXT& Pc() { return static_cast<tMemory_PCXT&>(*computer.Machine); }
  tCPU_i8086& Cpu() { return I8086State; }

  // The service of interrupt N, as its stub's trap reaches it; the repeat answer.
  bool Trap(uint8_t N, uint16_t AX, uint16_t BX = 0, uint16_t CX = 0, uint16_t DX = 0) {
    tCPU_i8086& s = Cpu();
    SetRegWord(s.EAX, AX), SetRegWord(s.EBX, BX), SetRegWord(s.ECX, CX), SetRegWord(s.EDX, DX);
    SetRegWord(s.CS, tMemory_PCXT::kStubSegment);
    SetRegWord(s.EIP, uint16_t(N * 0x10 + 2));
    uint32_t cycles = 0;
    uint8_t repeat = 0;
    EXPECT_TRUE(computer.Callbacks.InterruptHook(&s.Head, 3, cycles, &repeat, true));
    return repeat != 0;
  }
  // The hook asked before the core enters interrupt Vector; whether it served it.
  bool Plain(uint8_t Vector, uint16_t AX, uint16_t BX = 0, uint16_t CX = 0, uint16_t DX = 0) {
    tCPU_i8086& s = Cpu();
    SetRegWord(s.EAX, AX), SetRegWord(s.EBX, BX), SetRegWord(s.ECX, CX), SetRegWord(s.EDX, DX);
    uint32_t cycles = 0;
    uint8_t repeat = 1;
    const bool served = computer.Callbacks.InterruptHook(&s.Head, Vector, cycles, &repeat, false);
    EXPECT_EQ(repeat, 0);
    return served;
  }
  uint16_t AX() { return RegWord(Cpu().EAX); }
  uint8_t AH() { return RegHigh(Cpu().EAX); }
  bool CF() { return Cpu().EFLAGS & kX86_CF; }
  bool ZF() { return Cpu().EFLAGS & kX86_ZF; }

  uint8_t Byte(uint32_t Linear) { return Pc().ReadByte(Linear); }
  uint16_t Word(uint32_t Linear) { return uint16_t(Byte(Linear) | Byte(Linear + 1) << 8); }
  uint32_t Dword(uint32_t Linear) { return Word(Linear) | uint32_t{Word(Linear + 2)} << 16; }
  std::string Text(uint32_t Linear, size_t Length) {
    std::string s;
    for (size_t i = 0; i < Length; ++i) s += char(Byte(Linear + uint32_t(i)));
    return s;
  }

  FakeHost host;
  ScriptedCounter clock;
  tComputer_I8080_Korvet computer{host};

 private:
  uint8_t kind_;
};
