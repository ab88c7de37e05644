#pragma once
// The Korvet disk parameter header as the tests build it: the fields, then the checksum.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/ByteStream.h"

namespace cpmheader {

struct HeaderSpec {
  uint8_t N = 3, SidesLess1 = 1;
  uint16_t SectorsPerTrack = 5, Tracks = 80, SPT = 40;
  uint8_t BSH = 4, BLM = 15, EXM = 0;
  uint16_t DSM = 394, DRM = 127;
  uint8_t AL0 = 0xC0, AL1 = 0;
  uint16_t CKS = 32, OFF = 2;
};

// The Korvet-like disk: 2 sides, 80 tracks of 5 x 1024 bytes, 2 KB blocks, 2 boot tracks.
inline const HeaderSpec kKorvet{};
// One side of it: 195 blocks, so byte pointers and two logical extents per entry.
inline const HeaderSpec kKorvetSingleSided{3, 0, 5, 80, 40, 4, 15, 1, 194, 63, 0x80, 0, 16, 2};

inline std::vector<uint8_t> HeaderBytes(const HeaderSpec& h) {
  std::vector<uint8_t> b(32, 0);
  platform::ByteWriter w(b);
  const uint8_t unused[10] = {};
  w(unused); w(h.N); w(h.SidesLess1); w(h.SectorsPerTrack); w(h.Tracks); w(h.SPT); w(h.BSH); w(h.BLM);
  w(h.EXM); w(h.DSM); w(h.DRM); w(h.AL0); w(h.AL1); w(h.CKS); w(h.OFF);
  uint8_t sum = 0x66;
  for (int i = 0; i < 31; ++i) sum = uint8_t(sum + b[i]);
  b[31] = sum;
  return b;
}

inline uint32_t DiskSize(const HeaderSpec& h) { return (h.SidesLess1 + 1u) * h.Tracks * h.SectorsPerTrack * (128u << h.N); }

// A freshly formatted disk: E5h everywhere, the header in front.
inline std::vector<uint8_t> FormattedImage(const HeaderSpec& h) {
  std::vector<uint8_t> image(DiskSize(h), 0xE5);
  const std::vector<uint8_t> header = HeaderBytes(h);
  std::copy(header.begin(), header.end(), image.begin());
  return image;
}

}  // namespace cpmheader
