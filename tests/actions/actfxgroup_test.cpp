// Effect groups and attachments placed by program actions: ATTACH_FXGROUP_TO_ME's attachment
// set-ups, its place-once bake and the motion it hands over; the two effect-group kills, each by
// its own name; ATTACH_TO_TXT_ACTOR beside its text; ENVMAP_SET_PROXY into the renderer's proxy
// maps. The effect-group registry knows one group, "sparks".
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>

#include "core/frameclock.h"
#include "core/mempool.h"
#include "core/strcopy.h"
#include "objects/dispmesh.h"
#include "objects/objattach.h"
#include "objects/objdispgui.h"
#include "objects/objfx.h"
#include "objects/objkan.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/respack_layout.h"
#include "objects/scenemgr.h"
#include "render/imm.h"
#include "tests/actions/act_fixture.h"
#include "tests/support/testenv.h"

namespace {

int FindSparks(const char* name, void**) { return strcmp(name, "sparks") == 0 ? 0 : -1; }

// A text quad's one glyph quad from x -20 to 20 (the text centred on its origin), 40 wide.
int RenderFortyWide(ResNode* res, const char*, int, Obj*) {
  DispMesh* m = static_cast<DispMesh*>(res->data);
  if (!m->vertices) {
    m->vertices = static_cast<float*>(MemAllocRender(4 * DISPMESH_STRIDE));
    m->vertexCapacity = 4 * DISPMESH_STRIDE;
  }
  const float xs[4] = {-20, 20, 20, -20}, ys[4] = {-10, -10, 0, 0};
  for (int v = 0; v < 4; v++) {
    float* p = m->vertices + 5 * v;
    p[0] = xs[v], p[1] = ys[v], p[2] = 0, p[3] = 0, p[4] = 0;
  }
  m->vertexCount = 4;
  return 0;
}

// The fields of an ATTACH_FXGROUP_TO_ME record that a case sets; the rest are 0 or empty.
struct AttachFx {
  const char* joint = "";
  int jointMode = 0, flag10 = 0;
  float value = 0;
  int flag4 = 0, flag8 = 0;
  const char* anim = "";
  int useOffset = 0;
  float x = 0, y = 0, z = 0;
  int flag2 = 0, placeOnce = 0;
  float rx = 0, ry = 0, rz = 0;
  int modeB = 0, modeD = 0;
  const char* target2 = "";
  int target2Mode = 0, realTime = 0, inheritMotion = 0;
};

// The instruction line of the record, its fields in order.
std::string Line(const char* effect, const AttachFx& a) {
  auto f = [](float v) { return std::to_string(v); };
  auto i = [](int v) { return std::to_string(v); };
  return std::string("ATTACH_FXGROUP_TO_ME ") + effect + "," + a.joint + "," + i(a.jointMode) +
         "," + i(a.flag10) + "," + f(a.value) + "," + i(a.flag4) + "," + i(a.flag8) + "," + a.anim +
         "," + i(a.useOffset) + "," + f(a.x) + "," + f(a.y) + "," + f(a.z) + "," + i(a.flag2) +
         "," + i(a.placeOnce) + "," + f(a.rx) + "," + f(a.ry) + "," + f(a.rz) + "," + i(a.modeB) +
         "," + i(a.modeD) + "," + a.target2 + "," + i(a.target2Mode) + "," + i(a.realTime) + "," +
         i(a.inheritMotion) + ",\n";
}

class FxGroupActionsTest : public actfix::ActionsTest {
 protected:
  void SetUp() override {
    ActionsTest::SetUp();
    savedFx_ = *ObjFxGetServices();
    *ObjFxGetServices() = ObjFxServices{};
    ObjFxGetServices()->find = FindSparks;
  }
  void TearDown() override {
    *ObjFxGetServices() = savedFx_;
    *ObjDispGuiGetServices() = ObjDispGuiServices{};
    memset(DecalSheetsGet(), 0, sizeof(DecalSheets));
    ActionsTest::TearDown();
  }
  // Runs the one instruction on the owner for a frame.
  void RunLine(const std::string& line, Obj* owner) {
    static int n;
    const std::string name = "line" + std::to_string(n++);
    Program(name, line + "LABEL w\nMSLEEP 1000\nGOTO w\n");
    Run(name, owner);
    Frame();
  }
  // An owner folder with a velocity channel at the position, moving at the velocity per ms.
  Obj* MovingOwner(const char* name, Vec3 position, Vec3 velocity) {
    Obj* owner = Owner(name);
    ObjVel* vel = reinterpret_cast<ObjVel*>(Make(OBJSUB_VEL, owner, sizeof(ObjVel)));
    vel->position = position;
    vel->velocity = velocity;
    ObjVelBuildMatrix(vel);
    return owner;
  }
  static ObjAttachment* AttachmentOf(Obj* fx) {
    Obj* a = ObjFindChildBySub(fx, OBJSUB_ATTACHMENT);
    return a && !Dead(a) ? reinterpret_cast<ObjAttachment*>(a) : nullptr;
  }
  static Vec3 WorldPosition(Obj* obj) {
    Vec3 p{0, 0, 0};
    ObjGetWorldTransform(OBJ_MOTION_WORLD, obj, nullptr, &p, nullptr, nullptr);
    return p;
  }

  ObjFxServices savedFx_;
};

// The record's joint, second-joint, offset, path, flag and value fields reach the attachment
// that makes the new effect group follow its owner.
TEST_F(FxGroupActionsTest, AttachFxGroupToMeSetsUpItsAttachmentFromTheRecord) {
  MakeRes(RESSUB_KAN, "drift", resfix::LinePath(2, 100, false, 100));
  struct Case {
    const char* what = "plain";
    AttachFx record;
    int jointSet = 0, secondUse = 0, secondSet = 0;
    uint32_t flags = 0;
    float depth = 0;
    bool offset = false, path = false;
  };
  Case cases[4];
  cases[1].what = "joint and second joint, value 1";
  cases[1].record.joint = "hand";
  cases[1].record.modeB = 1;
  cases[1].record.target2 = "head";
  cases[1].record.target2Mode = 1;
  cases[1].jointSet = 1, cases[1].secondUse = 1, cases[1].secondSet = 2;
  cases[2].what = "joint value 2, second mode D wins, no second joint";
  cases[2].record.joint = "hand";
  cases[2].record.jointMode = 1;
  cases[2].record.modeB = cases[2].record.modeD = 1;
  cases[2].jointSet = 2, cases[2].secondUse = 2, cases[2].secondSet = 0;
  cases[3].what = "offset, path, every flag and the value";
  AttachFx& r = cases[3].record;
  r.useOffset = 1, r.x = 1, r.y = 2, r.z = 3, r.rx = 90, r.rz = -180;
  r.anim = "drift";
  r.flag10 = r.flag4 = r.flag8 = r.flag2 = 1;
  r.value = -5.5f;
  cases[3].flags = 0x10 | 0x4 | 0x8 | 0x2, cases[3].depth = -5.5f;
  cases[3].offset = cases[3].path = true;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Obj* owner = Owner(c.what);
    RunLine(Line("sparks", c.record), owner);
    Frame();  // the attachment's first update
    Obj* fx = ObjFindChildBySub(owner, OBJSUB_FXGROUP);
    ASSERT_NE(nullptr, fx);
    EXPECT_STREQ("sparks", reinterpret_cast<ObjFxGroup*>(fx)->picked);
    ObjAttachment* a = AttachmentOf(fx);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(owner->oid, a->target);
    EXPECT_EQ(c.jointSet, a->jointSet);
    EXPECT_EQ(c.secondUse, a->secondUse);
    EXPECT_EQ(c.secondSet, a->secondSet);
    EXPECT_EQ(c.flags, a->flags);
    EXPECT_FLOAT_EQ(c.depth, a->screenDepth);
    Obj* v = ObjFindChildVel(&a->obj);
    ASSERT_EQ(c.offset, v != nullptr);
    if (v) {
      const ObjVel* vel = reinterpret_cast<ObjVel*>(v);
      EXPECT_FLOAT_EQ(2.0f, vel->position.y);
      EXPECT_FLOAT_EQ(3.0f, vel->position.z);
      EXPECT_NEAR(1.5707963f, vel->rotation.x, 1e-5f);
      EXPECT_NEAR(-3.1415927f, vel->rotation.z, 1e-5f);
    }
    Obj* kan = ObjFindChildKan(&a->obj);
    ASSERT_EQ(c.path, kan != nullptr);
    if (kan) {
      const ObjKeyAnim* k = reinterpret_cast<ObjKeyAnim*>(kan);
      ASSERT_NE(nullptr, k->resource);
      EXPECT_STREQ("drift", k->resource->name);
    }
  }
  // Nothing is made for an effect the registry does not know.
  Obj* unknown = Owner("unknown");
  RunLine(Line("smoke", AttachFx{}), unknown);
  EXPECT_EQ(nullptr, ObjFindChildBySub(unknown, OBJSUB_FXGROUP));
}

// Place once: the group stays where the attachment put it when the owner moves on; without it
// the group follows. The real-time switch marks the group's emitters' clock.
TEST_F(FxGroupActionsTest, AttachFxGroupToMePlacedOnceStaysWhereItWasPut) {
  for (int once : {0, 1}) {
    SCOPED_TRACE(once ? "placed once" : "following");
    Obj* owner = MovingOwner(once ? "once" : "follow", Vec3{10, 0, 0}, Vec3{0, 0, 0});
    AttachFx r;
    r.useOffset = 1, r.y = 5;
    r.placeOnce = once;
    r.realTime = once;
    RunLine(Line("sparks", r), owner);
    Frame();  // the attachment's first update
    Obj* fx = ObjFindChildBySub(owner, OBJSUB_FXGROUP);
    ASSERT_NE(nullptr, fx);
    EXPECT_EQ(once ? 0x4u : 0u, reinterpret_cast<ObjFxGroup*>(fx)->flags & OBJFX_REAL_TIME);
    EXPECT_EQ(once == 0, AttachmentOf(fx) != nullptr);
    Obj* t = ObjFindChildBySub(fx, OBJSUB_TRANSFORM);
    EXPECT_EQ(once != 0, t != nullptr);
    Vec3 at = WorldPosition(fx);
    EXPECT_FLOAT_EQ(10.0f, at.x);
    EXPECT_FLOAT_EQ(5.0f, at.y);
    if (t) {  // a fixed transform at rest: no velocity of its own
      FrameClock.prevGameMs = 16;
      Vec3 linear{1, 1, 1}, angular;
      ObjGetMotionVelocity(fx, &linear, &angular);
      EXPECT_FLOAT_EQ(0.0f, linear.x);
      EXPECT_FLOAT_EQ(0.0f, linear.y);
    }
    ObjVel* vel = reinterpret_cast<ObjVel*>(ObjFindChildVel(owner));
    vel->position = Vec3{50, 0, 0};
    ObjVelBuildMatrix(vel);
    Frame();
    at = WorldPosition(fx);
    EXPECT_FLOAT_EQ(once ? 10.0f : 50.0f, at.x);
    EXPECT_FLOAT_EQ(5.0f, at.y);
  }
}

// Inherited motion: the group's own velocity channel, last among its children, starts from no
// place of its own with the owner's velocity and its key animation's rate, so the group placed
// once drifts on with the owner's motion.
TEST_F(FxGroupActionsTest, AttachFxGroupToMeHandsTheOwnersMotionToTheGroup) {
  MakeRes(RESSUB_KAN, "line", resfix::LinePath(3, 100, false, 200));  // 0.01 a ms along x
  Obj* owner = MovingOwner("mover", Vec3{0, 0, 0}, Vec3{0.5f, 0, 0.25f});
  Obj* kan = nullptr;
  ASSERT_EQ(0, ObjCreateSplineKan(&kan, ObjChildList(owner)));
  ASSERT_GE(ObjKanSetResByName(kan, "line", 0), 0);
  ASSERT_NE(nullptr, reinterpret_cast<ObjKeyAnim*>(kan)->resource);
  reinterpret_cast<ObjKeyAnim*>(kan)->channels[0].scale = Vec3{2, 2, 2};  // not handed over
  AttachFx r;
  r.placeOnce = 1;
  r.inheritMotion = 1;
  RunLine(Line("sparks", r), owner);
  Obj* fx = ObjFindChildBySub(owner, OBJSUB_FXGROUP);
  ASSERT_NE(nullptr, fx);
  Obj* last = nullptr;
  for (Obj* o = ObjFirstChild(fx); o; o = ObjNextSibling(o)) {
    if (!Dead(o)) last = o;
  }
  ASSERT_NE(nullptr, last);
  ASSERT_EQ(OBJSUB_VEL, last->lnk.sub);
  const ObjVel* base = reinterpret_cast<ObjVel*>(last);
  EXPECT_STREQ("base", base->name);
  EXPECT_NEAR(0.51f, base->velocity.x, 1e-5f);
  EXPECT_FLOAT_EQ(0.25f, base->velocity.z);
  EXPECT_FLOAT_EQ(0.0f, base->angularVelocity.y);
  EXPECT_FALSE(base->flags & OBJVEL_SCALE);
  Mat34 world;
  ObjGetWorldTransform(OBJ_MOTION_WORLD, fx, &world, nullptr, nullptr, nullptr);
  for (int k = 0; k < 9; k++) EXPECT_FLOAT_EQ(k % 4 == 0 ? 1.0f : 0.0f, world.rot.m[k]) << k;
  const Vec3 from = WorldPosition(fx);
  Frames(10);  // 160 ms
  const Vec3 to = WorldPosition(fx);
  EXPECT_NEAR(0.51f * 160, to.x - from.x, 0.5f);
  EXPECT_NEAR(0.25f * 160, to.z - from.z, 0.5f);
}

// Kill_FXGROUP kills the groups that play an effect of that name (the one picked from a list);
// KILL_GROUP the groups of that object group. Names compare without case.
TEST_F(FxGroupActionsTest, EachEffectGroupKillGoesByItsOwnName) {
  struct Group {
    const char* picked;
    const char* group;
  };
  const Group groups[3] = {{"sparks", "crates"}, {"crates", "sparks"}, {"SPARKS", ""}};
  const struct {
    const char* line;
    bool dead[3];
  } cases[] = {
      {"Kill_FXGROUP sparks\n", {true, false, true}},
      {"Kill_FXGROUP crates\n", {false, true, false}},
      {"KILL_GROUP crates\n", {true, false, false}},
      {"KILL_GROUP Sparks\n", {false, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    uint32_t made[3];
    for (int i = 0; i < 3; i++) {
      Obj* obj = Make(OBJSUB_FXGROUP, nullptr, sizeof(ObjFxGroup));
      made[i] = obj->oid;
      ObjFxGroup* fx = reinterpret_cast<ObjFxGroup*>(obj);
      StrCopyN(fx->requested, "list", sizeof fx->requested);
      StrCopyN(fx->picked, groups[i].picked, sizeof fx->picked);
      StrCopyN(fx->groupName, groups[i].group, sizeof fx->groupName);
    }
    Program("kill", std::string(c.line) + "EXIT\n");
    Run("kill", Owner("killer"));
    Frame();
    for (int i = 0; i < 3; i++) {  // the killed ones are freed at the frame's end
      Obj* obj = ObjGetById(made[i]);
      EXPECT_EQ(c.dead[i], obj == nullptr) << i;
      if (obj) ObjKill(obj);
    }
    ObjFreeKilled();
  }
}

// ATTACH_TO_TXT_ACTOR puts its follower beside the text actor's text: the text's width times the
// x scale of the text's velocity channel, to the left when negated.
TEST_F(FxGroupActionsTest, AttachToTxtActorSitsBesideTheText) {
  ObjDispGuiGetServices()->renderText = RenderFortyWide;
  SceneFile("labels",
            "<actors_list><actor><name>label</name><obj_name>txt.K</obj_name>"
            "<obj_type>TEXT</obj_type><colmode>0</colmode></actor></actors_list>");
  ASSERT_EQ(0, SceneManagerPlay("labels"));
  Obj* text = nullptr;
  ASSERT_EQ(0, SceneManagerActorCreate("labels", "label", &text));
  ASSERT_NE(nullptr, text) << testenv::ReadGameLog();
  float width = 0;
  ASSERT_EQ(0, ObjDispResTextWidth(text, &width));
  EXPECT_FLOAT_EQ(40.0f, width);
  ObjVel* textVel = reinterpret_cast<ObjVel*>(ObjFindChildVel(text));
  ASSERT_NE(nullptr, textVel);
  textVel->scale.x = 2.0f;
  for (int negate : {0, 1}) {
    SCOPED_TRACE(negate ? "negated" : "to the right");
    Obj* follower = Owner(negate ? "left" : "right");
    RunLine("ATTACH_TO_TXT_ACTOR label," + std::to_string(negate) + "\n", follower);
    Obj* att = ObjFindChildBySub(follower, OBJSUB_ATTACHMENT);
    ASSERT_NE(nullptr, att);
    const ObjVel* offset = reinterpret_cast<ObjVel*>(ObjFindChildVel(att));
    ASSERT_NE(nullptr, offset);
    EXPECT_FLOAT_EQ(negate ? -80.0f : 80.0f, offset->position.x);
    EXPECT_FLOAT_EQ(0.0f, offset->position.y);
  }
  SceneManagerUnload("labels");
}

// ENVMAP_SET_PROXY puts an image's texture and size into one of the three proxy maps; an index
// outside them or an image that does not exist changes nothing.
TEST_F(FxGroupActionsTest, ProxyMapsTakeTheImagesTextureAndSize) {
  ResNode* sheet =
      MakeRes(RESSUB_IMG1, "sheet",
              packwrite::ImagePayload(64, 32, 3, packwrite::SolidPixels(64, 32, 1, 2, 3)));
  packfmt::PutU32(static_cast<uint8_t*>(sheet->data) + packfmt::kImgTexture, 77);
  const struct {
    const char* line;
    int slot;  // -1: nothing changes
  } cases[] = {
      {"ENVMAP_SET_PROXY sheet,1\n", 1},   {"ENVMAP_SET_PROXY sheet,0\n", 0},
      {"ENVMAP_SET_PROXY sheet,2\n", 2},   {"ENVMAP_SET_PROXY sheet,3\n", -1},
      {"ENVMAP_SET_PROXY sheet,-1\n", -1}, {"ENVMAP_SET_PROXY missing,1\n", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    memset(DecalSheetsGet(), 0, sizeof(DecalSheets));
    RunLine(c.line, Owner("looks"));
    const DecalSheets* s = DecalSheetsGet();
    for (int i = 0; i < DECAL_SHEETS; i++) {
      EXPECT_EQ(i == c.slot ? 77u : 0u, s->textures[i]) << i;
      EXPECT_FLOAT_EQ(i == c.slot ? 64.0f : 0.0f, s->sizes[i][0]) << i;
      EXPECT_FLOAT_EQ(i == c.slot ? 32.0f : 0.0f, s->sizes[i][1]) << i;
    }
  }
}

}  // namespace
