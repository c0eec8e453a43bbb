// Floor maps: the grid and the items a map gives, maps whose header does not fit the file, the
// extra bulldogs of a map with more markers than the ring holds, and the spawn flush range.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include "game/floormap.h"
#include "game/gamerules.h"
#include "tests/game/game_fixture.h"
#include "tests/support/mutation.h"

namespace {

class FloorMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FloorGridClear();
    FloorQueuesInit();
    gamefix::RecordActors();
    srand(7);
  }
  void TearDown() override {
    gamefix::StopRecording();
    FloorQueuesClear();
    FloorGridClear();
  }
};

TEST_F(FloorMapTest, RowMakesSlabPiecesGapCoinsAndGridCells) {
  // Floor 10: black, black, white, black, white, then nothing.
  std::vector<std::string> rows(22);
  rows[20] = "##.#.";
  auto map = gamefix::MakeMap(rows);
  FloorMapEnv env = gamefix::Env(50);
  ASSERT_EQ(0, FloorMapApply(map.data(), map.size(), &env, "t.tga"));
  ASSERT_EQ(2u, gamefix::gSlabs.size());
  EXPECT_EQ("floor2", gamefix::gSlabs[0].name);
  EXPECT_FLOAT_EQ((2 - 1) * 10.5f - 84, gamefix::gSlabs[0].x);
  EXPECT_FLOAT_EQ(500.0f, gamefix::gSlabs[0].y);
  EXPECT_EQ("floor1", gamefix::gSlabs[1].name);
  EXPECT_FLOAT_EQ((4 - 0.5f) * 10.5f - 84, gamefix::gSlabs[1].x);
  // Gap coins: one for the gap at column 2, one for the gap run closed at the row end.
  EXPECT_EQ(2, FloorCoinCount());
  EXPECT_EQ(FLOOR_CELL_GAP, FloorGridCell(2, 10));
  EXPECT_EQ(FLOOR_CELL_SLAB, FloorGridCell(3, 10));
  EXPECT_TRUE(FloorIsSlab(10, 0));
  EXPECT_FALSE(FloorIsSlab(10, 2));
  EXPECT_TRUE(FloorGapRight(10, 3));
  EXPECT_TRUE(FloorGapLeft(10, 3));
  EXPECT_FALSE(FloorGapLeft(10, 1));
}

// A floor whose rows both hold cells (a band swap's doing) is drawn as the grid keeps it, with the
// second row's cells over the first's and the first's where the second holds an item: one piece
// and one gap coin a run, nothing left from the first row's runs. A cell that no row sets ends the
// runs beside it.
TEST_F(FloorMapTest, AFloorOfTwoCellRowsIsDrawnAsItsGridCells) {
  std::vector<std::string> rows(22);
  rows[20] = "##..#####." + std::string(22, '#');
  rows[21] = "######...G" + std::string(22, '#');
  // Floor 11: slab, slab, a guard (no cell), slab, slab, gap.
  rows.resize(24);
  rows[22] = "##G##.";
  auto map = gamefix::MakeMap(rows);
  FloorMapEnv env = gamefix::Env(50);
  ASSERT_EQ(0, FloorMapApply(map.data(), map.size(), &env, "t.tga"));
  for (int c = 0; c < 32; c++) EXPECT_EQ(c < 6 || c > 9, FloorIsSlab(10, c) != 0) << c;
  ASSERT_EQ(4u, gamefix::gSlabs.size());
  EXPECT_EQ("floor6", gamefix::gSlabs[0].name);
  EXPECT_FLOAT_EQ((6 - 3) * 10.5f - 84, gamefix::gSlabs[0].x);
  EXPECT_EQ("floor22", gamefix::gSlabs[1].name);
  EXPECT_FLOAT_EQ((32 - 11) * 10.5f - 84, gamefix::gSlabs[1].x);
  for (int k = 2; k < 4; k++) {
    EXPECT_EQ("floor2", gamefix::gSlabs[k].name);
    EXPECT_FLOAT_EQ(550.0f, gamefix::gSlabs[k].y);
  }
  EXPECT_FLOAT_EQ((2 - 1) * 10.5f - 84, gamefix::gSlabs[2].x);
  EXPECT_FLOAT_EQ((5 - 1) * 10.5f - 84, gamefix::gSlabs[3].x);
  ASSERT_EQ(2, FloorCoinCount());  // and the gap at column 5 of floor 11
  EXPECT_FLOAT_EQ((10 - 2) * 10.5f - 84, FloorCoins()[0].x);
  EXPECT_EQ(2, FloorEnemyCount());
}

TEST_F(FloorMapTest, GreyIsSlabUpToTheTargetAndItemsQueue) {
  auto map = gamefix::MakeBuilding(70, {{60, "gg.............."}, {20, "gg.............."}});
  FloorMapEnv env = gamefix::Env(30);
  ASSERT_EQ(0, FloorMapApply(map.data(), map.size(), &env, "t.tga"));
  EXPECT_TRUE(FloorIsSlab(20, 0));   // below the target
  EXPECT_FALSE(FloorIsSlab(60, 0));  // above it, and beyond the random slabs' reach
  std::vector<std::string> rows(8);
  rows[2] = "################";
  rows[3] = "G-D-C-M";
  FloorQueuesClear();
  env.showCoins = 1;
  map = gamefix::MakeMap(rows);
  ASSERT_EQ(0, FloorMapApply(map.data(), map.size(), &env, "t.tga"));
  EXPECT_EQ(2, FloorEnemyCount());
  EXPECT_EQ(1, FloorItemCount());
  EXPECT_EQ(1, FloorCoinCount());
}

TEST_F(FloorMapTest, MapsThatDoNotFitTheirFileAreRefusedAndChangeNothing) {
  auto good = gamefix::MakeBuilding(4, {{2, "....############"}});
  FloorMapEnv env = gamefix::Env(50);
  ASSERT_EQ(0, FloorMapApply(good.data(), good.size(), &env, "good.tga"));
  const int coins = FloorCoinCount();
  struct Case {
    const char* what;
    int offset;  // byte to change (-1: cut the file)
    int value;
  } cases[] = {
      {"more rows than the file", 14, 200},
      {"width 31", 12, 31},
      {"width 64", 12, 64},
      {"depth 16", 16, 16},
      {"depth 8", 16, 8},
      {"more floors than the grid", 15, 0x09},
      {"no rows", 14, 0},
      {"cut header", -1, 10},
  };
  for (const Case& c : cases) {
    auto bad = good;
    bad[14] = good[14];
    if (c.offset < 0) {
      bad.resize(c.value);
    } else {
      if (c.offset == 14) bad[15] = 0;
      bad[c.offset] = static_cast<uint8_t>(c.value);
    }
    EXPECT_EQ(-1, FloorMapApply(bad.data(), bad.size(), &env, c.what)) << c.what;
    EXPECT_FALSE(FloorIsSlab(2, 0)) << c.what;  // the good map's grid stays
    EXPECT_EQ(coins, FloorCoinCount()) << c.what;
  }
}

TEST_F(FloorMapTest, MutatedMapsNeverOverrun) {
  auto good = gamefix::MakeBuilding(40, {{2, "....############"}, {30, "##gg##..##mm##MD"}});
  FloorMapEnv env = gamefix::Env(35);
  testenv::Mutator mutate(1234);
  const std::string original(good.begin(), good.end());
  for (int i = 0; i < 400; i++) {
    const std::string damaged = mutate(original);
    std::vector<uint8_t> bytes(damaged.begin(), damaged.end());
    FloorMapApply(bytes.data(), bytes.size(), &env, "m.tga");
    FloorQueuesClear();
  }
}

// The band swaps move rows and lose none, also when the two bands overlap: every row holds one
// guard in a column of its own within any 16 rows, so a lost or doubled row shows in the columns.
TEST_F(FloorMapTest, BandSwapsMoveEveryRowOnceEvenWhereTheBandsOverlap) {
  std::vector<std::string> rows(120);
  for (size_t k = 0; k < rows.size(); k++) {
    rows[k] = std::string(16, '-');
    rows[k][k % 16] = 'G';
  }
  const auto map = gamefix::MakeMap(rows);
  auto columns = [] {
    std::vector<int> n(16, 0);
    for (int i = 0; i < FloorEnemyCount(); i++)
      n[static_cast<int>(lroundf((FloorEnemies()[i].x + 78.75f) / 10.5f))]++;
    return n;
  };
  FloorMapEnv env = gamefix::Env(50);
  auto bytes = map;
  ASSERT_EQ(0, FloorMapApply(bytes.data(), bytes.size(), &env, "rows.tga"));
  const std::vector<int> unswapped = columns();
  for (int type = 1; type <= 3; type++) {
    env.mapType = type;
    bool seen[12][12] = {};
    for (unsigned seed = 1, pairs = 0; pairs < 144; seed++) {
      srand(seed);
      const int r1 = rand() % 12, r2 = rand() % 12;
      if (seen[r1][r2]) continue;
      seen[r1][r2] = true;
      pairs++;
      srand(seed);
      FloorQueuesClear();
      bytes = map;
      ASSERT_EQ(0, FloorMapApply(bytes.data(), bytes.size(), &env, "rows.tga"));
      ASSERT_EQ(unswapped, columns()) << "type " << type << ", r1 " << r1 << ", r2 " << r2;
    }
  }
  // Type 2 with r2 = 1 swaps rows 10-12 with rows 9-11: they become rows 10, 11, 12, 9, so row
  // 9's guard (column 9) stands on floor 6 (rows 12 and 13).
  env.mapType = 2;
  for (unsigned seed = 1;; seed++) {
    srand(seed);
    rand();
    if (rand() % 12 != 1) continue;
    srand(seed);
    break;
  }
  FloorQueuesClear();
  bytes = map;
  ASSERT_EQ(0, FloorMapApply(bytes.data(), bytes.size(), &env, "rows.tga"));
  bool moved = false;
  for (int i = 0; i < FloorEnemyCount(); i++) {
    const FloorItem& e = FloorEnemies()[i];
    moved = moved || (lroundf((e.x + 78.75f) / 10.5f) == 9 && e.y == 50.0f * 6 + 17);
  }
  EXPECT_TRUE(moved);
}

TEST_F(FloorMapTest, ExtraBulldogsPickOnlyTheMarkersTheRingHolds) {
  // 16 markers on floors within the target: the random picks stay within the 12 ring slots.
  std::vector<std::string> rows(40);
  for (int q = 2; q < 18; q++) {
    rows[2 * q] = "################";
    rows[2 * q + 1] = "m";
  }
  auto map = gamefix::MakeMap(rows);
  FloorMapEnv env = gamefix::Env(50);
  env.kittyLevel = 0;
  for (int seed = 1; seed < 40; seed++) {
    srand(seed);
    FloorQueuesClear();
    auto bytes = map;
    ASSERT_EQ(0, FloorMapApply(bytes.data(), bytes.size(), &env, "dogs.tga"));
    EXPECT_EQ(2, FloorEnemyCount());
  }
  // A low kitty gives every marker of the ring a bulldog and raises the flag.
  env.kittyLevel = -95;
  FloorQueuesClear();
  ASSERT_EQ(0, FloorMapApply(map.data(), map.size(), &env, "dogs.tga"));
  EXPECT_EQ(12, FloorEnemyCount());
  EXPECT_EQ(1, GameGetRecord()->extraDogs);
}

TEST_F(FloorMapTest, FlushCreatesItemsAsTheRunnerComesNear) {
  FloorQueueCoin(0.0f, 1000.0f - 149.0f);
  FloorQueueCoin(0.0f, 1000.0f - 150.0f);
  FloorQueueEnemy(0.0f, 1000.0f - 99.0f, 1);
  FloorQueueEnemy(0.0f, 1000.0f - 100.0f, 0);
  FloorQueueItem(0.0f, 1000.0f - 50.0f, 1);
  FloorQueueItem(0.0f, 1000.0f - 50.0f, 7);  // no such kind: dropped without an actor
  const int shown = GameGetRecord()->coinsShown;
  EXPECT_EQ(4, FloorSpawnFlushAt(1000.0f));
  ASSERT_EQ(3u, gamefix::gActors.size());
  EXPECT_EQ("bulldog", gamefix::gActors[0].name);
  EXPECT_EQ("coin", gamefix::gActors[1].name);
  EXPECT_EQ("magnet", gamefix::gActors[2].name);
  EXPECT_EQ(1, FloorCoinCount());
  EXPECT_EQ(1, FloorEnemyCount());
  EXPECT_EQ(0, FloorItemCount());
  EXPECT_EQ(shown + 1, GameGetRecord()->coinsShown);
}

}  // namespace
