/*
 * Drives the table of named timing counters with a fake clock, so that elapsed times are exact
 * microsecond values. A start and stop pair adds its span to a row's total and count, and the last
 * part checks which rows a general reset leaves alone.
 */
#include "core/perfcounter.h"

#include <gtest/gtest.h>
#include <string.h>

#include "tests/support/fake_clock.h"

namespace {

class PerfCounterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PerfClockUs();
    // Rows are reset one by one because PerfCounterResetAll spares five of them.
    for (int i = 0; i < PERF_COUNTER_COUNT; ++i) PerfCounterReset(i);
  }
  testenv::FakeClock clock;
};

TEST_F(PerfCounterTest, TimesSectionsAndKeepsTheKeptRows) {
  EXPECT_STREQ("Frame", PerfCounterGet(0)->name);
  EXPECT_STREQ("Quads", PerfCounterGet(89)->name);
  EXPECT_EQ(nullptr, PerfCounterGet(90));
  const int objLoop = PerfCounterFind("Obj Loop");
  ASSERT_EQ(11, objLoop);
  PerfCounterStart(objLoop);
  clock.AdvanceUs(300);
  PerfCounterStart(objLoop);  // already running: counted once
  clock.AdvanceUs(200);
  // 300 + 200 = 500: the second start neither restarts the span nor adds a call.
  EXPECT_EQ(500u, PerfCounterStop(objLoop));
  EXPECT_EQ(1, PerfCounterGet(objLoop)->count);
  EXPECT_EQ(0u, PerfCounterStop(-1));
  // A pause of more than 60 s (a stopped debugger, a suspended machine) adds nothing.
  PerfCounterStart(objLoop);
  clock.AdvanceUs(61000000);
  EXPECT_EQ(0u, PerfCounterStop(objLoop));
  EXPECT_EQ(500u, PerfCounterGet(objLoop)->total);

  for (int i = 0; i < PERF_COUNTER_COUNT; ++i) PerfCounterGet(i)->total = 7;
  PerfCounterResetAll();
  for (int i = 0; i < PERF_COUNTER_COUNT; ++i) {
    const char* name = PerfCounterGet(i)->name;
    const bool kept = strcmp(name, "Frame") == 0 || strcmp(name, "CPU Time") == 0 ||
                      strcmp(name, "PhysNumStatic") == 0 || strcmp(name, "PhysNumDynam") == 0 ||
                      strcmp(name, "Render Loop") == 0;
    EXPECT_EQ(kept ? 7u : 0u, PerfCounterGet(i)->total) << name;
  }
}

}  // namespace
