// Placeholders for the media subsystem until it is built: each logs once that it is not
// available and answers what its caller takes as a failure (start-up steps), or as "nothing to
// do" (per-frame and shutdown steps).
#include "media/pending.h"

#include "core/gamelog.h"

int WebcamClose() {
  GAMELOG_PENDING("WebcamClose");
  return 1;
}

GAMELOG_PENDING_INT(WebcamIsOpen, 0)
GAMELOG_PENDING_INT(WebcamSetStream, -1, int)
GAMELOG_PENDING_INT(WebcamTakeSnapshot, -1)
uint32_t WebcamGetStreamTexture() {
  GAMELOG_PENDING("WebcamGetStreamTexture");
  return 0;
}
uint32_t WebcamGetSnapshotTexture() {
  GAMELOG_PENDING("WebcamGetSnapshotTexture");
  return 0;
}
