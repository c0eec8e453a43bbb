// The application start-up: command line, device set, the order of AppInit's and GameInit's
// steps, GameInit's failure codes, the configuration file, and the program's frame loop ending
// on a reboot code.
#include "app/app.h"
#include "app/engine.h"
#include "app/services.h"

#include <gtest/gtest.h>
#include <math.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/fileaccess.h"
#include "core/hashtable.h"
#include "core/hashtable2d.h"
#include "app/signals.h"
#include "core/fileutil.h"
#include "stores/sys.h"
#include "stores/audit.h"
#include "io/input.h"
#include "objects/nbload.h"
#include "objects/respack.h"
#include "operator/filetest.h"
#include "tests/support/fake_clock.h"
#include "tests/support/operator_data.h"
#include "tests/support/res_fixture.h"
#include "tests/support/steps_recorder.h"
#include "tests/support/testenv.h"

namespace {

// Runs one command line from fresh defaults, so nothing carries over from the call before. The
// strings are taken by value because argv needs writable char pointers; those pointers last only
// until this function returns. There is no null entry at the end of argv, so the count alone
// bounds it.
void Parse(std::vector<std::string> args) {
  std::vector<char*> argv;
  static char program[] = "game";
  argv.push_back(program);
  for (auto& a : args) argv.push_back(&a[0]);
  AppSetDefaults();
  AppParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Each row gives the full expected result of one command line, so an option that changes a field
// it should not touch fails too. "-f0x1080" and "-fwide" still turn full screen on but keep
// 1280x720, and "-a0x3" keeps 16:9. Unknown options, a lone "-" and an argument without its dash
// change nothing.
TEST(AppCommandLine, Table) {
  // A development run has deferred lighting on without "-df".
  const int dev = EngineDevRun();
  // The fields are in the order of the row initialisers: the arguments first, then the expected
  // values. The last row combines options: "-a5x4" gives 5 / 4 = 1.25 while "-f800x600" sets the
  // size independently of it.
  struct Case {
    std::vector<std::string> args;
    int width, height, fullScreen, extraPasses;
    float aspect;
  } const cases[] = {
      {{}, 1280, 720, 0, dev, 16.0f / 9.0f},
      {{"-f"}, 1280, 720, 1, dev, 16.0f / 9.0f},
      {{"-f1920x1080"}, 1920, 1080, 1, dev, 16.0f / 9.0f},
      {{"-f0x1080"}, 1280, 720, 1, dev, 16.0f / 9.0f},
      {{"-fwide"}, 1280, 720, 1, dev, 16.0f / 9.0f},
      {{"-a4x3"}, 1280, 720, 0, dev, 4.0f / 3.0f},
      {{"-a0x3"}, 1280, 720, 0, dev, 16.0f / 9.0f},
      {{"-asquare"}, 1280, 720, 0, dev, 16.0f / 9.0f},
      {{"-df"}, 1280, 720, 0, 1, 16.0f / 9.0f},
      {{"-d"}, 1280, 720, 0, dev, 16.0f / 9.0f},
      {{"-b"}, 1280, 720, 0, dev, 16.0f / 9.0f},
      {{"-z", "-", "f1920x1080", "-x"}, 1280, 720, 0, dev, 16.0f / 9.0f},
      {{"-a5x4", "-f800x600", "-df"}, 800, 600, 1, 1, 1.25f},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    Parse(c.args);
    EXPECT_EQ(AppConfig.width, c.width) << label;
    EXPECT_EQ(AppConfig.height, c.height) << label;
    EXPECT_EQ(AppConfig.fullScreen, c.fullScreen) << label;
    EXPECT_EQ(AppConfig.extraPasses, c.extraPasses) << label;
    EXPECT_FLOAT_EQ(AppConfig.aspect, c.aspect) << label;
    // No row passes an option for these two. They are 1 after any of these parses, and the device
    // mask is the same for all rows.
    EXPECT_EQ(AppConfig.vioBoard, 1) << label;
    EXPECT_EQ(AppConfig.watchdog, 1) << label;
    EXPECT_EQ(AppDeviceMask(), 0x902u) << label;
  }
}

// Looks at the defaults before any parse, then after an empty one. The two differ: watchdog goes
// from 0 to 1 and the mask from 0x802 to 0x902, a difference of 0x100. AppConfigure must then hand
// that mask to the input layer.
TEST(AppCommandLine, DefaultsAndTheDeviceSetReachTheInputLayer) {
  AppSetDefaults();
  EXPECT_EQ(AppConfig.windowX, -1);
  EXPECT_EQ(AppConfig.reflectionSize, -2);
  EXPECT_EQ(AppConfig.shadowMapSize, 2048);
  EXPECT_FLOAT_EQ(AppConfig.shadowB, 3.0f);
  EXPECT_EQ(AppConfig.watchdog, 0);
  EXPECT_EQ(AppDeviceMask(), 0x802u);
  Parse({});
  EXPECT_EQ(AppConfigure(), 0);
  EXPECT_EQ(InputGetContext()->mask, 0x902u);
}

// The recorder notes the name of each step that is called. A step runs its real code only after
// PassThrough; otherwise it is just recorded and gives the result set with Answer. That is why a
// test of AppInit sees "GameInit" as one call and none of the steps inside it.
class App : public ::testing::Test {
 protected:
  // The tests search the log for text, so each one must start with an empty log or it could match
  // lines of an earlier test.
  void SetUp() override { testenv::TruncateGameLog(); }
  int RunGameInit() { return GameInit(); }
  std::string ConfPath() const { return testenv::InstallRoot() + "/data/prod/conf/gameconf.txt"; }
  testenv::StepRecorder steps;
};

// The calls are compared twice: with the table AppInit publishes, which must match what really
// ran, and with a written-out list, which fails when the table and the code are reordered
// together. A new start-up step has to be added to this list as well.
TEST_F(App, StartUpRunsItsStepsInOrder) {
  EXPECT_EQ(AppInit(0, nullptr), 0);
  int n = 0;
  const char* const* names = AppInitSteps(&n);
  EXPECT_EQ(steps.calls, std::vector<std::string>(names, names + n));
  const std::vector<std::string> order = {"MMS_Init",
                                          "AppParseCommandLine",
                                          "AppConfigure",
                                          "KeyFiles",
                                          "FileAccess_LoadFileTestManifest",
                                          "VidSetMode",
                                          "EngineStartup",
                                          "MenuRemoveFromParent",
                                          "EngineStartupLate",
                                          "GameInit",
                                          "PackFaults",
                                          "WndShowCursor",
                                          "ShowFps",
                                          "GameSetupInputs",
                                          "ObjSetNewTag",
                                          "SoundSetMasterVolume",
                                          "GameStartupProc"};
  EXPECT_EQ(steps.calls, order);
}

// A failure of the pools is not fatal: AppInit returns 1 instead of 0, but the last step,
// GameStartupProc, is still reached.
TEST_F(App, FailedPoolsAreLoggedAndStartUpGoesOn) {
  steps.Answer("MMS_Init", 3);
  EXPECT_EQ(AppInit(0, nullptr), 1);
  std::string log = testenv::ReadGameLog();
  EXPECT_NE(log.find("MMS_Init() failed! Return code: 3\n"), std::string::npos);
  EXPECT_NE(log.find("allocations use the system allocator"), std::string::npos);
  EXPECT_EQ(steps.calls.back(), "GameStartupProc");
}

// The log has no file before AppConfigure sets up the data categories; what the pools did (their
// sizes, or the failure) is held until then and is the log's first line, once.
TEST_F(App, PoolOutcomeIsTheFirstLineOnceTheLogHasAFile) {
  struct Case {
    int answer;
    const char* line;
  } const cases[] = {
      {0, "MMS_Init(): "},
      {6, "MMS_Init() failed! Return code: 6\n"},
  };
  for (const Case& c : cases) {
    testenv::TruncateGameLog();
    // Without this reset the categories of an earlier test or pass would still be there, and the
    // log would have a file from the start.
    FileAccess_Reset();  // as at program start: no data categories yet
    steps.Answer("MMS_Init", c.answer);
    steps.PassThrough("AppConfigure");  // sets up the categories
    EXPECT_EQ(AppInit(0, nullptr), c.answer ? 1 : 0);
    std::string log = testenv::ReadGameLog();
    // If the log has no line end, find gives npos, npos + 1 wraps to 0 and the first line is
    // empty, so the check below fails as it should.
    std::string first = log.substr(0, log.find('\n') + 1);
    EXPECT_NE(first.find(c.line), std::string::npos) << log.substr(0, 400);
    // The first and the last match being at the same place means that the text occurs exactly
    // once.
    EXPECT_EQ(log.find(c.line), log.rfind(c.line)) << c.line;
  }
}

// Runs GameInit directly with its steps only recorded. The labels are the texts GameInit gives to
// its steps, in order, and they are compared apart from the calls.
TEST_F(App, GameInitStepsLabelsAndPeriodicReboot) {
  SysGetServices()->signalLayerInit = []() { return 0; };
  SysInit();
  AppBindServices();
  EXPECT_EQ(RunGameInit(), 0);
  // 1209600 seconds are 14 days of 86400 seconds.
  EXPECT_EQ(SysGetRebootState()->periodicSeconds, 1209600);
  const std::vector<std::string> labels = {"RedemptionInit()",
                                           "GameStateMachinesInit()",
                                           "GameLoadConf()",
                                           "GameAtInit()",
                                           "GameAddProcs()",
                                           "GameSetupTextCallbacks()",
                                           "GameSetupCZQGUICallbacks()",
                                           "GameLoadPerm()",
                                           "VideoTestsInit()",
                                           "KeyboardInit()",
                                           "Player Cost Init"};
  EXPECT_EQ(steps.labels, labels);
  // GameFlowClearLastEndTime has no entry among the labels, so its place is checked by call index:
  // directly before PlayerCost_Init. A missing call has index -1, so the check also fails when
  // neither was called.
  EXPECT_EQ(steps.IndexOf("GameFlowClearLastEndTime") + 1, steps.IndexOf("PlayerCost_Init"));
}

// Makes each step that has a failure message fail in turn. The codes are listed in table order and
// have gaps, such as no -5, so inserting a step with a message means inserting its code at the
// same place here.
TEST_F(App, FirstFailingGameStepEndsGameInitWithItsCode) {
  int n = 0;
  const GameInitStep* table = GameInitSteps(&n);
  const int codes[] = {-1, -2, -3, -4, -6, -9, -10, -11, -13, -14, -15, -16, -17, -23};
  int checked = 0;
  for (int i = 0; i < n; ++i) {
    if (!table[i].message) continue;
    testenv::TruncateGameLog();
    // A recorder for this pass alone, so that its last call is the last step of this GameInit run.
    testenv::StepRecorder local;
    // The step answers -5, which is not among the expected codes. GameInit must therefore return
    // the code that belongs to the step and not just pass the answer on.
    local.Answer(table[i].name, -5);
    EXPECT_EQ(RunGameInit(), codes[checked]) << table[i].name;
    EXPECT_EQ(local.calls.back(), table[i].name);  // later steps do not run
    EXPECT_NE(testenv::ReadGameLog().find(table[i].message), std::string::npos) << table[i].name;
    ++checked;
  }
  // Shows that all 14 codes were used. Without it, a table that lost its last messages would still
  // pass the loop.
  EXPECT_EQ(checked, 14);
  EXPECT_STREQ(table[3].message, "AtInit() failed!\n");
}

// GameInit and GameLoadConf run for real here, so the missing file is what makes them fail.
// GameInit stops before GameAtInit, but AppInit carries on to its last step and returns 0. Called
// directly, GameInit gives -3, the code of its GameLoadConf step.
TEST_F(App, MissingGameConfEndsGameInitButNotTheStartUp) {
  remove(ConfPath().c_str());
  steps.PassThrough("GameInit");
  steps.PassThrough("GameLoadConf");
  EXPECT_EQ(AppInit(0, nullptr), 0);
  EXPECT_NE(testenv::ReadGameLog().find("GameLoadConf() failed!\n"), std::string::npos);
  // An index of -1 means that the step was not called.
  EXPECT_EQ(steps.IndexOf("GameAtInit"), -1);
  EXPECT_GT(steps.IndexOf("GameSetupInputs"), steps.IndexOf("GameLoadConf"));
  EXPECT_EQ(steps.calls.back(), "GameStartupProc");
  EXPECT_LT(GameLoadConf(), 0);
  EXPECT_EQ(RunGameInit(), -3);
}

TEST_F(App, GameConfIsReadFromTheConfigCategory) {
  testenv::WriteFile(ConfPath(), "gmotion_scale = 0.5\nmax_wait_time_interactive = 1200\n");
  EXPECT_EQ(GameLoadConf(), 0);
  EXPECT_FLOAT_EQ(HashTableGetFloat(&gGameConf, "gmotion_scale", 1.0f), 0.5f);
  EXPECT_STREQ(HashTableGetString(&gGameConf, "max_wait_time_interactive"), "1200");
  // This file lacks the earlier keys, so a null "gmotion_scale" below proves that a second load
  // drops the old entries and does not merge with them.
  testenv::WriteFile(ConfPath(), "other = 1\n");
  EXPECT_EQ(GameLoadConf(), 0);  // emptied and filled again
  EXPECT_EQ(HashTableGetString(&gGameConf, "gmotion_scale"), nullptr);
  remove(ConfPath().c_str());
  // A null name and a null table both give -1; a file that is not there gives a negative result
  // too.
  EXPECT_EQ(ConfigLoadKeyValueFile(nullptr, &gGameConf), -1);
  EXPECT_EQ(ConfigLoadKeyValueFile("gameconf.txt", nullptr), -1);
  EXPECT_LT(ConfigLoadKeyValueFile("gameconf.txt", &gGameConf), 0);
}

// A pack that did not load during the start-up is named on the boot screen, as the file test
// names a bad file, and the operator is waited for.
TEST_F(App, PacksThatDidNotLoadAtStartUpAreNamedOnTheBootScreen) {
  // The services are plain function pointers, so the lambdas cannot capture and write to statics
  // instead. These outlive the test, hence the reset before use.
  static std::vector<std::string> shown;
  static int waits;
  shown.clear();
  waits = 0;
  // Kept so that the real file test services can be put back at the end; the other tests share
  // them.
  const FileTestServices saved = *FileTestGetServices();
  FileTestGetServices()->showStep = [](const char* text) { shown.push_back(text); };
  FileTestGetServices()->waitForOperator = [] { waits++; };
  steps.PassThrough("PackFaults");
  NBLoadInit();
  EXPECT_EQ(AppInit(0, nullptr), 0);
  EXPECT_TRUE(shown.empty());  // every pack loaded: nothing to say
  const std::string pack = testenv::InstallRoot() + "/data/t6/broken.t6";
  // 300 bytes of 'x' are no valid pack. This covers a file that exists but is damaged, while
  // "gone" below has no file at all.
  testenv::WriteFile(pack, std::string(300, 'x'));
  ResLoad(nullptr, "broken", 1);
  ResLoad(nullptr, "gone", 1);
  AppInit(0, nullptr);
  ASSERT_EQ(1u, shown.size());
  const std::string head = "Resource Pack Failed To Load!\n" + pack + ": damaged at byte ";
  // The text must begin with the head and end with the tail. The byte position between them is
  // left open, so the test does not depend on where the loader gives up.
  EXPECT_EQ(0u, shown[0].find(head)) << shown[0];
  const std::string tail =
      "\ngone.t6: missing\nPlease Restore Game Using Factory Restore DVDs.\nGame may be unstable "
      "in current state.\nPress START or TEST to continue.";
  EXPECT_EQ(shown[0].size() - tail.size(), shown[0].rfind(tail)) << shown[0];
  EXPECT_EQ(1, waits);
  *FileTestGetServices() = saved;
  remove(pack.c_str());
  NBLoadStep();  // a frame's step frees the requests the loads released
  NBLoadInit();
}

// The packs named in "perm_assets.txt" load at start-up: every line that is not a comment, the
// last one without its line end too, and nothing read past the file.
class PermAssets : public resfix::ResTest {};

TEST_F(PermAssets, EveryPackTheFileNamesLoads) {
  // Each pack holds a single camera. Loading it creates a group with the pack's name, which is
  // what the check at the end looks up.
  for (const char* pack : {"permone", "permtwo"}) {
    packwrite::Stream s;
    s.Add(RESSUB_CAM, std::string(pack) + "_cam",
          packwrite::CameraPayload(true, 0, 0, 1, 1, 1, 100));
    WriteStreamPack(pack, s);
  }
  DirCreate(roots_.data("prod/conf").c_str(), 1);
  // One file with the awkward cases: a comment, an empty line, a name with leading spaces and a
  // last line without a line end.
  testenv::WriteFile(roots_.data("prod/conf/perm_assets.txt"),
                     "## The packs loaded at start-up.\npermone\n\n  permtwo");
  EXPECT_EQ(0, GameLoadPerm());
  for (const char* pack : {"permone", "permtwo"}) {
    ResNode* group = nullptr;
    EXPECT_EQ(0, ResGetByName(pack, RESSUB_GROUP, &group)) << pack;
  }
}

// Spot checks at both ends of the table and in the middle, with the exact count. The last six
// entries, 21 to 26, have different places in the table but share the target 389.
TEST_F(App, InputMappingsInTheirOrder) {
  int n = 0;
  const AppInputMapping* m = AppInputMappings(&n);
  ASSERT_EQ(n, 27);
  EXPECT_EQ(m[0].source, 340);
  EXPECT_EQ(m[0].target, 375);
  EXPECT_EQ(m[12].source, 332);
  EXPECT_EQ(m[12].target, 383);
  for (int i = 21; i < 27; ++i) EXPECT_EQ(m[i].target, 389);
}

// ---- The program's frame loop ------------------------------------------------------------------

class Program : public App {
 protected:
  // The services are replaced before SysInit runs. FrameStep, SysTick and NBLoadLoop are real, so
  // a reboot request travels through the actual loop, while AppInit, AppShutdown and the game's
  // tick are only recorded.
  void SetUp() override {
    App::SetUp();
    SysServices* s = SysGetServices();
    s->signalLayerInit = []() { return 0; };
    s->procIsRunning = [](const char*) { return 0; };
    s->deviceMaskTest = [](uint32_t) { return 1; };
    // Keeps the time-out of the latest kick only, in a static because the lambda cannot capture.
    // After AppMain returns it holds the value of the last kick.
    s->watchdogKick = [](int timeout, int) {
      gKick = timeout;
      return 0;
    };
    s->telemetryUpdateAll = [](int) { return 0; };
    s->outputUpdate = []() { return 0; };
    SysInit();
    steps.PassThrough("FrameStep");
    steps.PassThrough("SysTick");
    steps.PassThrough("NBLoadLoop");
  }
  // Binds the application's own services again, so the replacements above do not reach later
  // tests.
  void TearDown() override { AppBindServices(); }
  static int gKick;
  testenv::FakeClock clock;
};
int Program::gKick;

// The request is made before AppMain, so the first frame already finds it: SysTick runs once
// inside FrameStep, no game tick follows, and the shutdown comes next. The code 223 becomes the
// exit status. The last kick has a time-out of 60 here, against 10 for the request with force 0 in
// the next test.
TEST_F(Program, ForcedRebootEndsTheNextFrameAndBecomesTheExitStatus) {
  SysRebootRequest(223, 2, "DiagHwResets");
  static char name[] = "game";
  char* argv[] = {name};
  EXPECT_EQ(AppMain(1, argv), 223);
  EXPECT_EQ(steps.calls,
            (std::vector<std::string>{"AppInit", "FrameStep", "SysTick", "AppShutdown"}));
  const std::string log = testenv::ReadGameLog();
  EXPECT_NE(log.find("System Will Reboot! Code=223, Force=2\n"), std::string::npos);
  EXPECT_EQ(gKick, 60);
  // The first frame notes how long the start-up took since the program's exec.
  const size_t first = log.find("First frame ");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_GE(atol(log.c_str() + first + strlen("First frame ")), 0) << log;
  EXPECT_NE(log.find(" ms after the program started\n", first), std::string::npos);
}

// The third game tick asks for the reboot, and only the next FrameStep sees it and ends the loop
// before its tick. That gives 4 calls of FrameStep but 3 of GameTimerTick and FloorSpawnFlush.
TEST_F(Program, FramesRunWithTheGameTicksUntilAPowerCycle) {
  int frames = 0;
  steps.OnCall("GameTimerTick", [&]() {
    clock.AdvanceUs(16000);
    if (++frames == 3) SysRebootRequest(226, 0, "io");
  });
  EXPECT_EQ(AppMain(0, nullptr), 226);
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(steps.Count("FrameStep"), 4);
  EXPECT_EQ(steps.Count("FloorSpawnFlush"), 3);
  // The flush must come directly after the game tick of the same frame.
  EXPECT_EQ(steps.IndexOf("FloorSpawnFlush"), steps.IndexOf("GameTimerTick") + 1);
  EXPECT_EQ(steps.calls.back(), "AppShutdown");
  EXPECT_EQ(gKick, 10);
}

// An engine start-up that found no window ends start-up there and the program at once, with a
// log line and its own status, before any frame.
TEST_F(App, NoWindowEndsStartUpAfterTheEngineSteps) {
  steps.Answer("EngineStartup", ENGINE_STARTUP_NO_WINDOW);
  EXPECT_EQ(ENGINE_STARTUP_NO_WINDOW, AppInit(0, nullptr));
  EXPECT_EQ("EngineStartup", steps.calls.back());
}

TEST_F(Program, NoWindowEndsTheProgramBeforeAnyFrame) {
  steps.Answer("AppInit", ENGINE_STARTUP_NO_WINDOW);
  EXPECT_EQ(APP_EXIT_NO_WINDOW, AppMain(0, nullptr));
  // AppInit being the only call means that AppShutdown is skipped too, unlike an exit from the
  // frame loop. AppMain also turns the start-up code into a separate exit status.
  EXPECT_EQ(steps.calls, std::vector<std::string>{"AppInit"});
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find("AppMain(): the program stops: it has no window\n"));
}

// Another game on the install: the program ends at once with its own status (the engine's
// start-up said why), before any frame.
TEST_F(Program, AnotherGameOnTheInstallEndsTheProgramBeforeAnyFrame) {
  steps.Answer("AppInit", ENGINE_STARTUP_IN_USE);
  EXPECT_EQ(APP_EXIT_IN_USE, AppMain(0, nullptr));
  EXPECT_EQ(steps.calls, std::vector<std::string>{"AppInit"});
}

// A frame result need not be a reboot code: RenderFrame's 4 ends the loop before the game tick and
// becomes the exit status, and AppShutdown still runs.
TEST_F(Program, AnyOtherNonZeroFrameResultEndsTheLoopToo) {
  steps.Answer("RenderFrame", 4);
  EXPECT_EQ(AppMain(0, nullptr), 4);
  EXPECT_EQ(steps.Count("GameTimerTick"), 0);
  EXPECT_EQ(steps.calls.back(), "AppShutdown");
}

// A termination request ends the frame loop through the orderly shutdown: an audit save queued
// just before it (and slow to write) is on disk and intact, the log names the signal and ends
// with the stop line, and the status is 255.
static void SlowSave(int step, const char*) {
  // Holds the writer for 100 ms once the file is created, so the termination request arrives while
  // the save is still unfinished.
  if (step == FILESAVE_STEP_CREATED) usleep(100000);
}

TEST_F(App, TerminationRequestWritesQueuedSavesAndEndsWith255) {
  opdata::AuditsOnDisk audits;
  // The shutdown and the save queue's part of it must be real, as they are what gets the queued
  // save to disk.
  steps.PassThrough("AppShutdown");
  steps.PassThrough("SaveQueue_Shutdown");
  // Runs in the child, in its first game tick. The order matters: the hook is set before the save
  // so that it slows it, and the save is queued before the signal.
  steps.OnCall("GameTimerTick", [] {
    auto* sys = static_cast<SystemAudit*>(Aud_GetRecord("system"));
    sys->watchdogs = 4242;
    FileSetSaveStepHook(SlowSave);
    Aud_Save("system");
    kill(getpid(), SIGTERM);
  });
  // The program runs in a child process, so the signal and the exit end that process and not the
  // test run.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Bounds a shutdown that hangs; without it waitpid in the parent could block for ever.
    alarm(30);
    xSysInit();
    // _exit skips the exit handlers and static destructors that the child inherited from the test
    // program.
    _exit(AppMain(0, nullptr));
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(255, WEXITSTATUS(status));
  auto* sys = static_cast<SystemAudit*>(Aud_GetRecord("system"));
  // The parent has its own copy of the record, which the child's 4242 never reached. It is set to
  // 0 first, so the 4242 below can only come from the file.
  sys->watchdogs = 0;
  ASSERT_EQ(0, Aud_Load("system"));
  EXPECT_EQ(4242u, sys->watchdogs);
  const std::string log = testenv::ReadGameLog();
  EXPECT_NE(std::string::npos, log.find(" Received termination request SIGTERM (15)\n")) << log;
  EXPECT_EQ(std::string::npos, log.find("FATAL")) << log;
  EXPECT_EQ(std::string::npos, log.find("Aud_Load(): copy")) << log;  // no damaged copy
  const std::string last = "Program stopped by SIGTERM (15), exit status 255\n";
  ASSERT_GE(log.size(), last.size());
  // Compares the very end of the log, so a line written after the stop line fails the test.
  EXPECT_EQ(last, log.substr(log.size() - last.size())) << log;
}

}  // namespace
