// The floor-map tool on the data set's maps, read by the game's loader: inside the building's
// walls the slab pieces lie exactly over the cells the runner stands on, every piece has its
// actor in the scenes that load maps, and beyond the right wall the grid holds no gap.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/floormap.h"
#include "tests/support/testenv.h"

namespace {

struct Piece {
  int length;
  float x, y;
};
std::vector<Piece> gPieces;

void RecordPiece(int length, float x, float y) { gPieces.push_back(Piece{length, x, y}); }

TEST(FloorMapTool, TheDataSetsMapsDrawEverySlabWhereTheRunnerStands) {
  testenv::TempDir dir;
  const std::string data = testenv::SourceDataDir();
  const std::string scenes[] = {testenv::ReadFile(data + "/scenes/gameloop/gameloop.xml"),
                                testenv::ReadFile(data + "/scenes/gamedemo/gamedemo.xml")};
  std::vector<std::string> sources;
  for (const auto& e : std::filesystem::directory_iterator(data + "/src/floormaps"))
    sources.push_back(e.path().string());
  ASSERT_EQ(6u, sources.size());
  for (const std::string& src : sources) {
    SCOPED_TRACE(src);
    const std::string out = dir / "map.tga";
    ASSERT_EQ(0, testenv::RunProgram({FLOORMAPTOOL, src, out}));
    std::string bytes = testenv::ReadFile(out);
    FloorGridClear();
    FloorQueuesInit();
    gPieces.clear();
    FloorMapEnv env;
    memset(&env, 0, sizeof env);
    env.targetEndFloor = 30;  // grey is slab up to floor 30 and a gap above
    env.kittyBand = 2;
    env.slab = RecordPiece;
    srand(3);
    ASSERT_EQ(0, FloorMapApply(reinterpret_cast<uint8_t*>(&bytes[0]), bytes.size(), &env, "m"));
    for (int q = 0; q < FloorMapFloors(); q++) {
      for (int c = 0; c < 16; c++) {
        const float centre = 10.5f * c - 78.75f;
        bool drawn = false;
        for (const Piece& p : gPieces) {
          drawn = drawn || (p.y == 50.0f * q && fabsf(centre - p.x) < p.length * 5.25f);
        }
        ASSERT_EQ(FloorIsSlab(q, c) == 1, drawn) << "floor " << q << " column " << c;
      }
      for (int c = 16; c < FLOOR_MAP_WIDTH; c++)
        ASSERT_EQ(1, FloorIsSlab(q, c)) << "floor " << q << " column " << c;
    }
    for (const Piece& p : gPieces) {
      const std::string actor = "<name>floor" + std::to_string(p.length) + "</name>";
      for (const std::string& scene : scenes)
        ASSERT_NE(std::string::npos, scene.find(actor)) << actor;
    }
  }
  FloorQueuesClear();
  FloorGridClear();
}

}  // namespace
