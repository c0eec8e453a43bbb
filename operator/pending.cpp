// Placeholders for the operator services not built yet: each logs once that it
// is not available and answers the failure its callers expect.
#include "operator/pending.h"

#include "core/gamelog.h"

int SystemInfoDiagInit() {
  GAMELOG_PENDING("SystemInfoDiagInit");
  return -1;
}
int FileTestInit() {
  GAMELOG_PENDING("FileTestInit");
  return -1;
}
int FileTestRun(char* report, int size) {
  GAMELOG_PENDING("FileTestRun");
  if (report && size > 0) report[0] = '\0';
  return 0;
}
void SystemInfoLogViewSetSize(int, int) { GAMELOG_PENDING("SystemInfoLogViewSetSize"); }
