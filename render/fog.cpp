// Fog presets and the fog blend.
#include "render/fog.h"

#include <GL/glew.h>
#include <stdio.h>
#include <string.h>

#include "core/filelookup.h"
#include "core/frameclock.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/ramp.h"

// Keeps a table of named fog presets, read from key/value files or set by call, and turns them
// into the current fog of render/video. Each preset marks which of its seven keys were given;
// reading a preset copies the current fog and overlays just those keys. Setting and blending both
// go through that overlay, write into VidGetFog() and raise VID_FLAG_FOG_PENDING. A blend holds
// copies of its two end states, and VidFogBlendStep has to run every frame for it to move.
enum { FOG_PRESETS_MAX = 64, FOG_NAME_MAX = 64, FOG_KEYS = 7 };

// A preset keeps the values its file gave; the others follow the current fog.
struct FogPreset {
  char name[FOG_NAME_MAX + 1];
  unsigned has;  // bit i: key i was given
  // An entry whose bit in has is clear stays 0 and is skipped by the readers.
  float values[FOG_KEYS];
};

// The position here is the key index k used for bit k of has, values[k] and FogField's case k. A
// change of order must also be made there and in the array that VidFogSetPresetValues builds.
static const char* const kKeys[FOG_KEYS] = {"density", "near", "far",  "red",
                                            "green",   "blue", "clamp"};
static FogPreset gPresets[FOG_PRESETS_MAX];
// Slots below this count are in use. Resetting it leaves old contents behind, so a new slot is
// zeroed before it is filled.
static int gPresetCount;
static struct {
  VidFog from, to;
  Ramp ramp;
} gBlend;

// Points into the given fog, so callers write through the result; key 6 (clamp) falls to the
// default case.
static float* FogField(VidFog* fog, int key) {
  switch (key) {
    case 0: return &fog->density;
    case 1: return &fog->nearDist;
    case 2: return &fog->farDist;
    case 3: return &fog->color[0];
    case 4: return &fog->color[1];
    case 5: return &fog->color[2];
    default: return &fog->clamp;
  }
}

static FogPreset* FindPreset(const char* name) {
  for (int i = 0; i < gPresetCount; ++i)
    if (strcmp(gPresets[i].name, name) == 0) return &gPresets[i];
  return nullptr;
}

void VidFogClear() {
  gPresetCount = 0;
  // The zeroed ramp has time and duration both 0, which VidFogBlendStep takes as a finished blend.
  memset(&gBlend, 0, sizeof gBlend);
}

int VidFogLoadFile(const char* path) {
  if (!path) return -1;
  const char* base = strrchr(path, '/');
  base = base ? base + 1 : path;
  char name[FOG_NAME_MAX + 1];
  // The length is the count of characters before the first dot: "FOG/dusk.a.txt" has the base
  // "dusk.a.txt", length 4, and so the name "dusk". A name starting with a dot comes out empty and
  // is skipped with 0.
  snprintf(name, sizeof name, "%.*s", static_cast<int>(strcspn(base, ".")), base);
  if (!name[0]) return 0;
  HashTable table{};
  int rc = HashTableLoadFile(&table, path, nullptr, "#", nullptr, nullptr);
  // The preset is looked up only after the file has loaded, so a failed load leaves an earlier
  // preset of that name untouched.
  FogPreset* preset = rc < 0 ? nullptr : FindPreset(name);
  if (rc >= 0 && !preset) {
    if (gPresetCount == FOG_PRESETS_MAX) {
      // A full table takes the same error path as a failed load, which frees the hash table and
      // logs the path.
      rc = -2;
    } else {
      preset = &gPresets[gPresetCount++];
    }
  }
  if (rc < 0) {
    HashTableClear(&table);
    GameLog("Error loading fog file: %s\n", path);
    return rc;
  }
  // Loading over an existing preset starts from zero, so that keys no longer in the file lose
  // their bits and follow the current fog again.
  memset(preset, 0, sizeof *preset);
  snprintf(preset->name, sizeof preset->name, "%s", name);
  for (int k = 0; k < FOG_KEYS; ++k) {
    const char* text = HashTableGetString(&table, kKeys[k]);
    float value;
    // A key whose text does not start with a number counts as not given.
    if (text && sscanf(text, "%f", &value) == 1) {
      preset->has |= 1u << k;
      preset->values[k] = value;
    }
  }
  HashTableClear(&table);
  return 0;
}

static int LoadOne(const char* path, void*) { return VidFogLoadFile(path); }

int VidFogLoadAll() {
  int walked = FileAccess_WalkFiles("FOG", nullptr, FILEACCESS_RESULT_PATH, LoadOne, nullptr);
  return walked < 0 ? -1 : 0;
}

int VidFogInit() {
  VidFogClear();
  return VidFogLoadAll();
}

int VidFogReload() {
  // Unlike VidFogClear this leaves gBlend alone; the blend refers to copied values, not to table
  // slots, so emptying the table does not disturb it.
  gPresetCount = 0;
  return VidFogLoadAll();
}

int VidFogSetPresetValues(const char* name, float density, float nearDist, float farDist,
                          const float* color) {
  if (!name || !name[0] || !color) return -1;
  FogPreset* preset = FindPreset(name);
  if (!preset) {
    if (gPresetCount == FOG_PRESETS_MAX) return -2;
    preset = &gPresets[gPresetCount++];
    memset(preset, 0, sizeof *preset);
    snprintf(preset->name, sizeof preset->name, "%s", name);
  }
  const float values[FOG_KEYS] = {density,  nearDist, farDist, color[0],
                                  color[1], color[2], color[3]};
  memcpy(preset->values, values, sizeof values);
  // Marks every key as given: (1 << 7) - 1 = 127, bits 0 to 6.
  preset->has = (1u << FOG_KEYS) - 1;
  return 0;
}

int VidFogSave(const char* name) {
  const FogPreset* preset = name ? FindPreset(name) : nullptr;
  if (!preset) return -1;
  char file[FOG_NAME_MAX + 8];
  if (snprintf(file, sizeof file, "%s.txt", preset->name) >= static_cast<int>(sizeof file)) {
    return -1;
  }
  char path[FILEACCESS_PATH_MAX] = {};
  int rc = FileAccess_GetPath("FOG", nullptr, file, path, sizeof path);
  HashTable table{};
  if (rc == 0) rc = HashTableCreate(&table, 16, nullptr, nullptr);
  // The first failing step makes rc negative, which ends the loop and skips the save, while the
  // table is still cleared below.
  for (int k = 0; rc >= 0 && k < FOG_KEYS; ++k) {
    // Missing keys are left out of the file, so they still follow the current fog after the preset
    // is loaded again.
    if (!(preset->has & (1u << k))) continue;
    char text[32];
    snprintf(text, sizeof text, "%f", preset->values[k]);
    rc = HashTableSetString(&table, kKeys[k], text);
  }
  if (rc >= 0) rc = HashTableSaveFile(&table, path, nullptr);
  HashTableClear(&table);
  if (rc < 0) {
    GameLog("Error saving fog file '%s'\n", path);
    return rc;
  }
  return 0;
}

void VidFogGetPreset(const char* name, VidFog* out) {
  if (!name || !out) return;
  *out = *VidGetFog();
  // The mode is set before the lookup, so it becomes linear for an unknown preset too.
  out->mode = GL_LINEAR;
  const FogPreset* preset = FindPreset(name);
  if (!preset) return;
  for (int k = 0; k < FOG_KEYS; ++k)
    if (preset->has & (1u << k)) *FogField(out, k) = preset->values[k];
}

int VidFogSetPreset(const char* name) {
  if (!name) return 0;
  // The output is the current fog itself, so keys the preset lacks simply keep their values.
  VidFogGetPreset(name, VidGetFog());
  gVidFlags |= VID_FLAG_FOG_PENDING;
  return 0;
}

int VidFogBlend(const char* name, int durationMs) {
  VidFog* fog = VidGetFog();
  // Taken before anything changes: a blend started in the middle of another goes on from the
  // values reached so far.
  gBlend.from = *fog;
  VidFogGetPreset(name, &gBlend.to);
  if (durationMs <= 0) {
    // Nothing to blend over: the end values hold from now on.
    RampInit(&gBlend.ramp, 1.0f, 1.0f, 0.0f);
    *fog = gBlend.to;
    // VidFogBlendStep does nothing for a finished ramp, so the flag has to be raised here.
    gVidFlags |= VID_FLAG_FOG_PENDING;
    return 0;
  }
  RampInit(&gBlend.ramp, 0.0f, 1.0f, static_cast<float>(durationMs));
  return 0;
}

void VidFogBlendStep() {
  Ramp* ramp = &gBlend.ramp;
  // Once the blend is over the fog is no longer written, so values set later by other means stay.
  if (ramp->time >= ramp->duration) return;
  RampAdvance(ramp, static_cast<float>(FrameClock.gameMs), 1);
  float t = RampValue(ramp);
  VidFog* fog = VidGetFog();
  // With t = 0.25 a density going from 0.2 to 0.6 becomes 0.3.
  fog->density = LerpClamped(gBlend.from.density, gBlend.to.density, t);
  fog->nearDist = LerpClamped(gBlend.from.nearDist, gBlend.to.nearDist, t);
  fog->farDist = LerpClamped(gBlend.from.farDist, gBlend.to.farDist, t);
  // Clamp travels as the fourth component, so one call blends it along with the colour.
  const float from[4] = {gBlend.from.color[0], gBlend.from.color[1], gBlend.from.color[2],
                         gBlend.from.clamp};
  const float to[4] = {gBlend.to.color[0], gBlend.to.color[1], gBlend.to.color[2], gBlend.to.clamp};
  float out[4];
  Lerp4Clamped(from, to, out, t);
  fog->color[0] = out[0];
  fog->color[1] = out[1];
  fog->color[2] = out[2];
  fog->clamp = out[3];
  gVidFlags |= VID_FLAG_FOG_PENDING;
}

void VidFogUploadValues(const VidFog* fog, float color[4], float vals[2]) {
  color[0] = fog->color[0];
  color[1] = fog->color[1];
  color[2] = fog->color[2];
  color[3] = fog->clamp;
  vals[0] = fog->farDist;
  // Near 10 and far 60 give 1 / 50 = 0.02. The fallback avoids a division by zero or a negative
  // scale.
  vals[1] = fog->farDist > fog->nearDist ? 1.0f / (fog->farDist - fog->nearDist) : 1.0f;
}
