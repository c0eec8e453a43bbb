// Services of the visual-effects subsystem that other folders call before that subsystem is
// built. Each is a placeholder in pending.cpp; the subsystem replaces this header and that file
// with its own modules.
// Depends on: core/gamelog.
#pragma once
#include <stdint.h>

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
