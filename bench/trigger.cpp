// TriggerDispatch over 1,000 fired triggers with 10,000 listeners (ten per trigger name).
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <mutex>

#include "core/mempool.h"
#include "core/trigger.h"

namespace {

// Times TriggerDispatch alone: registering the listeners and firing each name once happen before
// the loop. Each listener is Count, which does nothing but add to gCalls, so the time is mostly
// the dispatcher's own.
std::once_flag gInit;

void InitPools() { std::call_once(gInit, MMS_InitDefault); }

long gCalls;

int Count(TriggerInfo*, TriggerListenerInfo*) {
  gCalls++;
  return 0;
}

void Dispatch(benchmark::State& state) {
  InitPools();
  TriggersInit();
  const int triggers = 1000, perTrigger = 10;
  char name[64];
  for (int t = 0; t < triggers; t++) {
    snprintf(name, sizeof name, "OBJ_EVENT_%d", t);
    for (int l = 0; l < perTrigger; l++) TriggerAddListener(0, 0, name, "bench", Count, 0, nullptr);
    TriggerFire(0, name);
  }
  // Drops any calls made during set-up, and those of earlier runs of this function.
  gCalls = 0;
  for (auto _ : state) TriggerDispatch();
  // If each listener runs once in every pass, this shows 1,000 x 10 = 10,000.
  state.counters["calls/dispatch"] =
      static_cast<double>(gCalls) / static_cast<double>(state.iterations());
  TriggerClearAll();
}
BENCHMARK(Dispatch)->Unit(benchmark::kMicrosecond);

}  // namespace
