// The engine's start-up sequence, its late start-up and its shutdown: tables of named steps run
// in one fixed order on the main thread.
// Depends on: every layer below it (the top layer: its steps call into each subsystem).
#pragma once
#include <time.h>

#include "app/steps.h"

// How a step's result is judged.
enum {
  STEP_TEST_NONE = 0,      // cannot fail
  STEP_TEST_NEGATIVE,      // fails below 0
  STEP_TEST_NONZERO,       // fails on anything but 0
  STEP_TEST_BELOW_MINUS1,  // fails below -1
};
// Where a failed step's lockup line goes.
enum {
  STEP_LOCKUP_NONE = 0,
  STEP_LOCKUP_AFTER,   // "LOCKUP: -1" after the message
  STEP_LOCKUP_BEFORE,  // before the message
};

struct StartupStep {
  const char* name;   // the name StepCall passes on
  const char* label;  // shown on the boot screen before the step, or null
  StepFn fn;
  int test;
  const char* message;  // logged on failure; "%i" takes the start-up's result so far
  int lockup;
  int (*enabled)();  // null: always runs
};

enum {
  ENGINE_STARTUP_NO_WINDOW = -2,
  ENGINE_STARTUP_IN_USE = -3,   // another game holds the install's user folder
  ENGINE_STARTUP_STOPPED = -4,  // a termination request came during the start-up
};
// 0 when every step succeeded, -1 when at least one failed; start-up goes on after a failed
// step, except:
// - after a failed VidInit: without a window (and a GL context) the later steps would draw their
//   boot-screen labels through an empty GL table, so start-up stops there with a log line and
//   ENGINE_STARTUP_NO_WINDOW;
// - when another game holds the user folder (ENGINE_STARTUP_IN_USE: said on standard error and
//   in the game log; nothing is started);
// - after any step during which a termination request came (ENGINE_STARTUP_STOPPED).
// The user folder is held (a lock in it, "game.lock") for the rest of the process. When it cannot
// be written, standard error says so at once and the boot screen before the file test; when the
// data folder is missing, the boot screen says so until a termination request.
int EngineStartup();
// Lets go of the user folder (tests: another holder is to be found there).
void EngineReleaseUserFolder();
// The result of FrameInit.
int EngineStartupLate();
// 0. Every thread is stopped and joined and every client shut down before the memory pools go.
int EngineShutdown();
time_t SysGetEngineStartTime();

const StartupStep* EngineStartupSteps(int* count);
// The names of the late start-up and shutdown steps, in order.
const char* const* EngineStartupLateSteps(int* count);
const char* const* EngineShutdownSteps(int* count);

// The file whose first line "1" switches the start-up file test off. It is honoured only when
// it is a regular file owned by root that nobody else may write.
void EngineSetOfflineRebootPath(const char* path);
// 1 when the start-up file test is to be skipped.
int EngineFileTestSwitchedOff();
// 1 in a development run (a build on the simulated USB bus): the simulated VIO board is plugged
// in before the input layer starts (io/devboard.h); 0 in a cabinet build.
int EngineDevRun();
// The one-byte locale index shown in the banner and handed to localizationInit (default 0).
void EngineSetLocaleIndex(unsigned char index);

// A test hook: what the start-up file test and its report use of the operator services, how a
// fault of the install is shown on the boot screen, and whether a termination request has come,
// each member the real function by default (never null); tests replace members and
// EngineServicesDefault puts the real ones back.
struct EngineServices {
  int (*fileTestRun)(char* report, int size);
  void* (*audGetRecord)(const char* name);
  int (*audSaveSecure)(const char* name);
  void (*showFault)(const char* text);
  int (*stopRequested)();
};
EngineServices* EngineGetServices();
void EngineServicesDefault();
