/*
 * Takes a scene through loading, running and ending, and creates, finds and kills the objects that
 * belong to it. Control follows scene->state: SceneLoadBegin queues the work, repeated
 * SceneLoadStep calls finish it, SceneStart accepts only a loaded or ended scene, and SceneEnd
 * leaves it ready to start again without another load. Triggers drive a running scene: SceneStart
 * binds listeners whose callbacks run a dispatcher's program or build an actor through
 * SceneActorCreateOne. Created objects are remembered by id rather than by pointer, so one that
 * died elsewhere is noticed at lookup. The listeners hold plain pointers to the scene's entries
 * and have to be removed before those entries go away.
 */
#include "objects/aniaction.h"
#include "objects/scene.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/clock.h"
#include "core/filelookup.h"
#include "core/gamelog.h"
#include "core/mempool.h"
#include "core/strcopy.h"
#include "stores/sys.h"
#include "core/trigger.h"
#include "datatypes/programs.h"
#include "objects/dispres.h"
#include "objects/nbload.h"
#include "objects/obj.h"
#include "objects/objdata.h"
#include "objects/objdispgui.h"
#include "objects/objfx.h"
#include "objects/objkan.h"
#include "objects/objlight.h"
#include "objects/objmodel.h"
#include "objects/objprogram.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/res.h"
#include "objects/resinst.h"
#include "objects/scenemgr.h"

// Zeroed as a static, so layoutCreate stays null until a higher layer fills it in;
// CreateLayoutActor tests for that.
static SceneServices gSceneServices;
// While no query is set, PlayerModeSkips lets every dispatcher and actor through.
static ScenePlayerModeFn gPlayerModeQuery;
static Scene* gCurrentScene;

SceneServices* SceneGetServices() { return &gSceneServices; }
void SceneSetPlayerModeQuery(ScenePlayerModeFn fn) { gPlayerModeQuery = fn; }
void SceneSetCurrent(Scene* scene) { gCurrentScene = scene; }
Scene* SceneGetCurrent() { return gCurrentScene; }

// ---- Names -----------------------------------------------------------------------------------

// "SCENE_START" and "SCENE_END" stand for the scene's own triggers.
static void MapTrigger(const Scene* scene, const char* trigger, char* out, int size) {
  // The scene name is added so that two scenes using the same keyword do not share a trigger. For
  // a scene "intro", "SCENE_START" becomes "SCENE_START_intro", the very name SceneStart fires;
  // other trigger names pass through unchanged.
  if (strcmp(trigger, "SCENE_START") == 0) {
    snprintf(out, size, "SCENE_START_%s", scene->name);
  } else if (strcmp(trigger, "SCENE_END") == 0) {
    snprintf(out, size, "SCENE_END_%s", scene->name);
  } else {
    StrCopyN(out, trigger, size);
  }
}

// The base name of a resource entry and its extension (null when it has none).
static void BaseName(const char* entry, char* out, int size, const char** ext) {
  // Two outcomes matter to the callers. "a/hero.t6" gives "hero" and a null extension, which sends
  // the entry to the non-blocking loader. "a/b.xyz" gives "b.xyz", with the extension still on it,
  // and ext ".xyz" for the loader lookup. ext points into entry, not into out, so it lives as long
  // as the entry's name.
  const char* slash = strrchr(entry, '/');
  const char* base = slash ? slash + 1 : entry;
  StrCopyN(out, base, size);
  *ext = nullptr;
  char* cut = strstr(out, ".t6");
  if (!cut) cut = strstr(out, ".t5");
  if (cut) {
    *cut = 0;
    return;
  }
  const char* dot = strrchr(base, '.');
  if (dot) *ext = dot;
}

// Calls fn with the base name of every resource entry marked "add" (the packs a start
// instantiates), in list order.
template <typename Fn>
static void ForEachAddedPack(Scene* scene, Fn&& fn) {
  // base is a buffer of this loop pass, so fn must not keep the pointer after it returns.
  for (ListNode* n = scene->resources.head; n; n = n->next) {
    SceneResEntry* e = static_cast<SceneResEntry*>(n->data);
    if (!e->add) continue;
    char base[64];
    const char* ext = nullptr;
    BaseName(e->name, base, sizeof base, &ext);
    fn(static_cast<const char*>(base));
  }
}

// Mode 1 is skipped while the query answers 2, and mode 2 while it answers 1. Any other mode
// value, or any other answer, skips nothing.
static bool PlayerModeSkips(int mode) {
  if (!gPlayerModeQuery) return false;
  const int now = gPlayerModeQuery();
  return (mode == 1 && now == 2) || (mode == 2 && now == 1);
}

// Id 0 stands for "none". An object already flagged dead counts as gone even if its id can still
// be looked up.
static Obj* LiveById(uint32_t id) {
  Obj* obj = id ? ObjGetById(id) : nullptr;
  return obj && !(obj->lnk.flags & OBJ_FLAG_DEAD) ? obj : nullptr;
}

// Points into the object itself, nameOffset bytes from its start, so writing through it renames
// the object. Null when the subtype has no ops, has ops->name set or has a negative offset;
// callers need a fallback for that.
static char* NameField(Obj* obj) {
  const ObjSubtypeOps* ops = ObjGetSubtypeOps(obj->lnk.sub);
  if (!ops || ops->name || ops->nameOffset < 0) return nullptr;
  return reinterpret_cast<char*>(obj) + ops->nameOffset;
}

// ---- Folder objects --------------------------------------------------------------------------

static Obj* MakeGroup(const char* name, uint32_t createFlags) {
  Obj* obj = nullptr;
  ObjCreate(&obj, OBJSUB_GROUP, sizeof(ObjGroup), createFlags);
  if (obj) StrCopyN(reinterpret_cast<ObjGroup*>(obj)->name, name, OBJ_NAME_SIZE);
  return obj;
}

// The folder is remembered by id, so one that was killed elsewhere fails LiveById and is made
// anew. With create zero this only looks up and may return null.
Obj* SceneGetDispatcherGroup(Scene* scene, int create) {
  if (!scene) return nullptr;
  Obj* group = LiveById(scene->dispatcherGroup);
  if (group || !create || !ObjGetDispatchers()) return group;
  group = MakeGroup(scene->name, 0x20);
  if (!group) return nullptr;
  IListAppend(ObjGetDispatchers(), &group->lnk);
  scene->dispatcherGroup = group->oid;
  return group;
}

// The scene's folder of a camera slot; made when missing right before the camera's first
// marker (first non-zero) or its last one.
static Obj* CameraGroup(Scene* scene, int slot, int first) {
  Obj* group = LiveById(scene->cameraGroups[slot]);
  if (group) return group;
  // The insertion point is shared state. It is moved just long enough for MakeGroup to place the
  // folder and then put back, so that objects created afterwards by other code do not land in this
  // camera's range.
  Obj* saved = ObjGetInsertPoint();
  if (ObjSetInsertPointCam(slot, first) != 0) return nullptr;
  group = MakeGroup(scene->name, 0x20 | OBJ_PLACE_BEFORE_INSERT);
  ObjSetInsertPoint(saved);
  if (group) scene->cameraGroups[slot] = group->oid;
  return group;
}

Obj* SceneGetCameraGroup(Scene* scene, const SceneActor* actor) {
  if (!scene) return nullptr;
  int slot = actor ? actor->camera : 0;
  // A slot outside the array falls back to camera 0, which keeps the cameraGroups index in range
  // whatever the scene data says.
  if (slot < 0 || slot >= SCENE_CAM_SLOTS) slot = 0;
  return CameraGroup(scene, slot, 0);
}

// ---- Loading ---------------------------------------------------------------------------------

int SceneCollectProgram(const char* path, void* list) {
  // Returns 1 for skipped paths as well as for collected ones. "x/door.txt" adds "door"; a path
  // containing ".sv" adds nothing.
  if (!path || !strstr(path, ".txt") || strstr(path, ".sv")) return 1;
  const char* slash = strrchr(path, '/');
  char name[32];
  StrCopyN(name, slash ? slash + 1 : path, sizeof name);
  char* dot = strrchr(name, '.');
  if (dot) *dot = 0;
  ListPushString(static_cast<List*>(list), name);
  return 1;
}

// The result is the total length of list, including what it held before the call, so a caller that
// wants only this scene's programs clears it first, as SceneLoadBegin does. Null arguments give
// -1.
int SceneListPrograms(const char* sceneName, List* list) {
  if (!sceneName || !list) return -1;
  List files;
  ListInit(&files);
  ListSetAllocator(&files, malloc, free);
  FileAccess_ListFiles("PROGRAM", sceneName, FILEACCESS_RESULT_NAME, &files);
  for (ListNode* n = files.head; n; n = n->next) {
    char name[64];
    StrCopyN(name, static_cast<const char*>(n->data), sizeof name);
    char* cut = strstr(name, ".txt");
    if (!cut) continue;
    *cut = 0;
    ListPushString(list, name);
  }
  ListClear(&files);
  return list->count;
}

// The table belongs to the scene manager, so registering fails with -1 while the manager has none.
int SceneAddFileLoader(const char* extension, SceneFileLoader fn) {
  HashTable* table = SceneManagerLoaders();
  if (!extension || !fn || !table) return -1;
  return HashTableInsert(table, extension, reinterpret_cast<const void*>(fn), 0) < 0 ? -1 : 0;
}

// Tries the extension with its dot and then without, so a loader registered as ".xyz" or as "xyz"
// is found for the same entry. A null extension finds no loader, and the entry is then treated as
// a pack.
static SceneFileLoader FindLoader(const char* ext) {
  HashTable* table = SceneManagerLoaders();
  if (!ext || !table) return nullptr;
  void* fn = HashTableGet(table, ext, nullptr);
  if (!fn && ext[0] == '.') fn = HashTableGet(table, ext + 1, nullptr);
  return reinterpret_cast<SceneFileLoader>(fn);
}

// The group a scene's programs are loaded into.
static void ProgramsGroupName(const Scene* scene, char* out, size_t size) {
  // SceneLoadStep loads into this group and FreePrograms empties it, so both must build the name
  // here. A scene "intro" gets "intro_progs".
  snprintf(out, size, "%s_progs", scene->name);
}

// Starts the loading without waiting for packs. Entries that are done or have a request
// outstanding are passed over, so a repeated call does not request the same pack twice.
int SceneLoadBegin(Scene* scene) {
  if (!scene) return -1;
  ListClear(&scene->pendingPrograms);
  SceneListPrograms(scene->name, &scene->pendingPrograms);
  for (ListNode* n = scene->resources.head; n; n = n->next) {
    SceneResEntry* e = static_cast<SceneResEntry*>(n->data);
    if (e->done || e->request) continue;
    if (e->scene) {
      // The sub-scene entry is not marked here; SceneLoadStep sets done once it sees that scene in
      // SCENE_LOADED.
      if (SceneManagerLoad(e->name) == 0) SceneManagerLoadBegin(e->name);
      continue;
    }
    char base[64];
    const char* ext = nullptr;
    BaseName(e->name, base, sizeof base, &ext);
    // These loaders finish before they return, so there is no request to watch. SceneLoadStep
    // recognises such entries by finding the loader again, not by the done flag.
    if (SceneFileLoader loader = FindLoader(ext)) {
      loader(base, scene);
      continue;
    }
    uint32_t id = 0;
    // A request that is refused has no id to poll, so the entry is marked done at once; otherwise
    // the scene would wait for it forever.
    if (NBLoadRequest(base, scene->sceneBit, nullptr, &id) != NBLOAD_OK)
      e->done = 1;
    else
      e->request = id;
  }
  scene->progress = 0;
  scene->state = SCENE_LOADING;
  return 0;
}

// count limits how many programs one call loads, which spreads the work over several calls; 0
// loads all that are left. The return value is 0 in every case, so callers watch scene->state to
// learn when loading has finished.
int SceneLoadStep(Scene* scene, int count) {
  if (!scene || scene->state != SCENE_LOADING) return 0;
  char group[64];
  ProgramsGroupName(scene, group, sizeof group);
  for (int i = 0; (count == 0 || i < count) && scene->pendingPrograms.head; i++) {
    ListNode* n = ListPopFront(&scene->pendingPrograms);
    char name[64];
    // The name is copied before the node is freed because ProgramLoad and the log line still need
    // it.
    StrCopyN(name, static_cast<const char*>(n->data), sizeof name);
    ListNodeFree(n);
    const int r = ProgramLoad(nullptr, name, scene->name, nullptr, scene->sceneBit, group);
    // A program that fails is logged and dropped from the queue, so it does not keep the scene
    // from finishing.
    if (r != 0) GameLog("Scene %s: program %s did not load (%d)\n", scene->name, name, r);
  }
  // Resource entries are looked at only when the program queue is empty. With 5 programs and count
  // 2, the first two calls stop here and the third goes on to the packs.
  if (scene->pendingPrograms.head) return 0;
  int complete = 0, entries = 0;
  for (ListNode* n = scene->resources.head; n; n = n->next, entries++) {
    SceneResEntry* e = static_cast<SceneResEntry*>(n->data);
    if (e->done) {
      complete++;
      continue;
    }
    if (e->scene) {
      Scene* sub = SceneManagerFind(e->name);
      // With count 0 the sub-scene is driven to its end too. With a limit it is only observed, and
      // something else has to step it.
      if (count == 0 && sub) SceneLoadStep(sub, 0);
      if (sub && sub->state == SCENE_LOADED) {
        // done is kept because the sub-scene's state may move on after this; later steps then
        // count the entry without asking again.
        e->done = 1;
        complete++;
      }
      continue;
    }
    char base[64];
    const char* ext = nullptr;
    BaseName(e->name, base, sizeof base, &ext);
    if (FindLoader(ext)) {
      complete++;
      continue;
    }
    const int status = NBLoadGetStatus(e->request, nullptr);
    // A failed pack counts as finished just like a loaded one, so a missing file cannot hold the
    // scene in SCENE_LOADING. The request id is zeroed after its release so that
    // SceneUnloadResources does not release it again.
    if (status == NBLOAD_LOADED || status == NBLOAD_FAILED) {
      NBLoadRelease(e->request);
      e->request = 0;
      e->done = 1;
      complete++;
    }
  }
  if (entries) scene->progress = static_cast<float>(complete) / static_cast<float>(entries);
  // A scene without resource entries compares 0 with 0 and so is loaded as soon as its programs
  // are through.
  if (complete == entries) {
    scene->progress = 100.0f;
    scene->state = SCENE_LOADED;
    // loadTime is read as a start time here and overwritten with the elapsed time.
    scene->loadTime = ClockMonoMs() - scene->loadTime;
  }
  return 0;
}

// ---- Listeners -------------------------------------------------------------------------------

// Listener names keep their first 63 characters.
static void ListenerName(char* out, int size, const char* kind, const Scene* scene,
                         const char* what) {
  // SceneStart and RemoveListeners both build names here, since a listener can be removed only
  // under the name it was added with. A dispatcher of scene "intro" running "main" gets
  // "dispEvent.intro.main".
  char full[256];
  snprintf(full, sizeof full, "%s.%s.%s", kind, scene->name, what);
  StrCopyN(out, full, size);
}

// Trigger callback of a dispatcher. A dispatcher that does not apply in the current player mode
// answers 0, as a success does; -1 means that no program context came out of the run.
static int DispatcherFired(TriggerInfo*, TriggerListenerInfo* listener) {
  SceneDispatcher* d = static_cast<SceneDispatcher*>(listener->userData);
  if (!d || !d->scene || PlayerModeSkips(d->playerMode)) return 0;
  // The folder is made on the first firing that needs it, and EndCleanUp kills it.
  Obj* group = SceneGetDispatcherGroup(d->scene, 1);
  Obj* context = nullptr;
  ObjRunProgram(&context, group, d->program, nullptr);
  return context ? 0 : -1;
}

// Trigger callback of an actor. It answers 0 even when creation fails; the new object is not lost
// with the local pointer, because SceneActorCreateOne enters it in the instance table of a running
// scene.
static int ActorFired(TriggerInfo*, TriggerListenerInfo* listener) {
  SceneActor* a = static_cast<SceneActor*>(listener->userData);
  if (!a) return 0;
  Obj* obj = nullptr;
  SceneActorCreateOne(a, &obj);
  return 0;
}

// Removes the listeners of the scene's dispatchers and actors and their triggers: nothing that
// fires later may reach the scene's entries.
static void RemoveListeners(Scene* scene) {
  char trigger[SCENE_TRIGGER_SIZE], name[TRIGGER_LISTENER_NAME_SIZE];
  for (ListNode* n = scene->dispatchers.head; n; n = n->next) {
    SceneDispatcher* d = static_cast<SceneDispatcher*>(n->data);
    // Trigger and listener names are rebuilt exactly as SceneStart built them. A change to the
    // naming in one place must be made in the other, or old listeners stay bound.
    MapTrigger(scene, d->trigger, trigger, sizeof trigger);
    ListenerName(name, sizeof name, "dispEvent", scene, d->program);
    TriggerRemoveListener(0, trigger, name);
    TriggerRemove(0, trigger);
  }
  for (ListNode* n = scene->actors.head; n; n = n->next) {
    SceneActor* a = static_cast<SceneActor*>(n->data);
    // SceneStart binds no listener for an actor without a trigger, so there is nothing to remove.
    if (!a->trigger[0]) continue;
    MapTrigger(scene, a->trigger, trigger, sizeof trigger);
    ListenerName(name, sizeof name, "actorEvent", scene, a->name);
    TriggerRemoveListener(0, trigger, name);
    TriggerRemove(0, trigger);
  }
}

void SceneRemoveListeners(Scene* scene) {
  if (scene) RemoveListeners(scene);
}

// ---- Start and end ---------------------------------------------------------------------------

static void ResetInstances(Scene* scene) {
  HashTableClear(&scene->instances);
  HashTableCreate(&scene->instances, SCENE_INSTANCE_BUCKETS, MemAllocScene, MemFree);
}

// Shared by SceneStart and SceneEnd, so a scene starts from the same empty state whether or not it
// was ended properly before. Folders go first, then detached folders, added lights and recorded
// instances; the listeners are removed before the killed objects are freed.
static void EndCleanUp(Scene* scene) {
  ObjKill(LiveById(scene->dispatcherGroup));
  scene->dispatcherGroup = 0;
  for (uint32_t& id : scene->cameraGroups) {
    ObjKill(LiveById(id));
    // A zero id makes CameraGroup build a new folder at the next start.
    id = 0;
  }
  // Folders of the detached list named after an object that is gone.
  if (IListNode* detached = ObjGetDetachedRoot()) {
    // The walk stops at a null link, back at the root, or at a node of type 0. It reads n->next
    // after killing n, so it relies on the kill leaving the node in place until ObjFreeKilled
    // below.
    for (IListNode* n = detached->next; n && n != detached && n->type != 0; n = n->next) {
      if (!ObjIsObject(n) || n->sub != OBJSUB_GROUP) continue;
      const char* name = reinterpret_cast<ObjGroup*>(n)->name;
      char* end = nullptr;
      const unsigned long id = strtoul(name, &end, 10);
      // Only a name that is a number to its last character is taken as an object id: "57" is
      // checked as object 57, while "57a" and an empty name leave the folder alone.
      if (end == name || *end) continue;
      if (!LiveById(static_cast<uint32_t>(id))) ObjKill(ObjFromNode(n));
    }
  }
  // The lights an "add" pack made live in the light-group folders, outside the camera groups,
  // and carry the pack's name: without this a replayed scene would gain another set each time.
  ForEachAddedPack(scene, [](const char* base) { ObjLightWipe(base); });
  uint32_t* ids = nullptr;
  // Fills an array of ids that the caller frees, so the loop does not walk the table itself while
  // objects die.
  const int count = HashTableGetIds(&scene->instances, &ids, 0);
  for (int i = 0; i < count; i++) ObjKill(LiveById(ids[i]));
  MemFree(ids);
  ResetInstances(scene);
  RemoveListeners(scene);
  ObjFreeKilled();
  for (ListNode* n = scene->resources.head; n; n = n->next) {
    SceneResEntry* e = static_cast<SceneResEntry*>(n->data);
    if (e->scene) SceneManagerEnd(e->name, 0);
  }
}

// Returns -1 unless the scene is loaded or ended, so a scene already running cannot be started a
// second time. fire decides whether the scene's start trigger goes off at the end.
int SceneStart(Scene* scene, int fire) {
  if (!scene || (scene->state != SCENE_LOADED && scene->state != SCENE_ENDED)) return -1;
  EndCleanUp(scene);
  ObjSetNewTag(2);
  ForEachAddedPack(scene, [scene](const char* base) {
    // The packs' content goes first in camera 0's range, before what is there already.
    Obj* cam = CameraGroup(scene, 0, 1);
    Obj* made = nullptr;
    ResInstantiate(base, cam ? ObjChildList(cam) : nullptr, 0, &made);
    if (made) {
      // The instance is recorded under the object's own name where its subtype has a name field,
      // otherwise under the pack's base name. SceneFindActorInstance searches by this name.
      const char* name = NameField(made);
      SceneAddInstance(scene, made->oid, name ? name : base, nullptr);
    }
  });
  ObjSetInsertPointCam(0, 1);
  char trigger[SCENE_TRIGGER_SIZE], name[TRIGGER_LISTENER_NAME_SIZE];
  for (ListNode* n = scene->dispatchers.head; n; n = n->next) {
    SceneDispatcher* d = static_cast<SceneDispatcher*>(n->data);
    MapTrigger(scene, d->trigger, trigger, sizeof trigger);
    ListenerName(name, sizeof name, "dispEvent", scene, d->program);
    // Dropping a listener of the same name first keeps the dispatcher from being bound twice.
    TriggerRemoveListener(0, trigger, name);
    // DispatcherFired does nothing without this link, so it is set before the listener is added.
    // The listener receives d itself as user data, so the entry must outlive it.
    d->scene = scene;
    TriggerAddListener(0, TRIGGER_LISTENER_ONCE, trigger, name, DispatcherFired,
                       d->repeatCreate ? 0 : 1, d);
  }
  for (ListNode* n = scene->actors.head; n; n = n->next) {
    SceneActor* a = static_cast<SceneActor*>(n->data);
    // Set even for actors without a trigger: one created by name through SceneActorCreate needs it
    // to find its camera folder and the instance table.
    a->scene = scene;
    if (!a->trigger[0]) continue;
    MapTrigger(scene, a->trigger, trigger, sizeof trigger);
    ListenerName(name, sizeof name, "actorEvent", scene, a->name);
    TriggerRemoveListener(0, trigger, name);
    TriggerAddListener(0, TRIGGER_LISTENER_ONCE, trigger, name, ActorFired, a->repeatCreate ? 0 : 1,
                       a);
  }
  // The state changes before the trigger fires, because SceneActorCreateOne records objects only
  // from SCENE_RUNNING on. Fired earlier, the start trigger's actors would be missing from the
  // table and would outlive the scene's clean-up.
  scene->state = SCENE_RUNNING;
  if (fire) {
    snprintf(trigger, sizeof trigger, "SCENE_START_%s", scene->name);
    TriggerFire(0, trigger);
  }
  return 0;
}

// The end trigger has to fire before EndCleanUp, which removes the listeners that answer it. The
// state is not checked, so any scene can be ended.
int SceneEnd(Scene* scene, int fire) {
  if (!scene) return -1;
  if (fire) {
    char trigger[SCENE_TRIGGER_SIZE];
    snprintf(trigger, sizeof trigger, "SCENE_END_%s", scene->name);
    TriggerFire(0, trigger);
  }
  EndCleanUp(scene);
  scene->state = SCENE_ENDED;
  return 0;
}

// The programs a load step put into the scene's group; the instances still running one are
// killed first.
static void FreePrograms(Scene* scene) {
  char group[64];
  ProgramsGroupName(scene, group, sizeof group);
  ObjKillProgramsOfGroup(group);
  ProgramsFreeGroup(group);
}

// Gives up the scene's hold on its packs, programs and sub-scenes. Clearing done and request lets
// a later SceneLoadBegin ask for everything again; scene->state is left as it was.
int SceneUnloadResources(Scene* scene) {
  if (!scene) return -1;
  ResClearSceneBit(nullptr, scene->sceneBit);
  FreePrograms(scene);
  for (ListNode* n = scene->resources.head; n; n = n->next) {
    SceneResEntry* e = static_cast<SceneResEntry*>(n->data);
    if (e->scene) SceneManagerUnload(e->name);
    // A request is still set only when loading was cut short; SceneLoadStep releases the finished
    // ones itself.
    if (e->request) NBLoadRelease(e->request);
    e->done = 0;
    e->request = 0;
  }
  return 0;
}

int ObjCountByResName(const char* resName) {
  Scene* scene = SceneGetCurrent();
  int count = 0;
  if (scene) SceneCountResInstances(scene, resName, &count, 0, nullptr);
  return count;
}

// A harder stop than SceneEnd: it clears all triggers, not just this scene's, and fires no end
// trigger. The folders and their ids are left alone until the next EndCleanUp.
int SceneKillInstances(Scene* scene, int all) {
  if (!scene) return -1;
  TriggerClearAll();
  ObjKillBySubtype(nullptr, OBJSUB_EXECONTEXT, 1);
  uint32_t* ids = nullptr;
  const int count = HashTableGetIds(&scene->instances, &ids, 0);
  for (int i = 0; i < count; i++) {
    Obj* obj = ObjGetById(ids[i]);
    // With all zero, light objects survive and keep their table entries, so a later clean-up still
    // finds them.
    if (!all && obj && obj->lnk.sub == OBJSUB_LIGHTRES) continue;
    ObjKill(obj);
    HashTableRemoveById(&scene->instances, ids[i]);
  }
  MemFree(ids);
  scene->state = SCENE_ENDED;
  return 0;
}

// ---- Actors ----------------------------------------------------------------------------------

static int CountMembers(ResNode* group, int sub, ResNode** first) {
  int count = 0;
  *first = nullptr;
  // The flag is tested before the child list is touched. Only direct members are counted, and
  // first receives the earliest match, or null when there is none.
  if (!group || !(group->lnk.flags & RES_FLAG_CHILDREN)) return 0;
  IListNode* head = ResChildList(group);
  for (IListNode* n = head->next; n && n != head && n->type != 0; n = n->next) {
    if (n->sub != sub) continue;
    if (!count) *first = ResFromNode(n);
    count++;
  }
  return count;
}

static void ActorShadowFlags(const SceneActor* a, ObjDispRes* d) {
  // The actor's settings can only take a flag away. A shadow or reflection flag that the created
  // object lacks is not switched on here.
  if (!a->shadowCast) d->flags &= ~static_cast<uint32_t>(DISPRES_CASTS_SHADOW);
  if (!a->shadowReceive) d->flags &= ~static_cast<uint32_t>(DISPRES_RECEIVES_SHADOW);
  if (!a->reflect) d->flags &= ~static_cast<uint32_t>(DISPRES_REFLECTED);
}

static int CreateModelActor(SceneActor* a, IListNode* parent, Obj** out) {
  ResNode* group = nullptr;
  ResGetByName(a->objName, RESSUB_GROUP, &group);
  ResNode* firstMesh = nullptr;
  ResNode* col = nullptr;
  // The number of meshes in the resource group decides below between a display group and a single
  // display object.
  const int meshes = CountMembers(group, RESSUB_DISP5, &firstMesh);
  CountMembers(group, RESSUB_COL, &col);
  char colName[72];
  // The collision name comes from the first source that has one: a collision resource in the
  // group, then the actor's own colName, then the object name with "_col" added, so "crate" gives
  // "crate_col".
  if (col)
    StrCopyN(colName, col->name, sizeof colName);
  else if (a->colName[0])
    StrCopyN(colName, a->colName, sizeof colName);
  else
    snprintf(colName, sizeof colName, "%s_col", a->objName);
  // Worked example: fog 0 and colMode 0 give 0x0C + 0x40 + 0x100 = 0x14C. Two meshes then add
  // 0x13, making 0x15F, while a single mesh without forceDispGroup adds 3, making 0x14F.
  uint32_t options = 0x0C | (a->fog == 0 ? 0x40u : 0) | (a->colMode == 0 ? 0x100u : 0);
  const uint32_t extra = a->colMode == 1 ? 4 : 0;
  int dispGroup = 0;
  if (meshes > 1 || (meshes == 1 && a->forceDispGroup)) {
    options |= 0x13;
    dispGroup = 1;
  } else if (meshes == 1) {
    options |= 3;
  } else {
    // With no mesh found, a skeleton of that name still earns the same option bits as a single
    // mesh. The part after the first dot is looked up, so "set.hero" searches for "hero".
    const char* dot = strchr(a->objName, '.');
    ResNode* skel = nullptr;
    ResGetByName(dot ? dot + 1 : a->objName, RESSUB_SKEL, &skel);
    if (skel) options |= 3;
  }
  const int r = ObjModelCreate(dispGroup, a->name, a->objName, a->groupName, extra, options, parent,
                               a->shaderName[0] ? a->shaderName : nullptr, a->lightGroup,
                               a->progName[0] ? a->progName : nullptr, colName, out);
  // A negative code is passed on, and success without an object becomes -1, so a result of 0
  // guarantees that *out is set. The other creators follow the same rule.
  if (r < 0 || !*out) return r < 0 ? r : -1;
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(*out);
  ActorShadowFlags(a, d);
  d->lightGroup = static_cast<uint8_t>(a->lightGroup);
  if (a->noAniSfx) {
    if (Obj* act = ObjFindChildAniAction(*out))
      reinterpret_cast<ObjAniAction*>(act)->mute |= ANIACTION_MUTE_SOUND;
  }
  return 0;
}

// The object name after its four-character prefix ("lgt:", "fxg:", ...), or null (logged).
static const char* AfterPrefix(const SceneActor* a, const char* what) {
  // Only the length is tested, not what the prefix says: "lgt:lamp" gives "lamp", and a name of
  // exactly four characters gives an empty string.
  if (strlen(a->objName) >= 4) return a->objName + 4;
  GameLog("Scene actor %s: object name \"%s\" is too short for a %s\n", a->name, a->objName, what);
  return nullptr;
}

enum { kActorCreateFlags = 12 };  // a "spline" key animation and a "base" velocity channel

static int CreateFxGroupActor(SceneActor* a, IListNode* parent, Obj** out) {
  const char* effect = AfterPrefix(a, "effect group");
  if (!effect) return -1;
  const int r = ObjCreateFxGroup(effect, parent, out, 0, kActorCreateFlags,
                                 a->progName[0] ? a->progName : nullptr, 1);
  // Only -1 is reported as a missing effect group; other negative codes go back to the caller
  // without a log line.
  if (r == -1) GameLog("Scene actor %s: no effect group \"%s\"\n", a->name, effect);
  if (r < 0 || !*out) return r < 0 ? r : -1;
  StrCopyN(reinterpret_cast<ObjFxGroup*>(*out)->groupName, a->groupName, OBJ_NAME_SIZE);
  return 0;
}

static int CreateTextActor(SceneActor* a, Obj* parent, Obj** out) {
  const char* key = AfterPrefix(a, "text");
  if (!key) return -1;
  const uint32_t flags = a->colMode == 1 ? DISPRES_HIT_MESH : 0;
  const int r = ObjDispResCreateText(a->name, key, flags, kActorCreateFlags, parent,
                                     a->shaderName[0] ? a->shaderName : nullptr,
                                     a->progName[0] ? a->progName : nullptr, out, 0.0f);
  if (r < 0 || !*out) return r < 0 ? r : -1;
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(*out);
  ActorShadowFlags(a, d);
  for (float& c : d->colour) c = 1.0f;
  d->lightGroup = static_cast<uint8_t>(a->lightGroup);
  return 0;
}

// A layout actor: the layout named by the object name after its four-character prefix, made
// under parent (the scene's camera group of the actor's camera slot, so that it shows through
// that camera and goes with the scene).
static int CreateLayoutActor(SceneActor* a, Obj* parent, Obj** out) {
  // Called for its length check and log line; once it passes, objName + 4 below stays inside the
  // string.
  if (!AfterPrefix(a, "layout")) return -1;
  if (!gSceneServices.layoutCreate) {
    GameLog("Scene actor %s: layout actors are not available\n", a->name);
    return -1;
  }
  const int r = gSceneServices.layoutCreate(out, a->objName + 4, kActorCreateFlags, parent);
  if (r < 0 || !*out) return r < 0 ? r : -1;
  // The result is ignored, so the layout stays even if its program cannot run.
  if (a->progName[0]) ObjRunProgram(nullptr, *out, a->progName, nullptr);
  return 0;
}

// The velocity channel "base" that an actor's program moves it by, last among its children.
static void AddBaseVel(Obj* obj) {
  Obj* vel = nullptr;
  // Created unlinked so that ObjAppendChild can put it last among the children. If creation fails,
  // the object just goes without the channel.
  ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
  if (!vel) return;
  StrCopyN(reinterpret_cast<ObjVel*>(vel)->name, "base", OBJ_NAME_SIZE);
  ObjAppendChild(obj, vel);
}

// A light actor: the light description named by the object name after its four-character prefix
// (it must exist and not say "add=0"), in the actor's light group, with a velocity channel
// "base", the actor's program, a key animation, and then its description's values.
static int CreateLightActor(SceneActor* a, Obj** out) {
  ResNode* res = nullptr;
  // The length test comes first because objName + 4 is valid only after it. The default of 1 means
  // that a description without an "add" parameter is accepted.
  if (strlen(a->objName) < 4 || ResGetByName(a->objName + 4, RESSUB_LIGHT, &res) != 0 || !res ||
      ResParamInt(res, "add", 1) == 0) {
    return -1;
  }
  ResNode* group = ResParentGroup(res);
  Obj* obj = nullptr;
  const int rc = ObjLightCreate(&obj, res, nullptr, group ? group->name : nullptr, a->lightGroup);
  if (rc < 0 || !obj) return rc < 0 ? rc : -1;
  AddBaseVel(obj);
  if (a->progName[0] && ObjRunProgram(nullptr, obj, a->progName, nullptr) < 0) {
    GameLog("COULD NOT FIND PROGRAM %s\n", a->progName);
    GameLogLockup(0);
  }
  ObjLightRes* light = reinterpret_cast<ObjLightRes*>(obj);
  light->flags |= LIGHT_FLAG_ANIMATED;
  Obj* kan = nullptr;
  ObjCreateKan(&kan, 0, nullptr, ObjChildList(obj));
  ObjLightApplyRes(light);
  *out = obj;
  return 0;
}

// Builds one object for the actor, names it and records it. A result of 0 does not promise an
// object: an actor skipped by player mode returns 0 with *out null, so callers have to check both.
int SceneActorCreateOne(SceneActor* a, Obj** out) {
  if (!a || !out) return -1;
  *out = nullptr;
  if (PlayerModeSkips(a->playerMode)) return 0;
  Scene* scene = a->scene;
  // An actor without a scene has no camera folder, so its object is created without a parent.
  Obj* parentObj = scene ? SceneGetCameraGroup(scene, a) : nullptr;
  IListNode* parent = parentObj ? ObjChildList(parentObj) : nullptr;
  // Everything made below gets this tag. The cases leave the switch with break rather than return,
  // so that the old tag is put back afterwards.
  const int oldTag = ObjSetNewTag(2);
  int r = -1;
  switch (a->objType) {
    case SCENE_OBJ_DISPGROUP:
    case SCENE_OBJ_DISP3:
    case SCENE_OBJ_DISP2: r = CreateModelActor(a, parent, out); break;
    case SCENE_OBJ_LIGHT: r = CreateLightActor(a, out); break;
    case SCENE_OBJ_FXGROUP: r = CreateFxGroupActor(a, parent, out); break;
    case SCENE_OBJ_TEXT: r = CreateTextActor(a, parentObj, out); break;
    case SCENE_OBJ_LAYOUT: r = CreateLayoutActor(a, parentObj, out); break;
    case SCENE_OBJ_OBJGROUP: {
      // The prefix is optional: "ogrp:door" and "door" both name the group "door", the name that
      // its members carry in groupName.
      const char* name = strncmp(a->objName, "ogrp:", 5) == 0 ? a->objName + 5 : a->objName;
      Obj* group = nullptr;
      // With a parent, the next lines append the group by hand. Without one, the two extra low
      // bits in 0x63 are passed instead.
      ObjCreate(&group, OBJSUB_GROUP, sizeof(ObjGroup), parent ? 0x60 : 0x63);
      if (!group) break;
      if (parent) IListAppend(parent, &group->lnk);
      StrCopyN(reinterpret_cast<ObjGroup*>(group)->name, name, OBJ_NAME_SIZE);
      // Its program moves and key-animates it, and its members with it.
      ObjCreateSplineKan(nullptr, ObjChildList(group));
      AddBaseVel(group);
      if (a->progName[0]) ObjRunProgram(nullptr, group, a->progName, nullptr);
      *out = group;
      r = 0;
      if (!scene) break;
      for (ListNode* n = scene->actors.head; n; n = n->next) {
        SceneActor* member = static_cast<SceneActor*>(n->data);
        // Other object groups are never taken as members, so the recursive call below goes one
        // level deep and cannot loop between groups that name each other.
        if (member == a || member->objType == SCENE_OBJ_OBJGROUP ||
            strcmp(member->groupName, name) != 0) {
          continue;
        }
        Obj* made = nullptr;
        // A member that fails or is skipped by player mode is left out, and the group itself still
        // succeeds.
        if (SceneActorCreateOne(member, &made) < 0 || !made) continue;
        // The member was first created under its own camera folder, so it is unlinked there before
        // it moves under the group. The recursive call has already named and recorded it like any
        // other actor.
        IListUnlink(&made->lnk);
        ObjAppendChild(group, made);
        made->state |= OBJ_STATE_RELATIVE;
      }
      break;
    }
    default: GameLog("Scene actor %s: unknown object type %d\n", a->name, a->objType);
  }
  ObjSetNewTag(oldTag);
  if (r < 0 || !*out) return r < 0 ? r : 0;
  // The actor's program instance stays when its program has ended, so that the events it set
  // up still reach the actor (a light's program is left to end as any other).
  if (a->objType != SCENE_OBJ_LIGHT) {
    if (Obj* context = ObjFindChildProgram(*out))
      reinterpret_cast<ObjExeContext*>(context)->programFlags |= OBJPROG_KEEP;
  }
  char name[OBJ_NAME_SIZE + 16];
  // An actor that may be created repeatedly gets the object id added so that its copies can be
  // told apart: "crate" with id 57 becomes "crate_57".
  if (a->repeatCreate) {
    snprintf(name, sizeof name, "%s_%lu", a->name, static_cast<unsigned long>((*out)->oid));
  } else {
    snprintf(name, sizeof name, "%s", a->name);
  }
  if (strlen(name) > OBJ_NAME_SIZE) {
    GameLog("Actor name too long to append instance id! (%s)\nUndefined behavior sure to follow!",
            name);
  }
  if (char* field = NameField(*out)) StrCopyN(field, name, OBJ_NAME_SIZE);
  // Recorded under the plain actor name, without the id suffix, so that SceneFindActorInstance
  // finds every copy. An object made without a scene, or before SCENE_RUNNING, is not tracked.
  if (scene && scene->state >= SCENE_RUNNING)
    SceneAddInstance(scene, (*out)->oid, a->name, nullptr);
  return 0;
}

// Compares names exactly and returns the first match in list order, so a later actor with the same
// name is never reached.
static SceneActor* FindActor(Scene* scene, const char* actorName) {
  if (!scene || !actorName) return nullptr;
  for (ListNode* n = scene->actors.head; n; n = n->next) {
    SceneActor* a = static_cast<SceneActor*>(n->data);
    if (strcmp(a->name, actorName) == 0) return a;
  }
  return nullptr;
}

int SceneActorCreate(Scene* scene, const char* actorName, Obj** out) {
  SceneActor* a = FindActor(scene, actorName);
  if (!a) return -1;
  Obj* local = nullptr;
  // SceneActorCreateOne rejects a null out, so a local takes the pointer when the caller does not
  // want it.
  return SceneActorCreateOne(a, out ? out : &local);
}

const char* SceneFindActor(Scene* scene, const char* actorName) {
  SceneActor* a = FindActor(scene, actorName);
  // The string belongs to the actor entry and is valid only as long as that entry.
  return a ? a->name : nullptr;
}

const char* SceneFindTrigger(Scene* scene, const char* name) {
  if (!scene || !name) return nullptr;
  for (ListNode* n = scene->triggers.head; n; n = n->next) {
    if (strcmp(static_cast<const char*>(n->data), name) == 0) {
      return static_cast<const char*>(n->data);
    }
  }
  return nullptr;
}

void SceneFindActorInstance(Scene* scene, const char* actorName, uint32_t* outId) {
  if (outId) *outId = 0;
  // "(null)" is the text some printf implementations write for a null string, so it is treated
  // like an empty name.
  if (!scene || !actorName || !outId || !actorName[0] || strcmp(actorName, "(null)") == 0) return;
  // The first live one in id order (ids grow with creation).
  uint32_t* ids = nullptr;
  const int count = HashTableGetIds(&scene->instances, &ids, 0);
  uint32_t best = 0;
  for (int i = 0; i < count; i++) {
    const SceneInstance* rec =
        static_cast<const SceneInstance*>(HashTableGetById(&scene->instances, ids[i], nullptr));
    if (!rec || strcmp(rec->name, actorName) != 0 || !LiveById(rec->id)) continue;
    // The table's order does not matter, as the smallest live id is kept: for 40, 12 and 31, best
    // goes from 40 to 12 and stays there.
    if (!best || rec->id < best) best = rec->id;
  }
  MemFree(ids);
  *outId = best;
}

// Kills one instance, the oldest live one, even if the actor was created several times. Returns 1
// after a kill and -1 when none is alive.
int SceneKillActor(Scene* scene, const char* actorName) {
  uint32_t id = 0;
  SceneFindActorInstance(scene, actorName, &id);
  if (!id) return -1;
  ObjKill(ObjGetById(id));
  return 1;
}

int SceneKillActorsByObjName(Scene* scene, const char* objectName) {
  if (!scene || !objectName) return 0;
  int count = 0;
  for (ListNode* n = scene->actors.head; n; n = n->next) {
    SceneActor* a = static_cast<SceneActor*>(n->data);
    if (strcmp(a->objName, objectName) != 0) continue;
    // Counts matching actor entries, not killed objects, so an entry without a live instance is
    // included in the result.
    count++;
    SceneKillActor(scene, a->name);
  }
  return count;
}

// obj is the object whose resource name is compared, while target is the one killed or sent the
// event. They differ for parts of a display group, where a match acts on the whole group.
static void CountOne(Obj* obj, Obj* target, const char* resName, int* count, int kill,
                     const char* eventName) {
  const char* name = ObjGetDispResName(obj);
  if (!name || strcmp(name, resName) != 0) return;
  (*count)++;
  if (kill) ObjKill(target);
  if (eventName) ObjDoEventActions(target, eventName, nullptr, 0);
}

int SceneCountResInstances(Scene* scene, const char* resName, int* outCount, int kill,
                           const char* eventName) {
  if (outCount) *outCount = 0;
  if (!scene || !resName || !resName[0] || strcmp(resName, "(null)") == 0) return 0;
  int count = 0;
  uint32_t* ids = nullptr;
  // The ids are taken as a separate array before the loop, because a kill or an event action may
  // change the scene while it runs.
  const int n = HashTableGetIds(&scene->instances, &ids, 0);
  for (int i = 0; i < n; i++) {
    Obj* obj = ObjGetById(ids[i]);
    if (!obj || obj->lnk.sub != OBJSUB_DISPRES) continue;
    CountOne(obj, obj, resName, &count, kill, eventName);
    // Only display groups have parts to search. Each matching part counts, so a group with three
    // such parts adds 3, plus 1 if the group's own resource name matches too.
    if (reinterpret_cast<ObjDispRes*>(obj)->kind != DISPRES_KIND_GROUP) continue;
    Obj* folder = ObjFindChildGroup(obj);
    for (Obj* part = folder ? ObjFirstChild(folder) : nullptr; part; part = ObjNextSibling(part)) {
      if (part->lnk.sub == OBJSUB_DISPRES) CountOne(part, obj, resName, &count, kill, eventName);
    }
  }
  MemFree(ids);
  if (outCount) *outCount = count;
  return count;
}

// Goes through the whole scene and logs every missing program instead of stopping at the first.
// The code reflects the last kind of failure: with both kinds present, the -3 from the dispatchers
// replaces the -2 from the actors.
int SceneVerify(Scene* scene) {
  if (!scene) return -1;
  int result = 0;
  for (ListNode* n = scene->actors.head; n; n = n->next) {
    const SceneActor* a = static_cast<const SceneActor*>(n->data);
    // An actor may do without a program, so an empty name passes; the dispatcher check below has
    // no such exception.
    if (!a->progName[0] || ProgramFind(a->progName)) continue;
    GameLog("Scene Verify Failed: scene %s, actor %s, prog %s\n", scene->name, a->name,
            a->progName);
    result = -2;
  }
  for (ListNode* n = scene->dispatchers.head; n; n = n->next) {
    const SceneDispatcher* d = static_cast<const SceneDispatcher*>(n->data);
    if (ProgramFind(d->program)) continue;
    GameLog("Scene Verify Failed: scene %s, trig %s, prog %s\n", scene->name, d->trigger,
            d->program);
    result = -3;
  }
  return result;
}
