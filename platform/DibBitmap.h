#pragma once
// A picture held as a device-independent bitmap in our own memory: rows bottom-up, each a
// multiple of 4 bytes, with a colour table for the palette formats and a device context
// (GdiSurface) over its pixels. Stands in for the toolkit bitmap object that the bitmap
// library hands pictures through.

#include <cstdint>
#include <vector>

#include "platform/GdiSurface.h"

namespace platform {

enum class PixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// Bits per pixel of a format; 0 for pfDevice and pfCustom, which name no layout.
int BitCountOf(PixelFormat Format);

class DibBitmap {
 public:
  // Largest picture memory a bitmap takes; bigger sizes are refused like a failed allocation.
  static constexpr int64_t kMaxBytes = int64_t{1} << 30;

  explicit DibBitmap(PixelFormat Format = PixelFormat::pf32bit);
  DibBitmap(const DibBitmap& Other);
  DibBitmap& operator=(const DibBitmap& Other);

  PixelFormat GetPixelFormat() const { return format_; }
  // Converts the pixels into Format; a palette format keeps a source table that fits and
  // otherwise gets its standard table and the nearest colours. pfDevice and pfCustom are
  // refused (false, nothing changes).
  bool SetPixelFormat(PixelFormat Format);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t Stride() const { return stride_; }
  // Each resize gives a picture of zero bytes; false (and 0 x 0) when the size is refused.
  bool SetWidth(int32_t Width) { return SetSize(Width, height_); }
  bool SetHeight(int32_t Height) { return SetSize(width_, Height); }
  bool SetSize(int32_t Width, int32_t Height);

  uint8_t* ScanLine(int32_t Row) { return Bits() + (height_ - 1 - Row) * stride_; }  // Row from the top
  const uint8_t* ScanLine(int32_t Row) const { return Bits() + (height_ - 1 - Row) * stride_; }
  uint8_t* Bits() { return bits_.data(); }  // the lowest scan line: the bottom row
  const uint8_t* Bits() const { return bits_.data(); }

  // The colour table of the palette formats (2, 16 or 256 entries; 0 otherwise).
  int ColorCount() const;
  const uint32_t* Colors() const { return colors_.data(); }
  int GetColorTable(int First, int Count, uint32_t* Out) const;
  int SetColorTable(int First, int Count, const uint32_t* In);

  uint32_t PixelQuad(int32_t X, int32_t Row) const { return canvasConst().GetPixel(X, Row); }  // Row from the top

  // The header and colour table that describe these pixels to StretchDIBits.
  DibInfo Info() const;
  GdiSurface& Canvas() { return canvas_; }

  bool Transparent = false;
  uint32_t TransparentColor = 0;  // TColor order

 private:
  const GdiSurface& canvasConst() const { return canvas_; }
  void rebind();
  PixelFormat format_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t stride_ = 0;
  std::vector<uint8_t> bits_;
  std::array<uint32_t, 256> colors_{};
  GdiSurface canvas_;
};

// The standard colour table of a palette format: black and white; the 16 colours of the PC
// text modes; a 6 x 6 x 6 colour cube followed by 40 greys.
void StandardColorTable(int BitCount, uint32_t* Out);

}  // namespace platform
