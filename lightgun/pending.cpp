// Placeholders for the light-gun tracking library until it is built. Each logs once that it is
// not available and answers the failure its caller expects.
#include "lightgun/pending.h"

#include "core/gamelog.h"

// The tracking link's request for a USB or system reset: never, while there is no link.
int irt_systemResetRequested() {
  GAMELOG_PENDING("irt_systemResetRequested");
  return 0;
}
