#pragma once
// The host's own PC speaker: its timer channel 2 (port 42h, control port 43h) and the speaker
// bits of port 61h, as a program drives them, turned into tones on a tone device. On Linux the
// device is the PC-speaker input device (EV_SND / SND_TONE) of the pcspkr driver.

#include <cstdint>
#include <filesystem>
#include <memory>

namespace platform {

// Sounds one tone at a time; 0 Hz is silence.
class ToneOutput {
 public:
  virtual ~ToneOutput() = default;
  virtual void Tone(uint32_t Hz) = 0;
};

// Where the tones go: found first, then opened for writing (none when access is denied).
class SpeakerDevice {
 public:
  virtual ~SpeakerDevice() = default;
  virtual bool Exists() = 0;
  virtual std::unique_ptr<ToneOutput> OpenForWriting() = 0;
};

// The input device whose sound capabilities include SND_TONE, found through SysClassInput
// (eventN/device/capabilities/snd) and opened as DevInput/eventN.
std::unique_ptr<SpeakerDevice> MakeInputPcSpeaker(std::filesystem::path SysClassInput = "/sys/class/input",
                                                  std::filesystem::path DevInput = "/dev/input");

class HostSpeakerPorts {
 public:
  static constexpr uint32_t kHostTimerHz = 1193182;

  explicit HostSpeakerPorts(std::unique_ptr<SpeakerDevice> Device);
  ~HostSpeakerPorts();

  bool DeviceExists();
  // Opens the device for writing when not yet open; false when it cannot be.
  bool Activate();
  bool Active() const { return output_ != nullptr; }

  // The clock channel 2 counts its count with: the host timer's own unless an emulated
  // timer's count is written as it stands, so that its tone sounds as its program set it.
  // 0 means the host's own.
  void SetInputClock(uint32_t Hz);
  uint32_t InputClock() const { return clock_; }

  void Out(uint16_t Port, uint8_t Value);
  uint8_t In(uint16_t Port) const;

  uint8_t Control() const { return control_; }  // the last control word for channel 2
  uint16_t Reload() const { return reload_; }   // the last complete count
  uint32_t ToneHz() const { return tone_; }     // the tone sounding now

 private:
  void UpdateTone();

  std::unique_ptr<SpeakerDevice> device_;
  std::unique_ptr<ToneOutput> output_;
  uint8_t control_ = 0;
  uint8_t writeSequence_ = 0;  // 0 next byte by the access bits, 4 high byte expected
  uint16_t reload_ = 0;
  bool loaded_ = false;
  uint8_t port61_ = 0;
  uint32_t clock_ = kHostTimerHz;
  uint32_t tone_ = 0;
};

// The one host speaker of the machine the program runs on.
HostSpeakerPorts& HostSpeaker();
// Replaces the device behind it (tests put a fake here); the ports start afresh.
void SetHostSpeakerDevice(std::unique_ptr<SpeakerDevice> Device);

}  // namespace platform
