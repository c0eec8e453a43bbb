// The renderer's statistics: the draw calls and the quads the draws add, and the post-process
// blur chains run (bloom, glow, focus source), counted per frame; and the display resources'
// meshes held in GL buffers with their bytes, counted over the run.
// RenderFrame starts each frame's counts at 0 and keeps those of the frame before.
// Depends on: nothing. Main thread only.
#pragma once
#include <stdint.h>

struct RenderStats {
  uint32_t drawCalls;
  uint64_t quads;
  uint32_t blurChains;
};

// The counts of the frame being drawn; the draws add to them.
RenderStats* RenderStatsGet();
// The counts of the last whole frame.
const RenderStats* RenderStatsLastFrame();
// Called by RenderFrame as it begins: the counts so far become the last frame's and start again.
void RenderStatsFrameStart();

// The meshes whose vertices (and indices) went into GL buffers, and those buffers' bytes, since
// the start; no frame resets them.
struct RenderBufferStats {
  uint32_t meshes;
  uint64_t bytes;
};
RenderBufferStats* RenderBufferStatsGet();

inline void RenderStatsAddDraw(uint64_t quads) {
  RenderStats* s = RenderStatsGet();
  s->drawCalls++;
  s->quads += quads;
}
