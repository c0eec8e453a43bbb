/*
 * Turns reset requests into runs of a script on a background thread. UsbResetRequest only raises
 * gPending; ResetThread wakes, and UsbResetServe runs the script and lowers the flag again.
 * Requests raised before a run collapse into it, because the flag holds no count. gScript and
 * gSleep have no lock, so set them before SysUsbReset_Init starts the thread.
 */
#include "io/usbreset.h"

#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/gamelog.h"
#include "core/spawn.h"
#include "core/thread.h"

static const char kDefaultScript[] = "/zq/utils/reset_usb_bus.sh";

static std::atomic<int> gPending;
static std::atomic<int> gCount;
static std::atomic<int> gStop;
static int gThreadRunning;
static ThreadHandle gThread;
static char gScript[256] = "/zq/utils/reset_usb_bus.sh";
static std::mutex gStopLock;
static std::condition_variable gStopSignal;

// The thread's own sleep: shutdown cuts it short, so that stopping the thread does not wait out
// the once-a-second look (or the bus's settling time).
static void StoppableSleep(unsigned ms) {
  std::unique_lock<std::mutex> hold(gStopLock);
  // The predicate is tested before blocking and after each wakeup, so an earlier stop returns at
  // once and a spurious wakeup keeps waiting.
  gStopSignal.wait_for(hold, std::chrono::milliseconds(ms), [] { return gStop.load() != 0; });
}

static void (*gSleep)(unsigned ms) = StoppableSleep;

void UsbResetSetScript(const char* path) {
  snprintf(gScript, sizeof gScript, "%s", path && *path ? path : kDefaultScript);
}

void UsbResetSetSleep(void (*sleep)(unsigned ms)) { gSleep = sleep ? sleep : StoppableSleep; }

int UsbResetRequest(const char* description) {
  GameLog("USB Reset: Reset Requested - %s\n", description ? description : "(no descr)");
  gPending.store(1);
  return 0;
}

int UsbResetPending() { return gPending.load(); }
int UsbResetCount() { return gCount.load(); }

// Runs the script without a shell: 0 when it ran and exited with status 0, else -1 with the
// reason in `why`.
static int RunScript(char* why, size_t size) {
  const char* argv[] = {gScript, nullptr};
  pid_t pid;
  int rc = SpawnProgram(&pid, argv, -1, 0);
  if (rc != 0) {
    snprintf(why, size, "cannot run %s: %s", gScript, strerror(rc));
    return -1;
  }
  int status = 0;
  rc = SpawnWait(pid, &status);
  if (rc != 0) {
    snprintf(why, size, "lost %s: %s", gScript, strerror(rc));
    return -1;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
  // A script that ends with status 3 gives "exited with 3"; one killed by signal 9 gives "ended by
  // signal 9".
  if (WIFEXITED(status))
    snprintf(why, size, "%s exited with %d", gScript, WEXITSTATUS(status));
  else
    snprintf(why, size, "%s ended by signal %d", gScript,
             WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return -1;
}

int UsbResetServe() {
  if (!gPending.load()) return 0;
  GameLog("USB Reset: Reset Requested - Resetting USB Bus\n");
  char why[512];
  if (RunScript(why, sizeof why) != 0) {
    // Nothing was reset: the requesters see the request end and count a failed try.
    GameLog("USB Reset: Reset Failed - %s\n", why);
    gPending.store(0);
    return -1;
  }
  gSleep(20000);
  GameLog("USB Reset: Reset Completed\n");
  gPending.store(0);
  int count = ++gCount;
  GameLog("USB Reset: Reset Count %d\n", count);
  return 1;
}

static void ResetThread(void*) {
  while (!gStop.load()) {
    gSleep(1000);
    // A stop that cut the sleep short must not start another script run.
    if (gStop.load()) break;
    UsbResetServe();
  }
}

int SysUsbReset_Init() {
  // Joins a thread left from an earlier call first; clearing gStop below while it ran could let it
  // carry on beside the new one.
  SysUsbReset_Shutdown();
  gPending.store(0);
  gCount.store(0);
  gStop.store(0);
  ThreadDesc desc = {ResetThread, 0, nullptr, THREAD_JOINABLE, "usb-reset"};
  int rc = ThreadStart(&gThread, &desc);
  if (rc != 0) {
    GameLog("Unable to start usb reset thread: %d \n", rc);
    return -1;
  }
  gThreadRunning = 1;
  return 0;
}

int SysUsbReset_Shutdown() {
  if (!gThreadRunning) return 0;
  {
    // Holding the lock keeps the store from landing between the sleeper's test of gStop and its
    // wait, where the notify would be lost.
    std::lock_guard<std::mutex> hold(gStopLock);
    gStop.store(1);
  }
  gStopSignal.notify_all();
  ThreadJoinTimed(gThread, 0);
  gThreadRunning = 0;
  return 0;
}
