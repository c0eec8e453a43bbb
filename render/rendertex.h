// Render textures: the frame buffer of a render target with its colour textures, an optional
// multisampled colour render buffer and an optional depth texture set up for depth comparison;
// and the resolve of a target to the screen and into its first colour texture.
// Depends on: render/glapi, render/rstate (texture and draw-buffer caches), core/gamelog.
#pragma once
#include <stdint.h>

struct RenderTarget;

// Names the target's textures, render buffer and frame buffer and sets the textures' filters;
// their memory waits for RenderTargetStore. 0, or -1 for a null target (logged).
int ObjInitializeRenderTexture(RenderTarget* target, int width, int height, int count, int depth,
                               int stencil, const uint32_t* formats, uint32_t depthFormat);
// Makes the memory of a created target's textures and buffers, attaches them to its frame buffer
// and clears it, once; the window's frame buffer is bound afterwards. Nothing for a target not
// created or already stored.
void RenderTargetStore(RenderTarget* target);
// 0.
int RenderTargetResolve(RenderTarget* target);
