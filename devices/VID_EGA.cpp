/*
 * Turns register writes into a picture geometry, a memory window and a colour map as they arrive.
 * ClassifyMode reduces the window, the graphics flag and the column count to Mode.ModeId, which
 * picks the renderer and also decides whether a memory address means a plain byte or a group of
 * four planes. Planar reads fill Latch and planar writes draw on it, so the order of a program's
 * accesses matters. On loading a state, the window, the colours and the plane mask are rebuilt
 * from the registers.
 */
#include "devices/VID_EGA.h"

#include <algorithm>

namespace {

constexpr uint8_t kTagEGA[16] = {0xC6, 0x2F, 0xC3, 0x72, 0xA9, 0xC4, 0x46, 0x12,
                                 0x8A, 0x01, 0x58, 0xFC, 0xE3, 0xA9, 0x5C, 0xD4};

constexpr uint8_t kEgaColors[64][3] = {
    {0, 0, 0},      {0, 0, 170},     {0, 170, 0},     {0, 170, 170},   {170, 0, 0},    {170, 0, 170},
    {170, 85, 0},   {170, 170, 170}, {0, 0, 0},       {0, 0, 170},     {0, 170, 0},    {0, 170, 170},
    {170, 0, 0},    {170, 0, 170},   {170, 85, 0},    {170, 170, 170}, {85, 85, 85},   {85, 85, 255},
    {85, 255, 85},  {85, 255, 255},  {255, 85, 85},   {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
    {85, 85, 85},   {85, 85, 255},   {85, 255, 85},   {85, 255, 255},  {255, 85, 85},  {255, 85, 255},
    {255, 255, 85}, {255, 255, 255}, {85, 0, 0},      {85, 0, 170},    {85, 170, 0},   {85, 170, 170},
    {255, 0, 0},    {255, 0, 170},   {255, 170, 0},   {255, 170, 170}, {85, 0, 85},    {85, 0, 255},
    {85, 170, 85},  {85, 170, 255},  {255, 0, 85},    {255, 0, 255},   {255, 170, 85}, {255, 170, 255},
    {85, 85, 0},    {85, 85, 170},   {85, 255, 0},    {85, 255, 170},  {255, 85, 0},   {255, 85, 170},
    {255, 255, 0},  {255, 255, 170}, {85, 85, 85},    {85, 85, 255},   {85, 255, 85},  {85, 255, 255},
    {255, 85, 85},  {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
};

// Window of graphics register 6 bits 2-3: base and size.
constexpr uint32_t kWindows[4][2] = {{0xA0000, 0x20000}, {0xA0000, 0x10000}, {0xB0000, 0x8000}, {0xB8000, 0x8000}};

}  // namespace

uint32_t EgaColor(uint8_t Value) {
  const uint8_t* c = kEgaColors[Value & 0x3F];
  return RGBToQuad(c[0], c[1], c[2]);
}

void DrawPlanarGroups(uint32_t* Line, const uint8_t* P, uint32_t Groups, const uint32_t* Palette) {
  for (uint32_t g = 0; g < Groups; ++g, P += 4) {
    // Plane bytes 80h, 00h, 80h, 00h give colour 5 (bits 0 and 2) for the leftmost pixel and 0 for
    // the other seven. Line needs room for eight pixels per group.
    const uint32_t p0 = P[0], p1 = P[1], p2 = P[2], p3 = P[3];
    for (int bit = 7; bit >= 0; --bit)
      *Line++ = Palette[((p0 >> bit) & 1) | ((p1 >> bit) & 1) << 1 | ((p2 >> bit) & 1) << 2 | ((p3 >> bit) & 1) << 3];
  }
}

tVID_EGA::tVID_EGA() { tVID_EGA::Reset(); }

void tVID_EGA::Reset() {
  tVID_PC_STD::Reset();
  InitPalette();
  PlaneWriteMask = 0x000000FF;
  WindowBase = 0xA0000;
  WindowSize = 0x20000;
  // Besides decoding the starting mode, this loads the default attributes and builds ColorMap from
  // them.
  SetModeControl(0);
}

void tVID_EGA::InitPalette() {
  for (int i = 0; i < 64; ++i) Palette[i] = EgaColor(uint8_t(i));
}

uint8_t tVID_EGA::DefaultEgaAttribute(uint8_t C) { return C == 6 ? 0x14 : C < 8 ? C : uint8_t(C + 0x30); }

void tVID_EGA::UpdatePaletteMap(bool Reload) {
  // Reload discards the attribute values a program has set; without it ColorMap is only derived
  // again from them. The mask below keeps each index within the 64 palette entries.
  if (Reload) LoadDefaultAttributes(DefaultEgaAttribute);
  for (int i = 0; i < 16; ++i) ColorMap[i] = Attribute[i] & 0x3F;
  Dirty = 1;
}

void tVID_EGA::GetVMemInfo(uint32_t& MemorySize, uint32_t& Size, uint32_t& Base) {
  MemorySize = kMemorySize;
  Size = WindowSize;
  Base = WindowBase;
}

void tVID_EGA::SetWindow() {
  // A register value of 05h selects entry 1, 64 KB at A0000h; 0Eh selects entry 3, 32 KB at
  // B8000h.
  const uint32_t* w = kWindows[(Graphics[6] >> 2) & 3];
  WindowBase = w[0];
  WindowSize = w[1];
}

void tVID_EGA::ClassifyMode() {
  // Combinations not named below stay undrawable, such as the B0000h window or graphics at A0000h
  // with 80 columns. Their memory still works, as plain bytes.
  uint8_t id = tVideoMode::kUndrawable;
  const uint16_t columns = Mode.Columns;
  if (WindowBase == 0xB8000) {
    if (columns == 40) id = Mode.Graphics ? kGraphics320 : kText40;
    if (columns == 80) id = Mode.Graphics ? kGraphics640 : kText80;
  } else if (WindowBase == 0xA0000 && Mode.Graphics && columns == 40) {
    id = kPlanar320;
  }
  Mode.ModeId = id;
  UpdatePaletteMap(false);
}

// Planar in mode 13 (A0000h + n is group n), plain bytes otherwise; groups past the 256 KB
// read FFh and take no writes.
bool tVID_EGA::ReadVMem(uint32_t Address, uint8_t& Value) {
  const uint32_t n = Address - WindowBase;
  if (Address < WindowBase || n >= WindowSize) return false;
  if (Mode.ModeId != kPlanar320) {
    // The largest window is 128 KB, so n stays inside the 256 KB without a mask.
    Value = VideoMemory[n];
  } else if (n >= kGroups) {
    Value = 0xFF;
  } else {
    // The latch takes all four planes whichever plane or compare result is returned, because a
    // later write may need them.
    Latch = ReadGroup(&VideoMemory[4 * n]);
    Value = (Graphics[5] & 0x08) ? PlanarCompare(Latch, Graphics[2], Graphics[7])
                                 : static_cast<uint8_t>(Latch >> (8 * (Graphics[4] & 3)));
  }
  return true;
}

bool tVID_EGA::WriteVMem(uint32_t Address, uint8_t Value) {
  const uint32_t n = Address - WindowBase;
  if (Address < WindowBase || n >= WindowSize) return false;
  if (Mode.ModeId != kPlanar320) {
    VideoMemory[n] = Value;
  } else if (n >= kGroups) {
    // The address belongs to the card, so the write counts as handled, but nothing has changed and
    // Dirty stays as it was.
    return true;
  } else {
    const tVgaTables& t = kVgaTables;
    uint8_t* at = &VideoMemory[4 * n];
    uint32_t group = ReadGroup(at);
    const uint32_t p = PlaneWriteMask;
    const uint8_t mode = Graphics[5] & 3;
    if (mode == 3) {
      group = Latch;
    } else if (mode == 1) {
      // Copies the latched bytes into the enabled planes; Value plays no part.
      group = (group & ~p) | (Latch & p);
    } else {
      // Set/reset (mode 0) or the data's low bits (mode 2) as whole planes; no rotation.
      const uint32_t enable = t.LaneMask[Graphics[1] & 0x0F];
      // With Graphics[1] = 0Fh and Graphics[0] = 05h, d is 00FF00FFh whatever Value holds: planes
      // 0 and 2 set, 1 and 3 clear.
      const uint32_t d = mode == 0 ? (t.ByteReplicate[Value] & ~enable) | (t.LaneMask[Graphics[0] & 0x0F] & enable)
                                   : t.LaneMask[Value & 0x0F];
      // Bits clear in Graphics[8] come from the latch under every function, so changing single
      // pixels needs a read of the same address first. Mask 80h with d all ones and an empty latch
      // gives 80808080h under replace.
      const uint32_t r = PlanarLogic(d, t.ByteReplicate[Graphics[8]], Latch, uint8_t(Graphics[3] >> 3));
      group = (group & ~p) | (r & p);
    }
    WriteGroup(at, group);
  }
  Dirty = 1;
  return true;
}

void tVID_EGA::SetModeControl(uint8_t Value) {
  tVID_PC_STD::SetModeControl(Value);
  DecodeCgaMode(Value, false, false);
  Mode.CursorVisible = CursorVisible();
  // Runs with reload, so a mode control write also puts the default attributes back.
  UpdatePaletteMap(true);
}

void tVID_EGA::SetColorSelect(uint8_t Value) {
  tVID_PC_STD::SetColorSelect(Value);
  UpdatePaletteMap(true);
}

uint8_t tVID_EGA::GetCrtcData() {
  if (CrtcIndex >= 12 && CrtcIndex <= 15) return Crtc[CrtcIndex];
  return CrtcIndex == 16 || CrtcIndex == 17 ? 0 : 0xFF;
}

void tVID_EGA::SetCrtcData(uint8_t Value) {
  const uint8_t r = CrtcIndex;
  tVID_PC_STD::SetCrtcData(Value);
  tVideoMode& m = Mode;
  switch (r) {
    case 0x01:
      // The register holds the count less one: 39 gives 40 columns and, at 8 pixels each, a width
      // of 320.
      m.Columns = uint16_t(Value + 1);
      m.Width = uint16_t(m.CharWidth * m.Columns);
      m.BytesPerRow = uint32_t{m.Columns} * m.BytesPerChar;
      ClassifyMode();
      break;
    case 0x07: case 0x12: case 0x18:
      // Bit 1 of Crtc[7] is bit 8 of the last line's number: C7h alone gives 200 lines, 8Fh with
      // that bit 256 + 143 + 1 = 400.
      m.Height = uint16_t((((Crtc[7] & 2) << 7) | Crtc[0x12]) + 1);
      m.Rows = uint16_t(m.Height / m.CharHeight);
      ClassifyMode();
      break;
    case 0x13: m.LinePitch = 2u * Value; break;
    default: break;
  }
  m.CursorVisible = CursorVisible();
}

void tVID_EGA::SetSequencerData(uint8_t Value) {
  const uint8_t r = SequencerIndex;
  if (r == 1 || r == 4) ClassifyMode();
  // Widens the four plane bits to whole bytes for the group arithmetic in WriteVMem: 5 becomes
  // 00FF00FFh.
  if (r == 2) PlaneWriteMask = kVgaTables.LaneMask[Value & 0x0F];
  tVID_PC_STD::SetSequencerData(Value);
}

void tVID_EGA::SetAttributeData(uint8_t Value) {
  tVID_PC_STD::SetAttributeData(Value);
  // Indexes below 16 are the colours. No reload here, or the defaults would overwrite the value
  // just written.
  if (AttributeIndex < 16) UpdatePaletteMap(false);
}

void tVID_EGA::SetGraphicsData(uint8_t Value) {
  tVID_PC_STD::SetGraphicsData(Value);
  if (GraphicsIndex != 6) return;
  Mode.Graphics = Value & 1;
  // The window is set before ClassifyMode, which tests WindowBase.
  SetWindow();
  ClassifyMode();
}

// Retrace in the first half of a frame; display enable set in the first quarter and toggling on
// every read after it.
uint8_t tVID_EGA::ReadStatus(int64_t Time) {
  uint8_t b = tVID_PC_STD::ReadStatus(Time);
  int64_t p = 0, frame = 0;
  if (!FramePosition(Time, p, frame)) return b;
  // Past the first quarter the bit is the inverse of the one in b; the result goes back into
  // Status for the next read.
  const uint8_t enable = p < frame / 4 ? 1 : (~b & 1);
  b = static_cast<uint8_t>((b & ~0x09) | (p < frame / 2 ? 0x08 : 0) | enable);
  Status = b;
  return b;
}

bool tVID_EGA::Render(std::unique_ptr<tLumoBitmap>& Bitmap, const uint8_t* FontLo, const uint8_t* FontHi) {
  if (!tVID_PC_STD::Render(Bitmap, FontLo, FontHi)) return false;
  auto& frame = static_cast<tLumoGDI32Bitmap&>(*Bitmap);
  switch (Mode.ModeId) {
    case kText40Mono: case kText40: case kText80Mono: case kText80:
      RenderText(frame, FontLo, FontHi, StartAddress(), {true, false, true, true});
      break;
    case kGraphics320: case kGraphics320Mono: RenderBanks<2>(frame, 2, StartAddress()); break;
    case kGraphics640: RenderBanks<1>(frame, 2, StartAddress()); break;
    case kPlanar320: RenderPlanar(frame); break;
    default: break;
  }
  return true;
}

// Lines follow each other without gap, S a group number; the picture ends at the first line
// that would read past the memory.
void tVID_EGA::RenderPlanar(tLumoGDI32Bitmap& Frame) {
  // Limited by the width too, so that a row is never drawn wider than the picture.
  const uint32_t columns = std::min<uint32_t>(Mode.Columns, Mode.Width / 8u);
  uint32_t group = StartAddress();
  for (uint32_t y = 0; y < Mode.Height; ++y, group += Mode.Columns) {
    // With 40 columns, a start at group 65504 stops on the first line, as 65544 exceeds the 65536
    // groups.
    if (group + columns > kGroups) break;
    DrawPlanarGroups(FrameRow(Frame, Mode.Height, y), &VideoMemory[4 * group], columns, EffectivePalette);
  }
}

bool tVID_EGA::SaveState(platform::ByteWriter& Stream) {
  return tVID_PC_STD::SaveState(Stream) && AppendChunk(Stream, kTagEGA, [](auto&) {});
}

// The chunk holds no fields: what the registers derive is derived again.
bool tVID_EGA::ReadChunks(platform::ByteReader& Stream) {
  if (!tVID_PC_STD::ReadChunks(Stream) || !ReadChunk(Stream, kTagEGA, [](auto&) {})) return false;
  InitPalette();
  // No reload, so the attributes just loaded survive.
  UpdatePaletteMap(false);
  SetWindow();
  PlaneWriteMask = kVgaTables.LaneMask[Sequencer[2] & 0x0F];
  return true;
}

bool tVID_EGA::LoadState(platform::ByteReader& Stream) {
  return LoadInCopy(*this, [&](tVID_EGA& a) { return a.ReadChunks(Stream) && a.StateFits(); });
}

// The registers give 8 x 8 characters only; the geometry divides by them.
bool tVID_EGA::StateFits() { return tVID_PC_STD::StateFits() && Mode.CharWidth == 8 && Mode.CharHeight == 8; }

void tVID_EGA::GetMaxModeSize(uint16_t& Width, uint16_t& Height) const {
  Width = kMaxWidth;
  Height = kMaxHeight;
}
