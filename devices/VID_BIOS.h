#pragma once
// The video BIOS the PC machines run in place of a video ROM: stateless objects that serve
// INT 10h on the guest side only. They read and write the guest's registers in the x86 state
// record and reach guest memory and the adapter's ports only through the record's callback
// table, so every register they program passes the machine's port map as a guest OUT would;
// what they keep between calls lives in the BIOS data area and the adapter's registers.
//
// tVID_BIOS_PC is the INT 10h dispatcher with the teletype; its services answer false. The
// card classes fill the services; the bodies the CGA, EGA and VGA services share (cursor,
// pages, characters, scrolling, palette, the CGA pixel layout, the mode set's data area) are
// protected members here, so each card class picks them without deriving from another card.

#include <cstdint>
#include <optional>
#include <string>

#include "cpu/CPU_I8086.h"

// The registers' bytes and words as INT 10h reads and writes them in place.
inline uint8_t RegLow(uint32_t Reg) { return static_cast<uint8_t>(Reg); }
inline uint8_t RegHigh(uint32_t Reg) { return static_cast<uint8_t>(Reg >> 8); }
inline uint16_t RegWord(uint32_t Reg) { return static_cast<uint16_t>(Reg); }
inline void SetRegLow(uint32_t& Reg, uint8_t V) { Reg = (Reg & ~0xFFu) | V; }
inline void SetRegHigh(uint32_t& Reg, uint8_t V) { Reg = (Reg & ~0xFF00u) | uint32_t{V} << 8; }
inline void SetRegWord(uint32_t& Reg, uint16_t V) { Reg = (Reg & ~0xFFFFu) | V; }

// The guest as the video BIOS reaches it: memory and ports through the record's callback table.
class GuestBus {
 public:
  explicit GuestBus(tCPU_i8086& State) : state_(&State.Head), table_(*State.Head.Callbacks) {}

  uint32_t Linear(uint32_t Segment, uint32_t Offset) const { return table_.LinearAddress(Segment, Offset); }
  uint8_t Byte(uint32_t Segment, uint32_t Offset) const { return LinearByte(Linear(Segment, Offset & 0xFFFF)); }
  uint16_t Word(uint32_t Segment, uint32_t Offset) const { return table_.ReadSegWord(state_, Segment, Offset & 0xFFFF); }
  void SetByte(uint32_t Segment, uint32_t Offset, uint8_t V) const {
    table_.WriteSegByte(state_, Segment, Offset & 0xFFFF, V);
  }
  void SetWord(uint32_t Segment, uint32_t Offset, uint16_t V) const {
    table_.WriteSegWord(state_, Segment, Offset & 0xFFFF, V);
  }
  uint8_t LinearByte(uint32_t Address) const { return table_.ReadByte(state_, Address); }
  void SetLinearByte(uint32_t Address, uint8_t V) const { table_.WriteByte(state_, Address, V); }
  uint8_t In(uint16_t Port) const { return table_.PortIn(state_, Port); }
  void Out(uint16_t Port, uint8_t V) const { table_.PortOut(state_, Port, V); }

 private:
  tCPU_StateHead* state_;
  tCPU_Callbacks& table_;
};

// The BIOS data-area cells of the video BIOS (segment 0040h).
namespace bda {
constexpr uint16_t kSegment = 0x0040;
constexpr uint16_t kMode = 0x49;
constexpr uint16_t kColumns = 0x4A;
constexpr uint16_t kPageSize = 0x4C;
constexpr uint16_t kPageStart = 0x4E;
constexpr uint16_t kCursor = 0x50;  // eight words, low byte column, high byte row
constexpr uint16_t kCursorEnd = 0x60;
constexpr uint16_t kCursorStart = 0x61;
constexpr uint16_t kActivePage = 0x62;
constexpr uint16_t kCrtcPort = 0x63;
constexpr uint16_t kModeControl = 0x65;
constexpr uint16_t kColorSelect = 0x66;
constexpr uint16_t kLastRow = 0x84;  // rows - 1
constexpr uint16_t kVideoOptions = 0x87;
constexpr uint16_t kDisplayCode = 0x8A;
}  // namespace bda

// One row of a mode table: the mode control and colour select values, columns, page size in
// bytes (a multiple of 1024; the data area keeps it modulo 65536) and the attribute of cleared
// video memory.
struct tVideoBiosMode {
  uint8_t ModeControl;
  uint8_t ColorSelect;
  uint8_t Columns;
  uint32_t PageSize;
  uint8_t Fill;
};

class tVID_BIOS {
 public:
  virtual ~tVID_BIOS() = default;

  virtual uint8_t CardKind() const { return 0; }  // 0
  // 1 is the constructor. Font: the 2,048-byte 8x8 character set whose upper half is installed.
  virtual bool InstallVideoBios(tCPU_i8086&, const uint8_t*) { return false; }  // 2
  virtual void GetDescription(std::string& Text) const { Text.clear(); }      // 3
  virtual bool IsPresent() const { return false; }                             // 4
};

class tVID_BIOS_PC : public tVID_BIOS {
 public:
  static constexpr int kRows = 25;
  static constexpr uint16_t kVideoSegment = 0xB800;
  static constexpr uint16_t kGraphicsSegment = 0xA000;

  virtual bool Int10Dispatch(tCPU_i8086& State, const uint8_t* FontLo, const uint8_t* FontHi);  // 5
  virtual bool SetMode(tCPU_i8086&, uint8_t) { return false; }                                  // 6
  virtual bool GetVideoState(tCPU_i8086&, uint8_t&, uint8_t&, uint8_t&, uint8_t&, bool&) { return false; }  // 7
  virtual bool SetCursorShape(tCPU_i8086&, uint8_t, uint8_t) { return false; }                  // 8
  virtual bool SetCursorPos(tCPU_i8086&, uint8_t, uint8_t, uint8_t) { return false; }           // 9
  virtual bool GetCursorPos(tCPU_i8086&, uint8_t, uint8_t&, uint8_t&, uint8_t&, uint8_t&) { return false; }  // 10
  // Attribute: when given, also read.
  virtual bool ReadCharAttr(tCPU_i8086&, uint8_t, uint8_t, uint8_t, uint8_t&, uint8_t*) { return false; }  // 11
  // Attribute: none keeps what the cells hold (in graphics modes: the default colours).
  virtual bool WriteChar(tCPU_i8086&, uint8_t, uint8_t, uint8_t, uint8_t, std::optional<uint8_t>, uint16_t,
                         const uint8_t*, const uint8_t*) {
    return false;
  }  // 12
  // Lines < 0 moves the window's contents up, > 0 down, 0 clears the window.
  virtual bool ScrollWindow(tCPU_i8086&, uint8_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t,
                            std::optional<uint8_t>) {
    return false;
  }  // 13
  virtual bool SetActivePage(tCPU_i8086&, uint8_t) { return false; }                  // 14
  virtual bool SetPalette(tCPU_i8086&, uint8_t) { return false; }                     // 15
  virtual bool SetBackground(tCPU_i8086&, uint8_t) { return false; }                  // 16
  virtual bool WritePixel(tCPU_i8086&, uint8_t, uint16_t, uint16_t, uint8_t) { return false; }   // 17
  virtual bool ReadPixel(tCPU_i8086&, uint8_t, uint16_t, uint16_t, uint8_t&) { return false; }   // 18

 protected:
  // Teletype output of AL (service 0Eh).
  bool Teletype(tCPU_i8086& State, const uint8_t* FontLo, const uint8_t* FontHi);
  static void Beep() {}  // no sound is made

  // ---- Bodies the card classes share --------------------------------------------------------
  // The page numbers a card's services accept.
  virtual bool PageAccepted(uint8_t Page) const { return Page < 8; }
  // The pixel services also serve mode 13h, a byte a pixel at A000h.
  virtual bool ServesMode13h() const { return false; }

  // Mode set: the colour select, mode control and light-pen clear ports of a mode, its
  // data-area cells, and the clear of Words words at Segment:0000.
  static void WriteCgaModePorts(tCPU_i8086& State, const tVideoBiosMode& Entry);
  static void StoreModeDataArea(tCPU_i8086& State, uint8_t Mode, const tVideoBiosMode& Entry);
  static void ClearVideoWords(tCPU_i8086& State, uint16_t Segment, uint32_t Words, uint8_t Fill);
  // Installation: a 64-byte CRTC parameter table at F000:F0A4 behind vector 1Dh, and the
  // upper glyph half of Font (bit-reversed, the guest's font format) at C000:0410 behind 1Fh.
  static void InstallCrtcTable(tCPU_i8086& State, const uint8_t (&Table)[64]);
  static void InstallUpperGlyphs(tCPU_i8086& State, const uint8_t* Font);

  bool SharedGetVideoState(tCPU_i8086& State, uint8_t& Mode, uint8_t& Rows, uint8_t& Columns, uint8_t& ActivePage,
                           bool& Graphics);
  bool SharedSetCursorShape(tCPU_i8086& State, uint8_t Start, uint8_t End);
  bool SharedSetCursorPos(tCPU_i8086& State, uint8_t Page, uint8_t Row, uint8_t Column);
  bool SharedGetCursorPos(tCPU_i8086& State, uint8_t Page, uint8_t& Row, uint8_t& Column, uint8_t& Start,
                          uint8_t& End);
  bool SharedReadCharAttr(tCPU_i8086& State, uint8_t Page, uint8_t Row, uint8_t Column, uint8_t& Character,
                          uint8_t* Attribute);
  bool SharedWriteChar(tCPU_i8086& State, uint8_t Page, uint8_t Row, uint8_t Column, uint8_t Character,
                       std::optional<uint8_t> Attribute, uint16_t Count, const uint8_t* FontLo,
                       const uint8_t* FontHi);
  bool SharedScrollWindow(tCPU_i8086& State, uint8_t Page, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
                          int32_t Lines, uint8_t FillCharacter, std::optional<uint8_t> FillAttribute);
  // Limit: the end of the memory a page must lie in (4000h on the CGA).
  bool SharedSetActivePage(tCPU_i8086& State, uint8_t Page, int32_t Limit);
  bool SharedSetPalette(tCPU_i8086& State, uint8_t Value);
  bool SharedSetBackground(tCPU_i8086& State, uint8_t Value);
  // Pixels of the CGA layout (modes 04h-06h at B800h); ExclusiveOr: colour bit 7 flips bits.
  bool SharedWritePixel(tCPU_i8086& State, uint8_t Page, uint16_t X, uint16_t Y, uint8_t Colour, bool ExclusiveOr);
  bool SharedReadPixel(tCPU_i8086& State, uint8_t Page, uint16_t X, uint16_t Y, uint8_t& Colour);

 private:
  struct PixelPlace {
    uint32_t Address;
    uint8_t Shift;
    uint8_t Mask;  // the pixel's bits in place
    bool Flips;    // colour bit 7 may flip the bits (the CGA layout)
  };
  bool LocateCgaPixel(tCPU_i8086& State, uint8_t Page, uint16_t X, uint16_t Y, PixelPlace& Place);
  bool WriteGraphicsChar(tCPU_i8086& State, uint8_t Row, uint8_t Column, uint8_t Character,
                         std::optional<uint8_t> Attribute, uint16_t Count, const uint8_t* FontLo,
                         const uint8_t* FontHi);
};

// The services the CGA, EGA and VGA answer alike, over the shared bodies: the CGA's test of
// pages and of page starts (inside the first 16 KB), the exclusive or of colour bit 7, and the
// installation of the CRTC parameter table, the display code, the upper glyph half and mode 03h.
// The card classes derive from it and replace what differs.
class CgaCompatibleVideoBios : public tVID_BIOS_PC {
 public:
  // Four rows of CRTC registers 0-15: 40x25 text, 80x25 text, graphics, and one no mode uses.
  static const uint8_t kCrtcParameters[64];

  bool InstallVideoBios(tCPU_i8086& State, const uint8_t* Font) override;
  bool IsPresent() const override { return true; }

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
  bool SetActivePage(tCPU_i8086& State, uint8_t Page) override { return SharedSetActivePage(State, Page, 0x4000); }
  bool SetPalette(tCPU_i8086& State, uint8_t Value) override { return SharedSetPalette(State, Value); }
  bool SetBackground(tCPU_i8086& State, uint8_t Value) override { return SharedSetBackground(State, Value); }
  bool WritePixel(tCPU_i8086& State, uint8_t Page, uint16_t X, uint16_t Y, uint8_t Colour) override {
    return SharedWritePixel(State, Page, X, Y, Colour, true);
  }
  bool ReadPixel(tCPU_i8086& State, uint8_t Page, uint16_t X, uint16_t Y, uint8_t& Colour) override {
    return SharedReadPixel(State, Page, X, Y, Colour);
  }

 protected:
  // The display code 0040:008A holds after the installation.
  virtual uint8_t DisplayCode() const = 0;
};
