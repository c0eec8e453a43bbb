/*
 * Takes the program from its command line to the frame loop and out again. AppMain runs AppInit,
 * which walks an ordered table of steps, then repeats a frame, the game timer tick and the floor
 * spawn flush until a frame returns non-zero or a stop signal arrives, and then shuts the engine
 * down. One start-up step is GameInit, which walks a second table for the game's own modules.
 * AppConfig is filled from defaults and the command line before the renderer, device and video
 * steps read it, so the table order matters. The last part maps cabinet inputs to game inputs and
 * serves the operator buttons through a replaceable table of functions.
 */
#include "app/app.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "core/alloc.h"
#include "app/engine.h"
#include "core/fileaccess.h"
#include "core/filelookup.h"
#include "core/cipher.h"
#include "core/filetest.h"
#include "app/frame.h"
#include "core/gamelog.h"
#include "app/gcon.h"
#include "app/services.h"
#include "app/signals.h"
#include "core/hashtable.h"
#include "core/hashtable2d.h"
#include "core/list.h"
#include "core/mempool.h"
#include "core/proc.h"
#include "datatypes/recordfile.h"
#include "app/steps.h"
#include "stores/sys.h"
#include "core/trigger.h"
#include "datatypes/programs.h"
#include "effects/particle.h"
#include "game/floormap.h"
#include "game/gamecommon.h"
#include "game/gameflow.h"
#include "game/gametimer.h"
#include "game/jackpot.h"
#include "game/playercost.h"
#include "io/input.h"
#include "io/inputids.h"
#include "media/sound.h"
#include "ui/menu.h"
#include "objects/obj.h"
#include "objects/nbload.h"
#include "objects/phys2d.h"
#include "objects/res.h"
#include "objects/respack.h"
#include "operator/gameaudit.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "stores/health.h"
#include "operator/adjdiag.h"
#include "operator/auddiag.h"
#include "operator/diag.h"
#include "operator/resets.h"
#include "operator/sysinfo.h"
#include "operator/telemetry.h"
#include "operator/gameresets.h"
#include "operator/gametests.h"
#include "operator/systests.h"
#include "operator/filetest.h"
#include "operator/infopages.h"
#include "operator/redemption.h"
#include "operator/videotests.h"
#include "render/camdrift.h"
#include "render/present.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/video.h"
#include "render/window.h"
#include "ui/keyboard.h"
#include "ui/translation.h"

// Holds usable values only after AppSetDefaults has run, which happens in the second start-up
// step.
AppConfigRecord AppConfig;
// Created on the first GameLoadConf and reused by later ones; null buckets mean that it does not
// exist yet.
HashTable gGameConf;

// The command line as AppInit received it.
static int gArgc;
// Kept because step functions take no arguments. Only the pointer is stored, so the caller's array
// has to live until the command line step has run.
static char** gArgv;

// ---- Configuration -----------------------------------------------------------------------------

void AppSetDefaults() {
  AppConfig.width = 1280;
  AppConfig.height = 720;
  AppConfig.aspect = 16.0f / 9.0f;
  AppConfig.windowX = -1;
  AppConfig.windowY = -1;
  AppConfig.fullScreen = 0;
  AppConfig.showCursor = 0;
  AppConfig.reflectionSize = -2;
  AppConfig.shadowSplits = 2;
  AppConfig.shadowA = 2;
  AppConfig.shadowMapSize = 2048;
  AppConfig.shadowB = 3.0f;
  AppConfig.showFps = 0;
  // A development run draws the main view deferred from the start; a cabinet only with "-df".
  AppConfig.extraPasses = EngineDevRun();
  AppConfig.vioBoard = 1;
  // This default does not outlast a normal start: AppParseCommandLine sets the watchdog to 1 at
  // its end.
  AppConfig.watchdog = 0;
}

// An option is one letter with its value joined on: "-a16x9" sets the aspect to about 1.78 and
// "-f1920x1080" sets full screen with that size. In "-f 1920x1080" the size is a separate word
// without a dash and is skipped. Unknown letters are ignored.
void AppParseCommandLine(int argc, char** argv) {
  for (int i = 1; argv && i < argc; ++i) {
    const char* arg = argv[i];
    if (!arg || arg[0] != '-' || arg[1] == '\0') continue;
    const char* rest = arg + 2;
    switch (arg[1]) {
      case 'a': {
        float a = 0.0f, b = 0.0f;
        sscanf(rest, "%fx%f", &a, &b);
        // Numbers that do not parse stay 0, so a malformed value keeps the previous aspect and
        // never divides by zero.
        if (a > 0.0f && b > 0.0f) AppConfig.aspect = a / b;
        break;
      }
      case 'b': AppConfig.vioBoard = 1; break;
      case 'd':
        if (rest[0] == 'f') AppConfig.extraPasses = 1;
        break;
      case 'f':
        AppConfig.fullScreen = 1;
        if (rest[0] != '\0') {
          int w = 0, h = 0;
          sscanf(rest, "%dx%d", &w, &h);
          // Width and height are taken only as a pair. "-f1920" leaves the height at 0, so full
          // screen is set but the size stays 1280 by 720.
          if (w > 0 && h > 0) {
            AppConfig.width = w;
            AppConfig.height = h;
          }
        }
        break;
      default: break;
    }
  }
  // The cabinet's device set is fixed: the VIO board, its watchdog and SDL.
  AppConfig.vioBoard = 1;
  AppConfig.watchdog = 1;
}

// Reads AppConfig, so it gives the right set only after the command line step; AppConfigure passes
// the result to InputSetup.
uint32_t AppDeviceMask() {
  uint32_t mask = IO_DEV_SDL;
  if (AppConfig.watchdog) mask |= IO_DEV_WATCHDOG;
  if (AppConfig.vioBoard) mask |= IO_DEV_VIO;
  return mask;
}

// What MMS_Init did (its sizes, or its failure) is the first line of the game log: it is held
// until the log has its file, which the data categories give it (set up after the pools).
static struct {
  // Set by AppInit after the pools step and cleared by LogPoolOutcome, so that the outcome is
  // logged once.
  bool pending;
  // The return code of MMS_InitDefault; 0 means that the pools are set up.
  int failure;
} gPoolOutcome;

// The log counts as ready once its folder category resolves, which is the case after
// FileAccess_InitCategories has registered it.
static bool GameLogReady() {
  char path[FILEACCESS_PATH_MAX];
  return FileAccess_GetFolder("GAMELOG_FILE", path, sizeof path) == 0;
}

static void LogPoolOutcome() {
  // Cheap to call again and again: it returns at once when nothing is held or the log has no file
  // yet, and keeps the outcome pending in the second case.
  if (!gPoolOutcome.pending || !GameLogReady()) return;
  gPoolOutcome.pending = false;
  if (gPoolOutcome.failure) {
    GameLog("MMS_Init() failed! Return code: %i\n", gPoolOutcome.failure);
    GameLog("Memory pools not set up: allocations use the system allocator\n");
    return;
  }
  char text[512];
  if (MMS_Describe(text, sizeof text) == 0) GameLog("MMS_Init(): %s\n", text);
}

// Switches the effects on from the given record, not from the global. AppConfigure calls it before
// RenderSetupTargets, so the features are chosen by the time the targets are set up.
void AppConfigureRenderer(const AppConfigRecord* config) {
  RenderEnableReflections(config->reflectionSize);
  RenderEnableBloom();
  RenderEnableGlow();
  RenderEnableAfterGlow();
  RenderEnableFocus();
  RenderEnableLevels(1);
  RenderEnableSaturation();
  RenderEnableOutlines(-2);
  // The threshold is two steps of an 8-bit alpha, about 0.0078.
  RenderSetAlphaTestThreshold(2.0f / 255.0f);
  RenderEnablePreLight(1, 1, 0);
  RenderEnableShadows(config->shadowSplits, config->shadowA, config->shadowMapSize,
                      config->shadowB);
  RenderSetShadowParam(128);
  // Deferred drawing and SSAO are switched on together, by a development run or by "-df".
  if (config->extraPasses) {
    RenderEnableDeferred(0, 1, 1);
    RenderEnableSSAO(0);
  }
}

// Needs the parsed AppConfig, because the renderer and the device mask are taken from it. The file
// categories come first so that the log can resolve its file.
int AppConfigure() {
  FileAccess_InitCategories();
  LogPoolOutcome();  // the game log has its file from here on: the pools' line comes first
  Physics2D_Enable();
  const float gravity[2] = {0.0f, -90.0f};
  Physics2D_SetParams(1, gravity);

  AppConfigureRenderer(&AppConfig);
  VidSetVSyncDefault(2);
  RenderSetDefaultMinFrameTime(ZQ_MIN_FRAME_MS);
  RenderSetupTargets();

  InputSetup(AppDeviceMask());
  SoundSetConfig(2, 32, 44100, 1024, 0x8010);

  SystemInfoCreate();
  SystemInfoSet("SysInfoGameFullName", "Velmora");
  SystemInfoSet("SysInfoGameCode", "QY");
  SystemInfoSet("SysInfoGameVer", "1.16");
  GameLogViewerConfig(128, 16);

  DiagHooksInit();
  DiagAddEnterHook(GameDiagEnterHook);
  DiagAddExitHook(GameDiagExitHook);
  ParticleSetSoundDefaults(100.0f, 255, 16, 0.1f);
  return 0;
}

// ---- Application start-up ----------------------------------------------------------------------

static int PoolsStep() { return MMS_InitDefault(); }
// The defaults go first because the parser writes only the fields whose options are given.
static int CommandLineStep() {
  AppSetDefaults();
  AppParseCommandLine(gArgc, gArgv);
  return 0;
}
// The cipher keys are never part of the program: the key table of enciphered files (secure
// audits) and the file test's key material come from key files in the user folder.
static int KeyFilesStep() {
  // Both key files are tried even when the first is missing, so that the log names each one. The
  // -1 does not stop the start-up, since AppInit goes on after it.
  int result = 0;
  int rc = CryptoKeyTableLoadDefault();
  if (rc != 0) {
    GameLog(
        "AppInit(): no cipher key table \"%s\" (error code: %i): secure audits cannot be saved\n",
        CRYPTO_KEY_FILE, rc);
    result = -1;
  }
  rc = FileAccess_LoadFileTestKeysDefault();
  if (rc != 0) {
    GameLog("AppInit(): no file-test keys \"%s\" (error code: %i): the file test is off\n",
            FILETEST_KEY_FILE, rc);
    result = -1;
  }
  return result;
}
static int ManifestStep() {
  char folder[FILEACCESS_PATH_MAX];
  snprintf(folder, sizeof folder, "%s/efilemaps", FileAccess_GetInstallRoot());
  return FileAccess_LoadFileTestManifest(folder);
}
static int VidSetModeStep() {
  return VidSetMode(AppConfig.fullScreen, AppConfig.width, AppConfig.height, AppConfig.aspect,
                    AppConfig.windowX, AppConfig.windowY);
}
static int RemoveMenusStep() {
  MenuRemoveFromParent("DiagMenuUtilities", "DiagMenuMain");
  MenuRemoveFromParent("DiagMenuSwTelem", "DiagMenuInformation");
  return 0;
}
static int CursorStep() {
  WndShowCursor(AppConfig.showCursor ? 1 : 0);
  return 0;
}
// Development settings from the environment: ZQ_SHOW_FPS=1 turns the frames-per-second display
// on; ZQ_SCREENSHOT_SECONDS=N saves a screenshot of the screen every N seconds into the user
// folder ("screen00000.tga", "screen00001.tga", ...).
static int ShowFpsStep() {
  const char* show = getenv("ZQ_SHOW_FPS");
  // A value that is not a number reads as 0 and turns the display off; an unset or empty variable
  // leaves the configured value.
  if (show && *show) AppConfig.showFps = atoi(show);
  // Only the low byte is passed on, so 256 would count as 0.
  VidSetShowFps(static_cast<uint8_t>(AppConfig.showFps & 0xff));
  const char* every = getenv("ZQ_SCREENSHOT_SECONDS");
  char folder[FILEACCESS_PATH_MAX];
  if (every && atoi(every) > 0 && FileAccess_GetFolder("USER_DIR", folder, sizeof folder) == 0) {
    // Static because the renderer is given this pointer for screenshots taken after the function
    // has returned. The 8 extra bytes hold "/screen" and the terminating zero, so the longest
    // folder is not cut.
    static char prefix[FILEACCESS_PATH_MAX + 8];
    snprintf(prefix, sizeof prefix, "%s/screen", folder);
    RenderSetPeriodicScreenshots(atoi(every), prefix, prefix);
    GameLog("A screenshot every %d s: %s<number>.tga\n", atoi(every), prefix);
  }
  return 0;
}
static int NewTagStep() {
  ObjSetNewTag(2);
  return 0;
}
static int MasterVolumeStep() {
  // The start uses the game volume, not the attract volume; VolumeStep picks between the two
  // later.
  SoundSetMasterVolume(static_cast<float>(Adj_GetInt("sound", "gameVolume")));
  return 0;
}
// Turns the started process into the 0 or -1 that a step returns. It stands last in the table,
// after everything else has been set up.
static int StartupProcStep() { return ProcStart("GameStartupProc", nullptr) ? 0 : -1; }
// A pack that did not load during the start-up (the packs kept for the whole run) is named on the
// boot screen, as the file test names a bad file.
static int PackFaultsStep() {
  // Runs after GameInit in the table, so failures among the permanent packs loaded there are
  // included.
  const int failed = NBLoadFailureCount();
  if (failed == 0) return 0;
  std::string text = "Resource Pack Failed To Load!\n";
  // Only the first NBLOAD_FAILURES_KEPT names are available, so the loop also ends at a null name.
  // The surplus is given as a number: three more failures than are kept add "(and 3 more)".
  for (int i = 0; i < failed && NBLoadFailure(i); i++) text += std::string(NBLoadFailure(i)) + "\n";
  if (failed > NBLOAD_FAILURES_KEPT) {
    text += "(and " + std::to_string(failed - NBLOAD_FAILURES_KEPT) + " more)\n";
  }
  GameLog("AppInit(): %d packs did not load; the boot screen names them until START or TEST\n",
          failed);
  text += "Please Restore Game Using Factory Restore DVDs.\nGame may be unstable in current state.";
  FileTestShowFault(text.c_str());
  // Reported as a failed step, but AppInit carries on and the game still starts.
  return -1;
}

// The order is part of the design: the command line comes before AppConfigure and VidSetMode,
// which read AppConfig. AppInit recognises PoolsStep and EngineStartup by their function pointers,
// so putting a wrapper in either row would switch off its special handling.
static const struct {
  const char* name;
  StepFn fn;
} kAppInitSteps[] = {
    {"MMS_Init", PoolsStep},
    {"AppParseCommandLine", CommandLineStep},
    {"AppConfigure", AppConfigure},
    {"KeyFiles", KeyFilesStep},
    {"FileAccess_LoadFileTestManifest", ManifestStep},
    {"VidSetMode", VidSetModeStep},
    {"EngineStartup", EngineStartup},
    {"MenuRemoveFromParent", RemoveMenusStep},
    {"EngineStartupLate", EngineStartupLate},
    {"GameInit", GameInit},
    {"PackFaults", PackFaultsStep},
    {"WndShowCursor", CursorStep},
    {"ShowFps", ShowFpsStep},
    {"GameSetupInputs", GameSetupInputs},
    {"ObjSetNewTag", NewTagStep},
    {"SoundSetMasterVolume", MasterVolumeStep},
    {"GameStartupProc", StartupProcStep},
};

// The name array is static and refilled with the same pointers at each call, so the result stays
// valid for the whole run.
const char* const* AppInitSteps(int* count) {
  constexpr size_t n = sizeof kAppInitSteps / sizeof kAppInitSteps[0];
  static const char* names[n];
  for (size_t i = 0; i < n; ++i) names[i] = kAppInitSteps[i].name;
  if (count) *count = static_cast<int>(n);
  return names;
}

// Returns 0, or 1 when the pools failed, or one of the engine's codes that end the start. Failures
// of other steps change neither the result nor the course of the loop.
int AppInit(int argc, char** argv) {
  gArgc = argc;
  gArgv = argv;
  int result = 0;
  AppBindServices();
  for (const auto& step : kAppInitSteps) {
    int r = StepCall(step.name, step.fn);
    // The outcome is only recorded here, because the log has no file when the pools step runs.
    if (step.fn == PoolsStep) {
      if (r != 0) result = 1;
      gPoolOutcome.pending = true;
      gPoolOutcome.failure = r;
    }
    LogPoolOutcome();
    // Only these three answers of EngineStartup end the start; any other failure of it lets the
    // remaining steps run.
    if (step.fn == EngineStartup && (r == ENGINE_STARTUP_NO_WINDOW || r == ENGINE_STARTUP_IN_USE ||
                                     r == ENGINE_STARTUP_STOPPED)) {
      return r;
    }
    // A stop signal is noticed between steps, not inside one. AppMain does not treat this code
    // specially: it enters its loop, sees the same signal before the first frame and goes on to
    // the shutdown.
    if (SignalStopRequested()) return ENGINE_STARTUP_STOPPED;
  }
  return result;
}

int AppShutdown() { return EngineShutdown(); }

// StepCall takes functions without arguments, hence this wrapper and the ones after it. The
// arguments were stored by AppMain beforehand.
static int AppInitStep() { return AppInit(gArgc, gArgv); }
static int FrameStepOnce() { return FrameStep(0); }
static int GameTimerStep() {
  GameTimerTick();
  return 0;
}
static int FloorSpawnStep() {
  FloorSpawnFlush();
  return 0;
}

// Milliseconds since the process was started (its exec), from the kernel's record of the start
// in clock ticks since boot; -1 when that cannot be read.
static long ProcessAgeMs() {
  FILE* f = fopen("/proc/self/stat", "r");
  if (!f) return -1;
  char text[1024];
  // One byte is held back for the terminating zero that strrchr and strchr need.
  const size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[n] = '\0';
  // The fields after the command name (which may hold anything up to its last ')'); the start
  // time is the 22nd field, the 20th after the name.
  const char* p = strrchr(text, ')');
  // Each pass moves to the next space. The first one after the name stands before field 3, so the
  // twentieth stands before field 22. A line that is too short makes p null and ends the loop.
  for (int field = 0; p && field < 20; field++) p = strchr(p + 1, ' ');
  if (!p) return -1;
  const unsigned long long startTicks = strtoull(p + 1, nullptr, 10);
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  struct timespec now;
  // The boot clock has the same origin as the start ticks, so the two can be subtracted.
  if (ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
  const long long nowMs = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  // Multiplying before dividing keeps the fraction of a second: at 100 ticks per second, 5025
  // ticks give 50250 ms, while dividing first would give 50000.
  return static_cast<long>(nowMs - static_cast<long long>(startTicks * 1000 / ticksPerSecond));
}

// Returns the exit status: a start-up code, SIGNAL_FATAL_EXIT after a stop signal, or the non-zero
// status of the frame that ended the loop.
int AppMain(int argc, char** argv) {
  gArgc = argc;
  gArgv = argv;
  const int init = StepCall("AppInit", AppInitStep);
  // This code and the next one leave before the loop. All other results, including the 1 for
  // failed pools, go on to it.
  if (init == ENGINE_STARTUP_NO_WINDOW) {
    GameLog("AppMain(): the program stops: it has no window\n");
    return APP_EXIT_NO_WINDOW;
  }
  if (init == ENGINE_STARTUP_IN_USE) return APP_EXIT_IN_USE;
  int status = 0;
  int stop = 0;
  bool first = true;
  for (;;) {
    // A termination request (SIGTERM, SIGINT, SIGHUP) ends the loop; the shutdown then writes
    // the queued saves and joins the threads.
    stop = SignalStopRequested();
    // Tested before each frame, so no new frame begins once a stop is seen. A signal that comes
    // during a frame still lets the timer and the floor flush run.
    if (stop) {
      status = SIGNAL_FATAL_EXIT;
      break;
    }
    status = StepCall("FrameStep", FrameStepOnce);
    // Logged once, after the first frame has returned, so the time covers the whole start-up and
    // that frame.
    if (first) {
      GameLog("First frame %ld ms after the program started\n", ProcessAgeMs());
      first = false;
    }
    // A frame that ends the loop is not followed by a timer tick or a floor flush.
    if (status != 0) break;
    StepCall("GameTimerTick", GameTimerStep);
    StepCall("FloorSpawnFlush", FloorSpawnStep);
  }
  StepCall("AppShutdown", AppShutdown);
  // The signal is logged after the shutdown, together with the status that the program returns.
  if (stop) SignalLogStopped(stop, status);
  return status;
}

// ---- Game-side start-up ------------------------------------------------------------------------

int ConfigLoadKeyValueFile(const char* fileName, HashTable* table) {
  if (!fileName || !table) return -1;
  char path[256];
  // A failed search returns its own negative code and leaves the table untouched.
  int r = FileAccess_FindFile("CONFIG", nullptr, fileName, path, sizeof path);
  if (r < 0) return r;
  return FileAccess_LoadHashTable("CONFIG", path, table, MemAllocSys, MemFree);
}

int GameLoadConf() {
  // Safe to repeat for a reload: the table is created once and emptied each time, so keys removed
  // from the file do not linger.
  if (!gGameConf.buckets) HashTableCreate(&gGameConf, 64, MemAllocSys, MemFree);
  HashTableClear(&gGameConf);
  int r = ConfigLoadKeyValueFile("gameconf.txt", &gGameConf);
  // Runs even when the file could not be loaded; the table is then empty and the scale falls back
  // to 1.
  CamSetGunMotionScale(HashTableGetFloat(&gGameConf, "gmotion_scale", 1.0f));
  return r < 0 ? r : 0;
}

// Loads the resources, sounds and programs that stay for the whole run. A missing asset list skips
// only the packs, and the result is 0 in any case.
int GameLoadPerm() {
  List packs;
  ListInit(&packs);
  ListSetAllocator(&packs, MemAllocSys, MemFree);
  void* text = nullptr;
  int length = 0;
  // The line reader reads up to a terminating zero: the load adds two.
  if (FileAccess_LoadFile("CONFIG", nullptr, "perm_assets.txt", &text, &length, nullptr, nullptr,
                          1) == 0 &&
      text) {
    ListLoadLines(&packs, static_cast<const char*>(text), "##", 0);
    // The text is freed before the list is walked, so the list has to hold its own copies of the
    // lines.
    MMS_Free(text);
    for (ListNode* node = packs.head; node; node = node->next) {
      // The result is not checked, so one bad pack does not keep the following ones from loading.
      ResLoad(nullptr, static_cast<const char*>(node->data), 1);
    }
    ListClear(&packs);
  }
  SoundLoadBank("perm", 1);
  ProgramLoadAll("perm", 1, nullptr);
  return 0;
}

int GameSetupTextCallbacks() {
  localizationInstallCallback("textCallback_GamePlayText", textCallback_GamePlayText);
  localizationInstallCallback("timerTextCallback", timerTextCallback);
  localizationInstallCallback("AtTextCallback", AtTextCallback);
  return 0;
}

// Does nothing and succeeds; its row in kGameInitSteps still shows a label.
int GameSetupCZQGUICallbacks() { return 0; }

static int RedemptionStep() { return RedemptionInit(0, 1, 1, 0, 0); }
static int KeyboardStep() {
  // The settings below are applied whatever the result; only the result of KeyboardInit decides
  // whether the step failed.
  int r = KeyboardInit();
  KeyboardSetNavSwitches(INPUT_SERVICE, INPUT_VOLUME_UP, INPUT_VOLUME_DOWN);
  KeyboardSetKeyScale(0, 1.15f, 1.15f);
  KeyboardSetSounds("spinnerclick", 30.0f, "continue_bttn", 30.0f);
  return r;
}
static int ClearLastEndTimeStep() {
  GameFlowClearLastEndTime();
  return 0;
}

// A row holds the label shown on screen, the step name, the function, the failure message and the
// code GameInit returns. A null label shows nothing. A null message means that the step cannot
// stop the start-up, whatever it returns. The codes differ from row to row, so a code identifies
// its step.
static const GameInitStep kGameInitSteps[] = {
    {"RedemptionInit()", "RedemptionInit", RedemptionStep, "RedemptionInit() failed!\n", -1},
    {"GameStateMachinesInit()", "GameStateMachinesInit", GameStateMachinesInit,
     "GameStateMachinesInit() failed!\n", -2},
    {"GameLoadConf()", "GameLoadConf", GameLoadConf, "GameLoadConf() failed!\n", -3},
    {"GameAtInit()", "GameAtInit", GameAtInit, "AtInit() failed!\n", -4},
    {"GameAddProcs()", "GameAddProcs", GameAddProcs, "GameAddProcs() failed!\n", -6},
    {"GameSetupTextCallbacks()", "GameSetupTextCallbacks", GameSetupTextCallbacks, nullptr, 0},
    {"GameSetupCZQGUICallbacks()", "GameSetupCZQGUICallbacks", GameSetupCZQGUICallbacks, nullptr,
     0},
    {"GameLoadPerm()", "GameLoadPerm", GameLoadPerm, "GameLoadPerm() failed!\n", -9},
    {"VideoTestsInit()", "VideoTestsInit", VideoTestsInit, "VideoTestsInit() failed!\n", -10},
    {"KeyboardInit()", "KeyboardInit", KeyboardStep, "KeyboardInit() failed!\n", -11},
    {nullptr, "GameAudDiagInit", GameAudDiagInit, "GameAudDiagInit() failed!\n", -13},
    {nullptr, "GameResetsDiagInit", GameResetsDiagInit, "GameResetsDiagInit() failed!\n", -14},
    {nullptr, "AdjGame_Init", AdjGame_Init, "AdjGame_Init() failed!\n", -15},
    {nullptr, "GameTest_Init", GameTest_Init, "GameTest_Init() failed!\n", -16},
    {nullptr, "JackpotModeInit", JackpotModeInit, "JackpotModeInit() failed!\n", -17},
    {nullptr, "GameFlowClearLastEndTime", ClearLastEndTimeStep, nullptr, 0},
    {"Player Cost Init", "PlayerCost_Init", PlayerCost_Init, "PlayerCost_Init() failed!\n", -23},
};

const GameInitStep* GameInitSteps(int* count) {
  if (count) *count = static_cast<int>(sizeof kGameInitSteps / sizeof kGameInitSteps[0]);
  return kGameInitSteps;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
int GameInit() {
  SysSetPeriodicReboot(1209600);
  for (const GameInitStep& step : kGameInitSteps) {
    // Shown before the call, so the screen names the step that is in progress.
    if (step.label) StepShowLabel(step.label);
    int r = StepCall(step.name, step.fn);
    // Only a negative result counts as failure; positive ones pass. A failure skips the remaining
    // steps and the telemetry items below, but AppInit still runs its own later steps.
    if (step.message && r < 0) {
      // The message serves as the format string itself, so a text in the table must not contain a
      // percent sign.
      GameLog(step.message);
      return step.code;
    }
  }
  Telemetry_EnableItem("SysUptime");
  Telemetry_EnableItem("VioConnection");
  Telemetry_EnableItem("VioDisconnects");
  Telemetry_EnableItem("VioLastDisconnect");
  return 0;
}
#pragma GCC diagnostic pop

// ---- Inputs and operator buttons ---------------------------------------------------------------

// Device input -> game input, added in this order (io/inputids.h). The third coin switch feeds
// coin slot 3; the external switches and the start, test and service buttons also select.
static const AppInputMapping kInputMappings[] = {
    {IO_IN_START0, INPUT_START0},
    {IO_IN_START0, INPUT_NAV_SELECT},
    {IO_IN_START1, INPUT_START1},
    {IO_IN_START1, INPUT_NAV_SELECT},
    {IO_IN_TEST, INPUT_TEST},
    {IO_IN_TEST, INPUT_NAV_SELECT},
    {IO_IN_SERVICE, INPUT_SERVICE},
    {IO_IN_SERVICE, INPUT_NAV_BACK},
    {IO_IN_VOLUME_UP, INPUT_VOLUME_UP},
    {IO_IN_VOLUME_UP, INPUT_NAV_UP},
    {IO_IN_VOLUME_DOWN, INPUT_VOLUME_DOWN},
    {IO_IN_VOLUME_DOWN, INPUT_NAV_DOWN},
    {IO_IN_COIN0, INPUT_COIN0},
    {IO_IN_COIN1, INPUT_COIN1},
    {IO_IN_COIN2, INPUT_COIN3},
    {IO_IN_SWITCH14, INPUT_EXT_SWITCH0},
    {IO_IN_SWITCH13, INPUT_EXT_SWITCH1},
    {IO_IN_SWITCH17, INPUT_EXT_SWITCH2},
    {IO_IN_SWITCH12, INPUT_EXT_SWITCH3},
    {IO_IN_SWITCH15, INPUT_EXT_SWITCH4},
    {IO_IN_SWITCH16, INPUT_EXT_SWITCH5},
    {IO_IN_SWITCH14, INPUT_NAV_SELECT},
    {IO_IN_SWITCH13, INPUT_NAV_SELECT},
    {IO_IN_SWITCH17, INPUT_NAV_SELECT},
    {IO_IN_SWITCH12, INPUT_NAV_SELECT},
    {IO_IN_SWITCH15, INPUT_NAV_SELECT},
    {IO_IN_SWITCH16, INPUT_NAV_SELECT},
};

const AppInputMapping* AppInputMappings(int* count) {
  if (count) *count = static_cast<int>(sizeof kInputMappings / sizeof kInputMappings[0]);
  return kInputMappings;
}

int GameSetupInputs() {
  // A device input may appear in several rows and then feeds each of its targets: the start button
  // is both a start and a menu select.
  for (const AppInputMapping& m : kInputMappings) InputMapAdd(m.source, m.target);
  // The volume buttons also ask for held events, which their auto-repeat needs. The others take
  // only the press, so holding a coin switch does not reach CoinDropHandler again.
  static const struct {
    int input;
    uint32_t mask;
    InputHandlerFn handler;
  } kHandlers[] = {
      {INPUT_TEST, INPUT_EVENT_PRESSED, GameTestButtonHandler},
      {INPUT_VOLUME_UP, INPUT_EVENT_PRESSED | INPUT_EVENT_HELD, GameVolumeUpHandler},
      {INPUT_VOLUME_DOWN, INPUT_EVENT_PRESSED | INPUT_EVENT_HELD, GameVolumeDownHandler},
      {INPUT_SERVICE, INPUT_EVENT_PRESSED, CoinDropHandler},
      {INPUT_COIN0, INPUT_EVENT_PRESSED, CoinDropHandler},
      {INPUT_COIN1, INPUT_EVENT_PRESSED, CoinDropHandler},
      {INPUT_COIN3, INPUT_EVENT_PRESSED, CoinDropHandler},
  };
  for (const auto& h : kHandlers) InputAddHandler(h.input, 1, h.mask, 1, 0, h.handler);
  return 0;
}

// Zero and negative answers of ProcIsRunning both count as idle.
int GameFlowIsIdle() { return ProcIsRunning("GameFlowProc") > 0 ? 0 : 1; }

// Turns the focus pointer into the yes or no that the service table expects.
static int KeyboardHasFocus() { return KeyboardGetFocus() != nullptr; }

// The entries are matched by position, so their order has to follow AppButtonServices. Swapping
// two of the same type, such as Adj_GetMax and Adj_GetMin, would still compile.
static const AppButtonServices kButtonServices = {
    DiagProcRunning, VideoTestsRunning, JackpotModeProcRunning, KeyboardHasFocus, GConHasInput,
    ProcIsRunning,   Adj_GetInt,        Adj_GetIncrement,       Adj_GetMax,       Adj_GetMin,
    Adj_SetInt,      Adj_Save,          SoundSetMasterVolume,   TriggerFire,      TriggerRemove,
    DiagStart,
};
// A writable copy that the button handlers call through. A caller of AppGetButtonServices can
// replace single entries, and AppButtonServicesDefault restores them all.
static AppButtonServices gButtons = kButtonServices;

AppButtonServices* AppGetButtonServices() { return &gButtons; }
void AppButtonServicesDefault() { gButtons = kButtonServices; }

// The operator buttons do nothing while a menu, a test, the jackpot mode, the on-screen keyboard
// or the console has the input.
static bool ButtonsBlocked() {
  return gButtons.diagProcRunning() || gButtons.videoTestsRunning() ||
         gButtons.jackpotModeProcRunning() || gButtons.keyboardHasFocus() ||
         gButtons.consoleHasInput();
}

// Auto-repeat of a held button: a step at the press, then at 250, 750, 1250 ms ... of holding.
static bool RepeatStep(uint32_t event, const InputButton* button, uint32_t* counter) {
  // A new press restarts the count, so each hold repeats from its beginning.
  if (event == INPUT_EVENT_PRESSED) {
    *counter = 0;
    return true;
  }
  if (event == INPUT_EVENT_HELD && button) {
    // Held for 250 ms, q is 1 and above 0: a step, and the counter becomes 2. At 500 ms q is 2 and
    // nothing happens; at 750 ms q is 3, which steps again. Steps missed by a late call are not
    // made up, because the counter jumps to q + 1.
    uint32_t q = button->heldMs / 250;
    if (q <= *counter) return false;
    *counter = q + 1;
    return true;
  }
  return false;
}

// Changes the attract volume while AtProc runs and the game volume otherwise, then saves it and
// applies it at once.
static int VolumeStep(int direction) {
  const AppButtonServices& b = gButtons;
  const bool attract = b.procIsRunning("AtProc") > 0;
  const char* name = attract ? "attractVolume" : "gameVolume";
  const char* kill = attract ? "KILL_ATTVOLADJ" : "KILL_GAMEVOLADJ";
  const char* adjust = attract ? "ADJUST_ATTRACT_VOLUME" : "ADJUST_GAME_VOLUME";
  // Each trigger is fired and removed straight away, so it is a pulse and the next step can fire
  // it again. Both pulses come before the limit check, so they are sent even when the volume can
  // go no further.
  b.triggerFire(0, kill);
  b.triggerRemove(0, kill);
  b.triggerFire(0, adjust);
  b.triggerRemove(0, adjust);
  int value = b.adjGetInt("sound", name) + direction * b.adjGetIncrement("sound", name);
  // A step that would pass the limit is refused, not shortened: at 28 with an increment of 5 and a
  // maximum of 30, the volume stays at 28 and nothing is saved.
  if (direction > 0 && b.adjGetMax("sound", name) < value) return -1;
  if (direction < 0 && b.adjGetMin("sound", name) > value) return -1;
  b.adjSetInt("sound", name, value);
  b.adjSave("sound", name);
  b.setMasterVolume(static_cast<float>(value));
  return 0;
}

int GameVolumeUpHandler(int, uint32_t event, InputAxis*, InputButton* button, intptr_t) {
  // Each volume handler has its own counter, so holding one button does not disturb the repeat of
  // the other.
  static uint32_t repeat;
  if (ButtonsBlocked()) return 0;
  if (!RepeatStep(event, button, &repeat)) return 0;
  return VolumeStep(1);
}

int GameVolumeDownHandler(int, uint32_t event, InputAxis*, InputButton* button, intptr_t) {
  static uint32_t repeat;
  // While the buttons are blocked the counter is not touched either, because this test comes
  // before RepeatStep.
  if (ButtonsBlocked()) return 0;
  if (!RepeatStep(event, button, &repeat)) return 0;
  return VolumeStep(-1);
}

int GameTestButtonHandler(int, uint32_t event, InputAxis*, InputButton*, intptr_t) {
  // Being blocked while a menu runs also keeps a second press from starting the menu again.
  if (ButtonsBlocked() || event != INPUT_EVENT_PRESSED) return 0;
  gButtons.diagStart("DiagMenuMain");
  return 0;
}

int GameDiagEnterHook() {
  CabLightsOff();
  return 0;
}

// Chooses what runs after the operator menu: a video test, the jackpot mode, or AtProc for any
// other selection. The result is that of ProcStart, cut down to an int.
int GameDiagExitHook(int selection) {
  // The world and the clocks are reset first, so that the process started below begins after the
  // reset and is not caught by it.
  FrameResetWorld(1);
  FrameRestartClocks();
  switch (selection) {
    case 1:
      // Set before the process starts, so that the flag is in place when the test first runs.
      VideoTestSetReturnToDiag(1);
      return static_cast<int>(ProcStart("DisplayCalibrationScreenProc", nullptr));
    case 2:
      VideoTestSetReturnToDiag(1);
      return static_cast<int>(ProcStart("SolidColorTestProc", nullptr));
    case 4:
      GameSetJackpotModeFlag(1);
      return static_cast<int>(ProcStart("JackpotModeProc", nullptr));
    default: {
      // Static, so the address given to the process stays valid after this hook has returned.
      static const int32_t kNoParams = 0;
      return static_cast<int>(ProcStart("AtProc", &kNoParams));
    }
  }
}
