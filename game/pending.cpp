// Placeholders of the jackpot page until it is built: each logs once that it is not available
// and answers what its caller takes as a failure (start-up step) or as "not running".
#include "game/pending.h"

#include "core/gamelog.h"

int JackpotModeInit() { GAMELOG_PENDING("JackpotModeInit"); return -1; }
int JackpotModeProcRunning() { GAMELOG_PENDING("JackpotModeProcRunning"); return 0; }
