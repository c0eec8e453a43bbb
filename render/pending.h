// Services of the renderer that other folders call before the renderer is built. Each is a
// placeholder in pending.cpp; the renderer replaces this header and that file with its own
// modules.
// Depends on: core/gamelog, render/dbgtext, render/video.
#pragma once

struct Obj;
struct Res;

// Window.
int WndInit();
int WndUpdate();
int WndReset(int flag);
void WndClose();
void WndShowCursor(int show);
void WndRestoreCursor();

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

// Frame-system start-up: 0 or a negative code.
int RStateInit();
int RenderTargetsCreate();
int RStateResetFramebuffer();

// Per frame.
int RenderFrame(int flag);

// Cameras.
int CamInit();
void CamShutdown();
int CamDriftUpdate();
void CamDriftReset();
void CamSetGunMotionScale(float scale);
int CamSetup(Obj* camera, Res* camRes, int mode, float pathSpeed, int keepMotion);

// Start-up steps: 0 or a negative code.
int FurInit();
int TerrainInit();
