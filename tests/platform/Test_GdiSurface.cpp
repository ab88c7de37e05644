// The GDI stand-in: stretched DIB copies with mirroring, raster operations, clipping and
// palette targets.

#include <gtest/gtest.h>

#include <vector>

#include "platform/DibBitmap.h"
#include "platform/GdiSurface.h"

namespace {

using platform::DibBitmap;
using platform::PixelFormat;

// A 3 x 2 32-bit source whose pixel value names its place: 0xYX with Y counted from the top.
DibBitmap Source() {
  // The value is 0x10 * (y + 1) + x + 1, so the right pixel of the lower row (x = 2, y = 1) is
  // 0x23. No pixel is 0, which lets the tests tell a copied pixel from an untouched one.
  DibBitmap s(PixelFormat::pf32bit);
  EXPECT_TRUE(s.SetSize(3, 2));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) s.Canvas().SetPixel(x, y, 0x10 * (y + 1) + x + 1);
  return s;
}

// Flattens the picture row by row from the top, the same order as the expected lists.
std::vector<uint32_t> Pixels(const DibBitmap& d) {
  std::vector<uint32_t> v;
  for (int y = 0; y < d.Height(); ++y)
    for (int x = 0; x < d.Width(); ++x) v.push_back(d.PixelQuad(x, y));
  return v;
}

TEST(GdiSurface, StretchDIBitsPlacesMirrorsAndClips) {
  const DibBitmap src = Source();
  const platform::DibInfo info = src.Info();
  struct Case {
    const char* what;
    int xd, yd, wd, hd, xs, ys, ws, hs;
    std::vector<uint32_t> want;  // 3 x 2 target, top row first
  };
  // A negative width or height runs backwards from the start coordinate: xd = 2 with wd = -3
  // covers columns 2, 1, 0, so source column 0 lands at the right. Reversing source and target
  // together cancels out. Source rows count from the bottom of the picture, so ys = 1 picks the
  // upper row of the two. With xd = -2 only source column 2 still falls on the target, at column
  // 0.
  const Case cases[] = {
      {"upright copy", 0, 0, 3, 2, 0, 0, 3, 2, {0x11, 0x12, 0x13, 0x21, 0x22, 0x23}},
      {"mirrored left to right", 2, 0, -3, 2, 0, 0, 3, 2, {0x13, 0x12, 0x11, 0x23, 0x22, 0x21}},
      {"mirrored top to bottom", 0, 1, 3, -2, 0, 0, 3, 2, {0x21, 0x22, 0x23, 0x11, 0x12, 0x13}},
      {"both source and target reversed", 2, 0, -3, 2, 2, 0, -3, 2, {0x11, 0x12, 0x13, 0x21, 0x22, 0x23}},
      {"source row 1 counts from the bottom", 0, 0, 3, 1, 0, 1, 3, 1, {0x11, 0x12, 0x13, 0, 0, 0}},
      {"source row 0 is the bottom row", 0, 0, 3, 1, 0, 0, 3, 1, {0x21, 0x22, 0x23, 0, 0, 0}},
      {"off the target to the left", -2, 0, 3, 2, 0, 0, 3, 2, {0x13, 0, 0, 0x23, 0, 0}},
      {"source beyond the picture leaves the target", 0, 0, 3, 2, 1, 0, 3, 2, {0x12, 0x13, 0, 0x22, 0x23, 0}},
      {"zero width draws nothing", 0, 0, 0, 2, 0, 0, 3, 2, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // A new target for each case, so the zeros expected in the lists are pixels the copy did not
    // reach.
    DibBitmap dst(PixelFormat::pf32bit);
    ASSERT_TRUE(dst.SetSize(3, 2));
    platform::StretchDIBits(dst.Canvas(), c.xd, c.yd, c.wd, c.hd, c.xs, c.ys, c.ws, c.hs, src.Bits(), info,
                            platform::DIB_RGB_COLORS, platform::SRCCOPY);
    EXPECT_EQ(Pixels(dst), c.want) << c.what;
  }
}

TEST(GdiSurface, RasterOperationsAndClipRectangle) {
  const DibBitmap src = Source();
  DibBitmap dst(PixelFormat::pf32bit);
  ASSERT_TRUE(dst.SetSize(3, 2));
  dst.Canvas().FillRect({0, 0, 3, 2}, 0x0F);
  platform::StretchDIBits(dst.Canvas(), 0, 0, 3, 2, 0, 0, 3, 2, src.Bits(), src.Info(), platform::DIB_RGB_COLORS,
                          platform::SRCAND);
  // The fill of 0x0F keeps only the low digit under AND: 0x23 & 0x0F = 0x03. The OR that follows
  // works on this result and brings the high digit back: 0x03 | 0x23 = 0x23.
  EXPECT_EQ(Pixels(dst), (std::vector<uint32_t>{0x01, 0x02, 0x03, 0x01, 0x02, 0x03}));
  platform::StretchDIBits(dst.Canvas(), 0, 0, 3, 2, 0, 0, 3, 2, src.Bits(), src.Info(), platform::DIB_RGB_COLORS,
                          platform::SRCPAINT);
  EXPECT_EQ(Pixels(dst), (std::vector<uint32_t>{0x11, 0x12, 0x13, 0x21, 0x22, 0x23}));
  // Right and bottom are exclusive: the rectangle covers columns 1 and 2 of row 1, so the
  // full-size fill changes just those two pixels.
  dst.Canvas().SelectClipRect(platform::SurfaceRect{1, 1, 3, 2});
  dst.Canvas().FillRect({0, 0, 3, 2}, 0xAA);
  EXPECT_EQ(Pixels(dst), (std::vector<uint32_t>{0x11, 0x12, 0x13, 0x21, 0xAA, 0xAA}));
  // nullopt removes the clip; without that the fill at (0, 0) would be cut away.
  dst.Canvas().SelectClipRect(std::nullopt);
  dst.Canvas().FillRect({0, 0, 1, 1}, 0xBB);
  EXPECT_EQ(dst.PixelQuad(0, 0), 0xBBu);
}

TEST(GdiSurface, PaletteTargetsTakeTheNearestEntry) {
  DibBitmap pal(PixelFormat::pf4bit);
  ASSERT_TRUE(pal.SetSize(3, 1));
  const uint32_t table[3] = {0x000000, 0xFF0000, 0x00FF00};
  pal.SetColorTable(0, 3, table);
  // None of the three colours is in the table exactly. They are nearest to entries 1, 2 and 0,
  // which pack as 0x12 in the first byte and 0 in the high nibble of the second.
  pal.Canvas().SetPixel(0, 0, 0xEE1010);
  pal.Canvas().SetPixel(1, 0, 0x10F010);
  pal.Canvas().SetPixel(2, 0, 0x101010);
  EXPECT_EQ(pal.ScanLine(0)[0], 0x12);  // left pixel in the high nibble
  EXPECT_EQ(pal.ScanLine(0)[1] >> 4, 0);
  EXPECT_EQ(pal.PixelQuad(1, 0), 0x00FF00u);
}

TEST(GdiSurface, StretchBltBetweenSurfaces) {
  DibBitmap src = Source();
  DibBitmap dst(PixelFormat::pf32bit);
  ASSERT_TRUE(dst.SetSize(6, 4));
  ASSERT_TRUE(platform::StretchBlt(dst.Canvas(), 0, 0, 6, 4, src.Canvas(), 0, 0, 3, 2, platform::SRCCOPY));
  // The copy doubles both directions, so a target pixel comes from half its coordinates rounded
  // down: (5, 3) from (2, 1), which is 0x23, and (2, 1) from (1, 0), which is 0x12.
  EXPECT_EQ(dst.PixelQuad(0, 0), 0x11u);
  EXPECT_EQ(dst.PixelQuad(5, 3), 0x23u);
  EXPECT_EQ(dst.PixelQuad(2, 1), 0x12u);
}

TEST(GdiSurface, PixelFormatConversionAndRefusedSizes) {
  DibBitmap d = Source();
  ASSERT_TRUE(d.SetPixelFormat(PixelFormat::pf24bit));
  // Three pixels of 3 bytes make 9, rounded up to the DIB rule of whole 4-byte rows: 12.
  EXPECT_EQ(d.Stride(), 12);
  EXPECT_EQ(d.PixelQuad(2, 1), 0x23u);
  ASSERT_TRUE(d.SetPixelFormat(PixelFormat::pf8bit));
  EXPECT_EQ(d.ColorCount(), 256);
  EXPECT_FALSE(d.SetPixelFormat(PixelFormat::pfDevice));
  // 65536 x 65536 is 2^32 pixels, more than 32-bit arithmetic can hold. The refusal also leaves
  // the bitmap with no width, not with its former size.
  EXPECT_FALSE(d.SetSize(1 << 16, 1 << 16));
  EXPECT_EQ(d.Width(), 0);
  // The high bit marks the low byte as a system colour index to look up; a value without it passes
  // through unchanged.
  EXPECT_EQ(platform::ColorToRGB(0x80000005u), 0x00FFFFFFu);  // the window colour
  EXPECT_EQ(platform::ColorToRGB(0x00123456u), 0x00123456u);
}

}  // namespace
