// Services of the visual-effects subsystem that other folders call before that subsystem is
// built. Each is a placeholder in pending.cpp; the subsystem replaces this header and that file
// with its own modules.
// Depends on: core/gamelog.
#pragma once
#include <stdint.h>

struct Obj;

// Start-up steps: 0 or a negative code (EnvironAnimInit fails only below -1).
int PostFxInit();
int ToneMappingInit();
int Stereo3dInit();
int EnvironAnimInit();
int WaterInit();
int ComicOutline_Init();
// Frame-system start-up of the particle system: 0 or a negative code.
int ParticleSysInit();
// Defaults of emitter sounds.
void ParticleSetSoundDefaults(float volume, int channelMask, int priority, float volumeSwing);

// Per frame.
int WindUpdate(int gameMs);
void ToneMappingUpdate();
void PostFxUpdate(float gameMs);
void Stereo3dUpdate(float gameMs);

// World reset.
void WindReset();
void PostFxReset();

// The particle mode: 0 off, 1 on, 2 suspended by a program action.
extern int32_t gParticleMode;
// The world reset's: a mode suspended by a program action (2) is on again (1).
void ParticleResumeMode();

// Presets and settings the program actions set: the current wind preset, the water and
// reflection plane from a path resource, a timed blend toward a stereo 3D preset (0, -1), the
// light group particles are drawn with (0..255; 0, -1).
int WindSetPreset(const char* name);
int WaterSetPlane(const char* name);
int Stereo3dBlendTo(const char* name, float time);
int ParticleSetLightGroup(int group);
// Effect groups: starts an FX group's emitters and sounds again; gives each of its particle
// emitters the emitter name (64 characters). 0, -1.
int FXGroupLaunch(Obj* fxGroup);
int FXGroupSetEmitterName(Obj* fxGroup, const char* name);
