/*
 * Checks the debug drawing functions by catching the vertices they send to GL instead of looking
 * at pixels. RecordDraw stands in for the DrawArrays entry of the GL recorder and copies the
 * immediate batch into the shared list gDraws, while other GL state calls are counted by their
 * text in the recorder. DebugDrawTest covers plain shapes, the ground mesh and the timer overlay;
 * CollisionDrawTest builds small object trees with collision and skeleton payloads and draws
 * those. Both fixtures start with an empty list, and a test that draws several times must clear
 * gDraws itself before it counts again.
 */
#include "core/perfcounter.h"
#include "render/debugdraw.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/ground.h"
#include "objects/objcolact.h"
#include "objects/objmodel.h"
#include "objects/res.h"
#include "objects/respack_layout.h"
#include "render/imm.h"
#include "render/renderlist.h"
#include "render/rstate.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/mutation.h"
#include "tests/support/objects_fixture.h"
#include "tests/support/testenv.h"
#include "tests/support/vid_mode_scope.h"
#include "tools/packwrite.h"

namespace {

// Every draw of the immediate batch with the positions it drew, the same in world space (the
// model matrix at the draw) and the per-vertex colours (none without a colour stream).
struct Draw {
  GLenum mode;
  std::vector<Vec3> v;
  std::vector<Vec3> w;
  std::vector<std::vector<float>> c;
};
std::vector<Draw> gDraws;

// Has the signature of glDrawArrays, so it can be put straight into the recorder's table. The call
// itself carries only a mode and a count; the vertices are read from the immediate batch, which
// must still be filled at that moment. The start index is ignored and the copy begins at vertex 0.
void RecordDraw(GLenum mode, GLint, GLsizei n) {
  Draw d{mode, {}, {}, {}};
  const ImmBatch* b = ImmGet();
  // The matrix is column-major: m[12] to m[14] hold the translation. The bottom row is left out,
  // so the world positions are right only for affine model matrices.
  const float* m = gRState.xform.model.m;
  for (int i = 0; i < n; i++) {
    const float* p = b->positions[i];
    d.v.push_back({p[0], p[1], p[2]});
    d.w.push_back({m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12],
                   m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
                   m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]});
    // The colour list is either empty or as long as the position list, which lets tests use one
    // index for both.
    if (b->colorCount > 0) d.c.push_back(std::vector<float>(b->colors[i], b->colors[i] + 4));
  }
  gDraws.push_back(d);
}

struct DebugDrawTest : ::testing::Test {
  GLRecorder gl;
  // Copied while the fixture is constructed, before SetUp or a test body can change the settings,
  // so TearDown puts back what the previous test left.
  RenderDebugSettings savedSettings = *RenderGetDebugSettings();
  void SetUp() override {
    RStateInit();
    gDraws.clear();
    gl.api.DrawArrays = RecordDraw;
    // Clearing comes last so that GL calls made by RStateInit don't count towards the exact call
    // counts in the tests.
    gl.Clear();
  }
  void TearDown() override {
    *RenderGetDebugSettings() = savedSettings;
    // The overlay test writes to timers 1 and 2, which outlive the fixture; without the reset its
    // 427 would still be there for later tests.
    PerfCounterReset(1);
    PerfCounterReset(2);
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
  // Expected counts follow from the primitives. A cone of 8 segments has 8 x 2 triangles x 3 = 48
  // vertices, and its wire form sends the same 16 triangles as separate loops. The 8 by 4 sphere
  // has 32 quads, so 128 vertices; its wire form has 3 rings of 8 and 8 strips of 5, so 64
  // vertices in 11 draws. Mode 0 means the mode is not compared, as for the wire sphere, which
  // mixes loops and strips. Too few segments or rings give 0 and no draw.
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
      // A batch split in the middle of a primitive would leave a remainder here. This matters for
      // the cone of 100 segments, whose 600 vertices go out in two draws. Line modes use 1, which
      // lets them pass with whatever count they have.
      const size_t whole = d.mode == GL_TRIANGLES ? 3 : d.mode == IMM_QUADS ? 4 : 1;
      EXPECT_EQ(d.v.size() % whole, 0u) << c.name;
    }
  }
  gDraws.clear();
  // A box is 12 edges of 2 vertices. The capsule below is two circles of 8 and two side lines of 2
  // vertices.
  EXPECT_EQ(DebugDrawBox(&lo, &hi), 24);
  EXPECT_EQ(DebugDrawCapsule2D(a, b, 1, 8, 0, nullptr), 8 + 8 + 4);
}

TEST_F(DebugDrawTest, ConeRimApexAndBase) {
  const float range = 10, angle = 1.2f;
  const int n = 8;
  DebugDrawCone(range, angle, n);
  ASSERT_EQ(gDraws.size(), 1u);
  const std::vector<Vec3>& v = gDraws[0].v;
  // Dividing by cos(pi / n) pushes the corners outwards so that the middles of the rim edges, not
  // the corners, touch the true circle. With range 10, angle 1.2 and 8 segments, 5.65 / 0.924
  // gives a rim radius of about 6.11, at z = -10 x cos(0.6), about -8.25.
  const float rim = range * sinf(angle / 2) / cosf(3.14159265f / n);
  for (int i = 0; i < n; i++) {
    // One segment takes six vertices: a side triangle of rim, apex and next rim, then a base
    // triangle whose last vertex lies at z = -range. That is farther out than the rim, so the base
    // bulges instead of being flat.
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
  // Unlike the cone above, the flat one has its base in a single plane: a vertex that is not the
  // apex must be at z = -3, either on the axis or at radius 2.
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
  // Three stacks give two inner rings, which are drawn first as draws 0 and 1. The six
  // pole-to-pole strips follow from index 2, and the poles lie on the y axis.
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
    // Counts the coordinates in which the two ends of an edge differ. Exactly one means the edge
    // runs along an axis; a diagonal would give 2 or 3. The tally afterwards wants four edges
    // along x, y and z alike, so a doubled edge can't hide a missing one in another direction.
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
  // The axis runs from (1, 1) to (1, 5), so with radius 0.5 the sides stand at x = 0.5 and x =
  // 1.5. The order matters: the vertices come in pairs, one side after the other.
  const float xs[4] = {0.5f, 0.5f, 1.5f, 1.5f}, ys[4] = {1, 5, 1, 5};
  for (int i = 0; i < 4; i++) {
    EXPECT_NEAR(sides[i].x, xs[i], 1e-5f);
    EXPECT_NEAR(sides[i].y, ys[i], 1e-5f);
    EXPECT_EQ(sides[i].z, 2.0f);
  }
  for (const Vec3& p : gDraws[1].v) EXPECT_NEAR(hypotf(p.x - 1, p.y - 5), 0.5f, 1e-5f);
  // The batch must be empty after drawing, or leftover vertices would run into the next shape.
  EXPECT_EQ(ImmGet()->count, 0);
}

TEST_F(DebugDrawTest, CollisionActorRayPointsAndCylinder) {
  ObjColAct act;
  memset(static_cast<void*>(&act), 0, sizeof act);
  act.obj.lnk.sub = OBJSUB_COLACT;
  act.position = {1, 2, 3};
  act.direction = {0, 0, -1};
  // A length of 0 stands for the default of 16, so the ray from z = 3 along -z ends at -13. The
  // radius is 0 from the memset, which leaves just the ray and its two end points: 4 vertices in
  // two draws.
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
  // With a length of 4 and a radius of 2 the cylinder is added. Its first ring lies around the
  // start at z = 3 and its second around the end at z = 3 - 4 = -1.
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
      // A vertex is 8 floats, so size / 8 is the index of the one about to be added, and no
      // vertices are shared. The x coordinate is t + k, which makes a triangle recognisable: the
      // first vertex of triangle 170 has x = 170, and the test looks for it at the start of the
      // second batch.
      m.indices.push_back(static_cast<uint16_t>(m.vertices.size() / 8));
      m.vertices.insert(m.vertices.end(), {static_cast<float>(t + k), 1, 0, 0, 1, 0, 0, 0});
    }
  }
  packwrite::Bytes bytes = packwrite::GroundPayload(m, "floor");
  ResNode res;
  memset(static_cast<void*>(&res), 0, sizeof res);
  res.lnk.sub = RESSUB_GROUNDCOL;
  // The resource only points into the local byte buffer, so the buffer has to stay alive and
  // unchanged in size until the last draw.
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
  // The whole mesh in its one colour, the batch after the first too.
  for (const Draw& d : gDraws) {
    ASSERT_EQ(d.c.size(), d.v.size());
    EXPECT_EQ(d.c.back(), (std::vector<float>{1, 0, 0.5f, 1}));
  }
  EXPECT_EQ(gl.Count("PolygonMode(1032,6913)"), 1);  // both faces as lines, then filled again
  EXPECT_EQ(gl.Count("PolygonMode(1032,6914)"), 1);
  EXPECT_EQ(gl.Count("PolygonOffset(-5,-3)"), 1);
  EXPECT_EQ(gl.Count("Enable(10754)"), 1);  // GL_POLYGON_OFFSET_LINE
  EXPECT_EQ(gl.Count("Disable(10754)"), 1);

  // Only the stated size shrinks while the bytes stay in place. The refusal therefore has to come
  // from comparing offsets with dataSize.
  res.dataSize = 100;  // the triangles lie past the payload
  EXPECT_EQ(DebugDrawGroundMesh(&ground.obj), -1);
  ground.obj.lnk.sub = OBJSUB_MARKER;
  EXPECT_EQ(DebugDrawGroundMesh(&ground.obj), -1);
  EXPECT_EQ(DebugDrawGroundMesh(nullptr), -1);
}

TEST_F(DebugDrawTest, OverlayShowsTheTimerOnlyWhenSwitchedOn) {
  VidModeScope keep;
  VidSetMode(0, 320, 180, 16.0f / 9.0f, -1, -1);
  // Timer 1 gives three digits to recognise. Timer 2 at zero adds no draws, since the three
  // expected below are all taken by 4, 2 and 7.
  PerfCounterGet(1)->total = 427;
  PerfCounterGet(2)->total = 0;
  RenderDebugOverlay();
  EXPECT_TRUE(gDraws.empty());

  RenderGetDebugSettings()->overlay = 1;
  RenderDebugOverlay();
  EXPECT_GE(gl.Count("Viewport(0,0,320,180)"), 1);
  EXPECT_EQ(gl.Count("VertexAttrib4fv(1,1,1,0,1)"), 1);
  ASSERT_EQ(gDraws.size(), 3u);  // 4, 2, 7 in seven segments: 4, 5 and 3 bars
  // A bar is 4 vertices, so the digit 4 with its 4 bars gives 16, the 2 gives 20 and the 7 gives
  // 12. Neighbouring digits are 6 units apart.
  EXPECT_EQ(gDraws[0].v.size(), 16u);
  EXPECT_EQ(gDraws[1].v.size(), 20u);
  EXPECT_EQ(gDraws[2].v.size(), 12u);
  EXPECT_EQ(gDraws[1].v[0].x - gDraws[0].v[0].x, 6.0f);
  EXPECT_EQ(RenderDebugShowTimer(3), -1);
}

// ---- Collision and skeletons --------------------------------------------------------------------

// Display objects with collision and skeleton children, in a fresh object tree.
struct CollisionDrawTest : objfix::ObjectsTest {
  GLRecorder gl;
  RenderDebugSettings saved = *RenderGetDebugSettings();
  // Resource nodes point into these byte buffers and objects point to the nodes. A deque keeps its
  // elements in place when more are added at the end, where a vector could move them and leave
  // those pointers dangling. As members they also live on past TearDown, which runs the object
  // tree's own teardown.
  std::deque<packwrite::Bytes> payloads;
  std::deque<ResNode> resources;

  void SetUp() override {
    objfix::ObjectsTest::SetUp();
    ObjModelRegister();
    RStateInit();
    gDraws.clear();
    gl.api.DrawArrays = RecordDraw;
    gl.Clear();
  }
  void TearDown() override {
    *RenderGetDebugSettings() = saved;
    objfix::ObjectsTest::TearDown();
  }
  void Flags(uint8_t f) { RenderGetDebugSettings()->objectFlags = f; }
  // Makes a resource node around a copy of the bytes and returns a pointer that stays good for the
  // whole test. A test that wants a payload cut short lowers dataSize on the returned node before
  // it builds an object from it.
  ResNode* Res(int sub, const char* name, const packwrite::Bytes& bytes) {
    payloads.push_back(bytes);
    resources.emplace_back();
    ResNode* r = &resources.back();
    memset(static_cast<void*>(r), 0, sizeof *r);
    r->lnk.sub = static_cast<uint8_t>(sub);
    snprintf(r->name, sizeof r->name, "%s", name);
    r->data = payloads.back().data();
    r->dataSize = payloads.back().size();
    return r;
  }
  Obj* Display(int kind, Vec3 at, Obj* parent = nullptr) {
    Obj* obj = Make(OBJSUB_DISPRES, parent, sizeof(ObjDispRes));
    ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
    d->kind = static_cast<uint8_t>(kind);
    // The position goes straight into the object's world matrix and is not combined with the
    // parent's, so a test can give a part a world position unrelated to its group.
    Mat34Compose(&d->draw.world, nullptr, &at, nullptr);
    return obj;
  }
  // Creates the collision object, hangs it under its owner, where the drawing walkers look for it,
  // and then builds its triangles. The owner holds it from then on.
  Obj* Collision(Obj* owner, ResNode* res) {
    Obj* c = nullptr;
    ObjColResCreate(&c, res);
    ObjAppendChild(owner, c);
    ObjColResBuildTris(c);
    return c;
  }
  // A skeleton under the owner: joint i at positions[i], parents from the joint records.
  Obj* Skeleton(Obj* owner, const std::vector<Vec3>& positions, const std::vector<int>& parents,
                const char* name = "bones") {
    const size_t n = positions.size();
    // The payload is an 8-byte header followed by the joint records. Only the parent index of a
    // record is filled in; the rest stays zero. A root's parent of -1 is stored as 0xffffffff.
    packwrite::Bytes b(8 + n * packfmt::kSkelJointSize, 0);
    packfmt::PutU16(&b[packfmt::kSkelCount], static_cast<uint16_t>(n));
    packfmt::PutU32(&b[packfmt::kSkelJoints], 4);
    for (size_t i = 0; i < n; i++) {
      packfmt::PutU32(&b[8 + i * packfmt::kSkelJointSize + packfmt::kSkelJointParent],
                      static_cast<uint32_t>(parents[i]));
    }
    // The joint matrices sit in the same allocation, right behind the ObjSkelRes, hence the extra
    // n matrices in the size and the pointer to s + 1.
    Obj* obj = Make(OBJSUB_SKELRES, owner, sizeof(ObjSkelRes) + n * sizeof(Mat34));
    ObjSkelRes* s = reinterpret_cast<ObjSkelRes*>(obj);
    s->res = Res(RESSUB_SKEL, name, b);
    s->jointCount = static_cast<uint32_t>(n);
    s->joints = reinterpret_cast<Mat34*>(s + 1);
    // Joint positions are in the skeleton's own space, not relative to the parent joint: a child
    // at (1, 1, 0) is drawn there wherever its parent is.
    for (size_t i = 0; i < n; i++) Mat34Compose(&s->joints[i], nullptr, &positions[i], nullptr);
    return obj;
  }
  std::vector<Draw> Of(GLenum mode) const {
    std::vector<Draw> out;
    for (const Draw& d : gDraws) {
      if (d.mode == mode) out.push_back(d);
    }
    return out;
  }
};

void ExpectNear(const Vec3& a, const Vec3& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// A triangle mesh of one group: centre (1, 0, 0), radius 0.5, two triangles; placed at
// (10, 0, 0) with scale 2 when asked.
packwrite::Bytes MeshPayload(bool placed) {
  packwrite::ColGroup g;
  g.name = "wall";
  g.centre[0] = 1;
  g.radius = 0.5f;
  g.triangles = {0, 0, 0, 1, 0, 0, 0, 1, 0, /**/ 1, 0, 0, 1, 1, 0, 0, 1, 0};
  const float placement[9] = {0, 0, 0, 10, 0, 0, 2, 2, 2};
  return packwrite::CollisionPayload(COL_PAYLOAD_MESH, {g}, "wall", placed ? placement : nullptr);
}

TEST_F(CollisionDrawTest, ShapesFollowTheFlagsThePlacementAndTheOwnersWorld) {
  Obj* owner = Display(DISPRES_KIND_MESH, {0, 5, 0});
  Obj* col = Collision(owner, Res(RESSUB_COL, "wall", MeshPayload(true)));
  // 7 rings of 8 vertices and 8 strips of 9, together 128. The two triangles of the payload add 6
  // more.
  const int sphere = 7 * 8 + 8 * 9;  // DebugDrawSphereWire (8, 8)

  Flags(0);
  EXPECT_EQ(DebugDrawColRes(col, nullptr), 0);
  EXPECT_TRUE(gDraws.empty());

  Flags(DEBUG_OBJ_SHAPES);
  EXPECT_EQ(DebugDrawColRes(col, nullptr), sphere + 6);
  // The sphere: radius 0.5 x scale 2 around the placed centre (12, 0, 0).
  for (const Draw& d : gDraws) {
    if (d.mode == GL_TRIANGLES) continue;
    for (const Vec3& p : d.w) {
      EXPECT_NEAR(sqrtf((p.x - 12) * (p.x - 12) + p.y * p.y + p.z * p.z), 1.0f, 1e-4f);
    }
  }
  std::vector<Draw> faces = Of(GL_TRIANGLES);
  ASSERT_EQ(faces.size(), 1u);
  // Vertex 4 is the second corner of the second triangle, (1, 1, 0). Scaled by 2 and moved by (10,
  // 0, 0) it becomes (12, 2, 0); under the owner at (0, 5, 0) it is expected at (12, 7, 0) further
  // down.
  ExpectNear(faces[0].w[4], {12, 2, 0}, "placed and scaled corner");
  EXPECT_EQ(gl.Count("PolygonMode(1032,6913)"), 1);      // wire, then filled again
  EXPECT_EQ(gl.Count("VertexAttrib4fv(1,1,1,0,1)"), 1);  // yellow faces

  // The walker draws it under the owner's world matrix.
  gDraws.clear();
  gl.Clear();
  Flags(DEBUG_OBJ_SHAPES | DEBUG_OBJ_FILLED);
  EXPECT_EQ(DebugDrawObjCollision(owner), 1);
  faces = Of(GL_TRIANGLES);
  ASSERT_EQ(faces.size(), 1u);
  ExpectNear(faces[0].w[4], {12, 7, 0}, "corner under the owner");
  EXPECT_EQ(gl.Count("PolygonMode(1032,6913)"), 0);

  // A display group: its parts' collision under the group's world; other objects are refused.
  Obj* group = Display(DISPRES_KIND_GROUP, {0, 0, 3});
  Obj* parts = Folder("parts", 1, group);
  // The part's own world position is far off on purpose. Its corner (1, 1, 0) must appear at (1,
  // 1, 3), moved by the group's (0, 0, 3) alone; had the part's matrix been used, it would lie
  // beyond 100.
  Obj* part = Display(DISPRES_KIND_MESH, {100, 100, 100}, parts);
  Collision(part, Res(RESSUB_COL, "part", MeshPayload(false)));
  gDraws.clear();
  EXPECT_EQ(DebugDrawObjCollisionAny(group), 1);
  faces = Of(GL_TRIANGLES);
  ASSERT_EQ(faces.size(), 1u);
  ExpectNear(faces[0].w[4], {1, 1, 3}, "part under the group");
  EXPECT_EQ(DebugDrawObjCollisionAny(parts), -1);
  EXPECT_EQ(DebugDrawObjCollision(group), -1);
  EXPECT_EQ(DebugDrawColRes(owner, nullptr), -1);
}

// A hit box on a joint: one triangle (0, 0, 0), (1, 0, 0), (0, 1, 0).
packwrite::ColGroup HitBox(const char* name, uint16_t joint) {
  packwrite::ColGroup g;
  g.name = name;
  g.joint = joint;
  g.triangles = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  return g;
}

TEST_F(CollisionDrawTest, SkinnedHitBoxesMoveByTheirJointsAndShowMarksAndNormals) {
  const packwrite::ColGroup head = HitBox("head", 0), body = HitBox("body", 1);
  Obj* owner = Display(DISPRES_KIND_MESH, {0, 0, 0});
  Obj* col = Collision(
      owner, Res(RESSUB_COL, "hits",
                 packwrite::CollisionPayload(COL_PAYLOAD_HITBOXES, {head, body}, "hits")));
  Skeleton(owner, {{0, 0, 0}, {0, 3, 0}}, {-1, 0});
  reinterpret_cast<ObjColRes*>(col)->groupBytes[1] = 1;  // the body is marked

  Flags(DEBUG_OBJ_MESHES);
  EXPECT_EQ(DebugDrawObjCollision(owner), 1);
  ASSERT_EQ(gDraws.size(), 1u);
  const Draw& mesh = gDraws[0];
  ASSERT_EQ(mesh.w.size(), 6u);
  // Both boxes go into one batch, three vertices each, so vertex 4 is the body's corner (1, 0, 0),
  // raised by joint 1 to (1, 3, 0). The colours split at vertex 3 in the same way: white for the
  // head, the mark colour for the body.
  ExpectNear(mesh.w[4], {1, 3, 0}, "body corner moved by joint 1");
  ExpectNear(mesh.w[1], {1, 0, 0}, "head corner at joint 0");
  const std::vector<float> white = {1, 1, 1, 1}, marked = {0.667f, 0, 0, 1};
  EXPECT_EQ(mesh.c[0], white);
  EXPECT_EQ(mesh.c[3], marked);

  // With the shapes flag: per triangle the face normal and three corner normals, 0.3 long.
  gDraws.clear();
  Flags(DEBUG_OBJ_MESHES | DEBUG_OBJ_SHAPES);
  DebugDrawObjCollision(owner);
  std::vector<Draw> lines = Of(GL_LINES);
  ASSERT_EQ(lines.size(), 1u);
  // 2 triangles x 4 normals x 2 ends. The triangles lie flat in the xy plane and the joints don't
  // turn them, so face and corner normals alike point along +z. Within a triangle the grey face
  // normal comes first, then the corners, red for the first and blue for the third.
  ASSERT_EQ(lines[0].w.size(), 16u);
  for (size_t i = 0; i < 16; i += 2) {
    ExpectNear({lines[0].w[i + 1].x - lines[0].w[i].x, lines[0].w[i + 1].y - lines[0].w[i].y,
                lines[0].w[i + 1].z - lines[0].w[i].z},
               {0, 0, 0.3f}, "normal");
  }
  EXPECT_EQ(lines[0].c[0], (std::vector<float>{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(lines[0].c[2], (std::vector<float>{1, 0, 0, 1}));
  EXPECT_EQ(lines[0].c[6], (std::vector<float>{0, 0, 1, 1}));

  // Without a skeleton the hit boxes are drawn as shapes; the mesh flag alone draws nothing.
  gDraws.clear();
  Flags(DEBUG_OBJ_MESHES);
  Obj* bare = Display(DISPRES_KIND_MESH, {0, 0, 0});
  Collision(bare, Res(RESSUB_COL, "hits2",
                      packwrite::CollisionPayload(COL_PAYLOAD_HITBOXES, {head}, "hits2")));
  // The walker returns 1 although nothing is drawn: its result tells that collision was found, not
  // how many vertices went out.
  EXPECT_EQ(DebugDrawObjCollision(bare), 1);
  EXPECT_TRUE(gDraws.empty());
}

// Hit boxes are modelled in the bind pose: a posed skeleton carries them by its skinning matrices.
TEST_F(CollisionDrawTest, APosedSkeletonCarriesItsHitBoxesByItsSkinningMatrices) {
  Obj* owner = Display(DISPRES_KIND_MESH, {0, 0, 0});
  Collision(owner,
            Res(RESSUB_COL, "hits",
                packwrite::CollisionPayload(COL_PAYLOAD_HITBOXES, {HitBox("body", 1)}, "hits")));
  ObjSkelRes* s = reinterpret_cast<ObjSkelRes*>(Skeleton(owner, {{0, 0, 0}, {0, 3, 0}}, {-1, 0}));
  std::vector<Mat34> skin(2);
  const Vec3 up = {0, 5, 0};
  Mat34Compose(&skin[0], nullptr, nullptr, nullptr);
  // The skinning matrix moves by 5 while the joint itself is at 3, so the expected corner (1, 5,
  // 0) shows which of the two was used.
  Mat34Compose(&skin[1], nullptr, &up, nullptr);
  s->skin = skin.data();
  Flags(DEBUG_OBJ_MESHES);
  EXPECT_EQ(DebugDrawObjCollision(owner), 1);
  ASSERT_EQ(gDraws.size(), 1u);
  ASSERT_EQ(gDraws[0].w.size(), 3u);
  ExpectNear(gDraws[0].w[1], {1, 5, 0}, "corner moved by the skinning matrix");
  // The vector of matrices ends with this function, but the skeleton object lives until TearDown,
  // so the pointer is taken back first.
  s->skin = nullptr;
}

TEST_F(CollisionDrawTest, AJointBeyondTheSkeletonEndsTheMeshWithALockup) {
  const packwrite::ColGroup ok = HitBox("ok", 0), beyond = HitBox("beyond", 2);
  Obj* owner = Display(DISPRES_KIND_MESH, {0, 0, 0});
  Obj* col = Collision(
      owner, Res(RESSUB_COL, "hits",
                 packwrite::CollisionPayload(COL_PAYLOAD_HITBOXES, {ok, beyond, ok}, "hits")));
  Obj* skel = Skeleton(owner, {{0, 0, 0}, {0, 1, 0}}, {-1, 0});
  Flags(DEBUG_OBJ_MESHES);
  // The skeleton has 2 joints, so index 2 is one too many. The first box is drawn with 3 vertices;
  // the third is valid but no longer reached, otherwise the result would be 6.
  EXPECT_EQ(DebugDrawColMesh(col, skel, nullptr), 3);
  EXPECT_NE(testenv::ReadGameLog().find("LOCKUP: 1141"), std::string::npos);
  EXPECT_EQ(DebugDrawColMesh(col, owner, nullptr), -1);
  EXPECT_EQ(DebugDrawColMesh(owner, skel, nullptr), -1);
}

TEST_F(CollisionDrawTest, MalformedCollisionPayloadsAreReportedOnceAndDrawWhatTheyCan) {
  Flags(DEBUG_OBJ_SHAPES);
  const packwrite::Bytes good = MeshPayload(false);
  // The stored offset counts from the field that holds it, so the field's own position is added to
  // get the start of the triangles.
  const size_t tris = packfmt::kColTriangles + packfmt::GetU32(&good[packfmt::kColTriangles]);
  const struct {
    const char* name;
    size_t size;    // 0: whole
    int at, value;  // a byte to change (at < 0: none)
    int result;
    const char* why;
  } cases[] = {
      {"cut", 10, -1, 0, -1, "payload cut short"},
      {"kind", 0, packfmt::kColKind, 9, -1, "unknown collision kind"},
      {"groups", 0, packfmt::kColGroups + 1, 0x7f, -1, "offset past the payload"},
      {"placement", 20, packfmt::kColFlags, 1, -1, "placement cut short"},
      // The second triangle is cut short: the sphere and the first triangle are drawn.
      {"triangles", tris + 92 + 40, -1, 0, 7 * 8 + 8 * 9 + 3, "group or triangle past the payload"},
  };
  for (const auto& c : cases) {
    packwrite::Bytes bytes = good;
    if (c.at >= 0) bytes[c.at] = static_cast<uint8_t>(c.value);
    ResNode* res = Res(RESSUB_COL, c.name, bytes);
    // The size is cut before the collision object is made, so building the triangles already has
    // to cope with the broken payload.
    if (c.size) res->dataSize = c.size;
    Obj* owner = Display(DISPRES_KIND_MESH, {0, 0, 0});
    Obj* col = Collision(owner, res);
    // Emptied after the object is built, so only what the two draws write is examined. The second
    // draw must not repeat the report.
    testenv::TruncateGameLog();
    EXPECT_EQ(DebugDrawColRes(col, nullptr), c.result) << c.name;
    DebugDrawColRes(col, nullptr);
    const std::string log = testenv::ReadGameLog();
    const std::string line = std::string("resource '") + c.name + "' is malformed: " + c.why;
    const size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << c.name << ": " << log;
    // If the line was not found at all, first + 1 wraps round to 0 and this search comes back
    // empty too, so only the check above fails.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << c.name << " logged twice";
  }
}

TEST_F(CollisionDrawTest, MutatedCollisionPayloadsDrawWithoutHarm) {
  Flags(DEBUG_OBJ_SHAPES | DEBUG_OBJ_MESHES);
  const packwrite::Bytes hits =
      packwrite::CollisionPayload(COL_PAYLOAD_HITBOXES, {HitBox("a", 0), HitBox("b", 1)}, "h");
  const packwrite::Bytes mesh = MeshPayload(true);
  testenv::Mutator mutate(20);
  for (int i = 0; i < 300; i++) {
    // Alternates between a placed mesh and skinned hit boxes. Both flags are on and a skeleton is
    // present, so the shape and the skinned paths both meet damaged input.
    const packwrite::Bytes& from = i % 2 ? hits : mesh;
    const std::string bytes = mutate(std::string(from.begin(), from.end()));
    Obj* owner = Display(DISPRES_KIND_MESH, {0, 0, 0});
    Skeleton(owner, {{0, 0, 0}, {0, 1, 0}}, {-1, 0});
    Collision(owner, Res(RESSUB_COL, "m", packwrite::Bytes(bytes.begin(), bytes.end())));
    EXPECT_GE(DebugDrawObjCollision(owner), 0);
    // Killing only marks the end of the owner's use; the freeing step follows in the same round so
    // that 300 object trees don't pile up.
    ObjKill(owner);
    ObjFreeKilled();
  }
}

TEST_F(CollisionDrawTest, SkeletonJoinsEachJointToItsParentAndMarksTheJoints) {
  Obj* owner = Display(DISPRES_KIND_MESH, {0, 0, 0});
  Obj* skel = Skeleton(owner, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {-1, 0, 1});
  const Mat34 base = [] {
    Mat34 m;
    const Vec3 at = {5, 0, 0};
    Mat34Compose(&m, nullptr, &at, nullptr);
    return m;
  }();
  const int sphere = 4 * 5 + 5 * 6;  // DebugDrawSphereWire (5, 5)
  // The root has no parent and gets no bone, which leaves 2 bones x 2 vertices. With three joint
  // spheres of 50 vertices that makes 154.
  EXPECT_EQ(DebugDrawSkeleton(skel, &base), 4 + 3 * sphere);
  ASSERT_FALSE(gDraws.empty());
  const Draw& bones = gDraws[0];
  ASSERT_EQ(bones.mode, static_cast<GLenum>(GL_LINES));
  ASSERT_EQ(bones.w.size(), 4u);
  ExpectNear(bones.w[0], {5, 1, 0}, "joint 1");
  ExpectNear(bones.w[1], {5, 0, 0}, "its parent");
  ExpectNear(bones.w[2], {6, 1, 0}, "joint 2");
  ExpectNear(bones.w[3], {5, 1, 0}, "its parent");
  EXPECT_EQ(bones.c[0], (std::vector<float>{1, 0.25f, 0, 1}));
  EXPECT_EQ(gl.Count("LineWidth(3)"), 1);
  EXPECT_EQ(gl.Count("VertexAttrib4fv(1,1,0.5,0,1)"), 1);
  // The last joint's sphere lies around it.
  for (const Vec3& p : gDraws.back().w) {
    EXPECT_NEAR(sqrtf((p.x - 6) * (p.x - 6) + (p.y - 1) * (p.y - 1) + p.z * p.z), 0.05f, 1e-4f);
  }

  // Joint records past the resource: reported, the joints alone are drawn.
  gDraws.clear();
  ObjSkelRes* s = reinterpret_cast<ObjSkelRes*>(skel);
  s->res->dataSize = 100;
  testenv::TruncateGameLog();
  EXPECT_EQ(DebugDrawSkeleton(skel, nullptr), 3 * sphere);
  EXPECT_NE(testenv::ReadGameLog().find("'bones' is malformed"), std::string::npos);
  EXPECT_EQ(DebugDrawSkeleton(owner, nullptr), -1);
}

TEST_F(CollisionDrawTest, ListDebugDrawingAddsTheItemsCollisionAndSkeletons) {
  Obj* owner = Display(DISPRES_KIND_MESH, {0, 0, 0});
  Collision(owner, Res(RESSUB_COL, "wall", MeshPayload(false)));
  Skeleton(owner, {{0, 0, 0}, {0, 1, 0}}, {-1, 0});
  RenderList list;
  memset(static_cast<void*>(&list), 0, sizeof list);
  RenderListInit(&list, 0);
  RenderListPush(&list, owner, nullptr);
  list.debugDraw = 1;
  list.debugDrawNoShapes = 1;
  const struct {
    uint8_t objectFlags, skeletons;
    size_t triangles, lines;  // draws of the collision faces, of the bones
  } cases[] = {{0, 0, 0, 0},
               {DEBUG_OBJ_MESHES, 0, 0, 0},
               {DEBUG_OBJ_SHAPES, 0, 1, 0},
               {0, 1, 0, 1},
               {DEBUG_OBJ_SHAPES, 1, 1, 1}};
  for (const auto& c : cases) {
    gDraws.clear();
    RenderGetDebugSettings()->objectFlags = c.objectFlags;
    RenderGetDebugSettings()->skeletons = c.skeletons;
    RenderListDebugDraw(&list);
    EXPECT_EQ(Of(GL_TRIANGLES).size(), c.triangles) << int(c.objectFlags) << int(c.skeletons);
    EXPECT_EQ(Of(GL_LINES).size(), c.lines) << int(c.objectFlags) << int(c.skeletons);
  }
  RenderListFree(&list);
}

}  // namespace
