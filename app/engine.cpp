/*
 * Brings the engine up and takes it down by walking constant tables of steps, calling each through
 * StepCall. EngineStartup works through the long table, logging a failed step and going on unless
 * there is no window; EngineStartupLate runs the resets and connects the card reader;
 * EngineShutdown walks a table of its own. Small static adapters give differing functions the one
 * signature the tables need. Steps hand findings to later ones through file-level state, because
 * the user folder and the game files are checked before the means to show or store the outcome are
 * up. The locale index must be set before EngineStartup.
 */
#include "app/engine.h"

#include <GL/glew.h>
#include <SDL/SDL.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/fileaccess.h"
#include "core/filelookup.h"
#include "core/fileutil.h"
#include "app/display.h"
#include "app/frame.h"
#include "core/gamelog.h"
#include "app/gcon.h"
#include "core/list.h"
#include "core/lookup.h"
#include "core/mempool.h"
#include "core/alloc.h"
#include "core/proc.h"
#include "core/savequeue.h"
#include "stores/audit.h"
#include "datatypes/recordfile.h"
#include "app/signals.h"
#include "core/strcopy.h"
#include "stores/sys.h"
#include "core/thread.h"
#include "core/trigger.h"
#include "core/workerbee.h"
#include "datatypes/programlist.h"
#include "datatypes/programs.h"
#include "datatypes/rtdtcore.h"
#include "effects/comicoutline.h"
#include "effects/postfx.h"
#include "effects/stereo3d.h"
#include "effects/tonemap.h"
#include "effects/water.h"
#include "effects/wind.h"
#include "io/cardreader.h"
#include "io/devboard.h"
#include "io/inputinit.h"
#include "io/inputloop.h"
#include "io/usbreset.h"
#include "media/image.h"
#include "media/oggplayer.h"
#include "media/webcam.h"
#include "media/sound.h"
#include "ui/menu.h"
#include "objects/animcoll.h"
#include "objects/obj.h"
#include "objects/nbload.h"
#include "objects/hitfx.h"
#include "objects/physics3d.h"
#include "objects/phys2d.h"
#include "objects/scenemgr.h"
#include "objects/res.h"
#include "objects/respack.h"
#include "stores/adjust.h"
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
#include "operator/videotests.h"
#include "operator/filetest.h"
#include "operator/infopages.h"
#include "operator/currency.h"
#include "operator/cashbox.h"
#include "render/dbgtext.h"
#include "render/camera.h"
#include "render/meshdraw.h"
#include "render/terrain.h"
#include "render/video.h"
#include "render/window.h"
#include "ui/font.h"
#include "ui/localization.h"
#include "ui/czqguistore.h"
#include "ui/profanity.h"

static const int kSaveWaitMs = 10000;  // how long shutdown waits for the queued saves

// Taken on entry to EngineStartup, before its first step; 0 until then, and taken anew when the
// start-up runs again.
static time_t gEngineStartTime;
// Read by the banner and by localizationInit, so a caller sets it before EngineStartup; nothing
// here reloads the texts on a later change.
static unsigned char gLocaleIndex;
static char gOfflineRebootPath[FILEACCESS_PATH_MAX] = "/tmp/offline_reboot.txt";

// The start-up file test's outcome, reported into the audit "stat_f" after the audits load.
static int gFileTestRan;
// The result of the file test. Only a value above 0 is logged and written to the audit; 0 or a
// negative one leaves no record.
static int gFileTestFailed;
static char gFileTestReport[1024];

// Filled by position, so the order must follow the members of EngineServices. The steps call
// through gServices, which lets tests swap the file test, the audit access, the fault screen or
// the stop request.
static const EngineServices kDefaultServices = {FileTestStartup, Aud_GetRecord, Aud_SaveSecure,
                                                FileTestShowFault, SignalStopRequested};
static EngineServices gServices = kDefaultServices;

// The live table, not a copy: a member written through it takes effect at the next call a step
// makes.
EngineServices* EngineGetServices() { return &gServices; }
void EngineServicesDefault() { gServices = kDefaultServices; }

time_t SysGetEngineStartTime() { return gEngineStartTime; }
void EngineSetLocaleIndex(unsigned char index) { gLocaleIndex = index; }

// The path is copied, cut to the buffer's size if need be, so the caller's string need not outlive
// the call.
void EngineSetOfflineRebootPath(const char* path) {
  StrCopyN(gOfflineRebootPath, path ? path : "", sizeof gOfflineRebootPath);
}

// The switch file lies in a folder anybody may write to, so only a file that root owns and
// nobody else may change is trusted.
int EngineFileTestSwitchedOff() {
  // The read takes at most 127 of the 128 bytes, so the terminator put at line[n] stays inside the
  // array.
  char line[128] = "";
  // O_NOFOLLOW makes open fail when the last part of the path is a symbolic link. That ends like a
  // missing file: the test is not switched off.
  int fd = open(gOfflineRebootPath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  // Checked on the open descriptor, so the facts belong to the very file that is read, even if the
  // path is replaced meanwhile. A root-owned regular file with mode 0644 passes; with 0664 it does
  // not, because the group may write.
  bool trusted = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 &&
                 (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  ssize_t n = read(fd, line, sizeof line - 1);
  close(fd);
  if (n <= 0) return 0;
  line[n] = '\0';
  const char* p = line;
  while (*p == ' ' || *p == '\t') ++p;
  // One character decides after leading blanks: " 1" and "10" both ask for the switch, "0" or a
  // leading newline does not. Looking at it before the owner keeps the log line below for files
  // that would have had an effect.
  if (*p != '1') return 0;
  if (!trusted) {
    GameLog("%s ignored: it must be owned by root and writable by nobody else\n",
            gOfflineRebootPath);
    return 0;
  }
  return 1;
}

// ---- Steps that are more than one call -------------------------------------------------------

static int EarlyStep() { return xSysEarlyInit(); }

// The user folder: held by this process (its lock file stays open for the life of the process),
// and whether a new file can be made in it (0, else the error number).
static int gUserLock = -1;
// Kept from UserDirStep, which runs before there is a window, for UserDirFaultStep to show on the
// boot screen.
static int gUserWriteError;
static char gUserFolder[FILEACCESS_PATH_MAX];

// A line for the operator at once on standard error (the game log may be what cannot be
// written), and in the game log.
static void Report(const char* line) {
  fputs(line, stderr);
  GameLog("%s", line);
}

// The order is: create the folder, take its lock, then try a write, so a start-up that finds the
// install in use leaves before the write check. That is the one case with a non-zero result. A
// folder that cannot be written is reported and remembered, and the start-up goes on.
static int UserDirStep() {
  gUserWriteError = 0;
  // Without a USER_DIR path the lock and the write check are both left out, and gUserWriteError
  // stays 0, so no fault is shown later.
  if (FileAccess_GetFolder("USER_DIR", gUserFolder, sizeof gUserFolder) != 0) return 0;
  // The top of every save path: durable before the first save counts.
  DirCreateDurable(gUserFolder);
  // One game an install: a second one would share the saved books and the game log. (A start-up
  // run again in one process, as tests do, takes the lock afresh.)
  EngineReleaseUserFolder();
  {
    // The 16 extra bytes have room for "/game.lock" and its terminator, 11 bytes, even after a
    // folder path of full length.
    char lock[FILEACCESS_PATH_MAX + 16];
    snprintf(lock, sizeof lock, "%s/game.lock", gUserFolder);
    // A value of 0 or less leaves the process number out of the message.
    int holder = 0;
    const int fd = FileLockHold(lock, &holder);
    if (fd == FILE_LOCK_HELD) {
      char line[FILEACCESS_PATH_MAX + 160];
      char who[32] = "";
      if (holder > 0) snprintf(who, sizeof who, " (process %d)", holder);
      snprintf(line, sizeof line,
               "EngineStartup(): another game%s runs on this install and holds its user folder "
               "'%s': this one does not start\n",
               who, gUserFolder);
      Report(line);
      return ENGINE_STARTUP_IN_USE;
    }
    gUserLock = fd;  // none when the lock file cannot be made: then nothing can be saved either
  }
  gUserWriteError = DirCheckWritable(gUserFolder);
  if (gUserWriteError != 0) {
    char line[FILEACCESS_PATH_MAX + 200];
    snprintf(line, sizeof line,
             "EngineStartup(): the user folder '%s' cannot be written (%s): the game log, the "
             "adjustments, the audits and the credit are not saved\n",
             gUserFolder, strerror(gUserWriteError));
    Report(line);
  }
  return 0;
}

// Closing the descriptor gives the lock up. The -1 makes a second call do nothing, which
// UserDirStep relies on: it calls this before it takes the lock, also on the first start-up, when
// none is held.
void EngineReleaseUserFolder() {
  if (gUserLock >= 0) close(gUserLock);
  gUserLock = -1;
}

// Before anything reads a folder the program saves into, what unfinished saves left goes.
static int StaleTempsStep() {
  // Runs after UserDirStep, which ends the start-up when another game holds the folder, so the
  // half-written files of a running game are not removed.
  FileAccess_RemoveAllStaleTemps("EngineStartup()");
  return 0;
}

// Without its data folder the game cannot run: the boot screen says so until the program is
// asked to end.
static int DataFolderStep() {
  // The first root in the list is taken as the data folder. With no list, an empty one or a null
  // entry there is nothing to check, and the start-up goes on.
  List* roots = FileAccess_GetRootList();
  const char* data = roots && roots->head ? static_cast<const char*>(roots->head->data) : nullptr;
  if (!data || DirExists(data)) return 0;
  char line[FILEACCESS_PATH_MAX + 96];
  snprintf(line, sizeof line,
           "EngineStartup(): the data folder '%s' is missing: the game cannot start\n", data);
  Report(line);
  char screen[FILEACCESS_PATH_MAX + 160];
  snprintf(screen, sizeof screen,
           "Data Folder Missing!\n%s\nThe game cannot start.\n"
           "Please Restore Game Using Factory Restore DVDs.",
           data);
  // The label is put up again about ten times a second until a stop is requested. The table does
  // not test the -1 that follows; EngineStartup ends because it asks stopRequested itself right
  // after the step, and returns ENGINE_STARTUP_STOPPED.
  while (!gServices.stopRequested()) {
    StepShowLabel(screen);
    SleepMs(100);
  }
  return -1;
}

// A user folder that cannot be written is shown on the boot screen, as file-test failures are.
static int UserDirFaultStep() {
  // Relies on UserDirStep having run earlier in the same start-up, as both the error number and
  // the folder name come from there.
  if (gUserWriteError == 0) return 0;
  char screen[FILEACCESS_PATH_MAX + 200];
  snprintf(screen, sizeof screen,
           "User Folder Cannot Be Written!\n%s (%s)\n"
           "The game log, adjustments, audits and credit are not saved.",
           gUserFolder, strerror(gUserWriteError));
  gServices.showFault(screen);
  return 0;
}

static int VersionStep() {
  VersionTextLoad();
  return 0;
}

// The banner hands the text to %s, which must not get a null pointer, so a key without a text
// prints as "Unavailable".
static const char* InfoText(const char* key) {
  const char* text = SystemInfoGet(key);
  return text ? text : "Unavailable";
}

// Needs SystemInfoInit to have run, since the name and version come from SystemInfoGet. The build
// stamp is fixed text, so building again does not change it.
static int BannerStep() {
  static const char kRule[] =
      "-------------------------------------------------------------------------------";
  GameLog("%s\n", kRule);
  GameLog("Welcome to %s v%s (%d)\n", InfoText("SysInfoGameFullName"), InfoText("SysInfoGameVer"),
          gLocaleIndex);
  GameLog("Build: %s %s\n", "May 15 2020", "11:07:46");
  struct tm now;
  DateNow(&now, 0);
  char text[128];
  DateFormat(&now, text, sizeof text, "%B %d %Y %H:%M:%S");
  GameLog("Current time: %s\n", text);
  GameLog("%s\n", kRule);
  return 0;
}

// SDL's video start, with a connection of the step's own held to the display meanwhile (see
// app/display.h); a failure logs SDL's own text before the step's line.
static int SdlStep() {
  // Null when SDL is not to use X or the display did not answer in time; SDL_Init is tried all the
  // same, and DisplayRelease accepts null.
  void* held = DisplayHold();
  // SDL_INIT_NOPARACHUTE keeps SDL from installing its own handlers for fatal signals.
  const int rc = SDL_Init(SDL_INIT_NOPARACHUTE | SDL_INIT_VIDEO);
  if (rc != 0) GameLog("SDL_Init(): %s\n", SDL_GetError());
  DisplayRelease(held);
  return rc;
}

static int ImageAllocatorStep() {
  // The three functions belong together: a block allocated by the first is resized and freed by
  // the others, so replacing one means replacing the set.
  ImgSetCodecAllocators(IMG_FILE_PNG, MemAllocImage, MMS_Realloc, MemFree);
  return 0;
}

static int LocalizationStep() { return localizationInit(gLocaleIndex); }

// Clears the earlier outcome first, so a start-up that skips the test reports nothing left from a
// previous one. The findings wait in these variables because Aud_Init comes several rows later;
// FileTestReportStep then stores them.
static int FileTestStep() {
  gFileTestRan = 0;
  gFileTestFailed = 0;
  gFileTestReport[0] = '\0';
  if (EngineFileTestSwitchedOff()) return 0;
  gFileTestRan = 1;
  // The test is told one byte less than the buffer holds, and the last byte is set to 0
  // afterwards, so the report is terminated even when the test fills all 1023 bytes it was given.
  gFileTestFailed = gServices.fileTestRun(gFileTestReport, sizeof gFileTestReport - 1);
  gFileTestReport[sizeof gFileTestReport - 1] = '\0';
  if (gFileTestFailed > 0) {
    GameLog("FileTest Reported %d errd files at startup!\n", gFileTestFailed);
  }
  return 0;
}

// Must stay after Aud_Init in the table, as it needs the audit records. A test that was skipped or
// found nothing leaves the earlier record as it is.
static int FileTestReportStep() {
  if (!gFileTestRan || gFileTestFailed <= 0) return 0;
  // The record is changed in place and then saved by name. Without such a record nothing is stored
  // and the start-up goes on. The report is cut to the size of the record's own text field.
  FileTestFailAudit* record = static_cast<FileTestFailAudit*>(gServices.audGetRecord("stat_f"));
  if (!record) return 0;
  record->code = FILETEST_FAIL_CODE;
  record->time = static_cast<int32_t>(TimeNowSec());
  StrCopyN(record->text, gFileTestReport, sizeof record->text);
  gServices.audSaveSecure("stat_f");
  return 0;
}

// The times around czqgui_Init go to standard output, not to the game log, and the result passed
// on is that of czqgui_Init.
static int CzqguiStep() {
  printf("Czqgui start %llu\n", static_cast<unsigned long long>(SysClockMs()));
  int r = czqgui_Init();
  printf("Czqgui end %llu\n", static_cast<unsigned long long>(SysClockMs()));
  return r;
}

static int ProcInitStep() { return ProcInit(); }
// A build without cabinet hardware is a development run: the simulated VIO board is plugged in
// before the input layer starts and is worked from the keyboard.
int EngineDevRun() { return strcmp(ZQ_USB_BACKEND, "simulated") == 0; }
static int WorkerBeeInitStep() { return WorkerBee_Init(); }
// The FreeType font steps run for the languages drawn through FreeType.
static int FreeTypeEnabled() { return gFreeTypeText; }

// Short names for the table rows, undefined right after the table so that they cannot clash with
// anything further down.
#define NEG STEP_TEST_NEGATIVE
#define NONE STEP_TEST_NONE
#define AFTER STEP_LOCKUP_AFTER
#define NO STEP_LOCKUP_NONE

// Columns: name, boot-screen label, function, failure test, log message, place of the lockup
// entry, condition. Later rows lean on earlier ones: VidInit comes before DataFolder, which shows
// its fault on the boot screen, and Aud_Init stands between FileTest and FileTestReport. A
// condition is asked when its row comes up, so the FreeType rows see gFreeTypeText as the language
// steps left it. A row with a failure test needs a message, since EngineStartup passes it straight
// to GameLog as the format.
static const StartupStep kStartupSteps[] = {
    {"xSysEarlyInit", nullptr, EarlyStep, NONE, nullptr, NO, nullptr},
    {"UserDir", nullptr, UserDirStep, NONE, nullptr, NO, nullptr},
    {"RemoveStaleTemps", nullptr, StaleTempsStep, NONE, nullptr, NO, nullptr},
    {"SysInit", nullptr, SysInit, NEG, "SysInit() FAILED!\n", NO, nullptr},
    {"VecInit", nullptr, VecInit, NEG, "VecInit() FAILED!\n", NO, nullptr},
    {"SystemInfoInit", nullptr, SystemInfoInit, NEG, "SystemInfoInit() FAILED!\n", NO, nullptr},
    {"VersionTextLoad", nullptr, VersionStep, NONE, nullptr, NO, nullptr},
    {"Banner", nullptr, BannerStep, NONE, nullptr, NO, nullptr},
    {"SDL_Init", nullptr, SdlStep, NEG, "SDL_Init( SDL_INIT_NOPARACHUTE|SDL_INIT_VIDEO ) FAILED!\n",
     AFTER, nullptr},
    {"WndInit", nullptr, WndInit, NEG, "WndInit() FAILED!\n", NO, nullptr},
    {"VidInit", nullptr, VidInit, NEG, "VidInit() encountered errors!\n", NO, nullptr},
    {"DataFolder", nullptr, DataFolderStep, NONE, nullptr, NO, nullptr},
    {"ImgSetCodecAllocators", nullptr, ImageAllocatorStep, NONE, nullptr, NO, nullptr},
    {"DevBoardStart", nullptr, DevBoardStart, NEG, "DevBoardStart() FAILED!\n", NO, EngineDevRun},
    {"InputInit", "InputInit()", InputInit, NEG, "InputInit() encountered errors!\n", AFTER,
     nullptr},
    {"InputInit_Vio2", nullptr, InputInit_Vio2, NEG, "InputInit_Vio2() encountered errors!\n",
     AFTER, nullptr},
    {"CoreRTDT_Init", "CoreRTDT_Init()", CoreRTDT_Init, NEG, "CoreRTDT_Init() FAILED!\n", AFTER,
     nullptr},
    {"SysUsbReset_Init", "SysUsbReset_Init()", SysUsbReset_Init, NEG,
     "SysUsbReset_Init() FAILED!\n", NO, nullptr},
    {"localizationInit", "localizationInit()", LocalizationStep, NEG,
     "localizationInit() failed!\n", NO, nullptr},
    {"FileTest", nullptr, FileTestStep, NONE, nullptr, NO, nullptr},
    {"UserDirFault", nullptr, UserDirFaultStep, NONE, nullptr, NO, nullptr},
    {"Profanity_Init", nullptr, Profanity_Init, NEG, "Profanity_Init() failed!\n", NO, nullptr},
    {"Adj_Init", "Adj_Init()", Adj_Init, NEG, "AdjInit() FAILED!\n", AFTER, nullptr},
    {"localizationInitLanguages", "Language Init", localizationInitLanguages, NEG,
     "localizationInitLanguages() FAILED! Defaulting to English.\n", NO, nullptr},
    {"FontInit_ft", nullptr, FontInit_ft, NEG, "FontInit_ft() failed!\n", NO, FreeTypeEnabled},
    {"FontLoadAllFTFonts", nullptr, FontLoadAllFTFonts, NEG, "FontLoadAllFTFonts() failed!\n", NO,
     FreeTypeEnabled},
    {"FontLoadFTFontMatcher", nullptr, FontLoadFTFontMatcher, NEG,
     "FontLoadFTFontMatcher() failed!\n", NO, FreeTypeEnabled},
    {"Aud_Init", "Aud_Init()", Aud_Init, NEG, "AudInit() FAILED!\n", AFTER, nullptr},
    {"FileTestReport", nullptr, FileTestReportStep, NONE, nullptr, NO, nullptr},
    {"ProcInit", "ProcInit()", ProcInitStep, NEG, "ProcInit() FAILED!\n", NO, nullptr},
    {"czqgui_Init", "czqgui_Init()", CzqguiStep, NEG, "czqgui_Init() FAILED!\n", AFTER, nullptr},
    {"MenuInit", "MenuInit()", MenuInit, NEG, "MenuInit() FAILED!\n", STEP_LOCKUP_BEFORE, nullptr},
    {"DiagInit", "DiagInit()", DiagInit, NEG, "DiagInit() FAILED!\n", NO, nullptr},
    {"AdjDiagInit", "AdjDiagInit()", AdjDiagInit, NEG, "AdjDiagInit() FAILED!\n", NO, nullptr},
    {"AudDiagInit", "AudDiagInit()", AudDiagInit, NEG, "AudDiagInit() FAILED!\n", NO, nullptr},
    {"ResetsDiagInit", "ResetsDiagInit()", ResetsDiagInit, NEG, "ResetsDiagInit() FAILED!\n", NO,
     nullptr},
    {"SystemInfoDiagInit", "SystemInfoDiagInit()", SystemInfoDiagInit, NEG,
     "SystemInfoDiagInit() FAILED!\n", NO, nullptr},
    {"SystemTestsDiagInit", "SystemTestsDiagInit()", SystemTestsDiagInit, NEG,
     "SystemTestsDiagInit() FAILED!\n", NO, nullptr},
    {"UtilitiesDiagInit", "UtilitiesDiagInit()", UtilitiesDiagInit, NEG,
     "UtilitiesDiagInit() FAILED!\n", NO, nullptr},
    {"FileTestInit", "FileTestInit()", FileTestInit, NEG, "FileTestInit() FAILED!\n", NO, nullptr},
    {"Telemetry_Init", "TelemetryInit()", Telemetry_Init, NEG, "Telemetry_Init() FAILED!\n", NO,
     nullptr},
    {"Currency_Init", "Currency_Init()", Currency_Init, NEG, "Currency_Init() FAILED!\n", NO,
     nullptr},
    {"CashBox_Init", "CashBox_Init()", CashBox_Init, NEG, "CashBox_Init() FAILED!\n", NO, nullptr},
    {"CardReaderInit", "Card_Init()", CardReaderInit, NEG, "CardReaderInit() FAILED!\n", NO,
     CardReaderIsEnabled},
    {"SoundInit", "SoundInit()", SoundInit, NEG, "SoundInit() FAILED!\n", NO, nullptr},
    {"ResInit", "ResInit()", ResInit, NEG, "ResInit() FAILED!\n", NO, nullptr},
    {"ObjInit", "ObjInit()", ObjInit, NEG, "ObjInit() FAILED!\n", NO, nullptr},
    {"TriggersInit", "TriggersInit()", TriggersInit, NEG,
     "TriggersInit() FAILED! (error code: %i)\n", AFTER, nullptr},
    {"NBLoadInit", "NBLoadInit()", NBLoadInit, NEG, "NBLoadInit() FAILED!\n", NO, nullptr},
    {"FontInit", "FontInit()", FontInit, NEG, "FontInit() FAILED!\n", NO, nullptr},
    {"Physics2D_Init", "Physics2D_Init()", Physics2D_Init, STEP_TEST_NONZERO,
     "Physics2D_Init() FAILED!\n", NO, nullptr},
    {"Physics3D_Init", "Physics3D_Init()", Physics3D_Init, STEP_TEST_BELOW_MINUS1,
     "Physics3D_Init() FAILED!\n", NO, nullptr},
    {"PostFxInit", "PostFxInit()", PostFxInit, NEG, "PostFxInit() FAILED!\n", AFTER, nullptr},
    {"ToneMappingInit", "ToneMappingInit()", ToneMappingInit, NEG, "ToneMappingInit() FAILED!\n",
     NO, nullptr},
    {"Stereo3dInit", "Stereo3dInit()", Stereo3dInit, NEG, "Stereo3dInit() FAILED!\n", NO, nullptr},
    {"VidFogInit", "FogInit()", VidFogInit, NEG, "VidFogInit() FAILED!\n", NO, nullptr},
    {"GConInit", "GConInit()", GConInit, NEG, "GConInit() FAILED!\n", NO, nullptr},
    {"EnvironAnimInit", "EnvironAnimInit()", EnvironAnimInit, STEP_TEST_BELOW_MINUS1,
     "EnvironAnimInit() FAILED!\n", NO, nullptr},
    {"WaterInit", "WaterInit()", WaterInit, NEG, "WaterInit() FAILED!\n", NO, nullptr},
    {"ComicOutline_Init", "ComicOutline_Init()", ComicOutline_Init, NEG,
     "ComicOutline_Init() FAILED!\n", NO, nullptr},
    {"FurInit", "FurInit()", FurInit, NEG, "FurInit() FAILED!\n", NO, nullptr},
    {"AnimInit", "AnimInit()", AnimInit, NEG, "AnimInit() FAILED!\n", NO, nullptr},
    {"ProgramsInit", "ProgramsInit()", ProgramsInit, NEG, "ProgramsInit() FAILED!\n", NO, nullptr},
    {"HitFX_Init", "HitFX_Init()", HitFX_Init, NEG, "HitFX_Init() FAILED!\n", NO, nullptr},
    {"CamInit", "CamInit()", CamInit, NEG, "CamInit() FAILED!\n", NO, nullptr},
    {"SceneManagerInit", "SceneManagerInit()", SceneManagerInit, NEG,
     "SceneManagerInit() FAILED!\n", AFTER, nullptr},
    {"WorkerBee_Init", "WorkerBee_Init()", WorkerBeeInitStep, NEG, "WorkerBee_Init() FAILED!\n", NO,
     nullptr},
    {"TerrainInit", "TerrainInit()", TerrainInit, NEG, "TerrainInit() FAILED!\n", NO, nullptr},
};

#undef NEG
#undef NONE
#undef AFTER
#undef NO

// Gives the table itself, not a copy, so the pointer stays good for the whole run. A null count is
// allowed.
const StartupStep* EngineStartupSteps(int* count) {
  if (count) *count = static_cast<int>(sizeof kStartupSteps / sizeof kStartupSteps[0]);
  return kStartupSteps;
}

// One result can pass one test and fail another: -1 fails NEGATIVE and NONZERO but passes
// BELOW_MINUS1, which fails from -2 down, and 1 fails NONZERO alone. STEP_TEST_NONE lands in the
// default and never fails.
static bool StepFailed(int test, int result) {
  switch (test) {
    case STEP_TEST_NEGATIVE: return result < 0;
    case STEP_TEST_NONZERO: return result != 0;
    case STEP_TEST_BELOW_MINUS1: return result < -1;
    default: return false;
  }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
// A failed step is remembered as -1 in the final result while the next ones still run. Three
// things end the loop early: the install in use, no window from VidInit, and a stop request. Each
// returns its own code, so the caller can tell that later steps did not run.
int EngineStartup() {
  gEngineStartTime = TimeNowSec();
  int result = 0;
  for (const StartupStep& step : kStartupSteps) {
    // A step skipped here is neither shown nor called, and the stop request is not asked for
    // either; it is noticed after the next step that runs.
    if (step.enabled && !step.enabled()) continue;
    if (step.label) StepShowLabel(step.label);
    int r = StepCall(step.name, step.fn);
    // Compared ahead of the failure test because the UserDir row has STEP_TEST_NONE, under which
    // its result would be ignored. Comparing the function too keeps an equal number from another
    // step from being taken for this code.
    if (step.fn == UserDirStep && r == ENGINE_STARTUP_IN_USE) return r;
    if (StepFailed(step.test, r)) {
      // MenuInit is the one row that puts the lockup entry ahead of its message; the others put it
      // after or have none.
      if (step.lockup == STEP_LOCKUP_BEFORE) GameLogLockup(-1);
      GameLog(step.message, result);
      if (step.lockup == STEP_LOCKUP_AFTER) GameLogLockup(-1);
      result = -1;
      // The one failed test that ends the start-up: the return below replaces the general -1. The
      // step's own message has been logged by now.
      if (step.fn == VidInit) {
        GameLog("EngineStartup(): no window: start-up stops here\n");
        return ENGINE_STARTUP_NO_WINDOW;
      }
    }
    // Asked between steps, so a step under way is not interrupted. It comes after the failure
    // handling, so a failing step is still logged before the start-up ends.
    if (gServices.stopRequested()) {
      GameLog("EngineStartup(): a termination request ends the start-up after %s\n", step.name);
      return ENGINE_STARTUP_STOPPED;
    }
  }
  return result;
}
#pragma GCC diagnostic pop

// ---- Late start-up -------------------------------------------------------------------------

static int SysResetStep() { return SysReset(0); }
static int ProcResetStep() { return ProcReset(); }
static int WndResetStep() { return WndReset(0); }
static int DbgTextResetStep() { return DbgTextReset(0); }
static int ResResetStep() { return ResReset(0); }
static int ObjResetStep() { return ObjReset(0); }
static int InputResetStep() { return InputReset(0); }
static int VidResetStep() { return VidReset(0); }

// The adapters above fix the argument at 0 where a reset takes one, so that each fits StepFn.
// These rows have no label, failure test or condition, so all of them run, with FrameInit after
// the resets.
static const struct {
  const char* name;
  StepFn fn;
} kLateSteps[] = {
    {"SysReset", SysResetStep},         {"ProcReset", ProcResetStep}, {"WndReset", WndResetStep},
    {"DbgTextReset", DbgTextResetStep}, {"ResReset", ResResetStep},   {"ObjReset", ObjResetStep},
    {"InputReset", InputResetStep},     {"VidReset", VidResetStep},   {"FrameInit", FrameInit},
};

const char* const* EngineStartupLateSteps(int* count) {
  // One static array, filled again with the same pointers by each call. Callers share it and must
  // not free it.
  static const char* names[sizeof kLateSteps / sizeof kLateSteps[0]];
  for (size_t i = 0; i < sizeof kLateSteps / sizeof kLateSteps[0]; ++i)
    names[i] = kLateSteps[i].name;
  if (count) *count = static_cast<int>(sizeof kLateSteps / sizeof kLateSteps[0]);
  return names;
}

static int CardConnectStep() { return CardReaderConnect(); }

// No failure stops the loop. Each result replaces the one before, so the value returned is that of
// the last row, FrameInit.
int EngineStartupLate() {
  int result = 0;
  for (const auto& step : kLateSteps) result = StepCall(step.name, step.fn);
  // The connection is tried only when the reader is enabled, and the version and cancel calls
  // follow only a result of 0 or more. A reader that does not connect leaves the function's result
  // as it was.
  if (CardReaderIsEnabled() && StepCall("CardReaderConnect", CardConnectStep) >= 0) {
    char version[64] = "";
    CardReaderGetVersion(version, sizeof version);
    CardReaderCancel();
  }
  return result;
}

// ---- Shutdown ----------------------------------------------------------------------------------

static int WebcamCloseStep() { return WebcamClose(); }
static int OggPlayerShutdownStep() { return oggplayer_shutdown(); }
// WndClose gives no result to pass on, so the adapter supplies the 0 that the step signature
// needs. The adapters of this shape below do the same.
static int WndCloseStep() {
  WndClose();
  return 0;
}
static int SceneManagerShutdownStep() {
  SceneManagerShutdown();
  return 0;
}
static int CzqguiShutdownStep() {
  czqgui_Shutdown();
  return 0;
}
static int CamShutdownStep() {
  CamShutdown();
  return 0;
}
static int DebugFontStep() {
  DbgFontFree();
  return 0;
}
static int Physics3DShutdownStep() {
  Physics3D_Shutdown();
  return 0;
}
static int ObjShutdownStep() {
  ObjShutdown();
  return 0;
}
static int ResShutdownStep() {
  ResShutdown();
  return 0;
}
static int VidFreeSplashStep() {
  VidFreeSplash();
  return 0;
}
static int SoundShutdownStep() {
  SoundShutdown();
  return 0;
}
// Passes on the reader's own result, which EngineShutdown does not look at. Its row carries
// CardReaderIsEnabled, the same condition as the start-up's.
static int CardReaderDisconnectStep() { return CardReaderDisconnect(); }
static int WndRestoreCursorStep() {
  WndRestoreCursor();
  return 0;
}
static int ProcShutdownStep() {
  ProcShutdown();
  return 0;
}
static int WorkerBeeShutdownStep() { return WorkerBee_Shutdown(); }
// The queued saves of operator data are written and the writer joined. Saves that cannot finish
// in time are logged by the queue; the memory pools then stay (the writer still uses them).
static int SaveQueueShutdownStep() {
  // The limit is 10000 ms, that is 10 seconds. The row comes after ProcShutdown and
  // WorkerBee_Shutdown, so saves queued while those two stop are still waited for.
  const int rc = SaveQueue_Shutdown(kSaveWaitMs);
  if (rc != 0) GameLog("EngineShutdown(): saves still running, the memory pools are kept\n");
  return rc;
}
// Asked when the MMS_Shutdown row comes up, not when the shutdown begins, so it sees the queue
// after SaveQueueShutdownStep has waited for it.
static int PoolsFreeable() { return SaveQueue_Pending() == 0; }
static int UsbResetShutdownStep() { return SysUsbReset_Shutdown(); }
static int GConShutdownStep() {
  GConShutdown();
  return 0;
}
static int RtdtShutdownStep() {
  CoreRTDT_Shutdown();
  return 0;
}
// SDL_Quit ends every SDL subsystem still running, so its row follows those that close the window,
// the sound and the input.
static int SdlQuitStep() {
  SDL_Quit();
  return 0;
}
static int FlushStep() {
  // A null stream makes fflush hand the buffers of all open output streams to the kernel, and sync
  // then has the kernel write them out. The other way round, text still buffered in the process
  // would miss the sync. As the last row it also covers what earlier steps wrote.
  fflush(nullptr);
  sync();
  return 0;
}

// Every thread is stopped and joined (worker, background saves, I/O, USB bus reset) and every
// client of the pools is shut down before the pools themselves go.
static const StartupStep kShutdownSteps[] = {
    {"WebcamClose", nullptr, WebcamCloseStep, STEP_TEST_NONE, nullptr, 0, nullptr},
    {"oggplayer_shutdown", nullptr, OggPlayerShutdownStep, STEP_TEST_NONE, nullptr, 0, nullptr},
    {"WndClose", nullptr, WndCloseStep, STEP_TEST_NONE, nullptr, 0, nullptr},
    {"SceneManagerShutdown", nullptr, SceneManagerShutdownStep, STEP_TEST_NONE, nullptr, 0,
     nullptr},
    {"czqgui_Shutdown", nullptr, CzqguiShutdownStep, STEP_TEST_NONE, nullptr, 0, nullptr},
    {"CamShutdown", nullptr, CamShutdownStep, STEP_TEST_NONE, nullptr, 0, nullptr},
    {"DbgFontFree", nullptr, DebugFontStep, STEP_TEST_NONE, nullptr, 0, nullptr},
    {"Physics3D_Shutdown", nullptr, Physics3DShutdownStep, STEP_TEST_NONE, nullptr, 0, nullptr},
    {"ObjShutdown", nullptr, ObjShutdownStep, STEP_TEST_NONE, nullptr, 0, nullptr},
    {"ResShutdown", nullptr, ResShutdownStep, STEP_TEST_NONE, nullptr, 0, nullptr},
    {"VidFreeSplash", nullptr, VidFreeSplashStep, STEP_TEST_NONE, nullptr, 0, nullptr},
    {"SoundShutdown", nullptr, SoundShutdownStep, STEP_TEST_NONE, nullptr, 0, nullptr},
    {"CardReaderDisconnect", nullptr, CardReaderDisconnectStep, STEP_TEST_NONE, nullptr, 0,
     CardReaderIsEnabled},
    {"WndRestoreCursor", nullptr, WndRestoreCursorStep, STEP_TEST_NONE, nullptr, 0, nullptr},
    {"ProcShutdown", nullptr, ProcShutdownStep, STEP_TEST_NONE, nullptr, 0, nullptr},
    {"WorkerBee_Shutdown", nullptr, WorkerBeeShutdownStep, STEP_TEST_NONE, nullptr, 0, nullptr},
    {"SaveQueue_Shutdown", nullptr, SaveQueueShutdownStep, STEP_TEST_NONE, nullptr, 0, nullptr},
    {"InputShutdown", nullptr, InputShutdown, STEP_TEST_NONE, nullptr, 0, nullptr},
    {"DevBoardStop", nullptr, DevBoardStop, STEP_TEST_NONE, nullptr, 0, nullptr},
    {"SysUsbReset_Shutdown", nullptr, UsbResetShutdownStep, STEP_TEST_NONE, nullptr, 0, nullptr},
    {"GConShutdown", nullptr, GConShutdownStep, STEP_TEST_NONE, nullptr, 0, nullptr},
    {"CoreRTDT_Shutdown", nullptr, RtdtShutdownStep, STEP_TEST_NONE, nullptr, 0, nullptr},
    {"SysShutdown", nullptr, SysShutdown, STEP_TEST_NONE, nullptr, 0, nullptr},
    {"SDL_Quit", nullptr, SdlQuitStep, STEP_TEST_NONE, nullptr, 0, nullptr},
    {"MMS_Shutdown", nullptr, MMS_Shutdown, STEP_TEST_NONE, nullptr, 0, PoolsFreeable},
    {"Flush", nullptr, FlushStep, STEP_TEST_NONE, nullptr, 0, nullptr},
};

// Lists the whole table, including rows whose condition may skip them, so there can be more names
// than steps that EngineShutdown calls.
const char* const* EngineShutdownSteps(int* count) {
  static const char* names[sizeof kShutdownSteps / sizeof kShutdownSteps[0]];
  for (size_t i = 0; i < sizeof kShutdownSteps / sizeof kShutdownSteps[0]; ++i) {
    names[i] = kShutdownSteps[i].name;
  }
  if (count) *count = static_cast<int>(sizeof kShutdownSteps / sizeof kShutdownSteps[0]);
  return names;
}

// Goes through all rows whatever they return, so that one failing step does not keep later threads
// running or output unflushed; the result is 0 regardless. InputShutdown comes before
// DevBoardStop, the reverse of the start-up, where the board starts first. DevBoardStop has no
// condition, unlike DevBoardStart, so it is also called in runs that never started the board.
int EngineShutdown() {
  for (const StartupStep& step : kShutdownSteps) {
    // Two rows have a condition: the card reader's, and MMS_Shutdown, which is left out while
    // saves are pending because the writer still uses the pools.
    if (step.enabled && !step.enabled()) continue;
    StepCall(step.name, step.fn);
  }
  return 0;
}
