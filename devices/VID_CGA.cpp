#include "devices/VID_CGA.h"

#include <algorithm>

namespace {

constexpr uint8_t kTagCGA[16] = {0x83, 0x29, 0xD7, 0x5F, 0xB6, 0x62, 0x48, 0x3F,
                                 0x8A, 0x25, 0xF3, 0x02, 0x6F, 0x75, 0x20, 0x9F};

// Entries 0-15: the sixteen RGBI colours; 16-31: the artefact colours of the composite mode.
constexpr uint8_t kCgaPalette[32][3] = {
    {0, 0, 0},       {0, 0, 168},     {0, 168, 0},     {0, 168, 168},   {168, 0, 0},     {168, 0, 168},
    {168, 84, 0},    {168, 168, 168}, {84, 84, 84},    {84, 84, 252},   {84, 252, 84},   {84, 252, 252},
    {252, 84, 84},   {252, 84, 252},  {252, 252, 84},  {252, 252, 252}, {0, 0, 0},       {0, 107, 0},
    {0, 0, 255},     {22, 152, 252},  {173, 0, 0},     {128, 128, 128}, {255, 0, 255},   {180, 165, 255},
    {74, 90, 2},     {44, 200, 4},    {90, 82, 82},    {99, 242, 168},  {232, 100, 4},   {200, 216, 24},
    {255, 66, 198},  {255, 255, 255}};

constexpr uint8_t kModeHighRes = 0x01;
constexpr uint8_t kModeGraphics = 0x02;
constexpr uint8_t kModeBurstOff = 0x04;
constexpr uint8_t kModeHighResGraphics = 0x10;
constexpr uint8_t kModeBackgroundIntensity = 0x20;  // set: attribute bit 7 is not a background bit
constexpr uint8_t kModeTandyExtension = 0x80;
constexpr uint8_t kColorPalette1 = 0x20;
constexpr uint8_t kColorTandyExtension = 0x80;

}  // namespace

tVID_CGA::tVID_CGA() { tVID_CGA::Reset(); }

void tVID_CGA::Reset() {
  tVID_PC_STD::Reset();
  InitCgaPalette();
  StatusCountdown = 0;
}

void tVID_CGA::InitCgaPalette() {
  for (int i = 0; i < 32; ++i) Palette[i] = RGBToQuad(kCgaPalette[i][0], kCgaPalette[i][1], kCgaPalette[i][2]);
}

void tVID_CGA::GetVMemInfo(uint32_t& MemorySize, uint32_t& WindowSize, uint32_t& WindowBase) {
  MemorySize = Tandy ? kTandyMemorySize : kMemorySize;
  WindowSize = kWindowSize;
  WindowBase = kWindowBase;
}

// Without the extension the 16 KB are seen twice in the window; a Tandy flag switched on since
// the last reset finds only the memory there is.
bool tVID_CGA::ReadVMem(uint32_t Address, uint8_t& Value) {
  if (Address - kWindowBase >= kWindowSize) return false;
  Value = MemoryByte(Address - kWindowBase);
  return true;
}

bool tVID_CGA::WriteVMem(uint32_t Address, uint8_t Value) {
  if (Address - kWindowBase >= kWindowSize) return false;
  VideoMemory[(Address - kWindowBase) & MemoryMask()] = Value;
  Dirty = 1;
  return true;
}

void tVID_CGA::SetModeControl(uint8_t Value) {
  tVID_PC_STD::SetModeControl(Value);
  DecodeMode(Value);
}

void tVID_CGA::SetColorSelect(uint8_t Value) {
  tVID_PC_STD::SetColorSelect(Value);
  UpdatePaletteMap();
}

uint8_t tVID_CGA::GetCrtcData() { return CrtcIndex > 17 ? 0xFF : tVID_PC_STD::GetCrtcData(); }

void tVID_CGA::SetCrtcData(uint8_t Value) {
  tVID_PC_STD::SetCrtcData(Value);
  Mode.CursorVisible = CursorVisible();
}

void tVID_CGA::DecodeMode(uint8_t Value) {
  // The colour select register counts as it is at this write; a later write does not re-decode.
  const bool ext = Tandy && (Value & kModeTandyExtension) && (ColorSelect & kColorTandyExtension);
  const bool burstOff = Value & kModeBurstOff;
  tVideoMode& m = Mode;
  m.Graphics = (Value & kModeGraphics) ? 1 : 0;
  m.Rows = 25;
  m.CharWidth = m.CharHeight = 8;
  m.Height = kHeight;
  if (!m.Graphics) {
    m.Columns = (Value & kModeHighRes) ? 80 : 40;
    m.ModeId = static_cast<uint8_t>(((Value & kModeHighRes) ? kText80Mono : kText40Mono) + (burstOff ? 0 : 1));
    m.BitsPerPixel = 4;
    m.BytesPerChar = 2;
    m.BytesPerRow = 2u * m.Columns;
    m.LinePitch = 0;
    m.TextMode = m.CursorBlinks = 1;
  } else {
    if (!(Value & kModeHighResGraphics)) {
      m.Columns = 40;
      m.ModeId = !burstOff ? kGraphics320 : ext ? kTandy320 : kGraphics320Mono;
      m.BitsPerPixel = m.ModeId == kTandy320 ? 4 : 2;
    } else if (!burstOff && (Composite || ext)) {
      m.Columns = 20;
      m.BitsPerPixel = 4;
      m.ModeId = ext ? kTandy160 : kComposite160;
    } else {
      m.Columns = 80;
      m.ModeId = ext ? kTandy640 : kGraphics640;
      m.BitsPerPixel = ext ? 2 : 1;
    }
    m.BytesPerChar = m.BitsPerPixel;
    m.BytesPerRow = uint32_t{m.Columns} * m.BitsPerPixel;
    m.TextMode = m.CursorBlinks = 0;
  }
  m.Width = static_cast<uint16_t>(8 * m.Columns);
  if (m.Graphics) m.LinePitch = uint32_t{m.Width} * m.BitsPerPixel / 8;
  m.CursorVisible = CursorVisible();
  UpdatePaletteMap();
}

void tVID_CGA::UpdatePaletteMap() {
  auto map = [this](int Index, uint8_t MapByte) {
    uint8_t old = 0;
    uint32_t color = 0;
    GetColorEntry(static_cast<uint8_t>(Index), old, color);
    SetColorEntry(static_cast<uint8_t>(Index), MapByte, color);
  };
  switch (Mode.ModeId) {
    case kText40Mono: case kText40: case kText80Mono: case kText80: case kTandy160: case kTandy320:
      for (int i = 0; i < 16; ++i) map(i, static_cast<uint8_t>(i));
      break;
    case kGraphics320: case kGraphics320Mono: case kTandy640: {
      static constexpr uint8_t kSets[3][3] = {{11, 12, 15}, {11, 13, 15}, {10, 12, 14}};
      const int set = (ModeControl & kModeBurstOff) ? 0 : (ColorSelect & kColorPalette1) ? 1 : 2;
      map(0, ColorSelect & 0x0F);
      for (int i = 0; i < 3; ++i) map(i + 1, kSets[set][i]);
      break;
    }
    case kGraphics640:
      map(0, 0);
      map(1, 15);
      break;
    case kComposite160:
      for (int i = 0; i < 16; ++i) map(i, static_cast<uint8_t>(16 + i));
      break;
    default: break;
  }
}

bool tVID_CGA::CursorOffset(uint32_t& Offset) const {
  if (Mode.Columns == 0) return false;
  const uint32_t location = uint32_t{Crtc[14]} << 8 | Crtc[15];
  Offset = location / Mode.Columns * Mode.BytesPerRow + location % Mode.Columns * Mode.BytesPerChar;
  return true;
}

uint8_t tVID_CGA::CursorVisible() const {
  const uint8_t start = Crtc[10] & 0x1F, end = Crtc[11] & 0x1F;
  uint32_t offset = 0;
  if (!Mode.TextMode || Crtc[11] == 0 || start >= Mode.CharHeight || start > end || end >= Mode.CharHeight ||
      !CursorOffset(offset))
    return 0;
  const uint32_t page = StartOffset();
  return offset >= page && offset - page < uint32_t{Mode.Rows} * Mode.BytesPerRow ? 1 : 0;
}

uint8_t tVID_CGA::ReadStatus(int64_t Time) {
  uint8_t b = tVID_PC_STD::ReadStatus(Time);
  // Below 50 Hz there is no frame to place the time in: the stored byte answers.
  if (CpuClock < 50) return b;
  const int64_t frame = CpuClock / 50;
  const int64_t p = (Time % frame + frame) % frame;
  b = static_cast<uint8_t>(b & ~0x09);
  if (p < frame / 2) b |= 0x08;
  if (p < frame / 4) {
    if (p <= frame / 16) b |= 0x01;
  } else {
    // Outside the first quarter a polling loop sees display enable clear for 51 reads, then set for 49.
    if (StatusCountdown == 0) StatusCountdown = 100;
    if (StatusCountdown < 50) b |= 0x01;
    --StatusCountdown;
  }
  Status = b;
  return b;
}

bool tVID_CGA::Render(std::unique_ptr<tLumoBitmap>& Bitmap, const uint8_t* FontLo, const uint8_t* FontHi) {
  if (!tVID_PC_STD::Render(Bitmap, FontLo, FontHi)) return false;
  auto& frame = static_cast<tLumoGDI32Bitmap&>(*Bitmap);
  switch (Mode.ModeId) {
    case kText40Mono: case kText40: case kText80Mono: case kText80:
      RenderText(frame, FontLo, FontHi);
      return true;
    case kGraphics320: case kGraphics320Mono: RenderGraphics<2>(frame, 2); break;
    case kTandy640: RenderGraphics<2>(frame, 4); break;
    case kGraphics640: RenderGraphics<1>(frame, 2); break;
    case kComposite160: RenderGraphics<4>(frame, 2); break;
    case kTandy160: case kTandy320: RenderGraphics<4>(frame, 4); break;
    default: return true;
  }
  DrawGraphicsPointer(frame, Mode.Width, Mode.Height);
  return true;
}

void tVID_CGA::RenderText(tLumoGDI32Bitmap& Frame, const uint8_t* FontLo, const uint8_t* FontHi) {
  Frame.SetSize(Frame.Width, Frame.Height, true, 0);
  if (FontLo == nullptr) return;
  if (FontHi == nullptr) FontHi = FontLo + 1024;
  // Only the cells inside the picture are drawn, whatever a loaded mode record claims.
  const uint32_t rows = std::min<uint32_t>(Mode.Rows, Mode.Height / 8u);
  const uint32_t columns = std::min<uint32_t>(Mode.Columns, Mode.Width / 8u);
  const uint32_t start = StartOffset();
  const bool intensityBackground = ModeControl & kModeBackgroundIntensity;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < columns; ++c) {
      const uint32_t cell = start + (r * Mode.Columns + c) * 2;
      uint8_t ch = MemoryByte(cell);
      const uint8_t a = MemoryByte(cell + 1);
      uint8_t fg = a & 0x0F;
      uint8_t bg = intensityBackground ? (a & 0x70) >> 4 : a >> 4;
      PointerOverCell(c, r, ch, fg, bg);
      const uint8_t* glyph = ch < 128 ? FontLo + 8 * ch : FontHi + 8 * (ch - 128);
      const uint32_t fore = EffectivePalette[fg], back = EffectivePalette[bg];
      for (uint32_t k = 0; k < 8; ++k) {
        uint32_t* line = FrameRow(Frame, Mode.Height, 8 * r + k) + 8 * c;
        for (uint32_t b = 0; b < 8; ++b) line[b] = (glyph[k] >> b) & 1 ? fore : back;
      }
    }
  }
  if (BlinkPhase == 1) RenderCursor(Frame, rows, columns);
}

void tVID_CGA::RenderCursor(tLumoGDI32Bitmap& Frame, uint32_t Rows, uint32_t Columns) {
  const uint32_t s = Crtc[10] & 0x1F, e = Crtc[11] & 0x1F;
  // The cells drawn are 8 lines high, whatever a loaded mode record claims.
  const uint32_t height = std::min<uint32_t>(Mode.CharHeight, 8);
  uint32_t offset = 0;
  if (s >= height || s > e || e >= height || Mode.BytesPerRow == 0 || Mode.BytesPerChar == 0 ||
      !CursorOffset(offset))
    return;
  const uint32_t start = StartOffset();
  if (offset < start || offset - start >= uint32_t{Mode.Rows} * Mode.BytesPerRow) return;
  const uint32_t row = (offset - start) / Mode.BytesPerRow;
  const uint32_t column = (offset - start) % Mode.BytesPerRow / Mode.BytesPerChar;
  if (row >= Rows || column >= Columns) return;
  const uint32_t fore = EffectivePalette[MemoryByte(start + (row * Mode.Columns + column) * 2 + 1) & 0x0F];
  for (uint32_t k = s; k <= e; ++k) std::fill_n(FrameRow(Frame, Mode.Height, 8 * row + k) + 8 * column, 8, fore);
}

// Line y of the picture comes from bank y mod Banks, the banks 8 KB apart from the start offset.
template <int Bits>
void tVID_CGA::RenderGraphics(tLumoGDI32Bitmap& Frame, uint32_t Banks) {
  constexpr uint32_t kPerByte = 8 / Bits;
  constexpr uint32_t kMask = (1u << Bits) - 1;
  const uint32_t start = StartOffset();
  for (uint32_t y = 0; y < Mode.Height; ++y) {
    uint32_t* line = FrameRow(Frame, Mode.Height, y);
    uint32_t offset = start + kBankSize * (y % Banks) + y / Banks * Mode.LinePitch;
    for (uint32_t x = 0; x < Mode.Width; x += kPerByte) {
      const uint8_t b = MemoryByte(offset++);
      for (uint32_t k = 0; k < kPerByte && x + k < Mode.Width; ++k)
        line[x + k] = EffectivePalette[(b >> (8 - Bits * (k + 1))) & kMask];
    }
  }
}

template <class Io, class Self>
void tVID_CGA::Fields(Io& io, Self& v) {
  io(v.Composite);
  io(v.Tandy);
  io(v.StatusCountdown);
}

bool tVID_CGA::SaveState(platform::ByteWriter& Stream) {
  return tVID_PC_STD::SaveState(Stream) && AppendChunk(Stream, kTagCGA, [this](auto& io) { Fields(io, *this); });
}

bool tVID_CGA::ReadChunks(platform::ByteReader& Stream) {
  if (!tVID_PC_STD::ReadChunks(Stream) || !ReadChunk(Stream, kTagCGA, [this](auto& io) { Fields(io, *this); }) ||
      !IsFlag(Composite) || !IsFlag(Tandy))
    return false;
  InitCgaPalette();
  UpdatePaletteMap();
  return true;
}

bool tVID_CGA::LoadState(platform::ByteReader& Stream) {
  return LoadInCopy(*this, [&](tVID_CGA& a) { return a.ReadChunks(Stream) && a.StateFits(); });
}

void tVID_CGA::GetMaxModeSize(uint16_t& Width, uint16_t& Height) const {
  Width = kMaxWidth;
  Height = kHeight;
}
