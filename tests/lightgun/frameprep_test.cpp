/*
 * Checks the step that turns a frame of camera spots into points and clusters, and the geometry,
 * calibration and aim built on those clusters. Frame() drops the gun's old points and clusters and
 * feeds in new spots, and the tests then read the clusters back by index. Several tests write
 * marker ids into the clusters by hand, so the aim and memory functions run without the marker
 * search. Spots are given in camera pixels, while results come back 1.25 times larger, in an 800
 * by 600 space. The state belongs to the module and outlives a test, so the fixture resets it on
 * both sides.
 */
#include "lightgun/frameprep.h"

#include <gtest/gtest.h>
#include <math.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "lightgun/tracking.h"
#include "tests/support/eventually.h"
#include "tests/support/irgun_fixture.h"
#include "tests/support/testenv.h"

namespace {

// Holds no state of its own: everything lives in the module, per gun. Cabinet type 6 is the
// resting state, and tests that need another type switch it themselves.
class FramePrepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    irt_systemSetCabinetType(6);
    for (int gun = 0; gun < IRT_GUNS; ++gun) {
      irt_framesReset(gun);
      irt_gunSetFlipped(gun, 0);
    }
  }
  void TearDown() override {
    for (int gun = 0; gun < IRT_GUNS; ++gun) {
      irt_framesRelease(gun);
      irt_gunSetFlipped(gun, 0);
    }
    irt_systemSetCabinetType(6);
  }
  // One frame of spots (camera pixels) for gun 0.
  int Frame(const std::vector<cmgr_spot>& spots, int gun = 0) {
    // The previous frame's points and clusters go before the new ones are built, so cluster
    // pointers from an earlier Frame() must not be used after this call.
    irt_pointsFree(gun);
    irt_clustersRetire(gun);
    return irt_framePrepareSpots(gun, spots.data(), static_cast<int>(spots.size()), nullptr, 0);
  }
  // The clusters with points, as (count, x, y).
  std::vector<std::vector<float>> Clusters(int gun = 0) {
    // Leaves out clusters without points, such as the empty label-0 one, so expected lists name
    // real groups only.
    std::vector<std::vector<float>> out;
    for (int i = 0; i < irt_clusterCount(gun); ++i) {
      const irt_cluster* c = irt_clusterAt(gun, i);
      if (c->pointCount > 0) out.push_back({static_cast<float>(c->pointCount), c->x, c->y});
    }
    return out;
  }
  float Spread() {
    float s;
    irt_gunGetSpread(0, &s);
    return s;
  }
};

TEST_F(FramePrepTest, SpotsThirtyPixelsApartAreNeighboursSixtyApartAreNot) {
  // The distance counts after scaling: 30 px become 37.5 and join, 60 px become 75 and do not. The
  // pair's centre is 1.25 * (100 + 130) / 2 = 143.75.
  ASSERT_EQ(2, Frame({{100, 100, 10}, {130, 100, 10}}));
  EXPECT_EQ(2, irt_clusterCount(0));  // the empty label-0 cluster and the pair
  EXPECT_EQ(0, irt_clusterAt(0, 0)->pointCount);
  // An empty cluster has no position, so pointCount has to be checked before x or y is used.
  EXPECT_TRUE(isnan(irt_clusterAt(0, 0)->x));
  EXPECT_EQ((std::vector<std::vector<float>>{{2, 143.75f, 125}}), Clusters());
  EXPECT_FLOAT_EQ(0.0f, irt_clusterAt(0, 1)->angle);
  EXPECT_EQ(0.0f, Spread());  // two points
  EXPECT_FLOAT_EQ(1.25f * 100, irt_pointAt(0, 0)->x);

  Frame({{100, 100, 10}, {160, 100, 10}});
  EXPECT_EQ(3, irt_clusterCount(0));
  EXPECT_EQ(2u, Clusters().size());
  // A cluster of one point has no direction; 1000 marks that, a value outside the range of real
  // angles in radians.
  EXPECT_FLOAT_EQ(1000.0f, irt_clusterAt(0, 1)->angle);
  // An index equal to the count answers null, for points and for clusters alike.
  EXPECT_EQ(nullptr, irt_pointAt(0, 2));
  EXPECT_EQ(nullptr, irt_clusterAt(0, 3));
}

TEST_F(FramePrepTest, ChainsCloseIntoOneGroupAndTheSpreadIsTheMeanNeighbourDistance) {
  // A chain 24 px apart (30 in camera space) and a lone spot.
  std::vector<cmgr_spot> spots;
  // The ends are 96 px apart, further than the 60 px that do not link directly, so one group of
  // five proves that links are followed from spot to spot.
  for (int i = 0; i < 5; ++i) spots.push_back({100.0f + 24 * i, 200, 10});
  spots.push_back({500, 400, 10});
  Frame(spots);
  std::vector<std::vector<float>> clusters = Clusters();
  ASSERT_EQ(2u, clusters.size());
  EXPECT_EQ(5.0f, clusters[0][0]);
  EXPECT_FLOAT_EQ(1.25f * 148, clusters[0][1]);
  // After closing, each point of the chain counts the other four as neighbours, the far end
  // included.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(4, irt_pointAt(0, i)->neighbourCount) << i;
  EXPECT_EQ(0, irt_pointAt(0, 5)->neighbourCount);
  // Adjacent spots are 24 * 1.25 = 30 apart. The mean over all ten pairs of the chain would be 60,
  // so links gained by closing do not enter the spread, and neither does the lone spot.
  EXPECT_FLOAT_EQ(30.0f, Spread());
}

TEST_F(FramePrepTest, EdgesFlipsAndEmptyFrames) {
  Frame({{636, 100, 10}});  // x 795 in camera space
  EXPECT_EQ(1, irt_clusterAt(0, 1)->edge);
  // The middle of the picture, (400, 300) after scaling, for contrast with the flagged cluster
  // close to the 800 border.
  Frame({{320, 240, 10}});
  EXPECT_EQ(0, irt_clusterAt(0, 1)->edge);
  // A flipped gun mirrors both axes: the point becomes (800 - x, 600 - y).
  irt_gunSetFlipped(0, 1);
  Frame({{0, 0, 10}});
  EXPECT_FLOAT_EQ(800.0f, irt_pointAt(0, 0)->x);
  EXPECT_FLOAT_EQ(600.0f, irt_pointAt(0, 0)->y);
  // A frame without spots has no clusters at all, not even the empty label-0 one, and its spread
  // falls back to 0.
  EXPECT_EQ(0, Frame({}));
  EXPECT_EQ(0, irt_pointCount(0));
  EXPECT_EQ(0, irt_clusterCount(0));
  EXPECT_EQ(0.0f, Spread());
}

// The frame preparation of the largest frames, one group of 255 spots, links every point to
// the whole group.
TEST_F(FramePrepTest, TheLargestFrameIsOneGroup) {
  std::vector<cmgr_spot> spots;
  // A grid of 16 columns with 12 px steps, close enough to link. The extra spot lies far off and
  // would form a second cluster if it were taken in.
  for (int i = 0; i < 255; ++i) spots.push_back({100.0f + 12 * (i % 16), 50.0f + 12 * (i / 16), 8});
  spots.push_back({600, 400, 8});  // beyond the frame's 255
  ASSERT_EQ(255, Frame(spots));
  ASSERT_EQ(1u, Clusters().size());
  EXPECT_EQ(255.0f, Clusters()[0][0]);
  EXPECT_EQ(254, irt_pointAt(0, 100)->neighbourCount);
}

TEST_F(FramePrepTest, GunCodeTwoLeavesSmallSpotsOutOfTheirCluster) {
  irtest::LinkTest link;
  irtest::IrGunSim::Config config;
  config.gunCode = 2;
  link.AddGun(config);
  ASSERT_EQ(0, cmgr_init(0));
  ASSERT_TRUE(link.WaitConnected(0));
  link.Advance(10);
  // The size rule under test depends on the gun's code, which is known only once the link has
  // received it, so the frames must wait for it.
  ASSERT_TRUE(iotest::Eventually([] { return irt_gunGetCode(0) == 2; }));
  Frame({{100, 100, 2}, {110, 100, 12}, {120, 100, 13}});  // mean size 9: 2 is below a third
  // A rejected point stays in the point list with its flag set, but counts neither in its
  // cluster's size nor in its centre: (110 + 120) / 2 = 115.
  EXPECT_EQ(1, irt_pointAt(0, 0)->rejected);
  EXPECT_EQ(0, irt_pointAt(0, 1)->rejected);
  EXPECT_EQ((std::vector<std::vector<float>>{{2, 1.25f * 115, 125}}), Clusters());
  // A third of the mean is 3, and 4 lies above it, so all three spots stay.
  Frame({{100, 100, 4}, {110, 100, 12}, {120, 100, 11}});  // mean 9: 4 is kept
  EXPECT_EQ(3.0f, Clusters()[0][0]);
}

TEST_F(FramePrepTest, RememberedMarkersNameClustersNearWhereTheyWere) {
  Frame({{100, 100, 10}, {300, 300, 10}});
  irt_cluster* c = irt_clusterAt(0, 1);
  c->id = 4;
  // Remembering has to come before the next Frame(), which retires the cluster. Marker 4 is
  // remembered at (125, 125).
  irt_markerRemember(0, c);
  Frame({{110, 104, 10}, {500, 300, 10}});
  irt_clustersAssignRemembered(0, 1);
  EXPECT_EQ(4, irt_clusterAt(0, 1)->id);
  // The id comes from memory and not from this frame's pattern, which the flag records. The new
  // cluster is at (137.5, 130), about 13.5 from the remembered place.
  EXPECT_EQ(1, irt_clusterAt(0, 1)->synthesized);
  EXPECT_EQ(-1, irt_clusterAt(0, 2)->id);  // too far from any remembered marker
  EXPECT_EQ(irt_clusterAt(0, 1), irt_clusterFind(0, 4));
  float x, y;
  EXPECT_EQ(1, irt_clusterPosition(0, 1, &x, &y));
  // The position is the one measured in this frame, 110 * 1.25, not the remembered 125.
  EXPECT_FLOAT_EQ(137.5f, x);
}

TEST_F(FramePrepTest, MarkerOffsetsPredictAMissingMarkerZero) {
  irt_gunSetRawAim(0, 300, 300);
  Frame({{100, 100, 10}, {300, 100, 10}});
  irt_clusterAt(0, 1)->id = 0;
  irt_clusterAt(0, 2)->id = 2;
  // Learns where marker 0 lies as seen from the other named markers: from marker 2 at x 375 to
  // marker 0 at x 125 is -250.
  irt_markerOffsetsUpdate(0);
  float dx, dy, extremes[4];
  irt_markerOffsetGet(0, 2, &dx, &dy, extremes);
  EXPECT_FLOAT_EQ(-250.0f, dx);
  EXPECT_FLOAT_EQ(-250.0f, extremes[0]);
  Frame({{320, 120, 10}});
  irt_clusterAt(0, 1)->id = 2;
  // Marker 2 is now at (400, 150) and marker 0 is out of view, so the stored offset puts a
  // synthesized marker 0 at (150, 150).
  irt_clustersFromMarkers(0);
  const irt_cluster* predicted = irt_clusterFind(0, 0);
  ASSERT_NE(nullptr, predicted);
  EXPECT_EQ(1, predicted->synthesized);
  EXPECT_FLOAT_EQ(400.0f - 250.0f, predicted->x);
  EXPECT_FLOAT_EQ(150.0f, predicted->y);
}

TEST_F(FramePrepTest, LensCorrectionAndSmallGeometry) {
  float x = 420, y = 240;
  // The correction works outward from the picture centre (320, 240): an offset of 100 grows to
  // 101.77, while the centre itself stays put.
  irt_lensCorrect(&x, &y, kIrtLensK1, kIrtLensK2);
  EXPECT_NEAR(421.77f, x, 1e-4);
  EXPECT_FLOAT_EQ(240.0f, y);
  x = 320;
  y = 240;
  irt_lensCorrect(&x, &y, kIrtLensK1, kIrtLensK2);
  EXPECT_FLOAT_EQ(320.0f, x);
  irt_lensCorrect(nullptr, &y, kIrtLensK1, kIrtLensK2);

  // Angles of falling slopes are moved into 0 to pi, so -1 gives 3/4 pi and not -1/4 pi.
  EXPECT_FLOAT_EQ(static_cast<float>(3 * M_PI / 4), irt_slopeAngle(-1));
  EXPECT_FLOAT_EQ(static_cast<float>(M_PI / 4), irt_slopeAngle(1));
  EXPECT_FLOAT_EQ(0.0f, irt_slopeAngle(0));
  EXPECT_FLOAT_EQ(5.0f, irt_pointDistance(0, 0, 99, 3, 4));
  // The result is the distance to the second argument, 1.0 - 0.5, although the third lies closer,
  // at about 0.29.
  EXPECT_FLOAT_EQ(0.5f, irt_angleDifference(1.0f, 0.5f, 0.5f + static_cast<float>(M_PI / 4)));
  // Cells are rounded down, not toward zero: -5 / 4 = -1.25 lands in cell -2. The centre of cell 2
  // is 2.5 * 4 = 10.
  EXPECT_EQ(-2, irt_cellIndex(-5, 0, 4));
  EXPECT_FLOAT_EQ(10.0f, irt_cellCentre(2, 0, 4));
  // Input beyond the range is held at its end: 20 would otherwise map to 25. An empty input range
  // answers the low output instead of dividing by zero.
  EXPECT_FLOAT_EQ(15.0f, irt_mapRange(20, 0, 10, 5, 15));
  EXPECT_FLOAT_EQ(5.0f, irt_mapRange(20, 3, 3, 5, 15));
  const float p[2] = {3, 4}, q[2] = {0, 0};
  EXPECT_FLOAT_EQ(5.0f, vec2Distance(p, q));
  EXPECT_FLOAT_EQ(4.0f, vec2LineDistance(p, q, 0.0f));
  float slope, intercept;
  EXPECT_EQ(1, irt_lineThroughPoints(q, p, &slope, &intercept));
  EXPECT_FLOAT_EQ(4.0f / 3, slope);
  EXPECT_EQ(0, irt_lineThroughPoints(nullptr, p, &slope, &intercept));
  // Two equal points give no direction and answer -1, apart from the 0 for a null argument.
  EXPECT_EQ(-1, irt_lineThroughPoints(p, p, &slope, &intercept));
}

TEST_F(FramePrepTest, LineFits) {
  const struct {
    // Three floats per point, x and y first. The result is 1 for a fit, 0 for too few points and
    // -1 where no slope exists, as with a vertical line or coinciding points.
    std::vector<float> points;
    int result;
    float slope, intercept;
  } cases[] = {
      {{0, 0, 1}, 0, 0, 0},
      {{0, 1, 1, 2, 5, 1}, 1, 2.0f, 1.0f},
      {{3, 0, 1, 3, 5, 1}, -1, 0, 0},
      {{0, 1, 1, 1, 1, 1, 2, 1, 1}, 1, 0.0f, 1.0f},
      {{0, 0, 1, 1, 3, 1, 2, 6, 1}, 1, 3.0f, 0.0f},  // steep: fitted as x over y
      {{2, 2, 1, 2, 2, 1, 2, 2, 1}, -1, 0, 0},
  };
  for (const auto& k : cases) {
    float slope = 0, intercept = 0;
    int n = static_cast<int>(k.points.size() / 3);
    EXPECT_EQ(k.result, irt_lineFit(k.points.data(), n, &slope, &intercept)) << n;
    if (k.result == 1) {
      EXPECT_NEAR(k.slope, slope, 1e-5);
      EXPECT_NEAR(k.intercept, intercept, 1e-5) << n;
    }
  }
}

TEST_F(FramePrepTest, FourPointCalibrationMapsAndPassesNoAimThrough) {
  // The table holds four gun x, four gun y, four target x and four target y. Each target here is
  // twice its gun point, so (100, 50) maps to (200, 100).
  const float doubled[16] = {0, 0, 400, 400, 0, 300, 0, 300, 0, 0, 800, 800, 0, 600, 0, 600};
  irt_calibTableSet(0, doubled);
  float x = 0, y = 0;
  irt_calibMap(0, 100, 50, &x, &y);
  EXPECT_NEAR(200.0f, x, 1e-3);
  EXPECT_NEAR(100.0f, y, 1e-3);
  // The pair (-1, -1) stands for no aim; mapped like a point it would become (-2, -2) and lose
  // that meaning.
  irt_calibMap(0, -1, -1, &x, &y);
  EXPECT_EQ(-1.0f, x);
  EXPECT_EQ(-1.0f, y);
  // Four gun points on one spot: no fit, the outputs stay as they were.
  const float degenerate[16] = {5, 5, 5, 5, 5, 5, 5, 5, 0, 0, 800, 800, 0, 600, 0, 600};
  irt_calibTableSet(0, degenerate);
  x = 7;
  y = 8;
  irt_calibMap(0, 100, 50, &x, &y);
  EXPECT_EQ(7.0f, x);
  EXPECT_EQ(8.0f, y);
  // TearDown does not reset the calibration table, so the test puts the default back itself.
  irt_calibTableDefault(0);
}

TEST_F(FramePrepTest, TargetBoxes) {
  irt_targetBoxesInit();
  EXPECT_EQ(1, irt_targetBoxTest(290, 0, 1));
  EXPECT_EQ(0, irt_targetBoxTest(340, 0, 1));  // the bound is exclusive
  EXPECT_EQ(1, irt_targetBoxTest(340, 0, 1.1f));
  EXPECT_EQ(0, irt_targetBoxTest(290, 60, 1));
  irt_systemSetCabinetType(0);
  // This cabinet type answers -1, which is neither inside nor outside, so callers cannot treat the
  // result as a plain truth value.
  EXPECT_EQ(-1, irt_targetBoxTest(290, 0, 1));
}

// Markers placed where an affine map of the layout puts them: the aim and the calibration
// candidate come out of the same map.
TEST_F(FramePrepTest, AimThroughTwoMarkerPairsAndThroughQuads) {
  irt_systemSetCabinetType(0);
  IRMarkerLayout layout;
  ASSERT_EQ(0, irt_markerLayoutGet(&layout));
  ASSERT_EQ(10, layout.count);
  // cabinet = camera / 2 - (200, 600); camera = spot * 1.25.
  auto spotOf = [&](int id) {
    return cmgr_spot{static_cast<float>((layout.pos[id][0] + 200) * 2 / 1.25),
                     static_cast<float>((layout.pos[id][1] + 600) * 2 / 1.25), 10};
  };
  const int ids[4] = {0, 2, 8, 9};
  std::vector<cmgr_spot> spots;
  for (int id : ids) spots.push_back(spotOf(id));
  Frame(spots);
  // Cluster 0 is the empty one, so the spot at position k is cluster k + 1.
  for (int k = 0; k < 4; ++k) irt_clusterAt(0, k + 1)->id = ids[k];
  float x, y;
  ASSERT_EQ(1, irt_aimFromTwoPairs(0, 400, 300, &x, &y, 0));
  // The camera point (400, 300) goes through the map: 400 / 2 - 200 = 0 and 300 / 2 - 600 = -450.
  EXPECT_NEAR(0.0f, x, 1e-2);
  EXPECT_NEAR(-450.0f, y, 1e-2);
  float cx, cy;
  irt_gunGetCalibCandidate(0, &cx, &cy);
  // The inverse map gives (400 + 200) * 2 = 1200 and (300 + 600) * 2 = 1800; less the centre (400,
  // 300) that is (800, 1500).
  EXPECT_NEAR(800.0f, cx, 1e-1);  // the camera point of cabinet (400, 300), less the centre
  EXPECT_NEAR(1500.0f, cy, 1e-1);
  irt_clusterAt(0, 1)->synthesized = 1;  // predicted markers count only when allowed
  irt_clusterAt(0, 3)->synthesized = 1;
  EXPECT_EQ(0, irt_aimFromTwoPairs(0, 400, 300, &x, &y, 0));
  EXPECT_EQ(0.0f, x);
  EXPECT_EQ(1, irt_aimFromTwoPairs(0, 400, 300, &x, &y, 1));
  EXPECT_EQ(0, irt_aimFromTwoPairs(0, 400, 300, nullptr, &y, 1));

  irt_systemSetCabinetType(3);
  // spotOf holds the layout by reference, so reading it again here makes it place the new
  // cabinet's markers.
  ASSERT_EQ(0, irt_markerLayoutGet(&layout));
  const int quad[4] = {0, 1, 6, 7};
  spots.clear();
  for (int id : quad) spots.push_back(spotOf(id));
  Frame(spots);
  for (int k = 0; k < 4; ++k) irt_clusterAt(0, k + 1)->id = quad[k];
  float out[IRT_QUAD_POINTS][2];
  ASSERT_EQ(1, irt_aimFromQuads(0, 400, 300, out));
  EXPECT_NEAR(0.0f, out[50][0], 1e-2);
  EXPECT_NEAR(-450.0f, out[50][1], 1e-2);
  // Entry 50 carries the combined aim. Only the first quad is complete, so both entries agree.
  EXPECT_NEAR(out[0][0], out[50][0], 1e-3);
  EXPECT_EQ(0.0f, out[1][0]);  // incomplete quad
  // Losing one of the four ids leaves no complete quad, hence no aim.
  irt_clusterAt(0, 4)->id = -1;
  EXPECT_EQ(0, irt_aimFromQuads(0, 400, 300, out));

  irt_systemSetCabinetType(6);  // no marker pairs
  EXPECT_EQ(0, irt_aimFromTwoPairs(0, 400, 300, &x, &y, 1));
}

// The module list is read, never handed to a shell.
TEST_F(FramePrepTest, ModuleLoadedReadsTheModuleList) {
  testenv::TempDir dir;
  testenv::WriteFile(dir / "modules",
                     "ftdi_sio 65536 0 - Live 0x0\nusbserial 61440 1 ftdi_sio, Live 0x0\n");
  irt_moduleListPathSet((dir / "modules").c_str());
  EXPECT_EQ(1, irt_moduleLoaded("ftdi_sio"));
  EXPECT_EQ(1, irt_moduleLoaded("usbserial"));
  EXPECT_EQ(0, irt_moduleLoaded("nvidia"));
  std::string marker = dir / "ran";
  // Run by a shell, this name would create the marker file; its absence afterwards shows that the
  // name was only compared.
  EXPECT_EQ(0, irt_moduleLoaded(("x; touch " + marker).c_str()));
  struct stat st;
  EXPECT_NE(0, stat(marker.c_str(), &st));
  EXPECT_EQ(-1, irt_moduleLoaded(nullptr));
  irt_moduleListPathSet((dir / "missing").c_str());
  // An unreadable list counts as module not loaded, unlike a null name, which is an error.
  EXPECT_EQ(0, irt_moduleLoaded("ftdi_sio"));
  // Drops the override, which would otherwise point into the deleted temporary folder in later
  // tests.
  irt_moduleListPathSet(nullptr);
}

}  // namespace
