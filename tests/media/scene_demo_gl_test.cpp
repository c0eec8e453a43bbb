// The data set's demo scene played on a real GL window (the run's Xvfb): its pack loads, its
// actor's model shows its texture where it stands in camera slot 1, its program runs on it, and
// unloading the scene and a world reset leave nothing of it behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "media/imgres.h"
#include "objects/dispres.h"
#include "objects/ground.h"
#include "objects/objquery.h"
#include "objects/objupdate.h"
#include "objects/respack.h"
#include "objects/scenemgr.h"
#include "render/camera.h"
#include "render/glapi.h"
#include "render/glbuffer.h"
#include "render/meshdraw.h"
#include "render/renderview.h"
#include "render/rendertarget.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/video.h"
#include "tests/support/gl_window.h"
#include "tests/support/operator_data.h"
#include "tests/support/res_fixture.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/testenv.h"

namespace {

constexpr int kW = 640, kH = 480;

// The demo stands in screen pixels of a 640 x 480 screen, larger than the run's shared window:
// the window's framebuffer is stood in for by one of the screen's size while a test runs
// (binding framebuffer 0 binds it, its back buffer is its colour attachment).
struct ScreenStandIn {
  static GLuint fbo, colour, depth;
  static GLApi saved;
  static GLenum Buffer(GLenum b) {
    GLint drawn = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
    return static_cast<GLuint>(drawn) == fbo && (b == GL_BACK || b == GL_BACK_LEFT)
               ? GL_COLOR_ATTACHMENT0 : b;
  }
  static void Install() {
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    RStateForgetTexture(colour);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kW, kH);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    saved = *gGL;
    gGL->BindFramebuffer = [](GLenum t, GLuint f) { saved.BindFramebuffer(t, f ? f : fbo); };
    gGL->DrawBuffer = [](GLenum b) { saved.DrawBuffer(Buffer(b)); };
    gGL->ReadBuffer = [](GLenum b) { saved.ReadBuffer(Buffer(b)); };
    gGL->DrawBuffers = [](GLsizei n, const GLenum* list) {
      GLenum mapped[8];
      for (GLsizei i = 0; i < n && i < 8; i++) mapped[i] = Buffer(list[i]);
      saved.DrawBuffers(n, mapped);
    };
  }
  static void Remove() {
    if (!fbo) return;
    *gGL = saved;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &depth);
    glDeleteTextures(1, &colour);
    fbo = colour = depth = 0;
  }
};
GLuint ScreenStandIn::fbo, ScreenStandIn::colour, ScreenStandIn::depth;
GLApi ScreenStandIn::saved;

class DemoScene : public resfix::ResTest {
 protected:
  void SetUp() override {
    testenv::OpenGLWindow();
    if (HasFatalFailure()) return;
    ResTest::SetUp();
    opdata::CopyDataSet(roots_);
    const std::string source = testenv::SourceDataDir();
    namespace fs = std::filesystem;
    for (const char* folder : {"scenes/demo", "programs/demo"}) {
      fs::create_directories(roots_.data(folder));
      fs::copy(source + "/" + folder, roots_.data(folder), fs::copy_options::recursive);
    }
    std::string error;
    ASSERT_EQ(0, packwrite::BuildFromManifest(source + "/src/packs/demo.txt",
                                              roots_.data("t6/demo.t6"), &error))
        << error;
    testenv::InstallResourceGL();
    ScreenStandIn::Install();
    ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH));
    scenefix::StartScenes(roots_);
  }
  void TearDown() override {
    scenefix::StopScenes();
    RenderTargetsDefaults();
    RenderViewDefsDefault();
    ScreenStandIn::Remove();
    ResTest::TearDown();
  }
  static void Pixel(int x, int y, unsigned char out[4]) {
    out[0] = out[1] = out[2] = out[3] = 7;  // what a read outside the picture would leave
    glBindFramebuffer(GL_READ_FRAMEBUFFER, ScreenStandIn::fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
  }
};

TEST_F(DemoScene, PlaysAndLeavesNothingWhenUnloaded) {
  const int objectsBefore = ObjCountAll();
  ASSERT_EQ(0, SceneManagerPlay("demo")) << testenv::ReadGameLog();
  EXPECT_EQ(1, SceneManagerIsRunning("demo"));
  uint32_t id = 0;
  ASSERT_EQ(0, SceneManagerActorFind("demo", "demo_model", &id));
  Obj* model = ObjGetById(id);
  ASSERT_NE(nullptr, model) << testenv::ReadGameLog();
  EXPECT_EQ(1, ObjFindOwnerCamIndex(model));
  EXPECT_NE(nullptr, ObjFindChildProgram(model));  // the demo's program runs on it
  EXPECT_EQ(1, ObjGroundColListCount());           // the pack's ground, made by the scene

  ObjUpdateAll(0);
  gVidFlags |= VID_FLAG_HOLD_PICTURE;  // glFinish instead of the swap: the picture stays readable
  RenderFrame(0);
  gVidFlags &= ~static_cast<uint32_t>(VID_FLAG_HOLD_PICTURE);
  unsigned char centre[4], outside[4];
  Pixel(320, 240, centre);
  Pixel(20, 20, outside);
  // The model shows its texture's colour at its centre.
  EXPECT_NEAR(centre[0], 230, 8);
  EXPECT_NEAR(centre[1], 120, 8);
  EXPECT_NEAR(centre[2], 40, 8);
  EXPECT_NEAR(outside[0], 0, 3);
  EXPECT_NEAR(outside[2], 255, 3);

  // Unload, then the world reset's steps of the object and resource modules.
  ASSERT_EQ(0, SceneManagerUnload("demo"));
  ObjKillByTag(-1);
  ObjFreeKilled();
  ResMarkForDeleteByMask(nullptr, 0, 0);
  ResFreeDeferred();
  ObjGroundColListPrune();
  EXPECT_EQ(nullptr, ObjGetById(id));
  EXPECT_EQ(objectsBefore, ObjCountAll());
  EXPECT_EQ(0, ObjGroundColListCount());
  for (const char* name : {"demo_model", "demo_ground", "demo_tex", "demo"}) {
    EXPECT_EQ(nullptr, ResFindAny(nullptr, name, nullptr, RES_FIND_MAX_DEPTH)) << name;
  }
}

}  // namespace
