// The IR guns' row of the I/O library over the light-gun tracking library, with simulated guns
// on the simulated FTDI bus; the aim of each frame comes from the library's aim hook.
#include "io/io_irgun.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>

#include "io/iodevices_lib.h"
#include "io/iolib.h"
#include "lightgun/tracking.h"
#include "tests/support/eventually.h"
#include "tests/support/irgun_fixture.h"

namespace {

using iotest::Eventually;
using irtest::IrGunSim;

// The aim every frame of gun 0 solves to; a miss while gMiss is set.
std::atomic<float> gAimX{0.0f}, gAimY{0.0f};
std::atomic<bool> gMiss{false};

int SolveToScript(int gun, float* x, float* y, float* range) {
  if (gun != 0 || gMiss.load()) return -1;
  *x = gAimX.load();
  *y = gAimY.load();
  *range = 5.0f;
  return 0;
}

int NoSmoothing(int gun, float x, float y) {
  irt_gunSetAim(gun, x, y);
  return 0;
}

class IoIrgunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gAimX = 0.0f, gAimY = 0.0f, gMiss = false;
    *irt_aimServices() = IrtAimServices{SolveToScript, NoSmoothing};
    ASSERT_EQ(0, io_init(0, 800.0f, 600.0f, nullptr));  // the screen the axes range over
    gun = link.AddGun("GUN-A");
    gun->SetSpots({{100, 100, 10}});
    ASSERT_EQ(0, io_irgun_init());
    ASSERT_TRUE(link.WaitConnected(0));
  }
  void TearDown() override {
    io_irgun_shutdown();
    io_shutdown();
    *irt_aimServices() = IrtAimServices{};
  }
  io_irgun_area* Gun(int g) { return &io_state_get()->guns[g]; }
  // Lets the gun send frames until the library's aim of gun 0 is the one scripted.
  bool AimArrives(float x, float y) {
    return Eventually([&] {
      link.Advance(20);
      float ax, ay;
      irt_gunGetAim(0, &ax, &ay);
      return ax == x && ay == y;
    });
  }
  irtest::LinkTest link;
  IrGunSim* gun = nullptr;
};

TEST_F(IoIrgunTest, AimOutsideTheScreenOrMissingMarksBothAxes) {
  EXPECT_EQ(6, irt_systemGetCabinetType());
  EXPECT_EQ(1, irt_systemWorkersOn());
  EXPECT_EQ(800.0f, Gun(0)->x.max);
  EXPECT_EQ(600.0f, Gun(0)->y.max);
  struct Case {
    bool miss;
    float x, y;
    bool invalid;
  } cases[] = {{false, 400.0f, 300.0f, false},
               {true, -1.0f, -1.0f, true},
               {false, 801.0f, 300.0f, true},
               {false, 400.0f, -0.5f, true},
               {false, -1.0f, 300.0f, true}};
  for (const Case& c : cases) {
    gMiss = c.miss;
    gAimX = c.x;
    gAimY = c.y;
    ASSERT_TRUE(AimArrives(c.x, c.y)) << c.x << "," << c.y;
    io_irgun_update(16);
    float sx, sy;
    irt_gunGetScreenAim(0, &sx, &sy);
    EXPECT_EQ(c.invalid, (Gun(0)->x.flags & 0x10000) != 0) << c.x << "," << c.y;
    EXPECT_EQ(c.invalid, (Gun(0)->y.flags & 0x10000) != 0) << c.x << "," << c.y;
    EXPECT_EQ(sx, Gun(0)->x.raw);
    EXPECT_EQ(sy, Gun(0)->y.raw);
  }
}

TEST_F(IoIrgunTest, ButtonCountersWrapAtSixteenAndALostGunReleasesItsTrigger) {
  InputButton* trigger = &Gun(0)->buttons[0];
  InputButton* third = &Gun(0)->buttons[2];  // the library's button 3
  gMiss = true;                              // no aim: the axes stay at -1 throughout
  ASSERT_TRUE(AimArrives(-1.0f, -1.0f));
  gun->SetButtons(15, 0, 1);
  link.Advance(20);
  ASSERT_TRUE(Eventually([] { return irt_gunGetButtonRaw(0, 0) == 15; }));
  io_irgun_update(16);
  EXPECT_EQ(8u, trigger->pressCount);  // 15 steps from an even start: 8 presses
  EXPECT_EQ(1u, third->pressCount);
  EXPECT_EQ(17u, trigger->heldMs);
  gun->SetButtons(1, 0, 1);  // 15 to 1: two steps, a release and a press
  link.Advance(20);
  ASSERT_TRUE(Eventually([] { return irt_gunGetButtonRaw(0, 0) == 1; }));
  EXPECT_EQ(1, io_irgun_update(16));
  EXPECT_EQ(1u, trigger->released);
  EXPECT_EQ(1u, trigger->pressed);
  EXPECT_EQ(17u, trigger->transitions);
  gun->Unplug();
  ASSERT_TRUE(link.WaitDisconnected(0));
  io_irgun_update(16);
  EXPECT_EQ(0u, trigger->pressed);
  EXPECT_EQ(0u, trigger->heldMs);
  EXPECT_EQ(-1.0f, Gun(0)->x.raw);
  EXPECT_NE(0u, Gun(0)->y.flags & 0x10000);
  EXPECT_EQ(0, io_irgun_update(16));  // nothing changed since
}

TEST_F(IoIrgunTest, PopulateCopiesBothAreasAndTheVersionIsTheLibrarys) {
  io_irgun_area copy[2];
  EXPECT_EQ(-1, io_irtrack_state_populate(nullptr));
  EXPECT_EQ(0, io_irtrack_state_populate(copy));
  EXPECT_EQ(0, memcmp(copy, Gun(0), sizeof copy));
  EXPECT_STREQ(irt_systemGetVersion(), io_irt_version());
  EXPECT_NE('\0', io_irt_version()[0]);
}

}  // namespace
