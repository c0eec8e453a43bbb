/*
 * Turns a list name into the next program name for an object, remembering per list where each
 * object stands. Loading walks the "perm" files, then the folders of the models, and LoadListFile
 * builds one ProgramList per file and enters it under group and name. A pick goes from
 * ProgramListNext, which chooses the group, to ProgramListNextInGroup, which reads the object's
 * last position, computes the next one and stores it. The table holds ProgramList values by their
 * bytes, but each list owns a position table and name nodes of its own, so these are freed through
 * ForEachList before the outer tables go.
 */
#include "datatypes/programlist.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/alloc.h"
#include "core/filelookup.h"
#include "core/hashtable.h"
#include "core/hashtable2d.h"
#include "core/list.h"
#include "core/random.h"
#include "core/strcopy.h"
#include "core/strformat.h"
#include "datatypes/psmsets.h"
#include "datatypes/rtdtcore.h"

namespace {
// One list: the 1-based position of each object's last pick (stored as the number itself),
// then the program names in file order.
struct ProgramList {
  HashTable positions;
  List names;
};
}  // namespace

static HashTable gProgramLists;  // group -> list name -> ProgramList
// True while gProgramLists exists; lookups and walks test it first, so they may be called before
// loading and after freeing.
static bool gProgramListsMade;
static Lcg gProgramListsLcg;

// Zeroes the table before creating it, so a table in use must be cleared first or its entries are
// lost.
static int MakePositions(ProgramList* list) {
  memset(&list->positions, 0, sizeof list->positions);
  return HashTableCreate(&list->positions, PROGRAM_LIST_POS_BUCKETS, MemAllocProgram, MemFree);
}

// Frees what the list owns, not the ProgramList itself, which is a local or a value inside the
// table.
static void FreeList(ProgramList* list) {
  HashTableClear(&list->positions);
  ListClear(&list->names);
}

// Calls visit(list) for every list of every group.
template <class V>
static void ForEachList(V visit) {
  if (!gProgramListsMade) return;
  HashTableForEach(
      &gProgramLists,
      [](HashEntry* group, void* user) {
        // The visitor travels as the user pointer, because a lambda passed as a plain function
        // pointer cannot capture it.
        HashTableForEach((HashTable*)group->value,
                         [](HashEntry* entry, void* u) {
                           (*(V*)u)((ProgramList*)entry->value);
                           return 0;
                         },
                         user);
        return 0;
      },
      &visit);
}

static ProgramList* FindList(const char* group, const char* name) {
  if (!gProgramListsMade || !group || !name) return nullptr;
  return (ProgramList*)HashTable2DGet(&gProgramLists, group, name, nullptr);
}

namespace {
// Carries the group through the walk's user pointer to LoadListFile.
struct LoadContext {
  const char* group;
};
}  // namespace

// The list's name: the file name without folder, cut at its first ".".
static void ListNameOf(const char* path, char* out, int capacity) {
  // "dog/programlists/idle.v2.txt" gives "idle".
  const char* base = strrchr(path, '/');
  base = base ? base + 1 : path;
  const char* dot = strchr(base, '.');
  StrCopyRange(out, base, dot, capacity);
}

static int LoadListFile(const char* path, void* user) {
  const LoadContext* load = (const LoadContext*)user;
  // Built as a local; once the insert succeeds, the table's copy owns the buckets and nodes and
  // this one must not be freed.
  ProgramList list;
  memset(&list, 0, sizeof list);
  char name[PROGRAM_LIST_NAME_MAX];
  ListNameOf(path, name, sizeof name);
  if (MakePositions(&list) != 0) return -1;
  ListInit(&list.names);
  ListSetAllocator(&list.names, MemAllocProgram, MemFree);
  void* text = nullptr;
  int length = 0;
  int rc = FileAccess_LoadPath("PROGRAM_LIST", path, &text, &length, MemAllocProgram, MemFree, 1);
  if (rc < 0 || !text) {
    FreeList(&list);
    return rc < 0 ? rc : -1;
  }
  ListLoadLines(&list.names, (const char*)text, "#", 0);
  MemFree(text);
  // A list of the same name in the group is replaced.
  ProgramList* old = FindList(load->group, name);
  // The old contents are freed before the insert takes over the entry, since nothing else points
  // to them. Objects start afresh in the new list.
  if (old) FreeList(old);
  rc = HashTable2DInsert(&gProgramLists, load->group, name, &list, sizeof list);
  if (rc < 0) {
    FreeList(&list);
    return rc;
  }
  return 0;
}

// May run again without a free: the table stays and lists of the same name are replaced, but a
// list whose file is gone remains.
int ProgramListsLoad() {
  LcgInit(&gProgramListsLcg);
  if (!gProgramListsMade) {
    memset(&gProgramLists, 0, sizeof gProgramLists);
    if (HashTableCreate(&gProgramLists, 0, MemAllocProgram, MemFree) != 0) return -1;
    gProgramListsMade = true;
  }
  LoadContext perm = {"perm"};
  // The result of this walk is not part of the return value.
  FileAccess_WalkFiles("PROGRAM_LIST", nullptr, FILEACCESS_RESULT_PATH, LoadListFile, &perm);

  List folders;
  ListInit(&folders);
  ListSetAllocator(&folders, MemAllocProgram, MemFree);
  int rc = FileAccess_ListFolders("MODEL_CONFS", nullptr, FILEACCESS_RESULT_NAME, &folders);
  if (rc < 0) {
    ListClear(&folders);
    return rc;
  }
  int result = 0;
  for (ListNode* n = folders.head; n; n = n->next) {
    const char* model = (const char*)n->data;
    // Skips empty entries and names that begin with a dot.
    if (!model || model[0] == '.') continue;
    char sub[FILEACCESS_PATH_MAX];
    StrFormat(sub, sizeof sub, "%s/programlists", model);
    // The group name points into the folders list, which is therefore cleared only after the loop.
    LoadContext load = {model};
    const int walked =
        FileAccess_WalkFiles("MODEL_CONFS", sub, FILEACCESS_RESULT_PATH, LoadListFile, &load);
    // One model's failure does not end the loop, and a later success does not erase it.
    if (walked < 0) result = walked;
  }
  ListClear(&folders);
  return result;
}

int ProgramsInit() {
  // The program modules write the params-block head; the data set's record types must agree.
  PSM_CheckParamsHead(&gRTDTParser);
  const int rc = ProgramListsLoad();
  return rc <= 0 ? rc : 0;
}

// A name without a list comes back unchanged, so callers can pass program names and list names
// alike.
const char* ProgramListNextInGroup(const char* group, uint32_t objectId, const char* name,
                                   int inOrder) {
  ProgramList* list = FindList(group, name);
  if (!list || list->names.count == 0) return name;
  const int n = list->names.count;
  const intptr_t stored = (intptr_t)HashTableGetById(&list->positions, objectId, nullptr);
  // Positions are stored from 1 so that 0 can mean "no pick yet"; a number beyond the list counts
  // as none too.
  const int s = (stored > 0 && stored <= n) ? (int)stored : 0;
  int index;
  // A single name is handled apart because the random branch would take a remainder by n - 1,
  // which is zero.
  if (n == 1) {
    index = 0;
  } else if (inOrder) {
    // The 1-based last pick is also the 0-based next index: with three names, s = 0, 1, 2, 3 gives
    // 0, 1, 2, 0.
    index = s < n ? s : 0;
  } else {
    const int previous = s > 0 ? s - 1 : (int)LcgInt(&gProgramListsLcg, (uint32_t)n);
    // Steps on by 1 to n - 1 places, so the previous pick cannot come up: with n = 4 and previous
    // = 2 the results are 3, 0 or 1.
    index = (previous + rand() % (n - 1) + 1) % n;
  }
  HashTableInsertById(&list->positions, objectId, (void*)(intptr_t)(index + 1), 0);
  const char* chosen = ListStringAt(&list->names, index);
  return chosen ? chosen : name;
}

static ProgramListServices gServices;

ProgramListServices* ProgramListGetServices() { return &gServices; }

const char* ProgramListNext(uint32_t objectId, const char* name, int inOrder) {
  if (!name) return name;
  // A display object searches the lists of its model; every other object the "perm" lists.
  const char* group = gServices.modelName ? gServices.modelName(objectId) : nullptr;
  // A model's group is searched alone; a list missing there is not looked up in "perm".
  return ProgramListNextInGroup(group ? group : "perm", objectId, name, inOrder);
}

int ProgramListsFree() {
  if (!gProgramListsMade) return 0;
  ForEachList([](ProgramList* list) { FreeList(list); });
  HashTable2DClear(&gProgramLists);
  memset(&gProgramLists, 0, sizeof gProgramLists);
  gProgramListsMade = false;
  return 0;
}

// With keepLists the names stay loaded and only the positions are rebuilt.
int ProgramListsReset(int keepLists) {
  if (!keepLists) return ProgramListsFree();
  ForEachList([](ProgramList* list) {
    HashTableClear(&list->positions);
    MakePositions(list);
  });
  return 0;
}

// Frees first so that lists whose files have gone do not survive the load. The load's result is
// not passed on.
int ProgramListsReload() {
  ProgramListsFree();
  ProgramListsLoad();
  return 0;
}

int ProgramListsSeed(uint32_t seed) {
  LcgSeed(&gProgramListsLcg, seed);
  return 0;
}

int ProgramsShutdown() { return ProgramListsFree(); }

int ProgramListsForgetObject(uint32_t objectId) {
  ForEachList([objectId](ProgramList* list) { HashTableRemoveById(&list->positions, objectId); });
  return 0;
}

int ProgramListPositionCount(const char* group, const char* name) {
  ProgramList* list = FindList(group, name);
  return list ? HashTableCount(&list->positions) : -1;
}
