// The frame's clock readings as the scheduler and the triggers see them. The frame step
// installs a source that reads its frame clock; tests install their own fake clock.
// Depends on: no other module.
#pragma once
#include <stdint.h>

struct FrameTimes {
  int32_t gameMs;        // this frame's game-clock delta
  int32_t realMs;        // this frame's real-time delta
  uint32_t gameTotalMs;  // the game clock's running total
};

typedef void (*FrameTimesSource)(FrameTimes* out);

// Installs the source (null: every reading is 0).
void FrameTimesSetSource(FrameTimesSource source);
FrameTimes FrameTimesGet();
