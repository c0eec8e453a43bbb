// Frame presentation and the frame limiter.
#include "render/present.h"

#include <GL/glew.h>

#include "core/clock.h"
#include "render/glapi.h"
#include "render/video.h"
#include "render/window.h"

static uint64_t gDefaultMinFrameMs;
static uint64_t gMinFrameMs;
static int64_t gLastFrameUs;  // monotonic time at which the last frame was let go

void RenderSetDefaultMinFrameTime(uint64_t ms) { gDefaultMinFrameMs = ms; }
void RenderResetMinFrameTime() { gMinFrameMs = gDefaultMinFrameMs; }

uint64_t VidSetMinFrameTime(uint64_t ms) {
  gMinFrameMs = ms;
  return ms;
}

uint64_t VidGetMinFrameTime() { return gMinFrameMs; }

// A wake-up this late (or less) still counts as on time: the next frame is timed from the
// deadline, so the frames keep their rate instead of each adding the wake-up's delay.
constexpr int64_t kOnTimeUs = 1000;

// Sleeps until the frame's deadline (an absolute time on the monotonic clock: no polling, and
// the time taken before the sleep does not stretch it), then lets the frame go.
static void Limit() {
  int64_t now = ClockMonoUs();
  if (gMinFrameMs) {
    int64_t deadline = gLastFrameUs + static_cast<int64_t>(gMinFrameMs) * 1000;
    if (now < deadline) {
      VidServices* svc = VidGetServices();
      if (svc->sleepUntilUs)
        svc->sleepUntilUs(deadline);
      else
        ClockSleepUntilUs(deadline);
      now = ClockMonoUs();
      if (now >= deadline && now - deadline <= kOnTimeUs) now = deadline;
    }
  }
  gLastFrameUs = now;
}

void RenderPresent() {
  if (gVidFlags & VID_FLAG_HOLD_PICTURE) {
    if (gGL->Finish) gGL->Finish();
  } else {
    WndSwapBuffers(nullptr);
  }
  Limit();
}
