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

// Assembles Source into Output with nasm; the messages on failure.
inline disktools::Result Assemble(const fs::path& Source, const fs::path& Output) {
  return disktools::RunTool(Output.parent_path(), {"nasm", "-f", "bin", "-o", Output.string(), Source.string()});
}

// Runs the program Com (a file in Dir, an 8.3 name) under DOSBox as machine Machine, with no
// window, no sound and a home folder of its own in Dir, and waits until it exits.
inline disktools::Result RunDosBox(const fs::path& Dir, const std::string& Com, const std::string& Machine) {
  std::ofstream conf(Dir / "dosbox.conf");
  conf << "[sdl]\noutput=surface\n"
       << "[dosbox]\nmachine=" << Machine << "\nmemsize=1\n"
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
