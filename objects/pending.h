// Services of the objects, scenes, resources and physics subsystem that are not built yet: the
// resources and packs, scenes, the pack loader, animations, hit tests and effects, display
// objects, attachments, key animations, ground collision and physics. Each is a placeholder in
// pending.cpp; the modules that build them replace their lines here.
// Depends on: core/gamelog.
#pragma once
#include <stdint.h>

#include "core/ilist.h"
#include "core/vecmath.h"

struct Obj;
// A resource record.
struct Res;

// Resource types.
enum ResSubtype {
  RESSUB_NONE = 0,
  RESSUB_GROUP = 1,
  RESSUB_IMG1 = 2,
  RESSUB_CAM = 3,
  RESSUB_KAN = 4,
  RESSUB_SKEL = 5,
  RESSUB_LIGHT = 6,
  RESSUB_COL = 7,
  RESSUB_FONT = 8,
  RESSUB_VID = 9,
  RESSUB_STATEMACHINE = 13,
  RESSUB_STATEMACHINE_PROGRAM = 14,
  RESSUB_DISP5 = 20,
  RESSUB_GROUNDCOL = 21,
};

// Start-up steps: 0 or a negative code.
int AnimInit();
int HitFX_Init();
int NBLoadInit();
int ResInit();
int SceneManagerInit();
int Physics2D_Init();  // any non-zero result is a failure
int Physics3D_Init();  // only results below -1 are failures

// Frame-system start-up (binds the built-in resources, then builds the action sets).
int ResLoadCompiled();

// Configuration before start-up.
void Physics2D_Enable();
int Physics2D_SetParams(float fixedStep, const float gravity[2]);

// Per-frame steps.
void Physics2D_Step(int ms);
void Physics3D_Step(int ms);
int NBLoadStep();  // 1 while a request is pending, else 0
int SceneManagerUpdate(uint64_t budgetMs, int stepLimit);
int ResFreeDeferred();

// Resets and shutdown.
int ResReset(int flag);
void ResShutdown();
void SceneManagerShutdown();
int SceneManagerReset();
int AnimListReset();
int NBLoadFinishAll(int serviceBoard);
int ResMarkForDeleteByMask(const char* name, uint32_t sceneMask, uint32_t flags);
// Null means the resource root.
void ResClearStaleTextures(Res* root);
void Physics3D_ResetWorlds();

// Loads a resource pack by name at once and keeps it: its group, or null on failure.
Res* ResLoad(Res* group, const char* packName, int flag);
// The registered resource of that name and type, or null.
Res* ResFind(const char* name, int type);
// The name of a resource node of the tree (kind 2), or null.
const char* ResNodeName(const Res* res);
// Instantiates the resource of that (group.)name under parent (null: the insertion point) with
// the creation flags; 0 or a negative code.
int ResInstantiate(const char* name, Obj* parent, uint32_t createFlags);

// Scenes: forgets a freed object in the scenes' instance tables.
void SceneManagerRemoveInstance(uint32_t id);

// The name of a display object's display resource (its model name), or none for an object of
// any other subtype.
const char* ObjGetDispResName(const Obj* obj);
// Collision actors: this frame's sweep from the previous to the current position (hit tests).
void ObjColActUpdateSweep(Obj* actor);
// Attachments: an attachment under parent that follows the object of targetId, with the given
// attachment flags; 0 with *out set, or a negative code.
int ObjCreateAttachmentById(Obj** out, Obj* parent, uint32_t targetId, uint32_t flags);
// Key animations: a one-channel key animation "spline" (identity transform, unit scale)
// appended to the child list; 0 with *out (when given) set, or no object.
int ObjCreateSplineKan(Obj** out, IListNode* childList);
// Key animations: the ground under a channel, probed ahead and behind: when both probes hit,
// position->y becomes the mean height and rotation->x the pitch between the hits; 1, else 0 or
// a negative code.
int ObjKanGroundPitch(Vec3* position, Vec3* rotation, float ahead, float behind);
// Ground collision: non-zero when the ground object's resource exists and has data.
int ObjGroundColHasData(Obj* obj);
