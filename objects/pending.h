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
int Physics3D_Init();  // only results below -1 are failures

// Per-frame steps.
void Physics3D_Step(int ms);

// Resets and shutdown.
void Physics3D_ResetWorlds();

// ---- Lights, hit effects, effect-group emitters, 2D and 3D physics ---------------------------

// Effect groups placed by the program actions: killed by name in every root list (the count).
int ObjKillFxGroupsByName(const char* effect);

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

// Slaving of track entries to a master (0, -1, -2 missing animation or entry, -3 slave and
// master the same).
int ObjTrackAnimSyncToKan(Obj* trackAnim, int32_t entryId, int channel, Obj* master,
                          const char* masterName, uint32_t flags);
int ObjTrackAnimSyncToTrackAnim(Obj* trackAnim, int32_t entryId, int channel, Obj* master,
                                int32_t masterEntryId, int masterChannel, uint32_t flags);
// The width of the text a text display shows, from its resource data; 0, -1.
int ObjDispResTextWidth(Obj* display, float* width);
