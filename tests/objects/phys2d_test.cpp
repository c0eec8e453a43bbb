// The 2D physics layer on a real Chipmunk space: fixed stepping with its carry and wall-time
// budget, shapes and what the library could not take, kinematic following, timed forces, step
// callbacks, and release with the object.
#include <chipmunk/chipmunk.h>
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "core/perfcounter.h"
#include "objects/objxform.h"
#include "objects/phys2d.h"
#include "objects/phys2djoint.h"
#include "tests/support/fake_clock.h"
#include "tests/support/objects_fixture.h"

namespace {

using objfix::ObjectsTest;

std::vector<std::pair<int, uint32_t>> gViewFlags;

class Phys2DTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    ASSERT_EQ(0, ObjCreateRoots());
    gViewFlags.clear();
    ObjGetRenderServices()->viewDefSetFlags = [](int view, uint32_t bits) {
      gViewFlags.emplace_back(view, bits);
      return 0;
    };
    Physics2D_Enable();
    const float gravity[2] = {0.0f, -90.0f};
    ASSERT_EQ(0, Physics2D_SetParams(1, gravity));
    ASSERT_EQ(0, Physics2D_Init());
    ASSERT_NE(nullptr, Physics2D_GetSpace());
  }
  void TearDown() override {
    Physics2D_Shutdown();
    Physics2D_Disable();
    Physics2D_SetDebugCamera(0);
    ObjectsTest::TearDown();
  }
  // A physics object under a new folder (its parent), with its initial position.
  Obj* Body(bool dynamic, float x = 0, float y = 0, Obj** parentOut = nullptr) {
    Obj* parent = Folder("parent");
    Obj* phys = nullptr;
    EXPECT_EQ(0, Physics2D_CreateObj(&phys, ObjChildList(parent), dynamic ? 1 : 0));
    ObjPhys2D* p = Physics2D_Body(phys);
    p->initPos[0] = x, p->initPos[1] = y;
    if (parentOut) *parentOut = parent;
    return phys;
  }
  static cpBody* B(Obj* phys) { return Physics2D_Body(phys)->body; }
  static int CountBodies() {
    int n = 0;
    cpSpaceEachBody(
        Physics2D_GetSpace(), [](cpBody*, void* c) { ++*static_cast<int*>(c); }, &n);
    return n;
  }
};

int gCalls;
std::vector<Obj*> gSeen;
void CountStep(Obj* obj, Obj*, int stepMs, void*) {
  EXPECT_EQ(1, stepMs);
  ++gCalls;
  gSeen.push_back(obj);
}

TEST_F(Phys2DTest, FixedStepsCarryTheRestAndStopAtTheBudget) {
  EXPECT_EQ(std::make_pair(1, uint32_t{PHYS2D_DEBUG_VIEW_FLAG}), gViewFlags.at(0));
  gCalls = 0;
  ASSERT_EQ(0, Physics2D_AddStepCallback(nullptr, nullptr, CountStep, nullptr));
  EXPECT_EQ(0, Physics2D_Step(16));
  EXPECT_EQ(15, Physics2D_GetSteppedTime());
  EXPECT_EQ(15, gCalls);
  EXPECT_EQ(0, Physics2D_Step(16));
  EXPECT_EQ(16, Physics2D_GetSteppedTime());
  EXPECT_EQ(0, Physics2D_Step(0));  // 1 ms carried is not more than a step
  EXPECT_EQ(0, Physics2D_GetSteppedTime());

  // Each step takes 3 ms of wall time: the eleventh passes 32 ms, the rest is dropped.
  testenv::FakeClock clock;
  ASSERT_EQ(0, Physics2D_ClearStepCallbacks());
  Physics2D_AddStepCallback(
      nullptr, nullptr,
      [](Obj*, Obj*, int, void*) { testenv::FakeClock::Installed()->AdvanceUs(3000); }, nullptr);
  EXPECT_EQ(0, Physics2D_Step(100));
  EXPECT_EQ(11, Physics2D_GetSteppedTime());
  Physics2D_ClearStepCallbacks();
  EXPECT_EQ(0, Physics2D_Step(16));
  EXPECT_EQ(15, Physics2D_GetSteppedTime());  // nothing carried from the dropped frame

  // The profiler's body totals grow by the live bodies each frame.
  Body(true);
  Body(false);
  PerfCounter* dyn = PerfCounterGet(PerfCounterFind("PhysNumDynam"));
  PerfCounter* kin = PerfCounterGet(PerfCounterFind("PhysNumStatic"));
  const uint64_t d0 = dyn->total, k0 = kin->total;
  Physics2D_Step(16);
  EXPECT_EQ(d0 + 1, dyn->total);
  EXPECT_EQ(k0 + 1, kin->total);
}

TEST_F(Phys2DTest, StatesAndSettingsThatAreRefused) {
  EXPECT_EQ(-1, Physics2D_SetDebugCamera(8));
  EXPECT_EQ(0, Physics2D_SetDebugCamera(3));
  EXPECT_EQ(-1, Physics2D_SetDebugCamera(8));
  EXPECT_EQ(3u, Physics2D_GetDebugCamera());
  // The library needs at least one solver pass; it ends the program on 0.
  EXPECT_EQ(-1, Physics2D_SetIterations(0));
  EXPECT_EQ(-1, Physics2D_SetIterations(-3));
  EXPECT_EQ(10, Physics2D_GetIterations());
  EXPECT_EQ(0, Physics2D_SetIterations(4));
  EXPECT_EQ(4, cpSpaceGetIterations(Physics2D_GetSpace()));
  EXPECT_EQ(-1, Physics2D_SetDamping(1.5f));
  EXPECT_EQ(0, Physics2D_SetDamping(0.5f));
  EXPECT_EQ(-1, Physics2D_SetGravity(nullptr));
  const float nan[2] = {NAN, 0};
  EXPECT_EQ(-1, Physics2D_SetGravity(nan));
  EXPECT_EQ(-1, Physics2D_AddStepCallback(nullptr, nullptr, nullptr, nullptr));

  Physics2D_Disable();
  EXPECT_EQ(-1, Physics2D_Step(16));
  Physics2D_Shutdown();
  EXPECT_EQ(0, Physics2D_Init());  // disabled: passes without a space
  EXPECT_EQ(nullptr, Physics2D_GetSpace());
  Physics2D_Enable();
  EXPECT_EQ(-2, Physics2D_Step(16));
  const float g[2] = {1, 2};
  EXPECT_EQ(-2, Physics2D_SetGravity(g));
  EXPECT_EQ(0, Physics2D_SetParams(0, g));  // kept for the space
  EXPECT_EQ(0, Physics2D_Init());
  EXPECT_EQ(1u, Physics2D_GetFixedStep());  // 0 becomes 1 ms
  EXPECT_EQ(2.0, cpSpaceGetGravity(Physics2D_GetSpace()).y);
}

TEST_F(Phys2DTest, ShapesAndTheirChecks) {
  Obj* c = Body(true, 5, 6);
  EXPECT_EQ(-1, Physics2D_AddCircle(nullptr, 1, 1, nullptr));
  EXPECT_EQ(-1, Physics2D_AddCircle(c, 1, 0, nullptr));
  EXPECT_EQ(-1, Physics2D_AddCircle(c, -1, 1, nullptr));
  const float offset[2] = {2, 0};
  ASSERT_EQ(0, Physics2D_AddCircle(c, 2, 1, offset));
  EXPECT_EQ(2.0, cpBodyGetMass(B(c)));
  const double moment = cpBodyGetMoment(B(c));
  EXPECT_FLOAT_EQ(static_cast<float>(cpMomentForCircle(2, 0, 1, cpv(2, 0))), moment);
  cpShape* shape = static_cast<cpShape*>(Physics2D_Body(c)->shapes.head->data);
  EXPECT_EQ(2.0, cpCircleShapeGetOffset(shape).x);
  EXPECT_EQ(PHYS2D_SHAPE_CIRCLE, Physics2D_ShapeType(shape));
  EXPECT_EQ(c->oid, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cpShapeGetUserData(shape))));
  EXPECT_EQ(c->oid, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cpBodyGetUserData(B(c)))));

  // A second shape keeps the first mass and moment and puts the body back to its start.
  Physics2D_Step(100);
  EXPECT_LT(cpBodyGetPosition(B(c)).y, 6.0);
  EXPECT_EQ(0, Physics2D_AddCircle(c, 50, -2, nullptr));  // a negative radius is taken
  EXPECT_EQ(2.0, cpBodyGetMass(B(c)));
  EXPECT_EQ(moment, cpBodyGetMoment(B(c)));
  EXPECT_EQ(6.0, cpBodyGetPosition(B(c)).y);
  EXPECT_EQ(0.0, cpBodyGetVelocity(B(c)).y);
  EXPECT_EQ(2, Physics2D_Body(c)->shapes.count);

  // The polygon becomes its hull, centred on the body.
  Obj* p = Body(true);
  const float square[] = {10, 10, 14, 10, 12, 11, 14, 14, 10, 14};
  ASSERT_EQ(0, Physics2D_AddPolygon(p, 1, 5, square));
  cpShape* poly = static_cast<cpShape*>(Physics2D_Body(p)->shapes.head->data);
  ASSERT_EQ(4, cpPolyShapeGetCount(poly));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(2.0, fabs(cpPolyShapeGetVert(poly, i).x));
    EXPECT_EQ(2.0, fabs(cpPolyShapeGetVert(poly, i).y));
  }
  EXPECT_EQ(-1, Physics2D_AddPolygon(p, 1, 0, square));
  EXPECT_EQ(-1, Physics2D_AddBox(p, 1, -1, 2));

  // What a dynamic body could not be simulated with is refused before it is made (the library
  // ends the program on a body without mass or moment).
  struct Case {
    const char* what;
    int (*add)(Obj*);
  } cases[] = {
      {"mass 0", [](Obj* o) { return Physics2D_AddCircle(o, 0, 1, nullptr); }},
      {"0 x 0 box", [](Obj* o) { return Physics2D_AddBox(o, 1, 0, 0); }},
      {"one-point polygon",
       [](Obj* o) {
         const float v[2] = {3, 3};
         return Physics2D_AddPolygon(o, 1, 1, v);
       }},
      {"segment without length",
       [](Obj* o) {
         const float a[2] = {0, 0};
         return Physics2D_AddSegment(o, 1, a, a, 0);
       }},
  };
  const int bodies = CountBodies();
  for (const Case& k : cases) {
    Obj* o = Body(true);
    EXPECT_EQ(-1, k.add(o)) << k.what;
    EXPECT_EQ(nullptr, B(o)) << k.what;
    Obj* kin = Body(false);
    EXPECT_EQ(0, k.add(kin)) << k.what << " (kinematic)";
  }
  EXPECT_EQ(bodies + 4, CountBodies());
  Physics2D_Step(16);  // and the space steps on
}

TEST_F(Phys2DTest, DynamicBodyMovesItsObject) {
  Obj* parent = nullptr;
  Obj* d = Body(true, 0, 100, &parent);
  ASSERT_EQ(0, Physics2D_AddBox(d, 1, 2, 2));
  Physics2D_Step(101);  // 100 steps of 1 ms under gravity -90
  float v[2], pos[2];
  ASSERT_EQ(0, Physics2D_GetVelocity(d, v));
  EXPECT_NEAR(-9.0, v[1], 1e-3);
  ASSERT_EQ(0, Physics2D_GetPosition(d, pos));
  Vec3 world;
  ObjGetWorldTransform(0, parent, nullptr, &world, nullptr, nullptr);
  EXPECT_FLOAT_EQ(pos[1], world.y);
  // The body's velocities are its part of its parent's motion, its turn one about z.
  ASSERT_EQ(0, Physics2D_SetAngularVelocity(d, 0.25f));
  Vec3 linear, angular;
  EXPECT_EQ(1, ObjGetMotionVelocity(parent, &linear, &angular));
  EXPECT_FLOAT_EQ(v[0], linear.x);
  EXPECT_FLOAT_EQ(v[1], linear.y);
  EXPECT_FLOAT_EQ(0.25f, angular.z);
  EXPECT_EQ(-1, Physics2D_GetVelocity(nullptr, v));
  EXPECT_EQ(2143289344.0f, Physics2D_GetAngle(nullptr));
  EXPECT_EQ(-1.0f, Physics2D_GetAngularVelocity(nullptr));
  EXPECT_EQ(0, Physics2D_SetAngle(d, 0.5f));
  EXPECT_FLOAT_EQ(0.5f, Physics2D_GetAngle(d));
  EXPECT_EQ(-1, Physics2D_SetPosition(d, nullptr));
  EXPECT_EQ(0, Physics2D_IsSleeping(d));
}

TEST_F(Phys2DTest, KinematicBodyFollowsItsParent) {
  Obj* owner = nullptr;
  Obj* k = Body(false, 0, 0, &owner);
  ASSERT_EQ(0, Physics2D_AddCircle(k, 1, 1, nullptr));
  Obj* t = Make(OBJSUB_TRANSFORM, owner, sizeof(ObjTransform));
  Mat34 m;
  Vec3 at = {10, 20, 0}, turn = {0, 0, 0.25f};
  Mat34Compose(&m, &turn, &at, nullptr);
  ObjTransformSet(t, &m);
  // The first frame places the body without touching its velocity (no simulated time yet) ...
  Physics2D_Step(16);
  float v[2];
  ASSERT_EQ(0, Physics2D_GetVelocity(k, v));
  EXPECT_EQ(0.0f, v[0]);
  EXPECT_NEAR(20.0, cpBodyGetPosition(B(k)).y, 1e-5);
  EXPECT_NEAR(0.25, cpBodyGetAngle(B(k)), 1e-6);
  EXPECT_EQ(1u, Physics2D_GetNumKinematic());
  // ... the next gives it the way since then over the previous frame's simulated time (15 ms).
  at = {13, 20, 0};
  turn = {0, 0, 0.4f};
  Mat34Compose(&m, &turn, &at, nullptr);
  ObjTransformSet(t, &m);
  Physics2D_Step(16);
  ASSERT_EQ(0, Physics2D_GetVelocity(k, v));
  EXPECT_NEAR(3.0 / 0.015, v[0], 1e-3);
  EXPECT_NEAR(0.0, v[1], 1e-3);
  EXPECT_NEAR(0.15 / 0.015, Physics2D_GetAngularVelocity(k), 1e-3);
  EXPECT_NEAR(13.0, cpBodyGetPosition(B(k)).x, 1e-5);  // it stays where its parent is
  // Steady motion keeps a steady velocity; a turn across the half turn goes the short way.
  const float turns[2] = {3.1f, -3.1f};
  for (int f = 0; f < 2; ++f) {
    at.x += 3;
    turn.z = turns[f];
    Mat34Compose(&m, &turn, &at, nullptr);
    ObjTransformSet(t, &m);
    Physics2D_Step(16);
    ASSERT_EQ(0, Physics2D_GetVelocity(k, v));
    EXPECT_NEAR(3.0 / 0.016, v[0], 1e-3) << f;
  }
  EXPECT_NEAR((2 * M_PI - 6.2) / 0.016, Physics2D_GetAngularVelocity(k), 1e-2);
}

TEST_F(Phys2DTest, TheKthStepOfAFrameActsWithKTimesTheTimedForce) {
  const float noGravity[2] = {0, 0};
  Physics2D_SetGravity(noGravity);
  const float force[2] = {10, 0};
  // A 10-unit force for 3 ms on mass 2, in 1 ms steps: the force is added at each of its steps
  // and stays on the body until the frame ends. Each step adds k x 10 / 2 x 0.001 s.
  const struct {
    int frame;   // ms
    int weight;  // the sum of k over the steps
  } cases[] = {
      {16, 1 + 2 + 3 + 12 * 3},  // frames of 15 steps: the force added 3 times, then kept
      {2, (1 + 2) + (1 + 1)},    // 1 ms carried in: frames of 2 steps, the third force in the 2nd
      {1, 1 + 1 + 1},            // 1 ms carried in: one step a frame
  };
  float x = 0;
  for (const auto& c : cases) {
    Obj* o = Body(true, x += 100);
    ASSERT_EQ(0, Physics2D_AddCircle(o, 2, 1, nullptr));
    ASSERT_EQ(0, Physics2D_ApplyForce(o, force, nullptr, 3));
    for (int t = 0; t < 40; t += c.frame) Physics2D_Step(c.frame);
    float v[2];
    Physics2D_GetVelocity(o, v);
    EXPECT_NEAR(c.weight * 10.0 / 2 * 0.001, v[0], 1e-6) << c.frame << " ms frames";
    EXPECT_EQ(0, Physics2D_Body(o)->forceTimeLeft);
    EXPECT_EQ(0.0f, Physics2D_Body(o)->force[0]);
    EXPECT_TRUE(cpveql(cpvzero, cpBodyGetForce(B(o))));  // none left after the frame
  }
  // An offset turns the body; a kinematic body takes no force.
  Obj* o = Body(true, x += 100);
  ASSERT_EQ(0, Physics2D_AddCircle(o, 2, 1, nullptr));
  const float up[2] = {0, 1};
  ASSERT_EQ(0, Physics2D_ApplyForce(o, force, up, 1));
  Physics2D_Step(2);
  EXPECT_LT(Physics2D_GetAngularVelocity(o), 0.0f);
  Obj* k = Body(false, x += 100);
  ASSERT_EQ(0, Physics2D_AddCircle(k, 2, 1, nullptr));
  EXPECT_EQ(-1, Physics2D_ApplyForce(k, force, nullptr, 3));
  EXPECT_EQ(-1, Physics2D_ApplyForce(o, nullptr, nullptr, 3));
}

TEST_F(Phys2DTest, CallbacksOfFreedObjectsAreDroppedInFixedStepping) {
  Obj* o = Body(true);
  ASSERT_EQ(0, Physics2D_AddCircle(o, 1, 1, nullptr));
  gCalls = 0;
  gSeen.clear();
  ASSERT_EQ(0, Physics2D_AddStepCallback(o, nullptr, CountStep, nullptr));
  Physics2D_Step(3);
  EXPECT_EQ(2, gCalls);
  EXPECT_EQ(o, gSeen.at(0));
  ObjKill(o);
  ObjFreeKilled();
  Physics2D_Step(16);
  EXPECT_EQ(2, gCalls);  // dropped, never called with null
  EXPECT_EQ(0u, Physics2D_GetNumDynamic());

  // Variable stepping keeps the record and hands it a null object.
  Obj* p = Body(true);
  ASSERT_EQ(0, Physics2D_AddCircle(p, 1, 1, nullptr));
  Physics2D_SetParams(0, nullptr);
  static int nulls;
  nulls = 0;
  Physics2D_AddStepCallback(
      p, nullptr, [](Obj* obj, Obj*, int ms, void*) { nulls += obj == nullptr && ms == 7; },
      nullptr);
  ObjKill(p);
  ObjFreeKilled();
  Physics2D_Step(7);
  Physics2D_Step(7);
  EXPECT_EQ(2, nulls);
  EXPECT_EQ(7, Physics2D_GetSteppedTime());
}

TEST_F(Phys2DTest, FreeingTheObjectReleasesBodyShapesAndJoints) {
  Obj* a = Body(true);
  Obj* b = Body(false, 5);
  ASSERT_EQ(0, Physics2D_AddCircle(a, 1, 1, nullptr));
  ASSERT_EQ(0, Physics2D_AddBox(b, 1, 4, 4));
  const float anchor[2] = {0, 0};
  ASSERT_EQ(0, Physics2D_CreatePinJoint("j", a, b, anchor, anchor));
  const int bodies = CountBodies();
  EXPECT_EQ(-1, Physics2D_FreeObj(nullptr));
  ObjKill(b);
  ObjFreeKilled();
  EXPECT_EQ(bodies - 1, CountBodies());
  EXPECT_EQ(0u, Physics2D_GetNumKinematic());
  EXPECT_EQ(nullptr, Physics2D_JointFind("j", a->oid, 0));
  Physics2D_Step(16);
}

}  // namespace
