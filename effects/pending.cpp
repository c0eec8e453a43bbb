// Placeholders for the visual-effects subsystem until it is built: each logs once that it is not
// available and answers what its caller takes as a failure (start-up steps), or as "nothing to
// do" (per-frame and reset steps).
#include "effects/pending.h"

#include "core/gamelog.h"

int32_t gParticleMode = 1;

void ParticleResumeMode() {
  if (gParticleMode == 2) gParticleMode = 1;
}

int EnvironAnimInit() {
  GAMELOG_PENDING("EnvironAnimInit");
  return -2;
}
int ParticleSysInit() {
  GAMELOG_PENDING("ParticleSysInit");
  return -1;
}
void ParticleSetSoundDefaults(float, int, int, float) {
  GAMELOG_PENDING("ParticleSetSoundDefaults");
}

int WindUpdate(int) {
  GAMELOG_PENDING("WindUpdate");
  return 0;
}

void WindReset() { GAMELOG_PENDING("WindReset"); }
GAMELOG_PENDING_INT(WindSetPreset, -1, const char*)
GAMELOG_PENDING_INT(ParticleSetLightGroup, -1, int)
GAMELOG_PENDING_INT(FXGroupLaunch, -1, Obj*)
GAMELOG_PENDING_INT(FXGroupSetEmitterName, -1, Obj*, const char*)

#include "effects/particle.h"

int ParticleDraw(ParticleBatch*, int) {
  GAMELOG_PENDING("ParticleDraw");
  return -1;
}
int particle_build_renderdata(ParticleEmitter*, ParticleQuad*, int, const Camera*) {
  GAMELOG_PENDING("particle_build_renderdata");
  return -1;
}
ParticleBatch* ParticleGetBatch() {
  GAMELOG_PENDING("ParticleGetBatch");
  return nullptr;
}
void ParticleEmitterUpdate(ParticleEmitter*, float) { GAMELOG_PENDING("ParticleEmitterUpdate"); }
void ParticleEmitterFree(ParticleEmitter*) { GAMELOG_PENDING("ParticleEmitterFree"); }

ParticleEmitterDef* ParticleEmitterGetDef(Obj*) {
  GAMELOG_PENDING("ParticleEmitterGetDef");
  return nullptr;
}
