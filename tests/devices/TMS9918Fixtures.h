#pragma once
// Video-chip set-ups for the golden frames of the three screen modes, shared by the chip's
// tests and the comparison against another emulator: blocks of VRAM bytes and the eight
// register values, written through the ports in the order the MSX cartridge
// tests/devices/data/tms9918_loader.asm writes them.

#include <cstdint>
#include <string>
#include <vector>

#include "devices/VID_TMS9918.h"

namespace tms9918fixtures {

struct VramBlock {
  uint16_t Address;
  std::vector<uint8_t> Bytes;
};

struct VdpSetup {
  std::string Name;
  std::vector<VramBlock> Blocks;
  uint8_t Registers[8];
};

// Patterns and colours that differ from cell to cell and from row to row, every bit used.
inline uint8_t PatternByte(unsigned Index, unsigned Line) {
  return static_cast<uint8_t>((Index * (Line + 1)) ^ (0x80u >> Line) ^ (Index >> 3));
}
inline uint8_t ColourByte(unsigned Index) {
  return static_cast<uint8_t>((1 + Index % 15) << 4 | ((Index * 7 + 3) & 0x0F));
}

// A sprite attribute table that ends at its first entry (Y = D0h), so no sprite shows.
inline VramBlock NoSprites(uint16_t Address) { return {Address, {0xD0}}; }

inline VdpSetup GraphicsI() {
  VdpSetup s{"graphics1", {}, {0x00, 0xC0, 0x06, 0x80, 0x00, 0x36, 0x07, 0xF5}};
  VramBlock names{0x1800, {}}, patterns{0x0000, {}}, colours{0x2000, {}};
  for (unsigned r = 0; r < 24; ++r)
    for (unsigned c = 0; c < 32; ++c) names.Bytes.push_back(static_cast<uint8_t>(r * 32 + c + 13 * (r / 8)));
  for (unsigned n = 0; n < 256; ++n)
    for (unsigned l = 0; l < 8; ++l) patterns.Bytes.push_back(PatternByte(n, l));
  for (unsigned g = 0; g < 32; ++g) colours.Bytes.push_back(ColourByte(g));
  s.Blocks = {names, patterns, colours, NoSprites(0x1B00)};
  return s;
}

// White on dark blue; every pattern also sets bits 1-0, which the chip does not show.
inline VdpSetup Text() {
  VdpSetup s{"text", {}, {0x00, 0xD0, 0x02, 0x00, 0x00, 0x36, 0x07, 0xF4}};
  VramBlock names{0x0800, {}}, patterns{0x0000, {}};
  for (unsigned i = 0; i < 24 * 40; ++i) names.Bytes.push_back(static_cast<uint8_t>(i * 7 + i / 40));
  for (unsigned n = 0; n < 256; ++n)
    for (unsigned l = 0; l < 8; ++l) patterns.Bytes.push_back(PatternByte(n, l) | 0x03);
  s.Blocks = {names, patterns};
  return s;
}

// Each third of the screen with patterns and colours of its own, a colour byte per row.
inline VdpSetup GraphicsII() {
  VdpSetup s{"graphics2", {}, {0x02, 0xC0, 0x06, 0xFF, 0x03, 0x36, 0x07, 0xFD}};
  VramBlock names{0x1800, {}}, patterns{0x0000, {}}, colours{0x2000, {}};
  for (unsigned i = 0; i < 768; ++i) names.Bytes.push_back(static_cast<uint8_t>(i));
  for (unsigned n = 0; n < 768; ++n)
    for (unsigned l = 0; l < 8; ++l) {
      patterns.Bytes.push_back(PatternByte(n, l));
      colours.Bytes.push_back(ColourByte(n * 8 + l));
    }
  s.Blocks = {names, patterns, colours, NoSprites(0x1B00)};
  return s;
}

inline std::vector<VdpSetup> AllSetups() { return {GraphicsI(), Text(), GraphicsII()}; }

// The ports the cartridge writes, in its order: display off, the blocks, the registers.
inline void Apply(tVID_TMS9918& Chip, const VdpSetup& S) {
  TMS9918WriteControl(Chip, 0x80);
  TMS9918WriteControl(Chip, 0x81);
  for (const VramBlock& b : S.Blocks) {
    TMS9918WriteControl(Chip, static_cast<uint8_t>(b.Address));
    TMS9918WriteControl(Chip, static_cast<uint8_t>(b.Address >> 8 | 0x40));
    for (uint8_t v : b.Bytes) TMS9918WriteData(Chip, v);
  }
  for (uint8_t r = 0; r < 8; ++r) {
    TMS9918WriteControl(Chip, S.Registers[r]);
    TMS9918WriteControl(Chip, static_cast<uint8_t>(0x80 | r));
  }
}

// The data the cartridge's code reads: each block as address, length, bytes; FFFFh; R0-R7.
inline std::vector<uint8_t> CartridgeData(const VdpSetup& S) {
  std::vector<uint8_t> out;
  const auto word = [&](unsigned w) { out.insert(out.end(), {uint8_t(w), uint8_t(w >> 8)}); };
  for (const VramBlock& b : S.Blocks) {
    word(b.Address);
    word(static_cast<unsigned>(b.Bytes.size()));
    out.insert(out.end(), b.Bytes.begin(), b.Bytes.end());
  }
  word(0xFFFF);
  out.insert(out.end(), S.Registers, S.Registers + 8);
  return out;
}

}  // namespace tms9918fixtures
