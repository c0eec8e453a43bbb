#include "core/fileaccess.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

enum { kMaxCategories = 128, kMaxFolders = 8, kMaxRoots = 8 };

struct Category {
  char key[64];
  char folders[kMaxFolders][FILEACCESS_PATH_MAX];
  int folderCount;
  uint32_t flags;
};

static Category gCategories[kMaxCategories];
static int gCategoryCount;
static char gRoots[kMaxRoots][FILEACCESS_PATH_MAX];
static int gRootCount;
static char gInstallRoot[FILEACCESS_PATH_MAX] = ZQ_ROOT;

int FileAccess_SetInstallRoot(const char* root) {
  if (!root || strlen(root) >= sizeof gInstallRoot) return -1;
  snprintf(gInstallRoot, sizeof gInstallRoot, "%s", root);
  return 0;
}

const char* FileAccess_GetInstallRoot() { return gInstallRoot; }

int FileAccess_Init() { return 0; }

void FileAccess_Reset() {
  memset(gCategories, 0, sizeof gCategories);
  gCategoryCount = 0;
  gRootCount = 0;
}

static Category* Find(const char* key, bool create) {
  for (int i = 0; i < gCategoryCount; i++) {
    if (strcmp(gCategories[i].key, key) == 0) return &gCategories[i];
  }
  if (!create || gCategoryCount >= kMaxCategories || strlen(key) >= sizeof gCategories[0].key) {
    return nullptr;
  }
  Category* c = &gCategories[gCategoryCount++];
  snprintf(c->key, sizeof c->key, "%s", key);
  return c;
}

int FileAccess_AddRoot(const char* path) {
  if (!path) return -1;
  if (gRootCount >= kMaxRoots) return -2;
  snprintf(gRoots[gRootCount++], FILEACCESS_PATH_MAX, "%s", path);
  return 0;
}

int FileAccess_RemoveRoot(const char* path) {
  int removed = 0;
  for (int i = 0; i < gRootCount;) {
    if (!path || strcasecmp(gRoots[i], path) == 0) {
      memmove(gRoots[i], gRoots[i + 1], sizeof gRoots[0] * (gRootCount - i - 1));
      gRootCount--;
      removed++;
    } else {
      i++;
    }
  }
  return path ? removed : 0;
}

int FileAccess_AddFolder(const char* key, const char* folder) {
  if (!key || !folder) return -1;
  Category* c = Find(key, true);
  if (!c || c->folderCount >= kMaxFolders) return -2;
  snprintf(c->folders[c->folderCount++], FILEACCESS_PATH_MAX, "%s", folder);
  return 0;
}

int FileAccess_RemoveFolder(const char* key, const char* folder) {
  if (!key || !folder) return -1;
  Category* c = Find(key, false);
  if (!c) return 0;
  int removed = 0;
  for (int i = 0; i < c->folderCount;) {
    if (strcasecmp(c->folders[i], folder) == 0) {
      memmove(c->folders[i], c->folders[i + 1], sizeof c->folders[0] * (c->folderCount - i - 1));
      c->folderCount--;
      removed++;
    } else {
      i++;
    }
  }
  return removed;
}

int FileAccess_SetFlags(const char* key, uint32_t bits) {
  if (!key) return -1;
  Category* c = Find(key, true);
  if (!c) return -2;
  c->flags |= bits;
  return 0;
}

int FileAccess_ClearFlags(const char* key, uint32_t bits) {
  if (!key) return -1;
  Category* c = Find(key, true);
  if (!c) return -2;
  c->flags &= ~bits;
  return 0;
}

uint32_t FileAccess_GetFlags(const char* key) {
  Category* c = key ? Find(key, false) : nullptr;
  return c ? c->flags : 0;
}

int FileAccess_GetFolder(const char* category, char* out, int size) {
  if (!category || !out || size <= 0) return -1;
  memset(out, 0, size);
  Category* c = Find(category, false);
  if (!c || c->folderCount == 0) return -1;
  if ((c->flags & FILEACCESS_ABSOLUTE) || gRootCount == 0) {
    snprintf(out, size, "%s", c->folders[0]);
  } else {
    snprintf(out, size, "%s/%s", gRoots[0], c->folders[0]);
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
    {"FILETEST_AUD", true, {"zquser/initftest"}, 0x100002, FILEACCESS_STORE_PLAIN, true},
    {"POSTFX", false, {"postfx"}, 0, FILEACCESS_STORE_PLAIN, true},
    {"SCENE", false, {"scenes"}, 0, FILEACCESS_STORE_PLAIN, true},
    {"SCENE_SWATCH", true, {"data/swatches/scenes"}, 0x2, FILEACCESS_STORE_PLAIN, true},
    {"PROGRAM", false, {"programs"}, 0x40, FILEACCESS_STORE_PLAIN, true},
    {"PROGRAM_TEMPLATE", false, {"programs/templates"}, 0, FILEACCESS_STORE_PLAIN, true},
    {"PARTICLES", false, {"pemitters"}, 0x10, FILEACCESS_STORE_PLAIN, true},
    {"PARTICLES_SWATCH", true, {"data/swatches/pemitters"}, 0x2, FILEACCESS_STORE_PLAIN, true},
    {"SSL", false, {"ssl"}, 0, FILEACCESS_STORE_PLAIN, false},
    {"RTDT_HEADER_FILES", true,
     {"data/prod/headers/game_rtdt_datatypes.h", "data/prod/headers/game_statemachine_datatypes.h",
      "data/prod/headers/core_rtdt_datatypes.h", "data/prod/headers/core_statemachines_datatypes.h",
      "data/prod/headers/rdm_rtdt_datatypes.h"},
     0x13, FILEACCESS_STORE_WHOLE, true},
    {"LOCALES", false, {"prod/locales"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"SHADERS", true, {"data/prod/shaders"}, 0x2, FILEACCESS_STORE_WHOLE, true},
    {"TRANSLATIONS", false, {"prod/translation"}, 0x160, FILEACCESS_STORE_WHOLE, true},
    {"ADJ_DEF", false, {"prod/adj/core/defs", "prod/adj/game/defs", "prod/adj/redemption/defs"},
     0x20, FILEACCESS_STORE_WHOLE, true},
    {"ADJ_LUT", false, {"prod/adj/core/luts", "prod/adj/game/luts", "prod/adj/redemption/luts"},
     0x20, FILEACCESS_STORE_WHOLE, true},
    {"AUD_DEF", false, {"prod/aud/defs/core", "prod/aud/defs/game", "prod/aud/defs/redemption"},
     0x20, FILEACCESS_STORE_WHOLE, true},
    {"AUD_DEFAULT", false,
     {"prod/aud/defaults/core", "prod/aud/defaults/game", "prod/aud/defaults/redemption"}, 0x20,
     FILEACCESS_STORE_WHOLE, true},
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
    {"ATTRACT_PAGES", false, {"prod/attract/atpages"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"ATTRACT_ORDER", true, {"data/prod/attract/atorder.txt"}, 0x3, FILEACCESS_STORE_WHOLE, true},
    {"PROGRAM_LIST", false, {"prod/programlists"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"SSAO", false, {"prod/conf/ssao"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"COMIC_OUTLINE", false, {"prod/conf/comic_outline"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"STEREO3D", false, {"prod/conf/stereo3d"}, 0, FILEACCESS_STORE_WHOLE, true},
    {"PROFANITY", false, {"prod/conf/profanity.txt"}, 0x1, FILEACCESS_STORE_WHOLE, true},
    {"FLOORMAP", false, {"prod/conf/floormaps"}, 0, FILEACCESS_STORE_WHOLE, true},
};

int FileAccess_InitCategories() {
  char path[FILEACCESS_PATH_MAX];
  if (snprintf(path, sizeof path, "%s/data", gInstallRoot) < int(sizeof path)) FileAccess_AddRoot(path);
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
