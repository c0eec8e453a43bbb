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

#include "tests/support/testenv.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

const std::string kBuild = ZQ_BUILD_DIR;
const std::string kLog = kBuild + "/stage/zquser/gamelog.txt";
const std::string kPictures = kBuild + "/game_run";

std::string FixtureDisplay() {
  std::ifstream in(ZQ_XVFB_DIR "/display");
  std::string display;
  std::getline(in, display);
  return display;
}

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
    display_ = FixtureDisplay();
    ASSERT_FALSE(display_.empty()) << "no X display: run under ctest (the Xvfb fixture)";
    ASSERT_EQ(0, testenv::RunProgram({ZQ_STAGE_SCRIPT, kBuild})) << "staging the data set failed";
    mkdir(kPictures.c_str(), 0755);
    logStart_ = FileSize(kLog);
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::string out = kPictures + "/game.out";
    std::vector<char*> argv = {const_cast<char*>(ZQ_GAME), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    ASSERT_EQ(0, posix_spawn(&game_, ZQ_GAME, &files, nullptr, argv.data(), environ));
    posix_spawn_file_actions_destroy(&files);
  }
  void TearDown() override {
    if (game_ <= 0) return;
    kill(game_, SIGTERM);
    for (int i = 0; i < 200; i++) {
      if (waitpid(game_, nullptr, WNOHANG) == game_) return;
      std::this_thread::sleep_for(50ms);
    }
    kill(game_, SIGKILL);
    waitpid(game_, nullptr, 0);
  }
  // Waits until the game log of this run holds the text (false after the time).
  bool LogShows(const std::string& text, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (ReadFrom(kLog, logStart_).find(text) != std::string::npos) return true;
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

}  // namespace
