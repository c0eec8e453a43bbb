// Water presets (see water.h).
#include "effects/water.h"

#include <math.h>
#include <string.h>

#include "core/frameclock.h"
#include "core/gamelog.h"
#include "datatypes/presetreg.h"
#include "objects/res.h"
#include "objects/restype.h"

namespace {

// Keeps the water presets, the reflection plane and the moving texture offsets. Loaded records
// pass through FixLoaded, which clears run-time fields that a file may carry, and
// WaterUpdateScroll later advances those fields inside the preset itself. WaterInit creates the
// table and enters the built-in before loading, so a "default" file can take its place. The plane
// is separate from the presets and is set from a key animation or from two vectors.
PresetRegistry gWaterParams;
// Static because the registry is given its address, and because WaterGetDefault falls back to it
// when the table has no "default".
WaterParams gBuiltin;
WaterPlane gPlane;

void MakeBuiltin(WaterParams* p) {
  memset(p, 0, sizeof *p);
  strcpy(p->name, "default");
  p->normalMapAmp = 1.0f;
  p->distortionAmp = 0.080508f;
  p->minReflectivity = 0.216102f;
  p->reflectionScale = 0.36017f;
  p->reflectionDistortion = 0.881356f;
  p->tex0Scale[2] = 1.0f;
  p->tex1Scale[2] = 1.0f;
}

int FixLoaded(PresetRegistry*, void* record, const char*, void*) {
  return WaterPresetResetRuntime(static_cast<WaterParams*>(record));
}

int ResetEach(HashEntry* e, void*) {
  WaterPresetResetRuntime(static_cast<WaterParams*>(e->value));
  return 0;
}

// What is left after cutting off the integer part toward zero.
float Frac(float v) { return v - truncf(v); }

}  // namespace

int WaterInit() {
  const int rc = PresetRegCreate(&gWaterParams, "WATER", "WaterParams", sizeof(WaterParams),
                                 offsetof(WaterParams, name), sizeof(WaterParams::name), 128,
                                 MemAllocPresets, MemFree);
  if (rc != 0) {
    GameLog("WaterInit(): HashTableCreate(gWaterParams) failed! ec = %d\n", rc);
    return rc;
  }
  gWaterParams.failedFormat = "Error loading water file: %s\n";
  MakeBuiltin(&gBuiltin);
  PresetRegSetBuiltin(&gWaterParams, &gBuiltin);
  return WaterLoad();
}

int WaterLoad() {
  // A file that fails to load is skipped (logged): entering what little was read would replace
  // a good preset, even the built-in default, by zeros.
  const int rc = PresetRegLoadAll(&gWaterParams, 0, FixLoaded, nullptr);
  if (rc < 0) GameLog("WaterLoad(): FileAccess_WalkFiles() returned %d!\n", rc);
  return 0;
}

int WaterFileCallback(const char* path) {
  PresetRegLoadFile(&gWaterParams, path, 0, FixLoaded, nullptr);
  return 0;
}

WaterParams* WaterFind(const char* name) {
  return static_cast<WaterParams*>(PresetRegFind(&gWaterParams, name));
}

WaterParams* WaterGetDefault() {
  WaterParams* p = WaterFind("default");
  return p ? p : &gBuiltin;
}

int WaterAdd(const char* name, WaterParams* record) {
  return PresetRegAdd(&gWaterParams, name, record);
}

int WaterSave(const char* name) { return PresetRegSave(&gWaterParams, name); }

// Presets are loaded anew, so pointers obtained earlier from WaterFind must be looked up again.
void WaterReinit() {
  PresetRegDestroy(&gWaterParams);
  WaterInit();
}

void WaterReset() {
  memset(&gPlane, 0, sizeof gPlane);
  // The check allows a reset before WaterInit has made the table.
  if (gWaterParams.table.buckets) HashTableForEach(&gWaterParams.table, ResetEach, nullptr);
}

int WaterPresetResetRuntime(WaterParams* p) {
  if (!p) return -1;
  p->tex0Scale[2] = 1.0f;
  p->tex1Scale[2] = 1.0f;
  memset(p->tex0Scroll, 0, sizeof p->tex0Scroll);
  memset(p->tex1Scroll, 0, sizeof p->tex1Scroll);
  // Stamp 0 means not yet scrolled, so the next WaterUpdateScroll advances the offsets whatever
  // the clock shows.
  p->scrollStamp = 0;
  return 0;
}

int WaterSetPlane(const char* name) {
  if (!name) return -1;
  ResNode* kan = ResFind(nullptr, name, RESSUB_KAN, nullptr);
  // Everything is checked before gPlane is written, so a failed call keeps the former plane.
  if (!kan || !kan->data || ResKanKeyCount(kan->data) < 1) return -2;
  ResKanKey key;
  ResKanReadKey(kan->data, 0, &key);
  gPlane.pos = key.position;
  gPlane.rot = key.rotation;
  return 0;
}

void WaterSetPlaneVectors(const Vec3* position, const Vec3* rotation) {
  if (!position || !rotation) return;
  gPlane.pos = *position;
  gPlane.rot = *rotation;
}

const WaterPlane* WaterGetPlane() { return &gPlane; }

int WaterUpdateScroll(WaterParams* p) {
  if (!p) return -1;
  const uint32_t now = FrameClock.gameTotalMs;
  // Several draws in one frame may call this for the same preset; the equal stamp lets only the
  // first one move the texture.
  if (p->scrollStamp != 0 && p->scrollStamp == now) return 0;
  // A speed of 1 covers one whole unit in 200000 ms. With a 20 ms frame f is 0.0001, so a speed of
  // 100 moves the offset by 0.01.
  const float f = static_cast<float>(FrameClock.gameMs) / 200000.0f;
  for (int i = 0; i < 3; i++) {
    // Dropping whole units keeps the offset between -1 and 1, where a float still resolves small
    // steps. The sign survives: -0.995 - 0.01 gives -1.005, stored as -0.005.
    p->tex0Scroll[i] = Frac(p->tex0Scroll[i] + f * p->tex0ScrollSpeed[i]);
    p->tex1Scroll[i] = Frac(p->tex1Scroll[i] + f * p->tex1ScrollSpeed[i]);
  }
  p->scrollStamp = now;
  return 0;
}
