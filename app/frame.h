// The frame step: the frame clocks, the system tick and every subsystem's per-frame step in one
// fixed order; the frame system's start-up and the world reset.
// Depends on: every layer (the top layer).
#pragma once
#include <stdint.h>

#include "core/frameclock.h"

int FrameInit();
// With loop 0 one frame; otherwise frames until one returns a negative result or a reboot code.
int FrameStep(int loop);
int FrameResetWorld(int holdDisplay);
int FrameRestartClocks();

typedef int (*FrameHook)();
typedef void (*FrameResetHook)();
void FrameSetHook(FrameHook fn);
int FrameSetResetHooks(FrameResetHook pre, FrameResetHook post);

// One per-frame step of the table that FrameStep runs, bound by name.
struct FrameStepEntry {
  const char* name;
  int (*fn)();
  int ored;          // its result goes into the frame's result
  int (*enabled)();  // null: always runs
};
const FrameStepEntry* FrameGetSteps(int* count);
