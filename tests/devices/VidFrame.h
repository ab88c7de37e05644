#pragma once
// Reading an adapter's rendered frame by guest pixel, comparing it with the picture expected,
// and saving it as a PNG in the test output folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "devices/VID.h"
#include "tools/PngFile.h"

class VidFrame {
 public:
  explicit VidFrame(tVID& Adapter) : adapter_(Adapter) {}

  bool Render(const uint8_t* FontLo, const uint8_t* FontHi = nullptr) {
    return adapter_.Render(bitmap_, FontLo, FontHi);
  }
  // Guest pixel (X, Y) of the picture, Y = 0 at the top.
  uint32_t At(int X, int Y) const {
    const auto& f = static_cast<const tLumoGDI32Bitmap&>(*bitmap_);
    return reinterpret_cast<const uint32_t*>(f.Rows[adapter_.Mode.Height - 1 - Y])[X];
  }
  // Every pixel of the mode's picture is Expected(x, y).
  void ExpectPicture(const std::function<uint32_t(int, int)>& Expected) const {
    for (int y = 0; y < adapter_.Mode.Height; ++y)
      for (int x = 0; x < adapter_.Mode.Width; ++x) ASSERT_EQ(At(x, y), Expected(x, y)) << x << "," << y;
  }
  const tLumoGDI32Bitmap& Bitmap() const { return static_cast<const tLumoGDI32Bitmap&>(*bitmap_); }
  bool SavePng(const std::string& Name) const {
    return pngfile::WritePng(std::filesystem::path(QUELMAR_TEST_OUTPUT_DIR) / Name, adapter_.Mode.Width,
                             adapter_.Mode.Height, [&](int32_t x, int32_t y) { return At(x, y); });
  }

 private:
  tVID& adapter_;
  std::unique_ptr<tLumoBitmap> bitmap_;
};
