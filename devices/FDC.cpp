/*
 * Holds what both controller chips share: ownership of the drives, their readiness, sector access
 * and the head-positioning commands. Sectors count from 1 here and from 0 in the drive, so each
 * access subtracts one after checking readiness. Head commands change the chip's own registers
 * through the references in HeadRegisters.
 */
#include "devices/FDC.h"

tFDC::tFDC() {
  for (auto& d : Drives) d = std::make_unique<tFDC_Drive>();
  tFDC::Reset();
}

tFDC::~tFDC() { tFDC::Reset(); }

// The qualified call runs the base master reset alone, even where a derived class overrides it.
void tFDC::Reset() {
  for (auto& d : Drives) d->Clear();
  tFDC::MasterReset();
}

void tFDC::MasterReset() {
  IrqRequest = false;
  Phase = 0;
}

void tFDC::DriveSelected(uint8_t Index) { CheckReady(Index); }

// DriveSelected is virtual, so a derived controller's override sees each drive on every poll.
void tFDC::Poll(uint64_t) {
  for (uint8_t i = 0; i < Drives.size(); ++i) DriveSelected(i);
}

int8_t tFDC::FindDrive(const std::string& FileName) const {
  auto upper = [](std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
  };
  // A name of only spaces and control characters is refused, because an empty drive has an empty
  // FileName and would match it.
  bool blank = true;
  for (char c : FileName) blank = blank && static_cast<unsigned char>(c) <= 0x20;
  if (blank) return -1;
  const std::string wanted = upper(FileName);
  for (size_t i = 0; i < Drives.size(); ++i)
    if (upper(Drives[i]->FileName) == wanted) return int8_t(i);
  return -1;
}

bool tFDC::CheckReady(uint8_t Index) {
  if (Index >= Drives.size()) return false;
  tFDC_Drive& d = *Drives[Index];
  // Ready is latched: IsReady is asked only until it says yes, and the drive itself drops the flag
  // on eject or a door change.
  if (!d.Ready) d.Ready = d.IsReady();
  return d.Ready;
}

uint32_t tFDC::ReadSector(uint8_t Drive, uint32_t Side, uint32_t Track, uint32_t Sector, uint8_t* Buffer) {
  // Sector 0 is refused since subtracting one would wrap around.
  if (!CheckReady(Drive) || Sector == 0) return 0;
  return Drives[Drive]->ReadSector(Side, Track, Sector - 1, Buffer);
}

uint32_t tFDC::WriteSector(uint8_t Drive, uint32_t Side, uint32_t Track, uint32_t Sector, const uint8_t* Buffer) {
  if (!CheckReady(Drive) || Sector == 0) return 0;
  return Drives[Drive]->WriteSector(Side, Track, Sector - 1, Buffer);
}

int64_t tFDC::TransferPosition(const tFDC_Drive& Drive, uint32_t Side, uint32_t Track, uint32_t Sector,
                               int32_t BytesLeft) {
  const int64_t track = Drive.TrackOffset(Side, Track);
  if (track < 0 || Sector == 0) return -1;
  // With 512-byte sectors, sector 3 and 112 bytes left, this is the track start + 1024 + 400.
  return track + int64_t(Sector - 1) * Drive.SectorSize + (int64_t(Drive.SectorSize) - BytesLeft);
}

void tFDC::TypeOneCommand(uint8_t V, uint8_t Data, uint32_t Tracks, HeadRegisters R, uint8_t StepOutAtTrack0) {
  constexpr uint8_t kSeekError = 0x10;
  R.Status &= ~0x01;
  Phase = 3;
  // Bits 4-6 pick the command; for the three step commands bit 4 makes no difference here.
  switch (V & 0x70) {
    case 0x00:  // restore
      R.StepDirection = -1;
      R.Track = 0;
      return;
    case 0x10:  // seek to the track in the data register
      if (Data >= Tracks) {
        R.Status = kSeekError;
        return;
      }
      // Seeking the current track counts as stepping in.
      R.StepDirection = Data >= R.Track ? 1 : -1;
      R.Track = Data;
      return;
    case 0x20:
    case 0x30:  // step in the last direction
      // On an 80-track disk a further step in from track 79 fails and leaves the track at 79.
      if ((R.Track == 0 && R.StepDirection < 0) || (R.Track + 1u == Tracks && R.StepDirection > 0))
        R.Status = kSeekError;
      else
        R.Track = uint8_t(R.Track + R.StepDirection);
      return;
    case 0x40:
    case 0x50:  // step in
      if (R.Track + 1u == Tracks) {
        R.Status = kSeekError;
        return;
      }
      ++R.Track;
      R.StepDirection = 1;
      return;
    default:  // step out
      if (R.Track == 0) {
        R.Status = StepOutAtTrack0;
        return;
      }
      --R.Track;
      R.StepDirection = -1;
      return;
  }
}

// Follows the seek's range and direction rules, but leaves Phase alone and touches the status only
// on error.
void tFDC::SetTrackRegister(uint8_t V, uint32_t Tracks, HeadRegisters R) {
  if (V >= Tracks) {
    R.Status = 0x10;
    return;
  }
  R.StepDirection = V >= R.Track ? 1 : -1;
  R.Track = V;
}
