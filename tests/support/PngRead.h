/*
 * Decoding has two stages: a walk over the chunks takes the size and channel count from IHDR and
 * joins the IDAT data, then the joined stream is inflated in one call and unfiltered row by row
 * from the top. Each row is rebuilt from the decoded row above it, so rows can't be decoded out of
 * order. A false result may still leave a new Width and Height in the picture.
 */
#pragma once
// Reads a PNG picture of 8-bit RGB or RGBA pixels, not interlaced, with any row filters: what
// tools/PngFile.h writes and what other emulators save as screenshots. Whoever includes it
// links zlib.

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Assets.h"

namespace testsupport {

struct PngPicture {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint32_t> Pixels;  // top row first, 0x00RRGGBB
  uint32_t At(int32_t X, int32_t Y) const { return Pixels[static_cast<size_t>(Y) * Width + X]; }
};

namespace pngread {

// The first byte is widened before the shift, since a value of 0x80 or more shifted by 24 would
// not fit an int.
inline uint32_t BigEndian(const uint8_t* P) { return uint32_t(P[0]) << 24 | P[1] << 16 | P[2] << 8 | P[3]; }

// Picks the neighbour nearest to A + B - C, ties going to A, then B. For 50, 60, 40 the estimate
// is 70, the distances are 20, 10 and 30, and the result is 60.
inline uint8_t Paeth(int A, int B, int C) {
  const int p = A + B - C, pa = std::abs(p - A), pb = std::abs(p - B), pc = std::abs(p - C);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? A : pb <= pc ? B : C);
}

}  // namespace pngread

// False for a file that is not such a picture.
inline bool ReadPng(const std::filesystem::path& Path, PngPicture& Picture) {
  using namespace pngread;
  const std::vector<uint8_t> file = ReadFileBytes(Path);
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) return false;
  std::vector<uint8_t> packed;
  int channels = 0;
  // The 12 bytes are a chunk's length, type and CRC; having them all keeps the subtraction below
  // from wrapping.
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = BigEndian(&file[at]);
    if (length > file.size() - at - 12) return false;
    const std::string type(file.begin() + at + 4, file.begin() + at + 8);
    const uint8_t* data = &file[at + 8];
    if (type == "IHDR") {
      if (length < 13 || data[8] != 8 || data[12] != 0 || (data[9] != 2 && data[9] != 6)) return false;
      Picture.Width = static_cast<int32_t>(BigEndian(data));
      Picture.Height = static_cast<int32_t>(BigEndian(data + 4));
      channels = data[9] == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      // One zlib stream may be split over several IDAT chunks at arbitrary points.
      packed.insert(packed.end(), data, data + length);
    }
    at += 12 + length;
  }
  if (channels == 0 || Picture.Width <= 0 || Picture.Height <= 0) return false;
  const size_t stride = static_cast<size_t>(Picture.Width) * channels;
  // Each row is preceded by its filter type byte, so two RGB pixels take 7 bytes.
  std::vector<uint8_t> raw((stride + 1) * Picture.Height);
  uLongf rawSize = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &rawSize, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
      rawSize != raw.size())
    return false;
  std::vector<uint8_t> previous(stride, 0), row(stride);
  Picture.Pixels.clear();
  for (int32_t y = 0; y < Picture.Height; ++y) {
    const uint8_t* in = &raw[y * (stride + 1)];
    for (size_t i = 0; i < stride; ++i) {
      // Left, above and above-left bytes of the same channel, zero outside the picture.
      const int a = i >= size_t(channels) ? row[i - channels] : 0, b = previous[i];
      const int c = i >= size_t(channels) ? previous[i - channels] : 0;
      const int predictor = in[0] == 1 ? a : in[0] == 2 ? b : in[0] == 3 ? (a + b) / 2 : in[0] == 4 ? Paeth(a, b, c) : 0;
      // The sum wraps modulo 256: 250 plus a predictor of 10 gives 4.
      row[i] = static_cast<uint8_t>(in[1 + i] + predictor);
    }
    for (int32_t x = 0; x < Picture.Width; ++x) {
      const uint8_t* p = &row[x * channels];
      Picture.Pixels.push_back(uint32_t(p[0]) << 16 | p[1] << 8 | p[2]);
    }
    previous = row;
  }
  return true;
}

}  // namespace testsupport
