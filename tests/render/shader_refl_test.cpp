// The data set's reflection, terrain, decal and deferred surface programs: each builds on the
// test window's GL (at the start) and has the uniforms its operations write, with the types they
// write them as, its light block when it is lit, its skinning block when it is skinned, and the
// fragment outputs its pass draws to.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/hashtable.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "tests/support/gl_window.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

struct ReflFamilyPrograms : resfix::ShaderFilesTest {
  void SetUp() override {
    // Each step is wrapped because a fatal assertion inside a helper returns from the helper
    // alone. The shader files are copied before ShaderSysInit(), which loads the programs from
    // them.
    ASSERT_NO_FATAL_FAILURE(resfix::ShaderFilesTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(CopyDataSetShaders());
    ASSERT_EQ(ShaderSysInit(), 0);
  }
};

// The kind decides which outputs and blocks a row must have: a colour output and the light blocks,
// four G-buffer outputs, or those four and a fifth.
enum Kind { FORWARD_LIT, GBUFFER_FILL, GBUFFER_GLOW };

struct Row {
  const char* name;
  Kind kind;
  // Every uniform named here must be in the program's table, with exactly this type. Samplers are
  // listed as UNIFORM_INT, since their value is a texture unit.
  std::vector<std::pair<const char*, int>> uniforms;  // name, UniformType
};

const std::vector<std::pair<const char*, int>> kSphere = {
    {"uFresnelExp", UNIFORM_FLOAT}, {"uSphereMapMult", UNIFORM_FLOAT}, {"uTexture2", UNIFORM_INT}};
const std::vector<std::pair<const char*, int>> kCube = {{"uFresnelExp", UNIFORM_FLOAT},
                                                        {"uViewMatrix", UNIFORM_MAT4},
                                                        {"uEnvMapMult", UNIFORM_FLOAT},
                                                        {"uEnvCube", UNIFORM_INT}};
// Works on a copy of the first list, so kCube and the others can be extended for one row without
// changing the rest.
std::vector<std::pair<const char*, int>> With(std::vector<std::pair<const char*, int>> a,
                                              const std::vector<std::pair<const char*, int>>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Four cube map entries, one more and ten for the decals make 15. The indices run over 0 to 4, so
// all five elements of uDecal must have entries in the table, though each member is looked up in
// one element alone.
const std::vector<std::pair<const char*, int>> kDecals =
    With(With(kCube, {{"uSSRMapMult", UNIFORM_FLOAT}}), {{"uNumDecals", UNIFORM_INT},
                                                         {"uTexSize", UNIFORM_VEC2},
                                                         {"uDecal[0].decalPos", UNIFORM_VEC3},
                                                         {"uDecal[4].sheetNumber", UNIFORM_INT},
                                                         {"uDecal[2].texPos", UNIFORM_VEC4},
                                                         {"uDecal[3].decalNormal", UNIFORM_VEC3},
                                                         {"uDecal[1].tileXYRepeat", UNIFORM_VEC4},
                                                         {"uDecal[4].proxyWidth", UNIFORM_FLOAT},
                                                         {"uDecal[0].proxyHeight", UNIFORM_FLOAT},
                                                         {"uDecalSheet2", UNIFORM_INT}});
const std::vector<std::pair<const char*, int>> kGlow = {{"uGlowPercent", UNIFORM_FLOAT},
                                                        {"uGlowMultiplier", UNIFORM_FLOAT},
                                                        {"uFresnelExp", UNIFORM_FLOAT},
                                                        {"uTexture3", UNIFORM_INT}};
const std::vector<std::pair<const char*, int>> kMapped = {{"uNormalMap", UNIFORM_INT},
                                                          {"uSpecMap", UNIFORM_INT}};
const std::vector<std::pair<const char*, int>> kTerrain5 = {{"uTexture1", UNIFORM_INT},
                                                            {"uTexture3", UNIFORM_INT}};
// Built from kTerrain5, which must stay above it: objects at namespace scope in one file are
// initialised in the order they are written.
const std::vector<std::pair<const char*, int>> kTerrain7 =
    With(kTerrain5, {{"uTexture4", UNIFORM_INT}, {"uTexture6", UNIFORM_INT}});

// The rows copy the lists above, so they come last. A name with "_sk" is also held to the skinning
// flag in the test.
const Row kRows[] = {
    {"shader9", FORWARD_LIT, kSphere},
    {"shader9_sk", FORWARD_LIT, kSphere},
    {"shader16", FORWARD_LIT, kCube},
    {"shader16_sk", FORWARD_LIT, kCube},
    {"shaderD9", GBUFFER_FILL, kSphere},
    {"shaderD9_sk", GBUFFER_FILL, kSphere},
    {"shaderD16", GBUFFER_FILL, With(kCube, {{"uSSRMapMult", UNIFORM_FLOAT}})},
    {"shaderD16_sk", GBUFFER_FILL, With(kCube, {{"uSSRMapMult", UNIFORM_FLOAT}})},
    {"shaderD21", GBUFFER_FILL, kDecals},
    {"shaderD21_sk", GBUFFER_FILL, kDecals},
    {"shaderD12", GBUFFER_GLOW, kGlow},
    {"shaderD12_sk", GBUFFER_GLOW, kGlow},
    {"shaderD10", GBUFFER_FILL, kMapped},
    {"shaderD10_sk", GBUFFER_FILL, kMapped},
    {"shader8", FORWARD_LIT, kTerrain5},
    {"shaderD8", GBUFFER_FILL, kTerrain5},
    {"shaderD14", GBUFFER_FILL, kTerrain7},
    {"shaderD17", GBUFFER_FILL,
     With(kTerrain7, {{"uMatScale0", UNIFORM_FLOAT},
                      {"uMatScale1", UNIFORM_FLOAT},
                      {"uMatScale2", UNIFORM_FLOAT}})},
};

TEST_F(ReflFamilyPrograms, BuildWithTheUniformsTheirOperationsWrite) {
  // The log is emptied after the set-up has started the shaders, so the search at the end sees
  // what is written from here on. A row left without a program is caught by the null check in the
  // loop.
  testenv::TruncateGameLog();
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const BuiltinProgram* builtin = ShaderFindBuiltin(row.name);
    ASSERT_NE(builtin, nullptr);
    ASSERT_NE(builtin->program, nullptr) << "no file in the data set";
    // This call takes a table index, which is the distance from the first row: a pointer to the
    // third row gives 2.
    RStateUseBuiltinProgram(static_cast<int>(builtin - ShaderBuiltin(0)), 0);
    ShaderProgram* p = ShaderProgramOf(builtin->program);
    ASSERT_NE(p, nullptr);
    ASSERT_GT(p->glProgram, 0) << testenv::ReadGameLog();
    EXPECT_EQ(RStateGet()->program, p);
    for (const auto& u : row.uniforms) {
      const ShaderUniform* found =
          static_cast<const ShaderUniform*>(HashTableGet(&p->uniforms, u.first, nullptr));
      // This has to be fatal, as the next line reads through the pointer. It ends the whole test,
      // so later rows are not looked at.
      ASSERT_NE(found, nullptr) << u.first;
      EXPECT_EQ(found->type, u.second) << u.first;
    }
    // A sampler's unit comes from the program file: the maps the operations bind.
    auto Unit = [p](const char* name) {
      // Reads the value kept in the program's uniform table, or gives -1 for a name that is not
      // declared.
      const ShaderUniform* s =
          static_cast<const ShaderUniform*>(HashTableGet(&p->uniforms, name, nullptr));
      return s ? *static_cast<const int*>(s->value) : -1;
    };
    // One list of units serves all the rows, whichever of these samplers they have. For shaderD21,
    // uEnvCube must hold 4 and uDecalSheet2 must hold 7.
    for (const auto& u : std::vector<std::pair<const char*, int>>{{"uTexture2", 2},
                                                                  {"uEnvCube", 4},
                                                                  {"uTexture3", 3},
                                                                  {"uDecalSheet2", 7},
                                                                  {"uNormalMap", 1},
                                                                  {"uSpecMap", 2},
                                                                  {"uTexture6", 6}}) {
      // Without this guard a sampler the program lacks would come back as -1 and fail the
      // comparison.
      if (HashTableGet(&p->uniforms, u.first, nullptr)) {
        EXPECT_EQ(Unit(u.first), u.second) << u.first;
      }
    }
    const bool skinned = std::string(row.name).find("_sk") != std::string::npos;
    // Compared both ways: a program named "_sk" must carry the flag, and one without the suffix
    // must not.
    EXPECT_EQ(skinned, (p->featureFlags & SHADER_FEAT_SKINNED) != 0);
    // The lit programs take the light group's block; the fills are lit by the light passes.
    const bool lit = HashTableGet(&p->blocks, "uLightData", nullptr) != nullptr;
    // This too holds in both directions, so a G-buffer program that declares uLightData fails just
    // as a forward one without it does.
    EXPECT_EQ(row.kind == FORWARD_LIT, lit);
    const GLuint gl = static_cast<GLuint>(p->glProgram);
    if (row.kind == FORWARD_LIT) {
      // GL answers -1 for a name that is not an active output, so expecting 0 proves both that the
      // output exists and where it is.
      EXPECT_EQ(glGetFragDataLocation(gl, "out_Color"), 0);
      EXPECT_NE(HashTableGet(&p->blocks, "uShadMapData", nullptr), nullptr);
    } else {
      for (int i = 0; i < 4; i++) {
        // The number in the name is also the expected location: out_GBuff2 must be at 2. An output
        // that is missing gives -1 and fails.
        const std::string out = "out_GBuff" + std::to_string(i);
        EXPECT_EQ(glGetFragDataLocation(gl, out.c_str()), i) << out;
      }
      // The fifth output must be at 4 in the glow programs and absent from the plain fills, where
      // -1 is the right answer.
      EXPECT_EQ(glGetFragDataLocation(gl, "out_GBuff4"), row.kind == GBUFFER_GLOW ? 4 : -1);
      EXPECT_EQ(glGetFragDataLocation(gl, "out_Color"), -1);
    }
  }
  EXPECT_EQ(testenv::ReadGameLog().find("Failed to load shader"), std::string::npos)
      << testenv::ReadGameLog();
  // GL keeps an error until it is read, so this one check at the end also covers the queries made
  // inside the loop.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
