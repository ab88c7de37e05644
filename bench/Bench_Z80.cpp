// The Z80 core on a CPU-bound loop; the counter MIPS is emulated instructions per host second.

#include <vector>

#include "bench/StepBatches.h"
#include "cpu/CPU_Z80.h"
#include "tools/CpuTestBench.h"

namespace {

// A loop of register arithmetic, memory operands, stack traffic, an indexed load, a CB
// rotate and a relative jump, interrupts disabled as after reset. HL stays inside page 20h.
const std::vector<uint8_t> kZ80Loop = {
    0x31, 0x00, 0x30,        // LD SP,3000h
    0x21, 0x00, 0x20,        // LD HL,2000h
    0xDD, 0x21, 0x00, 0x21,  // LD IX,2100h
    0x80,                    // loop: ADD A,B
    0x86,                    //       ADD A,(HL)
    0x77,                    //       LD (HL),A
    0x2C,                    //       INC L
    0xA9,                    //       XOR C
    0x0D,                    //       DEC C
    0x13,                    //       INC DE
    0xC5,                    //       PUSH BC
    0xD1,                    //       POP DE
    0xDD, 0x7E, 0x05,        //       LD A,(IX+5)
    0xCB, 0x13,              //       RL E
    0x18, 0xF0,              //       JR loop
};

void BM_Z80(benchmark::State& state) {
  CpuTestBench bench;
  bench.Bind(Z80State.Head);
  Z80Reset(&Z80State.Head);
  bench.Load(0, kZ80Loop);
  MeasureSteps(state, Z80State.Head, Z80Execute);
}
BENCHMARK(BM_Z80);

void BM_Z80Run(benchmark::State& state) { MeasureRun(state, Z80State.Head, Z80Reset, Z80Run, kZ80Loop); }
BENCHMARK(BM_Z80Run);

}  // namespace
