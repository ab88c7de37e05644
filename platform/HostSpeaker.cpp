/*
 * Turns a program's writes to timer channel 2 and port 61h into tones on a Linux input device. Out
 * keeps the port state and, after a write that matters, calls UpdateTone, which works out the
 * frequency and passes it to the open output. The state is followed even while no output is open,
 * so Activate may come before or after the port writes. One shared HostSpeakerPorts object,
 * created on first use, serves the program.
 */
#include "platform/HostSpeaker.h"

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

namespace platform {

namespace {

class InputToneOutput final : public ToneOutput {
 public:
  explicit InputToneOutput(int Fd) : fd_(Fd) {}
  ~InputToneOutput() override {
    // A tone event holds until another replaces it, so the sound is switched off while the
    // descriptor is still open.
    Tone(0);
    ::close(fd_);
  }
  void Tone(uint32_t Hz) override {
    input_event ev{};
    ev.type = EV_SND;
    ev.code = SND_TONE;
    ev.value = static_cast<int32_t>(Hz);
    // A tone that cannot be written is simply not heard; nothing to recover.
    [[maybe_unused]] const ssize_t written = ::write(fd_, &ev, sizeof(ev));
  }

 private:
  int fd_;
};

class InputPcSpeaker final : public SpeakerDevice {
 public:
  InputPcSpeaker(std::filesystem::path Sys, std::filesystem::path Dev) : sys_(std::move(Sys)), dev_(std::move(Dev)) {}

  bool Exists() override { return !Find().empty(); }

  std::unique_ptr<ToneOutput> OpenForWriting() override {
    const std::filesystem::path node = Find();
    if (node.empty()) return nullptr;
    const int fd = ::open(node.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<InputToneOutput>(fd);
  }

 private:
  // The first event node whose device reports SND_TONE among its sound capabilities.
  std::filesystem::path Find() const {
    std::error_code ec;
    // The iteration order is unspecified, so with several matching devices either may come first.
    // A sys_ directory that cannot be opened gives an empty loop and so an empty path.
    for (const auto& entry : std::filesystem::directory_iterator(sys_, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("event", 0) != 0) continue;
      std::ifstream caps(entry.path() / "device" / "capabilities" / "snd");
      std::string hex;
      if (!(caps >> hex)) continue;
      unsigned long bits = 0;
      try {
        bits = std::stoul(hex, nullptr, 16);
      } catch (const std::exception&) {
        continue;
      }
      // SND_TONE is bit 2, mask 4: a capability word of "6" matches, "3" does not.
      if (bits & (1ul << SND_TONE)) return dev_ / name;
    }
    return {};
  }

  std::filesystem::path sys_, dev_;
};

std::unique_ptr<HostSpeakerPorts>& TheHostSpeaker() {
  static std::unique_ptr<HostSpeakerPorts> speaker;
  return speaker;
}

}  // namespace

std::unique_ptr<SpeakerDevice> MakeInputPcSpeaker(std::filesystem::path SysClassInput,
                                                  std::filesystem::path DevInput) {
  return std::make_unique<InputPcSpeaker>(std::move(SysClassInput), std::move(DevInput));
}

HostSpeakerPorts::HostSpeakerPorts(std::unique_ptr<SpeakerDevice> Device) : device_(std::move(Device)) {}

HostSpeakerPorts::~HostSpeakerPorts() = default;

bool HostSpeakerPorts::DeviceExists() { return device_ && device_->Exists(); }

bool HostSpeakerPorts::Activate() {
  if (!output_ && device_) {
    output_ = device_->OpenForWriting();
    // Sounds the tone the ports had already reached before the device was open.
    if (output_ && tone_ != 0) output_->Tone(tone_);
  }
  return output_ != nullptr;
}

void HostSpeakerPorts::SetInputClock(uint32_t Hz) {
  clock_ = Hz != 0 ? Hz : kHostTimerHz;
  UpdateTone();
}

void HostSpeakerPorts::Out(uint16_t Port, uint8_t Value) {
  switch (Port) {
    case 0x43:
      // Only channel 2 drives the speaker; a latch command changes nothing audible.
      if ((Value & 0xC0) != 0x80 || (Value & 0x30) == 0) return;
      // Clearing loaded_ makes UpdateTone silence the speaker until a count arrives for this
      // control word.
      control_ = Value;
      writeSequence_ = 0;
      loaded_ = false;
      break;
    case 0x42: {
      const uint8_t access = (control_ >> 4) & 3;
      // No control word for channel 2 has been accepted yet; accepted ones have non-zero access
      // bits.
      if (access == 0) return;
      if (access == 1) {
        reload_ = Value;
      } else if (access == 2) {
        reload_ = static_cast<uint16_t>(Value << 8);
      } else if (writeSequence_ == 0) {
        reload_ = Value;
        writeSequence_ = 4;
        return;
      } else {
        // Example: control B6h (low then high byte, mode 3), then A9h and 04h give 04A9h = 1193,
        // and 1193182 / 1193 rounds to 1000 Hz.
        reload_ = static_cast<uint16_t>(reload_ | (Value << 8));
        writeSequence_ = 0;
      }
      loaded_ = true;
      break;
    }
    case 0x61: port61_ = Value; break;
    default: return;
  }
  UpdateTone();
}

uint8_t HostSpeakerPorts::In(uint16_t Port) const { return Port == 0x61 ? port61_ : 0xFF; }

// The mode is taken from two bits without the third, so modes 6 and 7 count as 2 and 3, as on the
// timer chip.
void HostSpeakerPorts::UpdateTone() {
  // The cone moves only with the gate (bit 0) and the speaker data (bit 1) both on, and a
  // periodic mode (rate generator or square wave) running.
  const uint8_t mode = (control_ >> 1) & 3;
  uint32_t hz = 0;
  if ((port61_ & 3) == 3 && loaded_ && (mode == 2 || mode == 3)) {
    // A count of 0 stands for 65536, the longest period of the 16-bit counter: about 18 Hz at the
    // host clock.
    const double divisor = reload_ == 0 ? 65536.0 : reload_;
    hz = static_cast<uint32_t>(std::lround(clock_ / divisor));
  }
  if (hz == tone_) return;
  tone_ = hz;
  if (output_) output_->Tone(hz);
}

HostSpeakerPorts& HostSpeaker() {
  auto& speaker = TheHostSpeaker();
  if (!speaker) speaker = std::make_unique<HostSpeakerPorts>(MakeInputPcSpeaker());
  return *speaker;
}

void SetHostSpeakerDevice(std::unique_ptr<SpeakerDevice> Device) {
  // Destroys the previous ports object, so references obtained from HostSpeaker() earlier must not
  // be used afterwards.
  TheHostSpeaker() = std::make_unique<HostSpeakerPorts>(std::move(Device));
}

}  // namespace platform
