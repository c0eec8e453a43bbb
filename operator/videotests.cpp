#include "operator/videotests.h"

#include <stdio.h>

#include "core/gamelog.h"
#include "core/trigger.h"
#include "io/input.h"
#include "io/inputids.h"
#include "objects/scenemgr.h"
#include "operator/cashbox.h"
#include "operator/diag.h"
#include "ui/menu.h"

int32_t gVideoTestReturnToDiag;

void VideoTestSetReturnToDiag(int32_t on) { gVideoTestReturnToDiag = on; }

namespace {

const char* const kAdvance = "SOLID_COLOR_TEST_ADVANCE";
const char* const kColorTestDone = "COLORTEST_DONE";

// "COLORTEST_DONE" is fired by a program of the scene and may be cleared again before this
// process looks: a listener keeps it.
bool gColorTestDone;
int ColorTestDone(TriggerInfo*, TriggerListenerInfo*) {
  gColorTestDone = true;
  return 0;
}

bool Pressed(int input) {
  const InputButton* b = InputGetButton(input);
  return b && b->pressed;
}

// The frame operations of the top layer (a null member is skipped).
void ResetWorld(int holdDisplay) {
  if (DiagGetServices()->resetWorld) DiagGetServices()->resetWorld(holdDisplay);
}
void RestartClocks() {
  if (DiagGetServices()->restartClocks) DiagGetServices()->restartClocks();
}

// The test scene on a clean world, money-in off: 0, or -1 (logged) when the scene cannot play.
int StartTest(const char* scene) {
  ResetWorld(0);
  RestartClocks();
  CashBox_DisableMoneyIn();
  const int r = SceneManagerPlay(scene);
  if (r != 0) GameLog("VideoTests: scene \"%s\" could not be played (%d)\n", scene, r);
  return r == 0 ? 0 : -1;
}

// The test is over: the world goes, and diagnostics opens again at the video tests when the
// test was started from there.
void EndTest() {
  ResetWorld(1);
  if (!gVideoTestReturnToDiag) return;
  RestartClocks();
  gVideoTestReturnToDiag = 0;
  DiagStart(VIDEO_TESTS_MENU);
}

void SolidColorTestRun(void*) {
  // A scene that cannot play would never fire its end: the test ends at once.
  gColorTestDone = false;
  if (StartTest("solid_color_test") == 0) {
    TriggerAddListener(0, 0, kColorTestDone, SOLID_COLOR_TEST_PROC, ColorTestDone, 1, nullptr);
    while (!gColorTestDone && !TriggerIsFired(0, kColorTestDone)) {
      if (Pressed(INPUT_START0) || Pressed(INPUT_START1)) {
        TriggerFire(0, kAdvance);
        ProcSleepFrames(1);
        TriggerRemove(0, kAdvance);
      }
      ProcSleepFrames(1);
    }
    TriggerRemoveListener(0, kColorTestDone, SOLID_COLOR_TEST_PROC);
  }
  EndTest();
}

void DisplayCalibrationRun(void*) {
  if (StartTest("display_cal") == 0) {
    TriggerFire(0, "DISPLAY_CAL_GO");
    while (!Pressed(VIDEO_TEST_INPUT_CAL_EXIT)) ProcSleepFrames(1);
  }
  EndTest();
}

int ProcInitOk(void*) { return 0; }

// Selecting a test ends diagnostic mode with the test's exit code.
int Select(int code) {
  DiagSetExitCode(code);
  MenuClearActive();
  return 0;
}
int SelectSolidColor(MenuDef*, MenuStackEntry*, const int*) {
  return Select(VIDEO_TEST_EXIT_SOLID_COLOR);
}
int SelectDisplayCal(MenuDef*, MenuStackEntry*, const int*) {
  return Select(VIDEO_TEST_EXIT_DISPLAY_CAL);
}

int InstallTest(const char* type, MenuBuildFn build, const char* name) {
  MenuType t{};
  snprintf(t.name, sizeof t.name, "%s", type);
  t.build = build;
  if (MenuInstallMenuType(&t) != 0) return -1;
  const MenuDef d = DiagMenuDef(name, type, "DiagIconTest", 1);
  return MenuInstallMenu(&d, VIDEO_TESTS_MENU) == 0 ? 0 : -2;
}

}  // namespace

int VideoTestsInit() {
  gVideoTestReturnToDiag = 0;
  int rc = InstallTest("MenuType_SolidColorTest", SelectSolidColor, "DiagMenuSolidColorTest");
  if (rc == 0) {
    rc = InstallTest("MenuType_DisplayCalScreen", SelectDisplayCal, "DiagMenuDisplayCalScreen");
  }
  return rc;
}

int VideoTestsRunning() {
  return ProcIsRunning(DISPLAY_CAL_PROC) || ProcIsRunning(SOLID_COLOR_TEST_PROC) ? 1 : 0;
}

const ProcDef* VideoTestsProcDefs(int* count) {
  static const ProcDef kDefs[] = {
      {SOLID_COLOR_TEST_PROC, ProcInitOk, SolidColorTestRun, nullptr, "", 1, PROC_PERSISTENT},
      {DISPLAY_CAL_PROC, ProcInitOk, DisplayCalibrationRun, nullptr, "", 1, PROC_PERSISTENT},
  };
  if (count) *count = static_cast<int>(sizeof kDefs / sizeof kDefs[0]);
  return kDefs;
}
