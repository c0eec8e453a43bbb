/*
 * Keeps the loaded scenes in a hash table by name and drives them from load to unload. The records
 * live inside the table, so a Scene pointer from here is good only until its entry is removed.
 * Blocking calls finish a load at once, while the waiting ones sleep frame by frame and rely on
 * SceneManagerUpdate to advance it. Ending by trigger takes two steps: the listener only marks the
 * scene, and the next update ends it. Actor queries without a scene name go through the table and
 * then turn to the current scene, which need not be in the table.
 */
#include "objects/scenemgr.h"

#include <stdio.h>
#include <string.h>

#include "core/clock.h"
#include "core/gamelog.h"
#include "core/mempool.h"
#include "core/proc.h"
#include "core/strcopy.h"
#include "core/trigger.h"
#include "objects/nbload.h"
#include "objects/obj.h"
#include "objects/scene.h"

// A table counts as created while its buckets pointer is set; Ready and the accessor for the
// loaders test just that.
static HashTable gSceneManagerScenes;
static HashTable gLoaders;
// Number of the next scene bit, 0 to 15, advanced by each SceneManagerLoad that gets as far as
// initialising the record.
static int gBitIndex;

static const char kEndListener[] = "sceneEvent.SCENE_END";

HashTable* SceneManagerLoaders() { return gLoaders.buckets ? &gLoaders : nullptr; }

static bool Ready() { return gSceneManagerScenes.buckets != nullptr; }

Scene* SceneManagerFind(const char* name) {
  if (!name || !Ready()) return nullptr;
  return static_cast<Scene*>(HashTableGet(&gSceneManagerScenes, name, nullptr));
}

// Can be called again: existing tables are kept, and only the bit counter restarts. A failure to
// create the loader table is not reported here.
int SceneManagerInit() {
  if (!Ready()) {
    const int r = HashTableCreate(&gSceneManagerScenes, 0, MemAllocSceneManager, MemFree);
    if (r != 0) {
      GameLog(
          "SceneManagerInit(): Failed to create gSceneManagerScenes hash table (error code: "
          "%i)\n",
          r);
      return -1;
    }
  }
  if (!gLoaders.buckets) HashTableCreate(&gLoaders, 256, MemAllocSceneManager, MemFree);
  gBitIndex = 0;
  return 0;
}

// Unpacks each table entry so that callbacks see a Scene instead of a HashEntry. The callbacks in
// this file return 0 throughout and remember a finished search in their context instead of
// stopping the walk.
static int ForEachScene(int (*fn)(Scene*, void*), void* user) {
  if (!Ready()) return 0;
  struct Ctx {
    int (*fn)(Scene*, void*);
    void* user;
  } ctx = {fn, user};
  return HashTableForEach(
      &gSceneManagerScenes,
      [](HashEntry* e, void* u) {
        Ctx* c = static_cast<Ctx*>(u);
        return c->fn(static_cast<Scene*>(e->value), c->user);
      },
      &ctx);
}

// Creates the record or recycles the existing one, then reads the scene file; packs are not loaded
// until SceneLoadBegin. The name must not point into the scene's own record, because SceneInit
// zeroes that before the name is used again. After -4 the entry stays in the table.
int SceneManagerLoad(const char* name) {
  if (!name) return -1;
  if (!Ready() && SceneManagerInit() != 0) return -2;
  Scene* scene = SceneManagerFind(name);
  if (scene) {
    // A scene being reloaded is ended and emptied in place, so its table entry and address stay
    // the same. This must come before SceneInit, which would overwrite the lists without releasing
    // them.
    SceneEnd(scene, 1);
    SceneUnloadResources(scene);
    SceneRemoveListeners(scene);
    SceneClear(scene);
  } else {
    // The table gets a zeroed record, and the scene is then looked up again because the pointer to
    // use is the one inside the table, not this local.
    Scene blank;
    memset(&blank, 0, sizeof blank);
    if (HashTableInsert(&gSceneManagerScenes, name, &blank, sizeof blank) < 0) return -2;
    scene = SceneManagerFind(name);
    if (!scene) return -3;
  }
  if (SceneInit(scene) != 0) return -3;
  // Hands out bits 16 to 31 in turn: the first load after a reset gets 0x00010000, the sixteenth
  // 0x80000000, and the seventeenth starts again at 0x00010000.
  scene->sceneBit = 1u << (16 + gBitIndex);
  gBitIndex = (gBitIndex + 1) % 16;
  if (SceneLoadFile(scene, name) != 0) {
    GameLog("SceneManagerLoad error: could not load scene %s\n", name);
    return -4;
  }
  scene->state = SCENE_NEW;
  return 0;
}

int SceneManagerLoadBegin(const char* name) {
  if (!name) return -1;
  Scene* scene = SceneManagerFind(name);
  if (!scene) return -2;
  return SceneLoadBegin(scene);
}

// Takes the scene name from the trigger name: "SCENE_END_intro" marks the scene "intro". It only
// sets the state, and SceneManagerUpdate does the actual ending outside the trigger call.
static int EndFired(TriggerInfo* trigger, TriggerListenerInfo*) {
  const char* at = strstr(trigger->name, "SCENE_END_");
  if (!at) return 0;
  Scene* scene = SceneManagerFind(at + strlen("SCENE_END_"));
  if (scene) scene->state = SCENE_END_REQUESTED;
  return 0;
}

static void AddEndListener(Scene* scene) {
  char trigger[SCENE_TRIGGER_SIZE];
  snprintf(trigger, sizeof trigger, "SCENE_END_%s", scene->name);
  // The old trigger is removed before the listener is added; the other way round, the removal
  // would hit the trigger the listener has just been attached to.
  TriggerRemove(0, trigger);
  TriggerAddListener(0, 0, trigger, kEndListener, EndFired, 1, nullptr);
}

// The load part of a blocking play: 0, or the load's error.
static int LoadNow(const char* name, Scene** out) {
  Scene* scene = SceneManagerFind(name);
  // Only a scene that is new, loading or loaded is reused. One that is running, ending or ended is
  // read from its file again.
  if (!scene || scene->state >= SCENE_RUNNING) {
    const int r = SceneManagerLoad(name);
    if (r != 0) return r;
    scene = SceneManagerFind(name);
    if (!scene) return -2;
  }
  if (scene->state != SCENE_LOADED) {
    // Starts the load, finishes the outstanding pack loads and takes one step to let the scene
    // notice. If it still isn't marked as loaded, the state is set by hand, so callers can count
    // on SCENE_LOADED after a result of 0.
    SceneLoadBegin(scene);
    NBLoadFinishAll(0);
    SceneLoadStep(scene, 0);
    if (scene->state != SCENE_LOADED) {
      scene->progress = 100.0f;
      scene->state = SCENE_LOADED;
    }
  }
  *out = scene;
  return 0;
}

int SceneManagerLoadNow(const char* name) {
  if (!name) return -1;
  Scene* scene = nullptr;
  return LoadNow(name, &scene);
}

int SceneManagerPlay(const char* name) {
  if (!name) return -1;
  Scene* scene = nullptr;
  const int r = LoadNow(name, &scene);
  if (r != 0) return r;
  SceneStart(scene, 1);
  AddEndListener(scene);
  return 0;
}

// Starts a scene that is already in the table without loading anything; an unknown name gives -2.
int SceneManagerStart(const char* name, int fire) {
  if (!name) return -1;
  Scene* scene = SceneManagerFind(name);
  if (!scene) return -2;
  SceneStart(scene, fire);
  AddEndListener(scene);
  return 0;
}

static int LoadWait(const char* name, Scene** out) {
  Scene* scene = SceneManagerFind(name);
  // Stricter than LoadNow: any state other than SCENE_LOADED leads to a fresh load. The calling
  // process then sleeps a frame at a time while SceneManagerUpdate moves the load on, so the
  // update must keep running and the scene must stay in the table meanwhile.
  if (!scene || scene->state != SCENE_LOADED) {
    const int r = SceneManagerLoad(name);
    if (r != 0) return r;
    scene = SceneManagerFind(name);
    if (!scene) return -2;
    SceneLoadBegin(scene);
  }
  while (scene->state == SCENE_LOADING) ProcSleepFrames(1);
  *out = scene;
  return 0;
}

int SceneManagerLoadWait(const char* name) {
  if (!name) return -1;
  Scene* scene = nullptr;
  return LoadWait(name, &scene);
}

int SceneManagerPlayWait(const char* name) {
  if (!name) return -1;
  Scene* scene = nullptr;
  const int r = LoadWait(name, &scene);
  if (r != 0) return r;
  SceneStart(scene, 1);
  AddEndListener(scene);
  return 0;
}

int SceneManagerEnd(const char* name, int fire) {
  Scene* scene = SceneManagerFind(name);
  return scene ? SceneEnd(scene, fire) : -1;
}

// Takes a scene out of use: its resources' bit, its listeners, its lists.
static void Retire(Scene* scene) {
  // The current scene is let go first, so that later lookups of it do not reach a record whose
  // lists have been emptied. The table entry itself is left for the caller to remove.
  if (SceneGetCurrent() == scene) SceneSetCurrent(nullptr);
  SceneUnloadResources(scene);
  SceneRemoveListeners(scene);
  char trigger[SCENE_TRIGGER_SIZE];
  snprintf(trigger, sizeof trigger, "SCENE_END_%s", scene->name);
  TriggerRemoveListener(0, trigger, kEndListener);
  SceneClear(scene);
}

int SceneManagerUnload(const char* name) {
  if (!name) return -1;
  Scene* scene = SceneManagerFind(name);
  if (!scene) return -2;
  Retire(scene);
  HashTableRemove(&gSceneManagerScenes, name);
  return 0;
}

// A load step reports no further work, so each loading scene takes one step a frame and neither
// the time budget nor the step limit ever acts.
int SceneManagerUpdate(uint64_t, int) {
  ForEachScene(
      [](Scene* scene, void*) {
        // The end request is handled with fire set to 0, since it came from the end trigger having
        // fired already.
        if (scene->state == SCENE_END_REQUESTED)
          SceneEnd(scene, 0);
        else if (scene->state == SCENE_LOADING)
          SceneLoadStep(scene, 10);
        return 0;
      },
      nullptr);
  return 0;
}

static void RetireAll() {
  if (!Ready()) return;
  // Unloading a scene may unload its sub-scenes by name: collect the names first.
  const char** names = nullptr;
  const int count = HashTableGetNames(&gSceneManagerScenes, &names, 0);
  for (int i = 0; i < count; i++) {
    // Each name is looked up again, because retiring an earlier scene may have removed this one
    // from the table.
    if (Scene* scene = SceneManagerFind(names[i])) Retire(scene);
  }
  MemFree(names);
  HashTableClear(&gSceneManagerScenes);
}

// Leaves an empty scene table ready for use and keeps the loader table, whereas
// SceneManagerShutdown clears both.
int SceneManagerReset() {
  RetireAll();
  HashTableCreate(&gSceneManagerScenes, 0, MemAllocSceneManager, MemFree);
  gBitIndex = 0;
  return 0;
}

void SceneManagerShutdown() {
  RetireAll();
  HashTableClear(&gLoaders);
  gBitIndex = 0;
}

// An unknown or null name gives -1, which equals no SceneState, so the two tests below answer 0
// for it.
int SceneManagerGetState(const char* name) {
  Scene* scene = SceneManagerFind(name);
  return scene ? scene->state : -1;
}

int SceneManagerIsRunning(const char* name) {
  return SceneManagerGetState(name) == SCENE_RUNNING ? 1 : 0;
}

int SceneManagerIsLoading(const char* name) {
  return SceneManagerGetState(name) == SCENE_LOADING ? 1 : 0;
}

namespace {
// Shared by the actor searches, each of which uses only some of the fields. Where result is used
// it starts at -1 and becomes 0 once a scene has succeeded.
struct ActorQuery {
  const char* actor;
  Scene* found;
  uint32_t id;
  int result;
  int count;
  Obj** out;
};
}  // namespace

Scene* SceneManagerFindByActor(const char* actorName) {
  ActorQuery q = {actorName, nullptr, 0, 0, 0, nullptr};
  ForEachScene(
      [](Scene* s, void* u) {
        ActorQuery* q = static_cast<ActorQuery*>(u);
        if (!q->found && SceneFindActor(s, q->actor)) q->found = s;
        return 0;
      },
      &q);
  if (q.found) return q.found;
  Scene* current = SceneGetCurrent();
  return current && SceneFindActor(current, actorName) ? current : nullptr;
}

// With a scene name only that scene is tried. Without one, the first scene in table order that can
// create the actor does so, the rest are skipped, and the current scene is the last resort. Any
// result of 0 or more from SceneActorCreate is reported as 0.
int SceneManagerActorCreate(const char* sceneName, const char* actorName, Obj** out) {
  if (!actorName) return -1;
  if (sceneName) return SceneActorCreate(SceneManagerFind(sceneName), actorName, out) < 0 ? -1 : 0;
  ActorQuery q = {actorName, nullptr, 0, -1, 0, out};
  ForEachScene(
      [](Scene* s, void* u) {
        ActorQuery* q = static_cast<ActorQuery*>(u);
        if (q->result == 0) return 0;
        if (SceneActorCreate(s, q->actor, q->out) >= 0) q->result = 0;
        return 0;
      },
      &q);
  if (q.result == 0) return 0;
  return SceneActorCreate(SceneGetCurrent(), actorName, out) < 0 ? -1 : 0;
}

// Returns 0 even when no instance is found; the caller has to look at the id, where 0 means none.
// Only missing arguments or an unknown scene name give -1.
int SceneManagerActorFind(const char* sceneName, const char* actorName, uint32_t* outId) {
  if (!actorName || !outId) return -1;
  *outId = 0;
  if (sceneName) {
    Scene* scene = SceneManagerFind(sceneName);
    if (!scene) return -1;
    SceneFindActorInstance(scene, actorName, outId);
    return 0;
  }
  ActorQuery q = {actorName, nullptr, 0, 0, 0, nullptr};
  ForEachScene(
      [](Scene* s, void* u) {
        ActorQuery* q = static_cast<ActorQuery*>(u);
        if (!q->id) SceneFindActorInstance(s, q->actor, &q->id);
        return 0;
      },
      &q);
  if (!q.id) SceneFindActorInstance(SceneGetCurrent(), actorName, &q.id);
  *outId = q.id;
  return 0;
}

uint32_t SceneManagerActorGetId(const char* actorName) {
  uint32_t id = 0;
  return SceneManagerActorFind(nullptr, actorName, &id) == 0 ? id : 0;
}

// The result depends on the path. A named scene, or the current one as fallback, returns what
// SceneKillActor gives, while the search over all scenes returns 0 after the first scene that
// killed something and leaves the others alone.
int SceneManagerActorKill(const char* sceneName, const char* actorName) {
  if (sceneName) {
    Scene* scene = SceneManagerFind(sceneName);
    return scene ? SceneKillActor(scene, actorName) : -1;
  }
  ActorQuery q = {actorName, nullptr, 0, -1, 0, nullptr};
  ForEachScene(
      [](Scene* s, void* u) {
        ActorQuery* q = static_cast<ActorQuery*>(u);
        if (q->result != 0 && SceneKillActor(s, q->actor) > 0) q->result = 0;
        return 0;
      },
      &q);
  if (q.result == 0) return 0;
  Scene* current = SceneGetCurrent();
  return current ? SceneKillActor(current, actorName) : -1;
}

// Without a scene name this acts on the current scene only, not on the whole table, and gives 0
// when there is none.
int SceneManagerKillByObjName(const char* sceneName, const char* objectName) {
  if (sceneName) {
    Scene* scene = SceneManagerFind(sceneName);
    return scene ? SceneKillActorsByObjName(scene, objectName) : -1;
  }
  Scene* current = SceneGetCurrent();
  return current ? SceneKillActorsByObjName(current, objectName) : 0;
}

int SceneManagerVerify(const char* name) {
  Scene* scene = SceneManagerFind(name);
  return scene ? SceneVerify(scene) : -1;
}

namespace {
struct EachCtx {
  const char* name;
  SceneInstanceFn fn;
  void* user;
  int count;
};
// A null name matches each record. The count goes up before the callback runs, and the callback's
// return value is ignored.
int EachInstance(HashEntry* e, void* u) {
  EachCtx* c = static_cast<EachCtx*>(u);
  SceneInstance* rec = static_cast<SceneInstance*>(e->value);
  if (c->name && strcmp(rec->name, c->name) != 0) return 0;
  c->count++;
  c->fn(rec, c->user);
  return 0;
}
// Compares addresses, not names, to tell whether a scene is one of the table's own records.
bool Holds(Scene* scene) {
  struct Q {
    Scene* s;
    bool in;
  } q = {scene, false};
  ForEachScene(
      [](Scene* s, void* u) {
        Q* q = static_cast<Q*>(u);
        q->in = q->in || s == q->s;
        return 0;
      },
      &q);
  return q.in;
}
}  // namespace

int SceneManagerForEachInstance(Scene* scene, const char* name, SceneInstanceFn fn, void* user) {
  if (!fn) return -1;
  EachCtx ctx = {name, fn, user, 0};
  if (scene) {
    HashTableForEach(&scene->instances, EachInstance, &ctx);
    return ctx.count;
  }
  ForEachScene(
      [](Scene* s, void* u) { return HashTableForEach(&s->instances, EachInstance, u), 0; }, &ctx);
  Scene* current = SceneGetCurrent();
  // The current scene is visited separately only if the table does not hold it; otherwise its
  // instances would be reported and counted twice.
  if (current && !Holds(current)) HashTableForEach(&current->instances, EachInstance, &ctx);
  return ctx.count;
}

int SceneManagerActorCount(const char* actorName) {
  if (!actorName) return 0;
  int count = 0;
  SceneManagerForEachInstance(
      nullptr, actorName,
      [](SceneInstance* rec, void* u) {
        Obj* obj = ObjGetById(rec->id);
        // A record may outlast its object, so an id that no longer resolves is not counted.
        if (!obj) return 0;
        const ObjSubtypeOps* ops = ObjGetSubtypeOps(obj->lnk.sub);
        // The object's own name is preferred when its subtype stores one at a fixed offset and has
        // no name entry of its own; otherwise the recorded name is used. For "guard" the trigger
        // checked is "guard_dead", and an instance whose trigger has fired is left out.
        const char* name = ops && !ops->name && ops->nameOffset >= 0
                               ? reinterpret_cast<const char*>(obj) + ops->nameOffset
                               : rec->name;
        char trigger[SCENE_TRIGGER_SIZE];
        snprintf(trigger, sizeof trigger, "%s_dead", name);
        if (TriggerIsFired(0, trigger) <= 0) (*static_cast<int*>(u))++;
        return 0;
      },
      &count);
  return count;
}

// The caller gives no scene, so the id is removed from each scene in the table and from the
// current scene as well, in case that one is not in the table.
void SceneManagerRemoveInstance(uint32_t id) {
  ForEachScene(
      [](Scene* s, void* u) {
        HashTableRemoveById(&s->instances, *static_cast<uint32_t*>(u));
        return 0;
      },
      &id);
  Scene* current = SceneGetCurrent();
  if (current && current->instances.buckets) HashTableRemoveById(&current->instances, id);
}

int SceneManagerList(char* buffer, int size) {
  if (!buffer || size <= 0) return -1;
  static const char* const kWords[] = {"init", "loading", "loaded", "playing", "ending", "done"};
  struct Out {
    char* buf;
    int size;
    int used;
  } out = {buffer, size, 0};
  out.used = snprintf(buffer, size, "Scenes:\n");
  // snprintf returns the length the full text would need, so used is held to size - 1, the place
  // of the terminator. With a size of 8 the 8-character heading sets used to 7, and later lines
  // then add nothing.
  if (out.used >= size) out.used = size - 1;
  ForEachScene(
      [](Scene* s, void* u) {
        Out* o = static_cast<Out*>(u);
        // The words follow the order of SceneState from 0 to 5; a state outside that range is
        // shown as "?".
        const char* word = s->state >= 0 && s->state <= 5 ? kWords[s->state] : "?";
        const int n = snprintf(o->buf + o->used, o->size - o->used, "%24s - %16s  (%08lx)\n",
                               s->name, word, static_cast<unsigned long>(s->sceneBit));
        o->used += n < o->size - o->used ? n : o->size - o->used - 1;
        return 0;
      },
      &out);
  return out.used;
}
