// Stand-ins for renderer functions that other folders call before the renderer is built: each
// logs once that it is missing and answers with the failure its caller expects.
#include "core/gamelog.h"
#include "render/video.h"

#include "render/pending.h"


GAMELOG_PENDING_VOID(RenderEnableReflections, int)
GAMELOG_PENDING_VOID(RenderEnableBloom)
GAMELOG_PENDING_VOID(RenderEnableGlow)
GAMELOG_PENDING_VOID(RenderEnableAfterGlow)
GAMELOG_PENDING_VOID(RenderEnableFocus)
GAMELOG_PENDING_VOID(RenderEnableLevels, int)
GAMELOG_PENDING_VOID(RenderEnableSaturation)
GAMELOG_PENDING_VOID(RenderEnableOutlines, int)
GAMELOG_PENDING_VOID(RenderSetAlphaTestThreshold, float)
GAMELOG_PENDING_VOID(RenderEnablePreLight, int, int, int)
GAMELOG_PENDING_VOID(RenderEnableShadows, int, int, int, float)
GAMELOG_PENDING_VOID(RenderSetShadowParam, int)
GAMELOG_PENDING_VOID(RenderEnableDeferred, int, int, int)
GAMELOG_PENDING_VOID(RenderEnableSSAO, int)
GAMELOG_PENDING_VOID(RenderSetupTargets)

GAMELOG_PENDING_INT(ShaderSysInit, -1)
GAMELOG_PENDING_INT(RenderTargetsCreate, -1)

GAMELOG_PENDING_INT(CamInit, -1)
GAMELOG_PENDING_VOID(CamShutdown)
GAMELOG_PENDING_INT(CamDriftUpdate, 0)
GAMELOG_PENDING_VOID(CamDriftReset)
GAMELOG_PENDING_VOID(CamSetGunMotionScale, float)
GAMELOG_PENDING_INT(CamSetup, -1, Obj*, ResNode*, int, float, int)

GAMELOG_PENDING_INT(FurInit, -1)
GAMELOG_PENDING_INT(TerrainInit, -1)
