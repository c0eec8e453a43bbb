// The end of a game on the money road: the award is booked as owed when the game ends and paid
// by the simulated board once dispensed; a game cost that cannot be spent starts no game; the
// coin-drop handler only plays a sound.
#include <gtest/gtest.h>

#include <stdio.h>
#include <time.h>

#include "core/filelookup.h"
#include "core/list.h"
#include "core/trigger.h"

#include "game/gameflow.h"
#include "game/gamerules.h"
#include "stores/adjust.h"
#include "operator/cashbox.h"
#include "operator/tickets.h"
#include "tests/operator/money_road.h"
#include "tests/support/testenv.h"

namespace {

// How many times the game log holds the text.
int LogLines(const std::string& text) {
  const std::string log = testenv::ReadGameLog();
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
  return n;
}

class GameEndTest : public moneyroad::MoneyRoadTest {
 protected:
  void SetUp() override {
    MoneyRoadTest::SetUp();
    GameRecordReset();
  }
};

TEST_F(GameEndTest, AwardIsOwedAtTheEndAndPaidWhenDispensed) {
  Adj_SetInt("tickets", "ticketMode", 2);
  Adj_SetInt("tickets", "fixedTicketAward", 10);
  Adj_SetInt("tickets", "usePayoutCap", 0);
  StartGame();
  const int awarded = Rdm_GetTicketsAwarded(0);
  EXPECT_EQ(10, GameEnd());
  // Booked before any dispenser moves: a power cut here loses nothing.
  EXPECT_EQ(10, Rdm_GetTicketsOwed(0));
  EXPECT_EQ(awarded + 10, Rdm_GetTicketsAwarded(0));
  EXPECT_EQ(0, Paid());
  ASSERT_EQ(0, GameDispense());
  EXPECT_EQ(10, Rdm_GetTicketsOwed(0));  // dispensing books nothing twice
  ASSERT_TRUE(PayOut());
  EXPECT_EQ(10, Paid());
  EXPECT_EQ(0, Rdm_GetTicketsOwed(0));
  EXPECT_EQ(awarded + 10, Rdm_GetTicketsAwarded(0));
  // A second dispense has nothing left to hand out.
  EXPECT_EQ(0, GameDispense());
  ASSERT_TRUE(PayOut());
  EXPECT_EQ(10, Paid());
}

TEST_F(GameEndTest, PointsOnlyBooksNoTickets) {
  Adj_SetInt("tickets", "ticketMode", 0);
  StartGame();
  GameGetRecord()->coinScore = 33;
  EXPECT_EQ(33, GameEnd());
  EXPECT_EQ(0, Rdm_GetTicketsOwed(0));
  EXPECT_EQ(0, GameDispense());
  ASSERT_TRUE(PayOut());
  EXPECT_EQ(0, Paid());
}

TEST_F(GameEndTest, RefusedSpendStartsNoGame) {
  Adj_SetInt("playerCost", "freeplay", 0);
  StartGame();
  ASSERT_LT(CashBox_GetCredit(), Adj_GetFloat("playerCost", "gameCost"));
  EXPECT_EQ(-1, GameFlowCharge());
  EXPECT_EQ(1, LogLines("could not be spent"));
  // With the cost in credit the charge goes through and takes the cost.
  const float cost = Adj_GetFloat("playerCost", "gameCost");
  ASSERT_EQ(0, CashBox_AddMoney(0, cost, 1, 0));
  EXPECT_EQ(0, GameFlowCharge());
  EXPECT_TRUE(CashBox_IsZero(CashBox_GetCredit()));
  // Freeplay charges nothing.
  Adj_SetInt("playerCost", "freeplay", 1);
  EXPECT_EQ(0, GameFlowCharge());
}

TEST(GameFlowTest, ReplayWithinAMinuteOfTheLastGame) {
  EXPECT_TRUE(GameFlowIsReplay(1059999, 1000000));
  EXPECT_FALSE(GameFlowIsReplay(1060000, 1000000));
  EXPECT_FALSE(GameFlowIsReplay(30000, 0));  // no game yet, however soon after the start
}

}  // namespace

namespace {

class AttractDataTest : public opdata::OperatorDataTest {
 protected:
  void WriteOrder(const std::string& text) {
    List files;
    ListInit(&files);
    ASSERT_EQ(1, FileAccess_ListFiles("ATTRACT_ORDER", nullptr, FILEACCESS_RESULT_PATH, &files));
    FILE* f = fopen(ListStringAt(&files, 0), "w");
    ListClear(&files);
    ASSERT_NE(nullptr, f);
    fputs(text.c_str(), f);
    fclose(f);
  }
};

TEST_F(AttractDataTest, PagesAndOrderOfTheDataSetLoad) {
  ASSERT_EQ(7, AtInit());
  EXPECT_STREQ("attract_logo", AtOrderName(0));
  EXPECT_STREQ("attract_logo", AtOrderName(7));  // cyclic
  // The lit demo: the demo pack seen through its camera in slot 0.
  const AttractPageInfo* lit = AtFindPage(AtOrderName(1));
  ASSERT_NE(nullptr, lit);
  EXPECT_EQ(1, lit->kind);
  EXPECT_STREQ("demo", lit->resource);
  EXPECT_STREQ("demo_cam", lit->camera);
  EXPECT_EQ(0, lit->cameraSlot);
  // The demo under its sky: a scene through the pack's camera; its program sets the wind and the
  // sky box.
  const AttractPageInfo* sky = AtFindPage(AtOrderName(2));
  ASSERT_NE(nullptr, sky);
  EXPECT_EQ(0, sky->kind);
  EXPECT_STREQ("demo_sky", sky->scene);
  EXPECT_STREQ("demo_cam", sky->camera);
  const AttractPageInfo* coin = AtFindPage("coinpage");
  ASSERT_NE(nullptr, coin);
  EXPECT_EQ(1, coin->isCoinPage);
  // Its own scene is the title page: the coin page's scene "coinpage" is shown over it.
  EXPECT_STREQ("attract_2d", coin->scene);
  AttractPageInfo* demo = AtFindPage("gamedemo");
  ASSERT_NE(nullptr, demo);
  EXPECT_EQ(2, demo->kind);
  EXPECT_EQ(1, demo->count);
  EXPECT_STREQ("gamedemo", demo->scenes[0]);
  AtShufflePage(demo);
  EXPECT_EQ(0, demo->order[0]);
}

TEST_F(AttractDataTest, EmptyOrderAndUnknownPagesAreLoggedNotDividedBy) {
  WriteOrder("# nothing\n\n");
  testenv::TruncateGameLog();
  EXPECT_EQ(0, AtInit());
  EXPECT_EQ(nullptr, AtOrderName(3));
  EXPECT_EQ(1, LogLines("names no page"));
  WriteOrder("nosuchpage\ncoinpage\n");
  EXPECT_EQ(2, AtInit());
  EXPECT_EQ(1, LogLines("line 1 names no loaded page"));
  EXPECT_EQ(nullptr, AtFindPage(AtOrderName(0)));
  EXPECT_NE(nullptr, AtFindPage(AtOrderName(1)));
}

TEST(TransitionTest, CameraTriggerIsClamped) {
  ASSERT_EQ(0, TriggersInit());
  struct Case {
    int camera;
    const char* trigger;
  } cases[] = {{0, "TRANSITION_OUT_CAM1"}, {9, "TRANSITION_OUT_CAM5"}, {3, "TRANSITION_OUT_CAM3"}};
  for (const Case& c : cases) {
    TriggerClearAll();
    EXPECT_EQ(0, TransitionOut(c.camera));
    EXPECT_GT(TriggerIsFired(0, "TRANSITION_OUT"), 0);
    EXPECT_GT(TriggerIsFired(0, c.trigger), 0) << c.camera;
  }
  TriggersShutdown();
}

}  // namespace
