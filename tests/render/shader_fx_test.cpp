// The data set's effect programs (water, projected shadows, swipes, blend modes, movies on a
// mesh, the emissive and luminous materials and the post passes' blur) built on the test
// window's GL context: each compiles and links, and has the uniforms its operations write.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/hashtable.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/uniforms.h"
#include "tests/support/gl_window.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

struct ShaderFxTest : resfix::ShaderFilesTest {
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(resfix::ShaderFilesTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(CopyDataSetShaders());
    testenv::TruncateGameLog();
    ASSERT_EQ(ShaderSysInit(), 0);
    ASSERT_EQ(RStateResetFramebuffer(), 0);
  }
  // The built-in row's program, made current.
  static ShaderProgram* Built(const char* name) {
    const BuiltinProgram* row = ShaderFindBuiltin(name);
    if (!row || !row->program) return nullptr;
    RStateUseProgram(row->program, 0);
    return ShaderProgramOf(row->program);
  }
  static const ShaderUniform* Uniform(ShaderProgram* p, const char* name) {
    return static_cast<const ShaderUniform*>(HashTableGet(&p->uniforms, name, nullptr));
  }
};

TEST_F(ShaderFxTest, EveryProgramBuildsWithTheUniformsItsOperationsWrite) {
  struct Case {
    const char* program;
    std::vector<const char*> uniforms;  // written by its operations, or its texture units
    uint32_t features;                  // feature flags it must have
  };
  const std::vector<const char*> kWater = {"uTime",
                                           "uReflectionProjectionMatrix",
                                           "uTexture3",
                                           "uNormalMapAmp",
                                           "uDistortionAmp",
                                           "uVertAmp",
                                           "uMinReflectivity",
                                           "uReflectionScale",
                                           "uReflectionDistortion",
                                           "uVertSpeedX",
                                           "uWaterTextureMatrix0",
                                           "uWaterTextureMatrix1",
                                           "uWaterMatrix0InvZr"};
  const std::vector<const char*> kProjShad = {"uProjShadRotScale", "uProjShadTrans",
                                              "uProjShadShear",    "uProjShadY",
                                              "uShad_color",       "uProjShadDir"};
  const std::vector<const char*> kSwipe = {"uSwipeCenterPos", "uInvSwipeRange"};
  const Case kCases[] = {
      {"shader112", kWater, SHADER_FEAT_SPECULAR},
      {"shaderD112", kWater, 0},
      {"shader112_legacy",
       {"uTime", "uReflectionProjectionMatrix", "uTexture3", "uNormalMapAmp", "uVertAmp",
        "uMinReflectivity", "uReflectionScale", "uReflectionDistortion", "uVertSpeedX",
        "uWaterTextureMatrix0", "uWaterMatrix0InvZr"},
       SHADER_FEAT_SPECULAR},
      {"shaderProjShad", kProjShad, 0},
      {"shaderProjShad_sk", kProjShad, SHADER_FEAT_SKINNED},
      {"shader115", kSwipe, 0},
      {"shader122",
       {"uSwipeCenterPos", "uInvSwipeRange", "uGradientThreshold", "uThresholdWidth",
        "uUseGradient", "uTexture1"},
       0},
      {"shader123", {"uSwipeCenterPos", "uInvSwipeRange", "uOpaqueRange", "uAlphaValRange"}, 0},
      {"shader120", {"uBlendMode", "uPixelScale", "uTexture1"}, 0},
      {"shader204", {"uTexture1"}, 0},
      {"shader100", {"uGlowParams"}, SHADER_FEAT_GLOW},
      {"shader100a", {"uBloomParams"}, SHADER_FEAT_BLOOM},
      {"shader100b", {"uGlowParams"}, SHADER_FEAT_GLOW},
      {"shader103b", {"uOffsets", "uKernel", "uCount"}, 0},
      {"shader119", {"uTexture0"}, 0},
  };
  for (const Case& c : kCases) {
    ShaderProgram* p = Built(c.program);
    ASSERT_NE(p, nullptr) << c.program;
    EXPECT_GT(p->glProgram, 0) << c.program;
    // The projected shadows draw with the identity model and take the camera's matrices as
    // plain uniforms; the others through the matrix block.
    if (strncmp(c.program, "shaderProjShad", 14) == 0) {
      EXPECT_EQ(p->stdFlags & (SHADER_STD_MATRIX_BLOCK | SHADER_STD_MVP), SHADER_STD_MVP);
    } else {
      EXPECT_NE(p->stdFlags & SHADER_STD_MATRIX_BLOCK, 0u) << c.program;
    }
    EXPECT_EQ(p->featureFlags & c.features, c.features) << c.program;
    for (const char* u : c.uniforms) EXPECT_NE(Uniform(p, u), nullptr) << c.program << " " << u;
  }
  const std::string log = testenv::ReadGameLog();
  EXPECT_EQ(log.find("Failed to load shader: "), std::string::npos) << log;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The post passes' blur over a texture whose left half is clear (alpha 0, black) and right half
// an opaque colour: at the edge the colour stays as it is (the clear taps lower only the alpha),
// where a plain weighted sum would darken it.
TEST_F(ShaderFxTest, PostBlurCountsColoursByTheirAlpha) {
  std::vector<unsigned char> texels(64 * 64 * 4, 0);
  for (int y = 0; y < 64; y++) {
    for (int x = 32; x < 64; x++) {
      unsigned char* t = &texels[(y * 64 + x) * 4];
      t[0] = 200, t[1] = 100, t[2] = 40, t[3] = 255;
    }
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());

  // Drawn into an RGBA target of its own: the window may have no alpha.
  testenv::GLTarget target(64, 48);
  target.Clear(0, 0, 0, 0);
  ASSERT_NE(Built("shader103b"), nullptr);
  ASSERT_EQ(BlurSetOffsets(9, 1, 64, 64, 1), 0);
  ASSERT_EQ(BlurSetGaussianKernel(9, 1, 2.0f, 1.0f), 0);
  RStateSetOrtho2D(0.0f, 0.0f, 64.0f, 48.0f);
  RStateSetDepthTest(0, 0);
  RStateSetBlend(0);
  RStateSetCullMode(0);
  testenv::DrawWindowQuadFromTexture(texture);

  uint8_t edge[4] = {}, inside[4] = {}, clear[4] = {};
  target.Read(32, 24, edge);
  target.Read(50, 24, inside);
  target.Read(10, 24, clear);
  EXPECT_NEAR(inside[0], 200, 3);
  EXPECT_NEAR(inside[3], 255, 3);
  // The first opaque column: almost half the kernel's weight reads clear texels, which lower
  // its alpha and leave its colour.
  EXPECT_NEAR(edge[0], 200, 3);
  EXPECT_NEAR(edge[1], 100, 3);
  EXPECT_NEAR(edge[2], 40, 3);
  EXPECT_GT(edge[3], 100);
  EXPECT_LT(edge[3], 230);
  EXPECT_EQ(clear[3], 0);

  RStateUseProgram(nullptr, 0);
  glDeleteTextures(1, &texture);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
