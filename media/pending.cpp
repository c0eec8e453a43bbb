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

GAMELOG_PENDING_INT(VideoTexPlayGlcgz, -1, Obj*, const char*, float, int, int, int, int)
GAMELOG_PENDING_INT(VideoTexPlayOgg, -1, Obj*, const char*, float, int, int, int, int)
GAMELOG_PENDING_INT(VideoTexStopGlcgz, -1, Obj*)
GAMELOG_PENDING_INT(VideoTexStopOgg, -1, Obj*)
GAMELOG_PENDING_INT(VideoTexGetInfo, -1, Obj*, VideoTexInfo*)
GAMELOG_PENDING_INT(VideoTexSetLoop, -1, Obj*, int)
GAMELOG_PENDING_INT(VideoTexSetSpeed, -1, Obj*, float)
GAMELOG_PENDING_INT(VideoTexGotoFrameGlcgz, -1, Obj*, int, int)
GAMELOG_PENDING_INT(VideoTexGotoFrameOgg, -1, Obj*, int)
