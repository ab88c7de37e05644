// A machine-state file loaded into a running machine of one kind (QUELMAR_FUZZ_MACHINE_KIND,
// run by the core QUELMAR_FUZZ_CPU_KIND). A refused file must leave the machine exactly as it
// was: the same machine object, core binding and records, and the same file when saved again.
// A taken one must fit the machine's own sizes and its core, run, draw, start again and save;
// it is the running machine from then on, as in the program (so a finding may need the inputs
// before it).

#include <array>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

#include "cpu/CPU_I8080.h"
#include "cpu/CPU_I8086.h"
#include "cpu/CPU_Z80.h"
#include "machines/EmuKorvet_PC.h"
#include "machines/EmuKorvet_Poisk1.h"
#include "tests/fuzz/FuzzComputer.h"
#include "tools/HeadlessRunner.h"

namespace {

template <class Record>
bool SameBytes(const Record& A, const Record& B) {
  return std::memcmp(&A, &B, sizeof(Record)) == 0;
}

// The RAM and ROM a machine of each kind is made with: a file may switch the kind.
struct OwnSizes {
  size_t Ram = 0, Rom = 0;
};
std::array<OwnSizes, kMachineKindLast + 1> MachineSizes() {
  std::array<OwnSizes, kMachineKindLast + 1> sizes;
  for (uint8_t kind = 0; kind <= kMachineKindLast; ++kind) {
    fuzzsupport::FuzzComputer made(DefaultCpuKind(kind), kind);
    sizes[kind] = {made.computer.Machine->RAM.size(), made.computer.Machine->ROM.size()};
  }
  return sizes;
}

// The RAM a machine runs with: the size it is made with; on the PC machines the first
// megabyte with the high memory area and whole megabytes of EMS and XMS memory.
bool RamFits(const tMemory_Korvet64Kb& Machine, const OwnSizes& Own) {
  if (!IsPcMachineKind(Machine.MachineKind)) return Machine.RAM.size() == Own.Ram;
  const size_t extra = Machine.RAM.size() - tMemory_PCXT::kBaseMemory;
  return Machine.RAM.size() >= tMemory_PCXT::kBaseMemory && extra % tMemory_PCXT::kMegabyte == 0 &&
         extra / tMemory_PCXT::kMegabyte <= 2u * tMemory_PCXT::kMaxExtraMegabytes;
}

// The ROM: the kind's own; on the Poisk-1 one of its files, of any size that fits.
bool RomFits(const tMemory_Korvet64Kb& Machine, const OwnSizes& Own) {
  if (typeid(Machine) == typeid(tMemory_Poisk1)) return Machine.ROM.size() <= tMemory_Poisk1::kLargestRomFile;
  return Machine.ROM.size() == Own.Rom;
}

struct Rig {
  Rig() : running(machine.computer.SaveMachineState()) { FUZZ_CHECK(!running.empty()); }
  const std::array<OwnSizes, kMachineKindLast + 1> sizes = MachineSizes();
  fuzzsupport::FuzzComputer machine{QUELMAR_FUZZ_CPU_KIND, QUELMAR_FUZZ_MACHINE_KIND};
  std::vector<uint8_t> running;  // the running machine's file
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static Rig rig;
  tComputer_I8080_Korvet& c = rig.machine.computer;
  const tMemory_Korvet64Kb* machine = c.Machine.get();
  const tCPU_i8080 i8080 = I8080State;
  const tCPU_Z80 z80 = Z80State;
  const tCPU_i8086 x86 = I8086State;
  const tCPU_StateHead* record = c.CPUState;
  const uint8_t cpuKind = c.CPUKind;

  tComputer_I8080_Korvet::tStateTrailer trailer;
  if (!c.LoadMachineState({Data, Size}, &trailer)) {
    FUZZ_CHECK(c.Machine.get() == machine && c.CPUState == record && c.CPUKind == cpuKind);
    FUZZ_CHECK(SameBytes(i8080, I8080State) && SameBytes(z80, Z80State) && SameBytes(x86, I8086State));
    FUZZ_CHECK(c.SaveMachineState() == rig.running);
    return 0;
  }
  tMemory_Korvet64Kb& loaded = *c.Machine;
  const OwnSizes& own = rig.sizes[loaded.MachineKind];
  FUZZ_CHECK(RamFits(loaded, own) && RomFits(loaded, own));
  // The PC machines take the core's record for the x86 one.
  FUZZ_CHECK(!IsPcMachineKind(loaded.MachineKind) || c.CPUKind >= ckI8086);
  // What a load in the run loop goes on with: the devices' clocks, a drawn screen, a run.
  const int32_t clock = trailer.Clock > 0 ? trailer.Clock : tComputer_I8080_Korvet::kFallbackClock;
  c.CPUState->CheckInterrupts = 0xFF;
  c.Machine->SetVideoClock(clock, 0, c.CPUState->Cycles);
  c.Machine->Timer->SetCpuClock(uint32_t(clock), int64_t(c.CPUState->Cycles));
  c.RenderScreen();
  rig.machine.Run(500);
  c.RenderScreen();
  // Start acts as a reset of the loaded machine.
  c.Machine->Reset(false);
  c.Machine->PowerOn(c.CPUState);
  rig.machine.Run(100);
  // As after a load in the program, the loaded machine is the running one from now on.
  rig.running = c.SaveMachineState();
  FUZZ_CHECK(!rig.running.empty());
  return 0;
}
