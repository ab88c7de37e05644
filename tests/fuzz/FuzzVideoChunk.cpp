// The state chunks of one video adapter (QUELMAR_FUZZ_ADAPTER, declared in
// QUELMAR_FUZZ_ADAPTER_HEADER) loaded into a running adapter. A refused load leaves it as it
// was, saved again byte for byte; a taken one saves into chunks that load back to themselves,
// and the adapter serves its window, ticks and renders; then the running adapter is put back.

#include <memory>
#include <vector>

#include QUELMAR_FUZZ_ADAPTER_HEADER
#include "machines/EmuKorvetData.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using Adapter = QUELMAR_FUZZ_ADAPTER;

std::vector<uint8_t> Saved(Adapter& A) {
  std::vector<uint8_t> bytes;
  platform::ByteWriter out = platform::ByteWriter::Appending(bytes);
  FUZZ_CHECK(A.SaveState(out));
  return bytes;
}

void Exercise(Adapter& A) {
  uint32_t memory = 0, window = 0, base = 0;
  A.GetVMemInfo(memory, window, base);
  uint8_t value = 0;
  for (uint32_t at = 0; at < window; at += 97) {
    A.ReadVMem(base + at, value);
    A.WriteVMem(base + at, value);
  }
  A.ReadStatus(0);
  A.Tick(1, 100000);
  std::unique_ptr<tLumoBitmap> frame;
  A.Render(frame, FontB8x8.data(), nullptr);
}

struct Rig {
  Rig() {
    running.Reset();
    running.SetClock(4772727, 50 * 882, 0);
    Exercise(running);
    // A load derives the colour map from the registers: the state put back after a taken
    // load is the running one as loaded.
    const std::vector<uint8_t> first = Saved(running);
    platform::ByteReader in(first);
    FUZZ_CHECK(running.LoadState(in));
    saved = Saved(running);
  }
  Adapter running;
  std::vector<uint8_t> saved;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static Rig rig;
  platform::ByteReader in({Data, Size});
  if (!rig.running.LoadState(in)) {
    FUZZ_CHECK(Saved(rig.running) == rig.saved);
    return 0;
  }
  const std::vector<uint8_t> saved = Saved(rig.running);
  Adapter again;
  platform::ByteReader back(saved);
  FUZZ_CHECK(again.LoadState(back) && back.remaining() == 0 && Saved(again) == saved);
  Exercise(rig.running);
  platform::ByteReader restore(rig.saved);
  FUZZ_CHECK(rig.running.LoadState(restore));
  return 0;
}
