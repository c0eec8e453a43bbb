/*
 * Keeps one process-wide source pointer and asks it afresh on each FrameTimesGet call.
 */
#include "core/frametimes.h"

static FrameTimesSource gFrameTimesSource;

void FrameTimesSetSource(FrameTimesSource source) { gFrameTimesSource = source; }

FrameTimes FrameTimesGet() {
  FrameTimes times = {0, 0, 0};
  if (gFrameTimesSource) gFrameTimesSource(&times);
  return times;
}
