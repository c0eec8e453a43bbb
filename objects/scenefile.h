// Scene files: the Scene record (packs, actors, actor groups, dispatchers, declared triggers,
// pending programs, instances, state) and its XML file in the category "SCENE": the reader that
// fills a record and the writer that saves one back as files. Running scenes: objects/scene.h.
// Depends on: core (file access, XML tree, lists, hash tables, pools, the game log, clocks).
#pragma once
#include <stdint.h>

#include "core/hashtable.h"
#include "core/list.h"

enum SceneState {
  SCENE_NEW = 0,
  SCENE_LOADING = 1,
  SCENE_LOADED = 2,
  SCENE_RUNNING = 3,
  SCENE_END_REQUESTED = 4,
  SCENE_ENDED = 5,
};

enum {
  SCENE_NAME_SIZE = 32,
  SCENE_TRIGGER_SIZE = 128,
  SCENE_CAM_SLOTS = 8,
  SCENE_INSTANCE_BUCKETS = 512,
  SCENE_NO_MEMORY = -9398,
};

enum SceneObjType {
  SCENE_OBJ_DISPGROUP = 0,
  SCENE_OBJ_DISP3 = 1,
  SCENE_OBJ_DISP2 = 2,
  SCENE_OBJ_LIGHT = 3,
  SCENE_OBJ_FXGROUP = 4,
  SCENE_OBJ_OBJGROUP = 5,
  SCENE_OBJ_TEXT = 6,
  SCENE_OBJ_LAYOUT = 7,
};

struct Scene;

struct SceneResEntry {
  char name[64];
  uint32_t done;
  uint32_t add;
  uint32_t request;
  uint32_t scene;
};

struct SceneActor {
  char name[32];
  char trigger[128];
  char objName[64];
  char colName[64];
  char progName[64];
  char shaderName[64];
  char groupName[64];
  int32_t objType;
  int32_t lightGroup;
  int32_t fog;
  int32_t shadowReceive;
  int32_t shadowCast;
  int32_t forceDispGroup;
  int32_t noPhysics;
  int32_t noAniSfx;
  int32_t reflect;
  int32_t playerMode;
  int32_t violenceMode;
  int32_t camera;
  int32_t colMode;
  int32_t repeatCreate;
  Scene* scene;
};

struct SceneDispatcher {
  char trigger[128];
  char program[32];
  int32_t repeatCreate;
  int32_t playerMode;
  Scene* scene;
};

struct SceneInstance {
  char name[32];
  uint32_t id;
};

struct Scene {
  char name[SCENE_NAME_SIZE];
  uint32_t sceneBit;
  uint32_t dispatcherGroup;
  uint32_t cameraGroups[SCENE_CAM_SLOTS];
  List resources;        // SceneResEntry
  List actors;           // SceneActor
  List actorGroups;      // strings
  List dispatchers;      // SceneDispatcher
  List triggers;         // char[32]
  List pendingPrograms;  // strings
  HashTable instances;   // object id -> SceneInstance
  int32_t state;
  uint64_t loadTime;
  float progress;
};

int SceneInit(Scene* scene);
void SceneClear(Scene* scene);
// 0 with *out set, -9398 without memory.
int SceneAlloc(Scene** out);
void SceneFree(Scene* scene);
int SceneGetState(const Scene* scene);

// Reads "%s.xml" (or fileName) of the scene's sub-folder of "SCENE" into an initialised
// record: 0, -2 empty name, -1 when the file cannot be loaded or has no root element.
int SceneRead(Scene* scene, const char* name, const char* fileName);
// The same from text in memory (the folder is where actor-group files are looked up, null: none).
int SceneReadText(Scene* scene, const char* text, int length, const char* name);
// Notes the load time, copies the name and reads the file: 0, -1 null, -2 empty name, -3 read.
int SceneLoadFile(Scene* scene, const char* name);
// Writes the scene into a time-stamped folder of "SCENE_SWATCH" and copies changed files over
// the scene's own: 0, -1 null scene, -2 a file could not be written (nothing copied from it).
int SceneSave(Scene* scene);

int SceneAddResource(Scene* scene, const SceneResEntry* entry);
int SceneRemoveResource(Scene* scene, const SceneResEntry* entry);
int SceneAddInstance(Scene* scene, uint32_t id, const char* name, SceneInstance** out);

// "obj_type" text -> type (0 for an unknown text), and back.
int SceneObjTypeFromName(const char* text);
const char* SceneObjTypeName(int type);
