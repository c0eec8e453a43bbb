// Motion channels: velocity integration, bounds and matrices; world transforms and velocities;
// projectiles.
#include <gtest/gtest.h>
#include <math.h>

#include <functional>
#include <limits>

#include "core/frameclock.h"
#include "objects/objcolact.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/phys2d.h"
#include "objects/objattach.h"
#include "objects/objkan.h"
#include "tests/support/res_fixture.h"

namespace {

class MotionTest : public resfix::ResTest {
 protected:
  ObjVel* Vel(Obj* parent, int key = OBJ_MOTION_WORLD) {
    ObjVel* v = reinterpret_cast<ObjVel*>(Make(OBJSUB_VEL, parent, sizeof(ObjVel)));
    v->motion.key = static_cast<uint8_t>(key);
    return v;
  }
  static Vec3 Apply(const Mat34& m, Vec3 p) {
    const float* r = m.rot.m;
    return Vec3{r[0] * p.x + r[3] * p.y + r[6] * p.z + m.pos.x,
                r[1] * p.x + r[4] * p.y + r[7] * p.z + m.pos.y,
                r[2] * p.x + r[5] * p.y + r[8] * p.z + m.pos.z};
  }
};

#define EXPECT_VEC(x_, y_, z_, v)  \
  do {                             \
    EXPECT_NEAR(x_, (v).x, 1e-4f); \
    EXPECT_NEAR(y_, (v).y, 1e-4f); \
    EXPECT_NEAR(z_, (v).z, 1e-4f); \
  } while (0)

TEST_F(MotionTest, TexturePositionsWrapIntoTheUnitRange) {
  Obj* owner = Folder("owner");
  ObjVel* v = Vel(owner, OBJ_MOTION_TEXTURE);
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float in, out;
  } cases[] = {
      {2.5f, 0.5f},
      {-1.5f, -0.5f},
      {1.0f, 1.0f},
      {-1.0f, -1.0f},
      {3.0f, 1.0f},
      {0.25f, 0.25f},
      // Too large for stepping by one (x - 1 == x) and not finite: they end, in range.
      {33554432.0f, 1.0f},
      {1e30f, 1.0f},
      {-1e30f, -1.0f},
      {-7.75f, -0.75f},
      {inf, 0.0f},
      {std::nanf(""), 0.0f},
  };
  for (const auto& c : cases) {
    v->position = Vec3{c.in, 0.0f, 0.0f};
    ObjVelUpdate(v);
    EXPECT_FLOAT_EQ(c.out, v->position.x) << c.in;
  }
  // World channels are not wrapped.
  ObjVel* world = Vel(owner);
  world->position.x = 2.5f;
  ObjVelUpdate(world);
  EXPECT_EQ(2.5f, world->position.x);
}

TEST_F(MotionTest, IntegrationClocksEndTimeAndSkippedFrames) {
  Obj* owner = Folder("owner");
  ObjVel* v = Vel(owner);
  v->velocity.x = 1.0f;
  v->acceleration.y = 2.0f;
  v->endTime = 1000.0f;
  v->totalTime = 990.0f;
  FrameClock.gameMs = 16;
  ObjVelUpdate(v);
  EXPECT_EQ(10.0f, v->lastStep);
  EXPECT_EQ(1000.0f, v->totalTime);
  EXPECT_VEC(10.0f, 100.0f, 0.0f, v->position);  // x = v t, y = a t^2 / 2
  EXPECT_EQ(20.0f, v->velocity.y);
  ObjVelUpdate(v);
  EXPECT_EQ(10.0f, v->position.x);

  ObjVel* skip = Vel(owner);
  skip->velocity.x = 1.0f;
  skip->skipFrames = 2;
  FrameClock.gameMs = 0;
  ObjVelUpdate(skip);  // a zero step does not count
  EXPECT_EQ(2, skip->skipFrames);
  FrameClock.gameMs = 5;
  ObjVelUpdate(skip);
  ObjVelUpdate(skip);
  EXPECT_EQ(0.0f, skip->position.x);
  ObjVelUpdate(skip);
  EXPECT_EQ(5.0f, skip->position.x);

  // The alternate and the real-time clocks; frozen channels stand.
  FrameClock.altMs = 7;
  FrameClock.realMs = 3;
  skip->flags = OBJVEL_ALT_CLOCK;
  ObjVelUpdate(skip);
  EXPECT_EQ(12.0f, skip->position.x);
  skip->flags = OBJVEL_REAL_CLOCK;
  ObjVelUpdate(skip);
  EXPECT_EQ(15.0f, skip->position.x);
  skip->flags = OBJVEL_FROZEN;
  ObjVelUpdate(skip);
  EXPECT_EQ(15.0f, skip->position.x);
}

TEST_F(MotionTest, BoundsStopAccelerationAtTheBound) {
  Obj* owner = Folder("owner");
  ObjVel* v = Vel(owner);
  FrameClock.gameMs = 10;
  v->velocity.x = 1.0f;
  v->acceleration.x = 0.5f;
  v->velocityMax.x = 1.0f;
  v->positionMax.x = 100.0f;
  // Without its bit a bound has no effect.
  v->flags = OBJVEL_POS_MAX;
  ObjVelUpdate(v);
  EXPECT_EQ(6.0f, v->velocity.x);
  EXPECT_EQ(0.5f, v->acceleration.x);
  v->velocity.x = 1.0f;
  v->flags = OBJVEL_VEL_MAX;
  ObjVelUpdate(v);
  EXPECT_EQ(1.0f, v->velocity.x);
  EXPECT_EQ(0.0f, v->acceleration.x);
  // The angular rule holds whatever the bits: a negative acceleration at the minimum stops.
  v->angularAcceleration.z = -1.0f;
  v->angularVelocity.z = 0.0f;
  v->flags = OBJVEL_POS_MAX;
  ObjVelUpdate(v);
  EXPECT_NEAR(-10.0f, v->angularVelocity.z, 1e-6f);
  v->angularVelocity.z = 0.0f;
  v->angularAcceleration.z = -1.0f;
  v->angularVelocity.z = v->angularVelocityMin.z = -20.0f;
  v->flags = OBJVEL_FROZEN | OBJVEL_POS_MAX;
  ObjVelUpdate(v);
  EXPECT_EQ(0.0f, v->angularAcceleration.z);
}

TEST_F(MotionTest, MatrixPivotSnapAndScale) {
  Obj* owner = Folder("owner");
  ObjVel* v = Vel(owner);
  v->position = Vec3{2.7f, -2.7f, 0.4f};
  v->flags = OBJVEL_SNAP;
  ObjVelBuildMatrix(v);
  EXPECT_VEC(2.0f, -2.0f, 0.0f, v->motion.matrix.pos);

  // Rotated a quarter turn about z with a pivot at (1, 0, 0).
  v->position = Vec3{5.0f, 0.0f, 0.0f};
  v->rotation = Vec3{0.0f, 0.0f, static_cast<float>(M_PI / 2)};
  v->pivot = Vec3{1.0f, 0.0f, 0.0f};
  v->flags = OBJVEL_PIVOT;
  ObjVelBuildMatrix(v);
  EXPECT_VEC(5.0f, 0.0f, 0.0f, Apply(v->motion.matrix, v->pivot));  // the pivot lands there
  v->flags = OBJVEL_PIVOT | OBJVEL_PIVOT_KEEP;
  v->position = Vec3{0.0f, 0.0f, 0.0f};
  ObjVelBuildMatrix(v);
  EXPECT_VEC(1.0f, 0.0f, 0.0f, Apply(v->motion.matrix, v->pivot));  // the pivot stays
  v->flags = OBJVEL_SCALE;
  v->rotation = Vec3{0, 0, 0};
  v->scale = Vec3{2.0f, 3.0f, 4.0f};
  ObjVelBuildMatrix(v);
  EXPECT_VEC(2.0f, 3.0f, 4.0f, Apply(v->motion.matrix, Vec3{1, 1, 1}));
  // Turned and scaled without a pivot: scaled first, then turned, then moved.
  v->rotation = Vec3{0.0f, 0.0f, static_cast<float>(M_PI / 2)};
  v->position = Vec3{0.0f, 0.0f, 1.0f};
  ObjVelBuildMatrix(v);
  EXPECT_VEC(0.0f, 2.0f, 1.0f, Apply(v->motion.matrix, Vec3{1, 0, 0}));
  EXPECT_EQ(-1, ObjVelBuildMatrix(nullptr));
}

TEST_F(MotionTest, WorldTransformsComposeParentsAndMotionChildren) {
  Obj* parent = Folder("parent");
  Obj* child = Folder("child", 0, parent);
  Mat34 m;
  EXPECT_EQ(0, ObjGetWorldTransform(0, child, &m, nullptr, nullptr, nullptr));
  EXPECT_VEC(0, 0, 0, m.pos);
  EXPECT_EQ(-1, ObjGetWorldTransform(0, nullptr, &m, nullptr, nullptr, nullptr));

  ObjVel* move = Vel(parent);
  move->position = Vec3{10, 0, 0};
  ObjVelBuildMatrix(move);
  ObjVel* turn = Vel(parent);
  turn->rotation = Vec3{0, 0, static_cast<float>(M_PI / 2)};
  ObjVelBuildMatrix(turn);
  ObjVel* excluded = Vel(parent);
  excluded->position = Vec3{100, 0, 0};
  excluded->flags = OBJVEL_NO_WORLD;
  ObjVelBuildMatrix(excluded);
  ObjVel* texture = Vel(parent, OBJ_MOTION_TEXTURE);
  texture->position = Vec3{0.5f, 0, 0};
  ObjVelBuildMatrix(texture);
  ObjVel* dead = Vel(parent);
  dead->position = Vec3{1000, 0, 0};
  ObjVelBuildMatrix(dead);
  dead->obj.lnk.flags |= OBJ_FLAG_INACTIVE;

  // In list order: the later channel acts first on a local point.
  EXPECT_EQ(2, ObjGetWorldTransform(0, parent, &m, nullptr, nullptr, nullptr));
  EXPECT_VEC(10.0f, 1.0f, 0.0f, Apply(m, Vec3{1, 0, 0}));
  EXPECT_EQ(1, ObjGetWorldTransform(2, parent, &m, nullptr, nullptr, nullptr));
  EXPECT_VEC(0.5f, 0, 0, m.pos);

  // A relative child chains through its parent.
  EXPECT_EQ(0, ObjGetWorldTransform(0, child, &m, nullptr, nullptr, nullptr));
  child->state |= OBJ_STATE_RELATIVE;
  Vec3 pos, euler, scale;
  EXPECT_EQ(2, ObjGetWorldTransform(0, child, nullptr, &pos, &euler, &scale));
  EXPECT_VEC(10.0f, 0.0f, 0.0f, pos);
  EXPECT_NEAR(M_PI / 2, euler.z, 1e-4);
  EXPECT_VEC(1.0f, 1.0f, 1.0f, scale);

  // A fixed transform and a physics body count too (the body for every key).
  Obj* fixed = Make(OBJSUB_TRANSFORM, parent, sizeof(ObjTransform));
  Mat34 shift;
  Vec3 by{0, 0, 5};
  Mat34Compose(&shift, nullptr, &by, nullptr);
  ObjTransformSet(fixed, &shift);
  Obj* body = Make(OBJSUB_PHYS2D, parent, sizeof(ObjPhys2D));
  Mat34Compose(&reinterpret_cast<ObjMotion*>(body)->motion.matrix, nullptr, &by, nullptr);
  EXPECT_EQ(4, ObjGetWorldTransform(0, parent, &m, nullptr, nullptr, nullptr));
  EXPECT_EQ(2, ObjGetWorldTransform(2, parent, &m, nullptr, nullptr, nullptr));
  EXPECT_VEC(0.5f, 0, 5.0f, m.pos);

  // A part answers for its first ancestor that is not one.
  child->state |= OBJ_STATE_PART;
  EXPECT_EQ(parent, ObjFindPartOwner(child));
  EXPECT_EQ(parent, ObjFindPartOwner(parent));
}

TEST_F(MotionTest, MotionVelocities) {
  Obj* owner = Folder("owner");
  ObjVel* turn = Vel(owner);
  turn->rotation = Vec3{0, 0, static_cast<float>(M_PI / 2)};
  turn->velocity = Vec3{1, 0, 0};
  ObjVelBuildMatrix(turn);
  Obj* fixed = Make(OBJSUB_TRANSFORM, owner, sizeof(ObjTransform));
  Mat34 at;
  Vec3 p{4, 0, 0};
  Mat34Compose(&at, nullptr, &p, nullptr);
  ObjTransformSet(fixed, &at);
  p = Vec3{12, 0, 0};
  Mat34Compose(&at, nullptr, &p, nullptr);
  ObjTransformSet(fixed, &at);

  // The transform moved 8 units in a previous frame of 4 ms, seen through the turned channel.
  FrameClock.prevGameMs = 4;
  Vec3 linear, angular;
  EXPECT_EQ(2, ObjGetMotionVelocity(owner, &linear, &angular));
  EXPECT_VEC(1.0f, 2.0f, 0.0f, linear);
  // While the game clock stands the transform adds no velocity (instead of dividing by 0).
  FrameClock.prevGameMs = 0;
  EXPECT_EQ(2, ObjGetMotionVelocity(owner, &linear, &angular));
  EXPECT_VEC(1.0f, 0.0f, 0.0f, linear);
  EXPECT_TRUE(std::isfinite(angular.z));
  EXPECT_EQ(-1, ObjGetMotionVelocity(nullptr, &linear, &angular));
}

// The velocity sum over each kind of motion child: what counts and how the children before a
// child turn its velocity (a velocity channel's own velocity and an attachment's sums are added
// as they are).
TEST_F(MotionTest, EveryKindOfMotionChildAddsItsVelocity) {
  ASSERT_EQ(0, ObjCreateRoots());
  ResNode* line = MakeRes(RESSUB_KAN, "line", resfix::LinePath(3, 100, false, 200));  // 0.01/ms
  // A channel turned a quarter about z that adds vx along x of its own.
  const auto turned = [&](Obj* owner, float vx) {
    ObjVel* v = Vel(owner);
    v->rotation = Vec3{0, 0, static_cast<float>(M_PI / 2)};
    v->velocity = Vec3{vx, 0, 0};
    ObjVelBuildMatrix(v);
  };
  const auto kan = [&](Obj* owner, int mode) {
    Obj* k = nullptr;
    EXPECT_EQ(0, ObjCreateSplineKan(&k, ObjChildList(owner)));  // the owner's last child
    ObjKanSetRes(k, line);
    reinterpret_cast<ObjKeyAnim*>(k)->mode = static_cast<uint32_t>(mode);
  };
  // An attachment of owner following target, with an "offset" channel of velocity (0, vy, 0).
  const auto attach = [&](Obj* owner, Obj* target, float vy) {
    Obj* att = nullptr;
    EXPECT_EQ(0, ObjCreateAttachment(&att, nullptr, target->oid, 0, 0, nullptr, 0, 0, 0, nullptr, 1,
                                     0, nullptr));
    ObjAppendChild(owner, att);
    reinterpret_cast<ObjVel*>(ObjFindChildVel(att))->velocity = Vec3{0, vy, 0};
  };
  const struct Case {
    const char* what;
    std::function<void(Obj*)> build;
    int count;
    Vec3 linear;
  } cases[] = {
      {"a channel", [&](Obj* o) { turned(o, 1); }, 1, {1, 0, 0}},
      {"a channel kept out of the world",
       [&](Obj* o) {
         turned(o, 1);
         reinterpret_cast<ObjVel*>(ObjFindChildVel(o))->flags |= OBJVEL_NO_WORLD;
       },
       0,
       {0, 0, 0}},
      {"an inactive channel",
       [&](Obj* o) {
         turned(o, 1);
         ObjFindChildVel(o)->lnk.flags |= OBJ_FLAG_INACTIVE;
       },
       0,
       {0, 0, 0}},
      {"a dead channel",
       [&](Obj* o) {
         turned(o, 1);
         ObjFindChildVel(o)->lnk.flags |= OBJ_FLAG_DEAD;
       },
       0,
       {0, 0, 0}},
      {"a path, turned by the channel before it",
       [&](Obj* o) {
         turned(o, 0);
         kan(o, OBJKAN_MODE_PATH);
       },
       2,
       {0, 0.01f, 0}},
      {"a key animation of skeleton channels",
       [&](Obj* o) { kan(o, OBJKAN_MODE_SKELETON); },
       0,
       {0, 0, 0}},
      {"a 2D body not made yet",
       [&](Obj* o) { Make(OBJSUB_PHYS2D, o, sizeof(ObjPhys2D)); },
       1,
       {0, 0, 0}},
      {"an attachment: its target's sum and its own, unturned",
       [&](Obj* o) {
         Obj* target = Folder("target");
         turned(target, 2);
         turned(o, 0);
         attach(o, target, 3);
       },
       3,
       {2, 3, 0}},
      {"an attachment following its own follower", [&](Obj* o) { attach(o, o, 3); }, 1, {0, 3, 0}},
      {"attachments following each other round",
       [&](Obj* o) {
         Obj* other = Folder("other");
         turned(other, 2);
         attach(other, o, 0);
         turned(o, 1);
         attach(o, other, 0);
       },
       4,
       {3, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Obj* owner = Folder("owner");
    c.build(owner);
    Vec3 linear{9, 9, 9}, angular{9, 9, 9};
    EXPECT_EQ(c.count, ObjGetMotionVelocity(owner, &linear, &angular));
    EXPECT_VEC(c.linear.x, c.linear.y, c.linear.z, linear);
    EXPECT_VEC(0, 0, 0, angular);
  }
}

TEST_F(MotionTest, ProjectilesFlyAsCollisionActors) {
  ASSERT_EQ(0, ObjCreateRoots());
  Obj* bullet = Folder("bullet", 3);
  ObjVel* vel = Vel(bullet);
  vel->position = Vec3{1, 2, 3};
  Obj* keep = Folder("keep", 0, bullet);
  Obj* fixed = Make(OBJSUB_TRANSFORM, bullet, sizeof(ObjTransform));
  FrameClock.gameTotalMs = 500;
  Obj* actor = nullptr;
  EXPECT_EQ(0, ObjProjectileCreate(&actor, bullet, 1, 0x20, 4, 250, 3, 4, 5, 6,
                                   [](int, Obj*, void*, void*) { return 1; }));
  ASSERT_NE(nullptr, actor);
  ObjColAct* a = reinterpret_cast<ObjColAct*>(actor);
  EXPECT_EQ(ObjGetColas()->prev, &a->obj.lnk);
  EXPECT_EQ(0x120u, a->flags);
  EXPECT_EQ(4u, a->targetKinds);
  EXPECT_EQ(750u, a->lifeEnd);
  EXPECT_EQ(3, a->gun);
  EXPECT_EQ(6u, a->wordD);
  // The motion children move to the actor, the rest stays; the actor starts where it is.
  EXPECT_EQ(&vel->obj, ObjFindChildVel(actor));
  EXPECT_EQ(fixed, ObjFindChildBySub(actor, OBJSUB_TRANSFORM));
  EXPECT_EQ(keep, ObjFirstChild(bullet));
  EXPECT_VEC(1, 2, 3, a->prevPosition);

  // Without a channel of its own the object gets one.
  Obj* bare = Folder("bare", 3);
  EXPECT_EQ(0, ObjProjectileCreate(&actor, bare, 0, 0, 0, 0, 0, 0, 0, 0, nullptr));
  EXPECT_NE(nullptr, ObjFindChildVel(actor));
  EXPECT_EQ(-1, ObjProjectileCreate(&actor, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr));
}

}  // namespace
