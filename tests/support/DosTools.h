#pragma once
// DOS programs made and run by outside tools: nasm assembles a source into a flat binary (a
// .COM program), and DOSBox runs one headless on a chosen machine type with its own BIOS and
// DOS, in the program's folder, leaving what the program wrote there. Tests check for the tool
// first (disktools::HaveTool) and skip with the reason when it is missing.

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

// Runs the program Com (a file in Dir, an 8.3 name) under DOSBox as machine Machine with
// Megabytes of memory (its EMS and XMS lie above the first), with no window, no sound and a
// home folder of its own in Dir, and waits until it exits.
inline disktools::Result RunDosBox(const fs::path& Dir, const std::string& Com, const std::string& Machine,
                                   int Megabytes = 1) {
  std::ofstream conf(Dir / "dosbox.conf");
  conf << "[sdl]\noutput=surface\n"
       << "[dosbox]\nmachine=" << Machine << "\nmemsize=" << Megabytes << "\n"
       << "[cpu]\ncore=normal\ncycles=max\n"
       << "[mixer]\nnosound=true\n"
       << "[speaker]\npcspeaker=false\ntandy=off\n"
       << "[autoexec]\nmount c \"" << Dir.string() << "\"\nc:\n"
       << Com << "\nexit\n";
  conf.close();
  return disktools::RunTool(Dir, {"env", "HOME=" + Dir.string(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                  "timeout", "120", "dosbox", "-conf", (Dir / "dosbox.conf").string()});
}

}  // namespace dostools
