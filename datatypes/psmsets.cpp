/*
 * Collects rows of actions in tables and builds the four core sets from them. Action families
 * first add their arrays with PSM_AddActionTable; CoreStateMachinesInit then creates each set,
 * gives it the core rows, the general rows and possibly one table of its own, and enters it in a
 * catalogue searched by name. Rows added after that do not reach sets already built. Tables,
 * catalogue and core sets are file-wide state, accessed without locking. The rest checks the
 * params head against the type registry and supplies small helpers.
 */
#include "datatypes/psmsets.h"

#include <string.h>

#include "core/alloc.h"
#include "core/gamelog.h"
#include "core/strcopy.h"
#include "datatypes/rtdtcore.h"

namespace {
struct TablePart {
  const PSM_Action* rows;
  int count;
};
struct ActionTable {
  TablePart parts[PSM_TABLE_PARTS_MAX];
  int partCount;
};
}  // namespace

static ActionTable gTables[PSM_TABLE_COUNT];

int PSM_AddActionTable(int table, const PSM_Action* rows, int count) {
  if (table < 0 || table >= PSM_TABLE_COUNT || !rows || count <= 0) return -1;
  ActionTable& t = gTables[table];
  for (int i = 0; i < t.partCount; ++i) {
    // Arrays are recognised by address, so a family may repeat its start-up without doubling its
    // rows. The count from the first call stays in force.
    if (t.parts[i].rows == rows) return 0;  // added already
  }
  if (t.partCount >= PSM_TABLE_PARTS_MAX) return -1;
  t.parts[t.partCount++] = TablePart{rows, count};
  return 0;
}

void PSM_ClearActionTables() { memset(gTables, 0, sizeof gTables); }

// Adds every array of a table in the order they were added.
static int AddTable(PSM_StateMachine* set, int table) {
  const ActionTable& t = gTables[table];
  for (int i = 0; i < t.partCount; ++i) {
    int rc = PSM_StateMachineAddActions(set, t.parts[i].rows, t.parts[i].count);
    if (rc != PSM_OK) return rc;
  }
  return PSM_OK;
}

int PSM_StateMachineAddGeneralActions(PSM_StateMachine* set) {
  int rc = PSM_StateMachineAddCoreActions(set);
  return rc != PSM_OK ? rc : AddTable(set, PSM_TABLE_GENERAL);
}

int PSM_StateMachineAddSceneActions(PSM_StateMachine* set) {
  // Checked here because AddTable would return PSM_OK for a null set when the table is empty.
  if (!set) return PSM_ERR_ARG;
  return AddTable(set, PSM_TABLE_SCENE);
}

// ---- The catalogue of registered sets ----------------------------------------------------------

enum { kCatalogueMax = 32 };
// Pointers only: the catalogue does not own the sets, so a set must be unregistered before it is
// freed.
static PSM_StateMachine* gCatalogue[kCatalogueMax];
static int gCatalogueCount;

int PSM_StateMachineRegister(PSM_StateMachine* set) {
  if (!set || !set->name[0] || gCatalogueCount >= kCatalogueMax) return -1;
  // Taking out an earlier entry of the same set prevents duplicates and moves the set to the end,
  // where it counts as the newest of its name.
  PSM_StateMachineUnregister(set);
  gCatalogue[gCatalogueCount++] = set;
  return 0;
}

void PSM_StateMachineUnregister(PSM_StateMachine* set) {
  for (int i = 0; i < gCatalogueCount; ++i) {
    if (gCatalogue[i] != set) continue;
    // Closes the gap and keeps the order, on which the newest-first search relies. Removing index
    // 1 of 4 moves 4 - 1 - 1 = 2 pointers down.
    memmove(&gCatalogue[i], &gCatalogue[i + 1],
            sizeof gCatalogue[0] * static_cast<size_t>(gCatalogueCount - i - 1));
    --gCatalogueCount;
    return;
  }
}

PSM_StateMachine* PSM_StateMachineFindByName(const char* name) {
  if (!name) return nullptr;
  // Searches from the back, so a later set hides an earlier one of the same name until it is
  // unregistered.
  for (int i = gCatalogueCount - 1; i >= 0; --i) {
    if (StrCaseCompare(gCatalogue[i]->name, name) == 0) return gCatalogue[i];
  }
  return nullptr;
}

// ---- The four core sets ----------------------------------------------------------------------

namespace {
struct CoreSet {
  const char* name;
  const char* paramsType;
  int ownTable;
};
}  // namespace

// An ownTable of -1 means core and general rows only. The own tables reuse the same ids from 305
// up, so a set may take just one of them.
static const CoreSet kCoreSets[] = {
    {"GeneralPurpose", "SM_GP_Params", -1},
    {"CoreSceneDispatch", "SM_Scene_Params", PSM_TABLE_SCENE},
    {"FXGroups", "SM_Common_Params", PSM_TABLE_FXGROUPS},
    {"Destructable", "SM_DestructSM_Params", PSM_TABLE_DESTRUCT},
};
enum { kCoreSetCount = sizeof kCoreSets / sizeof kCoreSets[0] };
static PSM_StateMachine gCoreSets[kCoreSetCount];
static bool gCoreSetMade[kCoreSetCount];

// Takes only the core sets out of the catalogue, each before it is freed; sets registered
// elsewhere stay. Calling it twice does nothing more, as the flags are cleared.
void CoreStateMachinesShutdown() {
  for (int i = 0; i < kCoreSetCount; ++i) {
    if (!gCoreSetMade[i]) continue;
    PSM_StateMachineUnregister(&gCoreSets[i]);
    PSM_StateMachineFree(&gCoreSets[i]);
    gCoreSetMade[i] = false;
  }
}

int CoreStateMachinesInit() {
  // Frees the sets of an earlier start-up first, so this can be called again, for instance after
  // more rows were added.
  CoreStateMachinesShutdown();
  if (PSM_Init(&gRTDTParser, MemAllocProgram, MemFree) != PSM_OK) return -1;
  for (int i = 0; i < kCoreSetCount; ++i) {
    const CoreSet& c = kCoreSets[i];
    PSM_StateMachine* set = &gCoreSets[i];
    if (PSM_StateMachineInit(set, c.name, c.paramsType, nullptr, nullptr, nullptr) != PSM_OK) {
      return -1;
    }
    // Set before the rows are added, so that a set left half built by a failure below is still
    // freed by the next shutdown.
    gCoreSetMade[i] = true;
    if (PSM_StateMachineAddGeneralActions(set) != PSM_OK) return -1;
    if (c.ownTable >= 0 && AddTable(set, c.ownTable) != PSM_OK) return -1;
    if (PSM_StateMachineRegister(set) != 0) return -1;
  }
  return 0;
}

// ---- The params-block head -------------------------------------------------------------------

int PSM_CheckParamsHead(const RTDTParser* registry) {
  static const struct {
    const char* type;
    const char* member;
    uint32_t offset;
  } kMembers[] = {
      {"SM_Common_Params", "owner", offsetof(SM_ParamsHead, owner)},
      {"SM_Common_Params", "self", offsetof(SM_ParamsHead, self)},
      {"SM_Common_Params", "vel", offsetof(SM_ParamsHead, vel)},
      {"SM_Common_Params", "kan", offsetof(SM_ParamsHead, kan)},
      {"SM_Common_Params", "trackAnim", offsetof(SM_ParamsHead, trackAnim)},
      {"SM_Common_Params", "animChannel", offsetof(SM_ParamsHead, animChannel)},
      {"SM_Common_Params", "ownerIsCam", offsetof(SM_ParamsHead, ownerIsCam)},
      {"SM_Common_Params", "camIndex", offsetof(SM_ParamsHead, camIndex)},
      {"SM_Common_Params", "velName", offsetof(SM_ParamsHead, velName)},
      {"SM_Common_Params", "kanName", offsetof(SM_ParamsHead, kanName)},
      {"SM_Common_Params", "recoveryPc", offsetof(SM_ParamsHead, recoveryPc)},
      {"SM_Common_Params", "recoveryCount", offsetof(SM_ParamsHead, recoveryCount)},
      {"SM_Common_Params", "travelPhase", offsetof(SM_ParamsHead, travelPhase)},
      {"SM_Common_Params", "soundChannel", offsetof(SM_ParamsHead, soundChannel)},
      {"SM_Common_Params", "soundLabels", offsetof(SM_ParamsHead, soundLabels)},
      {"SM_Scene_Params", "timerStart", offsetof(SM_Scene_Params, timerStart)},
  };
  if (!registry) return 0;
  for (const auto& m : kMembers) {
    const RTDataType* type = RTDT_FindType(registry, m.type);
    // A type the registry lacks is skipped, but a member missing from a known type counts as a
    // mismatch. Only offsets are compared, not member types.
    if (!type) continue;
    uint32_t offset = 0;
    if (RTDT_FindMemberByName(type, m.member, &offset) && offset == m.offset) continue;
    GameLog("PSM_CheckParamsHead(): %s.%s is not at byte %u\n", m.type, m.member, m.offset);
    GameLogLockup(1);
    return -1;
  }
  const RTDataType* common = RTDT_FindType(registry, "SM_Common_Params");
  // The size check catches members added at the end of the registry type, which no offset above
  // would reveal.
  if (common && common->size != sizeof(SM_ParamsHead)) {
    GameLog("PSM_CheckParamsHead(): SM_Common_Params has %u bytes, the program expects %u\n",
            common->size, static_cast<unsigned>(sizeof(SM_ParamsHead)));
    GameLogLockup(1);
    return -1;
  }
  return 0;
}

// ---- Small helpers -----------------------------------------------------------------------------

int StrTableFind64(const char* name, const char (*table)[64], int count) {
  if (!name || !table || count <= 0) return -1;
  for (int i = 0; i < count; ++i) {
    // The limit of 64 keeps the comparison inside an entry that fills its whole row without a
    // terminator. A longer name matches such an entry if its first 64 characters agree.
    if (strncmp(table[i], name, 64) == 0) return i;
  }
  return -1;
}

// Leaves the slice untouched, so the next instruction runs in the same step with all of the time.
int32_t SM_Nop(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) { return PSM_NEXT; }
