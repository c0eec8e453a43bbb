/*
 * Loads program files, parses each against its action set and keeps the results in one list that
 * is searched by lower-cased name. ProgramLoad does the work for the other loading calls, and an
 * entry joins the list only after its parse has succeeded. Freeing goes through Release, which
 * parks an entry in gRetired while a context on the gRunning stack still runs its program.
 * ProgramsPopRunning later frees the parked ones, so pushes and pops must come in pairs. Action
 * sets must be registered before the programs that use them are loaded.
 */
#include "datatypes/programs.h"

#include <ctype.h>
#include <string.h>

#include "core/alloc.h"
#include "core/filelookup.h"
#include "core/list.h"
#include "core/strcopy.h"
#include "core/strutil.h"
#include "datatypes/psmexec.h"
#include "datatypes/psmsets.h"

namespace {
struct ProgramEntry {
  PSM_Program program;     // first, so that a program pointer is its entry
  char key[PSM_NAME_MAX];  // lower-cased name
  char group[PROGRAM_GROUP_NAME_MAX];
  uint32_t sceneMask;
};
}  // namespace

// Each node holds the entry's pointer, not a copy, so clearing the list frees the nodes only.
static List gEntries;  // ProgramEntry*, in load order
static bool gEntriesMade;

// Stored keys and searched names both pass through here, so they are lowered and cut alike. The
// cast matters because tolower is undefined for negative char values.
static void Lower(char* out, const char* name, int capacity) {
  StrCopyN(out, name, capacity);
  for (char* c = out; *c; ++c) *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
}

// Compares addresses without reading through the given pointer, so a pointer that is no loaded
// program just yields null.
static ProgramEntry* FindEntry(const PSM_Program* program) {
  if (!gEntriesMade) return nullptr;
  for (ListNode* n = gEntries.head; n; n = n->next) {
    if (static_cast<ProgramEntry*>(n->data) == reinterpret_cast<const ProgramEntry*>(program)) {
      return static_cast<ProgramEntry*>(n->data);
    }
  }
  return nullptr;
}

PSM_Program* ProgramFind(const char* name) {
  if (!name || !gEntriesMade) return nullptr;
  char key[PSM_NAME_MAX];
  Lower(key, name, sizeof key);
  // The earliest loaded of a name has it: a later one of the same name is kept with its group
  // (and freed with it) but not found while the earlier is loaded. Once the earlier is freed the
  // next of that name is found, so that a scene still running with its own copy can start it.
  for (ListNode* n = gEntries.head; n; n = n->next) {
    ProgramEntry* e = static_cast<ProgramEntry*>(n->data);
    if (strcmp(e->key, key) == 0) return &e->program;
  }
  return nullptr;
}

// The returned text lies inside the entry and goes when the entry is freed.
const char* ProgramGroup(const PSM_Program* program) {
  ProgramEntry* e = FindEntry(program);
  return e ? e->group : nullptr;
}

uint32_t ProgramSceneMask(const PSM_Program* program) {
  ProgramEntry* e = FindEntry(program);
  return e ? e->sceneMask : 0;
}

int ProgramCount() { return gEntriesMade ? gEntries.count : 0; }

// ---- Programs that running contexts hold --------------------------------------------------------

enum { kRunningMax = 32, kRetiredMax = 32 };
// Borrowed pointers in push order; a context must stay alive until its pop.
static const PSM_ExeContext* gRunning[kRunningMax];
static int gRunningCount;  // may pass kRunningMax: the deeper ones are not recorded
// Entries that have left gEntries but are still run by a context.
static ProgramEntry* gRetired[kRetiredMax];
static int gRetiredCount;

// Reads the context's program at the time of the call, so a context that has moved on to another
// program no longer holds the first.
static bool Held(const ProgramEntry* e) {
  const int n = gRunningCount < kRunningMax ? gRunningCount : kRunningMax;
  for (int i = 0; i < n; i++) {
    if (gRunning[i] && gRunning[i]->program == &e->program) return true;
  }
  return false;
}

// Frees an entry that has left the list, unless a running context holds its program.
static void Release(ProgramEntry* e) {
  if (Held(e) && gRetiredCount < kRetiredMax) {
    gRetired[gRetiredCount++] = e;
    return;
  }
  PSM_ProgramFree(&e->program);
  MemFree(e);
}

void ProgramsPushRunning(const PSM_ExeContext* context) {
  if (gRunningCount < kRunningMax) gRunning[gRunningCount] = context;
  // Counts also when the slot was not recorded, so that the matching pop takes off the right
  // level.
  gRunningCount++;
}

void ProgramsPopRunning() {
  if (gRunningCount <= 0) return;
  // Lowered before the sweep, so the context being popped no longer counts as a holder.
  gRunningCount--;
  for (int i = 0; i < gRetiredCount;) {
    if (Held(gRetired[i])) {
      i++;
      continue;
    }
    ProgramEntry* e = gRetired[i];
    // The last entry fills the gap and i stays, so the moved entry is examined next: from A, B, C,
    // freeing A leaves C, B and goes on with C.
    gRetired[i] = gRetired[--gRetiredCount];
    PSM_ProgramFree(&e->program);
    MemFree(e);
  }
}

void ProgramsFreeAll() {
  if (!gEntriesMade) return;
  for (ListNode* n = gEntries.head; n; n = n->next) Release(static_cast<ProgramEntry*>(n->data));
  ListClear(&gEntries);
  // The next successful load sets the list up again.
  gEntriesMade = false;
}

int ProgramsFreeGroup(const char* group) {
  if (!group || !gEntriesMade) return 0;
  int freed = 0;
  for (ListNode* n = gEntries.head; n;) {
    // Taken before the node is freed below.
    ListNode* next = n->next;
    ProgramEntry* e = static_cast<ProgramEntry*>(n->data);
    if (strcmp(e->group, group) == 0) {
      ListUnlink(&gEntries, n);
      ListNodeFree(n);
      Release(e);
      // Counts entries that left the list, those parked for a running context included.
      freed++;
    }
    n = next;
  }
  return freed;
}

// Reads the text, settles the action set, then allocates, parses and lists the entry. The text
// buffer is released on each path, and *out is written only on success.
int ProgramLoad(PSM_Program** out, const char* name, const char* folder, const char* stateMachine,
                uint32_t sceneMask, const char* group) {
  if (!name || !name[0]) return -1;
  // The extra bytes hold ".txt" behind a name of the longest kept length.
  char file[PSM_NAME_MAX + 8] = "";
  StrAppend2(file, name, ".txt", sizeof file);
  void* text = nullptr;
  int length = 0;
  const char* sub = folder && folder[0] ? folder : nullptr;
  int rc = FileAccess_LoadFile("PROGRAM", sub, file, &text, &length, MemAllocProgram, MemFree, 1);
  if (rc < 0) return rc;
  if (!text) return -1;
  char setName[64];
  // A name given by the caller goes before the file's own line, which is then not needed to find
  // the set.
  if (stateMachine) {
    StrCopyN(setName, stateMachine, sizeof setName);
  } else {
    rc = StrFindLineValue(static_cast<const char*>(text), length, 0, setName, sizeof setName,
                          "STATEMACHINE", 1);
    if (rc < 0) {
      MemFree(text);
      return rc;
    }
    // Files with CRLF line ends would otherwise leave a carriage return in the name, and the set
    // would not be found.
    StrStripCrLf(setName);
  }
  PSM_StateMachine* set = PSM_StateMachineFindByName(setName);
  if (!set) {
    MemFree(text);
    return -2;
  }
  ProgramEntry* e = static_cast<ProgramEntry*>(MemAllocProgram(sizeof(ProgramEntry)));
  if (!e) {
    MemFree(text);
    return -4;
  }
  memset(e, 0, sizeof *e);
  Lower(e->key, name, sizeof e->key);
  StrCopyN(e->group, group && group[0] ? group : "Programs", sizeof e->group);
  e->sceneMask = sceneMask;
  // The null allocator arguments select the defaults given to PSM_Init.
  rc = PSM_ProgramInit(&e->program, name, nullptr, nullptr, nullptr) != PSM_OK ? -5 : 0;
  if (rc == 0 && PSM_ProgramParse(&e->program, set, static_cast<const char*>(text)) != PSM_OK) {
    rc = -6;
  }
  MemFree(text);
  // The list is made by the first program that parses, not by a failed attempt.
  if (rc == 0 && !gEntriesMade) {
    ListInit(&gEntries);
    ListSetAllocator(&gEntries, MemAllocProgram, MemFree);
    gEntriesMade = true;
  }
  if (rc == 0 && !ListPushBack(&gEntries, e, 0)) rc = -4;
  // Shared exit for a failed init, parse or push: the entry is in no list yet, so it is freed
  // directly and not through Release.
  if (rc != 0) {
    PSM_ProgramFree(&e->program);
    MemFree(e);
    return rc;
  }
  if (out) *out = &e->program;
  return 0;
}

namespace {
struct LoadAll {
  const char* folder;
  uint32_t sceneMask;
  const char* group;
};
}  // namespace

static int LoadOne(const char* fileName, void* user) {
  const LoadAll* all = static_cast<const LoadAll*>(user);
  // "Walk.txt" gives "Walk"; a file called just ".txt" gives an empty name and is skipped.
  const char* dot = strstr(fileName, ".txt");
  char name[PSM_NAME_MAX];
  StrCopyRange(name, fileName, dot, sizeof name);
  // No set name is passed, so each file must name its own in a STATEMACHINE line.
  if (name[0]) ProgramLoad(nullptr, name, all->folder, nullptr, all->sceneMask, all->group);
  return 0;
}

int ProgramLoadAll(const char* folder, uint32_t sceneMask, const char* group) {
  LoadAll all = {folder, sceneMask, group};
  return FileAccess_WalkFiles("PROGRAM", folder && folder[0] ? folder : nullptr,
                              FILEACCESS_RESULT_NAME, LoadOne, &all);
}

int ProgramLoadByName(PSM_Program** out, const char* name, const char* stateMachine,
                      uint32_t sceneMask) {
  return ProgramLoad(out, name, nullptr, stateMachine, sceneMask, nullptr);
}

// A program that is already loaded is returned as it is: stateMachine and sceneMask matter only
// when it has to be loaded.
PSM_Program* ProgramFindOrLoad(const char* name, const char* stateMachine, uint32_t sceneMask) {
  PSM_Program* program = ProgramFind(name);
  if (program) return program;
  return ProgramLoad(&program, name, nullptr, stateMachine, sceneMask, nullptr) == 0 ? program
                                                                                     : nullptr;
}
