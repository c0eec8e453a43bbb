// Presenting a frame: the buffer swap (or glFinish while the picture is held) and the frame
// limiter that keeps a minimum frame time.
// Depends on: render/window, render/glapi, render/video (flags, sleep service), core/clock.
#pragma once
#include <stdint.h>

// Swap (or finish with video flag 0x4), then wait out the minimum frame time.
void RenderPresent();
// The minimum frame time that VidReset applies (0 = none: vertical sync paces the swap).
void RenderSetDefaultMinFrameTime(uint64_t ms);
// Applies the default minimum frame time (VidReset).
void RenderResetMinFrameTime();
// Run-time minimum frame time; returns the value.
uint64_t VidSetMinFrameTime(uint64_t ms);
// The minimum frame time in force.
uint64_t VidGetMinFrameTime();
