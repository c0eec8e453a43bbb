// Placeholders for the parts of the objects, scenes, resources and physics subsystem that are
// not built yet: each logs once that it is not available and answers what its caller takes as a
// failure (start-up steps), or as "nothing to do" (per-frame and reset steps).
#include "objects/pending.h"

#include "core/gamelog.h"

int AnimInit() { GAMELOG_PENDING("AnimInit"); return -1; }
int HitFX_Init() { GAMELOG_PENDING("HitFX_Init"); return -1; }
int NBLoadInit() { GAMELOG_PENDING("NBLoadInit"); return -1; }
int ResInit() { GAMELOG_PENDING("ResInit"); return -1; }
int SceneManagerInit() { GAMELOG_PENDING("SceneManagerInit"); return -1; }
int Physics2D_Init() { GAMELOG_PENDING("Physics2D_Init"); return -1; }
int Physics3D_Init() { GAMELOG_PENDING("Physics3D_Init"); return -2; }

int ResLoadCompiled() { GAMELOG_PENDING("ResLoadCompiled"); return -1; }

void Physics2D_Enable() { GAMELOG_PENDING("Physics2D_Enable"); }
int Physics2D_SetParams(float, const float*) { GAMELOG_PENDING("Physics2D_SetParams"); return -1; }

void Physics2D_Step(int) { GAMELOG_PENDING("Physics2D_Step"); }
void Physics3D_Step(int) { GAMELOG_PENDING("Physics3D_Step"); }
int NBLoadStep() { GAMELOG_PENDING("NBLoadStep"); return 0; }
int SceneManagerUpdate(uint64_t, int) { GAMELOG_PENDING("SceneManagerUpdate"); return 0; }
int ResFreeDeferred() { GAMELOG_PENDING("ResFreeDeferred"); return 0; }

int ResReset(int) { GAMELOG_PENDING("ResReset"); return -1; }
void ResShutdown() { GAMELOG_PENDING("ResShutdown"); }
void SceneManagerShutdown() { GAMELOG_PENDING("SceneManagerShutdown"); }
int SceneManagerReset() { GAMELOG_PENDING("SceneManagerReset"); return -1; }
int AnimListReset() { GAMELOG_PENDING("AnimListReset"); return -1; }
int NBLoadFinishAll(int) { GAMELOG_PENDING("NBLoadFinishAll"); return -1; }
int ResMarkForDeleteByMask(const char*, uint32_t, uint32_t) {
  GAMELOG_PENDING("ResMarkForDeleteByMask");
  return -1;
}
void ResClearStaleTextures(Res*) { GAMELOG_PENDING("ResClearStaleTextures"); }
void Physics3D_ResetWorlds() { GAMELOG_PENDING("Physics3D_ResetWorlds"); }

Res* ResLoad(Res*, const char*, int) { GAMELOG_PENDING("ResLoad"); return nullptr; }
Res* ResFind(const char*, int) { GAMELOG_PENDING("ResFind"); return nullptr; }
const char* ResNodeName(const Res*) { GAMELOG_PENDING("ResNodeName"); return nullptr; }
int ResInstantiate(const char*, Obj*, uint32_t) { GAMELOG_PENDING("ResInstantiate"); return -1; }

void SceneManagerRemoveInstance(uint32_t) { GAMELOG_PENDING("SceneManagerRemoveInstance"); }

const char* ObjGetDispResName(const Obj*) { GAMELOG_PENDING("ObjGetDispResName"); return nullptr; }
void ObjColActUpdateSweep(Obj*) { GAMELOG_PENDING("ObjColActUpdateSweep"); }
int ObjCreateAttachmentById(Obj**, Obj*, uint32_t, uint32_t) {
  GAMELOG_PENDING("ObjCreateAttachmentById");
  return -1;
}
int ObjCreateSplineKan(Obj**, IListNode*) { GAMELOG_PENDING("ObjCreateSplineKan"); return 0; }
int ObjKanGroundPitch(Vec3*, Vec3*, float, float) {
  GAMELOG_PENDING("ObjKanGroundPitch");
  return -1;
}
int ObjGroundColHasData(Obj*) { GAMELOG_PENDING("ObjGroundColHasData"); return 0; }
