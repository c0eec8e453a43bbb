// The engine's start-up, late start-up and shutdown sequences, run with a recording fake of
// their steps: order, boot-screen labels, failure tests, messages and lockup lines.
#include "app/engine.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/frame.h"
#include "actions/actobject.h"
#include "core/fileutil.h"
#include "core/proc.h"
#include "core/hashtable2d.h"
#include "effects/comicoutline.h"
#include "effects/particle.h"
#include "effects/postfx.h"
#include "effects/stereo3d.h"
#include "effects/tonemap.h"
#include "effects/water.h"
#include "game/gameflow.h"
#include "objects/obj.h"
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
#include "operator/videotests.h"
#include "operator/filetest.h"
#include "operator/infopages.h"
#include "render/video.h"
#include "ui/localization.h"
#include "tests/support/file_recorder.h"
#include "tests/support/fileaccess_roots.h"
#include "tests/support/steps_recorder.h"
#include "tests/support/testenv.h"

namespace {

// Each test starts with an emptied log and its own recorder, which stands in for the engine's
// steps. The recorder keeps the names called in calls and the labels drawn in labels. A test
// scripts it before the run: Answer sets a step's result, OnCall runs a hook when the step is
// reached, and PassThrough lets the real step do its work.
class Engine : public ::testing::Test {
 protected:
  void SetUp() override { testenv::TruncateGameLog(); }
  // Builds the expected list from the engine's own table, so a step added there needs no change
  // here. The enabled tests are asked at the moment of this call, not during the start-up, so
  // whatever they read must still have the value it had in the run.
  std::vector<std::string> EnabledNames(bool labels) {
    int n = 0;
    const StartupStep* table = EngineStartupSteps(&n);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      // A step without an enabled test is unconditional; a step with one is left out when the test
      // answers 0.
      if (table[i].enabled && !table[i].enabled()) continue;
      if (!labels) {
        out.push_back(table[i].name);
      } else if (table[i].label) {
        out.push_back(table[i].label);
      }
    }
    return out;
  }
  testenv::StepRecorder steps;
};

// The run is checked twice. The comparison with the table shows that no enabled step was left out
// or repeated, but it would still hold if the table itself were reordered. The written list below
// pins the order, and it needs to name only the steps whose place matters.
TEST_F(Engine, EveryStepSucceeds) {
  // The real banner has to run, because the log checks at the end look for the lines it writes.
  steps.PassThrough("Banner");
  // The language chosen is drawn through FreeType, so its font steps run too.
  steps.OnCall("localizationInitLanguages", [] { gFreeTypeText = 1; });
  EXPECT_EQ(EngineStartup(), 0);
  // The hook set gFreeTypeText during the run and it is still 1 here, so the table's enabled tests
  // now give the same answers as they gave then, font steps included.
  EXPECT_EQ(steps.calls, EnabledNames(false));
  EXPECT_EQ(steps.labels, EnabledNames(true));
  const std::vector<std::string> order = {"UserDir",
                                          "RemoveStaleTemps",
                                          "SysInit",
                                          "VecInit",
                                          "SystemInfoInit",
                                          "VersionTextLoad",
                                          "Banner",
                                          "SDL_Init",
                                          "WndInit",
                                          "VidInit",
                                          "DataFolder",
                                          "InputInit",
                                          "InputInit_Vio2",
                                          "CoreRTDT_Init",
                                          "SysUsbReset_Init",
                                          "localizationInit",
                                          "FileTest",
                                          "UserDirFault",
                                          "Profanity_Init",
                                          "Adj_Init",
                                          "localizationInitLanguages",
                                          "FontInit_ft",
                                          "FontLoadAllFTFonts",
                                          "FontLoadFTFontMatcher",
                                          "Aud_Init",
                                          "FileTestReport",
                                          "ProcInit",
                                          "czqgui_Init",
                                          "MenuInit",
                                          "DiagInit",
                                          "AdjDiagInit",
                                          "AudDiagInit",
                                          "ResetsDiagInit",
                                          "SystemInfoDiagInit",
                                          "SystemTestsDiagInit",
                                          "UtilitiesDiagInit",
                                          "FileTestInit",
                                          "Telemetry_Init",
                                          "Currency_Init",
                                          "CashBox_Init",
                                          "SoundInit",
                                          "ResInit",
                                          "ObjInit",
                                          "TriggersInit",
                                          "NBLoadInit",
                                          "FontInit",
                                          "Physics2D_Init",
                                          "Physics3D_Init",
                                          "PostFxInit",
                                          "ToneMappingInit",
                                          "Stereo3dInit",
                                          "VidFogInit",
                                          "GConInit",
                                          "EnvironAnimInit",
                                          "WaterInit",
                                          "ComicOutline_Init",
                                          "FurInit",
                                          "AnimInit",
                                          "ProgramsInit",
                                          "HitFX_Init",
                                          "CamInit",
                                          "SceneManagerInit",
                                          "WorkerBee_Init",
                                          "TerrainInit"};
  // IndexOf answers -1 for a step that did not run, and last is never below -1, so a missing step
  // fails the comparison just as a misplaced one does. After a missing step last falls back to -1,
  // and the next name is then checked for its presence alone.
  int last = -1;
  for (const auto& name : order) {
    int at = steps.IndexOf(name);
    EXPECT_GT(at, last) << name;
    last = at;
  }
  // The terrain definitions end the start-up: no step, label or failure line follows them.
  ASSERT_FALSE(steps.calls.empty());
  EXPECT_EQ("TerrainInit", steps.calls.back());
  ASSERT_FALSE(steps.labels.empty());
  EXPECT_EQ("TerrainInit()", steps.labels.back());
  // No card reader in this game: no "Card_Init()" label.
  EXPECT_EQ(steps.IndexOf("CardReaderInit"), -1);
  std::string log = testenv::ReadGameLog();
  const std::string rule(79, '-');
  size_t first = log.find(rule + "\n");
  size_t welcome = log.find("Welcome to ");
  size_t build = log.find("Build: May 15 2020 11:07:46\n");
  size_t now = log.find("Current time: ");
  // The search starts at the time line, so the rule above the banner cannot be taken for the one
  // below it. It also catches a missing time line: now is then npos, a search from there finds
  // nothing, and the assertion on second fails.
  size_t second = log.find(rule + "\n", now);
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(first, welcome);
  EXPECT_LT(welcome, build);
  EXPECT_LT(build, now);
  ASSERT_NE(second, std::string::npos);
  // Both spellings are looked for because the failure messages use both, for example "AdjInit()
  // FAILED!" and "localizationInit() failed!".
  EXPECT_EQ(log.find("FAILED"), std::string::npos);
  EXPECT_EQ(log.find("failed"), std::string::npos);
  EXPECT_EQ(log.find("LOCKUP"), std::string::npos);
  // The flag is global and outlives the fixture; left at 1 it would switch the font steps on in
  // later tests.
  gFreeTypeText = 0;
}

// Two starts in one test: with the flag at 0 none of the three font steps may run, and when the
// language step sets it they must follow that step directly.
TEST_F(Engine, FreeTypeFontStepsRunOnlyForLanguagesDrawnThroughFreeType) {
  gFreeTypeText = 0;
  EngineStartup();
  for (const char* step : {"FontInit_ft", "FontLoadAllFTFonts", "FontLoadFTFontMatcher"}) {
    EXPECT_EQ(steps.IndexOf(step), -1) << step;
  }
  // The newer recorder takes over the steps while it lives, so cjk holds the calls of the second
  // start alone and its indexes do not count the first.
  testenv::StepRecorder cjk;
  cjk.OnCall("localizationInitLanguages", [] { gFreeTypeText = 1; });
  EngineStartup();
  // The three font steps come straight after the language step, at +1, +2 and +3. They can run
  // here only if their enabled tests are asked when their turn comes, since the flag was still 0
  // when the start-up began.
  const int languages = cjk.IndexOf("localizationInitLanguages");
  EXPECT_EQ(cjk.IndexOf("FontInit_ft"), languages + 1);
  EXPECT_EQ(cjk.IndexOf("FontLoadFTFontMatcher"), languages + 3);
  gFreeTypeText = 0;
}

// Each case makes one step give one answer and checks the start-up's result, the message and the
// place of the lockup line. What counts as a failure differs by step: EnvironAnimInit and
// Physics3D_Init pass with -1 and fail with -2, Physics2D_Init fails with 1, and SoundInit passes
// with 1. A failure makes the whole start-up return -1 whatever the step answered, as TriggersInit
// with -7 shows.
TEST_F(Engine, FailedStepsAreLoggedAndStartUpGoesOn) {
  struct Case {
    const char* step;
    int answer;
    int result;
    const char* message;  // null: no message
    int lockup;           // 0 none, 1 after, 2 before the message
  } const cases[] = {
      {"Physics3D_Init", -1, 0, nullptr, 0},
      {"Physics3D_Init", -2, -1, "Physics3D_Init() FAILED!\n", 0},
      {"Physics2D_Init", 1, -1, "Physics2D_Init() FAILED!\n", 0},
      {"EnvironAnimInit", -1, 0, nullptr, 0},
      {"EnvironAnimInit", -2, -1, "EnvironAnimInit() FAILED!\n", 0},
      {"SoundInit", 1, 0, nullptr, 0},
      {"MenuInit", -1, -1, "MenuInit() FAILED!\n", 2},
      {"InputInit", -1, -1, "InputInit() encountered errors!\n", 1},
      {"SDL_Init", -1, -1, "SDL_Init( SDL_INIT_NOPARACHUTE|SDL_INIT_VIDEO ) FAILED!\n", 1},
      {"TriggersInit", -7, -1, "TriggersInit() FAILED! (error code: 0)\n", 1},
      {"Adj_Init", -1, -1, "AdjInit() FAILED!\n", 1},
      {"localizationInit", -1, -1, "localizationInit() failed!\n", 0},
      {"localizationInitLanguages", -1, -1,
       "localizationInitLanguages() FAILED! Defaulting to English.\n", 0},
      {"Telemetry_Init", -1, -1, "Telemetry_Init() FAILED!\n", 0},
      {"VidFogInit", -1, -1, "VidFogInit() FAILED!\n", 0},
      {"TerrainInit", -1, -1, "TerrainInit() FAILED!\n", 0},
  };
  for (const Case& c : cases) {
    // The log is emptied and a new recorder made for each case, so neither a message nor a
    // scripted answer from the case before can reach this one.
    testenv::TruncateGameLog();
    testenv::StepRecorder local;
    local.Answer(c.step, c.answer);
    EXPECT_EQ(EngineStartup(), c.result) << c.step;
    EXPECT_EQ(local.calls, EnabledNames(false)) << c.step;  // nothing is skipped
    std::string log = testenv::ReadGameLog();
    size_t lockup = log.find("LOCKUP: -1\n");
    // An answer that the step's test accepts must leave no failure line at all, so there is no
    // message to place a lockup line against.
    if (!c.message) {
      EXPECT_EQ(log.find("FAILED"), std::string::npos) << c.step;
      continue;
    }
    size_t message = log.find(c.message);
    ASSERT_NE(message, std::string::npos) << c.step;
    if (c.lockup == 0) {
      EXPECT_EQ(lockup, std::string::npos) << c.step;
    } else if (c.lockup == 1) {
      EXPECT_GT(lockup, message) << c.step;
    } else {
      EXPECT_LT(lockup, message) << c.step;
    }
  }
}

// The code in this message is the start-up's result before the step, not the step's own answer.
// Here WndInit has already failed, so it reads -1; in the table above TriggersInit answers -7 with
// nothing failed before it, and the message reads 0.
TEST_F(Engine, TriggersMessageCarriesTheResultSoFar) {
  steps.Answer("WndInit", -1);
  steps.Answer("TriggersInit", -1);
  EXPECT_EQ(EngineStartup(), -1);
  EXPECT_NE(testenv::ReadGameLog().find("TriggersInit() FAILED! (error code: -1)\n"),
            std::string::npos);
}

TEST_F(Engine, EveryStepFailingStillRunsThemAllWithElevenLockups) {
  int n = 0;
  const StartupStep* table = EngineStartupSteps(&n);
  for (int i = 0; i < n; ++i) {
    // VidInit keeps succeeding because without a window the start-up stops after that step, and
    // the later steps would never be reached. The answer -5 is used because -1 is not a failure
    // for some steps.
    if (strcmp(table[i].name, "VidInit") != 0) steps.Answer(table[i].name, -5);  // but a window
  }
  EXPECT_EQ(EngineStartup(), -1);
  EXPECT_EQ(steps.calls, EnabledNames(false));
  std::string log = testenv::ReadGameLog();
  int lockups = 0;
  // Each search begins one character past the last match; starting at the match itself would find
  // the same line for ever.
  for (size_t at = log.find("LOCKUP: -1"); at != std::string::npos;
       at = log.find("LOCKUP: -1", at + 1)) {
    ++lockups;
  }
  EXPECT_EQ(lockups, 11);
}

// Without SDL video there is no window: the window's start refuses (SDL's GL attribute calls
// would reach through its missing video device) and start-up stops after the video step with a
// log line, before any later step draws its label through an empty GL table.
TEST_F(Engine, WithoutSdlVideoStartUpStopsAfterTheVideoStep) {
  // A precondition: if an earlier test had left SDL's video running, the real WndInit below could
  // open a window and the refusal would not be seen.
  ASSERT_EQ(0u, SDL_WasInit(SDL_INIT_VIDEO));
  // The failing SDL_Init is scripted, so video is never started, while the window and video steps
  // are the real ones because their own refusals and log lines are what is checked.
  steps.Answer("SDL_Init", -1);
  steps.PassThrough("WndInit");
  steps.PassThrough("VidInit");
  EXPECT_EQ(ENGINE_STARTUP_NO_WINDOW, EngineStartup());
  ASSERT_FALSE(steps.calls.empty());
  EXPECT_EQ("VidInit", steps.calls.back());
  EXPECT_TRUE(steps.labels.empty());
  const std::string log = testenv::ReadGameLog();
  // Each line is searched for from the place of the one before, so the four must appear in this
  // order and not merely be present.
  size_t at = 0;
  for (const char* line :
       {"SDL_Init( SDL_INIT_NOPARACHUTE|SDL_INIT_VIDEO ) FAILED!\n",
        "WndOpen(): SDL video is not initialised: no window\n", "VidInit() encountered errors!\n",
        "EngineStartup(): no window: start-up stops here\n"}) {
    const size_t next = log.find(line, at);
    ASSERT_NE(std::string::npos, next) << line << log;
    at = next;
  }
}

// Leaving diagnostic mode starts the process its exit code chooses: 1 the display calibration,
// 2 the solid colours, 4 jackpot mode, any other code attract; only that one runs afterwards.
TEST_F(Engine, DiagnosticExitStartsTheProcessOfItsCode) {
  static const char* const kNames[] = {"DisplayCalibrationScreenProc", "SolidColorTestProc",
                                       "JackpotModeProc", "AtProc"};
  ASSERT_EQ(ObjInit(), 0);
  ProcInit();
  for (const char* name : kNames) {
    ProcDef def{};
    snprintf(def.name, sizeof def.name, "%s", name);
    // The body never returns, so a process once started stays countable until something kills it.
    // It sleeps a frame at a time to hand control back.
    def.run = [](void*) {
      for (;;) ProcSleepFrames(1);
    };
    def.priority = 1;
    ASSERT_EQ(0, ProcAddDef(&def));
  }
  // The second number is an index into kNames: {4, 2} means that code 4 starts JackpotModeProc.
  // Code 3 has no process of its own and goes to attract, as 0 does.
  const struct { int code, started; } kCases[] = {{1, 0}, {2, 1}, {4, 2}, {0, 3}, {3, 3}};
  for (const auto& c : kCases) {
    EXPECT_NE(0, GameDiagExitHook(c.code)) << c.code;
    for (int i = 0; i < 4; i++) {
      // Nothing in this loop ends the process started by the case before, so the zeros also check
      // that the hook itself stops it. After code 2, for example, the calibration process of code
      // 1 must be gone.
      EXPECT_EQ(i == c.started ? 1 : 0, ProcIsRunning(kNames[i])) << c.code << " " << kNames[i];
    }
  }
  ProcKillAll();
  ProcInit();
  ObjShutdown();
  // These two flags are global and would carry over into later tests.
  gVideoTestReturnToDiag = 0;
  gJackpotModeFlag = 0;
}

TEST_F(Engine, LateStartUpEndsWithTheFrameSystem) {
  int n = 0;
  const char* const* names = EngineStartupLateSteps(&n);
  // The two failures have different values so that the result shows which one counts: -3 comes
  // back unchanged from the last step, while the -1 of the reset leaves no trace.
  steps.Answer("FrameInit", -3);
  steps.Answer("ResReset", -1);  // results of the resets are not used
  EXPECT_EQ(EngineStartupLate(), -3);
  EXPECT_EQ(steps.calls, std::vector<std::string>(names, names + n));
  EXPECT_EQ(steps.calls.back(), "FrameInit");
}

// The full list is compared with the engine's own table of shutdown steps, and then the order that
// must survive any change to that table is checked by name.
TEST_F(Engine, ShutdownStopsEveryThreadBeforeThePoolsGo) {
  EXPECT_EQ(EngineShutdown(), 0);
  int n = 0;
  const char* const* names = EngineShutdownSteps(&n);
  std::vector<std::string> expected;
  for (int i = 0; i < n; ++i) {
    // The table names the card reader's disconnection, but this game has no reader, so the step is
    // not expected among the calls.
    if (std::string(names[i]) != "CardReaderDisconnect") expected.push_back(names[i]);
  }
  EXPECT_EQ(steps.calls, expected);
  // The steps named below are compared only with MMS_Shutdown; their order among themselves is
  // left to the table. Flush has to be the very next step after it.
  int pools = steps.IndexOf("MMS_Shutdown");
  for (const char* before :
       {"WebcamClose", "oggplayer_shutdown", "ObjShutdown", "ResShutdown", "SoundShutdown",
        "ProcShutdown", "WorkerBee_Shutdown", "FileAccess_WaitForSaves", "Aud_Shutdown",
        "InputShutdown", "SysUsbReset_Shutdown", "CoreRTDT_Shutdown", "SysShutdown", "SDL_Quit"}) {
    EXPECT_LT(steps.IndexOf(before), pools) << before;
  }
  EXPECT_EQ(steps.IndexOf("Flush"), pools + 1);
}

// ---- The switch file of the start-up file test -------------------------------------------------

TEST_F(Engine, OfflineRebootFileIsTrustedOnlyFromRoot) {
  testenv::TempDir dir;
  std::string path = dir / "offline_reboot.txt";
  EngineSetOfflineRebootPath(path.c_str());
  // The files written here belong to the user who runs the tests. A "1" in a file with mode 0644
  // therefore switches the test off under root, while under any other user the same file must
  // count for nothing.
  const bool root = geteuid() == 0;
  struct Case {
    const char* text;
    mode_t mode;
    int switchedOff;
  } const cases[] = {
      {"  1\n", 0644, root ? 1 : 0},
      {"\t1", 0600, root ? 1 : 0},
      {"0\n", 0644, 0},
      {"", 0644, 0},
      {"1\n", 0666, 0},  // anybody may write it
      {"1\n", 0664, 0},
  };
  EXPECT_EQ(EngineFileTestSwitchedOff(), 0);  // missing
  for (const Case& c : cases) {
    testenv::WriteFile(path, c.text);
    // The mode is set after writing so that it is exactly the one in the case, whatever the file
    // was created with or had from the case before. Write permission for the group alone, 0664, is
    // enough to have the file ignored.
    chmod(path.c_str(), c.mode);
    EXPECT_EQ(EngineFileTestSwitchedOff(), c.switchedOff) << c.text << " " << c.mode;
  }
  EXPECT_NE(testenv::ReadGameLog().find("ignored: it must be owned by root"), std::string::npos);
  // A link is not followed.
  testenv::WriteFile(dir / "target.txt", "1\n");
  // The target would be accepted under root if it were named directly, so the 0 expected below
  // comes from the link and not from the file behind it.
  chmod((dir / "target.txt").c_str(), 0644);
  std::string link = dir / "link.txt";
  ASSERT_EQ(symlink((dir / "target.txt").c_str(), link.c_str()), 0);
  EngineSetOfflineRebootPath(link.c_str());
  EXPECT_EQ(EngineFileTestSwitchedOff(), 0);
  // The engine keeps this path between tests, so it must not go on pointing into the temporary
  // folder.
  EngineSetOfflineRebootPath("/tmp/offline_reboot.txt");
}

TEST_F(Engine, FileTestFailuresAreReportedIntoTheFailAudit) {
  // The service hooks are plain functions and cannot capture, so what they share with the test is
  // static. Statics also keep their values when the test is repeated, which is why the counters
  // are set to 0 here and the record is cleared before its first use.
  static FileTestFailAudit record;
  static int runs, saves;
  static int failed;
  runs = saves = 0;
  EngineServices* s = EngineGetServices();
  s->fileTestRun = [](char* report, int size) {
    ++runs;
    EXPECT_EQ(size, 1023);
    // The report is 300 characters, longer than the audit's text field, so that the cut can be
    // checked: 127 characters must arrive.
    snprintf(report, static_cast<size_t>(size), "%s", std::string(300, 'x').c_str());
    return failed;
  };
  s->audGetRecord = [](const char* name) -> void* {
    return strcmp(name, "stat_f") == 0 ? &record : nullptr;
  };
  s->audSaveSecure = [](const char*) { return ++saves; };
  // Both real steps are needed: the first runs the file test, and the second, after the audits
  // have been started, puts the outcome into the audit record.
  steps.PassThrough("FileTest");
  steps.PassThrough("FileTestReport");
  testenv::TempDir dir;
  // A file that does not exist leaves the file test switched on.
  EngineSetOfflineRebootPath((dir / "none.txt").c_str());

  failed = 0;  // nothing failed: the audit is not touched
  memset(&record, 0, sizeof record);
  EngineStartup();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(saves, 0);
  EXPECT_EQ(record.code, 0);

  failed = 3;
  EngineStartup();
  EXPECT_NE(testenv::ReadGameLog().find("FileTest Reported 3 errd files at startup!\n"),
            std::string::npos);
  EXPECT_EQ(record.code, 8);
  EXPECT_NE(record.time, 0);
  EXPECT_EQ(strlen(record.text), 127u);  // cut and terminated
  EXPECT_EQ(saves, 1);

  // Only root can make a switch file that counts. The start-up below must then leave both counters
  // as the earlier two left them, at 2 runs and 1 save.
  if (geteuid() == 0) {  // switched off: no test, no report
    testenv::WriteFile(dir / "off.txt", "1\n");
    chmod((dir / "off.txt").c_str(), 0644);
    EngineSetOfflineRebootPath((dir / "off.txt").c_str());
    EngineStartup();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(saves, 1);
  }
  EngineSetOfflineRebootPath("/tmp/offline_reboot.txt");
  // The hooks write to this test's own statics, so the default services are put back before
  // another test starts the engine.
  EngineServicesDefault();
}

// ---- The install: one game at a time, a user folder to save into, a data folder ---------------

std::string UserFolder() { return testenv::InstallRoot() + "/zquser"; }

// A second game on the same install does not start: the first holds the user folder for as long
// as it runs. Said at once on standard error and in the game log; no later step runs.
TEST_F(Engine, ASecondGameOnTheInstallDoesNotStart) {
  // The real step takes the lock on the user folder; a recorded one would let the start-up pass.
  steps.PassThrough("UserDir");
  const std::string lock = UserFolder() + "/game.lock";
  // An earlier test may have run the real step and left this process holding the folder, and then
  // the hold below would fail.
  EngineReleaseUserFolder();
  // The running game is played by this same process. That works because a second hold is refused
  // even within one process and closing the descriptor gives the lock up. It is also why the
  // message is expected to name getpid() as the other game.
  const int first = FileLockHold(lock.c_str(), nullptr);  // the game that runs
  ASSERT_GE(first, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ENGINE_STARTUP_IN_USE, EngineStartup());
  const std::string said = testing::internal::GetCapturedStderr();
  // UserDir is the last call, so neither the removal of stale files nor any other step has touched
  // the folder of the game that runs.
  EXPECT_EQ(steps.calls, std::vector<std::string>({"xSysEarlyInit", "UserDir"}));
  const std::string line = "EngineStartup(): another game (process " + std::to_string(getpid()) +
                           ") runs on this install and holds its user folder '" + UserFolder() +
                           "': this one does not start\n";
  EXPECT_NE(std::string::npos, said.find(line)) << said;
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find(line));
  // Once it has ended, the next game starts and holds the folder in turn.
  close(first);
  EXPECT_EQ(0, EngineStartup());
  int holder = 0;
  // A further hold is refused and reports this process as the holder, which shows that the engine
  // kept its lock after EngineStartup returned.
  EXPECT_EQ(FILE_LOCK_HELD, FileLockHold(lock.c_str(), &holder));
  EXPECT_EQ(getpid(), holder);
}

// A user folder that cannot be written is said at once on standard error and, after the file
// test (whose input mappings let START and TEST through), on the boot screen.
TEST_F(Engine, AUserFolderThatCannotBeWrittenIsSaidAtOnceAndOnTheBootScreen) {
  static std::vector<std::string> shown;
  shown.clear();
  EngineGetServices()->showFault = [](const char* text) { shown.push_back(text); };
  steps.PassThrough("UserDir");
  // UserDir finds the fault and UserDirFault shows it later, so both have to be the real steps.
  steps.PassThrough("UserDirFault");
  testing::internal::CaptureStderr();
  {
    // The folder is read-only just for this block. It must be writable again before the second
    // start-up below, which expects no fault to be shown.
    testenv::ReadOnlyFolder readOnly(UserFolder());
    EngineStartup();
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, said.find("EngineStartup(): the user folder '" + UserFolder() +
                                         "' cannot be written (Read-only file system): the game "
                                         "log, the adjustments, the audits and the credit are not "
                                         "saved\n"))
      << said;
  EXPECT_EQ(steps.IndexOf("UserDirFault"), steps.IndexOf("FileTest") + 1);
  EXPECT_EQ(shown, std::vector<std::string>({"User Folder Cannot Be Written!\n" + UserFolder() +
                                             " (Read-only file system)\nThe game log, "
                                             "adjustments, audits and credit are not saved."}));
  // Emptied so that the next check sees the second start-up alone: a fault remembered from the
  // first one would show up here.
  shown.clear();
  EngineStartup();  // written again: nothing to say
  EXPECT_TRUE(shown.empty());
  EngineServicesDefault();
}

// Without its data folder the game cannot run: the first line after the banner names the folder,
// and the boot screen says so until a termination request ends the start-up.
TEST_F(Engine, WithoutItsDataFolderTheBootScreenSaysSoUntilTheProgramIsAskedToEnd) {
  testenv::DataRoots roots;
  testenv::RemoveTree(roots.install() + "/data");
  testenv::TruncateGameLog();
  static std::string screen;
  screen = "Data Folder Missing!\n" + roots.install() +
           "/data\nThe game cannot start.\nPlease Restore Game Using Factory Restore DVDs.";
  // The stop hook takes no arguments and cannot capture, so it reaches the recorder's labels
  // through this pointer.
  static const std::vector<std::string>* shown;
  shown = &steps.labels;
  // The request comes once the screen has been drawn three times.
  EngineGetServices()->stopRequested = [] {
    // The hook counts the screens drawn so far and asks for the end at the third. Exactly three
    // are expected afterwards, so the request has to be looked at between one drawing and the
    // next.
    return std::count(shown->begin(), shown->end(), screen) >= 3 ? 1 : 0;
  };
  steps.PassThrough("DataFolder");
  EXPECT_EQ(ENGINE_STARTUP_STOPPED, EngineStartup());
  EXPECT_EQ("DataFolder", steps.calls.back());
  EXPECT_EQ(3, std::count(steps.labels.begin(), steps.labels.end(), screen));
  const std::string log = testenv::ReadGameLog();
  const size_t line = log.find("EngineStartup(): the data folder '" + roots.install() +
                               "/data' is missing: the game cannot start\n");
  ASSERT_NE(std::string::npos, line) << log;
  // Stopping on request is not reported as a failed step.
  EXPECT_EQ(std::string::npos, log.find("FAILED"));
  EXPECT_LT(line, log.find("a termination request ends the start-up after DataFolder"));
  EngineServicesDefault();
}

// A termination request (while a step waits for the operator, say) ends the start-up after that
// step: the program then stops in order.
TEST_F(Engine, ATerminationRequestEndsTheStartUpAfterItsStep) {
  static bool stop;
  stop = false;
  EngineGetServices()->stopRequested = [] { return stop ? 1 : 0; };
  // The request is raised from inside the step. The start-up must therefore ask again after each
  // step; asking once at the beginning would miss it.
  steps.OnCall("FileTest", [] { stop = true; });
  EXPECT_EQ(ENGINE_STARTUP_STOPPED, EngineStartup());
  EXPECT_EQ("FileTest", steps.calls.back());
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find(
                "EngineStartup(): a termination request ends the start-up after FileTest\n"));
  EngineServicesDefault();
}

// ---- The frame system's start-up and the world reset -----------------------------------------

TEST_F(Engine, FrameInitStopsAtTheFirstFailure) {
  // Starting from 0 shows whether the fixed step was set: a FrameInit that stops early must leave
  // it at 0, and a complete one makes it 16.
  FrameClock.fixedStepMs = 0;
  steps.Answer("ResLoadCompiled", -2);
  EXPECT_EQ(FrameInit(), -2);
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"RStateInit", "ResLoadCompiled"}));
  EXPECT_EQ(FrameClock.fixedStepMs, 0);

  testenv::StepRecorder ok;
  // A positive answer from the last step is not a failure and is not passed on: 5 gives 0, whereas
  // the -4 further down comes back as it is.
  ok.Answer("GConReset", 5);
  EXPECT_EQ(FrameInit(), 0);
  EXPECT_EQ(ok.calls, (std::vector<std::string>{"RStateInit", "ResLoadCompiled", "ObjCreateRoots",
                                                "RenderTargetsCreate", "RStateResetFramebuffer",
                                                "ParticleSysInit", "GConReset"}));
  EXPECT_EQ(FrameClock.fixedStepMs, 16);
  ok.Answer("GConReset", -4);
  EXPECT_EQ(FrameInit(), -4);
}

TEST_F(Engine, WorldResetHoldsThePictureUntilTheClocksRestart) {
  // Each value differs from the one expected after the reset, so an unchanged value cannot pass
  // for a reset one. The exception is the physics scale, which the reset must leave at 0.5 and
  // which the test puts back to 1 itself at the end.
  FrameGetScales()->game = 0.25f;
  FrameGetScales()->alt = -1.0f;
  FrameGetScales()->phys = 0.5f;
  gParticleMode = 2;
  *ActGetPauseState() = ActPauseState{1, 0.75f};  // a pause in force
  ASSERT_EQ(ObjInit(), 0);
  // One pair is put in first, so that the count of 0 after the reset means something.
  ASSERT_EQ(HashTable2DInsertById(ObjGetAttachPairs(), 5, 6, nullptr, 4), 0);
  EXPECT_EQ(FrameResetWorld(1), 0);
  // The attachment pairs are emptied and the table made again.
  EXPECT_EQ(HashTable2DCount(ObjGetAttachPairs()), 0);
  EXPECT_EQ(ObjGetAttachPairs()->bucketCount, 256);
  ObjShutdown();
  // The reset itself leaves the picture held; FrameRestartClocks is what lets it go, so the two
  // belong together, in this order.
  EXPECT_TRUE(gVidFlags & VID_FLAG_HOLD_PICTURE);
  EXPECT_EQ(FrameGetScales()->game, 1.0f);
  EXPECT_EQ(FrameGetScales()->alt, 1.0f);
  EXPECT_EQ(FrameGetScales()->phys, 0.5f);
  EXPECT_EQ(gParticleMode, 1);
  EXPECT_EQ(ActGetPauseState()->paused, 0);  // no pause outlives the reset
  static int postResets;  // a plain function pointer cannot capture; a repeated run starts at 0
  postResets = 0;
  // The hook is set after the reset has already run, so the one call counted below can only come
  // from FrameRestartClocks.
  FrameSetResetHooks(nullptr, []() { ++postResets; });
  FrameRestartClocks();
  EXPECT_FALSE(gVidFlags & VID_FLAG_HOLD_PICTURE);
  EXPECT_EQ(postResets, 1);
  // The hooks stay registered between tests, so they are cleared to keep later restarts from
  // calling this one.
  FrameSetResetHooks(nullptr, nullptr);
  FrameGetScales()->phys = 1.0f;
}

}  // namespace
