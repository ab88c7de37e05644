#pragma once
// The sound output devices a timer's sound channel sends its signal to: the silent base, the
// host's own PC speaker (through its ports 42h, 43h and 61h) and the waveOut device that plays
// 8-bit mono blocks of 882 samples at 44,100 Hz.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/HostSpeaker.h"
#include "platform/WaveOut.h"

class tSoundOutputDevice {
 public:
  static constexpr size_t kBlockSamples = platform::kWaveBlockBytes;

  tSoundOutputDevice() { tSoundOutputDevice::Reset(); }
  virtual ~tSoundOutputDevice() = default;

  virtual void SetSpeakerEnable(uint8_t Value) { SpeakerEnable = Value; }
  virtual void SetGate(uint8_t Value) { Gate = Value; }
  virtual void SetMode(uint8_t) {}
  virtual void SetCount(uint16_t Value) { Count = Value; }
  virtual void Reset();
  virtual bool UsesSampleBuffers() const { return true; }
  virtual void WriteSamples(const uint8_t (&)[kBlockSamples]) {}

  uint8_t SpeakerEnable = 0, Gate = 0, Mode = 0;
  uint16_t Count = 0;
  uint8_t Available = 0;
};

class tSoundOutputDevice_Speaker : public tSoundOutputDevice {
 public:
  tSoundOutputDevice_Speaker() {
    Available = 0;  // the host is not touched before the driver is activated
    Reset();
  }
  ~tSoundOutputDevice_Speaker() override { Reset(); }

  void SetSpeakerEnable(uint8_t Value) override;
  void SetGate(uint8_t Value) override;
  void SetMode(uint8_t Value) override;
  void SetCount(uint16_t Value) override;
  void Reset() override;
  bool UsesSampleBuffers() const override { return false; }

  // The guest timer's clock, in Hz: the host speaker sounds that clock divided by the count,
  // the tone the guest programmed, whatever the host timer's own rate.
  uint32_t InputClock = platform::HostSpeakerPorts::kHostTimerHz;

 private:
  void SetPort61Bit(uint8_t Mask, bool On);
};

class tSoundOutputDevice_WaveOut : public tSoundOutputDevice {
 public:
  tSoundOutputDevice_WaveOut();
  // Stops the output; unlike Reset it does not look for a device again.
  ~tSoundOutputDevice_WaveOut() override {
    tSoundOutputDevice::Reset();
    Close();
  }

  void Reset() override;
  void WriteSamples(const uint8_t (&Samples)[kBlockSamples]) override;

  uint8_t CurrentBuffer = 0;

 private:
  bool Open();
  void Close();

  std::unique_ptr<platform::WaveOutput> output_;
  bool opened_ = false;  // the handle exists
  platform::WaveRing ring_;
};
