#include "operator/systests.h"

#include "operator/diag.h"
#include "operator/videotests.h"

int SystemTestsDiagInit() {
  if (DiagInstallListPage(TESTS_MENU, "DiagIconTest", 17, DIAG_MENU_MAIN) != 0) return -3;
  if (DiagInstallListPage(INPUT_TESTS_MENU, "DiagIconTest", 1, TESTS_MENU) != 0) return -4;
  if (DiagInstallListPage(VIDEO_TESTS_MENU, "DiagIconTest", 1, TESTS_MENU) != 0) return -4;
  return 0;
}
