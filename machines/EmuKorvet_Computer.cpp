// The computer object: construction and the binding of a processor core.

#include "machines/EmuKorvet_Computer.h"

#include <cstdio>
#include <cstdlib>

#include "cpu/CPU_I8080.h"
#include "cpu/CPU_I8086.h"
#include "cpu/CPU_Z80.h"

namespace {

struct CoreEntries {
  tCPU_StateHead* Record;
  tCpuEntry Reset;
  tCpuEntry Execute;
  tCpuChunkSave SaveState;
  tCpuChunkLoad LoadState;
  tCpuRun Run;
};

CoreEntries CoreOf(uint8_t Kind) {
  switch (Kind) {
    case ckZ80: return {&Z80State.Head, Z80Reset, Z80Execute, Z80SaveState, Z80LoadState, Z80Run};
    case ckI8086: return {&I8086State.Head, Reset8086, Step, SaveCpuState, LoadCpuState, RunSteps};
    case ckI286: return {&I8086State.Head, Reset286, Step, SaveCpuState, LoadCpuState, RunSteps};
    case ckI386: return {&I8086State.Head, Reset386, Step, SaveCpuState, LoadCpuState, RunSteps};
    default: return {&I8080State.Head, I8080Reset, I8080Execute, I8080SaveState, I8080LoadState, I8080Run};
  }
}

}  // namespace

tComputer_I8080_Korvet::tComputer_I8080_Korvet(HostServices& Host_) : Host(Host_) {
  Machine = std::make_unique<tMemory_Korvet64Kb>(this);
  SelectCpuType(0);
}

// The machine goes first: its destructor asks about changed disk images. The core's record
// outlives the computer and must not point at the machine's pages.
tComputer_I8080_Korvet::~tComputer_I8080_Korvet() {
  Machine.reset();
  CPUState->Pages = &kNoDirectPages;
}

void tComputer_I8080_Korvet::SelectCpuType(uint8_t Kind) {
  if (Kind > kCpuKindLast) Kind = ckI8080;
  CPUKind = Kind;
  if (CPUState) CPUState->Pages = &kNoDirectPages;  // the record left unbound
  const CoreEntries core = CoreOf(Kind);
  CPUState = core.Record;
  Callbacks.Reset = core.Reset;
  Callbacks.Execute = core.Execute;
  Callbacks.SaveState = core.SaveState;
  Callbacks.LoadState = core.LoadState;
  CoreRun = core.Run;
  BindMachine();
  Callbacks.Reset(CPUState);
}

void tComputer_I8080_Korvet::BindMachine() {
  CPUState->Owner = this;
  CPUState->Callbacks = &Callbacks;
  CallbacksClass = &Machine->FillMachineCallbacks(Callbacks);
  // A class without a table of its own would have its parent's memory and port code run
  // for it: a fault of the program, which must not go on.
  const tMemory_Korvet64Kb& machine = *Machine;
  if (*CallbacksClass != typeid(machine)) {
    std::fprintf(stderr, "the callback table of %s was filled for %s\n", typeid(machine).name(), CallbacksClass->name());
    std::abort();
  }
  // Never leave the record pointing at the RAM of a machine that is gone.
  BindRam(*CPUState, Machine->RAM.data(), uint32_t(Machine->RAM.size()));
  CPUState->Pages = Machine->DirectPages();
  CPUState->FetchPages = Machine->FetchPages();
}
