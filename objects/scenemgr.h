// The scene manager: the loaded scenes by name, their holder bits (1 << 16 to 1 << 31 in a
// cycle), and the scene operations of the game flow, the state-machine actions and the frame:
// load, play, start, end, unload, actor lookups and counts, the per-frame end and load steps.
// Depends on: core (hash tables, triggers, clocks, processes), objects/scene, objects/nbload.
#pragma once
#include <stdint.h>

#include "objects/scenefile.h"

struct Obj;

int SceneManagerInit();
int SceneManagerLoad(const char* name);
int SceneManagerLoadBegin(const char* name);
int SceneManagerPlay(const char* name);
int SceneManagerStart(const char* name, int fire);
int SceneManagerPlayWait(const char* name);
int SceneManagerLoadNow(const char* name);
int SceneManagerLoadWait(const char* name);
int SceneManagerEnd(const char* name, int fire);
int SceneManagerUnload(const char* name);
int SceneManagerUpdate(uint64_t budgetMs, int maxSteps);
int SceneManagerReset();
void SceneManagerShutdown();

Scene* SceneManagerFind(const char* name);
int SceneManagerGetState(const char* name);
int SceneManagerIsRunning(const char* name);
int SceneManagerIsLoading(const char* name);
Scene* SceneManagerFindByActor(const char* actorName);
int SceneManagerActorCreate(const char* sceneName, const char* actorName, Obj** out);
int SceneManagerActorFind(const char* sceneName, const char* actorName, uint32_t* outId);
int SceneManagerActorKill(const char* sceneName, const char* actorName);
// The object id of the named actor in any scene; 0 when none.
uint32_t SceneManagerActorGetId(const char* actorName);
int SceneManagerKillByObjName(const char* sceneName, const char* objectName);
int SceneManagerVerify(const char* name);
typedef int (*SceneInstanceFn)(SceneInstance* record, void* user);
int SceneManagerForEachInstance(Scene* scene, const char* name, SceneInstanceFn fn, void* user);
int SceneManagerActorCount(const char* actorName);
void SceneManagerRemoveInstance(uint32_t id);
// "Scenes:" and one "%24s - %16s  (%08lx)" line a scene; the bytes written.
int SceneManagerList(char* buffer, int size);
// The loader table of SceneAddFileLoader (null before SceneManagerInit).
struct HashTable* SceneManagerLoaders();
