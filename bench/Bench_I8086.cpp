// The x86 core on CPU-bound loops (8086 and 80386 models); the counter MIPS counts emulated
// instructions (one Step call each, a REP iteration included) per host second.

#include <vector>

#include "bench/StepBatches.h"
#include "cpu/CPU_I8086.h"
#include "tools/CpuTestBench.h"

namespace {

// Register and memory arithmetic, a memory increment, stack traffic, a short REP MOVSW,
// a shift, a loop counter and jumps. Code at 1000:0000, data at 2000:0000.
const std::vector<uint8_t> kI8086Loop = {
    0xFA,                    // CLI
    0xB8, 0x00, 0x20,        // MOV AX,2000h
    0x8E, 0xD8,              // MOV DS,AX
    0x8E, 0xC0,              // MOV ES,AX
    0xBC, 0x00, 0x80,        // MOV SP,8000h
    0xBB, 0x00, 0x01,        // loop: MOV BX,0100h
    0x01, 0xD8,              //       ADD AX,BX
    0x03, 0x47, 0x04,        //       ADD AX,[BX+4]
    0x89, 0x47, 0x06,        //       MOV [BX+6],AX
    0xFF, 0x47, 0x08,        //       INC WORD [BX+8]
    0x31, 0xC2,              //       XOR DX,AX
    0x50,                    //       PUSH AX
    0x5A,                    //       POP DX
    0xD1, 0xE2,              //       SHL DX,1
    0xBE, 0x00, 0x02,        //       MOV SI,0200h
    0xBF, 0x00, 0x03,        //       MOV DI,0300h
    0xB9, 0x04, 0x00,        //       MOV CX,4
    0xF3, 0xA5,              //       REP MOVSW
    0x3D, 0x34, 0x12,        //       CMP AX,1234h
    0x74, 0x00,              //       JZ $+2
    0xEB, 0xDA,              //       JMP loop
};

// The same mix in 32-bit operands under the operand-size prefix, with a pushed flag word
// and a two-byte conditional jump.
const std::vector<uint8_t> kI386Loop = {
    0xFA,                          // CLI
    0xB8, 0x00, 0x20,              // MOV AX,2000h
    0x8E, 0xD8,                    // MOV DS,AX
    0x8E, 0xC0,                    // MOV ES,AX
    0xBC, 0x00, 0x80,              // MOV SP,8000h
    0xBB, 0x00, 0x01,              // loop: MOV BX,0100h
    0x66, 0x01, 0xD8,              //       ADD EAX,EBX
    0x66, 0x03, 0x47, 0x04,        //       ADD EAX,[BX+4]
    0x66, 0x89, 0x47, 0x08,        //       MOV [BX+8],EAX
    0x66, 0xFF, 0x47, 0x0C,        //       INC DWORD [BX+12]
    0x66, 0x31, 0xC2,              //       XOR EDX,EAX
    0x66, 0x50,                    //       PUSH EAX
    0x66, 0x5A,                    //       POP EDX
    0x66, 0xD1, 0xE2,              //       SHL EDX,1
    0x9C,                          //       PUSHF
    0x9D,                          //       POPF
    0xBE, 0x00, 0x02,              //       MOV SI,0200h
    0xBF, 0x00, 0x03,              //       MOV DI,0300h
    0xB9, 0x04, 0x00,              //       MOV CX,4
    0x66, 0xF3, 0xA5,              //       REP MOVSD
    0x66, 0x3D, 0x78, 0x56, 0x34, 0x12,  //  CMP EAX,12345678h
    0x0F, 0x84, 0x00, 0x00,        //       JZ $+4
    0xEB, 0xCA,                    //       JMP loop
};

// Steps the program at 1000:0000 one Step call at a time, or (Run) in batches through the
// run of steps the machines' run loops call.
void RunLoop(benchmark::State& state, tCpuEntry reset, const std::vector<uint8_t>& program, bool run) {
  CpuTestBench bench(0x100000);
  bench.Bind(I8086State.Head);
  reset(&I8086State.Head);
  I8086State.CS = 0x1000;
  I8086State.EIP = 0;
  bench.Load(0x10000, program);
  if (!run) {
    MeasureSteps(state, I8086State.Head, Step);
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(RunSteps(&I8086State.Head, UINT64_MAX, kStepBatch));
  ReportMips(state);
}
void BM_I8086(benchmark::State& state) { RunLoop(state, Reset8086, kI8086Loop, false); }
void BM_I80386(benchmark::State& state) { RunLoop(state, Reset386, kI386Loop, false); }
void BM_I8086Run(benchmark::State& state) { RunLoop(state, Reset8086, kI8086Loop, true); }
void BM_I80386Run(benchmark::State& state) { RunLoop(state, Reset386, kI386Loop, true); }
BENCHMARK(BM_I8086);
BENCHMARK(BM_I80386);
BENCHMARK(BM_I8086Run);
BENCHMARK(BM_I80386Run);

}  // namespace
