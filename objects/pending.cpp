// Placeholders for the objects, scenes, resources and physics subsystem until it is built: each
// logs once that it is not available and answers what its caller takes as a failure (start-up
// steps), or as "nothing to do" (per-frame and reset steps).
#include "objects/pending.h"

#include "core/gamelog.h"

int AnimInit() { GAMELOG_PENDING("AnimInit"); return -1; }
int HitFX_Init() { GAMELOG_PENDING("HitFX_Init"); return -1; }
int NBLoadInit() { GAMELOG_PENDING("NBLoadInit"); return -1; }
int ObjInit() { GAMELOG_PENDING("ObjInit"); return -1; }
int ResInit() { GAMELOG_PENDING("ResInit"); return -1; }
int SceneManagerInit() { GAMELOG_PENDING("SceneManagerInit"); return -1; }
int Physics2D_Init() { GAMELOG_PENDING("Physics2D_Init"); return -1; }
int Physics3D_Init() { GAMELOG_PENDING("Physics3D_Init"); return -2; }

int ResLoadCompiled() { GAMELOG_PENDING("ResLoadCompiled"); return -1; }
int ObjCreateRoots() { GAMELOG_PENDING("ObjCreateRoots"); return -1; }

void Physics2D_Enable() { GAMELOG_PENDING("Physics2D_Enable"); }
int Physics2D_SetParams(float, const float*) { GAMELOG_PENDING("Physics2D_SetParams"); return -1; }

int ObjUpdateAll(int) { GAMELOG_PENDING("ObjUpdateAll"); return 0; }
void ObjColActDispatchHits() { GAMELOG_PENDING("ObjColActDispatchHits"); }
void Physics2D_Step(int) { GAMELOG_PENDING("Physics2D_Step"); }
void Physics3D_Step(int) { GAMELOG_PENDING("Physics3D_Step"); }
int NBLoadStep() { GAMELOG_PENDING("NBLoadStep"); return 0; }
int SceneManagerUpdate(uint64_t, int) { GAMELOG_PENDING("SceneManagerUpdate"); return 0; }
int ObjFreeKilled() { GAMELOG_PENDING("ObjFreeKilled"); return 0; }
int ResFreeDeferred() { GAMELOG_PENDING("ResFreeDeferred"); return 0; }

int ResReset(int) { GAMELOG_PENDING("ResReset"); return -1; }
int ObjReset(int) { GAMELOG_PENDING("ObjReset"); return -1; }
void ObjShutdown() { GAMELOG_PENDING("ObjShutdown"); }
void ResShutdown() { GAMELOG_PENDING("ResShutdown"); }
void SceneManagerShutdown() { GAMELOG_PENDING("SceneManagerShutdown"); }
int SceneManagerReset() { GAMELOG_PENDING("SceneManagerReset"); return -1; }
int AnimListReset() { GAMELOG_PENDING("AnimListReset"); return -1; }
int NBLoadFinishAll(int) { GAMELOG_PENDING("NBLoadFinishAll"); return -1; }
int ObjKillByTag(int) { GAMELOG_PENDING("ObjKillByTag"); return -1; }
int ResMarkForDeleteByMask(const char*, uint32_t, uint32_t) {
  GAMELOG_PENDING("ResMarkForDeleteByMask");
  return -1;
}
void ObjSkelJointCacheClear() { GAMELOG_PENDING("ObjSkelJointCacheClear"); }
void ResClearStaleTextures(Res*) { GAMELOG_PENDING("ResClearStaleTextures"); }
void ObjGroundColListPrune() { GAMELOG_PENDING("ObjGroundColListPrune"); }
void Physics3D_ResetWorlds() { GAMELOG_PENDING("Physics3D_ResetWorlds"); }
Obj* ObjGetCam(int) { GAMELOG_PENDING("ObjGetCam"); return nullptr; }

Res* ResLoad(Res*, const char*, int) { GAMELOG_PENDING("ResLoad"); return nullptr; }

Obj* ObjGetById(uint32_t) { GAMELOG_PENDING("ObjGetById"); return nullptr; }
const char* ObjGetDispResName(const Obj*) { GAMELOG_PENDING("ObjGetDispResName"); return nullptr; }
