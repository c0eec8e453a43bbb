// The renderer's statistics.
#include "render/renderstats.h"

namespace {
RenderStats gFrame, gLast;
RenderBufferStats gBuffers;
}  // namespace

RenderBufferStats* RenderBufferStatsGet() { return &gBuffers; }

RenderStats* RenderStatsGet() { return &gFrame; }
const RenderStats* RenderStatsLastFrame() { return &gLast; }

void RenderStatsFrameStart() {
  // The copy has to come before the reset below, or the last frame's counts would read as zero.
  gLast = gFrame;
  gFrame = RenderStats{};
}
