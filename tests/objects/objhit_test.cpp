// Hit tests: sweeps, hit boxes of a posed skeleton, collision meshes, hit records, and payloads
// that end too early.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "objects/dispres.h"
#include "objects/objcolact.h"
#include "objects/objhit.h"
#include "objects/objmodel.h"
#include "objects/res.h"
#include "objects/respack_layout.h"
#include "tests/support/mutation.h"
#include "tests/support/objects_fixture.h"
#include "tests/support/testenv.h"

using namespace packfmt;

namespace hitfix {

struct Tri {
  Vec3 a, b, c;
};
struct Box {
  uint16_t joint, id;
  Vec3 centre;
  float radius;
  std::vector<Tri> tris;
};

void PutVec(std::vector<uint8_t>& b, size_t at, const Vec3& v) {
  PutF32(&b[at], v.x);
  PutF32(&b[at + 4], v.y);
  PutF32(&b[at + 8], v.z);
}

// A collision payload of kind 2 (hit boxes) or 3 (mesh), unplaced unless placement is given
// (rotation, position, scale).
std::vector<uint8_t> ColPayload(int kind, const std::vector<Box>& boxes,
                                const Vec3* placement = nullptr) {
  const size_t head = placement ? kColPlacedSize : kColSize;
  const size_t groups = head;
  const size_t tris = groups + (boxes.size() + 1) * kColGroupSize;
  std::vector<uint8_t> b(tris, 0);
  b[kColFlags] = placement ? kColPlaced : 0;
  b[kColKind] = static_cast<uint8_t>(kind);
  PutU16(&b[kColCount], static_cast<uint16_t>(boxes.size()));
  PutU32(&b[kColGroups], static_cast<uint32_t>(groups - kColGroups));
  PutU32(&b[kColTriangles], static_cast<uint32_t>(tris - kColTriangles));
  if (placement) {
    PutVec(b, kColRotation, placement[0]);
    PutVec(b, kColPosition, placement[1]);
    PutVec(b, kColScale, placement[2]);
  }
  for (size_t i = 0; i < boxes.size(); ++i) {
    const size_t g = groups + i * kColGroupSize;
    snprintf(reinterpret_cast<char*>(&b[g]), 64, "box%zu", i);
    PutU16(&b[g + kColGroupJoint], boxes[i].joint);
    PutU16(&b[g + kColGroupId], boxes[i].id);
    PutVec(b, g + kColGroupCentre, boxes[i].centre);
    PutF32(&b[g + kColGroupRadius], boxes[i].radius);
    PutU32(&b[g + kColGroupTriangles], static_cast<uint32_t>(b.size() - tris));
    for (const Tri& t : boxes[i].tris) {
      const size_t at = b.size();
      if (kind == kColKindHitBoxes) {
        b.resize(at + kColHitTriangleSize);
        PutVec(b, at, t.a);
        PutVec(b, at + 12, t.b);
        PutVec(b, at + 24, t.c);
      } else {
        b.resize(at + kColMeshRecordSize, 0);
        PutVec(b, at + kColMeshCorner, t.a);
        PutVec(b, at + kColMeshCorner + kColMeshCornerStride, t.b);
        PutVec(b, at + kColMeshCorner + 2 * kColMeshCornerStride, t.c);
      }
    }
    const size_t end = b.size();
    if (kind == kColKindHitBoxes) {
      b.resize(end + 4);
      PutU32(&b[end], kColHitEnd);
    } else {
      b.push_back(kColMeshEnd);
    }
  }
  return b;
}

// A triangle around (0, 0, z) in a plane of constant z.
Tri Facing(float z, float size = 1.0f) {
  return Tri{{-size, -size, z}, {size, -size, z}, {0, size, z}};
}

Mat34 Translate(float x, float y, float z) {
  Mat34 m;
  const Vec3 p{x, y, z};
  Mat34Compose(&m, nullptr, &p, nullptr);
  return m;
}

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
    bytes_ = payload;
    res_.data = bytes_.data();
    res_.dataSize = bytes_.size();
    ObjCreate(&disp_, OBJSUB_DISPRES, sizeof(ObjDispRes), 1);
    reinterpret_cast<ObjDispRes*>(disp_)->flags = flags;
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
    ObjAppendChild(disp_, col_);
    ObjColResBuildTris(col_);
    return disp_;
  }
  ObjColAct* Actor(Vec3 from, Vec3 to, float radius = 0, uint32_t flags = 0, uint32_t kinds = 0) {
    Obj* obj = nullptr;
    ObjColActCreate(&obj, 0, kinds, flags, 0, nullptr, 0, 0, 0, 0);
    ObjColAct* a = reinterpret_cast<ObjColAct*>(obj);
    a->prevPosition = from;
    a->position = to;
    a->radius = radius;
    ObjColActUpdateSweep(obj);  // first frame: keeps the positions, sets the direction
    return a;
  }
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
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST_F(HitTest, SweepsKeepTheCreatorsPositionsOnTheFirstFrameOnly) {
  ObjColAct* a = Actor({0, 0, 0}, {0, 0, 3});
  EXPECT_FLOAT_EQ(3.0f, a->length);
  EXPECT_FLOAT_EQ(1.0f, a->direction.z);
  a->firstFrame = 0;
  ObjColActUpdateSweep(&a->obj);  // no motion child: the world position is the origin
  EXPECT_FLOAT_EQ(3.0f, a->prevPosition.z);
  EXPECT_FLOAT_EQ(0.0f, a->position.z);
  EXPECT_FLOAT_EQ(-1.0f, a->direction.z);
  ObjColActUpdateSweep(&a->obj);  // standing still
  EXPECT_EQ(0.0f, a->length);
  EXPECT_EQ(0.0f, a->direction.x + a->direction.y + a->direction.z);
}

TEST_F(HitTest, PointEdgeDistanceTakesTheNearerEndBeyondAnEdge) {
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
    Model(ColPayload(kColKindHitBoxes, {{1, 77, {0, 0, 0}, 2, {Facing(0)}}}));
    skinMats_[1] = Translate(0, 0, 0);
    auto* c = reinterpret_cast<ObjColRes*>(col_);
    if (k.disabled) c->groupBytes[0] = 1;
    if (k.destruct) c->flags |= COLRES_DESTRUCT;
    ObjColAct* a = Actor(k.from, k.to, k.radius, k.flags, k.kinds);
    EXPECT_EQ(0, skelcol(disp_, &skel_->obj, col_, nullptr));
    ASSERT_EQ(k.hits, Used(a));
    if (k.hits) {
      const ObjHit& h = a->pending[0];
      EXPECT_EQ(OBJHIT_BOX, h.kind);
      EXPECT_EQ(9u, a->flags & 0xF);
      EXPECT_EQ(77u, h.id);
      EXPECT_EQ(1, h.joint);
      EXPECT_EQ(disp_, h.object);
      EXPECT_NEAR(k.point.x, h.point.x, 1e-5f);
      EXPECT_NEAR(k.point.y, h.point.y, 1e-5f);
      EXPECT_NEAR(k.point.z, h.point.z, 1e-5f);
      EXPECT_NEAR(k.point.y - 1.0f, h.jointPoint.y, 1e-5f);  // the joint sits one unit up
      EXPECT_NEAR(1.0f, fabsf(h.normal.z), 1e-5f);
    }
    ObjKill(disp_);
    ObjKill(&a->obj);
    ObjFreeKilled();
  }
}

TEST_F(HitTest, HitBoxesFollowThePoseAndThePlacement) {
  Model(ColPayload(kColKindHitBoxes, {{1, 5, {0, 0, 0}, 2, {Facing(0)}}}));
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
      const float z = static_cast<float>(nearFirst ? i : 10 - i);
      boxes.push_back({0, static_cast<uint16_t>(z), {0, 0, z}, 2, {Facing(z)}});
    }
    Model(ColPayload(kColKindHitBoxes, boxes), 1);
    ObjColAct* a = Actor({0, 0, -1}, {0, 0, 20});
    skelcol(disp_, &skel_->obj, col_, nullptr);
    ASSERT_EQ(10, Used(a));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(static_cast<uint32_t>(i), a->pending[i].id);
    ObjKill(disp_);
    ObjKill(&a->obj);
    ObjFreeKilled();
  }
}

TEST_F(HitTest, AHitBoxOnAMissingJointWarnsOncePerActorAndFrame) {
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
  const Vec3 place[3] = {{0, 0, 0}, {20, 0, 0}, {3, 3, 3}};
  Model(ColPayload(kColKindMesh, groups, place), 1, 0);
  ObjColAct* far = Actor({21, 0, -2}, {21, 0, 2});
  EXPECT_EQ(0, ObjColResUpdate(col_));
  EXPECT_EQ(1, Used(far));
  // Hidden by group: the step leaves it alone.
  ObjColActBeginFrame();
  reinterpret_cast<ObjColRes*>(col_)->flags |= COLRES_HIDDEN_BY_GROUP;
  ObjGetSubtypeOps(OBJSUB_COLRES)->step(col_, nullptr, -1);
  EXPECT_EQ(0, Used(far));
  reinterpret_cast<ObjColRes*>(col_)->flags &= ~COLRES_HIDDEN_BY_GROUP;
  ObjGetSubtypeOps(OBJSUB_COLRES)->step(col_, nullptr, -1);
  EXPECT_EQ(1, Used(far));
}

TEST_F(HitTest, WalksStopAtThePayloadsEndAndSayItOnce) {
  const std::vector<uint8_t> whole =
      ColPayload(kColKindHitBoxes,
                 {{0, 1, {0, 0, 0}, 2, {Facing(0), Facing(1)}}, {0, 2, {0, 0, 0}, 2, {Facing(2)}}});
  const size_t tris = kColSize + 3 * kColGroupSize;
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
    res_.dataSize = k.size;
    ObjColAct* a = Actor({0, 0, -1}, {0, 0, 5});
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
    const std::vector<uint8_t>& base = round % 2 ? mesh : boxes;
    const std::string damaged = mutate(std::string(base.begin(), base.end()));
    Model(std::vector<uint8_t>(damaged.begin(), damaged.end()), 2, 0x3);
    ObjColAct* a = Actor({0, 0, -1}, {0, 0, 5}, 0.5f);
    ObjDispResCollide(disp_, nullptr, nullptr);
    ObjColResUpdate(col_);
    EXPECT_LE(Used(a), 10);
    ObjKill(disp_);
    ObjKill(&a->obj);
    ObjFreeKilled();
  }
}

}  // namespace hitfix
