// Placeholders for the visual-effects subsystem until it is built: each logs once that it is not
// available and answers what its caller takes as a failure (start-up steps), or as "nothing to
// do" (per-frame and reset steps).
#include "effects/pending.h"

#include "core/gamelog.h"

int EnvironAnimInit() {
  GAMELOG_PENDING("EnvironAnimInit");
  return -2;
}

int WindUpdate(int) {
  GAMELOG_PENDING("WindUpdate");
  return 0;
}

void WindReset() { GAMELOG_PENDING("WindReset"); }
GAMELOG_PENDING_INT(WindSetPreset, -1, const char*)
