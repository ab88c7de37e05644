/*
 * Emulates a VGA card on top of tVID_PC_STD: register writes become decoded fields, the processor
 * reaches 256 KB of video memory through a movable window, and Render draws that memory. The
 * register setters pass the raw value to the base class and derive sizes, masks and shifts from
 * it. Those that change the picture's shape then run ClassifyMode, which condenses the state into
 * Mode.ModeId. Memory access, palette defaults and drawing all branch on that id, so it has to be
 * current before they run. Planar memory is kept as groups of four bytes, one per plane, so a
 * single 32-bit operation handles all four planes.
 */
#include "devices/VID_VGA.h"

#include <algorithm>
#include <array>

namespace {

// AppendChunk and ReadChunk are both given these bytes, so the writer and the reader of a state
// must keep agreeing on them.
constexpr uint8_t kTagVGA[16] = {0x3B, 0x17, 0xDF, 0xA5, 0x4C, 0xC0, 0x43, 0xBA,
                                 0x86, 0x3A, 0x85, 0xA3, 0x7F, 0x52, 0x90, 0x98};

struct Window {
  uint32_t Base, Size;
  uint8_t Kind;
};
// The windows of graphics register 6 bits 2-3.
constexpr Window kWindows[4] = {{0xA0000, 0x20000, 1}, {0xA0000, 0x10000, 2}, {0xB0000, 0x8000, 0}, {0xB8000, 0x8000, 0}};
// This is a row number in kWindows, as SetWindow expects, and not a Kind: row 1 has Kind 2.
constexpr uint8_t kWindow64K = 1;

using Rgb = std::array<uint8_t, 3>;

// The first ring of the 256-colour default: its first nine colours as the card shows them (blue
// towards magenta, then towards red); every later colour is the one eight places before with its
// components turned round, red taking blue's value, green red's and blue green's.
constexpr std::array<Rgb, 24> FirstRing() {
  std::array<Rgb, 24> ring{{{1, 0, 246}, {64, 0, 246}, {123, 1, 247}, {186, 1, 247}, {248, 3, 248},
                            {248, 1, 184}, {248, 2, 122}, {248, 1, 63}, {248, 2, 1}}};
  // Entry 9 comes from entry 1, {64, 0, 246}, and becomes {246, 64, 0}. The loop must run upwards,
  // because from entry 17 on it reads entries it has itself filled in.
  for (size_t j = 9; j < ring.size(); ++j) ring[j] = {ring[j - 8][2], ring[j - 8][0], ring[j - 8][1]};
  return ring;
}

constexpr std::array<Rgb, 256> MakeDefaultVgaColors() {
  std::array<Rgb, 256> c{};
  constexpr uint8_t kCga[16][3] = {{0, 0, 0},     {0, 0, 168},    {0, 168, 0},    {0, 168, 168},
                                   {168, 0, 0},   {168, 0, 168},  {168, 84, 0},   {168, 168, 168},
                                   {84, 84, 84},  {84, 84, 252},  {84, 252, 84},  {84, 252, 252},
                                   {252, 84, 84}, {252, 84, 252}, {252, 252, 84}, {252, 252, 252}};
  // These levels are a table because their steps are uneven: 20 at the start, 12 in the darker
  // part, 28 at the end.
  constexpr uint8_t kGrey[16] = {0, 20, 32, 44, 56, 68, 80, 96, 112, 128, 144, 160, 180, 200, 224, 252};
  for (int i = 0; i < 16; ++i) {
    c[i] = {kCga[i][0], kCga[i][1], kCga[i][2]};
    c[16 + i] = {kGrey[i], kGrey[i], kGrey[i]};
  }
  // Three brightness groups (their brightest level), each a saturated, a half-saturated and a
  // pale ring: the first ring's levels lifted onto a floor of 0, a half and five sevenths.
  constexpr uint32_t kBrightest[3] = {248, 111, 63};
  constexpr std::array<Rgb, 24> kRing = FirstRing();
  // The rings follow the sixteen colours and sixteen greys: 3 groups of 3 rings of 24 make 216
  // entries, so at ends at 248.
  int at = 32;
  for (uint32_t top : kBrightest) {
    // For a top of 111 the three floors are 0, 55 and 79; the integer division rounds down.
    for (uint32_t floor : {0u, top / 2, top * 5 / 7}) {
      for (const Rgb& e : kRing) {
        Rgb& v = c[at++];
        // Scales a component from 0-248 to the range between floor and top; adding 124, half the
        // divisor, rounds to the nearest level. With top 111 and floor 55, 0 gives 55, 64 gives 69
        // and 248 gives 111.
        for (int k = 0; k < 3; ++k) v[k] = uint8_t(floor + (e[k] * (top - floor) + 124) / 248);
      }
    }
  }
  return c;  // 248-255 stay black
}

// Evaluated at compile time, so an index that runs past the table in the builder stops the build.
constexpr std::array<Rgb, 256> kDefaultVgaColors = MakeDefaultVgaColors();

// The cast drops what the left shift pushes above bit 7: 81h turned by 1 gives C0h. N must stay
// within 0-7, since a count above 8 would make the left shift negative.
uint8_t RotateRight(uint8_t V, uint8_t N) { return N == 0 ? V : uint8_t(V >> N | V << (8 - N)); }

}  // namespace

uint32_t Ega350Color(uint8_t V) {
  // The low bit of a colour adds 170 and its high bit 85. 14h has bits 2 and 4 set, which gives
  // red 170, green 85 and blue 0. Bits 6 and 7 are ignored, so the colours repeat every 64 values.
  auto level = [V](int Low, int High) { return uint8_t(170 * ((V >> Low) & 1) + 85 * ((V >> High) & 1)); };
  return RGBToQuad(level(2, 5), level(1, 4), level(0, 3));
}

uint32_t DefaultVgaColor(uint8_t Index) {
  const Rgb& c = kDefaultVgaColors[Index];
  return RGBToQuad(c[0], c[1], c[2]);
}

tVID_VGA::tVID_VGA() { tVID_VGA::Reset(); }

void tVID_VGA::Reset() {
  tVID_PC_STD::Reset();
  InitPalette();
  MemoryDisabled = 0;
  PlaneWriteMask = 0x000000FF;
  Sequencer4Flags[0] = 1, Sequencer4Flags[1] = 0, Sequencer4Flags[2] = 1;
  Crtc17Flags[0] = 1, Crtc17Flags[1] = 0, Crtc17Flags[2] = 1;
  // No picture line can equal FFFFh, so there is no split until a program sets one.
  LineCompare = 0xFFFF;
  StartCopy = CursorCopy = 0;
  Sequencer1Flag = 0;
  SetWindow(0);
  SetModeControl(0);
  StatusCountdown = 0;
  DoubleScan = 0;
  AddressMode = 1;
  RotateCount = 0;
  BitMask = 0xFFFFFFFF;
}

// Overwrites Palette and Dac together with the defaults of the current mode, so Mode.ModeId must
// be set before the call.
void tVID_VGA::InitPalette() {
  for (int i = 0; i < 256; ++i) {
    const auto v = uint8_t(i);
    const uint32_t c = Mode.ModeId == kPlanar350 ? Ega350Color(v) : Mode.ModeId == kChained256 ? DefaultVgaColor(v)
                                                                                                : EgaColor(v);
    Palette[i] = c;
    // The DAC holds the colour's components in six bits, stored blue, green, red.
    for (int k = 0; k < 3; ++k) Dac[i][k] = uint8_t((c >> (8 * k)) & 0xFF) >> 2;
  }
}

uint8_t tVID_VGA::DefaultVgaAttribute(uint8_t C) { return C == 6 ? 0x0E : C < 8 ? C : uint8_t(C + 8); }

// The 256-colour modes use pixel values directly as palette indexes. They return before Reload is
// looked at, so the attribute registers keep their contents there.
void tVID_VGA::UpdatePaletteMap(bool Reload) {
  Dirty = 1;
  if (Mode.ModeId == kChained256 || Mode.ModeId == kUnchained256) {
    for (int i = 0; i < 256; ++i) ColorMap[i] = uint8_t(i);
    return;
  }
  // Mode control and colour select writes ask for the defaults. An attribute write passes false,
  // or the value just written would be replaced at once.
  if (Reload) LoadDefaultAttributes(DefaultVgaAttribute);
  for (int i = 0; i < 16; ++i) ColorMap[i] = Attribute[i] & 0x3F;
}

void tVID_VGA::GetVMemInfo(uint32_t& MemorySize, uint32_t& Size, uint32_t& Base) {
  MemorySize = kMemorySize;
  Size = WindowSize;
  Base = WindowBase;
}

void tVID_VGA::SetWindow(uint8_t Select) {
  const Window& w = kWindows[Select & 3];
  WindowBase = w.Base;
  WindowSize = w.Size;
  WindowKind = w.Kind;
}

// Decides whether processor accesses go through the latch and the plane logic. The chained
// 256-colour mode is left out because its memory is addressed as plain bytes.
bool tVID_VGA::Planar() const {
  const uint8_t id = Mode.ModeId;
  return id == kPlanar || id == kPlanar640 || id == kPlanar350 || id == kUnchained256;
}

// Works from the column count, size, colour depth, graphics flag and window, so callers update
// those first. A combination that matches no case stays kUndrawable, for which Render draws
// nothing of its own.
void tVID_VGA::ClassifyMode() {
  const uint8_t old = Mode.ModeId;
  tVideoMode& m = Mode;
  uint8_t id = tVideoMode::kUndrawable;
  PlaneStep = 1;
  // Eight bits a pixel overrides the window chosen through graphics register 6, and this has to
  // happen before the window is tested below.
  if (m.BitsPerPixel == 8) SetWindow(kWindow64K);
  if (WindowBase == 0xB8000) {
    if (m.Columns == 40) id = m.Graphics ? kGraphics320 : kText40;
    if (m.Columns == 80) id = m.Graphics ? kGraphics640 : kText80;
  } else if (WindowBase == 0xA0000 && m.Graphics) {
    if (m.BitsPerPixel == 8) {
      id = (Sequencer[4] & 6) == 6 ? kUnchained256 : kChained256;
    } else if (m.Width == 320) {
      id = kPlanar;
    } else if (m.Height == 350) {
      id = kPlanar350;
    } else if (m.Width == 640 && m.Height == 200) {
      id = kPlanar640;
    } else if (m.BitsPerPixel == 4) {
      // Other 16-colour sizes such as 640x480 end here. One id is enough for them because
      // RenderPlanar takes its dimensions from Mode.
      id = kPlanar;
    }
    // Render multiplies the start address by PlaneStep: a planar start of 8000 counts groups and
    // so begins at byte 32000.
    if (id != kChained256 && id != tVideoMode::kUndrawable) PlaneStep = 4;
  }
  // Stored ahead of the palette calls, which choose their colours by this id.
  m.ModeId = id;
  // 19 and 147 count as one mode: unchaining keeps the colours.
  if ((id & 0x7F) != (old & 0x7F)) {
    UpdatePaletteMap(false);
    InitPalette();
  }
}

void tVID_VGA::SetModeControl(uint8_t Value) {
  tVID_PC_STD::SetModeControl(Value);
  DecodeCgaMode(Value, false, false);
  Mode.CursorVisible = CursorVisible();
  UpdatePaletteMap(true);
}

void tVID_VGA::SetColorSelect(uint8_t Value) {
  tVID_PC_STD::SetColorSelect(Value);
  UpdatePaletteMap(true);
}

void tVID_VGA::SetMiscOutput(uint8_t Value) {
  tVID_PC_STD::SetMiscOutput(Value);
  MemoryDisabled = (Value & 0x02) ? 0 : 1;
}

void tVID_VGA::SetColumns() {
  tVideoMode& m = Mode;
  m.Columns = uint16_t(Crtc[1] + 1);
  // At eight bits a pixel the register counts two units for every eight pixels: a value of 79
  // gives 80, halved to 40 columns and 320 pixels.
  if (m.BitsPerPixel == 8) m.Columns /= 2;
  m.Width = uint16_t(m.CharWidth * m.Columns);
  m.BytesPerRow = uint32_t{m.Columns} * m.BytesPerChar;
}

// Vertical display end, halved by double scanning or an even number of scan lines a row; the
// line compare of its three registers.
void tVID_VGA::SetGeometry() {
  tVideoMode& m = Mode;
  const uint8_t c7 = Crtc[7], c9 = Crtc[9];
  // Bits 1 and 6 of register 7 supply bits 8 and 9 of the display end. With 1Fh there and 8Fh in
  // register 12h the result is 18Fh + 1 = 400 lines.
  const uint32_t h = (((c7 & 0x02) << 7) | Crtc[0x12] | ((c7 & 0x40) << 3)) + 1;
  const bool halved = (c9 & 0x80) || ((c9 & 0x0F) + 1) % 2 == 0;
  m.Height = uint16_t(halved ? h / 2 : h);
  // Text is measured in halved lines too: 400 lines of 16-line characters become 200, which at a
  // CharHeight of 8 are 25 rows.
  m.Rows = uint16_t(m.Height / m.CharHeight);
  LineCompare = uint16_t(((c7 & 0x10) << 4) | Crtc[0x18] | ((c9 & 0x40) << 3));
  // An odd register 9 means an even number of lines a row, so this flag is set exactly when the
  // height was halved, and SplitLine halves the line compare to match.
  DoubleScan = (c9 & 0x80) ? 1 : (c9 & 1);
}

void tVID_VGA::SetAddressMode() {
  AddressMode = (Crtc[0x14] & 0x20) ? 2 : (Crtc[0x17] & 0x40) ? 0 : 1;
  // The register counts units of 2, 4 or 8: a value of 40 gives a pitch of 80 in byte mode and 320
  // in double word mode.
  Mode.LinePitch = uint32_t{Crtc[0x13]} * (2u << AddressMode);
}

void tVID_VGA::SetCrtcData(uint8_t Value) {
  const uint8_t r = CrtcIndex;
  // Protection of registers 0-7 leaves only the line compare's bit 8 in register 7 writable.
  if (r < 8 && (Crtc[0x11] & 0x80)) Value = r == 7 ? uint8_t((Crtc[7] & ~0x10) | (Value & 0x10)) : Crtc[r];
  // Stores the value first, because the helpers called below read the Crtc array and not Value.
  tVID_PC_STD::SetCrtcData(Value);
  switch (r) {
    case 0x01:
      SetColumns();
      ClassifyMode();
      break;
    // Registers 7 and 9 hold high bits of the line compare as well as height settings, so a write
    // to any of these four recomputes both.
    case 0x07: case 0x09: case 0x12: case 0x18:
      SetGeometry();
      ClassifyMode();
      break;
    case 0x08:
      PresetRowScan = Crtc[8] & 0x1F;
      BytePanning = (Crtc[8] >> 5) & 3;
      break;
    case 0x0C: case 0x0D: StartCopy = uint16_t(Crtc[12] << 8 | Crtc[13]); break;
    case 0x0E: case 0x0F: CursorCopy = uint16_t(Crtc[14] << 8 | Crtc[15]); break;
    case 0x11: return;
    case 0x13: Mode.LinePitch = uint32_t{Crtc[0x13]} * (2u << AddressMode); break;
    case 0x14: SetAddressMode(); break;
    case 0x17:
      Crtc17Flags[0] = (Value & 1) ? 0 : 1;
      Crtc17Flags[1] = (Value & 2) ? 0 : 1;
      Crtc17Flags[2] = (Value & 4) ? 2 : 1;
      SetAddressMode();
      ClassifyMode();
      break;
    default: break;
  }
  Mode.CursorVisible = CursorVisible();
}

// A classification this write runs still sees the register's previous value.
void tVID_VGA::SetSequencerData(uint8_t Value) {
  switch (SequencerIndex) {
    case 1:
      Sequencer1Flag = (Value & 1) ? 0 : 1;
      ClassifyMode();
      break;
    // The four plane bits are widened to whole-byte masks, which lets WriteVMem select planes with
    // one AND.
    case 2: PlaneWriteMask = kVgaTables.LaneMask[Value & 0x0F]; break;
    case 4:
      Sequencer4Flags[0] = (Value & 1) ? 0 : 1;
      Sequencer4Flags[1] = (Value >> 1) & 1;
      Sequencer4Flags[2] = (Value & 4) ? 0 : 1;
      ClassifyMode();
      break;
    default: break;
  }
  tVID_PC_STD::SetSequencerData(Value);
}

void tVID_VGA::SetAttributeData(uint8_t Value) {
  tVID_PC_STD::SetAttributeData(Value);
  if (AttributeIndex < 16) UpdatePaletteMap(false);
  if (AttributeIndex == 0x13) PixelPanning = Value & 7;
}

void tVID_VGA::SetGraphicsData(uint8_t Value) {
  tVID_PC_STD::SetGraphicsData(Value);
  const tVgaTables& t = kVgaTables;
  switch (GraphicsIndex) {
    case 0: SetReset = t.LaneMask[Value & 0x0F]; break;
    case 1: SetResetEnable = t.LaneMask[Value & 0x0F]; break;
    case 2: ColorCompare = Value & 0x0F; break;
    case 3:
      RotateCount = Value & 7;
      LogicalFunction = (Value >> 3) & 3;
      break;
    case 4: ReadMapShift = uint8_t((Value & 3) * 8); break;
    case 5: {
      WriteMode = Value & 3;
      ReadMode = (Value >> 3) & 1;
      const uint8_t bits = (Value & 0x40) ? 8 : 4;
      if (bits != Mode.BitsPerPixel) {
        Mode.BitsPerPixel = bits;
        // The column count depends on the colour depth, so it is recomputed before the mode is
        // classified: 80 columns become 40 on going to eight bits.
        SetColumns();
        ClassifyMode();
      }
      break;
    }
    case 6:
      Mode.Graphics = Value & 1;
      SetWindow((Value >> 2) & 3);
      ClassifyMode();
      break;
    case 7: ColorDontCare = Value & 0x0F; break;
    case 8: BitMask = t.ByteReplicate[Value]; break;
    default: break;
  }
}

// Planar and unchained modes: window offset n is group n; groups past the 256 KB read FFh and
// take no writes. Every other mode: plain bytes.
bool tVID_VGA::ReadVMem(uint32_t Address, uint8_t& Value) {
  // For an address below the window the subtraction wraps; the next line rejects it before n is
  // used.
  const uint32_t n = Address - WindowBase;
  if (Address < WindowBase || n >= WindowSize) return false;
  if (!Planar()) {
    Value = VideoMemory[n];
  } else if (n >= kGroups) {
    Value = 0xFF;
  } else {
    // Every planar read inside the memory refills the latch, in either read mode. Later writes
    // combine with it, so the read matters even to a program that discards Value.
    Latch = ReadGroup(&VideoMemory[4 * n]);
    Value = ReadMode ? PlanarCompare(Latch, ColorCompare, ColorDontCare) : uint8_t(Latch >> ReadMapShift);
  }
  return true;
}

bool tVID_VGA::WriteVMem(uint32_t Address, uint8_t Value) {
  const uint32_t n = Address - WindowBase;
  if (Address < WindowBase || n >= WindowSize) return false;
  if (!Planar()) {
    VideoMemory[n] = Value;
    Dirty = 1;
    return true;
  }
  // Reported as handled although nothing is stored. Only the 128 KB window reaches this far, since
  // there are 65536 groups.
  if (n >= kGroups) return true;
  const tVgaTables& t = kVgaTables;
  uint8_t* at = &VideoMemory[4 * n];
  const uint32_t p = PlaneWriteMask;
  uint32_t r = 0;
  switch (WriteMode) {
    case 1:
      // Copies the latch and ignores Value: a read at the source followed by a write at the target
      // moves four bytes at once.
      WriteGroup(at, (ReadGroup(at) & ~p) | (Latch & p));
      Dirty = 1;
      return true;
    case 0: {
      const uint32_t d = t.ByteReplicate[RotateRight(Value, RotateCount)];
      // Planes enabled in SetResetEnable take their data from SetReset, the others from the
      // rotated value.
      r = PlanarLogic((d & ~SetResetEnable) | (SetReset & SetResetEnable), BitMask, Latch, LogicalFunction);
      break;
    }
    case 2: r = PlanarLogic(t.LaneMask[Value & 0x0F], BitMask, Latch, LogicalFunction); break;
    default:
      // Here the rotated value only narrows the bit mask, and the data is SetReset for all planes,
      // whatever SetResetEnable holds.
      r = PlanarLogic(SetReset, t.ByteReplicate[RotateRight(Value, RotateCount)] & BitMask, Latch, LogicalFunction);
      break;
  }
  // Planes not selected for writing keep what memory holds now, not what the latch holds.
  WriteGroup(at, (ReadGroup(at) & ~p) | (r & p));
  Dirty = 1;
  return true;
}

// The line the split screen starts at, in lines of the picture.
uint16_t tVID_VGA::SplitLine() const {
  // A line compare of 399 becomes 199. The inner cast makes FFFFh wrap to 0, so the result is
  // FFFFh again and the no-split value survives the halving.
  return DoubleScan ? uint16_t((uint16_t(LineCompare + 1) >> 1) - 1) : LineCompare;
}

bool tVID_VGA::Render(std::unique_ptr<tLumoBitmap>& Bitmap, const uint8_t* FontLo, const uint8_t* FontHi) {
  if (!tVID_PC_STD::Render(Bitmap, FontLo, FontHi)) return false;
  // The cast is unchecked: the bitmap must be a tLumoGDI32Bitmap once the base class call has
  // returned.
  auto& frame = static_cast<tLumoGDI32Bitmap&>(*Bitmap);
  const uint32_t start = StartAddress() * PlaneStep;
  switch (Mode.ModeId) {
    case kText40Mono: case kText40: case kText80Mono: case kText80:
      RenderText(frame, FontLo, FontHi, start, {false, true, true, false});
      return true;
    case kGraphics320: case kGraphics320Mono: RenderBanks<2>(frame, 2, start); break;
    case kGraphics640: RenderBanks<1>(frame, 2, start); break;
    case kPlanar: case kPlanar640: case kPlanar350: RenderPlanar(frame, start); break;
    case kChained256: case kUnchained256: Render256(frame, start); break;
    default: return true;
  }
  DrawGraphicsPointer(frame, Mode.Width, Mode.Height);
  return true;
}

// Start and the line pitch count groups of four bytes; the split line restarts at the start of
// the memory; the picture ends at the first line whose groups lie past the memory.
void tVID_VGA::RenderPlanar(tLumoGDI32Bitmap& Frame, uint32_t Start) {
  // Each group covers eight pixels, so this limit keeps the drawing inside the picture's width.
  const uint32_t columns = std::min<uint32_t>(Mode.Columns, Mode.Width / 8u);
  const uint16_t split = SplitLine();
  uint64_t p = Start;
  for (uint32_t y = 0; y < Mode.Height; ++y, p += 4ull * Mode.LinePitch) {
    if (y == split) p = 0;
    if (p + 4ull * columns > kMemorySize) break;
    DrawPlanarGroups(FrameRow(Frame, Mode.Height, y), &VideoMemory[p], columns, EffectivePalette);
  }
}

// One byte a pixel, lines a power-of-two multiple of the pitch apart and at least the width
// (chained and unchained memory alike hold pixel x of a line at byte x). A pitch of 0 draws
// nothing.
void tVID_VGA::Render256(tLumoGDI32Bitmap& Frame, uint32_t Start) {
  // Doubling a step of 0 would never reach the width, and the second loop below would not end.
  if (Mode.LinePitch == 0) return;
  // For a width of 320, a pitch of 80 is doubled to 320, while 1024 is halved to 256 and then
  // doubled to 512.
  uint64_t step = Mode.LinePitch;
  while (step > Mode.Width) step /= 2;
  while (step < Mode.Width) step *= 2;
  const uint16_t split = SplitLine();
  uint64_t p = Start;
  for (uint32_t y = 0; y < Mode.Height; ++y, p += step) {
    if (y == split) p = 0;
    // The step is at least the width by now, so this test also covers each pixel read from the
    // line.
    if (p + step > kMemorySize) break;
    uint32_t* line = FrameRow(Frame, Mode.Height, y);
    const uint8_t* bytes = &VideoMemory[p];
    for (uint32_t x = 0; x < Mode.Width; ++x) line[x] = EffectivePalette[bytes[x]];
  }
}

// Saving and loading share this list, so they cannot drift apart. Its order and the field types
// define the chunk's layout; inserting or moving a field changes how existing states are read.
template <class Io, class Self>
void tVID_VGA::Fields(Io& io, Self& v) {
  io(v.Latch);
  io(v.MemoryDisabled);
  io(v.PlaneWriteMask);
  io(v.Sequencer4Flags);
  io(v.Crtc17Flags);
  io(v.LineCompare);
  io(v.StartCopy);
  io(v.CursorCopy);
  io(v.Sequencer1Flag);
  io(v.WindowBase);
  io(v.WindowSize);
  io(v.WindowKind);
  io(v.PlaneStep);
  io(v.StatusCountdown);
  io(v.DoubleScan);
  io(v.AddressMode);
  io(v.ReservedVga);
  io(v.PixelPanning);
  io(v.PresetRowScan);
  io(v.BytePanning);
  io(v.RotateCount);
  io(v.LogicalFunction);
  io(v.BitMask);
  io(v.SetReset);
  io(v.SetResetEnable);
  io(v.WriteMode);
  io(v.ReadMode);
  io(v.ReadMapShift);
  io(v.ColorDontCare);
  io(v.ColorCompare);
}

bool tVID_VGA::SaveState(platform::ByteWriter& Stream) {
  return tVID_PC_STD::SaveState(Stream) && AppendChunk(Stream, kTagVGA, [this](auto& io) { Fields(io, *this); });
}

bool tVID_VGA::ReadChunks(platform::ByteReader& Stream) {
  return tVID_PC_STD::ReadChunks(Stream) && ReadChunk(Stream, kTagVGA, [this](auto& io) { Fields(io, *this); });
}

bool tVID_VGA::LoadState(platform::ByteReader& Stream) {
  // StateFits runs only after both classes' chunks have been read, because it checks values from
  // the two together.
  return LoadInCopy(*this, [&](tVID_VGA& a) { return a.ReadChunks(Stream) && a.StateFits(); });
}

// Memory is reached and the planes are combined by these values: each must be one the
// registers can give.
bool tVID_VGA::StateFits() {
  // Base, size and kind must come from the same row, since WindowSize is what bounds the index
  // into VideoMemory.
  const bool window = std::any_of(std::begin(kWindows), std::end(kWindows), [this](const Window& w) {
    return w.Base == WindowBase && w.Size == WindowSize && w.Kind == WindowKind;
  });
  // The limits protect later arithmetic: ReadMapShift above 24 would shift past the last plane,
  // RotateCount above 8 would give a negative shift, and CharHeight is a divisor in SetGeometry.
  return tVID_PC_STD::StateFits() && Mode.CharWidth == 8 && Mode.CharHeight == 8 && window &&
         (PlaneStep == 1 || PlaneStep == 4) && AddressMode <= 2 && ReadMapShift % 8 == 0 && ReadMapShift <= 24 &&
         WriteMode <= 3 && ReadMode <= 1 && LogicalFunction <= 3 && RotateCount <= 7 && ColorCompare <= 0x0F &&
         ColorDontCare <= 0x0F;
}

void tVID_VGA::GetMaxModeSize(uint16_t& Width, uint16_t& Height) const {
  Width = kMaxWidth;
  Height = kMaxHeight;
}
