// Waiting for the X display of SDL's video start: a display that takes a connection only after
// a while is waited for, one that never does gives up after the time-out with a line that names
// it.
#include "app/display.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tests/support/testenv.h"

namespace {

int gRefusals;  // how many more tries the fake display refuses
int gTries;
char gConnection;
void* FakeOpen(const char* name) {
  gTries++;
  EXPECT_STREQ(":7", name);
  if (gRefusals > 0) {
    gRefusals--;
    return nullptr;
  }
  return &gConnection;
}

TEST(DisplayWait, ADisplayThatAnswersLateIsWaitedForOneThatNeverDoesIsGivenUp) {
  testenv::TruncateGameLog();
  gTries = 0;
  gRefusals = 0;
  EXPECT_EQ(&gConnection, DisplayWait(":7", FakeOpen, 5000));
  EXPECT_EQ(1, gTries);
  EXPECT_EQ("", testenv::ReadGameLog());

  gTries = 0;
  gRefusals = 3;
  EXPECT_EQ(&gConnection, DisplayWait(":7", FakeOpen, 60000));
  EXPECT_EQ(4, gTries);
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find("The X display ':7' answered after 4 tries"));

  gTries = 0;
  gRefusals = 1 << 30;
  EXPECT_EQ(nullptr, DisplayWait(":7", FakeOpen, 3 * DISPLAY_RETRY_MS));
  EXPECT_GE(gTries, 2);
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find("The X display ':7' did not answer within 150 ms"));
}

// No display named, or SDL told to use another video driver: nothing is held.
TEST(DisplayHold, NothingIsHeldWithoutADisplayForSdl) {
  const char* display = getenv("DISPLAY");
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  EXPECT_EQ(nullptr, DisplayHold());
  setenv("DISPLAY", ":7", 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  EXPECT_EQ(nullptr, DisplayHold());
  unsetenv("SDL_VIDEODRIVER");
  if (display) {
    setenv("DISPLAY", saved.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  DisplayRelease(nullptr);
}

}  // namespace
