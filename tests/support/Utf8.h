#pragma once
// Checks on texts stored as UTF-8, for the user-interface texts.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

// The code points of Text; nothing when it is not well-formed UTF-8 (a stray or missing
// continuation byte, an overlong form, a surrogate, a value above U+10FFFF).
inline std::optional<std::u32string> DecodeUtf8(std::string_view Text) {
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  std::u32string out;
  for (size_t i = 0; i < Text.size();) {
    const auto c = static_cast<unsigned char>(Text[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > Text.size()) return std::nullopt;
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto cc = static_cast<unsigned char>(Text[i + k]);
      if ((cc >> 6) != 2) return std::nullopt;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < kSmallest[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return std::nullopt;
    out.push_back(cp);
    i += n;
  }
  return out;
}

inline bool IsUtf8(std::string_view Text) { return DecodeUtf8(Text).has_value(); }

// Well-formed UTF-8 holding at least one Cyrillic letter.
inline bool IsUtf8WithCyrillic(std::string_view Text) {
  const auto cps = DecodeUtf8(Text);
  return cps && std::ranges::any_of(*cps, [](char32_t cp) { return cp >= 0x400 && cp <= 0x4FF; });
}

inline bool IsAscii(std::string_view Text) {
  return std::ranges::all_of(Text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace testsupport
