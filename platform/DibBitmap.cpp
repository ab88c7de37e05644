/*
 * Keeps a picture's pixels and colour table in vectors and lets a canvas draw straight into them.
 * The canvas holds raw pointers into both, so resizing and copying end in rebind, which points it
 * at the current memory. Format conversion builds a second bitmap through the canvases' pixel
 * calls and takes it over only once it is complete.
 */
#include "platform/DibBitmap.h"

#include <algorithm>
#include <new>

namespace platform {

namespace {

bool IsPaletteBits(int Bits) { return Bits == 1 || Bits == 4 || Bits == 8; }

// Formats whose pixels this layer reads and writes (15- and 16-bit ones it only sizes).
bool IsDrawableBits(int Bits) { return IsPaletteBits(Bits) || Bits == 24 || Bits == 32; }

}  // namespace

int BitCountOf(PixelFormat Format) {
  switch (Format) {
    case PixelFormat::pf1bit: return 1;
    case PixelFormat::pf4bit: return 4;
    case PixelFormat::pf8bit: return 8;
    case PixelFormat::pf15bit:
    case PixelFormat::pf16bit: return 16;
    case PixelFormat::pf24bit: return 24;
    case PixelFormat::pf32bit: return 32;
    default: return 0;
  }
}

// Out must have room for 2, 16 or 256 entries; other bit counts write nothing.
void StandardColorTable(int BitCount, uint32_t* Out) {
  if (BitCount == 1) {
    Out[0] = 0;
    Out[1] = 0x00FFFFFFu;
  } else if (BitCount == 4) {
    static constexpr uint32_t kText[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                           0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                           0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    std::copy(std::begin(kText), std::end(kText), Out);
  } else if (BitCount == 8) {
    int i = 0;
    // The cube fills entries 0 to 215 in steps of 51, so level 5 reaches 255.
    for (uint32_t r = 0; r < 6; ++r)
      for (uint32_t g = 0; g < 6; ++g)
        for (uint32_t b = 0; b < 6; ++b) Out[i++] = (r * 51) << 16 | (g * 51) << 8 | (b * 51);
    for (uint32_t k = 0; k < 40; ++k) {
      // Adding 19, half of 39 rounded down, rounds to the nearest grey: k = 1 gives 7, k = 39
      // gives 255.
      const uint32_t v = (k * 255 + 19) / 39;
      Out[i++] = v << 16 | v << 8 | v;
    }
  }
}

DibBitmap::DibBitmap(PixelFormat Format) : format_(Format) { rebind(); }

DibBitmap::DibBitmap(const DibBitmap& Other) { *this = Other; }

DibBitmap& DibBitmap::operator=(const DibBitmap& Other) {
  if (this == &Other) return *this;
  format_ = Other.format_;
  width_ = Other.width_;
  height_ = Other.height_;
  stride_ = Other.stride_;
  bits_ = Other.bits_;
  colors_ = Other.colors_;
  Transparent = Other.Transparent;
  TransparentColor = Other.TransparentColor;
  // canvas_ is not copied, since its pointers would lead into Other's memory.
  rebind();
  return *this;
}

bool DibBitmap::SetSize(int32_t Width, int32_t Height) {
  Width = std::max(Width, 0);
  Height = std::max(Height, 0);
  const int32_t stride = DibStride(Width, BitCountOf(format_));
  const int64_t bytes = int64_t{stride} * Height;
  bool ok = bytes <= kMaxBytes;
  if (ok) {
    try {
      bits_.assign(static_cast<size_t>(bytes), 0);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  // An empty but accepted size keeps its other side, so SetWidth(320) on a 0 x 0 bitmap followed
  // by SetHeight(200) ends at 320 x 200.
  if (!ok || Width == 0 || Height == 0) {
    bits_.clear();
    bits_.shrink_to_fit();
    Width = ok ? Width : 0;
    Height = ok ? Height : 0;
  }
  width_ = Width;
  height_ = Height;
  stride_ = DibStride(width_, BitCountOf(format_));
  rebind();
  return ok;
}

int DibBitmap::ColorCount() const {
  const int bits = BitCountOf(format_);
  return IsPaletteBits(bits) ? 1 << bits : 0;
}

int DibBitmap::GetColorTable(int First, int Count, uint32_t* Out) const {
  const int n = std::clamp(ColorCount() - First, 0, std::max(Count, 0));
  std::copy_n(colors_.begin() + std::max(First, 0), n, Out);
  return n;
}

int DibBitmap::SetColorTable(int First, int Count, const uint32_t* In) {
  const int n = std::clamp(ColorCount() - First, 0, std::max(Count, 0));
  // The canvas points at colors_, so new entries take effect without a rebind; pixels keep their
  // indices and change colour.
  std::copy_n(In, n, colors_.begin() + std::max(First, 0));
  return n;
}

bool DibBitmap::SetPixelFormat(PixelFormat Format) {
  if (Format == format_) return true;
  const int oldBits = BitCountOf(format_), newBits = BitCountOf(Format);
  // An undrawable source format matters only when there are pixels to convert.
  if (!IsDrawableBits(newBits) || (width_ > 0 && height_ > 0 && !IsDrawableBits(oldBits))) return false;
  DibBitmap converted(Format);
  // The table must be in place before the pixel loop, because SetPixel picks its indices from it.
  if (IsPaletteBits(newBits)) {
    if (IsPaletteBits(oldBits) && oldBits <= newBits)
      std::copy_n(colors_.begin(), 1 << oldBits, converted.colors_.begin());
    else
      StandardColorTable(newBits, converted.colors_.data());
  }
  // A refused size returns here with this bitmap still untouched.
  if (!converted.SetSize(width_, height_)) return false;
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) converted.canvas_.SetPixel(x, y, PixelQuad(x, y));
  converted.Transparent = Transparent;
  converted.TransparentColor = TransparentColor;
  *this = std::move(converted);
  return true;
}

DibInfo DibBitmap::Info() const {
  DibInfo info;
  info.Header.Width = width_;
  info.Header.Height = height_;
  info.Header.BitCount = static_cast<uint16_t>(BitCountOf(format_));
  info.Header.ClrUsed = info.Header.ClrImportant = static_cast<uint32_t>(ColorCount());
  info.Colors = colors_;
  return info;
}

void DibBitmap::rebind() {
  SurfacePixels p;
  if (width_ > 0 && height_ > 0 && !bits_.empty()) {
    // Rows lie bottom-up, so the top row is the last in memory and the negative pitch steps down
    // the picture. An empty bitmap leaves the pixel pointer at the default of SurfacePixels.
    p.Top = bits_.data() + static_cast<ptrdiff_t>(height_ - 1) * stride_;
    p.Pitch = -stride_;
    p.Width = width_;
    p.Height = height_;
  }
  p.BitCount = BitCountOf(format_);
  p.Colors = colors_.data();
  p.ColorCount = ColorCount();
  canvas_.Bind(p);
}

}  // namespace platform
