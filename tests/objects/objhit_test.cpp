// Hit tests: sweeps, hit boxes of a posed skeleton, collision meshes, hit records, and payloads
// that end too early.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/strcopy.h"
#include "io/input.h"
#include "io/inputids.h"
#include "objects/dispmesh.h"
#include "objects/dispres.h"
#include "objects/objcolact.h"
#include "objects/objhit.h"
#include "objects/objmodel.h"
#include "objects/objpick.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/res.h"
#include "objects/respack_layout.h"
#include "tests/support/hit_payloads.h"
#include "tests/support/mutation.h"
#include "tests/support/objects_fixture.h"
#include "tests/support/testenv.h"

using namespace packfmt;

namespace hitfix {

using testenv::ColPayload;
using Box = testenv::HitBox;
using Tri = testenv::HitTri;

// A triangle around (0, 0, z) in a plane of constant z.
Tri Facing(float z, float size = 1.0f) {
  // At the default size the corners are (-1, -1), (1, -1) and (0, 1), so the centroid is (0, -1/3)
  // and the right edge crosses y = 0 at x = 0.5. Several expected values below rest on this.
  return Tri{{-size, -size, z}, {size, -size, z}, {0, size, z}};
}

Mat34 Translate(float x, float y, float z) {
  Mat34 m;
  const Vec3 p{x, y, z};
  Mat34Compose(&m, nullptr, &p, nullptr);
  return m;
}

// Holds the payload bytes and joint matrices in members, and the resource and skeleton objects
// point straight into them. Each Model call refills these buffers, so only the newest model is
// meant to be tested.
class HitTest : public objfix::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    ASSERT_EQ(0, ObjCreateRoots());
    memset(&res_, 0, sizeof res_);
    res_.lnk.sub = RESSUB_COL;
    snprintf(res_.name, sizeof res_.name, "%s", "test_col");
  }
  // A display object with a skeleton of `joints` joints (joint j at (0, 0, 0) posed by the
  // given skinning matrix, joint matrices one unit higher) and a collision object.
  Obj* Model(const std::vector<uint8_t>& payload, int joints = 2, uint32_t flags = 0x1) {
    // Keeps a copy, because callers pass temporaries and the resource stores only a pointer and a
    // size.
    bytes_ = payload;
    res_.data = bytes_.data();
    res_.dataSize = bytes_.size();
    ObjCreate(&disp_, OBJSUB_DISPRES, sizeof(ObjDispRes), 1);
    reinterpret_cast<ObjDispRes*>(disp_)->flags = flags;
    // Both vectors get their final size before their data pointers are handed to the skeleton.
    // Tests may later overwrite single matrices in place and the skeleton sees it; resizing would
    // leave it with stale pointers.
    skinMats_.assign(joints, Translate(0, 0, 0));
    jointMats_.assign(joints, Translate(0, 1, 0));
    Obj* s = nullptr;
    ObjCreateUnlinked(&s, OBJSUB_SKELRES, sizeof(ObjSkelRes));
    skel_ = reinterpret_cast<ObjSkelRes*>(s);
    skel_->jointCount = static_cast<uint32_t>(joints);
    skel_->joints = jointMats_.data();
    skel_->skin = skinMats_.data();
    ObjAppendChild(disp_, s);
    ObjColResCreate(&col_, &res_);
    // The collision object is attached to the display object before its triangles are built.
    ObjAppendChild(disp_, col_);
    ObjColResBuildTris(col_);
    return disp_;
  }
  ObjColAct* Actor(Vec3 from, Vec3 to, float radius = 0, uint32_t flags = 0, uint32_t kinds = 0) {
    Obj* obj = nullptr;
    ObjColActCreate(&obj, 0, kinds, flags, 0, nullptr, 0, 0, 0, 0);
    ObjColAct* a = reinterpret_cast<ObjColAct*>(obj);
    // Positions go in after creation and before the sweep update, which works out length and
    // direction from them. The flags, kinds and radius steer which shapes are tested and how a
    // near miss is treated.
    a->prevPosition = from;
    a->position = to;
    a->radius = radius;
    ObjColActUpdateSweep(obj);  // first frame: keeps the positions, sets the direction
    return a;
  }
  // Counts records by their object pointer, since an unused record has none.
  static int Used(const ObjColAct* a) {
    int n = 0;
    for (const ObjHit& h : a->pending) n += h.object != nullptr;
    return n;
  }
  ResNode res_;
  std::vector<uint8_t> bytes_;
  std::vector<Mat34> skinMats_, jointMats_;
  Obj* disp_ = nullptr;
  Obj* col_ = nullptr;
  ObjSkelRes* skel_ = nullptr;
};

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  // Searching resumes one character after the last match, so overlapping matches would count too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST_F(HitTest, SweepsKeepTheCreatorsPositionsOnTheFirstFrameOnly) {
  ObjColAct* a = Actor({0, 0, 0}, {0, 0, 3});
  EXPECT_FLOAT_EQ(3.0f, a->length);
  EXPECT_FLOAT_EQ(1.0f, a->direction.z);
  // From here on the creator's positions no longer hold: the old position (0, 0, 3) becomes the
  // previous one and the world position the new one, which turns the direction round to -z.
  a->firstFrame = 0;
  ObjColActUpdateSweep(&a->obj);  // no motion child: the world position is the origin
  EXPECT_FLOAT_EQ(3.0f, a->prevPosition.z);
  EXPECT_FLOAT_EQ(0.0f, a->position.z);
  EXPECT_FLOAT_EQ(-1.0f, a->direction.z);
  ObjColActUpdateSweep(&a->obj);  // standing still
  EXPECT_EQ(0.0f, a->length);
  // With no movement the direction must be zero; dividing by the zero length would give NaN and
  // fail this comparison.
  EXPECT_EQ(0.0f, a->direction.x + a->direction.y + a->direction.z);
}

TEST_F(HitTest, PointEdgeDistanceTakesTheNearerEndBeyondAnEdge) {
  // A right-angled triangle whose hypotenuse runs from b to c. For the point (2, 2) the nearest
  // spot on it is (1, 1), which gives the square root of 2.
  const Vec3 a{0, 0, 0}, b{2, 0, 0}, c{0, 2, 0};
  struct Case {
    Vec3 p;
    float want;
  } cases[] = {
      {{1, -1, 0}, 1.0f},          // below the middle of a-b
      {{3, -1, 0}, sqrtf(2.0f)},   // beyond b
      {{-1, -1, 0}, sqrtf(2.0f)},  // beyond a
      {{0.5f, 0.5f, 0}, 0.5f},     // inside, nearest to a-b and a-c
      {{2, 2, 0}, sqrtf(2.0f)},    // past the hypotenuse
  };
  for (const Case& k : cases) {
    EXPECT_NEAR(k.want, ObjPointEdgeDistance(&a, &b, &c, &k.p), 1e-5f) << k.p.x << "," << k.p.y;
  }
}

TEST_F(HitTest, HitBoxSweepsHitMissAndFallBackByRadius) {
  // The near misses pass at x = 1.2, about 0.63 from the triangle's right edge and so within
  // radius 1. The hit point is then the centroid, or with flag 0x800 the place where the sweep
  // crosses the plane. At x = 3 the nearest point is the corner (1, -1), about 2.24 away, and
  // nothing is recorded.
  struct Case {
    const char* what;
    Vec3 from, to;
    float radius;
    uint32_t flags, kinds;
    bool disabled, destruct;
    int hits;
    Vec3 point;
  } cases[] = {
      {"through the middle", {0, 0, -2}, {0, 0, 2}, 0, 0, 0, false, false, 1, {0, 0, 0}},
      {"parallel", {-3, 0, 0}, {3, 0, 0}, 5, 0, 0, false, false, 0, {}},
      {"short of the plane", {0, 0, -2}, {0, 0, -0.5f}, 0, 0, 0, false, false, 0, {}},
      {"near miss: centroid",
       {1.2f, 0, -2},
       {1.2f, 0, 2},
       1,
       0,
       0,
       false,
       false,
       1,
       {0, -1.0f / 3, 0}},
      {"near miss, exact", {1.2f, 0, -2}, {1.2f, 0, 2}, 1, 0x800, 0, false, false, 1, {1.2f, 0, 0}},
      {"miss beyond the radius", {3, 0, -2}, {3, 0, 2}, 1, 0, 0, false, false, 0, {}},
      {"near miss, no fallback", {1.2f, 0, -2}, {1.2f, 0, 2}, 1, 0, 0, false, true, 0, {}},
      {"box switched off", {0, 0, -2}, {0, 0, 2}, 0, 0, 0, true, false, 0, {}},
      {"meshes only", {0, 0, -2}, {0, 0, 2}, 0, 0, 0x4, false, false, 0, {}},
      {"boxes asked for", {0, 0, -2}, {0, 0, 2}, 0, 0, 0x2, false, false, 1, {0, 0, 0}},
      {"point probe", {0, 0, -2}, {0, 0, 2}, 0, 0x1000, 0, false, false, 0, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The box hangs on joint 1 with id 77, a bounding radius of 2 and one triangle, so a hit must
    // report that joint and id.
    Model(ColPayload(kColKindHitBoxes, {{1, 77, {0, 0, 0}, 2, {Facing(0)}}}));
    skinMats_[1] = Translate(0, 0, 0);
    auto* c = reinterpret_cast<ObjColRes*>(col_);
    // groupBytes holds one byte per box; a non-zero entry switches that box off.
    if (k.disabled) c->groupBytes[0] = 1;
    // On a collision object with this flag the radius fallback is not used: the same near miss
    // that counted before now gives no hit.
    if (k.destruct) c->flags |= COLRES_DESTRUCT;
    ObjColAct* a = Actor(k.from, k.to, k.radius, k.flags, k.kinds);
    EXPECT_EQ(0, skelcol(disp_, &skel_->obj, col_, nullptr));
    ASSERT_EQ(k.hits, Used(a));
    if (k.hits) {
      const ObjHit& h = a->pending[0];
      EXPECT_EQ(OBJHIT_BOX, h.kind);
      // The low four bits of the actor's flags tell the kind of hit: 9 for a box here, 10 for a
      // mesh and 12 for a point probe in the tests further down.
      EXPECT_EQ(9u, a->flags & 0xF);
      EXPECT_EQ(77u, h.id);
      EXPECT_EQ(1, h.joint);
      EXPECT_EQ(disp_, h.object);
      EXPECT_NEAR(k.point.x, h.point.x, 1e-5f);
      EXPECT_NEAR(k.point.y, h.point.y, 1e-5f);
      EXPECT_NEAR(k.point.z, h.point.z, 1e-5f);
      // In joint space the point lies one unit lower, because Model places the joint matrices at y
      // = 1. For the centroid case -1/3 becomes -4/3.
      EXPECT_NEAR(k.point.y - 1.0f, h.jointPoint.y, 1e-5f);  // the joint sits one unit up
      EXPECT_NEAR(1.0f, fabsf(h.normal.z), 1e-5f);
    }
    // skelcol takes no actor argument and goes through the existing ones, so each case frees its
    // model and actor before the next begins.
    ObjKill(disp_);
    ObjKill(&a->obj);
    ObjFreeKilled();
  }
}

TEST_F(HitTest, HitBoxesFollowThePoseAndThePlacement) {
  Model(ColPayload(kColKindHitBoxes, {{1, 5, {0, 0, 0}, 2, {Facing(0)}}}));
  // Moves only the skinning matrix of joint 1. The box is now at x = 10, so a sweep through its
  // bind position misses and one at x = 10 hits after 2 units, from z = -2 to 0.
  skinMats_[1] = Translate(10, 0, 0);
  ObjColAct* missed = Actor({0, 0, -2}, {0, 0, 2});
  ObjColAct* hit = Actor({10, 0, -2}, {10, 0, 2});
  EXPECT_EQ(0, skelcol(disp_, &skel_->obj, col_, nullptr));
  EXPECT_EQ(0, Used(missed));
  ASSERT_EQ(1, Used(hit));
  EXPECT_NEAR(2.0f, hit->pending[0].distance, 1e-5f);
  EXPECT_NEAR(0.0f, hit->pending[0].bindPoint.x, 1e-5f);  // back in the box's bind space
  // Placed 5 units further along x by the display object's world matrix.
  ObjColActBeginFrame();
  const Mat34 world = Translate(5, 0, 0);
  // The display object's shift of 5 adds to the pose's 10, hence x = 15. Going back to bind space
  // takes off both, which leaves 0.
  ObjColAct* placed = Actor({15, 0, -2}, {15, 0, 2});
  EXPECT_EQ(0, skelcol(disp_, &skel_->obj, col_, &world));
  EXPECT_EQ(1, Used(placed));
  EXPECT_NEAR(0.0f, placed->pending[0].bindPoint.x, 1e-5f);
}

TEST_F(HitTest, TheTenNearestHitsAreKeptWhicheverComesFirst) {
  for (bool nearFirst : {true, false}) {
    SCOPED_TRACE(nearFirst ? "near first" : "far first");
    std::vector<Box> boxes;
    for (int i = 0; i < 11; ++i) {
      // The id equals the depth z, whichever order the boxes come in. The sweep starts at z = -1,
      // so box i is hit at distance i + 1.
      const float z = static_cast<float>(nearFirst ? i : 10 - i);
      boxes.push_back({0, static_cast<uint16_t>(z), {0, 0, z}, 2, {Facing(z)}});
    }
    Model(ColPayload(kColKindHitBoxes, boxes), 1);
    ObjColAct* a = Actor({0, 0, -1}, {0, 0, 20});
    skelcol(disp_, &skel_->obj, col_, nullptr);
    ASSERT_EQ(10, Used(a));
    // Id 10 must be the one missing. With the far boxes first, ids 10 to 1 fill the ten records
    // and id 0 has to push out id 10. The records are also in order of distance without any
    // dispatch.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(static_cast<uint32_t>(i), a->pending[i].id);
    ObjKill(disp_);
    ObjKill(&a->obj);
    ObjFreeKilled();
  }
}

TEST_F(HitTest, AHitBoxOnAMissingJointWarnsOncePerActorAndFrame) {
  // Model makes two joints, so 0 and 1 are valid and both 2 and 3 are out of range. The bad box at
  // joint 2 ends the walk for that actor, so joint 3 adds no second warning: two actors give two
  // warnings, not four.
  Model(ColPayload(kColKindHitBoxes, {{0, 1, {0, 0, 0}, 2, {Facing(0)}},
                                      {2, 2, {0, 0, 0}, 2, {Facing(1)}},  // joint = count
                                      {3, 3, {0, 0, 0}, 2, {Facing(2)}}}));
  ObjColAct* a = Actor({0, 0, -1}, {0, 0, 5});
  ObjColAct* b = Actor({0, 0, -1}, {0, 0, 5});
  skelcol(disp_, &skel_->obj, col_, nullptr);
  EXPECT_EQ(1, Used(a));  // the boxes after the bad one are passed over
  EXPECT_EQ(1, Used(b));
  EXPECT_EQ(2, Count(testenv::ReadGameLog(),
                     "WARNING: skelcol() - invalid hitbox joint number detected!\n"));
}

TEST_F(HitTest, MeshesHitWithTheirOffsetAndScaleAndStandAloneObjectsTestThemselves) {
  const std::vector<Box> groups = {{0, 9, {0, 0, 0}, 1.5f, {Facing(0)}}};
  Model(ColPayload(kColKindMesh, groups), 1, 0x2);
  ObjColAct* a = Actor({0, 0, -2}, {0, 0, 2}, 0, 0, 0x4);
  // Sweeps at y = 5, where there is no triangle. Its mesh offset of -5 brings it back to y = 0, so
  // it hits as the first actor does. Kinds 0 restricts nothing, while 0x2 asks for boxes and finds
  // none in a mesh payload.
  ObjColAct* shifted = Actor({0, 5, -2}, {0, 5, 2});
  shifted->meshOffset = Vec3{0, -5, 0};
  ObjColAct* boxesOnly = Actor({0, 0, -2}, {0, 0, 2}, 0, 0, 0x2);
  EXPECT_EQ(0, ObjDispResCollide(disp_, nullptr, nullptr));
  ASSERT_EQ(1, Used(a));
  EXPECT_EQ(OBJHIT_MESH, a->pending[0].kind);
  EXPECT_EQ(10u, a->flags & 0xF);
  EXPECT_EQ(9u, a->pending[0].id);
  EXPECT_EQ(1, Used(shifted));
  EXPECT_EQ(0, Used(boxesOnly));

  // A placed payload: moved to x = 20 and scaled by 3 (the group's sphere grows with it).
  ObjColActBeginFrame();
  // The second vector is the position and the third the scale. The sweep at x = 21 becomes (21 -
  // 20) / 3 = 1/3 in the mesh, inside the half width of 0.5 at y = 0. Without the scale it would
  // be at x = 1 and miss.
  const Vec3 place[3] = {{0, 0, 0}, {20, 0, 0}, {3, 3, 3}};
  Model(ColPayload(kColKindMesh, groups, place), 1, 0);
  ObjColAct* far = Actor({21, 0, -2}, {21, 0, 2});
  // Called on the collision object itself, without going through ObjDispResCollide.
  EXPECT_EQ(0, ObjColResUpdate(col_));
  EXPECT_EQ(1, Used(far));
  // Hidden by group: the step leaves it alone.
  ObjColActBeginFrame();
  reinterpret_cast<ObjColRes*>(col_)->flags |= COLRES_HIDDEN_BY_GROUP;
  ObjGetSubtypeOps(OBJSUB_COLRES)->step(col_, nullptr, -1);
  EXPECT_EQ(0, Used(far));
  // Clearing the flag and stepping again shows that the flag alone had kept the hit away.
  reinterpret_cast<ObjColRes*>(col_)->flags &= ~COLRES_HIDDEN_BY_GROUP;
  ObjGetSubtypeOps(OBJSUB_COLRES)->step(col_, nullptr, -1);
  EXPECT_EQ(1, Used(far));
}

TEST_F(HitTest, WalksStopAtThePayloadsEndAndSayItOnce) {
  const std::vector<uint8_t> whole =
      ColPayload(kColKindHitBoxes,
                 {{0, 1, {0, 0, 0}, 2, {Facing(0), Facing(1)}}, {0, 2, {0, 0, 0}, 2, {Facing(2)}}});
  // Offset of the first triangle: the header and three group-sized records come before it,
  // although the payload has only two boxes.
  const size_t tris = kColSize + 3 * kColGroupSize;
  // Hits found before the cut still count. Ten bytes less damage only the second box, so the first
  // box's two triangles remain. A cut inside the first triangle or in the group records leaves
  // nothing, and a size of 0 is treated as holding nothing.
  struct Case {
    const char* what;
    size_t size;  // bytes the resource says it holds
    int hits;
  } cases[] = {
      {"whole", whole.size(), 3},
      {"second box's triangles cut", whole.size() - 10, 2},
      {"first list's end mark cut", tris + 2 * kColHitTriangleSize + 2, 2},
      {"inside the first triangle", tris + 20, 0},
      {"group records cut", kColSize + kColGroupSize + 30, 0},
      {"size not known", 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    testenv::TruncateGameLog();
    Model(whole, 1);
    // Only the stated size changes; the buffer still holds the whole payload. The hit counts
    // therefore show whether the walk goes by the size, as the bytes behind it would still read as
    // valid triangles.
    res_.dataSize = k.size;
    ObjColAct* a = Actor({0, 0, -1}, {0, 0, 5});
    // Both frames run into the same cut, yet one message is expected for the resource. Beginning a
    // frame also clears the hits, so the count is that of the second frame and not a sum.
    for (int frame = 0; frame < 2; ++frame) {
      ObjColActBeginFrame();
      skelcol(disp_, &skel_->obj, col_, nullptr);
    }
    EXPECT_EQ(k.hits, Used(a));
    EXPECT_EQ(k.hits == 3 ? 0 : 1,
              Count(testenv::ReadGameLog(), "skelcol(): collision resource 'test_col'"));
    ObjKill(disp_);
    ObjKill(&a->obj);
    ObjFreeKilled();
  }
}

TEST_F(HitTest, DamagedPayloadsNeverCrashTheTests) {
  const std::vector<uint8_t> boxes =
      ColPayload(kColKindHitBoxes,
                 {{0, 1, {0, 0, 0}, 2, {Facing(0), Facing(1)}}, {1, 2, {0, 0, 0}, 2, {Facing(2)}}});
  const std::vector<uint8_t> mesh = ColPayload(kColKindMesh, {{0, 1, {0, 0, 0}, 2, {Facing(0)}}});
  testenv::Mutator mutate(52);
  for (int round = 0; round < 300; ++round) {
    // Even rounds damage the hit box payload, odd rounds the mesh.
    const std::vector<uint8_t>& base = round % 2 ? mesh : boxes;
    const std::string damaged = mutate(std::string(base.begin(), base.end()));
    // Flags 0x3 combine the value used for box models with the one used for meshes, so both kinds
    // of test may run on the damaged bytes.
    Model(std::vector<uint8_t>(damaged.begin(), damaged.end()), 2, 0x3);
    ObjColAct* a = Actor({0, 0, -1}, {0, 0, 5}, 0.5f);
    ObjDispResCollide(disp_, nullptr, nullptr);
    ObjColResUpdate(col_);
    // Damage may create or remove hits, so no exact number can be expected, only the limit of ten
    // records. The main check is that every round comes to its end.
    EXPECT_LE(Used(a), 10);
    ObjKill(disp_);
    ObjKill(&a->obj);
    ObjFreeKilled();
  }
}

// ---- Picking and model parts ------------------------------------------------------------------

// Screen point (x, y in 0..1, depth) <-> world (100 x, 100 y, -100 depth) on a 100 x 100 display.
int FakeScreenToWorld(int, const Vec3* s, Vec3* w) {
  *w = Vec3{s->x * 100, s->y * 100, -s->z * 100};
  return 0;
}
int FakeWorldToScreen(int, const Vec3* w, Vec3* s) {
  *s = Vec3{w->x / 100, w->y / 100, -w->z / 100};
  return 0;
}
int FakeScreenSize(int* w, int* h) {
  *w = *h = 100;
  return 0;
}

// Uses the fake services above, so screen and world differ only by a factor of 100 with the depth
// negated. Unlike HitTest it can hold many models at once, each with its own resources.
class PickTest : public objfix::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    ASSERT_EQ(0, ObjCreateRoots());
    ObjRenderServices* svc = ObjGetRenderServices();
    svc->screenToWorld = FakeScreenToWorld;
    svc->worldToScreen = FakeWorldToScreen;
    svc->screenSize = FakeScreenSize;
    memset(&disp5_, 0, sizeof disp5_);
    disp5_.lnk.sub = RESSUB_DISP5;
    ObjSkelJointCacheClear();
  }
  // Resources keep pointers into these two containers. Both are deques, because push_back on a
  // deque leaves existing elements where they are; a vector could move the ResNodes that objects
  // already refer to.
  ResNode* Res(int sub, std::vector<uint8_t> bytes) {
    bytes_.push_back(std::move(bytes));
    res_.push_back(ResNode{});
    ResNode& r = res_.back();
    r.lnk.sub = static_cast<uint16_t>(sub);
    r.data = bytes_.back().data();
    r.dataSize = bytes_.back().size();
    return &r;
  }
  Obj* Disp(const char* name, int kind, Obj* parent = nullptr, Vec3 at = {0, 0, 0}) {
    Obj* obj = Make(OBJSUB_DISPRES, parent, sizeof(ObjDispRes), 1);
    ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
    StrCopyN(d->name, name, OBJ_NAME_SIZE);
    d->kind = static_cast<uint8_t>(kind);
    d->res = &disp5_;
    // The position is set twice: as the centre of the drawn bounds, and as the matrix of a motion
    // child. The display resource disp5_ is shared by every object made here.
    d->draw.boundCentre = at;
    Obj* v = nullptr;
    ObjCreateUnlinked(&v, OBJSUB_VEL, sizeof(ObjVel));
    reinterpret_cast<ObjVel*>(v)->motion.matrix = Translate(at.x, at.y, at.z);
    ObjAppendChild(obj, v);
    return obj;
  }
  ObjSkelRes* Skel(Obj* owner, const std::vector<std::string>& names,
                   const std::vector<int>& parents = {}) {
    Obj* s = nullptr;
    const size_t n = names.size();
    // Reserves room for 2 * n matrices behind the struct, the first n for the joints and the rest
    // for the skin. Five joints need ten. The matrices thus live and die with the object and need
    // no fixture buffers.
    ObjCreateUnlinked(&s, OBJSUB_SKELRES, sizeof(ObjSkelRes) + 2 * n * sizeof(Mat34));
    ObjSkelRes* skel = reinterpret_cast<ObjSkelRes*>(s);
    skel->res = Res(RESSUB_SKEL, testenv::SkelPayload(names, parents));
    skel->jointCount = static_cast<uint32_t>(n);
    skel->joints = reinterpret_cast<Mat34*>(skel + 1);
    skel->skin = skel->joints + n;
    for (size_t j = 0; j < n; ++j) skel->joints[j] = skel->skin[j] = Translate(0, 0, 0);
    ObjAppendChild(owner, s);
    return skel;
  }
  Obj* Col(Obj* owner, std::vector<uint8_t> payload) {
    Obj* col = nullptr;
    ObjColResCreate(&col, Res(RESSUB_COL, std::move(payload)));
    ObjAppendChild(owner, col);
    return col;
  }
  // A kind-0 model at (50, 50, z) with a hit box facing the screen.
  Obj* Target(float z) {
    Obj* m = Disp("target", 0, nullptr, {50, 50, z});
    Skel(m, {"root"});
    Col(m, ColPayload(kColKindHitBoxes, {{0, 1, {0, 0, 0}, 2, {Facing(0)}}}));
    return m;
  }
  ResNode disp5_;
  std::deque<std::vector<uint8_t>> bytes_;
  std::deque<ResNode> res_;
};

TEST_F(PickTest, RayHitsIncludeTheEdgesAndFollowTheSkin) {
  Obj* m = Make(OBJSUB_GROUP, nullptr, 0, 1);
  ObjSkelRes* skel = Skel(m, {"root", "arm"});
  Obj* col = Col(m, ColPayload(kColKindHitBoxes, {{1, 1, {0, 0, 0}, 2, {Facing(0)}}}));
  // The pose lifts the triangle to z = 4 and the world matrix moves it to x = 10, which is why
  // hits are expected at z = 4 and the ray at x = 12 passes beside it.
  skel->skin[1] = Translate(0, 0, 4);
  const Mat34 world = Translate(10, 0, 0);
  struct Case {
    Vec3 origin, dir;
    int hit;
  } cases[] = {
      {{10, 0, 0}, {0, 0, 1}, 1},    // behind the triangle: the line counts either way
      {{10, -1, 9}, {0, 0, -1}, 1},  // on the lower edge
      {{12, 0, 9}, {0, 0, -1}, 0},   // beside it
      {{10, 0, 9}, {1, 0, 0}, 0},    // parallel
  };
  for (const Case& k : cases) {
    Vec3 h{};
    EXPECT_EQ(k.hit, ObjColResRayHit(&skel->obj, col, &k.dir, &k.origin, &h, &world));
    if (k.hit) {
      EXPECT_NEAR(4.0f, h.z, 1e-5f);
    }
  }
  const Vec3 d{0, 0, -1}, o{10, 0, 9};
  // The display group is passed where a collision object belongs; the answer is a miss, and the
  // hit point may be null.
  EXPECT_EQ(0, ObjColResRayHit(&skel->obj, m, &d, &o, nullptr, &world));  // no collision object
}

TEST_F(PickTest, ThePickByRayKeepsTheNearestOfManyHits) {
  // O lies at depth 195 along the ray through pixel (50, 50): the hit nearest to it wins, the
  // 47th of 50.
  std::vector<Obj*> targets;
  // The target at z = -190 is 5 away from depth 195. The others end at -147, which is 48 away, so
  // the winner is neither the first nor the last one tested.
  for (int i = 0; i < 50; ++i) targets.push_back(Target(i == 46 ? -190.0f : -3.0f * i));
  uint32_t id = 0;
  ASSERT_EQ(0, ObjPickByRay(50, 50, &id));
  EXPECT_EQ(targets[46]->oid, id);
  // A display group's part hit nearer still answers the group's owner.
  Obj* owner = Disp("owner", 1, nullptr, {50, 50, -193});
  Skel(owner, {"root"});
  Obj* parts = Make(OBJSUB_GROUP, owner);
  Obj* part = Disp("part", 0, parts);
  reinterpret_cast<ObjDispRes*>(part)->flags |= DISPRES_GROUP_MEMBER;
  Col(part, ColPayload(kColKindHitBoxes, {{0, 1, {0, 0, 0}, 2, {Facing(0)}}}));
  ASSERT_EQ(0, ObjPickByRay(50, 50, &id));
  EXPECT_EQ(owner->oid, id);
  // Pixel (5, 5) maps to world (5, 5), far from the targets around (50, 50). A missing conversion
  // service below gives the same failure code.
  EXPECT_EQ(-1, ObjPickByRay(5, 5, &id));  // nothing there
  ObjGetRenderServices()->screenToWorld = nullptr;
  EXPECT_EQ(-1, ObjPickByRay(50, 50, &id));
}

TEST_F(PickTest, ScreenPicksAndNearbyIdsNameDisplayGroupOwners) {
  auto group = [this](const char* name, Vec3 at) {
    Obj* owner = Disp(name, 1, nullptr, at);
    Obj* parts = Make(OBJSUB_GROUP, owner);
    for (int i = 0; i < 2; ++i) {
      Obj* p = Disp("part", 0, parts, at);
      reinterpret_cast<ObjDispRes*>(p)->flags |= DISPRES_GROUP_MEMBER;
    }
    return owner;
  };
  Obj* a = group("a", {20, 20, -10});
  Obj* b = group("b", {60, 60, -10});
  group("off screen", {150, 60, -10});
  Obj* lone = Disp("lone", 0, nullptr, {21, 20, -10});
  uint32_t id = 0;
  // The lone object is nearer to the pixel, about 6.4 against 7.1, but it is not a display group
  // and so does not win.
  ASSERT_EQ(0, ObjPickByScreen(25, 25, &id));
  EXPECT_EQ(a->oid, id);
  // The group at x = 150 is only 10 pixels away but outside the 100 pixel wide screen, so b is
  // picked from 80 pixels away.
  ASSERT_EQ(0, ObjPickByScreen(140, 60, &id));  // off screen is never picked
  EXPECT_EQ(b->oid, id);
  List near;
  ListInit(&near);
  const Vec3 at{20, 20, -10};
  EXPECT_EQ(0, ObjCollectIdsNear(&at, 2.0f, &near));
  std::vector<uint32_t> ids;
  for (ListNode* n = near.head; n; n = n->next) {
    ids.push_back(static_cast<ObjIdDistance*>(n->data)->id);
  }
  // Both parts of a lie at the same point as their owner, yet the owner's id appears once and the
  // part ids not at all. The lone object, 1 unit away, is listed under its own id.
  EXPECT_EQ(std::vector<uint32_t>({a->oid, lone->oid}), ids);
  ListClear(&near);
}

TEST_F(PickTest, PartsBelowAJointAndAPartsJointTransform) {
  Obj* model = Disp("model", 1, nullptr, {0, 0, 0});
  // The parent indices form the chain root, spine, arm, hand, with leg as a second child of root.
  // Below "arm", with the joint itself included, lie arm and hand but neither spine nor leg.
  ObjSkelRes* skel = Skel(model, {"root", "spine", "arm", "hand", "leg"}, {-1, 0, 1, 2, 0});
  skel->skin[3] = Translate(1, 2, 3);
  Obj* parts = Make(OBJSUB_GROUP, model);
  std::vector<Obj*> made;
  for (const char* joint : {"spine", "arm", "hand", "leg"}) {
    Obj* p = Disp(joint, 0, parts);
    Col(p, ColPayload(kColKindHitBoxes, {{0, 1, {0, 0, 0}, 1, {Facing(0)}}}, nullptr, {joint}));
    made.push_back(p);
  }
  List below;
  ListInit(&below);
  EXPECT_EQ(2, ObjCollectPartsBelowJoint(model, "arm", &below));
  std::vector<uint32_t> ids;
  for (ListNode* n = below.head; n; n = n->next) ids.push_back(*static_cast<uint32_t*>(n->data));
  EXPECT_EQ(std::vector<uint32_t>({made[1]->oid, made[2]->oid}), ids);
  ListClear(&below);
  Vec3 pos;
  ASSERT_EQ(0, ObjPartJointTransform(model, "hand", nullptr, &pos, nullptr, nullptr));
  EXPECT_NEAR(3.0f, pos.z, 1e-5f);
  EXPECT_EQ(-1, ObjPartJointTransform(model, "tail", nullptr, &pos, nullptr, nullptr));
  // The group holding the parts is not a display object, so the lookup fails even though a part
  // for "hand" lies directly below it.
  EXPECT_EQ(-1, ObjPartJointTransform(parts, "hand", nullptr, &pos, nullptr, nullptr));
}

TEST_F(PickTest, MeshTexturesGunAimAndPointProbes) {
  // A code-written square of two triangles from (0, 0) to (10, 10), texture 42.
  float vertices[4 * 5] = {0, 0, 0, 0, 0, 10, 0, 0, 1, 0, 10, 10, 0, 1, 1, 0, 10, 0, 0, 1};
  uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
  DispMesh mesh{};
  mesh.vertices = vertices;
  mesh.indices = indices;
  mesh.vertexCount = 4;
  mesh.indexCount = 6;
  mesh.triangleCount = 2;
  mesh.stride = DISPMESH_STRIDE;
  mesh.positionComponents = 3;
  mesh.texture = 42;
  // With this flag set, the resource's data pointer is read as a DispMesh.
  disp5_.rflags = RES_RFLAG_MESH;
  disp5_.data = &mesh;
  Obj* quad = Disp("quad", 0);
  reinterpret_cast<ObjDispRes*>(quad)->flags |= DISPRES_HIT_MESH;
  EXPECT_EQ(42, ObjDispResDefaultTex(quad));
  EXPECT_EQ(42, ObjDispResTexByName("qu*"));
  EXPECT_EQ(-1, ObjDispResTexByName("nothing"));

  // Adding one stride selects the axes that belong to player 1, the player number passed to
  // ObjHitTestGunAim below.
  InputAxis* x = InputGetAxis(INPUT_AIM_X + INPUT_PLAYER_STRIDE);
  InputAxis* y = InputGetAxis(INPUT_AIM_Y + INPUT_PLAYER_STRIDE);
  InputAxis* third = InputGetAxis(INPUT_AIM_X + INPUT_PLAYER_STRIDE + 2);
  ASSERT_TRUE(x && y && third);
  x->value = 0.03f;  // world (3, 4)
  y->value = 0.04f;
  third->value = 6;
  // World (3, 4) lies in the square. The answer is 7 with the third axis at 6, while 0 stands for
  // a miss, as at world x = 50 or for player 2, whose axes were not set.
  EXPECT_EQ(7, ObjHitTestGunAim(quad, 1, 0));
  x->value = 0.5f;
  EXPECT_EQ(0, ObjHitTestGunAim(quad, 1, 0));
  EXPECT_EQ(0, ObjHitTestGunAim(quad, 2, 0));
  *x = InputAxis{};
  *y = InputAxis{};
  *third = InputAxis{};

  Obj* probe = nullptr;
  ObjColActCreate(&probe, 0, 0, OBJCOLACT_POINT, 0, nullptr, 0, 0, 0, 0);
  ObjColAct* a = reinterpret_cast<ObjColAct*>(probe);
  // Point (2, 1) is strictly inside the first triangle, below the diagonal. Point probes are
  // tested by their position, so no sweep update is needed.
  a->position = Vec3{2, 1, 0};
  EXPECT_EQ(0, ObjDispResCollide(quad, nullptr, nullptr));
  EXPECT_EQ(OBJHIT_POINT, a->pending[0].kind);
  EXPECT_EQ(12u, a->flags & 0xF);
  EXPECT_EQ(quad, a->pending[0].object);
  ObjColActBeginFrame();
  a->position = Vec3{5, 5, 0};  // on the shared diagonal: no triangle holds it strictly
  ObjDispResCollide(quad, nullptr, nullptr);
  EXPECT_EQ(nullptr, a->pending[0].object);
  // The mesh is a local of this test, while disp5_ and the objects using it last until teardown;
  // the pointer must not outlive the mesh.
  disp5_.data = nullptr;
}

}  // namespace hitfix
