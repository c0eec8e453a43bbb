/*
 * Serves frame times from one static record that Frame overwrites, apart from the game total,
 * which adds up.
 */
#include "tests/support/frametimes_fake.h"

#include "core/frametimes.h"

namespace testenv {

static FrameTimes gFakeTimes;

static void FakeSource(FrameTimes* out) { *out = gFakeTimes; }

FakeFrameClock::FakeFrameClock() {
  gFakeTimes = FrameTimes{0, 0, 0};
  FrameTimesSetSource(FakeSource);
}

FakeFrameClock::~FakeFrameClock() { FrameTimesSetSource(nullptr); }

void FakeFrameClock::Frame(int32_t gameMs, int32_t realMs) {
  gFakeTimes.gameMs = gameMs;
  gFakeTimes.realMs = realMs;
  // The sum is unsigned, so it wraps past the top, and a gameMs of -20 takes a total of 100 to 80.
  gFakeTimes.gameTotalMs += static_cast<uint32_t>(gameMs);
}

uint32_t FakeFrameClock::gameTotalMs() const { return gFakeTimes.gameTotalMs; }

}  // namespace testenv
