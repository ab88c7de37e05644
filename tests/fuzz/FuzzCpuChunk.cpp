// The processor chunk of one core (QUELMAR_FUZZ_CPU_KIND) given to its LoadState as a state
// file would, in a buffer exactly as long as the bytes at hand. A refused chunk leaves the
// record as it was; a taken one saves into a chunk that loads back to itself, and the core
// runs on the Korvet from whatever registers it holds. Then the running record is put back.

#include <cstring>
#include <vector>

#include "cpu/CPU_I8080.h"
#include "cpu/CPU_I8086.h"
#include "cpu/CPU_Z80.h"
#include "tests/fuzz/FuzzComputer.h"

namespace {

auto& Record() {
  if constexpr (QUELMAR_FUZZ_CPU_KIND == ckI8080)
    return I8080State;
  else if constexpr (QUELMAR_FUZZ_CPU_KIND == ckZ80)
    return Z80State;
  else
    return I8086State;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static fuzzsupport::FuzzComputer rig(QUELMAR_FUZZ_CPU_KIND, 0);
  tComputer_I8080_Korvet& c = rig.computer;
  auto& record = Record();
  const auto running = record;
  const std::vector<uint8_t> chunk(Data, Data + Size);

  uint32_t size = uint32_t(Size);
  if (!c.Callbacks.LoadState(c.CPUState, chunk.empty() ? nullptr : chunk.data(), size)) {
    FUZZ_CHECK(std::memcmp(&running, &record, sizeof record) == 0);
    return 0;
  }
  FUZZ_CHECK(size >= kChunkHeaderSize);
  uint32_t length = 0;
  c.Callbacks.SaveState(c.CPUState, nullptr, length);
  std::vector<uint8_t> saved(length), again(length);
  FUZZ_CHECK(c.Callbacks.SaveState(c.CPUState, saved.data(), length));
  uint32_t loaded = length;
  FUZZ_CHECK(c.Callbacks.LoadState(c.CPUState, saved.data(), loaded) && loaded == length);
  FUZZ_CHECK(c.Callbacks.SaveState(c.CPUState, again.data(), length) && again == saved);
  rig.Run(300);
  record = running;
  return 0;
}
