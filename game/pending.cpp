// Placeholders for the game title until it is built: each logs once that it is not available
// and answers what its caller takes as a failure (start-up steps), or as "nothing to do"
// (per-frame steps).
#include "game/pending.h"

#include "core/gamelog.h"

int32_t gVideoTestFlag;
int32_t gJackpotModeFlag;

int GameStateMachinesInit() { GAMELOG_PENDING("GameStateMachinesInit"); return -1; }
int GameAtInit() { GAMELOG_PENDING("GameAtInit"); return -1; }
int GameAddProcs() { GAMELOG_PENDING("GameAddProcs"); return -1; }
int AdjGame_Init() { GAMELOG_PENDING("AdjGame_Init"); return -1; }
int JackpotModeInit() { GAMELOG_PENDING("JackpotModeInit"); return -1; }
void GameFlowClearLastEndTime() { GAMELOG_PENDING("GameFlowClearLastEndTime"); }
void GameTimerTick() { GAMELOG_PENDING("GameTimerTick"); }
void FloorSpawnFlush() { GAMELOG_PENDING("FloorSpawnFlush"); }
int JackpotModeProcRunning() { GAMELOG_PENDING("JackpotModeProcRunning"); return 0; }
int GameGetTargetEndFloor() { GAMELOG_PENDING("GameGetTargetEndFloor"); return 0; }
int GameGetFloorMapType() { GAMELOG_PENDING("GameGetFloorMapType"); return 0; }
int textCallback_GamePlayText(const wchar_t*, wchar_t* out, int size, TextParams*) {
  GAMELOG_PENDING("textCallback_GamePlayText");
  if (out && size > 0) out[0] = 0;
  return -1;
}
int timerTextCallback(const wchar_t*, wchar_t* out, int size, TextParams*) {
  GAMELOG_PENDING("timerTextCallback");
  if (out && size > 0) out[0] = 0;
  return -1;
}
int AtTextCallback(const wchar_t*, wchar_t* out, int size, TextParams*) {
  GAMELOG_PENDING("AtTextCallback");
  if (out && size > 0) out[0] = 0;
  return -1;
}
int GameServiceCreditHandler(int, uint32_t, InputAxis*, InputButton*, intptr_t) {
  GAMELOG_PENDING("GameServiceCreditHandler");
  return -1;
}
int GameServiceCreditHandler2(int, uint32_t, InputAxis*, InputButton*, intptr_t) {
  GAMELOG_PENDING("GameServiceCreditHandler2");
  return -1;
}
