// Terrain material definitions.
#include "render/terrain.h"

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "core/alloc.h"
#include "core/fileaccess.h"
#include "core/hashtable.h"
#include "core/strcopy.h"
#include "datatypes/recordfile.h"
#include "datatypes/rtdtcore.h"
#include "objects/dispres.h"
#include "objects/res.h"

namespace {

// Reads terrain definition records from a folder tree into a table keyed by file name, and turns a
// named record into the sixteen texture ids of a display object. TerrainInit and TerrainDefsReload
// both go through Load, which makes the table when the flag says there is none and then walks the
// folders with LoadLevel. TerrainDefApply finds the record by name and looks its images up at that
// moment, so an object keeps texture ids and no link to its definition: after a reload it must be
// applied again to show new images.
HashTable gTerrain;
bool gTerrainMade;

// Loads one folder level and its sub-folders; the number of definitions stored.
int LoadLevel(const char* top, const char* sub) {
  char folder[FILEACCESS_PATH_MAX * 2];
  snprintf(folder, sizeof folder, "%s/definitions%s", top, sub);
  DIR* dir = opendir(folder);
  if (!dir) return 0;
  int count = 0;
  while (struct dirent* e = readdir(dir)) {
    // Leaves out "." and "..", without which the recursion would keep entering the same folder,
    // and other dot files with them.
    if (e->d_name[0] == '.') continue;
    char path[FILEACCESS_PATH_MAX * 2 + 256];
    snprintf(path, sizeof path, "%s/%s", folder, e->d_name);
    struct stat st;
    if (stat(path, &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      char next[FILEACCESS_PATH_MAX * 2];
      // The sub path carries its own leading slash: from an empty sub, a folder "rock" gives
      // "/rock" and its child "wet" gives "/rock/wet".
      snprintf(next, sizeof next, "%s/%s", sub, e->d_name);
      count += LoadLevel(top, next);
      continue;
    }
    TerrainDef def;
    memset(&def, 0, sizeof def);
    if (FileAccess_LoadRecord("TERRAIN_CONFS", path, "TerrainDef", &def, sizeof def) < 0) continue;
    char name[64];
    StrCopyN(name, e->d_name, sizeof name);
    // The key is the file name cut at its first ".txt", without the folder, so "a/mud.txt" and
    // "b/mud.txt" share the key "mud".
    if (char* txt = strstr(name, ".txt")) *txt = '\0';
    // Removing first lets the file read last win a shared key. The order is that of readdir, which
    // is unspecified, and each of the two files adds to the count.
    HashTableRemove(&gTerrain, name);
    if (HashTableInsert(&gTerrain, name, &def, sizeof def) == 0) count++;
  }
  closedir(dir);
  return count;
}

int Load() {
  if (!gTerrainMade) {
    if (HashTableCreate(&gTerrain, 1024, MemAllocDraw, MemFree) < 0) return 0;
    gTerrainMade = true;
  }
  char top[FILEACCESS_PATH_MAX];
  if (FileAccess_GetFolder("TERRAIN_CONFS", top, sizeof top) != 0 || !top[0]) return 0;
  return LoadLevel(top, "");
}

uint32_t Texture(const char* image) {
  uint32_t texture = 0;
  if (image[0] && ResImgFindByName(image, nullptr, &texture) != 0) texture = 0;
  return texture;
}

}  // namespace

// The record types of the data's headers against the structs here (a difference is a lockup).
static int CheckLayouts() {
#define M(T, m) RTDT_MIRROR_MEMBER(T, m)
  static const RTDTMirrorMember kLayer[] = {M(TerrainLayer, image0),
                                            M(TerrainLayer, image1),
                                            M(TerrainLayer, image2),
                                            M(TerrainLayer, scale),
                                            {}};
  static const RTDTMirrorMember kDef[] = {M(TerrainDef, layers), M(TerrainDef, extraImage), {}};
#undef M
  static const RTDTMirrorType kTypes[] = {
      {"TerrainLayer", sizeof(TerrainLayer), kLayer},
      {"TerrainDef", sizeof(TerrainDef), kDef},
  };
  return CoreRTDT_CheckMirrors(kTypes, 2, 1);
}

int TerrainInit() {
  CheckLayouts();
  return Load();
}

int TerrainDefsReload() {
  if (gTerrainMade) HashTableClear(&gTerrain);
  // With the flag down, Load creates the table again before it fills it.
  gTerrainMade = false;
  return Load();
}

const TerrainDef* TerrainDefFind(const char* name) {
  if (!name || !gTerrainMade) return nullptr;
  return static_cast<const TerrainDef*>(HashTableGet(&gTerrain, name, nullptr));
}

int TerrainDefApply(Obj* disp, const char* name) {
  const TerrainDef* def = TerrainDefFind(name);
  // The subtype must be checked before the cast below, since only a display resource has the
  // texture slots.
  if (!def || !disp || disp->lnk.sub != OBJSUB_DISPRES) return -1;
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(disp);
  uint32_t slots[DISPRES_TERRAIN_SLOTS];
  for (int i = 0; i < 5; i++) {
    // Layer i fills slots 3i to 3i + 2, so layer 4 takes 12, 13 and 14 and leaves 15 for the extra
    // image. Image 2 comes before image 1.
    slots[3 * i] = Texture(def->layers[i].image0);
    slots[3 * i + 1] = Texture(def->layers[i].image2);
    slots[3 * i + 2] = Texture(def->layers[i].image1);
  }
  slots[15] = Texture(def->extraImage);
  memcpy(d->terrainTextures, slots, sizeof slots);
  // The draw path binds the first slots from the draw state; the material state stays.
  for (int i = 0; i < DISP_TEXTURE_SLOTS - 1; i++) d->draw.textures[i] = slots[i];
  return 0;
}
