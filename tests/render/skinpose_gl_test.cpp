// Posed skeletons on the test window (64 x 48) through the skinned programs: a two-joint quad
// whose tip joint a key animation turns, two display groups in different poses, and the data
// set's "walker" playing "walk"; pixels are read back where the pose puts the moving parts and
// where the bind pose had them.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "objects/dispres.h"
#include "objects/dispsetup.h"
#include "objects/objmodel.h"
#include "objects/respack.h"
#include "objects/respack_layout.h"
#include "objects/skelpose.h"
#include "objects/trackanim.h"
#include "render/camera.h"
#include "render/meshdraw.h"
#include "render/renderlist.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/uniforms.h"
#include "tests/support/gl_window.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"
#include "tests/support/vid_mode_scope.h"

namespace {

struct SkinPoseGLTest : resfix::ResTest {
  VidModeScope keepMode;  // the display size of the run comes back after the test
  GLuint white = 0;
  RenderList list;
  Camera cam;

  void SetUp() override {
    resfix::ResTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(testenv::OpenGLWindow());
    // The window's own size, whatever size an earlier test's frames were drawn at: the window's
    // framebuffer is drawn and read at 64 x 48.
    VidSetMode(0, 64, 48, 4.0f / 3.0f, -1, -1);
    VidSetScreenSize(64.0f, 48.0f);
    ResGetServices()->freeData = ShaderFreeResource;
    RStateInit();
    ASSERT_TRUE(testenv::CopySourceDataFolder("prod/shaders", roots_.data("prod/shaders")));
    ASSERT_EQ(ShaderSysInit(), 0);
    MeshDrawInstallBuiltins();
    ASSERT_EQ(RStateResetFramebuffer(), 0);
    const uint8_t px[4] = {255, 255, 255, 255};
    glGenTextures(1, &white);
    glBindTexture(GL_TEXTURE_2D, white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    memset(static_cast<void*>(&list), 0, sizeof list);
    RenderListInit(&list, 0);
    memset(static_cast<void*>(&cam), 0, sizeof cam);
    for (int i = 0; i < 3; i++) cam.view.rot.m[4 * i] = cam.world.rot.m[4 * i] = 1.0f;
    cam.forward = {0, 0, -1};
    RenderListSetCamera(&list, &cam);
    RStateSetDepthTest(0, 0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The display objects write their joint matrices as the application binds it.
    DispResGetServices()->blockSetMember = UniformBlockSetMember;
  }
  void TearDown() override {
    *DispResGetServices() = DispResServices{};
    RenderListFree(&list);
    RStateUseProgram(nullptr, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    RStateForgetTexture(white);
    glDeleteTextures(1, &white);
    resfix::ResTest::TearDown();
  }
  void Draw(ObjDispRes* d, const char* program) {
    d->program = ShaderFindBuiltin(program)->program;
    d->draw.textures[0] = white;
    d->draw.boundCentre = {0, 0, -5};
    d->draw.boundRadius = 1.0f;
    d->draw.renderFlags |= 0x8;  // two-sided
    RenderListPush(&list, &d->obj, nullptr);
    list.items[list.count - 1].program = d->program;
    RStateBindTexture(0, GL_TEXTURE0, white);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    RenderListCull(&list);
    RenderListDraw(&list, 0x40);
    glFinish();
    RenderListClear(&list);
  }
  // The window pixel at (x, y) counted from the top left, near the colour (+-3 a channel).
  static void ExpectPixel(int x, int y, int r, int g, int b, const char* what) {
    uint8_t px[4] = {};
    glReadPixels(x, 48 - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_NEAR(px[0], r, 3) << what << " " << x << "," << y;
    EXPECT_NEAR(px[1], g, 3) << what << " " << x << "," << y;
    EXPECT_NEAR(px[2], b, 3) << what << " " << x << "," << y;
  }
};

// The right half of a quad from x 0 to 2 (x 1 to 2), every corner weighted fully to joint 1, in
// model units (1 unit = 16 pixels), green, its model matrix the identity.
void TipHalf(ObjDispRes* d) {
  struct V {
    float x, y, z, u, v, w[4], j[4];
  };
  static const V right[4] = {{1, -0.25f, 0, 0, 0, {1, 0, 0, 0}, {1, 0, 0, 0}},
                             {2, -0.25f, 0, 0, 0, {1, 0, 0, 0}, {1, 0, 0, 0}},
                             {2, 0.25f, 0, 0, 0, {1, 0, 0, 0}, {1, 0, 0, 0}},
                             {1, 0.25f, 0, 0, 0, {1, 0, 0, 0}, {1, 0, 0, 0}}};
  static const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  d->prepared = 1;
  d->flags |= DISPRES_SKINNED;
  static const float green[4] = {0, 1, 0, 1};
  memcpy(d->colour, green, sizeof green);
  ObjDrawState& st = d->draw;
  st.primitive = GL_TRIANGLES;
  st.vertexCount = 4;
  st.indexCount = 6;
  st.indexed = 1;
  st.indexData = indices;
  d->indexSize = 2;
  st.attribMask = 0x1 | 0x10 | 0xC0;
  const uintptr_t base = reinterpret_cast<uintptr_t>(right);
  st.streams[0] = {3, sizeof(V), base};
  st.streams[2] = {2, sizeof(V), base + 12};
  st.streams[21] = {4, sizeof(V), base + offsetof(V, w)};
  st.streams[20] = {4, sizeof(V), base + offsetof(V, j)};
  for (int i = 0; i < 4; i++) st.model.m[5 * i] = 1.0f;
}

// The skinning uniform as the display set-up fills it (the skeleton's upload matrices), and the
// object's variant of the skeleton block with them.
void SkinFrom(ObjDispRes* d, ObjSkelRes* sk) {
  ObjDrawState& st = d->draw;
  snprintf(st.skin.name, sizeof st.skin.name, "uSkelMats");
  st.skin.type = 9;
  st.skin.count = sk->jointCount;
  st.skin.data = sk->upload;
  snprintf(st.skinVariant, sizeof st.skinVariant, "%u", d->obj.oid);
  ASSERT_GE(UniformBlockUpdate("uSkelMatsData", st.skinVariant, nullptr, 0), 0);
}

// Two joints: the base at the origin, the tip one unit along x; the right half of a quad from
// x 0 to 2 (x 1 to 2) follows the tip. A key animation turns the tip 90 degrees about z: the right
// half then stands above the tip, and where it lay the clear colour shows.
TEST_F(SkinPoseGLTest, ATurnedTipJointCarriesItsHalfOfTheQuad) {
  packwrite::Bytes skel = packwrite::SkeletonPayload(
      {{"base", -1, {0, 0, 0}, {0, 0, 0}}, {"tip", 0, {1, 0, 0}, {0, 0, 0}}});
  ResNode* skelRes = MakeRes(RESSUB_SKEL, "quadskel", skel);
  ResNode* turn = MakeRes(RESSUB_GROUP, "turn");
  packwrite::Bytes path = packwrite::KeyPathPayload(
      {{1000, {1, 0, 0}, {0, 0, 1.5707964f}}, {1000, {1, 0, 0}, {0, 0, 1.5707964f}}}, false, 1000);
  ResNode* tipPath = nullptr;
  ResCreate(&tipPath, RESSUB_KAN, sizeof(ResNode) + path.size(),
            RES_CREATE_UNLISTED | RES_CREATE_UNREGISTERED, "tip", 1);
  ASSERT_NE(nullptr, tipPath);
  memcpy(tipPath + 1, path.data(), path.size());
  tipPath->data = tipPath + 1;
  tipPath->dataSize = path.size();
  IListAppend(ResChildList(turn), &tipPath->lnk);

  Obj* model = nullptr;
  ObjCreate(&model, OBJSUB_DISPRES, sizeof(ObjDispRes), 1);
  ASSERT_NE(nullptr, model);
  Obj* s = nullptr;
  ASSERT_EQ(0, ObjSkelResCreate(&s, skelRes));
  ObjAppendChild(model, s);
  Obj* tracks = nullptr;
  ASSERT_EQ(0, ObjCreateTrackAnim(&tracks, s, 24, ObjChildList(model)));

  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(model);
  TipHalf(d);
  ObjSkelRes* sk = reinterpret_cast<ObjSkelRes*>(s);
  ASSERT_NO_FATAL_FAILURE(SkinFrom(d, sk));
  const ObjDrawState& st = d->draw;
  // Window: x from -1 to 3, y from -1.5 to 1.5 (16 pixels a unit).
  RStateSetOrtho2D(-1.0f, -1.5f, 4.0f, 3.0f);

  // Bind pose: the right half lies along x from 1 to 2 (pixels 32 to 48, row 24).
  ObjSkelUpdatePose(s);
  UniformBlockSetMember("uSkelMatsData", st.skinVariant, "uSkelMats", 9,
                        static_cast<int>(st.skin.count), st.skin.data, 1);
  Draw(d, "shader0_sk");
  ExpectPixel(40, 24, 0, 255, 0, "bind pose");
  ExpectPixel(24, 8, 0, 0, 0, "above the tip, bind pose");

  // Turned: the tip joint sits at (1, 0), its half now from y 0 to 1 over x 0.75 to 1.25.
  uint32_t id = 0;
  ASSERT_EQ(0, ObjTrackAnimPlay(tracks, "sm track", &id, "turn", 0, 0, 1, 1, 0, 0));
  ASSERT_EQ(0, ObjTrackAnimUpdate(tracks, 500));
  ObjSkelUpdatePose(s);
  EXPECT_NEAR(1.0f, sk->joints[1].pos.x, 1e-4f);
  UniformBlockSetMember("uSkelMatsData", st.skinVariant, "uSkelMats", 9,
                        static_cast<int>(st.skin.count), st.skin.data, 1);
  Draw(d, "shader0_sk");
  ExpectPixel(32, 16, 0, 255, 0, "where the pose puts the tip's half");
  ExpectPixel(40, 24, 0, 0, 0, "where the bind pose had it");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  UniformBlockDeleteVariant("uSkelMatsData", st.skinVariant);
}

// Two display groups of the same skeleton, each a skinned owner whose one part (a member of its
// group: no skeleton step of its own) is the tip half of the quad. The owners' poses differ: the
// first at rest, the second with its tip lifted by one unit. Each group draws its part in its own
// pose, whichever group drew before.
TEST_F(SkinPoseGLTest, EachSkinnedGroupDrawsItsPartsInItsOwnPose) {
  ResNode* skelRes = MakeRes(RESSUB_SKEL, "quadskel",
                             packwrite::SkeletonPayload({{"base", -1, {0, 0, 0}, {0, 0, 0}},
                                                         {"tip", 0, {1, 0, 0}, {0, 0, 0}}}));
  auto Group = [&](float lift) {
    Obj* owner = nullptr;
    Obj* skel = nullptr;
    Obj* folder = nullptr;
    Obj* part = nullptr;
    ObjCreate(&owner, OBJSUB_DISPRES, sizeof(ObjDispRes), 1);
    ObjSkelResCreate(&skel, skelRes);
    ObjCreateUnlinked(&folder, OBJSUB_GROUP, sizeof(ObjGroup));
    ObjCreateUnlinked(&part, OBJSUB_DISPRES, sizeof(ObjDispRes));
    EXPECT_TRUE(owner && skel && folder && part);
    ObjAppendChild(owner, skel);
    ObjAppendChild(owner, folder);
    ObjAppendChild(folder, part);
    ObjDispRes* o = reinterpret_cast<ObjDispRes*>(owner);
    o->kind = DISPRES_KIND_GROUP;
    o->prepared = 1;
    o->flags |= DISPRES_SKINNED;
    for (int i = 0; i < 4; i++) o->draw.model.m[5 * i] = 1.0f;
    ObjDispRes* p = reinterpret_cast<ObjDispRes*>(part);
    TipHalf(p);
    p->flags |= DISPRES_GROUP_MEMBER;
    ObjSkelRes* sk = reinterpret_cast<ObjSkelRes*>(skel);
    ObjSkelUpdatePose(skel);
    sk->upload[1].m[13] += lift;
    SkinFrom(o, sk);
    UniformBlockSetMember("uSkelMatsData", o->draw.skinVariant, "uSkelMats", 9,
                          static_cast<int>(sk->jointCount), sk->upload, 1);
    return o;
  };
  ObjDispRes* resting = Group(0.0f);
  ObjDispRes* lifted = Group(1.0f);
  ASSERT_FALSE(HasFailure());
  // Window: x from -1 to 3, y from -1.5 to 1.5 (16 pixels a unit). At rest the half lies at
  // row 24 (y 0), lifted at row 8 (y 1).
  RStateSetOrtho2D(-1.0f, -1.5f, 4.0f, 3.0f);
  for (ObjDispRes* g : {resting, lifted, resting}) {
    Draw(g, "shader0_sk");
    const bool up = g == lifted;
    ExpectPixel(40, 24, 0, up ? 0 : 255, 0, up ? "the lifted group's rest" : "the resting group");
    ExpectPixel(40, 8, 0, up ? 255 : 0, 0, up ? "the lifted group" : "the resting group's lift");
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  UniformBlockDeleteVariant("uSkelMatsData", resting->draw.skinVariant);
  UniformBlockDeleteVariant("uSkelMatsData", lifted->draw.skinVariant);
}

// The data set's walker: model creation makes its skeleton and track animation; "walk" moves the
// leg forward along x for a quarter second, and the leg's pixels move with it.
TEST_F(SkinPoseGLTest, TheWalkersLegMovesWhenItWalks) {
  BuildDataPack("walker");
  ResNode* pack = nullptr;
  ASSERT_EQ(0, ResLoad(&pack, "walker", 1));
  for (const char* name : {"shader0", "shader0_sk", "shaderS", "shaderS_sk"}) {
    if (!ResFind(nullptr, name, RESSUB_SHADERPROGRAM, nullptr)) MakeRes(RESSUB_SHADERPROGRAM, name);
  }
  Obj* model = nullptr;
  ASSERT_EQ(0, ObjModelCreate(MODEL_KIND_PART, nullptr, "walker.walker", nullptr, 0,
                              MODEL_SKINNED | MODEL_TRACKS, ObjChildList(Folder("stage")), nullptr,
                              0, nullptr, nullptr, &model));
  ASSERT_NE(nullptr, model);
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(model);
  Obj* skel = ObjFindChildBySub(model, OBJSUB_SKELRES);
  Obj* tracks = ObjFindChildBySub(model, OBJSUB_TRACKANIM);
  ASSERT_NE(nullptr, skel);
  ASSERT_NE(nullptr, tracks);
  ASSERT_NE(nullptr, ObjFindChildBySub(model, OBJSUB_ANIACTION));
  ASSERT_EQ(0, ObjDispResPrepare(model, 1) < 0 ? -1 : 0);
  if (!d->prepared) ObjDispResSetupMaterial(model);
  ASSERT_TRUE(d->prepared);
  // The display set-up gave the skinning uniform the skeleton's upload matrices.
  EXPECT_EQ(reinterpret_cast<ObjSkelRes*>(skel)->upload, d->draw.skin.data);
  EXPECT_EQ(4u, d->draw.skin.count);
  static const float green[4] = {0, 1, 0, 1};
  memcpy(d->colour, green, sizeof green);
  ASSERT_GE(UniformBlockUpdate("uSkelMatsData", d->draw.skinVariant, nullptr, 0), 0);
  // Window: x from -2 to 2, y from -0.5 to 2.5 (16 pixels a unit); the leg spans y 0 to 1.
  RStateSetOrtho2D(-2.0f, -0.5f, 4.0f, 3.0f);
  auto frame = [&](int ms) {
    ObjTrackAnimUpdate(tracks, ms);
    ObjSkelUpdatePose(skel);
    ObjDispResUpdateTransform(model);
    Draw(d, "shader0_sk");
  };
  frame(0);
  ExpectPixel(36, 32, 0, 255, 0, "the leg at rest (x 0.25)");
  ExpectPixel(42, 32, 0, 0, 0, "ahead of the leg at rest");
  uint32_t id = 0;
  ASSERT_EQ(0, ObjTrackAnimPlay(tracks, "sm track", &id, "walk", 0, OBJKAN_LOOP, 1, 1, 0, 0));
  frame(250);  // a quarter of the walk: the leg 0.4 ahead (x 0.65)
  ExpectPixel(42, 32, 0, 255, 0, "the leg a quarter into the walk");
  ExpectPixel(36, 32, 0, 0, 0, "where the leg stood");
  ExpectPixel(32, 12, 0, 255, 0, "the body stays");
  frame(500);  // three quarters: the leg 0.4 behind (x -0.15)
  ExpectPixel(29, 32, 0, 255, 0, "the leg three quarters into the walk");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  UniformBlockDeleteVariant("uSkelMatsData", d->draw.skinVariant);
}

}  // namespace
