// Sizing, row tables, colour tables, pixel access and copying between bitmaps.

#include <gtest/gtest.h>

#include <cstring>

#include "lumo/LumoBitmap.h"

namespace {

TEST(LumoBitmap, ConstructionGivesEmptyBitmapsOfTheirKind) {
  tLumoGDI32Bitmap b32;
  tLumoGDI8Bitmap b8;
  tLumoGDI4Bitmap b4;
  EXPECT_EQ(b32.Kind, 11);
  EXPECT_EQ(b8.Kind, 5);
  EXPECT_EQ(b4.Kind, 10);
  // The size is a 40-byte header plus four bytes per colour table entry: none for 32 bits, 256 for
  // 8 bits (40 + 1024) and 16 for 4 bits (40 + 64).
  EXPECT_EQ(b32.BitmapInfoSize, 40);
  EXPECT_EQ(b8.BitmapInfoSize, 1064);
  EXPECT_EQ(b4.BitmapInfoSize, 104);
  for (tLumoGDIBitmap* b : {static_cast<tLumoGDIBitmap*>(&b32), static_cast<tLumoGDIBitmap*>(&b8),
                            static_cast<tLumoGDIBitmap*>(&b4)}) {
    EXPECT_TRUE(b->Empty);
    EXPECT_EQ(b->Pixels, nullptr);
    EXPECT_EQ(b->Width, 0);
  }
}

// Rows counts from the bottom of the picture and ScanLine from the top, so row y is scan line
// Height - 1 - y. Row 0 lies first in memory and addresses grow upwards by the stride, here 512
// pixels at two per byte.
TEST(LumoBitmap, KorvetPageGeometry) {
  tLumoGDI4Bitmap page;
  int changes = 0;
  page.OnChange = [&](const void* sender) {
    EXPECT_EQ(sender, &page);
    ++changes;
  };
  ASSERT_TRUE(page.SetSize(512, 256, false, 0));
  EXPECT_EQ(page.Stride, 256);
  EXPECT_EQ(page.Rows.size(), 256u);
  EXPECT_EQ(page.Rows[0], page.Pixels);
  EXPECT_EQ(page.Rows[0], page.Picture->ScanLine(255));  // the bottom row
  EXPECT_EQ(page.Rows[255], page.Picture->ScanLine(0));  // the top row
  EXPECT_EQ(page.Rows[1] - page.Rows[0], 256);
  EXPECT_EQ(page.BitmapInfo->Header.Width, 512);
  EXPECT_EQ(page.BitmapInfo->Header.Height, 256);
  // A resize reports itself once, with the bitmap as the sender.
  EXPECT_EQ(changes, 1);
}

TEST(LumoBitmap, StrideIsRoundedToFourBytes) {
  struct Case {
    int32_t w;
    int32_t s32, s8, s4;
  };
  // Width 9 shows the rounding: 9 bytes become 12 at 8 bits, and at 4 bits the 5 bytes needed
  // become 8. At 32 bits a row is a multiple of four already.
  const Case cases[] = {{1, 4, 4, 4}, {3, 12, 4, 4}, {5, 20, 8, 4}, {9, 36, 12, 8}, {256, 1024, 256, 128}};
  for (const Case& c : cases) {
    tLumoGDI32Bitmap b32;
    tLumoGDI8Bitmap b8;
    tLumoGDI4Bitmap b4;
    ASSERT_TRUE(b32.SetSize(c.w, 2, false, 0) && b8.SetSize(c.w, 2, false, 0) && b4.SetSize(c.w, 2, false, 0));
    EXPECT_EQ(b32.Stride, c.s32) << c.w;
    EXPECT_EQ(b8.Stride, c.s8) << c.w;
    EXPECT_EQ(b4.Stride, c.s4) << c.w;
  }
}

// The third argument asks for a fill with the fourth. Rows holds pointers into the pixels, so an
// equal table means the memory was kept, and no change is reported.
TEST(LumoBitmap, SetSizeToTheSameSizeFillsAndKeepsTheRowTable) {
  tLumoGDI8Bitmap b;
  ASSERT_TRUE(b.SetSize(6, 3, true, 0x11));
  EXPECT_EQ(b.GetPixelIndex(5, 2), 0x11);
  const auto rows = b.Rows;
  int changes = 0;
  b.OnChange = [&](const void*) { ++changes; };
  EXPECT_TRUE(b.SetSize(6, 3, true, 0x22));
  EXPECT_EQ(b.Rows, rows);
  EXPECT_EQ(b.GetPixelIndex(0, 0), 0x22);
  EXPECT_EQ(changes, 0);
  // Without the fill flag the value 0x33 is ignored and the old pixels stay.
  EXPECT_TRUE(b.SetSize(6, 3, false, 0x33));
  EXPECT_EQ(b.GetPixelIndex(0, 0), 0x22);
}

TEST(LumoBitmap, SetSizeEmptiesOnZeroAndRefusesTheImpossible) {
  tLumoGDI32Bitmap b;
  ASSERT_TRUE(b.SetSize(4, 4, false, 0));
  // A zero or negative side is a valid request for an empty bitmap and answers true.
  EXPECT_TRUE(b.SetSize(0, 5, false, 0));
  EXPECT_TRUE(b.Empty);
  EXPECT_EQ(b.Pixels, nullptr);
  EXPECT_TRUE(b.Rows.empty());
  EXPECT_TRUE(b.SetSize(-3, 4, false, 0));
  EXPECT_TRUE(b.Empty);
  // This would take 2^42 bytes of pixels; the answer is false and the bitmap is empty rather than
  // half set up.
  EXPECT_FALSE(b.SetSize(1 << 20, 1 << 20, false, 0));
  EXPECT_TRUE(b.Empty);
  EXPECT_EQ(b.Width, 0);
}

TEST(LumoBitmap, PaletteEntriesAreKeptAcrossResizes) {
  tLumoGDI4Bitmap b;
  b.SetPaletteColor(3, 0x00123456);
  // Index 16 is one past the 4-bit table: the write is dropped and the read gives 0.
  b.SetPaletteColor(16, 0x00FFFFFF);
  EXPECT_EQ(b.GetPaletteColor(3), 0x00123456u);
  EXPECT_EQ(b.GetPaletteColor(16), 0u);
  ASSERT_TRUE(b.SetSize(10, 10, false, 0));
  ASSERT_TRUE(b.SetSize(20, 10, false, 0));
  uint32_t dib[16] = {};
  // Entry 3 was set before the bitmap had a size, so it must be carried into the new picture by
  // both resizes. Entry 4 below is set afterwards and must reach the existing picture without
  // another resize.
  b.Picture->GetColorTable(0, 16, dib);
  EXPECT_EQ(dib[3], 0x00123456u);
  b.SetPaletteColor(4, 0x00ABCDEF);
  b.Picture->GetColorTable(0, 16, dib);
  EXPECT_EQ(dib[4], 0x00ABCDEFu);
}

TEST(LumoBitmap, EightBitPixelAccess) {
  tLumoGDI8Bitmap b;
  ASSERT_TRUE(b.SetSize(4, 2, true, 0));
  b.ColorTable[200] = 0x00A1B2C3;
  b.SetPixelIndex(1, 1, 200);
  EXPECT_EQ(b.Rows[1][1], 200);
  uint8_t rgb[3] = {};
  b.GetPixelRGB(1, 1, rgb);
  EXPECT_EQ(rgb[0], 0xC3);  // blue, green, red: the entry's own byte order
  EXPECT_EQ(rgb[1], 0xB2);
  EXPECT_EQ(rgb[2], 0xA1);
  const auto c = b.GetPixelColor(1, 1);
  EXPECT_EQ(std::memcmp(c.Bytes, rgb, 3), 0);
  // The sum stops at the top of the byte: 200 + 100 gives 255, not the wrapped 44.
  b.AddPixelIndex(1, 1, 100);
  EXPECT_EQ(b.GetPixelIndex(1, 1), 255);
  b.AddPixelIndex(0, 0, 7);
  EXPECT_EQ(b.GetPixelIndex(0, 0), 7);
}

TEST(LumoBitmap, AssignBetweenSameClassesCopiesBytes) {
  tLumoGDI32Bitmap a, b;
  ASSERT_TRUE(a.SetSize(3, 3, true, 0x5A));
  a.Rows[2][0] = 0x77;
  a.Transparent = true;
  a.TransparentColor = 0x123;
  // With true as the second argument the transparency settings are copied but no pixels, so the
  // target stays empty.
  ASSERT_TRUE(b.AssignBitmap(&a, true));
  EXPECT_TRUE(b.Empty);
  EXPECT_TRUE(b.Transparent);
  EXPECT_EQ(b.TransparentColor, 0x123u);
  ASSERT_TRUE(b.AssignBitmap(&a, false));
  // Three rows of three 4-byte pixels, with no padding between them.
  EXPECT_EQ(std::memcmp(a.Pixels, b.Pixels, 3 * 12), 0);
  EXPECT_TRUE(b.AssignBitmap(&b, false));
  EXPECT_FALSE(b.AssignBitmap(nullptr, false));

  tLumoGDI4Bitmap p, q;
  ASSERT_TRUE(p.SetSize(5, 2, true, 0x31));
  p.SetPaletteColor(1, 0x00FF0000);
  ASSERT_TRUE(q.AssignBitmap(&p, false));
  EXPECT_EQ(q.GetPaletteColor(1), 0x00FF0000u);
  // Five 4-bit pixels take three bytes, so byte 2 holds the last pixel, and the palette travels
  // along with the pixels.
  EXPECT_EQ(q.Rows[1][2], 0x31);
}

TEST(LumoBitmap, AssignAcrossClassesDrawsOrAnswersFalse) {
  tLumoGDI4Bitmap pal;
  ASSERT_TRUE(pal.SetSize(2, 2, true, 0));
  tLumoGDI32Bitmap frame;
  EXPECT_FALSE(frame.AssignBitmap(&pal, true));
  EXPECT_FALSE(frame.AssignBitmap(&pal, false));  // the 4-bit class cannot draw itself unscaled

  tLumoGDI8Bitmap eight;
  ASSERT_TRUE(eight.SetSize(2, 1, true, 0));
  eight.ColorTable[0] = 0x00102030;
  eight.ColorTable[1] = 0x00405060;
  eight.SetPixelIndex(1, 0, 1);
  // Drawing goes through the colour table: indexes 0 and 1 arrive as the colours of those entries.
  ASSERT_TRUE(frame.AssignBitmap(&eight, false));
  uint32_t px[2];
  std::memcpy(px, frame.Rows[0], 8);
  EXPECT_EQ(px[0], 0x00102030u);
  EXPECT_EQ(px[1], 0x00405060u);

  // A 32-bit picture into the 8-bit class lands on the nearest colours of its table.
  tLumoGDI8Bitmap target;
  target.ColorTable[7] = 0x00405060;
  target.ColorTable[9] = 0x00102030;
  // The target's table is filled before it has a size, and the assignment gives it one. Both
  // colours occur in the table exactly, so the first pixel becomes 9 and the second 7.
  ASSERT_TRUE(target.AssignBitmap(&frame, false));
  EXPECT_EQ(target.GetPixelIndex(0, 0), 9);
  EXPECT_EQ(target.GetPixelIndex(1, 0), 7);
}

TEST(LumoBitmap, PictureExchange) {
  tLumoGDI32Bitmap b;
  ASSERT_TRUE(b.SetSize(3, 2, true, 0x40));
  b.Transparent = true;
  b.TransparentColor = 0xFF;
  platform::DibBitmap copy;
  ASSERT_TRUE(b.AssignTo(&copy));
  EXPECT_EQ(copy.Width(), 3);
  EXPECT_TRUE(copy.Transparent);
  EXPECT_EQ(copy.TransparentColor, 0xFFu);
  EXPECT_FALSE(b.AssignTo(nullptr));

  // A 24-bit picture is converted on the way in.
  platform::DibBitmap rgb(platform::PixelFormat::pf24bit);
  ASSERT_TRUE(rgb.SetSize(2, 2));
  rgb.ScanLine(0)[0] = 0x11;  // top-left blue
  rgb.ScanLine(0)[2] = 0x33;  // top-left red
  tLumoGDI32Bitmap c;
  ASSERT_TRUE(c.AssignGraphic(&rgb));
  uint32_t topLeft;
  // Row 1 is the top of a two-row bitmap. Blue 0x11 is the lowest byte and red 0x33 the third,
  // which reads as 0x00330011.
  std::memcpy(&topLeft, c.Rows[1], 4);
  EXPECT_EQ(topLeft, 0x00330011u);
  auto owned = std::make_unique<platform::DibBitmap>(rgb);
  // Ownership moves to the bitmap and the caller's pointer becomes null; the 24-bit picture is
  // turned into the class's own 32-bit format.
  ASSERT_TRUE(c.TakeBitmap(owned));
  EXPECT_EQ(owned, nullptr);
  EXPECT_EQ(c.Width, 2);
  EXPECT_EQ(c.Picture->GetPixelFormat(), platform::PixelFormat::pf32bit);
  std::unique_ptr<platform::DibBitmap> none;
  // An empty pointer answers false, yet the picture held until then is still given up.
  EXPECT_FALSE(c.TakeBitmap(none));
  EXPECT_TRUE(c.Empty);
}

}  // namespace
