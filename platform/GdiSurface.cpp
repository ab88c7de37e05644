/*
 * Draws on a pixel surface of 1, 4, 8, 24 or 32 bits: single pixels, filled rectangles and scaled
 * copies from a DIB or another surface. Colours travel between formats as quads, 0xRRGGBB with a
 * fourth byte on top, and palette targets store the nearest table entry. Both stretch calls
 * describe their source as a SourceImage and meet in Stretch, which clips the target and then
 * picks a row loop compiled for the source depth, raster operation and target kind.
 */
#include "platform/GdiSurface.h"

#include <algorithm>

namespace platform {

namespace {

// A side of a rectangle given as origin and signed size: the covered pixels, lowest first.
struct Span {
  int32_t Start;
  int32_t Count;
  bool Reversed;
};

// A negative size runs backwards from the origin, which is itself covered: origin 10 with size -3
// gives start 8 and count 3, the pixels 8, 9 and 10.
Span ToSpan(int32_t Origin, int32_t Size) {
  if (Size >= 0) return {Origin, Size, false};
  return {Origin + Size + 1, -Size, true};
}

uint32_t ReadQuad(const uint8_t* p) {
  // The cast keeps a high fourth byte from being shifted into the sign bit of an int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void WriteQuad(uint8_t* p, uint32_t q) {
  p[0] = static_cast<uint8_t>(q);
  p[1] = static_cast<uint8_t>(q >> 8);
  p[2] = static_cast<uint8_t>(q >> 16);
  p[3] = static_cast<uint8_t>(q >> 24);
}

// The leftmost pixel sits in the highest bits of its byte: at 4 bits, X = 5 is the low half of
// byte 2; at 1 bit, X = 10 is bit 5 of byte 1.
template <int Bits>
uint8_t IndexAt(const uint8_t* Row, int32_t X) {
  if constexpr (Bits == 8) return Row[X];
  if constexpr (Bits == 4) return (X & 1) ? (Row[X >> 1] & 0x0F) : (Row[X >> 1] >> 4);
  if constexpr (Bits == 1) return (Row[X >> 3] >> (7 - (X & 7))) & 1;
  return 0;
}

// One source pixel as a quad: palette entries lose their reserved byte, like GDI's lookup.
template <int Bits>
uint32_t SourceQuad(const uint8_t* Row, int32_t X, const uint32_t* Colors) {
  if constexpr (Bits == 32) return ReadQuad(Row + 4 * X);
  else if constexpr (Bits == 24) return Row[3 * X] | (Row[3 * X + 1] << 8) | (Row[3 * X + 2] << 16);
  else return Colors[IndexAt<Bits>(Row, X)] & 0x00FFFFFFu;
}

// Works on whole quads, fourth byte included, and is resolved at compile time so the pixel loop
// carries no branch for it.
template <uint32_t Rop>
uint32_t Combine(uint32_t Dest, uint32_t Src) {
  if constexpr (Rop == SRCAND) return Dest & Src;
  else if constexpr (Rop == SRCPAINT) return Dest | Src;
  else return Src;
}

// Where the source pixels come from: rows by their display index (0 = top of the source
// rectangle), columns by their absolute index, with the bounds of the source picture.
struct SourceImage {
  const uint8_t* Lowest;  // row 0 of Rows
  ptrdiff_t Pitch;        // from row r to row r + 1
  bool BottomUp;          // rows counted from the bottom (a DIB)
  int32_t Width;
  int32_t Height;
  const uint32_t* Colors;
};

// Nearest-neighbour sampling at pixel centres: destination index i of Dst pixels takes the
// source pixel under (i + 0.5) x Src / Dst; a centre exactly on the border between two source
// pixels takes the left (upper) one, so halving keeps the even columns.
int32_t SampleIndex(int64_t I, int32_t Dst, int32_t Src) {
  // For 4 source pixels onto 2, indices 0 and 1 give 3 / 4 = 0 and 11 / 4 = 2. The -1 is what
  // sends an exact border to the left pixel; 64-bit arithmetic keeps the product from overflowing.
  return static_cast<int32_t>(((2 * I + 1) * Src - 1) / (2 * static_cast<int64_t>(Dst)));
}

// The spans hold the full rectangles before clipping, so the scale stays the same however little
// of the target is visible.
struct Mapping {
  Span DstX, DstY, SrcX, SrcY;
  bool MirrorX, MirrorY;
};

// Area must already lie inside the drawable area, because the Direct32 path writes without a
// bounds check. Returns the number of target rows that had a source row.
template <int SrcBits, uint32_t Rop, bool Direct32>
int StretchRows(GdiSurface& Dc, const Mapping& M, const SourceImage& Src, const SurfaceRect& Area) {
  std::vector<int32_t>& columns = Dc.ScratchColumns();
  const int32_t w = Area.Right - Area.Left;
  // The scratch vector belongs to the surface and only grows here, so repeated stretches reuse its
  // memory; just the first w entries are valid.
  if (columns.size() < static_cast<size_t>(w)) columns.resize(w);
  for (int32_t x = Area.Left; x < Area.Right; ++x) {
    int32_t k = SampleIndex(x - M.DstX.Start, M.DstX.Count, M.SrcX.Count);
    if (M.MirrorX) k = M.SrcX.Count - 1 - k;
    const int32_t sx = M.SrcX.Start + k;
    // Source columns outside the picture are marked -1, and their target pixels stay as they are.
    columns[x - Area.Left] = (sx >= 0 && sx < Src.Width) ? sx : -1;
  }
  const SurfacePixels& px = Dc.Pixels();
  int rows = 0;
  for (int32_t y = Area.Top; y < Area.Bottom; ++y) {
    int32_t k = SampleIndex(y - M.DstY.Start, M.DstY.Count, M.SrcY.Count);
    if (M.MirrorY) k = M.SrcY.Count - 1 - k;
    // k counts from the top of the source rectangle, but a DIB's rows count from the bottom: with
    // start 0 and count 4, k = 0 reads row 3.
    const int32_t sy = Src.BottomUp ? M.SrcY.Start + M.SrcY.Count - 1 - k : M.SrcY.Start + k;
    if (sy < 0 || sy >= Src.Height) continue;
    const uint8_t* srcRow = Src.Lowest + sy * Src.Pitch;
    uint8_t* dstRow = px.Top + y * px.Pitch;
    for (int32_t i = 0; i < w; ++i) {
      const int32_t sx = columns[i];
      if (sx < 0) continue;
      const uint32_t s = SourceQuad<SrcBits>(srcRow, sx, Src.Colors);
      if constexpr (Direct32) {
        uint8_t* d = dstRow + 4 * (Area.Left + i);
        WriteQuad(d, Combine<Rop>(ReadQuad(d), s));
      } else {
        const int32_t x = Area.Left + i;
        // The operation combines colours, not palette indices; SetPixel then looks up the entry
        // nearest to the result.
        Dc.SetPixel(x, y, Combine<Rop>(Dc.GetPixel(x, y), s));
      }
    }
    ++rows;
  }
  return rows;
}

template <int SrcBits, uint32_t Rop>
int StretchForTarget(GdiSurface& Dc, const Mapping& M, const SourceImage& Src, const SurfaceRect& Area) {
  if (Dc.Pixels().BitCount == 32) return StretchRows<SrcBits, Rop, true>(Dc, M, Src, Area);
  return StretchRows<SrcBits, Rop, false>(Dc, M, Src, Area);
}

template <int SrcBits>
int StretchForRop(GdiSurface& Dc, const Mapping& M, const SourceImage& Src, const SurfaceRect& Area, uint32_t Rop) {
  // Turns the run-time operation into a template argument; any other code draws nothing and
  // reports 0 rows.
  switch (Rop) {
    case SRCCOPY: return StretchForTarget<SrcBits, SRCCOPY>(Dc, M, Src, Area);
    case SRCAND: return StretchForTarget<SrcBits, SRCAND>(Dc, M, Src, Area);
    case SRCPAINT: return StretchForTarget<SrcBits, SRCPAINT>(Dc, M, Src, Area);
    default: return 0;
  }
}

int Stretch(GdiSurface& Dc, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight, int32_t XSrc,
            int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const SourceImage& Src, int SrcBits, uint32_t Rop) {
  if (!Dc.HasPixels() || DestWidth == 0 || DestHeight == 0 || SrcWidth == 0 || SrcHeight == 0) return 0;
  Mapping m{ToSpan(XDest, DestWidth), ToSpan(YDest, DestHeight), ToSpan(XSrc, SrcWidth), ToSpan(YSrc, SrcHeight),
            false, false};
  // Two reversed sides cancel out, so an axis is mirrored only when exactly one of its spans runs
  // backwards.
  m.MirrorX = m.DstX.Reversed != m.SrcX.Reversed;
  m.MirrorY = m.DstY.Reversed != m.SrcY.Reversed;
  SurfaceRect area = Dc.DrawableArea();
  area.Left = std::max(area.Left, m.DstX.Start);
  area.Top = std::max(area.Top, m.DstY.Start);
  // Start plus Count can exceed 32 bits, so the sum is taken in 64; the minimum with area.Right
  // fits again.
  area.Right = std::min<int64_t>(area.Right, int64_t{m.DstX.Start} + m.DstX.Count);
  area.Bottom = std::min<int64_t>(area.Bottom, int64_t{m.DstY.Start} + m.DstY.Count);
  if (area.Left >= area.Right || area.Top >= area.Bottom) return 0;
  switch (SrcBits) {
    case 1: return StretchForRop<1>(Dc, m, Src, area, Rop);
    case 4: return StretchForRop<4>(Dc, m, Src, area, Rop);
    case 8: return StretchForRop<8>(Dc, m, Src, area, Rop);
    case 24: return StretchForRop<24>(Dc, m, Src, area, Rop);
    case 32: return StretchForRop<32>(Dc, m, Src, area, Rop);
    default: return 0;
  }
}

}  // namespace

// A clip outside the picture can leave Left beyond Right or Top beyond Bottom, so callers must
// treat that as empty.
SurfaceRect GdiSurface::DrawableArea() const {
  SurfaceRect r{0, 0, pixels_.Width, pixels_.Height};
  if (clip_) {
    r.Left = std::max(r.Left, clip_->Left);
    r.Top = std::max(r.Top, clip_->Top);
    r.Right = std::min(r.Right, clip_->Right);
    r.Bottom = std::min(r.Bottom, clip_->Bottom);
  }
  return r;
}

// Reading ignores the clip and is bounded by the picture alone; outside it, or without pixels, the
// result is 0.
uint32_t GdiSurface::GetPixel(int32_t X, int32_t Y) const {
  if (!HasPixels() || X < 0 || Y < 0 || X >= pixels_.Width || Y >= pixels_.Height) return 0;
  const uint8_t* row = pixels_.Top + Y * pixels_.Pitch;
  switch (pixels_.BitCount) {
    case 32: return ReadQuad(row + 4 * X);
    case 24: return SourceQuad<24>(row, X, nullptr);
    case 8: return SourceQuad<8>(row, X, pixels_.Colors);
    case 4: return SourceQuad<4>(row, X, pixels_.Colors);
    case 1: return SourceQuad<1>(row, X, pixels_.Colors);
    default: return 0;
  }
}

void GdiSurface::SetPixel(int32_t X, int32_t Y, uint32_t Quad) {
  const SurfaceRect a = DrawableArea();
  if (!HasPixels() || X < a.Left || Y < a.Top || X >= a.Right || Y >= a.Bottom) return;
  uint8_t* row = pixels_.Top + Y * pixels_.Pitch;
  switch (pixels_.BitCount) {
    case 32: WriteQuad(row + 4 * X, Quad); return;
    case 24:
      row[3 * X] = static_cast<uint8_t>(Quad);
      row[3 * X + 1] = static_cast<uint8_t>(Quad >> 8);
      row[3 * X + 2] = static_cast<uint8_t>(Quad >> 16);
      return;
    case 8: row[X] = NearestColorIndex(pixels_.Colors, pixels_.ColorCount, Quad); return;
    case 4: {
      const uint8_t i = NearestColorIndex(pixels_.Colors, pixels_.ColorCount, Quad) & 0x0F;
      uint8_t& b = row[X >> 1];
      // Two pixels share the byte, so the neighbour's half is kept: odd X replaces the low half,
      // even X the high one.
      b = (X & 1) ? ((b & 0xF0) | i) : ((b & 0x0F) | (i << 4));
      return;
    }
    case 1: {
      const uint8_t bit = 0x80 >> (X & 7);
      uint8_t& b = row[X >> 3];
      b = (NearestColorIndex(pixels_.Colors, pixels_.ColorCount, Quad) & 1) ? (b | bit) : (b & ~bit);
      return;
    }
    default: return;
  }
}

void GdiSurface::FillRect(const SurfaceRect& R, uint32_t Quad) {
  const SurfaceRect a = DrawableArea();
  const int32_t left = std::max(a.Left, R.Left), right = std::min(a.Right, R.Right);
  const int32_t top = std::max(a.Top, R.Top), bottom = std::min(a.Bottom, R.Bottom);
  // Right and bottom are exclusive, and a rectangle wholly outside the area runs no pass.
  for (int32_t y = top; y < bottom; ++y)
    for (int32_t x = left; x < right; ++x) SetPixel(x, y, Quad);
}

uint32_t ColorToRGB(uint32_t Color) {
  // Scroll bar, desktop, captions, menu, window, frame, texts, borders, workspace, highlight,
  // button face/shadow/text, grey text, 3-D shades, tool tips; written as 0xRRGGBB.
  static constexpr uint32_t kSystem[] = {
      0xC8D0D4, 0x3A6EA5, 0x0A246A, 0x808080, 0xD4D0C8, 0xFFFFFF, 0x000000, 0x000000, 0x000000,
      0xFFFFFF, 0xD4D0C8, 0xD4D0C8, 0x808080, 0x0A246A, 0xFFFFFF, 0xD4D0C8, 0x808080, 0x808080,
      0x000000, 0xD4D0C8, 0xFFFFFF, 0x404040, 0xD4D0C8, 0x000000, 0xFFFFE1};
  // Only a top byte of 0x80 marks a system colour index; other values come back unchanged.
  if ((Color >> 24) != 0x80) return Color;
  const uint32_t index = Color & 0xFF;
  if (index >= std::size(kSystem)) return 0;
  const uint32_t rgb = kSystem[index];
  // Swaps red and blue: 0x3A6EA5 becomes 0xA56E3A.
  return (rgb >> 16) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;  // to TColor order
}

// Compares squared distances over the three colour bytes, ignoring the fourth. Against black and
// white, 0x808080 is 49152 from black and 48387 from white, so it takes white; on a tie the lower
// index stays. A missing or empty table gives 0.
uint8_t NearestColorIndex(const uint32_t* Colors, int Count, uint32_t Quad) {
  if (Colors == nullptr || Count <= 0) return 0;
  int best = 0;
  int64_t bestDistance = INT64_MAX;
  for (int i = 0; i < Count; ++i) {
    int64_t d = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const int64_t c = static_cast<int>((Colors[i] >> shift) & 0xFF) - static_cast<int>((Quad >> shift) & 0xFF);
      d += c * c;
    }
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
      if (d == 0) break;
    }
  }
  return static_cast<uint8_t>(best);
}

int StretchDIBits(GdiSurface& Dc, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight,
                  int32_t XSrc, int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void* Bits,
                  const DibInfo& Info, int Usage, uint32_t Rop) {
  const DibHeader& h = Info.Header;
  // Only uncompressed pictures with positive height, stored bottom-up, are drawn; others return 0
  // rows.
  if (Bits == nullptr || Usage != DIB_RGB_COLORS || h.Width <= 0 || h.Height <= 0 || h.Compression != 0) return 0;
  const SourceImage src{static_cast<const uint8_t*>(Bits), DibStride(h.Width, h.BitCount), true, h.Width, h.Height,
                        Info.Colors.data()};
  return Stretch(Dc, XDest, YDest, DestWidth, DestHeight, XSrc, YSrc, SrcWidth, SrcHeight, src, h.BitCount, Rop);
}

bool StretchBlt(GdiSurface& Dest, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight,
                const GdiSurface& Src, int32_t XSrc, int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight,
                uint32_t Rop) {
  if (!Src.HasPixels()) return false;
  const SurfacePixels& p = Src.Pixels();
  // Top and Pitch already lead from the top row downwards, so BottomUp is false even when the
  // memory lies bottom-up and the pitch is negative.
  const SourceImage src{p.Top, p.Pitch, false, p.Width, p.Height, p.Colors};
  Stretch(Dest, XDest, YDest, DestWidth, DestHeight, XSrc, YSrc, SrcWidth, SrcHeight, src, p.BitCount, Rop);
  // The row count is dropped: a copy that is clipped away completely still returns true if Dest
  // has pixels.
  return Dest.HasPixels();
}

}  // namespace platform
