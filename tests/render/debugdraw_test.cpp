#include "render/debugdraw.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "objects/obj.h"
#include "objects/ground.h"
#include "objects/objcolact.h"
#include "objects/res.h"
#include "render/imm.h"
#include "render/rstate.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/vid_mode_scope.h"
#include "tools/packwrite.h"

namespace {

// Every draw of the immediate batch with the positions it drew.
struct Draw {
  GLenum mode;
  std::vector<Vec3> v;
};
std::vector<Draw> gDraws;

struct DebugDrawTest : ::testing::Test {
  GLRecorder gl;
  RenderDebugSettings savedSettings = *RenderGetDebugSettings();
  RenderDebugServices savedServices = *RenderGetDebugServices();
  void SetUp() override {
    RStateInit();
    gDraws.clear();
    gl.api.DrawArrays = [](GLenum mode, GLint, GLsizei n) {
      Draw d{mode, {}};
      const ImmBatch* b = ImmGet();
      for (int i = 0; i < n; i++) d.v.push_back({b->positions[i][0], b->positions[i][1], b->positions[i][2]});
      gDraws.push_back(d);
    };
    gl.Clear();
  }
  void TearDown() override {
    *RenderGetDebugSettings() = savedSettings;
    *RenderGetDebugServices() = savedServices;
  }
  int Vertices() const {
    int n = 0;
    for (const Draw& d : gDraws) n += static_cast<int>(d.v.size());
    return n;
  }
};

float Len2(const Vec3& p) { return sqrtf(p.x * p.x + p.y * p.y); }

TEST_F(DebugDrawTest, ShapesDrawWholePrimitivesAndReturnTheirVertices) {
  const Vec3 lo = {-1, -2, -3}, hi = {1, 2, 3};
  const float a[2] = {0, 0}, b[2] = {4, 0};
  const struct {
    const char* name;
    int (*draw)();
    int vertices, draws;
    GLenum mode;
  } cases[] = {
      {"cone 8", [] { return DebugDrawCone(10, 1.0f, 8); }, 48, 1, GL_TRIANGLES},
      {"cone 100 in runs", [] { return DebugDrawCone(10, 1.0f, 100); }, 600, 2, GL_TRIANGLES},
      {"cone wire", [] { return DebugDrawConeWire(10, 1.0f, 8); }, 48, 16, GL_LINE_LOOP},
      {"flat cone", [] { return DebugDrawFlatCone(2, 3, 6); }, 36, 1, GL_TRIANGLES},
      {"flat cone wire", [] { return DebugDrawFlatConeWire(2, 3, 6); }, 36, 12, GL_LINE_LOOP},
      {"sphere", [] { return DebugDrawSphere(1, 8, 4); }, 128, 1, IMM_QUADS},
      {"sphere wire", [] { return DebugDrawSphereWire(1, 8, 4); }, 3 * 8 + 8 * 5, 11, 0},
      {"circle", [] { return DebugDrawCircle(1, 12, 0, nullptr); }, 12, 1, GL_LINE_LOOP},
      {"two segments", [] { return DebugDrawCone(1, 1, 2); }, 0, 0, 0},
      {"one ring", [] { return DebugDrawSphereWire(1, 8, 1); }, 0, 0, 0},
  };
  for (const auto& c : cases) {
    gDraws.clear();
    EXPECT_EQ(c.draw(), c.vertices) << c.name;
    EXPECT_EQ(Vertices(), c.vertices) << c.name;
    EXPECT_EQ(static_cast<int>(gDraws.size()), c.draws) << c.name;
    for (const Draw& d : gDraws) {
      if (c.mode) {
        EXPECT_EQ(d.mode, c.mode) << c.name;
      }
      const size_t whole = d.mode == GL_TRIANGLES ? 3 : d.mode == IMM_QUADS ? 4 : 1;
      EXPECT_EQ(d.v.size() % whole, 0u) << c.name;
    }
  }
  gDraws.clear();
  EXPECT_EQ(DebugDrawBox(&lo, &hi), 24);
  EXPECT_EQ(DebugDrawCapsule2D(a, b, 1, 8, 0, nullptr), 8 + 8 + 4);
}

TEST_F(DebugDrawTest, ConeRimApexAndBase) {
  const float range = 10, angle = 1.2f;
  const int n = 8;
  DebugDrawCone(range, angle, n);
  ASSERT_EQ(gDraws.size(), 1u);
  const std::vector<Vec3>& v = gDraws[0].v;
  const float rim = range * sinf(angle / 2) / cosf(3.14159265f / n);
  for (int i = 0; i < n; i++) {
    const Vec3 r0 = v[6 * i], apex = v[6 * i + 1], r1 = v[6 * i + 2], base = v[6 * i + 5];
    EXPECT_NEAR(Len2(r0), rim, 1e-4f);
    EXPECT_NEAR(r0.z, -range * cosf(angle / 2), 1e-4f);
    const float next = 2 * 3.14159265f * (i + 1) / n;
    EXPECT_NEAR(r1.x, rim * cosf(next), 1e-4f);
    EXPECT_NEAR(r1.y, rim * sinf(next), 1e-4f);
    EXPECT_TRUE(apex.x == 0 && apex.y == 0 && apex.z == 0);
    EXPECT_EQ(base.z, -range);
  }
  gDraws.clear();
  DebugDrawFlatCone(2, 3, n);
  for (const Vec3& p : gDraws[0].v) {
    if (p.x == 0 && p.y == 0 && p.z == 0) continue;  // apex
    EXPECT_EQ(p.z, -3.0f);
    if (p.x != 0 || p.y != 0) {
      EXPECT_NEAR(Len2(p), 2.0f, 1e-5f);
    }
  }
}

TEST_F(DebugDrawTest, WireSphereRunsPoleToPoleAndBoxCoversItsEdges) {
  DebugDrawSphereWire(2, 6, 3);
  ASSERT_EQ(gDraws.size(), 2u + 6u);
  for (size_t i = 2; i < gDraws.size(); i++) {
    const std::vector<Vec3>& strip = gDraws[i].v;
    EXPECT_EQ(gDraws[i].mode, static_cast<GLenum>(GL_LINE_STRIP));
    EXPECT_NEAR(strip.front().y, 2.0f, 1e-5f);
    EXPECT_NEAR(strip.back().y, -2.0f, 1e-5f);
  }
  for (const Vec3& p : gDraws[0].v) EXPECT_NEAR(sqrtf(p.x * p.x + p.y * p.y + p.z * p.z), 2, 1e-5f);

  gDraws.clear();
  const Vec3 lo = {-1, -2, -3}, hi = {1, 2, 3};
  DebugDrawBox(&lo, &hi);
  ASSERT_EQ(gDraws.size(), 1u);
  const std::vector<Vec3>& e = gDraws[0].v;
  int perAxis[3] = {0, 0, 0};
  for (size_t i = 0; i < e.size(); i += 2) {
    const int differ = (e[i].x != e[i + 1].x) + (e[i].y != e[i + 1].y) + (e[i].z != e[i + 1].z);
    ASSERT_EQ(differ, 1) << "edge " << i / 2;  // axis-aligned
    perAxis[e[i].x != e[i + 1].x ? 0 : e[i].y != e[i + 1].y ? 1 : 2]++;
  }
  EXPECT_EQ(std::vector<int>(perAxis, perAxis + 3), (std::vector<int>{4, 4, 4}));
}

TEST_F(DebugDrawTest, CapsuleSidesLieOneRadiusFromTheAxisAndTakeTheColour) {
  const float a[2] = {1, 1}, b[2] = {1, 5}, red[4] = {1, 0, 0, 1};
  DebugDrawCapsule2D(a, b, 0.5f, 8, 2, red);
  ASSERT_EQ(gDraws.size(), 3u);
  const std::vector<Vec3>& sides = gDraws[2].v;
  ASSERT_EQ(sides.size(), 4u);
  EXPECT_EQ(gDraws[2].mode, static_cast<GLenum>(GL_LINES));
  const float xs[4] = {0.5f, 0.5f, 1.5f, 1.5f}, ys[4] = {1, 5, 1, 5};
  for (int i = 0; i < 4; i++) {
    EXPECT_NEAR(sides[i].x, xs[i], 1e-5f);
    EXPECT_NEAR(sides[i].y, ys[i], 1e-5f);
    EXPECT_EQ(sides[i].z, 2.0f);
  }
  for (const Vec3& p : gDraws[1].v) EXPECT_NEAR(hypotf(p.x - 1, p.y - 5), 0.5f, 1e-5f);
  EXPECT_EQ(ImmGet()->count, 0);
}

TEST_F(DebugDrawTest, CollisionActorRayPointsAndCylinder) {
  ObjColAct act;
  memset(static_cast<void*>(&act), 0, sizeof act);
  act.obj.lnk.sub = OBJSUB_COLACT;
  act.position = {1, 2, 3};
  act.direction = {0, 0, -1};
  act.length = 0;  // 16
  EXPECT_EQ(DebugDrawColAct(&act.obj), 4);
  ASSERT_EQ(gDraws.size(), 2u);
  EXPECT_EQ(gDraws[0].mode, static_cast<GLenum>(GL_LINES));
  EXPECT_EQ(gDraws[0].v[1].z, 3.0f - 16.0f);
  EXPECT_EQ(gDraws[1].mode, static_cast<GLenum>(GL_POINTS));
  EXPECT_EQ(gl.Count("LineWidth(4)"), 1);
  EXPECT_EQ(gl.Count("PointSize(8)"), 1);

  gDraws.clear();
  gl.Clear();
  act.length = 4;
  act.radius = 2;
  EXPECT_GT(DebugDrawColAct(&act.obj), 4);
  EXPECT_EQ(gl.Count("LineWidth(3)"), 1);
  ASSERT_EQ(gDraws.size(), 5u);  // ray, points, two rings, the lines along
  for (const Vec3& p : gDraws[2].v) {
    EXPECT_NEAR(hypotf(p.x - 1, p.y - 2), 2.0f, 1e-5f);
    EXPECT_NEAR(p.z, 3.0f, 1e-5f);
  }
  for (const Vec3& p : gDraws[3].v) EXPECT_NEAR(p.z, -1.0f, 1e-5f);

  Obj other;
  memset(static_cast<void*>(&other), 0, sizeof other);
  other.lnk.sub = OBJSUB_MARKER;
  EXPECT_EQ(DebugDrawColAct(&other), -1);
  EXPECT_EQ(DebugDrawColAct(nullptr), -1);
}

TEST_F(DebugDrawTest, GroundMeshDrawsWholeTrianglesAsOffsetWire) {
  // 200 triangles: one batch of 170 whole triangles, then the other 30.
  packwrite::Mesh m;
  for (int t = 0; t < 200; t++) {
    for (int k = 0; k < 3; k++) {
      m.indices.push_back(static_cast<uint16_t>(m.vertices.size() / 8));
      m.vertices.insert(m.vertices.end(), {static_cast<float>(t + k), 1, 0, 0, 1, 0, 0, 0});
    }
  }
  packwrite::Bytes bytes = packwrite::GroundPayload(m, "floor");
  ResNode res;
  memset(static_cast<void*>(&res), 0, sizeof res);
  res.lnk.sub = RESSUB_GROUNDCOL;
  res.data = bytes.data();
  res.dataSize = bytes.size();
  ObjGround ground;
  memset(static_cast<void*>(&ground), 0, sizeof ground);
  ground.obj.lnk.sub = OBJSUB_GROUNDCOL;
  ground.res = &res;

  EXPECT_EQ(DebugDrawGroundMesh(&ground.obj), 600);
  ASSERT_EQ(gDraws.size(), 2u);
  EXPECT_EQ(gDraws[0].v.size(), 510u);
  EXPECT_EQ(gDraws[1].v[0].x, 170.0f);
  EXPECT_EQ(gDraws[1].mode, static_cast<GLenum>(GL_TRIANGLES));
  EXPECT_EQ(gl.Count("PolygonMode(1032,6913)"), 1);  // both faces as lines, then filled again
  EXPECT_EQ(gl.Count("PolygonMode(1032,6914)"), 1);
  EXPECT_EQ(gl.Count("PolygonOffset(-5,-3)"), 1);
  EXPECT_EQ(gl.Count("Enable(10754)"), 1);  // GL_POLYGON_OFFSET_LINE
  EXPECT_EQ(gl.Count("Disable(10754)"), 1);

  res.dataSize = 100;  // the triangles lie past the payload
  EXPECT_EQ(DebugDrawGroundMesh(&ground.obj), -1);
  ground.obj.lnk.sub = OBJSUB_MARKER;
  EXPECT_EQ(DebugDrawGroundMesh(&ground.obj), -1);
  EXPECT_EQ(DebugDrawGroundMesh(nullptr), -1);
}

TEST_F(DebugDrawTest, OverlayShowsTheTimerOnlyWhenSwitchedOn) {
  VidModeScope keep;
  VidSetMode(0, 320, 180, 16.0f / 9.0f, -1, -1);
  RenderGetDebugServices()->timerTotal = [](int timer) { return timer == 1 ? 427 : 0; };
  RenderDebugOverlay();
  EXPECT_TRUE(gDraws.empty());

  RenderGetDebugSettings()->overlay = 1;
  RenderDebugOverlay();
  EXPECT_GE(gl.Count("Viewport(0,0,320,180)"), 1);
  EXPECT_EQ(gl.Count("VertexAttrib4fv(1,1,1,0,1)"), 1);
  ASSERT_EQ(gDraws.size(), 3u);  // 4, 2, 7 in seven segments: 4, 5 and 3 bars
  EXPECT_EQ(gDraws[0].v.size(), 16u);
  EXPECT_EQ(gDraws[1].v.size(), 20u);
  EXPECT_EQ(gDraws[2].v.size(), 12u);
  EXPECT_EQ(gDraws[1].v[0].x - gDraws[0].v[0].x, 6.0f);
  EXPECT_EQ(RenderDebugShowTimer(3), -1);
}

}  // namespace
