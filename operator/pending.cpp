// Placeholders for the operator services not built yet: each logs once that it
// is not available and answers the failure its callers expect.
#include "operator/pending.h"

#include "core/gamelog.h"

int SystemInfoInit() { GAMELOG_PENDING("SystemInfoInit"); return -1; }
int DiagInit() { GAMELOG_PENDING("DiagInit"); return -1; }
int AdjDiagInit() { GAMELOG_PENDING("AdjDiagInit"); return -1; }
int AudDiagInit() { GAMELOG_PENDING("AudDiagInit"); return -1; }
int ResetsDiagInit() { GAMELOG_PENDING("ResetsDiagInit"); return -1; }
int SystemInfoDiagInit() { GAMELOG_PENDING("SystemInfoDiagInit"); return -1; }
int SystemTestsDiagInit() { GAMELOG_PENDING("SystemTestsDiagInit"); return -1; }
int UtilitiesDiagInit() { GAMELOG_PENDING("UtilitiesDiagInit"); return -1; }
int FileTestInit() { GAMELOG_PENDING("FileTestInit"); return -1; }
int Telemetry_Init() { GAMELOG_PENDING("Telemetry_Init"); return -1; }
int VideoTestsInit() { GAMELOG_PENDING("VideoTestsInit"); return -1; }
int GameResetsDiagInit() { GAMELOG_PENDING("GameResetsDiagInit"); return -1; }
int GameTest_Init() { GAMELOG_PENDING("GameTest_Init"); return -1; }
int FileTestRun(char* report, int size) {
  GAMELOG_PENDING("FileTestRun");
  if (report && size > 0) report[0] = '\0';
  return 0;
}
int SystemInfoCreate() { GAMELOG_PENDING("SystemInfoCreate"); return -1; }
int SystemInfoSet(const char*, const char*) { GAMELOG_PENDING("SystemInfoSet"); return -1; }
const char* SystemInfoGet(const char*) { GAMELOG_PENDING("SystemInfoGet"); return "Unavailable"; }
void SystemInfoLogViewSetSize(int, int) { GAMELOG_PENDING("SystemInfoLogViewSetSize"); }
void DiagHooksInit() { GAMELOG_PENDING("DiagHooksInit"); }
int DiagAddEnterHook(DiagEnterHook) { GAMELOG_PENDING("DiagAddEnterHook"); return -1; }
int DiagAddExitHook(DiagExitHook) { GAMELOG_PENDING("DiagAddExitHook"); return -1; }
int DiagProcRunning() { GAMELOG_PENDING("DiagProcRunning"); return 0; }
int DiagStart(const char*) { GAMELOG_PENDING("DiagStart"); return -1; }
int VideoTestsRunning() { GAMELOG_PENDING("VideoTestsRunning"); return 0; }
void CabLightsOff() { GAMELOG_PENDING("CabLightsOff"); }
void CabLightsOn() { GAMELOG_PENDING("CabLightsOn"); }
int Telemetry_Update() { GAMELOG_PENDING("Telemetry_Update"); return 0; }
int Telemetry_UpdateAll(int) { GAMELOG_PENDING("Telemetry_UpdateAll"); return 0; }
int Telemetry_EnableItem(const char*) { GAMELOG_PENDING("Telemetry_EnableItem"); return -2; }
int AdjDiagRefreshGroup(const char*) { GAMELOG_PENDING("AdjDiagRefreshGroup"); return -1; }
int DiagInstallMenu(const char*, const char*, const char*, int, const char*) {
  GAMELOG_PENDING("DiagInstallMenu");
  return -1;
}
int DiagUnlinkMenu(const char*, const char*) { GAMELOG_PENDING("DiagUnlinkMenu"); return -1; }
int DiagLinkMenu(const char*, const char*) { GAMELOG_PENDING("DiagLinkMenu"); return -1; }
