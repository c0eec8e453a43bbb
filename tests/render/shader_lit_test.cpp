// The data set's lit, multi-texture and fur programs: each builds (compiles and links under the
// test window's GL) at the start, and declares what its operations hand it: the light, shadow and
// skeleton blocks, the samplers of the texture units its draw binds (set to those units by its
// file), and the uniforms its set-up and draw write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/rstate.h"
#include "render/shader.h"
#include "render/uniforms.h"
#include "tests/support/gl_window.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

struct ShaderLitTest : resfix::ShaderFilesTest {
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(resfix::ShaderFilesTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(CopyDataSetShaders());
    ASSERT_EQ(ShaderSysInit(), 0);
  }
};

// The fixed binding points of the blocks the programs take.
int kBindingOf(const std::string& block) {
  return block == "uFogData" ? 5 : block == "uShadMapData" ? 6 : block == "uLightData" ? 7 : 8;
}

// What a program must declare: blocks, samplers with their units, other uniforms.
struct LitExpect {
  std::string program;
  std::vector<const char*> blocks;
  std::vector<std::pair<const char*, int>> samplers;
  std::vector<const char*> uniforms;
};

std::vector<LitExpect> LitExpectations() {
  const char* const lit = "uLightData";
  const char* const shadow = "uShadMapData";
  const char* const skel = "uSkelMatsData";
  std::vector<LitExpect> out = {
      {"shader1_sk", {shadow, skel}, {{"uTexture0", 0}}, {}},
      {"shader13_sk", {lit, shadow, skel}, {{"uTexture0", 0}}, {"uSpecExponent"}},
      {"shaderD4_sk", {skel}, {{"uTexture0", 0}}, {"uSpecExponent"}},
      {"shaderD5_sk", {skel}, {{"uTexture0", 0}}, {"uSpecExponent"}},
      {"shader2", {"uFogData"}, {{"uTexture0", 0}, {"uTexture1", 1}}, {}},
      {"shader2_sk", {"uFogData", skel}, {{"uTexture0", 0}, {"uTexture1", 1}}, {}},
      {"shader7_prelight_b",
       {},
       {{"uTexture0", 0}, {"uPreLight", 1}},
       {"uPreLightProjectionMatrix", "uFurDir", "uFurLayerParams", "uFurDensity"}},
      {"shader7_sk_prelight_b",
       {skel},
       {{"uTexture0", 0}, {"uPreLight", 1}},
       {"uPreLightProjectionMatrix", "uFurDir", "uFurLayerParams", "uFurDensity"}},
      {"shaderD7_sk", {skel}, {{"uTexture0", 0}}, {"uFurDir", "uFurLayerParams", "uFurDensity"}},
  };
  // The lit programs with maps, plain and skinned.
  const struct {
    const char* name;
    std::vector<std::pair<const char*, int>> maps;
    bool skinned;
  } kMaps[] = {
      {"shader4", {{"uSpecMap", 2}}, true},
      {"shader5", {{"uNormalMap", 1}}, true},
      {"shader6", {{"uLightMap", 1}}, false},
      {"shader10", {{"uNormalMap", 1}, {"uSpecMap", 2}}, true},
      {"shader33", {}, true},
      {"shader35", {{"uNormalMap", 1}}, true},
      {"shader36", {{"uLightMap", 1}}, false},
  };
  for (const auto& m : kMaps) {
    std::vector<std::pair<const char*, int>> units = {{"uTexture0", 0}};
    units.insert(units.end(), m.maps.begin(), m.maps.end());
    out.push_back({m.name, {lit, shadow}, units, {"uSpecExponent"}});
    if (m.skinned)
      out.push_back({std::string(m.name) + "_sk", {lit, shadow, skel}, units, {"uSpecExponent"}});
  }
  // The fur programs that light their strands: their own and their pre-light pass.
  for (const char* fur : {"shader7", "shader37"}) {
    for (const char* form : {"", "_sk"}) {
      const std::string own = std::string(fur) + form;
      std::vector<const char*> blocks = {lit, shadow};
      if (form[0]) blocks.push_back(skel);
      out.push_back({own,
                     blocks,
                     {{"uTexture0", 0}, {"uSheenMap", 1}, {"uAnisoSpecTex", 3}},
                     {"uFurDir", "uFurLayerParams", "uFurDensity", "uAnisoSpecExponent"}});
      out.push_back({own + "_prelight_a",
                     blocks,
                     {{"uSheenMap", 0}, {"uAnisoSpecTex", 3}},
                     {"uFurDir", "uAnisoSpecExponent"}});
    }
  }
  return out;
}

TEST_F(ShaderLitTest, EveryProgramBuildsWithWhatItsOperationsGiveIt) {
  const std::vector<LitExpect> cases = LitExpectations();
  ASSERT_EQ(cases.size(), 29u);
  for (const LitExpect& c : cases) {
    SCOPED_TRACE(c.program);
    const BuiltinProgram* row = ShaderFindBuiltin(c.program.c_str());
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->program, nullptr) << "not in the data set";
    RStateUseProgram(row->program, 0);
    ShaderProgram* p = RStateGet()->program;
    ASSERT_NE(p, nullptr) << "did not build";
    EXPECT_GT(p->glProgram, 0);
    for (const char* block : c.blocks) {
      const ShaderBlockLayout* b =
          static_cast<const ShaderBlockLayout*>(HashTableGet(&p->blocks, block, nullptr));
      ASSERT_NE(b, nullptr) << block;
      EXPECT_EQ(b->binding, kBindingOf(block)) << block;
    }
    for (const auto& s : c.samplers) {
      const ShaderUniform* u =
          static_cast<const ShaderUniform*>(HashTableGet(&p->uniforms, s.first, nullptr));
      ASSERT_NE(u, nullptr) << s.first;
      EXPECT_EQ(u->type, UNIFORM_INT) << s.first;
      EXPECT_EQ(*static_cast<const int32_t*>(u->value), s.second) << s.first;
    }
    for (const char* name : c.uniforms) {
      EXPECT_NE(HashTableGet(&p->uniforms, name, nullptr), nullptr) << name;
    }
  }
  RStateUseProgram(nullptr, 0);
  EXPECT_EQ(testenv::ReadGameLog().find("Failed to load shader: "), std::string::npos)
      << testenv::ReadGameLog();
}

}  // namespace
