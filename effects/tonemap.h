// Tone-mapping presets: the filmic curves of the "TONE_MAPPING" files, each kept under its own
// name, and the current curve with its timed blends.
// Depends on: core/frameclock, core/ramp, datatypes/presetreg.
#pragma once
#include <stddef.h>

// A tone-mapping preset: the typed record "HDRToneMappingParams" (104 bytes).
struct HDRToneMappingParams {
  char name[64];
  float toneA, toneB, toneC, toneD, toneE, toneF, toneW;
  float exposure, exposureBias, gamma;
};
static_assert(sizeof(HDRToneMappingParams) == 104, "HDRToneMappingParams mirrors its record type");
static_assert(offsetof(HDRToneMappingParams, toneA) == 64 &&
                  offsetof(HDRToneMappingParams, gamma) == 100,
              "HDRToneMappingParams mirrors its record type");
enum { TONE_MAPPING_VALUES = 10 };

// Start-up step: loads every file of "TONE_MAPPING" under the record's own name (files that
// cannot be read are skipped); a record named "default" also becomes current. 0.
int ToneMappingInit();
// Empties the table and loads it again.
void ToneMappingReload();
HDRToneMappingParams* ToneMappingFind(const char* name);
// Blends the current values toward the preset's over ms. 0, -1 no such preset (nothing changes).
int ToneMappingBlendTo(const char* name, int ms);
// Per frame: a running blend advances by the real-time milliseconds of the frame.
void ToneMappingUpdate();
// Stops the blend; the current values stay.
void ToneMappingStop();
// The current curve (zero until a "default" is loaded or a blend runs).
const HDRToneMappingParams* ToneMappingGetCurrent();
