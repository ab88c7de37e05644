#pragma once
// Free helpers shared by the bitmap and canvas library and the emulator: colour packing and
// conversion, rectangle ordering, decimal-comma replacement and the picture-file loader.
//
// Colours come in two byte orders, both in a u32: TColor order (red in bits 0-7, blue in
// 16-23) and quad order (blue in bits 0-7, red in 16-23), the order of every colour-table
// entry and 32-bit pixel.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/DibBitmap.h"

struct TPoint {
  int32_t X = 0, Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TRect&) const = default;
};

enum class TProgressStage : uint8_t { psStarting, psRunning, psEnding };

// Progress of a long load or save: sender, stage, percent done, redraw-now flag, the part of
// the picture concerned, a message.
using TProgressEvent =
    std::function<void(const void* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                       const TRect& R, const std::string& Msg)>;

uint32_t RGBToQuad(uint8_t R, uint8_t G, uint8_t B);
// Exchanges bytes 0 and 2 and clears byte 3: TColor to quad order and back.
uint32_t SwapRedBlue(uint32_t Color);
void ColorToBytes(uint32_t Color, uint8_t (&Bytes)[3]);
// Grey level of a quad colour; the weights sum to 256, so white gives 255.
uint8_t Luminance(uint32_t Color);
void NormalizeRect(const TRect& R, TRect& Result);
std::string CommaToDot(const std::string& S);

// The host cursor's screen position and whether it shows; false when the window layer
// cannot tell (no query installed, as in headless use).
bool GetMouseCursorInfo(int32_t& X, int32_t& Y, bool& Visible);

// Loads a ".bmp" file (our own reader) or a ".jpg", ".jpeg" or ".jpe" file (libjpeg-turbo),
// converted to PixelFormat (pfDevice or pfCustom: as stored). Nothing (and no exception) for
// a missing, foreign, truncated or corrupt file, a picture under 1 x 1 or one that cannot be
// converted. The caller owns the result.
std::unique_ptr<platform::DibBitmap> LoadImageFile(const std::string& FileName, platform::PixelFormat PixelFormat,
                                                   const TProgressEvent& Progress);
