// Placeholders for the media subsystem until it is built: each logs once that it is not
// available and answers what its caller takes as a failure (start-up steps), or as "nothing to
// do" (per-frame and shutdown steps).
#include "media/pending.h"

#include "core/gamelog.h"

int WebcamClose() { GAMELOG_PENDING("WebcamClose"); return 1; }
void SoundSetConfig(int, int, int, int, int) { GAMELOG_PENDING("SoundSetConfig"); }
int SoundInit() { GAMELOG_PENDING("SoundInit"); return -1; }
int SoundUpdate() { GAMELOG_PENDING("SoundUpdate"); return 0; }
void SoundReset() { GAMELOG_PENDING("SoundReset"); }
void SoundShutdown() { GAMELOG_PENDING("SoundShutdown"); }
void SoundSetMasterVolume(float) { GAMELOG_PENDING("SoundSetMasterVolume"); }
int SoundLoadBank(const char*, int) { GAMELOG_PENDING("SoundLoadBank"); return -1; }

int imgCreateFromTexture(ResNode** out, const char*, uint32_t, int, int, int, int, uint32_t) {
  if (out) *out = nullptr;
  GAMELOG_PENDING("imgCreateFromTexture");
  return -1;
}
