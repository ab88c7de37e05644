#pragma once
// A stand-in for the computer object: flat RAM, recorded ports, a scripted interrupt
// controller and a declining interrupt hook behind a filled callback table. Used by the
// core tests, the CP/M runner, the vector runners and the benchmarks.

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "cpu/CPU_Common.h"

class CpuTestBench {
 public:
  struct PendingInterrupt {
    uint32_t Address;
    uint8_t Vector;
  };
  struct PortWrite {
    uint32_t Port;
    uint8_t Value;
  };

  // MemorySize must be a power of two; linear addresses wrap at it (1 MiB for the x86).
  explicit CpuTestBench(uint32_t MemorySize = 0x10000);

  // Makes the bench the owner of State and fills the machine slots 4-20 (the code fetches
  // 13-15 advance the IP of the x86 record). State has no direct pages until MapDirect.
  void Bind(tCPU_StateHead& State);
  // Lets the 8080 or Z80 bound last reach pages First to Last of the 64 KiB memory without
  // callbacks, through the bench's Pages.
  void MapDirect(uint32_t First, uint32_t Last);

  std::vector<uint8_t> Memory;
  uint32_t Mask;
  uint8_t PortValue = 0xFF;             // what a port read returns once PortInputs is empty
  std::deque<uint8_t> PortInputs;       // scripted port reads, front first
  std::vector<uint32_t> PortReads;      // port numbers in the order read
  std::vector<PortWrite> PortWrites;
  std::deque<PendingInterrupt> Interrupts;  // the controller delivers the front one
  int AcknowledgeCalls = 0;
  // Answers the interrupt hook; empty = declines.
  std::function<bool(tCPU_StateHead*, uint8_t, uint32_t&, uint8_t*, bool)> Hook;
  tCPU_Callbacks Callbacks{};
  tCPU_PageMap Pages{};  // no page direct until MapDirect

  void Load(uint32_t Address, const std::vector<uint8_t>& Bytes);

 private:
  tCPU_StateHead* bound_ = nullptr;
};
