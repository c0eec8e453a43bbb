#include "kvinit/kvinit.h"

#include <gtest/gtest.h>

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
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return KvinitMain((int)args.size() + 1, argv.data(), &host);
  }
  Recorder rec;
  KvinitHost host;
};

const std::string kLoadingCfg = "splash -s -u0 /zq/utils/splash/loading-1024x768.cfg";

TEST_F(KvinitTest, ViewerCommandsByMode) {
  const std::string fbv = "fbv -c -i /zq/utils/splash/loading-1024x768.jpg";
  const std::string fbi = "fbi -T 2 -a -noverbose /zq/utils/splash/loading-1024x768.jpg";
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> commands;
  } kCases[] = {
      {{}, {kLoadingCfg, kLoadingCfg}},
      {{"3"}, {"clear", fbv, "clear", fbv}},
      {{"4"},
       {"clear", "tput setaf 0 > /dev/tty2", "killall fbi", fbi, "clear",
        "tput setaf 0 > /dev/tty2", "killall fbi", fbi}},
      {{"x"}, {kLoadingCfg, kLoadingCfg}},
  };
  for (const auto& c : kCases) {
    rec.commands.clear();
    EXPECT_EQ(Run(c.args), 0);
    EXPECT_EQ(rec.commands, c.commands) << (c.args.empty() ? "no argument" : c.args[0]);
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
            (std::vector<std::string>{kLoadingCfg, "splash -s -u0 /zq/utils/splash/io-1024x768.cfg",
                                      kLoadingCfg}));
  EXPECT_EQ(rec.sleeps, 4 + 2);
  EXPECT_EQ(board->WatchdogTimeout(), 63);
}

TEST_F(KvinitTest, BoardThatCannotBeOpenedLeavesTheWatchdogAlone) {
  usbsim_fail(board->slot(), USBSIM_FAIL_CLAIM);
  EXPECT_EQ(Run({"3"}), 0);
  EXPECT_EQ(board->WatchdogArmed(), 0);
  EXPECT_EQ(rec.commands.size(), 4u);
}

TEST(KvinitCommand, RunsAnArgumentListWithoutAShell) {
  testenv::TempDir dir;
  std::string out = dir / "out.txt";
  KvinitCommand echo = {{"echo", "a;b", "$HOME", nullptr}, out.c_str()};
  EXPECT_EQ(KvinitRunCommand(&echo, nullptr), 0);
  EXPECT_EQ(testenv::ReadFile(out), "a;b $HOME\n");
  KvinitCommand missing = {{"no-such-viewer-here", nullptr}, nullptr};
  EXPECT_EQ(KvinitRunCommand(&missing, nullptr), 127);
}

}  // namespace
