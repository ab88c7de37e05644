/*
 * Small stateless helpers for colours, rectangles, number text and the mouse cursor, plus the
 * loader that turns a picture file into a bitmap. The loader trims the name, picks a reader by
 * extension, reads the whole file, lets the reader decode it and only then converts the pixel
 * format. A failure along that path ends in a null result.
 */
#include "lumo/LumoCommon.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "lumo/PictureFiles.h"
#include "platform/CursorInfo.h"
#include "platform/FileIO.h"

uint32_t RGBToQuad(uint8_t R, uint8_t G, uint8_t B) { return uint32_t{R} << 16 | uint32_t{G} << 8 | B; }

uint32_t SwapRedBlue(uint32_t Color) { return (Color & 0xFF) << 16 | (Color & 0xFF00) | ((Color >> 16) & 0xFF); }

void ColorToBytes(uint32_t Color, uint8_t (&Bytes)[3]) {
  for (int i = 0; i < 3; ++i) Bytes[i] = static_cast<uint8_t>(Color >> (8 * i));
}

// Red weighs 77, green 150 and blue 29, so pure green gives 255 * 150 >> 8 = 149.
uint8_t Luminance(uint32_t Color) {
  const uint32_t r = (Color >> 16) & 0xFF, g = (Color >> 8) & 0xFF, b = Color & 0xFF;
  return static_cast<uint8_t>((r * 77 + g * 150 + b * 29) >> 8);
}

// Result may be the same object as R, since the new rectangle is built in full before it is
// assigned.
void NormalizeRect(const TRect& R, TRect& Result) {
  Result = {std::min(R.Left, R.Right), std::min(R.Top, R.Bottom), std::max(R.Left, R.Right),
            std::max(R.Top, R.Bottom)};
}

std::string CommaToDot(const std::string& S) {
  std::string r = S;
  std::replace(r.begin(), r.end(), ',', '.');
  return r;
}

bool GetMouseCursorInfo(int32_t& X, int32_t& Y, bool& Visible) {
  const platform::CursorInfoQuery query = platform::GetCursorInfoQuery();
  return query != nullptr && query(X, Y, Visible);
}

namespace {

// Control characters count as blanks too. The cast keeps bytes from 0x80 up, such as parts of
// UTF-8 characters, from comparing as negative. In an all-blank string the two ends cross, which
// gives an empty result.
std::string TrimBlanks(const std::string& S) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  const auto first = std::find_if_not(S.begin(), S.end(), blank);
  const auto last = std::find_if_not(S.rbegin(), S.rend(), blank).base();
  return first < last ? std::string(first, last) : std::string();
}

// The extension from the last '.' after the last path separator, trimmed and upper-cased.
std::string UpperExtension(const std::string& Name) {
  // A dot in a folder name does not count: "pics.old/scan" has its last dot before the separator
  // and yields no extension.
  const size_t sep = Name.find_last_of("/\\:");
  const size_t dot = Name.rfind('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return {};
  std::string ext = TrimBlanks(Name.substr(dot));
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

using PictureReader = bool (*)(std::span<const uint8_t>, platform::DibBitmap&);

PictureReader ReaderFor(const std::string& Extension) {
  if (Extension == ".BMP") return ReadBmpPicture;
  if (Extension == ".JPG" || Extension == ".JPEG" || Extension == ".JPE") return ReadJpegPicture;
  return nullptr;
}

}  // namespace

std::unique_ptr<platform::DibBitmap> LoadImageFile(const std::string& FileName, platform::PixelFormat PixelFormat,
                                                   const TProgressEvent& Progress) {
  try {
    const std::string name = TrimBlanks(FileName);
    std::error_code ec;
    if (name.empty() || !std::filesystem::is_regular_file(name, ec)) return nullptr;
    const PictureReader reader = ReaderFor(UpperExtension(name));
    if (reader == nullptr) return nullptr;
    auto picture = std::make_unique<platform::DibBitmap>();
    // Sent only once the file exists and a reader is known, so a refused name raises no progress
    // events.
    if (Progress) Progress(picture.get(), TProgressStage::psStarting, 0, true, TRect{}, std::string());
    std::vector<uint8_t> bytes;
    bool ok = platform::ReadWholeFile(name, bytes) && reader(bytes, *picture);
    // Sent after a failed read as well, so a listener that saw the start also gets the end.
    if (Progress) Progress(picture.get(), TProgressStage::psEnding, 100, true, TRect{}, std::string());
    ok = ok && picture->Width() >= 1 && picture->Height() >= 1;
    if (ok && PixelFormat != platform::PixelFormat::pfDevice && PixelFormat != platform::PixelFormat::pfCustom)
      ok = picture->SetPixelFormat(PixelFormat) && picture->GetPixelFormat() == PixelFormat;
    return ok ? std::move(picture) : nullptr;
  } catch (...) {
    return nullptr;
  }
}
