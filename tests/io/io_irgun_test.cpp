// The IR guns' row of the I/O library against a fake tracking library bound in io_services.
#include "io/io_irgun.h"

#include <gtest/gtest.h>

#include "io/iodevices_lib.h"
#include "io/iolib.h"

namespace {

struct FakeGun {
  int connected = 1;
  float x = -1.0f, y = -1.0f;
  int buttons[4] = {};
};
FakeGun gGuns[2];
int gInitType = -1, gInitWorkers = -1, gQuits = 0;

class IoIrgunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = *io_services_get();
    for (FakeGun& g : gGuns) g = FakeGun{};
    io_services* s = io_services_get();
    s->irt_system_init = [](int type, int workers) {
      return gInitType = type, gInitWorkers = workers, 0;
    };
    s->irt_system_quit = [] { return ++gQuits, 0; };
    s->irt_gun_is_connected = [](int gun) { return gGuns[gun].connected; };
    s->irt_gun_get_screen_aim = [](int gun, float* x, float* y) {
      *x = gGuns[gun].x, *y = gGuns[gun].y;
    };
    s->irt_gun_get_button_raw = [](int gun, int button) { return gGuns[gun].buttons[button]; };
    ASSERT_EQ(0, io_irgun_init());
  }
  void TearDown() override {
    io_irgun_shutdown();
    *io_services_get() = saved_;
  }
  io_irgun_area* Gun(int g) { return &io_state_get()->guns[g]; }
  io_services saved_;
};

TEST_F(IoIrgunTest, AimOutsideTheScreenOrMissingMarksBothAxes) {
  EXPECT_EQ(6, gInitType);
  EXPECT_EQ(1, gInitWorkers);
  EXPECT_EQ(io_display_width(), Gun(0)->x.max);
  struct Case {
    float x, y;
    bool invalid;
  } cases[] = {{-1.0f, -1.0f, true},
               {0.5f * io_display_width(), 0.0f, false},
               {io_display_width() + 1.0f, 0.0f, true},
               {0.0f, -0.5f, true},
               {-1.0f, 0.0f, true}};
  for (const Case& c : cases) {
    gGuns[0].x = c.x;
    gGuns[0].y = c.y;
    io_irgun_update(16);
    EXPECT_EQ(c.invalid, (Gun(0)->x.flags & 0x10000) != 0) << c.x << "," << c.y;
    EXPECT_EQ(c.invalid, (Gun(0)->y.flags & 0x10000) != 0) << c.x << "," << c.y;
    EXPECT_EQ(c.x, Gun(0)->x.raw);
    EXPECT_EQ(c.y, Gun(0)->y.raw);
  }
}

TEST_F(IoIrgunTest, ButtonCountersWrapAtSixteenAndALostGunReleasesItsTrigger) {
  InputButton* trigger = &Gun(1)->buttons[0];
  InputButton* third = &Gun(1)->buttons[2];  // the library's button 3
  gGuns[1].buttons[0] = 15;
  gGuns[1].buttons[3] = 1;
  io_irgun_update(16);
  EXPECT_EQ(8u, trigger->pressCount);  // 15 steps from an even start: 8 presses
  EXPECT_EQ(1u, third->pressCount);
  EXPECT_EQ(17u, trigger->heldMs);
  gGuns[1].buttons[0] = 1;  // 15 to 1: two steps, a release and a press
  EXPECT_EQ(1, io_irgun_update(16));
  EXPECT_EQ(1u, trigger->released);
  EXPECT_EQ(1u, trigger->pressed);
  EXPECT_EQ(17u, trigger->transitions);
  gGuns[1].connected = 0;
  io_irgun_update(16);
  EXPECT_EQ(0u, trigger->pressed);
  EXPECT_EQ(0u, trigger->heldMs);
  EXPECT_EQ(-1.0f, Gun(1)->x.raw);
  EXPECT_NE(0u, Gun(1)->y.flags & 0x10000);
  EXPECT_EQ(0, io_irgun_update(16));  // nothing changed since
}

TEST_F(IoIrgunTest, PopulateAndUnboundLibrary) {
  io_irgun_area copy[2];
  EXPECT_EQ(-1, io_irtrack_state_populate(nullptr));
  EXPECT_EQ(0, io_irtrack_state_populate(copy));
  io_services_get()->irt_system_init = nullptr;
  io_services_get()->irt_get_version = nullptr;
  EXPECT_EQ(-1, io_irgun_init());
  EXPECT_STREQ("", io_irt_version());
}

}  // namespace
