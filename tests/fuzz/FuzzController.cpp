// A disk image in drive 0 of one controller (QUELMAR_FUZZ_CONTROLLER), read through the
// controller's sector paths: the data register after read commands, as guest software reads
// it, and the sector access of the BIOS disk services. What is read is written back through
// the same paths, which must leave the image as it was.

#include <algorithm>
#include <vector>

#include "devices/FDC_POISK.h"
#include "devices/FDC_WD279X.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using Controller = QUELMAR_FUZZ_CONTROLLER;
constexpr uint8_t kDataRequest = 0x02;
// Bytes moved through the data register a run, each way: every one costs several status reads.
constexpr size_t kRegisterBytes = 1024;

// Settles the status the way guest software polls it after a command.
void Poll(Controller& C) {
  for (int i = 0; i < 4; ++i) C.ReadStatus();
}

// One read command at the selected side, track and sector; the bytes it delivered.
std::vector<uint8_t> ReadThroughRegister(Controller& C, uint8_t Command, size_t Limit) {
  std::vector<uint8_t> bytes;
  C.WriteCommand(Command);
  while (bytes.size() < Limit && (C.ReadStatus() & kDataRequest)) bytes.push_back(C.ReadData());
  return bytes;
}

void WriteThroughRegister(Controller& C, const std::vector<uint8_t>& Bytes) {
  C.WriteCommand(0xA0);
  for (size_t i = 0; i < Bytes.size() && (C.ReadStatus() & kDataRequest); ++i) C.WriteData(Bytes[i]);
  Poll(C);
}

void ReadByRegisters(Controller& C, const tFDC_Drive& D) {
  size_t budget = kRegisterBytes;
  const uint32_t sectorSize = std::max<uint32_t>(D.SectorSize, 1);
  for (uint32_t side = 0; side < std::min<uint32_t>(D.Sides, 2); ++side) {
    C.WriteControl(uint8_t(0x01 | side << 4));
    Poll(C);
    // The first tracks, the middle, the last and the one past it.
    for (const uint32_t track : {0u, 1u, D.Tracks / 2, D.Tracks - 1, D.Tracks}) {
      if (track > 255 || budget == 0) continue;
      C.WriteTrackRegister(uint8_t(track));
      Poll(C);
      for (const uint32_t sector : {1u, D.SectorsPerTrack, D.SectorsPerTrack + 1}) {
        C.WriteSectorRegister(uint8_t(sector));
        Poll(C);
        const std::vector<uint8_t> bytes = ReadThroughRegister(C, 0x80, std::min<size_t>(budget, sectorSize + 1));
        budget -= std::min(budget, bytes.size() + 1);
        Poll(C);
        WriteThroughRegister(C, bytes);
      }
    }
  }
  C.WriteSectorRegister(1);
  Poll(C);
  ReadThroughRegister(C, 0x90, std::min<size_t>(budget, size_t(sectorSize) * D.SectorsPerTrack + 1));
  Poll(C);
}

void ReadByBios(Controller& C, const tFDC_Drive& D) {
  std::vector<uint8_t> sector(D.SectorSize);
  for (uint32_t side = 0; side < D.Sides; ++side)
    for (uint32_t track = 0; track < D.Tracks; ++track) {
      const int64_t at = D.TrackOffset(side, track);
      if (at < 0 || at >= int64_t(D.Image.size())) continue;
      for (uint32_t s = 1; s <= D.SectorsPerTrack + 1; ++s)
        if (C.ReadSector(0, side, track, s, sector.data()) == D.SectorSize)
          FUZZ_CHECK(C.WriteSector(0, side, track, s, sector.data()) == D.SectorSize);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  Controller controller;
  tFDC_Drive& drive = *controller.GetDrive(0);
  if (!drive.LoadImage(Data, uint32_t(Size), "")) return 0;
  drive.WriteEnabled = true;
  const std::vector<uint8_t> image = drive.Image;
  ReadByRegisters(controller, drive);
  FUZZ_CHECK(drive.Image == image);
  if (drive.GeometryValid) ReadByBios(controller, drive);
  FUZZ_CHECK(drive.Image == image);
  return 0;
}
