#pragma once
// The floppy controller of the Poisk-1 and the PC machines at ports C0h-C6h: a WD-style
// register set with two drives, register-level and without timing.

#include <cstdint>

#include "devices/FDC.h"

// Final, so that the run loop's slice ends ask its poll query without a call.
class tFDC_POISK final : public tFDC {
 public:
  tFDC_POISK();

  void DriveSelected(uint8_t Index) override;
  void Reset() override;
  // Only the selected drive is looked at: the poll asks it alone.
  void Poll(uint64_t Time) override;
  // Nothing to do while the selected drive is ready (or none is).
  bool PollChangesNothing() const override { return Drive >= Drives.size() || Drives[Drive]->Ready; }

  uint8_t ReadStatus() const;  // C0h
  void WriteCommand(uint8_t V);
  void WriteTrackRegister(uint8_t V);   // C1h
  void WriteSectorRegister(uint8_t V);  // C2h
  uint8_t ReadData();                   // C3h
  void WriteData(uint8_t V);
  uint8_t DataRequest() const;  // C4h
  void WriteControl(uint8_t V);
  uint8_t ReadDriveFlag() const;  // C6h
  void SetDriveFlag();

  uint8_t Control = 0;
  uint8_t Status = 0;
  uint8_t Track = 0;
  uint8_t Sector = 1;
  uint8_t Data = 0;
  uint8_t Command = 0;
  bool DriveFlags[2] = {false, false};
  uint8_t Drive = 0xFF;
  uint8_t Side = 0;
  int8_t StepDirection = 0;
  int32_t BytesLeft = 0;

 private:
  tFDC_Drive* Current() const { return Drive < Drives.size() ? Drives[Drive].get() : nullptr; }
  // The image position of the next byte, or -1 when it lies off the disk or the image.
  int64_t Position() const;
};
