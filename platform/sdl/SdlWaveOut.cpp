#include "platform/sdl/SdlWaveOut.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

namespace {

// On a host without a sound card ALSA writes every failed probe of the default device to the
// terminal, some sixteen lines at each start; the program says it once, in its Sound menu. The
// library is loaded here first, where it is installed, so that SDL's probes find it quiet; it
// stays loaded.
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

bool SilenceAlsaMessages() {
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (alsa == nullptr) return false;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"))) set(IgnoreAlsaMessage);
  return true;
}

// SDL's ALSA backend stops its audio subsystem by joining a device-watching thread that sleeps
// a tenth of a second at a time, so starting and stopping the subsystem with every output (the
// sound channel probes one whenever a machine is made) cost the program's start and each new
// machine up to that much. It is started once and kept for the process; SDL reads its driver
// (SDL_AUDIODRIVER) when the subsystem starts, so a changed choice starts it afresh.
bool AudioStarted() {
  static std::mutex lock;
  static std::optional<std::string> startedFor;
  static bool started = false;
  const std::lock_guard<std::mutex> hold(lock);
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  const std::string wanted = driver ? driver : "";
  if (startedFor == wanted) return started;
  static const bool silenced = SilenceAlsaMessages();
  (void)silenced;
  if (started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  // Left to itself SDL turns SIGINT and SIGTERM into events no one reads while its subsystem
  // runs, and the program would no longer stop on Ctrl+C or a kill.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  startedFor = wanted;
  return started;
}

SDL_AudioSpec WantedSpec(WaveRing* Ring) {
  SDL_AudioSpec spec{};
  spec.freq = static_cast<int>(kWaveSampleRate);
  spec.format = AUDIO_U8;
  spec.channels = 1;
  spec.samples = static_cast<Uint16>(kWaveBlockBytes);
  spec.userdata = Ring;
  spec.callback = [](void* Userdata, Uint8* Stream, int Length) {
    static_cast<WaveRing*>(Userdata)->Drain(Stream, static_cast<size_t>(Length));
  };
  return spec;
}

class SdlWaveOutput final : public WaveOutput {
 public:
  SdlWaveOutput() : audio_(AudioStarted()) {}
  ~SdlWaveOutput() override { Close(); }

  // A device that opens with exactly our format, without SDL converting for it.
  bool HasSuitableDevice() override {
    if (!audio_) return false;
    WaveRing probe;
    const SDL_AudioSpec want = WantedSpec(&probe);
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) return false;
    SDL_CloseAudioDevice(id);
    return true;
  }

  bool Open(WaveRing& Ring) override {
    if (!audio_) return false;
    Close();
    const SDL_AudioSpec want = WantedSpec(&Ring);
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) return false;
    ring_ = &Ring;
    Ring.Open.store(1);
    started_ = false;
    return true;
  }

  void Write(uint8_t Index) override {
    if (device_ == 0) return;
    ring_->Queue(Index);
    // The device starts paused; it plays from the first block on, so nothing but our
    // blocks comes before it.
    if (!started_) {
      SDL_PauseAudioDevice(device_, 0);
      started_ = true;
    }
  }

  void Close() override {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }

 private:
  bool audio_;
  WaveRing* ring_ = nullptr;
  SDL_AudioDeviceID device_ = 0;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<WaveOutput> MakeSdlWaveOutput() { return std::make_unique<SdlWaveOutput>(); }

void UseSdlWaveOutput() { SetWaveOutputFactory(MakeSdlWaveOutput); }

}  // namespace platform
