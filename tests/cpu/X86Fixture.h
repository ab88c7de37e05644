#pragma once
// A 1 MiB bench behind the x86 core, with code at 1000:0100 and the stack at 2000:1000.

#include <gtest/gtest.h>

#include <vector>

#include "cpu/CPU_I8086.h"
#include "tools/CpuTestBench.h"

class X86Fixture : public testing::Test {
 protected:
  static constexpr uint32_t kCode = 0x10100;

  CpuTestBench bench{0x100000};
  tCPU_i8086& s = I8086State;

  void SetUp() override {
    bench = CpuTestBench(0x100000);
    bench.Bind(s.Head);
    Reset8086(&s.Head);
    Prepare();
  }
  // Registers of a test after the model's reset.
  void Prepare() {
    s.CS = 0x1000;
    s.EIP = 0x100;
    s.SS = 0x2000;
    s.ESP = 0x1000;
    s.InhibitInterrupts = 0;
  }
  void Code(const std::vector<uint8_t>& bytes) { bench.Load(kCode, bytes); }
  uint32_t Run() {
    Step(&s.Head);
    return s.Head.LastCycles;
  }
  void SetVector(uint8_t vector, uint16_t segment, uint16_t offset) {
    bench.Memory[vector * 4u] = static_cast<uint8_t>(offset);
    bench.Memory[vector * 4u + 1] = static_cast<uint8_t>(offset >> 8);
    bench.Memory[vector * 4u + 2] = static_cast<uint8_t>(segment);
    bench.Memory[vector * 4u + 3] = static_cast<uint8_t>(segment >> 8);
  }
  uint16_t Word(uint32_t linear) const {
    return static_cast<uint16_t>(bench.Memory[linear] | bench.Memory[linear + 1] << 8);
  }
  // The word at SS:SP + k.
  uint16_t StackWord(uint32_t k) const { return Word((s.SS & 0xFFFF) * 16 + ((s.ESP + k) & 0xFFFF)); }
};
