// A picture file read by one reader (QUELMAR_FUZZ_PICTURE_READER), then taken by each bitmap
// class as a picture loaded from a file is: converted to the class's pixel format.

#include <memory>

#include "lumo/LumoBitmap.h"
#include "lumo/PictureFiles.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

template <class Bitmap>
void Take(const platform::DibBitmap& Picture, platform::PixelFormat Format) {
  auto copy = std::make_unique<platform::DibBitmap>(Picture);
  if (!copy->SetPixelFormat(Format)) return;
  Bitmap bitmap;
  FUZZ_CHECK(bitmap.TakeBitmap(copy));
  FUZZ_CHECK(bitmap.Width == Picture.Width() && bitmap.Height == Picture.Height());
  FUZZ_CHECK(int32_t(bitmap.Rows.size()) == bitmap.Height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  platform::DibBitmap picture;
  if (!QUELMAR_FUZZ_PICTURE_READER({Data, Size}, picture) || picture.Width() < 1 || picture.Height() < 1) return 0;
  FUZZ_CHECK(picture.Stride() >= platform::DibStride(picture.Width(), platform::BitCountOf(picture.GetPixelFormat())));
  Take<tLumoGDI32Bitmap>(picture, platform::PixelFormat::pf32bit);
  Take<tLumoGDI8Bitmap>(picture, platform::PixelFormat::pf8bit);
  Take<tLumoGDI4Bitmap>(picture, platform::PixelFormat::pf4bit);
  return 0;
}
