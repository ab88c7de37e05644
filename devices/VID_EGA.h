#pragma once
// The enhanced graphics adapter: 256 KB as four planes behind the window graphics register 6
// selects, the planar writes (set/reset, logical function, bit mask, plane mask, latches) of
// its 320x200 16-colour mode, plain bytes in every other mode, the geometry taken from the
// CRTC and the colours from the attribute registers through a 64-colour table. It renders the
// text modes, the CGA-compatible modes and the 16-colour planar mode, and draws no pointer.
//
// The four planes are handled as one 32-bit group, plane p in byte p; the tables and the two
// group operations below serve the VGA too.

#include <cstdint>

#include "devices/VID.h"

// Byte replicate (b in all four planes) and lane mask (FFh in the planes of a 4-bit mask),
// built once.
struct tVgaTables {
  uint32_t ByteReplicate[256];
  uint32_t LaneMask[16];
};
constexpr tVgaTables InitVgaTables() {
  tVgaTables t{};
  for (uint32_t b = 0; b < 256; ++b) t.ByteReplicate[b] = b * 0x01010101u;
  for (uint32_t m = 0; m < 16; ++m)
    for (uint32_t p = 0; p < 4; ++p)
      if (m & (1u << p)) t.LaneMask[m] |= 0xFFu << (8 * p);
  return t;
}
inline constexpr tVgaTables kVgaTables = InitVgaTables();

// The logical function (0 replace, 1 AND, 2 OR, 3 XOR) of data D under the bit mask M against
// the latch L.
constexpr uint32_t PlanarLogic(uint32_t D, uint32_t M, uint32_t L, uint8_t Function) {
  switch (Function & 3) {
    case 0: return (D & M) | (L & ~M);
    case 1: return (D | ~M) & L;
    case 2: return (D & M) | L;
    default: return (D & M) ^ L;
  }
}

// Colour compare: a bit set where every plane taking part (DontCare) equals Compare.
constexpr uint8_t PlanarCompare(uint32_t Latch, uint8_t Compare, uint8_t DontCare) {
  const uint32_t t = kVgaTables.LaneMask[Compare & DontCare & 0x0F] ^ (kVgaTables.LaneMask[DontCare & 0x0F] & Latch);
  return static_cast<uint8_t>(~(t | t >> 8 | t >> 16 | t >> 24));
}

// The group of four plane bytes at P (plane p in byte p), and back.
inline uint32_t ReadGroup(const uint8_t* P) {
  return uint32_t{P[0]} | uint32_t{P[1]} << 8 | uint32_t{P[2]} << 16 | uint32_t{P[3]} << 24;
}
inline void WriteGroup(uint8_t* P, uint32_t Group) {
  for (int i = 0; i < 4; ++i) P[i] = static_cast<uint8_t>(Group >> (8 * i));
}

// Groups consecutive groups from P as eight pixels each, the leftmost from bit 7 of every plane,
// plane p giving bit p of the colour index.
void DrawPlanarGroups(uint32_t* Line, const uint8_t* P, uint32_t Groups, const uint32_t* Palette);

// The colour of a 6-bit attribute value (bits above are ignored), in the RGBToQuad form.
uint32_t EgaColor(uint8_t Value);

class tVID_EGA : public tVID_PC_STD {
 public:
  static constexpr uint32_t kMemorySize = 0x40000;
  static constexpr uint32_t kGroups = kMemorySize / 4;
  static constexpr uint16_t kMaxWidth = 8 * 256;  // 256 columns of CRTC 1
  static constexpr uint16_t kMaxHeight = 512;     // nine bits of the vertical display end

  // Video mode ids besides the CGA-compatible 0-6.
  enum : uint8_t { kPlanar320 = 13 };

  tVID_EGA();

  uint8_t CardKind() const override { return 2; }
  void Reset() override;
  bool SaveState(platform::ByteWriter& Stream) override;
  bool LoadState(platform::ByteReader& Stream) override;
  bool Render(std::unique_ptr<tLumoBitmap>& Bitmap, const uint8_t* FontLo, const uint8_t* FontHi) override;
  void GetVMemInfo(uint32_t& MemorySize, uint32_t& WindowSize, uint32_t& WindowBase) override;
  bool ReadVMem(uint32_t Address, uint8_t& Value) override;
  bool WriteVMem(uint32_t Address, uint8_t Value) override;
  uint8_t GetModeControl() override { return 0xFF; }
  void SetModeControl(uint8_t Value) override;
  uint8_t GetColorSelect() override { return 0xFF; }
  void SetColorSelect(uint8_t Value) override;
  uint8_t GetMiscOutput() override { return 0; }
  uint8_t GetCrtcData() override;
  void SetCrtcData(uint8_t Value) override;
  uint8_t GetSequencerData() override { return 0xFF; }
  void SetSequencerData(uint8_t Value) override;
  uint8_t GetAttributeData() override { return 0xFF; }
  void SetAttributeData(uint8_t Value) override;
  uint8_t GetGraphicsData() override { return 0xFF; }
  void SetGraphicsData(uint8_t Value) override;
  uint8_t ReadStatus(int64_t Time) override;

  void InitPalette();
  void UpdatePaletteMap(bool Reload);
  void ClassifyMode();
  uint8_t CursorVisible() const { return TextCursorVisible(StartAddress(), false); }
  // The attribute value colour C (0-15) has after a mode set.
  static uint8_t DefaultEgaAttribute(uint8_t C);

  uint32_t Latch = 0;
  uint32_t PlaneWriteMask = 0;
  uint32_t WindowBase = 0;
  uint32_t WindowSize = 0;

 protected:
  bool ReadChunks(platform::ByteReader& Stream);
  bool StateFits() override;
  void GetMaxModeSize(uint16_t& Width, uint16_t& Height) const override;

 private:
  void SetWindow();
  void RenderPlanar(tLumoGDI32Bitmap& Frame);
};
