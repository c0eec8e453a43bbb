// Services of the renderer that other folders call before the renderer is built. Each is a
// placeholder in pending.cpp; the renderer replaces this header and that file with its own
// modules.
// Depends on: core/gamelog, render/video, render/window, render/rstate,
// render/present (the built parts that callers of this header reach through it).
#pragma once
#include "render/present.h"
#include "render/rstate.h"
#include "render/window.h"

struct Obj;
struct ResNode;

// Render features, set once before start-up.
void RenderEnableReflections(int size);
void RenderEnableBloom();
void RenderEnableGlow();
void RenderEnableAfterGlow();
void RenderEnableFocus();
void RenderEnableLevels(int flag);
void RenderEnableSaturation();
void RenderEnableOutlines(int value);
void RenderSetAlphaTestThreshold(float threshold);
void RenderEnablePreLight(int flag, int value, int flag2);
void RenderEnableShadows(int splits, int value, int mapSize, float value2);
void RenderSetShadowParam(int value);
void RenderEnableDeferred(int view, int flag, int flag2);
void RenderEnableSSAO(int view);
void RenderSetupTargets();

// The shader system's start: the built-in programs and their uniform blocks.
int ShaderSysInit();
int RenderTargetsCreate();

// Cameras.
int CamInit();
void CamShutdown();
int CamDriftUpdate();
void CamDriftReset();
void CamSetGunMotionScale(float scale);
int CamSetup(Obj* camera, ResNode* camRes, int mode, float pathSpeed, int keepMotion);

// Start-up steps: 0 or a negative code.
int FurInit();
int TerrainInit();
