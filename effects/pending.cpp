// Placeholders for the visual-effects subsystem until it is built: each logs once that it is not
// available and answers what its caller takes as a failure (start-up steps), or as "nothing to
// do" (per-frame and reset steps).
#include "effects/pending.h"

#include "core/gamelog.h"

int PostFxInit() {
  GAMELOG_PENDING("PostFxInit");
  return -1;
}
int ToneMappingInit() {
  GAMELOG_PENDING("ToneMappingInit");
  return -1;
}
int Stereo3dInit() {
  GAMELOG_PENDING("Stereo3dInit");
  return -1;
}
int EnvironAnimInit() {
  GAMELOG_PENDING("EnvironAnimInit");
  return -2;
}
int WaterInit() {
  GAMELOG_PENDING("WaterInit");
  return -1;
}
int ComicOutline_Init() {
  GAMELOG_PENDING("ComicOutline_Init");
  return -1;
}

int WindUpdate(int) {
  GAMELOG_PENDING("WindUpdate");
  return 0;
}
void ToneMappingUpdate() { GAMELOG_PENDING("ToneMappingUpdate"); }
void PostFxUpdate(float) { GAMELOG_PENDING("PostFxUpdate"); }
void Stereo3dUpdate(float) { GAMELOG_PENDING("Stereo3dUpdate"); }

void WindReset() { GAMELOG_PENDING("WindReset"); }
void PostFxReset() { GAMELOG_PENDING("PostFxReset"); }
GAMELOG_PENDING_INT(WindSetPreset, -1, const char*)
GAMELOG_PENDING_INT(WaterSetPlane, -1, const char*)
GAMELOG_PENDING_INT(Stereo3dBlendTo, -1, const char*, float)

GAMELOG_PENDING_INT(SSAO_SetPreset, -1, const char*)
GAMELOG_PENDING_INT(ToneMappingBlendTo, -1, const char*, int)
GAMELOG_PENDING_INT(PostFxSetPreset, -1, const char*, float)
GAMELOG_PENDING_INT(ComicOutlineSetPreset, -1, const char*)
GAMELOG_PENDING_INT(PostFxBlendParam, -1, const char*, int, float, int)
