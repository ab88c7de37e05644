// Scaled drawing of the bitmaps onto a 32-bit surface, checked against ImageMagick's
// nearest-neighbour sampling, and the transparent colour pixel by pixel.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "ImageTools.h"
#include "lumo/LumoBitmap.h"

namespace {

using imagetools::Picture;

// Fills a bitmap with random pixels and gives the picture it shows, top row first.
Picture Randomise(tLumoGDIBitmap& B, uint32_t Seed) {
  // A seeded generator gives the same pixels on each run, so a mismatch can be reproduced from its
  // seed.
  std::mt19937 rng(Seed);
  Picture p{B.Width, B.Height, {}};
  uint32_t* table = nullptr;
  int bits = 32;
  // The concrete class decides the depth; for a 32-bit bitmap the table stays null and pixels are
  // stored as colours directly.
  if (auto* b8 = dynamic_cast<tLumoGDI8Bitmap*>(&B)) table = b8->ColorTable, bits = 8;
  if (auto* b4 = dynamic_cast<tLumoGDI4Bitmap*>(&B)) table = b4->ColorTable, bits = 4;
  if (table)
    for (int i = 0; i < (1 << bits); ++i) table[i] = rng() & 0xFFFFFF;
  for (int32_t y = 0; y < B.Height; ++y) {
    uint8_t* row = B.Rows[B.Height - 1 - y];
    for (int32_t x = 0; x < B.Width; ++x) {
      uint32_t q;
      if (bits == 32) {
        q = rng() & 0xFFFFFF;
        std::memcpy(row + 4 * x, &q, 4);
      } else if (bits == 8) {
        row[x] = static_cast<uint8_t>(rng());
        q = table[row[x]];
      } else {
        const uint8_t i = rng() & 15;
        // Two pixels share a byte, the even column in the high half. Column 3 goes into the low
        // half of byte 1, and the mask keeps column 2, which was written just before.
        row[x / 2] = (x & 1) ? ((row[x / 2] & 0xF0) | i) : ((row[x / 2] & 0x0F) | (i << 4));
        q = table[i];
      }
      p.Pixels.push_back(q);
    }
  }
  return p;
}

// Draws a random bitmap of class T scaled by StretchToCanvas, lets ImageMagick scale the same
// pixels from a file, and compares the two results. A failed ASSERT returns from this function
// only, so the calling test goes on with its next size.
template <class T>
void CompareWithSample(int32_t w, int32_t h, int32_t W, int32_t H, uint32_t seed) {
  testsupport::ScratchDir dir;
  T bmp;
  ASSERT_TRUE(bmp.SetSize(w, h, true, 0));
  const Picture source = Randomise(bmp, seed);
  platform::DibBitmap target(platform::PixelFormat::pf32bit);
  ASSERT_TRUE(target.SetSize(W, H));
  // Both rectangles include their right and bottom edges, hence w - 1 and H - 1 for the full area.
  ASSERT_TRUE(bmp.StretchToCanvas(&target.Canvas(), W, H, {0, 0, w - 1, h - 1}, {0, 0, W - 1, H - 1}));
  imagetools::WritePpm(dir / "in.ppm", source);
  // The "!" makes ImageMagick take the size literally. Without it the aspect ratio is kept, and
  // 16x10 asked to become 25x13 would come out narrower than 25.
  const std::string size = std::to_string(W) + "x" + std::to_string(H) + "!";
  ASSERT_TRUE(imagetools::Run("convert " + dir / "in.ppm" + " -sample " + size + " -depth 8 " + dir / "out.ppm"));
  Picture expected;
  ASSERT_TRUE(imagetools::ReadPnm(dir / "out.ppm", expected));
  const Picture got = imagetools::FromDib(target);
  ASSERT_EQ(expected.Width, W);
  int wrong = 0;
  // The count rises only for pixels that differ, and just the first three are printed, so a
  // shifted image does not flood the log.
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      if (got.At(x, y) != expected.At(x, y) && ++wrong <= 3)
        ADD_FAILURE() << w << "x" << h << " -> " << W << "x" << H << " pixel (" << x << ", " << y << "): "
                      << std::hex << got.At(x, y) << " instead of " << expected.At(x, y);
  EXPECT_EQ(wrong, 0);
}

struct Scale {
  int32_t w, h, W, H;
};
// Integer factors, non-integer factors both ways, and the emulator's own 512 x 256 page.
const Scale kScales[] = {{16, 8, 32, 16}, {7, 5, 21, 15}, {16, 10, 25, 13}, {40, 30, 29, 17},
                         {13, 11, 13, 11}, {40, 30, 20, 15}, {512, 256, 800, 600}, {320, 200, 1024, 512}};

TEST(LumoDrawing, StretchEqualsImageMagickSample) {
  IMAGETOOLS_REQUIRE_TOOL("convert");
  // The seed moves on with each call, so no two comparisons draw from the same random sequence.
  uint32_t seed = 1;
  for (const Scale& s : kScales) {
    CompareWithSample<tLumoGDI32Bitmap>(s.w, s.h, s.W, s.H, seed++);
    CompareWithSample<tLumoGDI8Bitmap>(s.w, s.h, s.W, s.H, seed++);
    CompareWithSample<tLumoGDI4Bitmap>(s.w, s.h, s.W, s.H, seed++);
  }
}

// Transparent colour black: every target pixel under a black source pixel keeps its value.
TEST(LumoDrawing, TransparentColourLeavesTargetPixels) {
  for (int factor : {1, 2, 3}) {
    tLumoGDI4Bitmap bmp;
    ASSERT_TRUE(bmp.SetSize(9, 6, true, 0));
    const Picture source = Randomise(bmp, 40 + factor);
    // These calls have to come after Randomise, which refills the whole colour table.
    bmp.SetPaletteColor(0, 0);  // index 0 black, and a second black entry
    bmp.SetPaletteColor(5, 0);
    // Clears one half of each byte so that index 0 is sure to occur: the even columns in odd rows,
    // the odd columns in even rows.
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 9; x += 2) bmp.Rows[y][x / 2] &= (y & 1) ? 0x0F : 0xF0;  // some pixels index 0
    bmp.Transparent = true;
    bmp.TransparentColor = 0;
    const int32_t W = 9 * factor, H = 6 * factor;
    platform::DibBitmap target(platform::PixelFormat::pf32bit);
    ASSERT_TRUE(target.SetSize(W, H));
    // Neighbouring target pixels get different values, so a pixel kept from the wrong place would
    // show up as a mismatch.
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) target.Canvas().SetPixel(x, y, 0x00100000u * (x % 8) + 0x0301u * (y % 16));
    const Picture before = imagetools::FromDib(target);
    ASSERT_TRUE(bmp.StretchToCanvas(&target.Canvas(), W, H, {0, 0, 8, 5}, {0, 0, W - 1, H - 1}));
    const Picture after = imagetools::FromDib(target);
    int kept = 0;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        // Maps a target pixel back to its source: with factor 3, x = 7 comes from column 2, and y
        // = 0 from Rows[5], the top line.
        const int32_t sx = x / factor, row = 5 - y / factor;
        const uint8_t i = (sx & 1) ? (bmp.Rows[row][sx / 2] & 15) : (bmp.Rows[row][sx / 2] >> 4);
        const uint32_t entry = bmp.ColorTable[i];
        // Transparency goes by colour, not by index: entries 0 and 5 are both black, so pixels of
        // either index must leave the target alone.
        const uint32_t want = entry == 0 ? before.At(x, y) : entry;
        kept += entry == 0;
        ASSERT_EQ(after.At(x, y), want) << "factor " << factor << " pixel (" << x << ", " << y << ")";
      }
    // Guards against a pass in which no transparent pixel was ever met.
    EXPECT_GT(kept, 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bmp.ColorTable[i], bmp.GetPaletteColor(i));  // table restored
  }
}

TEST(LumoDrawing, EightBitDrawAtHonoursTransparencyOnlyWhenAsked) {
  tLumoGDI8Bitmap bmp;
  ASSERT_TRUE(bmp.SetSize(2, 1, true, 0));
  bmp.ColorTable[0] = 0x00FF00FF;
  bmp.ColorTable[1] = 0x00123456;
  // The left pixel keeps index 0, the transparent magenta; only the right one becomes index 1.
  bmp.SetPixelIndex(1, 0, 1);
  bmp.Transparent = true;
  bmp.TransparentColor = 0x00FF00FF;  // magenta is the same in both orders
  platform::DibBitmap target(platform::PixelFormat::pf32bit);
  ASSERT_TRUE(target.SetSize(4, 2));
  // FillRect leaves out the right and bottom edges, so {0, 0, 4, 2} covers the whole 4 x 2 target,
  // unlike the inclusive rectangles of StretchToCanvas.
  target.Canvas().FillRect({0, 0, 4, 2}, 0x00777777);
  ASSERT_TRUE(bmp.DrawAt(&target.Canvas(), 1, 1, true));
  EXPECT_EQ(target.PixelQuad(1, 1), 0x00777777u);
  EXPECT_EQ(target.PixelQuad(2, 1), 0x00123456u);
  // The bitmap is still marked transparent, but the last argument decides: with false the magenta
  // pixel is copied too.
  ASSERT_TRUE(bmp.DrawAt(&target.Canvas(), 1, 0, false));
  EXPECT_EQ(target.PixelQuad(1, 0), 0x00FF00FFu);
  EXPECT_EQ(target.PixelQuad(0, 0), 0x00777777u);
}

TEST(LumoDrawing, RectanglesOutsideAndMissingCanvases) {
  tLumoGDI32Bitmap bmp;
  ASSERT_TRUE(bmp.SetSize(4, 4, true, 0xFF));
  platform::DibBitmap target(platform::PixelFormat::pf32bit);
  ASSERT_TRUE(target.SetSize(4, 4));
  EXPECT_FALSE(bmp.StretchToCanvas(nullptr, 4, 4, {0, 0, 3, 3}, {0, 0, 3, 3}));
  // Rectangles that miss the bitmap or the target are no error: the call returns true and draws
  // nothing, which the untouched pixel (0, 0) confirms below. A null canvas or a bitmap without a
  // size returns false.
  EXPECT_TRUE(bmp.StretchToCanvas(&target.Canvas(), 4, 4, {4, 0, 7, 3}, {0, 0, 3, 3}));  // right of the bitmap
  EXPECT_TRUE(bmp.StretchToCanvas(&target.Canvas(), 4, 4, {0, 0, 3, 3}, {0, -9, 3, -1}));  // above the target
  EXPECT_EQ(target.PixelQuad(0, 0), 0u);
  tLumoGDI32Bitmap empty;
  EXPECT_FALSE(empty.StretchToCanvas(&target.Canvas(), 4, 4, {0, 0, 3, 3}, {0, 0, 3, 3}));
  EXPECT_FALSE(empty.DrawAt(&target.Canvas(), 0, 0, false));
  tLumoGDI4Bitmap pal;
  ASSERT_TRUE(pal.SetSize(2, 2, true, 0));
  // The 4-bit class refuses DrawAt even with pixels and a valid canvas.
  EXPECT_FALSE(pal.DrawAt(&target.Canvas(), 0, 0, false));
}

TEST(LumoDrawing, BlendedDrawingIntoTwentyFourBits) {
  tLumoGDI8Bitmap bmp;
  ASSERT_TRUE(bmp.SetSize(2, 2, true, 1));
  bmp.ColorTable[1] = 0x00C86400;  // red 200, green 100, blue 0
  platform::DibBitmap dest(platform::PixelFormat::pf24bit);
  ASSERT_TRUE(dest.SetSize(4, 4));
  dest.Canvas().FillRect({0, 0, 4, 4}, 0x000064C8);  // red 0, green 100, blue 200
  // The last argument weighs the destination, not the bitmap: at 255 the old colour stays whole,
  // and the call still reports success.
  EXPECT_TRUE(bmp.DrawBlended(&dest, {0, 0, 1, 1}, {0, 0, 3, 3}, 255));
  EXPECT_EQ(dest.PixelQuad(2, 2), 0x000064C8u);
  ASSERT_TRUE(bmp.DrawBlended(&dest, {0, 0, 1, 1}, {0, 0, 3, 3}, 51));  // t = 0.2
  // Each byte: e + round((d - e) x t): blue 0 + 40, green 100, red 200 - 40.
  EXPECT_EQ(dest.PixelQuad(2, 2), 0x00A06428u);
  platform::DibBitmap dest32(platform::PixelFormat::pf32bit);
  ASSERT_TRUE(dest32.SetSize(4, 4));
  ASSERT_TRUE(bmp.DrawBlended(&dest32, {0, 0, 1, 1}, {0, 0, 3, 3}, 100));
  EXPECT_EQ(dest32.PixelQuad(3, 3), 0x00C86400u);  // not 24-bit: a plain stretched copy
  EXPECT_FALSE(bmp.DrawBlended(nullptr, {}, {}, 0));
}

}  // namespace
