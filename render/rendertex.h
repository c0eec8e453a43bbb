// Render textures: the frame buffer of a render target with its colour textures, an optional
// multisampled colour render buffer and an optional depth texture set up for depth comparison;
// and the resolve of a target to the screen and into its first colour texture.
// Depends on: render/glapi, render/rstate (texture and draw-buffer caches), core/gamelog.
#pragma once
#include <stdint.h>

struct RenderTarget;

// 0, or -1 for a null target (logged).
int ObjInitializeRenderTexture(RenderTarget* target, int width, int height, int count, int depth,
                               int stencil, const uint32_t* formats, uint32_t depthFormat);
// 0.
int RenderTargetResolve(RenderTarget* target);
