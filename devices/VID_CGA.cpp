/*
 * Models a colour adapter as a layer over tVID_PC_STD, from which it inherits the registers and
 * the video memory. A mode control write is decoded into Mode, and Mode.ModeId then decides both
 * which palette entries the pixel values use and which renderer draws them. Memory writes only
 * store the byte and set Dirty; drawing happens in Render. The Composite and Tandy options steer
 * the decoding and are saved in a chunk of their own behind the base class's data.
 */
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

// The Tandy modes need both of these bits as well as the Tandy option; one alone leaves the
// ordinary decoding.
constexpr uint8_t kModeTandyExtension = 0x80;
constexpr uint8_t kColorTandyExtension = 0x80;

}  // namespace

tVID_CGA::tVID_CGA() { tVID_CGA::Reset(); }

// Composite and Tandy are not touched, so the user's options outlast a reset.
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
  // The subtraction is unsigned, so one comparison covers both ends: B7FFFh gives FFFFFFFFh and is
  // refused, as is C0000h, which gives 8000h.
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
  // The colour select register counts as it is at this write; a later write does not re-decode.
  DecodeCgaMode(Value, Composite, Tandy && (Value & kModeTandyExtension) && (ColorSelect & kColorTandyExtension));
  Mode.CursorVisible = CursorVisible();
  // Last, because the map is chosen by the Mode.ModeId just decoded.
  UpdatePaletteMap();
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

void tVID_CGA::UpdatePaletteMap() {
  // Changes only the map byte of an entry: its colour is read first and handed back as it was,
  // while the old map byte is dropped.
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
      uint8_t colours[4];
      CgaGraphicsColours(colours);
      for (int i = 0; i < 4; ++i) map(i, colours[i]);
      break;
    }
    case kGraphics640:
      map(0, 0);
      map(1, 15);
      break;
    // Composite pixels use the upper half of the palette: pixel value 5 maps to entry 21, the grey
    // 128, 128, 128.
    case kComposite160:
      for (int i = 0; i < 16; ++i) map(i, static_cast<uint8_t>(16 + i));
      break;
    default: break;
  }
}

uint8_t tVID_CGA::CursorVisible() const { return TextCursorVisible(StartAddress(), true); }

uint8_t tVID_CGA::ReadStatus(int64_t Time) { return CgaStatus(Time, StatusCountdown); }

bool tVID_CGA::Render(std::unique_ptr<tLumoBitmap>& Bitmap, const uint8_t* FontLo, const uint8_t* FontHi) {
  if (!tVID_PC_STD::Render(Bitmap, FontLo, FontHi)) return false;
  auto& frame = static_cast<tLumoGDI32Bitmap&>(*Bitmap);
  switch (Mode.ModeId) {
    // Text returns at once; the graphics modes leave the switch by break so that the pointer is
    // drawn over them.
    case kText40Mono: case kText40: case kText80Mono: case kText80:
      RenderText(frame, FontLo, FontHi, StartAddress(), {true, true, false, false});
      return true;
    // The template argument is the bits per pixel, the number after the frame the interleaved
    // banks. 320 pixels of 2 bits, 640 of 1 and composite 160 of 4 each make 80 bytes a line.
    case kGraphics320: case kGraphics320Mono: RenderBanks<2>(frame, 2, StartAddress()); break;
    case kTandy640: RenderBanks<2>(frame, 4, StartAddress()); break;
    case kGraphics640: RenderBanks<1>(frame, 2, StartAddress()); break;
    case kComposite160: RenderBanks<4>(frame, 2, StartAddress()); break;
    case kTandy160: case kTandy320: RenderBanks<4>(frame, 4, StartAddress()); break;
    default: return true;
  }
  DrawGraphicsPointer(frame, Mode.Width, Mode.Height);
  return true;
}

// One list serves saving and loading, which keeps their order the same; a field added, removed or
// moved here changes the saved format.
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
  // The colours go in before the map, since UpdatePaletteMap writes back the colours it finds.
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
