// qlm_headless: runs a machine without a window on the real run loop with pacing off.
//   qlm_headless --machine KIND [--cpu KIND] [--video KIND] [--rom-dir DIR] [--disk A=FILE ...] --frames N
//                [--type FRAME:TEXT ...] [--hold FRAMES] [--png OUT.png] [--text OUT.txt]
//                [--save-state FILE] [--load-state FILE] [--save-disk A=FILE ...]
//                [--ems N] [--xms N] [--hma] [--mouse] [--mouse-at FRAME:X,Y[,BUTTONS] ...]
// Types each TEXT as key presses from frame FRAME on (in the notation of ParseTyping: \n is
// Enter, \e Esc, ^X Ctrl and X, {UP} a named key, ...), each key held FRAMES frames (3 unless
// told), writes the last frame as PNG and the screen's text, and prints the frames, emulated
// cycles and host seconds. With --load-state the state is loaded after the first frame and N
// frames run from there. Without --rom-dir the ROMS folder beside the program is read; the
// processor is the machine's own (the 8080 on the Korvet and where no other is known, the
// 8086, 80286 and 80386 on the PC/XT, PC/AT and PC/386) unless --cpu names another (0 8080,
// 1 Z80, 2 8086, 3 80286, 4 80386). --frames 0 stops at the run's start, before the first
// instruction: the state saved is a fresh machine's. --save-disk writes a drive's image as the
// run left it. The text of a PC machine is its active text page. --video gives a PC machine
// the video adapter KIND (1 CGA, 2 EGA, 3 VGA) in place of its own. A PC machine gets N
// megabytes (0-7) of EMS and of XMS memory, the high memory area and the mouse driver when
// asked; --mouse-at puts the host mouse at the pixel X,Y of the machine's frame from frame
// FRAME on, with the buttons BUTTONS down (bit 0 left, 1 right, 2 middle; none unless told).

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/HeadlessRunner.h"

namespace {

int Usage(const char* Why) {
  std::fprintf(stderr,
               "qlm_headless: %s\nusage: qlm_headless --machine KIND [--cpu KIND] [--video KIND] [--rom-dir DIR] [--disk A=FILE ...]\n"
               "       --frames N [--type FRAME:TEXT ...] [--hold FRAMES] [--png OUT.png] [--text OUT.txt]\n"
               "       [--save-state FILE] [--load-state FILE] [--save-disk A=FILE ...]\n"
               "       [--ems N] [--xms N] [--hma] [--mouse] [--mouse-at FRAME:X,Y[,BUTTONS] ...]\n",
               Why);
  return 2;
}

// A whole decimal number within [Low, High].
bool Number(const std::string& S, long Low, long High, long& Value) {
  char* end = nullptr;
  Value = std::strtol(S.c_str(), &end, 10);
  return !S.empty() && *end == '\0' && Value >= Low && Value <= High;
}

// DRIVE=FILE with DRIVE from A to D.
bool DriveFile(const std::string& V, std::pair<uint8_t, std::filesystem::path>& Result) {
  const int drive = V.empty() ? 0 : std::toupper(static_cast<unsigned char>(V[0]));
  if (V.size() < 3 || V[1] != '=' || drive < 'A' || drive > 'D') return false;
  Result = {uint8_t(drive - 'A'), V.substr(2)};
  return true;
}

// FRAME:X,Y[,BUTTONS]: a frame from 1 on, a pixel, buttons 0-7.
bool MouseEvent(const std::string& V, HeadlessOptions::MouseAt& Event) {
  const size_t colon = V.find(':'), comma = V.find(',', colon);
  if (colon == std::string::npos || comma == std::string::npos) return false;
  const size_t second = V.find(',', comma + 1);
  long frame = 0, x = 0, y = 0, buttons = 0;
  if (!Number(V.substr(0, colon), 1, 10000000, frame) || !Number(V.substr(colon + 1, comma - colon - 1), 0, 4095, x) ||
      !Number(V.substr(comma + 1, second == std::string::npos ? std::string::npos : second - comma - 1), 0, 4095, y) ||
      (second != std::string::npos && !Number(V.substr(second + 1), 0, 7, buttons)))
    return false;
  Event = {int(frame), int32_t(x), int32_t(y), uint8_t(buttons)};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  HeadlessOptions o;
  std::string png, text;
  bool haveMachine = false, haveFrames = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--hma" || arg == "--mouse") {
      (arg == "--hma" ? o.Hma : o.MouseDriver) = true;
      continue;
    }
    if (i + 1 >= argc) return Usage(("missing value after " + arg).c_str());
    const std::string v = argv[++i];
    long n = 0;
    if (arg == "--machine") {
      if (!Number(v, 0, 8, n)) return Usage("the machine kind is a number from 0 to 8");
      o.MachineKind = uint8_t(n);
      haveMachine = true;
    } else if (arg == "--cpu") {
      if (!Number(v, 0, 4, n)) return Usage("the CPU kind is a number from 0 to 4");
      o.CpuKind = uint8_t(n);
    } else if (arg == "--video") {
      if (!Number(v, 1, 3, n)) return Usage("the video kind is 1 (CGA), 2 (EGA) or 3 (VGA)");
      o.VideoKind = uint8_t(n);
    } else if (arg == "--rom-dir") {
      o.RomFolder = v;
    } else if (arg == "--disk" || arg == "--save-disk") {
      std::pair<uint8_t, std::filesystem::path> disk;
      if (!DriveFile(v, disk)) return Usage("a disk is given as DRIVE=FILE, DRIVE from A to D");
      (arg == "--disk" ? o.Disks : o.SavedDisks).push_back(disk);
    } else if (arg == "--frames") {
      if (!Number(v, 0, 10000000, n)) return Usage("the frame count is a number from 0 on");
      o.Frames = int(n);
      haveFrames = true;
    } else if (arg == "--type") {
      const size_t colon = v.find(':');
      if (colon == std::string::npos || !Number(v.substr(0, colon), 1, 10000000, n))
        return Usage("typed text is given as FRAME:TEXT");
      o.Typing.push_back({int(n), v.substr(colon + 1)});
    } else if (arg == "--hold") {
      if (!Number(v, 1, 1000, n)) return Usage("a key is held for 1 to 1000 frames");
      o.HoldFrames = int(n);
    } else if (arg == "--png") {
      png = v;
    } else if (arg == "--text") {
      text = v;
    } else if (arg == "--save-state") {
      o.SaveState = v;
    } else if (arg == "--load-state") {
      o.LoadState = v;
    } else if (arg == "--ems" || arg == "--xms") {
      if (!Number(v, 0, 7, n)) return Usage("EMS and XMS are given in megabytes from 0 to 7");
      (arg == "--ems" ? o.EmsMegabytes : o.XmsMegabytes) = uint8_t(n);
    } else if (arg == "--mouse-at") {
      HeadlessOptions::MouseAt event;
      if (!MouseEvent(v, event)) return Usage("the mouse is given as FRAME:X,Y or FRAME:X,Y,BUTTONS");
      o.MouseEvents.push_back(event);
    } else {
      return Usage(("unknown option " + arg).c_str());
    }
  }
  if (!haveMachine || !haveFrames) return Usage("--machine and --frames are needed");
  if (o.Frames == 0 && !o.LoadState.empty()) return Usage("--frames 0 stops before a state could be loaded");

  HeadlessRun run(o);
  const bool ok = run.Run();
  for (const std::string& m : run.Host().Messages) std::fprintf(stderr, "message: %s\n", m.c_str());
  if (!ok) {
    std::fprintf(stderr, "qlm_headless: %s\n", run.Error.c_str());
    return 1;
  }
  // Each output is written even when another cannot be.
  bool written = true;
  auto failed = [&written](const std::string& Name) {
    std::fprintf(stderr, "qlm_headless: cannot write %s\n", Name.c_str());
    written = false;
  };
  if (!png.empty() && !run.WriteFramePng(png)) failed(png);
  if (!text.empty() && !(std::ofstream(text, std::ios::binary) << run.ScreenText())) failed(text);
  if (!written) return 1;
  std::printf("frames %d, cycles %llu, host seconds %.3f\n", run.FramesRun(),
              static_cast<unsigned long long>(run.Computer().CPUState->Cycles), run.HostSeconds());
  return 0;
}
