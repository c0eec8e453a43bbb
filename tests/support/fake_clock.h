// One fake of the program's two clocks (core/clock.h) for tests, installed for its lifetime.
// Its monotonic reading moves only when the test lets time pass; its wall reading moves with it
// and can also be set on its own, as the operator does from the date and time page. Device
// threads may read both while the test moves them. Only one is installed at a time; the
// simulated VIO board of the tests (tests/support/vio_sim.h) moves the installed one.
#pragma once
#include <stdint.h>

namespace testenv {

class FakeClock {
 public:
  static constexpr int64_t kWallStartUs = 1700000000ll * 1000000;  // Nov 2023
  static constexpr int64_t kMonoStartUs = 1000ll * 1000000;        // a machine up for a while

  explicit FakeClock(int64_t wallUs = kWallStartUs, int64_t monoUs = kMonoStartUs);
  ~FakeClock();  // the real clocks again
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  // The installed fake, or null.
  static FakeClock* Installed();

  // Time passes: both readings move on.
  void AdvanceUs(int64_t us);
  void AdvanceMs(int64_t ms) { AdvanceUs(ms * 1000); }
  // The date is set: only the wall reading changes.
  void SetWallUs(int64_t us);
  // A chosen monotonic reading (a counter about to wrap); the wall reading stays.
  void SetMonoUs(int64_t us);

  int64_t MonoUs() const;
  uint64_t MonoMs() const { return static_cast<uint64_t>(MonoUs()) / 1000u; }
  int64_t WallUs() const;
};

}  // namespace testenv
