#pragma once
// FAT volumes the tests lay out themselves, field by field, for boot sectors and chains no
// formatting tool would write.

#include <cstdint>
#include <vector>

#include "devices/FDC_Drive.h"
#include "platform/ByteStream.h"

namespace fatimage {

struct Spec {
  // A 1.44 MB floppy as DOS formats it.
  FatBootSectorFields Bpb{512, 1, 1, 2, 224, 2880, 0xF0, 9, 18, 2};
  uint32_t TotalSectors32 = 0;
  uint32_t Offset = 0;     // of the boot sector
  uint32_t ImageSize = 0;  // 0: the boot sector's own size after Offset
};

inline const Spec kFloppy{};

inline uint32_t SizeOf(const Spec& s) {
  const uint32_t total = s.Bpb.TotalSectors ? s.Bpb.TotalSectors : s.TotalSectors32;
  return s.ImageSize ? s.ImageSize : s.Offset + total * s.Bpb.BytesPerSector;
}

// Zeros with the boot sector's fields and the media byte at the start of every FAT.
inline std::vector<uint8_t> Image(const Spec& s) {
  std::vector<uint8_t> image(SizeOf(s), 0);
  if (image.size() < s.Offset + 36) return image;
  platform::ByteWriter w(std::span<uint8_t>(image).subspan(s.Offset + 11, 25));
  const FatBootSectorFields& b = s.Bpb;
  const uint32_t hidden = 0;
  w(b.BytesPerSector); w(b.SectorsPerCluster); w(b.ReservedSectors); w(b.Fats); w(b.RootEntries);
  w(b.TotalSectors); w(b.Media); w(b.SectorsPerFat); w(b.SectorsPerTrack); w(b.Heads); w(hidden);
  w(s.TotalSectors32);
  for (uint32_t f = 0; f < b.Fats; ++f) {
    const uint64_t at = s.Offset + (uint64_t(b.ReservedSectors) + uint64_t(f) * b.SectorsPerFat) * b.BytesPerSector;
    if (at + 3 > image.size()) break;
    image[at] = b.Media;
    image[at + 1] = image[at + 2] = 0xFF;
  }
  return image;
}

}  // namespace fatimage
