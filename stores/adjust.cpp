/*
 * Keeps integer settings addressed by group and name, with definitions (range, default, divisor,
 * version) in one two-level table and current values in another. Value writes go through
 * StoreValue, which needs a definition, clamps to its range, stores a new record and then runs the
 * change callback. Adj_Init fills the tables in a fixed order: definitions, defaults, saved
 * values, look-up texts, then the post-init callback. A setting is saved as three numbered copies,
 * and loading takes the first one that reads back correctly. Walks over groups work from a copied
 * list of names.
 */
#include "stores/adjust.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "core/alloc.h"
#include "core/clock.h"
#include "core/fileaccess.h"
#include "core/filelookup.h"
#include "core/fileutil.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/hashtable2d.h"
#include "core/list.h"
#include "core/mempool.h"
#include "datatypes/rtdtcore.h"
#include "datatypes/rtdttext.h"
#include "datatypes/recordfile.h"
#include "datatypes/rtdtxml.h"
#include "stores/health.h"

// The free function paired with the pool entry points, in the FreeFn form.
static HashTable gAdjDefs;
static HashTable gAdjGroupDefs;
static HashTable gAdjVals;
static HashTable gAdjLookupTables;  // table name -> List* (borrowed; freed here)
// Holds function pointers as values, keyed by group and name like the definitions;
// gAdjChangeCallbacks does the same.
static HashTable gAdjMigrateFuncs;
static HashTable gAdjChangeCallbacks;
// Run once at the end of Adj_Init, so it has to be registered before that call; Adj_Reset clears
// it.
static AdjPostInitFn gPostInit;

static const char* const kSaveCategory = "ADJ_SAVE";

// ---- Tables ----------------------------------------------------------------------------------

static int CreateTables() {
  static const struct {
    HashTable* table;
    const char* name;
  } kTables[] = {{&gAdjDefs, "gAdjDefs"},
                 {&gAdjGroupDefs, "gAdjGroupDefs"},
                 {&gAdjVals, "gAdjVals"},
                 {&gAdjLookupTables, "gAdjLookupTables"},
                 {&gAdjMigrateFuncs, "gAdjMigrateFuncs"},
                 {&gAdjChangeCallbacks, "gAdjChangeCallbacks"}};
  for (const auto& t : kTables) {
    // Non-null buckets mark a table that already exists, which lets the functions that add
    // definitions or look-up tables call this before or after Adj_Init without losing entries.
    // After a partial failure, the next call creates only the tables still lacking.
    if (t.table->buckets) continue;
    int rc = HashTableCreate(t.table, HASHTABLE_DEFAULT_BUCKETS, MemAllocAdj, MemFree);
    if (rc != 0) {
      GameLog("Adj_Init(): Failed to create %s hash table (error code: %i)\n", t.name, rc);
      return rc;
    }
  }
  return 0;
}

// Releases the strings and then the list head, which comes from calloc in the functions that build
// look-up tables.
static void FreeLookupList(List* list) {
  if (!list) return;
  ListClear(list);
  free(list);
}

static int FreeLookupEntry(HashEntry* entry, void*) {
  FreeLookupList(*static_cast<List**>(entry->value));
  return 0;
}

void Adj_Reset() {
  // The table's values are only pointers to lists, so the lists must be freed before the clear
  // below drops the last references to them.
  if (gAdjLookupTables.buckets) HashTableForEach(&gAdjLookupTables, FreeLookupEntry, nullptr);
  HashTable2DClear(&gAdjDefs);
  HashTableClear(&gAdjGroupDefs);
  HashTable2DClear(&gAdjVals);
  HashTableClear(&gAdjLookupTables);
  HashTable2DClear(&gAdjMigrateFuncs);
  HashTable2DClear(&gAdjChangeCallbacks);
  gPostInit = nullptr;
}

static AdjDef* GetDef(const char* group, const char* name) {
  // Look-ups before the tables are created end here as "not found".
  if (!gAdjDefs.buckets) return nullptr;
  return static_cast<AdjDef*>(HashTable2DGet(&gAdjDefs, group, name, nullptr));
}

static AdjValStore* GetVal(const char* group, const char* name) {
  if (!gAdjVals.buckets) return nullptr;
  return static_cast<AdjValStore*>(HashTable2DGet(&gAdjVals, group, name, nullptr));
}

// ---- Getters ---------------------------------------------------------------------------------

int Adj_GetInt(const char* group, const char* name) {
  if (!group || !name) return 0;
  AdjValStore* v = GetVal(group, name);
  return v ? v->value : 0;
}

// Turns the stored integer back into a fraction: 29 with a divisor of 100 reads as 0.29. Null
// names give -1, while a missing definition or a divisor of 0 gives 0.
float Adj_GetFloat(const char* group, const char* name) {
  if (!group || !name) return -1.0f;
  AdjDef* def = GetDef(group, name);
  if (!def || def->divisor == 0) return 0.0f;
  return static_cast<float>(Adj_GetInt(group, name)) / static_cast<float>(def->divisor);
}

int Adj_Exists(const char* group, const char* name) {
  return group && name && GetVal(group, name) ? 1 : 0;
}

int Adj_GetStamp(const char* group, const char* name) {
  if (!group || !name) return 0;
  AdjValStore* v = GetVal(group, name);
  return v ? v->stamp : 0;
}

int Adj_IsDefault(const char* group, const char* name) {
  if (!group || !name) return ADJ_ERR_ARG;
  AdjDef* def = GetDef(group, name);
  if (!def) return ADJ_ERR_NODEF;
  // A setting with a definition but no value yet counts as 0 here, so it is reported as default
  // when its default is 0.
  return Adj_GetInt(group, name) == def->defaultValue ? 1 : 0;
}

// Generates one getter per definition field. The cast brings the field to int, and the error codes
// come back through that same int. Text fields need functions of their own, since those report
// failure with a null pointer.
#define ADJ_DEF_GETTER(fn, field)                              \
  int fn(const char* group, const char* name) {                \
    if (!group || !name) return ADJ_ERR_ARG;                   \
    AdjDef* def = GetDef(group, name);                         \
    return def ? static_cast<int>(def->field) : ADJ_ERR_NODEF; \
  }

ADJ_DEF_GETTER(Adj_GetDefault, defaultValue)
ADJ_DEF_GETTER(Adj_GetMin, minValue)
ADJ_DEF_GETTER(Adj_GetMax, maxValue)
ADJ_DEF_GETTER(Adj_GetIncrement, increment)
ADJ_DEF_GETTER(Adj_GetDivisor, divisor)
ADJ_DEF_GETTER(Adj_GetLevel, level)
ADJ_DEF_GETTER(Adj_GetShowAsTime, showAsTime)
ADJ_DEF_GETTER(Adj_GetShowNoValue, showNoValue)
ADJ_DEF_GETTER(Adj_GetShowAsMoney, showAsMoney)
ADJ_DEF_GETTER(Adj_GetShowAsMoneyAlt, showAsMoneyAlt)
ADJ_DEF_GETTER(Adj_GetMoneyCurrencySource, moneyCurrencySource)
ADJ_DEF_GETTER(Adj_GetShowAsPercent, showAsPercent)
ADJ_DEF_GETTER(Adj_GetMenuOrder, menuOrder)
ADJ_DEF_GETTER(Adj_GetHidden, hidden)
ADJ_DEF_GETTER(Adj_GetReadOnly, readOnly)
ADJ_DEF_GETTER(Adj_GetUserFlag, userFlag)

const char* Adj_GetLookupTableName(const char* group, const char* name) {
  if (!group || !name) return nullptr;
  AdjDef* def = GetDef(group, name);
  return def ? def->lookupTable : nullptr;
}

const char* Adj_GetPreviewSound(const char* group, const char* name) {
  if (!group || !name) return nullptr;
  AdjDef* def = GetDef(group, name);
  return def ? def->previewSound : nullptr;
}

const char* Adj_GetLookupText(const char* table, int index) {
  if (!table || index < 0 || !gAdjLookupTables.buckets) return nullptr;
  // The table stores a List* as its value, so the look-up yields a pointer to that pointer.
  List** list = static_cast<List**>(HashTableGet(&gAdjLookupTables, table, nullptr));
  if (!list || !*list) return nullptr;
  return ListStringAt(*list, index);
}

// ---- Setters ---------------------------------------------------------------------------------

// Clamps, stores a fresh value record and runs the change callback.
static int StoreValue(const char* group, const char* name, int value, int stamp, int version) {
  if (!group || !name) return ADJ_ERR_ARG;
  AdjDef* def = GetDef(group, name);
  if (!def) return ADJ_ERR_NODEF;
  // Out-of-range values are clamped without an error: with a range of 0 to 10, 15 is stored as 10
  // and the result is still 0.
  if (value < def->minValue) value = def->minValue;
  if (value > def->maxValue) value = def->maxValue;
  AdjValStore v;
  // Zeroes the whole record, so the bytes after a short name are 0 rather than leftovers from the
  // stack.
  memset(&v, 0, sizeof v);
  snprintf(v.name, sizeof v.name, "%s", name);
  // A negative version means the current one of the definition; loading passes the version found
  // in the file instead.
  v.version = version < 0 ? def->version : version;
  v.stamp = stamp;
  v.value = value;
  int rc = HashTable2DInsert(&gAdjVals, group, name, &v, sizeof v);
  if (rc != 0) return rc;
  if (gAdjChangeCallbacks.buckets) {
    AdjChangeFn* fn =
        static_cast<AdjChangeFn*>(HashTable2DGet(&gAdjChangeCallbacks, group, name, nullptr));
    // Runs after the insert, so a callback that reads the setting sees the new, clamped value. It
    // also runs when the value did not change. A callback that sets its own setting again would
    // re-enter this function.
    if (fn && *fn) (*fn)(group, name);
  }
  return 0;
}

int Adj_SetInt(const char* group, const char* name, int value) {
  // Stamps the value with the current time in seconds and the version of the definition.
  return StoreValue(group, name, value, static_cast<int>(TimeNowSec()), -1);
}

int Adj_SetFloat(const char* group, const char* name, float value) {
  if (!group || !name) return ADJ_ERR_ARG;
  AdjDef* def = GetDef(group, name);
  if (!def) return ADJ_ERR_NODEF;
  double scaled = value;
  if (def->divisor != 0) scaled *= def->divisor;
  // Round to the nearest step (halves away from zero): 0.29 is 28.999... in binary and must
  // store 29.
  scaled = round(scaled);
  // Converting a double outside the int range is undefined in C++, so the limits are applied
  // before the cast. The range of the definition is applied later, in StoreValue.
  if (scaled > 2147483647.0) scaled = 2147483647.0;
  if (scaled < -2147483648.0) scaled = -2147483648.0;
  return Adj_SetInt(group, name, static_cast<int>(scaled));
}

// Uses the stamp as a change counter instead of a time: a stamp of 4 becomes 5. A missing value, a
// negative stamp or 2147483647 restarts at 1, which also avoids signed overflow.
int Adj_SetIntCounted(const char* group, const char* name, int value) {
  if (!group || !name) return ADJ_ERR_ARG;
  AdjValStore* v = GetVal(group, name);
  int stamp = 1;
  if (v && v->stamp >= 0 && v->stamp != 2147483647) stamp = v->stamp + 1;
  return StoreValue(group, name, value, stamp, -1);
}

int Adj_SetIntStamped(const char* group, const char* name, int value, int stamp, int version) {
  return StoreValue(group, name, value, stamp, version);
}

int Adj_ResetToDefault(const char* group, const char* name) {
  if (!group || !name) return ADJ_ERR_ARG;
  AdjDef* def = GetDef(group, name);
  if (!def) return ADJ_ERR_NODEF;
  // Goes through the normal setter, so the reset gets a fresh time stamp and triggers the change
  // callback.
  return Adj_SetInt(group, name, def->defaultValue);
}

int Adj_SetMin(const char* group, const char* name, int min) {
  if (!group || !name) return ADJ_ERR_ARG;
  AdjDef* def = GetDef(group, name);
  if (!def) return ADJ_ERR_NODEF;
  // The value is raised before the limit changes. With a range of 0 to 10, a value of 3 and a new
  // minimum of 5, 5 is stored first and its callback still sees the old minimum. If the store
  // fails, the limit stays as it was.
  if (Adj_GetInt(group, name) < min) {
    int rc = Adj_SetInt(group, name, min);
    if (rc != 0) return rc;
  }
  def->minValue = min;
  return 0;
}

int Adj_SetMax(const char* group, const char* name, int max) {
  if (!group || !name) return ADJ_ERR_ARG;
  AdjDef* def = GetDef(group, name);
  if (!def) return ADJ_ERR_NODEF;
  // The mirror of Adj_SetMin: a value of 8 under a new maximum of 5 is lowered to 5 first, and
  // then the limit is changed.
  if (max < Adj_GetInt(group, name)) {
    int rc = Adj_SetInt(group, name, max);
    if (rc != 0) return rc;
  }
  def->maxValue = max;
  return 0;
}

int Adj_SetIncrement(const char* group, const char* name, int step) {
  if (!group || !name) return ADJ_ERR_ARG;
  AdjDef* def = GetDef(group, name);
  if (!def) return ADJ_ERR_NODEF;
  // Changes the definition in memory only; the value, its stamp and the change callback are not
  // involved. The next three setters work the same way.
  def->increment = step;
  return 0;
}

int Adj_SetHidden(const char* group, const char* name, uint8_t hidden) {
  if (!group || !name) return ADJ_ERR_ARG;
  AdjDef* def = GetDef(group, name);
  if (!def) return ADJ_ERR_NODEF;
  def->hidden = hidden;
  return 0;
}

int Adj_SetReadOnly(const char* group, const char* name, uint8_t readOnly) {
  if (!group || !name) return ADJ_ERR_ARG;
  AdjDef* def = GetDef(group, name);
  if (!def) return ADJ_ERR_NODEF;
  def->readOnly = readOnly;
  return 0;
}

int Adj_SetLevel(const char* group, const char* name, int level) {
  if (!group || !name) return ADJ_ERR_ARG;
  AdjDef* def = GetDef(group, name);
  if (!def) return ADJ_ERR_NODEF;
  def->level = level;
  return 0;
}

// The definition must exist first. The pointer itself is the stored value, hence &fn and sizeof
// fn. A null fn is accepted and turns the callback off, because StoreValue tests the pointer
// before the call.
int Adj_SetChangeCallback(const char* group, const char* name, AdjChangeFn fn) {
  if (!group || !name) return ADJ_ERR_ARG;
  if (!GetDef(group, name)) return ADJ_ERR_NODEF;
  return HashTable2DInsert(&gAdjChangeCallbacks, group, name, &fn, sizeof fn) == 0 ? 0
                                                                                   : ADJ_ERR_TABLE;
}

// Read only by Adj_LoadSaved, so it must be set before the saved values are loaded to have an
// effect. A null fn brings back Adj_DefaultMigrate.
int Adj_SetMigrateFunc(const char* group, const char* name, AdjMigrateFn fn) {
  if (!group || !name) return ADJ_ERR_ARG;
  if (!GetDef(group, name)) return ADJ_ERR_NODEF;
  return HashTable2DInsert(&gAdjMigrateFuncs, group, name, &fn, sizeof fn) == 0 ? 0 : ADJ_ERR_TABLE;
}

int Adj_SetPostInitCallback(AdjPostInitFn fn) {
  if (!fn) return ADJ_ERR_ARG;
  gPostInit = fn;
  return 0;
}

// ---- Walks over groups -----------------------------------------------------------------------

typedef void (*AdjVisitFn)(const char* group, const char* name, void* user);

// Carries the visitor through HashTableForEach, which passes one user pointer. group is filled in
// by VisitOuter for each inner table.
struct VisitArgs {
  const char* group;
  AdjVisitFn fn;
  void* user;
};

static int VisitInner(HashEntry* entry, void* user) {
  VisitArgs* a = static_cast<VisitArgs*>(user);
  a->fn(a->group, entry->name, a->user);
  return 0;
}

static int VisitOuter(HashEntry* entry, void* user) {
  VisitArgs* a = static_cast<VisitArgs*>(user);
  // An outer entry is a group: its name is the group name and its value is the inner table of
  // settings. A new VisitArgs passes that name down and leaves the caller's unchanged.
  VisitArgs inner = {entry->name, a->fn, a->user};
  HashTableForEach(static_cast<HashTable*>(entry->value), VisitInner, &inner);
  return 0;
}

// Calls fn for every (group, name) of the table. The names are copied first, so fn may change
// the table.
static void VisitAll(HashTable* table, AdjVisitFn fn, void* user) {
  if (!table->buckets) return;
  List pairs;
  ListInit(&pairs);
  struct Collect {
    static void Add(const char* group, const char* name, void* user) {
      // Holds two names of ADJ_NAME_MAX - 1 characters, the separator and the closing zero.
      char key[2 * ADJ_NAME_MAX + 2];
      // Joins both names into one list string. The byte 1 serves as separator, so a group name
      // must not contain it, or the split below would cut too early.
      snprintf(key, sizeof key, "%s%c%s", group, '\x01', name);
      ListPushString(static_cast<List*>(user), key);
    }
  };
  VisitArgs args = {nullptr, Collect::Add, &pairs};
  HashTableForEach(table, VisitOuter, &args);
  for (ListNode* n = pairs.head; n; n = n->next) {
    char* key = static_cast<char*>(n->data);
    char* sep = strchr(key, '\x01');
    if (!sep) continue;
    *sep = 0;
    // An entry may have been removed by an earlier call of fn, so visitors must cope with a name
    // that is no longer in the table.
    fn(key, sep + 1, user);
  }
  ListClear(&pairs);
}

// ---- Saving and loading values ---------------------------------------------------------------

static void SaveDone(FileSaveJob* job) {
  // Write failures show up here, after Adj_Save has returned; its own result covers only the
  // preparation and queuing.
  if (job->result != 0) GameLog("Error saving Adj file '%s'\n", job->path);
}

// Queues the three copies; the writer renders and writes them (the caller's thread only copies
// the value record).
int Adj_Save(const char* group, const char* name) {
  if (!group || !name) return ADJ_ERR_ARG;
  AdjValStore* v = GetVal(group, name);
  if (!v) return ADJ_ERR_NODEF;
  char folder[FILEACCESS_PATH_MAX];
  if (FileAccess_GetFolder(kSaveCategory, folder, sizeof folder) != 0 || !folder[0]) {
    return ADJ_ERR_ARG;
  }
  char paths[3][FILEACCESS_PATH_MAX];
  const char* copies[3];
  for (int n = 0; n < 3; n++) {
    const int length =
        snprintf(paths[n], sizeof paths[n], "%s/%s/%s.%d.txt", folder, group, name, n);
    // snprintf returns the length it needed, so a result at or above the buffer size means the
    // path was cut. Such a path could name the wrong file, so nothing is queued.
    if (length < 0 || length >= static_cast<int>(sizeof paths[n])) {
      GameLog("Error saving Adj file '%s/%s/%s.%d.txt'\n", folder, group, name, n);
      return ADJ_ERR_ARG;
    }
    copies[n] = paths[n];
  }
  const int rc = FileAccess_SaveRecordCopies(kSaveCategory, copies, 3, "AdjValStore", v, sizeof *v,
                                             0, SaveDone);
  if (rc != 0) GameLog("Error saving Adj file '%s'\n", paths[0]);
  return rc;
}

static void SaveOne(const char* group, const char* name, void*) { Adj_Save(group, name); }

int Adj_SaveAll() {
  // Walks the values, not the definitions, as only settings with a value record can be saved.
  // Results of single saves are dropped.
  VisitAll(&gAdjVals, SaveOne, nullptr);
  return 0;
}

int Adj_DefaultMigrate(const char* group, const char* name, const AdjValStore* loaded) {
  if (!group || !name || !loaded) return 0;
  AdjDef* def = GetDef(group, name);
  if (!def) return 0;
  // A saved value survives a version change unless the definition asks for a reset: saved with
  // version 1 and loaded under version 2 with resetOnVersion, it becomes the default. StoreValue
  // still clamps a kept value to the current range.
  if (loaded->version != def->version && def->resetOnVersion) return def->defaultValue;
  return loaded->value;
}

// One saved copy: 0 loaded and naming the adjustment, -2 missing, -1 damaged or another name.
static int LoadCopy(const char* path, const char* name, AdjValStore* out) {
  if (!FileExists(path)) return -2;
  memset(out, 0, sizeof *out);
  const int rc = FileAccess_LoadRecord(kSaveCategory, path, "AdjValStore", out, sizeof *out);
  // The name inside the record must match too, so a file that holds another setting's record is
  // rejected. The comparison is bounded by the field size.
  if (rc != 0 || strncmp(out->name, name, sizeof out->name) != 0) return -1;
  return 0;
}

int Adj_LoadSaved(const char* group, const char* name) {
  if (!group || !name) return ADJ_ERR_ARG;
  char folder[FILEACCESS_PATH_MAX];
  if (FileAccess_GetFolder(kSaveCategory, folder, sizeof folder) != 0 || !folder[0]) {
    return ADJ_ERR_ARG;
  }
  AdjValStore loaded;
  char path[FILEACCESS_PATH_MAX + 2 * ADJ_NAME_MAX + 16];
  int found = -1;
  int damaged = 0;
  // Tries copies 0, 1 and 2 and stops at the first usable one, so path still names that copy
  // afterwards.
  for (int n = 0; n < 3 && found < 0; n++) {
    snprintf(path, sizeof path, "%s/%s/%s.%d.txt", folder, group, name, n);
    int rc = LoadCopy(path, name, &loaded);
    if (rc == 0) found = n;
    if (rc == -1) damaged++;
  }
  if (found < 0) {
    // Stays silent when no copy exists, which is the normal case for a setting that was never
    // saved.
    if (damaged > 0) {
      GameLog("Adj_LoadSaved(): every saved copy of %s/%s is damaged; the default stays\n", group,
              name);
    }
    return ADJ_ERR_LOAD;
  }
  if (found > 0) {
    GameLog("Adj_LoadSaved(): %s/%s loaded from copy %d\n", group, name, found);
  }
  int value;
  AdjMigrateFn* fn =
      gAdjMigrateFuncs.buckets
          ? static_cast<AdjMigrateFn*>(HashTable2DGet(&gAdjMigrateFuncs, group, name, nullptr))
          : nullptr;
  value = (fn && *fn) ? (*fn)(group, name, &loaded) : Adj_DefaultMigrate(group, name, &loaded);
  // Passes the stamp from the file, so loading does not make an old value look newly changed.
  if (Adj_SetIntStamped(group, name, value, loaded.stamp, loaded.version) != 0) {
    GameLog("Error setting Adj from file '%s'\n", path);
    return ADJ_ERR_LOAD;
  }
  return 0;
}

static void LoadOne(const char* group, const char* name, void*) { Adj_LoadSaved(group, name); }

int Adj_LoadAllSaved() {
  // Walks the definitions, because a saved value can be stored only for a setting that has one.
  VisitAll(&gAdjDefs, LoadOne, nullptr);
  return 0;
}

// ---- Resets ----------------------------------------------------------------------------------

struct ResetArgs {
  int stamped;
  int includeLevel;
  int includeHidden;
};

static void ResetOne(const char* group, const char* name, void* user) {
  ResetArgs* a = static_cast<ResetArgs*>(user);
  AdjDef* def = GetDef(group, name);
  if (!def) return;
  // The two filters are independent: a hidden setting with level 2 is reset only when both
  // includeLevel and includeHidden are set.
  if (def->level != 0 && !a->includeLevel) return;
  if (def->hidden && !a->includeHidden) return;
  // Without stamped the value gets stamp 0, the same as the defaults set at start-up.
  StoreValue(group, name, def->defaultValue, a->stamped ? static_cast<int>(TimeNowSec()) : 0, -1);
}

int Adj_ResetAll(int stamped, int includeLevel, int includeHidden) {
  ResetArgs args = {stamped, includeLevel, includeHidden};
  VisitAll(&gAdjDefs, ResetOne, &args);
  return 0;
}

// ---- Definitions -----------------------------------------------------------------------------

int Adj_AddDefs(const char* group, const AdjDef* defs, int count) {
  if (!group || !defs || count <= 0) return ADJ_ERR_ARG;
  if (CreateTables() != 0) return ADJ_ERR_ARG;
  int rc = 0;
  for (int i = 0; i < count; i++) {
    AdjDef copy = defs[i];
    copy.name[ADJ_NAME_MAX - 1] = 0;
    int r = HashTable2DInsert(&gAdjDefs, group, copy.name, &copy, sizeof copy);
    // A failed insert does not stop the loop; the result is the code of the last failure.
    if (r != 0) rc = r;
  }
  return rc;
}

static int LoadDefFile(const char* group, const char* path) {
  AdjDef def;
  memset(&def, 0, sizeof def);
  const int rc = FileAccess_LoadRecord("ADJ_DEF", path, "AdjDef", &def, sizeof def);
  // The key is the name inside the record, not the file name, so a record without a name cannot be
  // stored.
  if (rc != 0 || !def.name[0]) {
    GameLog("Error loading adj def: %s\n", path);
    return -1;
  }
  def.name[ADJ_NAME_MAX - 1] = 0;
  return HashTable2DInsert(&gAdjDefs, group, def.name, &def, sizeof def);
}

int Adj_LoadDefs() {
  if (CreateTables() != 0) return ADJ_ERR_LOAD;
  List groups;
  ListInit(&groups);
  if (FileAccess_ListFolders("ADJ_DEF", nullptr, FILEACCESS_RESULT_NAME, &groups) < 0) {
    ListClear(&groups);
    return ADJ_ERR_LOAD;
  }
  for (ListNode* g = groups.head; g; g = g->next) {
    // Each folder is a group, and its name becomes the group name of the definitions inside it.
    const char* group = static_cast<const char*>(g->data);
    List files;
    ListInit(&files);
    FileAccess_ListFiles("ADJ_DEF", group, FILEACCESS_RESULT_PATH, &files);
    // Loaded in path order, so that a later file of the same name replaces an earlier one
    // the same way on every start.
    ListSortStrings(&files);
    for (ListNode* f = files.head; f; f = f->next) {
      // A file that fails to load is logged and skipped, so one bad definition does not hold back
      // the others.
      LoadDefFile(group, static_cast<const char*>(f->data));
    }
    ListClear(&files);
  }
  ListClear(&groups);
  return 0;
}

// ---- Look-up tables --------------------------------------------------------------------------

// Stores a list under the table's name, freeing an earlier one: 0 or -5.
static int StoreLookup(const char* table, List* list) {
  // Takes ownership of list in both outcomes: it is kept in the table or freed on failure, so
  // callers must not touch it afterwards. The old list is freed before its entry is removed, while
  // the pointer can still be read.
  List** old = static_cast<List**>(HashTableGet(&gAdjLookupTables, table, nullptr));
  if (old) {
    FreeLookupList(*old);
    HashTableRemove(&gAdjLookupTables, table);
  }
  if (HashTableInsert(&gAdjLookupTables, table, &list, sizeof list) != 0) {
    FreeLookupList(list);
    return ADJ_ERR_TABLE;
  }
  return 0;
}

int Adj_LoadLookupTable(const char* path) {
  if (!path || CreateTables() != 0) return ADJ_ERR_LOAD;
  const char* base = strrchr(path, '/');
  base = base ? base + 1 : path;
  char table[ADJ_NAME_MAX];
  snprintf(table, sizeof table, "%s", base);
  // Cuts at the first dot, not the last: "texts/levels.en.txt" gives the table name "levels".
  char* dot = strchr(table, '.');
  if (dot) *dot = 0;
  // A file name that starts with a dot leaves an empty table name; it is skipped and not treated
  // as an error.
  if (!table[0]) return 0;
  void* data = nullptr;
  int length = 0;
  if (FileAccess_LoadPath("ADJ_LUT", path, &data, &length, MemAllocAdj, MemFree, 1) != 0) {
    GameLog(" Error Loading Adj LUT file '%s'\n", path);
    return ADJ_ERR_LOAD;
  }
  List* list = static_cast<List*>(calloc(1, sizeof(List)));
  if (!list) {
    MMS_Free(data);
    GameLog(" Error Parsing Adj LUT file '%s'\n", path);
    return ADJ_ERR_LOAD;
  }
  ListInit(list);
  char* text = static_cast<char*>(data);
  int failed = 0;
  // Splits the text in place. Comment lines and blank lines take no index: "#c\r\nLow\n\nHigh"
  // gives Low at 0 and High at 1. An empty file yields an empty table.
  for (char* line = text; line && *line;) {
    char* next = strpbrk(line, "\r\n");
    if (next) *next++ = 0;
    if (line[0] && line[0] != '#' && ListPushString(list, line) != 0) failed = 1;
    while (next && (*next == '\r' || *next == '\n')) next++;
    line = next;
  }
  MMS_Free(data);
  // One line that could not be added rejects the whole table, since later texts would otherwise
  // move to wrong indices.
  if (failed) {
    FreeLookupList(list);
    GameLog(" Error Parsing Adj LUT file '%s'\n", path);
    return ADJ_ERR_LOAD;
  }
  if (StoreLookup(table, list) != 0) {
    GameLog(" Error Hashing Adj LUT file '%s'\n", path);
    return ADJ_ERR_TABLE;
  }
  return 0;
}

static int LoadLutWalk(const char* path, void*) { return Adj_LoadLookupTable(path) == 0 ? 0 : -1; }

int Adj_LoadLookupTables() {
  int n = FileAccess_WalkFiles("ADJ_LUT", nullptr, FILEACCESS_RESULT_PATH, LoadLutWalk, nullptr);
  return n < 0 ? 0 : n;
}

int Adj_SetLookupTable(const char* table, const char* const* texts, int count) {
  if (!table || !texts || count <= 0) return ADJ_ERR_ARG;
  if (CreateTables() != 0) return ADJ_ERR_TABLE;
  List* list = static_cast<List*>(calloc(1, sizeof(List)));
  if (!list) return ADJ_ERR_TABLE;
  ListInit(list);
  for (int i = 0; i < count; i++) {
    // Null texts are skipped without leaving a gap, so the texts after them move up: A, null, B is
    // stored as A, B.
    if (texts[i]) ListPushString(list, texts[i]);
  }
  return StoreLookup(table, list);
}

int Adj_RemoveLookupTable(const char* table) {
  if (!table) return ADJ_ERR_ARG;
  List** old = gAdjLookupTables.buckets
                   ? static_cast<List**>(HashTableGet(&gAdjLookupTables, table, nullptr))
                   : nullptr;
  if (!old) return ADJ_ERR_NODEF;
  FreeLookupList(*old);
  HashTableRemove(&gAdjLookupTables, table);
  return 0;
}

// ---- Listings --------------------------------------------------------------------------------

static int PushGroup(HashEntry* entry, void* user) {
  ListPushString(static_cast<List*>(user), entry->name);
  return 0;
}

int Adj_ListGroups(List* out) {
  if (!out || !gAdjVals.buckets) return 0;
  // The names are appended to whatever the list already holds, so the result is the growth of the
  // list and not its total count.
  const int before = out->count;
  HashTableForEach(&gAdjVals, PushGroup, out);
  return out->count - before;
}

int Adj_ListNames(const char* group, List* out) {
  if (!group || !out || !gAdjVals.buckets) return 0;
  // The inner table is keyed by setting name, so PushGroup can be reused to collect names here.
  HashTable* inner = HashTable2DGetInner(&gAdjVals, group);
  if (!inner) return 0;
  const int before = out->count;
  HashTableForEach(inner, PushGroup, out);
  return out->count - before;
}

// ---- Start-up --------------------------------------------------------------------------------

static void DefaultOne(const char* group, const char* name, void*) {
  AdjDef* def = GetDef(group, name);
  // Stamp 0 marks a value that was not set at a particular time; a saved copy loaded later
  // replaces the record along with its stamp.
  if (def) StoreValue(group, name, def->defaultValue, 0, def->version);
}

// Definitions must come first, because StoreValue refuses settings without one. Defaults follow,
// so that settings without a usable save still have a value, and saved values then replace them.
int Adj_Init() {
  int rc = CreateTables();
  if (rc != 0) return rc;
  // A mismatch ends the start-up before any record is read from disk, since definitions and saves
  // are loaded straight into these structures.
  if (Health_CheckAdjustLayouts() != 0) {
    GameLog(
        "Adj_Init(): the adjustment records of the data set do not match the program; "
        "adjustments are off\n");
    return ADJ_ERR_LOAD;
  }
  char folder[FILEACCESS_PATH_MAX];
  if (FileAccess_GetFolder(kSaveCategory, folder, sizeof folder) == 0) {
    FileAccess_RemoveStaleTemps(folder, 1, "Adj_Init()");
  }
  // The result is not checked: if the folders cannot be listed, start-up goes on with the
  // definitions added through Adj_AddDefs.
  Adj_LoadDefs();
  VisitAll(&gAdjDefs, DefaultOne, nullptr);
  Adj_LoadAllSaved();
  Adj_LoadLookupTables();
  if (gPostInit) gPostInit();
  return 0;
}
