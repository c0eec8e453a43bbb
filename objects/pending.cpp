// Placeholders for the objects, scenes, resources and physics subsystem until it is built: each
// logs once that it is not available and answers what its caller takes as a failure (start-up
// steps), or as "nothing to do" (per-frame and reset steps).
#include "objects/pending.h"

#include "core/gamelog.h"

#define NOTE(name)                                     \
  do {                                                 \
    static int noted;                                  \
    if (!noted) {                                      \
      noted = 1;                                       \
      GameLog("%s() not available\n", name);          \
    }                                                  \
  } while (0)

int AnimInit() { NOTE("AnimInit"); return -1; }
int HitFX_Init() { NOTE("HitFX_Init"); return -1; }
int NBLoadInit() { NOTE("NBLoadInit"); return -1; }
int ObjInit() { NOTE("ObjInit"); return -1; }
int ResInit() { NOTE("ResInit"); return -1; }
int SceneManagerInit() { NOTE("SceneManagerInit"); return -1; }
int Physics2D_Init() { NOTE("Physics2D_Init"); return -1; }
int Physics3D_Init() { NOTE("Physics3D_Init"); return -2; }

int ResLoadCompiled() { NOTE("ResLoadCompiled"); return -1; }
int ObjCreateRoots() { NOTE("ObjCreateRoots"); return -1; }

void Physics2D_Enable() { NOTE("Physics2D_Enable"); }
int Physics2D_SetParams(float, const float*) { NOTE("Physics2D_SetParams"); return -1; }

int ObjUpdateAll(int) { NOTE("ObjUpdateAll"); return 0; }
void ObjColActDispatchHits() { NOTE("ObjColActDispatchHits"); }
void Physics2D_Step(int) { NOTE("Physics2D_Step"); }
void Physics3D_Step(int) { NOTE("Physics3D_Step"); }
int NBLoadStep() { NOTE("NBLoadStep"); return 0; }
int SceneManagerUpdate(uint64_t, int) { NOTE("SceneManagerUpdate"); return 0; }
int ObjFreeKilled() { NOTE("ObjFreeKilled"); return 0; }
int ResFreeDeferred() { NOTE("ResFreeDeferred"); return 0; }

int ResReset(int) { NOTE("ResReset"); return -1; }
int ObjReset(int) { NOTE("ObjReset"); return -1; }
void ObjShutdown() { NOTE("ObjShutdown"); }
void ResShutdown() { NOTE("ResShutdown"); }
void SceneManagerShutdown() { NOTE("SceneManagerShutdown"); }
int SceneManagerReset() { NOTE("SceneManagerReset"); return -1; }
int AnimListReset() { NOTE("AnimListReset"); return -1; }
int NBLoadFinishAll(int) { NOTE("NBLoadFinishAll"); return -1; }
int ObjKillByTag(int) { NOTE("ObjKillByTag"); return -1; }
int ResMarkForDeleteByMask(const char*, uint32_t, uint32_t) {
  NOTE("ResMarkForDeleteByMask");
  return -1;
}
void ObjSkelJointCacheClear() { NOTE("ObjSkelJointCacheClear"); }
void ResClearStaleTextures(Res*) { NOTE("ResClearStaleTextures"); }
void ObjGroundColListPrune() { NOTE("ObjGroundColListPrune"); }
void Physics3D_ResetWorlds() { NOTE("Physics3D_ResetWorlds"); }
Obj* ObjGetCam(int) { NOTE("ObjGetCam"); return nullptr; }

Res* ResLoad(Res*, const char*, int) { NOTE("ResLoad"); return nullptr; }

Obj* ObjGetById(uint32_t) { NOTE("ObjGetById"); return nullptr; }
const char* ObjGetDispResName(const Obj*) { NOTE("ObjGetDispResName"); return nullptr; }
