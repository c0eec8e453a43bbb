// Placeholders for the media subsystem until it is built: each logs once that it is not
// available and answers what its caller takes as a failure (start-up steps), or as "nothing to
// do" (per-frame and shutdown steps).
#include "media/pending.h"

#include "core/gamelog.h"

int WebcamClose() { GAMELOG_PENDING("WebcamClose"); return 1; }

int imgCreateFromTexture(ResNode** out, const char*, uint32_t, int, int, int, int, uint32_t) {
  if (out) *out = nullptr;
  GAMELOG_PENDING("imgCreateFromTexture");
  return -1;
}
