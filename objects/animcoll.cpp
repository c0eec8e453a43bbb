// Animation collections: loading the registries at start-up and the picks that read them.
#include "objects/animcoll.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

#include "core/filelookup.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/list.h"
#include "core/mempool.h"
#include "core/random.h"
#include "core/strcopy.h"
#include "core/strutil.h"
#include "datatypes/recordfile.h"
#include "datatypes/rtdtcore.h"
#include "objects/res.h"

namespace {

// An object's draw is kept per list, so one object can hold different positions in different
// lists. AnimListLoadFile allocates the block and FreeAnimList releases it with both containers;
// the registry holds only the pointer.
struct AnimList {
  HashTable draws;  // object id -> drawn index + 1
  List names;
};

// The tables store their values in two ways. gTravelAnims and gDieAnims hold whole collections as
// values, so clearing the table is enough. gAnimLists, gTravelAnimAliases and gHitAnims hold
// pointers to separate blocks, which must be freed entry by entry before the table is cleared.
HashTable gAnimActions, gAnimLists, gTravelAnims, gTravelAnimAliases, gDieAnims, gHitAnims;
// Each flag tells whether its table has been created. Lookups and most loaders test it first, so a
// query before start-up gives null or an error code instead of reading an unset table.
bool gHaveActions, gHaveLists, gHaveTravel, gHaveAliases, gHaveDie, gHaveHit;
Lcg gLcg = {0, 4936, 19774, 1000};

const char kTravelSuffix[] = "_travelanims.txt";
const char kAliasSuffix[] = "_travelanims_list.txt";

void Create(HashTable* t, bool* have) {
  // An existing table keeps its entries, so calling an Init function twice loads on top of what is
  // there. The reloads must therefore lower the flag after clearing to get a new table.
  if (*have) return;
  HashTableCreate(t, HASHTABLE_DEFAULT_BUCKETS, MemAllocAnim, MemFree);
  *have = true;
}

// The file name of a path up to its first '.'.
void NameOf(const char* path, char* out, size_t size) {
  const char* slash = strrchr(path, '/');
  StrCopyN(out, slash ? slash + 1 : path, size);
  if (char* dot = strchr(out, '.')) *dot = 0;
}

// For the registries whose value is itself a pointer: the table returns the address of the stored
// pointer, and this reads it. It must not be used on gTravelAnims or gDieAnims, whose values are
// the collections themselves.
void* StoredPointer(HashTable* t, bool have, const char* name) {
  if (!have || !name) return nullptr;
  void** v = static_cast<void**>(HashTableGet(t, name, nullptr));
  return v ? *v : nullptr;
}

// Every model folder of "MODEL_CONFS" (names that are empty or start with '.' left out): the
// listing's count or its negative code.
int ModelFolders(List* out) {
  ListInit(out);
  const int n = FileAccess_ListFolders("MODEL_CONFS", nullptr, FILEACCESS_RESULT_NAME, out);
  if (n < 0) return n;
  for (ListNode* node = out->head; node;) {
    // The next node is read before the current one may be unlinked and freed.
    ListNode* next = node->next;
    const char* name = static_cast<const char*>(node->data);
    if (!name || !name[0] || name[0] == '.') {
      ListUnlink(out, node);
      ListNodeFree(node);
    }
    node = next;
  }
  // The names dropped above are still counted in n, so it can exceed the number of nodes left.
  // Callers use only its sign and walk the list itself.
  return n;
}

void FreeAnimList(AnimList* l) {
  if (!l) return;
  HashTableClear(&l->draws);
  ListClear(&l->names);
  MemFree(l);
}

// ---- Lists --------------------------------------------------------------------------------------

int LoadListCallback(const char* path, void*) { return AnimListLoadFile(path); }

AnimList* ListNamed(const char* name) {
  return static_cast<AnimList*>(StoredPointer(&gAnimLists, gHaveLists, name));
}

// ---- Collections --------------------------------------------------------------------------------

bool TravelBefore(const TravelAnimEntry& a, const TravelAnimEntry& b) {
  const bool ae = a.name[0] == 0, be = b.name[0] == 0;
  if (ae != be) return be;
  if (ae) return false;
  if (a.angle != b.angle) return a.angle < b.angle;
  if (a.speed != b.speed) return a.speed < b.speed;
  return a.curvature < b.curvature;
}

// An entry without a zone or without an animation is unused: it sorts after the used ones, so
// that the first count entries are exactly those counted.
bool DieBefore(const DieAnimEntry& a, const DieAnimEntry& b) {
  const bool ae = a.zone[0] == 0 || a.anim[0] == 0, be = b.zone[0] == 0 || b.anim[0] == 0;
  if (ae != be) return be;
  if (ae) return false;
  const int z = strncasecmp(a.zone, b.zone, sizeof a.zone);
  if (z != 0) return z < 0;
  if (a.kind != b.kind) return a.kind > b.kind;
  if (a.limit != b.limit) return a.limit > b.limit;
  return a.speed > b.speed;
}

struct ModelWalk {
  const char* model;
  int collections;
};

int TravelFolderCallback(const char* path, void* user) {
  ModelWalk* w = static_cast<ModelWalk*>(user);
  const char* slash = strrchr(path, '/');
  const char* file = slash ? slash + 1 : path;
  char name[64];
  if (const char* at = strstr(file, kAliasSuffix)) {
    // The size includes the terminator, so the name is exactly the part before the suffix:
    // "foo_travelanims_list.txt" has the suffix at 3, size 4, and gives "foo". Longer names are
    // cut to 63 characters.
    StrCopyN(name, file, std::min(sizeof name, static_cast<size_t>(at - file) + 1));
    List lines;
    ListInit(&lines);
    const int n = ListLoadFile(&lines, path, "#", 0);
    if (n < 0) return n;
    for (ListNode* node = lines.head; node; node = node->next) {
      if (node->data) StrTrim(static_cast<char*>(node->data));
    }
    List* old = static_cast<List*>(StoredPointer(&gTravelAnimAliases, gHaveAliases, name));
    if (old) {
      ListClear(old);
      MemFree(old);
    }
    // The list header moves into a block of its own, as the registry needs a pointer that outlives
    // this call. After the assignment keep owns the nodes, so lines must not be cleared on the
    // success path.
    List* keep = static_cast<List*>(MemAllocAnim(sizeof(List)));
    if (!keep) {
      ListClear(&lines);
      return -1;
    }
    *keep = lines;
    HashTableInsert(&gTravelAnimAliases, name, &keep, sizeof keep);
    return 0;
  }
  if (const char* at = strstr(file, kTravelSuffix)) {
    StrCopyN(name, file, std::min(sizeof name, static_cast<size_t>(at - file) + 1));
    const int r = AnimTravelLoad(name, path);
    if (r >= 0) w->collections++;
    return r;
  }
  return 0;  // another file: read, nothing kept
}

int DieFolderCallback(const char* path, void*) { return AnimDieLoad(nullptr, path); }
int HitFileCallback(const char* path, void*) { return AnimHitLoad(nullptr, path); }
int ActionFileCallback(const char* path, void*) { return AnimActionFileLoad(path); }

// The bracket of a value over entries [0, count) sorted by one field.
int Bracket(TravelAnimEntry* e, int count, float TravelAnimEntry::*field, float v, int* lower,
            int* lowerRun, int* upper, int* upperRun) {
  *lower = *upper = -1;
  *lowerRun = *upperRun = 0;
  // The indexes stay at -1 here, so a caller must check the count or the result before using them
  // as offsets.
  if (!e || count <= 0) return -1;
  for (int i = 0; i < count; i++) {
    const float f = e[i].*field;
    // The strict comparison keeps the first of several equal entries, where the run has to start.
    // For angles -1.57, 0, 0, 1.57 and the value 0.5, lower becomes 1 with a run of 2 and upper
    // becomes 3 with a run of 1.
    if (f <= v && (*lower < 0 || f > e[*lower].*field)) *lower = i;
    if (f >= v && (*upper < 0 || f < e[*upper].*field)) *upper = i;
  }
  // A run holds its first entry at least (one whose value is no number equals nothing).
  auto run = [&](int at) {
    int n = 1;
    while (at + n < count && e[at + n].*field == e[at].*field) n++;
    return n;
  };
  // A value that is no number brackets nothing: the first entry stands on both sides.
  if (*lower < 0 && *upper < 0) *lower = 0;
  if (*lower >= 0) *lowerRun = run(*lower);
  if (*upper >= 0) *upperRun = run(*upper);
  // A value outside the entries has a neighbour on one side only, and that one is used for both.
  // The caller thus gets two valid indexes whenever there is at least one entry.
  if (*lower < 0) *lower = *upper, *lowerRun = *upperRun;
  if (*upper < 0) *upper = *lower, *upperRun = *lowerRun;
  return 0;
}

// Returns the first entry of the zone and kind within both limits. If none fits, it gives the last
// one seen, which has the lowest limit of that kind. Null therefore means that the zone has no
// entry of this kind at all, not that the limits were too tight.
DieAnimEntry* DieScan(DieAnimCollection* c, const char* zone, int kind, float speedLimit,
                      float limit) {
  DieAnimEntry* last = nullptr;
  for (int i = 0; i < c->count && i < DIE_ANIM_ENTRIES; i++) {
    DieAnimEntry* e = &c->entries[i];
    if (strncasecmp(e->zone, zone, sizeof e->zone) != 0 || e->kind != kind) continue;
    if (e->limit <= limit && e->speed <= speedLimit) return e;
    last = e;
  }
  return last;
}

}  // namespace

static void AnimFreeAll();

// ---- Start-up -----------------------------------------------------------------------------------

int AnimCheckMirrors() {
#define M(type, member) \
  { #member, static_cast < uint32_t>(offsetof(type, member)) }
  static const RTDTMirrorMember kTravelEntry[] = {
      M(TravelAnimEntry, name),   M(TravelAnimEntry, distance),
      M(TravelAnimEntry, frames), M(TravelAnimEntry, radius),
      M(TravelAnimEntry, speed),  M(TravelAnimEntry, curvature),
      M(TravelAnimEntry, angle),  {}};
  static const RTDTMirrorMember kTravel[] = {M(TravelAnimCollection, name),
                                             M(TravelAnimCollection, count),
                                             M(TravelAnimCollection, entries),
                                             {}};
  static const RTDTMirrorMember kDieEntry[] = {M(DieAnimEntry, zone),
                                               M(DieAnimEntry, anim),
                                               M(DieAnimEntry, limit),
                                               M(DieAnimEntry, distance),
                                               M(DieAnimEntry, frames),
                                               M(DieAnimEntry, speed2),
                                               M(DieAnimEntry, distance2),
                                               M(DieAnimEntry, frames2),
                                               M(DieAnimEntry, speed),
                                               M(DieAnimEntry, top),
                                               M(DieAnimEntry, range),
                                               M(DieAnimEntry, kind),
                                               {}};
  static const RTDTMirrorMember kDie[] = {
      M(DieAnimCollection, count),   M(DieAnimCollection, number),
      M(DieAnimCollection, text),    M(DieAnimCollection, factor),
      M(DieAnimCollection, word120), M(DieAnimCollection, word124),
      M(DieAnimCollection, word128), M(DieAnimCollection, word212),
      M(DieAnimCollection, entries), {}};
#undef M
  static const RTDTMirrorType kTypes[] = {
      {"TravelAnimEntry", sizeof(TravelAnimEntry), kTravelEntry},
      {"TravelAnimCollection", sizeof(TravelAnimCollection), kTravel},
      {"DieAnimEntry", sizeof(DieAnimEntry), kDieEntry},
      {"DieAnimCollection", sizeof(DieAnimCollection), kDie},
  };
  return CoreRTDT_CheckMirrors(kTypes, int(sizeof kTypes / sizeof kTypes[0]), 1);
}

int AnimInit() {
  // Clearing first also lowers all the flags, so the Create calls below build new tables and a
  // repeated start-up does not mix old and new entries.
  AnimFreeAll();
  // A layout mismatch stops start-up before any record is read into the structs.
  if (AnimCheckMirrors() != 0) return -1;
  int r = AnimListsLoad();
  if (r < 0) return r;
  // The tables must exist before their files are loaded: AnimTravelLoad, AnimDieLoad and
  // AnimHitLoad return -1 while the flag is down.
  Create(&gTravelAnims, &gHaveTravel);
  Create(&gTravelAnimAliases, &gHaveAliases);
  r = AnimTravelLoadAll();
  if (r < 0) return r;
  Create(&gDieAnims, &gHaveDie);
  r = AnimDieLoadAll();
  if (r < 0) return r;
  Create(&gHitAnims, &gHaveHit);
  r = AnimHitLoadAll();
  if (r < 0) return r;
  // Missing action texts do not stop start-up, unlike the other registries: the failure is logged
  // and AnimInit still returns 0.
  if (AnimActionsLoad() < 0) {
    GameLog("Failed to load ani action file in '%s'\n", "ANIACTION");
  }
  return 0;
}

// ---- Lists --------------------------------------------------------------------------------------

int AnimListsLoad() {
  LcgInit(&gLcg);
  // The constants are set after LcgInit, so the draws use these values whatever it leaves in the
  // generator.
  gLcg.multiplier = 4936;
  gLcg.increment = 19774;
  gLcg.modulus = 1000;
  Create(&gAnimLists, &gHaveLists);
  int last = 0;
  int r =
      FileAccess_WalkFiles("ANIMLIST", nullptr, FILEACCESS_RESULT_PATH, LoadListCallback, nullptr);
  // A failed walk is remembered and the loading goes on, so one bad folder does not cost the other
  // models their lists. The last failure is returned, or 0.
  if (r < 0) last = r;
  List models;
  const int n = ModelFolders(&models);
  if (n < 0) return n;
  for (ListNode* m = models.head; m; m = m->next) {
    char sub[FILEACCESS_PATH_MAX];
    snprintf(sub, sizeof sub, "%s/animlists", static_cast<const char*>(m->data));
    r = FileAccess_WalkFiles("MODEL_CONFS", sub, FILEACCESS_RESULT_PATH, LoadListCallback, nullptr);
    if (r < 0) last = r;
  }
  ListClear(&models);
  return last;
}

int AnimListLoadFile(const char* path) {
  if (!path || !gHaveLists) return -1;
  AnimList* l = static_cast<AnimList*>(MemAllocAnim(sizeof(AnimList)));
  if (!l) return -1;
  memset(static_cast<void*>(l), 0, sizeof *l);
  ListInit(&l->names);
  const int n = ListLoadFile(&l->names, path, "#", 0);
  if (n < 0) {
    ListClear(&l->names);
    MemFree(l);
    return n;
  }
  for (ListNode* node = l->names.head; node; node = node->next) {
    if (node->data) StrTrim(static_cast<char*>(node->data));
  }
  HashTableCreate(&l->draws, 32, MemAllocAnim, MemFree);
  char name[64];
  NameOf(path, name, sizeof name);
  // Files with the same base name share one key, and the later one wins; the model folders are
  // read after the common folder, so a model's list replaces a common one. The old block is freed
  // here because the registry stores only its address, and the insert must follow at once to
  // overwrite that address.
  FreeAnimList(ListNamed(name));
  HashTableInsert(&gAnimLists, name, &l, sizeof l);
  return 0;
}

const char* AnimListDraw(uint32_t objectId, const char* name) {
  AnimList* l = ListNamed(name);
  if (!l || l->names.count <= 0) return nullptr;
  const int n = l->names.count;
  int index = 0;
  if (n > 1) {
    // The stored number is index + 1, so 0 or less never counts as a draw. A number above n is
    // ignored too, and the generator then supplies the previous position.
    int32_t* stored = static_cast<int32_t*>(HashTableGetById(&l->draws, objectId, nullptr));
    const int previous = stored && *stored > 0 && *stored <= n
                             ? *stored - 1
                             : static_cast<int>(LcgInt(&gLcg, static_cast<uint32_t>(n)));
    // The step runs from 1 to n - 1, so an object never gets the same index twice in a row. With n
    // = 4 and previous = 2 the steps 1, 2, 3 give 3, 0, 1. A list of one name skips this, as n - 1
    // would be a division by zero.
    index = (previous + 1 + rand() % (n - 1)) % n;
    const int32_t value = index + 1;
    HashTableInsertById(&l->draws, objectId, &value, sizeof value);
  }
  return ListStringAt(&l->names, index);
}

ResNode* AnimListPick(uint32_t objectId, const char* name) {
  if (!name || !name[0]) return nullptr;
  const char* drawn = AnimListDraw(objectId, name);
  // A name without a list, or with an empty one, is looked up as a group directly, so callers can
  // pass either a list name or a group name.
  return ResFind(nullptr, drawn ? drawn : name, RESSUB_GROUP, nullptr);
}

namespace {
// Forgets which index each object drew last but keeps the names. The next draw of an object starts
// from the generator again.
int ResetDraws(HashEntry* e, void*) {
  AnimList* l = *static_cast<AnimList**>(e->value);
  HashTableClear(&l->draws);
  HashTableCreate(&l->draws, 32, MemAllocAnim, MemFree);
  return 0;
}
int FreeListEntry(HashEntry* e, void*) {
  FreeAnimList(*static_cast<AnimList**>(e->value));
  return 0;
}
int FreeAliasEntry(HashEntry* e, void*) {
  List* l = *static_cast<List**>(e->value);
  ListClear(l);
  MemFree(l);
  return 0;
}
int FreeHitEntry(HashEntry* e, void*) {
  HashTable* t = *static_cast<HashTable**>(e->value);
  HashTableClear(t);
  MemFree(t);
  return 0;
}
}  // namespace

// Empties every registry (a second start-up reads the files afresh).
static void AnimFreeAll() {
  // The lists go through their own function, which lowers gHaveLists itself; the other flags are
  // lowered together at the end.
  AnimListsFree();
  if (gHaveAliases) {
    HashTableForEach(&gTravelAnimAliases, FreeAliasEntry, nullptr);
    HashTableClear(&gTravelAnimAliases);
  }
  if (gHaveTravel) HashTableClear(&gTravelAnims);
  if (gHaveDie) HashTableClear(&gDieAnims);
  if (gHaveHit) {
    HashTableForEach(&gHitAnims, FreeHitEntry, nullptr);
    HashTableClear(&gHitAnims);
  }
  if (gHaveActions) HashTableClear(&gAnimActions);
  gHaveAliases = gHaveTravel = gHaveDie = gHaveHit = gHaveActions = false;
}

int AnimListReset() {
  if (!gHaveLists) return 0;
  HashTableForEach(&gAnimLists, ResetDraws, nullptr);
  return 0;
}

void AnimListSeed(uint32_t seed) { LcgSeed(&gLcg, seed); }

void AnimListsFree() {
  if (!gHaveLists) return;
  HashTableForEach(&gAnimLists, FreeListEntry, nullptr);
  HashTableClear(&gAnimLists);
  // With the flag down AnimListLoadFile refuses files until AnimListsLoad has created the table
  // again.
  gHaveLists = false;
}

int AnimListsReload() {
  AnimListsFree();
  return AnimListsLoad();
}

// ---- Collections --------------------------------------------------------------------------------

int AnimTravelLoad(const char* name, const char* path) {
  if (!path || !gHaveTravel) return -1;
  TravelAnimCollection* c =
      static_cast<TravelAnimCollection*>(MemAllocAnim(sizeof(TravelAnimCollection)));
  if (!c) return -1;
  memset(static_cast<void*>(c), 0, sizeof *c);
  // The record is read into a zeroed block, so members the file does not set stay 0. The defaults
  // below rely on that, for example frames of 0.
  const int r = FileAccess_LoadRecord("TRAVEL_ANIM", path, "TravelAnimCollection", c, sizeof *c);
  if (r < 0) {
    MemFree(c);
    return r;
  }
  char own[64];
  if (!name) NameOf(path, own, sizeof own);
  StrCopyN(c->name, name ? name : own, sizeof c->name);
  int count = 0;
  for (TravelAnimEntry& e : c->entries) {
    e.name[sizeof e.name - 1] = 0;
    if (!e.name[0]) continue;
    // This prevents a division by zero in the speed. With distance 480 and no frames given, the
    // speed is 480 / (30 * 16) = 1.
    if (e.frames == 0.0f) e.frames = 30.0f;
    e.speed = e.distance / (e.frames * 16.0f);
    // A radius of 0 means no turn and gives curvature 0. Otherwise a smaller radius gives a larger
    // curvature: 2 gives 0.5 and 0.5 gives 2.
    e.curvature = e.radius != 0.0f ? 1.0f / e.radius : 0.0f;
    // The file holds degrees and the collection keeps radians, so 90 becomes about 1.571.
    // AnimTravelPick compares its angle with this field directly, so it must be given radians.
    e.angle = e.angle * static_cast<float>(M_PI) / 180.0f;
    // The picks sort and bracket by these: an entry whose values are no numbers is left out.
    if (!isfinite(e.speed) || !isfinite(e.curvature) || !isfinite(e.angle)) {
      GameLog(
          "AnimTravelLoad(): %s: the entry \"%s\" is left out (its angle, speed or turn is no "
          "number)\n",
          path, e.name);
      // An empty name marks the entry as unused: it is not counted, and TravelBefore moves it
      // behind the used ones.
      e.name[0] = 0;
      continue;
    }
    count++;
  }
  c->count = count;
  std::stable_sort(c->entries, c->entries + TRAVEL_ANIM_ENTRIES, TravelBefore);
  // The table keeps its own copy of the collection, so the working block is freed right after. The
  // key is c->name, hence a name too long for that field is registered in its cut form.
  HashTableInsert(&gTravelAnims, c->name, c, sizeof *c);
  MemFree(c);
  return 0;
}

int AnimDieLoad(const char* name, const char* path) {
  if (!path || !gHaveDie) return -1;
  DieAnimCollection* c = static_cast<DieAnimCollection*>(MemAllocAnim(sizeof(DieAnimCollection)));
  if (!c) return -1;
  memset(static_cast<void*>(c), 0, sizeof *c);
  const int r = FileAccess_LoadRecord("DIE_ANIM", path, "DieAnimCollection", c, sizeof *c);
  if (r < 0) {
    MemFree(c);
    return r;
  }
  char own[64];
  if (!name) NameOf(path, own, sizeof own);
  int count = 0;
  for (DieAnimEntry& e : c->entries) {
    e.zone[sizeof e.zone - 1] = 0;
    e.anim[sizeof e.anim - 1] = 0;
    if (!e.zone[0] || !e.anim[0]) continue;
    count++;
    if (e.frames == 0.0f) e.frames = 30.0f;
    if (e.frames2 == 0.0f) e.frames2 = 30.0f;
    e.speed = e.distance / (e.frames * 16.0f);
    e.speed2 = e.distance2 / (e.frames2 * 16.0f);
    // The range is what remains of top above the entry's speed: top 3 with distance 480 over 30
    // frames has speed 1 and range 2.
    e.range = e.top - e.speed;
  }
  c->count = count;
  std::stable_sort(c->entries, c->entries + DIE_ANIM_ENTRIES, DieBefore);
  // Without a given name the key is the file name up to its first dot, so "foo_dieanims.txt" from
  // a dieanims folder is registered as "foo_dieanims". The single file that AnimDieLoadAll finds
  // in the model's folder is registered under the model's name.
  HashTableInsert(&gDieAnims, name ? name : own, c, sizeof *c);
  MemFree(c);
  return 0;
}

int AnimHitLoad(const char* name, const char* path) {
  if (!path || !gHaveHit) return -1;
  HashTable* t = static_cast<HashTable*>(MemAllocAnim(sizeof(HashTable)));
  if (!t) return -1;
  HashTableCreate(t, HASHTABLE_DEFAULT_BUCKETS, MemAllocAnim, MemFree);
  const int r = FileAccess_LoadHashTable("HIT_ANIM", path, t, MemAllocAnim, MemFree);
  if (r < 0) {
    HashTableClear(t);
    MemFree(t);
    return r;
  }
  char own[64];
  if (!name) NameOf(path, own, sizeof own);
  const char* key = name ? name : own;
  // The registry holds only the table's address, so an earlier table of this name is emptied and
  // freed before the new address is stored. This happens after the file was read, so a failed load
  // leaves the old table in use.
  if (HashTable* old = static_cast<HashTable*>(StoredPointer(&gHitAnims, gHaveHit, key))) {
    HashTableClear(old);
    MemFree(old);
  }
  HashTableInsert(&gHitAnims, key, &t, sizeof t);
  return 0;
}

int AnimActionFileLoad(const char* path) {
  if (!path) return -1;
  // All action files go into this one table, which is created by the first of them.
  // AnimActionsLoad therefore needs no Create of its own.
  Create(&gAnimActions, &gHaveActions);
  return FileAccess_LoadHashTable("ANIACTION", path, &gAnimActions, MemAllocAniAction, MemFree);
}

int AnimTravelLoadAll() {
  int last = FileAccess_WalkFiles(
      "TRAVEL_ANIM", nullptr, FILEACCESS_RESULT_PATH,
      [](const char* path, void*) { return AnimTravelLoad(nullptr, path); }, nullptr);
  if (last > 0) last = 0;
  List models;
  const int n = ModelFolders(&models);
  if (n < 0) return n;
  for (ListNode* m = models.head; m; m = m->next) {
    const char* model = static_cast<const char*>(m->data);
    char sub[FILEACCESS_PATH_MAX], file[FILEACCESS_PATH_MAX], path[FILEACCESS_PATH_MAX];
    snprintf(sub, sizeof sub, "%s/travel_anims", model);
    ModelWalk w = {model, 0};
    const int read =
        FileAccess_WalkFiles("MODEL_CONFS", sub, FILEACCESS_RESULT_PATH, TravelFolderCallback, &w);
    // The model's single file is only a fallback: it is tried when the walk of the travel_anims
    // folder returned nothing or failed. Its own load result does not change the return value.
    if (read > 0) continue;
    snprintf(file, sizeof file, "%s%s", model, kTravelSuffix);
    if (FileAccess_FindFile("MODEL_CONFS", model, file, path, sizeof path) == 0) {
      AnimTravelLoad(model, path);
    }
  }
  ListClear(&models);
  return last;
}

int AnimDieLoadAll() {
  List models;
  const int n = ModelFolders(&models);
  if (n < 0) return n;
  for (ListNode* m = models.head; m; m = m->next) {
    const char* model = static_cast<const char*>(m->data);
    char sub[FILEACCESS_PATH_MAX], file[FILEACCESS_PATH_MAX], path[FILEACCESS_PATH_MAX];
    snprintf(sub, sizeof sub, "%s/dieanims", model);
    const int read = FileAccess_WalkFiles("MODEL_CONFS", sub, FILEACCESS_RESULT_PATH,
                                          DieFolderCallback, nullptr);
    if (read > 0) continue;
    snprintf(file, sizeof file, "%s_dieanims.txt", model);
    if (FileAccess_FindFile("MODEL_CONFS", model, file, path, sizeof path) == 0) {
      AnimDieLoad(model, path);
    }
  }
  ListClear(&models);
  return 0;
}

int AnimHitLoadAll() {
  int last =
      FileAccess_WalkFiles("HIT_ANIM", nullptr, FILEACCESS_RESULT_PATH, HitFileCallback, nullptr);
  if (last > 0) last = 0;
  List models;
  const int n = ModelFolders(&models);
  if (n < 0) return n;
  for (ListNode* m = models.head; m; m = m->next) {
    const char* model = static_cast<const char*>(m->data);
    char file[FILEACCESS_PATH_MAX], path[FILEACCESS_PATH_MAX];
    snprintf(file, sizeof file, "%s_hitanims.txt", model);
    if (FileAccess_FindFile("MODEL_CONFS", model, file, path, sizeof path) == 0) {
      AnimHitLoad(model, path);
    }
  }
  ListClear(&models);
  return last;
}

// ---- Picks and queries --------------------------------------------------------------------------

TravelAnimCollection* AnimTravelCollectionGet(const char* name) {
  if (!name || !gHaveTravel) return nullptr;
  if (List* aliases = static_cast<List*>(StoredPointer(&gTravelAnimAliases, gHaveAliases, name))) {
    // The choice is made anew on each call, so two calls with one name can return different
    // collections; keep the pointer if the same one is needed again. The chosen name is looked up
    // only among the collections, so aliases do not chain. An alias list also hides a collection
    // of the same name unless it is empty.
    if (aliases->count > 0) name = ListStringAt(aliases, rand() % aliases->count);
  }
  if (!name) return nullptr;
  return static_cast<TravelAnimCollection*>(HashTableGet(&gTravelAnims, name, nullptr));
}

int AnimTravelBracketAngle(TravelAnimEntry* e, int count, float value, int* lower, int* lowerRun,
                           int* upper, int* upperRun) {
  return Bracket(e, count, &TravelAnimEntry::angle, value, lower, lowerRun, upper, upperRun);
}
// The runs are complete only if the entries share one angle, like a run from
// AnimTravelBracketAngle. Over a whole collection equal speeds can lie apart, and the run would
// end at the first gap.
int AnimTravelBracketSpeed(TravelAnimEntry* e, int count, float value, int* lower, int* lowerRun,
                           int* upper, int* upperRun) {
  return Bracket(e, count, &TravelAnimEntry::speed, value, lower, lowerRun, upper, upperRun);
}
// For the same reason this needs entries that share both angle and speed.
int AnimTravelBracketCurvature(TravelAnimEntry* e, int count, float value, int* lower,
                               int* lowerRun, int* upper, int* upperRun) {
  return Bracket(e, count, &TravelAnimEntry::curvature, value, lower, lowerRun, upper, upperRun);
}

// Finds the eight corners around the wanted angle, speed and curvature, each bracket searching
// only the run found by the one before. The index is 4 for the upper angle, plus 2 for the upper
// speed, plus 1 for the upper curvature: out[5] has the upper angle, lower speed and upper
// curvature. Corners can repeat the same entry. The pointers lead into c and last only as long as
// it does.
int AnimTravelPick(TravelAnimCollection* c, float angle, float speed, float curvature,
                   TravelAnimEntry* out[8]) {
  if (!out) return -1;
  for (int i = 0; i < 8; i++) out[i] = nullptr;
  // A collection without used entries has nothing to bracket: eight nulls.
  if (!c || c->count <= 0) return -1;
  const int count = std::min(c->count, static_cast<int32_t>(TRAVEL_ANIM_ENTRIES));
  TravelAnimEntry* e = c->entries;
  int a[2], an[2];
  AnimTravelBracketAngle(e, count, angle, &a[0], &an[0], &a[1], &an[1]);
  for (int i = 0; i < 2; i++) {
    TravelAnimEntry* runA = e + a[i];
    int b[2], bn[2];
    AnimTravelBracketSpeed(runA, an[i], speed, &b[0], &bn[0], &b[1], &bn[1]);
    for (int k = 0; k < 2; k++) {
      TravelAnimEntry* runB = runA + b[k];
      int lo, loN, hi, hiN;
      AnimTravelBracketCurvature(runB, bn[k], curvature, &lo, &loN, &hi, &hiN);
      out[i * 4 + k * 2] = runB + lo;
      out[i * 4 + k * 2 + 1] = runB + hi;
    }
  }
  return 0;
}

DieAnimCollection* AnimDieGet(const char* name) {
  if (!name || !gHaveDie) return nullptr;
  return static_cast<DieAnimCollection*>(HashTableGet(&gDieAnims, name, nullptr));
}

const char* AnimDiePick(const char* name, const char* zone, int kind, float speedLimit, float limit,
                        DieAnimEntry** outEntry) {
  if (outEntry) *outEntry = nullptr;
  DieAnimCollection* c = AnimDieGet(name);
  if (!c || !zone) return nullptr;
  char text[64];
  StrCopyN(text, zone, sizeof text);
  char* cut = strstr(text, "col_ez");
  if (!cut) cut = strstr(text, "col_hd");
  // The zone is cut after "col", so "col_hd_left" is searched as "col". The cut is made in a local
  // copy; the caller's text stays unchanged.
  if (cut) cut[3] = 0;
  DieAnimEntry* e = DieScan(c, text, kind, speedLimit, limit);
  // The "*" entries stand in only when the zone has none of this kind, since DieScan otherwise
  // always returns an entry. They are searched with the same kind and limits.
  if (!e && strcmp(text, "*") != 0) e = DieScan(c, "*", kind, speedLimit, limit);
  if (!e) return nullptr;
  if (outEntry) *outEntry = e;
  // The text lies inside the registered collection, so it must not be kept across a reload of the
  // die animations.
  return e->anim;
}

const char* AnimDieGetText(const char* name) {
  DieAnimCollection* c = AnimDieGet(name);
  return c ? c->text : nullptr;
}

float AnimDieGetFactor(const char* name) {
  DieAnimCollection* c = AnimDieGet(name);
  // An unknown name gives -1 here, while AnimDieGetHeader sets the factor to 1 and reports the
  // miss through its result.
  return c ? c->factor : -1.0f;
}

int AnimDieGetNumber(const char* name) {
  DieAnimCollection* c = AnimDieGet(name);
  return c ? c->number : -1;
}

int AnimDieGetHeader(const char* name, const char** text, float* factor, uint32_t* word120,
                     uint32_t* word124, uint32_t* word128, int32_t* word212) {
  // The outputs get their defaults before the lookup, so they are set even when -1 is returned.
  // Each pointer may be null if the value is not wanted.
  if (text) *text = nullptr;
  if (factor) *factor = 1.0f;
  if (word120) *word120 = 0;
  if (word124) *word124 = 0;
  if (word128) *word128 = 0;
  if (word212) *word212 = 0;
  DieAnimCollection* c = AnimDieGet(name);
  if (!c) return -1;
  if (text) *text = c->text;
  if (factor) *factor = c->factor;
  if (word120) *word120 = c->word120;
  if (word124) *word124 = c->word124;
  if (word128) *word128 = c->word128;
  if (word212) *word212 = c->word212;
  return 0;
}

const char* AnimHitGet(const char* name, const char* key) {
  HashTable* t = static_cast<HashTable*>(StoredPointer(&gHitAnims, gHaveHit, name));
  if (!t || !key) return nullptr;
  const char* v = HashTableGetString(t, key);
  // The "*" key is the default within this table only; a name without a table gives null.
  return v ? v : HashTableGetString(t, "*");
}

const char* AnimActionText(const char* key) {
  if (!gHaveActions || !key) return nullptr;
  return HashTableGetString(&gAnimActions, key);
}

// ---- Reloads ------------------------------------------------------------------------------------

int AnimTravelInit() {
  Create(&gTravelAnims, &gHaveTravel);
  Create(&gTravelAnimAliases, &gHaveAliases);
  return AnimTravelLoadAll();
}
int AnimTravelReload() {
  if (gHaveAliases) {
    HashTableForEach(&gTravelAnimAliases, FreeAliasEntry, nullptr);
    HashTableClear(&gTravelAnimAliases);
  }
  // Clearing the table ends the life of its collections, so pointers from AnimTravelCollectionGet
  // or AnimTravelPick must be fetched again after a reload.
  if (gHaveTravel) HashTableClear(&gTravelAnims);
  gHaveTravel = gHaveAliases = false;
  return AnimTravelInit();
}
int AnimDieInit() {
  Create(&gDieAnims, &gHaveDie);
  return AnimDieLoadAll();
}
int AnimDieReload() {
  if (gHaveDie) HashTableClear(&gDieAnims);
  gHaveDie = false;
  return AnimDieInit();
}
int AnimHitInit() {
  Create(&gHitAnims, &gHaveHit);
  return AnimHitLoadAll();
}
int AnimHitReload() {
  if (gHaveHit) {
    // The inner tables are freed first, because their addresses are lost once the registry is
    // cleared.
    HashTableForEach(&gHitAnims, FreeHitEntry, nullptr);
    HashTableClear(&gHitAnims);
  }
  gHaveHit = false;
  return AnimHitInit();
}
int AnimActionsLoad() {
  return FileAccess_WalkFiles("ANIACTION", nullptr, FILEACCESS_RESULT_PATH, ActionFileCallback,
                              nullptr);
}
int AnimActionsReload() {
  if (gHaveActions) HashTableClear(&gAnimActions);
  gHaveActions = false;
  return AnimActionsLoad();
}
int AnimReloadAll() {
  int r = AnimActionsReload();
  const int t = AnimTravelReload();
  const int h = AnimHitReload();
  const int d = AnimDieReload();
  const int l = AnimListsReload();
  // All five reloads run even if one fails. The last negative code in this list wins over the
  // earlier ones, and over that of the actions: actions -2, hits -5 and lists -1 give -1. A
  // positive result from the actions is returned as 0.
  for (int x : {t, h, d, l}) {
    if (x < 0) r = x;
  }
  return r < 0 ? r : 0;
}
