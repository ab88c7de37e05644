#pragma once
// The video BIOS of a PC whose adapter is the CGA: the CGA mode table, a mode set from the CRTC
// parameter table that vector 1Dh points at (a guest that points the vector elsewhere supplies
// its own), and the CGA-compatible services.

#include <cstdint>

#include "devices/VID_BIOS.h"

class tVID_BIOS_CGA : public CgaCompatibleVideoBios {
 public:
  static constexpr uint8_t kModes = 0x0B;  // modes 00h-0Ah
  // Mode table by mode number; modes 07h-0Ah select the composite and Tandy-style modes.
  static const tVideoBiosMode kModeTable[kModes];

  uint8_t CardKind() const override { return 1; }
  void GetDescription(std::string& Text) const override;
  bool SetMode(tCPU_i8086& State, uint8_t Mode) override;

 protected:
  uint8_t DisplayCode() const override { return 2; }
};
