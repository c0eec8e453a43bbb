// The game itself: the program `game` started as a development run (its own configuration, the
// data set staged into the build's install folder by tools/stage-data.sh, the simulated board)
// on the run's X server. Its window is read back in attract, on the coin page after a coin key
// and in a paid game; each picture is written as a PNG file under the build folder
// ("game_run/<name>.png") for a person to look at, and must show the colours the data set gives
// that screen.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <lodepng.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/gl_window.h"
#include "tests/support/testenv.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

const std::string kBuild = ZQ_BUILD_DIR;
const std::string kLog = kBuild + "/stage/zquser/gamelog.txt";
const std::string kPictures = kBuild + "/game_run";

std::string ReadFrom(const std::string& path, size_t offset) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  return offset < all.size() ? all.substr(offset) : std::string();
}

size_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  // Pixels within 3 levels per channel of a colour.
  int Count(int r, int g, int b) const {
    int n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
      if (abs(rgb[i] - r) <= 3 && abs(rgb[i + 1] - g) <= 3 && abs(rgb[i + 2] - b) <= 3) n++;
    }
    return n;
  }
  // Pixels for which the test on (r, g, b) holds.
  template <typename Test>
  int CountIf(Test test) const {
    int n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
      n += test(rgb[i], rgb[i + 1], rgb[i + 2]) ? 1 : 0;
    return n;
  }
};

// The top-level window named "Velmora" (the game's caption), else the root window.
Window GameWindow(Display* d) {
  Window root = DefaultRootWindow(d), parent, *children = nullptr;
  unsigned int n = 0;
  Window found = root;
  if (XQueryTree(d, root, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && found == root; i++) {
      char* name = nullptr;
      if (XFetchName(d, children[i], &name) && name) {
        if (strcmp(name, "Velmora") == 0) found = children[i];
        XFree(name);
      }
    }
    if (children) XFree(children);
  }
  return found;
}

Picture Grab(const std::string& display) {
  Picture p;
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return p;
  Window w = GameWindow(d);
  XWindowAttributes a;
  if (XGetWindowAttributes(d, w, &a)) {
    XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (image) {
      p.width = a.width;
      p.height = a.height;
      p.rgb.resize(static_cast<size_t>(a.width) * a.height * 3);
      for (int y = 0; y < a.height; y++) {
        for (int x = 0; x < a.width; x++) {
          const unsigned long px = XGetPixel(image, x, y);
          unsigned char* o = &p.rgb[(static_cast<size_t>(y) * a.width + x) * 3];
          o[0] = static_cast<unsigned char>((px & image->red_mask) >> 16);
          o[1] = static_cast<unsigned char>((px & image->green_mask) >> 8);
          o[2] = static_cast<unsigned char>(px & image->blue_mask);
        }
      }
      XDestroyImage(image);
    }
  }
  XCloseDisplay(d);
  return p;
}

class GameRun : public ::testing::Test {
 protected:
  void SetUp() override {
    Stage();
    Start();
  }
  // The data set staged into the build's install folder, and the run's settings.
  void Stage() {
    // The run's display: DISPLAY, else the CTest run's Xvfb, else one of the program's own.
    ASSERT_TRUE(testenv::UseRunDisplay()) << "no X display, and no Xvfb could be started";
    display_ = getenv("DISPLAY");
    ASSERT_EQ(0, testenv::RunProgram({ZQ_STAGE_SCRIPT, kBuild})) << "staging the data set failed";
    mkdir(kPictures.c_str(), 0755);
    logStart_ = FileSize(kLog);
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  // The game, its standard output and error into game_run/game.out; with a wrapper, the game's
  // command line follows the wrapper's.
  void Start(std::vector<std::string> command = {}) {
    command.push_back(ZQ_GAME);
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, Out().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    ASSERT_EQ(0, posix_spawnp(&game_, argv[0], &files, nullptr, argv.data(), environ));
    posix_spawn_file_actions_destroy(&files);
  }
  static std::string Out() { return kPictures + "/game.out"; }
  void TearDown() override {
    if (game_ <= 0) return;
    kill(game_, SIGTERM);
    if (Ended(10s) >= 0) return;
    kill(game_, SIGKILL);
    waitpid(game_, nullptr, 0);
    game_ = -1;
  }
  // Waits for the game to end: its wait status, or -1 after the time.
  int Ended(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(game_, &status, WNOHANG) == game_) {
        game_ = -1;
        return status;
      }
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }
  // Waits until the game log of this run (or another file from an offset) holds the text (false
  // after the time).
  bool LogShows(const std::string& text, std::chrono::seconds limit) {
    return Shows(kLog, logStart_, text, limit);
  }
  bool Shows(const std::string& file, size_t from, const std::string& text,
             std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (ReadFrom(file, from).find(text) != std::string::npos) return true;
      if (waitpid(game_, nullptr, WNOHANG) == game_) {
        game_ = -1;
        return false;
      }
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }
  // A key pressed and let go on the game's window (xdotool through the pointer's window).
  void Key(const char* key) {
    testenv::RunProgram({"xdotool", "mousemove", "640", "360"});
    testenv::RunProgram({"xdotool", "keydown", key});
    std::this_thread::sleep_for(200ms);
    testenv::RunProgram({"xdotool", "keyup", key});
    std::this_thread::sleep_for(300ms);
  }
  // The window as it shows now, also written as <name>.png.
  Picture Take(const std::string& name) {
    Picture p = Grab(display_);
    if (p.width > 0) {
      const std::string file = kPictures + "/" + name + ".png";
      lodepng_encode24_file(file.c_str(), p.rgb.data(), p.width, p.height);
    }
    return p;
  }
  std::string Log() { return ReadFrom(kLog, logStart_); }

  std::string display_;
  size_t logStart_ = 0;
  pid_t game_ = -1;
};

TEST_F(GameRun, AttractCoinPageAndAPaidGameReachTheScreen) {
  ASSERT_TRUE(LogShows("First frame", 120s)) << Log();
  std::this_thread::sleep_for(3s);
  // Attract, the title page: its banner, title and money-in bar (data/src/packs/attract.txt).
  const Picture attract = Take("attract");
  ASSERT_EQ(1280, attract.width);
  EXPECT_GT(attract.Count(40, 40, 90), 10000);
  EXPECT_GT(attract.Count(255, 64, 160), 10000);
  EXPECT_GT(attract.Count(255, 220, 0), 5000);
  // Its two movie screens (data/scenes/attract_2d): left the GLCGZ movie the build made, right
  // the pack's Theora clip. Each shows a picture in place of the dark screen, and it moves.
  auto screen = [](const Picture& p, int x0) {
    std::vector<unsigned char> out;
    for (int y = 144; y < 256; y++) {
      const size_t at = (size_t(y) * p.width + x0 + 8) * 3;
      out.insert(out.end(), p.rgb.begin() + at, p.rgb.begin() + at + 240 * 3);
    }
    return out;
  };
  auto lit = [](const std::vector<unsigned char>& px) {
    int n = 0;
    for (size_t i = 0; i + 2 < px.size(); i += 3) n += px[i] + px[i + 1] + px[i + 2] > 100;
    return n;
  };
  std::this_thread::sleep_for(500ms);
  const Picture later = Grab(display_);
  for (int x0 : {92, 932}) {
    SCOPED_TRACE(x0 == 92 ? "GLCGZ screen" : "Theora screen");
    EXPECT_GT(lit(screen(attract, x0)), 20000);
    EXPECT_NE(screen(attract, x0), screen(later, x0));
  }
  // The Theora clip's picture is Y, Cb, Cr bytes; the screen's program shows it in the colours
  // the movie tool put in: its white square (which may be off the screen in one of the two
  // pictures) and its yellow and blue bands, not the bytes read as red, green and blue.
  auto count = [](const std::vector<unsigned char>& px, auto fits) {
    int n = 0;
    for (size_t i = 0; i + 2 < px.size(); i += 3) n += fits(px[i], px[i + 1], px[i + 2]);
    return n;
  };
  auto white = [](int r, int g, int b) { return r >= 230 && g >= 230 && b >= 230; };
  auto yellow = [](int r, int g, int b) { return r > 100 && r > 2 * b && g > 2 * b; };
  auto blue = [](int r, int g, int b) { return b > 60 && b > 2 * r && b > 2 * g; };
  const std::vector<unsigned char> clip = screen(attract, 932), clipLater = screen(later, 932);
  EXPECT_GT(std::max(count(clip, white), count(clipLater, white)), 200);
  EXPECT_GT(count(clip, yellow), 1000);
  EXPECT_GT(count(clip, blue), 1000);

  // The lit demo page: the grey floor in the sun, the orange box, the box's shadow on the floor
  // (data/src/packs/demo.txt), all through "MainRT" and the composite.
  auto floorLit = [](int r, int g, int b) {
    return r > 140 && g > 140 && b > 130 && abs(r - g) < 30 && abs(g - b) < 30;
  };
  auto boxTop = [](int r, int g, int b) { return r > 180 && g > 100 && g < 200 && b < 120; };
  auto shadow = [](int r, int g, int b) {
    return r > 60 && r < 130 && g > 55 && g < 125 && b > 60 && b < 130;
  };
  Picture demo;
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < end) {
    demo = Grab(display_);
    if (demo.CountIf(floorLit) > 100000 && demo.CountIf(boxTop) > 2000) break;
    std::this_thread::sleep_for(500ms);
  }
  std::this_thread::sleep_for(1s);
  demo = Take("attract-demo");
  EXPECT_GT(demo.CountIf(floorLit), 100000);
  EXPECT_GT(demo.CountIf(boxTop), 2000);
  EXPECT_GT(demo.CountIf(shadow), 2000);

  // The next page, the demo under its sky (the scene "demo_sky"): the cube map's deep blue face
  // behind the floor, which the sky leaves lit.
  Picture sky;
  const auto skyEnd = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < skyEnd) {
    sky = Grab(display_);
    if (sky.Count(30, 50, 120) > 100000) break;
    std::this_thread::sleep_for(500ms);
  }
  EXPECT_GT(sky.Count(30, 50, 120), 100000);
  EXPECT_GT(sky.CountIf(floorLit), 100000);
  Take("attract-sky");

  // A coin: the coin page, its panel with the cost and the credit over the title page, whose
  // banner and title it covers (the slot camera the screen's again: the title's pink does not
  // fill the screen). The cabinet's road checks its texts.
  Key("5");
  ASSERT_TRUE(LogShows("DevBoard: meter", 20s)) << Log();
  std::this_thread::sleep_for(2s);
  const Picture coin = Take("coinpage");
  EXPECT_GT(coin.Count(30, 50, 110), 10000);
  EXPECT_LT(coin.Count(255, 64, 160), 1000);

  // Credit for a game and a start: the runner on the floor map's slabs (data/src/packs/game.txt).
  for (int i = 0; i < 3; i++) Key("5");
  std::this_thread::sleep_for(1s);
  Key("1");
  ASSERT_TRUE(LogShows("game started", 30s)) << Log();
  std::this_thread::sleep_for(3s);
  const Picture game = Take("game");
  EXPECT_GT(game.Count(90, 70, 60), 2000);
  EXPECT_GT(game.Count(255, 64, 160), 100);
}

// ---- The install: one game at a time, damaged or missing data, a user folder that cannot be
// written ----------------------------------------------------------------------------------

const std::string kStage = kBuild + "/stage";

// Pixels of the operator pages' white texts.
int White(const Picture& p) { return p.Count(255, 255, 255); }

// White pixels in the rows y0 to y1.
int WhiteRows(const Picture& p, int y0, int y1) {
  int n = 0;
  for (int y = y0; y <= y1 && y < p.height; y++) {
    for (int x = 0; x < p.width; x++) {
      const unsigned char* px = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
      n += px[0] > 200 && px[1] > 200 && px[2] > 200;
    }
  }
  return n;
}

// The boot screen shows a fault: three to five lines of text under its label (a step's label is
// one line, the start-up test's screen nine).
bool FaultShown(const Picture& p) {
  return WhiteRows(p, 54, 100) > 300 && WhiteRows(p, 104, 160) == 0;
}

// Each test changes the staged install before the game starts; the staging afterwards puts the
// data set back.
class Install : public GameRun {
 protected:
  void SetUp() override { Stage(); }
  // Waits for a fault on the boot screen (false after a minute); its picture is written as
  // <name>.png.
  bool WaitForFault(const std::string& name) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
      if (FaultShown(Grab(display_))) {
        Take(name);
        return true;
      }
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }
  void TearDown() override {
    GameRun::TearDown();
    testenv::RemoveTree(kStage + "/data.aside");
    EXPECT_EQ(0, testenv::RunProgram({ZQ_STAGE_SCRIPT, kBuild})) << "staging the data set again";
  }
};

// A second game on the install ends at once with its own status and says why; the staging leaves
// the running game's data alone. The first game goes on.
TEST_F(Install, OneGameAtATime) {
  Start();
  ASSERT_TRUE(LogShows("First frame", 120s)) << Log();
  const std::string second = kPictures + "/second.out";
  remove(second.c_str());
  EXPECT_EQ(2, testenv::RunProgram({"timeout", "60", ZQ_GAME}, second));
  const std::string holder = "(process " + std::to_string(game_) + ")";
  EXPECT_NE(std::string::npos,
            ReadFrom(second, 0).find("another game " + holder + " runs on this install"))
      << ReadFrom(second, 0);
  const std::string staged = kPictures + "/stage.out";
  remove(staged.c_str());
  EXPECT_EQ(1, testenv::RunProgram({ZQ_STAGE_SCRIPT, kBuild}, staged));
  EXPECT_NE(std::string::npos, ReadFrom(staged, 0).find("a game " + holder + " is running"))
      << ReadFrom(staged, 0);
  EXPECT_TRUE(FileSize(kStage + "/data/t6/perm.t6") > 0);
  const size_t now = FileSize(kLog);
  Key("5");
  EXPECT_TRUE(Shows(kLog, now, "DevBoard: meter", 20s)) << "the first game no longer runs";
}

// Without its data folder the boot screen names it (as does the first line of the log after the
// banner) until the program is asked to end, which it then does at once and in order.
TEST_F(Install, WithoutTheDataFolderTheScreenSaysSoUntilAskedToEnd) {
  ASSERT_EQ(0, rename((kStage + "/data").c_str(), (kStage + "/data.aside").c_str()));
  Start();
  ASSERT_TRUE(LogShows("EngineStartup(): the data folder '" + kStage + "/data' is missing", 60s))
      << Log();
  EXPECT_TRUE(WaitForFault("no-data-folder")) << "the boot screen shows no message";
  kill(game_, SIGTERM);
  const int status = Ended(20s);
  ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << "the game did not end";
  EXPECT_EQ(255, WEXITSTATUS(status));
  const std::string log = Log();
  EXPECT_NE(std::string::npos,
            log.find("EngineStartup(): a termination request ends the start-up after DataFolder"));
  EXPECT_NE(std::string::npos, log.find("Program stopped by SIGTERM (15), exit status 255"));
  for (const char* fault : {"FAILED", "LOCKUP", "Error Loading"}) {
    EXPECT_EQ(std::string::npos, log.find(fault)) << fault << " in\n" << log;
  }
}

// A pack cut in half after the first start (the start-up test then skips packs): the boot screen
// names it, and the operator's pages still work without what it held (their font and pictures).
TEST_F(Install, ADamagedPackIsNamedAndTheOperatorPagesStillWork) {
  testenv::WriteFile(kStage + "/zquser/initftest", "1");
  const std::string pack = kStage + "/data/t6/perm.t6";
  ASSERT_EQ(0, truncate(pack.c_str(), static_cast<off_t>(FileSize(pack) / 2)));
  Start();
  ASSERT_TRUE(LogShows("NBLoad: pack 'perm'", 60s)) << Log();
  ASSERT_TRUE(WaitForFault("damaged-pack-boot")) << "the boot screen names no pack";
  EXPECT_NE(std::string::npos, Log().find("AppInit(): 1 packs did not load")) << Log();
  // The boot screen waits for the operator.
  EXPECT_FALSE(LogShows("First frame", 3s));
  Key("1");  // START: go on
  ASSERT_TRUE(LogShows("First frame", 60s)) << Log();
  std::this_thread::sleep_for(2s);
  Key("F2");
  std::this_thread::sleep_for(4s);
  const Picture root = Take("damaged-pack-menu");
  EXPECT_GT(White(root), 2000) << "the operator menu shows no text";
  EXPECT_GT(root.Count(255, 170, 0), 100) << "no highlighted row";
  // The audits page: down twice (past the adjustments), select.
  Key("Down");
  Key("Down");
  Key("2");
  std::this_thread::sleep_for(3s);
  const Picture audits = Take("damaged-pack-audits");
  EXPECT_GT(White(audits), 2000);
  EXPECT_NE(root.rgb, audits.rgb) << "the page did not change";
}

// A user folder that cannot be written (mounted read-only): standard error says so at once and
// the boot screen before the game goes on; saves that fail then say that the credit and books
// are kept in memory only.
TEST_F(Install, AUserFolderThatCannotBeWrittenIsSaid) {
  const std::string user = kStage + "/zquser";
  testenv::WriteFile(user + "/initftest", "1");  // the quick start-up test
  if (testenv::RunProgram({"unshare", "-m", "sh", "-c",
                           "mount --bind -o ro \"$0\" \"$0\" && ! touch \"$0/probe\"", user}) !=
      0) {
    GTEST_SKIP() << "no read-only mount here (unshare -m and mount --bind need the privilege)";
  }
  Start({"unshare", "-m", "sh", "-c", "mount --bind -o ro \"$0\" \"$0\" && exec \"$1\"", user});
  ASSERT_TRUE(Shows(Out(), 0,
                    "the user folder '" + user +
                        "' cannot be written (Read-only file system): the game log, the "
                        "adjustments, the audits and the credit are not saved",
                    60s))
      << ReadFrom(Out(), 0);
  ASSERT_TRUE(WaitForFault("readonly-user-boot")) << "the boot screen says nothing";
  // It waits for the operator.
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(FaultShown(Grab(display_)));
  Key("1");  // START: go on
  EXPECT_TRUE(Shows(Out(), 0, "is kept in memory only", 60s)) << ReadFrom(Out(), 0);
  EXPECT_TRUE(
      Shows(Out(), 0, "Read-only file system): operator data (credit, books, settings)", 1s));
}

}  // namespace
