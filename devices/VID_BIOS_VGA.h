#pragma once
// The video BIOS of a PC whose adapter is the VGA: the EGA's services and register tables with
// the VGA's cursor lines and text colours, the 256-colour mode 13h with its pixel services, the
// DAC colour-register services, a font-information answer, page 13h besides pages 0-7, and an
// option-ROM header.

#include <cstdint>

#include "devices/VID_BIOS_EGA.h"

class tVID_BIOS_VGA : public tVID_BIOS_EGA {
 public:
  static constexpr uint8_t kModes = 0x14;  // modes 00h-13h
  static const tVideoModeRegisters* const kModeRegisters[kModes];

  uint8_t CardKind() const override { return 3; }
  void GetDescription(std::string& Text) const override;
  bool InstallVideoBios(tCPU_i8086& State, const uint8_t* Font) override;
  bool Int10Dispatch(tCPU_i8086& State, const uint8_t* FontLo, const uint8_t* FontHi) override;
  bool SetMode(tCPU_i8086& State, uint8_t Mode) override;
  // Every page start fits the 256 KB.
  bool SetActivePage(tCPU_i8086& State, uint8_t Page) override { return SharedSetActivePage(State, Page, 0x40000); }
  bool WritePixel(tCPU_i8086& State, uint8_t Page, uint16_t X, uint16_t Y, uint8_t Colour) override {
    return SharedWritePixel(State, Page, X, Y, Colour, true);
  }

  static const tVideoBiosMode* OwnSettings(uint8_t Mode);

 protected:
  uint8_t DisplayCode() const override { return 8; }
  bool PageAccepted(uint8_t Page) const override { return Page < 8 || Page == 0x13; }
  bool ServesMode13h() const override { return true; }

 private:
  // The DAC registers BL to BL + CX - 1 (at most 255), three bytes each at ES:DX on.
  static void TransferDacBlock(tCPU_i8086& State, bool Write);
};
