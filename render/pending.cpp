// Stand-ins for renderer functions that other folders call before the renderer is built: each
// logs once that it is missing and answers with the failure its caller expects.
#include "core/gamelog.h"
#include "render/dbgtext.h"
#include "render/video.h"

int DbgTextBegin() {
  GAMELOG_PENDING("DbgTextBegin");
  return -1;
}

int DbgTextDraw(const char*, int, int, int, int) {
  GAMELOG_PENDING("DbgTextDraw");
  return -1;
}

int DbgTextEnd() {
  GAMELOG_PENDING("DbgTextEnd");
  return -1;
}

#include "render/pending.h"

GAMELOG_PENDING_INT(DbgTextReset, -1, int)
unsigned DbgTextFontTexture() {
  GAMELOG_PENDING("DbgTextFontTexture");
  return 0;
}


GAMELOG_PENDING_INT(FurInit, -1)
GAMELOG_PENDING_INT(TerrainInit, -1)

