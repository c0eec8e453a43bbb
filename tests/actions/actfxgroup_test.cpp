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
  ObjFxServices savedFx_;
};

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
    Obj* made[3];
    for (int i = 0; i < 3; i++) {
      made[i] = Make(OBJSUB_FXGROUP, nullptr, sizeof(ObjFxGroup));
      ObjFxGroup* fx = reinterpret_cast<ObjFxGroup*>(made[i]);
      StrCopyN(fx->requested, "list", sizeof fx->requested);
      StrCopyN(fx->picked, groups[i].picked, sizeof fx->picked);
      StrCopyN(fx->groupName, groups[i].group, sizeof fx->groupName);
    }
    Program("kill", std::string(c.line) + "EXIT\n");
    Run("kill", Owner("killer"));
    Frame();
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(c.dead[i], Dead(made[i])) << i;
      if (!Dead(made[i])) ObjKill(made[i]);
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
  ResNode* sheet = MakeRes(RESSUB_IMG1, "sheet",
                           packwrite::ImagePayload(64, 32, 3, packwrite::SolidPixels(64, 32, 1, 2, 3)));
  packfmt::PutU32(static_cast<uint8_t*>(sheet->data) + packfmt::kImgTexture, 77);
  const struct {
    const char* line;
    int slot;  // -1: nothing changes
  } cases[] = {
      {"ENVMAP_SET_PROXY sheet,1\n", 1},  {"ENVMAP_SET_PROXY sheet,0\n", 0},
      {"ENVMAP_SET_PROXY sheet,2\n", 2},  {"ENVMAP_SET_PROXY sheet,3\n", -1},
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
