/*
 * Keeps a register set for two drives and moves sector data one byte per port access, with no
 * notion of time. A control write picks drive and side, a command checks them and arms BytesLeft
 * and Phase (1 read, 2 write, 0 idle), and the data register then walks through the sector until
 * the count runs out. Position turns the shared registers into an image offset, so its callers
 * first make sure that a drive is selected.
 */
#include "devices/FDC_POISK.h"

namespace {

enum : uint8_t {
  kBusy = 0x01,
  kDataRequest = 0x02,
  kTrack0 = 0x04,
  kRecordNotFound = 0x10,
  kWriteProtect = 0x40,
};

}  // namespace

tFDC_POISK::tFDC_POISK() { tFDC_POISK::Reset(); }

void tFDC_POISK::Reset() {
  tFDC::Reset();
  Drive = 0xFF;
  Side = 0;
  Control = Status = Track = Data = 0;
  Sector = 1;
  DriveFlags[0] = DriveFlags[1] = false;
  StepDirection = 0;
}

void tFDC_POISK::DriveSelected(uint8_t Index) {
  // A drive that is already ready is left alone, so clearing Ready is what forces a new check.
  if (Index == Drive && Index < Drives.size() && !Drives[Index]->Ready) CheckReady(Index);
}

void tFDC_POISK::Poll(uint64_t) { DriveSelected(Drive); }

void tFDC_POISK::WriteControl(uint8_t V) {
  Control = V;
  Status = 0;
  Phase = 0;
  uint8_t next = Drive;
  // Bit 0 wins over bit 1, neither bit keeps the drive, and the first write after a reset takes
  // drive 0 whatever its bits.
  if ((V & 0x01) || Drive == 0xFF)
    next = 0;
  else if (V & 0x02)
    next = 1;
  if (next != Drive) {
    Drive = next;
    Track = 0;
    Sector = 1;
    Side = 0;
    Drives[Drive]->Ready = false;
    DriveSelected(Drive);
  }
  // Set after the drive change, which zeroes Side: 12h with drive 0 current gives drive 1, side 1.
  Side = (V >> 4) & 1;
  DriveFlags[0] = V & 0x04;
  DriveFlags[1] = V & 0x08;
  if (V & 0x40) {
    Track = 0;
    Sector = 1;
    Status = kTrack0;
  }
}

void tFDC_POISK::WriteCommand(uint8_t V) {
  Status = 0;
  if (Drive == 0xFF) {
    Status = kRecordNotFound;
    return;
  }
  if (Drive > 1 || !Drives[Drive]->Ready) return;
  Command = V;
  tFDC_Drive& d = *Drives[Drive];
  if (V < 0x80) {
    TypeOneCommand(V, Data, d.Tracks, {Track, StepDirection, Status}, 0);
    if (!d.WriteEnabled) Status |= kWriteProtect;
    return;
  }
  if (V >= 0xC0) return;  // read address, read track, write track, force interrupt: not emulated
  const bool write = V >= 0xA0;
  if (Side >= d.Sides) {
    Status = kRecordNotFound;
  } else if (write && !d.WriteEnabled) {
    Status = kWriteProtect;
  } else {
    // With 512-byte sectors the count starts at 512, and the access that finds it at 1 ends the
    // phase.
    BytesLeft = int32_t(d.SectorSize);
    Phase = write ? 2 : 1;
  }
}

void tFDC_POISK::WriteTrackRegister(uint8_t V) {
  const tFDC_Drive* d = Current();
  SetTrackRegister(V, d == nullptr ? 0 : d->Tracks, {Track, StepDirection, Status});
}

void tFDC_POISK::WriteSectorRegister(uint8_t V) {
  const tFDC_Drive* d = Current();
  if (d == nullptr || V == 0 || V > d->SectorsPerTrack)
    Status = kRecordNotFound;
  else
    Sector = V;
}

int64_t tFDC_POISK::Position() const {
  const tFDC_Drive& d = *Drives[Drive];
  const int64_t at = TransferPosition(d, Side, Track, Sector, BytesLeft);
  return at >= 0 && at < int64_t(d.ImageSize()) ? at : -1;
}

uint8_t tFDC_POISK::ReadData() {
  if (Current() == nullptr || Phase == 0) return 0;
  if (Phase != 1) return Data;
  if (BytesLeft == 1) Phase = 0;
  const int64_t at = Position();
  if (at < 0) return 0;
  --BytesLeft;
  return Drives[Drive]->ReadByte(uint32_t(at));
}

void tFDC_POISK::WriteData(uint8_t V) {
  if (Current() == nullptr || Phase == 0) return;  // the data register is not written while idle
  if (Phase != 2) {
    Data = V;
    return;
  }
  if (BytesLeft == 1) Phase = 0;
  const int64_t at = Position();
  if (at < 0) return;
  Drives[Drive]->WriteByte(uint32_t(at), V);
  --BytesLeft;
}

uint8_t tFDC_POISK::DataRequest() const { return (Phase == 1 || (Phase == 2 && BytesLeft > 0)) ? 1 : 0; }

uint8_t tFDC_POISK::ReadStatus() const { return DataRequest() ? uint8_t(Status | kDataRequest) : Status; }

void tFDC_POISK::SetDriveFlag() {
  if (Drive <= 1) DriveFlags[Drive] = true;
}

// Active low: a set flag reads as 0, and with no drive selected the answer is 1.
uint8_t tFDC_POISK::ReadDriveFlag() const { return (Drive <= 1 && DriveFlags[Drive]) ? 0 : 1; }
