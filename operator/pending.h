// Services of the operator subsystem that other folders call before that subsystem is built.
// Each is a placeholder in pending.cpp; the subsystem replaces this header and that file with
// its own modules.
// Depends on: core/gamelog, operator/adjust, operator/audit, operator/health.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "operator/adjust.h"
#include "operator/audit.h"
#include "operator/health.h"

// The audit record "stat_f": the start-up file test's report.
struct StatFAudit {
  int32_t status;
  int32_t time;
  char report[128];
};
static_assert(offsetof(StatFAudit, report) == 8, "StatFAudit layout");

// Start-up steps: 0 or a negative code.
int SystemInfoInit();
int DiagInit();
int AdjDiagInit();
int AudDiagInit();
int ResetsDiagInit();
int SystemInfoDiagInit();
int SystemTestsDiagInit();
int UtilitiesDiagInit();
int FileTestInit();
int Telemetry_Init();
int VideoTestsInit();
int GameResetsDiagInit();
int GameTest_Init();

// Runs the file test of the released data files: the number of failed files, their report in
// report (size bytes).
int FileTestRun(char* report, int size);

// System information.
int SystemInfoCreate();
int SystemInfoSet(const char* key, const char* text);
const char* SystemInfoGet(const char* key);  // "Unavailable" until filled
void SystemInfoLogViewSetSize(int lineWidth, int linesPerPage);

// Operator menu.
typedef int (*DiagEnterHook)();
typedef int (*DiagExitHook)(int selection);
void DiagHooksInit();
int DiagAddEnterHook(DiagEnterHook hook);
int DiagAddExitHook(DiagExitHook hook);
int DiagProcRunning();
int DiagStart(const char* menuName);
int VideoTestsRunning();
void CabLightsOff();
void CabLightsOn();

// Telemetry.
int Telemetry_Update();
int Telemetry_UpdateAll(int now);
int Telemetry_EnableItem(const char* name);

// Adjustment pages: rebuilds the operator page of an adjustment group (hidden flags changed).
int AdjDiagRefreshGroup(const char* group);

// Operator menu pages: installs the menu type (a build handler that creates the screen from the
// layout, the common back handler on button 4) and the page under its parent with its sort
// number (namespace "Diag", icon "DiagIconAudits", buttons 1 to 3 empty). 0, -1 when the menu
// type cannot be installed, -2 when the page cannot. Unlinking a page from its parent and
// linking it back: 0, or -1.
int DiagInstallMenu(const char* menuType, const char* menuName, const char* parent, int sort,
                    const char* layout);
int DiagUnlinkMenu(const char* menuName, const char* parent);
int DiagLinkMenu(const char* menuName, const char* parent);
