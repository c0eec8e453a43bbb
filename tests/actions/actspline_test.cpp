// Path, channel, camera, attachment and travel actions on real key-animation, velocity and
// camera objects: speeds, watches, branches, the hand-over to the velocity child, channels,
// camera slots, the focal length, render targets, the split screen, and the standalone steps of
// the blend, the texture animation and the travel.
#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "actions/actattach.h"
#include "actions/actspline.h"
#include "core/strcopy.h"
#include "objects/objkan.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "render/camera.h"
#include "render/renderview.h"
#include "tests/actions/act_fixture.h"
#include "tests/support/testenv.h"

namespace {

const std::string kIdle = "LABEL w\nMSLEEP 1000\nGOTO w\n";

class SplineTest : public actfix::ActionsTest {
 protected:
  void SetUp() override {
    ActionsTest::SetUp();
    MakeRes(RESSUB_KAN, "line", resfix::LinePath(2, 1000, false, 1000));
    MakeRes(RESSUB_KAN, "still", resfix::LinePath(2, 0, false, 0));
  }
  // An owner with a velocity child "base" and a key-animation child "spline".
  Obj* Mover(ObjVel** vel = nullptr, ObjKeyAnim** kan = nullptr) {
    Obj* owner = Owner();
    ObjVel* v = reinterpret_cast<ObjVel*>(Make(OBJSUB_VEL, owner, sizeof(ObjVel)));
    StrCopyN(v->name, "base", sizeof v->name);
    v->scale = Vec3{1, 1, 1};
    ObjVelBuildMatrix(v);
    Obj* k = nullptr;
    ObjCreateKan(&k, OBJKAN_MODE_PATH, nullptr, ObjChildList(owner));
    StrCopyN(reinterpret_cast<ObjKeyAnim*>(k)->name, "spline", OBJ_NAME_SIZE);
    if (vel) *vel = v;
    if (kan) *kan = reinterpret_cast<ObjKeyAnim*>(k);
    return owner;
  }
  Obj* RunOnMover(const std::string& body, ObjVel** vel = nullptr, ObjKeyAnim** kan = nullptr) {
    static int n = 0;
    const std::string name = "s" + std::to_string(n++);
    Program(name, body);
    Obj* owner = Mover(vel, kan);
    return Run(name, owner);
  }
};

TEST_F(SplineTest, PathSpeedsWatchesAndBranches) {
  ObjKeyAnim* a = nullptr;
  ObjKeyAnim* b = nullptr;
  RunOnMover("SPLINE line,0\nSPLINEWATCH 0\nSETTRIGGER END\n" + kIdle, nullptr, &a);
  RunOnMover("SPLINE line,3\nSPLINE_SPEED -2,0\n" + kIdle, nullptr, &b);
  Frame();
  EXPECT_FLOAT_EQ(1.0f, a->speed);
  EXPECT_FLOAT_EQ(1.0f, b->speed);
  Frames(55);
  EXPECT_FALSE(Fired("END"));  // frame 0 waits for the path's end
  Frames(10);
  EXPECT_TRUE(Fired("END"));

  RunOnMover(
      "SPLINE line,1\nSPLINE_HOLD\nSPLINE_SKIPTO 10\nBR_ON_SPLINEFRAME 10,at\n"
      "SETTRIGGER EARLY\n" +
      kIdle + "LABEL at\nSETTRIGGER AT\n" + kIdle);
  Frame();
  EXPECT_TRUE(Fired("AT"));
  EXPECT_FALSE(Fired("EARLY"));
}

TEST_F(SplineTest, ABlendRunsFromTheOwnersPlaceIntoThePath) {
  ObjVel* v = nullptr;
  ObjKeyAnim* k = nullptr;
  Obj* inst = RunOnMover(
      "SPLINE_BLEND line,2,0,0,0,0,0,1,0.01\nSPLINEWATCH 0\nSETTRIGGER BLENDED\n" + kIdle, &v, &k);
  v->position = Vec3{4, 0, 0};
  ObjVelBuildMatrix(v);
  Frame();
  EXPECT_TRUE(k->flags & OBJKAN_QUEUED);
  EXPECT_NEAR(400.0f, k->length, 0.01f);  // 4 units at 0.01 per ms
  EXPECT_STREQ("line", k->queuedPath);
  EXPECT_FLOAT_EQ(2.0f, k->queuedSpeed);
  ASSERT_NE(nullptr, k->resource);
  EXPECT_STREQ("blend_to_line", k->resource->name);
  Frames(20);
  EXPECT_FALSE(Fired("BLENDED"));  // the watch stays while the blend runs
  // A second blend replaces the private path; a speed of 0 keeps the path's own duration (0).
  Program("again", "SPLINE_BLEND line,1,0,0,0,0,0,1,0\n" + kIdle);
  Obj* owner = ObjGetById(Head(inst)->owner);
  int holders = 0;
  Run("again", owner);
  Frame();
  IListNode* list = ObjChildList(owner);
  for (IListNode* n = list->next; ObjIsObject(n); n = n->next) {
    if (ObjFromNode(n)->lnk.sub == OBJSUB_RES && !Dead(ObjFromNode(n))) holders++;
  }
  EXPECT_EQ(1, holders);
  EXPECT_TRUE(isfinite(k->length));
}

TEST_F(SplineTest, PathMotionGoesOverToTheVelocityChild) {
  ObjVel* v = nullptr;
  ObjKeyAnim* k = nullptr;
  RunOnMover("SPLINE line,2\nSPLINE_SKIPTO 25\nSPLINE_TO_VEL\n" + kIdle, &v, &k);
  Frame();
  EXPECT_NEAR(0.42f, v->position.x, 0.025f);  // where the path had it
  EXPECT_NEAR(0.002f, v->velocity.x, 1e-6f);  // 1 unit over 1000 ms at speed 2
  EXPECT_EQ(nullptr, k->resource);            // the path is reset
  // A key of no duration has no rate.
  RunOnMover("SPLINE still,1\nSPLINE_TO_VEL\n" + kIdle, &v, &k);
  Frame();
  EXPECT_FLOAT_EQ(0.0f, v->velocity.x);
  EXPECT_TRUE(isfinite(v->position.x));
  Vec3 vel{9, 9, 9}, ang{9, 9, 9};
  EXPECT_EQ(-1, ObjKanGetVelocity(nullptr, &vel, &ang));
  EXPECT_FLOAT_EQ(0.0f, vel.x);
}

TEST_F(SplineTest, ChannelsAreAddedOnceSelectedAndRemoved) {
  Obj* inst = RunOnMover(
      "VEL_CHANNEL_ADD extra,1\nVEL_CHANNEL_ADD extra,1\n"
      "SPLINE_CHANNEL_ADD first,0,base\nVEL_CHANNEL_SELECT extra\n"
      "SPLINE_CHANNEL_REMOVE spline\n" +
      kIdle);
  Frame();
  Obj* owner = ObjGetById(Head(inst)->owner);
  int vels = 0, kans = 0;
  Obj* firstKan = nullptr;
  Obj* last = nullptr;
  IListNode* list = ObjChildList(owner);
  for (IListNode* n = list->next; ObjIsObject(n); n = n->next) {
    Obj* o = ObjFromNode(n);
    if (o->lnk.sub == OBJSUB_VEL) vels++, last = o;
    if (o->lnk.sub == OBJSUB_KAN && !Dead(o)) kans++, firstKan = firstKan ? firstKan : o;
  }
  EXPECT_EQ(2, vels);
  EXPECT_EQ(1, kans);
  ASSERT_NE(nullptr, firstKan);
  EXPECT_STREQ("first", reinterpret_cast<ObjKeyAnim*>(firstKan)->name);
  EXPECT_EQ(last->oid, Head(inst)->vel);  // "extra", appended last, is the program's now
  EXPECT_STREQ("extra", Head(inst)->velName);
}

TEST_F(SplineTest, CameraSlotsFocalLengthTargetsAndSplitScreen) {
  Camera* cam0 = reinterpret_cast<Camera*>(ObjGetCam(0));
  ASSERT_NE(nullptr, cam0);
  cam0->focalLength = 30;
  Obj* inst =
      RunOnMover("CAMERA_SELECT 0,1,0,1,0\nCAMERA_FOCAL_LEN 50,500\nSETTRIGGER FOCUSED\n" + kIdle);
  Frame();
  EXPECT_EQ(3, Head(inst)->camIndex);
  Frames(29);
  EXPECT_GT(cam0->focalLength, 30);
  EXPECT_LT(cam0->focalLength, 50);
  Frames(3);
  EXPECT_TRUE(Fired("FOCUSED"));
  EXPECT_FLOAT_EQ(50, cam0->focalLength);

  const uint32_t flags0 = cam0->flags;
  RunOnMover(
      "CAM_TEX_SET 0,1,0,0\nSETTRIGGER SLOT0\nCAMERA_SELECT 0,0,0,0,1\n"
      "CAM_TEX_SET 1,0,0,0\nSETTRIGGER EMPTY\n" +
      kIdle);
  Frame();
  EXPECT_TRUE(Fired("SLOT0"));
  EXPECT_TRUE(Fired("EMPTY"));
  EXPECT_EQ(flags0, cam0->flags);

  RenderView* v0 = RenderViewGet(0);
  RenderView* v1 = RenderViewGet(1);
  ASSERT_TRUE(v0 && v1);
  const uint32_t before0 = v0->flags, before1 = v1->flags;
  RunOnMover("SPLIT_SCREEN_ENABLE 1,0,8,0\nSPLIT_SCREEN_ENABLE 1,0,0,-1\n" + kIdle);
  Frame();
  EXPECT_EQ(before0, v0->flags);
  EXPECT_EQ(before1, v1->flags);
  RunOnMover("SPLIT_SCREEN_ENABLE 1,0,0,1\n" + kIdle);
  Frame();
  EXPECT_TRUE(v0->flags & RV_SPLIT_LEFT);
  EXPECT_TRUE(v1->flags & RV_SPLIT_RIGHT);
  RunOnMover("SPLIT_SCREEN_ENABLE 0,0,0,1\n" + kIdle);
  Frame();
  EXPECT_EQ(0u, v0->flags & (RV_SPLIT_LEFT | RV_SPLIT_RIGHT));
  EXPECT_EQ(0u, v1->flags & (RV_SPLIT_LEFT | RV_SPLIT_RIGHT));
}

TEST_F(SplineTest, CameraControlLetsTheMotionActionsDriveTheCamera) {
  Obj* cam = ObjGetCam(0);
  ASSERT_NE(nullptr, cam);
  ObjVel* cv = reinterpret_cast<ObjVel*>(Make(OBJSUB_VEL, cam, sizeof(ObjVel)));
  Obj* inst = RunOnMover("CAMERA_CONTROL 1\nTRANS 1,4,1,5,1,6\n" + kIdle);
  Frame();
  EXPECT_EQ(cam->oid, Head(inst)->owner);
  EXPECT_FLOAT_EQ(4, cv->position.x);
  EXPECT_FLOAT_EQ(6, cv->position.z);
}

TEST_F(SplineTest, AttachmentsGoAndTheGroundLeavesAnUnderlaidPlaceAlone) {
  ObjVel* v = nullptr;
  Obj* inst = RunOnMover(
      "TRANS 1,1,1,2,1,3\nSNAP_TO_GROUND\nKILL_ATTACHMENTS\nSETTRIGGER SNAPPED\n" + kIdle, &v);
  Obj* owner = ObjGetById(Head(inst)->owner);
  const uint32_t att = Make(OBJSUB_ATTACHMENT, owner, sizeof(ObjTransform))->oid;
  Frame();
  EXPECT_TRUE(Fired("SNAPPED"));
  EXPECT_FLOAT_EQ(2, v->position.y);
  EXPECT_EQ(nullptr, ObjGetById(att));  // killed and freed at the frame's end
}

TEST_F(SplineTest, BlendTextureAnimationAndTravelStepsMeetBadValues) {
  SM_SplineBlend_Params p{};
  p.useSpeed = 1;
  for (float value : {0.0f, -1.0f, NAN}) {
    p.value = value;
    EXPECT_FLOAT_EQ(7, SM_SplineBlendDuration(&p, 10, 7)) << value;
  }
  p.value = 4;
  EXPECT_FLOAT_EQ(2.5f, SM_SplineBlendDuration(&p, 10, 7));
  p.useTime = 1;
  p.value = -5;
  EXPECT_FLOAT_EQ(0, SM_SplineBlendDuration(&p, 10, 7));
  p = SM_SplineBlend_Params{};
  EXPECT_FLOAT_EQ(7, SM_SplineBlendDuration(&p, 10, 7));

  struct Uv {
    int32_t frames;
    float rate;
    float maxTime;
  } uv[] = {{0, 1, 0}, {5, 10, 0}, {5, 0, 0}, {-3, 1, 0}, {8, 2, 3}};
  srand(11);
  for (const Uv& k : uv) {
    float time = -1;
    int32_t frame = -1;
    SM_UvAnimRandomStart(k.frames, k.rate, &time, &frame);
    EXPECT_GE(time, 0);
    EXPECT_LE(time, k.maxTime);
    EXPECT_GE(frame, 0);
    EXPECT_LT(frame, k.frames > 0 ? k.frames : 1);
  }

  float spans[4] = {0, 0, 0, 0};
  SM_TravelSpans(spans);
  EXPECT_FLOAT_EQ(256, spans[0]);
  EXPECT_FLOAT_EQ(256, spans[1]);
  EXPECT_FLOAT_EQ(16, spans[2]);
  EXPECT_FLOAT_EQ(320, spans[3]);
  float two[4] = {2, 1, 0.5f, 3};
  SM_TravelSpans(two);
  EXPECT_FLOAT_EQ(32, two[0]);
  EXPECT_FLOAT_EQ(48, two[3]);
  EXPECT_FLOAT_EQ(1.25f, SM_TravelPhaseAdvance(101.25f, 0, 10, 1));
  EXPECT_FLOAT_EQ(3.5f, SM_TravelPhaseAdvance(3.5f, 16, 0, 1));  // no cycle: as it was
  EXPECT_FLOAT_EQ(3.5f, SM_TravelPhaseAdvance(3.5f, 16, -2, 1));
  EXPECT_FLOAT_EQ(4.0f, SM_TravelPhaseAdvance(3.5f, 80, 10, 1));
  EXPECT_FLOAT_EQ(3.5f, SM_TravelPhaseAdvance(3.5f, 80, 10, -1));
}

TEST_F(SplineTest, SubsystemsNotBuiltAreNotedOnceAndTheActionsGoOn) {
  Obj* owner = Mover();
  Make(OBJSUB_TRACKANIM, owner, sizeof(ObjTransform));
  Program("anim", "ANIM run,1\nANIM run,1\nCOL_OFF\nCOL_ON\nSETTRIGGER ANIMATED\n" + kIdle);
  Run("anim", owner);
  Frame();
  EXPECT_TRUE(Fired("ANIMATED"));
  const std::string log = testenv::ReadGameLog();
  // Noted once in the program's life (perhaps by an earlier test): never twice.
  const size_t at = log.find("ObjTrackAnimPlay() not available");
  if (at != std::string::npos) {
    EXPECT_EQ(std::string::npos, log.find("ObjTrackAnimPlay() not available", at + 1));
  }
}

}  // namespace
