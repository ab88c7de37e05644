#pragma once
// Steps a bound core in batches for as long as the benchmark runs and reports the emulated
// instructions per host second as the counter MIPS.

#include <benchmark/benchmark.h>

#include "cpu/CPU_Common.h"

inline void MeasureSteps(benchmark::State& state, tCPU_StateHead& Head, tCpuEntry Execute) {
  constexpr int kBatch = 1000;
  for (auto _ : state)
    for (int i = 0; i < kBatch; ++i) Execute(&Head);
  state.counters["MIPS"] = benchmark::Counter(double(state.iterations()) * kBatch / 1e6, benchmark::Counter::kIsRate);
}
