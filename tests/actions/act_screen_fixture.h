// A scene of the data set played on a real GL window (the run's Xvfb) with the frame clocks
// stepped from the fake clock, read back through the screen stand-in: the shared set-up of the
// program-action scenes' screen tests.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>

#include "tests/support/fake_clock.h"
#include "tests/support/res_fixture.h"

namespace actfix {

class SceneScreenTest : public resfix::ResTest {
 protected:
  static constexpr int kW = 640, kH = 480;
  // Opens the window; copies the data set, the given folders of it and the pack built from
  // data/src/packs/<pack>.txt (into t6/<pack>.t6); starts the renderer and the scenes, and the
  // fog when asked.
  void StartScene(std::initializer_list<const char*> folders, const char* pack, bool fog);
  void TearDown() override;
  // One frame of 16 ms through the frame clocks, the triggers, the objects and the renderer.
  void Step();
  // Frames until the trigger fires; false after limit frames.
  bool StepUntil(const char* trigger, int limit);
  static void ExpectPixel(int x, int y, int r, int g, int b, const char* what);

  testenv::FakeClock clock_;
};

}  // namespace actfix
