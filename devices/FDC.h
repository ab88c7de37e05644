#pragma once
// The disk controller common to both chips: four drives, sector access for the BIOS disk
// services, drive readiness kept up to date by the run loop's poll, and the interrupt request
// the run loop hands to the machine's interrupt controller (it raises IrqLine when IrqRequest
// is set, then clears IrqRequest).

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "devices/FDC_Drive.h"

class tFDC {
 public:
  tFDC();
  virtual ~tFDC();
  tFDC(const tFDC&) = delete;
  tFDC& operator=(const tFDC&) = delete;

  virtual void DriveSelected(uint8_t Index);
  // Ejects every drive and resets the controller; only construction and destruction do.
  virtual void Reset();
  // The master-reset line, tied to the system reset: ends a transfer and clears what the
  // controller holds, while the drives keep their images.
  virtual void MasterReset();
  virtual void Poll(uint64_t Time);
  // Whether Poll would change nothing, asked before it without changing anything; false where
  // not known.
  virtual bool PollChangesNothing() const { return false; }

  tFDC_Drive* GetDrive(uint8_t N) { return N < Drives.size() ? Drives[N].get() : nullptr; }
  // The first drive holding the file (names compared upper-cased); -1 when none.
  int8_t FindDrive(const std::string& FileName) const;
  bool CheckReady(uint8_t Index);
  // Sector is 1-based, as the BIOS counts; the drive's own side order applies.
  uint32_t ReadSector(uint8_t Drive, uint32_t Side, uint32_t Track, uint32_t Sector, uint8_t* Buffer);
  uint32_t WriteSector(uint8_t Drive, uint32_t Side, uint32_t Track, uint32_t Sector, const uint8_t* Buffer);

  std::array<std::unique_ptr<tFDC_Drive>, 4> Drives;
  bool IrqRequest = false;
  int8_t IrqLine = -1;
  // 0 idle, 1 sector read, 2 sector write, 3 a type I command or drive change not yet seen
  // complete by a status read.
  uint8_t Phase = 0;

 protected:
  // Image position of the next byte of a transfer on Drive: BytesLeft of the sector (1-based)
  // remain. The drive's real geometry decides where a side lies; -1 off the disk.
  static int64_t TransferPosition(const tFDC_Drive& Drive, uint32_t Side, uint32_t Track, uint32_t Sector,
                                  int32_t BytesLeft);

  // The head-positioning registers both chips share.
  struct HeadRegisters {
    uint8_t& Track;
    int8_t& StepDirection;
    uint8_t& Status;
  };
  // Restore, seek (to Data), step, step in and step out on a disk of Tracks tracks. Errors
  // replace the status with 10h; StepOutAtTrack0 is what a step out at track 0 leaves there.
  void TypeOneCommand(uint8_t V, uint8_t Data, uint32_t Tracks, HeadRegisters R, uint8_t StepOutAtTrack0);
  // A track register write: 10h for a track the disk lacks.
  static void SetTrackRegister(uint8_t V, uint32_t Tracks, HeadRegisters R);
};
