// Comic-outline presets (see comicoutline.h).
#include "effects/comicoutline.h"

#include <string.h>

#include "core/gamelog.h"
#include "datatypes/presetreg.h"

namespace {

// Keeps one live outline record beside a table of named ones and moves settings between the two by
// whole-record copies. ComicOutline_Init fills the table and seeds the live record,
// ComicOutlineSetPreset copies from table to live, and ComicOutlineStoreCurrent copies from live
// to table. Edits made through ComicOutlineGetActive therefore leave the named presets alone until
// they are stored.
PresetRegistry gComicOutlinePresetsTable;
ComicOutlinePreset gLive;

void Defaults(ComicOutlinePreset* p) {
  memset(p, 0, sizeof *p);
  strcpy(p->name, "default");
  p->enabled = 1;
  p->depthThresholdNear = 1.0f;
  p->depthThresholdFar = 10.0f;
  p->farDepth = 100.0f;
  p->pixelScale = 1.0f;
}

}  // namespace

int ComicOutline_Init() {
  Defaults(&gLive);
  PresetRegistry* reg = &gComicOutlinePresetsTable;
  PresetRegDestroy(reg);
  const int rc = PresetRegCreate(reg, "COMIC_OUTLINE", "ComicOutlinePreset",
                                 sizeof(ComicOutlinePreset), offsetof(ComicOutlinePreset, name),
                                 sizeof(ComicOutlinePreset::name), 128, MemAllocPostFx, MemFree);
  if (rc != 0) {
    GameLog("ComicOutline_Init(): HashTableCreate(gComicOutlinePresetsTable) failed! ec = %d\n",
            rc);
    return rc;
  }
  reg->failedFormat = "Error loading ComicOutlinePreset file: %s\n";
  // Entered before the files are read, so "default" can be found even when no file supplies it.
  PresetRegPut(reg, &gLive);
  const int walked = PresetRegLoadAll(reg, 0, nullptr, nullptr);
  const ComicOutlinePreset* d = ComicOutlineFindPreset("default");
  if (d) gLive = *d;
  // A failed walk counts as 0 presets read, not as an error.
  return walked > 0 ? walked : 0;
}

int ComicOutlineSetPreset(const char* name) {
  const ComicOutlinePreset* p = ComicOutlineFindPreset(name);
  if (!p) return -1;
  gLive = *p;
  return 0;
}

ComicOutlinePreset* ComicOutlineGetActive() { return &gLive; }

ComicOutlinePreset* ComicOutlineFindPreset(const char* name) {
  return static_cast<ComicOutlinePreset*>(PresetRegFind(&gComicOutlinePresetsTable, name));
}

int ComicOutlineAddPreset(const char* name, ComicOutlinePreset* record) {
  return PresetRegAdd(&gComicOutlinePresetsTable, name, record);
}

int ComicOutlineStoreCurrent(const char* name) {
  if (!name) return 0;
  // PresetRegAdd writes the name into the record it is given, so a copy goes in and the live
  // record keeps its own name.
  ComicOutlinePreset copy = gLive;
  PresetRegAdd(&gComicOutlinePresetsTable, name, &copy);
  return 0;
}

int ComicOutlineSavePreset(const char* name) {
  if (!name || !name[0]) return -1;
  return PresetRegSave(&gComicOutlinePresetsTable, name);
}
