#pragma once
// Our stand-in for the few GDI operations the bitmap and canvas library uses: a device
// context over pixel memory (32-bit in practice, palette and 24-bit targets also work),
// the stretched copy of a device-independent bitmap with mirroring, the raster operations
// SRCCOPY / SRCAND / SRCPAINT, rectangle fills and a clip rectangle.
//
// Colours on a surface are "quads": blue in bits 0-7, green 8-15, red 16-23, the byte order
// of a 32-bit DIB pixel and of a colour-table entry.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// The header block of a device-independent bitmap and its colour table (BITMAPINFO).
struct DibHeader {
  uint32_t Size = 40;
  int32_t Width = 0;
  int32_t Height = 0;  // positive: rows stored bottom-up
  uint16_t Planes = 1;
  uint16_t BitCount = 0;
  uint32_t Compression = 0;
  uint32_t SizeImage = 0;
  int32_t XPelsPerMeter = 0;
  int32_t YPelsPerMeter = 0;
  uint32_t ClrUsed = 0;
  uint32_t ClrImportant = 0;
};

struct DibInfo {
  DibHeader Header;
  std::array<uint32_t, 256> Colors{};
};

// Bytes of one pixel row of a DIB, rounded up to a multiple of 4.
inline int32_t DibStride(int32_t Width, int BitCount) {
  return static_cast<int32_t>(((static_cast<int64_t>(Width) * BitCount + 31) / 32) * 4);
}

// Raster operations and the stretch mode by their GDI values.
enum : uint32_t { SRCCOPY = 0x00CC0020u, SRCPAINT = 0x00EE0086u, SRCAND = 0x008800C6u };
enum : int { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4 };
enum : int { DIB_RGB_COLORS = 0 };

// A rectangle with exclusive right and bottom edges, as GDI regions and fills use them.
struct SurfaceRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Pixel memory a surface draws into: the top row's address and the distance from one row to
// the next below it (negative for a bottom-up DIB). Palette targets get the nearest colour.
struct SurfacePixels {
  uint8_t* Top = nullptr;
  ptrdiff_t Pitch = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int BitCount = 32;
  const uint32_t* Colors = nullptr;
  int ColorCount = 0;
};

// A device context: where drawing lands, with the state GDI keeps per context.
class GdiSurface {
 public:
  void Bind(const SurfacePixels& Pixels) { pixels_ = Pixels; }
  const SurfacePixels& Pixels() const { return pixels_; }
  bool HasPixels() const { return pixels_.Top != nullptr && pixels_.Width > 0 && pixels_.Height > 0; }

  int SetStretchBltMode(int Mode) {
    const int old = stretchMode_;
    stretchMode_ = Mode;
    return old;
  }
  int StretchBltMode() const { return stretchMode_; }

  // No clip rectangle means the whole surface.
  void SelectClipRect(const std::optional<SurfaceRect>& Clip) { clip_ = Clip; }
  const std::optional<SurfaceRect>& ClipRect() const { return clip_; }
  // The part of the surface drawing may touch: surface bounds intersected with the clip.
  SurfaceRect DrawableArea() const;

  uint32_t GetPixel(int32_t X, int32_t Y) const;  // 0 outside the surface
  void SetPixel(int32_t X, int32_t Y, uint32_t Quad);  // clipped
  void FillRect(const SurfaceRect& R, uint32_t Quad);  // clipped

  // Column map reused by the stretched copies, so a frame allocates nothing once sized.
  std::vector<int32_t>& ScratchColumns() { return columns_; }

 private:
  SurfacePixels pixels_;
  int stretchMode_ = BLACKONWHITE;
  std::optional<SurfaceRect> clip_;
  std::vector<int32_t> columns_;
};

// A TColor with the system-colour mark (top byte 80h) becomes the RGB value of that system
// colour in the classic default scheme; any other colour comes back as it is.
uint32_t ColorToRGB(uint32_t Color);

// The nearest colour-table entry to Quad (red, green and blue distance squared).
uint8_t NearestColorIndex(const uint32_t* Colors, int Count, uint32_t Quad);

// Copies a rectangle of a DIB (Bits laid out as Info describes, source origin counted from
// the bottom row) scaled by nearest neighbour into the surface's rectangle. A negative size
// on one side only mirrors the picture along that axis. Result: the rows drawn, 0 when
// nothing was drawn.
int StretchDIBits(GdiSurface& Dc, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight,
                  int32_t XSrc, int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void* Bits,
                  const DibInfo& Info, int Usage, uint32_t Rop);

// Copies a rectangle of one surface into another, scaled and mirrored as StretchDIBits;
// both origins count from the top row.
bool StretchBlt(GdiSurface& Dest, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight,
                const GdiSurface& Src, int32_t XSrc, int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight,
                uint32_t Rop);

}  // namespace platform
