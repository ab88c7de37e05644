// The compiled-in character sets: where each character lands, checked against the fonts they
// are converted from (through the C library's code-page converters, not our tables), against
// the Korvet's own character generator, and against the tool that makes them.

#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/wait.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machines/EmuKorvetData.h"
#include "tests/support/Assets.h"
#include "tools/PngFile.h"
#include "tests/support/ScratchDir.h"
#include "tools/PsfFont.h"

namespace {

namespace fs = std::filesystem;
using Glyph = std::span<const uint8_t>;

Glyph Korvet(int Set, int Code) { return Glyph(Charset8x16).subspan(Set * 4096 + Code * 16, 16); }
Glyph Pc(int Code) { return Glyph(FontB8x8).subspan(Code * 8, 8); }

bool Same(Glyph A, Glyph B) { return std::ranges::equal(A, B); }

std::string Hex(unsigned Value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02Xh", Value);
  return text;
}

std::string Rows(Glyph G) {
  std::string s;
  for (uint8_t row : G) {
    for (int bit = 7; bit >= 0; --bit) s += (row >> bit) & 1 ? '#' : '.';
    s += '\n';
  }
  return s;
}

// ---- code pages by the C library ----

// In converted into exactly OutSize bytes; nothing when the converter cannot.
std::optional<std::vector<char>> Convert(const char* To, const char* From, std::vector<char> In, size_t OutSize) {
  iconv_t cd = iconv_open(To, From);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::vector<char> out(OutSize);
  char* in = In.data();
  char* put = out.data();
  size_t inLeft = In.size(), outLeft = out.size();
  const size_t done = iconv(cd, &in, &inLeft, &put, &outLeft);
  iconv_close(cd);
  if (done == size_t(-1) || inLeft != 0 || outLeft != 0) return std::nullopt;
  return out;
}

// The code of Ch in CodePage, when it has one.
std::optional<uint8_t> Encode(const char* CodePage, char32_t Ch) {
  const auto out = Convert(CodePage, "UTF-32LE", {char(Ch), char(Ch >> 8), char(Ch >> 16), 0}, 1);
  return out ? std::optional<uint8_t>(uint8_t((*out)[0])) : std::nullopt;
}

char32_t Decode(const char* CodePage, uint8_t Code) {
  const auto out = Convert("UTF-32LE", CodePage, {char(Code)}, 4);
  if (!out) return 0;
  return uint8_t((*out)[0]) | uint8_t((*out)[1]) << 8 | uint8_t((*out)[2]) << 16;
}

// ---- the rules, stated apart from the tool ----

// Block mosaic n: 2 x 3 cells; cell (column, row) is lit by bit 2 x row + column of n, the
// rows of cells being pixel rows 0-4, 5-10 and 11-15, the columns pixels 0-3 and 4-7.
bool MosaicLit(int N, int Row, int Pixel) {
  const int cellRow = Row < 5 ? 0 : Row < 11 ? 1 : 2;
  return (N >> (2 * cellRow + Pixel / 4)) & 1;
}

enum class Ink { Empty, Solid, Some };

Ink InkOf(Glyph G) {
  if (std::ranges::all_of(G, [](uint8_t r) { return r == 0; })) return Ink::Empty;
  if (std::ranges::all_of(G, [](uint8_t r) { return r == 0xFF; })) return Ink::Solid;
  return Ink::Some;
}

// How a box-drawing glyph joins its neighbours: the lines crossing each edge (none, single or
// double) and its ink in quarters of the cell, which tells the shades and blocks apart. It does
// not depend on the font's style, so it compares glyphs of different fonts.
struct BoxShape {
  int Top, Bottom, Left, Right, Quarters;
  bool operator==(const BoxShape&) const = default;
};

int Runs(const std::function<bool(int)>& Lit, int Length) {
  int runs = 0;
  for (int i = 0; i < Length; ++i) runs += Lit(i) && (i == 0 || !Lit(i - 1));
  return runs;
}

BoxShape ShapeOf(Glyph G) {
  const int height = int(G.size());
  int ink = 0;
  for (uint8_t row : G) ink += std::popcount(row);
  return {Runs([&](int x) { return (G[0] >> (7 - x)) & 1; }, 8),
          Runs([&](int x) { return (G[height - 1] >> (7 - x)) & 1; }, 8),
          Runs([&](int y) { return (G[y] >> 7) & 1; }, height), Runs([&](int y) { return G[y] & 1; }, height),
          int(std::lround(4.0 * ink / (8 * height)))};
}

std::string Describe(const BoxShape& S) {
  return "top " + std::to_string(S.Top) + " bottom " + std::to_string(S.Bottom) + " left " + std::to_string(S.Left) +
         " right " + std::to_string(S.Right) + " ink " + std::to_string(S.Quarters) + "/4";
}

// ---- the sets alone ----

TEST(Charset8x16, BothSetsShareTheLowerHalf) {
  EXPECT_TRUE(std::equal(Charset8x16.begin(), Charset8x16.begin() + 0x800, Charset8x16.begin() + 4096));
}

TEST(Charset8x16, MosaicLightsTheCellsOfItsBits) {
  for (int n = 0; n < 64; ++n) {
    SCOPED_TRACE("mosaic " + std::to_string(n));
    const Glyph g = Korvet(0, 0x80 + n);
    for (int row = 0; row < 16; ++row) {
      for (int pixel = 0; pixel < 8; ++pixel) {
        ASSERT_EQ(((g[row] << pixel) & 0x80) != 0, MosaicLit(n, row, pixel)) << "row " << row << " pixel " << pixel;
      }
    }
  }
}

// A sheet of every glyph, 16 to a row, each cell framed, for a look at the sets.
template <typename GlyphAt>
bool SaveSheet(const fs::path& Path, int Glyphs, int Height, GlyphAt At, bool Bit0Left) {
  const int cellW = 10, cellH = Height + 2, scale = 2;
  return pngfile::WritePng(Path, 16 * cellW * scale, (Glyphs / 16) * cellH * scale, [&](int32_t x, int32_t y) {
    x /= scale;
    y /= scale;
    const int gx = x % cellW - 1, gy = y % cellH - 1;
    if (gx < 0 || gx > 7 || gy < 0 || gy >= Height) return 0x404080u;
    const uint8_t row = At((y / cellH) * 16 + x / cellW)[gy];
    return ((Bit0Left ? row >> gx : row >> (7 - gx)) & 1) ? 0xFFFFFFu : 0u;
  });
}

TEST(Charset8x16, SavesPicturesOfTheSets) {
  const fs::path out = QUELMAR_TEST_OUTPUT_DIR;
  EXPECT_TRUE(SaveSheet(out / "charset8x16.png", 512, 16, [](int g) { return Korvet(g / 256, g % 256); }, false));
  EXPECT_TRUE(SaveSheet(out / "fontb8x8.png", 256, 8, Pc, true));
}

// ---- against the Korvet's own generator ----

class KorvetGenerator : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path path = testsupport::AssetPath("firmware/korvet/korvet2.fnt");
    QUELMAR_REQUIRE_ASSET(path);
    real = testsupport::ReadFileBytes(path);
    ASSERT_EQ(real.size(), 8192u);
  }
  Glyph Real(int Set, int Code) const { return Glyph(real).subspan(Set * 4096 + Code * 16, 16); }
  std::vector<uint8_t> real;
};

TEST_F(KorvetGenerator, MosaicIsTheMachines) {
  for (int code = 0x80; code < 0xC0; ++code) {
    EXPECT_TRUE(Same(Korvet(0, code), Real(0, code))) << "code " << Hex(code);
  }
}

// Where the machine shows nothing or a solid cell, so do we, and the other way round.
TEST_F(KorvetGenerator, EmptyAndSolidCellsWhereTheMachineHasThem) {
  for (int set = 0; set < 2; ++set) {
    for (int code = 0; code < 256; ++code) {
      EXPECT_EQ(InkOf(Korvet(set, code)), InkOf(Real(set, code))) << "set " << set << " code " << Hex(code);
    }
  }
}

// Set 1's box drawing: every line and block at the machine's code (A1h holds Ё).
TEST_F(KorvetGenerator, BoxDrawingWhereTheMachineHasIt) {
  for (int code = 0x80; code < 0xB0; ++code) {
    if (code == 0xA1) continue;
    const BoxShape ours = ShapeOf(Korvet(1, code)), machine = ShapeOf(Real(1, code));
    EXPECT_EQ(ours, machine) << "code " << Hex(code) << ": ours " << Describe(ours) << ", machine's "
                             << Describe(machine) << "\n" << Rows(Korvet(1, code));
  }
}

// ---- against the fonts they are made from ----

class SourceFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    QUELMAR_REQUIRE_ASSET(testsupport::AssetPath("fonts"));
    if (!Encode("KOI8-R", 0x0430)) GTEST_SKIP() << "the C library converts no KOI8-R";
    for (auto [font, name] : {std::pair{&koi8, "koi8-8x16"}, {&vga, "default8x16"}, {&cp865, "cp865-8x8"},
                              {&cp850, "cp850-8x8"}}) {
      const fs::path path = testsupport::AssetPath("fonts/" + std::string(name) + ".psf.gz");
      QUELMAR_REQUIRE_ASSET(path);
      std::string error;
      ASSERT_TRUE(LoadPsf(path, *font, error)) << error;
    }
  }

  // The 8 x 16 glyph of Ch: koi8-8x16 draws KOI8-R, default8x16 has its own table.
  Glyph Expected8x16(char32_t Ch) const {
    if (const std::optional<uint8_t> code = Encode("KOI8-R", Ch)) return koi8.Glyph(*code);
    const auto it = vga.GlyphOf.find(Ch);
    return it == vga.GlyphOf.end() ? Glyph() : vga.Glyph(it->second);
  }

  PsfFont koi8, vga, cp865, cp850;
};

// 20h-7Eh are the font's ASCII; it has no ¤ and ‾, so $ and ~ stay at 24h and 7Eh.
TEST_F(SourceFonts, AsciiInBothSets) {
  for (int code = 0x20; code < 0x7F; ++code) {
    EXPECT_TRUE(Same(Korvet(0, code), koi8.Glyph(code))) << "code " << Hex(code);
  }
  EXPECT_TRUE(Same(Korvet(0, 'A'), Korvet(1, 'A')));
}

TEST_F(SourceFonts, CyrillicInKoi8OrderInSet0AndAlphabeticalInSet1) {
  for (int i = 0; i < 64; ++i) {
    const char32_t letter = 0x0410 + i;  // А…Я, а…я
    const std::optional<uint8_t> koi8Code = Encode("KOI8-R", letter);
    ASSERT_TRUE(koi8Code.has_value());
    SCOPED_TRACE("letter U+" + Hex(letter));
    EXPECT_TRUE(Same(Korvet(0, *koi8Code), koi8.Glyph(*koi8Code)));
    EXPECT_TRUE(Same(Korvet(1, 0xB0 + i), koi8.Glyph(*koi8Code)));
  }
  EXPECT_TRUE(Same(Korvet(0, 0xC1), Expected8x16(U'а')));
  EXPECT_TRUE(Same(Korvet(0, 0xFF), Expected8x16(U'Ъ')));
  EXPECT_TRUE(Same(Korvet(1, 0xB0), Expected8x16(U'А')));
  EXPECT_TRUE(Same(Korvet(1, 0xEF), Expected8x16(U'я')));
  EXPECT_TRUE(Same(Korvet(1, 0xA1), Expected8x16(U'Ё')));
  EXPECT_TRUE(Same(Korvet(1, 0xF1), Expected8x16(U'ё')));
}

// Set 1 takes the PC's box drawing (B0h-DFh there) to 80h-AFh and keeps its symbols at F0h-FFh.
TEST_F(SourceFonts, Set1BoxDrawingAndSymbolsInThePcsOrder) {
  for (int code = 0x80; code < 0x100; ++code) {
    if ((code >= 0xB0 && code < 0xF0) || code == 0xA1 || code == 0xF1) continue;
    const char32_t ch = Decode("CP437", static_cast<uint8_t>(code < 0xB0 ? code + 0x30 : code));
    SCOPED_TRACE("code " + Hex(code) + ", U+" + Hex(ch));
    const Glyph expected = Expected8x16(ch);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(Same(Korvet(1, code), expected)) << Rows(Korvet(1, code)) << "expected\n" << Rows(expected);
  }
}

// FontB8x8 is code page 437 with bit 0 leftmost; the fonts have bit 7 leftmost. cp865-8x8 is
// the PC's glyphs but for three codes, which come from cp850-8x8.
TEST_F(SourceFonts, FontB8x8IsCodePage437WithBit0Leftmost) {
  for (int code = 0; code < 256; ++code) {
    const uint8_t c = static_cast<uint8_t>(code);
    const char32_t ch = Decode("CP437", c);
    const bool differs = ch != Decode("CP865", c);
    const PsfFont& font = differs ? cp850 : cp865;
    const std::optional<uint8_t> from = differs ? Encode("CP850", ch) : std::optional<uint8_t>(c);
    ASSERT_TRUE(from.has_value()) << "code " << code;
    for (int row = 0; row < 8; ++row) {
      for (int x = 0; x < 8; ++x) {
        ASSERT_EQ((Pc(code)[row] >> x) & 1, (font.Glyph(*from)[row] >> (7 - x)) & 1)
            << "code " << code << " row " << row << " pixel " << x;
      }
    }
  }
}

// ---- the tool ----

class MakeCharsets : public ::testing::Test {
 protected:
  // Runs the tool on Fonts, writing into the scratch folder; returns its exit code.
  int Run(const fs::path& Fonts) {
    const std::string command = std::string("'") + QUELMAR_MAKE_CHARSETS + "' '" + Fonts.string() + "' '" +
                                output.string() + "' 2>'" + scratch / "stderr" + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status)) << command;
    errors = testsupport::ReadFileText(scratch / "stderr");
    return WEXITSTATUS(status);
  }
  testsupport::ScratchDir scratch;
  const fs::path output = scratch.path() / "EmuKorvetData_Fonts.cpp";
  std::string errors;
};

TEST_F(MakeCharsets, ReproducesTheCommittedSource) {
  QUELMAR_REQUIRE_ASSET(testsupport::AssetPath("fonts"));
  ASSERT_EQ(Run(testsupport::AssetPath("fonts")), 0) << errors;
  EXPECT_EQ(testsupport::ReadFileText(output), testsupport::ReadFileText(QUELMAR_FONTS_SOURCE))
      << "re-run make_charsets and commit its output";
  // It reports the two stand-ins ($ for ¤, ~ for ‾) in both sets and nothing else.
  EXPECT_EQ(errors,
            "make_charsets: set 0 code 24h: no font has U+00A4, drawn as U+0024\n"
            "make_charsets: set 0 code 7Eh: no font has U+203E, drawn as U+007E\n"
            "make_charsets: set 1 code 24h: no font has U+00A4, drawn as U+0024\n"
            "make_charsets: set 1 code 7Eh: no font has U+203E, drawn as U+007E\n");
}

TEST_F(MakeCharsets, FailsWithoutItsFontsAndWritesNothing) {
  EXPECT_EQ(Run(scratch.path()), 1);
  EXPECT_NE(errors.find("koi8-8x16.psf.gz"), std::string::npos) << errors;
  EXPECT_FALSE(fs::exists(output));
}

// ---- reading PSF ----

std::vector<uint8_t> Le32(uint32_t V) { return {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)}; }

void Append(std::vector<uint8_t>& Out, const std::vector<uint8_t>& Part) { Out.insert(Out.end(), Part.begin(), Part.end()); }

// Three glyphs of 8 x 2; glyph 1 draws Ж and € and, in a sequence, e with an acute accent;
// glyph 2 lists A again and a sequence.
std::vector<uint8_t> SmallPsf2() {
  std::vector<uint8_t> f = {0x72, 0xB5, 0x4A, 0x86};
  for (uint32_t v : {0u, 32u, 1u, 3u, 2u, 2u, 8u}) Append(f, Le32(v));
  Append(f, {0x11, 0x12, 0x21, 0x22, 0x31, 0x32});
  Append(f, {'A', 0xFF, 0xD0, 0x96, 0xE2, 0x82, 0xAC, 0xFE, 'e', 0xCC, 0x81, 0xFF, 'A', 0xFE, 'x', 'y', 0xFF});
  return f;
}

// 256 glyphs of 8 x 2 (glyph g: rows g, ~g); glyph 1 draws Ж, then a sequence.
std::vector<uint8_t> SmallPsf1(uint8_t Mode) {
  std::vector<uint8_t> f = {0x36, 0x04, Mode, 2};
  for (int g = 0; g < 256; ++g) Append(f, {uint8_t(g), uint8_t(~g)});
  if (Mode & 2) {
    for (int g = 0; g < 256; ++g) {
      if (g == 1) Append(f, {0x16, 0x04, 0xFE, 0xFF, 'e', 0, 0x01, 0x03});
      Append(f, {0xFF, 0xFF});
    }
  }
  return f;
}

TEST(Psf, Version2WithItsUnicodeTable) {
  PsfFont font;
  std::string error;
  ASSERT_TRUE(ParsePsf(SmallPsf2(), font, error)) << error;
  EXPECT_EQ(font.Width, 8);
  EXPECT_EQ(font.Height, 2);
  ASSERT_EQ(font.GlyphCount, 3);
  EXPECT_TRUE(Same(font.Glyph(2), std::vector<uint8_t>{0x31, 0x32}));
  const std::map<char32_t, int32_t> expected = {{U'A', 0}, {U'Ж', 1}, {U'€', 1}};
  EXPECT_EQ(font.GlyphOf, expected);
}

TEST(Psf, Version1WithAndWithoutATable) {
  PsfFont font;
  std::string error;
  ASSERT_TRUE(ParsePsf(SmallPsf1(2), font, error)) << error;
  ASSERT_EQ(font.GlyphCount, 256);
  EXPECT_TRUE(Same(font.Glyph(0x41), std::vector<uint8_t>{0x41, 0xBE}));
  EXPECT_EQ(font.GlyphOf, (std::map<char32_t, int32_t>{{U'Ж', 1}}));
  ASSERT_TRUE(ParsePsf(SmallPsf1(0), font, error)) << error;
  EXPECT_TRUE(font.GlyphOf.empty());
}

TEST(Psf, RefusesDamagedFiles) {
  struct Case {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Damage;
  };
  const Case cases[] = {
      {"no magic", [](auto& f) { f[0] = 0x73; }},
      {"header cut short", [](auto& f) { f.resize(20); }},
      {"glyphs cut short", [](auto& f) { f.resize(32 + 5); }},
      {"table cut short", [](auto& f) { f.pop_back(); }},
      {"header size below 32", [](auto& f) { f[8] = 16; }},
      {"glyph size not width x height", [](auto& f) { f[20] = 3; }},
      {"glyph count beyond reason", [](auto& f) { f[19] = 0x7F; }},
      {"width beyond reason", [](auto& f) { f[28] = 200; }},
      {"broken UTF-8", [](auto& f) { f[32 + 6 + 3] = 'x'; }},  // Ж's lead byte, then no continuation
      {"version 1 glyphs cut short", [](auto& f) { f = SmallPsf1(2); f.resize(300); }},
      {"version 1 table cut short", [](auto& f) { f = SmallPsf1(2); f.resize(f.size() - 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> bytes = SmallPsf2();
    c.Damage(bytes);
    PsfFont font;
    std::string error;
    EXPECT_FALSE(ParsePsf(bytes, font, error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
