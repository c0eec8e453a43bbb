// kvinit, the boot checker: shows a splash picture, waits until the VIO board is on USB (showing
// a second picture while it is missing), starts the board's watchdog and exits with 0.
//
// The picture viewers are run through the host's command runner and the pauses through its
// sleep, so that tests can record both; the program's own host starts the viewers with an
// argument list (no shell) and really sleeps.
// Depends on: core/spawn, core/thread, io/usbdev, io/vio.
#pragma once

enum {
  KVINIT_MAX_ARGS = 8,
  KVINIT_DEFAULT_MODE = 2,
  KVINIT_WATCHDOG_TIMEOUT = 63,
  KVINIT_PAUSE_MS = 500,
};

// The viewers, by absolute path (build settings of the same names).
#ifndef KVINIT_CLEAR
#define KVINIT_CLEAR "/usr/bin/clear"
#endif
#ifndef KVINIT_TPUT
#define KVINIT_TPUT "/usr/bin/tput"
#endif
#ifndef KVINIT_KILLALL
#define KVINIT_KILLALL "/usr/bin/killall"
#endif
#ifndef KVINIT_FBI
#define KVINIT_FBI "/usr/bin/fbi"
#endif
#ifndef KVINIT_FBV
#define KVINIT_FBV "/usr/bin/fbv"
#endif
#ifndef KVINIT_SPLASH
#define KVINIT_SPLASH "/sbin/splash"
#endif

// One external command: argv[0] is the program's absolute path (nothing is looked up on the
// PATH); stdoutPath, when set, receives its standard output.
struct KvinitCommand {
  const char* argv[KVINIT_MAX_ARGS + 1];  // null-terminated
  const char* stdoutPath;
};

typedef int (*KvinitRunFn)(const KvinitCommand* command, void* user);
typedef void (*KvinitSleepFn)(unsigned ms, void* user);

struct KvinitHost {
  KvinitRunFn run;
  KvinitSleepFn sleep;
  void* user;
};

// The program's own host: KvinitRunCommand and SleepMs.
const KvinitHost* KvinitSystemHost();
// Runs a command and waits for it: its exit status; 127 when the program cannot be run; -1 when
// argv[0] is not an absolute path, no process could be made for it, it did not exit normally or
// it cannot be waited for.
int KvinitRunCommand(const KvinitCommand* command, void* user);

// Shows a splash picture ("loading-1024x768", "io-1024x768") with the viewer of the mode:
// 3 "fbv", 4 "fbi", any other "splash". Results of the viewers are ignored.
void SplashShow(const KvinitHost* host, int mode, const char* name);
// Returns once the board is listed on USB; shows "io-1024x768" at the first miss.
void WaitForVioBoard(const KvinitHost* host, int mode);
// The whole program; always 0.
int KvinitMain(int argc, char** argv, const KvinitHost* host);
