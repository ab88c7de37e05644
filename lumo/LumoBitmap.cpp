/*
 * Keeps a picture in a platform DibBitmap and mirrors it in plain fields: size, stride, first
 * pixel byte, row table and, for the palette classes, a colour table inside BitmapInfo. A new
 * picture is followed by UpdateGeometry, which copies size and stride, and then UpdateScanLines,
 * which rebuilds the pointers and calls OnChange; between the two the pointers are stale. Streams
 * are nested: a class first lets its base write or read its level, then adds its own fields.
 * Drawing hands Pixels and BitmapInfo to the surface, except for the blend into 24-bit pictures,
 * which works byte by byte.
 */
#include "lumo/LumoBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lumo/LumoMath.h"

namespace {

constexpr uint32_t kMagicLubi = 0x4942554C;  // "LUBI" read as a little-endian word
constexpr uint32_t kMagicTmap = 0x50414D54;  // "TMAP"
constexpr uint32_t kMaxKind = 11;
// A stream's sides are checked against this and against the bytes present before anything
// is allocated, so a corrupt stream cannot ask for gigabytes.
constexpr int32_t kMaxStreamSide = 16384;
constexpr uint32_t kMaskWhite = 0x00FFFFFFu;

// Several fields start with values that would pass their own checks, such as Version 0, so a value
// test alone could accept a stream that has run dry.
template <class Io>
bool Good(const Io& io, bool Valid) {
  return io.ok() && Valid;
}

// Every level of the stream is one field list, used by writer and reader alike; each check
// holds for what a writer writes, and a reader stops at the first field that fails it.
struct BaseLevel {
  uint32_t Magic1 = kMagicLubi;
  uint32_t Magic2 = kMagicTmap;
  uint8_t Version = 0;
  uint32_t Kind = 0;
};

template <class Io>
bool Fields(Io& io, BaseLevel& r, uint8_t OwnKind) {
  io(r.Magic1);
  if (!Good(io, r.Magic1 == kMagicLubi)) return false;
  io(r.Magic2);
  if (!Good(io, r.Magic2 == kMagicTmap)) return false;
  io(r.Version);
  if (!Good(io, r.Version == 0)) return false;
  // The kind has to equal the reading class's own: a 32-bit bitmap (11) refuses a stream saved by
  // an 8-bit one (5). It is compared at full width, so 0x105 does not pass for 5.
  io(r.Kind);
  return Good(io, r.Kind <= kMaxKind && r.Kind == OwnKind);
}

struct DrawableLevel {
  uint8_t Version = 0;
  uint8_t TransparentFlag = 0;
  uint32_t TransparentColor = 0;
};

template <class Io>
bool Fields(Io& io, DrawableLevel& r) {
  io(r.Version);
  if (!Good(io, r.Version == 0)) return false;
  io(r.TransparentFlag);
  if (!Good(io, r.TransparentFlag <= 1)) return false;
  io(r.TransparentColor);
  return io.ok();
}

struct GdiLevel {
  uint8_t Version = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Product = 0;
};

// The low 32 bits of the signed product, as the stream stores it.
int32_t SizeProduct(int32_t W, int32_t H) {
  // Multiplying unsigned lets large sides wrap instead of overflowing a signed int: 65536 x 65536
  // gives 0 for writer and reader alike.
  return static_cast<int32_t>(static_cast<uint32_t>(W) * static_cast<uint32_t>(H));
}

template <class Io>
bool Fields(Io& io, GdiLevel& r) {
  io(r.Version);
  if (!Good(io, r.Version == 0)) return false;
  io(r.Width);
  if (!Good(io, r.Width >= 0)) return false;
  io(r.Height);
  if (!Good(io, r.Height >= 0)) return false;
  io(r.Product);
  return Good(io, r.Product == SizeProduct(r.Width, r.Height));
}

// These are the sums of the field sizes: 4 + 4 + 1 + 4, then 1 + 1 + 4, then 1 + 4 + 4 + 4.
// StreamSize relies on them, so a field added to a level must be added here too.
constexpr size_t kBaseBytes = 13, kDrawableBytes = 6, kGdiBytes = 13;

// Running progress after every 16th row i: round(100 x i / (Height - 1)).
void RaiseRow(const TProgressEvent& Progress, const tLumoBitmap* Sender, int32_t Row, int32_t Height) {
  // The first row to get past this is 15, which needs at least 16 rows, so the divisor below is
  // never 0. With 33 rows, row 15 reports 100 x 15 / 32 = 46.875, rounded to 47.
  if ((Row + 1) % 16 != 0) return;
  const auto percent = static_cast<uint8_t>(std::nearbyint(100.0 * Row / (Height - 1)));
  Progress(Sender, TProgressStage::psRunning, percent, false, TRect{}, std::string());
}

}  // namespace

// ---- tLumoBitmap ----

tLumoBitmap::tLumoBitmap(void* Owner) : Owner(Owner) {}

bool tLumoBitmap::SaveToStream(platform::ByteWriter& Stream, const TProgressEvent&) {
  if (Empty) return false;
  BaseLevel r;
  r.Kind = Kind;
  return Fields(Stream, r, Kind);
}

bool tLumoBitmap::LoadFromStream(platform::ByteReader& Stream, const TProgressEvent&) {
  // Clearing first means that a stream refused at its header leaves an empty bitmap, not the old
  // picture.
  Clear();
  BaseLevel r;
  const bool ok = Fields(Stream, r, Kind);
  if (!Stream.ok()) Clear();
  return ok;
}

size_t tLumoBitmap::StreamSize() const { return kBaseBytes; }

// ---- tLumoDrawableBitmap ----

tLumoDrawableBitmap::tLumoDrawableBitmap(void* Owner)
    : tLumoBitmap(Owner), Picture(std::make_unique<platform::DibBitmap>()) {
  Kind = 1;
  Canvas = &Picture->Canvas();
}

// Empties the picture but keeps the transparency settings and the colour table. The size fields
// and Empty are set before UpdateScanLines, which reads them to drop Rows and Pixels. A bitmap
// without a size skips that call, so clearing twice in a row calls OnChange once.
void tLumoDrawableBitmap::Clear() {
  if (Picture) Picture->SetSize(0, 0);
  const bool hadSize = Width >= 1 || Height >= 1;
  Width = 0;
  Height = 0;
  Empty = true;
  if (hadSize) UpdateScanLines();
}

// Reads size and stride back after the picture was resized or replaced. Canvas points into the
// picture, so it is fetched again too. BitmapInfo must exist by now; the constructors of the
// concrete depths see to that by calling CreateBitmapInfo first.
void tLumoDrawableBitmap::UpdateGeometry() {
  if (!Picture) {
    Canvas = nullptr;
    return;
  }
  Width = Picture->Width();
  Height = Picture->Height();
  Empty = Width < 1 || Height < 1;
  BitmapInfo->Header.Width = Width;
  BitmapInfo->Header.Height = Height;
  Stride = platform::DibStride(Width, platform::BitCountOf(Picture->GetPixelFormat()));
  Canvas = &Picture->Canvas();
}

void tLumoDrawableBitmap::UpdateScanLines() {
  if (!Empty) {
    BitmapInfo->Header.Width = Width;
    BitmapInfo->Header.Height = Height;
    Pixels = Picture->Bits();
  } else {
    Pixels = nullptr;
  }
  // The call comes last so that a handler finds the pointers already matching the size.
  if (OnChange) OnChange(this);
}

bool tLumoDrawableBitmap::SaveToStream(platform::ByteWriter& Stream, const TProgressEvent&) {
  if (!tLumoBitmap::SaveToStream(Stream, {})) return false;
  DrawableLevel r{0, static_cast<uint8_t>(Transparent ? 1 : 0), TransparentColor};
  return Fields(Stream, r);
}

bool tLumoDrawableBitmap::LoadFromStream(platform::ByteReader& Stream, const TProgressEvent&) {
  if (!tLumoBitmap::LoadFromStream(Stream, {})) return false;
  DrawableLevel r;
  if (!Fields(Stream, r)) {
    if (!Stream.ok()) Clear();
    return false;
  }
  Transparent = r.TransparentFlag == 1;
  TransparentColor = r.TransparentColor;
  return true;
}

bool tLumoDrawableBitmap::DrawBlended(platform::DibBitmap*, const TRect&, const TRect&, uint8_t) { return false; }

bool tLumoDrawableBitmap::DrawAt(platform::GdiSurface*, int32_t, int32_t, bool) { return false; }

// ---- tLumoGDIBitmap ----

tLumoGDIBitmap::tLumoGDIBitmap(void* Owner) : tLumoDrawableBitmap(Owner) { Kind = 2; }

// A picture that refuses the format is dropped for good: SetSize, TakeBitmap and AssignGraphic
// then find Picture null and answer false. Otherwise format_ is what incoming pictures are
// converted to.
void tLumoGDIBitmap::TakeOwnFormat(platform::PixelFormat Format) {
  format_ = Format;
  if (!Picture->SetPixelFormat(Format) || Picture->GetPixelFormat() != Format) {
    Picture.reset();
    Canvas = nullptr;
  }
}

// ScanLine counts from the top and Rows from the bottom: with Height 3, Rows[0] is ScanLine(2) and
// Rows[2] is ScanLine(0). The table is filled before the base method runs because that one calls
// OnChange.
void tLumoGDIBitmap::UpdateScanLines() {
  Rows.resize(Empty ? 0 : Height);
  for (int32_t i = 0; i < static_cast<int32_t>(Rows.size()); ++i) Rows[i] = Picture->ScanLine(Height - 1 - i);
  tLumoDrawableBitmap::UpdateScanLines();
}

bool tLumoGDIBitmap::SettleSize(bool Result) {
  if (Result)
    UpdateScanLines();
  else
    Clear();
  return Result;
}

// Negative sides count as 0, and a zero side empties the bitmap and still succeeds. An unchanged
// size returns early and calls no OnChange; going from one real size to another calls it twice,
// once from Clear and once from SettleSize.
bool tLumoGDIBitmap::SetSize(int32_t NewWidth, int32_t NewHeight, bool ClearPixels, uint8_t Fill) {
  if (!Picture) return false;
  NewWidth = std::max(NewWidth, 0);
  NewHeight = std::max(NewHeight, 0);
  if (NewWidth == Width && NewHeight == Height) {
    if (ClearPixels && !Empty) std::memset(Pixels, Fill, static_cast<size_t>(Height) * Stride);
    return true;
  }
  Clear();
  if (NewWidth == 0 || NewHeight == 0) return true;
  const bool made = Picture->SetSize(NewWidth, NewHeight);
  // The picture gets the current colour table before anyone draws on its canvas. AssignBitmap
  // relies on this when a bitmap of another class draws itself in.
  WritePalette();
  if (!made || Picture->Width() != NewWidth || Picture->Height() != NewHeight) {
    Picture->SetSize(0, 0);
    return false;
  }
  UpdateGeometry();
  if (ClearPixels) std::memset(Picture->Bits(), Fill, static_cast<size_t>(NewHeight) * Stride);
  return SettleSize(!Empty);
}

// A 5 x 2 bitmap of 8 bits has a stride of 8, so this gives 13 + 6 + 13 + 16 = 48, to which the
// palette class adds its own level. Clear leaves Stride as it was, but with Height 0 the pixel
// part is 0.
size_t tLumoGDIBitmap::StreamSize() const {
  return kBaseBytes + kDrawableBytes + kGdiBytes + static_cast<size_t>(Height) * Stride;
}

bool tLumoGDIBitmap::SaveToStream(platform::ByteWriter& Stream, const TProgressEvent& Progress) {
  if (!tLumoDrawableBitmap::SaveToStream(Stream, {})) return false;
  GdiLevel r{0, Width, Height, SizeProduct(Width, Height)};
  if (!Fields(Stream, r)) return false;
  // Both ways write the same bytes, bottom row first; the row loop is there for the progress
  // calls.
  if (!Progress) {
    Stream.bytes(Pixels, static_cast<size_t>(Height) * Stride);
    return Stream.ok();
  }
  for (int32_t i = 0; i < Height && Stream.ok(); ++i) {
    Stream.bytes(Rows[i], Stride);
    RaiseRow(Progress, this, i, Height);
  }
  return Stream.ok();
}

bool tLumoGDIBitmap::LoadFromStream(platform::ByteReader& Stream, const TProgressEvent& Progress) {
  if (!tLumoDrawableBitmap::LoadFromStream(Stream, {})) return false;
  GdiLevel r;
  const bool fieldsOk = Fields(Stream, r);
  const int64_t bytes = int64_t{platform::DibStride(r.Width, platform::BitCountOf(format_))} * r.Height;
  // SetSize stands last in the chain, so nothing is allocated until the sides and the byte count
  // have passed.
  if (!fieldsOk || r.Width > kMaxStreamSide || r.Height > kMaxStreamSide ||
      bytes > static_cast<int64_t>(Stream.remaining()) || !SetSize(r.Width, r.Height, false, 0)) {
    Clear();
    return false;
  }
  if (!Progress) {
    // A stream with a zero side gets this far with an empty bitmap, whose Pixels is null.
    if (!Empty) Stream.bytes(Pixels, static_cast<size_t>(Height) * Stride);
  } else {
    for (int32_t i = 0; i < Height && Stream.ok(); ++i) {
      Stream.bytes(Rows[i], Stride);
      RaiseRow(Progress, this, i, Height);
    }
  }
  if (!Stream.ok()) Clear();
  return Stream.ok();
}

bool tLumoGDIBitmap::LoadFromFile(const std::string& FileName, const TProgressEvent& Progress) {
  Clear();
  std::unique_ptr<platform::DibBitmap> picture = LoadImageFile(FileName, format_, Progress);
  if (!picture || picture->Width() < 1 || picture->Height() < 1) return false;
  return TakeBitmap(picture);
}

bool tLumoGDIBitmap::AssignTo(platform::DibBitmap* Dest) {
  if (Dest == nullptr) return false;
  if (Empty) {
    Dest->SetSize(0, 0);
    return true;
  }
  *Dest = *Picture;
  Dest->Transparent = Transparent;
  if (Transparent) Dest->TransparentColor = TransparentColor;
  return true;
}

// The old picture goes first, so a refused Source leaves an empty bitmap. A Source with a zero
// side is still taken over although the answer is false; one that cannot be converted stays with
// the caller.
bool tLumoGDIBitmap::TakeBitmap(std::unique_ptr<platform::DibBitmap>& Source) {
  Clear();
  if (!Source || !Picture) return false;
  if (Source->GetPixelFormat() != format_ && (!Source->SetPixelFormat(format_) || Source->GetPixelFormat() != format_))
    return false;
  if (Source->Width() < 1 || Source->Height() < 1) Source->SetSize(0, 0);
  Picture = std::move(Source);
  // UpdateGeometry must come before SettleSize, which needs the new Height and Empty. ReadPalette
  // copies the picture's colours into ColorTable, the table that drawing and saving use.
  UpdateGeometry();
  ReadPalette();
  return SettleSize(!Empty);
}

bool tLumoGDIBitmap::AssignGraphic(const platform::DibBitmap* Source) {
  Clear();
  if (Source == nullptr || !Picture) return false;
  if (Source->Width() < 1 || Source->Height() < 1 || Source == Picture.get()) return true;
  *Picture = *Source;
  // A copy that cannot be converted is thrown away, and the empty picture is put back to the own
  // format so that a later SetSize makes rows of the right depth. SettleSize then answers false.
  if (!Picture->SetPixelFormat(format_)) {
    Picture->SetSize(0, 0);
    Picture->SetPixelFormat(format_);
  }
  UpdateGeometry();
  ReadPalette();
  return SettleSize(!Empty && Picture->GetPixelFormat() == format_);
}

bool tLumoGDIBitmap::AssignBitmap(tLumoBitmap*, bool) { return false; }

void tLumoGDIBitmap::GetPixelRGB(int32_t, int32_t, uint8_t (&RGB)[3]) { RGB[0] = RGB[1] = RGB[2] = 0; }
uint8_t tLumoGDIBitmap::GetPixelIndex(int32_t, int32_t) { return 0; }
void tLumoGDIBitmap::SetPixelIndex(int32_t, int32_t, uint8_t) {}
void tLumoGDIBitmap::AddPixelIndex(int32_t, int32_t, uint8_t) {}
tLumoGDIBitmap::TRGBBytes tLumoGDIBitmap::GetPixelColor(int32_t, int32_t) { return {}; }

// The rectangles are inclusive, so a side from 0 to 9 needs the + 1 to become 10 pixels. Colours
// come from BitmapInfo, not from the picture's own table, which is what lets BlitTransparent
// exchange them.
void tLumoGDIBitmap::Blit(platform::GdiSurface& Target, const TRect& SrcRect, const TRect& DstRect, uint32_t Rop) {
  platform::StretchDIBits(Target, DstRect.Left, DstRect.Top, DstRect.Right - DstRect.Left + 1,
                          DstRect.Bottom - DstRect.Top + 1, SrcRect.Left, SrcRect.Top,
                          SrcRect.Right - SrcRect.Left + 1, SrcRect.Bottom - SrcRect.Top + 1, Pixels, *BitmapInfo,
                          platform::DIB_RGB_COLORS, Rop);
}

bool tLumoGDIBitmap::Visible(int32_t TargetWidth, int32_t TargetHeight, const TRect& SrcRect,
                             const TRect& DstRect) const {
  TRect s, d;
  // Ordering copies first lets mirrored rectangles go through the same tests. In a bitmap 100
  // wide, a source starting at 100 lies outside and one starting at 99 still touches it.
  NormalizeRect(SrcRect, s);
  NormalizeRect(DstRect, d);
  return !(s.Left >= Width || s.Right < 0 || s.Top >= Height || s.Bottom < 0 || d.Left >= TargetWidth ||
           d.Right < 0 || d.Top >= TargetHeight || d.Bottom < 0);
}

// ---- tLumoGDI32Bitmap ----

tLumoGDI32Bitmap::tLumoGDI32Bitmap(void* Owner) : tLumoGDIBitmap(Owner) {
  CreateBitmapInfo();
  Kind = 11;
  TakeOwnFormat(platform::PixelFormat::pf32bit);
}

void tLumoGDI32Bitmap::CreateBitmapInfo() {
  BitmapInfo = std::make_unique<platform::DibInfo>();
  BitmapInfoSize = 40;
  BitmapInfo->Header.Width = Width;
  BitmapInfo->Header.Height = Height;
  BitmapInfo->Header.BitCount = 32;
}

bool tLumoGDI32Bitmap::StretchToCanvas(platform::GdiSurface* Target, int32_t TargetWidth, int32_t TargetHeight,
                                       const TRect& SrcRect, const TRect& DstRect) {
  if (Target == nullptr || Empty) return false;
  if (!Visible(TargetWidth, TargetHeight, SrcRect, DstRect)) return true;
  Target->SetStretchBltMode(platform::COLORONCOLOR);
  Blit(*Target, SrcRect, DstRect, platform::SRCCOPY);
  return true;
}

bool tLumoGDI32Bitmap::DrawAt(platform::GdiSurface* Target, int32_t X, int32_t Y, bool) {
  if (Target == nullptr || Empty) return false;
  Target->SetStretchBltMode(platform::COLORONCOLOR);
  Blit(*Target, {0, 0, Width - 1, Height - 1}, {X, Y, X + Width - 1, Y + Height - 1}, platform::SRCCOPY);
  return true;
}

// A source of the same class is copied as bytes, another one draws itself onto Canvas.
// AttributesOnly needs the same class and stops after the transparency settings. A 4-bit source
// cannot draw itself this way, so the answer is false.
bool tLumoGDI32Bitmap::AssignBitmap(tLumoBitmap* Source, bool AttributesOnly) {
  if (Source == nullptr) return false;
  if (Source == this) return true;
  const bool same = dynamic_cast<tLumoGDI32Bitmap*>(Source) != nullptr;
  if (!same && AttributesOnly) return false;
  auto* source = dynamic_cast<tLumoDrawableBitmap*>(Source);
  if (source == nullptr) return false;
  Transparent = source->Transparent;
  TransparentColor = source->TransparentColor;
  if (AttributesOnly) return true;
  if (source->Empty) {
    Clear();
    return true;
  }
  if (!SetSize(source->Width, source->Height, false, 0)) return false;
  // Transparency is switched off so that pixels of the transparent colour are copied too.
  if (!same) return source->DrawAt(Canvas, 0, 0, false);
  std::memcpy(Pixels, source->Pixels, static_cast<size_t>(Height) * Stride);
  return true;
}

// ---- the palette classes ----

template <int Bits>
LumoPaletteBitmap<Bits>::LumoPaletteBitmap(void* Owner, uint8_t OwnKind) : tLumoGDIBitmap(Owner) {
  CreateBitmapInfo();
  Kind = OwnKind;
  TakeOwnFormat(Bits == 8 ? platform::PixelFormat::pf8bit : platform::PixelFormat::pf4bit);
}

template <int Bits>
void LumoPaletteBitmap<Bits>::CreateBitmapInfo() {
  BitmapInfo = std::make_unique<platform::DibInfo>();
  // This is 40 bytes of header and 4 per colour: 1064 for 256 colours, 104 for 16. ColorTable
  // points into the block, so code that replaces BitmapInfo must set it again.
  BitmapInfoSize = 40 + 4 * kColors;
  BitmapInfo->Header.Width = Width;
  BitmapInfo->Header.Height = Height;
  BitmapInfo->Header.BitCount = Bits;
  BitmapInfo->Header.ClrUsed = BitmapInfo->Header.ClrImportant = kColors;
  ColorTable = BitmapInfo->Colors.data();
}

template <int Bits>
void LumoPaletteBitmap<Bits>::ReadPalette() {
  if (Picture) Picture->GetColorTable(0, kColors, ColorTable);
}

template <int Bits>
void LumoPaletteBitmap<Bits>::WritePalette() {
  if (Picture) Picture->SetColorTable(0, kColors, ColorTable);
}

template <int Bits>
size_t LumoPaletteBitmap<Bits>::StreamSize() const {
  return tLumoGDIBitmap::StreamSize() + 1 + 4 * kColors;
}

template <int Bits>
void LumoPaletteBitmap<Bits>::RaiseEnding(const TProgressEvent& Progress) {
  if (Progress) Progress(this, TProgressStage::psEnding, 100, true, TRect{0, 0, Width - 1, Height - 1}, std::string());
}

template <int Bits>
bool LumoPaletteBitmap<Bits>::SaveToStream(platform::ByteWriter& Stream, const TProgressEvent& Progress) {
  // The base gets no progress function, so it writes the pixels in one piece and reports no
  // percentages. The single closing event below is raised on failure too.
  bool ok = tLumoGDIBitmap::SaveToStream(Stream, {});
  if (ok) {
    Stream(uint8_t{0});
    for (int i = 0; i < kColors; ++i) Stream(ColorTable[i]);
    ok = Stream.ok();
  }
  RaiseEnding(Progress);
  return ok;
}

template <int Bits>
bool LumoPaletteBitmap<Bits>::LoadFromStream(platform::ByteReader& Stream, const TProgressEvent& Progress) {
  bool ok = tLumoGDIBitmap::LoadFromStream(Stream, {});
  if (ok) {
    uint8_t version = 0xFF;
    Stream(version);
    ok = Good(Stream, version == 0);
    if (ok) {
      for (int i = 0; i < kColors; ++i) Stream(ColorTable[i]);
      ok = Stream.ok();
      if (ok) WritePalette();
    }
    // After a wrong version the stream itself is still good, so the pixels stay, shown with the
    // previous colour table. A stream that ran out empties the bitmap.
    if (!Stream.ok()) Clear();
  }
  RaiseEnding(Progress);
  return ok;
}

// ColorTable is overwritten for two blits and restored at the end, so nothing may return in
// between. The first pass ANDs with white for the transparent colour and black elsewhere; the
// second ORs the colours in, the transparent one being 0. A target pixel 0x123456 under the
// transparent colour stays 0x123456; under an entry 0x0000FF it becomes 0, then 0x0000FF.
template <int Bits>
void LumoPaletteBitmap<Bits>::BlitTransparent(platform::GdiSurface& Target, const TRect& SrcRect,
                                              const TRect& DstRect) {
  uint32_t saved[kColors];
  std::copy_n(ColorTable, kColors, saved);
  // TransparentColor is in TColor order while the table has blue in the low byte, so red and blue
  // are swapped before comparing.
  const uint32_t t = SwapRedBlue(platform::ColorToRGB(TransparentColor));
  for (int i = 0; i < kColors; ++i) ColorTable[i] = saved[i] == t ? kMaskWhite : 0;
  Blit(Target, SrcRect, DstRect, platform::SRCAND);
  for (int i = 0; i < kColors; ++i) ColorTable[i] = saved[i] == t ? 0 : saved[i];
  Blit(Target, SrcRect, DstRect, platform::SRCPAINT);
  std::copy_n(saved, kColors, ColorTable);
}

template <int Bits>
bool LumoPaletteBitmap<Bits>::StretchToCanvas(platform::GdiSurface* Target, int32_t TargetWidth,
                                              int32_t TargetHeight, const TRect& SrcRect, const TRect& DstRect) {
  if (Target == nullptr || Empty) return false;
  if (!Visible(TargetWidth, TargetHeight, SrcRect, DstRect)) return true;
  Target->SetStretchBltMode(platform::COLORONCOLOR);
  if (Transparent)
    BlitTransparent(*Target, SrcRect, DstRect);
  else
    Blit(*Target, SrcRect, DstRect, platform::SRCCOPY);
  return true;
}

template <int Bits>
bool LumoPaletteBitmap<Bits>::AssignBitmap(tLumoBitmap* Source, bool AttributesOnly) {
  if (Source == nullptr) return false;
  if (Source == this) return true;
  auto* same = dynamic_cast<LumoPaletteBitmap<Bits>*>(Source);
  if (same == nullptr && AttributesOnly) return false;
  auto* source = dynamic_cast<tLumoDrawableBitmap*>(Source);
  if (source == nullptr) return false;
  Transparent = source->Transparent;
  TransparentColor = source->TransparentColor;
  // The test above rules out a null same when AttributesOnly is set. The colours change and the
  // pixel indices stay, which recolours the picture.
  if (AttributesOnly && same->ColorTable != nullptr && ColorTable != nullptr) {
    std::copy_n(same->ColorTable, kColors, ColorTable);
    WritePalette();
    return true;
  }
  if (source->Empty) {
    Clear();
    return true;
  }
  if (!SetSize(source->Width, source->Height, false, 0)) return false;
  if (same == nullptr) return source->DrawAt(Canvas, 0, 0, false);
  std::copy_n(same->ColorTable, kColors, ColorTable);
  WritePalette();
  std::memcpy(Pixels, source->Pixels, static_cast<size_t>(Height) * Stride);
  return true;
}

// The members are defined in this source file, so both depths have to be instantiated here for
// other files to link against them.
template class LumoPaletteBitmap<8>;
template class LumoPaletteBitmap<4>;

// ---- tLumoGDI8Bitmap ----

tLumoGDI8Bitmap::tLumoGDI8Bitmap(void* Owner) : LumoPaletteBitmap<8>(Owner, 5) {}

bool tLumoGDI8Bitmap::DrawAt(platform::GdiSurface* Target, int32_t X, int32_t Y, bool UseTransparency) {
  if (Target == nullptr || Empty) return false;
  Target->SetStretchBltMode(platform::COLORONCOLOR);
  const TRect src{0, 0, Width - 1, Height - 1}, dst{X, Y, X + Width - 1, Y + Height - 1};
  if (Transparent && UseTransparency)
    BlitTransparent(*Target, src, dst);
  else
    Blit(*Target, src, dst, platform::SRCCOPY);
  return true;
}

bool tLumoGDI8Bitmap::DrawBlended(platform::DibBitmap* Dest, const TRect& SrcRect, const TRect& DstRect,
                                  uint8_t Transparency) {
  if (Dest == nullptr || Empty || Dest->Width() < 1 || Dest->Height() < 1) return false;
  // At 255 the target shows through completely and nothing needs drawing; 0 is a plain opaque
  // draw. Other target formats are drawn without blending as well, because the loop below counts
  // on 3 bytes per pixel.
  if (Transparency == 255) return true;
  if (Transparency == 0 || Dest->GetPixelFormat() != platform::PixelFormat::pf24bit)
    return StretchToCanvas(&Dest->Canvas(), Dest->Width(), Dest->Height(), SrcRect, DstRect);
  if (!Visible(Dest->Width(), Dest->Height(), SrcRect, DstRect)) return true;
  double colOrigin, colScale, colDst, rowOrigin, rowScale, rowDst;
  LinearMapping(DstRect.Left, DstRect.Right, SrcRect.Left, SrcRect.Right, colOrigin, colScale, colDst);
  // Target rows count from the top and bitmap rows from the bottom, so the target's bottom edge is
  // paired with the source's Top.
  LinearMapping(DstRect.Bottom, DstRect.Top, SrcRect.Top, SrcRect.Bottom, rowOrigin, rowScale, rowDst);
  TRect d;
  NormalizeRect(DstRect, d);
  // Clipping follows the mappings, so a rectangle hanging over the edge keeps its scale and loses
  // just the pixels outside.
  d.Left = std::max(d.Left, 0);
  d.Top = std::max(d.Top, 0);
  d.Right = std::min(d.Right, Dest->Width() - 1);
  d.Bottom = std::min(d.Bottom, Dest->Height() - 1);
  const double t = Transparency / 255.0;
  const uint32_t transparentEntry = SwapRedBlue(platform::ColorToRGB(TransparentColor));
  for (int32_t y = d.Top; y <= d.Bottom; ++y) {
    const auto sy = static_cast<int32_t>(std::nearbyint((y - rowOrigin) * rowScale + rowDst));
    if (sy < 0 || sy >= Height) continue;
    uint8_t* row = Dest->ScanLine(y);
    for (int32_t x = d.Left; x <= d.Right; ++x) {
      const auto sx = static_cast<int32_t>(std::nearbyint((x - colOrigin) * colScale + colDst));
      if (sx < 0 || sx >= Width) continue;
      const uint32_t e = ColorTable[Rows[sy][sx]];
      if (Transparent && e == transparentEntry) continue;
      for (int c = 0; c < 3; ++c) {
        const int ec = (e >> (8 * c)) & 0xFF;
        uint8_t& dc = row[3 * x + c];
        // The result lies between the two colours and fits a byte. With Transparency 51, t is 0.2:
        // an entry byte of 200 over a target byte of 100 gives 200 - 20 = 180.
        dc = static_cast<uint8_t>(ec + std::nearbyint((dc - ec) * t));
      }
    }
  }
  return true;
}

void tLumoGDI8Bitmap::GetPixelRGB(int32_t X, int32_t Y, uint8_t (&RGB)[3]) {
  ColorToBytes(ColorTable[Rows[Y][X]], RGB);
}

void tLumoGDI8Bitmap::AddPixelIndex(int32_t X, int32_t Y, uint8_t Delta) {
  // The sum is formed as an int and stops at 255: 250 + 10 gives 255, not 4.
  Rows[Y][X] = static_cast<uint8_t>(std::min(255, Rows[Y][X] + Delta));
}

tLumoGDIBitmap::TRGBBytes tLumoGDI8Bitmap::GetPixelColor(int32_t X, int32_t Y) {
  TRGBBytes c;
  GetPixelRGB(X, Y, c.Bytes);
  return c;
}

// ---- tLumoGDI4Bitmap ----

tLumoGDI4Bitmap::tLumoGDI4Bitmap(void* Owner) : LumoPaletteBitmap<4>(Owner, 10) {}

uint32_t tLumoGDI4Bitmap::GetPaletteColor(uint8_t Index) const { return Index > 15 ? 0 : ColorTable[Index]; }

// ColorTable and the picture's own table are separate copies, so both are changed together.
void tLumoGDI4Bitmap::SetPaletteColor(uint8_t Index, uint32_t Color) {
  if (Index > 15) return;
  ColorTable[Index] = Color;
  if (Picture) Picture->SetColorTable(Index, 1, &Color);
}
