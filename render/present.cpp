// Frame presentation and the frame limiter.
#include "render/present.h"

#include <GL/glew.h>
#include <time.h>

#include "core/clock.h"
#include "render/glapi.h"
#include "render/video.h"
#include "render/window.h"

static uint64_t gDefaultMinFrameMs;
static uint64_t gMinFrameMs;
static uint64_t gLastFrameMs;

void RenderSetDefaultMinFrameTime(uint64_t ms) { gDefaultMinFrameMs = ms; }
void RenderResetMinFrameTime() { gMinFrameMs = gDefaultMinFrameMs; }

uint64_t VidSetMinFrameTime(uint64_t ms) {
  gMinFrameMs = ms;
  return ms;
}

uint64_t VidGetMinFrameTime() { return gMinFrameMs; }

static void SleepMs(uint32_t ms) {
  VidServices* svc = VidGetServices();
  if (svc->sleepMs) {
    svc->sleepMs(ms);
    return;
  }
  timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

// Sleeps for all but the last millisecond of the remaining time, then waits the rest out.
static void Limit() {
  if (gMinFrameMs) {
    uint64_t now = ClockMonoMs();
    uint64_t elapsed = now - gLastFrameMs;
    if (elapsed < gMinFrameMs && gMinFrameMs - elapsed > 1)
      SleepMs(static_cast<uint32_t>(gMinFrameMs - elapsed - 1));
    while (ClockMonoMs() - gLastFrameMs < gMinFrameMs) {
    }
  }
  gLastFrameMs = ClockMonoMs();
}

void RenderPresent() {
  if (gVidFlags & VID_FLAG_HOLD_PICTURE) {
    if (gGL->Finish) gGL->Finish();
  } else {
    WndSwapBuffers(nullptr);
  }
  Limit();
}
