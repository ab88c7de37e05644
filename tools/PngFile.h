#pragma once
// A minimal PNG writer (8-bit RGB, one IDAT chunk) for the pictures tools and tests save.
// Whoever includes it links zlib.

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace pngfile {

namespace png {

inline void PutU32(std::vector<uint8_t>& Out, uint32_t V) {
  for (int s = 24; s >= 0; s -= 8) Out.push_back(static_cast<uint8_t>(V >> s));
}

inline void PutChunk(std::vector<uint8_t>& Out, const char* Type, const std::vector<uint8_t>& Data) {
  PutU32(Out, static_cast<uint32_t>(Data.size()));
  const size_t start = Out.size();
  Out.insert(Out.end(), Type, Type + 4);
  Out.insert(Out.end(), Data.begin(), Data.end());
  PutU32(Out, static_cast<uint32_t>(crc32(0, Out.data() + start, static_cast<uInt>(Out.size() - start))));
}

}  // namespace png

// Writes a Width x Height picture whose pixel (x, y), row 0 at the top, is Quad(x, y): a colour
// in quad order (blue in the low byte, red in bits 16-23).
template <typename QuadAt>
bool WritePng(const std::filesystem::path& Path, int32_t Width, int32_t Height, QuadAt Quad) {
  std::vector<uint8_t> raw;
  for (int32_t y = 0; y < Height; ++y) {
    raw.push_back(0);  // filter: none
    for (int32_t x = 0; x < Width; ++x) {
      const uint32_t q = Quad(x, y);
      raw.insert(raw.end(), {uint8_t(q >> 16), uint8_t(q >> 8), uint8_t(q)});
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) return false;
  packed.resize(packedSize);
  std::vector<uint8_t> header;
  png::PutU32(header, static_cast<uint32_t>(Width));
  png::PutU32(header, static_cast<uint32_t>(Height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png::PutChunk(file, "IHDR", header);
  png::PutChunk(file, "IDAT", packed);
  png::PutChunk(file, "IEND", {});
  // A bare file name lies in the current folder, which is there already.
  std::error_code ec;
  if (!Path.parent_path().empty()) std::filesystem::create_directories(Path.parent_path(), ec);
  std::ofstream f(Path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(f);
}

}  // namespace pngfile
