// Stand-ins for renderer functions that other folders call before the renderer is built: each
// logs once that it is missing and answers with the failure its caller expects.
#include "core/gamelog.h"
#include "render/dbgtext.h"
#include "render/video.h"

int DbgTextBegin() {
  GAMELOG_PENDING("DbgTextBegin");
  return -1;
}

int DbgTextDraw(const char*, int, int, int, int) {
  GAMELOG_PENDING("DbgTextDraw");
  return -1;
}

int DbgTextEnd() {
  GAMELOG_PENDING("DbgTextEnd");
  return -1;
}

int VidGetScreenSize(int*, int*) {
  GAMELOG_PENDING("VidGetScreenSize");
  return -1;
}

#include "render/pending.h"

uint32_t gVidFlags;
uint8_t gShowFps;

#define PENDING_INT(name, result, ...) \
  int name(__VA_ARGS__) {              \
    GAMELOG_PENDING(#name);            \
    return result;                     \
  }
#define PENDING_VOID(name, ...) \
  void name(__VA_ARGS__) { GAMELOG_PENDING(#name); }

PENDING_INT(VidSetMode, -1, int, int, int, float, int, int)
PENDING_INT(VidInit, -1)
PENDING_INT(VidFogInit, -1)
PENDING_VOID(VidShowInitStep, const char*)
PENDING_VOID(VidSetVSyncDefault, int)
PENDING_INT(VidReset, -1, int)
PENDING_VOID(VidFreeSplash)
PENDING_INT(DbgTextReset, -1, int)
unsigned DbgTextFontTexture() {
  GAMELOG_PENDING("DbgTextFontTexture");
  return 0;
}

PENDING_INT(WndInit, -1)
PENDING_INT(WndUpdate, 0)
PENDING_INT(WndReset, -1, int)
PENDING_VOID(WndClose)
PENDING_VOID(WndShowCursor, int)
PENDING_VOID(WndRestoreCursor)

PENDING_VOID(RenderEnableReflections, int)
PENDING_VOID(RenderEnableBloom)
PENDING_VOID(RenderEnableGlow)
PENDING_VOID(RenderEnableAfterGlow)
PENDING_VOID(RenderEnableFocus)
PENDING_VOID(RenderEnableLevels, int)
PENDING_VOID(RenderEnableSaturation)
PENDING_VOID(RenderEnableOutlines, int)
PENDING_VOID(RenderSetAlphaTestThreshold, float)
PENDING_VOID(RenderEnablePreLight, int, int, int)
PENDING_VOID(RenderEnableShadows, int, int, int, float)
PENDING_VOID(RenderSetShadowParam, int)
PENDING_VOID(RenderEnableDeferred, int, int, int)
PENDING_VOID(RenderEnableSSAO, int)
PENDING_VOID(RenderSetupTargets)

PENDING_INT(RStateInit, -1)
PENDING_INT(RenderTargetsCreate, -1)
PENDING_INT(RStateResetFramebuffer, -1)
PENDING_INT(RenderFrame, 0, int)

PENDING_INT(CamInit, -1)
PENDING_VOID(CamShutdown)
PENDING_INT(CamDriftUpdate, 0)
PENDING_VOID(CamDriftReset)
PENDING_VOID(CamSetGunMotionScale, float)
PENDING_INT(CamSetup, -1, Obj*, Res*, int, float, int)

PENDING_INT(FurInit, -1)
PENDING_INT(TerrainInit, -1)
