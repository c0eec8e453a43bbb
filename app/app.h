// The top of the game program: the application start-up with its command line, the game-side
// start-up, the game's input mappings and operator buttons, the frame loop and the shutdown.
// Depends on: every layer below it (the top layer: its start-up calls into each subsystem).
#pragma once
#include <stdint.h>

#include "io/inputinit.h"
#include "io/inputloop.h"
#include "io/iolib.h"

struct HashTable;

// Start-up settings: filled by AppSetDefaults, changed by the command line, read once by
// AppConfigure and AppInit.
struct AppConfigRecord {
  int32_t width;
  int32_t height;
  float aspect;
  int32_t windowX;
  int32_t windowY;
  int32_t fullScreen;
  int32_t showCursor;
  int32_t reflectionSize;
  int32_t shadowSplits;
  int32_t shadowA;
  int32_t shadowMapSize;
  float shadowB;
  int32_t showFps;
  int32_t extraPasses;  // deferred lighting and SSAO on the main view
  int32_t vioBoard;
  int32_t watchdog;
};
extern AppConfigRecord AppConfig;

// The game configuration store, filled from "gameconf.txt" of the category "CONFIG".
extern HashTable gGameConf;

enum {
  APP_EXIT_NO_WINDOW = 1,
  APP_EXIT_IN_USE = 2,
};
// The program: start-up, frames until one returns non-zero, shutdown; that value is the exit
// status. A start-up that found no window ends the program at once (a log line, no frames, no
// shutdown steps: nothing they stop has started) with APP_EXIT_NO_WINDOW; one that found another
// game on the install likewise with APP_EXIT_IN_USE. A termination request during the start-up
// ends it there, and the program stops in order as from the frames.
int AppMain(int argc, char** argv);
// 0, or 1 when setting up the memory pools failed (start-up then goes on without them);
// ENGINE_STARTUP_NO_WINDOW, ENGINE_STARTUP_IN_USE or ENGINE_STARTUP_STOPPED when the engine's
// start-up stopped early, and ENGINE_STARTUP_STOPPED when a termination request came during a
// later step (the later steps are not run).
int AppInit(int argc, char** argv);
void AppSetDefaults();
void AppParseCommandLine(int argc, char** argv);
// The device set of the configuration: SDL, plus the board watchdog and the VIO board.
uint32_t AppDeviceMask();
// The renderer's switches of the game for a configuration (features, shadows, and the deferred
// path with extraPasses), before the targets are laid out; AppConfigure applies AppConfig's.
void AppConfigureRenderer(const AppConfigRecord* config);
int AppConfigure();
int AppShutdown();

// 0, or the negative code of the first failing step.
int GameInit();
int GameLoadConf();
int ConfigLoadKeyValueFile(const char* fileName, HashTable* table);
int GameLoadPerm();
int GameSetupTextCallbacks();
int GameSetupCZQGUICallbacks();
int GameSetupInputs();
int GameFlowIsIdle();

int GameVolumeUpHandler(int inputId, uint32_t event, InputAxis* axis, InputButton* button,
                        intptr_t user);
int GameVolumeDownHandler(int inputId, uint32_t event, InputAxis* axis, InputButton* button,
                          intptr_t user);
int GameTestButtonHandler(int inputId, uint32_t event, InputAxis* axis, InputButton* button,
                          intptr_t user);
int GameDiagEnterHook();
int GameDiagExitHook(int selection);

// One step of the game-side start-up.
struct GameInitStep {
  const char* label;  // shown on the boot screen, or null
  const char* name;   // the name StepCall passes on
  int (*fn)();
  const char* message;  // logged when the step fails, or null (cannot fail)
  int code;             // GameInit's result when it fails
};
const GameInitStep* GameInitSteps(int* count);
// The names of AppInit's steps, in order.
const char* const* AppInitSteps(int* count);

struct AppInputMapping {
  int source;
  int target;
};
const AppInputMapping* AppInputMappings(int* count);

// A test hook: what the operator buttons use of the other subsystems, each member the real
// function by default (never null); tests replace members with recording fakes and
// AppButtonServicesDefault puts the real ones back.
struct AppButtonServices {
  int (*diagProcRunning)();
  int (*videoTestsRunning)();
  int (*jackpotModeProcRunning)();
  int (*keyboardHasFocus)();
  int (*consoleHasInput)();
  int (*procIsRunning)(const char* name);
  int (*adjGetInt)(const char* group, const char* name);
  int (*adjGetIncrement)(const char* group, const char* name);
  int (*adjGetMax)(const char* group, const char* name);
  int (*adjGetMin)(const char* group, const char* name);
  int (*adjSetInt)(const char* group, const char* name, int value);
  int (*adjSave)(const char* group, const char* name);
  void (*setMasterVolume)(float percent);
  int (*triggerFire)(int32_t id, const char* name);
  int (*triggerRemove)(int32_t id, const char* name);
  int (*diagStart)(const char* menuName);
};
AppButtonServices* AppGetButtonServices();
void AppButtonServicesDefault();
