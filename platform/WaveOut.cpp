/*
 * Passes block indices from the program to the audio thread through a queue with one writer and
 * one reader, and keeps the factory that makes the output. Queue advances the tail, Drain the
 * head; Drain copies samples out across callback boundaries before it lets a block go. Clear
 * resets both sides, so it must not overlap with either.
 */
#include "platform/WaveOut.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform {

void WaveRing::Clear() {
  for (Block& b : Blocks) {
    b.Busy.store(0);
    std::memset(b.Samples, 0, sizeof(b.Samples));
  }
  head_.store(0);
  tail_.store(0);
  playing_ = -1;
  played_ = 0;
  last_ = 0;
}

void WaveRing::Queue(uint8_t Index) {
  const uint32_t tail = tail_.load(std::memory_order_relaxed);
  order_[tail % kQueueSize] = Index;
  // The release store publishes the index just written to Drain's acquire load of tail_.
  tail_.store(tail + 1, std::memory_order_release);
}

void WaveRing::Drain(uint8_t* Out, size_t Bytes) {
  while (Bytes > 0) {
    if (playing_ < 0) {
      const uint32_t head = head_.load(std::memory_order_relaxed);
      if (head == tail_.load(std::memory_order_acquire)) {
        std::memset(Out, last_, Bytes);
        return;
      }
      playing_ = order_[head % kQueueSize];
      head_.store(head + 1, std::memory_order_relaxed);
      played_ = 0;
    }
    Block& block = Blocks[playing_];
    // A request may end inside a block or span several: with 500 bytes already played, one for
    // 1000 takes 382 here and 618 from the next block.
    const size_t n = std::min(Bytes, kWaveBlockBytes - played_);
    std::memcpy(Out, block.Samples + played_, n);
    last_ = Out[n - 1];
    Out += n;
    Bytes -= n;
    played_ += n;
    if (played_ == kWaveBlockBytes) {
      if (Open.load(std::memory_order_acquire)) block.Busy.store(0, std::memory_order_release);
      playing_ = -1;
    }
  }
}

namespace {

class NoWaveOutput final : public WaveOutput {
 public:
  bool HasSuitableDevice() override { return false; }
  bool Open(WaveRing&) override { return false; }
  void Write(uint8_t) override {}
  void Close() override {}
};

WaveOutputFactory& Factory() {
  static WaveOutputFactory factory;
  return factory;
}

}  // namespace

void SetWaveOutputFactory(WaveOutputFactory NewFactory) { Factory() = std::move(NewFactory); }

std::unique_ptr<WaveOutput> MakeWaveOutput() {
  // With no factory installed, callers still get an object, one that reports no device.
  if (Factory()) return Factory()();
  return std::make_unique<NoWaveOutput>();
}

}  // namespace platform
