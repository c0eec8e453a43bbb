// One process resume and yield (a scheduler pass over one sleeping-by-frames process) against
// a bare swapcontext pair.
#include <benchmark/benchmark.h>
#include <string.h>
#include <ucontext.h>

#include <vector>

#include "core/proc.h"

namespace {

void Spinner(void*) {
  for (;;) ProcSleepFrames(0);
}

void ProcResumeYield(benchmark::State& state) {
  ProcInit();
  ProcDef def;
  memset(&def, 0, sizeof def);
  strcpy(def.name, "Spinner");
  def.run = Spinner;
  def.priority = 1;
  ProcAddDef(&def);
  ProcStart("Spinner", nullptr);
  ProcRunAll();  // first slice
  for (auto _ : state) ProcRunAll();
  ProcInit();
}
BENCHMARK(ProcResumeYield);

ucontext_t gMain, gFiber;

void FiberBody() {
  for (;;) swapcontext(&gFiber, &gMain);
}

void BareSwapcontextPair(benchmark::State& state) {
  std::vector<char> stack(256 * 1024);
  getcontext(&gFiber);
  gFiber.uc_stack.ss_sp = stack.data();
  gFiber.uc_stack.ss_size = stack.size();
  gFiber.uc_link = nullptr;
  makecontext(&gFiber, FiberBody, 0);
  for (auto _ : state) swapcontext(&gMain, &gFiber);
}
BENCHMARK(BareSwapcontextPair);

}  // namespace

BENCHMARK_MAIN();
