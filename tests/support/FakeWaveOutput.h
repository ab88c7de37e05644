#pragma once
// A host output that records every block it is given; it plays a block at once unless held.

#include <cstdint>
#include <vector>

#include "platform/WaveOut.h"

namespace testsupport {

struct FakeWave {
  bool suitable = true;
  bool opens = true;
  bool hold = false;
  int opened = 0;
  std::vector<std::vector<uint8_t>> played;
  platform::WaveRing* ring = nullptr;
};

class FakeWaveOutput final : public platform::WaveOutput {
 public:
  explicit FakeWaveOutput(FakeWave& f) : f_(f) {}
  bool HasSuitableDevice() override { return f_.suitable; }
  bool Open(platform::WaveRing& Ring) override {
    if (!f_.opens) return false;
    ++f_.opened;
    f_.ring = ring_ = &Ring;
    Ring.Open.store(1);
    return true;
  }
  void Write(uint8_t Index) override {
    const auto& samples = ring_->Blocks[Index].Samples;
    f_.played.emplace_back(samples, samples + platform::kWaveBlockBytes);
    if (!f_.hold) ring_->Blocks[Index].Busy.store(0);
  }
  void Close() override {}

 private:
  FakeWave& f_;
  platform::WaveRing* ring_ = nullptr;  // its own, where several outputs are open
};

}  // namespace testsupport
