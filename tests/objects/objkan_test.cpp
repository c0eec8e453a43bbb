// Key animations: advance, end handling, marks, speed ramps, long runs, slaving, queued paths
// and the transform they give their parent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/frameclock.h"
#include "objects/dispsetup.h"
#include "objects/ground.h"
#include "objects/objkan.h"
#include "objects/objmodel.h"
#include "objects/respack_layout.h"
#include "objects/objupdate.h"
#include "objects/objxform.h"
#include "tests/support/res_fixture.h"

namespace {

class KanTest : public resfix::ResTest {
 protected:
  // A key animation under a folder, bound to a straight path of 1000 ms (keys at x 0, 1).
  ObjKeyAnim* Spline(uint32_t flags, bool loopPath = false) {
    parent_ = Folder("walker");
    Obj* obj = nullptr;
    EXPECT_EQ(0, ObjCreateSplineKan(&obj, ObjChildList(parent_)));
    ResNode* path = ResFind(nullptr, loopPath ? "loop" : "line", RESSUB_KAN, nullptr);
    if (!path) {
      path = MakeRes(RESSUB_KAN, loopPath ? "loop" : "line",
                     resfix::LinePath(2, 1000, loopPath, 1000));
    }
    EXPECT_EQ(1, ObjKanSetRes(obj, path));
    ObjKanAddFlags(obj, flags);
    return reinterpret_cast<ObjKeyAnim*>(obj);
  }
  Obj* parent_ = nullptr;
};

TEST_F(KanTest, EndOfAPathClampsWrapsAndKills) {
  struct Case {
    uint32_t flags;
    double to;
    float path;
    bool selfDead;
    bool parentDead;
  } cases[] = {
      {0, 2500, 1000, false, false},
      {OBJKAN_KILL_SELF, 2500, 1000, true, false},
      {OBJKAN_KILL_PARENT, 2500, 1000, true, true},
      {OBJKAN_LOOP, 2500, 500, false, false},
      {OBJKAN_LOOP | OBJKAN_KILL_SELF, 1000, 0, false, false},  // exactly one length wraps to 0
      {0, 400, 400, false, false},
  };
  for (const Case& c : cases) {
    ObjKeyAnim* k = Spline(c.flags);
    ASSERT_EQ(0, ObjKanAdvance(&k->obj, c.to, 0));
    EXPECT_FLOAT_EQ(c.path, k->pathPosition) << c.flags << " " << c.to;
    EXPECT_EQ(c.selfDead, (k->obj.lnk.flags & OBJ_FLAG_DEAD) != 0) << c.flags;
    EXPECT_EQ(c.parentDead, (parent_->lnk.flags & OBJ_FLAG_DEAD) != 0) << c.flags;
  }
}

TEST_F(KanTest, AMarkStopsTheAdvanceOnceExactly) {
  ObjKeyAnim* k = Spline(OBJKAN_STOP_AT_MARK);
  k->mark = 300;
  ObjKanAdvance(&k->obj, 250, 0);
  ObjKanAdvance(&k->obj, 100, 1);
  EXPECT_DOUBLE_EQ(300, k->position);
  EXPECT_EQ(0u, k->flags & OBJKAN_STOP_AT_MARK);
  ObjKanAdvance(&k->obj, 100, 1);
  EXPECT_DOUBLE_EQ(400, k->position);
  // The sample follows the path: 0.4 of the way from x 0 to x 1.
  EXPECT_FLOAT_EQ(0.4f, k->motion.matrix.pos.x);
}

TEST_F(KanTest, ASpeedRampAddsItsAcceleration) {
  ObjKeyAnim* k = Spline(0);
  ObjKanSetSpeed(&k->obj, 3, 1000);
  const float rate = k->speedRamp.rate;
  ObjKanAdvance(&k->obj, 16, 1);
  EXPECT_NEAR(16 * 1 + 0.5 * rate * 256, k->position, 1e-4);
}

TEST_F(KanTest, ALongRunKeepsAdvancing) {
  ObjKeyAnim* k = Spline(OBJKAN_LOOP);
  const double start = 6.0 * 24 * 3600 * 1000;  // six days of ms, past 2^29
  ObjKanAdvance(&k->obj, start, 0);
  const float before = k->pathPosition;
  ObjKanAdvance(&k->obj, 16, 1);
  EXPECT_DOUBLE_EQ(start + 16, k->position);
  EXPECT_NE(before, k->pathPosition);
}

TEST_F(KanTest, ZeroDurationKeysAndUnboundAnimationsStayFinite) {
  Obj* obj = nullptr;
  ObjCreateSplineKan(&obj, ObjGetMainRoot());
  ObjKeyAnim* k = reinterpret_cast<ObjKeyAnim*>(obj);
  ObjKanAddFlags(obj, OBJKAN_KILL_SELF);
  ObjKanAdvance(obj, 16, 1);  // no path: length 0, path position 0, not an end
  EXPECT_FLOAT_EQ(0, k->pathPosition);
  EXPECT_EQ(0, obj->lnk.flags & OBJ_FLAG_DEAD);
  EXPECT_FLOAT_EQ(1.0f, k->channels[0].scale.x);

  std::vector<packwrite::PathKey> keys(2);
  keys[1].position[0] = 5;
  keys[0].duration = 0;
  keys[1].duration = 10;
  ObjKanSetRes(obj, MakeRes(RESSUB_KAN, "zero", packwrite::KeyPathPayload(keys, false, 10)));
  ObjKanAdvance(obj, 0, 0);
  EXPECT_FLOAT_EQ(0.0f, k->channels[0].position.x);  // weight 0, not 0/0
  EXPECT_FALSE(std::isnan(k->motion.matrix.pos.x));
}

// Keys far shorter than the path: past the last key the first key is held, and so it is before
// the path's start (the weight stays within the key, whatever the rotations).
TEST_F(KanTest, KeysShorterThanThePathHoldTheFirstKey) {
  std::vector<packwrite::PathKey> keys(2);
  keys[0].duration = keys[1].duration = 1e-20f;
  keys[1].rotation[1] = 1e9f;
  keys[1].position[0] = 5;
  Obj* obj = nullptr;
  ObjCreateSplineKan(&obj, ObjGetMainRoot());
  ObjKeyAnim* k = reinterpret_cast<ObjKeyAnim*>(obj);
  ObjKanSetRes(obj, MakeRes(RESSUB_KAN, "short", packwrite::KeyPathPayload(keys, false, 1000)));
  for (double at : {500.0, -250.0}) {
    ASSERT_EQ(0, ObjKanAdvance(obj, at, 0));
    EXPECT_FLOAT_EQ(0, k->channels[0].rotation.y) << at;
    EXPECT_FLOAT_EQ(0, k->channels[0].position.x) << at;
  }
}

TEST_F(KanTest, SlavedAnimationsFollowTheirMaster) {
  ObjKeyAnim* master = Spline(0);
  ObjKeyAnim* slave = Spline(OBJKAN_SLAVED);
  slave->masterId = master->obj.oid;
  ObjKanAdvance(&master->obj, 300, 0);
  ObjKanUpdate(&slave->obj, 16);
  EXPECT_DOUBLE_EQ(300, slave->position);
  ObjKill(&master->obj);
  ObjFreeKilled();
  ObjKanUpdate(&slave->obj, 16);
  EXPECT_DOUBLE_EQ(0, slave->position);
}

TEST_F(KanTest, AQueuedPathTakesOverAtTheEnd) {
  MakeRes(RESSUB_KAN, "next", resfix::LinePath(2, 500, false, 500));
  ObjKeyAnim* k = Spline(0);
  ObjKanSetFlags(&k->obj, OBJKAN_QUEUED);
  strcpy(k->queuedPath, "next");
  k->queuedFlags = OBJKAN_KILL_SELF;
  k->queuedSpeed = 2;
  ObjKanAdvance(&k->obj, 1000, 0);
  ObjKanUpdate(&k->obj, 100);
  EXPECT_STREQ("next", k->channels[0].resource->name);
  EXPECT_FLOAT_EQ(500, k->length);
  EXPECT_EQ(static_cast<uint32_t>(OBJKAN_KILL_SELF), k->flags);
  EXPECT_DOUBLE_EQ(200, k->position);  // restarted at 0, then 100 ms at speed 2
}

TEST_F(KanTest, TheObjectUpdateMovesTheParentAlongThePath) {
  ObjKeyAnim* k = Spline(OBJKAN_HOLD);
  ObjKanAdvance(&k->obj, 500, 0);
  ObjKanClearFlags(&k->obj, OBJKAN_HOLD);
  FrameClock.gameMs = 250;
  ObjUpdateAll(0);
  EXPECT_DOUBLE_EQ(750, k->position);
  Mat34 world;
  ASSERT_EQ(1, ObjGetWorldTransform(0, parent_, &world, nullptr, nullptr, nullptr));
  EXPECT_FLOAT_EQ(0.75f, world.pos.x);
  // A wrong resource type leaves the binding alone.
  EXPECT_EQ(1, ObjKanSetRes(&k->obj, MakeRes(RESSUB_CAM, "notapath")));
  EXPECT_STREQ("line", k->channels[0].resource->name);
  EXPECT_EQ(-1, ObjKanAdvance(parent_, 1, 1));
}

class KanSkeletonTest : public KanTest {
 protected:
  // A skeleton object whose resource names its joints.
  Obj* Skeleton(std::initializer_list<const char*> joints) {
    packwrite::Bytes b(8 + joints.size() * packfmt::kSkelJointSize, 0);
    packfmt::PutU16(&b[packfmt::kSkelCount], static_cast<uint16_t>(joints.size()));
    packfmt::PutU32(&b[packfmt::kSkelJoints], 4);
    size_t at = 8;
    for (const char* name : joints) {
      strcpy(reinterpret_cast<char*>(&b[at + packfmt::kSkelJointName]), name);
      at += packfmt::kSkelJointSize;
    }
    Obj* skel = nullptr;
    ObjCreateUnlinked(&skel, OBJSUB_SKELRES, sizeof(ObjSkelRes));
    if (!skel) return nullptr;
    IListAppend(ObjGetMainRoot(), &skel->lnk);  // freed with the tree at the end of the test
    reinterpret_cast<ObjSkelRes*>(skel)->res = MakeRes(RESSUB_SKEL, "skel", b);
    return skel;
  }
  // A key path as a member of the group.
  void AddPath(ResNode* group, const char* name, const packwrite::Bytes& payload) {
    ResNode* res = nullptr;
    ResCreate(&res, RESSUB_KAN, sizeof(ResNode) + payload.size(),
              RES_CREATE_UNLISTED | RES_CREATE_UNREGISTERED, name, 1);
    ASSERT_NE(nullptr, res);
    memcpy(res + 1, payload.data(), payload.size());
    res->data = res + 1;
    res->dataSize = payload.size();
    IListAppend(ResChildList(group), &res->lnk);
  }
};

TEST_F(KanSkeletonTest, SkeletonChannelsBindTheirJointsPathsFromAGroup) {
  Obj* skel = Skeleton({"hip", "knee", "toe"});
  ASSERT_NE(nullptr, skel);
  Obj* obj = nullptr;
  ASSERT_EQ(0, ObjCreateKan(&obj, OBJKAN_MODE_SKELETON, skel, ObjChildList(skel)));
  ObjKeyAnim* k = reinterpret_cast<ObjKeyAnim*>(obj);
  ASSERT_EQ(3u, k->channelCount);
  EXPECT_STREQ("knee", k->channels[1].name);
  EXPECT_EQ(2u, k->channels[2].index);
  EXPECT_FLOAT_EQ(1, k->channels[2].scale.z);

  // Each channel takes the group's path of its joint's exact name; the length comes from the
  // first that found one.
  ResNode* walk = MakeRes(RESSUB_GROUP, "walk");
  AddPath(walk, "Hip", resfix::LinePath(2, 500, false, 500));  // another case: not the hip's
  AddPath(walk, "knee", resfix::LinePath(3, 1000, false, 2000));
  AddPath(walk, "toe", resfix::LinePath(2, 100, false, 100));
  EXPECT_EQ(0, ObjKanSetRes(obj, walk));
  EXPECT_EQ(nullptr, k->channels[0].resource);
  EXPECT_FLOAT_EQ(2000, k->length);
  ASSERT_EQ(0, ObjKanAdvance(obj, 1500, 0));
  EXPECT_FLOAT_EQ(1.5f, k->channels[1].position.x);
  EXPECT_FLOAT_EQ(0, k->channels[0].position.x);  // unbound: at rest
  EXPECT_EQ(0, ObjKanSetRes(obj, walk));          // the same group again changes nothing
  EXPECT_FLOAT_EQ(1.5f, k->channels[1].position.x);
  EXPECT_EQ(1, ObjKanSetRes(obj, ResFind(nullptr, "skel", RESSUB_SKEL, nullptr)));

  // A skeleton needs its resource with joints; a path animation takes no skeleton's channels.
  ObjSkelRes* bare = reinterpret_cast<ObjSkelRes*>(Skeleton({}));
  EXPECT_EQ(-1, ObjCreateKan(&obj, OBJKAN_MODE_SKELETON, &bare->obj, nullptr));
  EXPECT_EQ(-1, ObjCreateKan(&obj, OBJKAN_MODE_SKELETON, nullptr, nullptr));
  EXPECT_EQ(-1, ObjCreateKan(&obj, OBJKAN_MODE_SKELETON, parent_ ? parent_ : Folder("f"), nullptr));
  EXPECT_EQ(-1, ObjCreateKan(&obj, 2, nullptr, nullptr));
}

class KanGroundTest : public KanTest {
 protected:
  // One ground quad over x, z in -20..20 whose height rises by `slope` a unit of z from `base`.
  Obj* Ground(float base, float slope) {
    packwrite::Mesh m;
    const float corners[4][2] = {{-20, -20}, {-20, 20}, {20, 20}, {20, -20}};
    for (const auto& c : corners) {
      m.vertices.insert(m.vertices.end(), {c[0], base + slope * c[1], c[1], 0, 1, 0, 0, 0});
    }
    m.indices = {0, 1, 2, 0, 2, 3};
    Obj* g = nullptr;
    ObjGroundCreate(&g, MakeRes(RESSUB_GROUNDCOL, "ramp", packwrite::GroundPayload(m, "ramp")),
                    OBJ_PLACE_APPEND);
    if (g) ObjGroundColSetup(g);
    return g;
  }
};

TEST_F(KanGroundTest, GroundPitchFromTwoProbes) {
  ASSERT_TRUE(Ground(0, 0.5f));
  const float pi = 3.14159265f;
  struct Case {
    Vec3 position, rotation;
    float front, back;
    int hit;
    float height, pitch;
  } cases[] = {
      // Uphill along +z: probes at z 4 (height 2) and z 1 (0.5).
      {{0, 0, 4}, {0, 0, 0.2f}, 0, 3, 1, 1.25f, -0.4f},
      // Turned round, downhill: probes at z 4 and z 7.
      {{0, 0, 4}, {0, pi, 0}, 0, 3, 1, 2.75f, 0.4f},
      // Across the slope: both probes at z 4, no pitch.
      {{0, 0, 4}, {0, pi / 2, 0}, 1, 1, 1, 2.0f, 0.0f},
      // The rear probe falls off the ground: nothing changes.
      {{0, 0, -19}, {0.3f, 0, 0}, 0, 3, 0, 0.0f, 0.3f},
  };
  for (const Case& c : cases) {
    Vec3 position = c.position, rotation = c.rotation;
    EXPECT_EQ(c.hit, ObjKanGroundPitch(&position, &rotation, c.front, c.back)) << c.position.z;
    EXPECT_NEAR(c.height, position.y, 1e-4) << c.position.z << " " << c.rotation.y;
    EXPECT_NEAR(c.pitch, rotation.x, 1e-4) << c.position.z << " " << c.rotation.y;
  }
  Vec3 v = {0, 0, 0};
  EXPECT_EQ(-1, ObjKanGroundPitch(nullptr, &v, 0, 3));
}

TEST_F(KanGroundTest, GroundFollowLiftsThePathAndBlendsIn) {
  ASSERT_TRUE(Ground(3, 0));
  ObjKeyAnim* k = Spline(OBJKAN_GROUND);
  EXPECT_FLOAT_EQ(0, k->groundFront);
  EXPECT_FLOAT_EQ(3, k->groundBack);
  ASSERT_EQ(0, ObjKanAdvance(&k->obj, 500, 0));
  EXPECT_FLOAT_EQ(0.5f, k->channels[0].position.x);
  EXPECT_FLOAT_EQ(3, k->channels[0].position.y);
  EXPECT_FLOAT_EQ(3, k->motion.matrix.pos.y);

  // Blending in over 100 ms: half-way after 50 ms, whole (and done) after 100.
  k->groundBlendTime = 100;
  k->groundBlendDir = 1;
  k->groundBlend = 0;
  ASSERT_EQ(0, ObjKanAdvance(&k->obj, 50, 1));
  EXPECT_FLOAT_EQ(1.5f, k->channels[0].position.y);
  ASSERT_EQ(0, ObjKanAdvance(&k->obj, 50, 1));
  EXPECT_FLOAT_EQ(3, k->channels[0].position.y);
  EXPECT_EQ(0, k->groundBlendTime);
  // Blending out clears ground follow once the blend reaches 0.
  k->groundBlendTime = 100;
  k->groundBlendDir = -1;
  ASSERT_EQ(0, ObjKanAdvance(&k->obj, 100, 1));
  EXPECT_FLOAT_EQ(0, k->channels[0].position.y);
  EXPECT_EQ(0u, k->flags & OBJKAN_GROUND);
  // A skip of 2^28 frames (more milliseconds than an int holds) blends in whole.
  ObjKanAddFlags(&k->obj, OBJKAN_GROUND);
  k->groundBlendTime = 100;
  k->groundBlendDir = 1;
  k->groundBlend = 0;
  ASSERT_EQ(0, ObjKanAdvance(&k->obj, 16.0 * (1 << 28), 1));
  EXPECT_FLOAT_EQ(3, k->channels[0].position.y);
}

}  // namespace
