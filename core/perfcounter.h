// Named performance counters: 90 fixed rows, each timing a section of the frame in microseconds
// (start, stop, accumulated total and count). The per-frame reset clears every row but the kept
// ones ("Frame", "CPU Time", "PhysNumStatic", "PhysNumDynam", "Render Loop"); other modules add
// to the totals and counts of their rows directly.
// Depends on: core/clock (the wall clock, read through a jump filter of the counters' own).
#pragma once
#include <stdint.h>

enum { PERF_COUNTER_COUNT = 90, PERF_COUNTER_NAME_SIZE = 64 };

struct PerfCounter {
  uint64_t start;  // the performance clock's total at the last start
  uint64_t total;  // microseconds
  char name[PERF_COUNTER_NAME_SIZE];
  int32_t keep;  // not cleared by PerfCounterResetAll
  int32_t running;
  int32_t count;  // starts since the last reset
};

// The row of an index 0..89, or null.
PerfCounter* PerfCounterGet(int index);
// Index of the row of that name (exact), -1 when none.
int PerfCounterFind(const char* name);
// Ignored for a bad index or a running row.
void PerfCounterStart(int index);
// The microseconds since the start, added to the row's total; 0 for a bad index.
uint64_t PerfCounterStop(int index);
void PerfCounterReset(int index);
void PerfCounterResetAll();
// The performance clock: microseconds of the wall clock, where a step backwards or of more than
// 60 s adds nothing.
uint64_t PerfClockUs();
