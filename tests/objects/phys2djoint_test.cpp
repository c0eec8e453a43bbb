// 2D joints on a real space: every kind made and stepped, the refusals (checked before anything
// is made), look-ups, release with the bodies, error bias and pivot anchors.
#include <chipmunk/chipmunk.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <vector>

#include "objects/phys2d.h"
#include "objects/phys2djoint.h"
#include "tests/support/objects_fixture.h"

namespace {

using objfix::ObjectsTest;

// Anchors and points shared by the tests. A refusal case passes kOne for both groove ends, which
// leaves a groove of length 0.
const float kZero[2] = {0, 0}, kOne[2] = {1, 0}, kTwo[2] = {2, 0};

// Gives each test its own physics space with 1 ms fixed steps, and counts joints from two sides:
// the constraints in the Chipmunk space and the joint objects in the object tree. A release or
// refusal has to show in both counts.
class JointTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    ASSERT_EQ(0, ObjCreateRoots());
    // Enabling comes before Physics2D_Init, which while disabled returns 0 and makes no space. The
    // parameters are set in between, as they are kept for the space that Init makes.
    Physics2D_Enable();
    const float gravity[2] = {0.0f, -90.0f};
    Physics2D_SetParams(1, gravity);
    ASSERT_EQ(0, Physics2D_Init());
  }
  void TearDown() override {
    Physics2D_Shutdown();
    Physics2D_Disable();
    ObjectsTest::TearDown();
  }
  // Makes a circle of mass 1 and radius 1. The start position is set before the circle because the
  // Chipmunk body is made along with its first shape.
  Obj* Body(bool dynamic, float x) {
    Obj* parent = Folder("parent");
    Obj* phys = nullptr;
    EXPECT_EQ(0, Physics2D_CreateObj(&phys, ObjChildList(parent), dynamic ? 1 : 0));
    Physics2D_Body(phys)->initPos[0] = x;
    EXPECT_EQ(0, Physics2D_AddCircle(phys, 1, 1, nullptr));
    return phys;
  }
  static int Constraints() {
    int n = 0;
    cpSpaceEachConstraint(
        Physics2D_GetSpace(), [](cpConstraint*, void* c) { ++*static_cast<int*>(c); }, &n);
    return n;
  }
  // Counts the children of the joints root without looking at their dead flag, so a joint that is
  // killed but still linked is counted too.
  static int Joints() {
    int n = 0;
    for (Obj* j = ObjFirstChild(ObjGetById(ObjGetPhys2DJointsId())); j; j = ObjNextSibling(j)) {
      n++;
    }
    return n;
  }
  static ObjPhys2DJoint* J(Obj* obj) { return reinterpret_cast<ObjPhys2DJoint*>(obj); }
};

using Maker = std::function<int(const char*, Obj*, Obj*)>;
// Pairs the kind a joint should report with a maker of one common signature, so that one loop can
// run them all.
struct Kind {
  int kind;
  Maker make;
};
// Built once, at the first call. A kind added here also changes the total of 10 that the test
// below expects.
const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {JOINT2D_PIN, [](const char* n, Obj* a,
                       Obj* b) { return Physics2D_CreatePinJoint(n, a, b, kZero, kOne); }},
      {JOINT2D_SLIDE,
       [](const char* n, Obj* a, Obj* b) {
         // The allowed distance is 1 to 3 while the test's bodies start 10 apart, so stepping
         // begins with the limit exceeded.
         return Physics2D_CreateSlideJoint(n, a, b, kZero, kZero, 1, 3);
       }},
      {JOINT2D_PIVOT,
       [](const char* n, Obj* a, Obj* b) { return Physics2D_CreatePivotJoint(n, a, b, kOne); }},
      {JOINT2D_GROOVE,
       [](const char* n, Obj* a, Obj* b) {
         // The last two points are the ends of the groove, here 2 long.
         return Physics2D_CreateGrooveJoint(n, a, b, kZero, kZero, kTwo);
       }},
      {JOINT2D_SPRING,
       [](const char* n, Obj* a, Obj* b) {
         return Physics2D_CreateSpringJoint(n, a, b, kZero, kZero, 2, 10, 1);
       }},
      {JOINT2D_ROT_SPRING,
       [](const char* n, Obj* a, Obj* b) {
         return Physics2D_CreateRotSpringJoint(n, a, b, 0.5f, 10, 1);
       }},
      {JOINT2D_ROT_LIMIT,
       [](const char* n, Obj* a, Obj* b) { return Physics2D_CreateRotLimitJoint(n, a, b, -1, 1); }},
      {JOINT2D_RATCHET,
       [](const char* n, Obj* a, Obj* b) { return Physics2D_CreateRatchetJoint(n, a, b, 0, 0); }},
      {JOINT2D_GEAR,
       [](const char* n, Obj* a, Obj* b) { return Physics2D_CreateGearJoint(n, a, b, 0, 2); }},
      {JOINT2D_MOTOR,
       [](const char* n, Obj* a, Obj* b) { return Physics2D_CreateMotorJoint(n, a, b, 3); }},
  };
  return kinds;
}

// Body a is always dynamic and only b varies, since two kinematic bodies are refused. The start
// positions go up by 10 per body, which keeps circles of radius 1 from touching at the start.
TEST_F(JointTest, EveryKindJoinsADynamicBodyToAnyOther) {
  float x = 0;
  for (const Kind& k : Kinds()) {
    for (bool otherDynamic : {true, false}) {
      Obj* a = Body(true, x += 10);
      Obj* b = Body(otherDynamic, x += 10);
      ASSERT_EQ(0, k.make("joint", a, b)) << k.kind;
      Obj* j = Physics2D_JointFind("joint", a->oid, 0);
      ASSERT_NE(nullptr, j) << k.kind;
      EXPECT_EQ(k.kind, J(j)->kind);
      EXPECT_EQ(a->oid, J(j)->objA);
      EXPECT_EQ(b->oid, J(j)->objB);
      // The constraint's user data holds the joint object's id widened to a pointer, not an
      // address, so it is narrowed back before the comparison.
      EXPECT_EQ(j->oid, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(
                            cpConstraintGetUserData(J(j)->constraint))));
      EXPECT_EQ(b, Physics2D_JointOtherObj(a, "joint"));
      EXPECT_EQ(a, Physics2D_JointOtherObj(b, "joint"));
      // Without this the joints of the first loop would still be in the space and spoil the count
      // of 10 at the end.
      Physics2D_RemoveJoints(a);
    }
  }
  // Every kind once more, all live together through a second of steps.
  for (const Kind& k : Kinds()) {
    Obj* a = Body(true, x += 10);
    ASSERT_EQ(0, k.make(nullptr, a, Body(true, x += 10)));
  }
  // The first frame runs 15 steps and carries 1 ms, the later ones 16 each: 15 + 59 x 16 = 959
  // steps, if no frame runs out of its wall-time budget.
  for (int i = 0; i < 60; ++i) Physics2D_Step(16);
  EXPECT_EQ(10, Constraints());
}

TEST_F(JointTest, RefusalsMakeNothing) {
  Obj* a = Body(true, 0);
  Obj* b = Body(true, 10);
  Obj* k1 = Body(false, 20);
  Obj* k2 = Body(false, 30);
  Obj* bare = nullptr;
  // No shape is added, so this object has no Chipmunk body. It is also in no list, which is why
  // the test discards it itself at the end.
  ASSERT_EQ(0, Physics2D_CreateObj(&bare, nullptr, 1));
  const float nan[2] = {NAN, 0};
  struct Case {
    const char* what;
    int expected;
    std::function<int()> make;
  } cases[] = {
      {"two kinematic bodies", -2, [&] { return Physics2D_CreateMotorJoint(nullptr, k1, k2, 1); }},
      {"object without body", -1, [&] { return Physics2D_CreateMotorJoint(nullptr, a, bare, 1); }},
      {"null object", -1, [&] { return Physics2D_CreateMotorJoint(nullptr, a, nullptr, 1); }},
      {"slide min above max", -1,
       [&] { return Physics2D_CreateSlideJoint(nullptr, a, b, kZero, kZero, 2, 1); }},
      {"slide min below 0", -1,
       [&] { return Physics2D_CreateSlideJoint(nullptr, a, b, kZero, kZero, -1, 1); }},
      {"pivot without point", -1,
       [&] { return Physics2D_CreatePivotJoint(nullptr, a, b, nullptr); }},
      {"pivot at NaN", -1, [&] { return Physics2D_CreatePivotJoint(nullptr, a, b, nan); }},
      {"groove without length", -1,
       [&] { return Physics2D_CreateGrooveJoint(nullptr, a, b, kZero, kOne, kOne); }},
      {"spring with negative rest length", -1,
       [&] { return Physics2D_CreateSpringJoint(nullptr, a, b, kZero, kZero, -1, 1, 1); }},
      {"rotary limit min above max", -1,
       [&] { return Physics2D_CreateRotLimitJoint(nullptr, a, b, 1, -1); }},
      {"negative ratchet", -1, [&] { return Physics2D_CreateRatchetJoint(nullptr, a, b, 0, -1); }},
      {"gear ratio 0", -1, [&] { return Physics2D_CreateGearJoint(nullptr, a, b, 0, 0); }},
  };
  // Counting after every case pins a leftover joint or constraint on the case that made it.
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, c.make()) << c.what;
    EXPECT_EQ(0, Joints()) << c.what;
    EXPECT_EQ(0, Constraints()) << c.what;
  }
  EXPECT_EQ(0, Physics2D_CreateSlideJoint(nullptr, a, b, kZero, kZero, 2, 2));  // min = max
  for (int i = 0; i < 10; ++i) Physics2D_Step(16);

  // With the joints root gone there is no place for a joint object, which has a code of its own,
  // -3.
  ObjKill(ObjGetById(ObjGetPhys2DJointsId()));
  ObjFreeKilled();
  EXPECT_EQ(-3, Physics2D_CreateMotorJoint(nullptr, a, b, 1));
  ObjDiscardUnlinked(bare);
}

TEST_F(JointTest, LookUpsMatchEitherEnd) {
  Obj* a = Body(true, 0);
  Obj* b = Body(true, 10);
  Obj* c = Body(true, 20);
  ASSERT_EQ(0, Physics2D_CreatePinJoint("first", b, a, kZero, kZero));
  ASSERT_EQ(0, Physics2D_CreatePinJoint("second", a, c, kZero, kZero));
  ASSERT_EQ(0, Physics2D_CreatePinJoint("second", b, c, kZero, kZero));
  Obj* first = Physics2D_JointFind(nullptr, a->oid, 0);
  ASSERT_NE(nullptr, first);
  EXPECT_STREQ("first", J(first)->name);  // the oldest involving a
  // Both later joints are called "second". The one between a and c is found through a; the search
  // through b has to pass over it and finds the one between b and c.
  EXPECT_EQ(J(Physics2D_JointFind("second", a->oid, 0))->objB, c->oid);
  EXPECT_EQ(J(Physics2D_JointFind("second", b->oid, 0))->objA, b->oid);
  EXPECT_EQ(first, Physics2D_JointFind(nullptr, 0, 0));
  // The joint links b and a, so c is no end of it: one matching id is enough. The name, in
  // contrast, must match whole.
  EXPECT_EQ(1, Physics2D_JointMatches(first, nullptr, c->oid, a->oid));
  EXPECT_EQ(0, Physics2D_JointMatches(first, "firs", 0, 0));
  EXPECT_EQ(nullptr, Physics2D_JointOtherObj(a, "none"));
  EXPECT_EQ(-1, Physics2D_FreeJoint(nullptr));

  // Freeing a body releases its joints in that frame; a dying joint is passed over.
  ObjKill(Physics2D_JointFind("second", a->oid, 0));
  ObjKill(a);
  ObjFreeKilled();
  // Of the three joints only the one between b and c is left. The joint objects are counted after
  // another free pass, the constraints already here.
  EXPECT_EQ(1, Constraints());
  EXPECT_EQ(nullptr, Physics2D_JointFind("first", 0, 0));
  ObjFreeKilled();
  EXPECT_EQ(1, Joints());
  // The constraint is gone as soon as this returns, with no free pass in between.
  EXPECT_EQ(0, Physics2D_RemoveJoints(c));
  EXPECT_EQ(0, Constraints());
  Physics2D_Step(16);
}

TEST_F(JointTest, ErrorBiasAndPivotAnchors) {
  Obj* a = Body(true, 0);
  Obj* b = Body(true, 10);
  const float at[2] = {5, 0};
  ASSERT_EQ(0, Physics2D_CreatePivotJoint("pivot", a, b, at));
  ASSERT_EQ(0, Physics2D_CreatePinJoint("pin", a, b, kZero, kZero));
  cpConstraint* pivot = J(Physics2D_JointFind("pivot", a->oid, 0))->constraint;
  cpConstraint* pin = J(Physics2D_JointFind("pin", a->oid, 0))->constraint;
  // The bodies stand at 0 and 10, so the point 5 becomes 5 - 0 = 5 for a and 5 - 10 = -5 for b.
  EXPECT_EQ(5.0, cpPivotJointGetAnchorA(pivot).x);  // the world point seen from each body
  EXPECT_EQ(-5.0, cpPivotJointGetAnchorB(pivot).x);

  // Read before the refused calls, to show that they leave the value alone.
  const double bias = cpConstraintGetErrorBias(pin);
  EXPECT_EQ(-1, Physics2D_SetJointErrorBias(a, "pin", 1.5f));
  EXPECT_EQ(-1, Physics2D_SetJointErrorBias(nullptr, "pin", 0.5f));
  EXPECT_EQ(bias, cpConstraintGetErrorBias(pin));
  EXPECT_EQ(0, Physics2D_SetJointErrorBias(a, "pin", 0.25f));
  EXPECT_FLOAT_EQ(0.25f, static_cast<float>(cpConstraintGetErrorBias(pin)));
  // A null name takes in every joint of b, so the pin's 0.25 is replaced along with the pivot's
  // bias.
  EXPECT_EQ(0, Physics2D_SetJointErrorBias(b, nullptr, 0.5f));
  EXPECT_FLOAT_EQ(0.5f, static_cast<float>(cpConstraintGetErrorBias(pivot)));
  EXPECT_FLOAT_EQ(0.5f, static_cast<float>(cpConstraintGetErrorBias(pin)));

  const float anchor[2] = {1, 2};
  // The object passed in picks the anchor: b is the joint's second body and sets anchor B, a sets
  // anchor A.
  EXPECT_EQ(0, Physics2D_SetPivotAnchor(b, "pivot", anchor));
  EXPECT_EQ(2.0, cpPivotJointGetAnchorB(pivot).y);
  EXPECT_EQ(0, Physics2D_SetPivotAnchor(a, "pivot", anchor));
  EXPECT_EQ(1.0, cpPivotJointGetAnchorA(pivot).x);
  // Another kind has no pivot anchors (the library ends the program on the attempt).
  EXPECT_EQ(-4, Physics2D_SetPivotAnchor(a, "pin", anchor));
  EXPECT_EQ(-4, Physics2D_CheckPivotJoint(a, "pin", 1));
  // Unlike the error bias, an anchor needs a joint name: null gives -1, an unknown name -2.
  EXPECT_EQ(-1, Physics2D_SetPivotAnchor(a, nullptr, anchor));
  EXPECT_EQ(-2, Physics2D_SetPivotAnchor(a, "none", anchor));
  EXPECT_EQ(0, Physics2D_CheckPivotJoint(b, "pivot", 1));
  EXPECT_EQ(-1, Physics2D_CheckPivotJoint(b, "pivot", 0));
  EXPECT_EQ(-2, Physics2D_CheckPivotJoint(b, "none", 1));
  Physics2D_Step(16);
}

TEST_F(JointTest, StepCallbackCarriesItsJointUntilTheJointGoes) {
  Obj* a = Body(true, 0);
  Obj* b = Body(true, 10);
  ASSERT_EQ(0, Physics2D_CreatePinJoint("rope", a, b, kZero, kZero));
  Obj* rope = Physics2D_JointFind("rope", a->oid, 0);
  // Static because the callback is a lambda without captures and can't reach a local. It outlives
  // the test body, hence the clear.
  static std::vector<Obj*> joints;
  joints.clear();
  ASSERT_EQ(0,
            Physics2D_AddStepCallback(
                a, "rope", [](Obj*, Obj* joint, int, void*) { joints.push_back(joint); }, nullptr));
  // 2 ms gives exactly one step, as the last 1 ms is carried over, so one entry is expected.
  Physics2D_Step(2);
  ASSERT_EQ(1u, joints.size());
  EXPECT_EQ(rope, joints[0]);
  // Body a stays alive, so it is the loss of the joint alone that ends the callback. The 16 ms
  // frame that follows would otherwise add an entry for each of its steps.
  Physics2D_RemoveJoints(a);
  ObjFreeKilled();
  Physics2D_Step(16);
  EXPECT_EQ(1u, joints.size());  // the record went with its joint
}

}  // namespace
