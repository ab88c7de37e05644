#pragma once
// The video graphics array: the EGA's 256 KB of four planes and its windows, with write modes
// 0-3, read modes 0 and 1 (colour compare), the DAC's 256 entries as the palette, 320x200 in 256
// colours chained and unchained, the geometry taken from the CRTC with double scanning and
// write protection, the line-compare split screen and the software mouse pointer.

#include <cstdint>

#include "devices/VID.h"
#include "devices/VID_EGA.h"

// The EGA's rgbRGB coding of a 6-bit value, in the RGBToQuad form (the colours of 350 lines).
uint32_t Ega350Color(uint8_t Value);
// The colours the VGA shows in 256-colour mode after a mode set: the CGA's sixteen, a grey
// ramp, nine rings of 24 hues in three brightness groups, then black.
uint32_t DefaultVgaColor(uint8_t Index);

class tVID_VGA : public tVID_PC_STD {
 public:
  static constexpr uint32_t kMemorySize = 0x40000;
  static constexpr uint32_t kGroups = kMemorySize / 4;
  static constexpr uint16_t kMaxWidth = 8 * 256;  // 256 columns of CRTC 1
  static constexpr uint16_t kMaxHeight = 1024;    // ten bits of the vertical display end

  // Video mode ids besides the CGA-compatible 0-6.
  enum : uint8_t {
    kPlanar = 13,  // 16 colours, 320 wide or any other 4-bit planar geometry
    kPlanar640 = 14,
    kPlanar350 = 16,
    kChained256 = 19,
    kUnchained256 = 147,
  };

  tVID_VGA();

  uint8_t CardKind() const override { return 3; }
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
  void SetMiscOutput(uint8_t Value) override;
  void SetCrtcData(uint8_t Value) override;
  uint8_t GetSequencerData() override { return 0xFF; }
  void SetSequencerData(uint8_t Value) override;
  void SetAttributeData(uint8_t Value) override;
  void SetGraphicsData(uint8_t Value) override;
  uint8_t ReadStatus(int64_t Time) override { return CgaStatus(Time, StatusCountdown); }

  void InitPalette();
  void UpdatePaletteMap(bool Reload);
  void ClassifyMode();
  uint8_t CursorVisible() const { return TextCursorVisible(StartAddress(), true); }
  // The attribute value colour C (0-15) has after a mode set.
  static uint8_t DefaultVgaAttribute(uint8_t C);

  uint32_t Latch = 0;
  uint8_t MemoryDisabled = 0;
  uint32_t PlaneWriteMask = 0;
  uint8_t Sequencer4Flags[3] = {};
  uint8_t Crtc17Flags[3] = {};
  uint16_t LineCompare = 0;
  uint16_t StartCopy = 0;
  uint16_t CursorCopy = 0;
  uint8_t Sequencer1Flag = 0;
  uint32_t WindowBase = 0;
  uint32_t WindowSize = 0;
  uint8_t WindowKind = 0;  // 1: 128 KB at A0000h, 2: 64 KB at A0000h, 0: the 32 KB windows
  uint8_t PlaneStep = 1;   // 4 in the planar and unchained modes
  uint8_t StatusCountdown = 0;
  uint8_t DoubleScan = 0;
  uint8_t AddressMode = 0;  // 0 byte, 1 word, 2 double word
  uint32_t ReservedVga[2] = {};
  uint8_t PixelPanning = 0;
  uint8_t PresetRowScan = 0;
  uint8_t BytePanning = 0;
  uint8_t RotateCount = 0;
  uint8_t LogicalFunction = 0;  // 0 replace, 1 AND, 2 OR, 3 XOR
  uint32_t BitMask = 0;
  uint32_t SetReset = 0;
  uint32_t SetResetEnable = 0;
  uint8_t WriteMode = 0;
  uint8_t ReadMode = 0;
  uint8_t ReadMapShift = 0;
  uint8_t ColorDontCare = 0;  // a set bit: the plane takes part in the comparison
  uint8_t ColorCompare = 0;

 protected:
  bool ReadChunks(platform::ByteReader& Stream);
  bool StateFits() override;
  void GetMaxModeSize(uint16_t& Width, uint16_t& Height) const override;

 private:
  bool Planar() const;
  void SetWindow(uint8_t Kind);
  void SetColumns();
  void SetGeometry();
  void SetAddressMode();
  uint16_t SplitLine() const;
  void RenderPlanar(tLumoGDI32Bitmap& Frame, uint32_t Start);
  void Render256(tLumoGDI32Bitmap& Frame, uint32_t Start);
  template <class Io, class Self>
  static void Fields(Io& io, Self& v);
};
