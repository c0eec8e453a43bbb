// Key animations: advance, end handling, marks, speed ramps, long runs, slaving, queued paths
// and the transform they give their parent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/frameclock.h"
#include "objects/objkan.h"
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

}  // namespace
