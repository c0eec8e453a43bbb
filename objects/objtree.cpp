#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "core/alloc.h"
#include "core/gamelog.h"
#include "core/hashtable2d.h"
#include "core/strcopy.h"
#include "stores/sys.h"
#include "datatypes/programlist.h"
#include "objects/obj_lib.h"
#include "objects/objcolact.h"
#include "objects/objiter.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/ground.h"
#include "objects/res.h"
#include "objects/scenemgr.h"

ObjState gObj;
std::mutex gObjGroundLock;

static ObjRenderServices gRender;
ObjRenderServices* ObjGetRenderServices() { return &gRender; }

// ---- The id table ------------------------------------------------------------------------------

// The object lock: worker jobs look objects up by id too, so every lookup and change of the id
// table holds it. Taken by trying, a short spin, then 1 ms sleeps while it is busy.
static std::atomic<int> gObjLock;

namespace {
struct IdLock {
  IdLock() {
    if (!gObjLock.exchange(1, std::memory_order_acquire)) return;
    for (int i = 0; i < 200; ++i) {
      __builtin_ia32_pause();
      if (!gObjLock.exchange(1, std::memory_order_acquire)) return;
    }
    while (gObjLock.exchange(1, std::memory_order_acquire)) SleepMs(1);
  }
  ~IdLock() { gObjLock.store(0, std::memory_order_release); }
};
}  // namespace

constexpr uint32_t kIdMapFirstBits = 13;  // 8192 slots

// Ids are handed out in sequence, so the objects made (and freed) together have neighbouring
// ids: each run of 64 ids keeps its slots side by side (16 cache lines that creation and freeing
// walk in order, where a scattering hash costs a cache miss per object once the map outgrows the
// caches), and the runs are spread over the map by their number, so that a long-lived run does
// not lie across the path of the ids after it.
// Collisions are settled the Robin Hood way (an entry further from its home takes the slot of
// one nearer to its own), so that a removal moves back only the displaced entries after it and
// stops at the first one in its home slot: removing an object from a run of neighbours is
// not a walk over the rest of the run.
constexpr uint32_t kIdRunBits = 6;
static_assert(kIdMapFirstBits > kIdRunBits, "a map holds more than one run");
static uint32_t IdHome(uint32_t id, uint32_t bits) {
  const uint32_t run = ((id >> kIdRunBits) * 2654435761u) >> (32 - (bits - kIdRunBits));
  return (run << kIdRunBits) | (id & ((1u << kIdRunBits) - 1));
}

// How far slot `at` lies after the home of the id it holds.
static uint32_t IdDistance(const ObjIdMap& map, uint32_t at) {
  return (at - IdHome(map.slots[at].id, map.bits)) & ((1u << map.bits) - 1);
}

static ObjIdSlot* IdProbe(const ObjIdMap& map, uint32_t id) {
  if (!map.slots || id == 0) return nullptr;
  const uint32_t mask = (1u << map.bits) - 1;
  for (uint32_t i = IdHome(id, map.bits), d = 0;; i = (i + 1) & mask, ++d) {
    ObjIdSlot* slot = &map.slots[i];
    if (slot->id == id) return slot;
    // An entry nearer to its home than the id would be to its own: the id is not held.
    if (slot->id == 0 || IdDistance(map, i) < d) return nullptr;
  }
}

// Stores an entry whose id the map does not hold (there is a free slot).
static void IdPlace(ObjIdMap* map, ObjIdSlot entry) {
  const uint32_t mask = (1u << map->bits) - 1;
  for (uint32_t i = IdHome(entry.id, map->bits), d = 0;; i = (i + 1) & mask, ++d) {
    ObjIdSlot* slot = &map->slots[i];
    if (slot->id == 0) {
      *slot = entry;
      return;
    }
    const uint32_t held = IdDistance(*map, i);
    if (held < d) {
      ObjIdSlot moved = *slot;
      *slot = entry;
      entry = moved;
      d = held;
    }
  }
}

// The slots are one array that grows with the number of objects, beyond the largest block the
// pools hold: it comes from the heap.
static bool IdMapMake(ObjIdMap* map, uint32_t bits) {
  ObjIdSlot* slots = static_cast<ObjIdSlot*>(calloc(size_t{1} << bits, sizeof(ObjIdSlot)));
  if (!slots) return false;
  ObjIdMap made = {slots, bits, 0};
  if (map->slots) {
    for (uint32_t i = 0; i < (1u << map->bits); ++i) {
      const ObjIdSlot& old = map->slots[i];
      if (old.id == 0) continue;
      IdPlace(&made, old);
      ++made.live;
    }
    free(map->slots);
  }
  *map = made;
  return true;
}

static void IdMapFree(ObjIdMap* map) {
  free(map->slots);
  *map = ObjIdMap{nullptr, 0, 0};
}

// Objects are mostly made, and freed, in the order of their ids: the slot of the id a few places
// on is most likely one of the next looked at. Fetching it now hides the wait for memory once
// the map has outgrown the processor's caches (a run's slots lie side by side, but the next
// run's lie elsewhere).
enum { kIdFetchAhead = 8 };
static void IdFetchAhead(const ObjIdMap& map, uint32_t id) {
  __builtin_prefetch(&map.slots[IdHome(id + kIdFetchAhead, map.bits)], 1, 3);
}

static bool IdMapInsert(ObjIdMap* map, uint32_t id, Obj* obj) {
  if (!map->slots) return false;
  IdFetchAhead(*map, id);
  if (ObjIdSlot* slot = IdProbe(*map, id)) {
    slot->obj = obj;
    return true;
  }
  // At most half full.
  if ((map->live + 1) * 2 > (1u << map->bits) && !IdMapMake(map, map->bits + 1)) return false;
  IdPlace(map, ObjIdSlot{id, obj});
  ++map->live;
  return true;
}

// Removes the entry and moves the displaced entries after it back by one, up to the first free
// slot or entry in its home slot.
static void IdMapRemove(ObjIdMap* map, uint32_t id) {
  ObjIdSlot* slot = IdProbe(*map, id);
  if (!slot) return;
  IdFetchAhead(*map, id);
  const uint32_t mask = (1u << map->bits) - 1;
  uint32_t hole = static_cast<uint32_t>(slot - map->slots);
  --map->live;
  for (uint32_t j = (hole + 1) & mask; map->slots[j].id != 0 && IdDistance(*map, j) != 0;
       j = (j + 1) & mask) {
    map->slots[hole] = map->slots[j];
    hole = j;
  }
  map->slots[hole] = ObjIdSlot{0, nullptr};
}

static bool ListEmpty(const IListNode* head) { return head->next == head; }

// ---- Tree access -------------------------------------------------------------------------------

Obj* ObjFirstChild(Obj* obj) {
  if (!obj || !(obj->lnk.flags & OBJ_FLAG_HAS_CHILDREN)) return nullptr;
  IListNode* first = ObjChildList(obj)->next;
  return first->type != OBJ_NODE_LIST_HEAD ? ObjFromNode(first) : nullptr;
}

Obj* ObjNextSibling(Obj* obj) {
  if (!obj) return nullptr;
  IListNode* next = obj->lnk.next;
  return next && next != &obj->lnk && next->type != OBJ_NODE_LIST_HEAD ? ObjFromNode(next)
                                                                       : nullptr;
}

void ObjAppendChild(Obj* parent, Obj* obj) { IListAppend(ObjChildList(parent), &obj->lnk); }

void* ObjBody(Obj* obj) { return obj + 1; }

// ---- Lifecycle ---------------------------------------------------------------------------------

static void ResetLists() {
  IListInit(&gObj.mainRoot);
  IListInit(&gObj.detachedRoot);
  gObj.rootLists[0] = &gObj.mainRoot;
  gObj.rootLists[1] = &gObj.detachedRoot;
  IListInit(&gObj.killed);
  // Handles into freed objects go with them.
  gObj.insertPoint = nullptr;
  gObj.dispatchers = nullptr;
  gObj.colas = nullptr;
  gObj.phys2dJoints = 0;
  gObj.phys3dJoints = 0;
  memset(gObj.lightGroups, 0, sizeof gObj.lightGroups);
  gObj.lightGroupFirstId = 0;
  gObj.lightGroupsHeld = 0;
  memset(gObj.camSlots, 0, sizeof gObj.camSlots);
}

int ObjInit() {
  memset(&gObj, 0, sizeof gObj);
  gObjLock.store(0);
  if (MutexInit(&gObj.freeMutex) != 0) return -2;
  gObj.mutexesMade = 1;
  ResetLists();
  ListInit(&gObj.groundCols);
  ListSetAllocator(&gObj.groundCols, MemAllocObj, MemFree);
  HashTableCreate(&gObj.attachPairs, 0, MemAllocObj, MemFree);
  ObjColActReset();
  return 0;
}

static void FreeEveryObject() {
  for (IListNode* root : gObj.rootLists) {
    if (root) ObjFreeList(root);
  }
  ObjFreeList(&gObj.killed);
}

int ObjReset(int) {
  if (!gObj.mutexesMade) return -1;
  if (gObj.initialised) {
    gObj.initialised = 0;
    FreeEveryObject();
  }
  ResetLists();
  {
    IdLock lock;
    IdMapFree(&gObj.ids);
    if (!IdMapMake(&gObj.ids, kIdMapFirstBits)) return -1;
  }
  gObj.initialised = 1;
  return 0;
}

void ObjFreeAll() {
  FreeEveryObject();
  ResetLists();
}

int ObjShutdown() {
  if (!gObj.mutexesMade) return 0;
  if (gObj.initialised) {
    gObj.initialised = 0;
    ObjFreeAll();
  }
  {
    IdLock lock;
    IdMapFree(&gObj.ids);
  }
  HashTable2DClear(&gObj.attachPairs);
  ListClear(&gObj.groundCols);
  ObjUpdateTrailFree();
  gObj.mutexesMade = 0;
  return MutexDestroy(&gObj.freeMutex);
}

// ---- Creation ----------------------------------------------------------------------------------

static uint32_t NextId() {
  gObj.idCounter = gObj.idCounter == 0xFFFFFFFFu ? static_cast<uint32_t>(OBJ_FIRST_REUSED_ID)
                                                 : gObj.idCounter + 1;
  return gObj.idCounter;
}

// The block: the child-list head, then the record.
static Obj* MakeObject(int sub, size_t recordSize, bool keepBody) {
  const size_t total = sizeof(IListNode) + recordSize;
  char* block = static_cast<char*>(MemAllocObj(total));
  if (!block) {
    GameLogLockup(OBJ_LOCKUP_NO_MEMORY);
    return nullptr;
  }
  const uint32_t id = NextId();
  const size_t header = sizeof(IListNode) + sizeof(Obj);
  memset(block, 0, header);
  IListNode* head = reinterpret_cast<IListNode*>(block);
  IListInit(head);
  Obj* obj = reinterpret_cast<Obj*>(head + 1);
  obj->lnk.next = &obj->lnk;
  obj->lnk.prev = &obj->lnk;
  obj->lnk.type = OBJ_NODE_OBJECT;
  obj->lnk.sub = static_cast<uint8_t>(sub);
  obj->lnk.flags = static_cast<uint16_t>((SysGetState()->newObjectFlags & OBJ_FLAG_TAG_MASK) |
                                         OBJ_FLAG_HAS_CHILDREN);
  obj->oid = id;
  bool stored;
  {
    IdLock lock;
    stored = IdMapInsert(&gObj.ids, id, obj);
  }
  if (!stored) {
    GameLogLockup(OBJ_LOCKUP_NO_MEMORY);
    MemFree(block);
    return nullptr;
  }
  // The body is cleared after the id is stored: the lock then waits for no large run of
  // stores (nobody holds the new id before its creator gets the object).
  if (!keepBody) memset(block + header, 0, total - header);
  switch (sub) {
    case OBJSUB_VEL:
    case OBJSUB_ATTACHMENT:
    case OBJSUB_TRANSFORM:
    case OBJSUB_UVANIM:
    case OBJSUB_KAN: {
      ObjMotion* m = reinterpret_cast<ObjMotion*>(obj);
      Mat34Compose(&m->motion.matrix, nullptr, nullptr, nullptr);
      if (sub == OBJSUB_VEL) reinterpret_cast<ObjVel*>(obj)->scale = Vec3{1.0f, 1.0f, 1.0f};
      break;
    }
    default: break;
  }
  return obj;
}

static bool CreateArgsOk(Obj** out, int sub, size_t recordSize) {
  return out && sub >= 0 && sub < OBJSUB_COUNT && recordSize >= sizeof(Obj);
}

int ObjCreate(Obj** out, int sub, size_t recordSize, uint32_t createFlags) {
  if (!CreateArgsOk(out, sub, recordSize)) return -1;
  Obj* obj = MakeObject(sub, recordSize, (createFlags & OBJ_CREATE_KEEP_BODY) != 0);
  if (!obj) return 0;
  if (createFlags & OBJ_CREATE_CHILDREN_FIRST) obj->lnk.flags |= OBJ_FLAG_CHILDREN_FIRST;
  const uint32_t place = createFlags & OBJ_PLACE_MASK;
  Obj* at = gObj.insertPoint;
  if (place == OBJ_PLACE_APPEND ||
      ((place == OBJ_PLACE_AFTER_INSERT || place == OBJ_PLACE_BEFORE_INSERT) && !at)) {
    IListAppend(&gObj.mainRoot, &obj->lnk);
  } else if (place == OBJ_PLACE_AFTER_INSERT) {
    IListInsertAfter(&at->lnk, &obj->lnk);
  } else if (place == OBJ_PLACE_BEFORE_INSERT) {
    IListAppend(&at->lnk, &obj->lnk);
  }
  *out = obj;
  return 0;
}

int ObjCreateUnlinked(Obj** out, int sub, size_t recordSize) {
  if (!CreateArgsOk(out, sub, recordSize)) return -1;
  Obj* obj = MakeObject(sub, recordSize, false);
  if (obj) *out = obj;
  return 0;
}

// ---- Roots -------------------------------------------------------------------------------------

static Obj* MakeNamed(int sub, size_t size, uint32_t flags, const char* name) {
  Obj* obj = nullptr;
  ObjCreate(&obj, sub, size, flags);
  if (obj && sub == OBJSUB_CAM) {
    StrCopyN(reinterpret_cast<ObjCamera*>(obj)->name, name, OBJ_NAME_SIZE);
  } else if (obj) {
    StrCopyN(reinterpret_cast<ObjGroup*>(obj)->name, name, OBJ_NAME_SIZE);
  }
  return obj;
}

static Obj* MakeFolder(const char* name, uint32_t flags) {
  return MakeNamed(OBJSUB_GROUP, sizeof(ObjGroup), flags, name);
}

int ObjCreateRoots() {
  if (!gObj.initialised) return -1;
  Obj* folder = MakeFolder("dispatchers", 0x21);
  if (!folder) return 0;
  gObj.dispatchers = ObjChildList(folder);
  if (!(folder = MakeFolder("colas", 0x21))) return 0;
  gObj.colas = ObjChildList(folder);
  if (!(folder = MakeFolder("phys2dJoints", 0x21))) return 0;
  gObj.phys2dJoints = folder->oid;
  if (!(folder = MakeFolder("phys3dJoints", 0x21))) return 0;
  gObj.phys3dJoints = folder->oid;

  const size_t camSize =
      gRender.camRecordSize > sizeof(ObjCamera) ? gRender.camRecordSize : sizeof(ObjCamera);
  ResNode* cam2d = nullptr;
  for (int slot = 0; slot < OBJ_CAM_SLOTS; ++slot) {
    char name[OBJ_NAME_SIZE];
    if (slot < OBJ_CAM_SLOTS - 1) {
      snprintf(name, sizeof name, "cam%d", slot);
    } else {
      StrCopyN(name, "concam", sizeof name);
    }
    Obj* cam = MakeNamed(OBJSUB_CAM, camSize, 0x61, name);
    if (!cam) return 0;
    ObjCamera* camera = reinterpret_cast<ObjCamera*>(cam);
    if (slot < OBJ_CAM_SLOTS - 1) {
      if (!cam2d) cam2d = ResFind(nullptr, "cam2d", RESSUB_CAM, nullptr);
      if (gRender.camSetup) gRender.camSetup(cam, cam2d, 0, 0.0f, 0);
      StrCopyN(camera->name, name, OBJ_NAME_SIZE);
      camera->flags |= slot % 2 == 0 ? 0x20 : 0x4;
    } else {
      camera->flags = 0x16;
    }
    snprintf(name, sizeof name, "cam%d_first", slot);
    Obj* first = MakeNamed(OBJSUB_MARKER, sizeof(ObjGroup), 0x1, name);
    if (!first) return 0;
    snprintf(name, sizeof name, "cam%d_last", slot);
    Obj* last = MakeNamed(OBJSUB_MARKER, sizeof(ObjGroup), 0x1, name);
    if (!last) return 0;
    ObjSetCamSlot(slot, cam, first, last);
  }

  Obj* lights = MakeFolder("lights", 0x21);
  if (!lights) return 0;
  for (int group = -1; group < OBJ_LIGHT_GROUPS; ++group) {
    char name[OBJ_NAME_SIZE];
    if (group < 0) {
      StrCopyN(name, "light_groupG", sizeof name);
    } else {
      snprintf(name, sizeof name, "light_group%d", group);
    }
    Obj* folder = MakeFolder(name, 0x20);
    if (!folder) return 0;
    ObjAppendChild(lights, folder);
    gObj.lightGroups[group + 1] = ObjChildList(folder);
    gObj.lightGroupsHeld++;
    if (group < 0) {
      gObj.lightGroupFirstId = folder->oid;
    } else if (folder->oid != gObj.lightGroupFirstId + static_cast<uint32_t>(group + 1)) {
      gObj.lightGroupFirstId = 0;  // the ids wrapped: freed folders search all slots
    }
  }
  if (!MakeNamed(OBJSUB_MARKER, sizeof(ObjGroup), 0x1, "lastMrk")) return 0;
  ObjSetInsertPointCam(0, 0);
  return 0;
}

// ---- Lookup ------------------------------------------------------------------------------------

Obj* ObjGetById(uint32_t id) {
  IdLock lock;
  const ObjIdSlot* slot = IdProbe(gObj.ids, id);
  return slot ? slot->obj : nullptr;
}

IListNode* ObjGetMainRoot() { return &gObj.mainRoot; }
IListNode* ObjGetDetachedRoot() { return &gObj.detachedRoot; }

Obj* ObjGetRoot() {
  IListNode* first = gObj.mainRoot.next;
  return first && first->type != OBJ_NODE_LIST_HEAD ? ObjFromNode(first) : nullptr;
}

int ObjCountAll() { return gObj.mainRoot.next ? ObjTreeCount(gObj.mainRoot.next) : 0; }
IListNode* ObjGetDispatchers() { return gObj.dispatchers; }
IListNode* ObjGetColas() { return gObj.colas; }
IListNode* ObjGetLightGroup(int group) {
  return group >= -1 && group < OBJ_LIGHT_GROUPS ? gObj.lightGroups[group + 1] : nullptr;
}
uint32_t ObjGetPhys2DJointsId() { return gObj.phys2dJoints; }
uint32_t ObjGetPhys3DJointsId() { return gObj.phys3dJoints; }

Obj* ObjFindChildBySub(Obj* obj, int sub) {
  for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) {
    if (c->lnk.type == OBJ_NODE_OBJECT && c->lnk.sub == sub) return c;
  }
  return nullptr;
}

Obj* ObjFindChildById(Obj* obj, uint32_t id) {
  if (!obj) return nullptr;
  ObjIter it = {};
  for (IListNode* n = ObjIterNext(&it, OBJITER_START | OBJITER_FIRST_CHILD, &obj->lnk); n;
       n = ObjIterNext(&it, 0, n)) {
    if (n->type == OBJ_NODE_OBJECT && ObjFromNode(n)->oid == id) return ObjFromNode(n);
  }
  return nullptr;
}

// ---- Name matching -----------------------------------------------------------------------------

// A name searched for, lower-cased and zero-padded into 8-byte words, so that a 64-character
// name field is compared a word at a time (the searches run over thousands of objects).
namespace {
struct NameQuery {
  const char* text;  // null: any name
  uint64_t words[OBJ_NAME_SIZE / 8];
  int lastWord;       // the word that holds the terminator
  uint64_t lastMask;  // its bytes up to the terminator
  bool wordWise;      // short enough for the word compare
  size_t length;
};
}  // namespace

// 'A'..'Z' of each byte to 'a'..'z', as StrCaseCompare folds.
static uint64_t FoldWord(uint64_t x) {
  const uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
  const uint64_t low7 = x & ~high;
  const uint64_t atLeastA = low7 + (0x80 - 'A') * ones;
  const uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * ones;
  const uint64_t upper = atLeastA & ~aboveZ & ~x & high;
  return x | (upper >> 2);
}

static void MakeQuery(NameQuery* q, const char* name) {
  memset(q, 0, sizeof *q);
  q->text = name;
  if (!name) return;
  const size_t length = strlen(name);
  q->length = length;
  q->wordWise = length < OBJ_NAME_SIZE;
  if (!q->wordWise) return;
  char padded[OBJ_NAME_SIZE] = {};
  memcpy(padded, name, length);
  for (int w = 0; w < OBJ_NAME_SIZE / 8; ++w) {
    uint64_t word;
    memcpy(&word, padded + 8 * w, 8);
    q->words[w] = FoldWord(word);
  }
  q->lastWord = static_cast<int>(length / 8);
  const int bytes = static_cast<int>(length % 8) + 1;
  q->lastMask = bytes == 8 ? ~0ull : (1ull << (8 * bytes)) - 1;
}

static bool FieldEquals(const char* field, const NameQuery& q) {
  for (int w = 0; w < q.lastWord; ++w) {
    uint64_t word;
    memcpy(&word, field + 8 * w, 8);
    if (FoldWord(word) != q.words[w]) return false;
  }
  uint64_t word;
  memcpy(&word, field + 8 * q.lastWord, 8);
  return ((FoldWord(word) ^ q.words[q.lastWord]) & q.lastMask) == 0;
}

// An object's name for the name searches: its name, or "" when its subtype has none.
static bool NameMatches(const Obj* obj, int sub, const NameQuery& q) {
  if (obj->lnk.type != OBJ_NODE_OBJECT) return false;
  if (sub != 0 && obj->lnk.sub != sub) return false;
  if (!q.text) return true;
  const ObjSubtypeOps* ops = ObjOps(obj->lnk.sub);
  if (!ops->name && ops->nameOffset >= 0) {
    const char* field = reinterpret_cast<const char*>(obj) + ops->nameOffset;
    if (q.wordWise) return FieldEquals(field, q);
    // A name of 64 characters fills the field without a terminator.
    return q.length == OBJ_NAME_SIZE &&
           StrCaseCompareRange(field, field + OBJ_NAME_SIZE, q.text, q.text + OBJ_NAME_SIZE,
                               OBJ_NAME_SIZE) == 0;
  }
  const char* name = ops->name ? ops->name(obj) : nullptr;
  return StrCaseCompare(name ? name : "", q.text) == 0;
}

Obj* ObjFindByName(IListNode* start, int sub, const char* name, int n) {
  NameQuery q;
  MakeQuery(&q, name);
  if (start) {
    for (IListNode* node = start; node->type != OBJ_NODE_LIST_HEAD; node = node->next) {
      if (NameMatches(ObjFromNode(node), sub, q) && n-- == 0) return ObjFromNode(node);
      if (node->next == start) break;
    }
    return nullptr;
  }
  for (IListNode* root : gObj.rootLists) {
    if (!root || ListEmpty(root)) continue;
    ObjIter it = {};
    for (IListNode* node = ObjIterNext(&it, OBJITER_START, root->next); node;
         node = ObjIterNext(&it, 0, node)) {
      if (NameMatches(ObjFromNode(node), sub, q) && n-- == 0) return ObjFromNode(node);
    }
  }
  return nullptr;
}

// Depth first (children after their owner), without a depth limit.
static Obj* FindNamedIn(IListNode* head, int sub, const NameQuery& q) {
  for (IListNode* node = head->next; node->type != OBJ_NODE_LIST_HEAD; node = node->next) {
    Obj* obj = ObjFromNode(node);
    if (NameMatches(obj, sub, q)) return obj;
    if ((node->flags & OBJ_FLAG_HAS_CHILDREN) && !ListEmpty(ObjChildList(obj))) {
      if (Obj* found = FindNamedIn(ObjChildList(obj), sub, q)) return found;
    }
  }
  return nullptr;
}

Obj* ObjFindNamed(const char* name, int sub, IListNode* head) {
  if (!name) return nullptr;
  NameQuery q;
  MakeQuery(&q, name);
  if (head) return FindNamedIn(head, sub, q);
  for (IListNode* root : gObj.rootLists) {
    if (!root) continue;
    if (Obj* found = FindNamedIn(root, sub, q)) return found;
  }
  return nullptr;
}

static Obj* FindByPattern(IListNode* root, int sub, const char* pattern) {
  if (ListEmpty(root)) return nullptr;
  ObjIter it = {};
  it.pattern = pattern;
  const uint32_t flags = OBJITER_SUBTYPE | static_cast<uint32_t>(sub) | OBJITER_NAME;
  return ObjFromNode(ObjIterNext(&it, flags | OBJITER_START, root->next));
}

Obj* ObjFindMarkerOrCam(const char* pattern) {
  if (!pattern) return nullptr;
  for (IListNode* root : gObj.rootLists) {
    if (!root) continue;
    if (Obj* marker = FindByPattern(root, OBJSUB_MARKER, pattern)) return marker;
    if (Obj* camera = FindByPattern(root, OBJSUB_CAM, pattern)) return camera;
  }
  return nullptr;
}

int ObjSetInsertPointByName(const char* pattern) {
  Obj* obj = ObjFindMarkerOrCam(pattern);
  if (!obj) return -1;
  gObj.insertPoint = obj;
  return 0;
}

static bool ObjectOrHead(const IListNode* node) {
  return node->type == OBJ_NODE_OBJECT || node->type == OBJ_NODE_LIST_HEAD;
}

int ObjCheckLinks(Obj* obj, int sub) {
  int code = 0;
  if (!obj || obj->lnk.type != OBJ_NODE_OBJECT) {
    code = -1;
  } else if (sub != 0 && obj->lnk.sub != sub) {
    code = -2;
  } else if (!obj->lnk.next || obj->lnk.next->prev != &obj->lnk) {
    code = -3;
  } else if (!ObjectOrHead(obj->lnk.next)) {
    code = -4;
  } else if (!obj->lnk.prev || obj->lnk.prev->next != &obj->lnk) {
    code = -5;
  } else if (!ObjectOrHead(obj->lnk.prev)) {
    code = -6;
  }
  if (code != 0) GameLogLockup(code);
  return code;
}

// ---- Cameras and the insertion point -----------------------------------------------------------

Obj* ObjGetCam(int index) {
  if (index < 0) return nullptr;
  if (index < OBJ_CAM_SLOTS) {
    if (Obj* camera = ObjGetById(gObj.camSlots[index].camera)) return camera;
  }
  int n = 0;
  for (IListNode* node = gObj.mainRoot.next; node && node->type != OBJ_NODE_LIST_HEAD;
       node = node->next) {
    if (node->type == OBJ_NODE_OBJECT && node->sub == OBJSUB_CAM && n++ == index) {
      return ObjFromNode(node);
    }
  }
  return nullptr;
}

int ObjCamSetFromRes(const char* name, int slot) {
  if (!gRender.camSetup) return -1;
  ResNode* res = name ? ResFind(nullptr, name, RESSUB_CAM, nullptr) : nullptr;
  return gRender.camSetup(ObjGetCam(slot), res, 0x20, 1.0f, 0);
}

const char* ObjCamResName(int slot) {
  const ObjCamera* camera = reinterpret_cast<const ObjCamera*>(ObjGetCam(slot));
  return camera && camera->resource ? camera->resource->name : "cam2d";
}

int ObjSetCamSlot(int index, Obj* camera, Obj* first, Obj* last) {
  if (index < 0 || index >= OBJ_CAM_SLOTS || !camera || !first || !last) return -1;
  gObj.camSlots[index] = ObjCamSlot{camera->oid, first->oid, last->oid};
  return 0;
}

Obj* ObjGetCamMarker(int index, int first) {
  if (index < 0 || index >= OBJ_CAM_SLOTS) return nullptr;
  return ObjGetById(first ? gObj.camSlots[index].first : gObj.camSlots[index].last);
}

int ObjSetInsertPoint(Obj* obj) {
  gObj.insertPoint = obj;
  return 0;
}

Obj* ObjGetInsertPoint() { return gObj.insertPoint; }

int ObjSetInsertPointCam(int index, int first) {
  Obj* marker = ObjGetCamMarker(index, first);
  if (!marker) return -1;
  gObj.insertPoint = marker;
  return 0;
}

// ---- Kill and free -----------------------------------------------------------------------------

static void KillSubtree(Obj* obj) {
  obj->lnk.flags |= OBJ_FLAG_INACTIVE | OBJ_FLAG_DEAD;
  if (!(obj->lnk.flags & OBJ_FLAG_HAS_CHILDREN)) return;
  IListNode* head = ObjChildList(obj);
  for (IListNode* node = head->next; node != head; node = node->next) {
    if (node->type != OBJ_NODE_OBJECT) {
      GameLogLockup(-1);
      continue;
    }
    if (node->flags & OBJ_FLAG_DEAD) continue;
    KillSubtree(ObjFromNode(node));
  }
}

int ObjKill(Obj* obj) {
  if (!obj) return 0;
  if (obj->lnk.type != OBJ_NODE_OBJECT) {
    GameLogLockup(-1);
    return -1;
  }
  if (obj->lnk.flags & OBJ_FLAG_DEAD) return OBJ_KILL_DEAD;
  gObj.killPending = 1;
  KillSubtree(obj);
  return 0;
}

int ObjKillPending() { return gObj.killPending; }

int ObjKillRange(IListNode* head, IListNode* stop) {
  if (!head) return 0;
  for (IListNode* node = head->next; node != head && node != stop; node = node->next) {
    ObjKill(ObjFromNode(node));
  }
  return 0;
}

static bool Kept(const IListNode* node) { return node->flags & OBJ_FLAG_KEPT; }

int ObjKillByTag(int tag) {
  if (tag < -1) return 0;
  for (IListNode* root : gObj.rootLists) {
    if (!root) continue;
    for (IListNode* node = root->next; node != root; node = node->next) {
      if (node->type != OBJ_NODE_OBJECT || Kept(node)) continue;
      const int objTag = ObjGetTag(node);
      if (tag >= 0 ? objTag == (tag & 3) : objTag != 0) ObjKill(ObjFromNode(node));
    }
  }
  if (tag != -1) return 0;
  if (IListNode* head = gObj.dispatchers) {
    for (IListNode* node = head->next; node != head; node = node->next) {
      if (!Kept(node)) ObjKill(ObjFromNode(node));
    }
  }
  for (IListNode* head : gObj.lightGroups) {
    if (!head) continue;
    for (IListNode* node = head->next; node != head; node = node->next) ObjKill(ObjFromNode(node));
  }
  return 0;
}

int ObjFreePassTryLock() {
  if (!gObj.mutexesMade) return MUTEX_INVALID;
  return MutexTryLock(&gObj.freeMutex);
}

int ObjFreePassUnlock() {
  if (!gObj.mutexesMade) return MUTEX_INVALID;
  return MutexUnlock(&gObj.freeMutex);
}

// A killed object that the free pass frees where it finds it instead of first moving it to the
// killed list and freeing it there, a second visit that costs a wait for memory per object once
// the objects outgrow the processor's caches: one without children whose subtype has no
// release step. Its freeing then reads and changes nothing but the object and the tables keyed
// by it, and it is freed from the killed list as before, so nothing can tell the two ways
// apart; and as the walk offers dead objects only until it moves the first one to the killed
// list, the objects are freed in the same order.
static void FreeOne(Obj* obj);
static bool FreeAtOnce(void*, IListNode* node) {
  if (node->type != OBJ_NODE_OBJECT) return false;
  Obj* obj = ObjFromNode(node);
  if ((node->flags & OBJ_FLAG_HAS_CHILDREN) && !ListEmpty(ObjChildList(obj))) return false;
  const ObjSubtypeOps* ops = ObjGetSubtypeOps(node->sub);
  if (ops && ops->release) return false;
  // Freed from the killed list, as the pass would free it.
  IListUnlink(node);
  IListAppend(&gObj.killed, node);
  FreeOne(obj);
  return true;
}

int ObjFreeKilled() {
  if (!gObj.mutexesMade || gObj.freeHeld > 0) return 0;
  MutexLockWait(&gObj.freeMutex);
  if (gObj.killPending) {
    gObj.killPending = 0;
    for (IListNode* root : gObj.rootLists) {
      if (root && !ListEmpty(root))
        ObjTreeReapDeadOffer(root->next, &gObj.killed, FreeAtOnce, nullptr);
    }
  }
  if (!ListEmpty(&gObj.mainRoot) && ObjTreeReapDead(gObj.mainRoot.next, &gObj.killed) > 0) {
    GameLogLockup(OBJ_LOCKUP_UNEXPECTED_DEAD);
  }
  if (!ListEmpty(&gObj.killed)) ObjFreeList(&gObj.killed);
  MutexUnlock(&gObj.freeMutex);
  return 0;
}

// The root handles into a freed folder's child list go with it.
static void ForgetFolder(Obj* obj) {
  if (obj->lnk.sub != OBJSUB_GROUP) return;
  IListNode* list = ObjChildList(obj);
  if (gObj.dispatchers == list) gObj.dispatchers = nullptr;
  if (gObj.colas == list) gObj.colas = nullptr;
  // Most freed folders are no light group: their id finds the one slot that could hold them.
  if (gObj.lightGroupsHeld <= 0) return;
  if (gObj.lightGroupFirstId) {
    const uint32_t slot = obj->oid - gObj.lightGroupFirstId;
    if (slot <= OBJ_LIGHT_GROUPS && gObj.lightGroups[slot] == list) {
      gObj.lightGroups[slot] = nullptr;
      gObj.lightGroupsHeld--;
    }
    return;
  }
  for (IListNode*& head : gObj.lightGroups) {
    if (head == list) {
      head = nullptr;
      gObj.lightGroupsHeld--;
    }
  }
}

// Frees an object whose children are freed already.
static void FreeOne(Obj* obj) {
  ObjDestroy(obj);
  IListUnlink(&obj->lnk);
  if (gObj.insertPoint == obj) gObj.insertPoint = nullptr;
  ForgetFolder(obj);
  MemFree(ObjChildList(obj));
}

void ObjFreeList(IListNode* head) {
  if (!head) return;
  while (!ListEmpty(head) && head->next->type != OBJ_NODE_LIST_HEAD) {
    IListNode* node = head->next;
    if (node->type != OBJ_NODE_OBJECT) {
      IListUnlink(node);
      continue;
    }
    Obj* obj = ObjFromNode(node);
    if (node->flags & OBJ_FLAG_HAS_CHILDREN) ObjFreeList(ObjChildList(obj));
    FreeOne(obj);
  }
}

void ObjDiscardUnlinked(Obj* obj) {
  if (!obj) return;
  IListNode head;
  IListInit(&head);
  IListAppend(&head, &obj->lnk);
  ObjFreeList(&head);
}

void ObjDestroy(Obj* obj) {
  if (!obj) return;
  if (gRender.removeEverywhere) gRender.removeEverywhere(obj);
  HashTable2DRemoveOuterById(&gObj.attachPairs, obj->oid);
  const ObjSubtypeOps* ops = ObjGetSubtypeOps(obj->lnk.sub);
  if (ops && ops->release) ops->release(obj);
  {
    IdLock lock;
    IdMapRemove(&gObj.ids, obj->oid);
  }
  SceneManagerRemoveInstance(obj->oid);
  // The program lists keep a position per object: a freed object's go with it.
  ProgramListsForgetObject(obj->oid);
  if (gRender.textForget) gRender.textForget(obj->oid);
}

// ---- Walks -------------------------------------------------------------------------------------

static bool Skipped(const IListNode* node) {
  return node->flags & (OBJ_FLAG_INACTIVE | OBJ_FLAG_DEAD);
}

static bool HasChildren(Obj* obj) {
  return (obj->lnk.flags & OBJ_FLAG_HAS_CHILDREN) && !ListEmpty(ObjChildList(obj));
}

int ObjWalkList(ObjWalkFn fn, void* user, IListNode* head) {
  if (!fn || !head) return 0;
  int result = 0;
  for (IListNode* node = head->next; node->type != OBJ_NODE_LIST_HEAD;) {
    IListNode* next = node->next;
    Obj* obj = ObjFromNode(node);
    if (node->type == OBJ_NODE_OBJECT && !Skipped(node)) {
      const bool first = node->flags & OBJ_FLAG_CHILDREN_FIRST;
      if (first && HasChildren(obj)) ObjWalkList(fn, user, ObjChildList(obj));
      result = fn(obj, user);
      if (result < 0) return result;
      if (!first && HasChildren(obj)) ObjWalkList(fn, user, ObjChildList(obj));
    }
    node = next;
  }
  return result;
}

namespace {
struct WalkFrame {
  IListNode* head;
  IListNode* next;
  Obj* owner;  // visited after this list (its children come first)
};
}  // namespace

enum { kWalkLevels = 24 };

// Walks one root list; false when a negative result at the top level ended the walk.
static bool WalkRoot(IListNode* root, ObjWalkFn fn, void* user, int depthLimit, int mode) {
  WalkFrame stack[kWalkLevels];
  int depth = 0;
  stack[0] = WalkFrame{root, root->next, nullptr};
  while (depth >= 0) {
    WalkFrame& frame = stack[depth];
    IListNode* node = frame.next;
    if (node->type == OBJ_NODE_LIST_HEAD) {
      Obj* owner = frame.owner;
      --depth;
      if (owner && fn(owner, user) < 0) {
        if (depth == 0) return false;
        stack[depth].next = stack[depth].head;
      }
      continue;
    }
    frame.next = node->next;
    if (node->type != OBJ_NODE_OBJECT) continue;
    if ((mode & OBJ_WALK_SKIP_DEAD) && (node->flags & OBJ_FLAG_DEAD)) continue;
    Obj* obj = ObjFromNode(node);
    const int level = depth + 1;
    const bool enter =
        HasChildren(obj) && (depthLimit <= 0 || level < depthLimit) && level < kWalkLevels;
    if (enter && (node->flags & OBJ_FLAG_CHILDREN_FIRST)) {
      stack[++depth] = WalkFrame{ObjChildList(obj), ObjChildList(obj)->next, obj};
      continue;
    }
    if (fn(obj, user) < 0) {
      if (depth == 0) return false;
      frame.next = frame.head;
      continue;
    }
    if (enter) stack[++depth] = WalkFrame{ObjChildList(obj), ObjChildList(obj)->next, nullptr};
  }
  return true;
}

int ObjWalkMain(ObjWalkFn fn, void* user, int depthLimit, int mode) {
  if (!fn) return 0;
  // Both root lists: the detached one holds the folders hidden by group, whose objects must be
  // reached too (the resource release clears every object's references through this walk).
  for (IListNode* root : gObj.rootLists) {
    if (root && !WalkRoot(root, fn, user, depthLimit, mode)) break;
  }
  return 0;
}

int ObjWalkTree(IListNode* head, ObjWalkFn fn, void* user, int depthLimit, int mode) {
  if (fn && head) WalkRoot(head, fn, user, depthLimit, mode);
  return 0;
}

// ---- Ground-collision list and attachment pairs ------------------------------------------------

int ObjGroundColListAdd(uint32_t id) {
  std::lock_guard<std::mutex> hold(gObjGroundLock);
  return ListPushBack(&gObj.groundCols, &id, sizeof id) ? 0 : -1;
}

int ObjGroundColListCount() {
  std::lock_guard<std::mutex> hold(gObjGroundLock);
  return gObj.groundCols.count;
}

void ObjGroundColListPrune() {
  std::lock_guard<std::mutex> hold(gObjGroundLock);
  for (ListNode* node = gObj.groundCols.head; node;) {
    ListNode* next = node->next;
    Obj* obj = ObjGetById(*static_cast<uint32_t*>(node->data));
    if (!obj || obj->lnk.sub != OBJSUB_GROUNDCOL || !ObjGroundColHasData(obj)) {
      ListUnlink(&gObj.groundCols, node);
      ListNodeFree(node);
    }
    node = next;
  }
}

HashTable* ObjGetAttachPairs() { return &gObj.attachPairs; }

int ObjAttachPairsReset() {
  HashTable2DClear(&gObj.attachPairs);
  return HashTableCreate(&gObj.attachPairs, OBJ_ATTACH_PAIR_BUCKETS, MemAllocObj, MemFree);
}

// ---- Camera slots of objects -------------------------------------------------------------------

int ObjCamSlotOf(Obj* obj) {
  if (obj->camIndex != OBJ_CAM_INDEX_UNKNOWN) return obj->camIndex < 0 ? -1 : obj->camIndex - 1;
  // The nearest earlier sibling whose slot is known answers for this object too (unless it is a
  // camera or a light, which answer for themselves alone).
  int slot = -2;
  IListNode* p = obj->lnk.prev;
  for (; p->type == OBJ_NODE_OBJECT && p != &obj->lnk; p = p->prev) {
    if (p->sub == OBJSUB_CAM || p->sub == OBJSUB_LIGHTRES) break;
    const int32_t known = ObjFromNode(p)->camIndex;
    if (known != OBJ_CAM_INDEX_UNKNOWN) {
      slot = known < 0 ? -1 : known - 1;
      break;
    }
  }
  // No camera among the earlier siblings up to the list's head: the camera above the object is
  // its parent's, which the parent may know already (a parent is found through the head at
  // once, where the full search would walk the parent's siblings).
  if (slot == -2 && p->type == OBJ_NODE_LIST_HEAD) {
    Obj* parent = ObjNodeParent(p);
    if (parent && parent->camIndex != OBJ_CAM_INDEX_UNKNOWN)
      slot = parent->camIndex < 0 ? -1 : parent->camIndex - 1;
  }
  if (slot == -2) slot = ObjFindOwnerCamIndex(obj);
  ObjSetCamSlotOf(obj, slot);
  return slot;
}

void ObjSetCamSlotOf(Obj* obj, int slot) {
  obj->camIndex = slot < 0 ? OBJ_CAM_INDEX_NONE : slot + 1;
}

const char* ObjInlineName(const Obj* obj) {
  const ObjSubtypeOps* ops = ObjGetSubtypeOps(obj->lnk.sub);
  if (!ops || ops->name || ops->nameOffset < 0) return nullptr;
  return reinterpret_cast<const char*>(obj) + ops->nameOffset;
}
