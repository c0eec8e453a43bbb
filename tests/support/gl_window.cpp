#include "tests/support/gl_window.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "media/imgres.h"
#include "objects/obj.h"
#include "objects/res.h"
#include "objects/respack.h"
#include "render/camera.h"
#include "render/glbuffer.h"
#include "render/meshdraw.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/video.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "render/rstate.h"
#include "render/video.h"
#include "render/window.h"
#include "tests/support/eventually.h"

namespace testenv {

static std::map<std::string, std::string> gInfo;

const std::map<std::string, std::string>& GLWindowInfo() { return gInfo; }

void OpenGLWindow() {
  static int opened = -1;
  if (opened >= 0) {
    ASSERT_EQ(opened, 0);
    return;
  }
  opened = 1;
  if (!getenv("DISPLAY")) {
    std::ifstream in(ZQ_XVFB_DIR "/display");
    std::string display;
    std::getline(in, display);
    ASSERT_FALSE(display.empty()) << "no X display: run under ctest (the Xvfb fixture)";
    setenv("DISPLAY", display.c_str(), 1);
  }
  setenv("SDL_VIDEODRIVER", "x11", 1);  // the dummy driver has no GL
  // A loaded X server may turn a connection away for a moment: try again until it answers.
  ASSERT_TRUE(iotest::Eventually([] {
    return SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) == 0;
  })) << SDL_GetError();
  VidServices saved = *VidGetServices();
  VidGetServices()->systemInfoSet = [](const char* key, const char* text) {
    gInfo[key] = text;
    return 0;
  };
  VidSetMode(0, 64, 48, 4.0f / 3.0f, -1, -1);
  WndInit();
  ASSERT_EQ(VidInit(), 0);
  *VidGetServices() = saved;
  opened = 0;
}

bool GLWindowOpen() {
  OpenGLWindow();
  if (!WndGetRecord()->open) return false;
  RStateInit();
  return true;
}

GLTarget::GLTarget(int w, int h) : w_(w), h_(h) {
  glGenTextures(1, &color_);
  glBindTexture(GL_TEXTURE_2D, color_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  RStateForgetTexture(color_);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glViewport(0, 0, w, h);
}

GLTarget::~GLTarget() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo_);
  glDeleteTextures(1, &color_);
  glDrawBuffer(GL_BACK);
  glReadBuffer(GL_BACK);
}

void GLTarget::Clear(float r, float g, float b, float a) {
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
}

void GLTarget::Read(int x, int y, uint8_t rgba[4]) const {
  glFinish();
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

void InstallResourceGL() {
  ResServices* rs = ResGetServices();
  rs->genBuffers = RenderGenBuffers;
  rs->deleteBuffer = RenderDeleteBuffer;
  ImgResInstallServices(rs);
}

void StartFrameRenderer(int w, int h, void (*features)()) {
  VidSetMode(0, w, h, 4.0f / 3.0f, -1, -1);
  RenderTargetsDefaults();
  RenderViewDefsDefault();
  if (features) features();
  ASSERT_EQ(0, RStateInit());
  ASSERT_EQ(0, CamInit());
  ASSERT_EQ(0, ResLoadCompiled());
  MeshDrawInstallBuiltins();
  // Freeing the resources releases the programs' tables and the built-in table's references.
  if (!ResGetServices()->freeData) ResGetServices()->freeData = ShaderFreeResource;
  if (!ImgResGetServices()->freeShaderData)
    ImgResGetServices()->freeShaderData = ShaderFreeResource;
  ASSERT_EQ(0, ShaderSysInit());
  ASSERT_EQ(0, ObjCreateRoots());
  RenderSetupTargets();
  ASSERT_EQ(0, RenderTargetsCreate());
  ASSERT_EQ(0, RStateResetFramebuffer());  // the frame start's order: after the programs
  const float clear[4] = {0, 0, 1, 1};
  RStateSetClearColor(clear);
}

void StartGameFrameRenderer(int w, int h, int mapSize) {
  AppSetDefaults();
  AppConfig.shadowMapSize = mapSize;
  StartFrameRenderer(w, h, AppRenderFeatures);
}

namespace {
// The stand-in's frame buffer and the GL table it wraps.
struct StandIn {
  GLuint fbo = 0, colour = 0, depth = 0;
  GLApi saved{};
} gStandIn;

GLenum StandInBuffer(GLenum b) {
  GLint drawn = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
  return static_cast<GLuint>(drawn) == gStandIn.fbo && (b == GL_BACK || b == GL_BACK_LEFT)
             ? GL_COLOR_ATTACHMENT0
             : b;
}
}  // namespace

void ScreenStandIn::Install(int w, int h) {
  StandIn& s = gStandIn;
  glGenTextures(1, &s.colour);
  glBindTexture(GL_TEXTURE_2D, s.colour);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  RStateForgetTexture(s.colour);
  glGenRenderbuffers(1, &s.depth);
  glBindRenderbuffer(GL_RENDERBUFFER, s.depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
  glGenFramebuffers(1, &s.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.colour, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s.depth);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  s.saved = *gGL;
  gGL->BindFramebuffer = [](GLenum t, GLuint f) {
    gStandIn.saved.BindFramebuffer(t, f ? f : gStandIn.fbo);
  };
  gGL->DrawBuffer = [](GLenum b) { gStandIn.saved.DrawBuffer(StandInBuffer(b)); };
  gGL->ReadBuffer = [](GLenum b) { gStandIn.saved.ReadBuffer(StandInBuffer(b)); };
  gGL->DrawBuffers = [](GLsizei n, const GLenum* list) {
    GLenum mapped[8];
    for (GLsizei i = 0; i < n && i < 8; i++) mapped[i] = StandInBuffer(list[i]);
    gStandIn.saved.DrawBuffers(n, mapped);
  };
}

void ScreenStandIn::Remove() {
  StandIn& s = gStandIn;
  if (!s.fbo) return;
  *gGL = s.saved;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDrawBuffer(GL_BACK);
  glReadBuffer(GL_BACK);
  glDeleteFramebuffers(1, &s.fbo);
  glDeleteRenderbuffers(1, &s.depth);
  glDeleteTextures(1, &s.colour);
  s.fbo = s.colour = s.depth = 0;
}

void ScreenStandIn::Pixel(int x, int y, uint8_t rgba[4]) {
  rgba[0] = rgba[1] = rgba[2] = rgba[3] = 7;  // what a read outside the picture would leave
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gStandIn.fbo);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

}  // namespace testenv
