#pragma once
// The Lumo bitmaps: device-independent pictures of 32, 8 and 4 bits per pixel that own their
// pixels (rows a multiple of 4 bytes, row 0 the bottom row of the picture), draw themselves
// scaled onto a device context, and save and load themselves as a "LUBITMAP" stream.
//
// Class tree and kind numbers: tLumoBitmap 0, tLumoDrawableBitmap 1, tLumoGDIBitmap 2 (all
// abstract), tLumoGDI32Bitmap 11, tLumoGDI8Bitmap 5, tLumoGDI4Bitmap 10.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lumo/LumoCommon.h"
#include "platform/ByteStream.h"
#include "platform/DibBitmap.h"
#include "platform/GdiSurface.h"

using TNotifyEvent = std::function<void(const void* Sender)>;

class tLumoBitmap {
 public:
  explicit tLumoBitmap(void* Owner);
  virtual ~tLumoBitmap() = default;
  tLumoBitmap(const tLumoBitmap&) = delete;
  tLumoBitmap& operator=(const tLumoBitmap&) = delete;

  virtual bool SetSize(int32_t NewWidth, int32_t NewHeight, bool ClearPixels, uint8_t Fill) = 0;
  virtual void Clear() = 0;
  // The stream operations let no failure out but their result; a failed load leaves the
  // bitmap empty (only a bad palette-level version keeps the loaded pixels).
  virtual bool LoadFromStream(platform::ByteReader& Stream, const TProgressEvent& Progress = {});
  virtual bool SaveToStream(platform::ByteWriter& Stream, const TProgressEvent& Progress = {});
  // The bytes SaveToStream writes for the bitmap as it is now.
  virtual size_t StreamSize() const;

  uint8_t Kind = 0;
  void* Owner = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Stride = 0;
  uint8_t* Pixels = nullptr;  // the bottom row; Height x Stride bytes from here upward
  bool Empty = true;
  TNotifyEvent OnChange;
};

class tLumoDrawableBitmap : public tLumoBitmap {
 public:
  explicit tLumoDrawableBitmap(void* Owner);

  void Clear() override;
  bool LoadFromStream(platform::ByteReader& Stream, const TProgressEvent& Progress = {}) override;
  bool SaveToStream(platform::ByteWriter& Stream, const TProgressEvent& Progress = {}) override;
  virtual void CreateBitmapInfo() = 0;
  virtual void UpdateScanLines();
  virtual void ReadPalette() {}
  virtual void WritePalette() {}
  // Draws the inclusive rectangle SrcRect of the bitmap (rows counted from the bottom)
  // scaled into the inclusive rectangle DstRect of a device context TargetWidth x
  // TargetHeight; a reversed rectangle mirrors. False for no canvas or an empty bitmap.
  virtual bool StretchToCanvas(platform::GdiSurface* Target, int32_t TargetWidth, int32_t TargetHeight,
                               const TRect& SrcRect, const TRect& DstRect) = 0;
  // Blends into a 24-bit picture; only the 8-bit class draws, the others answer false.
  virtual bool DrawBlended(platform::DibBitmap* Dest, const TRect& SrcRect, const TRect& DstRect,
                           uint8_t Transparency);
  // Draws the whole bitmap unscaled with its top-left corner at (X, Y); the 4-bit class
  // cannot and answers false.
  virtual bool DrawAt(platform::GdiSurface* Target, int32_t X, int32_t Y, bool UseTransparency);

  void UpdateGeometry();

  platform::GdiSurface* Canvas = nullptr;
  std::unique_ptr<platform::DibBitmap> Picture;
  std::unique_ptr<platform::DibInfo> BitmapInfo;
  int32_t BitmapInfoSize = 0;
  bool Transparent = false;
  uint32_t TransparentColor = 0;  // TColor order
};

class tLumoGDIBitmap : public tLumoDrawableBitmap {
 public:
  explicit tLumoGDIBitmap(void* Owner);

  bool SetSize(int32_t NewWidth, int32_t NewHeight, bool ClearPixels, uint8_t Fill) override;
  bool LoadFromStream(platform::ByteReader& Stream, const TProgressEvent& Progress = {}) override;
  bool SaveToStream(platform::ByteWriter& Stream, const TProgressEvent& Progress = {}) override;
  size_t StreamSize() const override;
  void UpdateScanLines() override;
  virtual bool LoadFromFile(const std::string& FileName, const TProgressEvent& Progress = {});
  virtual bool AssignTo(platform::DibBitmap* Dest);
  // Takes over Source when it is (or converts to) the own pixel format; otherwise Source
  // stays the caller's.
  virtual bool TakeBitmap(std::unique_ptr<platform::DibBitmap>& Source);
  virtual bool AssignGraphic(const platform::DibBitmap* Source);
  virtual bool AssignBitmap(tLumoBitmap* Source, bool AttributesOnly);
  // Pixel access of the 8-bit class, without range checks; the other classes have none (the
  // getters give 0, the setters do nothing).
  virtual void GetPixelRGB(int32_t X, int32_t Y, uint8_t (&RGB)[3]);
  virtual uint8_t GetPixelIndex(int32_t X, int32_t Y);
  virtual void SetPixelIndex(int32_t X, int32_t Y, uint8_t Index);
  virtual void AddPixelIndex(int32_t X, int32_t Y, uint8_t Delta);
  struct TRGBBytes {
    uint8_t Bytes[3] = {};
  };
  virtual TRGBBytes GetPixelColor(int32_t X, int32_t Y);

  // Rows[i] is the i-th row counted from the bottom; a row y counted from the top is
  // Rows[Height - 1 - y].
  std::vector<uint8_t*> Rows;

 protected:
  // The end of every change of picture: a non-empty result rebuilds the row table, any other
  // empties the bitmap.
  bool SettleSize(bool Result);
  void TakeOwnFormat(platform::PixelFormat Format);
  // One blit of the inclusive rectangles as given (not ordered).
  void Blit(platform::GdiSurface& Target, const TRect& SrcRect, const TRect& DstRect, uint32_t Rop);
  // Step 2 of every stretched draw: true when the ordered rectangles touch bitmap and target.
  bool Visible(int32_t TargetWidth, int32_t TargetHeight, const TRect& SrcRect, const TRect& DstRect) const;

 private:
  platform::PixelFormat format_ = platform::PixelFormat::pfCustom;
};

class tLumoGDI32Bitmap : public tLumoGDIBitmap {
 public:
  explicit tLumoGDI32Bitmap(void* Owner = nullptr);

  void CreateBitmapInfo() override;
  bool StretchToCanvas(platform::GdiSurface* Target, int32_t TargetWidth, int32_t TargetHeight,
                       const TRect& SrcRect, const TRect& DstRect) override;
  bool DrawAt(platform::GdiSurface* Target, int32_t X, int32_t Y, bool UseTransparency) override;
  bool AssignBitmap(tLumoBitmap* Source, bool AttributesOnly) override;
};

// What the 8- and 4-bit classes share: a colour table of 1 << Bits entries inside the
// BITMAPINFO block, its exchange with the picture, and transparent drawing by mask.
template <int Bits>
class LumoPaletteBitmap : public tLumoGDIBitmap {
 public:
  static constexpr int kColors = 1 << Bits;

  explicit LumoPaletteBitmap(void* Owner, uint8_t OwnKind);

  void CreateBitmapInfo() override;
  bool LoadFromStream(platform::ByteReader& Stream, const TProgressEvent& Progress = {}) override;
  bool SaveToStream(platform::ByteWriter& Stream, const TProgressEvent& Progress = {}) override;
  size_t StreamSize() const override;
  void ReadPalette() override;
  void WritePalette() override;
  bool StretchToCanvas(platform::GdiSurface* Target, int32_t TargetWidth, int32_t TargetHeight,
                       const TRect& SrcRect, const TRect& DstRect) override;
  bool AssignBitmap(tLumoBitmap* Source, bool AttributesOnly) override;

  uint32_t* ColorTable = nullptr;

 protected:
  // The two passes that leave target pixels under the transparent colour alone.
  void BlitTransparent(platform::GdiSurface& Target, const TRect& SrcRect, const TRect& DstRect);
  void RaiseEnding(const TProgressEvent& Progress);
};

class tLumoGDI8Bitmap : public LumoPaletteBitmap<8> {
 public:
  explicit tLumoGDI8Bitmap(void* Owner = nullptr);

  bool DrawAt(platform::GdiSurface* Target, int32_t X, int32_t Y, bool UseTransparency) override;
  bool DrawBlended(platform::DibBitmap* Dest, const TRect& SrcRect, const TRect& DstRect,
                   uint8_t Transparency) override;
  void GetPixelRGB(int32_t X, int32_t Y, uint8_t (&RGB)[3]) override;
  uint8_t GetPixelIndex(int32_t X, int32_t Y) override { return Rows[Y][X]; }
  void SetPixelIndex(int32_t X, int32_t Y, uint8_t Index) override { Rows[Y][X] = Index; }
  void AddPixelIndex(int32_t X, int32_t Y, uint8_t Delta) override;
  TRGBBytes GetPixelColor(int32_t X, int32_t Y) override;
};

class tLumoGDI4Bitmap : public LumoPaletteBitmap<4> {
 public:
  explicit tLumoGDI4Bitmap(void* Owner = nullptr);

  // 0 for an index above 15.
  uint32_t GetPaletteColor(uint8_t Index) const;
  // Ignored for an index above 15; the picture's table follows at once.
  void SetPaletteColor(uint8_t Index, uint32_t Color);
};
