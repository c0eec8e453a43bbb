// Effect-group emitters over a collision mesh with a seeded generator: how many they count and
// spawn per update, the facing test, the turn of a spawned effect, their end; random mesh
// points; the emission mesh of an effect group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/random.h"
#include "objects/dispres.h"
#include "objects/fxemitter.h"
#include "objects/objattach.h"
#include "objects/objfx.h"
#include "objects/objmodel.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "tests/support/res_fixture.h"

namespace {

int FindAny(const char*, void**) { return 0; }

// Triangles of the mesh: one facing up (+y) with area 0.5 at y = 0, one facing down at y = 5.
const std::vector<float> kUp = {0, 0, 0, 0, 0, 1, 1, 0, 0};
const std::vector<float> kDown = {0, 5, 0, 1, 5, 0, 0, 5, 1};

class Emitters : public resfix::ResTest {
 protected:
  void SetUp() override {
    resfix::ResTest::SetUp();
    *ObjFxGetServices() = ObjFxServices{};
    ObjFxGetServices()->find = FindAny;
    RandSeed(1234);
    owner_ = Folder("owner");
  }
  void TearDown() override {
    *ObjFxGetServices() = ObjFxServices{};
    resfix::ResTest::TearDown();
  }
  Obj* Emitter(Obj* mesh, float interval, uint32_t flags, int burst, int maxCount,
               float minDot = -1, Vec3 direction = {0, 1, 0}, int delay = 0) {
    Obj* em = nullptr;
    EXPECT_EQ(0,
              ObjFxGroupEmitterCreate(&em, "spark", 0, 0, interval, ObjChildList(owner_), flags));
    EXPECT_EQ(0, ObjFxGroupEmitterSetup(em, mesh->oid, burst, maxCount, &direction, minDot, delay));
    return em;
  }
  static ObjFxGroupEmitter* E(Obj* em) { return reinterpret_cast<ObjFxGroupEmitter*>(em); }
  // The live effect groups under the emitter.
  static std::vector<Obj*> Live(Obj* em) {
    std::vector<Obj*> out;
    for (Obj* o = ObjFirstChild(em); o; o = ObjNextSibling(o)) {
      if (o->lnk.sub == OBJSUB_FXGROUP && !(o->lnk.flags & OBJ_FLAG_DEAD)) out.push_back(o);
    }
    return out;
  }
  Obj* owner_ = nullptr;
};

TEST_F(Emitters, CountAndSpawnPerUpdate) {
  Obj* mesh = MeshObject(kUp);
  struct Case {
    const char* what;
    float interval;
    uint32_t flags;
    int burst, maxCount;
    float elapsed;
    uint32_t counted;
    size_t spawned;
  } cases[] = {
      {"continuous, interval 100, burst 2", 100, FXEMIT_CONTINUOUS, 2, 0, 500, 5, 2},
      {"limited, interval 100", 100, 0, 2, 3, 500, 3, 3},
      {"unlimited, interval 100", 100, 0, 2, 0, 500, 5, 5},
      {"interval 0, continuous", 0, FXEMIT_CONTINUOUS, 4, 0, 16, 4, 4},
      {"interval 0, maxCount 3", 0, 0, 0, 3, 16, 3, 3},
      {"interval 0, neither: its burst", 0, 0, 4, 0, 16, 4, 4},
      {"interval 0, neither, burst 0: one", 0, 0, 0, 0, 16, 1, 1},
  };
  for (const Case& c : cases) {
    Obj* em = Emitter(mesh, c.interval, c.flags, c.burst, c.maxCount);
    ASSERT_EQ(0, ObjFxGroupEmitterUpdate(em, c.elapsed)) << c.what;
    EXPECT_EQ(c.counted, E(em)->count) << c.what;
    EXPECT_EQ(c.spawned, Live(em).size()) << c.what;
    EXPECT_EQ(static_cast<int>(c.spawned), E(em)->spawned.count) << c.what;
    ObjKill(em);
    ObjFreeKilled();
  }
}

TEST_F(Emitters, LimitedEmitterEndsWhenItsEffectsAreGone) {
  Obj* em = Emitter(MeshObject(kUp), 0, 0, 0, 3);
  ASSERT_EQ(0, ObjFxGroupEmitterUpdate(em, 16));
  const std::vector<Obj*> spawned = Live(em);
  ASSERT_EQ(3u, spawned.size());
  ASSERT_EQ(0, ObjFxGroupEmitterUpdate(em, 16));
  EXPECT_EQ(3u, Live(em).size());  // no more
  EXPECT_FALSE(em->lnk.flags & OBJ_FLAG_DEAD);
  for (Obj* o : spawned) ObjKill(o);
  ObjFreeKilled();
  ASSERT_EQ(0, ObjFxGroupEmitterUpdate(em, 16));  // forgets the gone ones
  ASSERT_EQ(0, ObjFxGroupEmitterUpdate(em, 16));
  EXPECT_TRUE(em->lnk.flags & OBJ_FLAG_DEAD);
}

TEST_F(Emitters, StartDelayHoldsTheChannel) {
  Obj* em = Emitter(MeshObject(kUp), 0, FXEMIT_CONTINUOUS, 1, 0, -1, {0, 1, 0}, 20);
  ObjVel* v = reinterpret_cast<ObjVel*>(ObjFindChildVel(em));
  ASSERT_NE(nullptr, v);
  EXPECT_TRUE(v->flags & OBJVEL_FROZEN);
  ASSERT_EQ(0, ObjFxGroupEmitterUpdate(em, 10));
  EXPECT_TRUE(v->flags & OBJVEL_FROZEN);
  EXPECT_TRUE(Live(em).empty());
  ASSERT_EQ(0, ObjFxGroupEmitterUpdate(em, 10));  // runs out exactly
  EXPECT_FALSE(v->flags & OBJVEL_FROZEN);
  ASSERT_EQ(0, ObjFxGroupEmitterUpdate(em, 10));
  EXPECT_EQ(1u, Live(em).size());
}

// A cone of 45 degrees (minDot 0.5) kills what lands on a triangle facing away; 0 degrees
// (-1) and 90 degrees (0) accept every triangle.
TEST_F(Emitters, FacingTestKillsSpawnsOnTrianglesFacingAway) {
  Obj* mesh = MeshObject(kDown);
  for (float minDot : {0.5f, 0.0f, -1.0f}) {
    Obj* em = Emitter(mesh, 0, FXEMIT_CONTINUOUS, 3, 0, minDot, {0, 1, 0});
    ASSERT_EQ(0, ObjFxGroupEmitterUpdate(em, 16));
    EXPECT_EQ(3u, E(em)->count);
    EXPECT_EQ(minDot > 0 ? 0u : 3u, Live(em).size()) << minDot;
    ObjKill(em);
    ObjFreeKilled();
  }
}

// A spawned effect stands on the mesh, its up axis turned onto the triangle's normal; a normal
// of (0, -1, 0) is a half turn about x, not a point reflection.
TEST_F(Emitters, SpawnedEffectsTurnOntoTheNormal) {
  struct Case {
    const std::vector<float>* tri;
    float y;
    Mat3 want;
  } cases[] = {
      {&kUp, 0, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}},
      {&kDown, 5, {{1, 0, 0, 0, -1, 0, 0, 0, -1}}},
  };
  for (const Case& c : cases) {
    Obj* em = Emitter(MeshObject(*c.tri), 0, FXEMIT_CONTINUOUS, 1, 0);
    ASSERT_EQ(0, ObjFxGroupEmitterUpdate(em, 16));
    const std::vector<Obj*> live = Live(em);
    ASSERT_EQ(1u, live.size());
    ObjVel* v = reinterpret_cast<ObjVel*>(ObjFindChildVel(live[0]));
    ASSERT_NE(nullptr, v);
    EXPECT_FLOAT_EQ(c.y, v->position.y);
    EXPECT_GE(v->position.x, 0);
    EXPECT_GE(v->position.z, 0);
    EXPECT_LE(v->position.x + v->position.z, 1.0f + 1e-5f);
    ObjVelBuildMatrix(v);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(c.want.m[i], v->motion.matrix.rot.m[i], 1e-5) << i;
    ObjKill(em);
    ObjFreeKilled();
  }
}

// The attachment that follows the mesh is the spawned effect's last child: it acts first, inside
// the "base" channel's turn onto the triangle (a half turn about x for a triangle facing down), so
// the mesh's offset comes out turned: the effect stands at 7 - 7 in z, not at 7 + 7.
TEST_F(Emitters, TheAttachmentToTheMeshIsTheEffectsLastChild) {
  Obj* mesh = MeshObject(kDown);
  ObjTransform* t =
      reinterpret_cast<ObjTransform*>(Make(OBJSUB_TRANSFORM, mesh, sizeof(ObjTransform)));
  Mat34 m;
  const Vec3 z7 = {0, 0, 7};
  Mat34Compose(&m, nullptr, &z7, nullptr);
  ObjTransformSet(&t->obj, &m);
  Obj* em = nullptr;
  ASSERT_EQ(
      0, ObjFxGroupEmitterCreate(&em, "spark", 1, 0, 0, ObjChildList(owner_), FXEMIT_CONTINUOUS));
  const Vec3 up = {0, 1, 0};
  ASSERT_EQ(0, ObjFxGroupEmitterSetup(em, mesh->oid, 1, 0, &up, -1, 0));
  ASSERT_EQ(0, ObjFxGroupEmitterUpdate(em, 16));
  const std::vector<Obj*> live = Live(em);
  ASSERT_EQ(1u, live.size());
  Obj* att = ObjFindChildBySub(live[0], OBJSUB_ATTACHMENT);
  ASSERT_NE(nullptr, att);
  EXPECT_EQ(nullptr, ObjNextSibling(att)) << "the last child";
  EXPECT_STREQ("attach", reinterpret_cast<ObjAttachment*>(att)->name);
  EXPECT_EQ(mesh->oid, ObjAttachmentTargetId(att));
  ASSERT_EQ(0, ObjAttachmentUpdate(att));
  ObjVel* base = reinterpret_cast<ObjVel*>(ObjFindChildVel(live[0]));
  ASSERT_NE(nullptr, base);
  ObjVelBuildMatrix(base);
  Vec3 at;
  ObjGetWorldTransform(OBJ_MOTION_WORLD, live[0], nullptr, &at, nullptr, nullptr);
  EXPECT_NEAR(base->position.x, at.x, 1e-5f);
  EXPECT_NEAR(5.0f, at.y, 1e-5f);
  EXPECT_NEAR(base->position.z - 7.0f, at.z, 1e-5f);
}

TEST_F(Emitters, RandomPointsLieOnTheMesh) {
  std::vector<float> tris = kUp;
  tris.insert(tris.end(), {0, 0, 0, 0, 0, 10, 10, 0, 0});  // area 50: drawn most often
  Obj* mesh = MeshObject(tris);
  int far = 0;
  for (int i = 0; i < 200; i++) {
    Vec3 p, n;
    int32_t joint = 7;
    ASSERT_EQ(0, ObjColResRandomPoint(mesh, nullptr, nullptr, &p, &n, &joint, nullptr, -1));
    EXPECT_FLOAT_EQ(0, p.y);
    EXPECT_LE(p.x + p.z, 10.0f + 1e-4f);
    EXPECT_NEAR(1, n.y, 1e-5);
    EXPECT_EQ(0, joint);  // its one group
    if (p.x + p.z > 1) far++;
  }
  EXPECT_GT(far, 150);
  Vec3 p;
  EXPECT_EQ(-1, ObjColResRandomPoint(nullptr, nullptr, nullptr, &p, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(-1,
            ObjColResRandomPoint(mesh, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
  Obj* empty = MeshObject({});
  EXPECT_EQ(-3, ObjColResRandomPoint(empty, nullptr, nullptr, &p, nullptr, nullptr, nullptr, 0));
  // Hit boxes need a skeleton.
  packwrite::ColGroup g;
  g.name = "box";
  g.triangles = kUp;
  Obj* boxes = nullptr;
  ObjColResCreate(&boxes, MakeRes(RESSUB_COL, "boxes",
                                  packwrite::CollisionPayload(COL_PAYLOAD_HITBOXES, {g}, "b")));
  IListAppend(ObjGetMainRoot(), &boxes->lnk);
  ObjColResBuildTris(boxes);
  EXPECT_EQ(-1, ObjColResRandomPoint(boxes, nullptr, nullptr, &p, nullptr, nullptr, nullptr, 0));
}

// A display object's points come out in its world (here scaled by 2 and raised by 3): hit-box
// triangles through the skinning matrix of the joint their group record names first (joint 1,
// a quarter turn about x and 10 along x), mesh triangles through the world alone, each with the
// index of its group as its joint.
TEST_F(Emitters, RandomPointsFollowTheSkinAndTheWorldOfTheirObject) {
  const Mat34 world = {{0, 3, 0}, {{2, 0, 0, 0, 2, 0, 0, 0, 2}}};
  auto model = [&](int kind, const std::vector<packwrite::ColGroup>& groups) {
    Obj* disp = Make(OBJSUB_DISPRES, nullptr, sizeof(ObjDispRes));
    Obj* col = nullptr;
    ObjColResCreate(&col, MakeRes(RESSUB_COL, kind == COL_PAYLOAD_HITBOXES ? "boxes" : "mesh",
                                  packwrite::CollisionPayload(kind, groups, "c")));
    EXPECT_NE(nullptr, col);
    if (col) ObjAppendChild(disp, col);
    ObjColResBuildTris(col);
    ObjTransformSet(Make(OBJSUB_TRANSFORM, disp, sizeof(ObjTransform)), &world);
    return disp;
  };

  packwrite::ColGroup box;
  box.name = "box";
  box.joint = 1;
  box.triangles = kUp;
  Obj* skinned = model(COL_PAYLOAD_HITBOXES, {box});
  Obj* s = nullptr;
  ObjCreateUnlinked(&s, OBJSUB_SKELRES, sizeof(ObjSkelRes) + 2 * 2 * sizeof(Mat34));
  ASSERT_NE(nullptr, s);
  ObjSkelRes* skel = reinterpret_cast<ObjSkelRes*>(s);
  skel->jointCount = 2;
  skel->joints = reinterpret_cast<Mat34*>(skel + 1);
  skel->skin = skel->joints + 2;
  skel->joints[0] = skel->joints[1] = skel->skin[0] = {{0, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  skel->skin[1] = {{10, 0, 0}, {{1, 0, 0, 0, 0, 1, 0, -1, 0}}};
  ObjAppendChild(skinned, s);
  Obj* em = Emitter(skinned, 0, 0, 1, 1);
  for (int i = 0; i < 50; i++) {
    Vec3 p, n;
    int32_t joint = -1;
    ASSERT_EQ(0, ObjFxEmitterPoint(em, &p, &n, &joint));
    EXPECT_EQ(1, joint);
    // (x, 0, z) of the triangle: (x + 10, -z, 0) on the joint, (2x + 20, 3 - 2z, 0) in the world.
    EXPECT_NEAR(0, p.z, 1e-4);
    const float x = (p.x - 20) / 2, z = (3 - p.y) / 2;
    EXPECT_GE(x, -1e-4f);
    EXPECT_GE(z, -1e-4f);
    EXPECT_LE(x + z, 1 + 1e-4f);
    EXPECT_NEAR(1, n.z, 1e-5);  // the up normal, turned with the joint
  }

  packwrite::ColGroup low, high;
  low.name = "low";
  low.joint = 7;  // not read for a mesh
  low.triangles = kUp;
  high.name = "high";
  high.triangles = kDown;
  Obj* plain = model(COL_PAYLOAD_MESH, {low, high});
  em = Emitter(plain, 0, 0, 1, 1);
  int seen[2] = {0, 0};
  for (int i = 0; i < 50; i++) {
    Vec3 p, n;
    int32_t joint = -1;
    ASSERT_EQ(0, ObjFxEmitterPoint(em, &p, &n, &joint));
    ASSERT_TRUE(joint == 0 || joint == 1) << joint;
    seen[joint]++;
    EXPECT_NEAR(joint == 0 ? 3 : 13, p.y, 1e-4);
    EXPECT_NEAR(joint == 0 ? 1 : -1, n.y, 1e-5);
    EXPECT_GE(p.x, -1e-4f);
    EXPECT_GE(p.z, -1e-4f);
    EXPECT_LE(p.x + p.z, 2 + 1e-4f);
  }
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
}

TEST_F(Emitters, EmitMeshAttachesTheGroupToTheObject) {
  Obj* mesh = MeshObject(kUp);
  Obj* group = nullptr;
  ASSERT_EQ(0, ObjCreateFxGroupBase("fx", ObjChildList(owner_), &group));
  ASSERT_EQ(0, ObjFxGroupSetEmitMesh(group, mesh->oid));
  EXPECT_EQ(mesh->oid, reinterpret_cast<ObjFxGroup*>(group)->emitMeshId);
  Obj* first = ObjFirstChild(group);
  ASSERT_TRUE(first && first->lnk.sub == OBJSUB_ATTACHMENT);
  EXPECT_STREQ("fxg_mesh", reinterpret_cast<ObjAttachment*>(first)->name);
  EXPECT_EQ(mesh->oid, ObjAttachmentTargetId(first));
  Obj* offset = ObjFindChildVel(first);
  ASSERT_NE(nullptr, offset);
  EXPECT_STREQ("offset", reinterpret_cast<ObjVel*>(offset)->name);
  EXPECT_EQ(-1, ObjFxGroupSetEmitMesh(owner_, mesh->oid));
  EXPECT_EQ(-1, ObjFxGroupEmitterCreate(nullptr, "x", 0, 0, 0, nullptr, 0));
  EXPECT_NE(nullptr, ObjGetSubtypeOps(OBJSUB_FXGROUPEMITTER)->step);
}

}  // namespace
