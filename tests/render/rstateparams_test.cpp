/*
 * Checks how material settings become uniforms and state for the current program. Use builds a
 * program by hand and makes it and a view current; a setter then consults the program's features
 * and the view's flags, derives its values and stores them in the uniforms. Value reads those
 * back, while the GL recorder counts uploads to show that unchanged values are not sent again.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <memory>

#include "core/alloc.h"
#include "objects/res.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/rstateparams.h"
#include "render/shader.h"
#include "render/uniforms.h"
#include "tests/support/gl_recorder.h"

namespace {

// A hand-made current program with the material uniforms and the given features, drawn in a
// view with the given flags.
struct ParamsTest : ::testing::Test {
  GLRecorder gl;
  ResNode res;
  ShaderProgram program = {};
  std::unique_ptr<RenderView> view{new RenderView()};

  // The old tables are cleared before the memset, which would otherwise wipe the only pointers to
  // them. The program must be current before uniforms are looked up by name, and the log is
  // cleared last so that a test counts only its setters' calls.
  void Use(int features, uint32_t viewFlags, bool withView = true) {
    RStateInit();
    ShaderProgramClearTables(&program);  // the table of an earlier call in the same test
    memset(static_cast<void*>(&program), 0, sizeof program);
    program.glProgram = 3;
    program.featureFlags = features;
    HashTableCreate(&program.uniforms, 0, nullptr, nullptr);
    memset(static_cast<void*>(&res), 0, sizeof res);
    res.lnk.type = OBJ_NODE_RESOURCE;
    res.lnk.sub = RESSUB_SHADERPROGRAM;
    res.data = &program;
    RStateUseProgram(&res, 0);
    ShaderProgramAddUniform(&res, "uGlowParams", UNIFORM_VEC3, 1);
    ShaderProgramAddUniform(&res, "uBloomParams", UNIFORM_VEC3, 1);
    ShaderProgramAddUniform(&res, "uSpecExponent", UNIFORM_FLOAT, 1);
    ShaderProgramAddUniform(&res, "uUseSpecExp", UNIFORM_INT, 1);
    view->flags = viewFlags;
    RStateSetRenderView(withView ? view.get() : nullptr);
    gl.Clear();
  }
  // The render state was given pointers to this fixture's members, so it lets go of them before
  // the tables are freed.
  void TearDown() override {
    RStateSetRenderView(nullptr);
    RStateUseProgram(nullptr, 0);
    ShaderProgramClearTables(&program);
    RStateParamsReset();
  }
  // Null when the current program lacks the uniform, so tests assert on the pointer before reading
  // through it.
  const float* Value(const char* name) {
    ShaderUniform* u = ShaderGetUniform(name);
    return u ? static_cast<const float*>(u->value) : nullptr;
  }
};

TEST_F(ParamsTest, GlowScalesPositiveComponentsByTheLiveValues) {
  Use(SHADER_FEAT_GLOW, 0);
  *RStateGetPostValues() = {2.0f, 0.5f, 3.0f, 1, 1, 1};
  Vec3 p = {-0.5f, 0.2f, 2.0f};  // threshold taken as 0.5, unscaled
  RStateSetGlow(&p);
  const float* v = Value("uGlowParams");
  ASSERT_NE(v, nullptr);
  // The ramp is 0.2 * 0.5 = 0.1, so the uniform holds 0.5 * 0.9 = 0.45, then 1 / (0.1 * 0.5) = 20,
  // then 2 * 3 = 6. The negative threshold skips the live factor 2.
  EXPECT_NEAR(v[0], 0.5f * (1.0f - 0.1f), 1e-6f);
  EXPECT_NEAR(v[1], 1.0f / (0.1f * 0.5f), 1e-3f);
  EXPECT_NEAR(v[2], 6.0f, 1e-6f);
  EXPECT_EQ(gl.Count("Uniform3fv("), 1);
  RStateSetGlow(&p);
  EXPECT_EQ(gl.Count("Uniform3fv("), 1);  // unchanged: no GL call
  Use(SHADER_FEAT_GLOW, 0, false);        // no render view: nothing
  RStateSetGlow(&p);
  Use(0, 0);  // a program without glow: nothing
  RStateSetGlow(&p);
  EXPECT_EQ(gl.Count("Uniform3fv("), 0);
}

TEST_F(ParamsTest, BloomOnlyInBloomViewsWithASmallRampClamped) {
  Use(SHADER_FEAT_BLOOM, 0);
  Vec3 p = {0.5f, 0.0f, 2.0f};
  RStateSetBloom(&p);
  EXPECT_EQ(gl.Count("Uniform3fv("), 0);
  Use(SHADER_FEAT_BLOOM, 0x100000);
  RStateSetBloom(&p);
  const float* v = Value("uBloomParams");
  ASSERT_NE(v, nullptr);
  // A ramp of 0 is raised to 0.001, which avoids dividing by zero: the results are 0.4995 and
  // 2000.
  EXPECT_NEAR(v[0], 0.999f * 0.5f, 1e-6f);
  EXPECT_NEAR(v[1], 1.0f / (0.001f * 0.5f), 0.5f);
  EXPECT_NEAR(v[2], 2.0f, 1e-6f);
}

TEST_F(ParamsTest, SpecularExponentByPassAndCached) {
  const struct {
    uint32_t pass;
    int linear;
    float value, expect;
  } cases[] = {{0x200, 0, 51.0f, 0.2f}, {0, 0, 255.0f, powf(2.0f, 10.5f)}, {0, 1, 40.0f, 40.0f}};
  for (const auto& c : cases) {
    Use(SHADER_FEAT_SPECULAR, 0);
    RenderGetConfig()->linearSpecular = c.linear;
    RStateSetSpecular(c.value, c.pass);
    ASSERT_NE(Value("uSpecExponent"), nullptr);
    // Pass 0x200 maps 51 to 51 / 255 = 0.2, while 255 outside it gives about 1448, so the
    // tolerance scales with the expected value.
    EXPECT_NEAR(*Value("uSpecExponent"), c.expect, c.expect * 1e-5f) << c.value;
    int calls = gl.Count("Uniform1fv(");
    RStateSetSpecular(c.value, c.pass);
    EXPECT_EQ(gl.Count("Uniform1fv("), calls);
  }
  RenderGetConfig()->linearSpecular = 0;
}

TEST_F(ParamsTest, FogAndShadowReceiveFollowTheViewAndTheFrame) {
  Use(SHADER_FEAT_FOG | SHADER_FEAT_SHADOWS, 0);
  RStateSetFog(1);  // the view has no fog
  EXPECT_EQ(RStateGet()->fogVariant, 0);
  Use(SHADER_FEAT_FOG | SHADER_FEAT_SHADOWS, 0x1000 | 0x8);
  RStateSetFog(1);
  EXPECT_EQ(RStateGet()->fogVariant, 1);
  RStateSetShadowReceive(1);  // no shadow maps drawn this frame: stays off
  EXPECT_EQ(RStateGet()->shadowReceive, 0);
  RStateGet()->shadowMapsRendered = true;
  RStateSetShadowReceive(1);
  EXPECT_EQ(RStateGet()->shadowReceive, 1);
  // Clearing the frame flag alone changes nothing yet; the next set call re-evaluates it and turns
  // receiving off despite the argument 1.
  RStateGet()->shadowMapsRendered = false;
  RStateSetShadowReceive(1);
  EXPECT_EQ(RStateGet()->shadowReceive, 0);
}

}  // namespace
