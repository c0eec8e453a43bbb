// The runners' step over plain records: landing, falling, buttons, walls, floor triggers, the
// second variant's differences, and the laser.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "game/floormap.h"
#include "game/gamerules.h"
#include "game/runner.h"
#include "tests/game/game_fixture.h"

namespace {

std::vector<std::string> gFired;
std::vector<std::string> gSounds;

void Fire(const char* t, int) { gFired.push_back(t); }
int IsFired(const char*) { return 0; }
void Sound(const char* n, float) { gSounds.push_back(n); }
void Win() {}

bool Has(const std::vector<std::string>& v, const std::string& s) {
  for (const auto& e : v)
    if (e == s) return true;
  return false;
}

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFired.clear();
    gSounds.clear();
    *RunnerGetEffects() = RunnerEffects{Fire, IsFired, Sound, Win};
    FloorGridClear();
    // A building whose floor 20 has a gap at columns 0..1; everything else is slab.
    auto map = gamefix::MakeBuilding(100, {{20, "..##############"}});
    FloorMapEnv env = gamefix::Env(0);
    env.slab = nullptr;
    ASSERT_EQ(0, FloorMapApply(map.data(), map.size(), &env, "r.tga"));
    FloorQueuesClear();
    GameRecordReset();
    // A start keeps the demo flag and the thief's height: these runs are played games on a fresh
    // program's runners, whatever an earlier test (an attract demo) left there.
    for (int which : {RUNNER_THIEF, RUNNER_TARVO}) {
      RunnerGet(which)->demo = 0;
      RunnerGet(which)->height = 0.0f;
      RunnerInit(which);
    }
    srand(3);
  }
  void TearDown() override {
    RunnerEffectsDefault();
    FloorGridClear();
  }
  RunnerMotion Falling(float y) {
    RunnerMotion m = {};
    m.x = 30.0f;
    m.y = y;
    m.ay = -0.0003f;
    m.vy = -0.25f;
    return m;
  }
  RunnerInput in = {0, 0};
};

TEST_F(RunnerTest, LandingWindowOfEachVariant) {
  struct Case {
    int which;
    float y;
    bool lands;
  } cases[] = {
      {RUNNER_THIEF, 490.5f, true}, {RUNNER_THIEF, 504.9f, true},  {RUNNER_THIEF, 505.1f, false},
      {RUNNER_TARVO, 509.9f, true}, {RUNNER_TARVO, 510.1f, false},
  };
  for (const Case& c : cases) {
    RunnerInit(c.which);
    RunnerState* s = RunnerGet(c.which);
    s->state = RUNNER_FALLING;
    RunnerMotion m = Falling(c.y);
    RunnerStep(c.which, &m, &in);
    EXPECT_EQ(c.lands, s->state == RUNNER_ONFLOOR) << c.which << " at " << c.y;
    if (c.lands) {
      EXPECT_FLOAT_EQ(500 + RunnerGetVariant(c.which)->standOffset, m.y);
      EXPECT_EQ(0.0f, m.ay);
      EXPECT_EQ(10, s->lastLandedFloor);
    }
  }
  // A floor already landed on is fallen through.
  RunnerState* s = RunnerGet(RUNNER_THIEF);
  s->state = RUNNER_FALLING;
  s->lastLandedFloor = 10;
  RunnerMotion m = Falling(498);
  RunnerStep(RUNNER_THIEF, &m, &in);
  EXPECT_EQ(RUNNER_FALLING, s->state);
}

TEST_F(RunnerTest, FirstLandingStartsTheLaserAndLowersItsFloor) {
  RunnerState* s = RunnerGet(RUNNER_THIEF);
  s->state = RUNNER_FALLING;
  s->laserFloor = 10;
  RunnerMotion m = Falling(500);
  RunnerStep(RUNNER_THIEF, &m, &in);
  EXPECT_TRUE(Has(gFired, "LASER_GO"));
  EXPECT_TRUE(Has(gSounds, "SFX_Thud_01"));
  EXPECT_EQ(0, s->laserFloor);
}

TEST_F(RunnerTest, GapStartsAFall) {
  RunnerState* s = RunnerGet(RUNNER_THIEF);
  s->state = RUNNER_ONFLOOR;
  RunnerMotion m = {};
  m.x = -78.0f;  // column 0 of floor 20: a gap
  m.y = 1015.0f;
  RunnerStep(RUNNER_THIEF, &m, &in);
  EXPECT_EQ(RUNNER_FALLING, s->state);
  EXPECT_FLOAT_EQ(1010.0f, m.y);
  EXPECT_FLOAT_EQ(-0.25f, m.vy);
  EXPECT_TRUE(Has(gSounds, "SFX_Thief_fall_05"));
  EXPECT_EQ(1, s->fallParity);
}

TEST_F(RunnerTest, ButtonsAndWalls) {
  RunnerState* s = RunnerGet(RUNNER_THIEF);
  s->state = RUNNER_ONFLOOR;
  s->leftHeld = s->rightHeld = 1;
  RunnerMotion m = {};
  m.y = 515.0f;
  RunnerStep(RUNNER_THIEF, &m, &in);
  EXPECT_FLOAT_EQ(0.15f, m.vx);  // right overrides left
  // Run mode 0: the wall stops the runner and clears the button.
  s->leftHeld = 0;
  m.x = 80.0f;
  RunnerStep(RUNNER_THIEF, &m, &in);
  EXPECT_FLOAT_EQ(78.75f, m.x);
  EXPECT_EQ(0.0f, m.vx);
  EXPECT_EQ(0, s->rightHeld);
  // Run mode 1: it bounces.
  RunnerInput bounce = {1, 0};
  m.x = 80.0f;
  m.vx = 0.1f;
  RunnerStep(RUNNER_THIEF, &m, &bounce);
  EXPECT_FLOAT_EQ(78.75f, m.x);
  EXPECT_LT(m.vx, 0.0f);
}

TEST_F(RunnerTest, FloorTriggers) {
  struct Case {
    int floor;
    bool plaque, flash;
  } cases[] = {{12, true, false}, {15, false, true}, {13, false, false}};
  for (const Case& c : cases) {
    gFired.clear();
    RunnerState* s = RunnerGet(RUNNER_THIEF);
    s->state = RUNNER_ONFLOOR;
    s->floor = 100;
    RunnerMotion m = {};
    m.y = 50.0f * c.floor + 15;
    RunnerStep(RUNNER_THIEF, &m, &in);
    EXPECT_TRUE(Has(gFired, "FLOORNUM_POP"));
    EXPECT_EQ(c.plaque, Has(gFired, "FPLAQ_" + std::to_string(c.floor - 2) + "_GO")) << c.floor;
    EXPECT_EQ(c.flash, Has(gFired, "FLASH_FPTXT")) << c.floor;
  }
}

TEST_F(RunnerTest, ReachingFloorZeroWins) {
  RunnerState* s = RunnerGet(RUNNER_THIEF);
  s->state = RUNNER_FALLING;
  RunnerMotion m = Falling(5.0f);
  RunnerStep(RUNNER_THIEF, &m, &in);
  EXPECT_EQ(RUNNER_WON, s->state);
  EXPECT_EQ(1, GameGetRecord()->endFloor);
  EXPECT_TRUE(Has(gFired, "GAME_WON"));
}

// The attract's demo game books no win.
TEST_F(RunnerTest, TheDemoReachingFloorZeroBooksNoWin) {
  static int wins;
  RunnerGetEffects()->win = [] { wins++; };
  for (int demo : {0, 1}) {
    wins = 0;
    RunnerInit(RUNNER_THIEF);
    RunnerState* s = RunnerGet(RUNNER_THIEF);
    s->demo = demo;
    s->state = RUNNER_FALLING;
    RunnerMotion m = Falling(5.0f);
    RunnerStep(RUNNER_THIEF, &m, &in);
    EXPECT_EQ(RUNNER_WON, s->state) << demo;
    EXPECT_EQ(demo ? 0 : 1, wins) << demo;
  }
}

// The demo's runner heads for the gap of its floor: a pick that ran away from the only gap
// would take it to the wall, where the next pick sends it into the wall again.
TEST_F(RunnerTest, DemoPicksTheSideWithTheGap) {
  auto map = gamefix::MakeBuilding(
      100, {{20, "..##############"}, {30, "##############.."}, {40, "#######..#######"}});
  FloorMapEnv env = gamefix::Env(0);
  env.slab = nullptr;
  ASSERT_EQ(0, FloorMapApply(map.data(), map.size(), &env, "r.tga"));
  const struct {
    int floor, column;
    const char* run;  // null: either way
  } kCases[] = {{20, 8, "RUN_LEFT"},  {20, 15, "RUN_LEFT"}, {30, 8, "RUN_RIGHT"},
                {30, 0, "RUN_RIGHT"}, {40, 3, "RUN_RIGHT"}, {40, 12, "RUN_LEFT"},
                {40, 8, nullptr},     {50, 8, nullptr}};
  for (const auto& c : kCases) {
    gFired.clear();
    const int right = RunnerPickDirection(c.floor, c.column);
    ASSERT_EQ(1u, gFired.size()) << c.floor << "/" << c.column;
    EXPECT_EQ(right ? "RUN_RIGHT" : "RUN_LEFT", gFired[0]) << c.floor << "/" << c.column;
    if (c.run) {
      EXPECT_EQ(c.run, gFired[0]) << c.floor << "/" << c.column;
    }
  }
}

TEST_F(RunnerTest, SecondVariantSpeechesOncePerGameAndLaserPause) {
  RunnerState* s = RunnerGet(RUNNER_TARVO);
  s->state = RUNNER_FALLING;
  for (float y : {3500.0f, 3020.0f, 3500.0f}) {
    RunnerMotion m = Falling(y);
    m.ay = 0.0f;
    s->state = RUNNER_FALLING;
    s->lastLandedFloor = -1;
    RunnerStep(RUNNER_TARVO, &m, &in);
  }
  int plays = 0;
  for (const auto& n : gSounds) plays += n == "doinggreat";
  EXPECT_EQ(1, plays);
  EXPECT_TRUE(Has(gSounds, "goodjob"));
  // A new game lets them play again.
  RunnerInit(RUNNER_TARVO);
  EXPECT_EQ(0, s->speech[2]);
  // Floor 95 pauses the runner for the laser plaque.
  s->state = RUNNER_ONFLOOR;
  RunnerMotion m = {};
  m.y = 4770.0f;
  m.vx = 0.15f;
  RunnerStep(RUNNER_TARVO, &m, &in);
  EXPECT_EQ(RUNNER_LASER_PAUSE, s->state);
  EXPECT_EQ(0.0f, m.vx);
  // In the pause the step does nothing.
  m.vx = 0.5f;
  RunnerStep(RUNNER_TARVO, &m, &in);
  EXPECT_EQ(0.5f, m.vx);
  EXPECT_FLOAT_EQ(4770.0f, RunnerShared()->height);
}

TEST_F(RunnerTest, LaserEndsTheGameOnlyOnceBelowTheRunner) {
  RunnerState* s = RunnerShared();
  s->height = 1000.0f;
  s->floor = 20;
  RunnerMotion laser = {};
  laser.y = 1000.0f;
  float volume = 0.0f;
  EXPECT_EQ(0, RunnerLaserStep(RUNNER_TARVO, &laser, 2, 0, 5, 40, &volume));
  EXPECT_NE(RUNNER_DEAD, s->state);
  EXPECT_FLOAT_EQ(100.0f, volume);
  laser.y = 999.0f;
  EXPECT_EQ(1, RunnerLaserStep(RUNNER_TARVO, &laser, 2, 0, 5, 40, &volume));
  EXPECT_EQ(RUNNER_DEAD, s->state);
  EXPECT_EQ(20, GameGetRecord()->endFloor);
  EXPECT_TRUE(Has(gFired, "GAME_OVER"));
}

TEST_F(RunnerTest, LaserSpeedByFloorAndItsClamp) {
  RunnerState* s = RunnerGet(RUNNER_THIEF);
  RunnerShared()->height = 1000.0f;
  struct Case {
    int floor;
    float laserY, vy;
  } cases[] = {
      {97, 1100.0f, -0.02f},
      {93, 1100.0f, -0.03f},
      {70, 1100.0f, -0.054f},
      {20, 1100.0f, -0.08f},  // clamped to -fast
  };
  for (const Case& c : cases) {
    s->floor = c.floor;
    RunnerMotion laser = {};
    laser.y = c.laserY;
    float volume = 0.0f;
    ASSERT_EQ(0, RunnerLaserStep(RUNNER_THIEF, &laser, 2, 0, 5, 40, &volume));
    EXPECT_NEAR(c.vy, laser.vy, 1e-5) << c.floor;
    EXPECT_FLOAT_EQ(20.0f, volume);
  }
  // A laser far above is brought down to 150 above the runner.
  RunnerMotion far = {};
  far.y = 5000.0f;
  RunnerLaserStep(RUNNER_THIEF, &far, 2, 0, 5, 40, nullptr);
  EXPECT_FLOAT_EQ(1150.0f, far.y);
}

TEST_F(RunnerTest, GuardsTurnAtGapsAndWallsDogsSnapBack) {
  // Floor 20 has a gap at columns 0..1 (x below -63); a guard walking left turns there.
  RunnerMotion guard = {};
  guard.x = -62.8f;
  guard.y = 1017.0f;
  guard.scaleX = 1.0f;  // facing left
  EXPECT_EQ(0, RunnerEnemyWalk(&guard, 0.5f, 0));
  EXPECT_FLOAT_EQ(-63.3f, guard.x);
  int turns = 0;
  for (int i = 0; i < 4; i++) turns += RunnerEnemyWalk(&guard, 0.5f, 0);
  EXPECT_EQ(1, turns);
  EXPECT_LT(guard.scaleX, 0.0f);
  // A guard walking right turns at the wall and stays inside it.
  RunnerMotion right = {};
  right.x = 78.5f;
  right.y = 517.0f;
  right.scaleX = -1.0f;
  EXPECT_EQ(1, RunnerEnemyWalk(&right, 0.5f, 0));
  EXPECT_FLOAT_EQ(78.5f, right.x);
  EXPECT_GT(right.scaleX, 0.0f);
  // Dogs: past a wall put back inside; at a gap onto the slab they came from, else a quarter
  // back, and a dog walking right a further quarter back.
  const struct {
    float x, y, scaleX, turnedX;
  } kDogs[] = {
      {-78.6f, 514.0f, 1.0f, -68.25f},             // left wall
      {78.6f, 514.0f, -1.0f, 68.0f},               // right wall
      {-65.0f, 1014.0f, 1.0f, 2 * 10.5f - 80.0f},  // left into the gap: onto column 2
      {-75.0f, 1014.0f, -1.0f, -75.25f},           // right inside the gap: no slab behind
  };
  for (const auto& c : kDogs) {
    RunnerMotion dog = {};
    dog.x = c.x;
    dog.y = c.y;
    dog.scaleX = c.scaleX;
    EXPECT_EQ(1, RunnerEnemyWalk(&dog, 0.25f, 1)) << c.x;
    EXPECT_FLOAT_EQ(c.turnedX, dog.x) << c.x;
    EXPECT_EQ(-c.scaleX, dog.scaleX) << c.x;
  }
}

}  // namespace
