// StrFormat against the C library's snprintf on the conversions the system uses.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include "core/strformat.h"

namespace {

// Each case has a twin that sends the same values through the other formatter, so a pair of
// timings compares the two directly. They all write into this one buffer, so each run overwrites
// the last text and the cases allocate nothing themselves. DoNotOptimize takes the returned value,
// which keeps the call from being dropped as unused.
char gOut[128];

void BM_StrFormat_TriggerName(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(StrFormat(gOut, sizeof gOut, "%s.%d.%s", "ObjLamp", 1234, "touch"));
  }
}
void BM_Snprintf_TriggerName(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(snprintf(gOut, sizeof gOut, "%s.%d.%s", "ObjLamp", 1234, "touch"));
  }
}

void BM_StrFormat_PaddedAndHex(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        StrFormat(gOut, sizeof gOut, "%05d %x %lu", -42, 0xBEEF, 4000000000ul));
  }
}
void BM_Snprintf_PaddedAndHex(benchmark::State& state) {
  for (auto _ : state) {
    // In snprintf the width of five includes the sign, so -42 becomes -0042, and 4000000000 needs
    // the unsigned long conversion because it is above the signed 32-bit maximum of 2147483647.
    benchmark::DoNotOptimize(snprintf(gOut, sizeof gOut, "%05d %X %lu", -42, 0xBEEF, 4000000000ul));
  }
}

void BM_StrFormat_Real(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(StrFormat(gOut, sizeof gOut, "%.3f", 1234.5678));
  }
}
void BM_Snprintf_Real(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(snprintf(gOut, sizeof gOut, "%.3f", 1234.5678));
  }
}

BENCHMARK(BM_StrFormat_TriggerName);
BENCHMARK(BM_Snprintf_TriggerName);
BENCHMARK(BM_StrFormat_PaddedAndHex);
BENCHMARK(BM_Snprintf_PaddedAndHex);
BENCHMARK(BM_StrFormat_Real);
BENCHMARK(BM_Snprintf_Real);

}  // namespace
