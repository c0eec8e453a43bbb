// SSAO presets: the ambient-occlusion settings of the "SSAO" files with a built-in "default",
// the active settings the SSAO pass reads and its sample kernel.
// Depends on: core/gamelog, datatypes/presetreg.
#pragma once
#include <stddef.h>
#include <stdint.h>

// One occlusion pass of a preset.
struct SSAOpass {
  int32_t enabled;
  int32_t samples;
  float radius;
  float thresholdFull;
  float occlusionPower;
  float ssaoPower;
  float noiseScale;
  int32_t unused;
};

// An SSAO preset: the typed record "SSAOparams" (168 bytes, fields in this order).
struct SSAOparams {
  char name[64];
  int32_t enabled;
  float intensity;
  SSAOpass pass[2];
  float resolutionScale;
  int32_t blurEnabled;
  int32_t blurDepthAware;
  float blurStd;
  float blurScale;
  int32_t blurOffsetDiv;
  int32_t blurKernel;
  float depthThreshold;
};
static_assert(sizeof(SSAOparams) == 168, "SSAOparams mirrors its record type");
static_assert(offsetof(SSAOparams, pass) == 72 && offsetof(SSAOparams, resolutionScale) == 136 &&
                  offsetof(SSAOparams, depthThreshold) == 164,
              "SSAOparams mirrors its record type");

// Called when the render targets are built with SSAO on: (re)fills the table from "SSAO" over
// the built-in "default", which also becomes the active settings when the table had none.
void SSAO_Init();
// One file: the insert's result, or the load's code (logged, nothing entered).
int SSAOFileCallback(const char* path);
SSAOparams* SSAO_GetActive();
SSAOparams* SSAO_Find(const char* name);
SSAOparams* SSAO_GetDefault();
// Copies the preset (unknown: the default) into the active settings. 0, -1 without a name.
int SSAO_SetPreset(const char* name);
int SSAO_Add(const char* name, SSAOparams* record);
// -1 no name, -2 no such preset, -3 no path, else the save's result.
int SSAO_Save(const char* name);
// count 2D sample offsets on a spiral turning once, radius (i + 1) / (count + 1).
void SSAO_MakeKernel(int count, float (*out)[2]);
