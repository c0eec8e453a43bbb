#include "core/fileaccess.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "core/hashtable.h"
#include "core/list.h"

// The registry: data roots, each category's folders and flag word, and the file-test manifest.
// Written on the main thread during start-up only; read without locks afterwards.

struct Registry {
  List roots;          // root folder strings, searched in order
  HashTable folders;   // key -> the category's List of folder strings (the record is the value)
  HashTable flags;     // key -> the FileAccessFlags word itself (a borrowed value)
  HashTable manifest;  // file path -> file-test entry; its buckets come with its first entry
};

static Registry gRegistry;
static bool gCreated;
static bool gCreating;
static char gInstallRoot[FILEACCESS_PATH_MAX] = ZQ_ROOT;

int FileAccess_SetInstallRoot(const char* root) {
  if (!root || strlen(root) >= sizeof gInstallRoot) return -1;
  snprintf(gInstallRoot, sizeof gInstallRoot, "%s", root);
  return 0;
}

const char* FileAccess_GetInstallRoot() { return gInstallRoot; }

// Creates the tables and the root list on first use. Only the operations that write the
// registry create it: a reader finds every key unknown until then, which keeps the game log
// (a reader) from building the registry while it holds its own lock.
// The registry lives as long as the process and the game log reads it from any thread, so it
// takes its memory from the system allocator: it never depends on the state of the pools
// (which may be set up after it, or fail). The manifest table stays empty (without buckets)
// until the file test adds its first entry: a start-up without manifests does not pay for its
// large bucket array.
int FileAccess_Init() {
  if (gCreated) return 0;
  if (gCreating) return -2;
  gCreating = true;
  Registry& r = gRegistry;
  memset(&r, 0, sizeof r);
  int rc = 0;
  if (HashTableCreate(&r.folders, HASHTABLE_DEFAULT_BUCKETS, nullptr, nullptr) != 0 ||
      HashTableCreate(&r.flags, HASHTABLE_DEFAULT_BUCKETS, nullptr, nullptr) != 0) {
    HashTableClear(&r.folders);
    HashTableClear(&r.flags);
    rc = -2;
  } else {
    ListInit(&r.roots);
    gCreated = true;
  }
  gCreating = false;
  return rc;
}

static int ClearFolderList(HashEntry* entry, void*) {
  ListClear(static_cast<List*>(entry->value));
  return 0;
}

void FileAccess_Reset() {
  if (!gCreated) return;
  Registry& r = gRegistry;
  HashTableForEach(&r.folders, ClearFolderList, nullptr);
  HashTableClear(&r.folders);
  HashTableClear(&r.flags);
  HashTableClear(&r.manifest);
  ListClear(&r.roots);
  memset(&r, 0, sizeof r);
  gCreated = false;
}

List* FileAccess_GetFolderList(const char* key) {
  if (!gCreated || !key) return nullptr;
  return static_cast<List*>(HashTableGet(&gRegistry.folders, key, nullptr));
}

List* FileAccess_GetRootList() { return gCreated ? &gRegistry.roots : nullptr; }

HashTable* FileAccess_GetManifestTable() { return gCreated ? &gRegistry.manifest : nullptr; }

int FileAccess_AddRoot(const char* path) {
  if (!path) return -1;
  if (FileAccess_Init() != 0) return -2;
  return ListPushString(&gRegistry.roots, path) == 0 ? 0 : -2;
}

int FileAccess_RemoveRoot(const char* path) {
  if (FileAccess_Init() != 0) return -2;
  if (!path) {
    ListClear(&gRegistry.roots);
    return 0;
  }
  return ListRemoveString(&gRegistry.roots, path, 0);
}

int FileAccess_AddFolder(const char* key, const char* folder) {
  if (!key || !folder) return -1;
  if (FileAccess_Init() != 0) return -2;
  List* list = FileAccess_GetFolderList(key);
  if (!list) {
    List fresh;
    ListInit(&fresh);
    if (HashTableInsert(&gRegistry.folders, key, &fresh, sizeof fresh) != 0) return -2;
    list = FileAccess_GetFolderList(key);
    if (!list) return -2;
  }
  return ListPushString(list, folder) == 0 ? 0 : -2;
}

int FileAccess_RemoveFolder(const char* key, const char* folder) {
  if (!key || !folder) return -1;
  List* list = FileAccess_GetFolderList(key);
  if (!list) return 0;
  return ListRemoveString(list, folder, 0);
}

static int StoreFlags(const char* key, uint32_t flags) {
  if (FileAccess_Init() != 0) return -2;
  return HashTableInsert(&gRegistry.flags, key, reinterpret_cast<void*>(uintptr_t(flags)), 0);
}

uint32_t FileAccess_GetFlags(const char* key) {
  if (!gCreated || !key) return 0;
  return static_cast<uint32_t>(
      reinterpret_cast<uintptr_t>(HashTableGet(&gRegistry.flags, key, nullptr)));
}

int FileAccess_SetFlags(const char* key, uint32_t bits) {
  if (!key) return -1;
  return StoreFlags(key, FileAccess_GetFlags(key) | bits);
}

int FileAccess_ClearFlags(const char* key, uint32_t bits) {
  if (!key) return -1;
  return StoreFlags(key, FileAccess_GetFlags(key) & ~bits);
}

int FileAccess_GetStorageMode(const char* key) {
  return static_cast<int>((FileAccess_GetFlags(key) & FILEACCESS_STORE_MASK) >>
                          FILEACCESS_STORE_SHIFT);
}

int FileAccess_GetFolder(const char* category, char* out, int size) {
  if (!category || !out || size <= 0) return -1;
  memset(out, 0, static_cast<size_t>(size));
  List* folders = FileAccess_GetFolderList(category);
  if (!folders || !folders->head || !folders->head->data) return -1;
  const char* folder = static_cast<const char*>(folders->head->data);
  List* roots = FileAccess_GetRootList();
  if ((FileAccess_GetFlags(category) & FILEACCESS_ABSOLUTE) || !roots || !roots->head) {
    snprintf(out, static_cast<size_t>(size), "%s", folder);
  } else {
    snprintf(out, static_cast<size_t>(size), "%s/%s", static_cast<const char*>(roots->head->data),
             folder);
  }
  return 0;
}

// The categories of the game. Folders of rows marked absolute lie under the install folder;
// the others are searched under each data root.
struct CategoryRow {
  const char* key;
  bool absolute;
  const char* folders[5];
  uint32_t flags;
  uint32_t storage;
  bool hasFlags;
};

#define STORE(mode) (uint32_t(mode) << FILEACCESS_STORE_SHIFT)
static const CategoryRow kCategoryTable[] = {
    {"T6", false, {"t6"}, 0x60, FILEACCESS_STORE_PLAIN, true},
    {"GLCGZ", false, {"glcgz"}, 0x60, FILEACCESS_STORE_PLAIN, true},
    {"GLCGZ2", false, {"glcgz"}, 0x60, FILEACCESS_STORE_PLAIN, true},
    {"SND", false, {"snd"}, 0x60, FILEACCESS_STORE_PLAIN, true},
    {"USER_DIR", true, {"zquser"}, 0x2, FILEACCESS_STORE_PLAIN, true},
    {"ADJ_SAVE", true, {"zquser/adj/save"}, 0x100002, FILEACCESS_STORE_DIGEST, true},
    {"AUD_SAVE", true, {"zquser/aud/save"}, 0x100002, FILEACCESS_STORE_DIGEST, true},
    {"GAMELOG_FILE", true, {"zquser/gamelog.txt"}, 0x3, FILEACCESS_STORE_PLAIN, true},
    {"VERSION_FILE", true, {"version.txt"}, 0x100003, FILEACCESS_STORE_PLAIN, true},
    {"FILETEST_AUD", true, {"zquser/initftest"}, 0x100002, FILEACCESS_STORE_PLAIN, true},
    {"POSTFX", false, {"postfx"}, 0, FILEACCESS_STORE_PLAIN, true},
    {"SCENE", false, {"scenes"}, 0, FILEACCESS_STORE_PLAIN, true},
    {"SCENE_SWATCH", true, {"data/swatches/scenes"}, 0x2, FILEACCESS_STORE_PLAIN, true},
    {"PROGRAM", false, {"programs"}, 0x40, FILEACCESS_STORE_PLAIN, true},
    {"PROGRAM_TEMPLATE", false, {"programs/templates"}, 0, FILEACCESS_STORE_PLAIN, true},
    {"PARTICLES", false, {"pemitters"}, 0x10, FILEACCESS_STORE_PLAIN, true},
    {"PARTICLES_SWATCH", true, {"data/swatches/pemitters"}, 0x2, FILEACCESS_STORE_PLAIN, true},
    {"PARTICLES_FXGROUP_LIST", false, {"pemitters/lists"}, 0x10, FILEACCESS_STORE_PLAIN, true},
    {"SSL", false, {"ssl"}, 0, FILEACCESS_STORE_PLAIN, false},
    {"RTDT_HEADER_FILES",
     true,
     {"data/prod/headers/game_rtdt_datatypes.h", "data/prod/headers/game_statemachine_datatypes.h",
      "data/prod/headers/core_rtdt_datatypes.h", "data/prod/headers/core_statemachines_datatypes.h",
      "data/prod/headers/rdm_rtdt_datatypes.h"},
     0x13,
     FILEACCESS_STORE_WHOLE,
     true},
    {"LOCALES", false, {"prod/locales"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"SHADERS", true, {"data/prod/shaders"}, 0x2, FILEACCESS_STORE_WHOLE, true},
    {"TRANSLATIONS", false, {"prod/translation"}, 0x160, FILEACCESS_STORE_WHOLE, true},
    {"ADJ_DEF",
     false,
     {"prod/adj/core/defs", "prod/adj/game/defs", "prod/adj/redemption/defs"},
     0x20,
     FILEACCESS_STORE_WHOLE,
     true},
    {"ADJ_LUT",
     false,
     {"prod/adj/core/luts", "prod/adj/game/luts", "prod/adj/redemption/luts"},
     0x20,
     FILEACCESS_STORE_WHOLE,
     true},
    {"AUD_DEF",
     false,
     {"prod/aud/defs/core", "prod/aud/defs/game", "prod/aud/defs/redemption"},
     0x20,
     FILEACCESS_STORE_WHOLE,
     true},
    {"AUD_DEFAULT",
     false,
     {"prod/aud/defaults/core", "prod/aud/defaults/game", "prod/aud/defaults/redemption"},
     0x20,
     FILEACCESS_STORE_WHOLE,
     true},
    {"FUR", false, {"prod/conf/fur"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"WATER", false, {"prod/conf/water"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"WIND", false, {"prod/conf/wind"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"WIND_NOISE", true, {"data/prod/conf/wind/windNoise.txt"}, 0x2, FILEACCESS_STORE_WHOLE, true},
    {"ENVCOL", false, {"prod/conf/envCol"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"FOG", false, {"prod/conf/fog"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"CONFIG", false, {"prod/conf"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"CZQG_IMGSETS", false, {"prod/czqgui/imagesets"}, 0x60, FILEACCESS_STORE_WHOLE, true},
    {"CZQG_LAYOUTS", false, {"prod/czqgui/layouts"}, 0x60, FILEACCESS_STORE_WHOLE, true},
    {"ANIACTION", false, {"prod/conf/ani_actions"}, 0x10, FILEACCESS_STORE_WHOLE, true},
    {"TRAVEL_ANIM", false, {"prod/conf/travel_anims"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"HIT_ANIM", false, {"prod/conf/hit_anims"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"DIE_ANIM", false, {"prod/conf/die_anims"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"MODEL_CONFS", false, {"prod/conf/animals"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"TERRAIN_CONFS", false, {"prod/conf/terrain"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"HITFX_DAMAGE_TEMPLATES", false, {"prod/conf/terrain"}, 0x10, FILEACCESS_STORE_WHOLE, true},
    {"ANIMLIST", false, {"prod/animlists"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"PHYS_MAT", false, {"prod/conf/phys_mat"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"PHYS_VEHICLES", false, {"prod/conf/phys_vehicles"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"ATTRACT_PAGES", false, {"prod/attract/atpages"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"ATTRACT_ORDER", true, {"data/prod/attract/atorder.txt"}, 0x3, FILEACCESS_STORE_WHOLE, true},
    {"PROGRAM_LIST", false, {"prod/programlists"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"SSAO", false, {"prod/conf/ssao"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"COMIC_OUTLINE", false, {"prod/conf/comic_outline"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"STEREO3D", false, {"prod/conf/stereo3d"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"PROFANITY", false, {"prod/conf/profanity.txt"}, 0x1, FILEACCESS_STORE_WHOLE, true},
    {"FLOORMAP", false, {"prod/conf/floormaps"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"PROXY_LIST", false, {"prod/conf/proxies.txt"}, 0x1, FILEACCESS_STORE_WHOLE, true},
    {"SWIZZLER", false, {"prod/conf/swizzler"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"TTF", false, {"prod/ttf"}, 0, FILEACCESS_STORE_PLAIN, true},
    {"TTF_MATCHER", false, {"prod/ttf"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"NumpadConfig", false, {"prod/conf/numpad"}, 0, FILEACCESS_STORE_WHOLE, true},
};

int FileAccess_InitCategories() {
  char path[FILEACCESS_PATH_MAX];
  if (snprintf(path, sizeof path, "%s/data", gInstallRoot) < int(sizeof path))
    FileAccess_AddRoot(path);
  for (const CategoryRow& row : kCategoryTable) {
    for (const char* folder : row.folders) {
      if (!folder) break;
      if (row.absolute) {
        if (snprintf(path, sizeof path, "%s/%s", gInstallRoot, folder) < int(sizeof path)) {
          FileAccess_AddFolder(row.key, path);
        }
      } else {
        FileAccess_AddFolder(row.key, folder);
      }
    }
    if (row.hasFlags) FileAccess_SetFlags(row.key, row.flags | STORE(row.storage));
  }
  return 0;
}
