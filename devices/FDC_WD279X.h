#pragma once
// The WD279x-style floppy controller of the Korvet family, register-level and without
// timing: command/status, track, sector and data registers plus the Korvet's control latch
// (drive select in bits 0-3, side in bit 4).

#include <cstdint>
#include <functional>

#include "devices/FDC.h"

// Source of the busy bit's flicker while no drive is ready; replaceable so runs repeat.
using FdcRandomSource = std::function<uint32_t()>;

class tFDC_WD279X : public tFDC {
 public:
  static constexpr uint32_t kDefaultSeed = 0x5EED;

  tFDC_WD279X();

  void DriveSelected(uint8_t Index) override;
  void Reset() override;
  // Only the selected drive is looked at: the poll asks it alone.
  void Poll(uint64_t Time) override;
  void MasterReset() override;

  uint8_t ReadStatus();
  void WriteCommand(uint8_t V);
  void WriteTrackRegister(uint8_t V);
  void WriteSectorRegister(uint8_t V);
  uint8_t ReadData();
  void WriteData(uint8_t V);
  void WriteControl(uint8_t V);

  void SetRandomSource(FdcRandomSource Source) { Random = std::move(Source); }

  uint8_t Control = 0;
  uint8_t Command = 0;
  uint8_t Status = 0;
  uint8_t Track = 0;   // track register
  uint8_t Sector = 1;  // sector register
  uint8_t Data = 0;    // data register
  uint8_t Drive = 0xFF;
  uint8_t Side = 0;
  int8_t StepDirection = 0;
  uint8_t SectorsLeft = 0;
  int32_t BytesLeft = 0;
  uint8_t InterruptConditions = 0;
  // The ready line as last seen: the ready conditions fire on its changes, not its level.
  bool ReadyLine = false;
  // A read or write command found no such side on the disk; shown as 10h until the next
  // command or control write.
  bool RecordNotFound = false;

 private:
  tFDC_Drive* Current() { return Drive < Drives.size() ? Drives[Drive].get() : nullptr; }
  bool WriteProtected();
  void StartTransfer(uint8_t V, uint8_t TransferPhase);
  // Moves to the next sector of a multi-sector transfer when the current one is done; false
  // when nothing is left to transfer.
  bool AdvanceTransfer();

  FdcRandomSource Random;
};
