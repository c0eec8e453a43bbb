/*
 * Retries an opener until a connection comes or time runs out, and applies that to the X display
 * named in DISPLAY when SDL would use X.
 */
#include "app/display.h"

#include <X11/Xlib.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/clock.h"
#include "core/gamelog.h"
#include "core/thread.h"

void* DisplayWait(const char* name, DisplayOpenFn open, int timeoutMs) {
  if (!open) return nullptr;
  const uint64_t start = ClockMonoMs();
  for (int tries = 1;; tries++) {
    void* connection = open(name);
    if (connection) {
      if (tries > 1) GameLog("The X display '%s' answered after %d tries\n", name, tries);
      return connection;
    }
    // The clock is looked at after a failed try, so a timeout of 0 or below still gives one try,
    // with no sleep.
    if (ClockMonoMs() - start >= static_cast<uint64_t>(timeoutMs > 0 ? timeoutMs : 0)) {
      GameLog("The X display '%s' did not answer within %d ms\n", name ? name : "", timeoutMs);
      return nullptr;
    }
    SleepMs(DISPLAY_RETRY_MS);
  }
}

static void* OpenX(const char* name) { return XOpenDisplay(name); }

void* DisplayHold() {
  const char* name = getenv("DISPLAY");
  const char* driver = getenv("SDL_VIDEODRIVER");
  // An empty variable counts the same as an unset one.
  if (!name || !name[0] || (driver && driver[0] && strcmp(driver, "x11") != 0)) return nullptr;
  return DisplayWait(name, OpenX, DISPLAY_WAIT_MS);
}

void DisplayRelease(void* connection) {
  if (connection) XCloseDisplay(static_cast<Display*>(connection));
}
