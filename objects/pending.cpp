// Placeholders for the parts of the objects, scenes, resources and physics subsystem that are
// not built yet: each logs once that it is not available and answers what its caller takes as a
// failure (start-up steps), or as "nothing to do" (per-frame and reset steps).
#include "objects/pending.h"

#include "core/gamelog.h"

int Physics3D_Init() {
  GAMELOG_PENDING("Physics3D_Init");
  return -2;
}

void Physics3D_Step(int) { GAMELOG_PENDING("Physics3D_Step"); }

void Physics3D_ResetWorlds() { GAMELOG_PENDING("Physics3D_ResetWorlds"); }

// ---- Lights, hit effects, effect-group emitters, 2D and 3D physics ---------------------------

GAMELOG_PENDING_INT(ObjKillFxGroupsByName, 0, const char*)

GAMELOG_PENDING_INT(Physics3D_CreateObj, -1, Obj**, IListNode*, int, int)
GAMELOG_PENDING_INT(Physics3D_InitFromRes, -1, Obj**, Obj*, int, const char*, const char*)
GAMELOG_PENDING_INT(Physics3D_InitVehicle, -1, Obj**, Obj*, const char*, const char*)
GAMELOG_PENDING_INT(Physics3D_AddSphere, -1, Obj*, float, float, const Mat34*)
GAMELOG_PENDING_INT(Physics3D_AddBox, -1, Obj*, float, float, float, float, const Mat34*)
GAMELOG_PENDING_INT(Physics3D_AddStaticMesh, -1, Obj*, int, int, const void*, int, int, const void*,
                    const Mat34*)
GAMELOG_PENDING_INT(Physics3D_Launch, -1, Obj*, const char*)
GAMELOG_PENDING_INT(Physics3D_ToVel, -1, Obj*)
GAMELOG_PENDING_INT(Physics3D_SetGravity, -1, const Vec3*, const char*)
GAMELOG_PENDING_INT(Physics3D_SetMaterial, -1, Obj*, const char*)
int Physics3D_DisableContacts(Obj*) { return -1; }
int Physics3D_EnableContacts(Obj*) { return -1; }

// ---- Skeletal animation, UV animations, attachments and travel --------------------------------

GAMELOG_PENDING_INT(ObjTrackAnimSyncToKan, -1, Obj*, int32_t, int, Obj*, const char*, uint32_t)
GAMELOG_PENDING_INT(ObjTrackAnimSyncToTrackAnim, -1, Obj*, int32_t, int, Obj*, int32_t, int,
                    uint32_t)
GAMELOG_PENDING_INT(ObjDispResTextWidth, -1, Obj*, float*)
