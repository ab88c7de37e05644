// The "LUBITMAP" stream: golden bytes, truncation, refused fields and round trips.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lumo/LumoBitmap.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds expected streams field by field, independently of the bitmap code.
struct Expect {
  Bytes b;
  Expect& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Expect& u32(uint32_t v) {
    // Goes out least significant byte first, so 0x00112233 becomes 33 22 11 00 whatever the byte
    // order of the machine running the test.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Expect& raw(std::initializer_list<uint8_t> v) {
    b.insert(b.end(), v);
    return *this;
  }
  // Magic, versions, kind, transparency and size: the 32 bytes every stream starts with.
  Expect& head(uint32_t kind, uint8_t transparent, uint32_t colour, int32_t w, int32_t h) {
    // Magic fills offsets 0 to 7, the base version sits at 8 and the kind at 9 to 12. The tables
    // of offsets further down rely on this layout.
    raw({'L', 'U', 'B', 'I', 'T', 'M', 'A', 'P'}).u8(0).u32(kind);
    // Drawable version at offset 13, the transparent flag at 14 and the colour at 15 to 18.
    u8(0).u8(transparent).u32(colour);
    // Size version at 19, width at 20, height at 24 and the product at 28. The product is formed
    // in unsigned arithmetic so that it wraps instead of overflowing: 65536 x 65536 gives 0.
    return u8(0).u32(w).u32(h).u32(static_cast<uint32_t>(w) * static_cast<uint32_t>(h));
  }
};

Bytes Save(tLumoBitmap& bmp, const TProgressEvent& progress = {}) {
  // The 16 spare bytes leave room for a stream longer than StreamSize() promises. Such a stream
  // then shows up as a wrong length after the resize to the writer's position, instead of merely
  // failing to fit.
  Bytes out(bmp.StreamSize() + 16, 0xEE);
  platform::ByteWriter w(out);
  // A failed save comes back as an empty vector, which no golden stream equals.
  if (!bmp.SaveToStream(w, progress)) return {};
  out.resize(w.position());
  return out;
}

bool Load(tLumoBitmap& bmp, const Bytes& in, size_t* consumed = nullptr) {
  platform::ByteReader r(in);
  const bool ok = bmp.LoadFromStream(r);
  // Reported after a failed load as well, because the refusal tests check how far the reader got.
  if (consumed) *consumed = r.position();
  return ok;
}

template <class T>
std::unique_ptr<T> Sized(int32_t w, int32_t h) {
  auto bmp = std::make_unique<T>();
  // EXPECT is needed here: the ASSERT macros return without a value and so do not compile in a
  // function that returns one.
  EXPECT_TRUE(bmp->SetSize(w, h, true, 0));
  return bmp;
}

TEST(LumoBitmapStream, Golden32Bit) {
  auto bmp = Sized<tLumoGDI32Bitmap>(2, 2);
  const uint32_t px[4] = {0x00112233, 0x00445566, 0x00778899, 0x00AABBCC};  // bottom row first
  // Pixel i goes to row i / 2 and column i % 2, so px[2] starts Rows[1], the upper row. The stream
  // must then list the four values in the same order as the array.
  for (int i = 0; i < 4; ++i) std::memcpy(bmp->Rows[i / 2] + 4 * (i % 2), &px[i], 4);
  bmp->TransparentColor = 0x00010203;
  Expect e;
  e.head(11, 0, 0x00010203, 2, 2);
  for (uint32_t p : px) e.u32(p);
  EXPECT_EQ(Save(*bmp), e.b);
  EXPECT_EQ(e.b.size(), 32u + 4 * 2 * 2);
}

TEST(LumoBitmapStream, Golden8Bit) {
  auto bmp = Sized<tLumoGDI8Bitmap>(3, 1);
  for (int x = 0; x < 3; ++x) bmp->SetPixelIndex(x, 0, static_cast<uint8_t>(0xF0 + x));
  // The arguments are red, green, blue, but the stream holds blue first: entry 1 is RGBToQuad(1,
  // 0x80, 254) and is expected as FE 80 01 00.
  for (int i = 0; i < 256; ++i) bmp->ColorTable[i] = RGBToQuad(static_cast<uint8_t>(i), 0x80, static_cast<uint8_t>(255 - i));
  Expect e;
  // Three one-byte pixels are padded with a zero to a row of four bytes. The single 0 after them
  // is the palette's own version byte.
  e.head(5, 0, 0, 3, 1).raw({0xF0, 0xF1, 0xF2, 0x00}).u8(0);
  for (int i = 0; i < 256; ++i) e.raw({static_cast<uint8_t>(255 - i), 0x80, static_cast<uint8_t>(i), 0});
  EXPECT_EQ(Save(*bmp), e.b);
  // 1025 is the palette version byte plus 256 entries of four bytes.
  EXPECT_EQ(e.b.size(), 32u + 4 + 1025);
}

std::unique_ptr<tLumoGDI4Bitmap> Small4Bit() {
  auto bmp = Sized<tLumoGDI4Bitmap>(3, 2);
  // Three pixels of four bits need 12 bits, so two bytes are used, and the low nibble of the
  // second one is padding.
  bmp->Rows[0][0] = 0x12;  // bottom row: pixels 1, 2, 3 (left pixel in the high nibble)
  bmp->Rows[0][1] = 0x30;
  bmp->Rows[1][0] = 0x45;  // top row: 4, 5, 6
  bmp->Rows[1][1] = 0x60;
  // Red, green and blue differ for every index above 0, so swapped channels would show. The
  // largest value, 3 * 15 = 45, still fits in a byte.
  for (uint8_t i = 0; i < 16; ++i) bmp->SetPaletteColor(i, RGBToQuad(i, 2 * i, 3 * i));
  bmp->Transparent = true;
  bmp->TransparentColor = 0x00ABCDEF;
  return bmp;
}

Bytes Golden4Bit() {
  Expect e;
  // Both rows are padded to four bytes, giving 8 bytes of pixels at offsets 32 to 39. The palette
  // version follows at 40 and the colours run from 41 to 104, 105 bytes in all.
  e.head(10, 1, 0x00ABCDEF, 3, 2).raw({0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0}).u8(0);
  for (uint8_t i = 0; i < 16; ++i) e.raw({static_cast<uint8_t>(3 * i), static_cast<uint8_t>(2 * i), i, 0});
  return e.b;
}

TEST(LumoBitmapStream, Golden4Bit) {
  auto bmp = Small4Bit();
  EXPECT_EQ(Save(*bmp), Golden4Bit());
  EXPECT_EQ(Golden4Bit().size(), 32u + 8 + 65);
  EXPECT_EQ(bmp->StreamSize(), Golden4Bit().size());
}

TEST(LumoBitmapStream, EveryTruncationFailsCleanly) {
  struct Point {
    size_t length;
    const char* where;
  };
  // The lengths fall on both sides of the field borders of the 105-byte golden stream, so each
  // kind of read runs out of data once in a named place.
  const Point points[] = {{0, "nothing"},           {3, "inside the first magic word"},
                          {8, "after the magic"},    {9, "after the base version"},
                          {12, "inside the kind"},   {14, "after the drawable version"},
                          {17, "inside the colour"}, {20, "after the size version"},
                          {26, "inside the height"}, {31, "inside the product"},
                          {32, "before the pixels"}, {37, "inside the pixel rows"},
                          {40, "after the pixels"},  {41, "after the palette version"},
                          {70, "inside the palette"}, {104, "one byte short"}};
  const Bytes golden = Golden4Bit();
  for (const Point& p : points) {
    tLumoGDI4Bitmap bmp;
    // The bitmap already holds an 8 x 8 picture, so the checks below prove that a failed load
    // drops the old contents and does not just leave a new object empty.
    ASSERT_TRUE(bmp.SetSize(8, 8, true, 0x11));
    const Bytes cut(golden.begin(), golden.begin() + p.length);
    EXPECT_FALSE(Load(bmp, cut)) << p.where;
    EXPECT_TRUE(bmp.Empty) << p.where;
    EXPECT_EQ(bmp.Pixels, nullptr) << p.where;
    EXPECT_TRUE(bmp.Rows.empty()) << p.where;
  }
  // Covers the lengths 0 to 104 without gaps, this time with a bitmap that has never had a size.
  for (size_t n = 0; n < golden.size(); ++n) {
    tLumoGDI4Bitmap bmp;
    EXPECT_FALSE(Load(bmp, Bytes(golden.begin(), golden.begin() + n))) << n;
    EXPECT_TRUE(bmp.Empty) << n;
  }
}

// A field is read whole and then judged, so the reader stops right behind the refused one. A wrong
// width, for example, ends at 24, before the height at 24 to 27 is touched.
TEST(LumoBitmapStream, RefusedFieldsStopWhereTheyFail) {
  struct Case {
    const char* what;
    size_t offset;
    std::vector<uint8_t> value;
    size_t stopsAfter;
  };
  // The values overwrite the low bytes of little-endian fields. {11} at offset 9 turns kind 10
  // into 11, and {7} at 28 replaces the correct product 3 x 2 = 6.
  const Case cases[] = {
      {"first magic word", 0, {'X'}, 4},
      {"second magic word", 7, {'Q'}, 8},
      {"base version", 8, {1}, 9},
      {"kind of another class", 9, {11}, 13},
      {"kind above 11", 9, {12}, 13},
      {"drawable version", 13, {1}, 14},
      {"transparent flag 2", 14, {2}, 15},
      {"size version", 19, {1}, 20},
      {"negative width", 20, {0xFF, 0xFF, 0xFF, 0xFF}, 24},
      {"negative height", 24, {0xFE, 0xFF, 0xFF, 0xFF}, 28},
      {"product not width x height", 28, {7}, 32},
  };
  for (const Case& c : cases) {
    Bytes s = Golden4Bit();
    std::copy(c.value.begin(), c.value.end(), s.begin() + c.offset);
    tLumoGDI4Bitmap bmp;
    size_t consumed = 0;
    EXPECT_FALSE(Load(bmp, s, &consumed)) << c.what;
    EXPECT_EQ(consumed, c.stopsAfter) << c.what;
    EXPECT_TRUE(bmp.Empty) << c.what;
  }
}

TEST(LumoBitmapStream, AStreamLoadsOnlyIntoItsOwnClass) {
  tLumoGDI32Bitmap frame;
  size_t consumed = 0;
  EXPECT_FALSE(Load(frame, Golden4Bit(), &consumed));
  // The kind field ends at offset 13. A 4-bit stream is kind 10 and this class expects 11, so
  // nothing behind the kind is read.
  EXPECT_EQ(consumed, 13u);
  EXPECT_TRUE(frame.Empty);
  tLumoGDI8Bitmap pal;
  EXPECT_FALSE(Load(pal, Golden4Bit()));
}

TEST(LumoBitmapStream, HugeSizesAreRefusedBeforeAllocating) {
  struct Case {
    int32_t w, h;
  };
  // Sides within the cap but far more pixels than the stream holds, and sides above it.
  const Case cases[] = {{16384, 16384}, {100000, 1}, {1, 100000}, {65536, 65536}};
  for (const Case& c : cases) {
    Expect e;
    e.head(11, 0, 0, c.w, c.h).u32(0x00FFFFFF);
    tLumoGDI32Bitmap bmp;
    EXPECT_FALSE(Load(bmp, e.b)) << c.w << " x " << c.h;
    EXPECT_TRUE(bmp.Empty);
  }
}

TEST(LumoBitmapStream, BadPaletteVersionKeepsThePixels) {
  Bytes s = Golden4Bit();
  // Offset 40 is the palette version, behind the 32-byte header and 8 bytes of pixels.
  s[40] = 1;
  tLumoGDI4Bitmap bmp;
  EXPECT_FALSE(Load(bmp, s));
  // Unlike a truncated stream, this failure leaves a filled bitmap, so a false result does not
  // tell a caller that the bitmap is empty.
  EXPECT_FALSE(bmp.Empty);
  EXPECT_EQ(bmp.Rows[1][0], 0x45);
}

TEST(LumoBitmapStream, ZeroSizeStreamLoadsEmptyAndEmptyBitmapsSaveNothing) {
  Expect e;
  e.head(11, 0, 0, 0, 0);
  tLumoGDI32Bitmap bmp;
  // Starts with a picture so that the successful load of a zero size has something to discard.
  ASSERT_TRUE(bmp.SetSize(4, 4, true, 0));
  EXPECT_TRUE(Load(bmp, e.b));
  EXPECT_TRUE(bmp.Empty);
  Bytes out(64, 0xEE);
  platform::ByteWriter w(out);
  EXPECT_FALSE(bmp.SaveToStream(w));
  EXPECT_EQ(w.position(), 0u);
}

TEST(LumoBitmapStream, TooSmallWriterFails) {
  auto bmp = Small4Bit();
  // One byte less than needed must be reported as a failure, not as a shortened stream.
  Bytes out(bmp->StreamSize() - 1);
  platform::ByteWriter w(out);
  EXPECT_FALSE(bmp->SaveToStream(w));
}

template <class T>
void RandomRoundTrip(int32_t w, int32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  auto a = Sized<T>(w, h);
  // Fills the whole stride, padding included, because the memcmp below compares padding bytes too.
  // A load that skipped or cleared them would be noticed.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t i = 0; i < a->Stride; ++i) a->Rows[y][i] = static_cast<uint8_t>(rng());
  a->Transparent = true;
  a->TransparentColor = rng() & 0xFFFFFF;
  // The 32-bit class takes no part in the palette step. With if constexpr, the use of T::kColors
  // is not instantiated for it.
  if constexpr (!std::is_same_v<T, tLumoGDI32Bitmap>)
    for (int i = 0; i < T::kColors; ++i) a->ColorTable[i] = rng() & 0xFFFFFF;
  const Bytes first = Save(*a);
  ASSERT_EQ(first.size(), a->StreamSize());
  T b;
  ASSERT_TRUE(Load(b, first));
  EXPECT_EQ(b.Width, w);
  EXPECT_EQ(b.Height, h);
  EXPECT_TRUE(b.Transparent);
  EXPECT_EQ(b.TransparentColor, a->TransparentColor);
  EXPECT_EQ(std::memcmp(a->Pixels, b.Pixels, static_cast<size_t>(h) * a->Stride), 0);
  // Saving the copy again compares what the single checks leave out, such as the colour table.
  EXPECT_EQ(Save(b), first);
}

TEST(LumoBitmapStream, RoundTripsOfEveryClass) {
  RandomRoundTrip<tLumoGDI32Bitmap>(7, 5, 1);
  RandomRoundTrip<tLumoGDI8Bitmap>(5, 3, 2);
  // Nine 4-bit pixels occupy five bytes and are padded to eight, and the 1 x 1 case below is the
  // smallest picture with a padded row.
  RandomRoundTrip<tLumoGDI4Bitmap>(9, 4, 3);
  RandomRoundTrip<tLumoGDI4Bitmap>(1, 1, 4);
}

TEST(LumoBitmapStream, KorvetPageIs65633BytesBottomRowFirst) {
  auto page = Sized<tLumoGDI4Bitmap>(512, 256);
  // 512 pixels of four bits make 256 bytes a row. Each row is filled with its own number, which
  // lets the checks below recognise a row by any one byte.
  for (int32_t y = 0; y < 256; ++y) std::memset(page->Rows[y], y, 256);
  for (uint8_t i = 0; i < 16; ++i) page->SetPaletteColor(i, RGBToQuad(17 * i, 0, 255 - 17 * i));
  const Bytes s = Save(*page);
  // 32 for the header, 256 x 256 = 65536 for the pixels and 65 for the palette.
  ASSERT_EQ(s.size(), 65633u);
  EXPECT_EQ(s[32], 0);             // first pixel row is the bottom row
  EXPECT_EQ(s[32 + 256], 1);
  EXPECT_EQ(s[32 + 255 * 256], 255);
  tLumoGDI4Bitmap back;
  ASSERT_TRUE(Load(back, s));
  EXPECT_EQ(Save(back), s);
  uint32_t dib[16] = {};
  // Asks the picture object rather than ColorTable, so the test fails if loading fills the field
  // but does not hand the colours on to what is drawn.
  back.Picture->GetColorTable(0, 16, dib);
  for (uint8_t i = 0; i < 16; ++i) EXPECT_EQ(dib[i], RGBToQuad(17 * i, 0, 255 - 17 * i)) << int(i);
}

TEST(LumoBitmapStream, ProgressEvents) {
  struct Seen {
    TProgressStage stage;
    int percent;
  };
  std::vector<Seen> seen;
  const TProgressEvent record = [&](const void*, TProgressStage st, uint8_t pc, bool, const TRect&,
                                    const std::string&) { seen.push_back({st, pc}); };
  // The 32-bit class has no stream level of its own: rows report, no ending event.
  auto frame = Sized<tLumoGDI32Bitmap>(1, 32);
  const Bytes withEvents = Save(*frame, record);
  // With 32 rows, events come at row indices 15 and 31. The second is 100 x 31 / 31 = 100 percent.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].stage, TProgressStage::psRunning);
  EXPECT_EQ(seen[0].percent, 48);  // round(100 x 15 / 31)
  EXPECT_EQ(seen[1].percent, 100);
  // Reporting progress must not change a byte of the stream.
  EXPECT_EQ(withEvents, Save(*frame));
  tLumoGDI32Bitmap back;
  platform::ByteReader r(withEvents);
  seen.clear();
  EXPECT_TRUE(back.LoadFromStream(r, record));
  EXPECT_EQ(seen.size(), 2u);
  // The palette classes pass no handler down and end with one ending event, failed or not.
  seen.clear();
  tLumoGDI4Bitmap pal;
  // Ten zero bytes already fail at the magic, yet the ending event with 100 percent is still
  // expected. A handler can therefore not read success from it.
  const Bytes tooShort(10, 0);
  platform::ByteReader bad(tooShort);
  EXPECT_FALSE(pal.LoadFromStream(bad, record));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].stage, TProgressStage::psEnding);
  EXPECT_EQ(seen[0].percent, 100);
}

}  // namespace
