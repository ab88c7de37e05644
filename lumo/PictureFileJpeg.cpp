#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "lumo/PictureFiles.h"

namespace {

constexpr JDIMENSION kMaxSide = 32768;
// The most pixels a picture may have: 16 million, far more than any picture the program shows.
// A few header bytes can claim any size; the picture's memory is taken before its data is read.
constexpr uint64_t kMaxPixels = uint64_t{1} << 24;

// libjpeg reports fatal errors through error_exit, which must not return: jump back out.
struct ErrorManager {
  jpeg_error_mgr Base;
  std::jmp_buf Escape;
};

[[noreturn]] void OnError(j_common_ptr Info) { std::longjmp(reinterpret_cast<ErrorManager*>(Info->err)->Escape, 1); }

void OnMessage(j_common_ptr) {}  // warnings are not shown

// A warning means corrupt or missing data, which makes no picture: stop there rather than
// decode the rest of a picture that is not in the file.
void OnEmit(j_common_ptr Info, int Level) {
  if (Level < 0) {
    ++Info->err->num_warnings;
    std::longjmp(reinterpret_cast<ErrorManager*>(Info->err)->Escape, 1);
  }
}

// The decoding part: only plain locals live between setjmp and longjmp.
bool Decode(jpeg_decompress_struct& Info, std::span<const uint8_t> File, platform::DibBitmap& Out) {
  jpeg_mem_src(&Info, File.data(), static_cast<unsigned long>(File.size()));
  if (jpeg_read_header(&Info, TRUE) != JPEG_HEADER_OK) return false;
  if (Info.jpeg_color_space != JCS_GRAYSCALE && Info.jpeg_color_space != JCS_YCbCr &&
      Info.jpeg_color_space != JCS_RGB)
    return false;
  Info.out_color_space = JCS_EXT_BGR;
  if (Info.image_width > kMaxSide || Info.image_height > kMaxSide ||
      uint64_t{Info.image_width} * Info.image_height > kMaxPixels)
    return false;
  jpeg_start_decompress(&Info);
  if (!Out.SetSize(static_cast<int32_t>(Info.output_width), static_cast<int32_t>(Info.output_height))) return false;
  while (Info.output_scanline < Info.output_height) {
    JSAMPROW row = Out.ScanLine(static_cast<int32_t>(Info.output_scanline));
    jpeg_read_scanlines(&Info, &row, 1);
  }
  jpeg_finish_decompress(&Info);
  return true;
}

}  // namespace

bool ReadJpegPicture(std::span<const uint8_t> File, platform::DibBitmap& Out) {
  if (File.empty()) return false;
  Out = platform::DibBitmap(platform::PixelFormat::pf24bit);
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.Base);
  errors.Base.error_exit = OnError;
  errors.Base.output_message = OnMessage;
  errors.Base.emit_message = OnEmit;
  jpeg_create_decompress(&info);
  bool ok = false;
  if (setjmp(errors.Escape) == 0) ok = Decode(info, File, Out);
  jpeg_destroy_decompress(&info);
  // A cut-short file decodes with a warning and grey rows: that is no picture.
  return ok && errors.Base.num_warnings == 0;
}
