// Placeholders for the operator services not built yet: each logs once that it
// is not available and answers the failure its callers expect.
#include "operator/pending.h"

#include "core/gamelog.h"

#define NOTE(name)                            \
  do {                                        \
    static int noted;                         \
    if (!noted) {                             \
      noted = 1;                              \
      GameLog("%s() not available\n", name);  \
    }                                         \
  } while (0)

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
