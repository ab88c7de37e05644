// The 8080 core on a CPU-bound loop; the counter MIPS is emulated instructions per host second.

#include <vector>

#include "bench/StepBatches.h"
#include "cpu/CPU_I8080.h"
#include "tools/CpuTestBench.h"

namespace {

// A loop of register arithmetic, memory operands, stack traffic, a 16-bit increment and
// a jump, interrupts disabled as the Korvet ROMs run them. HL stays inside page 20h.
const std::vector<uint8_t> kI8080Loop = {
    0xF3,              // DI
    0x31, 0x00, 0x30,  // LXI SP,3000h
    0x21, 0x00, 0x20,  // LXI H,2000h
    0x80,              // loop: ADD B
    0x86,              //       ADD M
    0x77,              //       MOV M,A
    0x2C,              //       INR L
    0xA9,              //       XRA C
    0x0D,              //       DCR C
    0x13,              //       INX D
    0xC5,              //       PUSH B
    0xD1,              //       POP D
    0x17,              //       RAL
    0xC3, 0x07, 0x00,  //       JMP loop
};

void BM_I8080(benchmark::State& state) {
  CpuTestBench bench;
  bench.Bind(I8080State.Head);
  I8080Reset(&I8080State.Head);
  bench.Load(0, kI8080Loop);
  MeasureSteps(state, I8080State.Head, I8080Execute);
}
BENCHMARK(BM_I8080);

void BM_I8080Run(benchmark::State& state) { MeasureRun(state, I8080State.Head, I8080Reset, I8080Run, kI8080Loop); }
BENCHMARK(BM_I8080Run);

}  // namespace
