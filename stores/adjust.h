// The adjustments store: the operator's settings (prices, coin values, payouts, volumes...).
// Each adjustment is an integer addressed by a group and a name ("coin"/"coin0Value"). Its
// definition (default, range, step, display) comes from the data set; its value lives in
// memory and is saved, per adjustment, as three copies of a small text file. Setting a value
// never saves it: callers call Adj_Save, which copies the value record and queues the copies
// for the one writer of operator data (core/savequeue.h); nothing is flushed to disk on the
// caller's thread. Adj_Init refuses to start when the data set's adjustment records do not
// match the structs below. Main thread only.
// Depends on: core/alloc, core/savequeue, core/fileaccess, core/filelookup, core/fileutil,
// core/gamelog, core/hashtable, core/hashtable2d, core/list, core/mempool, datatypes/rtdtcore,
// datatypes/rtdttext, datatypes/rtdtxml.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct List;

enum {
  ADJ_OK = 0,
  ADJ_ERR_ARG = -1,    // null group or name (Adj_LoadSaved/Adj_Save: no save folder)
  ADJ_ERR_NODEF = -2,  // no definition for (group, name)
  ADJ_ERR_TABLE = -5,  // a table insertion failed
  ADJ_ERR_LOAD = -6,   // nothing could be loaded
};

enum { ADJ_NAME_MAX = 64 };

// RTDT record type "AdjDef" (252 bytes).
struct AdjDef {
  char name[ADJ_NAME_MAX];
  int32_t version;
  uint8_t resetOnVersion;
  uint8_t userFlag;
  uint8_t hidden;
  uint8_t readOnly;
  int32_t level;
  int32_t defaultValue;
  int32_t minValue;
  int32_t maxValue;
  int32_t increment;
  int32_t divisor;
  int32_t showAsTime;
  int32_t showNoValue;
  int32_t showAsMoney;
  int32_t showAsMoneyAlt;
  int32_t moneyCurrencySource;
  int32_t showAsPercent;
  int32_t menuOrder;
  char lookupTable[64];
  char previewSound[64];
};
static_assert(offsetof(AdjDef, resetOnVersion) == 68, "AdjDef layout");
static_assert(offsetof(AdjDef, level) == 72, "AdjDef layout");
static_assert(offsetof(AdjDef, lookupTable) == 124, "AdjDef layout");
static_assert(sizeof(AdjDef) == 252, "AdjDef layout");

// RTDT record type "AdjValStore" (76 bytes): the current value and each saved copy.
struct AdjValStore {
  char name[ADJ_NAME_MAX];
  int32_t version;
  int32_t stamp;
  int32_t value;
};
static_assert(sizeof(AdjValStore) == 76, "AdjValStore layout");

typedef int (*AdjMigrateFn)(const char* group, const char* name, const AdjValStore* loaded);
typedef void (*AdjChangeFn)(const char* group, const char* name);
typedef void (*AdjPostInitFn)(void);

int Adj_Init();
int Adj_GetInt(const char* group, const char* name);
float Adj_GetFloat(const char* group, const char* name);
int Adj_Exists(const char* group, const char* name);
int Adj_GetStamp(const char* group, const char* name);
int Adj_IsDefault(const char* group, const char* name);
int Adj_GetDefault(const char* group, const char* name);
int Adj_GetMin(const char* group, const char* name);
int Adj_GetMax(const char* group, const char* name);
int Adj_GetIncrement(const char* group, const char* name);
int Adj_GetDivisor(const char* group, const char* name);
int Adj_GetLevel(const char* group, const char* name);
int Adj_GetShowAsTime(const char* group, const char* name);
int Adj_GetShowNoValue(const char* group, const char* name);
int Adj_GetShowAsMoney(const char* group, const char* name);
int Adj_GetShowAsMoneyAlt(const char* group, const char* name);
int Adj_GetMoneyCurrencySource(const char* group, const char* name);
int Adj_GetShowAsPercent(const char* group, const char* name);
int Adj_GetMenuOrder(const char* group, const char* name);
int Adj_GetHidden(const char* group, const char* name);
int Adj_GetReadOnly(const char* group, const char* name);
int Adj_GetUserFlag(const char* group, const char* name);
const char* Adj_GetLookupTableName(const char* group, const char* name);
const char* Adj_GetPreviewSound(const char* group, const char* name);
const char* Adj_GetLookupText(const char* table, int index);

int Adj_SetInt(const char* group, const char* name, int value);
// value x divisor rounded to the nearest integer.
int Adj_SetFloat(const char* group, const char* name, float value);
int Adj_SetIntCounted(const char* group, const char* name, int value);
int Adj_SetIntStamped(const char* group, const char* name, int value, int stamp, int version);
int Adj_ResetToDefault(const char* group, const char* name);
int Adj_SetMin(const char* group, const char* name, int min);
int Adj_SetMax(const char* group, const char* name, int max);
int Adj_SetIncrement(const char* group, const char* name, int step);
int Adj_SetHidden(const char* group, const char* name, uint8_t hidden);
int Adj_SetReadOnly(const char* group, const char* name, uint8_t readOnly);
int Adj_SetLevel(const char* group, const char* name, int level);
int Adj_SetChangeCallback(const char* group, const char* name, AdjChangeFn fn);
int Adj_SetMigrateFunc(const char* group, const char* name, AdjMigrateFn fn);

int Adj_Save(const char* group, const char* name);
int Adj_SaveAll();
int Adj_ResetAll(int stamped, int includeLevel, int includeHidden);
int Adj_AddDefs(const char* group, const AdjDef* defs, int count);
int Adj_LoadDefs();
int Adj_LoadSaved(const char* group, const char* name);
int Adj_LoadAllSaved();
int Adj_LoadLookupTable(const char* path);
int Adj_LoadLookupTables();
int Adj_SetLookupTable(const char* table, const char* const* texts, int count);
int Adj_RemoveLookupTable(const char* table);
int Adj_ListGroups(List* out);
int Adj_ListNames(const char* group, List* out);
int Adj_SetPostInitCallback(AdjPostInitFn fn);
int Adj_DefaultMigrate(const char* group, const char* name, const AdjValStore* loaded);

// Forgets every definition, value, table and callback (tests, and a second start-up).
void Adj_Reset();
