// The renderer's per-frame statistics.
#include "render/renderstats.h"

namespace {
RenderStats gFrame, gLast;
}  // namespace

RenderStats* RenderStatsGet() { return &gFrame; }
const RenderStats* RenderStatsLastFrame() { return &gLast; }

void RenderStatsFrameStart() {
  gLast = gFrame;
  gFrame = RenderStats{};
}
