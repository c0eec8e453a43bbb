// The light upload, the program operations, the shadow passes and the composite, on the
// recording GL table: slot packing by pattern, shared variants, the group clamp, the uniforms the
// set-ups send, the binds, viewports, clears and draw flags of the passes, and what the composite
// draws with.
#include <gtest/gtest.h>
#include <math.h>

#include <cmath>
#include <string.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/services.h"
#include "core/frameclock.h"
#include "objects/dispres.h"
#include "objects/objlight.h"
#include "objects/objquery.h"
#include "render/camera.h"
#include "render/deferred.h"
#include "render/imm.h"
#include "render/lightpasses.h"
#include "render/postprocess.h"
#include "render/renderlist.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/shadowfit.h"
#include "render/rstatelights.h"
#include "render/shader.h"
#include "render/shaderops.h"
#include "render/uniforms.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

struct BlockMember {
  std::string name;
  int offset, type;
};

// The programs, blocks, light groups and views of a recording renderer.
struct LitTest : resfix::ResTest {
  GLRecorder gl;
  std::vector<std::unique_ptr<ObjLightRes>> lights;

  ScreenGrab blendGrab{};

  void SetUp() override {
    resfix::ResTest::SetUp();
    blendGrab = *ShaderOpsBlendGrab();
    ResGetServices()->freeData = ShaderFreeResource;
    *UniformGetStats() = UniformStats{};
    gl.integers[GL_MAX_UNIFORM_BUFFER_BINDINGS] = 16;
    RenderTargetsDefaults();
    RenderViewDefsDefault();
    RStateInit();
    ASSERT_GE(LightGroupsInit(), 0);
    ASSERT_EQ(0, RenderViewsBuild());
    std::vector<BlockMember> light;
    static const char* const kSlot[4] = {"diffuse_color", "specular_color", "pos", "dir"};
    for (int i = 0; i < 8; i++) {
      for (int m = 0; m < 4; m++) {
        light.push_back(
            {"uLights[" + std::to_string(i) + "]." + kSlot[m], i * 64 + m * 16, UNIFORM_VEC4});
      }
    }
    light.push_back({"uActiveLights", 512, UNIFORM_VEC4});
    light.push_back({"uAmbient", 528, UNIFORM_VEC4});
    Register("uLightData", 544, light);
    Register("uShadMapData", 224,
             {{"uShadProjMatrix_Split0", 0, UNIFORM_MAT4},
              {"uShadProjMatrix_Split1", 64, UNIFORM_MAT4},
              {"uShadProjMatrix_Split2", 128, UNIFORM_MAT4},
              {"uShadDir", 192, UNIFORM_VEC3},
              {"uShadParams", 208, UNIFORM_VEC3}});
    RStateBuildStandardBlocks();
    gl.Clear();
  }
  void TearDown() override {
    RStateUseProgram(nullptr, 0);
    RStateSetRenderView(nullptr);
    LightGroupsReset();
    RenderTargetsDefaults();
    RenderViewDefsDefault();
    RenderPostReset();
    *RenderPostGetServices() = RenderPostServices{};
    ShaderOpsReset();
    // A blend-mode set-up here keeps a texture the recorder named, one the window's GL never
    // made: a later blend-mode draw on the window would copy into it and fail.
    *ShaderOpsBlendGrab() = blendGrab;
    resfix::ResTest::TearDown();
  }
  static void Register(const char* block, int size, const std::vector<BlockMember>& members) {
    std::vector<uint8_t> bytes(sizeof(ShaderBlockLayout) +
                               members.size() * sizeof(ShaderBlockMember));
    ShaderBlockLayout* layout = reinterpret_cast<ShaderBlockLayout*>(bytes.data());
    ShaderBlockMember* m = reinterpret_cast<ShaderBlockMember*>(layout + 1);
    layout->dataSize = size;
    layout->memberCount = static_cast<int>(members.size());
    layout->members = m;
    for (size_t i = 0; i < members.size(); i++) {
      m[i] = ShaderBlockMember{};
      snprintf(m[i].name, sizeof m[i].name, "%s", members[i].name.c_str());
      m[i].uniformIndex = static_cast<int>(i);
      m[i].offset = members[i].offset;
      m[i].type = members[i].type;
      m[i].arraySize = 1;
      m[i].matrixStride = members[i].type == UNIFORM_MAT4 ? 16 : 0;
    }
    ASSERT_EQ(0, UniformBlockRegister(block, layout, 1));
  }
  // A program of a built-in row's name (its operations and light pattern) with the uniforms.
  ResNode* Program(const char* name, std::initializer_list<std::tuple<const char*, int, int>> u) {
    ResNode* res = nullptr;
    EXPECT_EQ(0, ShaderProgramCreate(&res, name, "", 7));
    int location = 10;
    for (const auto& x : u) {
      gl.uniformLocations[std::get<0>(x)] = location++;
      ShaderProgramAddUniform(res, std::get<0>(x), std::get<1>(x), std::get<2>(x));
    }
    if (BuiltinProgram* row = ShaderFindBuiltin(name)) row->program = res;
    return res;
  }
  ObjLightRes* Light(int kind, int group, float x = 0, float y = 0, float z = 0) {
    lights.emplace_back(new ObjLightRes());
    ObjLightRes* l = lights.back().get();
    l->obj.lnk.sub = OBJSUB_LIGHTRES;
    l->obj.lnk.type = OBJ_NODE_OBJECT;
    l->applied = 1;
    l->kind = kind;
    l->position = Vec3{x, y, z};
    l->direction = Vec3{0, 0, -1};
    for (int k = 0; k < 3; k++) l->diffuse[k] = l->specular[k] = 0.5f;
    l->pointRadius = 10;
    RenderListPush(LightGroupGet(group), &l->obj, nullptr);
    return l;
  }
  static const float* Member(const char* variant, int offset) {
    UniformBlock* b = UniformBlockFind("uLightData");
    UniformVariant* v = b ? UniformBlockVariant(b, variant) : nullptr;
    return v ? reinterpret_cast<const float*>(v->data + offset) : nullptr;
  }
};

TEST_F(LitTest, AGroupIsPackedOncePerPatternIntoSlotsOfItsKinds) {
  ResNode* p3 = Program("shader3", {{"uCel_steps", UNIFORM_INT, 1}});
  ResNode* p4 = Program("shader4", {{"uCel_steps", UNIFORM_INT, 1}});
  for (int i = 0; i < 3; i++) Light(LIGHT_POINT, 2, static_cast<float>(i));
  ObjLightRes* ambient = Light(LIGHT_AMBIENT, 2);
  ambient->diffuse[0] = 0.25f;
  Light(LIGHT_POINT, 2)->flags = LIGHT_FLAG_OFF;  // a partner only lends its colour: never packed
  RStateUseProgram(p3, 0);
  gl.Clear();
  RStateApplyLightGroup(2);
  const RStateLightPack* pack = RStateGetLightPack();
  std::vector<int> used;
  for (int i = 0; i < 8; i++) used.push_back(pack->slots[i].inUse ? pack->slots[i].kind : 0);
  EXPECT_EQ((std::vector<int>{0, 0, 4, 4, 4, 0, 0, 0}), used);
  const float* active = Member("lg_2_22444488", 512);
  ASSERT_NE(nullptr, active);
  EXPECT_EQ((std::vector<float>{0, 3, 0, 0}), std::vector<float>(active, active + 4));
  EXPECT_FLOAT_EQ(0.25f, Member("lg_2_22444488", 528)[0]);  // the ambient only adds
  EXPECT_EQ(10.0f, Member("lg_2_22444488", 2 * 64)[3]);     // a point slot's reach
  // The other program of the pattern shares the variant: a bind, nothing packed again.
  RStateUseProgram(p4, 0);
  gl.Clear();
  RStateApplyLightGroup(2);
  EXPECT_EQ(0, gl.Count("BufferSubData")) << gl.calls.size();
  EXPECT_EQ(0, gl.Count("BufferData"));
  // Four point slots: a fifth point light is dropped.
  for (int i = 0; i < 5; i++) Light(LIGHT_POINT, 3);
  RStateApplyLightGroup(3);
  EXPECT_EQ(4.0f, Member("lg_3_22444488", 512)[1]);
  // 256 is the last group's record, 257 nothing.
  Light(LIGHT_DIRECTIONAL, 255);
  RStateApplyLightGroup(256);
  EXPECT_EQ(255, RStateGet()->lastLightGroup);
  ASSERT_NE(nullptr, Member("lg_255_22444488", 512));
  EXPECT_EQ(1.0f, Member("lg_255_22444488", 512)[0]);
  RStateApplyLightGroup(257);
  EXPECT_EQ(255, RStateGet()->lastLightGroup);
  // A directional light's pos is its half vector with the view axis.
  const float* half = Member("lg_255_22444488", 32);
  EXPECT_NEAR(0.0f, half[0], 1e-6);
  EXPECT_NEAR(0.0f, half[1], 1e-6);
  EXPECT_NEAR(1.0f, half[2], 1e-6);
}

TEST_F(LitTest, SetUpOperationsSendTheirUniforms) {
  ObjDispRes d = {};
  d.obj.lnk.sub = OBJSUB_DISPRES;
  d.obj.lnk.type = OBJ_NODE_OBJECT;
  ResNode* res =
      MakeRes(RESSUB_DISP5, "mesh", packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), "mesh"));
  d.res = res;
  d.prepared = 1;
  // Clip box: a size of 0 sends 999.99994.
  Program("shader116", {{"uClipBoxOrigin", UNIFORM_VEC3, 1},
                        {"uInvClipBoxSize", UNIFORM_VEC3, 1},
                        {"uBorderSize", UNIFORM_VEC3, 1}});
  RStateUseBuiltinProgram(ShaderFindBuiltin("shader116") - ShaderBuiltin(0), 0);
  d.draw.clipSize = Vec3{0, 2, 4};
  EXPECT_EQ(0, ShaderOpClipBoxSetup(nullptr, &d.obj, 0));
  const float* inv = static_cast<const float*>(ShaderGetUniform("uInvClipBoxSize")->value);
  EXPECT_FLOAT_EQ(999.99994f, inv[0]);
  EXPECT_FLOAT_EQ(0.5f, inv[1]);
  // Blend kind 18 ("luminosity", "value") sends uBlendMode 6.
  RStateUseProgram(Program("shader120", {{"uBlendMode", UNIFORM_INT, 1}}), 0);
  d.draw.blend = 18;
  EXPECT_EQ(0, ShaderOpBlendModeSetup(nullptr, &d.obj, 0));
  EXPECT_EQ(6, *static_cast<const int*>(ShaderGetUniform("uBlendMode")->value));
  // A "shader9" object with slot 2 empty takes the global sphere map, and keeps it.
  RStateUseProgram(Program("shader9", {{"uFresnelExp", UNIFORM_FLOAT, 1}}), 0);
  ShaderOpsSetGlobalSphereMap(77);
  d.draw.fresnel = -2.0f;
  EXPECT_EQ(0, ShaderOpLitSphereMapSetup(nullptr, &d.obj, 0));
  EXPECT_EQ(77u, d.draw.textures[2]);
  EXPECT_FLOAT_EQ(2.0f, *static_cast<const float*>(ShaderGetUniform("uFresnelExp")->value));
  // Not a display object: -1 and nothing touched.
  ObjLightRes l = {};
  l.obj.lnk.sub = OBJSUB_LIGHTRES;
  EXPECT_EQ(-1, ShaderOpLitSphereMapSetup(nullptr, &l.obj, 0));
}

TEST_F(LitTest, FocusNearZeroSendsOneOverFarAndIsWrittenBack) {
  RenderGetConfig()->focus = 1;
  Camera* cam = &RenderViewGet(0)->lists[RL_MAIN_LIST].camera;
  cam->nearZ = 2.0f;
  cam->farZ = 500.0f;
  float* post = RenderPostValues();
  post[POST_FOCUS_NEAR] = 0.0f;
  ResNode* p = Program(
      "shader105", {{"uNearFocusRange", UNIFORM_FLOAT, 1}, {"uCenterFocusNear", UNIFORM_FLOAT, 1}});
  RStateUseProgram(p, 0);
  EXPECT_FLOAT_EQ(1.0f / 500.0f,
                  *static_cast<const float*>(ShaderGetUniform("uNearFocusRange")->value));
  EXPECT_EQ(500.0f, post[POST_FOCUS_NEAR]);
  EXPECT_EQ(2.0f, post[POST_FOCUS_MID]);  // the mid point is never nearer than the near plane
}

TEST_F(LitTest, EveryDecalSlotIsWrittenEvenWithFewerDecals) {
  ProxyReset();
  DecalSheetsGet()->textures[0] = 5;
  strcpy(ProxyListGet()[1].name, "scorch");
  ProxyListGet()[1].proxyWidth = 2.0f;
  ProxyBindingAdd(900, 1);
  ProxyBindingAdd(901, 1);
  std::vector<std::tuple<const char*, int, int>> u = {{"uNumDecals", UNIFORM_INT, 1}};
  static char names[5][32];
  for (int i = 0; i < 5; i++) {
    snprintf(names[i], sizeof names[i], "uDecal[%d].proxyWidth", i);
  }
  ResNode* p = nullptr;
  ASSERT_EQ(0, ShaderProgramCreate(&p, "shaderD21", "", 7));
  int location = 10;
  gl.uniformLocations["uNumDecals"] = location++;
  ShaderProgramAddUniform(p, "uNumDecals", UNIFORM_INT, 1);
  for (int i = 0; i < 5; i++) {
    gl.uniformLocations[names[i]] = location++;
    ShaderProgramAddUniform(p, names[i], UNIFORM_FLOAT, 1);
  }
  RStateUseProgram(p, 0);
  // A first object near a third bound decal sets slot 2; the next object gathers only two.
  ShaderUniformSet(ShaderGetUniform(names[2]), UNIFORM_FLOAT, 1, &ProxyListGet()[1].proxyWidth);
  ObjDispRes d = {};
  d.obj.lnk.sub = OBJSUB_DISPRES;
  EXPECT_EQ(0, ShaderOpDecalSetup(nullptr, &d.obj, 0));
  EXPECT_EQ(5, *static_cast<const int*>(ShaderGetUniform("uNumDecals")->value));
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(i < 2 ? 2.0f : 0.0f, *static_cast<const float*>(ShaderGetUniform(names[i])->value))
        << i;
  }
  DecalSheetsGet()->textures[0] = 0;  // no sheet at all: -1
  EXPECT_EQ(-1, ShaderOpDecalSetup(nullptr, &d.obj, 0));
  ProxyReset();
}

// A decal at a fixed place reaches the program in the view space of camera slot 0, as a decal
// that follows an object does: the program compares every decal with its view-space surface.
TEST_F(LitTest, AFixedDecalIsSentInTheViewSpaceOfCameraZero) {
  ProxyReset();
  DecalSheetsGet()->textures[0] = 5;
  strcpy(ProxyListGet()[2].name, "sign");
  ProxyListGet()[2].proxyWidth = 1.0f;
  const float at[3] = {10.0f, 2.0f, -30.0f};
  memcpy(ProxyListGet()[2].position, at, sizeof at);
  ProxyBindingAdd(900, 2);
  // Camera slot 0 as the game has it (the object roots' camera slots read as cameras); the
  // services go back at the end, as the other tests here know them.
  const ObjRenderServices saved = *ObjGetRenderServices();
  ASSERT_EQ(0, CamInit());
  AppBindObjectRendering();
  ASSERT_EQ(0, ObjCreateRoots());
  Camera* cam0 = CamGet(0);
  ASSERT_NE(cam0, nullptr);
  // The view moves the world by (-4, -1, 6) and turns it half a turn about y.
  const float view[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, -4, -1, 6, 1};
  memcpy(cam0->viewMatrix.m, view, sizeof view);
  ResNode* p = nullptr;
  ASSERT_EQ(0, ShaderProgramCreate(&p, "shaderD21", "", 7));
  gl.uniformLocations["uDecal[0].decalPos"] = 10;
  ShaderProgramAddUniform(p, "uDecal[0].decalPos", UNIFORM_VEC3, 1);
  RStateUseProgram(p, 0);
  ObjDispRes d = {};
  d.obj.lnk.sub = OBJSUB_DISPRES;
  EXPECT_EQ(0, ShaderOpDecalSetup(nullptr, &d.obj, 0));
  const float* pos = static_cast<const float*>(ShaderGetUniform("uDecal[0].decalPos")->value);
  EXPECT_FLOAT_EQ(-14.0f, pos[0]);
  EXPECT_FLOAT_EQ(1.0f, pos[1]);
  EXPECT_FLOAT_EQ(36.0f, pos[2]);
  DecalSheetsGet()->textures[0] = 0;
  ProxyReset();
  *ObjGetRenderServices() = saved;
}

// Shadow passes and the composite on targets marked as made, with a recording draw operation.
struct PassTest : LitTest {
  static std::vector<std::pair<uint32_t, uint32_t>>& Drawn() {
    static std::vector<std::pair<uint32_t, uint32_t>> drawn;
    return drawn;
  }
  std::vector<std::unique_ptr<ObjDispRes>> objects;
  ResNode* caster = nullptr;
  void SetUp() override {
    LitTest::SetUp();
    Drawn().clear();
    // A pass starts without the light of an earlier test's pass (a new light may take its place
    // in memory and count as already drawn).
    RenderPassesForgetLight();
    // View 0 looks along -z from the origin with a 16:9 lens, near 1, far 1000.
    Camera cam = {};
    for (int i = 0; i < 3; i++) cam.world.rot.m[i * 4] = 1.0f;
    cam.apertureW = 1.7778f;
    cam.apertureH = 1.0f;
    cam.focalLength = 35.0f;
    cam.nearZ = 1.0f;
    cam.farZ = 1000.0f;
    cam.aspect = 16.0f / 9.0f;
    CamUpdateMatrices(&cam, 0);
    RenderViewGet(0)->flags |= 0x8;
    RenderViewSetCamera(RenderViewGet(0), &cam);
    caster = Program("shaderS", {});
    ShaderProgramOf(caster)->draw = [](ResNode*, Obj* o, uint32_t flags) {
      Drawn().emplace_back(o->oid, flags);
      return 0;
    };
  }
  void Targets(int splits, int mode) {
    RenderEnableShadows(splits, mode, 256, 3.0f);
    RenderSetupTargets();
    for (int row = 0; row < RENDER_TARGET_COUNT; row++) {
      RenderTarget* t = RenderTargetGet(row);
      t->width = t->width > 0 ? t->width : 64;
      t->height = t->height > 0 ? t->height : 48;
      t->created = t->stored = 1;
      t->framebuffer = 100 + row;
      t->depthTexture = 200 + row;
      for (int i = 0; i < RENDER_TARGET_MAX_COLOURS; i++) t->textures[i] = 300 + row * 10 + i;
    }
  }
  // A display object in list l of view 0 with the caster program.
  ObjDispRes* In(int list, uint32_t id) {
    objects.emplace_back(new ObjDispRes());
    ObjDispRes* d = objects.back().get();
    d->obj.lnk.sub = OBJSUB_DISPRES;
    d->obj.lnk.type = OBJ_NODE_OBJECT;
    d->obj.oid = id;
    RenderListPush(&RenderViewGet(0)->lists[list], &d->obj, caster);
    return d;
  }
  // The view's lists point at this test's objects: they go with them.
  void TearDown() override {
    for (RenderList& list : RenderViewGet(0)->lists) RenderListClear(&list);
    LitTest::TearDown();
  }
  ObjLightRes* Sun(float range) {
    ObjLightRes* sun = Light(LIGHT_DIRECTIONAL, 31);
    sun->direction = Vec3{0.3f, -1, 0.2f};
    sun->shadowRange = range;
    sun->flags = LIGHT_FLAG_GLOBAL;
    return sun;
  }
  // "MainRT" bound with one of its outputs selected, as a pass drawing into it selects it.
  static void DrawIntoMain(int output) {
    RStateBindRenderTarget(RenderTargetGet(RT_MAIN));
    RStateDrawToOutputs(1, &output);
  }
  std::vector<std::string> Matching(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : gl.calls)
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
  }
};

TEST_F(PassTest, TwoSplitsRenderTwoMapsFromTheirCasterLists) {
  Targets(2, 2);
  RenderView* v = RenderViewGet(0);
  In(8, 1);
  In(9, 2);
  In(10, 3);
  ObjLightRes* sun = Sun(300.0f);
  RenderShadowMaps(v, PASS_MONO, sun);
  // Each map bound and cleared to depth 1.0; lists 8 and 9 drawn with draw flags 3.
  EXPECT_EQ((std::vector<std::string>{"BindFramebuffer(36160,101)", "BindFramebuffer(36160,102)"}),
            Matching("BindFramebuffer"));
  EXPECT_EQ(2, gl.Count("ClearDepth(1)"));
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{1, 3}, {2, 3}}), Drawn());
  EXPECT_EQ(1, RenderShadowsRendered());
  // The same light asked for again in the same pass: nothing.
  gl.Clear();
  RenderShadowMaps(v, PASS_MONO, sun);
  EXPECT_EQ(0, gl.Count("Clear("));
  EXPECT_EQ(0, gl.Count("BindFramebuffer"));
}

// Without a caster the maps are neither bound nor cleared and count as not rendered, also after
// a pass whose maps were: the receivers then draw unshadowed instead of sampling stale maps.
TEST_F(PassTest, NoCasterLeavesTheMapsAloneAndTheReceiversUnshadowed) {
  Targets(2, 2);
  RenderView* v = RenderViewGet(0);
  In(RL_MAIN_LIST, 1)->flags = DISPRES_RECEIVES_SHADOW;
  ObjLightRes* sun = Sun(300.0f);
  In(RL_SHADOW0 + 1, 2);
  RenderPassesForgetLight();
  RenderShadowMaps(v, PASS_MONO, sun);
  ASSERT_EQ(1, RenderShadowsRendered());
  RenderListClear(&v->lists[RL_SHADOW0 + 1]);
  In(RL_SHADOW0 + 2, 3);  // the list of a third split this set-up does not have
  RenderPassesForgetLight();
  gl.Clear();
  RenderShadowMaps(v, PASS_MONO, sun);
  EXPECT_EQ(0, RenderShadowsRendered());
  EXPECT_EQ(0, gl.Count("BindFramebuffer"));
  EXPECT_EQ(0, gl.Count("Clear("));
  EXPECT_EQ(0, gl.Count("Viewport"));
}

// Split method 1, the stable fit, fits the shadow pass's splits with the sphere fit: the split's
// light camera is the one the sphere fit makes, not the box fit's.
TEST_F(PassTest, TheStableFitSettingFitsTheSplitsWithTheSphere) {
  Targets(1, 2);
  RenderView* v = RenderViewGet(0);
  ObjLightRes* sun = Sun(300.0f);
  In(RL_SHADOW0, 2);  // a caster: without one the maps are not drawn, nor their splits fitted
  Mat4 fitted[2];
  for (int method = 0; method < 2; method++) {
    ShadowSplitsFit(v, sun->shadowSplit, 300.0f);
    if (method == 1) {
      ShadowSplitFitSphere(0, v, sun);
    } else {
      ShadowSplitFitBox(0, v, sun);
    }
    fitted[method] = v->lists[RL_SHADOW0].camera.viewMatrix;
  }
  ASSERT_NE(0, memcmp(&fitted[0], &fitted[1], sizeof fitted[0]));
  for (int method : {1, 0}) {
    RenderGetConfig()->splitMethod = method;
    RenderPassesForgetLight();
    RenderShadowMaps(v, PASS_MONO, sun);
    EXPECT_EQ(0, memcmp(&fitted[method], &v->lists[RL_SHADOW0].camera.viewMatrix, sizeof fitted[0]))
        << "split method " << method;
  }
  RenderGetConfig()->splitMethod = 0;
}

// The debug drawing of the fitted corners: per face a yellow loop 3 wide and its corners as
// 16-pixel points (b red, a green, c blue, d cyan).
TEST_F(PassTest, TheFittedCornersDrawAsLoopsAndColouredPoints) {
  Targets(1, 2);
  RenderView* v = RenderViewGet(0);
  ShadowSplitsFit(v, 0.5f, 100.0f);
  ShadowSplitFitBox(0, v, Sun(100.0f));
  gl.Clear();
  ShadowDebugDrawCorners();
  EXPECT_EQ(2, gl.Count("DrawArrays(2,0,4)"));  // GL_LINE_LOOP
  EXPECT_EQ(2, gl.Count("DrawArrays(0,0,4)"));  // GL_POINTS
  EXPECT_EQ(2, gl.Count("PointSize(16)"));
  EXPECT_EQ(3.0f, RStateGet()->lineWidth);
  const Vec3 a{0, 0, 0}, b{1, 0, 0}, c{1, 1, 0}, d{0, 1, 0};
  ShadowDebugDrawQuad(&a, &b, &c, &d);
  const ImmBatch* batch = ImmGet();
  const float kColours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}};
  const Vec3* kOrder[4] = {&b, &a, &c, &d};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(kOrder[i]->x, batch->positions[i][0]) << i;
    EXPECT_EQ(kOrder[i]->y, batch->positions[i][1]) << i;
    for (int k = 0; k < 3; k++) EXPECT_EQ(kColours[i][k], batch->colors[i][k]) << i;
  }
  ShadowDebugDrawQuad(&a, &b, nullptr, &d);  // nothing to draw
}

TEST_F(PassTest, OneAtlasSplitUsesTheWholeMapAndRangeMinusOneIsHalfAUnit) {
  Targets(1, 1);
  RenderView* v = RenderViewGet(0);
  In(RL_SHADOW0, 8);
  // A receiver 500 units away: without a range the splits would reach it.
  ObjDispRes* far = In(RL_MAIN_LIST, 7);
  far->flags = DISPRES_RECEIVES_SHADOW;
  far->draw.boundRadius = 1;
  v->lists[RL_MAIN_LIST].items[0].viewPos = Vec3{0, 0, -500};
  RenderPassesForgetLight();
  RenderShadowMaps(v, PASS_MONO, Sun(-1.0f));
  EXPECT_EQ(1, gl.Count("Viewport(0,0,256,256)"));
  // Range 0.5: the split ranges of a distance below 50 (one split: near -1, length 60).
  EXPECT_FLOAT_EQ(-1.0f, ShadowSplitsGet()[0].nearZ);
  EXPECT_FLOAT_EQ(60.0f, ShadowSplitsGet()[0].length);
}

TEST_F(PassTest, TheCompositeOfAPlainViewIsOneShader0Copy) {
  RenderEnableBloom();
  Targets(1, 2);
  ResNode* copy = Program("shader0", {});
  Program("shader105", {});
  RenderView* v = RenderViewGet(1);  // no effects
  v->flags = 0x402;
  gl.Clear();
  RenderPostProcess(v, RenderTargetGet(RT_MAIN), PASS_MONO);
  const std::string use = "UseProgram(" + std::to_string(ShaderProgramOf(copy)->glProgram) + ")";
  for (const std::string& c : Matching("UseProgram(")) EXPECT_EQ(use, c);
  EXPECT_EQ(1, gl.Count("DrawArrays(4,0,6)"));
  EXPECT_EQ(1, gl.Count("BindTexture(3553,300)"));  // "MainRT"'s colour 0
}

TEST_F(PassTest, ASwizzledViewWithoutGradingIsNotCopiedOntoItself) {
  RenderEnablePixelSwizzle(1);
  Targets(1, 2);
  Program("shader0", {});
  ResNode* swizzle = Program("shaderPixSwizzle", {});
  RenderViewBuild(1);
  RenderView* v = RenderViewGet(1);
  ASSERT_NE(0u, v->flags & 0x10000000);
  gl.Clear();
  RenderPostProcess(v, RenderTargetGet(RT_MAIN), PASS_MONO);
  // Only the swizzle pass draws: "MainRT"'s output 0 already holds the picture.
  EXPECT_EQ(1, gl.Count("DrawArrays(4,0,6)"));
  EXPECT_EQ("UseProgram(" + std::to_string(ShaderProgramOf(swizzle)->glProgram) + ")",
            Matching("UseProgram(").back());
}

TEST_F(PassTest, AfterGlowFadesPerSixteenMillisecondsAndNotBelowNothing) {
  EXPECT_FLOAT_EQ(0.75f, RenderAfterGlowFactor(0.5f, 16));
  EXPECT_FLOAT_EQ(0.75f, RenderAfterGlowFactor(0.5f, 0));
  EXPECT_FLOAT_EQ(0.0f, RenderAfterGlowFactor(0.5f, 80));  // 1 - 0.25 x 5: never negative
  EXPECT_FLOAT_EQ(0.0f, RenderAfterGlowFactor(0.5f, 1000));
  // "bloom_afterglow" 0.001: neither the fading step nor maximum blending.
  RenderEnableBloom();
  RenderEnableAfterGlow();
  Targets(1, 2);
  Program("shaderC", {});
  Program("shader103b", {});
  Program("shader0", {});
  RenderPostValues()[POST_BLOOM_AFTERGLOW] = 0.001f;
  DrawIntoMain(RenderGetConfig()->bloomOut);
  gl.Clear();
  RenderBloomBlur(RenderViewGet(0), 1);
  EXPECT_EQ(0, gl.Count("BlendEquation(32776)"));  // GL_MAX
  EXPECT_EQ(0, gl.Count("BlendFunc(774,0)"));      // the multiply of the fade
  RenderPostValues()[POST_BLOOM_AFTERGLOW] = 0.5f;
  gl.Clear();
  RenderBloomBlur(RenderViewGet(0), 1);
  EXPECT_EQ(2, gl.Count("BlendEquation(32776)"));
}

// A chain spreads its source's light, or fades what its destination holds: with its source
// output of "MainRT" left black since its clear, it draws only while an after-glow fades, then
// clears its destination once and rests.
TEST_F(PassTest, BlurChainsRunWhileTheirSourceHoldsLightOrTheirAfterGlowFades) {
  RenderEnableBloom();
  RenderEnableGlow();
  RenderEnableAfterGlow();
  Targets(1, 2);
  Program("shader103b", {});
  Program("shaderC", {});
  Program("shader0", {});
  const RenderConfig* cfg = RenderGetConfig();
  float* post = RenderPostValues();
  RenderView* v = RenderViewGet(0);
  struct Chain {
    const char* name;
    void (*run)(RenderView*, int);
    int source, other, afterGlow;
  } chains[] = {{"bloom", RenderBloomBlur, cfg->bloomOut, cfg->glowOut, POST_BLOOM_AFTERGLOW},
                {"glow", RenderGlowBlur, cfg->glowOut, cfg->bloomOut, POST_GLOW_AFTERGLOW}};
  for (const Chain& c : chains) {
    SCOPED_TRACE(c.name);
    RenderPostReset();
    post = RenderPostValues();
    post[c.afterGlow] = 0.0f;
    // Nothing drawn: no draw, no clear.
    gl.Clear();
    c.run(v, 1);
    EXPECT_EQ(0, gl.Count("DrawArrays(")) << c.name;
    EXPECT_EQ(0, gl.Count("Clear("));
    // The other chain's output, or the same output of another target, is not this source.
    DrawIntoMain(c.other);
    RStateBindRenderTarget(RenderTargetGet(RT_BLUR_HIGH));
    RStateDrawToOutputs(1, &c.source);
    gl.Clear();
    c.run(v, 1);
    EXPECT_EQ(0, gl.Count("DrawArrays("));
    // Its source drawn: two blur passes into each of the two targets, two quads added back.
    DrawIntoMain(c.source);
    gl.Clear();
    c.run(v, 1);
    EXPECT_EQ(6, gl.Count("DrawArrays("));
    // Still lit in the next frame; cleared black, the destinations are cleared once.
    gl.Clear();
    c.run(v, 1);
    EXPECT_EQ(6, gl.Count("DrawArrays("));
    RenderPostSourcesCleared(POST_SOURCE_BLOOM | POST_SOURCE_GLOW);
    gl.Clear();
    c.run(v, 1);
    EXPECT_EQ(0, gl.Count("DrawArrays("));
    EXPECT_EQ(2, gl.Count("Clear("));
    gl.Clear();
    c.run(v, 1);
    EXPECT_TRUE(gl.calls.empty());

    // With an after-glow the history fades (and is added back) frame by frame, with no blur,
    // until less than half an 8-bit step could be left: then one clear, and nothing more.
    post[c.afterGlow] = 0.5f;  // 0.75 a 16 ms frame
    DrawIntoMain(c.source);
    gl.Clear();
    c.run(v, 1);
    EXPECT_EQ(8, gl.Count("DrawArrays("));  // the fade, the blur, the add-back
    RenderPostSourcesCleared(POST_SOURCE_BLOOM | POST_SOURCE_GLOW);
    int fading = 0;
    for (int frame = 0; frame < 100; frame++) {
      gl.Clear();
      c.run(v, 1);
      if (gl.Count("DrawArrays(") == 0) break;
      EXPECT_EQ(4, gl.Count("DrawArrays(")) << frame;      // the fade and the add-back
      EXPECT_EQ(0, gl.Count("GenerateMipmap(")) << frame;  // the source is not read
      fading++;
    }
    // 0.75 ^ 21 is above 1 / 512, 0.75 ^ 22 below.
    EXPECT_EQ(21, fading);
    EXPECT_EQ(2, gl.Count("Clear("));
    gl.Clear();
    c.run(v, 1);
    EXPECT_TRUE(gl.calls.empty());
  }
}

TEST_F(PassTest, ComicOutlineOffDrawsNothing) {
  Targets(1, 2);
  static RenderComicOutlinePreset preset = {};
  RenderPostGetServices()->comicOutline = [] {
    return static_cast<const RenderComicOutlinePreset*>(&preset);
  };
  gl.Clear();
  RenderComicOutline(RenderViewGet(0), RenderTargetGet(RT_MAIN));
  EXPECT_TRUE(gl.calls.empty());
}

// A sun straight down, in line with the sphere fit's world up (and a box-fit up along it from a
// camera looking straight down): the look-at takes another up axis and the split's light camera
// stays a finite rotation.
TEST_F(PassTest, ASunInLineWithTheUpVectorStillFitsItsSplit) {
  Targets(1, 2);
  RenderView* v = RenderViewGet(0);
  ObjLightRes* sun = Sun(100.0f);
  for (const Vec3& d : {Vec3{0, -1, 0}, Vec3{0, 1, 0}, Vec3{1e-7f, -1, 0}}) {
    sun->direction = d;
    for (bool sphere : {false, true}) {
      SCOPED_TRACE(sphere ? "sphere" : "box");
      ShadowSplitsFit(v, 0.5f, 100.0f);
      if (sphere) {
        ShadowSplitFitSphere(0, v, sun);
      } else {
        ShadowSplitFitBox(0, v, sun);
      }
      const Camera& cam = v->lists[RL_SHADOW0].camera;
      for (float m : cam.viewMatrix.m) ASSERT_TRUE(std::isfinite(m));
      const Vec3 up = ShadowSafeUp(&d, &d);
      EXPECT_LT(fabsf(up.x * d.x + up.y * d.y + up.z * d.z), 0.5f);
    }
  }
  // An up vector away from the direction is kept.
  const Vec3 down = {0, -1, 0}, side = {1, 0, 0};
  const Vec3 kept = ShadowSafeUp(&down, &side);
  EXPECT_FLOAT_EQ(1.0f, kept.x);
}

// The deferred path's screen-space passes against the recording GL: which programs draw, with
// what blending, and what the merge is told.
std::vector<std::string>& ProgramDraws() {
  static std::vector<std::string> draws;
  return draws;
}
RenderSSAOParams gPreset;

struct DeferredPassTest : PassTest {
  void SetUp() override {
    PassTest::SetUp();
    DeferredReset();
    ProgramDraws().clear();
    gl.api.DrawArrays = [](GLenum, GLint, GLsizei) {
      const ResNode* p = RStateGet()->programRes;
      ProgramDraws().push_back(p ? p->name : "none");
    };
    RenderEnableDeferred(0, 1, 31);
    RenderEnableSSAO(64);
    Targets(1, 2);
    for (const char* name : {"shaderD_SSAO", "shaderD_SSAOblur", "shader103"}) Program(name, {});
    Program("shaderDMerge", {{"uSSAOScale", UNIFORM_FLOAT, 1}});  // location 10
    gPreset = RenderSSAOParams{};
    gPreset.enabled = 1;
    gPreset.intensity = 0.5f;
    gPreset.resolutionScale = 0.5f;
    gPreset.blurScale = 1.0f;
    gPreset.pass[1] = RenderSSAOPass{1, 4, 1.0f, 2.0f, 1.0f, 1.0f, 1.0f};
    RenderPostGetServices()->ssaoActive = [] {
      return const_cast<const RenderSSAOParams*>(&gPreset);
    };
  }
  void TearDown() override {
    DeferredReset();
    *RenderViewGetServices() = RenderViewServices{};
    PassTest::TearDown();
  }
  int Draws(const char* program) const {
    int n = 0;
    for (const std::string& p : ProgramDraws()) n += p == program;
    return n;
  }
};

TEST_F(DeferredPassTest, OcclusionRunsOnlyWhenThePresetAsksAndClearsAfterwards) {
  RenderView* v = RenderViewGet(0);
  RenderTarget* main = RenderTargetGet(RT_MAIN);
  // Only the second pass record: drawn all the same, with minimum blending.
  DeferredSSAO(v, main);
  EXPECT_EQ(1, Draws("shaderD_SSAO"));
  EXPECT_EQ(1, gl.Count("BlendEquation(32775)"));  // GL_MIN
  EXPECT_EQ(0, gl.Count("ClearColor(1,1,1,0)"));
  // Intensity 1: no occlusion; the target cleared once to unoccluded after the frame that drew.
  gPreset.intensity = 1.0f;
  gl.Clear();
  ProgramDraws().clear();
  DeferredSSAO(v, main);
  EXPECT_EQ(0, Draws("shaderD_SSAO"));
  EXPECT_EQ(1, gl.Count("ClearColor(1,1,1,0)"));
  gl.Clear();
  DeferredSSAO(v, main);
  EXPECT_EQ(0, gl.Count("ClearColor(1,1,1,0)"));
  // No preset at all: nothing drawn either.
  RenderPostGetServices()->ssaoActive = nullptr;
  DeferredSSAO(v, main);
  EXPECT_EQ(0, Draws("shaderD_SSAO"));
}

// A pass builds as many kernel offsets as its preset asks, up to the 16 of the block; more are
// cut to 16 with one line in the game log.
TEST_F(DeferredPassTest, OcclusionBuildsTheKernelOfThePresetsSamples) {
  static std::vector<int> built;
  built.clear();
  RenderPostGetServices()->ssaoKernel = [](int samples, float*) { built.push_back(samples); };
  RenderView* v = RenderViewGet(0);
  RenderTarget* main = RenderTargetGet(RT_MAIN);
  testenv::TruncateGameLog();
  for (int samples : {3, 12, 16, 24, 24}) {
    gPreset.pass[1].samples = samples;
    DeferredSSAO(v, main);
  }
  RenderPostGetServices()->ssaoKernel = nullptr;
  EXPECT_EQ(built, (std::vector<int>{3, 12, 16, 16, 16}));
  const std::string log = testenv::ReadGameLog();
  const std::string line = "DeferredSSAO(): 24 samples asked, the occlusion block holds 16\n";
  ASSERT_NE(std::string::npos, log.find(line)) << log;
  EXPECT_EQ(std::string::npos, log.find(line, log.find(line) + 1));
}

TEST_F(DeferredPassTest, AKernelOfOneSkipsTheBlurAndTheMergeScalesByResolution) {
  RenderView* v = RenderViewGet(0);
  RenderTarget* main = RenderTargetGet(RT_MAIN);
  gPreset.blurEnabled = 1;
  gPreset.blurKernel = 1;
  DeferredSSAO(v, main);
  EXPECT_EQ(0, Draws("shader103") + Draws("shaderD_SSAOblur"));
  DeferredMerge(main, v);
  EXPECT_EQ(1, Draws("shaderDMerge"));
  EXPECT_EQ(1, gl.Count("Uniform1fv(10,1,0.5)"));
  // A kernel of 3 blurs twice (depth-aware here) and the merge takes the blur's scale.
  gPreset.blurKernel = 3;
  gPreset.blurDepthAware = 1;
  gPreset.blurScale = 0.75f;
  gl.Clear();
  ProgramDraws().clear();
  DeferredSSAO(v, main);
  EXPECT_EQ(2, Draws("shaderD_SSAOblur"));
  DeferredMerge(main, v);
  EXPECT_EQ(1, gl.Count("Uniform1fv(10,1,0.75)"));
}

// A frame keeps the view's clear colour (it is the background and every later clear), fits the
// far plane just behind the farthest item, and draws list 7 into the auxiliary output, which is
// then laid over the scene colour.
TEST_F(DeferredPassTest, AFrameKeepsTheClearColourFitsTheFarPlaneAndLaysListSevenOver) {
  RenderEnableExtraOutput();
  Targets(1, 2);
  Program("shader0", {});
  RenderView* v = RenderViewGet(0);
  const Camera cam = v->camera;
  RenderViewSetCamera(v, &cam);
  ObjDispRes* opaque = In(RL_MAIN_LIST, 1);
  opaque->draw.boundCentre = Vec3{0, 0, -100};
  opaque->draw.boundRadius = 10;
  ObjDispRes* overlay = In(RL_EXTRA, 2);
  overlay->draw.boundCentre = Vec3{0, 0, -50};
  const float clear[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  RStateSetClearColor(clear);
  Drawn().clear();
  EXPECT_EQ(0, RenderViewDrawDeferred(v, PASS_MONO));
  EXPECT_EQ(0, memcmp(clear, RStateGet()->clearColor, sizeof clear));
  for (const Camera* c : {&v->camera, &v->lists[RL_MAIN_LIST].camera, &v->lists[RL_FORWARD].camera,
                          &LightGroupGet(31)->camera}) {
    EXPECT_FLOAT_EQ(110.0f, c->farZ);
  }
  EXPECT_FLOAT_EQ(1000.0f, cam.farZ);
  Camera refit = cam;
  refit.farZ = 110.0f;
  CamUpdateMatrices(&refit, PASS_MONO);
  EXPECT_FLOAT_EQ(refit.projection.m[10], v->camera.projection.m[10]);
  uint32_t overlayFlags = 0;
  for (const auto& d : Drawn()) {
    if (d.first == 2) overlayFlags = d.second;
  }
  EXPECT_NE(0u, overlayFlags & RSTATE_DRAW_EXTRA_OUTPUT);
  const int copies = Draws("shader0");  // the composite's copy and the overlay
  // Without the auxiliary output list 7 is neither drawn nor laid over.
  RenderGetConfig()->extraOutput = 0;
  Targets(1, 2);
  Drawn().clear();
  ProgramDraws().clear();
  gl.Clear();
  RenderViewSetCamera(v, &cam);
  EXPECT_EQ(0, RenderViewDrawDeferred(v, PASS_MONO));
  for (const auto& d : Drawn()) EXPECT_NE(2u, d.first);
  EXPECT_EQ(copies - 1, Draws("shader0"));
  // This frame also cleared the occlusion drawn by the last one, to white: the clear colour stays.
  EXPECT_EQ(1, gl.Count("ClearColor(1,1,1,0)"));
  EXPECT_EQ(0, memcmp(clear, RStateGet()->clearColor, sizeof clear));
}

// List 7 draws into the auxiliary output alone even when its first item's program is already
// current, the blended list having drawn its last item with it (no program switch selects the
// output then).
TEST_F(DeferredPassTest, ListSevenDrawsIntoTheAuxiliaryOutputWithItsProgramAlreadyCurrent) {
  RenderEnableExtraOutput();
  Targets(1, 2);
  Program("shader0", {});
  static std::vector<std::pair<uint32_t, std::vector<GLenum>>> outputs;
  outputs.clear();
  ShaderProgramOf(caster)->draw = [](ResNode*, Obj* o, uint32_t) {
    const RState* rs = RStateGet();
    outputs.emplace_back(
        o->oid, std::vector<GLenum>(rs->drawBuffers, rs->drawBuffers + rs->drawBufferCount));
    return 0;
  };
  RenderView* v = RenderViewGet(0);
  v->flags |= RV_BLENDED;
  const Camera cam = v->camera;
  RenderViewSetCamera(v, &cam);
  for (const auto& item : {std::make_pair(RL_BLEND, 6u), std::make_pair(RL_EXTRA, 7u)}) {
    ObjDispRes* d = In(item.first, item.second);
    d->draw.boundCentre = Vec3{0, 0, -50};
    d->draw.boundRadius = 1;
  }
  EXPECT_EQ(0, RenderViewDrawDeferred(v, PASS_MONO));
  const GLenum extra = GL_COLOR_ATTACHMENT0 + RenderGetConfig()->extraOut;
  ASSERT_EQ(2u, outputs.size());
  EXPECT_EQ(6u, outputs[0].first);
  EXPECT_EQ(7u, outputs[1].first);
  EXPECT_EQ(std::vector<GLenum>{extra}, outputs[1].second);
  EXPECT_EQ(outputs[0].second.end(),
            std::find(outputs[0].second.begin(), outputs[0].second.end(), extra));
}

TEST_F(DeferredPassTest, AnEyePassDrawsAtHalfWidthAndGivesTheCameraBack) {
  RenderView* v = RenderViewGet(0);
  In(RL_MAIN_LIST, 1)->draw.boundRadius = 1;  // something in the G-buffer
  RenderViewGetServices()->applyEye = [](RenderView* view, uint32_t) {
    view->camera.world.pos.x += 5.0f;
  };
  const Camera before = v->camera;
  EXPECT_EQ(0, RenderViewDrawDeferred(v, PASS_LEFT_EYE));
  EXPECT_FLOAT_EQ(0.5f, RenderTargetGet(RT_MAIN)->widthScale);
  EXPECT_EQ(0, memcmp(&before.world, &v->camera.world, sizeof before.world));
  EXPECT_EQ(1, Draws("shaderD_SSAO"));
  EXPECT_EQ(1, Draws("shaderDMerge"));
  EXPECT_EQ(0, RenderViewDrawDeferred(v, PASS_MONO));
  EXPECT_FLOAT_EQ(1.0f, RenderTargetGet(RT_MAIN)->widthScale);
  EXPECT_EQ(-1, RenderViewDrawDeferred(nullptr, PASS_MONO));
}

}  // namespace
