// Object motion actions: the vector transform in each frame, the setters, bounds, random
// setters, waits and branches on the velocity child, and the moves on the fake clock.
#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "actions/actmotion.h"
#include "core/random.h"
#include "core/strcopy.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "tests/actions/act_fixture.h"

namespace {

const float kPi = 3.14159265358979f;

class MotionTest : public actfix::ActionsTest {
 protected:
  // A velocity child named "base" under parent.
  ObjVel* Vel(Obj* parent, Vec3 position = {0, 0, 0}, Vec3 rotation = {0, 0, 0}) {
    ObjVel* v = reinterpret_cast<ObjVel*>(Make(OBJSUB_VEL, parent, sizeof(ObjVel)));
    StrCopyN(v->name, "base", sizeof v->name);
    v->position = position;
    v->rotation = rotation;
    v->scale = Vec3{1, 1, 1};
    ObjVelBuildMatrix(v);
    return v;
  }
  // Runs a program on a fresh owner with a velocity child; the velocity child.
  ObjVel* RunOn(const std::string& body, Obj** ownerOut = nullptr) {
    static int n = 0;
    const std::string name = "m" + std::to_string(n++);
    Program(name, body);
    Obj* owner = Owner();
    ObjVel* v = Vel(owner);
    Run(name, owner);
    if (ownerOut) *ownerOut = owner;
    return v;
  }
};

void ExpectVec(const Vec3& want, const Vec3& got, const char* what) {
  EXPECT_NEAR(want.x, got.x, 1e-4f) << what;
  EXPECT_NEAR(want.y, got.y, 1e-4f) << what;
  EXPECT_NEAR(want.z, got.z, 1e-4f) << what;
}

TEST_F(MotionTest, TransformTakesEachFrameAndEachForm) {
  // Camera 0 at (0, 0, 10) turned a quarter about y; the owner at the origin turned a quarter
  // about z. The sight from the camera to the owner runs along -z with the camera's up along y.
  Obj* owner = Owner();
  Vel(owner, Vec3{0, 0, 0}, Vec3{0, 0, kPi / 2});
  Obj* cam = ObjFindOwnerCam(owner);
  ASSERT_NE(nullptr, cam);
  Vel(cam, Vec3{0, 0, 10}, Vec3{0, kPi / 2, 0});
  struct Case {
    const char* what;
    uint32_t camSpace, camRelative, objSpace, add, mul;
    int form;
    Vec3 dest, want;
  };
  const Case cases[] = {
      {"plain point", 0, 0, 0, 0, 0, SM_OV_POINT, {9, 9, 9}, {1, 2, 3}},
      {"plain add", 0, 0, 0, 1, 0, SM_OV_POINT, {1, 1, 1}, {2, 3, 4}},
      {"plain mul", 0, 0, 0, 0, 1, SM_OV_DIRECTION, {2, 2, 2}, {2, 4, 6}},
      {"add wins over mul", 0, 0, 0, 1, 1, SM_OV_POINT, {1, 1, 1}, {2, 3, 4}},
      {"camera point", 1, 0, 0, 0, 0, SM_OV_POINT, {0, 0, 0}, {3, 2, 9}},
      {"camera direction", 1, 0, 0, 0, 0, SM_OV_DIRECTION, {0, 0, 0}, {3, 2, -1}},
      {"camera direction add", 1, 0, 0, 1, 0, SM_OV_DIRECTION, {1, 1, 1}, {4, 3, 0}},
      {"sight", 0, 1, 0, 0, 0, SM_OV_POINT, {0, 0, 0}, {1, 2, -3}},
      {"sight wins", 1, 1, 1, 0, 0, SM_OV_DIRECTION, {0, 0, 0}, {1, 2, -3}},
      {"sight mul", 0, 1, 0, 0, 1, SM_OV_POINT, {2, 2, 2}, {2, 4, -6}},
      {"object point", 0, 0, 1, 0, 0, SM_OV_POINT, {0, 0, 0}, {-2, 1, 3}},
      {"object direction add", 0, 0, 1, 1, 0, SM_OV_DIRECTION, {1, 1, 1}, {-1, 2, 4}},
  };
  for (const Case& k : cases) {
    SM_OV_Params p{1, 1, 1, 2, 1, 3, k.add, k.mul, k.camSpace, k.camRelative, k.objSpace};
    Vec3 dest = k.dest;
    SM_OV_Transform(&p, owner, k.form, &dest);
    ExpectVec(k.want, dest, k.what);
  }
  // Rotation form: the angles' rotation first, then the frame's.
  SM_OV_Params r{1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0};
  Vec3 angles{1, 1, 1};
  SM_OV_Transform(&r, owner, SM_OV_ROTATION, &angles);
  ExpectVec(Vec3{0, kPi / 2, 0}, angles, "camera rotation");
}

TEST_F(MotionTest, TransformKeepsTheVectorWhereNoFrameCanBeHad) {
  Obj* owner = Owner();
  Vel(owner, Vec3{0, 0, 0});  // at the camera: no line of sight
  Obj* cam = ObjFindOwnerCam(owner);
  ASSERT_NE(nullptr, cam);
  Vel(cam, Vec3{0, 0, 0});
  SM_OV_Params p{1, 1, 1, 2, 1, 3, 0, 0, 0, 1, 0};
  Vec3 dest{0, 0, 0};
  SM_OV_Transform(&p, owner, SM_OV_POINT, &dest);
  ExpectVec(Vec3{1, 2, 3}, dest, "owner at the camera");
  // The sight along the camera's up.
  Obj* above = Owner("above");
  Vel(above, Vec3{0, 5, 0});
  p = SM_OV_Params{1, 1, 1, 2, 1, 3, 0, 0, 0, 1, 0};
  dest = Vec3{0, 0, 0};
  SM_OV_Transform(&p, above, SM_OV_DIRECTION, &dest);
  ExpectVec(Vec3{1, 2, 3}, dest, "sight along up");
  // No camera above an owner in no tree: as given; components that are not finite stay out.
  Obj* alone = Make(OBJSUB_GROUP, nullptr, 0, 0);
  p = SM_OV_Params{1, NAN, 1, 2, 1, INFINITY, 0, 0, 1, 0, 0};
  dest = Vec3{7, 7, 7};
  SM_OV_Transform(&p, alone, SM_OV_POINT, &dest);
  ExpectVec(Vec3{7, 2, 7}, dest, "not finite");
  ObjDiscardUnlinked(alone);  // nothing frees an object that no list holds
}

TEST_F(MotionTest, SettersBoundsAndClearsWriteTheirVectorsAndBits) {
  const std::string idle = "LABEL w\nMSLEEP 1000\nGOTO w\n";
  ObjVel* a = RunOn("TRANS 1,5,1,6,1,7\nTRANS 0,100,1,2,0,100,1\nSCALE 1,2,1,2,1,2\n" + idle);
  ObjVel* b = RunOn(
      "SCALE_RAND 1,0,2,2,1,0,3,3,1,0,4,4\nTRANS_BOUNDS 1,1,9,9,9\nROT_BOUNDS 1,0,-1,-1,-1\n"
      "SCALE_VEL_BOUNDS 0,1,5,5,5\n" +
      idle);
  ObjVel* c = RunOn(
      "TRANS_BOUNDS 1,0,1,1,1\nTRANS_BOUNDS 0,1,2,2,2\nROT_VEL_BOUNDS 1,1,3,3,3\n"
      "CLEAR_BOUNDS 0,0,0,0,0,0,1\n" +
      idle);
  ObjVel* d = RunOn("TRANS 1,5,1,6,1,7\nTRANS 1,2,1,2,1,2,1,1\nTRANS 1,2,0,0,0,0,0,1\n" + idle);
  Frame();
  ExpectVec(Vec3{5, 8, 7}, a->position, "add with only useY");
  ExpectVec(Vec3{2, 2, 2}, a->scale, "scale");
  EXPECT_TRUE(a->flags & OBJVEL_SCALE);
  ExpectVec(Vec3{2, 3, 4}, b->scale, "random scale of fixed ranges");
  EXPECT_FALSE(b->flags & OBJVEL_SCALE);
  EXPECT_EQ(OBJVEL_POS_MAX | OBJVEL_ROT_MIN | OBJVEL_SCALEVEL_MAX, b->flags & OBJVEL_BOUNDS);
  ExpectVec(Vec3{9, 9, 9}, b->positionMax, "upper wins");
  ExpectVec(Vec3{0, 0, 0}, b->positionMin, "lower not written");
  EXPECT_EQ(0u, c->flags & OBJVEL_BOUNDS);
  ExpectVec(Vec3{14, 8, 9}, d->position, "mul with add adds; mul alone multiplies");
}

TEST_F(MotionTest, RandomSettersDrawOnTheSeededGeneratorAndClearUnusedComponents) {
  SM_OVRand_Params p{};
  p.x = SM_OVRand_Comp{1, 0, 1, 2};
  p.y = SM_OVRand_Comp{0, 0, 5, 6};
  p.z = SM_OVRand_Comp{1, 1, 3, 4};
  RandSeed(7);
  Vec3 first{9, 9, 9};
  SM_OVRand_Apply(&p, &first, nullptr);
  RandSeed(7);
  Vec3 again{9, 9, 9};
  SM_OVRand_Apply(&p, &again, nullptr);
  ExpectVec(first, again, "same seed, same values");
  EXPECT_GE(first.x, 1);
  EXPECT_LT(first.x, 2);
  EXPECT_FLOAT_EQ(9, first.y);  // unused: not applied
  EXPECT_GE(fabsf(first.z), 3);
  EXPECT_LT(fabsf(first.z), 4);
  // A camera frame that cannot be had zeroes the values.
  p.camSpace = 1;
  Vec3 none{9, 9, 9};
  Obj* alone = Make(OBJSUB_GROUP, nullptr, 0, 0);
  SM_OVRand_Apply(&p, &none, alone);
  ExpectVec(Vec3{0, 9, 0}, none, "no camera");
  ObjDiscardUnlinked(alone);
}

TEST_F(MotionTest, WaitsAndBranchesTestEachComponent) {
  SM_OV_Wait_Params w{};
  const Vec3 v{1, 2, 3};
  EXPECT_EQ(PSM_STAY, SM_OV_WaitTest(&v, &w, 100000));  // nothing used, no time-out
  w.timeout = 3;
  EXPECT_EQ(PSM_STAY, SM_OV_WaitTest(&v, &w, 63));
  EXPECT_EQ(PSM_NEXT, SM_OV_WaitTest(&v, &w, 64));
  w.timeout = 0;
  w.y = SM_OV_Test{1, 1, 0, 0, 1.5f};
  EXPECT_EQ(PSM_NEXT, SM_OV_WaitTest(&v, &w, 0));
  w.y = SM_OV_Test{1, 0, 0, 1, 2.0f};
  EXPECT_EQ(PSM_NEXT, SM_OV_WaitTest(&v, &w, 0));
  w.y = SM_OV_Test{0, 1, 1, 1, 2.0f};  // not used
  EXPECT_EQ(PSM_STAY, SM_OV_WaitTest(&v, &w, 0));
  const SM_OV_Test less{1, 0, 1, 0, 3.0f};
  EXPECT_EQ(0, SM_OV_TestComponent(3.0f, &less));
  EXPECT_EQ(1, SM_OV_TestComponent(2.9f, &less));

  // In programs: an unused branch never jumps; a used one does, once the position gets there.
  const std::string idle = "LABEL w\nMSLEEP 1000\nGOTO w\n";
  Program("br",
          "TRANS_BR 0,1,1,1,0,0,1,1,1,0,0,1,1,1,0,never\nTRANS_VEL 1,0.01\n"
          "LABEL loop\nTRANS_BR 1,1,0,0,1.0,0,0,0,0,0,0,0,0,0,0,there\nSLOOP 1\nGOTO loop\n"
          "LABEL never\nSETTRIGGER WRONG\n" +
              idle + "LABEL there\nSETTRIGGER THERE\n" + idle);
  Obj* owner = Owner();
  Vel(owner);
  Run("br", owner);
  Frames(4);
  EXPECT_FALSE(Fired("THERE"));
  Frames(5);
  EXPECT_TRUE(Fired("THERE"));
  EXPECT_FALSE(Fired("WRONG"));
}

TEST_F(MotionTest, MoveReachesItsTargetAndStandsThere) {
  // 0.05 per ms: 0.8 a frame toward x = 2.1 from 0; past it once, then on the target, still.
  ObjVel* v = RunOn("MOVE 2.1,0,0,0.05,1\nSETTRIGGER MOVED\nLABEL w\nMSLEEP 1000\nGOTO w\n");
  float furthest = 0;
  for (int i = 0; i < 6 && !Fired("MOVED"); i++) {
    Frame();
    furthest = fmaxf(furthest, v->position.x);
  }
  EXPECT_TRUE(Fired("MOVED"));
  EXPECT_LE(furthest, 2.1f + 0.8f + 1e-4f);
  Frame();
  ExpectVec(Vec3{2.1f, 0, 0}, v->position, "on the target");
  ExpectVec(Vec3{0, 0, 0}, v->velocity, "still");
  // A move to where the owner stands ends at once.
  ObjVel* here = RunOn("MOVE 0,0,0,0.05,0\nSETTRIGGER HERE\nLABEL w\nMSLEEP 1000\nGOTO w\n");
  Frame();
  EXPECT_TRUE(Fired("HERE"));
  ExpectVec(Vec3{0, 0, 0}, here->velocity, "no velocity");
}

TEST_F(MotionTest, TimedMovesTurnTheShortWayAndEndOnTheirTargets) {
  const std::string tail = "LABEL w\nMSLEEP 1000\nGOTO w\n";
  Obj* owner = Owner();
  ObjVel* v = Vel(owner, Vec3{0, 0, 0}, Vec3{0, 0, 350 * kPi / 180});
  Program("turn", "MOVE_TO_2 0,0,0,0,0,0,0,1,0,0,10,10,0,0\nSETTRIGGER TURNED\n" + tail);
  Run("turn", owner);
  Frames(5);
  EXPECT_GT(v->rotation.z, 350 * kPi / 180);  // forward through 360
  EXPECT_LT(v->rotation.z, 370 * kPi / 180);
  Frames(7);
  EXPECT_TRUE(Fired("TURNED"));
  EXPECT_NEAR(370 * kPi / 180, v->rotation.z, 1e-3f);

  // Every part's frames 0: done on the first call.
  ObjVel* now = RunOn("MOVE_TO_2 1,4,5,6,0,0,0,1,0,0,90,0,0,0,1,2,2,2,0\nSETTRIGGER NOW\n" + tail);
  Frame();
  EXPECT_TRUE(Fired("NOW"));
  ExpectVec(Vec3{4, 5, 6}, now->position, "position");
  EXPECT_NEAR(kPi / 2, now->rotation.z, 1e-5f);
  EXPECT_TRUE(now->flags & OBJVEL_SCALE);

  // MOVE_TO's factor: t = m / (F x 16) times the ease-in sine while m < I x 16; position and
  // scale clamp t first, rotation the product.
  static const struct {
    int32_t frames, easeIn;
    float m;
    int clampFirst;
    float want;
  } kFactors[] = {
      {10, 3, 0, 1, 0},     {10, 3, 16, 1, 0.05f},  // sin(pi/6) x 0.1
      {10, 3, 48, 1, 0.3f}, {10, 3, 100, 1, 0.625f},      {10, 3, 160, 1, 1},  {10, 3, 400, 1, 1},
      {10, 0, 400, 0, 1},   {10, 20, 240, 1, 0.9238795f}, {10, 20, 240, 0, 1}, {0, 3, 0, 1, 1},
  };
  for (const auto& k : kFactors) {
    EXPECT_NEAR(k.want, SM_MoveToFactor(k.frames, k.easeIn, k.m, k.clampFirst), 1e-5f)
        << k.frames << " " << k.easeIn << " " << k.m << " " << k.clampFirst;
  }
  // Ease-out frames change nothing: the move keeps its pace to the target.
  ObjVel* out = RunOn("MOVE_TO 1,10,0,0,10,0,4\nSETTRIGGER MOVED_TO\n" + tail);
  float last = 0;
  for (int i = 0; i < 10; i++) {
    Frame();
    EXPECT_NEAR(1.0f, out->position.x - last, 1e-4f) << "frame " << i;
    last = out->position.x;
  }
  EXPECT_TRUE(Fired("MOVED_TO"));
  EXPECT_FLOAT_EQ(10, out->position.x);
  EXPECT_EQ(1.0f, SM_MoveTo2Factor(0, 1, 1, 0));
  EXPECT_NEAR(1 - cosf(0.25f * kPi), SM_MoveTo2Factor(10, 1, 0, 80), 1e-5f);
}

}  // namespace
