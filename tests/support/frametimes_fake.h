// A fake frame clock for the scheduler and the triggers: tests set each frame's game and real
// milliseconds by hand; no system clock is read.
#pragma once
#include <stdint.h>

namespace testenv {

// Installs the fake as the frame-times source (all readings 0) until the object goes.
class FakeFrameClock {
 public:
  FakeFrameClock();
  ~FakeFrameClock();
  FakeFrameClock(const FakeFrameClock&) = delete;
  FakeFrameClock& operator=(const FakeFrameClock&) = delete;
  // The next frame's deltas; the game total grows by gameMs.
  void Frame(int32_t gameMs, int32_t realMs);
  uint32_t gameTotalMs() const;
};

}  // namespace testenv
