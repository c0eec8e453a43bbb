// The sky box: its texture rules, the switch, and the cube drawn through the data set's program
// on the test window (a six-colour cube map, read back at the centre).
#include "effects/skybox.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "media/imgres.h"
#include "objects/res.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/video.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/gl_window.h"
#include "tools/packwrite.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

class SkyboxTest : public resfix::ResTest {
 protected:
  ResNode* Image(int sub, const char* name, uint32_t texture) {
    const int keyAt = sub == RESSUB_CUBEMAP ? 16 : 20;
    packwrite::Bytes b(keyAt + 8, 0);
    const uint32_t key = 0x2000 + texture;
    memcpy(&b[keyAt], &key, 4);
    memcpy(&b[keyAt + 4], &texture, 4);
    return MakeRes(sub, name, b);
  }
};

TEST_F(SkyboxTest, OnlyCubeMapsAreTakenAndTheSwitchKeepsTheTexture) {
  ASSERT_NE(nullptr, Image(RESSUB_CUBEMAP, "sky", 41));
  ASSERT_NE(nullptr, Image(RESSUB_IMG1, "flat", 42));
  ASSERT_EQ(0, SkyboxSetTexture("sky"));
  EXPECT_EQ(41u, SkyboxTexture());
  testenv::TruncateGameLog();
  EXPECT_EQ(-1, SkyboxSetTexture("flat"));  // a 2D texture bound as a cube map draws no sky
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("\"flat\" is no cube map"));
  EXPECT_EQ(-1, SkyboxSetTexture("missing"));
  EXPECT_EQ(-1, SkyboxSetTexture(nullptr));
  EXPECT_EQ(41u, SkyboxTexture());
  SkyboxEnable(1);
  SkyboxEnable(0);
  EXPECT_EQ(0, SkyboxIsEnabled());
  EXPECT_EQ(41u, SkyboxTexture());
}

TEST_F(SkyboxTest, SwitchedOffOrWithoutAViewNothingIsDrawn) {
  GLRecorder gl;
  static RenderView storage;
  RenderView* view = &storage;
  SkyboxEnable(0);
  EXPECT_EQ(1, SkyboxDraw(view, 1));
  EXPECT_EQ(0, SkyboxDraw(view, 0));
  SkyboxEnable(1);
  EXPECT_EQ(1, SkyboxDraw(nullptr, 1));
  EXPECT_EQ(0, gl.Count("DrawElements"));
  SkyboxEnable(0);
}

class SkyboxGLTest : public SkyboxTest {
 protected:
  void SetUp() override {
    SkyboxTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(testenv::OpenGLWindow());
    VidSetMode(0, 64, 48, 4.0f / 3.0f, -1, -1);
    ResGetServices()->freeData = ShaderFreeResource;
    RStateInit();
    ASSERT_TRUE(testenv::CopySourceDataFolder("prod/shaders", roots_.data("prod/shaders")));
    ASSERT_EQ(ShaderSysInit(), 0);
    ASSERT_EQ(RStateResetFramebuffer(), 0);
    // The six-colour cube map as the pack tool writes it, uploaded by the image module.
    packwrite::Bytes faces;
    for (const auto& f : kFaces) {
      packwrite::Bytes face = packwrite::SolidPixels(2, 2, f[0], f[1], f[2]);
      faces.insert(faces.end(), face.begin(), face.end());
    }
    ResNode* six = MakeRes(RESSUB_CUBEMAP, "six", packwrite::CubemapPayload(2, faces, 0x5151));
    ASSERT_NE(nullptr, six);
    uint8_t out[64];
    ASSERT_EQ(28, CubemapLoad(six, out));
    ASSERT_EQ(0, ResImgGetTexture(six, nullptr, &cube_));
    ASSERT_NE(0u, cube_);
    memset(static_cast<void*>(&view_), 0, sizeof view_);
    // 90 degrees, square, near 0.1, far 100.
    const float n = 0.1f, f = 100.0f;
    Mat4& p = view_.camera.projection;
    p.m[0] = p.m[5] = 1.0f;
    p.m[10] = -(f + n) / (f - n);
    p.m[11] = -1.0f;
    p.m[14] = -2.0f * f * n / (f - n);
  }
  void TearDown() override {
    SkyboxEnable(0);
    RStateUseProgram(nullptr, 0);
    RStateForgetTexture(cube_);
    glDeleteTextures(1, &cube_);
    SkyboxTest::TearDown();
  }
  // The view turned by angle about y, the eye placed away from the origin (the sky ignores it).
  void Look(float angle) {
    Mat4& v = view_.camera.viewMatrix;
    memset(&v, 0, sizeof v);
    const float c = cosf(angle), s = sinf(angle);
    v.m[0] = c, v.m[2] = -s, v.m[5] = 1, v.m[8] = s, v.m[10] = c, v.m[15] = 1;
    v.m[12] = 40, v.m[13] = -7, v.m[14] = 500;
  }
  void Centre(testenv::GLTarget& t, uint8_t px[4]) {
    t.Clear(0, 0, 0, 1);
    glClear(GL_DEPTH_BUFFER_BIT);
    while (glGetError() != GL_NO_ERROR) {
    }
    EXPECT_EQ(0, SkyboxDraw(&view_, 0));
    EXPECT_EQ(GL_NO_ERROR, glGetError());
    t.Read(32, 32, px);
  }
  static constexpr uint8_t kFaces[6][4] = {{255, 0, 0, 255},   {0, 255, 0, 255},
                                           {0, 0, 255, 255},   {255, 255, 0, 255},
                                           {255, 0, 255, 255}, {0, 255, 255, 255}};
  GLuint cube_ = 0;
  RenderView view_;
};
constexpr uint8_t SkyboxGLTest::kFaces[6][4];

TEST_F(SkyboxGLTest, TheCentreShowsTheFaceTheCameraLooksAt) {
  ASSERT_EQ(0, SkyboxSetTexture("six"));
  SkyboxEnable(1);
  testenv::GLTarget target(64, 64);
  const struct {
    float angle;
    int face;  // +x, -x, +y, -y, +z, -z
  } cases[] = {{0.0f, 5}, {1.5707964f, 0}, {3.1415927f, 4}, {-1.5707964f, 1}};
  for (const auto& c : cases) {
    Look(c.angle);
    uint8_t px[4];
    Centre(target, px);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(kFaces[c.face][k], px[k], 3) << c.angle << " " << k;
  }
  EXPECT_EQ(GL_NO_ERROR, glGetError());
}

// With the switch on and no texture ever set, the cube is drawn with texture 0: an incomplete
// cube map, which samples black, over the white the target was cleared to. The texture is the
// program's own from its start, so the check runs in a fresh process.
TEST_F(SkyboxGLTest, WithNoTextureEverSetTheCubeIsDrawnWithTextureZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (SkyboxTexture() != 0) exit(2);
        SkyboxEnable(1);
        testenv::GLTarget target(64, 64);
        Look(0.0f);
        target.Clear(1, 1, 1, 1);
        glClear(GL_DEPTH_BUFFER_BIT);
        while (glGetError() != GL_NO_ERROR) {
        }
        SkyboxDraw(&view_, 0);
        const GLenum error = glGetError();
        uint8_t px[4];
        target.Read(32, 32, px);
        fprintf(stderr, "error %u centre %d %d %d\n", error, px[0], px[1], px[2]);
        exit(error == GL_NO_ERROR && px[0] < 4 && px[1] < 4 && px[2] < 4 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
