// Every program loaded at start, built with the game's pipeline features, against what is handed
// to it: each uniform that its operations, its feature flags and its draw write is declared with
// the type they write it as (one of another type would refuse the write), each texture unit they
// bind is read by a sampler of the program set to that unit (a shadow sampler where the unit is
// set up for depth comparison, a cube sampler for a cube map), and each output that its feature
// flags select is written at the place the draw buffers give it (the bloom output after the
// colour, the glow output after those). The operations are recognised by the functions the
// built-in table gives the row; the particle draw hands its programs their units by name.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "render/meshdraw.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/shaderops.h"
#include "tests/support/gl_window.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

// A namespace of its own: the test program builds its files together.
namespace programinputs {

// Samplers() derives the kind from the GL type of an active sampler, and the operation lists below
// state the kind they need. A new kind needs a branch in Samplers() too, or samplers of that type
// are skipped there.
enum SamplerKind { PLAIN, SHADOW, CUBE };

// One texture unit an operation binds, with the kind of sampler that has to read it. The same unit
// may be listed with different kinds by different operations: 7 is SHADOW for the depth comparison
// but PLAIN for the decals.
struct Unit {
  int unit;
  SamplerKind kind;
};

// A uniform's name as it is looked up in the program's table, and the UNIFORM_ type its writer
// passes. An array element is named in full, as in "uDecal[0].decalPos".
struct Written {
  const char* name;
  int type;
};

// What an operation hands the program it runs for.
struct Hands {
  // The two lists are held to different rules by the test: a unit must have a matching sampler
  // unless Unread() exempts it, while a uniform that the program does not declare is passed over.
  std::vector<Unit> units;
  std::vector<Written> uniforms;
};

struct ProgramInputsTest : resfix::GLDataSetTest {
  void SetUp() override {
    resfix::GLDataSetTest::SetUp();
    // A fatal failure in the base set-up returns from that function alone, so it has to be looked
    // for here before more is installed on top of it.
    if (HasFatalFailure()) return;
    testenv::InstallResourceGL();
  }
  void TearDown() override {
    // The current program is released before the base fixture tears down, so the render state does
    // not go on naming a program of this test.
    RStateUseProgram(nullptr, 0);
    resfix::GLDataSetTest::TearDown();
  }
};

// The lists from here on are shared by several set-ups. With() puts them together, so a uniform
// added to one of them is checked for each operation that uses it.
const std::vector<Written> kSwipe = {{"uSwipeCenterPos", UNIFORM_VEC2},
                                     {"uInvSwipeRange", UNIFORM_VEC2}};
const std::vector<Written> kEnvMap = {{"uFresnelExp", UNIFORM_FLOAT},
                                      {"uViewMatrix", UNIFORM_MAT4},
                                      {"uEnvMapMult", UNIFORM_FLOAT},
                                      {"uSSRMapMult", UNIFORM_FLOAT}};
const std::vector<Written> kSphereMap = {{"uFresnelExp", UNIFORM_FLOAT},
                                         {"uSphereMapMult", UNIFORM_FLOAT}};
const std::vector<Written> kGlow = {{"uGlowPercent", UNIFORM_FLOAT},
                                    {"uGlowMultiplier", UNIFORM_FLOAT},
                                    {"uFresnelExp", UNIFORM_FLOAT}};
const std::vector<Written> kLit = {{"uCel_steps", UNIFORM_INT}};
const std::vector<Written> kSoft = {{"uDepthConvConst1", UNIFORM_FLOAT},
                                    {"uDepthConvConst2", UNIFORM_FLOAT},
                                    {"uThreshold", UNIFORM_FLOAT}};

// The first list is taken by value and extended, which leaves shared lists such as kLit as they
// were. Duplicates are kept and merely checked twice. With(kLit, kGlow) gives 1 + 3 = 4 entries.
std::vector<Written> With(std::vector<Written> a, const std::vector<Written>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The post programs' units and uniforms under the pipeline's switches.
Hands PostHands() {
  // The switches are read at each call, so the list follows the configuration in force then. The
  // test therefore starts the frame renderer before it asks for any list.
  const RenderConfig* c = RenderGetConfig();
  Hands h;
  h.units.push_back({0, PLAIN});
  // Each switch adds its own units. With focus and noise on but targets off, the list is 0, 4 and
  // 1; with targets on as well, unit 7 joins it as an ordinary sampler.
  if (c->focus) h.units.push_back({4, PLAIN});
  if (c->focus && c->targets) h.units.push_back({7, PLAIN});  // comparison off
  if (c->noise) h.units.push_back({1, PLAIN});
  for (const char* f :
       {"uDepthConvConst1", "uDepthConvConst2", "uCenterFocusFar", "uCenterFocusNear",
        "uNearFocusRange", "uFarFocusRange", "uRadialBlurStrength", "uRadialBlurRamp",
        "uScreenAspectRatio", "uFocusContrast", "uNoiseScale", "uBrightness", "uContrast",
        "uInBlack", "uInRangeInv", "uInGamma", "uOutBlack", "uOutRange", "uSaturation"}) {
    h.uniforms.push_back({f, UNIFORM_FLOAT});
  }
  h.uniforms.push_back({"uRGB", UNIFORM_VEC3});
  h.uniforms.push_back({"uNoiseTextureMatrix", UNIFORM_MAT4});
  return h;
}

// Operations are told apart by comparing function pointers. In the nested braces the outer pair is
// the Hands, the next the list of units or uniforms, and the innermost a single entry.
Hands BindHands(ShaderBindFn op) {
  if (op == ShaderOpPixSwizzleBind) return {{{1, PLAIN}}, {}};
  if (op == ShaderOpDepthCompareBind) return {{{7, SHADOW}}, {{"uTextureMatrix0", UNIFORM_MAT4}}};
  if (op == ShaderOpBiasBind) return {{{1, PLAIN}}, {{"uBiasMatrix", UNIFORM_MAT4}}};
  if (op == ShaderOpPreLightBind)
    return {{{3, PLAIN}}, {{"uPreLightProjectionMatrix", UNIFORM_MAT4}}};
  if (op == ShaderOpReflectionBind)
    return {{{3, PLAIN}},
            {{"uTime", UNIFORM_FLOAT}, {"uReflectionProjectionMatrix", UNIFORM_MAT4}}};
  if (op == ShaderOpPostBind) return PostHands();
  // The canvas programs take all that the post programs take, so their list starts from
  // PostHands() and follows the same switches, then adds unit 2, six floats and a matrix.
  if (op == ShaderOpCanvasBind) {
    Hands h = PostHands();
    h.units.push_back({2, PLAIN});
    for (const char* f :
         {"uLodBias", "uGridX", "uGridY", "uPaintBlend", "uCanvasBase", "uCanvasScale"}) {
      h.uniforms.push_back({f, UNIFORM_FLOAT});
    }
    h.uniforms.push_back({"uCanvasTextureMatrix", UNIFORM_MAT4});
    return h;
  }
  // An operation not named above, or a row without one, adds no expectations. A new bind operation
  // that binds units or writes uniforms needs a line here before the test can check it.
  return {};
}

// The set-up counterpart of BindHands(). The lit variants are the plain lists with kLit put in
// front, so the two forms of an operation cannot drift apart.
Hands SetupHands(ShaderObjectFn op) {
  if (op == ShaderOpLitSetup) return {{}, kLit};
  if (op == ShaderOpSphereMapSetup) return {{{2, PLAIN}}, kSphereMap};
  if (op == ShaderOpLitSphereMapSetup) return {{{2, PLAIN}}, With(kLit, kSphereMap)};
  if (op == ShaderOpGlowSetup) return {{}, kGlow};
  if (op == ShaderOpLitGlowSetup) return {{}, With(kLit, kGlow)};
  if (op == ShaderOpEnvMapSetup) return {{{4, CUBE}}, kEnvMap};
  if (op == ShaderOpLitEnvMapSetup) return {{{4, CUBE}}, With(kLit, kEnvMap)};
  if (op == ShaderOpDecalSetup) {
    // The four environment map uniforms and nine of the decals' own make 13 entries. Element 0
    // stands for the whole uDecal array, as the elements of a GLSL array share one type.
    std::vector<Written> decals = With(kEnvMap, {{"uTexSize", UNIFORM_VEC2},
                                                 {"uNumDecals", UNIFORM_INT},
                                                 {"uDecal[0].decalPos", UNIFORM_VEC3},
                                                 {"uDecal[0].sheetNumber", UNIFORM_INT},
                                                 {"uDecal[0].texPos", UNIFORM_VEC4},
                                                 {"uDecal[0].decalNormal", UNIFORM_VEC3},
                                                 {"uDecal[0].tileXYRepeat", UNIFORM_VEC4},
                                                 {"uDecal[0].proxyWidth", UNIFORM_FLOAT},
                                                 {"uDecal[0].proxyHeight", UNIFORM_FLOAT}});
    return {{{4, CUBE}, {5, PLAIN}, {6, PLAIN}, {7, PLAIN}}, decals};
  }
  if (op == ShaderOpTerrainSetup) {
    // All five scales are listed for each terrain program. One that declares fewer still passes,
    // because the test skips names missing from the program's table.
    Hands h;
    for (const char* f : {"uMatScale0", "uMatScale1", "uMatScale2", "uMatScale3", "uMatScale4"})
      h.uniforms.push_back({f, UNIFORM_FLOAT});
    return h;
  }
  if (op == ShaderOpVideoTextureSetup) return {{{1, PLAIN}}, {}};
  if (op == ShaderOpBlendModeSetup)
    return {{{1, PLAIN}}, {{"uBlendMode", UNIFORM_INT}, {"uPixelScale", UNIFORM_VEC2}}};
  if (op == ShaderOpWaterSetup) {
    // The water list starts from kLit and grows to 1 + 7 + 3 = 11 uniforms. It names no units, so
    // no sampler is asked for on behalf of this operation.
    Hands h{{}, kLit};
    for (const char* f : {"uNormalMapAmp", "uDistortionAmp", "uVertAmp", "uMinReflectivity",
                          "uReflectionScale", "uReflectionDistortion", "uVertSpeedX"}) {
      h.uniforms.push_back({f, UNIFORM_FLOAT});
    }
    for (const char* m : {"uWaterTextureMatrix0", "uWaterTextureMatrix1", "uWaterMatrix0InvZr"})
      h.uniforms.push_back({m, UNIFORM_MAT4});
    return h;
  }
  if (op == ShaderOpSoftDepthSetup) return {{{1, PLAIN}}, kSoft};
  if (op == ShaderOpProjShadowSetup) {
    return {{},
            {{"uProjShadRotScale", UNIFORM_MAT4},
             {"uProjShadTrans", UNIFORM_VEC3},
             {"uProjShadShear", UNIFORM_MAT4},
             {"uProjShadY", UNIFORM_FLOAT},
             {"uShad_color", UNIFORM_VEC3},
             {"uProjShadDir", UNIFORM_VEC3}}};
  }
  if (op == ShaderOpSwipeSetup) return {{}, kSwipe};
  // The range and gradient forms extend kSwipe, so the centre and the inverse range are checked in
  // all three swipe set-ups.
  if (op == ShaderOpSwipeRangeSetup)
    return {{}, With(kSwipe, {{"uOpaqueRange", UNIFORM_VEC2}, {"uAlphaValRange", UNIFORM_VEC2}})};
  if (op == ShaderOpSwipeGradientSetup) {
    return {{{1, PLAIN}},
            With(kSwipe, {{"uGradientThreshold", UNIFORM_FLOAT},
                          {"uThresholdWidth", UNIFORM_FLOAT},
                          {"uUseGradient", UNIFORM_INT}})};
  }
  if (op == ShaderOpClipBoxSetup) {
    return {{},
            {{"uClipBoxOrigin", UNIFORM_VEC3},
             {"uInvClipBoxSize", UNIFORM_VEC3},
             {"uBorderSize", UNIFORM_VEC3}}};
  }
  return {};
}

// The program's name is needed beside the draw function because the fur draw serves several
// programs that do not all get the same units.
Hands DrawHands(ShaderObjectFn draw, const std::string& name) {
  if (draw == MeshDrawDepthAlpha) return {{{0, PLAIN}}, {}};
  if (draw == MeshDrawOutline) return {{}, {{"uColor", UNIFORM_VEC4}, {"uExtrude", UNIFORM_FLOAT}}};
  if (draw == MeshDrawFur) {
    // The pre-light pass binds unit 0 alone.
    std::vector<Unit> units = {{0, PLAIN}};
    // The whole "_prelight_a" is searched for, so "shader7_sk_prelight_a" is left with unit 0,
    // while "shader7_prelight_b" and "shader7" must read unit 1 too.
    if (name.find("_prelight_a") == std::string::npos) units.push_back({1, PLAIN});
    return {units,
            {{"uFurDir", UNIFORM_VEC4},
             {"uFurLayerParams", UNIFORM_VEC4},
             {"uFurDensity", UNIFORM_FLOAT},
             {"uAnisoSpecExponent", UNIFORM_FLOAT},
             {"uFurPicture", UNIFORM_INT}}};
  }
  return {};
}

// The units the particle draw binds for the programs of its kinds.
std::vector<Unit> ParticleUnits(const std::string& name) {
  // Names are matched whole: "shader5p" has an entry and "shader5" gets none. The map is static,
  // so it is built at the first call and kept for the rest of the loop.
  static const std::map<std::string, std::vector<Unit>> kUnits = {
      {"shader108", {{0, PLAIN}}},
      {"shader108b", {{0, PLAIN}}},
      {"shader109", {{0, PLAIN}}},
      {"shader118", {{0, PLAIN}}},
      {"shader203", {{0, PLAIN}, {1, PLAIN}}},
      {"shader205", {{0, PLAIN}, {1, PLAIN}}},
      {"shader5p", {{0, PLAIN}, {1, PLAIN}}},
      {"shaderD5p", {{0, PLAIN}, {1, PLAIN}}},
      {"shader10p", {{0, PLAIN}, {1, PLAIN}, {2, PLAIN}}},
  };
  auto it = kUnits.find(name);
  return it == kUnits.end() ? std::vector<Unit>() : it->second;
}

// Units handed to a program that it reads not, by design: the strands' sheen lookup of the fur's
// bind operation for the pre-lit fur (the sheen is in the pre-light image) and the deferred shells
// (no light group).
bool Unread(const std::string& name, int unit) {
  // An exemption covers one unit of one program. "shader7_prelight_b" may leave unit 3 unread, yet
  // must still have samplers for the other units it is handed.
  static const std::set<std::pair<std::string, int>> kUnread = {
      {"shader7_prelight_b", 3}, {"shader7_sk_prelight_b", 3}, {"shaderD7_sk", 3}};
  return kUnread.count({name, unit}) != 0;
}

// The program's active samplers: unit -> kinds of the samplers set to it.
std::map<int, std::set<SamplerKind>> Samplers(GLuint program) {
  // Each unit maps to a set because GL lets several samplers be set to one unit. The test then
  // asks whether the wanted kind is among them.
  std::map<int, std::set<SamplerKind>> out;
  GLint n = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &n);
  for (GLint i = 0; i < n; i++) {
    char name[256];
    GLint size = 0;
    GLenum type = 0;
    // For an array of samplers GL reports a single entry whose name ends in "[0]", so the unit
    // read below is that of the first element.
    glGetActiveUniform(program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
    SamplerKind kind;
    if (type == GL_SAMPLER_2D) {
      kind = PLAIN;
    } else if (type == GL_SAMPLER_2D_SHADOW) {
      kind = SHADOW;
    } else if (type == GL_SAMPLER_CUBE) {
      kind = CUBE;
    } else {
      // Uniforms that are not samplers, and samplers of other types, are left out. This also keeps
      // members of uniform blocks, which have no location, away from the query below.
      continue;
    }
    // The unit is asked of the GL program itself and not of the game's table. A sampler that was
    // never set holds GL's initial value 0 and so counts as reading unit 0.
    GLint unit = -1;
    glGetUniformiv(program, glGetUniformLocation(program, name), &unit);
    out[unit].insert(kind);
  }
  return out;
}

// The locations of the program's active outputs.
std::set<int> Outputs(GLuint program) {
  std::set<int> out;
  GLint n = 0;
  glGetProgramInterfaceiv(program, GL_PROGRAM_OUTPUT, GL_ACTIVE_RESOURCES, &n);
  // Active outputs are asked for one at a time with a single property. A built-in output such as
  // gl_FragDepth reports -1, which cannot be mistaken for the places 1 and 2 tested later.
  for (GLint i = 0; i < n; i++) {
    const GLenum property = GL_LOCATION;
    GLint location = -1;
    glGetProgramResourceiv(program, GL_PROGRAM_OUTPUT, static_cast<GLuint>(i), 1, &property, 1,
                           nullptr, &location);
    out.insert(location);
  }
  return out;
}

TEST_F(ProgramInputsTest, EveryProgramTakesWhatItIsHandedAndWritesWhatItsFlagsSelect) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartGameFrameRenderer(64, 48));
  // Both entry points belong to GL 4.3 or an extension and are called through pointers. Outputs()
  // would call null without them, so the test stops here.
  ASSERT_TRUE(glGetProgramInterfaceiv && glGetProgramResourceiv);
  int checked = 0;
  for (int i = 0; i < SHADER_BUILTIN_COUNT; ++i) {
    const BuiltinProgram* row = ShaderBuiltin(i);
    // Rows that are not loaded at start have no program to ask about, and they do not count
    // towards the total checked below.
    if (!row->load) continue;
    SCOPED_TRACE(row->name);
    ShaderProgram* p = ShaderProgramOf(row->program);
    ASSERT_NE(p, nullptr);
    const GLuint gl = static_cast<GLuint>(p->glProgram);
    const std::string name = row->name;
    // One entry for each operation of the row; those not recognised are empty and cost nothing in
    // the loops below.
    std::vector<Hands> hands = {BindHands(row->bind), SetupHands(row->setup),
                                DrawHands(row->draw, row->name)};
    // This last entry gathers what does not hang on the row's three operations: the uniforms of
    // the feature flags, the standard matrices, and the particle units found by name.
    Hands flags;
    if (p->featureFlags & SHADER_FEAT_BLOOM)
      flags.uniforms.push_back({"uBloomParams", UNIFORM_VEC3});
    if (p->featureFlags & SHADER_FEAT_GLOW) flags.uniforms.push_back({"uGlowParams", UNIFORM_VEC3});
    if (p->featureFlags & SHADER_FEAT_SPECULAR) {
      flags.uniforms.push_back({"uSpecExponent", UNIFORM_FLOAT});
      flags.uniforms.push_back({"uUseSpecExp", UNIFORM_INT});
    }
    for (const char* m : {"uModelViewProjectionMatrix", "uModelViewMatrix", "uProjectionMatrix",
                          "uTextureMatrix0"}) {
      flags.uniforms.push_back({m, UNIFORM_MAT4});
    }
    flags.uniforms.push_back({"uModelViewNormalMatrix", UNIFORM_MAT3});
    flags.units = ParticleUnits(name);
    hands.push_back(flags);

    const std::map<int, std::set<SamplerKind>> samplers = Samplers(gl);
    for (const Hands& h : hands) {
      for (const Written& w : h.uniforms) {
        const ShaderUniform* u =
            static_cast<const ShaderUniform*>(HashTableGet(&p->uniforms, w.name, nullptr));
        // The table returns null for a name the program does not declare, and that is accepted. A
        // declared uniform must have the writer's type: a uUseSpecExp declared as float fails
        // against UNIFORM_INT.
        if (u) EXPECT_EQ(w.type, u->type) << w.name << " is declared with another type";
      }
      for (const Unit& u : h.units) {
        if (Unread(name, u.unit)) continue;
        auto s = samplers.find(u.unit);
        // Both a unit without samplers and one read by the wrong kind fail. For the depth
        // comparison on unit 7, a plain sampler2D set to 7 is not enough.
        EXPECT_TRUE(s != samplers.end() && s->second.count(u.kind)) << "reads no "
                                                                    << (u.kind == SHADOW ? "shadow "
                                                                        : u.kind == CUBE ? "cube "
                                                                                         : "")
                                                                    << "sampler on unit " << u.unit;
      }
    }
    const std::set<int> outputs = Outputs(gl);
    const bool bloom = (p->featureFlags & SHADER_FEAT_BLOOM) != 0;
    if (bloom) EXPECT_TRUE(outputs.count(1)) << "writes no bloom output";
    // The glow output's place depends on bloom: with both flags it is location 2, with glow alone
    // it moves down to 1. Extra outputs are not reported.
    if (p->featureFlags & SHADER_FEAT_GLOW)
      EXPECT_TRUE(outputs.count(bloom ? 2 : 1)) << "writes no glow output";
    checked++;
  }
  // The count keeps the loop from passing by skipping rows. It has to change whenever a row of the
  // table starts or stops being loaded at start.
  EXPECT_EQ(108, checked);
}

}  // namespace programinputs
