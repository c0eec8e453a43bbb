// The frame step's own cost: four clocks, the system tick and the dispatch of every named
// per-frame step (each answered at once), and one clock's scaled step.
#include <benchmark/benchmark.h>
#include <string.h>

#include "app/frame.h"
#include "app/steps.h"
#include "stores/sys.h"

namespace {

int AnswerAtOnce(const char* name, StepFn fn) {
  if (strcmp(name, "SysTick") == 0) return fn();
  return 0;
}

void FrameStepOverhead(benchmark::State& state) {
  SysServices* s = SysGetServices();
  s->signalLayerInit = []() { return 0; };
  s->procIsRunning = [](const char*) { return 0; };
  SysInit();
  StepSetInterposer(AnswerAtOnce);
  FrameGetScales()->game = 0.75f;
  for (auto _ : state) benchmark::DoNotOptimize(FrameStep(0));
  StepSetInterposer(nullptr);
  SysServicesDefault();
}
BENCHMARK(FrameStepOverhead);

void ScaledClockStep(benchmark::State& state) {
  ClockScaler scaler = {1.0f, 0, 0, 0, {16.0f, 10.0f, 0.1f}};
  uint64_t last = 0;
  for (auto _ : state) {
    uint64_t now = last + 16667;
    benchmark::DoNotOptimize(ClockScalerAdvance(now, last, 0.5f, &scaler));
    last = now;
  }
}
BENCHMARK(ScaledClockStep);

}  // namespace
