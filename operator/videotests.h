// The game's video tests: a solid-colour test and a display-calibration screen. Each is a page
// under "DiagMenuVideoTests" whose selection ends diagnostic mode with an exit code (2 the
// solid-colour test, 1 the calibration screen); the diagnostics exit hook then starts the test's
// process, which plays the test scene outside the menus and, when the test was started from
// diagnostic mode, opens diagnostics again at "DiagMenuVideoTests".
// Depends on: core (processes, triggers, game log), io (game inputs), objects (scenes), ui
// (menus), operator/diag (exit code, frame services), operator/cashbox (money-in).
// Main thread only.
#pragma once
#include <stdint.h>

#include "core/proc.h"
#include "io/inputids.h"

#define VIDEO_TESTS_MENU "DiagMenuVideoTests"
#define SOLID_COLOR_TEST_PROC "SolidColorTestProc"
#define DISPLAY_CAL_PROC "DisplayCalibrationScreenProc"

enum {
  VIDEO_TEST_EXIT_DISPLAY_CAL = 1,
  VIDEO_TEST_EXIT_SOLID_COLOR = 2,
  VIDEO_TEST_INPUT_CAL_EXIT = INPUT_TEST,
};

// Set by the diagnostics exit hook before it starts a test process: the test reopens
// diagnostics when it ends (and clears it).
extern int32_t gVideoTestReturnToDiag;
void VideoTestSetReturnToDiag(int32_t on);

// GameInit step: clears the flag and installs both pages. 0, -1 a menu type failed, -2 a menu
// failed.
int VideoTestsInit();
// 1 while either test process runs.
int VideoTestsRunning();

// The process table rows of the two tests.
const ProcDef* VideoTestsProcDefs(int* count);
