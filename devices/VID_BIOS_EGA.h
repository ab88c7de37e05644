#pragma once
// The video BIOS of a PC whose adapter is the EGA: the CGA-compatible services on the same
// modes, a mode set that programs every register (miscellaneous output, sequencer, CRTC,
// graphics and attribute controllers) from a table per mode, the palette-register services,
// and the configuration and display-combination queries.

#include <cstdint>

#include "devices/VID_BIOS.h"

// What a mode set writes, in the order it writes it.
struct tVideoModeRegisters {
  uint8_t MiscOutput;
  uint8_t Sequencer[5];
  uint8_t Crtc[25];
  uint8_t Graphics[9];
  uint8_t Attribute[20];
};

class tVID_BIOS_EGA : public CgaCompatibleVideoBios {
 public:
  static constexpr uint8_t kModes = 0x11;  // modes 00h-10h
  static const tVideoModeRegisters* const kModeRegisters[kModes];

  uint8_t CardKind() const override { return 2; }
  void GetDescription(std::string& Text) const override;
  bool Int10Dispatch(tCPU_i8086& State, const uint8_t* FontLo, const uint8_t* FontHi) override;
  bool SetMode(tCPU_i8086& State, uint8_t Mode) override;
  // The pixel's bits are always replaced: colour bit 7 flips nothing.
  bool WritePixel(tCPU_i8086& State, uint8_t Page, uint16_t X, uint16_t Y, uint8_t Colour) override {
    return SharedWritePixel(State, Page, X, Y, Colour, false);
  }

  // The mode control, colour select, columns, page size and fill of a mode; none for the modes
  // whose registers are programmed without them.
  static const tVideoBiosMode* OwnSettings(uint8_t Mode);

 protected:
  uint8_t DisplayCode() const override { return 4; }
  // The registers of a mode, the VGA first opening CRTC registers 0-7 (Unprotect).
  static void WriteModeRegisters(tCPU_i8086& State, const tVideoModeRegisters& Registers, bool Unprotect);
  // The CGA data area of a mode set and the rows - 1 cell (0040:0084) the EGA and VGA keep,
  // which programs read to size the screen once service 12h has answered.
  static void StoreEgaModeDataArea(tCPU_i8086& State, uint8_t Mode, const tVideoBiosMode& Entry);
  // The segment of the window graphics register 6 of the table selects.
  static uint16_t WindowSegment(const tVideoModeRegisters& Registers);
};
