// Water presets: the water surfaces of the "WATER" files with a built-in "default", the current
// water (reflection) plane and the once-a-frame texture scrolling.
// Depends on: core/frameclock, core/gamelog, core/vecmath, datatypes/presetreg, objects/res and
// objects/restype (key animations).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/vecmath.h"

// A water preset: the typed record "WaterParams" (164 bytes, fields in this order).
struct WaterParams {
  char name[24];
  float normalMapAmp;
  float distortionAmp;
  float vertAmp;
  float minReflectivity;
  float reflectionScale;
  float reflectionDistortion;
  float vertSpeedX;
  float vertSpeedY, vertSpeedZ, vertPhase;  // not read
  float tex0Rot[3];
  float tex0Scale[3];
  float tex0ScrollSpeed[3];
  float tex0Scroll[3];
  float tex1Rot[3];
  float tex1Scale[3];
  float tex1ScrollSpeed[3];
  float tex1Scroll[3];
  uint32_t scrollStamp;
};
static_assert(sizeof(WaterParams) == 164, "WaterParams mirrors its record type");
static_assert(offsetof(WaterParams, tex0Rot) == 64 && offsetof(WaterParams, tex1Rot) == 112 &&
                  offsetof(WaterParams, scrollStamp) == 160,
              "WaterParams mirrors its record type");

// The current water plane: a point on it and its Euler angles.
struct WaterPlane {
  Vec3 pos;
  Vec3 rot;
};

// Start-up step: the table, the built-in "default", then WaterLoad. 0, or the table's code.
int WaterInit();
// Walks "WATER" with WaterFileCallback. 0.
int WaterLoad();
// One file: a preset named after the file (up to its first ".", at most 63 characters); a file
// that cannot be read is logged and skipped. 0.
int WaterFileCallback(const char* path);
WaterParams* WaterFind(const char* name);
// The table's "default", else the built-in one.
WaterParams* WaterGetDefault();
// Enters a copy under the name: the insert's result, -1 without a name or record.
int WaterAdd(const char* name, WaterParams* record);
// Writes "<name>.txt" in "WATER": -1 no name, -2 no such preset, -3 no path, else the save's.
int WaterSave(const char* name);
// Empties the table and runs WaterInit again.
void WaterReinit();
// Clears the plane and every preset's run-time fields.
void WaterReset();
// Forces both scale Zs to 1.0 and clears the scroll offsets and stamp. 0, -1 without a record.
int WaterPresetResetRuntime(WaterParams* record);
// The plane from the first key of the key animation of that name: 0, -1 no name, -2 no such
// animation or keys (the plane unchanged).
int WaterSetPlane(const char* name);
void WaterSetPlaneVectors(const Vec3* position, const Vec3* rotation);
const WaterPlane* WaterGetPlane();
// Advances the preset's scroll offsets by this frame's game time, once a frame. 0, -1 without.
int WaterUpdateScroll(WaterParams* preset);
