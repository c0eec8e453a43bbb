// A held navigation key under load: frames of 100 ms and more, from the keyboard device through
// the input loop to the menus' auto-repeat.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "io/input.h"
#include "io/inputids.h"
#include "io/inputloop.h"
#include "io/iolib.h"
#include "io/usbdev.h"
#include "tests/support/fake_clock.h"
#include "tests/support/io_fakehost.h"
#include "ui/menulist.h"

namespace {

class MenuHoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The events need SDL's video. When the process's GL window (opened by an earlier test and
    // kept for the later ones) already holds it, the keys go through that window: a mode set
    // or SDL_Quit here would take its GL context away from every GL test after this one.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0) << SDL_GetError();
      ownsSdl_ = true;
      ASSERT_NE(SDL_SetVideoMode(640, 480, 0, SDL_SWSURFACE), nullptr) << SDL_GetError();
    }
    usbdev_exit();
    usbdev_backend_select("simulated");
    iotest::InstallFakeHost();
    // As the game runs it: the keyboard reports a change every frame.
    io_options_set(IO_OPT_HOST_OWNS_SDL | IO_OPT_SDL_ALWAYS_CHANGED);
    io_init(IO_DEV_SDL, 1.0f, 1.0f, nullptr);
    InputReset(1);
    ASSERT_EQ(0, InputMapAdd(SDLK_DOWN, INPUT_NAV_DOWN));
  }
  void TearDown() override {
    InputMapRemove(SDLK_DOWN, INPUT_NAV_DOWN);
    InputReset(1);
    io_shutdown();
    iotest::RemoveFakeHost();
    usbdev_exit();
    if (ownsSdl_) SDL_Quit();
  }

  static void Key(int type) {
    SDL_Event e = {};
    e.type = (Uint8)type;
    e.key.type = (Uint8)type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = SDLK_DOWN;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
  }

  // Holds the key over frames of the given lengths. The key goes down at the very end of the
  // first frame (just before its input update), so the time it has really been held at each
  // later update is the sum of the frames after the first. Returns that time at each step.
  std::vector<int> Hold(const std::vector<int>& frames) {
    std::vector<int> steps;
    MenuHoldMark mark;
    int held = 0;
    for (size_t i = 0; i < frames.size(); i++) {
      clock.AdvanceMs(frames[i]);
      if (i == 0) {
        Key(SDL_KEYDOWN);
      } else {
        held += frames[i];
      }
      InputLoop();
      if (MenuNavRepeat(InputGetButton(INPUT_NAV_DOWN), &mark)) steps.push_back(held);
    }
    Key(SDL_KEYUP);
    clock.AdvanceMs(16);
    InputLoop();
    EXPECT_EQ(0u, InputGetButton(INPUT_NAV_DOWN)->heldMs);
    return steps;
  }

  testenv::FakeClock clock;
  bool ownsSdl_ = false;
};

TEST_F(MenuHoldTest, SlowFramesNeverStepTwiceBeforeTheRepeatStarts) {
  const struct {
    const char* name;
    std::vector<int> frames;
  } cases[] = {
      {"even 100 ms", {100, 100, 100, 100, 100, 100}},
      {"slow press frame, then 250", {300, 250}},
      {"slow press frame, then 100s", {450, 100, 100, 100, 100, 100}},
      {"fast, then a stall", {16, 16, 480}},
      {"mixed", {120, 240, 260}},
      {"one long stall after the press", {200, 500}},
  };
  for (const auto& c : cases) {
    const std::vector<int> steps = Hold(c.frames);
    ASSERT_FALSE(steps.empty()) << c.name;
    EXPECT_EQ(0, steps[0]) << c.name;  // the press itself
    EXPECT_EQ(1u, steps.size()) << c.name;
  }
}

TEST_F(MenuHoldTest, RepeatStillComesUnderLoad) {
  // Frames of 200 ms held for 1.6 s: the first repeat once more than 500 ms have passed, then
  // further ones, each more than 160 ms after the one before.
  const std::vector<int> steps = Hold(std::vector<int>(9, 200));
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(0, steps[0]);
  EXPECT_EQ(600, steps[1]);
  for (size_t i = 2; i < steps.size(); i++) EXPECT_GT(steps[i] - steps[i - 1], 160);
}

}  // namespace
