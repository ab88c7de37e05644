#include "devices/VID.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr uint8_t kTagVID[16] = {0xBB, 0xB6, 0xDD, 0xA8, 0xD2, 0x3C, 0x43, 0x78,
                                 0x93, 0xDA, 0x9E, 0xA0, 0x40, 0xA9, 0x56, 0xA9};
constexpr uint8_t kTagPC[16] = {0xFD, 0x3A, 0xCC, 0xD5, 0x75, 0x9E, 0x41, 0x62,
                                0x85, 0x9C, 0x59, 0x23, 0xAD, 0x31, 0xB4, 0xBB};
constexpr uint8_t kTagSTD[16] = {0xA7, 0x8B, 0xE8, 0x45, 0x8F, 0x2F, 0x4A, 0x70,
                                 0x83, 0x2E, 0x2A, 0x6E, 0x0A, 0xB1, 0xDD, 0xA8};
constexpr uint8_t kChunkVersion = 0;
// The largest video memory a stored chunk may claim before it is compared with the adapter's.
constexpr uint32_t kMaxStoredMemory = 10'000'000;

// An arrow in graphics modes; in text modes the character stays and both colours flip by 7.
constexpr uint16_t kDefaultScreenMask[tVID_PC_STD::kMaskWords] = {
    0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F, 0x003F,
    0x001F, 0x01FF, 0x00FF, 0x30FF, 0xF87F, 0xF87F, 0xFCFF, 0xFFFF};
constexpr uint16_t kDefaultCursorMask[tVID_PC_STD::kMaskWords] = {
    0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00, 0x7F80,
    0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000, 0x7700};

int32_t NextPowerOfTwo(int32_t N) {
  const uint32_t n = static_cast<uint32_t>(N < 0 ? -int64_t{N} : N);
  return n <= 1 ? 1 : static_cast<int32_t>(std::bit_ceil(n));
}

template <size_t N>
void StoreIfChanged(uint16_t (&Words)[N], int Index, uint16_t Word, uint8_t& Dirty) {
  if (Index < 0 || Index >= static_cast<int>(N) || Words[Index] == Word) return;
  Words[Index] = Word;
  Dirty = 1;
}

}  // namespace

// ---- tVID ---------------------------------------------------------------------------------

tVID::tVID() {
  std::fill(std::begin(ColorMap), std::end(ColorMap), uint8_t{1});
  // The constructor fills the first 256 bytes of the palette with 04h: entries 0-63.
  std::fill(std::begin(Palette), std::end(Palette), 0u);
  std::fill(Palette, Palette + 64, 0x04040404u);
  // While a level constructs, its own Reset is the most derived one.
  tVID::Reset();
}

tVID::~tVID() { tVID::FreeVideoMemory(); }

void tVID::FreeVideoMemory() {
  VideoMemory.clear();
  VideoMemory.shrink_to_fit();
  memoryMask_ = 0;
}

void tVID::SetMemoryLength(size_t Length) {
  VideoMemory.assign(Length, 0);
  memoryMask_ = Length == 0 ? 0 : static_cast<uint32_t>(std::bit_floor(Length) - 1);
}

uint32_t tVID::MemorySize() {
  uint32_t size = 0, window = 0, base = 0;
  GetVMemInfo(size, window, base);
  return size;
}

void tVID::Reset() {
  SetMemoryLength(MemorySize());
  IrqRequest = 0;
  Dirty = 1;
}

void tVID::GetVMemInfo(uint32_t& MemorySize, uint32_t& WindowSize, uint32_t& WindowBase) {
  MemorySize = WindowSize = WindowBase = 0;
}

bool tVID::ReadVMem(uint32_t Address, uint8_t& Value) {
  uint32_t size = 0, window = 0, base = 0;
  GetVMemInfo(size, window, base);
  if (Address < base || Address - base >= window || VideoMemory.empty()) return false;
  Value = MemoryByte(Address - base);
  return true;
}

bool tVID::WriteVMem(uint32_t Address, uint8_t Value) {
  uint32_t size = 0, window = 0, base = 0;
  GetVMemInfo(size, window, base);
  if (Address < base || Address - base >= window || VideoMemory.empty()) return false;
  VideoMemory[(Address - base) & memoryMask_] = Value;
  Dirty = 1;
  return true;
}

void tVID::SetClock(uint32_t CpuHz, uint32_t Frame, int64_t) {
  CpuClock = CpuHz;
  FrameValue = Frame;
  Dirty = 1;
}

void tVID::GetColorEntry(uint8_t Index, uint8_t& MapByte, uint32_t& Color) const {
  MapByte = ColorMap[Index];
  Color = Palette[Index];
}

void tVID::SetColorEntry(uint8_t Index, uint8_t MapByte, uint32_t Color) {
  ColorMap[Index] = MapByte;
  Palette[Index] = Color;
  Dirty = 1;
}

void tVID::SetGrayscale(bool Flag) {
  if (Grayscale == uint8_t{Flag}) return;
  Grayscale = Flag;
  Dirty = 1;
}

bool tVID::Render(std::unique_ptr<tLumoBitmap>& Bitmap, const uint8_t*, const uint8_t*) {
  if (VideoMemory.empty() || Mode.Width == 0 || Mode.Height == 0 || Mode.BitsPerPixel == 0) return false;
  if (dynamic_cast<tLumoGDI32Bitmap*>(Bitmap.get()) == nullptr) Bitmap = std::make_unique<tLumoGDI32Bitmap>();
  for (int i = 0; i < 256; ++i) {
    uint32_t c = Palette[ColorMap[i]];
    if (Grayscale) {
      const uint8_t l = Luminance(c);
      c = RGBToQuad(l, l, l);
    }
    EffectivePalette[i] = c;
  }
  const int32_t w = NextPowerOfTwo(Mode.Width), h = NextPowerOfTwo(Mode.Height);
  if ((Bitmap->Width != w || Bitmap->Height != h) && !Bitmap->SetSize(w, h, true, 0)) return false;
  Dirty = 0;
  return true;
}

void tVID::WriteChunkHead(platform::ByteWriter& Stream, const uint8_t (&Tag)[16]) {
  Stream.bytes(Tag, sizeof(Tag));
  Stream(kChunkVersion);
}

bool tVID::ReadChunkHead(platform::ByteReader& Stream, const uint8_t (&Tag)[16]) {
  uint8_t tag[16] = {};
  uint8_t version = 0xFF;
  Stream.bytes(tag, sizeof(tag));
  Stream(version);
  return Stream.ok() && std::equal(tag, tag + sizeof(tag), Tag) && version == kChunkVersion;
}

template <class Io, class Self>
void tVID::HeadFields(Io& io, Self& v) {
  io(v.IrqLine);
  io(v.IrqRequest);
  io(v.CpuClock);
  io(v.FrameValue);
  io(v.Dirty);
}

template <class Io, class Self>
void tVID::ColourFields(Io& io, Self& v) {
  io(v.ColorMap);
  io(v.Palette);
  io(v.EffectivePalette);
  io(v.Grayscale);
}

bool tVID::SaveState(platform::ByteWriter& Stream) {
  WriteChunkHead(Stream, kTagVID);
  Stream(CardKind());
  HeadFields(Stream, *this);
  Stream(static_cast<uint32_t>(VideoMemory.size()));
  Stream.bytes(VideoMemory.data(), VideoMemory.size());
  ColourFields(Stream, *this);
  Stream(tVideoMode::kStoredSize);
  tVideoMode::Fields(Stream, Mode);
  return Stream.ok();
}

bool tVID::ReadChunks(platform::ByteReader& Stream) {
  Reset();
  uint8_t kind = 0xFF;
  if (!ReadChunkHead(Stream, kTagVID)) return false;
  Stream(kind);
  HeadFields(Stream, *this);
  if (!Stream.ok() || kind != CardKind() || !IsFlag(IrqRequest) || !IsFlag(Dirty)) return false;
  uint32_t length = 0;
  Stream(length);
  if (!Stream.ok() || length > kMaxStoredMemory || length > Stream.remaining()) return false;
  SetMemoryLength(length);
  Stream.bytes(VideoMemory.data(), length);
  ColourFields(Stream, *this);
  uint32_t modeLength = 0;
  Stream(modeLength);
  if (!Stream.ok() || !IsFlag(Grayscale) || modeLength > tVideoMode::kStoredSize) return false;
  // A shorter stored record replaces only the start of the current one.
  uint8_t record[tVideoMode::kStoredSize];
  platform::ByteWriter current(record);
  tVideoMode::Fields(current, Mode);
  Stream.bytes(record, modeLength);
  platform::ByteReader parsed(record);
  tVideoMode::Fields(parsed, Mode);
  return Stream.ok();
}

bool tVID::LoadState(platform::ByteReader& Stream) {
  return LoadInCopy(*this, [&](tVID& a) { return a.ReadChunks(Stream) && a.StateFits(); });
}

void tVID::GetMaxModeSize(uint16_t& Width, uint16_t& Height) const { Width = Height = 0; }

bool tVID::StateFits() {
  uint16_t maxWidth = 0, maxHeight = 0;
  GetMaxModeSize(maxWidth, maxHeight);
  return IrqLine >= -1 && IrqLine <= 7 && VideoMemory.size() == MemorySize() && Mode.Width <= maxWidth &&
         Mode.Height <= maxHeight && IsFlag(Mode.Graphics) && IsFlag(Mode.TextMode) && IsFlag(Mode.CursorVisible) &&
         IsFlag(Mode.CursorBlinks);
}

// ---- tVID_PC: the cursor blink timer -------------------------------------------------------

tVID_PC::tVID_PC() { tVID_PC::Reset(); }

void tVID_PC::Reset() {
  tVID::Reset();
  NextToggle = -1;
  BlinkPhase = 0;
}

void tVID_PC::SetClock(uint32_t CpuHz, uint32_t Frame, int64_t Time) {
  tVID::SetClock(CpuHz, Frame, Time);
  NextToggle = -1;
}

void tVID_PC::UpdateBlink(uint8_t NewPhase, int64_t Time) {
  if (!Mode.TextMode || !Mode.CursorVisible) {
    BlinkPhase = 0;
  } else if (Mode.CursorBlinks) {
    if (NewPhase != BlinkPhase) Dirty = 1;
    BlinkPhase = NewPhase;
  } else {
    BlinkPhase = 1;
  }
  const double d = std::nearbyint(double(CpuClock) * double(BlinkPhase ? BlinkOnShare : BlinkOffShare));
  // A share no clock can turn into a time (negative, or not a number from a state file) never toggles.
  NextToggle = d >= 0 && d < 1e18 ? Time + static_cast<int64_t>(d) : kNever;
}

// The blink periods (the on share, then the off share) are counted from cycle 0, so the phase
// is the cycle count's: a run resumed from a saved state, which keeps no next toggle, blinks as
// the run that saved it did. Shares that make no whole period toggle from the tick's time.
void tVID_PC::Tick(uint32_t, int64_t Time) {
  if (Time < NextToggle) return;
  const double on = std::nearbyint(double(CpuClock) * double(BlinkOnShare));
  const double off = std::nearbyint(double(CpuClock) * double(BlinkOffShare));
  if (!(on >= 1 && off >= 1 && on + off < 1e18) || Time < 0)
    return UpdateBlink(static_cast<uint8_t>(1 - BlinkPhase), Time);
  const auto shown = static_cast<int64_t>(on), period = shown + static_cast<int64_t>(off);
  const int64_t into = Time % period;
  UpdateBlink(into < shown, Time);
  NextToggle = Time - into + (into < shown ? shown : period);
}

template <class Io, class Self>
void tVID_PC::Fields(Io& io, Self& v) {
  uint32_t on = std::bit_cast<uint32_t>(v.BlinkOnShare), off = std::bit_cast<uint32_t>(v.BlinkOffShare);
  io(on);
  io(off);
  io(v.BlinkPhase);
  if constexpr (!std::is_const_v<Self>) {
    v.BlinkOnShare = std::bit_cast<float>(on);
    v.BlinkOffShare = std::bit_cast<float>(off);
  }
}

bool tVID_PC::SaveState(platform::ByteWriter& Stream) {
  return tVID::SaveState(Stream) && AppendChunk(Stream, kTagPC, [this](auto& io) { Fields(io, *this); });
}

// The reset that loading starts with leaves the next toggle at -1, so the first Tick re-evaluates.
bool tVID_PC::ReadChunks(platform::ByteReader& Stream) {
  return tVID::ReadChunks(Stream) && ReadChunk(Stream, kTagPC, [this](auto& io) { Fields(io, *this); });
}

bool tVID_PC::LoadState(platform::ByteReader& Stream) {
  return LoadInCopy(*this, [&](tVID_PC& a) { return a.ReadChunks(Stream) && a.StateFits(); });
}

bool tVID_PC::StateFits() { return tVID::StateFits() && IsFlag(BlinkPhase); }

// ---- tVID_PC_STD: the register file and the mouse pointer -----------------------------------

tVID_PC_STD::tVID_PC_STD() { tVID_PC_STD::Reset(); }

void tVID_PC_STD::Reset() {
  tVID_PC::Reset();
  ModeControl = ColorSelect = LightPenClear = LightPenPreset = MiscOutput = VideoEnable = Status = 0;
  CrtcIndex = SequencerIndex = AttributeIndex = AttributeFlipFlop = GraphicsIndex = 0;
  std::fill(std::begin(Crtc), std::end(Crtc), uint8_t{0});
  std::fill(std::begin(Sequencer), std::end(Sequencer), uint8_t{0});
  std::fill(std::begin(Attribute), std::end(Attribute), uint8_t{0});
  std::fill(std::begin(Graphics), std::end(Graphics), uint8_t{0});
  DacReadIndex = DacWriteIndex = 0;
  DacReadCounter = DacWriteCounter = 2;
  std::memset(Dac, 0, sizeof(Dac));
  Reserved = 0;
  ResetMousePointer();
}

void tVID_PC_STD::WriteAttributePort(uint8_t Value) {
  if (AttributeFlipFlop == 0) {
    AttributeIndex = Value;
    AttributeFlipFlop = 1;
    return;
  }
  SetAttributeData(Value);
  ++AttributeIndex;
  AttributeFlipFlop = 0;
}

uint8_t tVID_PC_STD::ReadStatus(int64_t) {
  AttributeFlipFlop = 0;
  return Status;
}

void tVID_PC_STD::SetDacReadIndex(uint8_t Value) {
  DacReadIndex = Value;
  DacReadCounter = 2;
}

void tVID_PC_STD::SetDacWriteIndex(uint8_t Value) {
  DacWriteIndex = Value;
  DacWriteCounter = 2;
}

namespace {

// The component counters count down red, green, blue; after blue the index moves on.
void AdvanceDac(uint8_t& Counter, uint8_t& Index) {
  if (Counter == 0) {
    Counter = 2;
    ++Index;
  } else {
    --Counter;
  }
}

}  // namespace

uint8_t tVID_PC_STD::ReadDacData() {
  // Entries are stored blue, green, red, so counter c names byte c.
  const uint8_t value = DacReadCounter <= 2 ? Dac[DacReadIndex][DacReadCounter] : 0xFF;
  AdvanceDac(DacReadCounter, DacReadIndex);
  return value;
}

void tVID_PC_STD::WriteDacData(uint8_t Value) {
  if (DacWriteCounter <= 2) {
    uint8_t bgr[3] = {Dac[DacWriteIndex][0], Dac[DacWriteIndex][1], Dac[DacWriteIndex][2]};
    bgr[DacWriteCounter] = Value;
    if (SetPaletteEntry(DacWriteIndex, uint8_t(4 * bgr[2]), uint8_t(4 * bgr[1]), uint8_t(4 * bgr[0])))
      Dac[DacWriteIndex][DacWriteCounter] = Value;
  }
  AdvanceDac(DacWriteCounter, DacWriteIndex);
  Dirty = 1;
}

bool tVID_PC_STD::SetPaletteEntry(uint8_t Index, uint8_t Red, uint8_t Green, uint8_t Blue) {
  Palette[Index] = RGBToQuad(Red, Green, Blue);
  return true;
}

void tVID_PC_STD::ResetMousePointer() {
  PointerShown = 0;
  std::copy(std::begin(kDefaultScreenMask), std::end(kDefaultScreenMask), ScreenMask);
  std::copy(std::begin(kDefaultCursorMask), std::end(kDefaultCursorMask), CursorMask);
  PointerPosition = HotSpot = TPoint{};
}

void tVID_PC_STD::ShowMousePointer(bool Flag) {
  if (PointerShown == uint8_t{Flag}) return;
  PointerShown = Flag;
  Dirty = 1;
}

void tVID_PC_STD::SetScreenMaskWord(int Index, uint16_t Word) { StoreIfChanged(ScreenMask, Index, Word, Dirty); }
void tVID_PC_STD::SetCursorMaskWord(int Index, uint16_t Word) { StoreIfChanged(CursorMask, Index, Word, Dirty); }

void tVID_PC_STD::SetMousePosition(const TPoint& Point) {
  if (PointerPosition == Point) return;
  PointerPosition = Point;
  Dirty = 1;
}

void tVID_PC_STD::SetMouseHotSpot(const TPoint& Point) {
  if (HotSpot == Point) return;
  HotSpot = Point;
  Dirty = 1;
}

void tVID_PC_STD::PointerOverCell(uint32_t Column, uint32_t Row, uint8_t& Character, uint8_t& Foreground,
                                  uint8_t& Background) const {
  if (!PointerShown || Mode.CharWidth == 0 || Mode.CharHeight == 0) return;
  // Division truncates toward zero, so a pointer just left of or above the picture marks cell 0.
  const int64_t column = (int64_t{PointerPosition.X} - HotSpot.X) / Mode.CharWidth;
  const int64_t row = (int64_t{PointerPosition.Y} - HotSpot.Y) / Mode.CharHeight;
  if (column != Column || row != Row) return;
  const uint16_t screen = ScreenMask[16], cursor = CursorMask[16];
  Character = static_cast<uint8_t>((Character & screen) ^ cursor);
  Foreground = static_cast<uint8_t>((((screen >> 8) & Foreground) ^ (cursor >> 8)) & 15);
  Background = static_cast<uint8_t>((((screen >> 12) & Background) ^ (cursor >> 12)) & 15);
}

void tVID_PC_STD::DrawGraphicsPointer(tLumoGDI32Bitmap& Frame, uint32_t Width, uint32_t Height) const {
  if (!PointerShown) return;
  const int64_t x0 = int64_t{PointerPosition.X} - HotSpot.X, y0 = int64_t{PointerPosition.Y} - HotSpot.Y;
  for (int j = 0; j < 16; ++j) {
    const int64_t y = y0 + j;
    if (y < 0 || y >= Height) continue;
    uint32_t* row = FrameRow(Frame, Height, static_cast<uint32_t>(y));
    uint16_t s = ScreenMask[j], c = CursorMask[j];
    for (int i = 0; i < 16; ++i, s = uint16_t(s << 1), c = uint16_t(c << 1)) {
      const int64_t x = x0 + i;
      if (x < 0 || x >= Width) continue;
      uint32_t& pixel = row[x];
      if (!(s & 0x8000)) pixel = 0;
      if (c & 0x8000) pixel ^= 0x00FFFFFF;
    }
  }
}

template <class Io, class Self>
void tVID_PC_STD::Fields(Io& io, Self& v) {
  io(v.ModeControl);
  io(v.ColorSelect);
  io(v.LightPenClear);
  io(v.LightPenPreset);
  io(v.MiscOutput);
  io(v.VideoEnable);
  io(v.Status);
  io(v.CrtcIndex);
  io(v.Crtc);
  io(v.SequencerIndex);
  io(v.Sequencer);
  io(v.AttributeIndex);
  io(v.AttributeFlipFlop);
  io(v.Attribute);
  io(v.GraphicsIndex);
  io(v.Graphics);
  io(v.DacReadIndex);
  io(v.DacWriteIndex);
  io(v.DacReadCounter);
  io(v.DacWriteCounter);
  io(v.Dac);
  io(v.Reserved);
  io(v.PointerShown);
  io(v.ScreenMask);
  io(v.CursorMask);
  io(v.PointerPosition.X);
  io(v.PointerPosition.Y);
  io(v.HotSpot.X);
  io(v.HotSpot.Y);
}

bool tVID_PC_STD::SaveState(platform::ByteWriter& Stream) {
  return tVID_PC::SaveState(Stream) && AppendChunk(Stream, kTagSTD, [this](auto& io) { Fields(io, *this); });
}

bool tVID_PC_STD::ReadChunks(platform::ByteReader& Stream) {
  return tVID_PC::ReadChunks(Stream) && ReadChunk(Stream, kTagSTD, [this](auto& io) { Fields(io, *this); });
}

bool tVID_PC_STD::LoadState(platform::ByteReader& Stream) {
  return LoadInCopy(*this, [&](tVID_PC_STD& a) { return a.ReadChunks(Stream) && a.StateFits(); });
}

bool tVID_PC_STD::StateFits() { return tVID_PC::StateFits() && IsFlag(AttributeFlipFlop) && IsFlag(PointerShown); }

// ---- tVID_PC_STD: the CGA-compatible side -------------------------------------------------

namespace {

constexpr uint8_t kModeHighRes = 0x01;
constexpr uint8_t kModeGraphics = 0x02;
constexpr uint8_t kModeBurstOff = 0x04;
constexpr uint8_t kModeHighResGraphics = 0x10;
constexpr uint8_t kModeBackgroundIntensity = 0x20;  // set: attribute bit 7 is not a background bit
constexpr uint32_t kBankSize = 0x2000;

}  // namespace

void tVID_PC_STD::DecodeCgaMode(uint8_t Value, bool Composite, bool Extension) {
  const bool burstOff = Value & kModeBurstOff;
  tVideoMode& m = Mode;
  m.Graphics = (Value & kModeGraphics) ? 1 : 0;
  m.Rows = 25;
  m.CharWidth = m.CharHeight = 8;
  m.Height = 200;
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
      m.ModeId = !burstOff ? kGraphics320 : Extension ? kTandy320 : kGraphics320Mono;
      m.BitsPerPixel = m.ModeId == kTandy320 ? 4 : 2;
    } else if (!burstOff && (Composite || Extension)) {
      m.Columns = 20;
      m.BitsPerPixel = 4;
      m.ModeId = Extension ? kTandy160 : kComposite160;
    } else {
      m.Columns = 80;
      m.ModeId = Extension ? kTandy640 : kGraphics640;
      m.BitsPerPixel = Extension ? 2 : 1;
    }
    m.BytesPerChar = m.BitsPerPixel;
    m.BytesPerRow = uint32_t{m.Columns} * m.BitsPerPixel;
    m.TextMode = m.CursorBlinks = 0;
  }
  m.Width = static_cast<uint16_t>(8 * m.Columns);
  if (m.Graphics) m.LinePitch = uint32_t{m.Width} * m.BitsPerPixel / 8;
}

bool tVID_PC_STD::CursorOffset(uint32_t& Offset) const {
  if (Mode.Columns == 0) return false;
  const uint32_t location = uint32_t{Crtc[14]} << 8 | Crtc[15];
  Offset = location / Mode.Columns * Mode.BytesPerRow + location % Mode.Columns * Mode.BytesPerChar;
  return true;
}

uint8_t tVID_PC_STD::TextCursorVisible(uint32_t Start, bool CheckEnd) const {
  const uint8_t start = Crtc[10] & 0x1F, end = Crtc[11] & 0x1F;
  uint32_t offset = 0;
  if (!Mode.TextMode || Crtc[11] == 0 || start >= Mode.CharHeight || start > end ||
      (CheckEnd && end >= Mode.CharHeight) || !CursorOffset(offset))
    return 0;
  return offset >= Start && offset - Start < uint32_t{Mode.Rows} * Mode.BytesPerRow ? 1 : 0;
}

bool tVID_PC_STD::Render(std::unique_ptr<tLumoBitmap>& Bitmap, const uint8_t* FontLo, const uint8_t* FontHi) {
  const tLumoBitmap* before = Bitmap.get();
  const int32_t width = before ? before->Width : 0, height = before ? before->Height : 0;
  const bool drawn = tVID_PC::Render(Bitmap, FontLo, FontHi);
  // A frame made or resized here is a new one, whatever its address.
  textKept_ = textDrawnLast_ && Bitmap && Bitmap.get() == before && Bitmap->Width == width && Bitmap->Height == height;
  textDrawnLast_ = false;
  return drawn;
}

void tVID_PC_STD::RenderText(tLumoGDI32Bitmap& Frame, const uint8_t* FontLo, const uint8_t* FontHi, uint32_t Start,
                             const TextStyle& Style) {
  // Only the cells inside the picture are drawn, whatever a loaded mode record claims.
  const uint32_t rows = std::min<uint32_t>(Mode.Rows, Mode.Height / 8u);
  const uint32_t columns = std::min<uint32_t>(Mode.Columns, Mode.Width / 8u);
  const uint32_t placeHeight = Style.PlaceByTextArea ? rows * 8 : Mode.Height;
  const DrawnFrame drawn{&Frame, Frame.Pixels, Frame.Width, Frame.Height, Frame.Stride, rows, columns, placeHeight};
  const bool kept = textKept_ && FontLo != nullptr && drawn == drawnFrame_;
  if (Style.ClearFirst && !kept) Frame.SetSize(Frame.Width, Frame.Height, true, 0);
  if (FontLo == nullptr) return;
  if (FontHi == nullptr) FontHi = FontLo + 1024;
  if (!kept) {
    drawnCells_.assign(size_t{rows} * columns, DrawnCell{});
    drawnBytes_.assign(size_t{rows} * columns * 2, 0);
  }
  const bool intensityBackground = ModeControl & kModeBackgroundIntensity;
  DrawnSource source{Start, intensityBackground};
  if (Style.Pointer && PointerShown && Mode.CharWidth != 0 && Mode.CharHeight != 0) {
    source.PointerColumn = (int64_t{PointerPosition.X} - HotSpot.X) / Mode.CharWidth;
    source.PointerRow = (int64_t{PointerPosition.Y} - HotSpot.Y) / Mode.CharHeight;
    source.PointerScreen = ScreenMask[16];
    source.PointerCursor = CursorMask[16];
  }
  std::copy_n(EffectivePalette, 16, source.Colours);
  const bool sameSource = kept && source == drawnSource_ && std::memcmp(FontLo, drawnFont_, 1024) == 0 &&
                          std::memcmp(FontHi, drawnFont_ + 1024, 1024) == 0;
  drawnSource_ = source;
  std::memcpy(drawnFont_, FontLo, 1024);
  std::memcpy(drawnFont_ + 1024, FontHi, 1024);
  for (uint32_t r = 0; r < rows; ++r) {
    uint32_t from = 0, to = columns;
    if (sameSource && RowUnchanged(r, columns, Start)) {
      // Only the cell the cursor was drawn over can differ from what the row holds.
      if (cursorCell_ == UINT32_MAX || cursorCell_ / columns != r) continue;
      from = cursorCell_ % columns, to = from + 1;
    }
    for (uint32_t c = from; c < to; ++c) {
      const uint32_t cell = Start + (r * Mode.Columns + c) * 2;
      uint8_t ch = MemoryByte(cell);
      const uint8_t a = MemoryByte(cell + 1);
      const uint32_t index = r * columns + c;
      drawnBytes_[2 * index] = ch;
      drawnBytes_[2 * index + 1] = a;
      uint8_t fg = a & 0x0F;
      uint8_t bg = intensityBackground ? (a & 0x70) >> 4 : a >> 4;
      if (Style.Pointer) PointerOverCell(c, r, ch, fg, bg);
      const uint8_t* glyph = ch < 128 ? FontLo + 8 * ch : FontHi + 8 * (ch - 128);
      DrawnCell now{0, EffectivePalette[fg], EffectivePalette[bg]};
      std::memcpy(&now.Glyph, glyph, sizeof(now.Glyph));
      if (kept && now == drawnCells_[index] && index != cursorCell_) continue;
      drawnCells_[index] = now;
      for (uint32_t k = 0; k < 8; ++k) {
        uint32_t* line = FrameRow(Frame, placeHeight, 8 * r + k) + 8 * c;
        for (uint32_t b = 0; b < 8; ++b) line[b] = (glyph[k] >> b) & 1 ? now.Fore : now.Back;
      }
    }
  }
  // The cursor lines are placed by the picture's height: only where that is the cells' own
  // does the cursor stay inside its cell, and the cells can be kept.
  drawnFrame_ = drawn;
  textDrawnLast_ = placeHeight == Mode.Height;
  cursorCell_ = UINT32_MAX;
  if (BlinkPhase != 1) return;
  // The cursor: lines s..e of its cell in the foreground of the attribute stored there.
  const uint32_t s = Crtc[10] & 0x1F;
  uint32_t e = Crtc[11] & 0x1F;
  // The cells drawn are 8 lines high, whatever a loaded mode record claims.
  const uint32_t height = std::min<uint32_t>(Mode.CharHeight, 8);
  if (Style.LowerCursorEnd && s < height && s <= e && e >= height) e = height - 1;
  uint32_t offset = 0;
  if (s >= height || s > e || e >= height || Mode.BytesPerRow == 0 || Mode.BytesPerChar == 0 ||
      !CursorOffset(offset))
    return;
  if (offset < Start || offset - Start >= uint32_t{Mode.Rows} * Mode.BytesPerRow) return;
  const uint32_t row = (offset - Start) / Mode.BytesPerRow;
  const uint32_t column = (offset - Start) % Mode.BytesPerRow / Mode.BytesPerChar;
  if (row >= rows || column >= columns) return;
  const uint32_t fore = EffectivePalette[MemoryByte(Start + (row * Mode.Columns + column) * 2 + 1) & 0x0F];
  cursorCell_ = row * columns + column;
  for (uint32_t k = s; k <= e; ++k) std::fill_n(FrameRow(Frame, Mode.Height, 8 * row + k) + 8 * column, 8, fore);
}

bool tVID_PC_STD::RowUnchanged(uint32_t Row, uint32_t Columns, uint32_t Start) const {
  const uint32_t at = (Start + Row * Mode.Columns * 2) & MemoryMask(), length = Columns * 2;
  return at + length <= MemoryMask() + 1 &&
         std::memcmp(VideoMemory.data() + at, drawnBytes_.data() + size_t{Row} * length, length) == 0;
}

template <int Bits>
void tVID_PC_STD::RenderBanks(tLumoGDI32Bitmap& Frame, uint32_t Banks, uint32_t Start) {
  constexpr uint32_t kPerByte = 8 / Bits;
  constexpr uint32_t kMask = (1u << Bits) - 1;
  for (uint32_t y = 0; y < Mode.Height; ++y) {
    uint32_t* line = FrameRow(Frame, Mode.Height, y);
    uint32_t offset = Start + kBankSize * (y % Banks) + y / Banks * Mode.LinePitch;
    for (uint32_t x = 0; x < Mode.Width; x += kPerByte) {
      const uint8_t b = MemoryByte(offset++);
      for (uint32_t k = 0; k < kPerByte && x + k < Mode.Width; ++k)
        line[x + k] = EffectivePalette[(b >> (8 - Bits * (k + 1))) & kMask];
    }
  }
}

template void tVID_PC_STD::RenderBanks<1>(tLumoGDI32Bitmap&, uint32_t, uint32_t);
template void tVID_PC_STD::RenderBanks<2>(tLumoGDI32Bitmap&, uint32_t, uint32_t);
template void tVID_PC_STD::RenderBanks<4>(tLumoGDI32Bitmap&, uint32_t, uint32_t);

void tVID_PC_STD::CgaGraphicsColours(uint8_t (&Colours)[4]) const {
  static constexpr uint8_t kSets[3][3] = {{11, 12, 15}, {11, 13, 15}, {10, 12, 14}};
  constexpr uint8_t kColorPalette1 = 0x20;
  const int set = (ModeControl & kModeBurstOff) ? 0 : (ColorSelect & kColorPalette1) ? 1 : 2;
  Colours[0] = ColorSelect & 0x0F;
  for (int i = 0; i < 3; ++i) Colours[i + 1] = kSets[set][i];
}

void tVID_PC_STD::LoadDefaultAttributes(uint8_t (*Default)(uint8_t)) {
  switch (Mode.ModeId) {
    case kText40Mono: case kText40: case kText80Mono: case kText80:
      for (uint8_t i = 0; i < 16; ++i) Attribute[i] = Default(i);
      break;
    case kGraphics320: case kGraphics320Mono: {
      uint8_t colours[4];
      CgaGraphicsColours(colours);
      for (int i = 0; i < 4; ++i) Attribute[i] = Default(colours[i]);
      break;
    }
    case kGraphics640:
      Attribute[0] = Default(0);
      Attribute[1] = Default(15);
      break;
    default: break;
  }
}

bool tVID_PC_STD::FramePosition(int64_t Time, int64_t& Position, int64_t& Frame) const {
  if (CpuClock < 50) return false;
  Frame = CpuClock / 50;
  Position = (Time % Frame + Frame) % Frame;
  return true;
}

uint8_t tVID_PC_STD::CgaStatus(int64_t Time, uint8_t& Countdown) {
  uint8_t b = tVID_PC_STD::ReadStatus(Time);
  int64_t p = 0, frame = 0;
  // Below 50 Hz there is no frame to place the time in: the stored byte answers.
  if (!FramePosition(Time, p, frame)) return b;
  b = static_cast<uint8_t>(b & ~0x09);
  if (p < frame / 2) b |= 0x08;
  if (p < frame / 4) {
    if (p <= frame / 16) b |= 0x01;
  } else {
    // Outside the first quarter a polling loop sees display enable clear for 51 reads, then set for 49.
    if (Countdown == 0) Countdown = 100;
    if (Countdown < 50) b |= 0x01;
    --Countdown;
  }
  Status = b;
  return b;
}
