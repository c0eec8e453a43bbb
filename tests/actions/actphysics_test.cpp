// 2D physics actions on a real space: PHYS2D_INIT's start state, take-over and the move of a
// body made already; the ten joint rows between two actors of a scene, their look-up of the
// other actor, the error bias, the pivot anchors and the removal.
#include <chipmunk/chipmunk.h>
#include <gtest/gtest.h>

#include <string>

#include "core/strcopy.h"
#include "objects/objattach.h"
#include "objects/objkan.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/phys2d.h"
#include "objects/phys2djoint.h"
#include "objects/scenemgr.h"
#include "tests/actions/act_fixture.h"

namespace {

const std::string kWait = "LABEL w\nMSLEEP 1000\nGOTO w\n";

// The joint name of a joint row's line ("ACTION name,actor,...").
std::string JointName(const std::string& line) {
  const size_t at = line.find(' ') + 1;
  return line.substr(at, line.find(',') - at);
}

class Phys2DActionTest : public actfix::ActionsTest {
 protected:
  void SetUp() override {
    ActionsTest::SetUp();
    Physics2D_Enable();
    const float none[2] = {0.0f, 0.0f};
    Physics2D_SetParams(1, none);
    ASSERT_EQ(0, Physics2D_Init());
  }
  void TearDown() override {
    Physics2D_Shutdown();
    Physics2D_Disable();
    ActionsTest::TearDown();
  }
  // Runs the lines (then waits) on the owner for one frame.
  void RunOn(Obj* owner, const std::string& name, const std::string& lines) {
    Program(name, lines + kWait);
    ASSERT_NE(nullptr, Run(name, owner));
    Frame();
  }
  static ObjPhys2D* Body(Obj* owner) {
    return Physics2D_Body(ObjFindChildBySub(owner, OBJSUB_PHYS2D));
  }
};

// A display object with a velocity channel "base" (moving), a key animation "spline" on a
// straight path, a transform, and deeper down in a folder a key animation, an attachment and a
// transform of its own.
struct Mover {
  Obj* disp;
  ObjVel* vel;
  Obj* kan;
  Obj* deep[3];
  Obj* transform;
};

TEST_F(Phys2DActionTest, InitStartsFromThePlacementAndMotionOrTakesTheMotionOver) {
  ResNode* line = MakeRes(RESSUB_KAN, "line", resfix::LinePath(4, 100, false, 300));
  const auto mover = [&](const char* name) {
    Mover m;
    m.disp = Display(name);
    m.vel = reinterpret_cast<ObjVel*>(Make(OBJSUB_VEL, m.disp, sizeof(ObjVel)));
    StrCopyN(m.vel->name, "base", sizeof m.vel->name);
    m.vel->position = Vec3{3, 4, 0};
    m.vel->velocity = Vec3{0.5f, 0.25f, 0};
    m.vel->angularVelocity = Vec3{0, 0, 0.1f};
    ObjVelBuildMatrix(m.vel);
    m.kan = nullptr;
    ObjCreateSplineKan(&m.kan, ObjChildList(m.disp));
    ObjKanSetRes(m.kan, line);
    m.transform = Make(OBJSUB_TRANSFORM, m.disp, sizeof(ObjTransform));
    Obj* folder = Make(OBJSUB_GROUP, m.disp, sizeof(ObjGroup));
    ObjCreateSplineKan(&m.deep[0], ObjChildList(folder));
    m.deep[1] = Make(OBJSUB_ATTACHMENT, folder, sizeof(ObjAttachment));
    m.deep[2] = Make(OBJSUB_TRANSFORM, folder, sizeof(ObjTransform));
    return m;
  };
  Vec3 kanVelocity, kanTurn;
  {
    const Mover probe = mover("probe");
    ASSERT_EQ(0, ObjKanGetVelocity(probe.kan, &kanVelocity, &kanTurn));
    ASSERT_NE(0.0f, kanVelocity.x);
  }
  const struct {
    const char* init;
    bool takesOver;
  } cases[] = {{"PHYS2D_INIT 1,1\n", true}, {"PHYS2D_INIT 2,1\n", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.init);
    const Mover m = mover("box");
    const uint32_t ids[] = {m.kan->oid, m.transform->oid, m.deep[0]->oid, m.deep[1]->oid,
                            m.deep[2]->oid};
    RunOn(m.disp, c.takesOver ? "take" : "keep", c.init);
    const ObjPhys2D* body = Body(m.disp);
    ASSERT_NE(nullptr, body);
    EXPECT_EQ(uint32_t{PHYS2D_DYNAMIC}, body->flags & PHYS2D_DYNAMIC);
    // The start: the owner's place, the key animation's motion with the channel's on top.
    EXPECT_FLOAT_EQ(3, body->initPos[0]);
    EXPECT_FLOAT_EQ(4, body->initPos[1]);
    EXPECT_FLOAT_EQ(kanVelocity.x + 0.5f, body->initVel[0]);
    EXPECT_FLOAT_EQ(kanVelocity.y + 0.25f, body->initVel[1]);
    EXPECT_FLOAT_EQ(kanTurn.z + 0.1f, body->initAngVel);
    // Taken over: the channel's planar motion is gone, and so is every key animation,
    // attachment and transform below the owner, however deep.
    EXPECT_EQ(c.takesOver ? 0.0f : 0.5f, m.vel->velocity.x);
    EXPECT_EQ(c.takesOver ? 0.0f : 0.1f, m.vel->angularVelocity.z);
    if (c.takesOver) {
      EXPECT_EQ(0.0f, m.vel->position.x);
    }
    for (uint32_t id : ids) EXPECT_EQ(c.takesOver, Dead(ObjGetById(id))) << id;
  }
}

// The motion inherited and taken over is that of the program's own channel: after the program
// selects its second channel, the owner's first one is neither read nor cleared.
TEST_F(Phys2DActionTest, InitTakesOverTheChannelTheProgramSelected) {
  Obj* disp = Display("box");
  const auto channel = [&](const char* name, Vec3 velocity, float turn) {
    ObjVel* v = reinterpret_cast<ObjVel*>(Make(OBJSUB_VEL, disp, sizeof(ObjVel)));
    StrCopyN(v->name, name, sizeof v->name);
    v->scale = Vec3{1, 1, 1};
    v->velocity = velocity;
    v->angularVelocity = Vec3{0, 0, turn};
    ObjVelBuildMatrix(v);
    return v;
  };
  ObjVel* base = channel("base", Vec3{0.5f, 0.25f, 0}, 0.1f);
  ObjVel* drift = channel("drift", Vec3{-2.0f, 1.5f, 0}, 0.3f);
  RunOn(disp, "drift", "VEL_CHANNEL_SELECT drift\nPHYS2D_INIT 1,1\n");
  const ObjPhys2D* body = Body(disp);
  ASSERT_NE(nullptr, body);
  EXPECT_FLOAT_EQ(-2.0f, body->initVel[0]);
  EXPECT_FLOAT_EQ(1.5f, body->initVel[1]);
  EXPECT_FLOAT_EQ(0.3f, body->initAngVel);
  EXPECT_EQ(0.0f, drift->velocity.x);
  EXPECT_EQ(0.0f, drift->angularVelocity.z);
  EXPECT_EQ(0.5f, base->velocity.x);
  EXPECT_EQ(0.1f, base->angularVelocity.z);
}

TEST_F(Phys2DActionTest, InitWithoutInheritMovesABodyMadeAlreadyAndLeavesItsStartState) {
  Obj* disp = Display("box");
  RunOn(disp, "make", "PHYS2D_INIT 1,0\nPHYS2D_ADDBOX 2,2,1\n");
  ObjPhys2D* body = Body(disp);
  ASSERT_NE(nullptr, body);
  ASSERT_NE(nullptr, body->body);
  const float away[2] = {7, 8};
  ASSERT_EQ(0, Physics2D_SetPosition(&body->obj, away));
  RunOn(disp, "again", "PHYS2D_INIT 1,0\n");
  float at[2] = {0, 0};
  ASSERT_EQ(0, Physics2D_GetPosition(&body->obj, at));
  EXPECT_FLOAT_EQ(0, at[0]);
  EXPECT_FLOAT_EQ(50, at[1]);
  // The start state stays: the next shape puts the body back where it began.
  EXPECT_FLOAT_EQ(0, body->initPos[0]);
  EXPECT_FLOAT_EQ(0, body->initPos[1]);
}

class Phys2DJointActionTest : public Phys2DActionTest {
 protected:
  void SetUp() override {
    Phys2DActionTest::SetUp();
    BoxResource("box");
    SceneFile("j",
              "<actors_list><actor><name>a</name><obj_name>grp.box</obj_name>"
              "<obj_type>DISP3</obj_type></actor><actor><name>b</name><obj_name>grp.box</obj_name>"
              "<obj_type>DISP3</obj_type></actor></actors_list>");
    ASSERT_EQ(0, SceneManagerPlay("j"));
    for (int i = 0; i < 2; i++) {
      ASSERT_EQ(0, SceneManagerActorCreate("j", i ? "b" : "a", &actor_[i]));
      ASSERT_NE(nullptr, actor_[i]);
      RunOn(actor_[i], i ? "bodyb" : "bodya", "PHYS2D_INIT 1,0\nPHYS2D_ADDCIRCLE 1,0,0,1\n");
      phys_[i] = ObjFindChildBySub(actor_[i], OBJSUB_PHYS2D);
      ASSERT_NE(nullptr, phys_[i]);
    }
  }
  static ObjPhys2DJoint* Joint(const char* name) {
    return reinterpret_cast<ObjPhys2DJoint*>(Physics2D_JointFind(name, 0, 0));
  }
  Obj* actor_[2] = {};
  Obj* phys_[2] = {};
};

TEST_F(Phys2DJointActionTest, EachJointRowJoinsTheOwnerToTheNamedActor) {
  const struct {
    const char* line;
    int kind;
  } rows[] = {
      {"PHYS2D_PIN_JOINT pin,b,0,0,1,0", JOINT2D_PIN},
      {"PHYS2D_SLIDE_JOINT slide,b,0,0,1,0,2", JOINT2D_SLIDE},
      {"PHYS2D_PIVOT_JOINT pivot,b,0,1", JOINT2D_PIVOT},
      {"PHYS2D_GROOVE_JOINT groove,b,0,0,-1,0,1,0", JOINT2D_GROOVE},
      {"PHYS2D_SPRING_JOINT spring,b,0,0,0,0,1,10,1", JOINT2D_SPRING},
      {"PHYS2D_ROT_SPRING_JOINT rotspring,b,0,10,1", JOINT2D_ROT_SPRING},
      {"PHYS2D_ROT_LIMIT_JOINT rotlimit,b,-1,1", JOINT2D_ROT_LIMIT},
      {"PHYS2D_RATCHET_JOINT ratchet,b,0,1", JOINT2D_RATCHET},
      {"PHYS2D_GEAR_JOINT gear,b,0,2", JOINT2D_GEAR},
      {"PHYS2D_MOTOR_JOINT motor,b,1", JOINT2D_MOTOR},
  };
  std::string lines = "PHYS2D_PIN_JOINT lost,nobody,0,0,0,0\n";
  for (const auto& r : rows) lines += std::string(r.line) + "\n";
  RunOn(actor_[0], "joints", lines + "PHYS2D_SET_JOINT_ERROR_BIAS ,0.25\n");
  EXPECT_EQ(nullptr, Joint("lost"));  // no scene holds that actor
  for (const auto& r : rows) {
    const ObjPhys2DJoint* j = Joint(JointName(r.line).c_str());
    ASSERT_NE(nullptr, j) << r.line;
    EXPECT_EQ(r.kind, j->kind) << r.line;
    EXPECT_EQ(phys_[0]->oid, j->objA) << r.line;
    EXPECT_EQ(phys_[1]->oid, j->objB) << r.line;
    EXPECT_NE(nullptr, j->constraint) << r.line;
    // The empty name reached every joint of the owner's body.
    EXPECT_DOUBLE_EQ(0.25, cpConstraintGetErrorBias(j->constraint)) << r.line;
  }
  // The slide joint holds its anchors at exactly its distance.
  EXPECT_DOUBLE_EQ(2, cpSlideJointGetMin(Joint("slide")->constraint));
  EXPECT_DOUBLE_EQ(2, cpSlideJointGetMax(Joint("slide")->constraint));

  // The pivot anchors, from a program on the physics object itself: each end its own.
  RunOn(phys_[0], "anchors", "PHYS2D_SET_PIVOTJOINTANCHORS pivot,3,4,5,6\n");
  const cpConstraint* pivot = Joint("pivot")->constraint;
  EXPECT_DOUBLE_EQ(3, cpPivotJointGetAnchorA(pivot).x);
  EXPECT_DOUBLE_EQ(6, cpPivotJointGetAnchorB(pivot).y);

  RunOn(actor_[1], "remove", "PHYS2D_REMOVE_JOINTS\n");
  for (const auto& r : rows) EXPECT_EQ(nullptr, Joint(JointName(r.line).c_str())) << r.line;
}

}  // namespace
