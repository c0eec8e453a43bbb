// Comic-outline presets: the live settings of the outline pass and named presets from the
// "COMIC_OUTLINE" files, switched at once.
// Depends on: core/gamelog, datatypes/presetreg.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The typed record "ComicOutlinePreset" (84 bytes).
struct ComicOutlinePreset {
  char name[64];
  int32_t enabled;
  float depthThresholdNear;
  float depthThresholdFar;
  float farDepth;
  float pixelScale;
};
static_assert(sizeof(ComicOutlinePreset) == 84, "ComicOutlinePreset mirrors its record type");
static_assert(offsetof(ComicOutlinePreset, enabled) == 64 &&
                  offsetof(ComicOutlinePreset, pixelScale) == 80,
              "ComicOutlinePreset mirrors its record type");

// Start-up step: the defaults, the table with "default", every file, then the table's "default"
// becomes live. The number of presets read, or the table's code (logged).
int ComicOutline_Init();
// Copies the preset into the live settings: 0, -1 no such preset (nothing changes).
int ComicOutlineSetPreset(const char* name);
ComicOutlinePreset* ComicOutlineGetActive();
ComicOutlinePreset* ComicOutlineFindPreset(const char* name);
// Names the record and enters a copy. The insert's result, -1 for null arguments.
int ComicOutlineAddPreset(const char* name, ComicOutlinePreset* record);
// Enters a copy of the live settings under the name. 0.
int ComicOutlineStoreCurrent(const char* name);
// -1 no or an empty name, -2 no such preset, -3 no path, else the save's result.
int ComicOutlineSavePreset(const char* name);
