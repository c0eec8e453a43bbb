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

GAMELOG_PENDING_INT(ObjTrackAnimHoldPose, -1, Obj*, Obj*)

// ---- Lights, hit effects, effect-group emitters, 2D and 3D physics ---------------------------

const char* HitFX_GetValue(const char*, const char*, int, const ObjProjectileHit*) {
  GAMELOG_PENDING("HitFX_GetValue");
  return nullptr;
}
GAMELOG_PENDING_INT(HitFX_GetRotSpace, 0, const char*, const char*, const char*)
GAMELOG_PENDING_INT(HitFX_GetAttach, 0, const char*, const char*, const char*)
GAMELOG_PENDING_INT(HitFX_Spawn, -1, const char*, Obj*, const ObjProjectileHit*, Obj*, int, int)
GAMELOG_PENDING_INT(HitFX_ProjectileHit, 0, int, Obj*, void*, void*)

GAMELOG_PENDING_INT(ObjKillFxGroupsByName, 0, const char*)
GAMELOG_PENDING_INT(ObjFxGroupEmitterCreate, -1, Obj**, const char*, int, int, float, IListNode*,
                    uint32_t)
GAMELOG_PENDING_INT(ObjFxGroupSetEmitMesh, -1, Obj*, uint32_t)
GAMELOG_PENDING_INT(ObjFxGroupEmitterSetup, -1, Obj*, uint32_t, int, int, const Vec3*, float, int)

GAMELOG_PENDING_INT(Physics2D_SetDebugCamera, -1, int)
GAMELOG_PENDING_INT(Physics2D_CreateObj, -1, Obj**, IListNode*, int)
GAMELOG_PENDING_INT(Physics2D_SetBodyPos, -1, Obj*, float, float)
GAMELOG_PENDING_INT(Physics2D_SetStartState, -1, Obj*, float, float, float, float, float, float)
GAMELOG_PENDING_INT(Physics2D_AddCircle, -1, Obj*, float, float, const float*)
GAMELOG_PENDING_INT(Physics2D_AddSegment, -1, Obj*, float, const float*, const float*, float)
GAMELOG_PENDING_INT(Physics2D_AddPolygon, -1, Obj*, float, int, const float*)
GAMELOG_PENDING_INT(Physics2D_AddBox, -1, Obj*, float, float, float)
GAMELOG_PENDING_INT(Physics2D_GetWorldPos, -1, Obj*, Vec3*, Mat3*)
GAMELOG_PENDING_INT(Physics2D_GetBodyVel, -1, Obj*, float*, float*)
GAMELOG_PENDING_INT(Physics2D_PinJoint, -1, const char*, Obj*, Obj*, const float*, const float*)
GAMELOG_PENDING_INT(Physics2D_SlideJoint, -1, const char*, Obj*, Obj*, const float*, const float*,
                    float, float)
GAMELOG_PENDING_INT(Physics2D_PivotJoint, -1, const char*, Obj*, Obj*, const float*)
GAMELOG_PENDING_INT(Physics2D_GrooveJoint, -1, const char*, Obj*, Obj*, const float*, const float*,
                    const float*)
GAMELOG_PENDING_INT(Physics2D_SpringJoint, -1, const char*, Obj*, Obj*, const float*, const float*,
                    float, float, float)
GAMELOG_PENDING_INT(Physics2D_RotarySpringJoint, -1, const char*, Obj*, Obj*, float, float, float)
GAMELOG_PENDING_INT(Physics2D_RotaryLimitJoint, -1, const char*, Obj*, Obj*, float, float)
GAMELOG_PENDING_INT(Physics2D_RatchetJoint, -1, const char*, Obj*, Obj*, float, float)
GAMELOG_PENDING_INT(Physics2D_GearJoint, -1, const char*, Obj*, Obj*, float, float)
GAMELOG_PENDING_INT(Physics2D_MotorJoint, -1, const char*, Obj*, Obj*, float)
GAMELOG_PENDING_INT(Physics2D_RemoveJoints, -1, Obj*)
GAMELOG_PENDING_INT(Physics2D_SetJointErrorBias, -1, Obj*, const char*, float)
GAMELOG_PENDING_INT(Physics2D_SetPivotAnchor, -1, Obj*, const char*, const float*)
Obj* Physics2D_JointPartner(Obj*, const char*) {
  GAMELOG_PENDING("Physics2D_JointPartner");
  return nullptr;
}
GAMELOG_PENDING_INT(Physics2D_SetGravity, -1, float, float)
GAMELOG_PENDING_INT(Physics2D_SetDamping, -1, float)
GAMELOG_PENDING_INT(Physics2D_SetIterations, -1, int)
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

Obj* ObjTrackAnimFindByChannel(Obj*, int) {
  GAMELOG_PENDING("ObjTrackAnimFindByChannel");
  return nullptr;
}
GAMELOG_PENDING_INT(ObjTrackAnimPlay, -1, Obj*, const char*, int32_t*, const char*, int, uint32_t,
                    float, float, float, int)
GAMELOG_PENDING_INT(ObjTrackAnimResetChannel, -1, Obj*, int)
GAMELOG_PENDING_INT(ObjTrackAnimSetBlend, -1, Obj*, int, float, float)
GAMELOG_PENDING_INT(ObjTrackAnimSetBlendMode, -1, Obj*, int, int)
GAMELOG_PENDING_INT(ObjTrackAnimSetSpeed, -1, Obj*, int, float, float)
GAMELOG_PENDING_INT(ObjTrackAnimAlloc, -1, Obj*, const char*, int32_t*)
GAMELOG_PENDING_INT(ObjTrackAnimClearFlags, -1, int32_t, uint32_t)
GAMELOG_PENDING_INT(ObjTrackAnimSyncToKan, -1, Obj*, int32_t, int, Obj*, const char*, uint32_t)
GAMELOG_PENDING_INT(ObjTrackAnimSyncToTrackAnim, -1, Obj*, int32_t, int, Obj*, int32_t, int,
                    uint32_t)
GAMELOG_PENDING_INT(ObjUvAnimGetCounts, -1, Obj*, float*, int32_t*)
GAMELOG_PENDING_INT(ObjUvAnimSetStart, -1, Obj*, float, int32_t)
GAMELOG_PENDING_INT(ObjDispResTextWidth, -1, Obj*, float*)
void* AnimTravelCollectionGet(const char*) {
  GAMELOG_PENDING("AnimTravelCollectionGet");
  return nullptr;
}
