// Services of the visual-effects subsystem that other folders call before that subsystem is
// built. Each is a placeholder in pending.cpp; the subsystem replaces this header and that file
// with its own modules.
// Depends on: core/gamelog.
#pragma once
#include <stdint.h>

#include "effects/particle.h"

struct Obj;

// Start-up steps: 0 or a negative code (EnvironAnimInit fails only below -1).
int PostFxInit();
int ToneMappingInit();
int Stereo3dInit();
int EnvironAnimInit();
int WaterInit();
int ComicOutline_Init();

// Per frame.
int WindUpdate(int gameMs);
void ToneMappingUpdate();
void PostFxUpdate(float gameMs);
void Stereo3dUpdate(float gameMs);

// World reset.
void WindReset();
void PostFxReset();

// Presets and settings the program actions set: the current wind preset, the water and
// reflection plane from a path resource, a timed blend toward a stereo 3D preset (0, -1).
int WindSetPreset(const char* name);
int WaterSetPlane(const char* name);
int Stereo3dBlendTo(const char* name, float time);

// Screen-effect presets the program actions set: SSAO, a timed tone-mapping blend, the
// post-effect preset ("RESTORE": the remembered base), the comic outline, one post-effect
// parameter blended to a value or (back) to the preset's. 0, -1.
int SSAO_SetPreset(const char* name);
int ToneMappingBlendTo(const char* name, int ms);
int PostFxSetPreset(const char* name, float ms);
int ComicOutlineSetPreset(const char* name);
int PostFxBlendParam(const char* param, int ms, float value, int back);
