/*
 * Feeds the program's clock sources from two atomic readings shared by the whole process, while
 * gInstalled admits one FakeClock at a time.
 */
#include "tests/support/fake_clock.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>

#include "core/clock.h"

namespace testenv {

static std::atomic<int64_t> gMonoUs;
static std::atomic<int64_t> gWallUs;
static std::atomic<FakeClock*> gInstalled{nullptr};

static int64_t MonoNow() { return gMonoUs.load(); }
static int64_t WallNow() { return gWallUs.load(); }

FakeClock::FakeClock(int64_t wallUs, int64_t monoUs) {
  FakeClock* none = nullptr;
  // The slot is claimed before the readings are stored, so a second clock stops the program
  // without disturbing the first one's time.
  if (!gInstalled.compare_exchange_strong(none, this)) {
    fprintf(stderr, "FakeClock: a second fake clock while one is installed\n");
    abort();
  }
  gMonoUs.store(monoUs);
  gWallUs.store(wallUs);
  ClockSetSources(MonoNow, WallNow);
}

FakeClock::~FakeClock() {
  // The sources are given up before the slot is freed; the other way round, this call could remove
  // those of the next clock.
  ClockSetSources(nullptr, nullptr);
  gInstalled.store(nullptr);
}

FakeClock* FakeClock::Installed() { return gInstalled.load(); }

void FakeClock::AdvanceUs(int64_t us) {
  gMonoUs.fetch_add(us);
  gWallUs.fetch_add(us);
}

void FakeClock::SetWallUs(int64_t us) { gWallUs.store(us); }
void FakeClock::SetMonoUs(int64_t us) { gMonoUs.store(us); }
int64_t FakeClock::MonoUs() const { return gMonoUs.load(); }
int64_t FakeClock::WallUs() const { return gWallUs.load(); }

}  // namespace testenv
