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

#include "render/pending.h"

GAMELOG_PENDING_INT(DbgTextReset, -1, int)
unsigned DbgTextFontTexture() {
  GAMELOG_PENDING("DbgTextFontTexture");
  return 0;
}


GAMELOG_PENDING_INT(FurInit, -1)
GAMELOG_PENDING_INT(TerrainInit, -1)

// Cameras, render targets and the feature switches, until their modules land.
GAMELOG_PENDING_INT(RenderEnableReflections, -1, int)
GAMELOG_PENDING_INT(RenderEnablePreLight, -1, int, int, int)
GAMELOG_PENDING_INT(RenderEnableBloom, -1)
GAMELOG_PENDING_INT(RenderEnableGlow, -1)
GAMELOG_PENDING_VOID(RenderEnableAfterGlow)
GAMELOG_PENDING_INT(RenderEnableFocus, -1)
GAMELOG_PENDING_INT(RenderEnableOutlines, -1, int)
GAMELOG_PENDING_INT(RenderEnableLevels, -1, int)
GAMELOG_PENDING_INT(RenderEnableSaturation, -1)
GAMELOG_PENDING_VOID(RenderSetAlphaTestThreshold, float)
GAMELOG_PENDING_INT(RenderEnableDeferred, -1, int, int, int)
GAMELOG_PENDING_VOID(RenderEnableSSAO, int)
GAMELOG_PENDING_INT(RenderEnableShadows, -1, int, int, int, float)
GAMELOG_PENDING_VOID(RenderSetShadowParam, int)
GAMELOG_PENDING_INT(RenderSetupTargets, -1)
GAMELOG_PENDING_INT(RenderTargetsCreate, -1)
RenderConfig* RenderGetConfig() {
  GAMELOG_PENDING("RenderGetConfig");
  return nullptr;
}
GAMELOG_PENDING_INT(CamInit, -1)
GAMELOG_PENDING_INT(CamShutdown, -1)
GAMELOG_PENDING_INT(CamDriftUpdate, 0)
GAMELOG_PENDING_VOID(CamDriftReset)
GAMELOG_PENDING_VOID(CamSetGunMotionScale, float)
GAMELOG_PENDING_INT(CamSetup, -1, Obj*, ResNode*, int, float, int)
GAMELOG_PENDING_VOID(LightGroupsReset)
