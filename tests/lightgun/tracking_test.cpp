/*
 * Tests the layer that turns gun frames into aims, together with its outputs, calibration, error
 * table, start-up and shutdown. The solver and the smoothing are replaced through irt_aimServices,
 * so a test decides what a frame yields. Some tests call irt_gunProcessFrame themselves, others
 * start only the link with cmgr_init, and the start-up tests run the real workers through
 * irt_systemInitEx. Guns are simulated and must be added before the link starts; a test then waits
 * for the connection before it sends commands. Workers run on threads of their own, so their
 * results are awaited with Eventually.
 */
#include "lightgun/tracking.h"

#include <math.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "lightgun/frameprep.h"
#include "lightgun/gunlink.h"
#include "tests/support/eventually.h"
#include "tests/support/irgun_fixture.h"
#include "tests/support/proc_threads.h"

namespace {

using iotest::Eventually;
using irtest::IrGunSim;

// A scripted solver: each frame takes the next result (hit with an aim, or a miss); the fake
// smoothing keeps the last hit, so that after a miss it still holds a value of its own.
struct Script {
  bool hit;
  float x, y;
};
std::deque<Script> gScript;

int ScriptedSolve(int, float* x, float* y, float* range) {
  // An empty script counts as a miss.
  Script s = gScript.empty() ? Script{false, 0, 0} : gScript.front();
  if (!gScript.empty()) gScript.pop_front();
  if (!s.hit) return -1;
  *x = s.x;
  *y = s.y;
  *range = 7.0f;
  return 0;
}

int HoldLastHit(int gun, float x, float y) {
  // A miss arrives as (-1, -1) and is ignored, so the smoothed aim keeps its last value. The added
  // 0.5 makes it possible to tell a smoothed aim from a raw one.
  if (x != -1.0f || y != -1.0f) irt_gunSetAim(gun, x + 0.5f, y + 0.5f);
  return 0;
}

class TrackingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gScript.clear();
    *irt_aimServices() = IrtAimServices{ScriptedSolve, HoldLastHit};
  }
  irtest::LinkTest link;

  static std::pair<float, float> Raw(int gun) {
    float x, y;
    irt_gunGetRawAim(gun, &x, &y);
    return {x, y};
  }
  static std::pair<float, float> Smoothed(int gun) {
    float x, y;
    irt_gunGetAim(gun, &x, &y);
    return {x, y};
  }
};

using Aim = std::pair<float, float>;

// Types 9 and -1 are refused, and starting with a bad type leaves the system stopped. Types 0 and
// 8 give the middle of the 800 by 600 screen as their calibration point.
TEST_F(TrackingTest, CabinetTypesAndTheirCalibrationPoints) {
  EXPECT_EQ(-1, irt_systemSetCabinetType(9));
  EXPECT_TRUE(irtest::HasMessage("irt_systemSetCabinetType error: bad cabinet type 9"));
  EXPECT_EQ(-1, irt_systemSetCabinetType(-1));
  EXPECT_EQ(-1, irt_systemInitEx(9, 1, 1));
  EXPECT_EQ(0, irt_systemIsStarted());
  float x, y;
  const struct {
    int type;
    float x, y;
  } cases[] = {
      {6, 43.815f, 24.765f}, {7, 30.004f, 47.149f}, {0, 400.0f, 300.0f}, {8, 400.0f, 300.0f}};
  for (const auto& k : cases) {
    ASSERT_EQ(0, irt_systemSetCabinetType(k.type));
    irt_systemGetCalibPoint(&x, &y);
    EXPECT_FLOAT_EQ(k.x, x) << k.type;
    EXPECT_FLOAT_EQ(k.y, y) << k.type;
  }
  EXPECT_EQ(-1, irt_systemGetCalibPoint(nullptr, &y));
  EXPECT_STREQ("03.04.00", irt_systemGetVersion());
  EXPECT_EQ(-1, irt_systemSetTrackingMode(3));
  EXPECT_EQ(0, irt_systemSetTrackingMode(1));
  EXPECT_EQ(1, irt_systemGetTrackingMode());
  // The mode is shared by the process, so it goes back to 2 for the tests that follow.
  irt_systemSetTrackingMode(2);
}

// The raw aim turns to (-1, -1) at the first miss, while the smoothed aim holds (10.5, 20.5)
// through three misses and is hidden at the fourth. The next hit brings both back at once.
TEST_F(TrackingTest, MissesHideTheRawAimAtOnceAndBothAimsFromTheFourth) {
  gScript = {{true, 10, 20}, {false, 0, 0}, {false, 0, 0},
             {false, 0, 0},  {false, 0, 0}, {true, 13, 24}};
  irt_gunProcessFrame(0);
  EXPECT_EQ(Aim(10, 20), Raw(0));
  EXPECT_EQ(Aim(10.5f, 20.5f), Smoothed(0));
  for (int miss = 1; miss <= 3; ++miss) {
    irt_gunProcessFrame(0);
    EXPECT_EQ(Aim(-1, -1), Raw(0)) << miss;
    EXPECT_EQ(Aim(10.5f, 20.5f), Smoothed(0)) << miss;
  }
  irt_gunProcessFrame(0);
  EXPECT_EQ(Aim(-1, -1), Raw(0));
  EXPECT_EQ(Aim(-1, -1), Smoothed(0));
  EXPECT_EQ(4, irt_gunGetMissCount(0));
  irt_gunProcessFrame(0);  // one solved frame restores reporting
  EXPECT_EQ(Aim(13, 24), Raw(0));
  EXPECT_EQ(Aim(13.5f, 24.5f), Smoothed(0));
  float step, range;
  irt_gunGetAimStep(0, &step);
  irt_gunGetRange(0, &range);
  // The step is measured from the aim last reported, not from the last hit: from (-1, -1) to (13,
  // 24) it is the length of (14, 25), about 28.65.
  EXPECT_FLOAT_EQ(hypotf(13 + 1, 24 + 1), step);  // from the reported (-1, -1)
  EXPECT_FLOAT_EQ(7.0f, range);
}

// The game reads x and y of an aim from another thread: both come from one frame.
TEST_F(TrackingTest, AnAimIsNeverReadHalfUpdated) {
  std::atomic<bool> done{false};
  // Makes the two values equal before the writer starts, so the first reads cannot count as torn.
  irt_gunSetRawAim(1, 0, 0);
  std::thread writer([&] {
    for (int i = 0; !done.load(); ++i) {
      float v = static_cast<float>(i % 1000);
      irt_gunSetRawAim(1, v, v);
    }
  });
  int torn = 0;
  for (int i = 0; i < 200000; ++i) {
    float x, y;
    irt_gunGetRawAim(1, &x, &y);
    // Mismatches are counted and judged after the join: leaving the test with the writer still
    // joinable would end the process.
    torn += x != y;
  }
  done = true;
  writer.join();
  EXPECT_EQ(0, torn);
}

// A payload is one digit for the channel, one for the mode, then half the parameter and half the
// level in two hex digits each. Channel 0, mode 1, level 100 and parameter 24 give 0, 1, 0C and
// 32. Values are held within 00 to FF, and mode 0 sends both as zero.
TEST_F(TrackingTest, OutputPayloadsAndTheirCommands) {
  char payload[8];
  const struct {
    int channel, mode, level, parameter;
    const char* text;
  } cases[] = {
      {0, 1, 100, 24, "010C32"},
      {2, 3, 510, 0, "2300FF"},
      {1, 2, 9999, -4, "1200FF"},
      {2, 0, 100, 24, "200000"},
  };
  for (const auto& k : cases) {
    ASSERT_EQ(1, irt_outputPayload(payload, k.channel, k.mode, k.level, k.parameter));
    EXPECT_STREQ(k.text, payload);
  }
  EXPECT_EQ(0, irt_outputPayload(payload, 0, 4, 100, 24));
  EXPECT_EQ(0, irt_outputPayload(payload, 0, -1, 100, 24));

  IrGunSim* gun = link.AddGun("GUN-A");
  ASSERT_EQ(0, cmgr_init(0));
  ASSERT_TRUE(link.WaitConnected(0));
  EXPECT_EQ(0, irt_gunSetOutput(0, 1, 1, 100, 24));
  EXPECT_EQ(0, irt_gunSetOutputMode(0, 0, 2));
  EXPECT_EQ(0, irt_gunSetOutputMode(0, 4, 0));  // sends nothing
  // Only the level changes; channel 1 keeps mode 1 and parameter 24 from the first call, so half
  // of 40, hex 14, replaces 32.
  EXPECT_EQ(0, irt_gunSetOutputLevel(0, 40, 1));
  // There is no channel 3, so the call fails and nothing is added to the outputs.
  EXPECT_EQ(-1, irt_gunSetOutputParam(0, 40, 3));
  EXPECT_EQ((std::vector<std::string>{"110C32", "200000", "110C14"}), gun->Outputs());
}

// Callers on several threads send their own settings: no command mixes two of them.
TEST_F(TrackingTest, ConcurrentOutputCommandsStayWhole) {
  IrGunSim* gun = link.AddGun("GUN-A");
  ASSERT_EQ(0, cmgr_init(0));
  ASSERT_TRUE(link.WaitConnected(0));
  std::thread other([] {
    for (int i = 0; i < 2000; ++i) irt_gunSetOutput(0, 2, 2, 40, 60);
  });
  for (int i = 0; i < 2000; ++i) irt_gunSetOutput(0, 1, 1, 100, 24);
  other.join();
  std::vector<std::string> outputs = gun->Outputs();
  // The total also shows that no command was lost or sent twice.
  EXPECT_EQ(4000u, outputs.size());
  for (const std::string& o : outputs) ASSERT_TRUE(o == "110C32" || o == "221E14") << o;
  EXPECT_TRUE(gun->Faults().empty());
}

// Time moves only by the milliseconds passed to mo_mode_step. Each entry is tried at 39 ms, when
// nothing may be sent, and again one millisecond later, when it is due.
TEST_F(TrackingTest, SequenceOneStepsItsLevelDownEveryFortyMilliseconds) {
  IrGunSim* gun = link.AddGun("GUN-A");
  ASSERT_EQ(0, cmgr_init(0));
  ASSERT_TRUE(link.WaitConnected(0));
  EXPECT_EQ(0, irt_gunPlaySequence(0, 1));
  EXPECT_EQ(0, irt_gunPlaySequence(0, 2));  // no such sequence: the one playing stays
  mo_mode_step(0);                          // the first entry is due at once
  std::vector<std::string> expected = {"310A0A"};
  EXPECT_EQ(expected, gun->Outputs());
  for (const char* level : {"09", "08", "07", "06", "05"}) {
    mo_mode_step(39);
    EXPECT_EQ(expected, gun->Outputs()) << level;
    mo_mode_step(1);
    expected.push_back(std::string("310A") + level);
    EXPECT_EQ(expected, gun->Outputs()) << level;
  }
  mo_mode_step(1000);  // the sequence has ended
  EXPECT_EQ(expected, gun->Outputs());
}

// Start-up against a simulated gun: the workers turn its frames into aims.
TEST_F(TrackingTest, WorkersPublishAnAimForEveryNewFrame) {
  // Static because the services are plain function pointers, so the lambdas below cannot capture;
  // atomic because the workers raise it while the test reads it.
  static std::atomic<int> solves;
  solves = 0;
  *irt_aimServices() =
      IrtAimServices{[](int gun, float* x, float* y, float*) {
                       ++solves;
                       *x = static_cast<float>(irt_pointCount(gun));
                       *y = irt_pointCount(gun) > 0 ? irt_pointAt(gun, 0)->x : -5.0f;
                       return 0;
                     },
                     [](int gun, float x, float y) {
                       irt_gunSetAim(gun, x, y);
                       return 0;
                     }};
  IrGunSim* gun = link.AddGun("GUN-A");
  gun->SetSpots({{100, 100, 10}, {200, 100, 10}, {300, 100, 10}});
  ASSERT_EQ(0, irt_systemInitEx(6, 1, 0));
  // A second start without a quit in between is refused.
  EXPECT_EQ(-1, irt_systemInitEx(6, 1, 0));
  EXPECT_TRUE(irtest::HasMessage("Worldspace calib point set to: (43.81"));
  EXPECT_TRUE(irtest::HasMessage("Screen Points: (0.000000,0.000000),(0.000000,600.000000)"));
  ASSERT_TRUE(link.WaitConnected(0));
  link.Advance(30);
  // Three spots give x = 3, and the first spot's 100 becomes 100 * 1.25 = 125 in the prepared
  // frame.
  ASSERT_TRUE(Eventually([] { return Raw(0) == Aim(3, 125); }));
  EXPECT_EQ(Aim(3, 125), Smoothed(0));
  float sx, sy;
  irt_gunGetScreenAim(0, &sx, &sy);  // the default table maps the camera space onto itself
  EXPECT_NEAR(3.0f, sx, 1e-3);
  EXPECT_NEAR(125.0f, sy, 1e-3);
  EXPECT_EQ(1, irt_gunIsConnected(0));
  EXPECT_EQ(0, irt_gunIsConnected(1));
  char serial[16];
  EXPECT_STREQ("GUN-A", irt_gunGetSerial(0, serial, sizeof serial));
  EXPECT_EQ(nullptr, irt_gunGetSerial(1, serial, sizeof serial));
  EXPECT_EQ(0, irt_gunGetButtonCount(0, 5));
  irt_gunStatus status;
  ASSERT_EQ(0, irt_gunGetStatus(0, &status));
  EXPECT_EQ(300, status.words[0]);

  gun->SetSpots({{100, 100, 10}});
  link.Advance(30);
  ASSERT_TRUE(Eventually([] { return Raw(0) == Aim(1, 125); }));

  // Every 900th frame the worker sends output channels 0 and 1 again.
  for (int step = 0; step < 1000 && gun->Outputs().size() < 2; ++step) {
    int before = solves;
    link.Advance(10);
    // Waiting for a solve after each step keeps time from running ahead of the workers, which
    // would let several frames pass as one.
    ASSERT_TRUE(Eventually([&] { return solves > before; }));
  }
  EXPECT_EQ((std::vector<std::string>{"000000", "100000"}), gun->Outputs());
  EXPECT_EQ(0, irt_systemQuit());
}

// Shutdown stops and joins the workers, the sequence player, the manager and the readers
// before it releases what they use.
TEST_F(TrackingTest, ShutdownLeavesNoThreadOfTheLibrary) {
  link.AddGun("GUN-A");
  link.AddGun("GUN-B");
  // The race detector starts a thread of its own with the process's first: made before counting.
  std::thread([] {}).join();
  // Taken once the simulated guns exist, so that threads they may own are not counted as the
  // library's.
  int before = testenv::ProcessThreads();
  ASSERT_EQ(0, irt_systemInitEx(6, 1, IRT_FLAG_PER_GUN_LOCKING));
  ASSERT_TRUE(link.WaitConnected(1));
  EXPECT_GE(testenv::ProcessThreads(), before + 6);
  EXPECT_EQ(0, irt_systemQuit());
  // A joined thread can stay in the system's list for a moment, so the count is given time to
  // settle.
  EXPECT_EQ(before, testenv::ProcessThreadsSettledAt(before));
  EXPECT_TRUE(irtest::HasMessage("mo_mode_loop_thread: end"));
  EXPECT_EQ(0, irt_gunIsConnected(0));
  // Quitting a stopped system succeeds and does nothing more.
  EXPECT_EQ(0, irt_systemQuit());
  ASSERT_EQ(0, irt_systemInitEx(6, 0, 1));  // and it starts again
  EXPECT_EQ(0, irt_systemQuit());
}

// Gun 0 adopts the candidate as its calibration. Gun 1 pairs its raw aim with a screen point at
// four steps, and only the fourth capture puts the new mapping to use.
TEST_F(TrackingTest, CalibrationTakesTheCandidateAndFourCapturedPairs) {
  irt_gunSetCalibCandidate(0, 12.5f, -3.0f);
  EXPECT_EQ(0, irt_gunCalibrate(0));
  float x, y;
  irt_gunGetCalibration(0, &x, &y);
  EXPECT_EQ(Aim(12.5f, -3.0f), Aim(x, y));
  EXPECT_TRUE(irtest::HasMessage("Gun 0 Cal: (12.500000, -3.000000)"));

  irt_calibTableDefault(1);
  // Drops earlier messages, so that "Gun Points" can only come from the captures below.
  irtest::ClearMessages();
  const float gunPoints[4][2] = {{100, 100}, {700, 100}, {700, 500}, {100, 500}};
  for (int step = 0; step < 4; ++step) {
    float tx, ty;
    irt_gunCalibPointTarget(1, &tx, &ty);
    irt_gunSetRawAim(1, gunPoints[step][0], gunPoints[step][1]);
    // The capture reads the gun's current raw aim, which must therefore be set first. Targets are
    // fractions of the screen, hence the factors 800 and 600.
    irt_gunCalibPointCapture(1, tx * 800, ty * 600);
    EXPECT_EQ(step == 3, irtest::HasMessage("Gun Points: (100.000000,100.000000)")) << step;
  }
  float tx, ty;
  irt_gunCalibPointTarget(1, &tx, &ty);
  EXPECT_EQ(Aim(0.1f, 0.1f), Aim(tx, ty));  // back at the first step
  irt_gunSetRawAim(1, 400, 300);
  irt_gunGetScreenAimRaw(1, &x, &y);
  EXPECT_NEAR(400.0f, x, 1e-2);
  EXPECT_NEAR(300.0f, y, 1e-2);
  // The fourth gun point must land on its own target: 0.1 * 800 = 80 and 0.9 * 600 = 540.
  irt_gunSetRawAim(1, 100, 500);
  irt_gunGetScreenAimRaw(1, &x, &y);
  EXPECT_NEAR(80.0f, x, 1e-2);
  EXPECT_NEAR(540.0f, y, 1e-2);
  EXPECT_EQ(-1, irt_gunCalibPointTarget(1, nullptr, &ty));
}

// Without a callback these host calls return 0; once one is set, its own result is passed on. An
// error row keeps a state and a count of faults: clearing restores the state and leaves the count
// at 2, while a reset brings the count to 0 as well.
TEST_F(TrackingTest, HostCallbacksAndTheErrorTable) {
  EXPECT_EQ(0, irt_systemBulkReset());
  EXPECT_EQ(0, irt_systemBusResetBusy());
  EXPECT_EQ(0, irt_systemSystemReset());
  irt_systemSetSystemResetCallback([] { return 5; });
  EXPECT_EQ(5, irt_systemSystemReset());
  EXPECT_EQ(0, irt_systemResetRequested());
  EXPECT_EQ(0, irt_systemHandleResetRequest(2));  // nothing requested: nothing done

  irt_errorTableInit();
  irt_errorRow row = irt_errorGet(IRT_ERR_P2_NO_LEDS);
  EXPECT_STREQ("Player 2 Gun cannot see cabinet LED's.", row.text);
  EXPECT_EQ(1, row.ok);
  irt_errorMark(IRT_ERR_P2_NO_LEDS);
  irt_errorMark(IRT_ERR_P2_NO_LEDS);
  row = irt_errorGet(IRT_ERR_P2_NO_LEDS);
  EXPECT_EQ(0, row.ok);
  EXPECT_EQ(2, row.faults);
  EXPECT_GT(row.lastFault, 0);
  irt_errorClear(IRT_ERR_P2_NO_LEDS);
  ASSERT_EQ(0, irt_systemGetError(IRT_ERR_P2_NO_LEDS, &row));
  EXPECT_EQ(1, row.ok);
  EXPECT_EQ(2, row.faults);
  irt_errorReset(IRT_ERR_P2_NO_LEDS);
  EXPECT_EQ(0, irt_errorGet(IRT_ERR_P2_NO_LEDS).faults);
  // Index 14 lies outside the table: marking it fails and it has no text.
  EXPECT_EQ(-1, irt_errorMark(14));
  EXPECT_EQ(-1, irt_systemGetError(3, nullptr));
  EXPECT_EQ(nullptr, irt_errorText(14));
}

TEST_F(TrackingTest, FirmwareVersionIsAskedOfTheGunWhenUnknown) {
  IrGunSim::Config config;
  config.serial = "GUN-A";
  config.version = 0x35;
  IrGunSim* gun = link.AddGun(config);
  // Status packets carry the version, so they are silenced before the link starts; otherwise one
  // could fill it in again before the request is made.
  gun->SetSilent('Y', true);
  ASSERT_EQ(0, cmgr_init(0));
  ASSERT_TRUE(link.WaitConnected(0));
  irt_gunSetFirmwareVersion(0, 0);
  irt_gunGetFirmwareVersion(0);  // waits about a millisecond at most
  // Checked before the wait below, whose repeated calls may send more requests while the version
  // is still unknown.
  EXPECT_EQ(1, gun->VersionRequests());
  ASSERT_TRUE(Eventually([] { return irt_gunGetFirmwareVersion(0) == 0x35; }));
  EXPECT_EQ(-1, irt_systemSetVersionEntry2(nullptr));
  EXPECT_EQ(-1, irt_systemSetFirmwareImage(1, nullptr));
  EXPECT_EQ(0, irt_gunFirmwareIsChosen(0));  // nothing chosen
}

}  // namespace
