/*
 * Checks how the input layer turns an id into a button or axis record, where those records lie in
 * the shared InputState, and what InputSetup resets. The tests call InputSetup first, then write
 * through the looked-up records and read back through the shortcut functions or the state's
 * arrays.
 */
#include "io/input.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Both ends of a range count, so {421, 421} matches the single id 421.
bool InRanges(int id, std::initializer_list<std::pair<int, int>> ranges) {
  for (const auto& r : ranges) {
    if (id >= r.first && id <= r.second) return true;
  }
  return false;
}

TEST(InputIds, ButtonsAndAxesAnswerForTheirIdRanges) {
  InputSetup(IO_DEV_VIO | IO_DEV_WATCHDOG | IO_DEV_SDL);
  // Button and axis addresses share one set, so a record handed out for two ids fails, as does one
  // address serving both kinds.
  std::set<const void*> records;
  // Starts below 0 and runs past 421, the last id with a record, so that null is checked on both
  // sides.
  for (int id = -2; id <= 480; id++) {
    bool button = InRanges(id, {{0, 323},
                                {326, 330},
                                {334, 341},
                                {345, 352},
                                {356, 363},
                                {367, 390},
                                {395, 409},
                                {412, 418},
                                {421, 421}});
    bool axis = InRanges(id, {{324, 325},
                              {331, 333},
                              {342, 344},
                              {353, 355},
                              {364, 366},
                              {391, 394},
                              {410, 411},
                              {419, 421}});
    InputButton* b = InputGetButton(id);
    InputAxis* a = InputGetAxis(id);
    EXPECT_EQ(b != nullptr, button) << id;
    EXPECT_EQ(a != nullptr, axis) << id;
    // Every id has its own record.
    if (b) {
      EXPECT_TRUE(records.insert(b).second) << id;
    }
    if (a) {
      EXPECT_TRUE(records.insert(a).second) << id;
    }
  }
}

TEST(InputIds, RecordsSitWhereTheGamePagesReadThem) {
  InputSetup(0);
  InputState* s = InputGetState();
  EXPECT_EQ(InputGetButton(323), &s->keys[323]);
  EXPECT_EQ(InputGetButton(330), &s->mouse[9]);
  EXPECT_EQ(InputGetButton(329), &s->mouse[8]);
  EXPECT_EQ(InputGetAxis(331), &s->groups[0].axes[0]);
  // Each group takes 11 ids, three axes and then eight buttons: group 3 starts at 331 + 33 = 364,
  // its buttons at 367, and button 7 is 374.
  EXPECT_EQ(InputGetButton(374), &s->groups[3].buttons[7]);
  EXPECT_EQ(InputGetButton(383), &s->cabinet[0]);
  // Array order does not follow id order here: 383 is cabinet[0], while the lower 375 is
  // cabinet[8].
  EXPECT_EQ(InputGetButton(375), &s->cabinet[8]);
  EXPECT_EQ(InputGetButton(417), &s->cabinet[17]);
  EXPECT_EQ(InputGetButton(389), &s->navigation[2]);
  EXPECT_EQ(InputGetAxis(392), &s->analog[4]);
  EXPECT_EQ(InputGetButton(397), &s->extra[4]);
  EXPECT_EQ(InputGetAxis(421), &s->extraAxes[4]);
  // Id 421 has both an axis and a button record; which one comes back depends on the function
  // called.
  EXPECT_EQ(InputGetButton(421), &s->extraButtons[0]);
  EXPECT_EQ(InputGetButton(418), &s->extraButtons[1]);
}

TEST(InputIds, ShortcutsReadTheRecordsOrZero) {
  InputSetup(0);
  InputGetButton(375)->pressed = 2;
  InputGetButton(375)->heldMs = 40;
  InputGetAxis(391)->value = 0.5f;
  EXPECT_EQ(InputButtonPressed(375), 2u);
  EXPECT_EQ(InputButtonHeldMs(375), 40u);
  EXPECT_EQ(InputButtonReleased(375), 0u);
  EXPECT_FLOAT_EQ(InputAxisValue(391), 0.5f);
  // 324 is an axis id and -1 has no record, so both shortcuts fall back to zero.
  EXPECT_EQ(InputButtonPressed(324), 0u);
  EXPECT_FLOAT_EQ(InputAxisValue(-1), 0.0f);
}

TEST(InputIds, SetupZeroesTheLayerAndKeepsTheMask) {
  InputSetup(0);
  InputGetButton(10)->pressCount = 5;
  InputGetContext()->watchdogEvents = 3;
  InputSetup(IO_DEV_VIO2 | IO_DEV_SPINNER);
  EXPECT_EQ(InputGetButton(10)->pressCount, 0u);
  EXPECT_EQ(InputGetContext()->watchdogEvents, 0);
  EXPECT_EQ(InputGetContext()->nextHandlerId, 1);
  EXPECT_EQ(InputGetContext()->setUp, 1);
  EXPECT_TRUE(InputHasIoBoard());
  EXPECT_TRUE(InputHasSpinner());
  EXPECT_FALSE(InputHasIrGuns());
  EXPECT_FALSE(InputHasAuxBoard());
  // A new setup replaces the mask instead of adding to it, so the board bit of the former call is
  // gone.
  InputSetup(IO_DEV_IRGUNS | IO_DEV_AUXBOARD);
  EXPECT_TRUE(InputHasIrGuns());
  EXPECT_TRUE(InputHasAuxBoard());
  EXPECT_FALSE(InputHasIoBoard());
}

}  // namespace
