// The Korvet 2.0 on the run loop: how fast it runs with pacing off, how closely and how cheaply
// it keeps real time at 100 %, and the clock the automatic speed arrives at. The ROM comes from
// the shared test data when it is there; otherwise a small program counting through the text
// area stands in for it.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "tools/HeadlessRunner.h"

namespace {

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A ROM folder for the run: the original ROM, or the stand-in program.
std::filesystem::path RomFolder() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path original = std::filesystem::path(QUELMAR_ASSETS_DIR) / "firmware/korvet";
    if (std::filesystem::exists(original / "korvet20.rom")) return original;
    std::string made = (std::filesystem::temp_directory_path() / "qlm-bench-XXXXXX").string();
    if (::mkdtemp(made.data()) == nullptr) return original;
    std::vector<uint8_t> rom = {0x21, 0x00, 0x3C, 0x34, 0x23, 0x7C, 0xFE, 0x40, 0xC2, 0x03, 0x00, 0xC3, 0x00, 0x00};
    rom.resize(24578, 0xFF);
    std::ofstream(std::filesystem::path(made) / "korvet20.rom", std::ios::binary)
        .write(reinterpret_cast<const char*>(rom.data()), std::streamsize(rom.size()));
    return std::filesystem::path(made);
  }();
  return folder;
}

HeadlessOptions Korvet(int Frames, int32_t Speed, bool RealTime) {
  HeadlessOptions o;
  o.RomFolder = RomFolder();
  o.Frames = Frames;
  o.Speed = Speed;
  o.RealTime = RealTime;
  return o;
}

// Frames per host second and the emulated clock in MHz with pacing off.
void BM_KorvetPacingOff(benchmark::State& state) {
  double frames = 0, cycles = 0, seconds = 0;
  for (auto _ : state) {
    HeadlessRun run(Korvet(500, 100, false));
    run.Run();
    frames += run.FramesRun();
    cycles += double(run.Computer().CPUState->Cycles);
    seconds += run.HostSeconds();
  }
  state.counters["frames_per_s"] = frames / seconds;
  state.counters["emulated_MHz"] = cycles / seconds / 1e6;
}
BENCHMARK(BM_KorvetPacingOff)->Unit(benchmark::kMillisecond);

// 250 frames at 100 % in real time should take 5.0 s; the host processor time it costs per
// emulated second shows what the sleeping wait saves.
void BM_KorvetRealTime(benchmark::State& state) {
  for (auto _ : state) {
    const double cpu0 = ProcessSeconds();
    HeadlessRun run(Korvet(250, 100, true));
    run.Run();
    state.counters["wall_s"] = run.HostSeconds();
    state.counters["wall_over_5s"] = run.HostSeconds() / 5.0;
    state.counters["cpu_s_per_emulated_s"] = (ProcessSeconds() - cpu0) / 5.0;
  }
}
BENCHMARK(BM_KorvetRealTime)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The clock the automatic speed measures after two emulated seconds of real time.
void BM_KorvetAutomaticClock(benchmark::State& state) {
  for (auto _ : state) {
    HeadlessRun run(Korvet(150, 0, true));
    run.Run();
    state.counters["measured_MHz"] = run.Computer().Clock / 1e6;
    state.counters["frames_per_s"] = run.Computer().FramesPerSecond;
  }
}
BENCHMARK(BM_KorvetAutomaticClock)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
