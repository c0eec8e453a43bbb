// Tone-mapping presets (see tonemap.h).
#include "effects/tonemap.h"

#include <string.h>

#include "core/frameclock.h"
#include "core/ramp.h"
#include "datatypes/presetreg.h"

namespace {

// Loads tone curves into a table and keeps a separate current curve, which timed blends move
// toward a table entry. ToneMappingBlendTo sets up one ramp per value, and ToneMappingUpdate steps
// them into gCurrent each frame while gRunning is set.
PresetRegistry gToneMappingPresets;
HDRToneMappingParams gCurrent;
Ramp gRamps[TONE_MAPPING_VALUES];
bool gRunning;

// Runs for each loaded record and copies it, so gCurrent does not depend on the table entry.
int TakeDefault(PresetRegistry*, void* record, const char*, void*) {
  const HDRToneMappingParams* p = static_cast<const HDRToneMappingParams*>(record);
  if (strncmp(p->name, "default", sizeof p->name) == 0) gCurrent = *p;
  return 0;
}

}  // namespace

int ToneMappingInit() {
  // The table is created once; ToneMappingReload only empties it, so this step is then skipped.
  if (!gToneMappingPresets.table.buckets &&
      PresetRegCreate(&gToneMappingPresets, "TONE_MAPPING", "HDRToneMappingParams",
                      sizeof(HDRToneMappingParams), offsetof(HDRToneMappingParams, name),
                      sizeof(HDRToneMappingParams::name), 1024, MemAllocToneMapping, MemFree) != 0)
    return 0;
  PresetRegLoadAll(&gToneMappingPresets, PRESETREG_NAME_OWN | PRESETREG_QUIET_FAILED, TakeDefault,
                   nullptr);
  return 0;
}

void ToneMappingReload() {
  PresetRegClear(&gToneMappingPresets);
  ToneMappingInit();
}

HDRToneMappingParams* ToneMappingFind(const char* name) {
  return static_cast<HDRToneMappingParams*>(PresetRegFind(&gToneMappingPresets, name));
}

int ToneMappingBlendTo(const char* name, int ms) {
  const HDRToneMappingParams* p = ToneMappingFind(name);
  if (!p) return -1;
  gRunning = true;
  memcpy(gCurrent.name, p->name, sizeof gCurrent.name);
  // The floats from toneA to gamma are handled as one array: (104 - 64) / 4 = 10 values, so fields
  // added or moved there must match TONE_MAPPING_VALUES.
  PresetBlendStart(gRamps, &gCurrent.toneA, &p->toneA, TONE_MAPPING_VALUES, static_cast<float>(ms));
  return 0;
}

void ToneMappingUpdate() {
  if (!gRunning) return;
  PresetBlendStep(gRamps, &gCurrent.toneA, TONE_MAPPING_VALUES,
                  static_cast<float>(FrameClock.realMs));
}

void ToneMappingStop() { gRunning = false; }

const HDRToneMappingParams* ToneMappingGetCurrent() { return &gCurrent; }
