// Placeholders for the audit services until the operator subsystem lands: each logs once that it
// is not available and answers the failure its callers expect.
#include "operator/pending.h"

#include "core/gamelog.h"

void* Aud_GetRecord(const char*) {
  static bool logged;
  if (!logged) {
    logged = true;
    GameLog("Aud_GetRecord() not available\n");
  }
  return nullptr;
}

int Aud_Save(const char*) {
  static bool logged;
  if (!logged) {
    logged = true;
    GameLog("Aud_Save() not available\n");
  }
  return -1;
}

#define NOTE(name)                            \
  do {                                        \
    static int noted;                         \
    if (!noted) {                             \
      noted = 1;                              \
      GameLog("%s() not available\n", name);  \
    }                                         \
  } while (0)

int Aud_SaveSecure(const char*) { NOTE("Aud_SaveSecure"); return -1; }
int Adj_Init() { NOTE("Adj_Init"); return -1; }
int Aud_Init() { NOTE("Aud_Init"); return -1; }
int SystemInfoInit() { NOTE("SystemInfoInit"); return -1; }
int DiagInit() { NOTE("DiagInit"); return -1; }
int AdjDiagInit() { NOTE("AdjDiagInit"); return -1; }
int AudDiagInit() { NOTE("AudDiagInit"); return -1; }
int ResetsDiagInit() { NOTE("ResetsDiagInit"); return -1; }
int SystemInfoDiagInit() { NOTE("SystemInfoDiagInit"); return -1; }
int SystemTestsDiagInit() { NOTE("SystemTestsDiagInit"); return -1; }
int UtilitiesDiagInit() { NOTE("UtilitiesDiagInit"); return -1; }
int FileTestInit() { NOTE("FileTestInit"); return -1; }
int Telemetry_Init() { NOTE("Telemetry_Init"); return -1; }
int Currency_Init() { NOTE("Currency_Init"); return -1; }
int CashBox_Init() { NOTE("CashBox_Init"); return -1; }
int RedemptionInit(int, int, int, int, int) { NOTE("RedemptionInit"); return -1; }
int VideoTestsInit() { NOTE("VideoTestsInit"); return -1; }
int GameAudDiagInit() { NOTE("GameAudDiagInit"); return -1; }
int GameResetsDiagInit() { NOTE("GameResetsDiagInit"); return -1; }
int GameTest_Init() { NOTE("GameTest_Init"); return -1; }
int FileTestRun(char* report, int size) {
  NOTE("FileTestRun");
  if (report && size > 0) report[0] = '\0';
  return 0;
}
int Adj_GetInt(const char*, const char*) { NOTE("Adj_GetInt"); return 0; }
int Adj_SetInt(const char*, const char*, int) { NOTE("Adj_SetInt"); return -1; }
int Adj_Save(const char*, const char*) { NOTE("Adj_Save"); return -1; }
int Adj_GetMax(const char*, const char*) { NOTE("Adj_GetMax"); return -2; }
int Adj_GetMin(const char*, const char*) { NOTE("Adj_GetMin"); return -2; }
int Adj_GetIncrement(const char*, const char*) { NOTE("Adj_GetIncrement"); return -2; }
int SystemInfoCreate() { NOTE("SystemInfoCreate"); return -1; }
int SystemInfoSet(const char*, const char*) { NOTE("SystemInfoSet"); return -1; }
const char* SystemInfoGet(const char*) { NOTE("SystemInfoGet"); return "Unavailable"; }
void SystemInfoLogViewSetSize(int, int) { NOTE("SystemInfoLogViewSetSize"); }
void DiagHooksInit() { NOTE("DiagHooksInit"); }
int DiagAddEnterHook(DiagEnterHook) { NOTE("DiagAddEnterHook"); return -1; }
int DiagAddExitHook(DiagExitHook) { NOTE("DiagAddExitHook"); return -1; }
int DiagProcRunning() { NOTE("DiagProcRunning"); return 0; }
int DiagStart(const char*) { NOTE("DiagStart"); return -1; }
int VideoTestsRunning() { NOTE("VideoTestsRunning"); return 0; }
void CabLightsOff() { NOTE("CabLightsOff"); }
int Telemetry_Update() { NOTE("Telemetry_Update"); return 0; }
int Telemetry_UpdateAll(int) { NOTE("Telemetry_UpdateAll"); return 0; }
int Telemetry_EnableItem(const char*) { NOTE("Telemetry_EnableItem"); return -2; }
int CashBox_CollectMoneyIn() { NOTE("CashBox_CollectMoneyIn"); return 0; }
