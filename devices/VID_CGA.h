#pragma once
// The colour graphics adapter: 40- and 80-column text, 320x200 in four colours and 640x200 in
// two from 16 KB of interleaved banks at B8000h, and two options the user switches: a composite
// 160x200 mode of 16 artefact colours, and the 32 KB Tandy extension with 16-colour 160x200
// and 320x200 modes and a 4-colour 640x200 mode. The status register's retrace bits follow
// the CPU cycle count.

#include <cstdint>

#include "devices/VID.h"

class tVID_CGA : public tVID_PC_STD {
 public:
  static constexpr uint32_t kWindowBase = 0xB8000;
  static constexpr uint32_t kWindowSize = 0x8000;
  static constexpr uint32_t kMemorySize = 0x4000;
  static constexpr uint32_t kTandyMemorySize = 0x8000;
  static constexpr uint16_t kMaxWidth = 640;
  static constexpr uint16_t kHeight = 200;

  tVID_CGA();

  uint8_t CardKind() const override { return 1; }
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
  uint8_t GetCrtcData() override;
  void SetCrtcData(uint8_t Value) override;
  uint8_t ReadStatus(int64_t Time) override;

  void InitCgaPalette();
  void UpdatePaletteMap();
  uint8_t CursorVisible() const;

  uint8_t Composite = 0;
  uint8_t Tandy = 0;
  uint8_t StatusCountdown = 0;

 protected:
  bool ReadChunks(platform::ByteReader& Stream);
  void GetMaxModeSize(uint16_t& Width, uint16_t& Height) const override;

 private:
  template <class Io, class Self>
  static void Fields(Io& io, Self& v);
};
