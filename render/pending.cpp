// Stand-ins for renderer functions that other folders call before the renderer is built: each
// logs once that it is missing and answers with the failure its caller expects.
#include "core/gamelog.h"
#include "render/dbgtext.h"
#include "render/video.h"

static void NotAvailable(int* logged, const char* function) {
  if (*logged) return;
  *logged = 1;
  GameLog("%s() not available\n", function);
}

int DbgTextBegin() {
  static int logged;
  NotAvailable(&logged, "DbgTextBegin");
  return -1;
}

int DbgTextDraw(const char*, int, int, int, int) {
  static int logged;
  NotAvailable(&logged, "DbgTextDraw");
  return -1;
}

int DbgTextEnd() {
  static int logged;
  NotAvailable(&logged, "DbgTextEnd");
  return -1;
}

int VidGetScreenSize(int*, int*) {
  static int logged;
  NotAvailable(&logged, "VidGetScreenSize");
  return -1;
}
