// Services of the visual-effects subsystem that other folders call before that subsystem is
// built. Each is a placeholder in pending.cpp; the subsystem replaces this header and that file
// with its own modules. The modules built so far (presets of the picture effects) are included
// here, so that their callers keep this one include until the last placeholder goes.
// Depends on: core/gamelog.
#pragma once
#include <stdint.h>

#include "effects/comicoutline.h"
#include "effects/postfx.h"
#include "effects/ssao.h"
#include "effects/stereo3d.h"
#include "effects/tonemap.h"
#include "effects/water.h"

struct Obj;

// Start-up steps: 0 or a negative code (EnvironAnimInit fails only below -1).
int EnvironAnimInit();
// Frame-system start-up of the particle system: 0 or a negative code.
int ParticleSysInit();
// Defaults of emitter sounds.
void ParticleSetSoundDefaults(float volume, int channelMask, int priority, float volumeSwing);

// Per frame.
int WindUpdate(int gameMs);

// World reset.
void WindReset();

// The particle mode: 0 off, 1 on, 2 suspended by a program action.
extern int32_t gParticleMode;
// The world reset's: a mode suspended by a program action (2) is on again (1).
void ParticleResumeMode();

// Presets and settings the program actions set: the current wind preset, the water and
// reflection plane from a path resource, a timed blend toward a stereo 3D preset (0, -1), the
// light group particles are drawn with (0..255; 0, -1).
int WindSetPreset(const char* name);
int ParticleSetLightGroup(int group);
// Effect groups: starts an FX group's emitters and sounds again; gives each of its particle
// emitters the emitter name (64 characters). 0, -1.
int FXGroupLaunch(Obj* fxGroup);
int FXGroupSetEmitterName(Obj* fxGroup, const char* name);

// Screen-effect presets the program actions set: SSAO, a timed tone-mapping blend, the
// post-effect preset ("RESTORE": the remembered base), the comic outline, one post-effect
// parameter blended to a value or (back) to the preset's. 0, -1.

// The definition values of a running particle emitter that the TWEEK actions change, as the
// emitter files name them.
enum { PARTICLE_FRAMES_MAX = 128 };
struct ParticleEmitterDef {
  char name[64];
  float ejectionRate;
  int32_t maxParticles, totalParticles;
  float pos[3], posVar[3], vel[3], velVar[3], acc[3], accVar[3];
  float size, sizeVar, sizeVel, sizeVelVar, xsize, ysize, lifetime, lifetimeVar;
  int32_t blendColor;
  float color[4], colorb[4];
  char res_name[64], normals_res_name[64];
  int32_t frames[PARTICLE_FRAMES_MAX];
  int32_t numFrames;
  int32_t frameDim[2];
};
// The definition of an emitter object (OBJSUB_PARTEMITTER), or null.
ParticleEmitterDef* ParticleEmitterGetDef(Obj* emitter);
