#pragma once
// The host's sound output in the shape the emulator's waveOut device expects: 8-bit unsigned
// mono samples at 44,100 Hz, played from a ring of five 882-byte blocks. The program fills a
// block, marks it busy and queues it; the audio thread plays the blocks in queued order and
// clears each busy mark when the block has been played.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

constexpr uint32_t kWaveSampleRate = 44100;
constexpr size_t kWaveBlockBytes = 882;  // 20 ms
constexpr size_t kWaveBlocks = 5;

class WaveRing {
 public:
  struct Block {
    std::atomic<uint32_t> Busy{0};
    uint8_t Samples[kWaveBlockBytes] = {};
  };

  // Program side, while no audio thread plays: every block free and zeroed, nothing queued.
  void Clear();
  // Program side: the block is filled and marked busy; it plays after those queued before it.
  void Queue(uint8_t Index);
  // Audio thread: fills Out with the queued blocks. Between blocks the last sample is held,
  // so a late block gives no click.
  void Drain(uint8_t* Out, size_t Bytes);

  Block Blocks[kWaveBlocks];
  std::atomic<uint8_t> Open{0};  // while clear, a played block keeps its busy mark

 private:
  static constexpr uint32_t kQueueSize = 8;  // more than the blocks, so it never overflows
  uint8_t order_[kQueueSize] = {};
  std::atomic<uint32_t> head_{0}, tail_{0};
  int playing_ = -1;  // audio thread only from here on
  size_t played_ = 0;
  uint8_t last_ = 0;
};

// One opened output stream of the host.
class WaveOutput {
 public:
  virtual ~WaveOutput() = default;
  // Whether the host has a device that takes 8-bit mono at 44,100 Hz.
  virtual bool HasSuitableDevice() = 0;
  // Opens the device and sets Ring.Open; the audio thread then drains Ring.
  virtual bool Open(WaveRing& Ring) = 0;
  // The block at Index is ready: queue it and make sure the device plays.
  virtual void Write(uint8_t Index) = 0;
  // Stops and closes; the audio thread no longer touches the ring afterwards.
  virtual void Close() = 0;
};

using WaveOutputFactory = std::function<std::unique_ptr<WaveOutput>()>;

// The program installs its output here (the SDL one); until then there is no device.
void SetWaveOutputFactory(WaveOutputFactory Factory);
std::unique_ptr<WaveOutput> MakeWaveOutput();

}  // namespace platform
