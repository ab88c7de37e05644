#pragma once
// The three levels every PC video adapter shares: tVID (video memory, colour map and palettes,
// the decoded mode, the frame bitmap every adapter renders into, the state chunk framing),
// tVID_PC (the text-cursor blink timer on the CPU cycle count) and tVID_PC_STD (the standard
// PC register file with its attribute flip-flop and DAC, and the software mouse pointer drawn
// over the picture). The concrete adapters derive from tVID_PC_STD.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lumo/LumoBitmap.h"
#include "lumo/LumoCommon.h"
#include "platform/ByteStream.h"

// The mode an adapter decoded from its registers; stored byte for byte (28 bytes).
struct tVideoMode {
  static constexpr uint8_t kUndrawable = 127;  // a register combination no renderer draws

  uint8_t ModeId = 0;
  uint8_t Graphics = 0;
  uint16_t Columns = 0;
  uint16_t Rows = 0;
  uint16_t Width = 0;
  uint16_t Height = 0;
  uint32_t BytesPerRow = 0;   // from one text row to the next
  uint32_t BytesPerChar = 0;  // 2 in text modes
  uint32_t LinePitch = 0;     // from one pixel line to the next in graphics modes, 0 in text
  uint8_t CharWidth = 0;
  uint8_t CharHeight = 0;
  uint8_t BitsPerPixel = 0;
  uint8_t TextMode = 0;
  uint8_t CursorVisible = 0;
  uint8_t CursorBlinks = 0;

  static constexpr uint32_t kStoredSize = 28;
  template <class Io, class Self>
  static void Fields(Io& io, Self& m) {
    io(m.ModeId);
    io(m.Graphics);
    io(m.Columns);
    io(m.Rows);
    io(m.Width);
    io(m.Height);
    io(m.BytesPerRow);
    io(m.BytesPerChar);
    io(m.LinePitch);
    io(m.CharWidth);
    io(m.CharHeight);
    io(m.BitsPerPixel);
    io(m.TextMode);
    io(m.CursorVisible);
    io(m.CursorBlinks);
  }
};

class tVID {
 public:
  tVID();
  virtual ~tVID();

  virtual uint8_t CardKind() const { return 0; }                                              // 0
  // 1 is the constructor.
  virtual void FreeVideoMemory();                                                              // 2
  virtual void Reset();                                                                        // 3
  virtual bool SaveState(platform::ByteWriter& Stream);                                        // 4
  virtual bool LoadState(platform::ByteReader& Stream);                                        // 5
  // Prepares the frame bitmap (replacing it when it is not a 32-bit one); false: nothing to draw.
  virtual bool Render(std::unique_ptr<tLumoBitmap>& Bitmap, const uint8_t* FontLo, const uint8_t* FontHi);  // 6
  virtual void Tick(uint32_t, int64_t) {}                                           // 7
  virtual void SetClock(uint32_t CpuHz, uint32_t FrameValue, int64_t Time);                    // 8
  virtual void GetVMemInfo(uint32_t& MemorySize, uint32_t& WindowSize, uint32_t& WindowBase);  // 9
  virtual bool ReadVMem(uint32_t Address, uint8_t& Value);                                     // 10
  virtual bool WriteVMem(uint32_t Address, uint8_t Value);                                     // 11

  void GetColorEntry(uint8_t Index, uint8_t& MapByte, uint32_t& Color) const;
  void SetColorEntry(uint8_t Index, uint8_t MapByte, uint32_t Color);
  void SetGrayscale(bool Flag);
  // The memory size GetVMemInfo reports.
  uint32_t MemorySize();

  int8_t IrqLine = -1;
  uint8_t IrqRequest = 0;
  uint32_t CpuClock = 0;
  uint32_t FrameValue = 0;
  uint8_t Dirty = 0;
  std::vector<uint8_t> VideoMemory;
  uint8_t Grayscale = 0;
  uint8_t ColorMap[256];
  uint32_t Palette[256];
  tVideoMode Mode;
  uint32_t EffectivePalette[256] = {};

 protected:
  // The framing of every level's chunk: its tag and version 0.
  static void WriteChunkHead(platform::ByteWriter& Stream, const uint8_t (&Tag)[16]);
  static bool ReadChunkHead(platform::ByteReader& Stream, const uint8_t (&Tag)[16]);
  // A level's chunk whose fields one list walks: Walk(io) for saving and loading alike.
  template <class Walk>
  static bool AppendChunk(platform::ByteWriter& Stream, const uint8_t (&Tag)[16], Walk&& walk) {
    WriteChunkHead(Stream, Tag);
    walk(Stream);
    return Stream.ok();
  }
  template <class Walk>
  static bool ReadChunk(platform::ByteReader& Stream, const uint8_t (&Tag)[16], Walk&& walk) {
    if (!ReadChunkHead(Stream, Tag)) return false;
    walk(Stream);
    return Stream.ok();
  }
  // Each level reads its parents' chunks, then its own, into the object it is called on.
  bool ReadChunks(platform::ByteReader& Stream);
  // What a loaded adapter must satisfy before it is taken: its memory length its own, its mode
  // no larger than it can decode, its flags 0 or 1, its interrupt line none or 0-7.
  virtual bool StateFits();
  // The largest picture the adapter decodes (0 x 0 for the base levels, which decode none).
  virtual void GetMaxModeSize(uint16_t& Width, uint16_t& Height) const;
  // LoadState of every level: Read (the chunks, then StateFits) runs on a copy of the adapter,
  // which is taken only when it answers true, so a refused chunk leaves the adapter as it was.
  template <class Adapter, class Read>
  static bool LoadInCopy(Adapter& Self, Read&& read) {
    Adapter loaded(Self);
    if (!read(loaded)) return false;
    Self = loaded;
    return true;
  }
  static bool IsFlag(uint8_t Value) { return Value <= 1; }
  // Video memory offsets wrap inside the memory (its sizes are powers of two).
  uint8_t MemoryByte(uint32_t Offset) const { return VideoMemory[Offset & memoryMask_]; }
  uint32_t MemoryMask() const { return memoryMask_; }
  // Bitmap row of guest scan line Y in a picture Height lines high.
  static uint32_t* FrameRow(tLumoGDI32Bitmap& Frame, uint32_t Height, uint32_t Y) {
    return reinterpret_cast<uint32_t*>(Frame.Rows[Height - 1 - Y]);
  }

 private:
  void SetMemoryLength(size_t Length);
  template <class Io, class Self>
  static void HeadFields(Io& io, Self& v);
  template <class Io, class Self>
  static void ColourFields(Io& io, Self& v);
  uint32_t memoryMask_ = 0;
};

class tVID_PC : public tVID {
 public:
  tVID_PC();

  void Reset() override;
  bool SaveState(platform::ByteWriter& Stream) override;
  bool LoadState(platform::ByteReader& Stream) override;
  // Final, so that its query below answers for every adapter: the time before which Tick
  // changes nothing. Only Tick, a reset, the clock and a state load move it.
  void Tick(uint32_t Slice, int64_t Time) final;
  int64_t TickQuietUntil() const { return NextToggle; }
  void SetClock(uint32_t CpuHz, uint32_t FrameValue, int64_t Time) override;
  virtual void UpdateBlink(uint8_t NewPhase, int64_t Time);  // 12

  static constexpr int64_t kNever = INT64_MAX;

  float BlinkOnShare = 0.25f;
  float BlinkOffShare = 0.25f;
  int64_t NextToggle = -1;  // -1: the next Tick re-evaluates the phase
  uint8_t BlinkPhase = 0;   // 1: cursor shown

 protected:
  bool ReadChunks(platform::ByteReader& Stream);
  bool StateFits() override;

 private:
  template <class Io, class Self>
  static void Fields(Io& io, Self& v);
};

class tVID_PC_STD : public tVID_PC {
 public:
  static constexpr int kCrtcRegisters = 25;
  static constexpr int kSequencerRegisters = 5;
  static constexpr int kAttributeRegisters = 21;
  static constexpr int kGraphicsRegisters = 9;
  static constexpr int kMaskWords = 17;  // 16 rows of the graphics pointer, then the text pointer

  // Video mode ids of the CGA-compatible modes (the EGA and VGA decode 0-6 of them).
  enum : uint8_t {
    kText40Mono = 0,
    kText40 = 1,
    kText80Mono = 2,
    kText80 = 3,
    kGraphics320 = 4,
    kGraphics320Mono = 5,
    kGraphics640 = 6,
    kComposite160 = 7,
    kTandy160 = 8,
    kTandy320 = 9,
    kTandy640 = 10,
  };

  tVID_PC_STD();

  void Reset() override;
  bool SaveState(platform::ByteWriter& Stream) override;
  bool LoadState(platform::ByteReader& Stream) override;
  bool Render(std::unique_ptr<tLumoBitmap>& Bitmap, const uint8_t* FontLo, const uint8_t* FontHi) override;
  virtual uint8_t GetModeControl() { return ModeControl; }                             // 13
  virtual void SetModeControl(uint8_t Value) { StoreRegister(ModeControl, Value); }    // 14
  virtual uint8_t GetColorSelect() { return ColorSelect; }                             // 15
  virtual void SetColorSelect(uint8_t Value) { StoreRegister(ColorSelect, Value); }    // 16
  virtual uint8_t GetLightPenClear() { return LightPenClear; }                         // 17
  virtual void SetLightPenClear(uint8_t Value) { StoreRegister(LightPenClear, Value); }  // 18
  virtual uint8_t GetLightPenPreset() { return LightPenPreset; }                       // 19
  virtual void SetLightPenPreset(uint8_t Value) { StoreRegister(LightPenPreset, Value); }  // 20
  virtual void SetStatus(uint8_t Value) { StoreRegister(Status, Value); }              // 21
  virtual uint8_t GetMiscOutput() { return MiscOutput; }                               // 22
  virtual void SetMiscOutput(uint8_t Value) { StoreRegister(MiscOutput, Value); }      // 23
  virtual uint8_t GetVideoEnable() { return VideoEnable; }                             // 24
  virtual void SetVideoEnable(uint8_t Value) { StoreRegister(VideoEnable, Value); }    // 25
  virtual uint8_t GetCrtcIndex() { return CrtcIndex; }                                 // 26
  virtual void SetCrtcIndex(uint8_t Value) { CrtcIndex = Value; }                      // 27
  virtual uint8_t GetCrtcData() { return BankRead(Crtc, CrtcIndex); }                  // 28
  virtual void SetCrtcData(uint8_t Value) { BankWrite(Crtc, CrtcIndex, Value); }       // 29
  virtual uint8_t GetSequencerIndex() { return SequencerIndex; }                       // 30
  virtual void SetSequencerIndex(uint8_t Value) { SequencerIndex = Value; }            // 31
  virtual uint8_t GetSequencerData() { return BankRead(Sequencer, SequencerIndex); }   // 32
  virtual void SetSequencerData(uint8_t Value) { BankWrite(Sequencer, SequencerIndex, Value); }  // 33
  virtual uint8_t GetAttributeIndex() { return AttributeIndex; }                       // 34
  virtual void WriteAttributePort(uint8_t Value);                                      // 35
  virtual uint8_t GetAttributeData() { return BankRead(Attribute, AttributeIndex); }   // 36
  virtual void SetAttributeData(uint8_t Value) { BankWrite(Attribute, AttributeIndex, Value); }  // 37
  virtual uint8_t GetGraphicsIndex() { return GraphicsIndex; }                         // 38
  virtual void SetGraphicsIndex(uint8_t Value) { GraphicsIndex = Value; }              // 39
  virtual uint8_t GetGraphicsData() { return BankRead(Graphics, GraphicsIndex); }      // 40
  virtual void SetGraphicsData(uint8_t Value) { BankWrite(Graphics, GraphicsIndex, Value); }  // 41
  virtual uint8_t GetDacReadIndex() { return DacReadIndex; }                           // 42
  virtual void SetDacReadIndex(uint8_t Value);                                         // 43
  virtual uint8_t GetDacWriteIndex() { return DacWriteIndex; }                         // 44
  virtual void SetDacWriteIndex(uint8_t Value);                                        // 45
  virtual uint8_t ReadDacData();                                                       // 46
  virtual void WriteDacData(uint8_t Value);                                            // 47
  virtual bool SetPaletteEntry(uint8_t Index, uint8_t Red, uint8_t Green, uint8_t Blue);  // 48
  virtual uint8_t ReadStatus(int64_t Time);                                            // 49

  void ResetMousePointer();
  void ShowMousePointer(bool Flag);
  uint16_t GetScreenMaskWord(int Index) const { return Index < kMaskWords ? ScreenMask[Index] : 0xFFFF; }
  uint16_t GetCursorMaskWord(int Index) const { return Index < kMaskWords ? CursorMask[Index] : 0; }
  void SetScreenMaskWord(int Index, uint16_t Word);
  void SetCursorMaskWord(int Index, uint16_t Word);
  void SetMousePosition(const TPoint& Point);
  void SetMouseHotSpot(const TPoint& Point);

  // The video register file.
  uint8_t ModeControl = 0;
  uint8_t ColorSelect = 0;
  uint8_t LightPenClear = 0;
  uint8_t LightPenPreset = 0;
  uint8_t MiscOutput = 0;
  uint8_t VideoEnable = 0;
  uint8_t Status = 0;
  uint8_t CrtcIndex = 0;
  uint8_t Crtc[kCrtcRegisters] = {};
  uint8_t SequencerIndex = 0;
  uint8_t Sequencer[kSequencerRegisters] = {};
  uint8_t AttributeIndex = 0;
  uint8_t AttributeFlipFlop = 0;  // 0: the next 3C0h write is an index, 1: data
  uint8_t Attribute[kAttributeRegisters] = {};
  uint8_t GraphicsIndex = 0;
  uint8_t Graphics[kGraphicsRegisters] = {};
  uint8_t DacReadIndex = 0;
  uint8_t DacWriteIndex = 0;
  uint8_t DacReadCounter = 2;  // 2 red, 1 green, 0 blue
  uint8_t DacWriteCounter = 2;
  uint8_t Dac[256][3] = {};  // each entry blue, green, red
  uint32_t Reserved = 0;
  // The mouse pointer data.
  uint8_t PointerShown = 0;
  uint16_t ScreenMask[kMaskWords] = {};
  uint16_t CursorMask[kMaskWords] = {};
  TPoint PointerPosition;  // in pixels of the current mode's picture
  TPoint HotSpot;

 protected:
  bool ReadChunks(platform::ByteReader& Stream);
  bool StateFits() override;
  void StoreRegister(uint8_t& Register, uint8_t Value) {
    Register = Value;
    Dirty = 1;
  }
  template <size_t N>
  static uint8_t BankRead(const uint8_t (&Bank)[N], uint8_t Index) {
    return Index < N ? Bank[Index] : 0xFF;
  }
  template <size_t N>
  void BankWrite(uint8_t (&Bank)[N], uint8_t Index, uint8_t Value) {
    if (Index < N) Bank[Index] = Value;
    Dirty = 1;
  }
  // The text pointer's effect on the cell (Column, Row) of a text picture with CharWidth x
  // CharHeight cells: character and 4-bit colours as they are to be drawn.
  void PointerOverCell(uint32_t Column, uint32_t Row, uint8_t& Character, uint8_t& Foreground,
                       uint8_t& Background) const;
  // The graphics pointer over a drawn picture Width x Height.
  void DrawGraphicsPointer(tLumoGDI32Bitmap& Frame, uint32_t Width, uint32_t Height) const;

  // ---- The CGA-compatible side the CGA, EGA and VGA share ----------------------------------
  // The start address of CRTC 12 and 13.
  uint32_t StartAddress() const { return uint32_t{Crtc[12]} << 8 | Crtc[13]; }
  // A CGA mode control value decoded into the mode record (ids 0-10; Composite and Extension
  // are the CGA's options). The colour map and the cursor's visibility are left to the caller.
  void DecodeCgaMode(uint8_t Value, bool Composite, bool Extension);
  // The cursor's memory offset; false when the mode has no cells to place it in.
  bool CursorOffset(uint32_t& Offset) const;
  // A text cursor with sane lines inside the page at Start; CheckEnd: its end line must lie
  // inside the cell too.
  uint8_t TextCursorVisible(uint32_t Start, bool CheckEnd) const;
  struct TextStyle {
    bool ClearFirst;       // the frame is cleared before the cells are drawn
    bool Pointer;          // the text pointer marks its cell
    bool PlaceByTextArea;  // cells placed by the height of the text area, not of the picture
    bool LowerCursorEnd;   // a cursor end line past the cell ends at its last line
  };
  // Text cells from Start: character and attribute, rows without gap, 8 x 8 glyphs from the
  // font (none: nothing is drawn), the cursor while the blink phase is 1.
  void RenderText(tLumoGDI32Bitmap& Frame, const uint8_t* FontLo, const uint8_t* FontHi, uint32_t Start,
                  const TextStyle& Style);
  // Line y of the picture from bank y mod Banks, the banks 8 KB apart from Start; Bits a pixel,
  // the leftmost in the highest bits.
  template <int Bits>
  void RenderBanks(tLumoGDI32Bitmap& Frame, uint32_t Banks, uint32_t Start);
  // The background and the three colours of the 4-colour CGA graphics palette that the mode
  // control and colour select registers choose.
  void CgaGraphicsColours(uint8_t (&Colours)[4]) const;
  // Attribute registers 0-15 filled with the Default colours the current CGA-compatible mode
  // (ids 0-6) shows; other ids keep theirs.
  void LoadDefaultAttributes(uint8_t (*Default)(uint8_t));
  // The position of Time in a frame of a 50 Hz display; false below 50 Hz, where there is none.
  bool FramePosition(int64_t Time, int64_t& Position, int64_t& Frame) const;
  // The CGA's status bits: vertical retrace in the first half of a frame, display enable
  // following Countdown outside the first quarter; the result is stored.
  uint8_t CgaStatus(int64_t Time, uint8_t& Countdown);

 private:
  template <class Io, class Self>
  static void Fields(Io& io, Self& v);

  // What the last text picture left in the frame, so that the next one redraws only the cells
  // that changed (a cursor blink: the cursor's cell). It holds while the frame is the one drawn
  // into last, of the same size and place, and no other picture was drawn into it since.
  struct DrawnCell {
    uint64_t Glyph;  // the 8 lines of the glyph
    uint32_t Fore, Back;
    bool operator==(const DrawnCell&) const = default;
  };
  struct DrawnFrame {
    const tLumoGDI32Bitmap* Frame = nullptr;
    const uint8_t* Pixels = nullptr;
    int32_t Width = 0, Height = 0, Stride = 0;
    uint32_t Rows = 0, Columns = 0, PlaceHeight = 0;
    bool operator==(const DrawnFrame&) const = default;
  };
  // What the cells were drawn from besides their bytes: where this and the font's glyphs are
  // unchanged, a row whose bytes are unchanged holds the cells it holds (the cursor's aside).
  struct DrawnSource {
    uint32_t Start = 0;
    bool IntensityBackground = false;
    int64_t PointerColumn = -1, PointerRow = -1;  // the text pointer's cell, -1 when none
    uint16_t PointerScreen = 0, PointerCursor = 0;
    uint32_t Colours[16] = {};
    bool operator==(const DrawnSource&) const = default;
  };
  // Whether a row drawn last from the same source and font holds the same bytes now: its
  // cells can be left as they are. A row that wraps at the memory's end is never the same.
  bool RowUnchanged(uint32_t Row, uint32_t Columns, uint32_t Start) const;
  std::vector<DrawnCell> drawnCells_;
  std::vector<uint8_t> drawnBytes_;  // the character and attribute bytes of the cells, row by row
  uint8_t drawnFont_[2048] = {};     // the glyphs of characters 0-255 they were drawn with
  DrawnSource drawnSource_;
  DrawnFrame drawnFrame_;
  uint32_t cursorCell_ = UINT32_MAX;  // the cell the cursor was drawn over, or none
  bool textDrawnLast_ = false;        // the last Render drew a text picture whose cells are kept
  bool textKept_ = false;             // this Render may reuse them
};
