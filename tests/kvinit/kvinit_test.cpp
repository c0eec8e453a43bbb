/*
 * Drives KvinitMain with a host whose callbacks record commands and pauses instead of carrying
 * them out, while a simulated board answers on the USB side. The fixture ties one Recorder to both
 * callbacks, so the pauses also move the board's time and can plug it in partway through a run.
 * The tests then compare the recorded lines, the pauses and the board's watchdog state. The last
 * two tests start real child processes through KvinitRunCommand.
 */
#include "kvinit/kvinit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "io/usbsim.h"
#include "tests/support/testenv.h"
#include "tests/support/vio_sim_fixture.h"

namespace {

// Records every command as one line ("> path" for a redirected output) and lets the board's
// clock run through the pauses.
struct Recorder {
  std::vector<std::string> commands;
  int sleeps = 0;
  // Pauses count from 1, so -1 matches none and the board stays as it was.
  int plugAtSleep = -1;
  iotest::VioBoardSim* board = nullptr;
};

int RecordRun(const KvinitCommand* c, void* user) {
  std::string line;
  for (int i = 0; c->argv[i]; i++) line += (i ? " " : "") + std::string(c->argv[i]);
  if (c->stdoutPath) line += std::string(" > ") + c->stdoutPath;
  static_cast<Recorder*>(user)->commands.push_back(line);
  return 0;
}

void RecordSleep(unsigned ms, void* user) {
  Recorder* r = static_cast<Recorder*>(user);
  r->sleeps++;
  // The count has already gone up: with plugAtSleep 4 the board appears in the fourth pause, and
  // that same pause advances its clock.
  if (r->sleeps == r->plugAtSleep) r->board->Plug();
  if (r->board->Plugged()) r->board->Advance(ms);
}

class KvinitTest : public iotest::VioSimTest {
 protected:
  void SetUp() override {
    VioSimTest::SetUp();
    rec.board = board.get();
    host = {RecordRun, RecordSleep, &rec};
  }
  int Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("kvinit"));
    // These pointers reach into args, a copy that lives until KvinitMain returns. For {"3"} argc
    // is 2 and the array has three entries, the last null.
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return KvinitMain((int)args.size() + 1, argv.data(), &host);
  }
  Recorder rec;
  KvinitHost host;
};

const std::string kSplash = KVINIT_SPLASH;
const std::string kClear = KVINIT_CLEAR;
const std::string kLoadingCfg = kSplash + " -s -u0 /zq/utils/splash/loading-1024x768.cfg";

TEST_F(KvinitTest, ViewerCommandsByMode) {
  const std::string fbv = KVINIT_FBV " -c -i /zq/utils/splash/loading-1024x768.jpg";
  const std::string fbi = KVINIT_FBI " -T 2 -a -noverbose /zq/utils/splash/loading-1024x768.jpg";
  const std::string tput = KVINIT_TPUT " setaf 0 > /dev/tty2";
  const std::string killall = KVINIT_KILLALL " fbi";
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> commands;
  } kCases[] = {
      {{}, {kLoadingCfg, kLoadingCfg}},
      {{"3"}, {kClear, fbv, kClear, fbv}},
      {{"4"}, {kClear, tput, killall, fbi, kClear, tput, killall, fbi}},
      {{"x"}, {kLoadingCfg, kLoadingCfg}},
  };
  for (const auto& c : kCases) {
    // All four cases share one recorder, so lines left from the previous case would fail the
    // comparison.
    rec.commands.clear();
    EXPECT_EQ(Run(c.args), 0);
    EXPECT_EQ(rec.commands, c.commands) << (c.args.empty() ? "no argument" : c.args[0]);
    for (const auto& command : rec.commands) EXPECT_EQ('/', command[0]) << command;
  }
}

TEST_F(KvinitTest, ArmsTheBoardWatchdog) {
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(board->WatchdogArmed(), 1);
  EXPECT_EQ(board->WatchdogTimeout(), 63);
  auto s = board->WrittenOfType(1);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0][8], 63);
  EXPECT_EQ(s[0][3], 0xFF);
  EXPECT_EQ(rec.sleeps, 2);
  EXPECT_EQ(VIO_CheckConnected(), VIO_DISCONNECTED);  // let go of the board again
}

TEST_F(KvinitTest, WaitsForAMissingBoard) {
  board->Unplug();
  rec.plugAtSleep = 4;
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(rec.commands,
            (std::vector<std::string>{
                kLoadingCfg, kSplash + " -s -u0 /zq/utils/splash/io-1024x768.cfg", kLoadingCfg}));
  // Four pauses until the board appears, then the two that a run with the board present takes.
  EXPECT_EQ(rec.sleeps, 4 + 2);
  EXPECT_EQ(board->WatchdogTimeout(), 63);
}

TEST_F(KvinitTest, BoardThatCannotBeOpenedLeavesTheWatchdogAlone) {
  usbsim_fail(board->slot(), USBSIM_FAIL_CLAIM);
  EXPECT_EQ(Run({"3"}), 0);
  EXPECT_EQ(board->WatchdogArmed(), 0);
  // As many commands as mode 3 records with a working board: a failed claim cuts none of them.
  EXPECT_EQ(rec.commands.size(), 4u);
}

TEST(KvinitCommand, RunsAnArgumentListWithoutAShell) {
  testenv::TempDir dir;
  std::string out = dir / "out.txt";
  // A shell would split at the semicolon and expand $HOME; here both must reach echo unchanged.
  KvinitCommand echo = {{"/bin/echo", "a;b", "$HOME", nullptr}, out.c_str()};
  EXPECT_EQ(KvinitRunCommand(&echo, nullptr), 0);
  EXPECT_EQ(testenv::ReadFile(out), "a;b $HOME\n");
  KvinitCommand missing = {{"/no/such/viewer-here", nullptr}, nullptr};
  EXPECT_EQ(KvinitRunCommand(&missing, nullptr), 127);
  // Nothing is looked up on the PATH.
  KvinitCommand relative = {{"echo", "x", nullptr}, nullptr};
  EXPECT_EQ(KvinitRunCommand(&relative, nullptr), -1);
}

// A child that cannot be waited for (children reaped by the system) ends the wait with -1
// instead of spinning; an alarm ends a child that would spin.
TEST(KvinitCommand, WaitStopsWhenTheChildCannotBeWaitedFor) {
  // The ignored SIGCHLD stays in the forked child, so the test process can still collect its own
  // children.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(10);
    signal(SIGCHLD, SIG_IGN);
    KvinitCommand quick = {{"/bin/true", nullptr}, nullptr};
    _exit(KvinitRunCommand(&quick, nullptr) == -1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  // Death by the alarm's signal is not a normal exit, so it fails here, before the exit code is
  // read.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
