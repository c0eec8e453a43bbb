// Placeholders for the parts of the objects, scenes, resources and physics subsystem that are
// not built yet: each logs once that it is not available and answers what its caller takes as a
// failure (start-up steps), or as "nothing to do" (per-frame and reset steps).
#include "objects/pending.h"

#include "core/gamelog.h"

int AnimInit() {
  GAMELOG_PENDING("AnimInit");
  return -1;
}
int HitFX_Init() {
  GAMELOG_PENDING("HitFX_Init");
  return -1;
}
int Physics2D_Init() {
  GAMELOG_PENDING("Physics2D_Init");
  return -1;
}
int Physics3D_Init() {
  GAMELOG_PENDING("Physics3D_Init");
  return -2;
}

void Physics2D_Enable() { GAMELOG_PENDING("Physics2D_Enable"); }
int Physics2D_SetParams(float, const float*) {
  GAMELOG_PENDING("Physics2D_SetParams");
  return -1;
}

void Physics2D_Step(int) { GAMELOG_PENDING("Physics2D_Step"); }
void Physics3D_Step(int) { GAMELOG_PENDING("Physics3D_Step"); }

int AnimListReset() {
  GAMELOG_PENDING("AnimListReset");
  return -1;
}
void Physics3D_ResetWorlds() { GAMELOG_PENDING("Physics3D_ResetWorlds"); }

void ObjColActUpdateSweep(Obj*) { GAMELOG_PENDING("ObjColActUpdateSweep"); }
GAMELOG_PENDING_INT(ObjTrackAnimHoldPose, -1, Obj*, Obj*)
