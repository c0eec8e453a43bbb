// Attachments (joints, upright frames, lost targets, cameras and screen placement), joint
// look-ups and transforms, and picking.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/hashtable2d.h"
#include "core/strcopy.h"
#include "objects/dispres.h"
#include "objects/objattach.h"
#include "objects/objfx.h"
#include "objects/objkan.h"
#include "objects/objmodel.h"
#include "objects/objpick.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/res.h"
#include "objects/respack_layout.h"
#include "tests/support/hit_payloads.h"
#include "tests/support/objects_fixture.h"

using namespace packfmt;

namespace attachfix {

using testenv::SkelPayload;

// The angles are in radians. Left out, they give a pure translation, so Place({0, 0, 0}) is the
// identity.
Mat34 Place(Vec3 pos, Vec3 euler = {0, 0, 0}) {
  Mat34 m;
  Mat34Compose(&m, &euler, &pos, nullptr);
  return m;
}

void ExpectNear(const Vec3& want, const Vec3& got, float eps = 1e-4f) {
  EXPECT_NEAR(want.x, got.x, eps);
  EXPECT_NEAR(want.y, got.y, eps);
  EXPECT_NEAR(want.z, got.z, eps);
}

// Written by the service callbacks, which are plain function pointers and cannot capture the
// fixture.
int gRestarts;
float gFocal;

class AttachTest : public objfix::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    ASSERT_EQ(0, ObjCreateRoots());
    gRestarts = 0;
    gFocal = 0;
    *ObjFxGetServices() = ObjFxServices{};
    // Skeletons and their resources live no longer than one test, so no joint answer may carry
    // over from an earlier one.
    ObjSkelJointCacheClear();
  }
  void TearDown() override {
    *ObjFxGetServices() = ObjFxServices{};
    ObjectsTest::TearDown();
  }
  // A top-level object placed by a velocity child.
  Obj* Placed(Mat34 at, int sub = OBJSUB_GROUP, size_t size = sizeof(ObjGroup)) {
    Obj* obj = Make(sub, nullptr, size, 1);
    Obj* v = nullptr;
    ObjCreateUnlinked(&v, OBJSUB_VEL, sizeof(ObjVel));
    // Just the matrix is set, not the position, angles or scale it is normally built from; calling
    // ObjVelBuildMatrix on this channel would overwrite the placement.
    reinterpret_cast<ObjVel*>(v)->motion.matrix = at;
    ObjAppendChild(obj, v);
    return obj;
  }
  // A skeleton child with a resource of those joints; joint j's matrices are given.
  ObjSkelRes* Skeleton(Obj* owner, const std::vector<std::string>& names,
                       const std::vector<int>& parents = {}) {
    // Growing the outer vector moves the inner ones, but their heap buffers stay where they are,
    // so the data pointers of earlier resources remain valid.
    skelBytes_.push_back(SkelPayload(names, parents));
    skelRes_.push_back(ResNode{});
    ResNode& r = skelRes_.back();
    r.lnk.sub = RESSUB_SKEL;
    r.data = skelBytes_.back().data();
    r.dataSize = skelBytes_.back().size();
    Obj* s = nullptr;
    const size_t n = names.size();
    // One block holds the object and, right behind it, two matrices per joint: first the joint
    // set, then the skinning set. With 3 joints that is 6 matrices, and skin starts at the fourth.
    ObjCreateUnlinked(&s, OBJSUB_SKELRES, sizeof(ObjSkelRes) + 2 * n * sizeof(Mat34));
    ObjSkelRes* skel = reinterpret_cast<ObjSkelRes*>(s);
    skel->res = &r;
    skel->jointCount = static_cast<uint32_t>(n);
    skel->joints = reinterpret_cast<Mat34*>(skel + 1);
    skel->skin = skel->joints + n;
    for (size_t j = 0; j < n; ++j) skel->joints[j] = skel->skin[j] = Place({0, 0, 0});
    ObjAppendChild(owner, s);
    return skel;
  }
  // Makes the attachment a child of the follower, which it then drives, and names the target by
  // id. The flags are added after creation, so those set by the creation stay. If creation fails,
  // the expectation is recorded and null is returned.
  ObjAttachment* Attach(Obj* follower, Obj* target, uint32_t flags = 0, int set = 0, int index = 0,
                        const char* joint = nullptr) {
    Obj* att = nullptr;
    EXPECT_EQ(0, ObjCreateAttachment(&att, nullptr, target->oid, set, index, joint, 0, 0, 0,
                                     nullptr, 0, 0, ObjChildList(follower)));
    if (att) reinterpret_cast<ObjAttachment*>(att)->flags |= flags;
    return reinterpret_cast<ObjAttachment*>(att);
  }
  // Keeps the resources alive for the test (stable addresses).
  std::vector<std::vector<uint8_t>> skelBytes_;
  // A deque, because push_back leaves references to its elements valid and each skeleton keeps a
  // pointer to its resource here.
  std::deque<ResNode> skelRes_;
};

TEST_F(AttachTest, FollowsItsTargetThroughAJointOfEitherSet) {
  Obj* target = Placed(Place({10, 0, 0}));
  ObjSkelRes* skel = Skeleton(target, {"root", "hand"});
  // The two sets get different offsets, so the result tells which one was used: the target at x =
  // 10 plus (0, 2, 0) from the joint set, or plus (0, 0, 3) from the skinning set.
  skel->joints[1] = Place({0, 2, 0});
  skel->skin[1] = Place({0, 0, 3});
  struct Case {
    int set, index;
    Vec3 want;
  } cases[] = {
      {0, 1, {10, 0, 0}},  // no joint set
      {1, 1, {10, 2, 0}},  // joint matrices
      {2, 1, {10, 0, 3}},  // skinning matrices
      {1, 2, {10, 0, 0}},  // index = count: the target's origin
      {1, -1, {10, 0, 0}},
  };
  for (const Case& k : cases) {
    Obj* follower = Make(OBJSUB_GROUP, nullptr, 0, 1);
    ObjAttachment* att = Attach(follower, target, 0, k.set, k.index);
    ASSERT_EQ(0, ObjAttachmentUpdate(&att->obj));
    Vec3 at;
    // Reads the follower's transform, not the attachment's own matrix, to show that the child
    // really moves its parent.
    ObjGetWorldTransform(OBJ_MOTION_WORLD, follower, nullptr, &at, nullptr, nullptr);
    ExpectNear(k.want, at);
  }
}

TEST_F(AttachTest, CreationNamesJointsOffsetsAndRecordsThePair) {
  Obj* target = Placed(Place({0, 0, 0}));
  StrCopyN(reinterpret_cast<ObjGroup*>(target)->name, "hero", OBJ_NAME_SIZE);
  Skeleton(target, {"root", "spine", "head"});
  Obj* follower = Make(OBJSUB_GROUP, nullptr, 0, 1);
  // An existing child, there to show that the attachment is put in front of it.
  Obj* first = Make(OBJSUB_GROUP, follower);
  Obj* att = nullptr;
  // The joint names win over the index 0 that is passed and match regardless of case: "HEAD"
  // becomes 2 and "spine" 1. No name is given for the attachment, so it takes the target's, and
  // the two offset switches add one child each.
  ASSERT_EQ(0, ObjCreateAttachment(&att, nullptr, target->oid, 1, 0, "HEAD", 2, 1, 0, "spine", 1, 1,
                                   ObjChildList(follower)));
  ASSERT_NE(nullptr, att);
  ObjAttachment* a = reinterpret_cast<ObjAttachment*>(att);
  EXPECT_STREQ("hero", a->name);
  EXPECT_EQ(2, a->jointIndex);
  EXPECT_EQ(1, a->secondIndex);
  EXPECT_FLOAT_EQ(1.0f, a->upright);
  EXPECT_EQ(att, ObjFirstChild(follower));
  EXPECT_EQ(first, ObjNextSibling(att));
  EXPECT_EQ(std::vector<std::string>({"offset", "offset"}), Names(ObjChildList(att)));
  EXPECT_EQ(-1, ObjAttachmentSetOptions(nullptr, 1, 0));
  EXPECT_EQ(0, ObjAttachmentSetOptions(att, 0x4, -5.0f));
  EXPECT_EQ(0x4u, a->flags);
  EXPECT_FLOAT_EQ(-5.0f, a->screenDepth);
  ObjAttachmentUpdate(att);
  // The pair is keyed by target first and follower second; it is looked up after an update.
  EXPECT_NE(nullptr, HashTable2DFindEntryById(ObjGetAttachPairs(), target->oid, follower->oid));
  // Following itself: -1 and the transform left alone.
  ObjAttachment* self = Attach(target, target);
  self->motion.matrix = Place({7, 7, 7});
  EXPECT_EQ(-1, ObjAttachmentUpdate(&self->obj));
  ExpectNear({7, 7, 7}, self->motion.matrix.pos);
}

TEST_F(AttachTest, AFailedOffsetChildTakesTheAttachmentWithItAndSaysSo) {
  Obj* target = Placed(Place({0, 0, 0}));
  Obj* follower = Make(OBJSUB_GROUP, nullptr, 0, 1);
  // Fill the pools from a velocity channel's size up, so that only smaller objects fit.
  std::vector<void*> held;
  // The limit keeps the loop from running forever where the pools never run dry; in that case the
  // test is skipped.
  while (held.size() < 200000) {
    void* p = MemAllocObj(sizeof(ObjVel));
    if (!p) break;
    held.push_back(p);
  }
  if (held.size() >= 200000) {
    for (void* p : held) MemFree(p);
    GTEST_SKIP() << "the pools hand blocks out without end in this build";
  }
  // Starts out non-null, so the check below shows that a failed creation clears it.
  Obj* att = reinterpret_cast<Obj*>(1);
  const int rc = ObjCreateAttachment(&att, nullptr, target->oid, 0, 0, nullptr, 0, 0, 0, nullptr, 1,
                                     0, ObjChildList(follower));
  // The blocks go back before the checks, so the rest of the test and the teardown have working
  // pools again.
  for (void* p : held) MemFree(p);
  EXPECT_LT(rc, 0);
  EXPECT_EQ(nullptr, att);
  // The half-made attachment must also be gone from the follower's list, not merely missing from
  // the result.
  EXPECT_EQ(nullptr, ObjFirstChild(follower));
  EXPECT_EQ(0, ObjCheckLinks(follower, OBJSUB_GROUP));
}

TEST_F(AttachTest, ALostTargetActsByItsFlagsAndRestartsOrFoldsOnce) {
  ObjFxGetServices()->emittersRestart = [](Obj*) { gRestarts++; };
  // Flag 0x1 kills the attachment and 0x2 the follower as well. 0x20 restarts emitters, but just
  // for an effect group. 0x40 folds the target's last place into the follower's channel: 1 + 5 =
  // 6. Three updates follow the loss, so a repeated fold would show as 11 or more and a repeated
  // restart as a count above 1.
  struct Case {
    uint32_t flags;
    int follower;  // 0 a folder, 1 an effect group
    bool attachmentDies, followerDies;
    int restarts;
    float foldedX;  // the velocity channel's x after three updates
  } cases[] = {
      {0x1, 0, true, false, 0, 1},   {0x2, 0, true, true, 0, 1},    {0x20, 1, false, false, 1, 1},
      {0x20, 0, false, false, 0, 1}, {0x40, 0, false, false, 0, 6}, {0x0, 0, false, false, 0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.flags);
    gRestarts = 0;
    Obj* target = Placed(Place({5, 0, 0}));
    Obj* follower = k.follower ? Make(OBJSUB_FXGROUP, nullptr, sizeof(ObjFxGroup), 1)
                               : Make(OBJSUB_GROUP, nullptr, 0, 1);
    Obj* v = nullptr;
    ObjCreateUnlinked(&v, OBJSUB_VEL, sizeof(ObjVel));
    ObjVel* vel = reinterpret_cast<ObjVel*>(v);
    vel->position = Vec3{1, 0, 0};
    vel->scale = Vec3{1, 1, 1};
    ObjVelBuildMatrix(vel);
    ObjAppendChild(follower, v);
    ObjAttachment* att = Attach(follower, target, k.flags);
    // Creation puts the attachment at the front of the list, so it is taken out and appended
    // again.
    IListUnlink(&att->obj.lnk);
    IListAppend(ObjChildList(follower), &att->obj.lnk);  // after the velocity channel
    // One update while the target lives gives the attachment a last known transform to act on
    // later.
    ASSERT_EQ(0, ObjAttachmentUpdate(&att->obj));
    ObjKill(target);
    ObjFreeKilled();
    for (int frame = 0; frame < 3 && !(att->obj.lnk.flags & OBJ_FLAG_DEAD); ++frame) {
      EXPECT_EQ(0, ObjAttachmentUpdate(&att->obj));
    }
    // The flags can still be read, since killed objects are not freed until the end of the case.
    EXPECT_EQ(k.attachmentDies, (att->obj.lnk.flags & OBJ_FLAG_DEAD) != 0);
    EXPECT_EQ(k.followerDies, (follower->lnk.flags & OBJ_FLAG_DEAD) != 0);
    EXPECT_EQ(k.restarts, gRestarts);
    EXPECT_NEAR(k.foldedX, vel->position.x, 1e-4f);
    ObjKill(follower);
    ObjFreeKilled();
  }
}

TEST_F(AttachTest, UprightFramesLevelTheFollowerAndKeepAVerticalTarget) {
  const float roll = 0.5f, quarter = 1.5707963f;
  // A roll of 0.5 turns the up column to (-sin 0.5, cos 0.5, 0), and levelling brings it back to
  // (0, 1, 0). After a quarter turn about x the target's z axis lies along the world's vertical,
  // so no side axis can be derived from the two; the target's own up column, (0, 0, 1) or (0, 0,
  // -1), is kept instead.
  struct Case {
    const char* what;
    Vec3 euler;
    float weight;
    uint32_t flags;
    Vec3 wantY;  // the follower's up column
  } cases[] = {
      {"weight 1 copies", {0, 0, roll}, 1.0f, 0, {-sinf(roll), cosf(roll), 0}},
      {"weight 0 levels", {0, 0, roll}, 0.0f, 0, {0, 1, 0}},
      {"flag 0x80 levels", {0, 0, roll}, 1.0f, 0x80, {0, 1, 0}},
      {"straight down keeps", {quarter, 0, 0}, 0.0f, 0, {0, 0, 1}},
      {"straight up keeps", {-quarter, 0, 0}, 0.0f, 0x80, {0, 0, -1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Obj* target = Placed(Place({0, 0, 0}, k.euler));
    Obj* follower = Make(OBJSUB_GROUP, nullptr, 0, 1);
    ObjAttachment* att = Attach(follower, target, k.flags);
    att->upright = k.weight;
    ASSERT_EQ(0, ObjAttachmentUpdate(&att->obj));
    const Mat3& r = att->motion.matrix.rot;
    // Elements 3 to 5 are the up column, 0 to 2 the side column.
    ExpectNear(k.wantY, Vec3{r.m[3], r.m[4], r.m[5]});
    EXPECT_GT(fabsf(r.m[0]) + fabsf(r.m[1]) + fabsf(r.m[2]), 0.1f);  // never collapsed
  }
  // A part-way weight turns the up column between the two.
  Obj* target = Placed(Place({0, 0, 0}, {0, 0, roll}));
  Obj* follower = Make(OBJSUB_GROUP, nullptr, 0, 1);
  ObjAttachment* att = Attach(follower, target);
  // Halfway between level and the target's roll of 0.5 is a turn of 0.25 about z.
  att->upright = 0.5f;
  ObjAttachmentUpdate(&att->obj);
  const Mat3& r = att->motion.matrix.rot;
  ExpectNear({-sinf(roll * 0.5f), cosf(roll * 0.5f), 0}, Vec3{r.m[3], r.m[4], r.m[5]});
}

// A camera service that hands identity matrices and a focal length of 35 for every camera.
int FakeView(Obj* camera, ObjCamView* out) {
  if (!camera || camera->lnk.sub != OBJSUB_CAM) return -1;
  Mat34Compose(&out->world, nullptr, nullptr, nullptr);
  memset(&out->viewProj, 0, sizeof(Mat4));
  // The elements 0, 5, 10 and 15 are the diagonal of the 4x4 matrix.
  for (int i = 0; i < 4; ++i) out->viewProj.m[5 * i] = 1.0f;
  // The identity is its own inverse, so one matrix serves for all three.
  out->projection = out->invProjection = out->viewProj;
  out->focalLength = 35.0f;
  return 0;
}
int FakeFocal(Obj*, float focal) {
  gFocal = focal;
  return 0;
}

TEST_F(AttachTest, CamerasLendTheirFocalLengthAndScreenModePlacesAtItsDepth) {
  ObjRenderServices* svc = ObjGetRenderServices();
  svc->camView = FakeView;
  svc->camSetFocal = FakeFocal;
  Obj* cam0 = ObjGetCam(0);
  Obj* cam1 = ObjGetCam(1);
  ASSERT_NE(nullptr, cam0);
  // When both follower and target are cameras, the update also passes on the focal length, here
  // the 35 from FakeView.
  ObjAttachment* follow = Attach(cam1, cam0);
  ASSERT_EQ(0, ObjAttachmentUpdate(&follow->obj));
  EXPECT_FLOAT_EQ(35.0f, gFocal);

  Obj* target = Placed(Place({0.25f, 0.5f, 9}));
  Obj* follower = Make(OBJSUB_GROUP, nullptr, 0, 1);
  ObjAttachment* att = Attach(follower, target, 0x10);
  // A depth of 0 is replaced by -1 during the update. Passing 0 as flags does not take away the
  // 0x10 set above, as the placement still goes by the screen.
  ASSERT_EQ(0, ObjAttachmentSetOptions(&att->obj, 0, 0.0f));
  ASSERT_EQ(0, ObjAttachmentUpdate(&att->obj));
  EXPECT_FLOAT_EQ(-1.0f, att->screenDepth);
  // With identity matrices the target's x and y come through projection unchanged, while its z of
  // 9 gives way to the screen depth.
  ExpectNear({0.25f, 0.5f, -1.0f}, att->motion.matrix.pos);
  svc->camView = nullptr;  // no cameras to be had
  // A marker value: an update that fails must leave the last transform as it was.
  att->motion.matrix = Place({3, 3, 3});
  EXPECT_EQ(-1, ObjAttachmentUpdate(&att->obj));
  ExpectNear({3, 3, 3}, att->motion.matrix.pos);
}

// ---- Joints ---------------------------------------------------------------------------------

TEST_F(AttachTest, JointLookUpsAndTransforms) {
  Obj* model = Make(OBJSUB_GROUP, nullptr, 0, 1);
  ObjSkelRes* skel = Skeleton(model, {"root", "arm", "hand"});
  skel->joints[2] = Place({1, 2, 3}, {0, 0, 0.25f});
  skel->skin[2] = Place({4, 5, 6});
  EXPECT_EQ(2, ObjSkelJointIndexOfSkel(&skel->obj, "Hand"));
  EXPECT_EQ(2, ObjSkelJointIndexByName(model, "hand"));
  // An unknown name gives 0, which is also the index of the first joint, so the result alone does
  // not tell a miss from a match.
  EXPECT_EQ(0, ObjSkelJointIndexByName(model, "tail"));
  EXPECT_EQ(0, ObjSkelJointIndexByName(nullptr, "hand"));
  EXPECT_STREQ("arm", ObjSkelJointName(&skel->obj, 1));
  EXPECT_EQ(nullptr, ObjSkelJointName(&skel->obj, 3));
  // Here set 0 means the joint matrices and set 1 the skinning matrices, one lower than in an
  // attachment. An unknown set, or an index equal to the joint count, still succeeds and gives the
  // origin.
  struct Case {
    int index, set;
    Vec3 pos;
  } cases[] = {{2, 0, {1, 2, 3}}, {2, 1, {4, 5, 6}}, {2, 7, {0, 0, 0}}, {3, 0, {0, 0, 0}}};
  for (const Case& k : cases) {
    Vec3 pos, euler;
    ASSERT_EQ(0, ObjSkelJointTransform(&skel->obj, k.index, k.set, nullptr, &pos, &euler, nullptr));
    ExpectNear(k.pos, pos);
  }
  Vec3 euler;
  ASSERT_EQ(0, ObjSkelJointTransformByName(model, "HAND", 0, nullptr, nullptr, &euler, nullptr));
  EXPECT_NEAR(0.25f, euler.z, 1e-5f);
  // A payload shorter than its joint records say: no names are read from it.
  const size_t whole = skel->res->dataSize;
  // The first size is less than 8 bytes; the second holds two of the three joint records. Joint 0
  // lies wholly within the second, yet its name is refused too, because the payload is judged as a
  // whole.
  for (size_t size : {size_t{6}, size_t{8 + 2 * kSkelJointSize}}) {
    skel->res->dataSize = size;
    EXPECT_EQ(nullptr, ObjSkelJointName(&skel->obj, 0));
    // The miss shows as 0, where "arm" would otherwise be 1.
    EXPECT_EQ(0, ObjSkelJointIndexOfSkel(&skel->obj, "arm"));
  }
  skel->res->dataSize = whole;
  EXPECT_EQ(-1, ObjSkelJointTransform(nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr));
  // An object without a skeleton child is an error here, unlike a bad index, which falls back to
  // the origin.
  EXPECT_EQ(-1, ObjSkelJointTransformByName(Make(OBJSUB_GROUP, nullptr, 0, 1), "hand", 0, nullptr,
                                            nullptr, nullptr, nullptr));
}

}  // namespace attachfix
