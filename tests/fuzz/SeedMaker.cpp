// Writes the seeds the project's own code makes into corpus folders below the folder given:
// state files of running machines, processor chunks, bitmap streams, settings files and
// video adapter chunks; and the parameter header of a single-sided Korvet disk for cpmtools.
// tools/fuzz.sh seeds runs it; the disk and picture seeds come from the standard tools there.

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cpu/CPU_I8086.h"
#include "devices/VID_CGA.h"
#include "lumo/LumoBitmap.h"
#include "machines/EmuKorvet_PC.h"
#include "tests/support/CpmHeader.h"
#include "platform/FileIO.h"
#include "tests/fuzz/FuzzComputer.h"
#include "tools/HeadlessRunner.h"

namespace {

namespace fs = std::filesystem;
fs::path Root;

void Seed(const std::string& Target, const std::string& Name, const std::vector<uint8_t>& Bytes) {
  if (Bytes.empty()) {
    std::fprintf(stderr, "seed %s/%s came out empty\n", Target.c_str(), Name.c_str());
    std::exit(1);
  }
  fs::create_directories(Root / Target);
  fuzzsupport::WriteFile(Root / Target / ("seed-" + Name), Bytes);
}

std::vector<uint8_t> StateOf(uint8_t Cpu, uint8_t Kind) {
  fuzzsupport::FuzzComputer machine(Cpu, Kind);
  return machine.computer.SaveMachineState();
}

std::vector<uint8_t> ChunkOf(uint8_t Cpu) {
  fuzzsupport::FuzzComputer machine(Cpu, 0);
  tComputer_I8080_Korvet& c = machine.computer;
  uint32_t size = 0;
  c.Callbacks.SaveState(c.CPUState, nullptr, size);
  std::vector<uint8_t> chunk(size);
  if (!c.Callbacks.SaveState(c.CPUState, chunk.data(), size)) chunk.clear();
  return chunk;
}

template <class Bitmap>
std::vector<uint8_t> StreamOf(int32_t Width, int32_t Height) {
  Bitmap bitmap;
  bitmap.SetSize(Width, Height, true, 0);
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < bitmap.Stride; ++x) bitmap.Rows[y][x] = uint8_t(x * 7 + y * 13);
  std::vector<uint8_t> bytes;
  platform::ByteWriter out = platform::ByteWriter::Appending(bytes);
  if (!bitmap.SaveToStream(out)) bytes.clear();
  return bytes;
}

std::vector<uint8_t> SettingsFile(const tFlags& Settings) {
  const fs::path file = fuzzsupport::ScratchFolder() / "seed.ini";
  std::vector<uint8_t> bytes;
  if (!Settings.SaveSettings(file) || !platform::ReadWholeFile(file, bytes)) bytes.clear();
  return bytes;
}

std::vector<uint8_t> CgaChunks(uint8_t ModeControl, bool Tandy) {
  tVID_CGA cga;
  cga.Reset();
  cga.Tandy = Tandy ? 1 : 0;
  cga.SetModeControl(ModeControl);
  for (uint32_t at = 0; at < 0x4000; at += 3) cga.WriteVMem(tVID_CGA::kWindowBase + at, uint8_t(at));
  std::vector<uint8_t> bytes;
  platform::ByteWriter out = platform::ByteWriter::Appending(bytes);
  if (!cga.SaveState(out)) bytes.clear();
  return bytes;
}

// A PC machine with the adapter of a video kind in a mode its video BIOS set, and pixels
// drawn through the window: its state file and the adapter's own chunks.
struct PcVideoSeeds {
  std::vector<uint8_t> State, Chunks;
};
PcVideoSeeds PcWithVideo(uint8_t Kind, uint8_t VideoKind, uint8_t Mode) {
  fuzzsupport::FuzzComputer machine(DefaultCpuKind(Kind), Kind, VideoKind);
  auto& pc = static_cast<tMemory_PCXT&>(*machine.computer.Machine);
  PcVideoSeeds seeds;
  if (pc.Video->CardKind() != VideoKind || !pc.VideoBios->SetMode(I8086State, Mode)) return seeds;
  uint32_t memory = 0, window = 0, base = 0;
  pc.Video->GetVMemInfo(memory, window, base);
  for (uint32_t at = 0; at < window; at += 5) pc.Video->WriteVMem(base + at, uint8_t(at * 3));
  machine.Run(500);
  seeds.State = machine.computer.SaveMachineState();
  platform::ByteWriter out = platform::ByteWriter::Appending(seeds.Chunks);
  if (!pc.Video->SaveState(out)) seeds.Chunks.clear();
  return seeds;
}

// A PC/AT with EMS and XMS in use, the high memory area and the mouse driver: pages allocated,
// mapped and the mapping saved, an XMS block owned, as its drivers' services leave them.
std::vector<uint8_t> PcWithExtendedMemory() {
  fuzzsupport::FuzzComputer machine(DefaultCpuKind(6), 6);
  tComputer_I8080_Korvet& c = machine.computer;
  auto& pc = static_cast<tMemory_PCXT&>(*c.Machine);
  tFlags& options = machine.host.Options;
  options.EMMSize = 1;
  options.XMMSize = 1;
  options.HMASupport = true;
  options.MouseSupport = true;
  pc.Reset(false);
  pc.SetKind(6);
  pc.ApplyRunSettings(options);
  c.SelectCpuType(DefaultCpuKind(6));  // binds the core to the grown RAM, as a run's start does
  pc.PowerOn(c.CPUState);
  machine.Run(500);
  // Each service as its stub's trap reaches it, the running code's place kept around them.
  tCPU_i8086& s = I8086State;
  const uint32_t cs = s.CS, ip = s.EIP;
  auto service = [&](uint8_t Stub, uint16_t AX, uint16_t BX, uint16_t DX) {
    SetRegWord(s.EAX, AX), SetRegWord(s.EBX, BX), SetRegWord(s.EDX, DX);
    SetRegWord(s.CS, tMemory_PCXT::kStubSegment);
    SetRegWord(s.EIP, uint16_t(Stub * 0x10 + 2));
    uint32_t cycles = 0;
    uint8_t repeat = 0;
    // Served, and done: EMS answers AH 0, XMS AX 1.
    return c.Callbacks.InterruptHook(&s.Head, 3, cycles, &repeat, true) &&
           RegWord(s.EAX) >> (Stub == 0x67 ? 8 : 0) == (Stub == 0x67 ? 0 : 1);
  };
  const bool served = service(0x67, 0x4300, 6, 0);  // six pages to a new handle
  const uint16_t handle = RegWord(s.EDX);
  const bool used = served && service(0x67, 0x4400, 0, handle) && service(0x67, 0x4403, 5, handle) &&
           service(0x67, 0x4700, 0, handle) && service(0x67, 0x4401, 2, handle) &&
           service(0x7F, 0x0900, 0, 200);  // an XMS block of 200 KB
  s.CS = cs, s.EIP = ip;
  if (!used) return {};
  machine.Run(500);
  return c.SaveMachineState();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CORPUS-FOLDER CPM-HEADER-FILE\n", argv[0]);
    return 2;
  }
  const std::vector<uint8_t> header = cpmheader::HeaderBytes(cpmheader::kKorvetSingleSided);
  fuzzsupport::WriteFile(argv[2], header);
  Root = argv[1];
  const std::pair<const char*, uint8_t> states[] = {{"korvet20", 0}, {"korvet11", 1},    {"kontur20", 2},
                                                    {"msx1", 3},     {"spectrum48k", 4}, {"pcxt", 5},
                                                    {"pcat", 6},     {"poisk1", 7},      {"pc386", 8}};
  for (const auto& [name, kind] : states) {
    const uint8_t cpu = kind == 3 || kind == 4 ? ckZ80 : DefaultCpuKind(kind);
    Seed(std::string("state_") + name, "running", StateOf(cpu, kind));
  }
  // A file may bind another core than the machine runs.
  Seed("state_korvet20", "z80", StateOf(ckZ80, 0));
  Seed("state_korvet20", "x86", StateOf(ckI386, 0));
  Seed("state_pcat", "ems-xms", PcWithExtendedMemory());
  Seed("cpu_i8080", "running", ChunkOf(ckI8080));
  Seed("cpu_z80", "running", ChunkOf(ckZ80));
  Seed("cpu_x86", "running", ChunkOf(ckI386));

  Seed("bitmap_stream", "32bit", StreamOf<tLumoGDI32Bitmap>(7, 5));
  Seed("bitmap_stream", "8bit", StreamOf<tLumoGDI8Bitmap>(9, 3));
  Seed("bitmap_stream", "4bit", StreamOf<tLumoGDI4Bitmap>(5, 4));

  tFlags settings;
  Seed("settings", "defaults", SettingsFile(settings));
  settings.DiskImage = {"/tmp/a.kdi", "", "/tmp/c.img", ""};
  settings.DriveClosed = {true, false, true, false};
  settings.CPUKind = 2;
  settings.ROMIndex = 5;
  settings.GZUPagesCount = 1;
  settings.Overclocking = 250;
  settings.VideoKind = 3;
  settings.EMMSize = 4;
  settings.XMMSize = 7;
  settings.Device = -1;
  Seed("settings", "changed", SettingsFile(settings));

  Seed("vid_cga", "text80", CgaChunks(0x09, false));
  Seed("vid_cga", "graphics320", CgaChunks(0x0A, false));
  Seed("vid_cga", "tandy", CgaChunks(0x1B, true));
  // The EGA and the VGA in the PC machines, in text and graphics modes.
  struct VideoRow {
    const char* Machine;
    uint8_t Kind, VideoKind, Mode;
    const char* Name;
  };
  const VideoRow videoRows[] = {{"pcxt", 5, 2, 0x03, "ega-text80"},     {"pcxt", 5, 3, 0x13, "vga-mode13"},
                                {"pcat", 6, 2, 0x0D, "ega-mode0d"},     {"pcat", 6, 3, 0x03, "vga-text80"},
                                {"pc386", 8, 2, 0x04, "ega-mode04"},    {"pc386", 8, 3, 0x10, "vga-mode10"}};
  for (const VideoRow& row : videoRows) {
    const PcVideoSeeds seeds = PcWithVideo(row.Kind, row.VideoKind, row.Mode);
    Seed(std::string("state_") + row.Machine, row.Name, seeds.State);
    Seed(row.VideoKind == 2 ? "vid_ega" : "vid_vga", row.Name, seeds.Chunks);
  }
  return 0;
}
