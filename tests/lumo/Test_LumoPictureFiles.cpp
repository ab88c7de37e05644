// Picture files: JPEG decoded exactly as djpeg decodes files made by cjpeg, BMP files made by
// ImageMagick read as ImageMagick reads them, and files that must give no picture.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>

#include "ImageTools.h"
#include "lumo/LumoBitmap.h"
#include "lumo/LumoCommon.h"

namespace {

using imagetools::Picture;
using platform::PixelFormat;

// A picture with smooth areas, hard edges and noise, so encoders have work of every kind.
Picture TestPicture(int w, int h) {
  Picture p{w, h, {}};
  // The fixed start value makes the picture the same on each run. The unsigned product wraps at 32
  // bits, and the top byte serves as noise because the low bits of such a generator repeat
  // quickly.
  uint32_t noise = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      noise = noise * 1103515245u + 12345u;
      // Red rises to the right and green downwards, each reaching exactly 255 at the last pixel:
      // with w = 61, x = 30 gives 127. The width and height must be at least 2, or this divides by
      // zero.
      const uint32_t r = (x * 255) / (w - 1), g = (y * 255) / (h - 1);
      // Squares of 8 x 8 pixels alternate between flat blue and noise.
      const uint32_t b = ((x / 8 + y / 8) & 1) ? 230 : (noise >> 24);
      p.Pixels.push_back(r << 16 | g << 8 | b);
    }
  return p;
}

// The sizes are asserted first because the loops use the size of got to index want as well. A
// failed ASSERT leaves only this helper, so the caller carries on with its next case.
void ExpectSamePixels(const Picture& got, const Picture& want, const std::string& what) {
  ASSERT_EQ(got.Width, want.Width) << what;
  ASSERT_EQ(got.Height, want.Height) << what;
  int wrong = 0;
  for (int y = 0; y < got.Height; ++y)
    for (int x = 0; x < got.Width; ++x)
      if (got.At(x, y) != want.At(x, y) && ++wrong <= 3)
        ADD_FAILURE() << what << " pixel (" << x << ", " << y << "): " << std::hex << got.At(x, y) << " instead of "
                      << want.At(x, y);
  EXPECT_EQ(wrong, 0) << what;
}

TEST(LumoPictureFiles, JpegEqualsDjpeg) {
  IMAGETOOLS_REQUIRE_TOOL("cjpeg");
  IMAGETOOLS_REQUIRE_TOOL("djpeg");
  testsupport::ScratchDir dir;
  // Neither side is a multiple of 8, so the last JPEG blocks in both directions are only partly
  // filled: 61 = 7 x 8 + 5.
  imagetools::WritePpm(dir / "in.ppm", TestPicture(61, 37));
  struct Case {
    const char* options;
    const char* name;
  };
  // The options vary the coding mode, the chroma sampling and the number of components, while the
  // names vary the suffix and its case, all of which must be recognised as JPEG.
  const Case cases[] = {{"-quality 85", "plain.jpg"},
                        {"-quality 60 -progressive", "progressive.jpeg"},
                        {"-quality 95 -sample 1x1", "full-chroma.jpe"},
                        {"-grayscale", "grey.JPG"},
                        {"-quality 30 -sample 2x1 -optimize", "wide.Jpeg"}};
  for (const Case& c : cases) {
    const std::string jpg = dir / c.name, ref = dir / (std::string(c.name) + ".pnm");
    ASSERT_TRUE(imagetools::Run(std::string("cjpeg ") + c.options + " -outfile " + jpg + " " + dir / "in.ppm"));
    ASSERT_TRUE(imagetools::Run("djpeg -outfile " + ref + " " + jpg));
    Picture want;
    ASSERT_TRUE(imagetools::ReadPnm(ref, want));
    const auto picture = LoadImageFile(jpg, PixelFormat::pfDevice, {});
    ASSERT_NE(picture, nullptr) << c.name;
    // The grey file has to come out with 24 bits as well, not as an 8-bit picture.
    EXPECT_EQ(picture->GetPixelFormat(), PixelFormat::pf24bit);
    ExpectSamePixels(imagetools::FromDib(*picture), want, c.name);
    // Through a 32-bit bitmap, with blanks around the name.
    tLumoGDI32Bitmap bmp;
    ASSERT_TRUE(bmp.LoadFromFile("  " + jpg + " \t")) << c.name;
    ExpectSamePixels(imagetools::FromDib(*bmp.Picture), want, std::string(c.name) + " as 32-bit bitmap");
  }
}

TEST(LumoPictureFiles, BmpFilesMadeByImageMagick) {
  IMAGETOOLS_REQUIRE_TOOL("convert");
  testsupport::ScratchDir dir;
  imagetools::WritePpm(dir / "in.ppm", TestPicture(29, 13));
  struct Case {
    int bits;
    const char* options;
    PixelFormat format;
  };
  // Each option string ends in the output format prefix, so the file name is appended directly,
  // without a blank between them.
  const Case cases[] = {{1, "-monochrome -type bilevel bmp3:", PixelFormat::pf1bit},
                        {4, "-colors 16 -type palette bmp3:", PixelFormat::pf4bit},
                        {8, "-colors 200 -type palette bmp3:", PixelFormat::pf8bit},
                        {24, "-type truecolor bmp3:", PixelFormat::pf24bit},
                        {32, "-alpha set -type truecolormatte bmp:", PixelFormat::pf32bit}};
  for (const Case& c : cases) {
    const std::string name = dir / ("p" + std::to_string(c.bits) + ".bmp");
    const std::string ref = dir / ("p" + std::to_string(c.bits) + ".ppm");
    ASSERT_TRUE(imagetools::Run("convert " + dir / "in.ppm" + " -compress none " + c.options + name));
    const auto file = imagetools::ReadBytes(name);
    ASSERT_GT(file.size(), 30u);
    // Byte 28 of a BMP file is the low byte of its bits per pixel. ImageMagick may settle on
    // another depth than the case wants, and the test would then cover the wrong reader.
    ASSERT_EQ(file[28], c.bits) << "ImageMagick wrote another depth";
    // The reference is made from the BMP, not from in.ppm, since reducing the colours has already
    // changed the pixels.
    ASSERT_TRUE(imagetools::Run("convert " + name + " -depth 8 ppm:" + ref));
    Picture want;
    ASSERT_TRUE(imagetools::ReadPnm(ref, want));
    const auto picture = LoadImageFile(name, PixelFormat::pfCustom, {});
    ASSERT_NE(picture, nullptr) << c.bits;
    // With pfCustom the picture keeps the depth of its file, from 1 to 32 bits.
    EXPECT_EQ(picture->GetPixelFormat(), c.format);
    ExpectSamePixels(imagetools::FromDib(*picture), want, std::to_string(c.bits) + "-bit BMP");
  }
  // A 4-bit file into the 4-bit class keeps its pixels and colour table.
  tLumoGDI4Bitmap pal;
  // Uses p4.bmp and p4.ppm, which the loop above leaves in the folder, so this part has to follow
  // it.
  ASSERT_TRUE(pal.LoadFromFile(dir / "p4.bmp"));
  Picture want;
  ASSERT_TRUE(imagetools::ReadPnm(dir / "p4.ppm", want));
  for (int y = 0; y < pal.Height; ++y)
    for (int x = 0; x < pal.Width; ++x) {
      const uint8_t byte = pal.Rows[pal.Height - 1 - y][x / 2];
      ASSERT_EQ(pal.GetPaletteColor((x & 1) ? (byte & 15) : (byte >> 4)), want.At(x, y));
    }
}

TEST(LumoPictureFiles, FilesThatGiveNoPicture) {
  IMAGETOOLS_REQUIRE_TOOL("convert");
  IMAGETOOLS_REQUIRE_TOOL("cjpeg");
  testsupport::ScratchDir dir;
  imagetools::WritePpm(dir / "in.ppm", TestPicture(40, 24));
  // The GIF is intact; it gives no picture because its format is not one that is loaded.
  ASSERT_TRUE(imagetools::Run("convert " + dir / "in.ppm" + " " + dir / "real.gif"));
  ASSERT_TRUE(imagetools::Run("convert " + dir / "in.ppm" + " -compress none bmp3:" + dir / "real.bmp"));
  ASSERT_TRUE(imagetools::Run("cjpeg -outfile " + dir / "real.jpg" + " " + dir / "in.ppm"));
  const auto bmp = imagetools::ReadBytes(dir / "real.bmp");
  const auto jpg = imagetools::ReadBytes(dir / "real.jpg");
  // The cuts fall in different places: half a file still has its headers but lacks pixels, while
  // 40 bytes of a BMP end inside the 54 bytes of its two headers.
  imagetools::WriteBytes(dir / "cut.bmp", {bmp.begin(), bmp.begin() + bmp.size() / 2});
  imagetools::WriteBytes(dir / "header.bmp", {bmp.begin(), bmp.begin() + 40});
  imagetools::WriteBytes(dir / "cut.jpg", {jpg.begin(), jpg.begin() + jpg.size() / 2});
  imagetools::WriteBytes(dir / "head.jpg", {jpg.begin(), jpg.begin() + 100});
  // The contents are whole here, but the suffix names the other format; such a file is refused,
  // not recognised by its contents.
  imagetools::WriteBytes(dir / "jpeg-named.bmp", jpg);
  imagetools::WriteBytes(dir / "bmp-named.jpg", bmp);
  imagetools::WriteBytes(dir / "empty.bmp", {});
  auto huge = bmp;
  // The width is stored low byte first from byte 18, and its fourth byte stays 0, so the file now
  // claims 0x7F7F7F = 8355711 columns.
  huge[18] = huge[19] = huge[20] = 0x7F;  // width far beyond the file
  imagetools::WriteBytes(dir / "huge.bmp", huge);
  // A few bytes claiming a picture of 20 and 300 million pixels.
  for (const auto& [name, height, width] : {std::tuple{"huge.jpg", 5000, 4000}, std::tuple{"vast.jpg", 16000, 18750}}) {
    auto claim = jpg;
    // After the two marker bytes come two bytes of length and one of precision, which puts the
    // height at i + 5 and the width at i + 7, high byte first. The loop bound keeps i + 8 inside
    // the data.
    for (size_t i = 0; i + 8 < claim.size(); ++i)
      if (claim[i] == 0xFF && claim[i + 1] == 0xC0) {  // start of frame: height, then width
        claim[i + 5] = uint8_t(height >> 8), claim[i + 6] = uint8_t(height);
        claim[i + 7] = uint8_t(width >> 8), claim[i + 8] = uint8_t(width);
        break;
      }
    imagetools::WriteBytes(dir / name, claim);
  }
  // A folder whose name ends like a picture file exists, but cannot be read as one.
  std::filesystem::create_directory(dir / "folder.bmp");
  const std::string names[] = {dir / "real.gif",  dir / "cut.bmp",       dir / "header.bmp",
                               dir / "cut.jpg",   dir / "head.jpg",      dir / "jpeg-named.bmp",
                               dir / "bmp-named.jpg", dir / "empty.bmp", dir / "huge.bmp",
                               dir / "folder.bmp", dir / "missing.bmp",  dir / "huge.jpg",
                               dir / "vast.jpg",   "   ",                 ""};
  for (const std::string& name : names) {
    std::unique_ptr<platform::DibBitmap> picture;
    EXPECT_NO_THROW(picture = LoadImageFile(name, PixelFormat::pf32bit, {})) << name;
    EXPECT_EQ(picture, nullptr) << name;
    // A fresh bitmap for each name shows that a failed load leaves it empty, with no half-read
    // picture inside.
    tLumoGDI8Bitmap b;
    EXPECT_FALSE(b.LoadFromFile(name)) << name;
    EXPECT_TRUE(b.Empty) << name;
  }
  // The undamaged BMP does load, so the failures above come from the changes made to the copies
  // and not from the setup.
  EXPECT_NE(LoadImageFile(dir / "real.bmp", PixelFormat::pf32bit, {}), nullptr);
}

TEST(LumoPictureFiles, ProgressBracketsTheLoad) {
  IMAGETOOLS_REQUIRE_TOOL("cjpeg");
  testsupport::ScratchDir dir;
  imagetools::WritePpm(dir / "in.ppm", TestPicture(8, 8));
  ASSERT_TRUE(imagetools::Run("cjpeg -outfile " + dir / "a.jpeg" + " " + dir / "in.ppm"));
  // The start-of-image marker and one more byte: enough to begin as a JPEG, too little to decode.
  imagetools::WriteBytes(dir / "bad.jpeg", {0xFF, 0xD8, 0xFF});
  for (const char* name : {"a.jpeg", "bad.jpeg"}) {
    std::vector<std::pair<TProgressStage, int>> seen;
    // The returned picture is ignored, because only the progress calls matter here.
    LoadImageFile(dir / name, PixelFormat::pf32bit,
                  [&](const void*, TProgressStage s, uint8_t pc, bool, const TRect&, const std::string&) {
                    seen.emplace_back(s, pc);
                  });
    // The failed load must report its end as well, or a caller that shows progress from the first
    // call would never be told to stop. The count is asserted before the two entries are read.
    ASSERT_EQ(seen.size(), 2u) << name;
    EXPECT_EQ(seen[0], std::make_pair(TProgressStage::psStarting, 0));
    EXPECT_EQ(seen[1], std::make_pair(TProgressStage::psEnding, 100));
  }
}

}  // namespace
