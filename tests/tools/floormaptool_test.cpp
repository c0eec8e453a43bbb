// The floor-map tool on the data set's maps, read by the game's loader as the game reads them:
// each map with the band swaps of its type (and once without any), over many seeds and target end
// floors, on a fresh grid and on the grid the games before left. The slab pieces drawn are exactly
// the grid the runner reads, beyond the right wall the grid holds no gap, every floor above the
// target end floor has a gap, each gap run of a floor holds one coin at its middle, and every piece
// has its actor in the scenes that load maps. Without band swaps the grid is the source's (grey
// pairs turned to slab at the loader's rates) and every guard and bulldog starts over a slab.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "game/floormap.h"
#include "game/gamerules.h"
#include "game/runner.h"
#include "tests/support/testenv.h"

namespace {

struct Piece {
  int length;
  float x, y;
};
std::vector<Piece> gPieces;

void RecordPiece(int length, float x, float y) { gPieces.push_back(Piece{length, x, y}); }

// One of the maps a game start picks from: its source's cell rows (floor q's first row at [q]),
// the file the tool made of it, and the band-swap type the game's rules give it.
struct DataSetMap {
  std::string name;
  int type;
  std::vector<std::string> cells;
  std::string tga;
};

// What the loads found wrong, summed over the table.
struct Tally {
  int loads = 0;
  int loadsDrawnOtherwise = 0, cellsDrawnOtherwise = 0;
  int gapsBeyondTheWall = 0;
  int loadsWithAFloorWithoutGap = 0;
  int coinsDoubled = 0, coinsOutside = 0, coinsOverSlab = 0, gapRunsWithoutCoin = 0;
  int enemies = 0, enemiesOverGap = 0;
  int sourceCellsDiffering = 0, greyPairsSplit = 0;
  int greyPairs[2] = {0, 0}, greyPairsSlab[2] = {0, 0};  // floors up to 24, 25 to 49
  std::set<int> lengths;

  std::string Faults() const {
    char s[512];
    snprintf(s, sizeof s,
             "%d loads: %d draw %d cells otherwise than the grid, %d leave a floor above the "
             "target end floor without a gap, %d gaps beyond the right wall; gap coins: %d "
             "doubled, %d outside the walls, %d over a slab, %d gap runs without one",
             loads, loadsDrawnOtherwise, cellsDrawnOtherwise, loadsWithAFloorWithoutGap,
             gapsBeyondTheWall, coinsDoubled, coinsOutside, coinsOverSlab, gapRunsWithoutCoin);
    return s;
  }
};

std::vector<DataSetMap> BuildDataSetMaps(const testenv::TempDir& dir) {
  std::vector<DataSetMap> maps;
  const std::string folder = testenv::SourceDataDir() + "/src/floormaps";
  for (int n = 0; n < GAME_FLOOR_MAPS; n++) {
    const GameFloorMap& picked = GameFloorMaps()[n];
    DataSetMap m;
    m.name = std::filesystem::path(picked.name).stem().string();
    m.type = picked.type;
    const std::string src = folder + "/" + m.name + ".txt", out = dir / (m.name + ".tga");
    EXPECT_EQ(0, testenv::RunProgram({FLOORMAPTOOL, src, out})) << src;
    m.tga = testenv::ReadFile(out);
    std::ifstream in(src);
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != ';') rows.push_back(line);
    for (size_t k = rows.size(); k >= 2; k -= 2) m.cells.push_back(rows[k - 2]);
    maps.push_back(m);
  }
  return maps;
}

bool Near(float a, float b) { return fabsf(a - b) < 0.01f; }

// Loads one map as the game does (target end floor t, gap coins, no yellow coins) and adds what
// it finds to the tally. With `source` (no band swaps) it also compares the grid with the source.
void LoadAndCheck(const DataSetMap& m, int t, int type, bool source, Tally* tally) {
  FloorQueuesClear();
  gPieces.clear();
  FloorMapEnv env;
  memset(&env, 0, sizeof env);
  env.targetEndFloor = t;
  env.kittyBand = 2;
  env.difficulty = 5;
  env.mapType = type;
  env.slab = RecordPiece;
  std::string bytes = m.tga;
  ASSERT_EQ(0, FloorMapApply(reinterpret_cast<uint8_t*>(&bytes[0]), bytes.size(), &env, "m"));
  tally->loads++;
  const int floors = FloorMapFloors();
  ASSERT_EQ(static_cast<int>(m.cells.size()), floors);

  std::vector<std::vector<int>> cover(floors, std::vector<int>(FLOOR_MAP_WIDTH, 0));
  for (const Piece& p : gPieces) {
    tally->lengths.insert(p.length);
    const int q = static_cast<int>(lroundf(p.y / 50.0f));
    const int first = static_cast<int>(lround((p.x + 84.0) / 10.5 - p.length / 2.0));
    for (int c = first; c < first + p.length; c++)
      if (q >= 0 && q < floors && c >= 0 && c < FLOOR_MAP_WIDTH) cover[q][c]++;
  }
  bool drawnOtherwise = false, floorWithoutGap = false;
  for (int q = 0; q < floors; q++) {
    bool gap = false;
    for (int c = 0; c < 16; c++) {
      const bool slab = FloorIsSlab(q, c) != 0;
      gap = gap || !slab;
      if (cover[q][c] != (slab ? 1 : 0)) {
        tally->cellsDrawnOtherwise++;
        drawnOtherwise = true;
      }
    }
    for (int c = 16; c < FLOOR_MAP_WIDTH; c++)
      tally->gapsBeyondTheWall += FloorIsSlab(q, c) ? 0 : 1;
    floorWithoutGap = floorWithoutGap || (q > t && !gap);

    // The gap coins of this floor (y 50 q; items lie higher), against its gap runs.
    std::vector<float> coins;
    for (int i = 0; i < FloorCoinCount(); i++)
      if (FloorCoins()[i].y == 50.0f * q) coins.push_back(FloorCoins()[i].x);
    for (size_t i = 0; i < coins.size(); i++) {
      for (size_t j = 0; j < i; j++) tally->coinsDoubled += Near(coins[i], coins[j]) ? 1 : 0;
      if (coins[i] < -84.0f || coins[i] > 84.0f) {
        tally->coinsOutside++;
        continue;
      }
      // A coin on the edge between two cells lies over both.
      const float at = (coins[i] + 84.0f) / 10.5f;
      const int left = static_cast<int>(floorf(at - 0.01f)), right = static_cast<int>(at + 0.01f);
      if (FloorIsSlab(q, left) || FloorIsSlab(q, std::min(right, 15))) tally->coinsOverSlab++;
    }
    if (q >= 2 && q <= 100) {
      for (int c = 0, start = -1; c <= FLOOR_MAP_WIDTH; c++) {
        const bool isGap = c < FLOOR_MAP_WIDTH && !FloorIsSlab(q, c);
        if (isGap && start < 0) start = c;
        if (!isGap && start >= 0) {
          const float middle = static_cast<float>((c - (c - start) / 2.0) * 10.5 - 84.0);
          tally->gapRunsWithoutCoin +=
              std::none_of(coins.begin(), coins.end(), [&](float x) { return Near(x, middle); });
          start = -1;
        }
      }
    }

    if (source) {
      const std::string& row = m.cells[static_cast<size_t>(q)];
      for (int c = 0; c < 16; c++) {
        const bool slab = FloorIsSlab(q, c) != 0;
        const char s = row[static_cast<size_t>(c)];
        if ((s == '#' && !slab) || (s == '.' && slab) || (s == 'g' && q <= t && !slab)) {
          tally->sourceCellsDiffering++;
        }
        // A pair of grey cells above the target end floor turns to slab as one.
        if (s == 'g' && q > t && q < 50 && c + 1 < 16 && row[static_cast<size_t>(c + 1)] == 'g' &&
            (c == 0 || row[static_cast<size_t>(c - 1)] != 'g') &&
            (c + 2 >= 16 || row[static_cast<size_t>(c + 2)] != 'g')) {
          const int band = q <= 24 ? 0 : 1;
          tally->greyPairs[band]++;
          tally->greyPairsSlab[band] += slab ? 1 : 0;
          tally->greyPairsSplit += slab != (FloorIsSlab(q, c + 1) != 0) ? 1 : 0;
        }
      }
    }
  }
  tally->loadsDrawnOtherwise += drawnOtherwise ? 1 : 0;
  tally->loadsWithAFloorWithoutGap += floorWithoutGap ? 1 : 0;
  for (int i = 0; i < FloorEnemyCount(); i++) {
    const FloorItem& e = FloorEnemies()[i];
    tally->enemies++;
    tally->enemiesOverGap += FloorIsSlab(RunnerFloorOf(e.y), RunnerColumnOf(e.x)) ? 0 : 1;
  }
}

// 200 seeds: first those whose first two rand() values (the band swaps' r1 and r2) give every
// pair of the twelve values each, so every pair of swaps is loaded, then others.
std::vector<unsigned> Seeds() {
  std::vector<unsigned> seeds;
  bool seen[12][12] = {};
  for (unsigned s = 1; seeds.size() < 144; s++) {
    srand(s);
    const int r1 = rand() % 12, r2 = rand() % 12;
    if (!seen[r1][r2]) seeds.push_back(s);
    seen[r1][r2] = true;
  }
  for (unsigned s = 1; seeds.size() < 200; s++)
    if (std::find(seeds.begin(), seeds.end(), s) == seeds.end()) seeds.push_back(s);
  return seeds;
}

// Every map with band swaps (`swaps`: the type its rules give it; otherwise none), 200 seeds,
// target end floors 0, 10, 30 and 60, on a fresh grid and chained game after game.
Tally LoadTheDataSet(const std::vector<DataSetMap>& maps, bool swaps) {
  Tally tally;
  const std::vector<unsigned> seeds = Seeds();
  for (int t : {0, 10, 30, 60}) {
    for (bool fresh : {true, false}) {
      FloorGridClear();
      for (unsigned seed : seeds) {
        for (const DataSetMap& m : maps) {
          SCOPED_TRACE(m.name + ", target end floor " + std::to_string(t) + ", seed " +
                       std::to_string(seed) + (fresh ? ", fresh grid" : ", chained"));
          if (fresh) FloorGridClear();
          srand(seed);
          LoadAndCheck(m, t, swaps ? m.type : 0, !swaps, &tally);
          if (::testing::Test::HasFatalFailure()) return tally;
        }
      }
    }
  }
  return tally;
}

class FloorMapTool : public ::testing::Test {
 protected:
  void SetUp() override {
    FloorGridClear();
    FloorQueuesInit();
  }
  void TearDown() override {
    FloorQueuesClear();
    FloorGridClear();
  }
};

TEST_F(FloorMapTool, TheDataSetsMapsDrawWhatTheRunnerStandsOnUnderEveryBandSwap) {
  testenv::TempDir dir;
  const std::vector<DataSetMap> maps = BuildDataSetMaps(dir);
  ASSERT_EQ(6u, maps.size());
  std::set<int> lengths;
  for (bool swaps : {true, false}) {
    SCOPED_TRACE(swaps ? "band swaps of each map's type" : "no band swaps");
    const Tally tally = LoadTheDataSet(maps, swaps);
    ASSERT_FALSE(HasFatalFailure());
    lengths.insert(tally.lengths.begin(), tally.lengths.end());
    EXPECT_EQ(0, tally.cellsDrawnOtherwise + tally.gapsBeyondTheWall +
                     tally.loadsWithAFloorWithoutGap + tally.coinsDoubled + tally.coinsOutside +
                     tally.coinsOverSlab + tally.gapRunsWithoutCoin)
        << tally.Faults();
    printf("%s: %d loads, %d of %d guards and bulldogs start over a gap\n",
           swaps ? "band swaps" : "no band swaps", tally.loads, tally.enemiesOverGap,
           tally.enemies);
    if (swaps) continue;
    EXPECT_EQ(0, tally.enemiesOverGap) << "of " << tally.enemies << " guards and bulldogs";
    EXPECT_EQ(0, tally.sourceCellsDiffering) << "cells that differ from the map's source";
    EXPECT_EQ(0, tally.greyPairsSplit) << "grey pairs of which one cell alone turned to slab";
    // Grey pairs turn to slab in one map of three up to floor 24, one of four up to floor 49 (the
    // maps hold no grey above).
    const double rates[2] = {1.0 / 3, 1.0 / 4};
    for (int band = 0; band < 2; band++) {
      ASSERT_GT(tally.greyPairs[band], 100) << "band " << band;
      EXPECT_NEAR(rates[band], tally.greyPairsSlab[band] / double(tally.greyPairs[band]), 0.04)
          << "grey pairs of floor band " << band << ": " << tally.greyPairsSlab[band] << " of "
          << tally.greyPairs[band] << " slab";
    }
  }
  // Every piece a load drew has its actor in the scenes that load maps.
  const std::string data = testenv::SourceDataDir();
  for (const std::string scene :
       {"/scenes/gameloop/gameloop.xml", "/scenes/gamedemo/gamedemo.xml"}) {
    const std::string xml = testenv::ReadFile(data + scene);
    for (int length : lengths) {
      const std::string actor = "<name>floor" + std::to_string(length) + "</name>";
      EXPECT_NE(std::string::npos, xml.find(actor)) << scene << ": " << actor;
    }
  }
}

}  // namespace
