// A "LUBITMAP" stream loaded into each of the three bitmap classes. A taken one that holds a
// picture (a 0 x 0 stream loads as an empty bitmap, which saves nothing) saves into a stream
// of the length it announces, which loads back into the same bytes, and the bitmap draws onto
// a small picture.

#include <memory>
#include <vector>

#include "lumo/LumoBitmap.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

void LoadInto(tLumoGDIBitmap& Bitmap, tLumoGDIBitmap& Again, const uint8_t* Data, size_t Size) {
  platform::ByteReader in({Data, Size});
  if (!Bitmap.LoadFromStream(in) || Bitmap.Empty) return;
  std::vector<uint8_t> saved;
  platform::ByteWriter out = platform::ByteWriter::Appending(saved);
  FUZZ_CHECK(Bitmap.SaveToStream(out) && saved.size() == Bitmap.StreamSize());
  platform::ByteReader back(saved);
  FUZZ_CHECK(Again.LoadFromStream(back) && back.remaining() == 0);
  std::vector<uint8_t> again;
  platform::ByteWriter out2 = platform::ByteWriter::Appending(again);
  FUZZ_CHECK(Again.SaveToStream(out2) && again == saved);

  platform::DibBitmap target(platform::PixelFormat::pf32bit);
  FUZZ_CHECK(target.SetSize(48, 32));
  const TRect whole{0, 0, Bitmap.Width - 1, Bitmap.Height - 1};
  Bitmap.StretchToCanvas(&target.Canvas(), 48, 32, whole, {0, 0, 47, 31});
  Bitmap.StretchToCanvas(&target.Canvas(), 48, 32, whole, {47, 31, -5, -3});
}

template <class Bitmap>
void Load(const uint8_t* Data, size_t Size) {
  Bitmap bitmap, again;
  LoadInto(bitmap, again, Data, Size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  Load<tLumoGDI32Bitmap>(Data, Size);
  Load<tLumoGDI8Bitmap>(Data, Size);
  Load<tLumoGDI4Bitmap>(Data, Size);
  return 0;
}
