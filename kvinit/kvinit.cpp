/*
 * Runs a boot sequence in one straight line on the calling thread: loading picture, wait for the
 * board on USB, watchdog set-up, loading picture again. Pictures become commands for the host's
 * runner and pauses go to its sleep, while the USB lookup and the board calls go direct. The wait
 * has no time limit, so nothing after it runs until the board is listed.
 */
#include "kvinit/kvinit.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/spawn.h"
#include "core/thread.h"
#include "io/usbdev.h"
#include "io/vio.h"

static const char kSplashFolder[] = "/zq/utils/splash";
static const char kLoadingPicture[] = "loading-1024x768";
static const char kBoardMissingPicture[] = "io-1024x768";

// ---------------------------------------------------------------------------------------------
// The program's own host

int KvinitRunCommand(const KvinitCommand* command, void*) {
  if (!command || !command->argv[0] || command->argv[0][0] != '/') return -1;
  // A standard output file that cannot be opened leaves the program's own.
  const int out = command->stdoutPath
                      ? open(command->stdoutPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                      : -1;
  pid_t pid;
  const int rc = SpawnProgram(&pid, command->argv, out, 0);
  // Closed before rc is looked at, so that a failed start leaks no descriptor either.
  if (out >= 0) close(out);
  // No process to be had: -1; a program that cannot be run: 127, as a shell reports it.
  if (rc == EAGAIN || rc == ENOMEM) return -1;
  if (rc != 0) return 127;
  int status = 0;
  if (SpawnWait(pid, &status) != 0) return -1;  // no such child (any more): nothing to wait for
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static void SystemSleep(unsigned ms, void*) { SleepMs(ms); }

const KvinitHost* KvinitSystemHost() {
  // Static, so the pointer stays valid for the whole run; user is null because neither function
  // reads it.
  static const KvinitHost host = {KvinitRunCommand, SystemSleep, nullptr};
  return &host;
}

// ---------------------------------------------------------------------------------------------
// Pictures

static void Run(const KvinitHost* host, const char* stdoutPath, const char* a0,
                const char* a1 = nullptr, const char* a2 = nullptr, const char* a3 = nullptr,
                const char* a4 = nullptr, const char* a5 = nullptr) {
  // Arguments not given stay null and end the list early: "setaf", "0" leaves argv[3] null. A path
  // may lie in SplashShow's stack buffer, so a host that records commands must copy the strings.
  KvinitCommand c = {{a0, a1, a2, a3, a4, a5, nullptr}, stdoutPath};
  host->run(&c, host->user);
}

void SplashShow(const KvinitHost* host, int mode, const char* name) {
  char path[1024];
  if (mode == 3) {
    snprintf(path, sizeof path, "%s/%s.jpg", kSplashFolder, name);
    Run(host, nullptr, KVINIT_CLEAR);
    Run(host, nullptr, KVINIT_FBV, "-c", "-i", path);
  } else if (mode == 4) {
    snprintf(path, sizeof path, "%s/%s.jpg", kSplashFolder, name);
    Run(host, nullptr, KVINIT_CLEAR);
    // Sent to the console that fbi is told to draw on below (-T 2).
    Run(host, "/dev/tty2", KVINIT_TPUT, "setaf", "0");
    Run(host, nullptr, KVINIT_KILLALL, "fbi");
    Run(host, nullptr, KVINIT_FBI, "-T", "2", "-a", "-noverbose", path);
  } else {
    snprintf(path, sizeof path, "%s/%s.cfg", kSplashFolder, name);
    Run(host, nullptr, KVINIT_SPLASH, "-s", "-u0", path);
  }
}

// ---------------------------------------------------------------------------------------------
// The board

void WaitForVioBoard(const KvinitHost* host, int mode) {
  int shown = 0;
  while (!usbdev_is_attached(VIO_VENDOR_ID, VIO_PRODUCT_ID)) {
    // Shows the picture once, however long the wait: a board found at the third lookup costs one
    // picture and two pauses, 1000 ms.
    if (!shown) {
      SplashShow(host, mode, kBoardMissingPicture);
      shown = 1;
    }
    host->sleep(KVINIT_PAUSE_MS, host->user);
  }
}

// Arms the board's watchdog; a board that cannot be opened is left alone.
static void StartWatchdog(const KvinitHost* host) {
  if (VIO_Init() != VIO_OK || VIO_Connect() != VIO_OK) return;
  VIO_RegisterInput(VIO_CH_WATCHDOG, nullptr);
  VIO_UpdateOutput();
  host->sleep(KVINIT_PAUSE_MS, host->user);
  // Set once and not repeated here; the simulated board counts this in seconds and fires when not
  // fed in time.
  VIO_SetWatchdogTimeout(KVINIT_WATCHDOG_TIMEOUT);
  VIO_UpdateOutput();
  host->sleep(KVINIT_PAUSE_MS, host->user);
  VIO_Disconnect();
  VIO_Exit();
}

int KvinitMain(int argc, char** argv, const KvinitHost* host) {
  // Text that is no number gives 0, which picks the same viewer as the default 2.
  int mode = argc > 1 && argv[1] ? atoi(argv[1]) : KVINIT_DEFAULT_MODE;
  SplashShow(host, mode, kLoadingPicture);
  WaitForVioBoard(host, mode);
  StartWatchdog(host);
  // Replaces the board-missing picture if the wait showed it.
  SplashShow(host, mode, kLoadingPicture);
  return 0;
}
