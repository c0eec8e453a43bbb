// Scenes: runs a Scene record through its life. Loading queues its packs and lists its
// programs, load steps load the programs and watch the packs, starting binds dispatchers and
// actors to their triggers and instantiates the packs marked "add", ending removes all of it.
// Every object a scene creates is recorded in its instance table.
// Depends on: core (triggers, file access, lists, the game log), datatypes/programs (program
// loading), objects (object tree, resources, the non-blocking loader, models, lights, programs,
// resource instantiation, effect groups, text objects), stores/sys; the GUI layout creator through
// SceneServices.
#pragma once
#include <stdint.h>

#include "objects/scenefile.h"

struct Obj;
struct ResNode;

// What scenes need of the layers above, filled by the top layer (tests fill it too). A null
// member fails the actor with -1 and a game-log line.
//   layoutCreate    a GUI layout instance of that name with the creation flags, under parent
//                   (null: at the insertion point)
struct SceneServices {
  int (*layoutCreate)(Obj** out, const char* name, uint32_t createFlags, Obj* parent);
};
SceneServices* SceneGetServices();

int SceneLoadBegin(Scene* scene);
int SceneLoadStep(Scene* scene, int count);
int SceneStart(Scene* scene, int fire);
int SceneEnd(Scene* scene, int fire);
int SceneUnloadResources(Scene* scene);
int SceneKillInstances(Scene* scene, int all);

int SceneActorCreate(Scene* scene, const char* actorName, Obj** out);
int SceneActorCreateOne(SceneActor* actor, Obj** out);
const char* SceneFindActor(Scene* scene, const char* actorName);
const char* SceneFindTrigger(Scene* scene, const char* name);
void SceneFindActorInstance(Scene* scene, const char* actorName, uint32_t* outId);
int SceneKillActor(Scene* scene, const char* actorName);
int SceneKillActorsByObjName(Scene* scene, const char* objectName);
int SceneCountResInstances(Scene* scene, const char* resName, int* outCount, int kill,
                           const char* eventName);
int SceneVerify(Scene* scene);
// The number of objects of the current scene showing the display resource (0 without a current
// scene).
int ObjCountByResName(const char* resName);
Obj* SceneGetDispatcherGroup(Scene* scene, int create);
Obj* SceneGetCameraGroup(Scene* scene, const SceneActor* actor);

typedef int (*ScenePlayerModeFn)();
void SceneSetPlayerModeQuery(ScenePlayerModeFn fn);
void SceneSetCurrent(Scene* scene);
Scene* SceneGetCurrent();

// A synchronous loader for resource entries with that extension: 0 or a negative code.
typedef int (*SceneFileLoader)(const char* baseName, Scene* scene);
int SceneAddFileLoader(const char* extension, SceneFileLoader fn);
int SceneListPrograms(const char* sceneName, List* list);
int SceneCollectProgram(const char* path, void* list);
// Removes the listeners of the scene's dispatchers and actors and their triggers.
void SceneRemoveListeners(Scene* scene);
