// Placeholders for the visual-effects subsystem until it is built: each logs once that it is not
// available and answers what its caller takes as a failure (start-up steps), or as "nothing to
// do" (per-frame and reset steps).
#include "effects/pending.h"

#include "core/gamelog.h"

#define NOTE(name)                            \
  do {                                        \
    static int noted;                         \
    if (!noted) {                             \
      noted = 1;                              \
      GameLog("%s() not available\n", name);  \
    }                                         \
  } while (0)

int32_t gParticleMode = 1;

int PostFxInit() { NOTE("PostFxInit"); return -1; }
int ToneMappingInit() { NOTE("ToneMappingInit"); return -1; }
int Stereo3dInit() { NOTE("Stereo3dInit"); return -1; }
int EnvironAnimInit() { NOTE("EnvironAnimInit"); return -2; }
int WaterInit() { NOTE("WaterInit"); return -1; }
int ComicOutline_Init() { NOTE("ComicOutline_Init"); return -1; }
int ParticleSysInit() { NOTE("ParticleSysInit"); return -1; }
void ParticleSetSoundDefaults(float, int, int, float) { NOTE("ParticleSetSoundDefaults"); }

int WindUpdate(int) { NOTE("WindUpdate"); return 0; }
void ToneMappingUpdate() { NOTE("ToneMappingUpdate"); }
void PostFxUpdate(float) { NOTE("PostFxUpdate"); }
void Stereo3dUpdate(float) { NOTE("Stereo3dUpdate"); }

void WindReset() { NOTE("WindReset"); }
void PostFxReset() { NOTE("PostFxReset"); }
void LightGroupsReset() { NOTE("LightGroupsReset"); }
