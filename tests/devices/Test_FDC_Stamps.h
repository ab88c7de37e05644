#pragma once
// Disk images whose every sector is stamped with its cylinder, head and sector, so a test
// sees at once which sector a controller transferred.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devices/FDC_Drive.h"
#include "tests/support/DiskTools.h"

namespace stamps {

// Byte I of sector S (1-based) of head H on cylinder C.
inline uint8_t Stamp(uint32_t C, uint32_t H, uint32_t S, uint32_t I) {
  switch (I) {
    case 0: return uint8_t(C);
    case 1: return uint8_t(H);
    case 2: return uint8_t(S);
    default: return uint8_t(C * 31 + H * 17 + S * 7 + I);
  }
}

inline std::vector<uint8_t> Sector(uint32_t C, uint32_t H, uint32_t S, uint32_t Size) {
  std::vector<uint8_t> v(Size);
  for (uint32_t i = 0; i < Size; ++i) v[i] = Stamp(C, H, S, i);
  return v;
}

struct Layout {
  uint32_t Sides, Tracks, SectorsPerTrack, SectorSize;
  bool Interleaved;  // cylinder by cylinder, else all of side 0 first
  uint32_t Offset(uint32_t C, uint32_t H, uint32_t S) const {
    const uint32_t track = Interleaved ? C * Sides + H : H * Tracks + C;
    return (track * SectorsPerTrack + S - 1) * SectorSize;
  }
};

inline std::vector<uint8_t> Image(const Layout& L) {
  std::vector<uint8_t> image(L.Sides * L.Tracks * L.SectorsPerTrack * L.SectorSize);
  for (uint32_t c = 0; c < L.Tracks; ++c)
    for (uint32_t h = 0; h < L.Sides; ++h)
      for (uint32_t s = 1; s <= L.SectorsPerTrack; ++s) {
        const auto sector = Sector(c, h, s, L.SectorSize);
        std::copy(sector.begin(), sector.end(), image.begin() + L.Offset(c, h, s));
      }
  return image;
}

// Puts the image into Drive through a file of its own, so guest writes are allowed.
inline void MountWritable(tFDC_Drive& Drive, const std::filesystem::path& File, const std::vector<uint8_t>& Image) {
  disktools::WriteBytes(File, Image);
  ASSERT_TRUE(Drive.LoadImage(nullptr, 0, File.string()));
  ASSERT_TRUE(Drive.GeometryValid);
  ASSERT_TRUE(Drive.WriteEnabled);
}

}  // namespace stamps
