// Skeleton pose and track animations: the bind pose, blending of entries by weight and mode,
// the skinning and upload matrices, bad parent indices; entries, ids, fades, cuts and sorting;
// key animations slaved to a track animation; copies between models and a ghost holding a pose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/frameclock.h"
#include "objects/objkan.h"
#include "objects/objmodel.h"
#include "objects/objmotion.h"
#include "objects/respack_layout.h"
#include "objects/skelpose.h"
#include "objects/trackanim.h"
#include "tests/support/mutation.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

struct Joint {
  const char* name;
  int parent;
  Vec3 position;
  Vec3 rotation;
};

// A skeleton payload: joints with their local bind place; the model-space bind matrices chained
// the way the pose chains them (identity root, parent x (position, Rzyx(rotation))).
packwrite::Bytes SkeletonBytes(const std::vector<Joint>& joints) {
  packwrite::Bytes b(8 + joints.size() * packfmt::kSkelJointSize, 0);
  packfmt::PutU16(&b[packfmt::kSkelCount], static_cast<uint16_t>(joints.size()));
  packfmt::PutU32(&b[packfmt::kSkelJoints], 4);
  std::vector<Mat34> bind(joints.size());
  for (size_t j = 0; j < joints.size(); j++) {
    const Joint& jt = joints[j];
    uint8_t* r = &b[8 + j * packfmt::kSkelJointSize];
    const float* rot = &jt.rotation.x;
    const float* pos = &jt.position.x;
    for (int k = 0; k < 3; k++) {
      packfmt::PutF32(r + packfmt::kSkelJointRotation + 4 * k, rot[k]);
      packfmt::PutF32(r + packfmt::kSkelJointPosition + 4 * k, pos[k]);
    }
    Mat34 m;
    if (jt.parent >= 0 && static_cast<size_t>(jt.parent) < j) {
      m = bind[jt.parent];
    } else {
      Mat34Compose(&m, nullptr, nullptr, nullptr);
    }
    Mat34 local;
    Mat34Compose(&local, nullptr, &jt.position, nullptr);
    Mat3FromEulerZYX(&local.rot, rot[0], rot[1], rot[2]);
    Mat34Mul(&bind[j], &m, &local);
    const float* f = &bind[j].pos.x;
    for (int k = 0; k < 3; k++) packfmt::PutF32(r + packfmt::kSkelJointBind + 4 * k, f[k]);
    for (int k = 0; k < 9; k++)
      packfmt::PutF32(r + packfmt::kSkelJointBind + 12 + 4 * k, bind[j].rot.m[k]);
    strcpy(reinterpret_cast<char*>(r + packfmt::kSkelJointName), jt.name);
    packfmt::PutU32(r + packfmt::kSkelJointParent, static_cast<uint32_t>(jt.parent));
  }
  return b;
}

void ExpectVec(const Vec3& want, const Vec3& got, const std::string& what) {
  EXPECT_NEAR(want.x, got.x, 1e-4f) << what;
  EXPECT_NEAR(want.y, got.y, 1e-4f) << what;
  EXPECT_NEAR(want.z, got.z, 1e-4f) << what;
}

class SkelPoseTest : public resfix::ResTest {
 protected:
  // A model folder with its skeleton and a track animation of `entries` entries.
  void Model(const std::vector<Joint>& joints, int entries = 4, const char* name = "skel") {
    model_ = Folder("model");
    skelRes_ = MakeRes(RESSUB_SKEL, name, SkeletonBytes(joints));
    Obj* s = nullptr;
    ASSERT_EQ(0, ObjSkelResCreate(&s, skelRes_));
    ASSERT_NE(nullptr, s);
    ObjAppendChild(model_, s);
    skel_ = reinterpret_cast<ObjSkelRes*>(s);
    if (entries > 0) {
      Obj* t = nullptr;
      ASSERT_EQ(0, ObjCreateTrackAnim(&t, s, entries, ObjChildList(model_)));
      ta_ = reinterpret_cast<ObjTrackAnim*>(t);
    }
  }
  // An active entry whose channel j is bound and sampled at the given local place.
  ObjTrackEntry* Entry(float weight, int mode, int joint, Vec3 position,
                       Vec3 rotation = {0, 0, 0}) {
    uint32_t id = 0;
    EXPECT_EQ(0, ObjTrackAnimAddEntry(&ta_->obj, "test", &id));
    ObjTrackEntry* e = ObjTrackAnimFindEntry(&ta_->obj, id);
    e->weight = e->weightTarget = weight;
    e->blendMode = mode;
    ObjKanChannel& c = e->anim.channels[joint];
    c.resource = skelRes_;  // any resource: the channel counts as bound
    c.position = position;
    c.rotation = rotation;
    return e;
  }
  Obj* model_ = nullptr;
  ResNode* skelRes_ = nullptr;
  ObjSkelRes* skel_ = nullptr;
  ObjTrackAnim* ta_ = nullptr;
};

const std::vector<Joint> kArm = {{"root", -1, {0, 1, 0}, {0, 0, 0}},
                                 {"elbow", 0, {2, 0, 0}, {0, 0, 1.5707964f}},
                                 {"hand", 1, {1, 0, 0}, {0, 0, 0}}};

TEST_F(SkelPoseTest, WithoutEntriesEveryJointSitsAtItsBindPoseAndSkinsToIdentity) {
  Model(kArm, 0);
  ObjSkelUpdatePose(&skel_->obj);
  ExpectVec({0, 1, 0}, skel_->joints[0].pos, "root: its own position, unscaled");
  ExpectVec({2, 1, 0}, skel_->joints[1].pos, "elbow");
  ExpectVec({2, 2, 0}, skel_->joints[2].pos, "hand: turned by the elbow's bind rotation");
  for (uint32_t j = 0; j < 3; j++) {
    const Mat34& k = skel_->skin[j];
    ExpectVec({0, 0, 0}, k.pos, "skin " + std::to_string(j));
    for (int i = 0; i < 9; i++) EXPECT_NEAR(i % 4 == 0 ? 1 : 0, k.rot.m[i], 1e-5f) << j;
    const float* u = skel_->upload[j].m;
    EXPECT_FLOAT_EQ(1, u[15]);
    EXPECT_FLOAT_EQ(0, u[3]);
  }
}

TEST_F(SkelPoseTest, EntriesBlendByWeightAndMode) {
  struct Case {
    const char* what;
    std::vector<std::pair<float, int>> entries;  // weight, mode
    Vec3 hand;                                   // where the hand ends (model space)
  } cases[] = {
      {"one entry at weight 1 replaces the place", {{1.0f, 0}}, {2, 1 + 3, 0}},
      {"1.0 then 0.5: halfway from the first towards the second",
       {{1.0f, 0}, {0.5f, 0}},
       {2, 1 + 4, 0}},
      {"weight 0 adds nothing", {{0.0f, 0}}, {2, 2, 0}},
      {"mode 4 leaves the joint", {{1.0f, 4}}, {2, 2, 0}},
      {"mode 2 offsets from the bind place", {{1.0f, 2}}, {2, 2 + 3, 0}},
  };
  for (const Case& c : cases) {
    Model(kArm);
    float x = 3;  // the first entry puts the hand 3 along the elbow's x, the second 5
    for (const auto& e : c.entries) {
      Entry(e.first, e.second, 2, {x, 0, 0});
      x += 2;
    }
    ObjTrackAnimSort(&ta_->obj);
    ObjSkelUpdatePose(&skel_->obj);
    ExpectVec(c.hand, skel_->joints[2].pos, c.what);
  }
}

TEST_F(SkelPoseTest, ARotatedJointCarriesItsChildrenAndTheSkinMovesVerticesWithIt) {
  Model({{"base", -1, {0, 0, 0}, {0, 0, 0}}, {"tip", 0, {1, 0, 0}, {0, 0, 0}}});
  // Turn the base 90 degrees about z; the tip keeps its bind place.
  Entry(1.0f, 0, 0, {0, 0, 0}, {0, 0, 1.5707964f});
  Entry(1.0f, 0, 1, {1, 0, 0});
  ObjSkelUpdatePose(&skel_->obj);
  ExpectVec({0, 1, 0}, skel_->joints[1].pos, "the tip swings up");
  // A vertex modelled at the tip's bind place (2, 0, 0 is one unit beyond it) follows the tip.
  Vec3 v = {2, 0, 0};
  const Mat34& k = skel_->skin[1];
  const Vec3 moved = {k.rot.m[0] * v.x + k.rot.m[3] * v.y + k.rot.m[6] * v.z + k.pos.x,
                      k.rot.m[1] * v.x + k.rot.m[4] * v.y + k.rot.m[7] * v.z + k.pos.y,
                      k.rot.m[2] * v.x + k.rot.m[5] * v.y + k.rot.m[8] * v.z + k.pos.z};
  ExpectVec({0, 2, 0}, moved, "skinned vertex");
  EXPECT_FLOAT_EQ(k.pos.y, skel_->upload[1].m[13]);  // translation in the fourth column
  EXPECT_FLOAT_EQ(k.rot.m[3], skel_->upload[1].m[4]);
  // A frozen skeleton keeps its pose; one without a parent is not posed.
  skel_->flags |= OBJSKEL_FROZEN;
  ObjTrackAnimResetAll(&ta_->obj);
  ObjSkelUpdatePose(&skel_->obj);
  ExpectVec({0, 1, 0}, skel_->joints[1].pos, "frozen");
}

TEST_F(SkelPoseTest, AParentThatDoesNotComeFirstIsPosedAsARootAndLoggedOnce) {
  // The hand names itself and the elbow names the hand (after it) as parents.
  Model({{"root", -1, {0, 1, 0}, {0, 0, 0}},
         {"elbow", 2, {2, 0, 0}, {0, 0, 0}},
         {"hand", 2, {1, 0, 0}, {0, 0, 0}}},
        0, "badskel");
  ObjSkelUpdatePose(&skel_->obj);
  ObjSkelUpdatePose(&skel_->obj);
  ExpectVec({2, 0, 0}, skel_->joints[1].pos, "elbow as a root");
  ExpectVec({1, 0, 0}, skel_->joints[2].pos, "hand as a root");
  const std::string log = testenv::ReadGameLog();
  const std::string line = "skeleton 'badskel': 2 joint(s) name a parent";
  ASSERT_NE(std::string::npos, log.find(line)) << log;
  EXPECT_EQ(std::string::npos, log.find(line, log.find(line) + 1));
  // A second model of the same resource is not logged again.
  Obj* again = nullptr;
  ASSERT_EQ(0, ObjSkelResCreate(&again, skelRes_));
  ObjAppendChild(model_, again);
  EXPECT_EQ(log, testenv::ReadGameLog());
}

TEST_F(SkelPoseTest, TrackEntriesAreSlavedByIdOrByTheNewestEntryOfTheirChannel) {
  Model(kArm, 4);
  ObjTrackEntry* older = Entry(1.0f, 0, 0, {0, 0, 0});
  ObjTrackEntry* newer = Entry(1.0f, 0, 0, {0, 0, 0});
  older->channel = newer->channel = 2;
  Obj* leader = Folder("leader");
  Obj* lead = nullptr;
  ASSERT_EQ(0, ObjCreateKan(&lead, OBJKAN_MODE_PATH, nullptr, ObjChildList(leader)));
  Obj* model = model_;
  Model(kArm, 4, "other");
  Obj* other = &ta_->obj;

  struct Case {
    Obj* ta;
    int32_t entryId;
    int channel;
    Obj* master;
    int toTracks;
    int result;
    ObjTrackEntry* slave;
  } cases[] = {
      {nullptr, 0, 2, leader, 0, -1, nullptr},
      {model, 0, 2, nullptr, 1, -1, nullptr},
      {model, 0, 7, leader, 0, -2, nullptr},          // no entry on that channel
      {model, 99, 2, leader, 0, -2, nullptr},         // no entry of that id
      {model, 0, 2, Folder("bare"), 1, -2, nullptr},  // a master without track animation
      {model, 0, 2, leader, 0, 0, newer},             // the newest of the channel
      {model, static_cast<int32_t>(older->id), 9, other, 1, 0, older},
  };
  for (const Case& k : cases) {
    const int rc =
        k.toTracks ? ObjTrackAnimSyncToTrackAnim(k.ta, k.entryId, k.channel, k.master, 5, 3, 0x100)
                   : ObjTrackAnimSyncToKan(k.ta, k.entryId, k.channel, k.master, nullptr, 0x100);
    EXPECT_EQ(k.result, rc) << k.entryId << " " << k.channel;
    if (!k.slave) continue;
    const ObjKeyAnim& s = k.slave->anim;
    EXPECT_EQ(k.toTracks ? other->oid : lead->oid, s.masterId);
    EXPECT_EQ(k.toTracks ? 3u : 0u, s.masterChannel);
    EXPECT_EQ(k.toTracks ? 5u : 0u, s.masterEntryId);
    EXPECT_EQ(0x180u, s.flags & 0x180u);
  }
}

TEST_F(SkelPoseTest, SkeletonsWithoutJointsOrParentAreLeftAlone) {
  EXPECT_EQ(-1, ObjSkelResCreate(nullptr, nullptr));
  Obj* s = nullptr;
  EXPECT_EQ(-1, ObjSkelResCreate(&s, MakeRes(RESSUB_SKEL, "empty", SkeletonBytes({}))));
  packwrite::Bytes cut = SkeletonBytes(kArm);
  cut.resize(cut.size() - 10);
  EXPECT_EQ(-1, ObjSkelResCreate(&s, MakeRes(RESSUB_SKEL, "cut", cut)));
  EXPECT_EQ(nullptr, s);
  ASSERT_EQ(0, ObjSkelResCreate(&s, MakeRes(RESSUB_SKEL, "loose", SkeletonBytes(kArm))));
  IListAppend(ObjGetMainRoot(), &s->lnk);
  ObjSkelUpdatePose(s);  // a top-level skeleton has no model: nothing happens
  ExpectVec({2, 1, 0}, reinterpret_cast<ObjSkelRes*>(s)->joints[1].pos, "bind pose kept");

  // A seeded mutation run over the payload: every skeleton made poses without reading outside
  // its records or its arrays.
  const packwrite::Bytes good = SkeletonBytes(kArm);
  testenv::Mutator mutate(117);
  Obj* folder = Folder("mutants");
  for (int i = 0; i < 200; i++) {
    const std::string bad = mutate(std::string(good.begin(), good.end()));
    Obj* m = nullptr;
    ObjSkelResCreate(&m, MakeRes(RESSUB_SKEL, "mutant", packwrite::Bytes(bad.begin(), bad.end())));
    if (!m) continue;
    ObjAppendChild(folder, m);
    ObjSkelUpdatePose(m);
    ObjKill(m);
  }
}

// ---- Track animations ----------------------------------------------------------------------

class TrackAnimTest : public SkelPoseTest {
 protected:
  void SetUp() override {
    SkelPoseTest::SetUp();
    Model(kArm, 24);
  }
  std::vector<uint32_t> ActiveIds() {
    std::vector<uint32_t> ids;
    for (int i = 0; i < ta_->count; i++)
      if (ta_->entries[i].active) ids.push_back(ta_->entries[i].id);
    return ids;
  }
  // A path of the joint's name, member of the animation group (unlisted, as packs hold them).
  static ResNode* JointPath(ResNode* group, const char* joint, const packwrite::Bytes& bytes) {
    ResNode* path = nullptr;
    ResCreate(&path, RESSUB_KAN, sizeof(ResNode) + bytes.size(),
              RES_CREATE_UNLISTED | RES_CREATE_UNREGISTERED, joint, 1);
    EXPECT_NE(nullptr, path);
    if (!path) return nullptr;
    memcpy(path + 1, bytes.data(), bytes.size());
    path->data = path + 1;
    path->dataSize = bytes.size();
    IListAppend(ResChildList(group), &path->lnk);
    return path;
  }
  uint32_t Play(int channel, float weight, float blendMs) {
    uint32_t id = 0;
    EXPECT_EQ(0, ObjTrackAnimPlay(&ta_->obj, "sm track", &id, "none", channel, 0, 1.0f, weight,
                                  blendMs, 0));
    return id;
  }
};

TEST_F(TrackAnimTest, EntriesRunOutAndIdsWrapPastZero) {
  for (int i = 0; i < 24; i++) Play(0, 0.5f, 100);
  uint32_t id = 7;
  EXPECT_EQ(-1, ObjTrackAnimPlay(&ta_->obj, "x", &id, "none", 0, 0, 1, 1, 0, 0));
  EXPECT_EQ(-1, ObjTrackAnimAddEntry(&ta_->obj, "x", &id));
  EXPECT_EQ(0u, id);
  ObjTrackAnimResetAll(&ta_->obj);
  ta_->nextId = 0xFFFFFFFFu;
  EXPECT_EQ(0xFFFFFFFFu, Play(0, 1, 0));
  EXPECT_EQ(1u, Play(0, 1, 0));
  EXPECT_EQ(-1, ObjTrackAnimPlay(nullptr, "x", &id, "none", 0, 0, 1, 1, 0, 0));
}

TEST_F(TrackAnimTest, WeightsFadeAndFullWeightCutsOlderEntriesOfTheChannel) {
  // Three entries on channel 1 fading in over 100 ms, one on channel 2, a kept one on channel 1.
  const uint32_t a = Play(1, 1, 100), b = Play(1, 1, 100), other = Play(2, 1, 100);
  const uint32_t kept = Play(1, 1, 100);
  ObjTrackAnimSetFlags(&ta_->obj, kept, TRACKENTRY_KEEP);
  ASSERT_EQ(0, ObjTrackAnimUpdate(&ta_->obj, 50));
  EXPECT_FLOAT_EQ(0.5f, ObjTrackAnimFindEntry(&ta_->obj, a)->weight);
  // A new entry at once at weight 1 cuts the older unkept ones of its channel in this update.
  const uint32_t cut = Play(1, 1, 0);
  ASSERT_EQ(0, ObjTrackAnimUpdate(&ta_->obj, 1));
  EXPECT_EQ(nullptr, ObjTrackAnimFindEntry(&ta_->obj, a));
  EXPECT_EQ(nullptr, ObjTrackAnimFindEntry(&ta_->obj, b));
  EXPECT_NE(nullptr, ObjTrackAnimFindEntry(&ta_->obj, kept));
  EXPECT_NE(nullptr, ObjTrackAnimFindEntry(&ta_->obj, other));
  EXPECT_EQ(cut, ObjTrackAnimChannelId(&ta_->obj, 1));  // the newest entry of the channel
  // Sorted: by channel, then by id.
  EXPECT_EQ((std::vector<uint32_t>{kept, cut, other}), ActiveIds());

  // Fading to 0 drops an entry in the update that reaches 0; a kept one stays at 0.
  ASSERT_EQ(0, ObjTrackAnimChannelSetWeight(&ta_->obj, 2, 0, 10));
  ASSERT_EQ(0, ObjTrackAnimSetWeight(&ta_->obj, kept, 0, 10));
  ObjTrackAnimUpdate(&ta_->obj, 5);
  EXPECT_NE(nullptr, ObjTrackAnimFindEntry(&ta_->obj, other));
  ObjTrackAnimUpdate(&ta_->obj, 6);
  EXPECT_EQ(nullptr, ObjTrackAnimFindEntry(&ta_->obj, other));
  ASSERT_NE(nullptr, ObjTrackAnimFindEntry(&ta_->obj, kept));
  EXPECT_FLOAT_EQ(0, ObjTrackAnimFindEntry(&ta_->obj, kept)->weight);
  EXPECT_EQ(-1, ObjTrackAnimChannelSetWeight(&ta_->obj, 2, 1, 0));
  EXPECT_EQ(-1, ObjTrackAnimSetWeight(&ta_->obj, 999, 1, 0));
}

TEST_F(TrackAnimTest, AnEntryAtIndexZeroNeverCutsAndChannelChangesResortAtTheNextUpdate) {
  const uint32_t first = Play(3, 1, 0);
  ObjTrackAnimUpdate(&ta_->obj, 1);
  EXPECT_NE(nullptr, ObjTrackAnimFindEntry(&ta_->obj, first));
  const uint32_t second = Play(0, 0.5f, 0);
  ObjTrackAnimUpdate(&ta_->obj, 1);
  EXPECT_EQ((std::vector<uint32_t>{second, first}), ActiveIds());
  ASSERT_EQ(0, ObjTrackAnimSetChannel(&ta_->obj, second, 5));
  EXPECT_EQ((std::vector<uint32_t>{second, first}), ActiveIds());  // not yet
  ObjTrackAnimUpdate(&ta_->obj, 1);
  EXPECT_EQ((std::vector<uint32_t>{first, second}), ActiveIds());
  // An added entry does not ask for a sort.
  ta_->flags = 0;
  uint32_t added = 0;
  ASSERT_EQ(0, ObjTrackAnimAddEntry(&ta_->obj, "travel", &added));
  EXPECT_EQ(0u, ta_->flags & TRACKANIM_RESORT);
  EXPECT_EQ(added, ObjTrackAnimFindIdByName(&ta_->obj, "travel"));
}

TEST_F(TrackAnimTest, AKeyAnimationSlavedToATrackAnimationFollowsItsChannel) {
  const uint32_t id = Play(2, 1, 0);
  ObjKeyAnim* master = reinterpret_cast<ObjKeyAnim*>(ObjTrackAnimFindById(&ta_->obj, id));
  ASSERT_NE(nullptr, master);
  ObjKanAdvance(&master->obj, 640, 0);
  struct Case {
    uint32_t entry;
    uint32_t channel;
    uint32_t flags;
    double expect;  // the slave's position after a 16 ms update from 100
    uint32_t flagsAfter;
  } cases[] = {
      {0, 2, OBJKAN_SLAVED, 640, OBJKAN_SLAVED},   // newest entry of the channel
      {id, 9, OBJKAN_SLAVED, 640, OBJKAN_SLAVED},  // the entry by id
      {0, 7, OBJKAN_SLAVED, 116, 0},               // lost: runs on, slaving ends
      {0, 7, OBJKAN_SLAVED | OBJKAN_SLAVE_HOLD, 100, OBJKAN_HOLD},
      {id + 50, 2, OBJKAN_SLAVED | OBJKAN_SLAVE_KILL, 116, 0},
  };
  for (const Case& c : cases) {
    Obj* folder = Folder("slave");
    Obj* kan = nullptr;
    ASSERT_EQ(0, ObjCreateSplineKan(&kan, ObjChildList(folder)));
    ObjKeyAnim* k = reinterpret_cast<ObjKeyAnim*>(kan);
    ObjKanSetRes(kan, MakeRes(RESSUB_KAN, "long", resfix::LinePath(2, 10000, false, 10000)));
    ObjKanAdvance(kan, 100, 0);
    k->masterId = ta_->obj.oid;
    k->masterEntryId = c.entry;
    k->masterChannel = c.channel;
    k->flags = c.flags;
    ASSERT_EQ(0, ObjKanUpdate(kan, 16));
    EXPECT_DOUBLE_EQ(c.expect, k->position) << c.flags << " " << c.channel;
    EXPECT_EQ(c.flagsAfter,
              k->flags & (OBJKAN_SLAVED | OBJKAN_SLAVE_HOLD | OBJKAN_SLAVE_KILL | OBJKAN_HOLD));
    EXPECT_EQ((c.flags & OBJKAN_SLAVE_KILL) != 0, (kan->lnk.flags & OBJ_FLAG_DEAD) != 0);
  }
}

// A track entry's key animation is no object of the tree: its end flags neither kill it nor the
// model (its "parent" would be read from the entry's own fields).
TEST_F(TrackAnimTest, AnEntryThatEndsWithKillFlagsKillsNothing) {
  ASSERT_NE(nullptr,
            JointPath(MakeRes(RESSUB_GROUP, "once"), "root", resfix::LinePath(2, 100, false, 100)));
  uint32_t id = 0;
  ASSERT_EQ(0, ObjTrackAnimPlay(&ta_->obj, "sm track", &id, "once", 0,
                                OBJKAN_KILL_SELF | OBJKAN_KILL_PARENT, 1, 1, 0, 0));
  for (int i = 0; i < 3; i++) ObjTrackAnimUpdate(&ta_->obj, 80);
  EXPECT_EQ(0u, model_->lnk.flags & OBJ_FLAG_DEAD);
  EXPECT_EQ(0u, ta_->obj.lnk.flags & OBJ_FLAG_DEAD);
  ASSERT_NE(nullptr, ObjTrackAnimFindEntry(&ta_->obj, id));  // held at its last pose
  EXPECT_FLOAT_EQ(100, ObjTrackAnimFindEntry(&ta_->obj, id)->anim.pathPosition);
}

TEST_F(TrackAnimTest, SkeletonKeyAnimationsBindByNameThroughTheAnimationLists) {
  // Without a list of that name the resource group of the name itself is bound; its member
  // paths go to the joints they name.
  ResNode* wave = MakeRes(RESSUB_GROUP, "wave");
  ResNode* path = JointPath(wave, "hand", resfix::LinePath(2, 100, false, 100));
  ASSERT_NE(nullptr, path);
  Obj* kan = nullptr;
  ASSERT_EQ(0, ObjCreateKan(&kan, OBJKAN_MODE_SKELETON, &skel_->obj, ObjChildList(model_)));
  ASSERT_EQ(0, ObjKanSetResByName(kan, "wave", 0));
  ObjKeyAnim* k = reinterpret_cast<ObjKeyAnim*>(kan);
  EXPECT_EQ(wave, k->resource);
  EXPECT_EQ(path, k->channels[2].resource);
  // A track entry binds the same way.
  uint32_t id = 0;
  ASSERT_EQ(0, ObjTrackAnimPlay(&ta_->obj, "sm track", &id, "wave", 0, 0, 1, 1, 0, 0));
  EXPECT_EQ(path, ObjTrackAnimFindEntry(&ta_->obj, id)->anim.channels[2].resource);
  EXPECT_FLOAT_EQ(100, ObjTrackAnimFindEntry(&ta_->obj, id)->anim.length);
  EXPECT_EQ(-1, ObjKanSetResByName(nullptr, "wave", 0));
}

TEST_F(TrackAnimTest, CopiesNeedTheSameSkeleton) {
  Play(0, 1, 0);
  Obj* owner = model_;
  ObjSkelRes* ownerSkel = skel_;
  Model(kArm, 24);  // the same joints, but a resource of its own
  EXPECT_EQ(-1, ObjTrackAnimCopyFrom(owner, model_));
  // The pose copies whole.
  ownerSkel->joints[2].pos = Vec3{9, 9, 9};
  ASSERT_EQ(0, ObjSkelCopyPose(owner, model_));
  ExpectVec({9, 9, 9}, skel_->joints[2].pos, "pose copied");
  EXPECT_EQ(-1, ObjSkelCopyPose(owner, Folder("bare")));
}

// A ghost, here another model whose joints lie in another order, plays the owner's animations
// with their channel and weight, at their place, and holds there; entries without an animation
// stay behind.
TEST_F(TrackAnimTest, AGhostOfAnotherModelHoldsTheOwnersPose) {
  ResNode* wave = MakeRes(RESSUB_GROUP, "wave");
  for (const char* joint : {"hand", "root"}) {
    ASSERT_NE(nullptr, JointPath(wave, joint, resfix::LinePath(3, 100, false, 200)));
  }
  uint32_t id = 0;
  ASSERT_EQ(0, ObjTrackAnimPlay(&ta_->obj, "sm track", &id, "wave", 3, 0, 1, 0.6f, 0, 2));
  ObjTrackAnimUpdate(&ta_->obj, 150);
  Play(1, 1, 0);  // no animation: nothing to hold
  const ObjTrackEntry* from = ObjTrackAnimFindEntry(&ta_->obj, id);
  ASSERT_NE(nullptr, from);
  ASSERT_EQ(150, from->anim.position);

  ObjTrackAnim* owner = ta_;
  Model({{"hand", -1, {0, 0, 0}, {0, 0, 0}}, {"root", -1, {0, 0, 0}, {0, 0, 0}}}, 4, "ghost");
  ASSERT_EQ(0, ObjTrackAnimHoldPose(&ta_->obj, &owner->obj));
  std::vector<const ObjTrackEntry*> held;
  for (int i = 0; i < ta_->count; i++) {
    if (ta_->entries[i].active) held.push_back(&ta_->entries[i]);
  }
  ASSERT_EQ(1u, held.size());
  const ObjTrackEntry* to = held[0];
  EXPECT_EQ(wave, to->anim.resource);
  EXPECT_STREQ("sm track", to->name);
  EXPECT_EQ(3, to->channel);
  EXPECT_EQ(2, to->blendMode);
  EXPECT_FLOAT_EQ(0.6f, to->weight);
  EXPECT_EQ(150, to->anim.position);
  EXPECT_EQ(0.0f, to->anim.speed);
  // Each joint sampled where the owner's joint of its name is.
  ExpectVec(from->anim.channels[2].position, to->anim.channels[0].position, "hand");
  ExpectVec(from->anim.channels[0].position, to->anim.channels[1].position, "root");
  EXPECT_NE(0.0f, to->anim.channels[0].position.x);
  // And it stays there.
  const uint32_t ghostId = to->id;
  ObjTrackAnimUpdate(&ta_->obj, 100);
  to = ObjTrackAnimFindEntry(&ta_->obj, ghostId);
  ASSERT_NE(nullptr, to);
  EXPECT_EQ(150, to->anim.position);
  EXPECT_FLOAT_EQ(0.6f, to->weight);
  EXPECT_EQ(-1, ObjTrackAnimHoldPose(nullptr, &owner->obj));
}

}  // namespace
