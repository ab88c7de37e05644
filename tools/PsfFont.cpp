/*
 * Reads a console font in one pass from file to glyph table. LoadPsf unpacks the file into memory,
 * and ParsePsf picks the version by its magic bytes. Each version's parser decodes its header, has
 * TakeGlyphs check the sizes and copy the bitmaps, then lets ParseTable fill the character map
 * from the bytes right after them. The order matters, because the table's position comes from the
 * size of the copied bitmaps and its length from the glyph count. The first failure stops the
 * parse with a reason in Error.
 */
#include "tools/PsfFont.h"

#include <zlib.h>

#include <optional>

namespace {

// Larger than any console font; bounds what a damaged or foreign file can make us allocate.
constexpr size_t kMaxFileSize = 4 << 20;
constexpr int32_t kMaxGlyphs = 65536;
constexpr int32_t kMaxSide = 64;

uint32_t Le32(const std::vector<uint8_t>& Bytes, size_t At) {
  // The top byte is widened before its shift, since 80h shifted left by 24 does not fit a signed
  // int. Callers make sure four bytes are there.
  return Bytes[At] | Bytes[At + 1] << 8 | Bytes[At + 2] << 16 | uint32_t(Bytes[At + 3]) << 24;
}

uint16_t Le16(const std::vector<uint8_t>& Bytes, size_t At) {
  return static_cast<uint16_t>(Bytes[At] | Bytes[At + 1] << 8);
}

// One UTF-8 character at At, advancing At; nothing for a malformed or cut-short one.
std::optional<char32_t> NextUtf8(const std::vector<uint8_t>& Bytes, size_t& At) {
  const uint8_t lead = Bytes[At];
  // The lead byte's high bits give the length; 0 marks a byte that cannot start a character, such
  // as a continuation byte.
  const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || At + length > Bytes.size()) return std::nullopt;
  // The mask keeps the lead byte's payload: 1Fh for two bytes, 0Fh for three, 07h for four. D0h
  // 90h gives 10h, then 10h shifted by 6 plus 10h, which is U+0410.
  char32_t ch = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    const uint8_t next = Bytes[At + i];
    if ((next >> 6) != 2) return std::nullopt;
    ch = ch << 6 | (next & 0x3F);
  }
  At += length;
  return ch;
}

// Both versions end with one entry a glyph: its single characters, then optionally sequences
// (each opened by a start mark), closed by an end mark. ReadChar reads one character at At and
// tells whether it is a plain character, the start mark or the end mark.
enum class Mark { Char, Start, End, Bad };

// Read must advance At past what it consumed, or the inner loop would not end. It is called with
// at least one byte left.
template <typename ReadChar>
bool ParseTable(const std::vector<uint8_t>& Bytes, size_t At, PsfFont& Font, ReadChar Read, std::string& Error) {
  for (int32_t glyph = 0; glyph < Font.GlyphCount; ++glyph) {
    bool inSequence = false;
    for (;;) {
      if (At >= Bytes.size()) {
        Error = "Unicode table cut short";
        return false;
      }
      char32_t ch = 0;
      const Mark mark = Read(At, ch);
      if (mark == Mark::Bad) {
        Error = "malformed character in the Unicode table";
        return false;
      }
      if (mark == Mark::End) break;
      if (mark == Mark::Start) inSequence = true;
      // Characters after a start mark belong to sequences and are skipped up to the glyph's end
      // mark. emplace keeps an earlier entry, so the first glyph listing a character holds it.
      if (mark == Mark::Char && !inSequence) Font.GlyphOf.emplace(ch, glyph);
    }
  }
  return true;
}

bool TakeGlyphs(const std::vector<uint8_t>& Bytes, size_t At, PsfFont& Font, std::string& Error) {
  if (Font.Width < 1 || Font.Width > kMaxSide || Font.Height < 1 || Font.Height > kMaxSide ||
      Font.GlyphCount < 1 || Font.GlyphCount > kMaxGlyphs) {
    Error = "unsupported glyph size or count";
    return false;
  }
  const size_t size = size_t(Font.GlyphCount) * Font.BytesPerGlyph();
  // Compared by subtraction, so that a large header offset cannot overflow a sum. The limits above
  // keep the size product small.
  if (At > Bytes.size() || Bytes.size() - At < size) {
    Error = "glyphs cut short";
    return false;
  }
  Font.Bitmaps.assign(Bytes.begin() + At, Bytes.begin() + At + size);
  return true;
}

bool ParsePsf1(const std::vector<uint8_t>& Bytes, PsfFont& Font, std::string& Error) {
  const uint8_t mode = Bytes[2];
  Font.Width = 8;
  Font.Height = Bytes[3];
  // Mode bit 0 doubles the glyph count; bits 1 and 2 announce the table.
  Font.GlyphCount = (mode & 1) ? 512 : 256;
  if (!TakeGlyphs(Bytes, 4, Font, Error)) return false;
  if ((mode & 6) == 0) return true;  // neither a table nor sequences
  return ParseTable(Bytes, 4 + Font.Bitmaps.size(), Font, [&](size_t& At, char32_t& Ch) {
    if (At + 2 > Bytes.size()) return Mark::Bad;  // half a character
    Ch = Le16(Bytes, At);
    At += 2;
    return Ch == 0xFFFF ? Mark::End : Ch == 0xFFFE ? Mark::Start : Mark::Char;
  }, Error);
}

bool ParsePsf2(const std::vector<uint8_t>& Bytes, PsfFont& Font, std::string& Error) {
  if (Bytes.size() < 32) {
    Error = "header cut short";
    return false;
  }
  const uint32_t headerSize = Le32(Bytes, 8), flags = Le32(Bytes, 12), count = Le32(Bytes, 16);
  const uint32_t glyphSize = Le32(Bytes, 20), height = Le32(Bytes, 24), width = Le32(Bytes, 28);
  // Checked while still unsigned, before the casts and the multiplication in BytesPerGlyph. Zeros
  // pass here and are turned down by TakeGlyphs.
  if (count > uint32_t(kMaxGlyphs) || height > uint32_t(kMaxSide) || width > uint32_t(kMaxSide)) {
    Error = "unsupported glyph size or count";
    return false;
  }
  Font.Width = int32_t(width);
  Font.Height = int32_t(height);
  Font.GlyphCount = int32_t(count);
  // A 12 x 24 glyph takes 2 bytes a row, so the header must say 48.
  if (glyphSize != uint32_t(Font.BytesPerGlyph())) {
    Error = "glyph size does not match width and height";
    return false;
  }
  if (headerSize < 32) {
    Error = "header size too small";
    return false;
  }
  // Glyphs start where the header says it ends, so a header longer than 32 bytes is skipped whole.
  if (!TakeGlyphs(Bytes, headerSize, Font, Error)) return false;
  if ((flags & 1) == 0) return true;
  return ParseTable(Bytes, headerSize + Font.Bitmaps.size(), Font, [&](size_t& At, char32_t& Ch) {
    const uint8_t lead = Bytes[At];
    // Neither FFh nor FEh can occur in UTF-8, so one byte is enough for a mark.
    if (lead == 0xFF || lead == 0xFE) {
      ++At;
      return lead == 0xFF ? Mark::End : Mark::Start;
    }
    const std::optional<char32_t> ch = NextUtf8(Bytes, At);
    if (!ch) return Mark::Bad;
    Ch = *ch;
    return Mark::Char;
  }, Error);
}

bool ReadWhole(const std::filesystem::path& Path, std::vector<uint8_t>& Bytes) {
  gzFile file = gzopen(Path.c_str(), "rb");
  if (file == nullptr) return false;
  // One byte over the limit, so that a file too large shows itself by filling the buffer. gzread
  // passes plain files through unchanged.
  Bytes.assign(kMaxFileSize + 1, 0);
  const int got = gzread(file, Bytes.data(), static_cast<unsigned>(Bytes.size()));
  // gzclose stands first so that it runs whatever gzread returned; it also reports a gzip stream
  // cut short.
  const bool ok = gzclose(file) == Z_OK && got >= 0 && size_t(got) <= kMaxFileSize;
  Bytes.resize(ok ? size_t(got) : 0);
  return ok;
}

}  // namespace

std::span<const uint8_t> PsfFont::Glyph(int32_t Index) const {
  // A view into Bitmaps, valid while they stay unchanged. Index must lie from 0 to GlyphCount - 1.
  return std::span<const uint8_t>(Bitmaps).subspan(size_t(Index) * BytesPerGlyph(), BytesPerGlyph());
}

bool ParsePsf(const std::vector<uint8_t>& Bytes, PsfFont& Font, std::string& Error) {
  // Starts from an empty font, so nothing of an earlier one remains. After a failure Font may be
  // partly filled.
  Font = PsfFont{};
  Error.clear();
  if (Bytes.size() >= 4 && Bytes[0] == 0x36 && Bytes[1] == 0x04) return ParsePsf1(Bytes, Font, Error);
  if (Bytes.size() >= 4 && Le32(Bytes, 0) == 0x864AB572) return ParsePsf2(Bytes, Font, Error);
  Error = "not a PSF font";
  return false;
}

bool LoadPsf(const std::filesystem::path& Path, PsfFont& Font, std::string& Error) {
  std::vector<uint8_t> bytes;
  if (!ReadWhole(Path, bytes)) {
    Error = "cannot read " + Path.string();
    return false;
  }
  if (ParsePsf(bytes, Font, Error)) return true;
  Error = Path.string() + ": " + Error;
  return false;
}
