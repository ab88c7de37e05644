// bench_realtime: what a machine running in real time at 100 % costs the host. Runs a machine
// kind on the run loop paced by the host clock and prints the processor seconds (user and
// system, from getrusage) and the wall seconds of the frames after the first ones.
//   bench_realtime --machine KIND [--rom-dir DIR] [--disk A=FILE] [--after FRAMES] --frames N
// The first FRAMES frames (a boot, say) run before the measurement starts; 50 frames are one
// emulated second.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/HeadlessRunner.h"

namespace {

double ProcessorSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int Usage() {
  std::fprintf(stderr, "usage: bench_realtime --machine KIND [--rom-dir DIR] [--disk A=FILE] [--after FRAMES] --frames N\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  HeadlessOptions o;
  o.RealTime = true;
  o.Speed = 100;
  int after = 0, frames = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i], v = argv[i + 1];
    if (arg == "--machine") o.MachineKind = uint8_t(std::atoi(v.c_str()));
    else if (arg == "--rom-dir") o.RomFolder = v;
    else if (arg == "--disk" && v.size() > 2 && v[1] == '=') o.Disks.push_back({uint8_t(v[0] - 'A'), v.substr(2)});
    else if (arg == "--after") after = std::atoi(v.c_str());
    else if (arg == "--frames") frames = std::atoi(v.c_str());
    else return Usage();
  }
  if (frames <= 0 || after < 0) return Usage();
  o.Frames = after + frames;
  HeadlessRun run(o);
  // The marks are taken where a frame hands over to the message processing, before the
  // runner's own work for the frame.
  const std::function<void()> frame = run.Host().OnFrame;
  int count = 0;
  double cpu0 = ProcessorSeconds(), wall0 = WallSeconds(), cpu = 0, wall = 0;
  run.Host().OnFrame = [&] {
    if (++count == after) cpu0 = ProcessorSeconds(), wall0 = WallSeconds();
    if (count == after + frames) cpu = ProcessorSeconds() - cpu0, wall = WallSeconds() - wall0;
    frame();
  };
  if (!run.Run()) {
    std::fprintf(stderr, "bench_realtime: %s\n", run.Error.c_str());
    return 1;
  }
  std::printf("frames %d, processor seconds %.4f, wall seconds %.3f\n", frames, cpu, wall);
  return 0;
}
