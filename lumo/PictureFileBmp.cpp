/*
 * Decodes an uncompressed BMP held in memory into a bitmap of the same depth, for 1, 4, 8, 24 and
 * 32 bits per pixel. The Fields overloads walk the headers in file order through the byte reader,
 * then the sizes, compression and pixel offset are checked before pixels are copied. Rows of up to
 * 24 bits are copied as they are, while 32-bit pixels pass through the channel masks.
 */
#include <algorithm>
#include <bit>

#include "lumo/PictureFiles.h"
#include "platform/ByteStream.h"

namespace {

constexpr uint16_t kSignature = 0x4D42;  // "BM"
constexpr int32_t kMaxSide = 32768;
enum : uint32_t { kRgb = 0, kBitFields = 3 };

struct FileHeader {
  uint16_t Signature = 0;
  uint32_t FileSize = 0;
  uint32_t Reserved = 0;
  uint32_t PixelOffset = 0;
};

template <class Io>
void Fields(Io& io, FileHeader& h) {
  io(h.Signature);
  io(h.FileSize);
  io(h.Reserved);
  io(h.PixelOffset);
}

// The fields of the 40-byte header that the larger (V4, V5) headers begin with; Size is
// read before the header kind is known.
template <class Io>
void Fields(Io& io, platform::DibHeader& h) {
  io(h.Width);
  io(h.Height);
  io(h.Planes);
  io(h.BitCount);
  io(h.Compression);
  io(h.SizeImage);
  io(h.XPelsPerMeter);
  io(h.YPelsPerMeter);
  io(h.ClrUsed);
  io(h.ClrImportant);
}

// The old 12-byte header: 16-bit sides, 3-byte colour-table entries.
struct CoreHeader {
  uint16_t Width = 0;
  uint16_t Height = 0;
  uint16_t Planes = 0;
  uint16_t BitCount = 0;
};

template <class Io>
void Fields(Io& io, CoreHeader& h) {
  io(h.Width);
  io(h.Height);
  io(h.Planes);
  io(h.BitCount);
}

// One colour channel of a bit-field pixel, widened to 8 bits.
struct Channel {
  uint32_t Mask = 0;
  int Shift = 0;
  uint32_t Max = 0;
  // With mask 0x3FF00000 the shift is 20 and Max 1023, so a stored 512 becomes 512 * 255 / 1023 =
  // 127. An absent channel has Max 0 and reads as 0.
  uint32_t Extract(uint32_t Pixel) const { return Max == 0 ? 0 : ((Pixel & Mask) >> Shift) * 255 / Max; }
};

Channel ChannelOf(uint32_t Mask) {
  // countr_zero of 0 is 32, and shifting a 32-bit value that far is undefined.
  if (Mask == 0) return {};
  const int shift = std::countr_zero(Mask);
  return {Mask, shift, Mask >> shift};
}

// pfCustom marks a depth that ReadBmpPicture refuses, 16 bits among them.
platform::PixelFormat FormatFor(uint16_t Bits) {
  switch (Bits) {
    case 1: return platform::PixelFormat::pf1bit;
    case 4: return platform::PixelFormat::pf4bit;
    case 8: return platform::PixelFormat::pf8bit;
    case 24: return platform::PixelFormat::pf24bit;
    case 32: return platform::PixelFormat::pf32bit;
    default: return platform::PixelFormat::pfCustom;
  }
}

// Entries must not exceed 256, the size of the local table; the caller rejects counts above the
// palette of the format. A fourth byte, when present, is read and dropped.
bool ReadColorTable(platform::ByteReader& in, uint32_t Entries, int EntryBytes, platform::DibBitmap& Out) {
  uint32_t table[256] = {};
  for (uint32_t i = 0; i < Entries; ++i) {
    uint8_t bgr[4] = {};
    in.bytes(bgr, EntryBytes);
    table[i] = bgr[0] | bgr[1] << 8 | bgr[2] << 16;
  }
  Out.SetColorTable(0, static_cast<int>(Entries), table);
  return in.ok();
}

}  // namespace

// On false, Out may already hold a new format, colour table or size, so its content must not be
// used.
bool ReadBmpPicture(std::span<const uint8_t> File, platform::DibBitmap& Out) {
  platform::ByteReader in(File);
  FileHeader file;
  Fields(in, file);
  uint32_t headerSize = 0;
  in(headerSize);
  if (!in.ok() || file.Signature != kSignature) return false;
  platform::DibHeader h;
  h.Size = headerSize;
  int entryBytes = 4;
  if (headerSize == 12) {
    CoreHeader core;
    Fields(in, core);
    h.Width = core.Width;
    h.Height = core.Height;
    h.Planes = core.Planes;
    h.BitCount = core.BitCount;
    entryBytes = 3;
  } else if (headerSize >= 40 && headerSize <= 124) {
    Fields(in, h);
  } else {
    return false;
  }
  const bool topDown = h.Height < 0;
  // Widened first because negating the lowest 32-bit height would overflow.
  const int64_t height = topDown ? -int64_t{h.Height} : h.Height;
  const platform::PixelFormat format = FormatFor(h.BitCount);
  const bool bitFields = h.Compression == kBitFields && h.BitCount == 32;
  if (!in.ok() || h.Planes != 1 || format == platform::PixelFormat::pfCustom || h.Width < 1 || height < 1 ||
      h.Width > kMaxSide || height > kMaxSide || (h.Compression != kRgb && !bitFields))
    return false;

  // Bit-field masks follow a 40-byte header, or sit inside a larger one right after it.
  Channel red = ChannelOf(0x00FF0000), green = ChannelOf(0x0000FF00), blue = ChannelOf(0x000000FF);
  if (bitFields) {
    uint32_t masks[3] = {};
    // The reader stands at byte 14 + 40 = 54 here, which is where the masks lie for both header
    // kinds.
    in(masks);
    red = ChannelOf(masks[0]);
    green = ChannelOf(masks[1]);
    blue = ChannelOf(masks[2]);
    if (!in.ok()) return false;
  }
  Out = platform::DibBitmap(format);
  const uint32_t palette = Out.ColorCount();
  if (palette > 0) {
    const uint32_t entries = h.ClrUsed == 0 ? palette : h.ClrUsed;
    if (entries > palette) return false;
    // A larger header has fields that were not read, so the table gets its own reader, placed at
    // the header's end. The min keeps subspan within a short file.
    platform::ByteReader table(File.subspan(std::min<size_t>(File.size(), 14 + size_t{headerSize})));
    if (!ReadColorTable(table, entries, entryBytes, Out)) return false;
  }
  const int32_t stride = platform::DibStride(h.Width, h.BitCount);
  // Dividing avoids an overflow of height * stride where size_t has 32 bits; the first test keeps
  // the subtraction from wrapping.
  if (file.PixelOffset > File.size() || (File.size() - file.PixelOffset) / stride < static_cast<size_t>(height))
    return false;
  if (!Out.SetSize(h.Width, static_cast<int32_t>(height))) return false;
  const uint8_t* rows = File.data() + file.PixelOffset;
  // Row 0 of Out is the bottom line of the picture, so a top-down file of height 3 fills it from
  // file row 2.
  for (int32_t r = 0; r < Out.Height(); ++r) {
    // File rows run bottom-up unless the height was negative.
    const uint8_t* src = rows + static_cast<size_t>(topDown ? Out.Height() - 1 - r : r) * stride;
    uint8_t* dst = Out.Bits() + static_cast<size_t>(r) * Out.Stride();
    if (h.BitCount != 32) {
      std::copy_n(src, stride, dst);
      continue;
    }
    for (int32_t x = 0; x < h.Width; ++x) {
      const uint32_t p = src[4 * x] | src[4 * x + 1] << 8 | src[4 * x + 2] << 16 | uint32_t{src[4 * x + 3]} << 24;
      dst[4 * x] = static_cast<uint8_t>(blue.Extract(p));
      dst[4 * x + 1] = static_cast<uint8_t>(green.Extract(p));
      dst[4 * x + 2] = static_cast<uint8_t>(red.Extract(p));
      dst[4 * x + 3] = 0;
    }
  }
  return true;
}
