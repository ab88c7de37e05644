/*
 * Runs a register-level disk controller whose state advances as the guest accesses it. ReadStatus
 * is the hub: it refreshes the drive's readiness, steps Phase (0 idle, 1 read, 2 write, 3 type I)
 * and rebuilds the status bits, so even a status read changes state. The other register accesses,
 * apart from the control latch, call it first and give up on a drive that is not ready. Commands
 * arm SectorsLeft and BytesLeft, which AdvanceTransfer and the data register count down.
 */
#include "devices/FDC_WD279X.h"

#include <random>
#include <utility>

namespace {

enum : uint8_t {
  kBusy = 0x01,
  kDataRequest = 0x02,  // index while a type I command is pending
  kTrack0 = 0x04,
  kNotReady = 0x08,
  kRecordNotFound = 0x10,  // also seek error
  kHeadLoaded = 0x20,
  kWriteProtect = 0x40,
  kMotorOn = 0x80,
};

bool IsWriteCommand(uint8_t C) { return (C & 0xE0) == 0xA0 || C >= 0xF0; }

}  // namespace

tFDC_WD279X::tFDC_WD279X() : Random(std::minstd_rand(kDefaultSeed)) { tFDC_WD279X::Reset(); }

void tFDC_WD279X::Reset() {
  tFDC::Reset();
  tFDC_WD279X::MasterReset();
}

void tFDC_WD279X::MasterReset() {
  tFDC::MasterReset();
  Drive = 0xFF;
  Side = 0;
  StepDirection = 0;
  Control = Command = Status = Track = Data = 0;
  Sector = 1;
  SectorsLeft = 0;
  BytesLeft = 0;
  InterruptConditions = 0;
  ReadyLine = false;
  RecordNotFound = false;
}

void tFDC_WD279X::DriveSelected(uint8_t Index) {
  if (Index != Drive || Index >= Drives.size()) return;
  tFDC_Drive& d = *Drives[Index];
  if (!d.Ready) CheckReady(Index);
  // ReadyLine belongs to the controller, so after a drive change the new drive is compared with
  // the former one's last state.
  const bool wasReady = std::exchange(ReadyLine, d.Ready);
  // Bit 0 waits for not ready to ready, bit 1 for ready to not ready; each fires once.
  const uint8_t condition = d.Ready && !wasReady ? 0x01 : !d.Ready && wasReady ? 0x02 : 0;
  if (InterruptConditions & condition) {
    IrqRequest = true;
    InterruptConditions &= ~condition;
  }
}

void tFDC_WD279X::Poll(uint64_t) { DriveSelected(Drive); }

// The write-protect sensor shows in the type I status and refuses write commands.
bool tFDC_WD279X::WriteProtected() {
  tFDC_Drive* d = Current();
  return d != nullptr && d->Ready && !d->WriteEnabled;
}

uint8_t tFDC_WD279X::ReadStatus() {
  DriveSelected(Drive);
  switch (Phase) {
    case 1:
    case 2:
      if (SectorsLeft == 1 && BytesLeft == 0) {
        Phase = 0;
        Status = 0;
        return Status;
      }
      Status = uint8_t((Status | kBusy | kDataRequest) & ~(kTrack0 | kRecordNotFound | kHeadLoaded));
      break;
    case 0:
      Status = uint8_t((Status & ~(kBusy | kDataRequest | kTrack0 | kRecordNotFound)) | kHeadLoaded);
      if (RecordNotFound) Status |= kRecordNotFound;
      break;
    case 3:
      // A type I command reads busy once, then done.
      Status &= ~(kDataRequest | kTrack0);
      if (Status & kBusy) {
        Status = uint8_t((Status & ~kBusy) | kHeadLoaded);
        Phase = 0;
      } else {
        Status = uint8_t((Status | kBusy) & ~kHeadLoaded);
      }
      if (Track == 0) Status |= kTrack0;
      if (Sector == 1) Status |= kDataRequest;
      break;
    default:
      break;
  }
  Status &= ~(kNotReady | kMotorOn | kWriteProtect);
  if (Drive < Drives.size() && Drives[Drive]->Ready) {
    if (WriteProtected() && (Command < 0x80 || IsWriteCommand(Command))) Status |= kWriteProtect;
    return Status;
  }
  // No ready drive: the busy bit flickers, which guest software takes for an absent drive.
  Status |= kNotReady;
  if (Random() % 10 < 5)
    Status |= kBusy;
  else
    Status &= ~kBusy;
  return Status;
}

void tFDC_WD279X::WriteControl(uint8_t V) {
  Control = V;
  Phase = 0;
  RecordNotFound = false;
  uint8_t next = Drive;
  if ((V & 0x01) || Drive == 0xFF)
    next = 0;
  else if (V & 0x02)
    next = 1;
  else if (V & 0x04)
    next = 2;
  else if (V & 0x08)
    next = 3;
  if (next != Drive) {
    // Drive must change before DriveSelected, which ignores any other index. Clearing Ready forces
    // the check, and phase 3 with busy off makes a ready drive answer busy once, then done.
    Drive = next;
    Track = 0;
    Sector = 1;
    Side = 0;
    Status &= ~kBusy;
    Phase = 3;
    Drives[Drive]->Ready = false;
    DriveSelected(Drive);
  }
  Side = (V >> 4) & 1;
}

void tFDC_WD279X::WriteCommand(uint8_t V) {
  // Two reads carry a ready drive through the whole of phase 3. If the guest has already seen
  // busy, the first read ends the phase and the command runs; if not, the first read is busy and
  // the command is dropped, yet the phase is over for the next try.
  const uint8_t first = ReadStatus(), second = ReadStatus();
  if ((first & kBusy) || (second & kNotReady)) return;
  Command = V;
  RecordNotFound = false;
  if (V < 0x80)
    return TypeOneCommand(V, Data, Drives[Drive]->Tracks, {Track, StepDirection, Status}, kRecordNotFound);
  switch (V & 0xF0) {
    case 0x80: case 0x90: return StartTransfer(V, 1);
    case 0xA0: case 0xB0: return StartTransfer(V, 2);
    case 0xD0:
      // The low four bits replace the armed conditions: D8h requests an interrupt at once and
      // leaves none armed, D1h waits for the drive to become ready, and D0h disarms them all.
      InterruptConditions = V & 0x0F;
      if (InterruptConditions & 0x08) {
        IrqRequest = true;
        InterruptConditions &= ~0x08;
      }
      return;
    default:  // read address, read track, write track: not emulated
      return;
  }
}

void tFDC_WD279X::StartTransfer(uint8_t V, uint8_t TransferPhase) {
  tFDC_Drive& d = *Drives[Drive];
  if (Side >= d.Sides) {
    RecordNotFound = true;
    return;
  }
  if (TransferPhase == 2 && !d.WriteEnabled) return;  // refused; the status shows 40h
  // Bit 4 asks for the rest of the track: with 5 sectors and Sector at 3 that is 5 - 3 + 1 = 3
  // sectors, numbers 3, 4 and 5.
  SectorsLeft = (V & 0x10) ? uint8_t(d.SectorsPerTrack - Sector + 1) : 1;
  BytesLeft = int32_t(d.SectorSize);
  Phase = TransferPhase;
}

void tFDC_WD279X::WriteTrackRegister(uint8_t V) {
  const uint8_t first = ReadStatus(), second = ReadStatus();
  if ((first & kBusy) || (second & kNotReady)) return;
  SetTrackRegister(V, Drives[Drive]->Tracks, {Track, StepDirection, Status});
}

void tFDC_WD279X::WriteSectorRegister(uint8_t V) {
  const uint8_t first = ReadStatus(), second = ReadStatus();
  if ((first & kBusy) || (second & kNotReady)) return;
  if (V == 0 || V > Drives[Drive]->SectorsPerTrack)
    Status = kRecordNotFound;
  else
    Sector = V;
}

bool tFDC_WD279X::AdvanceTransfer() {
  // Callers test Phase before this call, so they still move the byte though the phase is already
  // idle.
  if (SectorsLeft == 1 && BytesLeft == 1) Phase = 0;  // the last byte moves now
  // A finished sector stays at 0 until another byte is asked for: with two 512-byte sectors,
  // access 513 takes SectorsLeft from 2 to 1, reloads 512 and steps Sector.
  if (BytesLeft == 0) {
    --SectorsLeft;
    BytesLeft = int32_t(Drives[Drive]->SectorSize);
    if (Sector < Drives[Drive]->SectorsPerTrack) ++Sector;
  }
  return SectorsLeft != 0;
}

uint8_t tFDC_WD279X::ReadData() {
  ReadStatus();
  if (ReadStatus() & kNotReady) return 0;
  if (Phase != 1) return Phase == 0 ? 0 : Data;
  if (!AdvanceTransfer()) return 0;
  const tFDC_Drive& d = *Drives[Drive];
  const int64_t at = TransferPosition(d, Side, Track, Sector, BytesLeft);
  // Counted even when the position is off the disk, so the transfer ends after the same number of
  // accesses.
  --BytesLeft;
  return at < 0 ? 0 : d.ReadByte(uint32_t(at));
}

void tFDC_WD279X::WriteData(uint8_t V) {
  if (ReadStatus() & kNotReady) return;
  if (Phase != 2) {
    Data = V;
    return;
  }
  if (!AdvanceTransfer()) {
    Phase = 0;
    return;
  }
  tFDC_Drive& d = *Drives[Drive];
  const int64_t at = TransferPosition(d, Side, Track, Sector, BytesLeft);
  if (at >= 0) d.WriteByte(uint32_t(at), V);
  --BytesLeft;
}
