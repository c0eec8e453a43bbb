// Services of the operator subsystem that other folders call before that subsystem is built.
// Each is a placeholder in pending.cpp; the subsystem replaces this header and that file with
// its own modules.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The audit record "system" (all fields 32-bit, in the record's order).
struct SystemAudit {
  uint32_t watchdogs;
  uint32_t exceptions;
  uint32_t traps;
  uint32_t maint_watchdogs;
  uint32_t maint_reboots;
  uint32_t reserved;
  uint32_t uptime;
  int32_t lastUnforcedReboot;
  uint32_t ZQ_SpaceAvail;
  uint32_t Root_SpaceAvail;
  uint32_t ZQ_SpaceTotal;
  uint32_t Root_SpaceTotal;
};
static_assert(offsetof(SystemAudit, exceptions) == 4, "SystemAudit layout");
static_assert(offsetof(SystemAudit, traps) == 8, "SystemAudit layout");
static_assert(sizeof(SystemAudit) == 48, "SystemAudit layout");

// The audit's value record, created zero-filled on first use; null when the audit is unknown.
void* Aud_GetRecord(const char* name);
// Saves a plain audit; 0 or a negative code.
int Aud_Save(const char* name);
// Saves a secure audit through its enciphered copies; 0 or a negative code.
int Aud_SaveSecure(const char* name);

// The audit record "stat_f": the start-up file test's report.
struct StatFAudit {
  int32_t status;
  int32_t time;
  char report[128];
};
static_assert(offsetof(StatFAudit, report) == 8, "StatFAudit layout");

// Start-up steps: 0 or a negative code.
int Adj_Init();
int Aud_Init();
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
int Currency_Init();
int CashBox_Init();
int RedemptionInit(int a, int b, int c, int d, int e);
int VideoTestsInit();
int GameAudDiagInit();
int GameResetsDiagInit();
int GameTest_Init();

// Runs the file test of the released data files: the number of failed files, their report in
// report (size bytes).
int FileTestRun(char* report, int size);

// Adjustments by group and name.
int Adj_GetInt(const char* group, const char* name);  // 0 when missing
int Adj_SetInt(const char* group, const char* name, int value);
int Adj_Save(const char* group, const char* name);
int Adj_GetMax(const char* group, const char* name);
int Adj_GetMin(const char* group, const char* name);
int Adj_GetIncrement(const char* group, const char* name);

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

// Telemetry and money.
int Telemetry_Update();
int Telemetry_UpdateAll(int now);
int Telemetry_EnableItem(const char* name);
int CashBox_CollectMoneyIn();
