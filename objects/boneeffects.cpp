// Bone and terrain effects: the two readers, the two tables, bone-action objects and their
// per-frame update.
#include "objects/boneeffects.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/alloc.h"
#include "core/fileaccess.h"
#include "core/filelookup.h"
#include "core/flaghash.h"
#include "core/gamelog.h"
#include "core/hashtable2d.h"
#include "core/mempool.h"
#include "core/strcopy.h"
#include "objects/conftext_lib.h"
#include "objects/dispres.h"
#include "objects/ground.h"
#include "objects/objattach.h"
#include "objects/objfx.h"
#include "objects/objkan.h"
#include "objects/objmodel.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/res.h"
#include "objects/respack_layout.h"
#include "objects/skelpose.h"

// Loads named effect templates and terrain effect entries from text files into two tables keyed by
// model, and drives the objects that fire those effects when a joint meets the ground.
// BoneEffectsLoad fills both tables and HitFX_FreeBoneEffects empties them. ObjBoneEffectsCreate
// turns a model's templates into child objects of a display object. ObjBoneActionUpdate then works
// out a test point, decides whether it touches, finds the ground's terrain type and hands over to
// ObjBoneActionFire. Firing compares the new touch state with the one stored in the object, so
// that stored state must be changed after firing, not before.
static const char kModelCategory[] = "MODEL_CONFS";
static const char kTerrainCategory[] = "TERRAIN_CONFS";

static FlagHashTable gBoneEffectTemplates;  // model -> List of ObjBoneAction templates
// The outer table holds the HashTable headers by value, while each TerrainEffectSet is a separate
// allocation that the inner table points to. That is why teardown has to walk down and free the
// sets itself.
static FlagHashTable gTerrainEffects;       // model -> HashTable2D (type, terrain) -> set

// ---- Tables -----------------------------------------------------------------------------------

List* BoneEffectTemplates(const char* model) {
  if (!model || !gBoneEffectTemplates.buckets) return nullptr;
  return static_cast<List*>(FlagHashTableGet(&gBoneEffectTemplates, model, nullptr));
}

// Appends a copy of the template to the model's list, creating the table and the list on first
// use. Returns -1 for a null argument and -2 when storage fails. Nothing checks for duplicates, so
// loading the same file twice gives two templates and later two objects per display.
int BoneEffectTemplateAdd(const char* model, const ObjBoneAction* templ) {
  if (!model || !templ) return -1;
  if (!gBoneEffectTemplates.buckets &&
      FlagHashTableCreate(&gBoneEffectTemplates, 256, MemAllocHitFx, MemFree) != 0) {
    return -2;
  }
  List* list = BoneEffectTemplates(model);
  if (!list) {
    List fresh;
    ListInit(&fresh);
    ListSetAllocator(&fresh, MemAllocHitFx, MemFree);
    if (FlagHashTableInsert(&gBoneEffectTemplates, model, &fresh, sizeof fresh, 1) != 0) return -2;
    // The table keeps its own copy of the list header, so the list is looked up again. Pushing
    // onto the local one would leave the stored list empty.
    list = BoneEffectTemplates(model);
    if (!list) return -2;
  }
  ObjBoneAction copy = *templ;
  // The stored copy starts with an empty effects list, so it shares no nodes with the caller's
  // object.
  ListInit(&copy.effects);
  return ListPushBack(list, &copy, sizeof copy) ? 0 : -2;
}

// Finds the model's (type, terrain) table. With create false a missing table simply gives null and
// nothing is allocated, which keeps plain lookups free of side effects.
static HashTable* TerrainTable(const char* model, bool create) {
  if (!gTerrainEffects.buckets) {
    if (!create || FlagHashTableCreate(&gTerrainEffects, 256, MemAllocHitFx, MemFree) != 0) {
      return nullptr;
    }
  }
  HashTable* t = static_cast<HashTable*>(FlagHashTableGet(&gTerrainEffects, model, nullptr));
  if (t || !create) return t;
  HashTable fresh = {};
  if (HashTableCreate(&fresh, 256, MemAllocHitFx, MemFree) != 0) return nullptr;
  if (FlagHashTableInsert(&gTerrainEffects, model, &fresh, sizeof fresh, 1) != 0) {
    // The insert failed, so the local header still owns its buckets and they must be released
    // here.
    HashTableClear(&fresh);
    return nullptr;
  }
  return static_cast<HashTable*>(FlagHashTableGet(&gTerrainEffects, model, nullptr));
}

// Looks up the set for a model, type and terrain. With create nonzero a missing one is added with
// no entries, so later calls return that same set. Null means a null name, a missing set or a
// failed allocation.
TerrainEffectSet* TerrainEffectGet(const char* model, const char* type, const char* terrain,
                                   int create) {
  if (!model || !type || !terrain) return nullptr;
  HashTable* t = TerrainTable(model, create != 0);
  if (!t) return nullptr;
  if (void* found = HashTable2DGet(t, type, terrain, nullptr)) {
    return static_cast<TerrainEffectSet*>(found);
  }
  if (!create) return nullptr;
  TerrainEffectSet* set = static_cast<TerrainEffectSet*>(MemAllocHitFx(sizeof(TerrainEffectSet)));
  if (!set) return nullptr;
  memset(set, 0, sizeof *set);
  StrCopyN(set->terrain, terrain, BONE_TEXT_SIZE);
  StrCopyN(set->model, model, BONE_TEXT_SIZE);
  StrCopyN(set->type, type, BONE_TEXT_SIZE);
  ListInit(&set->entries);
  ListSetAllocator(&set->entries, MemAllocHitFx, MemFree);
  // Size 0 stores the pointer itself rather than a copy, so the set must stay allocated until
  // FreeSet. On failure the entry list is still empty and freeing the block is enough.
  if (HashTable2DInsert(t, type, terrain, set, 0) != 0) {
    MemFree(set);
    return nullptr;
  }
  return set;
}

// Adds a zeroed entry and returns its address inside the list node, valid until that node is
// freed. Zero speeds mean no upper limit, so an entry left untouched accepts any speed from 0 up.
TerrainEffect* TerrainEffectEntryAdd(TerrainEffectSet* set) {
  if (!set) return nullptr;
  TerrainEffect e;
  memset(&e, 0, sizeof e);
  ListNode* node = ListPushBack(&set->entries, &e, sizeof e);
  if (!node) return nullptr;
  TerrainEffect* entry = static_cast<TerrainEffect*>(node->data);
  // The groups list is set up in the node's copy, after the push, so that its header is
  // initialised at its final address.
  ListInit(&entry->groups);
  ListSetAllocator(&entry->groups, MemAllocHitFx, MemFree);
  return entry;
}

// The group names hang off each entry, so they are cleared before the entries that hold their list
// headers.
static void FreeSet(TerrainEffectSet* set) {
  for (ListNode* n = set->entries.head; n; n = n->next) {
    ListClear(&static_cast<TerrainEffect*>(n->data)->groups);
  }
  ListClear(&set->entries);
  MemFree(set);
}

// Frees from the inside out: sets, then the two-level tables, then the outer entries. The outer
// entries hold the inner headers by value, so removing them first would lose the way to what lies
// below. The tables are tested first, which makes a call before any loading harmless.
void HitFX_FreeBoneEffects() {
  if (gTerrainEffects.buckets) {
    FlagHashTableForEach(
        &gTerrainEffects,
        [](FlagHashEntry* e, void*) {
          HashTable* outer = static_cast<HashTable*>(e->value);
          HashTableForEach(
              outer,
              [](HashEntry* o, void*) {
                HashTableForEach(
                    static_cast<HashTable*>(o->value),
                    [](HashEntry* i, void*) {
                      if (i->value) FreeSet(static_cast<TerrainEffectSet*>(i->value));
                      // Clearing the slot keeps the later HashTable2DClear from seeing a pointer
                      // to freed memory.
                      i->value = nullptr;
                      return 0;
                    },
                    nullptr);
                return 0;
              },
              nullptr);
          HashTable2DClear(outer);
          return 0;
        },
        nullptr);
    FlagHashTableRemoveFlagged(&gTerrainEffects, 0xFF, 0);
  }
  if (gBoneEffectTemplates.buckets) {
    FlagHashTableForEach(
        &gBoneEffectTemplates,
        [](FlagHashEntry* e, void*) {
          ListClear(static_cast<List*>(e->value));
          return 0;
        },
        nullptr);
    FlagHashTableRemoveFlagged(&gBoneEffectTemplates, 0xFF, 0);
  }
}

// ---- Readers ----------------------------------------------------------------------------------

static bool Starts(const ConfLine& line, const char* word) {
  // This is a prefix test on a counted string: \"BEGIN x\" matches \"BEGIN\". The length is
  // compared first so that memcmp stays within the line.
  const size_t n = strlen(word);
  return line.length >= n && memcmp(line.text, word, n) == 0;
}

// The value of a key line: after the first '=' past the blanks that follow it; false (and
// logged) without '='.
static bool Value(const ConfLine& line, ConfFaults* faults, const char** v, size_t* n) {
  // The value runs to the end of the line and can be empty, with a length of 0. It points into the
  // file buffer and is not terminated, so readers must use the length.
  const char* eq = static_cast<const char*>(memchr(line.text, '=', line.length));
  if (!eq) {
    faults->Note(CONF_FAULT_NO_EQUALS, "key lines without '=' skipped");
    return false;
  }
  const char* end = line.text + line.length;
  const char* p = eq + 1;
  while (p < end && (*p == ' ' || *p == '\t')) p++;
  *v = p;
  *n = static_cast<size_t>(end - p);
  return true;
}

// A text value cut at its first CR or LF, at most 63 characters (longer ones are cut, logged).
static void TextValue(char* out, const char* v, size_t n, ConfFaults* faults) {
  // A NUL also ends the value. With a 64-byte field, 63 characters fit whole, while 64 are noted
  // as a fault and cut to 63.
  size_t k = 0;
  while (k < n && v[k] != '\r' && v[k] != '\n' && v[k]) k++;
  if (k >= BONE_TEXT_SIZE) {
    faults->Note(CONF_FAULT_LONG_VALUE, "text values of 64 characters or more cut at 63");
  }
  ConfCopy(out, BONE_TEXT_SIZE, v, k);
}

// The value has no terminator of its own, so it is copied to a terminated buffer before strtof.
// Text that does not start with a number, or an empty value, reads as 0.
static float Number(const char* v, size_t n) {
  char text[64];
  ConfCopy(text, sizeof text, v, n);
  return strtof(text, nullptr);
}

struct EnumWord {
  const char* word;
  int32_t value;
};
// The value whose word begins the text; the field is left as it was (and the fault logged) for
// an unknown word.
template <size_t N>
static void EnumValue(int32_t* field, const char* v, size_t n, const EnumWord (&words)[N],
                      ConfFaults* faults) {
  // Words are tried in table order and match as prefixes, so a trailing CR or comment after the
  // word does no harm. A word that is a prefix of another would have to come after it in the
  // table.
  for (const EnumWord& w : words) {
    const size_t k = strlen(w.word);
    if (n >= k && memcmp(v, w.word, k) == 0) {
      *field = w.value;
      return;
    }
  }
  faults->Note(CONF_FAULT_UNKNOWN_WORD, "unknown words left the field unchanged");
}

// Sets the defaults for a template: keys missing from the file keep zero, and the enum fields keep
// whichever choice has the value 0.
static void TemplateReset(ObjBoneAction* t) {
  memset(t, 0, sizeof *t);
  t->obj.lnk.sub = OBJSUB_BONEACTION;
}

// Reads one file of BEGIN/END templates for a model. Parsing starts with a template already open,
// so a file without BEGIN or END still yields one. Returns the read error, -1 for a null argument,
// or 0 even when faults were noted while parsing.
int BoneEffectTemplateLoad(const char* path, const char* model) {
  if (!path || !model) return -1;
  void* buffer = nullptr;
  int length = 0;
  const int rc = FileAccess_LoadPath(kModelCategory, path, &buffer, &length, nullptr, nullptr, 1);
  if (rc != 0) {
    GameLog("BoneEffectTemplateLoad(): %s: cannot be read (%d), skipped\n", path, rc);
    return rc;
  }
  ConfFaults faults = {"BoneEffectTemplateLoad", path, 0};
  ObjBoneAction t;
  TemplateReset(&t);
  bool open = true;
  static const EnumWord kOffsetTypes[] = {
      {"BINDSPACE", BONE_OFFSET_BINDSPACE},
      {"JOINTSPACE", BONE_OFFSET_JOINTSPACE},
      {"NONE", BONE_OFFSET_NONE},
  };
  static const EnumWord kModes[] = {
      {"LOCALSPACE", BONE_COLLISION_LOCALSPACE},
      {"GROUNDCOL", BONE_COLLISION_GROUNDCOL},
  };
  // The last two bytes of the buffer are left out of parsing. The test keeps a length below 2 from
  // wrapping to a huge unsigned size.
  const size_t n = length >= 2 ? static_cast<size_t>(length - 2) : 0;
  ConfForEachLine(static_cast<const char*>(buffer), n, [&](const ConfLine& line) {
    if (line.text[0] == '#') return true;
    if (Starts(line, "BEGIN")) {
      // A BEGIN inside an open template discards the keys read so far, including those placed
      // before the first BEGIN.
      TemplateReset(&t);
      open = true;
      return true;
    }
    if (Starts(line, "END")) {
      if (!open) {
        faults.Note(CONF_FAULT_STRAY_END, "END without an open template ignored");
        return true;
      }
      BoneEffectTemplateAdd(model, &t);
      open = false;
      return true;
    }
    // The switch below uses positions in this list, so the order here and the case numbers must
    // change together.
    static const char* const kKeys[] = {"offsetType", "collisionMode", "jointName", "offset[0]",
                                        "offset[1]",  "offset[2]",     "threshold", "type"};
    int key = -1;
    for (int i = 0; i < 8 && key < 0; i++) {
      if (Starts(line, kKeys[i])) key = i;
    }
    // Unknown keys are passed over before the open check, so stray text between templates does not
    // end the file.
    if (key < 0) return true;
    if (!open) {
      faults.Note(CONF_FAULT_NOT_OPEN, "a key line outside a template ended the file");
      // Returning false stops the line loop. Templates closed earlier have already been added and
      // stay.
      return false;
    }
    const char* v;
    size_t vn;
    if (!Value(line, &faults, &v, &vn)) return true;
    switch (key) {
      case 0: EnumValue(&t.offsetType, v, vn, kOffsetTypes, &faults); break;
      case 1: EnumValue(&t.collisionMode, v, vn, kModes, &faults); break;
      case 2: TextValue(t.jointName, v, vn, &faults); break;
      case 3: t.offset.x = Number(v, vn); break;
      case 4: t.offset.y = Number(v, vn); break;
      case 5: t.offset.z = Number(v, vn); break;
      case 6: t.threshold = Number(v, vn); break;
      default: TextValue(t.type, v, vn, &faults); break;
    }
    return true;
  });
  // Adds the last template when the file ends without END. After a proper END open is false and
  // nothing is added twice.
  if (open) BoneEffectTemplateAdd(model, &t);
  MemFree(buffer);
  return 0;
}

// Splits a comma-separated value into group names: \"a,b\" pushes \"a\" and \"b\". Blanks around a
// comma stay part of the name, and the 63-character limit covers the whole value, not each name. A
// second fxGroup line adds to the names already there.
static void SplitGroups(TerrainEffect* e, const char* v, size_t n, ConfFaults* faults) {
  char text[BONE_TEXT_SIZE];
  size_t k = 0;
  for (size_t i = 0; i < n && v[i]; i++) {
    if (v[i] == '\r' || v[i] == '\n') continue;
    if (k + 1 >= sizeof text) {
      faults->Note(CONF_FAULT_LONG_VALUE, "text values of 64 characters or more cut at 63");
      break;
    }
    text[k++] = v[i];
  }
  text[k] = 0;
  const char* start = text;
  for (;;) {
    const char* comma = strchr(start, ',');
    const size_t len = comma ? static_cast<size_t>(comma - start) : strlen(start);
    char name[BONE_TEXT_SIZE];
    ConfCopy(name, sizeof name, start, len);
    ListPushString(&e->groups, name);
    if (!comma) break;
    start = comma + 1;
  }
}

// Turns units per cycle into a speed by dividing by 16 times the cycle length: 64 units over a
// cycle of 2 give 64 / 2 x 0.0625 = 2. A zero cycle gives 0, which as a maximum means no upper
// limit.
static float Speed(float units, float cycle) { return cycle != 0.0f ? units / cycle * 0.0625f : 0; }

int TerrainEffectFileLoad(const char* path, const char* model, const char* type,
                          const char* terrain) {
  if (!path || !model || !type || !terrain) return -1;
  TerrainEffectSet* set = TerrainEffectGet(model, type, terrain, 1);
  if (!set) return -1;
  // The first entry is made before the file is read, so keys can appear without a BEGIN. If the
  // read fails, this entry has to be taken out again.
  TerrainEffect* e = TerrainEffectEntryAdd(set);
  if (!e) return -1;
  void* buffer = nullptr;
  int length = 0;
  const int rc = FileAccess_LoadPath(kTerrainCategory, path, &buffer, &length, nullptr, nullptr, 1);
  if (rc != 0) {
    GameLog("TerrainEffectFileLoad(): %s: cannot be read (%d), skipped\n", path, rc);
    // Nothing else was pushed since the entry was added, so the tail is that entry. The set itself
    // stays registered.
    ListNode* last = set->entries.tail;
    ListClear(&static_cast<TerrainEffect*>(last->data)->groups);
    ListUnlink(&set->entries, last);
    ListNodeFree(last);
    return rc;
  }
  ConfFaults faults = {"TerrainEffectFileLoad", path, 0};
  bool open = true;
  float minUnits = 0, maxUnits = 0, minCycle = 0, maxCycle = 0;
  static const EnumWord kTriggers[] = {
      {"ONSTARTTOUCH", TERRAIN_ONSTARTTOUCH},
      {"ONENDTOUCH", TERRAIN_ONENDTOUCH},
      {"WHILETOUCHING", TERRAIN_WHILETOUCHING},
  };
  static const EnumWord kOrientations[] = {
      {"NONE", TERRAIN_ORIENT_NONE},
      {"BONE", TERRAIN_ORIENT_BONE},
      {"SPLINE", TERRAIN_ORIENT_SPLINE},
      {"GROUND", TERRAIN_ORIENT_GROUND},
  };
  static const EnumWord kLocations[] = {{"AT_GROUND", TERRAIN_AT_GROUND},
                                        {"AT_TESTPOINT", TERRAIN_AT_TESTPOINT}};
  static const EnumWord kAttach[] = {{"NONE", TERRAIN_ATTACH_NONE}, {"BONE", TERRAIN_ATTACH_BONE}};
  const size_t n = length >= 2 ? static_cast<size_t>(length - 2) : 0;
  ConfForEachLine(static_cast<const char*>(buffer), n, [&](const ConfLine& line) {
    if (line.text[0] == '#') return true;
    if (Starts(line, "BEGIN")) {
      // The entry made before reading serves the first BEGIN. Adding one here regardless would
      // leave that earlier entry behind with default values.
      if (!open) {
        e = TerrainEffectEntryAdd(set);
        if (!e) return false;
        // These inputs live outside the entry, so they are reset to keep one entry's numbers from
        // reaching the next.
        minUnits = maxUnits = minCycle = maxCycle = 0;
        open = true;
      }
      return true;
    }
    if (Starts(line, "END")) {
      if (!open) {
        faults.Note(CONF_FAULT_STRAY_END, "END without an open entry ignored");
        return true;
      }
      // The speeds are worked out at END because each needs two keys, which may come in either
      // order.
      e->maxSpeed = Speed(maxUnits, maxCycle);
      e->minSpeed = Speed(minUnits, minCycle);
      open = false;
      return true;
    }
    // As in the template reader, positions in this list are the case numbers of the switch below.
    static const char* const kKeys[] = {"trigger",
                                        "fxGroup",
                                        "emitterOrientationMode",
                                        "minUnitsTraveledPerCycle",
                                        "maxUnitsTraveledPerCycle",
                                        "minCycleLength",
                                        "maxCycleLength",
                                        "emitLocation",
                                        "attachMode"};
    int key = -1;
    for (int i = 0; i < 9 && key < 0; i++) {
      if (Starts(line, kKeys[i])) key = i;
    }
    if (key < 0) return true;
    if (!open) {
      faults.Note(CONF_FAULT_NOT_OPEN, "a key line outside an entry ended the file");
      return false;
    }
    const char* v;
    size_t vn;
    if (!Value(line, &faults, &v, &vn)) return true;
    switch (key) {
      case 0: EnumValue(&e->trigger, v, vn, kTriggers, &faults); break;
      case 1: SplitGroups(e, v, vn, &faults); break;
      case 2: EnumValue(&e->orientation, v, vn, kOrientations, &faults); break;
      case 3: minUnits = Number(v, vn); break;
      case 4: maxUnits = Number(v, vn); break;
      case 5: minCycle = Number(v, vn); break;
      case 6: maxCycle = Number(v, vn); break;
      case 7: EnumValue(&e->emitLocation, v, vn, kLocations, &faults); break;
      default: EnumValue(&e->attachMode, v, vn, kAttach, &faults); break;
    }
    return true;
  });
  MemFree(buffer);
  return 0;
}

// ---- Loading every file -----------------------------------------------------------------------

static bool Skipped(const char* folder) { return !folder[0] || folder[0] == '.'; }

// The folder entries of a category's sub-folder; the listing's count or -1.
static int Folders(const char* category, const char* sub, List* out) {
  // The list is initialised here, so callers clear it even when the listing fails.
  ListInit(out);
  return FileAccess_ListFolders(category, sub, FILEACCESS_RESULT_ENTRY, out);
}

static int Join(char* out, const char* a, const char* b) {
  // snprintf returns the length it needed, so a path that would be cut is reported as -1 and the
  // callers skip that folder.
  const int n = snprintf(out, FILEACCESS_PATH_MAX, "%s/%s", a, b);
  return n > 0 && n < FILEACCESS_PATH_MAX ? 0 : -1;
}

static int LoadTerrainType(const char* sub, const char* terrain, const char* model,
                           const char* type) {
  List files;
  ListInit(&files);
  const int count = FileAccess_ListFiles(kTerrainCategory, sub, FILEACCESS_RESULT_PATH, &files);
  if (count >= 0) {
    for (ListNode* n = files.head; n; n = n->next) {
      // A file that cannot be read is logged by the loader and its code dropped, so the remaining
      // files still load.
      TerrainEffectFileLoad(static_cast<const char*>(n->data), model, type, terrain);
    }
  }
  ListClear(&files);
  return count < 0 ? count : 0;
}

static int LoadTerrainModels(const char* terrainSub, const char* terrain) {
  List models;
  if (Folders(kTerrainCategory, terrainSub, &models) < 0) {
    ListClear(&models);
    return 0;  // a terrain folder that cannot be listed is skipped
  }
  int rc = 0;
  for (ListNode* m = models.head; m && rc >= 0; m = m->next) {
    const FileAccessEntry* model = static_cast<const FileAccessEntry*>(m->data);
    char modelSub[FILEACCESS_PATH_MAX];
    if (Skipped(model->name) || Join(modelSub, terrainSub, model->name) != 0) continue;
    List types;
    // On success rc holds a folder count, not zero, which is why the loops test for a negative
    // value and the final return turns positive counts into 0.
    rc = Folders(kTerrainCategory, modelSub, &types);
    for (ListNode* t = types.head; t && rc >= 0; t = t->next) {
      const FileAccessEntry* type = static_cast<const FileAccessEntry*>(t->data);
      char typeSub[FILEACCESS_PATH_MAX];
      if (Skipped(type->name) || Join(typeSub, modelSub, type->name) != 0) continue;
      rc = LoadTerrainType(typeSub, terrain, model->name, type->name);
    }
    ListClear(&types);
  }
  ListClear(&models);
  return rc < 0 ? rc : 0;
}

// Reads two layouts: model/boneeffects/files in the model category, then
// boneeffects/terrain/model/type/files in the terrain category. Both add to what the tables hold,
// so a reload needs HitFX_FreeBoneEffects first. A negative return can leave the part read before
// it in place.
int BoneEffectsLoad() {
  List models;
  int rc = Folders(kModelCategory, nullptr, &models);
  if (rc < 0) {
    ListClear(&models);
    return rc;
  }
  for (ListNode* m = models.head; m; m = m->next) {
    const FileAccessEntry* model = static_cast<const FileAccessEntry*>(m->data);
    char sub[FILEACCESS_PATH_MAX];
    if (Skipped(model->name) || Join(sub, model->name, "boneeffects") != 0) continue;
    List files;
    ListInit(&files);
    // A model without a listable boneeffects folder is passed over and does not fail the load.
    if (FileAccess_ListFiles(kModelCategory, sub, FILEACCESS_RESULT_PATH, &files) >= 0) {
      for (ListNode* f = files.head; f; f = f->next) {
        BoneEffectTemplateLoad(static_cast<const char*>(f->data), model->name);
      }
    }
    ListClear(&files);
  }
  ListClear(&models);
  List terrains;
  rc = Folders(kTerrainCategory, "boneeffects", &terrains);
  if (rc < 0) {
    ListClear(&terrains);
    return rc;
  }
  rc = 0;
  for (ListNode* t = terrains.head; t && rc >= 0; t = t->next) {
    const FileAccessEntry* terrain = static_cast<const FileAccessEntry*>(t->data);
    char sub[FILEACCESS_PATH_MAX];
    if (Skipped(terrain->name) || Join(sub, "boneeffects", terrain->name) != 0) continue;
    rc = LoadTerrainModels(sub, terrain->name);
  }
  ListClear(&terrains);
  return rc < 0 ? rc : 0;
}

// ---- Bone-action objects ----------------------------------------------------------------------

static ObjBoneAction* AsBoneAction(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_BONEACTION ? reinterpret_cast<ObjBoneAction*>(obj) : nullptr;
}

static bool JointTable(ObjSkelRes* s, SkelJointTable* out) {
  if (!s || !s->res || !s->res->data) return false;
  const uint8_t* p = static_cast<const uint8_t*>(s->res->data);
  out->count = packfmt::GetU16(p + packfmt::kSkelCount);
  // The joint offset is relative to the field that stores it, not to the start of the data: a
  // field at byte 40 holding 24 puts the records at byte 64.
  out->records = p + packfmt::kSkelJoints + packfmt::GetU32(p + packfmt::kSkelJoints);
  return true;
}

// Makes one bone-action object per template under the display object. Returns -1 when the model
// has no templates or the display has no skeleton child; an object that cannot be created is
// skipped and the result is still 0.
int ObjBoneEffectsCreate(const char* model, Obj* display) {
  List* templates = BoneEffectTemplates(model);
  Obj* skel = display ? ObjFindChildSkelRes(display) : nullptr;
  if (!templates || !templates->count || !skel) return -1;
  SkelJointTable joints = {0, nullptr};
  const bool haveJoints = JointTable(reinterpret_cast<ObjSkelRes*>(skel), &joints);
  for (ListNode* n = templates->head; n; n = n->next) {
    const ObjBoneAction* t = static_cast<const ObjBoneAction*>(n->data);
    Obj* obj = nullptr;
    ObjCreateUnlinked(&obj, OBJSUB_BONEACTION, sizeof(ObjBoneAction));
    if (!obj) continue;
    ObjBoneAction* ba = AsBoneAction(obj);
    ListInit(&ba->effects);
    ListSetAllocator(&ba->effects, MemAllocHitFxObj, MemFree);
    ObjAppendChild(display, obj);
    // Fields are copied one by one because a whole-struct copy would overwrite the new object's
    // links and its own effects list.
    ba->collisionMode = t->collisionMode;
    StrCopyN(ba->jointName, t->jointName, BONE_TEXT_SIZE);
    ba->offset = t->offset;
    ba->offsetType = t->offsetType;
    ba->threshold = t->threshold;
    StrCopyN(ba->type, t->type, BONE_TEXT_SIZE);
    // The joint name is resolved once here, so the per-frame update works from the index alone.
    ba->jointIndex = haveJoints ? ObjSkelJointIndex(&joints, ba->jointName) : 0;
  }
  return 0;
}

// The rotation is stored by columns: m[0..2] is where the x axis goes, m[3..5] the y axis. With no
// rotation and position (1, 2, 3), the point (0, 5, 0) becomes (1, 7, 3).
static Vec3 Apply(const Mat34& m, const Vec3& p) {
  const float* r = m.rot.m;
  return Vec3{r[0] * p.x + r[3] * p.y + r[6] * p.z + m.pos.x,
              r[1] * p.x + r[4] * p.y + r[7] * p.z + m.pos.y,
              r[2] * p.x + r[5] * p.y + r[8] * p.z + m.pos.z};
}

static bool IsIdentityOrZero(const Mat34& m) {
  static const Mat34 kIdentity = {{0, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  static const Mat34 kZero = {};
  return memcmp(&m, &kIdentity, sizeof m) == 0 || memcmp(&m, &kZero, sizeof m) == 0;
}

// Gives the ground resource's \"terrainType\" text. Null covers a missing object, another subtype,
// no parameters and an empty text, so callers need a single test.
static const char* TerrainOf(Obj* ground) {
  ResNode* res = nullptr;
  if (!ground) return nullptr;
  if (ground->lnk.sub == OBJSUB_GROUNDCOL) res = reinterpret_cast<ObjGround*>(ground)->res;
  if (ground->lnk.sub == OBJSUB_COLRES) res = reinterpret_cast<ObjColRes*>(ground)->res;
  if (!res || !res->params.buckets) return nullptr;
  const char* t = HashTableGetString(&res->params, "terrainType");
  return t && t[0] ? t : nullptr;
}

static void SetBase(uint32_t id, const Vec3& p) {
  // Effects are remembered by id and may be gone by now, so the id is resolved again on each use.
  if (Obj* fx = ObjGetById(id)) {
    if (Obj* v = ObjFindChildVel(fx)) reinterpret_cast<ObjVel*>(v)->position = p;
  }
}

// Sets the effect's rotation, starting from the owner's world rotation. That rotation is used
// unchanged for the spline mode, and for the bone or ground modes when the joint index is out of
// range or no normal is given. Mode NONE leaves the effect's rotation alone.
static void Orient(ObjVel* v, int mode, const Mat34* w, ObjSkelRes* skel, int joint,
                   const Vec3* groundNormal) {
  if (!w || mode == TERRAIN_ORIENT_NONE) return;
  Mat3 r = w->rot;
  if (mode == TERRAIN_ORIENT_BONE) {
    if (skel && skel->joints && joint >= 0 && static_cast<uint32_t>(joint) < skel->jointCount) {
      Mat3Mul(&r, &w->rot, &skel->joints[joint].rot);
    }
  } else if (mode == TERRAIN_ORIENT_GROUND && groundNormal) {
    const Vec3 up = {w->rot.m[3], w->rot.m[4], w->rot.m[5]};
    const Vec3& n = *groundNormal;
    // The cross product of the owner's up axis and the normal gives the turning axis, and for unit
    // vectors its length is the sine of the angle. Up (0, 1, 0) and normal (0.6, 0.8, 0) give (0,
    // 0, -0.6): a turn of about 37 degrees.
    Vec3 axis = {up.y * n.z - up.z * n.y, up.z * n.x - up.x * n.z, up.x * n.y - up.y * n.x};
    float s = VecNormalize(&axis);
    // A zero length means there is no axis to turn about, and s == s rejects NaN. The clamp below
    // keeps rounding just above 1 from making asinf return NaN.
    if (s > 0.0f && s == s) {
      if (s > 1) s = 1;
      Mat3 turn;
      Mat3FromAxisAngle(&turn, &axis, asinf(s));
      Mat3Mul(&r, &turn, &w->rot);
    }
  }
  Mat3ToEulerFast(&r, &v->rotation);
}

// Starts the entries that match the speed and the change of touch state. touching is the new state
// and ba->touching the previous one; this method reads the latter but does not change it, so the
// caller must update it afterwards.
void ObjBoneActionFire(ObjBoneAction* ba, const char* model, const char* type, const char* terrain,
                       int create, float speed, int touching, const Vec3* testPoint,
                       const Vec3* groundPoint, const Mat34* world, const Vec3* groundNormal,
                       Obj* owner, Obj* skeleton, int fresh) {
  TerrainEffectSet* set = TerrainEffectGet(model, type, terrain, create);
  if (!ba || !set || !owner) return;
  const Vec3 zero = {0, 0, 0};
  const Vec3& test = testPoint ? *testPoint : zero;
  const Vec3& ground = groundPoint ? *groundPoint : test;
  ObjSkelRes* skel = skeleton ? reinterpret_cast<ObjSkelRes*>(skeleton) : nullptr;
  for (ListNode* n = set->entries.head; n; n = n->next) {
    const TerrainEffect* e = static_cast<const TerrainEffect*>(n->data);
    // Both limits are inclusive and a maximum of 0 means none: with minimum 2 and maximum 0, speed
    // 5 passes and speed 1 does not.
    if (!(e->minSpeed <= speed && (speed <= e->maxSpeed || e->maxSpeed == 0.0f))) continue;
    const bool whileTouching = e->trigger == TERRAIN_WHILETOUCHING;
    bool fires;
    if (touching) {
      // Start and while-touching entries both fire on the step from not touching to touching, so a
      // lasting contact does not start them again. fresh holds back just the start entries.
      fires = ((e->trigger == TERRAIN_ONSTARTTOUCH && !fresh) || whileTouching) && !ba->touching;
    } else {
      fires = e->trigger == TERRAIN_ONENDTOUCH && ba->touching;
    }
    if (!fires) continue;
    Vec3 at = zero;
    // Bone-attached effects start at zero because their place comes from the attachment and its
    // offset. While-touching ones also start at zero, and the loop at the end moves those whose
    // attachMode has the low bit set.
    if (!whileTouching && e->attachMode != TERRAIN_ATTACH_BONE) {
      at = e->emitLocation == TERRAIN_AT_GROUND ? ground : test;
    }
    for (ListNode* g = e->groups.head; g; g = g->next) {
      Obj* fx = nullptr;
      ObjCreateFxGroupBase(static_cast<const char*>(g->data), ObjChildList(owner), &fx);
      if (!fx) continue;
      Obj* velObj = ObjFindChildVel(fx);
      ObjVel* v = velObj ? reinterpret_cast<ObjVel*>(velObj) : nullptr;
      if (v) {
        v->position = at;
        Orient(v, e->orientation, world, skel, ba->jointIndex, groundNormal);
      }
      if (whileTouching) {
        // The id and modes are kept so that later calls can move the effect and the end of contact
        // can find it.
        const BoneActionEffect rec = {fx->oid, e->attachMode, e->emitLocation};
        ListPushBack(&ba->effects, &rec, sizeof rec);
      } else if (e->attachMode == TERRAIN_ATTACH_BONE) {
        int set2 = 0;
        if (ba->offsetType == BONE_OFFSET_JOINTSPACE) set2 = 1;
        if (ba->offsetType == BONE_OFFSET_BINDSPACE) set2 = 2;
        Obj* att = nullptr;
        ObjCreateAttachmentById(&att, nullptr, owner->oid, set2, ba->jointIndex, 1,
                                ObjChildList(fx));
        if (att) {
          if (set2 == 1) reinterpret_cast<ObjAttachment*>(att)->flags |= OBJATTACH_NO_ROTATION;
          if (Obj* off = ObjFindChildVel(att))
            reinterpret_cast<ObjVel*>(off)->position = ba->offset;
        }
      }
    }
  }
  // Runs on calls that fire nothing too, so recorded effects follow the test or ground point from
  // frame to frame.
  for (ListNode* n = ba->effects.head; n; n = n->next) {
    const BoneActionEffect* r = static_cast<const BoneActionEffect*>(n->data);
    if (r->attachMode & 1) SetBase(r->id, r->emitLocation == TERRAIN_AT_GROUND ? ground : test);
  }
}

// Fires effects once at a point without a bone-action object. The zeroed scratch object counts as
// not touching before, so start and while-touching entries both qualify. Its joint index is 0, and
// without a ground point the given point serves for both locations.
void BoneEffectFireAt(const char* model, const char* type, const char* terrain, const Vec3* point,
                      float speed, Obj* owner) {
  if (!owner) return;
  ObjBoneAction scratch;
  memset(&scratch, 0, sizeof scratch);
  ListInit(&scratch.effects);
  Mat34 w;
  ObjGetWorldTransform(OBJ_MOTION_WORLD, owner, &w, nullptr, nullptr, nullptr);
  ObjBoneActionFire(&scratch, model, type, terrain, 1, speed, 1, point, nullptr, &w, nullptr, owner,
                    ObjFindChildSkelRes(owner), 0);
  // Frees the records made for while-touching entries; the effect objects themselves are not
  // touched.
  ListClear(&scratch.effects);
}

static float OwnerSpeed(Obj* owner) {
  float speed = 0;
  if (Obj* kan = ObjFindChildKan(owner)) {
    Vec3 v;
    // Lengths are added, not vectors: an animation speed of 3 and a velocity of 3 in the opposite
    // direction count as 6.
    if (ObjKanGetVelocity(kan, &v, nullptr) == 0) speed += VecLength(&v);
  }
  if (Obj* vel = ObjFindChildVel(owner))
    speed += VecLength(&reinterpret_cast<ObjVel*>(vel)->velocity);
  return speed;
}

// Runs one frame for a bone action whose parent is a display object with a skeleton; otherwise it
// does nothing. The return value is 0 on each path.
int ObjBoneActionUpdate(Obj* obj) {
  ObjBoneAction* ba = AsBoneAction(obj);
  Obj* owner = ba ? ObjGetParent(obj) : nullptr;
  if (!owner || owner->lnk.sub != OBJSUB_DISPRES) return 0;
  Obj* skeleton = ObjFindChildSkelRes(owner);
  if (!skeleton) return 0;
  ObjSkelRes* skel = reinterpret_cast<ObjSkelRes*>(skeleton);
  const float speed = OwnerSpeed(owner);

  // The test point in the owner's space. Without a usable joint or offset type it stays at the
  // owner's origin.
  Vec3 local = {0, 0, 0};
  if (ba->offsetType == BONE_OFFSET_BINDSPACE) {
    if (const Mat34* skin = ObjSkelSkinAt(skel, ba->jointIndex)) local = Apply(*skin, ba->offset);
  } else if (ba->offsetType == BONE_OFFSET_JOINTSPACE) {
    if (skel->joints && ba->jointIndex >= 0 &&
        static_cast<uint32_t>(ba->jointIndex) < skel->jointCount) {
      local = Apply(skel->joints[ba->jointIndex], ba->offset);
    }
  }
  Mat34 w = reinterpret_cast<ObjDispRes*>(owner)->draw.world;
  int fresh = 0;
  // An identity or zero draw matrix is taken as not yet filled in, so the transform is computed
  // instead. Setting fresh then keeps start-of-touch effects from firing in this frame.
  if (IsIdentityOrZero(w)) {
    ObjGetWorldTransform(OBJ_MOTION_WORLD, owner, &w, nullptr, nullptr, nullptr);
    fresh = 1;
  }
  const Vec3 testPoint = Apply(w, local);

  bool touching = false;
  Vec3 hit = {0, 0, 0}, normal = {0, 0, 0};
  Obj* ground = nullptr;
  const Vec3 probe = {testPoint.x, testPoint.y + 10.0f, testPoint.z};
  if (ba->collisionMode == BONE_COLLISION_GROUNDCOL) {
    // A probe straight down over 200 units from 10 above the test point.
    if (ObjGroundProbe(&probe, &hit, &normal, &ground, 2) && probe.y - hit.y <= 200.0f) {
      const Vec3 d = {testPoint.x - hit.x, testPoint.y - hit.y, testPoint.z - hit.z};
      // Touching means closer than the threshold or behind the ground plane. With hit height 0, an
      // upward normal, threshold 1 and a point at -3, the distance 3 fails but the dot product -3
      // still counts as touching.
      touching =
          VecLength(&d) < ba->threshold || d.x * normal.x + d.y * normal.y + d.z * normal.z < 0;
    } else {
      // Ground beyond the probe's reach is dropped, so the terrain lookup falls back to the ground
      // last touched.
      ground = nullptr;
    }
  } else if (ba->collisionMode == BONE_COLLISION_LOCALSPACE) {
    // Contact is judged by height in the owner's space alone. The probe that follows supplies the
    // ground object, hit point and normal for the effects.
    touching = local.y < ba->threshold;
    ObjGroundProbe(&probe, &hit, &normal, &ground, 2);
  } else {
    return 0;
  }
  // The remembered ground lets end-of-touch effects find their terrain when nothing is below the
  // point any more. An id of 0 means none is remembered.
  Obj* terrainObj = ground ? ground : (ba->lastGroundId ? ObjGetById(ba->lastGroundId) : nullptr);
  const char* terrain = TerrainOf(terrainObj);
  if (!terrain) return 0;
  // Must come before the state changes below, since firing needs the previous ba->touching. create
  // is 0, so unknown terrain adds no set during play.
  ObjBoneActionFire(ba, ObjGetDispResName(owner), ba->type, terrain, 0, speed, touching, &testPoint,
                    &hit, &w, &normal, owner, skeleton, fresh);
  if (!ba->touching) {
    ba->touching = touching;
    ba->lastGroundId = touching && ground ? ground->oid : 0;
  } else if (touching) {
    ba->lastGroundId = ground ? ground->oid : 0;
  } else {
    ObjFxServices* fx = ObjFxGetServices();
    // Contact has ended. Popping detaches the node, so it is freed here, and only after its record
    // has been read.
    while (ListNode* n = ListPopFront(&ba->effects)) {
      const BoneActionEffect* r = static_cast<const BoneActionEffect*>(n->data);
      Obj* effect = ObjGetById(r->id);
      if (effect && fx->emittersRestart) fx->emittersRestart(effect);
      ListNodeFree(n);
    }
    ba->touching = 0;
    ba->lastGroundId = 0;
  }
  return 0;
}

static void BoneActionStep(Obj* obj, Obj*, int) { ObjBoneActionUpdate(obj); }

// Frees the records of started effects but leaves the effects themselves, which were created in
// the owner's child list.
static void BoneActionRelease(Obj* obj) {
  if (ObjBoneAction* ba = AsBoneAction(obj)) ListClear(&ba->effects);
}

// Hooks the update and the cleanup into the subtype's operations; without the release hook the
// effects list would outlive its object.
void ObjBoneActionRegister() {
  ObjSubtypeOps* ops = ObjGetSubtypeOps(OBJSUB_BONEACTION);
  ops->step = BoneActionStep;
  ops->release = BoneActionRelease;
}
