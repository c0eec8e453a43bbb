// Services of the objects, scenes, resources and physics subsystem that other folders call
// before that subsystem is built. Each is a placeholder in pending.cpp; the subsystem replaces
// this header and that file with its own modules.
// Depends on: core/gamelog.
#pragma once
#include <stdint.h>

// An object of the object tree; every object starts with an IListNode whose flag word is the
// object's flag word.
struct Obj;
// A resource record.
struct Res;

// Start-up steps: 0 or a negative code.
int AnimInit();
int HitFX_Init();
int NBLoadInit();
int ObjInit();
int ResInit();
int SceneManagerInit();
int Physics2D_Init();  // any non-zero result is a failure
int Physics3D_Init();  // only results below -1 are failures

// Frame-system start-up.
int ResLoadCompiled();
int ObjCreateRoots();

// Configuration before start-up.
void Physics2D_Enable();
int Physics2D_SetParams(float fixedStep, const float gravity[2]);

// Per-frame steps.
int ObjUpdateAll(int flag);
void ObjColActDispatchHits();
void Physics2D_Step(int ms);
void Physics3D_Step(int ms);
int NBLoadStep();  // 1 while a request is pending, else 0
int SceneManagerUpdate(uint64_t budgetMs, int stepLimit);
int ObjFreeKilled();
int ResFreeDeferred();

// Resets and shutdown.
int ResReset(int flag);
int ObjReset(int flag);
void ObjShutdown();
void ResShutdown();
void SceneManagerShutdown();
int SceneManagerReset();
int AnimListReset();
int NBLoadFinishAll(int serviceBoard);
int ObjKillByTag(int tag);
int ResMarkForDeleteByMask(const char* name, uint32_t sceneMask, uint32_t flags);
void ObjSkelJointCacheClear();
// Null means the resource root.
void ResClearStaleTextures(Res* root);
void ObjGroundColListPrune();
void Physics3D_ResetWorlds();
Obj* ObjGetCam(int index);

// Loads a resource pack by name at once and keeps it: its group, or null on failure.
Res* ResLoad(Res* group, const char* packName, int flag);

// The live object with that id, or none.
Obj* ObjGetById(uint32_t id);
// The name of a display object's display resource (its model name), or none for an object of
// any other subtype.
const char* ObjGetDispResName(const Obj* obj);
