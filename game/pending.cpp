// Placeholders for the game title until it is built: each logs once that it is not available
// and answers what its caller takes as a failure (start-up steps), or as "nothing to do"
// (per-frame steps).
#include "game/pending.h"

#include "core/gamelog.h"

#define NOTE(name)                            \
  do {                                        \
    static int noted;                         \
    if (!noted) {                             \
      noted = 1;                              \
      GameLog("%s() not available\n", name);  \
    }                                         \
  } while (0)

int32_t gVideoTestFlag;
int32_t gJackpotModeFlag;

int GameStateMachinesInit() { NOTE("GameStateMachinesInit"); return -1; }
int GameAtInit() { NOTE("GameAtInit"); return -1; }
int GameAddProcs() { NOTE("GameAddProcs"); return -1; }
int AdjGame_Init() { NOTE("AdjGame_Init"); return -1; }
int JackpotModeInit() { NOTE("JackpotModeInit"); return -1; }
int PlayerCost_Init() { NOTE("PlayerCost_Init"); return -1; }
void GameFlowClearLastEndTime() { NOTE("GameFlowClearLastEndTime"); }
void GameTimerTick() { NOTE("GameTimerTick"); }
void FloorSpawnFlush() { NOTE("FloorSpawnFlush"); }
int JackpotModeProcRunning() { NOTE("JackpotModeProcRunning"); return 0; }
int textCallback_GamePlayText(const char*, char* out, int size) {
  NOTE("textCallback_GamePlayText");
  if (out && size > 0) out[0] = '\0';
  return -1;
}
int timerTextCallback(const char*, char* out, int size) {
  NOTE("timerTextCallback");
  if (out && size > 0) out[0] = '\0';
  return -1;
}
int AtTextCallback(const char*, char* out, int size) {
  NOTE("AtTextCallback");
  if (out && size > 0) out[0] = '\0';
  return -1;
}
int GameServiceCreditHandler(int, uint32_t, InputAxis*, InputButton*, intptr_t) {
  NOTE("GameServiceCreditHandler");
  return -1;
}
int GameServiceCreditHandler2(int, uint32_t, InputAxis*, InputButton*, intptr_t) {
  NOTE("GameServiceCreditHandler2");
  return -1;
}
