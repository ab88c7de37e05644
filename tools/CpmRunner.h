#pragma once
// Runs a CP/M .COM program on a processor core with a minimal BDOS: function 2 prints the
// character in E, function 9 the '$'-terminated string at DE; a jump to 0000h ends the run.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/CpuTestBench.h"

// How the runner reaches one core's registers.
struct CpmCpu {
  const char* Name;
  tCPU_StateHead* (*Reset)(CpuTestBench& Bench);  // binds the core's record to the bench and resets it
  void (*Execute)(tCPU_StateHead* State);
  uint64_t (*Run)(tCPU_StateHead* State, uint64_t CycleLimit, uint64_t MaxSteps);
  uint16_t (*GetPC)(tCPU_StateHead* State);
  void (*SetPC)(tCPU_StateHead* State, uint16_t Value);
  void (*SetSP)(tCPU_StateHead* State, uint16_t Value);
  uint8_t (*GetC)(tCPU_StateHead* State);
  uint16_t (*GetDE)(tCPU_StateHead* State);
};

// The cores the runner knows, by name ("8080", ...); null for an unknown name.
const CpmCpu* FindCpmCpu(std::string_view Name);
std::vector<std::string> CpmCpuNames();

struct CpmResult {
  bool Returned = false;  // the program jumped to 0000h
  uint64_t Instructions = 0;
  uint64_t Cycles = 0;
};

constexpr uint16_t kCpmLoadAddress = 0x0100;
constexpr uint16_t kCpmBdosStub = 0xFE00;

// Loads Program at 0100h and runs it until it returns to 0000h or MaxInstructions have run.
// Every printed character is passed to Print.
CpmResult RunCpm(const CpmCpu& Cpu, const std::vector<uint8_t>& Program, uint64_t MaxInstructions,
                 void (*Print)(void* Context, char Ch), void* Context);

// Convenience form that collects the output in a string.
CpmResult RunCpm(const CpmCpu& Cpu, const std::vector<uint8_t>& Program, uint64_t MaxInstructions,
                 std::string& Output);
