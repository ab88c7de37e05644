#pragma once
// The Poisk-1: a PC/XT-like machine that runs a BIOS ROM of its own, read from the ROM folder
// (poisk1.ext at C0000h, poisk1.rom ending at 100000h), over the PC machine's devices with
// its own memory and port map: the ROM protected by address, the screen in the machine's own
// memory with its display latches at ports 68h and 6Ah, the timer at 1.25 MHz whose channel 1
// raises line 6, and a 5 MHz clock. Before the ROM's own handlers run, the machine answers the
// memory size (INT 12h), the floppy transfers and a few other disk functions (INT 13h) and
// what the CGA video BIOS serves of INT 10h.
//
// The files: the machine, its memory, ports and ROM files (EmuKorvet_Poisk1.cpp), the
// interrupts it answers (_Poisk1Services).

#include <cstdint>
#include <string>
#include <vector>

#include "machines/EmuKorvet_PC.h"

class tMemory_Poisk1 : public tMemory_PCXT {
 public:
  static constexpr uint32_t kRomArea = 0xC0000;  // to the end of the first megabyte
  static constexpr uint32_t kScreenArea = 0xA0000, kScreenAreaEnd = 0xBC000;
  // Each ROM file must fit the ROM area on its own.
  static constexpr uint32_t kLargestRomFile = 0x40000;
  static constexpr uint32_t kTimerHz = 1250000;
  static constexpr int64_t kCpuClock = 5000000;
  static constexpr uint8_t kTimer1Line = 6;
  // The ROM's INT 10h code that a call with AX = 0008h mends once: JZ +0Dh becomes JZ +0Eh.
  static constexpr uint32_t kVideoPatchAt = 0xFF0CE;

  explicit tMemory_Poisk1(tComputer_I8080_Korvet* Owner);

  uint8_t ReadByte(uint32_t Address) override;
  void WriteByte(uint32_t Address, uint8_t Value) override;
  // Its own memory map, which the PC's page kinds do not describe: no fetch pages.
  const uint8_t* FetchPages() override { return nullptr; }
  void SetKind(uint8_t Kind) override;
  uint8_t PortIn(uint16_t Port) override;
  void PortOut(uint16_t Port, uint8_t Value) override;
  bool InterruptHook(tCPU_StateHead* State, uint8_t Vector, uint32_t& Cycles, uint8_t* RepeatAnswer,
                     bool Trap) override;
  void PowerOn(tCPU_StateHead* State) override;
  int64_t GetCpuClock() override { return kCpuClock; }
  const std::type_info& FillMachineCallbacks(tCPU_Callbacks& Table) override;
  // The machine's own 8x8 font, not one in guest memory.
  const uint8_t* FontLo() const override;

 protected:
  // Every address reads the memory array: a state holds no page kinds.
  size_t StatePageKinds() const override { return 0; }
  // The ROM is one of its files, each of which fits the ROM area.
  bool AcceptsRomSize(uint32_t Size) const override { return Size <= kLargestRomFile; }
  // Below the screen area every byte is plain RAM.
  uint8_t* PlainRam(uint32_t Linear, uint32_t Size) override;

 private:
  // The file of the ROM folder when it can be used; a file too large adds to the start's
  // problem, a missing one stays silent.
  bool ReadRomFile(const char* Name, std::vector<uint8_t>& Bytes);
  void LoadRoms();
  uint8_t ReadKeyboardPort();

  bool PoiskMemorySize(tCPU_i8086& State);
  // False: the ROM's own INT 13h serves the function.
  bool PoiskDisk(tCPU_i8086& State);
  void PoiskTransfer(tCPU_i8086& State, bool Write);
  bool PoiskVideo(tCPU_i8086& State);
};
