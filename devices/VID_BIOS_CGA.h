#pragma once
// The video BIOS of a PC whose adapter is the CGA: the CGA mode table and the CRTC parameter
// table that vector 1Dh points at (a guest that points the vector elsewhere supplies its own),
// and the CGA services over the shared bodies of tVID_BIOS_PC.

#include <cstdint>

#include "devices/VID_BIOS.h"

class tVID_BIOS_CGA : public tVID_BIOS_PC {
 public:
  static constexpr uint8_t kModes = 0x0B;  // modes 00h-0Ah
  // Mode table by mode number; modes 07h-0Ah select the composite and Tandy-style modes.
  static const tVideoBiosMode kModeTable[kModes];
  // Four rows of CRTC registers 0-15: 40x25 text, 80x25 text, graphics, and one no mode uses.
  static const uint8_t kCrtcParameters[64];
  static constexpr uint8_t kDisplayCode = 2;

  uint8_t CardKind() const override { return 1; }
  bool InstallVideoBios(tCPU_i8086& State, const uint8_t* Font) override;
  void GetDescription(std::string& Text) const override;
  bool IsPresent() const override { return true; }

  bool SetMode(tCPU_i8086& State, uint8_t Mode) override;
  bool GetVideoState(tCPU_i8086& State, uint8_t& Mode, uint8_t& Rows, uint8_t& Columns, uint8_t& ActivePage,
                     bool& Graphics) override {
    return SharedGetVideoState(State, Mode, Rows, Columns, ActivePage, Graphics);
  }
  bool SetCursorShape(tCPU_i8086& State, uint8_t Start, uint8_t End) override {
    return SharedSetCursorShape(State, Start, End);
  }
  bool SetCursorPos(tCPU_i8086& State, uint8_t Page, uint8_t Row, uint8_t Column) override {
    return SharedSetCursorPos(State, Page, Row, Column);
  }
  bool GetCursorPos(tCPU_i8086& State, uint8_t Page, uint8_t& Row, uint8_t& Column, uint8_t& Start,
                    uint8_t& End) override {
    return SharedGetCursorPos(State, Page, Row, Column, Start, End);
  }
  bool ReadCharAttr(tCPU_i8086& State, uint8_t Page, uint8_t Row, uint8_t Column, uint8_t& Character,
                    uint8_t* Attribute) override {
    return SharedReadCharAttr(State, Page, Row, Column, Character, Attribute);
  }
  bool WriteChar(tCPU_i8086& State, uint8_t Page, uint8_t Row, uint8_t Column, uint8_t Character,
                 std::optional<uint8_t> Attribute, uint16_t Count, const uint8_t* FontLo,
                 const uint8_t* FontHi) override {
    return SharedWriteChar(State, Page, Row, Column, Character, Attribute, Count, FontLo, FontHi);
  }
  bool ScrollWindow(tCPU_i8086& State, uint8_t Page, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
                    int32_t Lines, uint8_t FillCharacter, std::optional<uint8_t> FillAttribute) override {
    return SharedScrollWindow(State, Page, Left, Top, Right, Bottom, Lines, FillCharacter, FillAttribute);
  }
  // Every page must end inside the first 16 KB.
  bool SetActivePage(tCPU_i8086& State, uint8_t Page) override { return SharedSetActivePage(State, Page, 0x4000); }
  bool SetPalette(tCPU_i8086& State, uint8_t Value) override { return SharedSetPalette(State, Value); }
  bool SetBackground(tCPU_i8086& State, uint8_t Value) override { return SharedSetBackground(State, Value); }
  bool WritePixel(tCPU_i8086& State, uint8_t Page, uint16_t X, uint16_t Y, uint8_t Colour) override {
    return SharedWritePixel(State, Page, X, Y, Colour, true);
  }
  bool ReadPixel(tCPU_i8086& State, uint8_t Page, uint16_t X, uint16_t Y, uint8_t& Colour) override {
    return SharedReadPixel(State, Page, X, Y, Colour);
  }
};
