// Services of the operator subsystem that other folders call before that subsystem is built.
// Each is a placeholder in pending.cpp; the subsystem replaces this header and that file with
// its own modules.
// Depends on: core/gamelog, stores/adjust, stores/audit, stores/health.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "stores/adjust.h"
#include "stores/audit.h"
#include "stores/health.h"
#include "operator/adjdiag.h"
#include "operator/auddiag.h"
#include "operator/diag.h"
#include "operator/resets.h"
#include "operator/sysinfo.h"
#include "operator/telemetry.h"
#include "operator/gameresets.h"
#include "operator/gametests.h"
#include "operator/systests.h"
#include "operator/videotests.h"

// The audit record "stat_f": the start-up file test's report.
struct StatFAudit {
  int32_t status;
  int32_t time;
  char report[128];
};
static_assert(offsetof(StatFAudit, report) == 8, "StatFAudit layout");

// Start-up steps: 0 or a negative code.
int SystemInfoDiagInit();
int FileTestInit();

// Runs the file test of the released data files: the number of failed files, their report in
// report (size bytes).
int FileTestRun(char* report, int size);

// System information.
void SystemInfoLogViewSetSize(int lineWidth, int linesPerPage);
