#pragma once
// Steps a bound core in batches for as long as the benchmark runs and reports the emulated
// instructions per host second as the counter MIPS.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "cpu/CPU_Common.h"
#include "tools/CpuTestBench.h"

constexpr int kStepBatch = 1000;

inline void ReportMips(benchmark::State& state) {
  state.counters["MIPS"] =
      benchmark::Counter(double(state.iterations()) * kStepBatch / 1e6, benchmark::Counter::kIsRate);
}

inline void MeasureSteps(benchmark::State& state, tCPU_StateHead& Head, tCpuEntry Execute) {
  for (auto _ : state)
    for (int i = 0; i < kStepBatch; ++i) Execute(&Head);
  ReportMips(state);
}

// The same batches through the run loop of the 8080 or Z80: Loop at 0000h, over memory mapped
// as plain RAM.
inline void MeasureRun(benchmark::State& state, tCPU_StateHead& Head, tCpuEntry Reset,
                       uint64_t (*Run)(tCPU_StateHead* State, uint64_t CycleLimit, uint64_t MaxSteps),
                       const std::vector<uint8_t>& Loop) {
  CpuTestBench bench;
  bench.Bind(Head);
  Reset(&Head);
  bench.Load(0, Loop);
  bench.MapDirect(0x00, 0xFF);
  for (auto _ : state) benchmark::DoNotOptimize(Run(&Head, UINT64_MAX, kStepBatch));
  ReportMips(state);
}
