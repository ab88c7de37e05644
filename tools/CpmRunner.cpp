/*
 * Runs a CP/M program on a processor core and steps in at two addresses. RunCpm lays out memory,
 * sets PC and SP, then loops: a PC of 0000h ends the run, and a PC at the stub makes Bdos print
 * before the RET there executes. The loop reaches registers only through the function pointers of
 * a CpmCpu, whose Reset comes first because it yields the state the others take.
 */
#include "tools/CpmRunner.h"

#include "cpu/CPU_I8080.h"
#include "cpu/CPU_Z80.h"

namespace {

// The cast is valid only for the Head of a record of this very type, which is what the matching
// Reset in kCpus returns.
tCPU_i8080& I8080Of(tCPU_StateHead* State) { return *reinterpret_cast<tCPU_i8080*>(State); }
tCPU_Z80& Z80Of(tCPU_StateHead* State) { return *reinterpret_cast<tCPU_Z80*>(State); }

const CpmCpu kCpus[] = {
    {"8080",
     [](CpuTestBench& Bench) {
       Bench.Bind(I8080State.Head);
       I8080Reset(&I8080State.Head);
       return &I8080State.Head;
     },
     I8080Execute, I8080Run, [](tCPU_StateHead* S) { return I8080Of(S).PC; },
     [](tCPU_StateHead* S, uint16_t V) { I8080Of(S).PC = V; }, [](tCPU_StateHead* S, uint16_t V) { I8080Of(S).SP = V; },
     [](tCPU_StateHead* S) { return I8080Of(S).C; }, [](tCPU_StateHead* S) { return I8080Of(S).DE; }},
    {"z80",
     [](CpuTestBench& Bench) {
       Bench.Bind(Z80State.Head);
       Z80Reset(&Z80State.Head);
       return &Z80State.Head;
     },
     Z80Execute, Z80Run, [](tCPU_StateHead* S) { return Z80Of(S).PC; }, [](tCPU_StateHead* S, uint16_t V) { Z80Of(S).PC = V; },
     [](tCPU_StateHead* S, uint16_t V) { Z80Of(S).SP = V; }, [](tCPU_StateHead* S) { return Z80Of(S).C; },
     [](tCPU_StateHead* S) { return Z80Of(S).DE; }},
};

// Reads the registers but changes none; the RET at the stub then takes the program back to its
// caller. Unknown function numbers print nothing and return the same way.
void Bdos(const CpmCpu& Cpu, CpuTestBench& Bench, tCPU_StateHead* State, void (*Print)(void*, char), void* Context) {
  switch (Cpu.GetC(State)) {
    case 2:
      Print(Context, static_cast<char>(Cpu.GetDE(State) & 0xFF));
      break;
    case 9:
      // A string without its '$' stops after wrapping once round memory.
      for (uint32_t a = Cpu.GetDE(State), n = 0; n < 0x10000; ++a, ++n) {
        const char ch = static_cast<char>(Bench.Memory[a & 0xFFFF]);
        if (ch == '$') break;
        Print(Context, ch);
      }
      break;
    default:
      break;
  }
}

}  // namespace

const CpmCpu* FindCpmCpu(std::string_view Name) {
  for (const CpmCpu& c : kCpus)
    if (Name == c.Name) return &c;
  return nullptr;
}

std::vector<std::string> CpmCpuNames() {
  std::vector<std::string> names;
  for (const CpmCpu& c : kCpus) names.emplace_back(c.Name);
  return names;
}

CpmResult RunCpm(const CpmCpu& Cpu, const std::vector<uint8_t>& Program, uint64_t MaxInstructions,
                 void (*Print)(void* Context, char Ch), void* Context) {
  CpuTestBench bench(0x10000);
  tCPU_StateHead* state = Cpu.Reset(bench);
  // Loaded before the jump and the stub are written, so a program longer than 64768 bytes, which
  // would reach FE00h, cannot replace the RET.
  bench.Load(kCpmLoadAddress, Program);
  // 0005h: JMP to the BDOS stub, which is a RET served by the runner; the word at 0006h
  // doubles as the top of the program area.
  bench.Load(0x0005, {0xC3, kCpmBdosStub & 0xFF, kCpmBdosStub >> 8});
  bench.Memory[kCpmBdosStub] = 0xC9;
  Cpu.SetPC(state, kCpmLoadAddress);
  // The stack grows down from the stub: the first push fills FDFFh and FDFEh.
  Cpu.SetSP(state, kCpmBdosStub);
  // The core runs on its own between the pages of 0000h and of the stub, where the runner
  // looks at each step.
  bench.MapDirect(0x01, (kCpmBdosStub >> kPageShift) - 1);
  bench.MapDirect((kCpmBdosStub >> kPageShift) + 1, kPageCount - 1);

  CpmResult result;
  while (result.Instructions < MaxInstructions) {
    const uint16_t pc = Cpu.GetPC(state);
    if (pc == 0x0000) {
      result.Returned = true;
      break;
    }
    if (pc == kCpmBdosStub) Bdos(Cpu, bench, state, Print, Context);
    // Execute gets past the instruction at PC even on a page that is not direct, such as the
    // stub's RET.
    Cpu.Execute(state);
    ++result.Instructions;
    // The count is at most MaxInstructions here, so the difference cannot wrap below zero.
    result.Instructions += Cpu.Run(state, UINT64_MAX, MaxInstructions - result.Instructions);
  }
  result.Cycles = state->Cycles;
  return result;
}

CpmResult RunCpm(const CpmCpu& Cpu, const std::vector<uint8_t>& Program, uint64_t MaxInstructions,
                 std::string& Output) {
  // A lambda without captures converts to the plain function pointer, so the string travels as
  // Context. Output is appended to, not cleared.
  return RunCpm(
      Cpu, Program, MaxInstructions, [](void* Context, char Ch) { static_cast<std::string*>(Context)->push_back(Ch); },
      &Output);
}
