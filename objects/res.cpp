// The resource registry: records, per-type name tables, marking and the deferred free.
#include "objects/res.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <initializer_list>

#include "core/alloc.h"
#include "core/gamelog.h"
#include "core/mempool.h"
#include "stores/sys.h"
#include "objects/obj.h"
#include "objects/dispres.h"
#include "objects/objkan.h"
#include "objects/objlight.h"
#include "objects/objmodel.h"
#include "objects/objprogram.h"
#include "objects/respack_layout.h"

namespace {
// A live resource sits in the list all or in a child list, and can also be found through the table
// of its type by lower-case name and, for images, through byImageKey by content key. The tables
// don't own the records. Marking removes a record from the tables at once and sets marked;
// ResFreeDeferred later collects marked records in pending and frees them.
struct ResState {
  HashTable tables[RESSUB_COUNT];
  HashTable byImageKey;
  IListNode all;
  IListNode pending;
  uint8_t initialised;
  uint8_t marked;
};
ResState gRes;
// Hooks supplied from outside. Each is tested for null before it is called, so the registry works
// without them.
ResServices gResServices;

// Indexed directly by the RESSUB_ value, so the order must follow that enumeration.
const char* const kTypeNames[RESSUB_COUNT] = {
    "RESSUB_NONE",
    "RESSUB_GROUP",
    "RESSUB_IMG1",
    "RESSUB_CAM",
    "RESSUB_KAN",
    "RESSUB_SKEL",
    "RESSUB_LIGHT",
    "RESSUB_COL",
    "RESSUB_FONT",
    "RESSUB_VID",
    "RESSUB_SHADER",
    "RESSUB_SHADERPROGRAM",
    "RESSUB_RENDERTEXTURE",
    "RESSUB_STATEMACHINE",
    "RESSUB_STATEMACHINE_PROGRAM",
    "RESSUB_DAMAGETREE",
    "RESSUB_DISPINSTANCE",
    "RESSUB_SHADERUNIFORMBLOCKBUFFERCOLLECTION",
    "RESSUB_MIPMAPIMG",
    "RESSUB_LOOKUP_HASH",
    "RESSUB_DISP5",
    "RESSUB_GROUNDCOL",
    "RESSUB_CUBEMAP",
    "RESSUB_PHYS",
    "RESSUB_SHADERUNIFORMDATA",
    "RESSUB_SHADERVERTATTRIB",
};

// Builds the key used by the name tables: ASCII letters are lowered whatever the locale, and text
// beyond RES_NAME_SIZE - 1 is cut. A null name gives an empty key. Registering, unregistering and
// lookup must all go through it or they would miss each other.
void LowerName(const char* name, char out[RES_NAME_SIZE]) {
  int i = 0;
  for (; name && name[i] && i < RES_NAME_SIZE - 1; i++) {
    const char c = name[i];
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
  }
  out[i] = 0;
}

// A type out of range and a table that has no buckets both give null, so callers need a single
// test.
HashTable* TableOf(int sub) {
  if (sub < 0 || sub >= RESSUB_COUNT || gRes.tables[sub].bucketCount <= 0) return nullptr;
  return &gRes.tables[sub];
}

bool IsResource(const ResNode* res) { return res && res->lnk.type == OBJ_NODE_RESOURCE; }

// Where an image payload keeps its content key (the GL texture name follows it).
int ImageKeyOffset(int sub) {
  // For RESSUB_IMG1 the key is at byte 20 and the texture name at byte 24. Types that are not
  // images give -1.
  switch (sub) {
    case RESSUB_IMG1: return 20;
    case RESSUB_CUBEMAP: return 16;
    case RESSUB_MIPMAPIMG: return 136;
    default: return -1;
  }
}

// Copies the bytes because the offset may not be aligned for a direct 32-bit read.
uint32_t ReadU32(const void* base, int offset) {
  uint32_t v;
  memcpy(&v, static_cast<const uint8_t*>(base) + offset, 4);
  return v;
}

// Where an image's content key sits when the record holds it and the texture name after it
// (a record too short for both has none); -1 otherwise.
int ImageKeyAt(const ResNode* res) {
  const int at = res ? ImageKeyOffset(res->lnk.sub) : -1;
  if (at < 0 || !res->data) return -1;
  // Key and texture name take 4 bytes each, so a RESSUB_IMG1 payload needs 20 + 8 = 28 bytes. A
  // dataSize of 0 means the size is unknown and passes.
  if (res->dataSize && res->dataSize < static_cast<size_t>(at) + 8) return -1;
  return at;
}

// The flag also tells how the node was allocated: with it set, a list head lies directly before
// the record. ResChildList may be used just on such nodes.
bool HasChildren(const ResNode* res) { return res->lnk.flags & RES_FLAG_CHILDREN; }

void TablesCreate() {
  for (HashTable& t : gRes.tables) {
    // Zeroing forgets whatever the table held without freeing it, so a table in use must go
    // through TablesClear first.
    memset(&t, 0, sizeof t);
    HashTableCreate(&t, RES_TABLE_BUCKETS, MemAllocRes, MemFree);
  }
}

void TablesClear() {
  for (HashTable& t : gRes.tables) HashTableClear(&t);
  HashTableClear(&gRes.byImageKey);
}

void FreeNode(ResNode* res);

// Takes the first node again each time, since FreeNode unlinks it and so shortens the list. A node
// of type 0 is a list head and ends the loop.
void FreeList(IListNode* head) {
  while (head->next != head && head->next->type != 0) FreeNode(ResFromNode(head->next));
}

void FreeNode(ResNode* res) {
  // Children go first, because the head of their list lies in this node's own allocation.
  if (HasChildren(res)) FreeList(ResChildList(res));
  // A record created unlisted and never added has null links and is not unlinked.
  if (res->lnk.next) IListUnlink(&res->lnk);
  // Must run while the payload is still there: an image's content key is read from it to find the
  // table entry.
  ResUnregister(res);
  // The hook sees the record with its data and parameters intact, as both are released after it.
  if (gResServices.freeData) gResServices.freeData(res);
  HashTableClear(&res->params);
  // Data without this flag belongs to someone else and is left alone.
  if (res->rflags & RES_RFLAG_OWNS_DATA) {
    MemFree(res->data);
    res->data = nullptr;
  }
  if (res->block) {
    MemFree(res->block);
    res->block = nullptr;
  }
  if (!(res->rflags & RES_RFLAG_IN_BLOCK)) {
    // With children the allocation starts at the list head in front of the record, so that address
    // has to be freed; freeing the record's own address would corrupt the heap. Nodes inside a
    // block have no allocation of their own.
    MemFree(HasChildren(res) ? static_cast<void*>(ResChildList(res)) : static_cast<void*>(res));
  }
}

// The record disappears from name and key lookup at once, while its memory stays valid until
// ResFreeDeferred. Its links are not touched, so callers may mark while they walk a list.
void MarkOne(ResNode* res) {
  res->lnk.flags |= RES_FLAG_MARKED;
  gRes.marked = 1;
  ResUnregister(res);
}

// Objects that use a resource: the reference is compared by subtype.
int KillUsersOf(Obj* obj, void* user) {
  ResNode* res = static_cast<ResNode*>(user);
  switch (obj->lnk.sub) {
    case OBJSUB_CAM: {
      ObjCamera* cam = reinterpret_cast<ObjCamera*>(obj);
      // A camera survives and just loses its pointer, whereas the other object types here are
      // killed, since they depend on the resource.
      if (cam->resource == res) cam->resource = nullptr;
      break;
    }
    case OBJSUB_KAN:
      if (reinterpret_cast<ObjKeyAnim*>(obj)->resource == res) ObjKill(obj);
      break;
    case OBJSUB_DISPRES: {
      const ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
      // A display object can refer to a resource in two ways, and either one is enough.
      if (d->res == res || d->placement == res) ObjKill(obj);
      break;
    }
    case OBJSUB_SKELRES:
      if (reinterpret_cast<ObjSkelRes*>(obj)->res == res) ObjKill(obj);
      break;
    case OBJSUB_COLRES:
      if (reinterpret_cast<ObjColRes*>(obj)->res == res) ObjKill(obj);
      break;
    case OBJSUB_LIGHTRES:
      if (reinterpret_cast<ObjLightRes*>(obj)->resource == res) ObjKill(obj);
      break;
    case OBJSUB_EXECONTEXT:
      // An execution context keeps the program's data pointer, not the record, so the data is
      // compared. The null test stops a program without data from matching contexts that have
      // none.
      if (res->lnk.sub == RESSUB_STATEMACHINE_PROGRAM && res->data &&
          reinterpret_cast<ObjExeContext*>(obj)->context.program == res->data) {
        ObjKill(obj);
      }
      break;
    default: break;
  }
  return 0;
}

// Covers the whole subtree: the objects are walked once for the record and again for each resource
// below it.
void KillUsers(ResNode* res) {
  ObjWalkMain(KillUsersOf, res, 0, 0);
  if (!HasChildren(res)) return;
  IListNode* head = ResChildList(res);
  for (IListNode* n = head->next; n != head && n->type != 0; n = n->next) {
    if (n->type == OBJ_NODE_RESOURCE) KillUsers(ResFromNode(n));
  }
}

// The walk of ResFind and ResFindAny: from node through its siblings, child lists entered while
// fewer than maxDepth levels below the start list.
ResNode* Walk(IListNode* node, const char* name, int sub, bool anyType, int* counter, int depth,
              int maxDepth) {
  // Visits a node, then its children, then its next sibling, and stops at a node of type 0, which
  // is the list head.
  for (; node && node->type != 0; node = node->next) {
    ResNode* res = ResFromNode(node);
    if ((anyType || node->sub == sub) && (!name || ResNameMatch(name, res->name) == 0)) {
      if (!counter) return res;
      // The counter says how many matches to skip and is shared by all levels of the walk.
      // Starting at 2, the first two matches lower it to 0, and the third is returned and leaves
      // it at -1.
      if ((*counter)-- == 0) return res;
    }
    if (HasChildren(res) && depth < maxDepth) {
      IListNode* head = ResChildList(res);
      if (head->next != head) {
        ResNode* found = Walk(head->next, name, sub, anyType, counter, depth + 1, maxDepth);
        if (found) return found;
      }
    }
  }
  return nullptr;
}

void TrimInPlace(char* s) {
  // "  a b " becomes "a b": the end is cut first, then the rest is moved down. The + 1 in the move
  // takes the terminator along.
  size_t n = strlen(s);
  while (n && isspace(static_cast<unsigned char>(s[n - 1]))) s[--n] = 0;
  size_t lead = 0;
  while (s[lead] && isspace(static_cast<unsigned char>(s[lead]))) lead++;
  if (lead) memmove(s, s + lead, n - lead + 1);
}
}  // namespace

ResServices* ResGetServices() { return &gResServices; }

// ---- Creation and registration -----------------------------------------------------------------

int ResTableInit() {
  TablesCreate();
  memset(&gRes.byImageKey, 0, sizeof gRes.byImageKey);
  // The result covers the key table alone. A type table that got no buckets is treated as absent
  // by TableOf.
  int rc = HashTableCreate(&gRes.byImageKey, RES_TABLE_BUCKETS, MemAllocRes, MemFree);
  if (rc < 0) {
    GameLog("ResTableInit(): Failed to create gResImgByHashTable hash table (error code: %i)\n",
            rc);
  }
  return rc;
}

int ResInit() {
  // Clears the state without freeing anything and leaves initialised at 0, so the first ResReset
  // after it skips ResFreeAll.
  memset(&gRes, 0, sizeof gRes);
  IListInit(&gRes.all);
  IListInit(&gRes.pending);
  int rc = ResTableInit();
  if (rc < 0) {
    GameLog("ResInit(): ResTableInit() FAILED (error code: %i)\n", rc);
    return rc;
  }
  return 0;
}

void ResFreeAll() {
  // A null next means the list was never initialised, so calling this before ResInit does nothing.
  if (gRes.all.next) FreeList(&gRes.all);
  if (gRes.pending.next) FreeList(&gRes.pending);
}

int ResTablesReset() {
  // Clearing must come first, because TablesCreate zeroes the table structures and would lose
  // their entries.
  TablesClear();
  TablesCreate();
  HashTableCreate(&gRes.byImageKey, RES_TABLE_BUCKETS, MemAllocRes, MemFree);
  return 0;
}

int ResReset(int) {
  // Records are freed before the tables are rebuilt, since FreeNode still unregisters each one
  // through them. ResShutdown keeps the same order.
  if (gRes.initialised) ResFreeAll();
  gRes.initialised = 1;
  gRes.marked = 0;
  IListInit(&gRes.all);
  IListInit(&gRes.pending);
  return ResTablesReset();
}

void ResShutdown() {
  // Makes a second call, or one with no earlier ResReset, do nothing.
  if (!gRes.initialised) return;
  gRes.initialised = 0;
  ResFreeAll();
  TablesClear();
}

// Makes one allocation: an optional list head for children, the ResNode, then whatever extra space
// size asks for. Unless the options say otherwise, the record is put in the main list and
// registered by name.
int ResCreate(ResNode** out, int sub, size_t size, uint32_t options, const char* name,
              uint32_t sceneMask) {
  if (!out) return -1;
  if (size < sizeof(ResNode)) size = sizeof(ResNode);
  const size_t front = (options & RES_CREATE_CHILDREN) ? sizeof(IListNode) : 0;
  uint8_t* block = static_cast<uint8_t*>(MemAllocRes(size + front));
  if (!block) {
    GameLogLockup(RES_LOCKUP_NO_MEMORY);
    return 0;
  }
  // With RES_CREATE_ZERO_HEADER the bytes after the ResNode stay uninitialised and the caller must
  // fill them. Otherwise everything is zero.
  memset(block, 0, (options & RES_CREATE_ZERO_HEADER) ? front + sizeof(ResNode) : size + front);
  ResNode* res = reinterpret_cast<ResNode*>(block + front);
  if (front) {
    IListInit(ResChildList(res));
    res->lnk.flags = RES_FLAG_CHILDREN;
  }
  res->lnk.type = OBJ_NODE_RESOURCE;
  res->lnk.sub = static_cast<uint8_t>(sub);
  // Two bits of the current tag are kept, so tag 6 is stored as 2. ResMarkForDeleteByTag compares
  // against this value.
  res->lnk.flags |= static_cast<uint16_t>((ObjGetNewTag() & 3) << ILIST_TAG_SHIFT);
  if (!(options & RES_CREATE_UNLISTED)) IListAppend(&gRes.all, &res->lnk);
  if (name) {
    strncpy(res->name, name, RES_NAME_SIZE - 1);
    res->name[RES_NAME_SIZE - 1] = 0;
  }
  // Type and name must be set by now, as they choose the table and the key. The data pointer is
  // still null, so an image's content key is not entered by this call. The result is ignored: a
  // record with a taken name stays in the list but is not found by name.
  if (!(options & RES_CREATE_UNREGISTERED)) ResRegister(res, 0);
  res->sceneMask = sceneMask;
  *out = res;
  return 0;
}

// Enters a record by content key and by name, after its children when recursive is set. Returns -2
// when the key or the name is already taken and -1 without a table; the children's results are not
// passed on.
int ResRegister(ResNode* res, int recursive) {
  if (!res) return -1;
  if (recursive && HasChildren(res)) {
    IListNode* head = ResChildList(res);
    for (IListNode* n = head->next; n != head && n->type != 0; n = n->next) {
      if (n->type == OBJ_NODE_RESOURCE) ResRegister(ResFromNode(n), 1);
    }
  }
  const int keyAt = ImageKeyAt(res);
  if (keyAt >= 0) {
    // Images with equal non-zero content keys share one texture; a key of 0 names no content.
    const uint32_t key = ReadU32(res->data, keyAt);
    if (key != 0) {
      ResNode* other = static_cast<ResNode*>(HashTableGetById(&gRes.byImageKey, key, nullptr));
      if (other && other != res) {
        // The newcomer is given up and the earlier image stays. Marking unregisters the newcomer,
        // which leaves the other's entry in place because ResUnregister checks whose entry it is.
        ResMarkForDelete(res);
        return -2;
      }
      if (!other) HashTableInsertById(&gRes.byImageKey, key, res, 0);
    }
  }
  HashTable* table = TableOf(res->lnk.sub);
  if (!table) return -1;
  char lower[RES_NAME_SIZE];
  LowerName(res->name, lower);
  // The first record to take a name keeps it; a later one with the same name and type is not
  // entered in the name table.
  if (HashTableFindEntry(table, lower)) return -2;
  return HashTableInsert(table, lower, res, 0);
}

// Removes just the entries that point to this very record, so unregistering a duplicate cannot
// hide the one that holds the name or key. Returns -2 when the name belongs to another record and
// 0 when there was nothing to remove.
int ResUnregister(ResNode* res) {
  if (!res) return -1;
  const int keyAt = ImageKeyAt(res);
  if (keyAt >= 0) {
    const uint32_t key = ReadU32(res->data, keyAt);
    if (key && HashTableGetById(&gRes.byImageKey, key, nullptr) == res) {
      HashTableRemoveById(&gRes.byImageKey, key);
    }
  }
  HashTable* table = TableOf(res->lnk.sub);
  if (!table) return 0;
  char lower[RES_NAME_SIZE];
  LowerName(res->name, lower);
  HashEntry* entry = HashTableFindEntry(table, lower);
  if (!entry) return 0;
  if (entry->value != res) return -2;
  return HashTableRemove(table, lower);
}

// A null name gives 1 and a missing loader gives -1; otherwise the hook's own result is returned.
int ResLoadShaderProgram(ResNode** out, const char* name, int options) {
  if (!name) return 1;
  if (!gResServices.loadShaderProgram) return -1;
  return gResServices.loadShaderProgram(out, name, options);
}

// ---- Lookup ------------------------------------------------------------------------------------

int ResNameMatch(const char* pattern, const char* name) {
  // Returns 0 for a match, as strcmp does. A null pattern matches everything.
  if (!pattern) return 0;
  if (!name) return 1;
  for (size_t i = 0;; i++) {
    const char a = pattern[i], b = name[i];
    // A star in either text accepts the rest, so "tex_*" matches "tex_wood" at index 4. Letters
    // before the star must agree, ignoring case.
    if (a == '*' || b == '*') return 0;
    if (tolower(static_cast<unsigned char>(a)) != tolower(static_cast<unsigned char>(b))) return 1;
    if (a == 0) return 0;
  }
}

// Like ResNameMatch, for a pattern that stops before end instead of at a terminator. With
// "car/wheel" and end at the slash, "car" matches and "cart" does not. The byte at end is read, so
// it must be readable.
int ResNameMatchSpan(const char* pattern, const char* end, const char* name) {
  if (!pattern) return 0;
  if (!name) return 1;
  for (size_t i = 0;; i++) {
    if (pattern[i] == '*' || name[i] == '*') return 0;
    if (!end) {
      if (!pattern[i] || !name[i]) return 1;
    } else if (pattern + i >= end) {
      return name[i] == 0 ? 0 : 1;
    }
    if (!name[i]) return 1;
    if (tolower(static_cast<unsigned char>(pattern[i])) !=
        tolower(static_cast<unsigned char>(name[i]))) {
      return 1;
    }
  }
}

// Exact lookup ignoring case, without wildcards. out may be null to test for existence, and is set
// to null on failure.
int ResGetByName(const char* name, int sub, ResNode** out) {
  if (out) *out = nullptr;
  HashTable* table = TableOf(sub);
  if (!name || !table) return -1;
  char lower[RES_NAME_SIZE];
  LowerName(name, lower);
  HashEntry* entry = HashTableFindEntry(table, lower);
  if (!entry) return -1;
  if (out) *out = static_cast<ResNode*>(entry->value);
  return 0;
}

ResNode* ResFind(ResNode* start, const char* name, int sub, int* counter) {
  // Without a start node and with nothing to skip, the name table answers. A star is then an
  // ordinary character, and marked records are not found. A start node, a null name or a non-zero
  // counter leads to the walk, which honours stars and can still meet marked records.
  if (!start && name && (!counter || *counter == 0)) {
    ResNode* found = nullptr;
    ResGetByName(name, sub, &found);
    return found;
  }
  IListNode* first = start ? &start->lnk : gRes.all.next;
  return Walk(first, name, sub, false, counter, 0, RES_FIND_MAX_DEPTH);
}

ResNode* ResFindAny(ResNode* start, const char* pattern, int* counter, int maxDepth) {
  // The depth is capped, and a maxDepth of 0 searches the starting level without entering child
  // lists.
  if (maxDepth > RES_FIND_MAX_DEPTH) maxDepth = RES_FIND_MAX_DEPTH;
  IListNode* first = start ? &start->lnk : gRes.all.next;
  return Walk(first, pattern, 0, true, counter, 0, maxDepth);
}

ResNode* ResGetList() {
  IListNode* first = gRes.all.next;
  // An empty list points back to its own head, which is not a record, hence the second test.
  return first && first != &gRes.all ? ResFromNode(first) : nullptr;
}

int ResCount() { return gRes.all.next ? ObjTreeCount(gRes.all.next) : 0; }

// Checks type and links: -1 is not a resource, -2 the wrong type, -3 a broken next link and -4 a
// broken previous link. A sub of 0 accepts any type, and an unlisted record fails with -3.
int ResValidate(ResNode* res, int sub) {
  if (!IsResource(res)) return -1;
  if (sub != 0 && res->lnk.sub != sub) return -2;
  if (!res->lnk.next || res->lnk.next->prev != &res->lnk) return -3;
  if (!res->lnk.prev || res->lnk.prev->next != &res->lnk) return -4;
  return 0;
}

const char* ResTypeName(int sub) { return sub >= 0 && sub < RESSUB_COUNT ? kTypeNames[sub] : "?"; }

const char* ResNodeName(const ResNode* res) { return IsResource(res) ? res->name : nullptr; }

// Both outputs are set to 0 first, so they are defined even when the record has no readable key
// and the result is -1.
int ResImgGetTexture(ResNode* res, uint32_t* outKey, uint32_t* outTexture) {
  if (outKey) *outKey = 0;
  if (outTexture) *outTexture = 0;
  const int keyAt = ImageKeyAt(res);
  if (keyAt < 0) return -1;
  if (outKey) *outKey = ReadU32(res->data, keyAt);
  if (outTexture) *outTexture = ReadU32(res->data, keyAt + 4);
  return 0;
}

int ResImgGetSize(const ResNode* res, int* outWidth, int* outHeight) {
  if (outWidth) *outWidth = 0;
  if (outHeight) *outHeight = 0;
  // Where the payload keeps the width and the height (u16 each): a mip-mapped image's first
  // level's, a cube map's one side for both.
  int w = -1, h = -1;
  switch (res ? res->lnk.sub : -1) {
    case RESSUB_IMG1: w = packfmt::kImgWidth, h = packfmt::kImgHeight; break;
    case RESSUB_MIPMAPIMG: w = packfmt::kMipWidths, h = packfmt::kMipHeights; break;
    case RESSUB_CUBEMAP: w = h = packfmt::kCubeSide; break;
    default: return -1;
  }
  // The payload must reach 2 bytes past the larger of the two offsets; a dataSize of 0 means
  // unknown and passes.
  if (!res->data || (res->dataSize && res->dataSize < static_cast<size_t>(w > h ? w : h) + 2))
    return -1;
  if (outWidth) *outWidth = packfmt::GetU16(static_cast<const uint8_t*>(res->data) + w);
  if (outHeight) *outHeight = packfmt::GetU16(static_cast<const uint8_t*>(res->data) + h);
  return 0;
}

int ResImgFindByName(const char* name, ResNode** outRes, uint32_t* outTexture) {
  if (outRes) *outRes = nullptr;
  // The order decides when names clash: a plain image wins over a mip-mapped one, and that over a
  // cube map.
  for (int sub : {RESSUB_IMG1, RESSUB_MIPMAPIMG, RESSUB_CUBEMAP}) {
    ResNode* res = nullptr;
    if (ResGetByName(name, sub, &res) == 0) {
      if (outRes) *outRes = res;
      uint32_t texture = 0;
      // A record without a readable texture still counts as found and reports texture 0. When no
      // name matches, outTexture is not written.
      ResImgGetTexture(res, nullptr, &texture);
      if (outTexture) *outTexture = texture;
      return 0;
    }
  }
  return -1;
}

int ResImgFindByHash(uint32_t key, ResNode** outRes, uint32_t* outTexture) {
  if (outRes) *outRes = nullptr;
  // ResRegister never enters a key of 0, so looking for 0 finds nothing it registered.
  ResNode* res = static_cast<ResNode*>(HashTableGetById(&gRes.byImageKey, key, nullptr));
  if (!res) return -1;
  if (outRes) *outRes = res;
  uint32_t texture = 0;
  ResImgGetTexture(res, nullptr, &texture);
  if (outTexture) *outTexture = texture;
  return 0;
}

namespace {
struct HashScan {
  uint32_t key;
  ResNode* found;
};
int ScanEntry(HashEntry* entry, void* user) {
  HashScan* scan = static_cast<HashScan*>(user);
  ResNode* res = static_cast<ResNode*>(entry->value);
  uint32_t key = 0;
  // Keeps the first match; later entries are still visited but change nothing.
  if (!scan->found && res && ResImgGetTexture(res, &key, nullptr) == 0 && key == scan->key)
    scan->found = res;
  return 0;
}
}  // namespace

// Compares the key now stored in each image's payload, not the key of its table entry, so it still
// finds an image whose payload key changed after it was registered. It costs a pass over the whole
// table.
int ResImgFindByHashScan(uint32_t key, ResNode** outRes) {
  if (outRes) *outRes = nullptr;
  HashScan scan = {key, nullptr};
  HashTableForEach(&gRes.byImageKey, ScanEntry, &scan);
  if (!scan.found) return -1;
  if (outRes) *outRes = scan.found;
  return 0;
}

// ---- Marking and freeing -----------------------------------------------------------------------

int ResMarkForDelete(ResNode* res) {
  if (!IsResource(res)) return -1;
  // Ends repeated marking early; the caller can tell this from a fresh mark by the result.
  if (res->lnk.flags & RES_FLAG_MARKED) return RES_MARKED_ALREADY;
  MarkOne(res);
  if (HasChildren(res)) {
    IListNode* head = ResChildList(res);
    for (IListNode* n = head->next; n != head && n->type != 0; n = n->next) {
      ResNode* child = ResFromNode(n);
      // A child that is already marked is passed over together with its subtree, which was marked
      // along with it.
      if (n->type != OBJ_NODE_RESOURCE || (n->flags & RES_FLAG_MARKED)) continue;
      MarkOne(child);
      if (HasChildren(child)) {
        IListNode* inner = ResChildList(child);
        for (IListNode* m = inner->next; m != inner && m->type != 0; m = m->next) {
          // Grandchildren go through the full function again, so marking reaches every depth.
          ResMarkForDelete(ResFromNode(m));
        }
      }
    }
  }
  return 0;
}

// Works on the main list, not on child lists, and compares names exactly, including case, unlike
// the name tables. A null name selects by mask alone.
int ResMarkForDeleteByMask(const char* name, uint32_t mask, uint32_t killUsers) {
  for (IListNode* n = gRes.all.next; n && n != &gRes.all && n->type != 0; n = n->next) {
    ResNode* res = ResFromNode(n);
    if (name && strcmp(name, res->name) != 0) continue;
    // One shared bit is enough: scene mask 6 is hit by mask 4. The equality test matters for 0,
    // since a mask of 0 then selects records whose scene mask is 0.
    if (res->sceneMask != mask && !(res->sceneMask & mask)) continue;
    if (killUsers) KillUsers(res);
    ResMarkForDelete(res);
  }
  return 0;
}

// Goes from start, or from the head of the main list, through the following siblings. A node of
// the wanted type is marked with its whole subtree, so recursion is needed just for the others.
int ResMarkForDeleteByType(ResNode* start, int sub, int recursive) {
  IListNode* n = start ? &start->lnk : gRes.all.next;
  for (; n && n->type != 0; n = n->next) {
    ResNode* res = ResFromNode(n);
    if (n->sub == sub) {
      ResMarkForDelete(res);
    } else if (recursive && HasChildren(res)) {
      IListNode* head = ResChildList(res);
      if (head->next != head) ResMarkForDeleteByType(ResFromNode(head->next), sub, 1);
    }
  }
  return 0;
}

int ResMarkForDeleteByTag(int tag) {
  // Tags 0 to 3 select records with exactly that tag, and -1 selects every non-zero tag. Other
  // values do nothing.
  if (tag < -1 || tag > 3) return 0;
  for (IListNode* n = gRes.all.next; n && n != &gRes.all && n->type != 0; n = n->next) {
    // Kept records survive whatever their tag is.
    if (n->flags & RES_FLAG_KEPT) continue;
    const int own = (n->flags & RES_FLAG_TAG_MASK) >> ILIST_TAG_SHIFT;
    if ((tag >= 0 && own == tag) || (tag == -1 && own != 0)) ResMarkForDelete(ResFromNode(n));
  }
  if (tag == -1) {
    ResNode* programs = nullptr;
    // The main loop sees the group but not its members. Members with a non-zero tag are therefore
    // marked one by one here, even when the group itself stays.
    if (ResGetByName("Programs", RESSUB_GROUP, &programs) == 0 && HasChildren(programs)) {
      IListNode* head = ResChildList(programs);
      for (IListNode* n = head->next; n != head && n->type != 0; n = n->next) {
        if (!(n->flags & RES_FLAG_KEPT) && (n->flags & RES_FLAG_TAG_MASK)) {
          ResMarkForDelete(ResFromNode(n));
        }
      }
    }
  }
  return 0;
}

int ResClearSceneBit(const char* name, uint32_t bits) {
  for (IListNode* n = gRes.all.next; n && n != &gRes.all && n->type != 0; n = n->next) {
    ResNode* res = ResFromNode(n);
    // Clears bits and marks nothing, even when the mask reaches 0. A null name applies to every
    // record in the main list.
    if (!name || strcmp(name, res->name) == 0) res->sceneMask &= ~bits;
  }
  return 0;
}

void ResFreeNow(ResNode* res) {
  // Frees at once, without the marking step, so no object or walk may still hold the record.
  if (IsResource(res)) FreeNode(res);
}

// Meant for a record that is in no list yet, such as one created with RES_CREATE_UNLISTED; linking
// it twice would damage the list.
void ResAddToList(ResNode* res) { IListAppend(&gRes.all, &res->lnk); }

int ResFreeDeferred() {
  if (!gRes.all.next) return 0;
  // The tree is searched just when something was marked since the last call, which keeps a call
  // with nothing to do cheap.
  if (gRes.marked) {
    gRes.marked = 0;
    ObjTreeReapDead(gRes.all.next, &gRes.pending);
  }
  // The pending list is separate from the live one, so freeing its nodes does not disturb the main
  // list.
  if (gRes.pending.next != &gRes.pending) FreeList(&gRes.pending);
  return 0;
}

// ---- Name parameters ---------------------------------------------------------------------------

int ResParseDcParams(const char* text, HashTable* table) {
  // Each ".dc(...)" group holds one setting: "wall.dc(lgroup=3)" stores lgroup as "3", and "a=1
  // b=2" in one group stores a as "1 b=2". Returns the number of groups seen, including those that
  // stored nothing.
  if (!text || !table) return 0;
  if (table->bucketCount <= 0) HashTableCreate(table, RES_PARAM_BUCKETS, MemAllocRes, MemFree);
  static const char kOpen[] = ".dc(";
  int groups = 0;
  const char* p = strstr(text, kOpen);
  while (p) {
    const char* begin = p + sizeof kOpen - 1;
    const char* close = strchr(begin, ')');
    const char* end = close;
    if (!end) {
      // No closing parenthesis: the group runs to the end of the text less its last character.
      end = text + strlen(text);
      if (end > begin) end--;
    }
    char buffer[256] = {0};
    size_t n = static_cast<size_t>(end - begin);
    // A longer group is cut to 255 characters, which keeps the zero at the end of the buffer.
    if (n > sizeof buffer - 1) n = sizeof buffer - 1;
    memcpy(buffer, begin, n);
    char* eq = strchr(buffer, '=');
    if (!eq) {
      // A bare word becomes a switch, so "fog" is stored as "fog=1". A group of more than 253
      // characters without an equals sign has no room for that and is dropped.
      if (n + 2 <= sizeof buffer - 1) {
        strcat(buffer, "=1");
        eq = strchr(buffer, '=');
      }
    }
    if (eq) {
      *eq = 0;
      char* value = eq + 1;
      TrimInPlace(buffer);
      TrimInPlace(value);
      // Empty keys, empty values and keys starting with '#' are not stored.
      if (buffer[0] && value[0] && buffer[0] != '#') HashTableSetString(table, buffer, value);
    }
    groups++;
    // An unclosed group took the rest of the text, so there is nothing left to search.
    if (!close) break;
    p = strstr(close + 1, kOpen);
  }
  return groups;
}

int ResParamInt(ResNode* res, const char* key, int fallback) {
  if (!res || res->params.bucketCount <= 0) return fallback;
  const char* value = HashTableGetString(&res->params, key);
  // The fallback applies when the key is absent. A value that is not a number is read by atoi as
  // 0, not as the fallback.
  return value ? atoi(value) : fallback;
}

// The arrays run in parallel and keys ends with a null. A default of 1 sets the bit until the name
// says "key=0"; without defaults a key has to be given to count.
uint32_t ResParamFlags(ResNode* res, const char* const* keys, const int* defaults,
                       const uint32_t* bits) {
  uint32_t flags = 0;
  for (int i = 0; keys && keys[i]; i++) {
    if (ResParamInt(res, keys[i], defaults ? defaults[i] : 0) != 0) flags |= bits[i];
  }
  return flags;
}

// Splits each ".dc(...)" group at white space and compares whole words, ignoring case. "x.dc(Foo
// bar)" sets the bits of "foo" and "bar", but "foo=1" is a different word and sets neither.
uint32_t ResNameWordFlags(const char* name, const char* const* words, const uint32_t* bits) {
  uint32_t flags = 0;
  if (!name || !words || !bits) return 0;
  for (const char* p = strstr(name, ".dc("); p; p = strstr(p, ".dc(")) {
    p += 4;
    const char* end = strchr(p, ')');
    // An unclosed group runs to the end of the text.
    if (!end) end = p + strlen(p);
    while (p < end) {
      while (p < end && isspace(static_cast<unsigned char>(*p))) p++;
      const char* w = p;
      while (p < end && !isspace(static_cast<unsigned char>(*p))) p++;
      const size_t n = static_cast<size_t>(p - w);
      for (int i = 0; n > 0 && words[i]; i++) {
        // The length is compared first, because the word in the text has no terminator and a mere
        // prefix must not match.
        if (strlen(words[i]) == n && strncasecmp(words[i], w, n) == 0) flags |= bits[i];
      }
    }
  }
  return flags;
}

int ResParamLightGroup(ResNode* res) {
  if (!res || !res->data) return 0;
  const int group = ResParamInt(res, "lgroup", 0);
  // Limits the group to 0 through 255: -4 gives 0 and 300 gives 255.
  return group < 0 ? 0 : (group > 255 ? 255 : group);
}

int ResLightGroupOfLight(ResNode* res) {
  // The offset field takes bytes 104 to 107, so 108 bytes are needed. Unlike the image readers,
  // this refuses a dataSize of 0, because the checks below need the real size.
  if (!res || res->lnk.sub != RESSUB_LIGHT || !res->data || res->dataSize < 108) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(res->data);
  // This bit fixes the group at 31, and the name text is not consulted.
  if (p[1] & 0x1) return 31;
  // The name text: an offset from its own field at byte 104, inside the payload.
  const uint32_t offset = ReadU32(res->data, 104);
  // The sum is done in 64 bits so that a huge offset cannot wrap; with 200 bytes of data an offset
  // of 96 is already outside.
  if (offset == 0 || 104ull + offset >= res->dataSize) return 0;
  const char* text = reinterpret_cast<const char*>(p + 104 + offset);
  const size_t room = res->dataSize - 104 - offset;
  // The text must end inside the payload, or the string functions that follow would read past it.
  if (!memchr(text, 0, room)) return 0;
  char value[16];
  if (ResNameParamValue(text, "lgroup", value, sizeof value) <= 0) return 0;
  const int group = atoi(value);
  return group < 0 ? 0 : (group > 255 ? 255 : group);
}

// Copies the value after "key=" up to white space, ')' or the end and returns its length. 0 means
// no such key or an empty value, and -1 a null argument.
int ResNameParamValue(const char* text, const char* key, char* dst, int len) {
  if (!key || !text || !dst) return -1;
  // Zeroing the buffer supplies the terminator, as the copy loop writes none.
  if (len > 0) memset(dst, 0, static_cast<size_t>(len));
  const size_t keyLen = strlen(key);
  for (const char* p = strstr(text, key); p; p = strstr(p + 1, key)) {
    // The key must be followed at once by '='; otherwise the search resumes one character further
    // on.
    if (p[keyLen] != '=') continue;
    const char* v = p + keyLen + 1;
    int n = 0;
    // At most len - 2 characters are copied, so a buffer of 16 holds a value of up to 14.
    while (v[n] && v[n] != ')' && !isspace(static_cast<unsigned char>(v[n])) && n < len - 2) {
      dst[n] = v[n];
      n++;
    }
    return n;
  }
  return 0;
}
