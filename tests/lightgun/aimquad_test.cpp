// The aim solver of the 12-marker cabinets: the quadrilateral search on small hand-made
// frames, the pruned search against the plain one, the range band and the frame's outcome.
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <vector>

#include "lightgun/aimquad.h"
#include "lightgun/frameprep.h"
#include "lightgun/tracking.h"
#include "tests/support/irgun_fixture.h"
#include "tests/support/irgun_truth.h"

namespace {

const int kCounts[4] = {1, 1, 1, 2};
const int kIds[4] = {0, 1, 6, 7};

class AimQuadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    irtest::InstallFakeTime(0);
    irt_systemSetCabinetType(3);
    IRQuad_Init();
    irt_framesReset(0);
    irt_gunSetFlipped(0, 0);
    irt_gunSetCalibration(0, 0.0f, 0.0f);
  }
  void TearDown() override {
    irt_framesRelease(0);
    irt_systemSetCabinetType(6);
    irtest::RemoveFakeTime();
  }
  // Prepares a frame of prepared-space points; the last corner is a marker of two LEDs.
  void Frame(const float (*corners)[2]) {
    std::vector<cmgr_spot> spots;
    for (int k = 0; k < 3; ++k)
      spots.push_back({corners[k][0] / 1.25f, corners[k][1] / 1.25f, 20.0f});
    for (float dx : {-5.0f, 5.0f})
      spots.push_back({(corners[3][0] + dx) / 1.25f, corners[3][1] / 1.25f, 20.0f});
    irt_pointsFree(0);
    irt_clustersRetire(0);
    irt_framePrepareSpots(0, spots.data(), static_cast<int>(spots.size()), nullptr, 0);
  }
};

TEST_F(AimQuadTest, SquareScoresOneAndGainsNearRememberedMarkers) {
  const float square[4][2] = {{300, 200}, {300, 300}, {200, 200}, {200, 300}};
  Frame(square);
  ASSERT_EQ(5, irt_clusterCount(0));  // the four and the empty first label
  IRQuadSlot slots[IRQUAD_SLOTS];
  ASSERT_EQ(1, IRQuad_Search(0, kCounts, kIds, 1, slots));
  EXPECT_FLOAT_EQ(1.0f, slots[0].score);
  ASSERT_EQ(1, IRQuad_Identify(0, kCounts, kIds));
  for (int k = 0; k < 4; ++k) {
    const irt_cluster* c = irt_clusterFind(0, kIds[k]);
    ASSERT_NE(nullptr, c);
    EXPECT_NEAR(square[k][0], c->x, 0.01f);
    EXPECT_NEAR(square[k][1], c->y, 0.01f);
  }
  // The same markers again, now remembered where they are: the full bonus.
  ASSERT_EQ(1, IRQuad_Search(0, kCounts, kIds, 1, slots));
  EXPECT_FLOAT_EQ(1.2f, slots[0].score);
}

TEST_F(AimQuadTest, MisshapenQuadrilateralsAreNeverTakenAndAPoorBestNamesNothing) {
  struct Case {
    const char* what;
    float corners[4][2];
    int slots;
  } cases[] = {
      {"corner angles spread over 20 degrees", {{300, 200}, {300, 300}, {200, 150}, {200, 300}}, 0},
      {"longest distance over twice the shortest",
       {{300, 200}, {300, 410}, {200, 200}, {200, 410}},
       0},
      {"right column not lower by 50", {{300, 200}, {300, 240}, {200, 200}, {200, 240}}, 0},
      {"a rectangle scoring below 0.85", {{300, 200}, {300, 360}, {200, 200}, {200, 360}}, 1},
  };
  for (const Case& c : cases) {
    Frame(c.corners);
    IRQuadSlot slots[IRQUAD_SLOTS];
    int taken = IRQuad_Search(0, kCounts, kIds, 0, slots);
    EXPECT_EQ(c.slots, taken) << c.what;
    if (taken) {
      EXPECT_LT(slots[0].score, 0.85f) << c.what;
    }
    EXPECT_EQ(0, IRQuad_Identify(0, kCounts, kIds)) << c.what;
    EXPECT_EQ(nullptr, irt_clusterFind(0, 0)) << c.what;
  }
}

// Dense random fields of one- and two-LED clusters, on a 12-marker cabinet and on another (the
// quadrilateral's orientation rule differs): the pruned search takes the same quadrilaterals in
// the same order as the walk over every ordered choice.
TEST_F(AimQuadTest, PrunedSearchTakesWhatThePlainSearchTakes) {
  const int rows[5][2][4] = {{{1, 1, 1, 2}, {0, 1, 6, 7}},
                             {{1, 1, 2, 1}, {1, 2, 7, 8}},
                             {{1, 2, 1, 2}, {2, 3, 8, 9}},
                             {{2, 2, 2, 2}, {3, 4, 9, 10}},
                             {{2, 2, 2, 1}, {4, 5, 10, 11}}};
  for (int type : {3, 0}) {
    irt_systemSetCabinetType(type);
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> x(30.0f, 610.0f), y(30.0f, 450.0f);
    int compared = 0;
    for (int round = 0; round < 12; ++round) {
      std::vector<cmgr_spot> spots;
      for (int i = 0; i < 24; ++i) {
        float cx = x(rng), cy = y(rng);
        spots.push_back({cx, cy, 10.0f});
        if (i % 2) spots.push_back({cx + 6.0f, cy, 10.0f});
      }
      irt_pointsFree(0);
      irt_clustersRetire(0);
      irt_framePrepareSpots(0, spots.data(), static_cast<int>(spots.size()), nullptr, 0);
      for (const auto& row : rows) {
        IRQuadSlot plain[IRQUAD_SLOTS], pruned[IRQUAD_SLOTS];
        int a = IRQuad_Search(0, row[0], row[1], 0, plain);
        int b = IRQuad_Search(0, row[0], row[1], 1, pruned);
        ASSERT_EQ(a, b) << "type " << type << " round " << round;
        for (int i = 0; i < a; ++i) {
          EXPECT_EQ(plain[i].score, pruned[i].score);
          for (int k = 0; k < 4; ++k) EXPECT_EQ(plain[i].clusters[k], pruned[i].clusters[k]);
        }
        compared += a;
      }
    }
    EXPECT_GT(compared, 20) << "type " << type;  // the fields do hold quadrilaterals
  }
}

TEST(AimQuadRange, BandsByRatio) {
  struct Case {
    float ratio, band;
  } cases[] = {{0.0f, 0}, {0.5f, 0},   {0.51f, 1}, {1.25f, 2},    {2.6f, 7},
               {3.0f, 9}, {3.01f, 10}, {NAN, 10},  {INFINITY, 10}};
  for (const Case& c : cases) EXPECT_EQ(c.band, IRQuad_Range_Band(c.ratio)) << c.ratio;
}

TEST_F(AimQuadTest, FrameOutcome) {
  // A frame of every marker: solved, most markers named and seen, the error cleared.
  std::mt19937 rng(1);
  irtruth::Frame f;
  ASSERT_TRUE(irtruth::RandomFrame(3, irtruth::Options{}, rng, &f));
  irt_pointsFree(0);
  irt_clustersRetire(0);
  irt_framePrepareSpots(0, f.spots.data(), static_cast<int>(f.spots.size()), nullptr, 0);
  irt_errorMark(IRT_ERR_P1_NO_LEDS);
  float x = -1.0f, y = -1.0f, range = -1.0f;
  ASSERT_EQ(0, IRQuad_Frame(0, &x, &y, &range));
  EXPECT_EQ(10.0f, range);  // 10 to 12 seen x 4 / 13 clusters (with the empty first label)
  int32_t markers[IRT_MARKERS];
  irt_gunGetMarkers(0, markers);
  int seen = 0;
  for (int id = 0; id < 12; ++id) seen += markers[id];
  EXPECT_GE(seen, 10);
  EXPECT_EQ(1, irt_errorGet(IRT_ERR_P1_NO_LEDS).ok);
  // Three markers in view: no aim, x and y untouched, the error marked.
  irt_framesReset(0);
  irtruth::Options three;
  three.dropMarkers = 9;
  ASSERT_TRUE(irtruth::RandomFrame(3, three, rng, &f));
  irt_pointsFree(0);
  irt_clustersRetire(0);
  irt_framePrepareSpots(0, f.spots.data(), static_cast<int>(f.spots.size()), nullptr, 0);
  x = y = 123.0f;
  EXPECT_EQ(-1, IRQuad_Frame(0, &x, &y, &range));
  EXPECT_EQ(123.0f, x);
  EXPECT_EQ(123.0f, y);
  EXPECT_EQ(0, irt_errorGet(IRT_ERR_P1_NO_LEDS).ok);
}

}  // namespace
