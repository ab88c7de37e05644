#pragma once
// Pictures exchanged with outside tools (ImageMagick, cjpeg/djpeg) as binary PPM/PGM files,
// in a scratch folder of the test. Tests skip when a tool is missing.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/DibBitmap.h"
#include "tests/support/ScratchDir.h"

namespace imagetools {

// Pixels top row first, each as 0x00RRGGBB (the quad order of a 32-bit bitmap pixel).
struct Picture {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Pixels;
  uint32_t At(int X, int Y) const { return Pixels[static_cast<size_t>(Y) * Width + X]; }
};

// What a picture shows, as quads without their fourth byte.
inline Picture FromDib(const platform::DibBitmap& D) {
  Picture p{D.Width(), D.Height(), {}};
  for (int y = 0; y < D.Height(); ++y)
    for (int x = 0; x < D.Width(); ++x) p.Pixels.push_back(D.PixelQuad(x, y) & 0xFFFFFF);
  return p;
}

inline bool HaveTool(const std::string& Name) {
  return std::system(("command -v " + Name + " >/dev/null 2>&1").c_str()) == 0;
}

#define IMAGETOOLS_REQUIRE_TOOL(name) \
  do {                                \
    if (!imagetools::HaveTool(name)) GTEST_SKIP() << "tool absent: " << (name); \
  } while (0)

// Runs a command line built by the test from its own scratch paths; true on exit status 0.
inline bool Run(const std::string& Command) { return std::system((Command + " >/dev/null 2>&1").c_str()) == 0; }

inline void WritePpm(const std::string& Path, const Picture& P) {
  std::ofstream f(Path, std::ios::binary);
  f << "P6\n" << P.Width << " " << P.Height << "\n255\n";
  for (uint32_t q : P.Pixels) {
    const char rgb[3] = {static_cast<char>(q >> 16), static_cast<char>(q >> 8), static_cast<char>(q)};
    f.write(rgb, 3);
  }
}

// Reads a binary PPM (P6) or PGM (P5) with a maximum of 255.
inline bool ReadPnm(const std::string& Path, Picture& P) {
  std::ifstream f(Path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  f >> magic >> P.Width >> P.Height >> maxValue;
  f.get();
  if (!f || (magic != "P6" && magic != "P5") || maxValue != 255) return false;
  const int channels = magic == "P6" ? 3 : 1;
  std::vector<unsigned char> raw(static_cast<size_t>(P.Width) * P.Height * channels);
  f.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  if (f.gcount() != static_cast<std::streamsize>(raw.size())) return false;
  P.Pixels.resize(static_cast<size_t>(P.Width) * P.Height);
  for (size_t i = 0; i < P.Pixels.size(); ++i) {
    const unsigned char* c = &raw[i * channels];
    P.Pixels[i] = channels == 3 ? (c[0] << 16 | c[1] << 8 | c[2]) : (c[0] * 0x010101u);
  }
  return true;
}

inline std::vector<uint8_t> ReadBytes(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& Path, const std::vector<uint8_t>& Data) {
  std::ofstream f(Path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

}  // namespace imagetools
