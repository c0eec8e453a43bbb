// SSAO presets (see ssao.h).
#include "effects/ssao.h"

#include <math.h>
#include <string.h>

#include "core/gamelog.h"
#include "datatypes/presetreg.h"

namespace {

// Keeps named SSAO settings in a preset registry and a separate active copy in gActive. SSAO_Init
// creates or clears the registry, supplies built-in settings if there is no "default", and then
// loads the files. SSAO_SetPreset copies a stored record into gActive, so a later change to the
// registry does not reach the active settings until a preset is selected again.
PresetRegistry gSSAO_ParamsTable;
SSAOparams gBuiltin;
SSAOparams gActive;

void MakeBuiltin(SSAOparams* p) {
  memset(p, 0, sizeof *p);
  strcpy(p->name, "default");
  p->enabled = 1;
  for (int i = 0; i < 2; i++) {
    SSAOpass& s = p->pass[i];
    // Only the first pass is on; the second gets the same numbers, so enabling it needs no further
    // values.
    s.enabled = i == 0;
    s.samples = 1;
    s.radius = 20.0f;
    s.thresholdFull = 15.0f;
    s.occlusionPower = 1.75f;
    s.ssaoPower = 5.0f;
    s.noiseScale = 0.22f;
  }
  p->resolutionScale = 1.0f;
  p->blurEnabled = 1;
  p->blurStd = 3.0f;
  p->blurScale = 1.0f;
  p->blurKernel = 3;
  p->depthThreshold = 1.0f;
}

}  // namespace

void SSAO_Init() {
  PresetRegistry* reg = &gSSAO_ParamsTable;
  if (reg->table.buckets) {
    PresetRegClear(reg);
  } else {
    const int rc =
        PresetRegCreate(reg, "SSAO", "SSAOparams", sizeof(SSAOparams), offsetof(SSAOparams, name),
                        sizeof(SSAOparams::name), 128, MemAllocPresets, MemFree);
    if (rc != 0) {
      GameLog("SSAO_Init(): HashTableCreate(gSSAO_ParamsTable) failed! ec = %d\n", rc);
      return;
    }
    reg->failedFormat = "Error loading SSAO file: %s\n";
  }
  if (!PresetRegFind(reg, "default")) {
    // Done before the files load, so usable settings are active even if no file can be read.
    MakeBuiltin(&gBuiltin);
    gActive = gBuiltin;
    PresetRegSetBuiltin(reg, &gBuiltin);
  }
  PresetRegLoadAll(reg, 0, nullptr, nullptr);
}

int SSAOFileCallback(const char* path) {
  return PresetRegLoadFile(&gSSAO_ParamsTable, path, 0, nullptr, nullptr);
}

SSAOparams* SSAO_GetActive() { return &gActive; }

SSAOparams* SSAO_Find(const char* name) {
  return static_cast<SSAOparams*>(PresetRegFind(&gSSAO_ParamsTable, name));
}

SSAOparams* SSAO_GetDefault() {
  SSAOparams* p = SSAO_Find("default");
  // gBuiltin holds usable values only once SSAO_Init has filled it.
  return p ? p : &gBuiltin;
}

int SSAO_SetPreset(const char* name) {
  if (!name) return -1;
  SSAOparams* p = SSAO_Find(name);
  // An unknown name selects the default settings and still returns 0; only a null name is refused.
  gActive = p ? *p : *SSAO_GetDefault();
  return 0;
}

int SSAO_Add(const char* name, SSAOparams* record) {
  return PresetRegAdd(&gSSAO_ParamsTable, name, record);
}

int SSAO_Save(const char* name) { return PresetRegSave(&gSSAO_ParamsTable, name); }

void SSAO_MakeKernel(int count, float (*out)[2]) {
  if (!out || count <= 0) return;
  const float step = 1.0f / static_cast<float>(count + 1);
  const float angleStep = 6.2831855f / static_cast<float>(count);
  float radius = 0.0f;
  for (int i = 0; i < count; i++) {
    radius += step;
    const float a = static_cast<float>(i) * angleStep;
    out[i][0] = radius * cosf(a);
    out[i][1] = radius * sinf(a);
  }
}
