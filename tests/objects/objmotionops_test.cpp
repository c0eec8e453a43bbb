// Velocity-channel operations, key animations held, run and slaved, and motion children copied.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/strcopy.h"
#include "objects/dispres.h"
#include "objects/objattach.h"
#include "objects/objkan.h"
#include "objects/objlight.h"
#include "objects/objmodel.h"
#include "objects/objmotion.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/res.h"
#include "objects/respack_layout.h"
#include "tests/support/mutation.h"
#include "tests/support/objects_fixture.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"
#include "tools/packwrite.h"

namespace {

// Hangs velocity channels, key animations and attachments under objects, runs one operation on
// them and reads the changed fields and child lists straight back. MotionOpsTest builds its
// objects by hand, RingTest and PartsMoveTest first put mesh resources in place from which models
// are made. Many expectations depend on list order, because a lookup without a name takes the
// first match and the copied or moved children are compared in sequence. Killing an object only
// marks it, so ObjFreeKilled has to run before children or objects are counted.
void ExpectNearVec(const Vec3& want, const Vec3& got) {
  EXPECT_NEAR(want.x, got.x, 1e-4f);
  EXPECT_NEAR(want.y, got.y, 1e-4f);
  EXPECT_NEAR(want.z, got.z, 1e-4f);
}

class MotionOpsTest : public objfix::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    ASSERT_EQ(0, ObjCreateRoots());
  }
  // The channel is created outside the tree and then appended, so the order of calls is the order
  // of the owner's children.
  ObjVel* Vel(Obj* owner, const char* name = "v") {
    Obj* v = nullptr;
    ObjCreateUnlinked(&v, OBJSUB_VEL, sizeof(ObjVel));
    StrCopyN(reinterpret_cast<ObjVel*>(v)->name, name, OBJ_NAME_SIZE);
    ObjAppendChild(owner, v);
    return reinterpret_cast<ObjVel*>(v);
  }
  // The tests count on creation order here too: "walk" is made before "run" under the same owner,
  // so a lookup without a name finds "walk".
  Obj* Kan(Obj* owner, const char* name) {
    Obj* k = nullptr;
    ObjCreateKan(&k, OBJKAN_MODE_PATH, nullptr, ObjChildList(owner));
    StrCopyN(reinterpret_cast<ObjKeyAnim*>(k)->name, name, OBJ_NAME_SIZE);
    return k;
  }
};

TEST_F(MotionOpsTest, VelocityChannelsResetMoveAndTurn) {
  Obj* obj = Make(OBJSUB_GROUP, nullptr, 0, 1);
  ObjVel* v = Vel(obj);
  // The four vectors all hold (1, 2, 3), so had the reset missed them the mixed sum below would be
  // 1 + 2 + 3 + 1 = 7 instead of 0.
  v->position = v->velocity = v->acceleration = v->rotation = Vec3{1, 2, 3};
  v->scaleVelocity = Vec3{4, 4, 4};
  ObjVelReset(&v->obj);
  EXPECT_EQ(0.0f, v->position.x + v->velocity.y + v->acceleration.z + v->rotation.x);
  // Scale goes back to 1, not 0, since a zero scale would collapse the object.
  EXPECT_EQ(1.0f, v->scale.y);
  EXPECT_EQ(4.0f, v->scaleVelocity.x);  // kept

  v->rotation = Vec3{0, 0, 1.5707963f};  // a quarter turn about z
  const Vec3 step{1, 0, 0};
  // The step is given in the channel's own axes: after the quarter turn about z, (1, 0, 0) becomes
  // (0, 1, 0) and is added to the position, which the reset left at zero. The call also turns on
  // the pivot flag.
  ObjVelMoveLocal(&v->obj, &step);
  EXPECT_NEAR(0.0f, v->position.x, 1e-5f);
  EXPECT_NEAR(1.0f, v->position.y, 1e-5f);
  EXPECT_TRUE(v->flags & OBJVEL_PIVOT);

  // A quarter turn to a target that is not of unit length, a half turn, where the cross product of
  // the two directions vanishes and gives no axis, and a turn of 45 degrees out of the xy plane.
  struct Case {
    Vec3 from, to;
  } cases[] = {{{1, 0, 0}, {0, 3, 0}}, {{1, 0, 0}, {-2, 0, 0}}, {{0, 1, 0}, {0, 1, 1}}};
  // Each case is taken by value because the call writes to its arguments: the target (0, 3, 0)
  // comes back with length 1.
  for (Case k : cases) {
    ASSERT_EQ(0, ObjVelFaceTowards(obj, &k.from, &k.to));
    Vec3 turned = k.from;
    VecRotateEuler(&turned, &v->rotation);
    // A positive dot product says that the turned vector lies within 90 degrees of the target; the
    // exact angle is left open.
    EXPECT_GT(turned.x * k.to.x + turned.y * k.to.y + turned.z * k.to.z, 0.0f);
    EXPECT_NEAR(1.0f, VecLength(&k.to), 1e-5f);
  }
  Vec3 a{1, 0, 0}, b{0, 1, 0};
  // An object without a velocity channel gives 1, which is neither success nor the -1 used
  // elsewhere for bad arguments.
  EXPECT_EQ(1, ObjVelFaceTowards(Make(OBJSUB_GROUP, nullptr, 0, 1), &a, &b));
}

TEST_F(MotionOpsTest, BaseChannelsAndThePayloadOffset) {
  Obj* disp = Make(OBJSUB_DISPRES, nullptr, sizeof(ObjDispRes), 1);
  StrCopyN(reinterpret_cast<ObjDispRes*>(disp)->name, "crate", OBJ_NAME_SIZE);
  // The argument is matched against the names of live display objects and may hold a wildcard:
  // "barrel" finds nothing, "cr*" finds "crate" and gives it a channel called "base".
  EXPECT_EQ(nullptr, ObjVelCreateBase("barrel"));
  Obj* base = ObjVelCreateBase("cr*");
  ASSERT_NE(nullptr, base);
  EXPECT_EQ(std::vector<std::string>({"base"}), Names(ObjChildList(disp)));
  // The payload ends right after the three pivot floats, the shortest one that still holds a whole
  // offset. Only x and z are filled in; y stays 0.
  std::vector<uint8_t> payload(packfmt::kDispPivot + 12, 0);
  packfmt::PutF32(&payload[packfmt::kDispPivot], 2.0f);
  packfmt::PutF32(&payload[packfmt::kDispPivot + 8], -1.0f);
  // This node lives on the stack while the object outlives the test body, so the object's pointer
  // to it is cleared at the end.
  ResNode res{};
  res.lnk.sub = RESSUB_DISP5;
  res.data = payload.data();
  res.dataSize = payload.size();
  reinterpret_cast<ObjDispRes*>(disp)->res = &res;
  ASSERT_EQ(0, ObjVelApplyPayloadOffset(disp));
  const ObjVel* v = reinterpret_cast<ObjVel*>(base);
  EXPECT_FLOAT_EQ(2.0f, v->position.x);
  EXPECT_FLOAT_EQ(-1.0f, v->position.z);
  // Four bytes hold x only. The call still returns 0 and leaves the position of the earlier call
  // in place rather than applying part of an offset.
  res.dataSize = packfmt::kDispPivot + 4;  // too short: no offset
  ASSERT_EQ(0, ObjVelApplyPayloadOffset(disp));
  EXPECT_FLOAT_EQ(2.0f, v->position.x);
  EXPECT_EQ(-1, ObjVelApplyPayloadOffset(Make(OBJSUB_GROUP, nullptr, 0, 1)));
  reinterpret_cast<ObjDispRes*>(disp)->res = nullptr;
}

TEST_F(MotionOpsTest, KeyAnimationsHoldRunAndFollowAMaster) {
  Obj* a = Make(OBJSUB_GROUP, nullptr, 0, 1);
  Obj* b = Make(OBJSUB_GROUP, nullptr, 0, 1);
  Obj* walk = Kan(a, "walk");
  Obj* run = Kan(a, "run");
  Obj* lead = Kan(b, "lead");
  ObjKanHold(a);
  EXPECT_TRUE(reinterpret_cast<ObjKeyAnim*>(walk)->flags & OBJKAN_HOLD);
  ObjKanRun(a);
  EXPECT_FALSE(reinterpret_cast<ObjKeyAnim*>(walk)->flags & OBJKAN_HOLD);
  EXPECT_EQ(-1, ObjKanChildSetResByName(nullptr, "x"));

  // Slave and master may each be a key animation, whose name argument is then ignored, or an
  // owner, where the name picks a child and null takes the first. No slave object gives -1, no
  // child of that name -2, and a slave that would be its own master -3.
  struct Case {
    Obj* obj;
    const char* name;
    Obj* master;
    const char* masterName;
    int result;
    Obj* slave;
  } cases[] = {
      {nullptr, nullptr, b, nullptr, -1, nullptr}, {a, "swim", b, nullptr, -2, nullptr},
      {a, "run", a, "run", -3, nullptr},           {a, "run", b, nullptr, 0, run},
      {walk, "ignored", lead, nullptr, 0, walk},   {a, nullptr, b, "lead", 0, walk},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.result, ObjKanSyncToKan(k.obj, k.name, k.master, k.masterName, 0x100));
    if (k.slave) {
      const ObjKeyAnim* s = reinterpret_cast<ObjKeyAnim*>(k.slave);
      // All three successful cases end at "lead": as the first key animation of b, passed
      // directly, and by name.
      EXPECT_EQ(lead->oid, s->masterId);
      // The caller passes 0x100 only; 0x80 has to be set as well.
      EXPECT_EQ(0x180u, s->flags & 0x180u);
    }
  }
  Obj* tracks = Make(OBJSUB_TRACKANIM, b);
  // Only b owns a track animation, so naming a as the master fails with -2.
  EXPECT_EQ(-2, ObjKanSyncToTrackAnim(a, "run", a, 4, 2, 0));
  ASSERT_EQ(0, ObjKanSyncToTrackAnim(a, "run", b, 4, 2, 0x200));
  const ObjKeyAnim* s = reinterpret_cast<ObjKeyAnim*>(run);
  // "run" already followed "lead" from the cases above; the new master replaces the old one.
  EXPECT_EQ(tracks->oid, s->masterId);
  // The arguments 4 and 2 are the entry id and the channel, in that order.
  EXPECT_EQ(2u, s->masterChannel);
  EXPECT_EQ(4u, s->masterEntryId);
}

TEST_F(MotionOpsTest, MotionChildrenAreCopiedAndReplaced) {
  Obj* src = Make(OBJSUB_GROUP, nullptr, 0, 1);
  Obj* dst = Make(OBJSUB_GROUP, nullptr, 0, 1);
  ObjVel* v = Vel(src, "spin");
  v->angularVelocity = Vec3{0, 1, 0};
  Obj* att = nullptr;
  // The last argument is the current last child of src, which puts the attachment behind "spin"
  // and ahead of the key animation made next.
  ObjCreateAttachment(&att, "follow", 1234, 0, 0, nullptr, 0, 0, 0, nullptr, 0, 0,
                      ObjChildList(src)->prev);
  Obj* kan = Kan(src, "path");
  reinterpret_cast<ObjKeyAnim*>(kan)->speed = 2.5f;
  Make(OBJSUB_GROUP, src);  // left alone
  // With the last argument of the copy set to 1 this channel must go, while the group made after
  // it stays and so leads the resulting list.
  Vel(dst, "old");
  Make(OBJSUB_GROUP, dst);
  // Three counts the channel, the attachment and the key animation; the group under src is not a
  // motion child.
  EXPECT_EQ(3, ObjCopyMotionChildren(src, dst, 1));
  // The replaced channel is freed before the walk, otherwise it could still stand among the
  // children.
  ObjFreeKilled();
  std::vector<Obj*> kids;
  for (Obj* c = ObjFirstChild(dst); c; c = ObjNextSibling(c)) kids.push_back(c);
  ASSERT_EQ(4u, kids.size());
  EXPECT_EQ(OBJSUB_GROUP, kids[0]->lnk.sub);
  EXPECT_EQ(1.0f, reinterpret_cast<ObjVel*>(kids[1])->angularVelocity.y);
  EXPECT_EQ(1234u, ObjAttachmentTargetId(kids[2]));
  const ObjKeyAnim* k = reinterpret_cast<ObjKeyAnim*>(kids[3]);
  EXPECT_EQ(2.5f, k->speed);
  // The channel pointer must lead to the copy's own built-in channel. A plain byte copy would
  // leave it pointing into the source, and dangling once the source is freed.
  EXPECT_EQ(&k->channel0, k->channels);
  EXPECT_EQ(-1, ObjCopyMotionChildren(nullptr, dst, 0));
}

TEST_F(MotionOpsTest, LightResourcesMadeInCodeCarryTheirKindsValues) {
  *ResGetServices() = ResServices{};
  // This fixture is not the resource fixture, so the test starts the resource system itself and
  // shuts it down after its last read of a payload.
  ASSERT_EQ(0, ResInit());
  ASSERT_EQ(0, ResReset(0));
  const Vec3 colour{1, 0.5f, 0.25f}, dir{0, -1, 0}, pos{1, 2, 3};
  struct Case {
    const char* name;
    int kind;
    float params[3];
  } cases[] = {
      {"spot_a", 8, {30, 2, 0.1f}}, {"point_a", 4, {0.3f, 0.4f, 0}}, {"sun", 1, {0, 0, 0}}};
  for (const Case& k : cases) {
    // The kind decides which of the five trailing numbers (0.1, 0.3, 0.4, 30, 2) are stored: kind
    // 8 keeps 30, 2 and 0.1 in that order, kind 4 keeps 0.3 and 0.4, and kind 1 none.
    ASSERT_EQ(0, ResCreateLight(k.name, k.kind, &colour, &dir, &pos, 0.1f, 0.3f, 0.4f, 30, 2));
    ResNode* r = ResFind(nullptr, k.name, RESSUB_LIGHT, nullptr);
    ASSERT_NE(nullptr, r);
    const uint8_t* p = static_cast<const uint8_t*>(r->data);
    EXPECT_EQ(k.kind, p[LIGHT_RES_KIND]);
    // An offset of 4 bytes selects the second float: y of the position and direction, green of the
    // colour.
    EXPECT_FLOAT_EQ(2.0f, packfmt::GetF32(p + LIGHT_RES_POSITION + 4));
    EXPECT_FLOAT_EQ(-1.0f, packfmt::GetF32(p + LIGHT_RES_DIRECTION + 4));
    EXPECT_FLOAT_EQ(0.5f, packfmt::GetF32(p + LIGHT_RES_COLOUR + 4));
    // No argument carries an intensity, so the resource has to supply 1 by itself.
    EXPECT_FLOAT_EQ(1.0f, packfmt::GetF32(p + LIGHT_RES_INTENSITY));
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(k.params[i], packfmt::GetF32(p + LIGHT_RES_PARAMS + 4 * i)) << k.name;
    }
  }
  ResShutdown();
  *ResGetServices() = ResServices{};
}

class RingTest : public resfix::ResTest {
 protected:
  void SetUp() override {
    ResTest::SetUp();
    ASSERT_EQ(0, ObjCreateRoots());
    // The plain name serves the unnumbered rings; the numbered names are there for the ring that
    // spreads its models over variants.
    for (const char* name : {"rock", "rock1", "rock2"}) {
      MakeRes(RESSUB_DISP5, name, packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), name));
    }
  }
  static std::vector<ObjVel*> Placed() {
    std::vector<ObjVel*> v;
    for (IListNode* n = ObjGetMainRoot()->next; n != ObjGetMainRoot(); n = n->next) {
      if (n->type != OBJ_NODE_OBJECT || n->sub != OBJSUB_DISPRES) continue;
      v.push_back(reinterpret_cast<ObjVel*>(ObjFindChildVel(ObjFromNode(n))));
    }
    return v;
  }
};

TEST_F(RingTest, ModelsGoRoundTheCentreInTheChosenPlane) {
  const float quarter = 1.5707963f;
  // In plane 0 a quarter turn puts the radius 5 on y, so 2 + 5 = 7. The speed and its factor, both
  // 2, make 4 along that same axis, and the rise of 7 goes along the plane's normal z, which is
  // also the axis of rotation. The other planes exchange the axes.
  struct Case {
    int plane;
    Vec3 firstPos, firstVel, firstRot;
  } cases[] = {
      {0, {10, 7, 3}, {0, 4, 7}, {0, 0, quarter}},
      {1, {10, 2, 8}, {0, 7, 4}, {0, quarter, 0}},
      {2, {10, 7, 3}, {7, 4, 0}, {quarter, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.plane);
    ObjRingSpec ring{};
    ring.count = 4;
    ring.name = "rock";
    ring.centre = Vec3{10, 2, 3};
    ring.plane = k.plane;
    // Each pair holds the two ends of a range; equal ends leave one possible value, which makes
    // the result exact.
    ring.radius[0] = ring.radius[1] = 5;
    ring.speed[0] = ring.speed[1] = 2;
    ring.angle[0] = ring.angle[1] = quarter;  // no spread: every model at a quarter turn
    ring.scale[0] = ring.scale[1] = 1;
    ring.speedFactor[0] = ring.speedFactor[1] = 2;
    ring.rise[0] = ring.rise[1] = 7;
    EXPECT_EQ(4, ObjSpawnRing(&ring));
    std::vector<ObjVel*> v = Placed();
    ASSERT_EQ(4u, v.size());
    ExpectNearVec(k.firstPos, v[0]->position);
    ExpectNearVec(k.firstVel, v[0]->velocity);
    ExpectNearVec(k.firstRot, v[0]->rotation);
    for (Obj* o = ObjGetRoot(); o; o = ObjNextSibling(o)) {
      // Killing leaves the object linked, so stepping on to its sibling still works. The models
      // must be gone before the next plane, or Placed would return them too.
      if (o->lnk.sub == OBJSUB_DISPRES) ObjKill(o);
    }
    ObjFreeKilled();
  }
  ObjRingSpec numbered{};
  numbered.count = 4;
  numbered.name = "rock";
  numbered.numbering = 2;
  numbered.scale[0] = numbered.scale[1] = 2;
  EXPECT_EQ(4, ObjSpawnRing(&numbered));
  std::vector<std::string> names;
  for (ObjVel* v : Placed()) {
    EXPECT_TRUE(v->flags & OBJVEL_SCALE);
    EXPECT_EQ(2.0f, v->scale.z);
    names.push_back(reinterpret_cast<ObjDispRes*>(ObjGetParent(&v->obj))->name);
  }
  ASSERT_EQ(4u, names.size());
  // With a numbering of 2 the models alternate between two names: neighbours differ, and the third
  // repeats the first.
  EXPECT_NE(names[0], names[1]);
  EXPECT_EQ(names[0], names[2]);
  numbered.name = "pebble";  // no such model
  EXPECT_EQ(0, ObjSpawnRing(&numbered));
}

}  // namespace

namespace {

// Display-group models of the resource group "robot" (parts arm, leg, head, tail) and damage
// trees listing part names.
class PartsMoveTest : public resfix::ResTest {
 protected:
  void SetUp() override {
    ResTest::SetUp();
    ASSERT_EQ(0, ObjCreateRoots());
    for (const char* name : {"shader0", "shaderS"}) MakeRes(RESSUB_SHADERPROGRAM, name);
    group_ = MakeRes(RESSUB_GROUP, "robot");
    std::vector<packwrite::SkelJoint> joints(1);
    joints[0].name = "root";
    Under(MakeRes(RESSUB_SKEL, "robot", packwrite::SkeletonPayload(joints)));
    for (const char* name : {"arm", "leg", "head", "tail"}) {
      Under(MakeRes(RESSUB_DISP5, name,
                    packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), name)));
    }
    Tree("arm", {"leg", "head", "tail"});
    // Three names announced, two present.
    packwrite::Bytes cut = TreeBytes({"leg", "head", "tail"});
    // The count in the header still says three, so the name list now runs past the end of the
    // record.
    cut.resize(cut.size() - packfmt::kDamageNameSize);
    Under(MakeRes(RESSUB_DAMAGETREE, "cut", cut));
    Under(MakeRes(RESSUB_DAMAGETREE, "stub", packwrite::Bytes(40, 0)));
  }
  void TearDown() override {
    ObjShutdown();
    ResTest::TearDown();
  }
  // Writes the fixed record followed by one slot of fixed size per name. The buffer starts zeroed,
  // which pads and ends the names, so each must be shorter than its slot.
  static packwrite::Bytes TreeBytes(const std::vector<std::string>& names) {
    packwrite::Bytes b(packfmt::kDamageSize + names.size() * packfmt::kDamageNameSize, 0);
    packfmt::PutU32(&b[packfmt::kDamageNameCount], static_cast<uint32_t>(names.size()));
    // The offset is counted from its own field, not from the start of the record, hence the
    // subtraction.
    packfmt::PutU32(&b[packfmt::kDamageNames], packfmt::kDamageSize - packfmt::kDamageNames);
    for (size_t i = 0; i < names.size(); i++) {
      memcpy(&b[packfmt::kDamageSize + i * packfmt::kDamageNameSize], names[i].data(),
             names[i].size());
    }
    return b;
  }
  void Tree(const char* name, const std::vector<std::string>& names) {
    Under(MakeRes(RESSUB_DAMAGETREE, name, TreeBytes(names)));
  }
  void Under(ResNode* res) {
    // The node is already linked when it is made; appending it without unlinking first would
    // corrupt both lists.
    IListUnlink(&res->lnk);
    IListAppend(ResChildList(group_), &res->lnk);
  }
  // A group model: with its parts made, or with an empty parts folder.
  Obj* Model(const char* name, bool withParts) {
    Obj* model = nullptr;
    ObjModelCreate(MODEL_KIND_GROUP, name, "robot", nullptr, 0, withParts ? MODEL_PARTS_PROGRAM : 0,
                   nullptr, nullptr, 0, nullptr, nullptr, &model);
    return model;
  }
  std::vector<std::string> Parts(Obj* model) {
    return Names(ObjChildList(ObjFindChildGroup(model)));
  }
  ResNode* group_ = nullptr;
};

TEST_F(PartsMoveTest, DamageTreesAndRangesMoveTheirParts) {
  // Tree "arm" lists leg, head and tail but not itself, so three parts move, or four when the part
  // bearing the tree's name goes too. A range begins with that part and runs through the list to
  // its end name: up to "head" it takes arm, leg and head and leaves tail. Damaged trees move
  // nothing, even where some names are intact.
  struct Case {
    bool byRange;
    const char* name;
    const char* rangeEnd;
    int movePartsNamed;
    int moved;
    std::vector<std::string> left;
  } cases[] = {
      {false, "*", nullptr, 0, 4, {}},
      {false, "arm", nullptr, 0, 3, {"arm"}},
      {false, "arm", nullptr, 1, 4, {}},
      {true, "arm", "head", 0, 3, {"tail"}},
      {true, "arm", "arm", 0, 1, {"leg", "head", "tail"}},
      {true, "arm", "*", 0, 4, {}},
      {false, "missing", nullptr, 1, 0, {"arm", "leg", "head", "tail"}},
      {true, "missing", "*", 0, 0, {"arm", "leg", "head", "tail"}},
      {false, "cut", nullptr, 0, 0, {"arm", "leg", "head", "tail"}},
      {true, "stub", "*", 0, 0, {"arm", "leg", "head", "tail"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.byRange ? " by range" : " by tree"));
    // Each case needs a new pair, since a move empties the owner.
    Obj* owner = Model("whole", true);
    Obj* target = Model("piece", false);
    ASSERT_NE(nullptr, owner);
    ASSERT_NE(nullptr, target);
    ASSERT_EQ(4u, Parts(owner).size());
    const int moved =
        c.byRange ? ObjMovePartsByDamageRange(owner, c.rangeEnd, c.name, group_, target)
                  : ObjMovePartsByDamageTree(owner, c.name, group_, target, c.movePartsNamed);
    EXPECT_EQ(c.moved, moved);
    EXPECT_EQ(c.left, Parts(owner));
    EXPECT_EQ(static_cast<size_t>(c.moved), Parts(target).size());
  }
  const std::string log = testenv::ReadGameLog();
  EXPECT_NE(std::string::npos,
            log.find("Damage tree 'cut' is malformed: name list past the record"));
  EXPECT_NE(std::string::npos, log.find("Damage tree 'stub' is malformed: payload cut short"));
  // A model without a parts folder takes nothing.
  EXPECT_EQ(0, ObjMovePartsByDamageTree(Model("whole", true), "*", group_,
                                        Make(OBJSUB_GROUP, nullptr, 0, 1), 0));
}

TEST_F(PartsMoveTest, MutatedTreesMoveOnlyWhatTheGroupHolds) {
  const packwrite::Bytes seed = TreeBytes({"leg", "head", "tail"});
  // A fixed seed repeats the same damage on each run, so a failing round can be reproduced.
  testenv::Mutator mutate(52);
  for (int round = 0; round < 150; round++) {
    const std::string bytes = mutate(std::string(seed.begin(), seed.end()));
    // A new name per round keeps the lookup from finding a tree of an earlier round.
    const std::string name = "m" + std::to_string(round);
    Under(MakeRes(RESSUB_DAMAGETREE, name.c_str(), packwrite::Bytes(bytes.begin(), bytes.end())));
    Obj* owner = Model("whole", true);
    Obj* target = Model("piece", false);
    const int moved = round % 2
                          ? ObjMovePartsByDamageRange(owner, "tail", name.c_str(), group_, target)
                          : ObjMovePartsByDamageTree(owner, name.c_str(), group_, target, 1);
    // Damaged names may or may not match a part, so no exact number is expected. What must hold is
    // that the returned count equals the parts that arrived and that the four parts are neither
    // lost nor doubled.
    ASSERT_LE(0, moved);
    ASSERT_EQ(static_cast<size_t>(moved), Parts(target).size());
    ASSERT_EQ(4u, Parts(owner).size() + Parts(target).size());
  }
}

TEST_F(PartsMoveTest, DetachedPartsMakeANewModel) {
  // The owner has no part called "lost", so only the listed leg can leave; "none" lists a part
  // that does not exist.
  Tree("lost", {"leg"});
  Tree("none", {"wing"});
  Obj* owner = Model("whole", true);
  ASSERT_NE(nullptr, owner);
  Obj* vel = nullptr;
  ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
  ASSERT_NE(nullptr, vel);
  reinterpret_cast<ObjVel*>(vel)->position = Vec3{1, 2, 3};
  ObjAppendChild(owner, vel);
  Obj* piece = ObjModelDetachParts(owner, "lost", 0, nullptr, 0);
  ASSERT_NE(nullptr, piece);
  // The new model gets its own channel with the owner's values, so that it starts with the owner's
  // motion.
  const Obj* copied = ObjFindChildBySub(piece, OBJSUB_VEL);
  ASSERT_NE(nullptr, copied);
  EXPECT_FLOAT_EQ(2.0f, reinterpret_cast<const ObjVel*>(copied)->position.y);
  EXPECT_STREQ("lost", reinterpret_cast<ObjDispRes*>(piece)->name);
  EXPECT_EQ(std::vector<std::string>({"leg"}), Parts(piece));
  EXPECT_EQ(std::vector<std::string>({"arm", "head", "tail"}), Parts(owner));

  ObjFreeKilled();
  // Pending kills are cleared before both counts, so equal numbers mean that the failed detach
  // left no half-made model behind.
  const int before = ObjCountAll();
  EXPECT_EQ(nullptr, ObjModelDetachParts(owner, "none", 0, nullptr, 0));
  ObjFreeKilled();
  EXPECT_EQ(before, ObjCountAll());
  EXPECT_EQ(std::vector<std::string>({"arm", "head", "tail"}), Parts(owner));
}

}  // namespace
