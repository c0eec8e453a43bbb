// Services of the objects, scenes, resources and physics subsystem that are not built yet: the
// animations, hit tests and effects and physics. Each is a placeholder in
// pending.cpp; the modules that build them replace their lines here.
// Depends on: core/gamelog.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/ilist.h"
#include "core/vecmath.h"

struct Obj;
struct ResNode;

// Start-up steps: 0 or a negative code.
int AnimInit();
int HitFX_Init();
int Physics2D_Init();  // any non-zero result is a failure
int Physics3D_Init();  // only results below -1 are failures

// Configuration before start-up.
void Physics2D_Enable();
int Physics2D_SetParams(float fixedStep, const float gravity[2]);

// Per-frame steps.
void Physics2D_Step(int ms);
void Physics3D_Step(int ms);

// Resets and shutdown.
int AnimListReset();
void Physics3D_ResetWorlds();

// ---- Track animations ----------------------------------------------------------------------

// A ghost's track animations take the owner's active entries and hold them at their current
// positions (speed 0); 0, -1.
int ObjTrackAnimHoldPose(Obj* ghostTracks, Obj* ownerTracks);

// ---- Lights, hit effects, effect-group emitters, 2D and 3D physics ---------------------------

// A projectile's hit as the "shot" event carries it: the object hit, where and from which
// direction, the shooter's gun.
struct ObjProjectileHit {
  Obj* object;
  Vec3 position;
  Vec3 direction;
  uint16_t gun;
};
// Hit effects: a value of the key table (null when absent), the effect's rotation space and
// attach switch, and the spawning of the effect at an object. 0, negative.
const char* HitFX_GetValue(const char* prefix, const char* category, int flags,
                           const ObjProjectileHit* hit);
int HitFX_GetRotSpace(const char* prefix, const char* category, const char* projectile);
int HitFX_GetAttach(const char* prefix, const char* category, const char* projectile);
int HitFX_Spawn(const char* effect, Obj* target, const ObjProjectileHit* hit, Obj* other,
                int rotSpace, int attach);
// The hit handler PROJECTILE_SET gives a projectile's collision actor.
int HitFX_ProjectileHit(int event, Obj* actor, void* a, void* b);

// Effect groups placed by the program actions: killed by name in every root list (the count),
// an effect-group emitter among the children of list, the mesh an effect group emits from.
int ObjKillFxGroupsByName(const char* effect);
int ObjFxGroupEmitterCreate(Obj** out, const char* effect, int valueA, int unused, float valueC,
                            IListNode* list, uint32_t options);
int ObjFxGroupSetEmitMesh(Obj* fxGroup, uint32_t objectId);
// What FXGROUP_EMIT_FROM_ME hands the emitter object: the owner's id, values B and E, the
// offset, the cone value and value D. 0, -1.
int ObjFxGroupEmitterSetup(Obj* emitter, uint32_t ownerId, int valueB, int valueE,
                           const Vec3* offset, float cone, int valueD);

// 2D physics (a body with shapes and joints per OBJSUB_PHYS2D object). 0, negative.
int Physics2D_SetDebugCamera(int slot);
int Physics2D_CreateObj(Obj** out, IListNode* after, int dynamic);
int Physics2D_SetBodyPos(Obj* phys, float x, float y);
int Physics2D_SetStartState(Obj* phys, float x, float y, float angle, float vx, float vy,
                            float angularVelocity);
int Physics2D_AddCircle(Obj* phys, float mass, float radius, const float offset[2]);
int Physics2D_AddSegment(Obj* phys, float mass, const float a[2], const float b[2], float radius);
int Physics2D_AddPolygon(Obj* phys, float mass, int count, const float* points);
int Physics2D_AddBox(Obj* phys, float mass, float width, float height);
int Physics2D_GetWorldPos(Obj* phys, Vec3* position, Mat3* rotation);
int Physics2D_GetBodyVel(Obj* phys, float velocity[2], float* angularVelocity);
int Physics2D_PinJoint(const char* name, Obj* a, Obj* b, const float anchorA[2],
                       const float anchorB[2]);
int Physics2D_SlideJoint(const char* name, Obj* a, Obj* b, const float anchorA[2],
                         const float anchorB[2], float min, float max);
int Physics2D_PivotJoint(const char* name, Obj* a, Obj* b, const float pivot[2]);
int Physics2D_GrooveJoint(const char* name, Obj* a, Obj* b, const float anchorB[2],
                          const float grooveA[2], const float grooveB[2]);
int Physics2D_SpringJoint(const char* name, Obj* a, Obj* b, const float anchorA[2],
                          const float anchorB[2], float restLength, float stiffness, float damping);
int Physics2D_RotarySpringJoint(const char* name, Obj* a, Obj* b, float restAngle, float stiffness,
                                float damping);
int Physics2D_RotaryLimitJoint(const char* name, Obj* a, Obj* b, float min, float max);
int Physics2D_RatchetJoint(const char* name, Obj* a, Obj* b, float phase, float ratchet);
int Physics2D_GearJoint(const char* name, Obj* a, Obj* b, float phase, float ratio);
int Physics2D_MotorJoint(const char* name, Obj* a, Obj* b, float rate);
int Physics2D_RemoveJoints(Obj* phys);
int Physics2D_SetJointErrorBias(Obj* phys, const char* name, float bias);
int Physics2D_SetPivotAnchor(Obj* phys, const char* name, const float anchor[2]);
Obj* Physics2D_JointPartner(Obj* phys, const char* name);
int Physics2D_SetGravity(float x, float y);
int Physics2D_SetDamping(float damping);
int Physics2D_SetIterations(int iterations);
// 3D physics (a rigid body per OBJSUB_PHYS3D object; kind 0 dynamic, 1 static, 2 kinematic).
int Physics3D_CreateObj(Obj** out, IListNode* after, int kind, int flags);
int Physics3D_InitFromRes(Obj** out, Obj* owner, int kind, const char* res, const char* world);
int Physics3D_InitVehicle(Obj** out, Obj* owner, const char* vehicle, const char* world);
int Physics3D_AddSphere(Obj* phys, float mass, float radius, const Mat34* local);
int Physics3D_AddBox(Obj* phys, float mass, float x, float y, float z, const Mat34* local);
int Physics3D_AddStaticMesh(Obj* phys, int vertexCount, int vertexStride, const void* vertices,
                            int indexCount, int indexStride, const void* indices,
                            const Mat34* world);
int Physics3D_Launch(Obj* phys, const char* world);
int Physics3D_ToVel(Obj* phys);
int Physics3D_SetGravity(const Vec3* gravity, const char* world);
int Physics3D_SetMaterial(Obj* phys, const char* material);
// A body's contacts switched off and on (a collision object hidden by group and shown again).
int Physics3D_DisableContacts(Obj* obj);
int Physics3D_EnableContacts(Obj* obj);

// ---- Skeletal animation, UV animations, attachments and travel --------------------------------
// (called by the motion, path, camera, attachment and travel actions)

// Track animations: the key-animation head of the newest active entry on the channel, or null;
// play an animation on a free entry (0 and the new id, -1); reset the channel's joints; the
// channel group's blend weight and blend mode; the speed ramp of the newest entry (0, -1).
Obj* ObjTrackAnimFindByChannel(Obj* trackAnim, int channel);
int ObjTrackAnimPlay(Obj* trackAnim, const char* tag, int32_t* outId, const char* anim, int channel,
                     uint32_t mode, float speed, float weight, float blendMs, int blendMode);
int ObjTrackAnimResetChannel(Obj* trackAnim, int channel);
int ObjTrackAnimSetBlend(Obj* trackAnim, int channel, float weight, float timeMs);
int ObjTrackAnimSetBlendMode(Obj* trackAnim, int channel, int mode);
int ObjTrackAnimSetSpeed(Obj* trackAnim, int channel, float speed, float timeMs);
// Track entries by id: take a free one tagged so (0 and the id, -1), clear its keep bits.
int ObjTrackAnimAlloc(Obj* trackAnim, const char* tag, int32_t* outId);
int ObjTrackAnimClearFlags(int32_t id, uint32_t bits);
// Slaving of track entries to a master (0, -1, -2 missing animation or
// entry, -3 slave and master the same).
int ObjTrackAnimSyncToKan(Obj* trackAnim, int32_t entryId, int channel, Obj* master,
                          const char* masterName, uint32_t flags);
int ObjTrackAnimSyncToTrackAnim(Obj* trackAnim, int32_t entryId, int channel, Obj* master,
                                int32_t masterEntryId, int masterChannel, uint32_t flags);
// UV animations: the rate and frame count of an OBJSUB_UVANIM object, and its start (current
// time and frame); 0, -1.
int ObjUvAnimGetCounts(Obj* uvAnim, float* rate, int32_t* frameCount);
int ObjUvAnimSetStart(Obj* uvAnim, float time, int32_t frame);
// The width of the text a text display shows, from its resource data; 0, -1.
int ObjDispResTextWidth(Obj* display, float* width);
// Travel: a model's travel-animation collection by name, or null.
void* AnimTravelCollectionGet(const char* name);
