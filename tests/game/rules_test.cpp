// The rules of a game as plain arithmetic: the award of each ticket mode with its rounding and
// cap, the payout award, the kitty level and band, the planned target floor and the jackpot.
#include <gtest/gtest.h>

#include "game/gamerules.h"

namespace {

TEST(GameAward, EachModeRoundsAndCapsAsItShould) {
  struct Case {
    int mode, coinScore, payout, fixed, multiplier, useCap, cap, expected;
  } cases[] = {
      {1, 0, 23, 0, 5, 0, 0, 25},  // rounded up to the multiplier
      {1, 0, 25, 0, 5, 0, 0, 25},  // a multiple stays
      {1, 0, 23, 0, 0, 0, 0, 23},  // a multiplier of 0 rounds nothing (and divides nothing)
      {1, 0, 23, 0, -3, 0, 0, 23}, {1, 0, 23, 0, 5, 1, 20, 20},   // capped after rounding
      {2, 0, 0, 40, 5, 1, 30, 30},                                // the fixed award, capped
      {2, 0, 0, 40, 5, 1, 60, 40}, {0, 77, 0, 40, 5, 1, 10, 77},  // points ignore the cap
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected,
              GameAwardOf(c.mode, c.coinScore, c.payout, c.fixed, c.multiplier, c.useCap, c.cap))
        << "mode " << c.mode << " payout " << c.payout << " multiplier " << c.multiplier;
  }
}

TEST(GameAward, PayoutAwardFollowsTheDescentAndTheCoins) {
  // End floor 1 (a win) pays the jackpot as it stands.
  EXPECT_EQ(500, GamePayoutAwardOf(10, 1, 0, 500, 3));
  // T = 100, frequency 3: E = 90; s2 = 9 + 0.5 x 63 = 40.5, s1 = 18 / 70: 40 coins add 10.29.
  EXPECT_EQ(41, GamePayoutAwardOf(100, 50, 0, 500, 3));
  EXPECT_EQ(51, GamePayoutAwardOf(100, 50, 40, 500, 3));
  // Nothing earned still gives one ticket.
  EXPECT_EQ(1, GamePayoutAwardOf(0, 100, 0, 0, 3));
}

TEST(GameKitty, LevelBandAndALimitOfZero) {
  EXPECT_EQ(100, GameKittyLevelOf(300.0f, 100.0f));
  EXPECT_EQ(50, GameKittyLevelOf(50.0f, 100.0f));
  EXPECT_EQ(-25, GameKittyLevelOf(-25.0f, 100.0f));
  EXPECT_EQ(-100, GameKittyLevelOf(-500.0f, 100.0f));
  // No limit to measure against: level 0, never a division by zero.
  EXPECT_EQ(0, GameKittyLevelOf(50.0f, 0.0f));
  EXPECT_EQ(0, GameKittyLevelOf(-50.0f, -10.0f));
  EXPECT_EQ(60, GameKittyLevelLocale8(2));
  EXPECT_EQ(0, GameKittyLevelLocale8(11));
  EXPECT_EQ(0, GameKittyBand(-100));
  EXPECT_EQ(2, GameKittyBand(0));
  EXPECT_EQ(4, GameKittyBand(100));
}

TEST(GameTarget, FloorFromKittyJackpotAndRecentPayout) {
  // A kitty level of exactly 100 lets the game be won; 99 does not by itself.
  EXPECT_EQ(1, GameTargetFloorOf(1000, 10, 50.0f, 50.0f, 100));
  EXPECT_NE(1, GameTargetFloorOf(1000, 10, 50.0f, 50.0f, 99));
  // Recent payout equal to the target: X = T, f = 0, so floor 6.
  EXPECT_EQ(6, GameTargetFloorOf(1000, 10, 50.0f, 50.0f, 0));
  // X at or above the jackpot: 1.
  EXPECT_EQ(1, GameTargetFloorOf(10, 10, 50.0f, 50.0f, 0));
  // A recent payout far above the target plans an early end, at most floor 75.
  EXPECT_EQ(75, GameTargetFloorOf(1000, 10, 50.0f, 100.0f, 0));
  EXPECT_NEAR(50, GameTargetFloorOf(1000, 10, 50.0f, 75.0f, 0), 1);
  EXPECT_EQ(19, GameTargetFloorLocale8(2));
  EXPECT_EQ(40, GameTargetFloorLocale8(-1));
}

TEST(GameJackpot, PresetsAndNiceValues) {
  EXPECT_EQ(500, JackpotPreset(10, 0));
  EXPECT_EQ(100, JackpotPreset(9, 0));
  EXPECT_EQ(0, JackpotPreset(0, 0));
  EXPECT_EQ(0, JackpotPreset(10, 7));
  struct Case {
    int a, expected;
  } cases[] = {{130, 150}, {190, 150}, {20000, 15000}, {0, 1}, {1, 1}, {100, 100}, {60, 50}};
  for (const Case& c : cases) EXPECT_EQ(c.expected, JackpotNiceValue(c.a)) << c.a;
}

}  // namespace
