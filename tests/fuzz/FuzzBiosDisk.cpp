// A disk image in drive A of a PC machine (QUELMAR_FUZZ_MACHINE_KIND on the core
// QUELMAR_FUZZ_CPU_KIND), read through the BIOS disk services the way a DOS does: a guest
// program (data/bios_disk.asm) asks for the geometry, reads whole tracks and writes them back,
// and tries sectors the disk lacks. Writing back what was read must leave the image as it was.

#include <algorithm>
#include <vector>

#include "machines/EmuKorvet_PC.h"
#include "platform/FileIO.h"
#include "tests/fuzz/FuzzComputer.h"

namespace {

constexpr uint32_t kProgramAt = 0x7C00;
// Four cylinders of up to 256 heads take the program some 26,000 instructions.
constexpr int kMaxInstructions = 100000;

struct Rig {
  Rig() {
    FUZZ_CHECK(platform::ReadWholeFile(QUELMAR_FUZZ_BIOS_PROGRAM, program) && program.size() > 4);
    // The program ends in its HLT and three bytes of data.
    halt = kProgramAt + uint32_t(program.size()) - 4;
  }
  fuzzsupport::FuzzComputer machine{QUELMAR_FUZZ_CPU_KIND, QUELMAR_FUZZ_MACHINE_KIND};
  std::vector<uint8_t> program;
  uint32_t halt = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static Rig rig;
  tComputer_I8080_Korvet& c = rig.machine.computer;
  tFDC_Drive& drive = *c.Machine->FDC->GetDrive(0);
  if (!drive.LoadImage(Data, uint32_t(Size), "")) return 0;
  const std::vector<uint8_t> image = drive.Image;

  std::copy(rig.program.begin(), rig.program.end(), c.Machine->RAM.begin() + kProgramAt);
  I8086State.CS = 0;
  I8086State.EIP = kProgramAt;
  I8086State.EFLAGS &= ~kX86_IF;
  for (int i = 0; i < kMaxInstructions && I8086State.CS * 16 + (I8086State.EIP & 0xFFFF) != rig.halt; ++i)
    c.Callbacks.Execute(c.CPUState);
  FUZZ_CHECK(I8086State.CS * 16 + (I8086State.EIP & 0xFFFF) == rig.halt);
  FUZZ_CHECK(drive.Image == image);
  drive.Eject();
  return 0;
}
