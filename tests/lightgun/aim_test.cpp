// The aim side of the light-gun library: marker identification, the solver of the two-row
// cabinets and the aim smoothing, measured against rendered ground truth.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "lightgun/aimquad.h"
#include "lightgun/aimsmooth.h"
#include "lightgun/aimsolver.h"
#include "lightgun/frameprep.h"
#include "lightgun/gunlink_lib.h"
#include "lightgun/gunpacket.h"
#include "lightgun/markerid.h"
#include "lightgun/tracking.h"
#include "tests/support/irgun_fixture.h"
#include "tests/support/irgun_sim.h"
#include "tests/support/irgun_truth.h"

namespace {

class AimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    irtest::InstallFakeTime(0);
    irtest::ClearMessages();
    irt_systemSetTrackingMode(2);
    IRDecide_Init();
    IRDecide_Set_Options(0x7F);
    IRQuad_Init();
    for (int gun = 0; gun < IRT_GUNS; ++gun) {
      irt_framesReset(gun);
      irt_gunSetFlipped(gun, 0);
      irt_gunSetCalibration(gun, 0.0f, 0.0f);
    }
  }
  void TearDown() override {
    for (int gun = 0; gun < IRT_GUNS; ++gun) {
      irt_framesRelease(gun);
      irt_gunSetFlipped(gun, 0);
    }
    irt_systemSetCabinetType(6);
    irtest::RemoveFakeTime();
  }
  // Prepares the spots for the gun and solves: the solver's status.
  int Solve(const std::vector<cmgr_spot>& spots, float* x, float* y, float* range, int gun = 0) {
    irt_pointsFree(gun);
    irt_clustersRetire(gun);
    irt_framePrepareSpots(gun, spots.data(), static_cast<int>(spots.size()), nullptr, 0);
    int type = irt_systemGetCabinetType();
    if (type != 3 && type != 4) return IRSolve_Frame(gun, x, y, range);
    *x = *y = -1.0f;  // the 12-marker solver leaves the aim alone on a miss
    return IRQuad_Frame(gun, x, y, range);
  }
};

struct Accuracy {
  int frames = 0, solved = 0;
  std::vector<double> errors;
  double Quantile(double q) const {
    if (errors.empty()) return 1e9;
    std::vector<double> e = errors;
    std::sort(e.begin(), e.end());
    return e[static_cast<size_t>(q * static_cast<double>(e.size() - 1))];
  }
};

// The spots of a frame as the reader gets them: the simulated gun's 'X' packet (X and Y sums
// with pixel counts, 1,500,000 baud layout) decoded into a connection of its own.
std::vector<cmgr_spot> ThroughPackets(const std::vector<cmgr_spot>& spots) {
  auto c = std::make_unique<cmgr_connection>();
  cmgr_connection_clear(c.get());
  c->playerSlot = 0;
  if (cmgr_spot_buffers_alloc(c.get()) != 0) return {};
  for (unsigned char b : irtest::IrGunSim::SpotsPacket(spots, 0)) cmgr_feed_byte(c.get(), b, 1000);
  std::vector<cmgr_spot> out;
  {
    std::lock_guard<std::mutex> lock(c->spotMutex);
    out.assign(c->spots, c->spots + c->spotCount);
  }
  cmgr_spot_buffers_free(c.get());
  return out;
}

class AimAccuracyTest : public AimTest, public ::testing::WithParamInterface<int> {
 protected:
  // packets: the frames go through the gun's 'X' packets first.
  Accuracy Run(const irtruth::Options& options, uint32_t seed, bool packets = false) {
    int type = GetParam();
    irt_systemSetCabinetType(type);
    std::mt19937 rng(seed);
    Accuracy a;
    for (int i = 0; i < 200; ++i) {
      irtruth::Frame f;
      if (!irtruth::RandomFrame(type, options, rng, &f)) continue;
      ++a.frames;
      irt_gunSetFlipped(0, options.flipped ? 1 : 0);
      float x, y, range;
      if (Solve(packets ? ThroughPackets(f.spots) : f.spots, &x, &y, &range) != 0) continue;
      ++a.solved;
      double sx, sy, tx, ty;
      irtruth::ToScreen(type, x, y, &sx, &sy);
      irtruth::ToScreen(type, f.truthX, f.truthY, &tx, &ty);
      a.errors.push_back(hypot(sx - tx, sy - ty));
    }
    return a;
  }
};

TEST_P(AimAccuracyTest, NoiseFreeFramesSolveWithinOnePixel) {
  Accuracy a = Run(irtruth::Options{}, 7);
  ASSERT_EQ(200, a.frames);
  EXPECT_GE(a.solved, 198);
  EXPECT_LE(a.Quantile(1.0), 1.0);
}

TEST_P(AimAccuracyTest, CentroidNoiseKeepsTheErrorSmall) {
  irtruth::Options o;
  o.noise = 0.25;
  Accuracy a = Run(o, 11);
  ASSERT_EQ(200, a.frames);
  printf("cabinet type %d: %d of %d noisy frames solved, median %.2f px, 95th %.2f px\n",
         GetParam(), a.solved, a.frames, a.Quantile(0.5), a.Quantile(0.95));
  EXPECT_LE(a.Quantile(0.5), 1.5);
  EXPECT_LE(a.Quantile(0.95), 4.0);
}

TEST_P(AimAccuracyTest, FramesThroughTheGunsPacketsSolveLikeTheirSpots) {
  Accuracy a = Run(irtruth::Options{}, 7, true);
  ASSERT_EQ(200, a.frames);
  EXPECT_GE(a.solved, 198);
  EXPECT_LE(a.Quantile(1.0), 1.0);
  irtruth::Options o;
  o.noise = 0.25;
  Accuracy noisy = Run(o, 11, true);
  EXPECT_LE(noisy.Quantile(0.5), 1.5);
  EXPECT_LE(noisy.Quantile(0.95), 4.0);
}

INSTANTIATE_TEST_SUITE_P(EachSolver, AimAccuracyTest, ::testing::Values(0, 6, 3, 4));

}  // namespace

namespace {

TEST_F(AimTest, ThreeMarkersOrFewerGiveNoAim) {
  irt_systemSetCabinetType(0);
  std::mt19937 rng(3);
  struct Case {
    int drop;
    bool printed;
  } cases[] = {{7, false}, {8, false}};
  for (const Case& c : cases) {
    irtest::ClearMessages();
    irtruth::Options o;
    o.dropMarkers = c.drop;
    irtruth::Frame f;
    ASSERT_TRUE(irtruth::RandomFrame(0, o, rng, &f));
    float x, y, range;
    EXPECT_EQ(-1, Solve(f.spots, &x, &y, &range)) << c.drop;
    EXPECT_EQ(-1.0f, x);
    EXPECT_EQ(-1.0f, y);
    bool printed = false;
    for (const std::string& m : irtest::Messages()) printed |= m.rfind("nm=", 0) == 0;
    EXPECT_EQ(c.printed, printed) << c.drop;  // three markers leave the aim silently
  }
}

TEST_F(AimTest, SolvedFrameReportsMarkersRangeAndClearsTheError) {
  irt_systemSetCabinetType(0);
  std::mt19937 rng(5);
  irtruth::Frame f;
  ASSERT_TRUE(irtruth::RandomFrame(0, irtruth::Options{}, rng, &f));
  irt_errorMark(IRT_ERR_P1_NO_LEDS);
  float x, y, range;
  ASSERT_EQ(0, Solve(f.spots, &x, &y, &range));
  EXPECT_EQ(1, irt_errorGet(IRT_ERR_P1_NO_LEDS).ok);
  int32_t markers[IRT_MARKERS];
  irt_gunGetMarkers(0, markers);
  EXPECT_EQ(10, std::count(markers, markers + 10, 1));
  EXPECT_EQ(static_cast<float>(IRDecide_Visibility(0)), range);
  EXPECT_EQ(0, static_cast<int>(range) % 2);  // 2c + 2 after the final solve
  EXPECT_GE(range, 4.0f);
  // No spots: band 0, the error marked.
  EXPECT_EQ(-1, Solve({}, &x, &y, &range));
  EXPECT_EQ(0.0f, range);
  EXPECT_EQ(0, irt_errorGet(IRT_ERR_P1_NO_LEDS).ok);
}

// Each solver refreshes the gun's tables every frame: the spot table holds the frame's points
// and nothing after them; the list holds the clusters' centres on a 12-marker cabinet and is
// empty on the others.
TEST_F(AimTest, SolversFillTheirTablesEveryFrame) {
  auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  std::mt19937 rng(2);
  float spots[IRT_SOLVER_ENTRIES * 3], pairs[IRT_SOLVER_ENTRIES * 2], list[IRT_SOLVER_ENTRIES * 2];
  for (int type : {3, 0}) {
    irt_systemSetCabinetType(type);
    irtruth::Frame f;
    ASSERT_TRUE(irtruth::RandomFrame(type, irtruth::Options{}, rng, &f));
    float x, y, range;
    ASSERT_EQ(0, Solve(f.spots, &x, &y, &range)) << type;
    int points = irt_pointCount(0);
    ASSERT_GT(points, 0);
    ASSERT_EQ(points, irt_solverSpotsGet3(0, spots)) << type;
    ASSERT_EQ(points, irt_solverSpotsGet(0, pairs)) << type;
    for (int i = 0; i < IRT_SOLVER_ENTRIES; ++i) {
      const irt_point* p = irt_pointAt(0, i);
      const float want[3] = {p ? p->x : 0.0f, p ? p->y : 0.0f, p ? p->size : 0.0f};
      for (int k = 0; k < 3; ++k) ASSERT_EQ(want[k], spots[3 * i + k]) << type << " " << i;
      for (int k = 0; k < 2; ++k) ASSERT_EQ(want[k], pairs[2 * i + k]) << type << " " << i;
    }
    int listed = irt_solverListGet(0, list);
    ASSERT_EQ(type == 3 ? irt_clusterCount(0) : 0, listed) << type;
    for (int i = 0; i < IRT_SOLVER_ENTRIES; ++i) {
      const irt_cluster* c = i < listed ? irt_clusterAt(0, i) : nullptr;
      ASSERT_TRUE(same(c ? c->x : 0.0f, list[2 * i])) << type << " " << i;
      ASSERT_TRUE(same(c ? c->y : 0.0f, list[2 * i + 1])) << type << " " << i;
    }
  }
  EXPECT_EQ(-1, irt_solverSpotsGet(IRT_GUNS, spots));
  EXPECT_EQ(-1, irt_solverSpotsGet3(0, nullptr));
  EXPECT_EQ(-1, irt_solverListGet(-1, list));
}

TEST_F(AimTest, FlippedGunAndStraySpotsStillSolve) {
  irt_systemSetCabinetType(0);
  std::mt19937 rng(9);
  irtruth::Options o;
  o.flipped = true;
  o.straySpots = 3;
  int solved = 0;
  for (int i = 0; i < 20; ++i) {
    irtruth::Frame f;
    ASSERT_TRUE(irtruth::RandomFrame(0, o, rng, &f));
    irt_gunSetFlipped(0, 1);
    float x, y, range;
    if (Solve(f.spots, &x, &y, &range) != 0) continue;
    double sx, sy, tx, ty;
    irtruth::ToScreen(0, x, y, &sx, &sy);
    irtruth::ToScreen(0, f.truthX, f.truthY, &tx, &ty);
    solved += hypot(sx - tx, sy - ty) < 1.0;
  }
  EXPECT_GE(solved, 15);
}

TEST_F(AimTest, SpotIntakeTakes255AndPutsTheLaterOfEqualYFirst) {
  irt_systemSetCabinetType(0);
  std::vector<cmgr_spot> spots;
  for (int i = 0; i < 255; ++i) spots.push_back({static_cast<float>(i % 600), 100.0f, 10.0f});
  irt_pointsFree(0);
  irt_clustersRetire(0);
  irt_framePrepareSpots(0, spots.data(), 255, nullptr, 0);
  IRDecide_Frame(0);
  int count = 0;
  const IRSpot* held = nullptr;
  IRDecide_Get_Spots(0, &count, &held);
  EXPECT_EQ(255, count);
  EXPECT_EQ(1.25f * 254, held[0].x);  // equal y: the later spot first
  EXPECT_EQ(0.0f, held[254].x);
}

TEST_F(AimTest, PairsCloserThan65OrFartherThan336NeverVote) {
  irt_systemSetCabinetType(0);
  struct Case {
    float gap;  // prepared pixels, along y
    int votes;
  } cases[] = {{64.0f, 0}, {65.0f, 2}, {336.0f, 2}, {337.0f, 0}};
  static int votes[IRD_CELLS];
  for (const Case& c : cases) {
    std::vector<cmgr_spot> spots = {{320.0f, 100.0f / 1.25f, 10.0f},
                                    {320.0f, (100.0f + c.gap) / 1.25f, 10.0f}};
    irt_pointsFree(0);
    irt_clustersRetire(0);
    irt_framePrepareSpots(0, spots.data(), 2, nullptr, 0);
    IRDecide_Frame(0);
    IRDecide_Get_Votes(0, votes);
    int total = 0;
    for (int v : votes) total += v;
    EXPECT_EQ(c.votes, total) << c.gap;
  }
}

TEST_F(AimTest, DensityGridSkipsSpotsOutsideTheCameraArea) {
  irt_systemSetCabinetType(0);
  std::vector<cmgr_spot> spots = {{-1.0f, 10.0f, 8.0f},
                                  {700.0f, 10.0f, 8.0f},
                                  {10.0f, 600.0f, 8.0f},
                                  {10.0f, 10.0f, 8.0f},
                                  {12.0f, 12.0f, 8.0f}};
  irt_pointsFree(0);
  irt_clustersRetire(0);
  irt_framePrepareSpots(0, spots.data(), 5, nullptr, 0);
  IRDecide_Frame(0);
  IRDecide_Density(0);
  int d = -1;
  IRDecide_Get_Density(0, 0, 0, &d);  // border cell: its own count
  EXPECT_EQ(2, d);
  IRDecide_Get_Density(0, 1, 1, &d);
  EXPECT_EQ(2, d);
}

TEST_F(AimTest, RankedPairsKeepTheTenBestInOrder) {
  IRDecide_Rank_Self_Test(0);
  int count = 0;
  IRRanked r[IRD_MAX_RANKED];
  IRDecide_Get_Ranking(0, &count, r);
  ASSERT_EQ(10, count);
  // Descending; an equal score goes after the entries it ties with, and a full list drops its
  // last entry for a larger one.
  for (int i = 0; i + 1 < count; ++i) EXPECT_GE(r[i].score, r[i + 1].score);
  EXPECT_EQ(13.0f, r[0].score);
  EXPECT_EQ(13, r[0].a);
  EXPECT_GT(r[9].score, 4.0f);
}

TEST(AimSmoothing, DisabledPassesTheRawPointThrough) {
  IRKalman_Init();
  for (float v : {-1.0f, 123.5f}) {
    EXPECT_EQ(0, IRKalman_Smooth(0, v, v));
    float x, y;
    irt_gunGetAim(0, &x, &y);
    EXPECT_EQ(v, x);
    EXPECT_EQ(v, y);
  }
  IRKalman_Quit();
}

TEST(AimSmoothing, EnabledFiltersTowardsASteadyPointAndIgnoresNoAim) {
  IRKalman_Init();
  EXPECT_EQ(-1, IRKalman_Enable(2));
  ASSERT_EQ(0, IRKalman_Enable(0));
  float x = 0, y = 0;
  EXPECT_EQ(-1, IRKalman_Step(0, -1.0f, -1.0f, &x, &y));
  EXPECT_EQ(-1.0f, x);
  EXPECT_EQ(-1.0f, y);
  for (int i = 0; i < 200; ++i) IRKalman_Step(0, 500.0f, 200.0f, &x, &y);
  EXPECT_NEAR(500.0f, x, 1.0f);
  EXPECT_NEAR(200.0f, y, 1.0f);
  // (-1, -1) leaves the filter as it was: the next step continues where it stood.
  float before_x = x, before_y = y;
  IRKalman_Step(0, -1.0f, -1.0f, &x, &y);
  IRKalman_Step(0, 500.0f, 200.0f, &x, &y);
  EXPECT_NEAR(before_x, x, 0.5f);
  EXPECT_NEAR(before_y, y, 0.5f);
  // (-1, 5) is a point like any other.
  EXPECT_EQ(0, IRKalman_Step(0, -1.0f, 5.0f, &x, &y));
  EXPECT_NE(-1.0f, x);
  IRKalman_Disable(0);
  IRKalman_Quit();
}

TEST(AimSmoothing, RangeAndMedian) {
  EXPECT_EQ(0, IRKalman_In_Range(1000.0f, 800.0f, 200));
  EXPECT_EQ(-1, IRKalman_In_Range(1000.5f, 0.0f, 200));
  EXPECT_EQ(-1, IRKalman_In_Range(-1.0f, -1.0f, 200));
  EXPECT_EQ(0, IRKalman_In_Range(-1.0f, 5.0f, 200));
  float x, y;
  EXPECT_EQ(-1, IRMedian_Smooth(1, -1.0f, -1.0f, &x, &y));
  float in[4][2] = {{10, 20}, {30, 5}, {20, 40}, {25, 30}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(0, IRMedian_Smooth(1, in[i][0], in[i][1], &x, &y));
    EXPECT_EQ(in[i][0], x);
    EXPECT_EQ(in[i][1], y);
  }
  EXPECT_EQ(0, IRMedian_Smooth(1, in[3][0], in[3][1], &x, &y));
  EXPECT_FLOAT_EQ(0.4f * 20 + 0.6f * 25, x);  // x of the last three: 30, 20, 25
  EXPECT_FLOAT_EQ(0.4f * 5 + 0.6f * 30, y);
}

}  // namespace

namespace {

// Frames outside the camera area and beyond the tables' sizes: nothing is written past a table
// and no vote lands outside the grid.
TEST_F(AimTest, OversizedAndOutOfAreaFramesStayInsideTheTables) {
  irt_systemSetCabinetType(0);
  static int votes[IRD_CELLS];
  auto frame = [&](const std::vector<cmgr_spot>& spots) {
    irt_pointsFree(0);
    irt_clustersRetire(0);
    irt_framePrepareSpots(0, spots.data(), static_cast<int>(spots.size()), nullptr, 0);
    IRDecide_Frame(0);
    IRDecide_Get_Votes(0, votes);
    int total = 0;
    for (int v : votes) total += v;
    return total;
  };
  // A vertical pair at offset exactly +840 falls one past the last offset bin: no vote.
  EXPECT_EQ(0, frame({{-672.0f, 0.0f, 10.0f}, {-672.0f, 80.0f, 10.0f}}));
  // One line of 30 well spaced spots (more than 20 segments) and a tight run of 25 spots (more
  // than 20 in one segment) that all vote with a far spot on the same line.
  std::vector<cmgr_spot> spots;
  for (int i = 0; i < 30; ++i) spots.push_back({320.0f, 64.0f * static_cast<float>(i), 10.0f});
  for (int i = 0; i < 25; ++i) spots.push_back({100.0f, 2.4f * static_cast<float>(i), 10.0f});
  spots.push_back({100.0f, 200.0f, 10.0f});
  EXPECT_GT(frame(spots), 0);
  static IRPeak peaks[IRD_MAX_LINES];
  static IRLine lines[IRD_MAX_LINES];
  int count = 0;
  IRDecide_Get_Lines(0, &count, peaks, lines, nullptr, nullptr);
  ASSERT_GT(count, 0);
  for (int i = 0; i < count; ++i) {
    EXPECT_LE(lines[i].segmentCount, IRD_MAX_SEGMENTS);
    for (int s = 0; s < lines[i].segmentCount; ++s)
      EXPECT_LE(lines[i].segments[s].n, IRD_SEGMENT_SPOTS);
  }
  // Spots far outside the camera area, and not numbers at all.
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> wild(-5000.0f, 5000.0f);
  for (int round = 0; round < 20; ++round) {
    std::vector<cmgr_spot> bad;
    for (int i = 0; i < 60; ++i) bad.push_back({wild(rng), wild(rng), 10.0f});
    bad.push_back({NAN, 10.0f, 10.0f});
    bad.push_back({10.0f, INFINITY, 10.0f});
    frame(bad);
    IRDecide_Density(0);
    float x, y, range;
    IRSolve_Frame(0, &x, &y, &range);
  }
}

}  // namespace

namespace {

TEST_F(AimTest, OptionBitsAndPause) {
  EXPECT_EQ(0x7F, IRDecide_Set_Options(0));
  EXPECT_EQ(0x1007F, IRDecide_Set_Options(0x10000));
  EXPECT_EQ(0x7E, IRDecide_Clear_Options(0x01));  // also clears bit 16 and up
  EXPECT_EQ(0x7F, IRDecide_Toggle_Options(0x01));
  EXPECT_EQ(1, IRDecide_Test_Option(0x41));
  EXPECT_EQ(0, IRDecide_Test_Option(0x80));
  // While paused a frame changes nothing.
  IRDecide_Set_Aim(0, 12.0f, 34.0f);
  ASSERT_EQ(1, IRDecide_Toggle_Pause());
  IRDecide_Frame(0);
  float x, y;
  IRDecide_Get_Aim(0, &x, &y);
  EXPECT_EQ(12.0f, x);
  EXPECT_EQ(34.0f, y);
  EXPECT_EQ(0, IRDecide_Toggle_Pause());
}

}  // namespace
