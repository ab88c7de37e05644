// The PC BIOS disk services (INT 13h and INT 40h): whole sectors of the drives' images moved
// to and from guest memory, without the controller's ports. Drives 0 and 1 are the floppies
// A and B (DL 00h, 01h), drives 2 and 3 the hard disks C and D (DL 80h, 81h).

#include <cstring>
#include <vector>

#include "machines/EmuKorvet_PC.h"

namespace {

constexpr uint8_t kOk = 0x00, kFailed = 0x01, kFixedDiskType = 0x03;

bool IsHardDisk(uint8_t Drive) { return Drive >= 2; }

// The drive of DL; none for a number the BIOS does not know.
bool DriveOf(uint8_t DL, uint8_t& Drive) {
  switch (DL) {
    case 0x00:
    case 0x01: Drive = DL; return true;
    case 0x80:
    case 0x81: Drive = uint8_t(DL - 0x80 + 2); return true;
    default: return false;
  }
}

uint32_t CylinderOf(const tCPU_i8086& State) { return (RegLow(State.ECX) & 0xC0u) << 2 | RegHigh(State.ECX); }
uint32_t SectorOf(const tCPU_i8086& State) { return RegLow(State.ECX) & 0x3Fu; }

// The floppy's type as function 08h reports it in BL.
uint8_t FloppyType(const tFDC_Drive& Drive) {
  if (Drive.Tracks == 40) return 0x01;
  if (Drive.SectorsPerTrack == 15) return 0x02;
  if (Drive.SectorsPerTrack == 18) return 0x04;
  return 0x03;
}

}  // namespace

bool tMemory_PCXT::BiosDisk(tCPU_i8086& State, uint8_t*) {
  uint8_t drive = 0;
  if (DriveOf(RegLow(State.EDX), drive) && FDC->GetDrive(drive)->IsReady())
    DiskFunction(State, drive);
  else
    SetRegHigh(State.EAX, kFailed);
  const uint8_t status = RegHigh(State.EAX);
  // A hard disk's type code (function 15h) is an answer, not a failure.
  DiskStatus = status == kFixedDiskType ? kOk : status;
  State.EFLAGS = DiskStatus != kOk ? State.EFLAGS | kX86_CF : State.EFLAGS & ~kX86_CF;
  return true;
}

void tMemory_PCXT::DiskFunction(tCPU_i8086& State, uint8_t Drive) {
  const bool hard = IsHardDisk(Drive);
  const tFDC_Drive& d = *FDC->GetDrive(Drive);
  uint8_t status = kFailed;
  switch (RegHigh(State.EAX)) {
    case 0x00: status = kOk; break;
    case 0x01: status = DiskStatus; break;
    case 0x02:
    case 0x03: return DiskTransfer(State, Drive, RegHigh(State.EAX) == 0x03);
    case 0x04:
    case 0x05: status = kOk; break;
    case 0x08: return DiskParameters(State, Drive);
    case 0x09:
    case 0x0D:
    case 0x10:
    case 0x11:
    case 0x14: status = hard ? kOk : kFailed; break;
    case 0x0A:
    case 0x0B:
      if (hard) return DiskTransfer(State, Drive, RegHigh(State.EAX) == 0x0B);
      break;
    case 0x0C:
      if (hard) return DiskSeek(State, Drive);
      break;
    case 0x15:
      if (!hard) break;
      status = kFixedDiskType;
      SetRegLow(State.EAX, 0x00);
      {
        const uint32_t sectors = d.Sides * d.Tracks * d.SectorsPerTrack;
        SetRegWord(State.ECX, uint16_t(sectors >> 16));
        SetRegWord(State.EDX, uint16_t(sectors));
      }
      break;
    default: break;
  }
  SetRegHigh(State.EAX, status);
}

void tMemory_PCXT::DiskTransfer(tCPU_i8086& State, uint8_t Drive, bool Write) {
  MoveSectors(State, Drive, Write, CylinderOf(State), RegHigh(State.EDX), SectorOf(State));
}

// Sector by sector, the offset wrapping inside ES: a sector lying in plain RAM as one block,
// any other through the guest's memory map byte by byte. Hard disks go on at the next head and
// cylinder; a floppy's transfer ends at its track's end.
void tMemory_PCXT::MoveSectors(tCPU_i8086& State, uint8_t Drive, bool Write, uint32_t Cylinder, uint32_t Head,
                               uint32_t Sector) {
  uint32_t cylinder = Cylinder, head = Head, sector = Sector;
  const tFDC_Drive& d = *FDC->GetDrive(Drive);
  const GuestBus bus(State);
  const uint16_t segment = RegWord(State.ES);
  uint16_t offset = RegWord(State.EBX);
  std::vector<uint8_t> buffer;
  SetRegHigh(State.EAX, kFailed);
  for (uint32_t n = RegLow(State.EAX); n > 0; --n) {
    if (IsHardDisk(Drive) && sector > d.SectorsPerTrack) {
      sector = 1;
      if (++head >= d.Sides) head = 0, ++cylinder;
    }
    const uint32_t size = Write ? FDC->WriteSector(Drive, head, cylinder, sector, nullptr)
                                : FDC->ReadSector(Drive, head, cylinder, sector, nullptr);
    if (size == 0) return;
    buffer.resize(size);
    uint8_t* const plain = offset + size <= 0x10000u ? PlainRam(bus.Linear(segment, offset), size) : nullptr;
    if (Write) {
      if (plain) std::memcpy(buffer.data(), plain, size);
      else for (uint32_t k = 0; k < size; ++k) buffer[k] = bus.Byte(segment, offset + k);
      if (FDC->WriteSector(Drive, head, cylinder, sector, buffer.data()) < size) return;
    } else {
      if (FDC->ReadSector(Drive, head, cylinder, sector, buffer.data()) < size) return;
      if (plain) std::memcpy(plain, buffer.data(), size);
      else for (uint32_t k = 0; k < size; ++k) bus.SetByte(segment, offset + k, buffer[k]);
    }
    offset = uint16_t(offset + size);
    ++sector;
  }
  SetRegHigh(State.EAX, kOk);
}

// The geometry in the BIOS's packing; floppies also name their type and the diskette table.
void tMemory_PCXT::DiskParameters(tCPU_i8086& State, uint8_t Drive) {
  const tFDC_Drive& d = *FDC->GetDrive(Drive);
  const uint32_t lastTrack = d.Tracks - 1;
  SetRegHigh(State.EAX, kOk);
  SetRegWord(State.EBX, 0x0000);
  SetRegHigh(State.ECX, uint8_t(lastTrack));
  SetRegLow(State.ECX, uint8_t((lastTrack & 0x300) >> 2 | (d.SectorsPerTrack & 0x3F)));
  SetRegHigh(State.EDX, uint8_t(d.Sides - 1));
  SetRegLow(State.EDX, 0x02);
  if (IsHardDisk(Drive)) return;
  const GuestBus bus(State);
  SetRegLow(State.EBX, FloppyType(d));
  SetRegWord(State.EDI, bus.Word(0, 0x1E * 4));
  SetRegWord(State.ES, bus.Word(0, 0x1E * 4 + 2));
}

void tMemory_PCXT::DiskSeek(tCPU_i8086& State, uint8_t Drive) {
  const tFDC_Drive& d = *FDC->GetDrive(Drive);
  const uint32_t sector = SectorOf(State);
  const bool inside = CylinderOf(State) < d.Tracks && sector >= 1 && sector <= d.SectorsPerTrack;
  SetRegHigh(State.EAX, inside ? kOk : kFailed);
}
