#pragma once
// DOS programs made and run by outside tools: nasm assembles a source into a flat binary (a
// .COM program), and DOSBox runs one headless on a chosen machine type with its own BIOS and
// DOS, in the program's folder, leaving what the program wrote there, or shows it under Xvfb
// and takes a screenshot of what it drew. Tests check for the tools first
// (disktools::HaveTool) and skip with the reason when one is missing.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/DiskTools.h"

namespace dostools {

namespace fs = std::filesystem;

// Assembles Source into Output with nasm, which finds included files beside the source; the
// messages on failure.
inline disktools::Result Assemble(const fs::path& Source, const fs::path& Output) {
  return disktools::RunTool(Output.parent_path(), {"nasm", "-f", "bin", "-i", Source.parent_path().string() + "/", "-o",
                                                   Output.string(), Source.string()});
}

// The configuration of a DOSBox run of the program Com (a file in Dir, an 8.3 name) as machine
// Machine at Cycles ("max", or a fixed rate that leaves the host idle while the program halts)
// with Megabytes of memory (its EMS and XMS lie above the first), with no sound, Dir as drive C
// and DOSBox's screenshots going to Dir/capture.
inline void WriteDosBoxConf(const fs::path& Dir, const std::string& Com, const std::string& Machine,
                            const std::string& Cycles, int Megabytes = 1) {
  std::ofstream conf(Dir / "dosbox.conf");
  conf << "[sdl]\noutput=surface\n"
       << "[dosbox]\nmachine=" << Machine << "\nmemsize=" << Megabytes << "\ncaptures=" << (Dir / "capture").string()
       << "\n"
       << "[cpu]\ncore=normal\ncycles=" << Cycles << "\n"
       << "[mixer]\nnosound=true\n"
       << "[speaker]\npcspeaker=false\ntandy=off\n"
       << "[autoexec]\nmount c \"" << Dir.string() << "\"\nc:\n"
       << Com << "\nexit\n";
}

// Runs the program under DOSBox as machine Machine with Megabytes of memory, with no window, a home folder of its own in Dir, and waits
// until it exits, leaving what it wrote in Dir.
inline disktools::Result RunDosBox(const fs::path& Dir, const std::string& Com, const std::string& Machine,
                                   int Megabytes = 1) {
  WriteDosBoxConf(Dir, Com, Machine, "max", Megabytes);
  return disktools::RunTool(Dir, {"env", "HOME=" + Dir.string(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                  "timeout", "120", "dosbox", "-conf", (Dir / "dosbox.conf").string()});
}

// Runs a program that draws a picture, creates DRAWN.TXT and halts: DOSBox shows it in a window
// on an X server of its own (Xvfb, on a display it picks itself), its screenshot key (Ctrl+F5) is
// sent with xdotool once the file is there, and DOSBox and the server are ended. The screenshot,
// as DOSBox renders the emulated screen, is Dir/capture/name_000.png for the program NAME.COM.
inline disktools::Result CaptureDosBox(const fs::path& Dir, const std::string& Com, const std::string& Machine) {
  WriteDosBoxConf(Dir, Com, Machine, "fixed 50000");
  fs::create_directories(Dir / "capture");
  std::ofstream script(Dir / "capture.sh");
  const std::string dir = disktools::Quoted(Dir.string());
  script << "rm -f " << dir << "/display " << dir << "/capture/*\n"
         << "Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>" << dir << "/display 2>/dev/null &\n"
         << "server=$!\n"
         << "for i in $(seq 100); do [ -s " << dir << "/display ] && break; sleep 0.1; done\n"
         << "export DISPLAY=:$(cat " << dir << "/display)\n"
         // A DOSBox that finds no display in its first moments is started again.
         << "for attempt in 1 2 3; do\n"
         << "  rm -f " << dir << "/DRAWN.TXT\n"
         << "  dosbox -conf " << dir << "/dosbox.conf >" << dir << "/dosbox.log 2>&1 &\n"
         << "  pid=$!\n"
         << "  for i in $(seq 600); do [ -f " << dir << "/DRAWN.TXT ] || ! kill -0 $pid 2>/dev/null && break; sleep 0.1; done\n"
         << "  [ -f " << dir << "/DRAWN.TXT ] && break\n"
         << "  kill $pid 2>/dev/null; wait $pid; sleep 0.5\n"
         << "done\n"
         << "if [ ! -f " << dir << "/DRAWN.TXT ]; then echo 'nothing drawn'; cat " << dir
         << "/dosbox.log; kill $server; wait; exit 1; fi\n"
         << "echo \"drawn at attempt $attempt\"\n"
         << "sleep 0.5\n"
         << "window=$(xdotool search --sync --limit 1 --class dosbox)\n"
         // The key goes to the focused window: focus it, and again while no screenshot comes.
         << "for i in $(seq 10); do\n"
         << "  xdotool windowfocus \"$window\"; sleep 0.2; xdotool key --clearmodifiers ctrl+F5\n"
         << "  for j in $(seq 20); do ls " << dir << "/capture/*.png >/dev/null 2>&1 && break 2; sleep 0.1; done\n"
         << "done\n"
         << "kill $pid $server\n"
         << "wait\n"
         << "ls " << dir << "/capture/*.png\n";
  script.close();
  return disktools::RunTool(Dir, {"env", "HOME=" + Dir.string(), "SDL_AUDIODRIVER=dummy", "timeout", "180", "sh",
                                  (Dir / "capture.sh").string()});
}

}  // namespace dostools
