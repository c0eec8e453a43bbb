#include "tests/support/gl_window.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/services.h"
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
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "render/rstate.h"
#include "render/video.h"
#include "render/window.h"
#include "tests/support/eventually.h"
#include "tests/support/testenv.h"

namespace testenv {

// Filled by the callback that OpenGLWindow puts in place around VidInit; empty before that.
static std::map<std::string, std::string> gInfo;

// The display an Xvfb fixture folder names ("" when none).
static std::string ReadDisplay(const std::string& dir) {
  // A missing file just leaves the string empty, which callers take as no display.
  std::ifstream in(dir + "/display");
  std::string display;
  std::getline(in, display);
  return display;
}

// Whether the local X server of a display (":N" or ":N.S") takes connections: a display file
// that a stopped or killed run left behind names none.
static bool ServerAnswers(const std::string& display) {
  if (display.size() < 2 || display[0] != ':') return false;
  // For ":12.0" the dot is at index 3, so two characters from index 1 give "12". Without a dot,
  // find returns npos and substr runs to the end.
  const std::string number = display.substr(1, display.find('.') - 1);
  const std::string path = "/tmp/.X11-unix/X" + number;
  sockaddr_un address = {};
  // The array must also hold the closing zero byte, so a path exactly as long as the array is
  // refused too.
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return answers;
}

// A test program run by hand, without a display and outside CTest's fixture, starts the Xvfb
// the fixture starts (tools/xvfb-fixture.sh) in a folder of its own; the script stops that
// server once the program has ended, however it ends. The display, or "" when none started.
static std::string StartOwnXvfb() {
  const char* tmp = getenv("TMPDIR");
  // mkdtemp writes the unique name over the X's in place, so afterwards pattern is the path of the
  // folder.
  std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/zqxvfb.XXXXXX";
  if (!mkdtemp(&pattern[0])) return "";
  const std::string dir = pattern;
  std::string display;
  // Taken before the fork: in the child, getpid would name the script's process instead of the
  // test program whose end the script waits for.
  const std::string owner = std::to_string(getpid());
  const pid_t pid = fork();
  if (pid == 0) {
    execl(ZQ_XVFB_SCRIPT, ZQ_XVFB_SCRIPT, "start", dir.c_str(), owner.c_str(),
          static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and buffered output inherited
    // from the parent, and the non-zero status keeps display empty below.
    _exit(127);
  }
  if (pid > 0) {
    int status = 0;
    // A signal can interrupt the wait, so EINTR means wait again. What ends here is the script,
    // not the server it started.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) display = ReadDisplay(dir);
  }
  RemoveTree(dir);  // the server needs none of the folder's files
  return display;
}

const std::map<std::string, std::string>& GLWindowInfo() { return gInfo; }

bool UseRunDisplay() {
  // A DISPLAY that is already set is taken as it is, without asking whether its server answers.
  if (getenv("DISPLAY")) return true;
  std::string display = ReadDisplay(ZQ_XVFB_DIR);
  if (!ServerAnswers(display)) display = StartOwnXvfb();
  if (display.empty()) return false;
  setenv("DISPLAY", display.c_str(), 1);
  return true;
}

void OpenGLWindow() {
  // -1: not tried yet; 1: tried without success; 0: the window is open.
  static int opened = -1;
  if (opened >= 0) {
    ASSERT_EQ(opened, 0);
    return;
  }
  // Marked as failed before the first ASSERT, because a failing ASSERT returns at once. Later
  // calls then fail at the check above instead of repeating the whole start and its waiting.
  opened = 1;
  ASSERT_TRUE(UseRunDisplay()) << "no X display, and no Xvfb could be started";
  setenv("SDL_VIDEODRIVER", "x11", 1);  // the dummy driver has no GL
  // A loaded X server may turn a connection away for a moment: try again until it answers.
  ASSERT_TRUE(iotest::Eventually([] {
    return SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) == 0;
  })) << SDL_GetError();
  // The service table is copied, one entry is replaced so that the values reported during VidInit
  // land in gInfo, and the whole table is put back afterwards.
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
  // A failing ASSERT in there returns from OpenGLWindow alone, so control comes back here and the
  // window record decides the answer.
  OpenGLWindow();
  if (!WndGetRecord()->open) return false;
  RStateInit();
  return true;
}

GLTarget::GLTarget(int w, int h) : w_(w), h_(h) {
  glGenTextures(1, &color_);
  glBindTexture(GL_TEXTURE_2D, color_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // The default minifying filter needs mipmaps, and this texture has just level 0; without this
  // line it would be incomplete when sampled.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  // The binding above went straight to GL, so the render-state cache is told to drop what it holds
  // about this name, which GL may have handed out before.
  RStateForgetTexture(color_);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
  // Draw and read buffer selections belong to the bound frame buffer object, so these two lines
  // must follow the bind.
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glViewport(0, 0, w, h);
}

GLTarget::~GLTarget() {
  // The default frame buffer has to be bound before GL_BACK is selected below, since a frame
  // buffer object has no back buffer.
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

void OutputPixel(GLuint framebuffer, int output, int x, int y, uint8_t rgba[4]) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glReadBuffer(static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + output));
  // Zeros stay in place if the read fails, so the result is then 0, 0, 0, 0.
  float f[4] = {0, 0, 0, 0};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, f);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  for (int k = 0; k < 4; k++) {
    const float v = f[k] < 0.0f ? 0.0f : (f[k] > 1.0f ? 1.0f : f[k]);
    // Adding a half rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5,
    // cut to 255.
    rgba[k] = static_cast<uint8_t>(v * 255.0f + 0.5f);
  }
}

// Reads from whatever frame buffer is bound for reading. The constructor bound this one, so a test
// that binds another in between must bind it back first.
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

// The order matters: sizes and defaults come first, features may then override the defaults, and
// the targets are set up and created from the result. Each ASSERT returns early, so after a
// failure the later steps have not run.
void StartFrameRenderer(int w, int h, void (*features)()) {
  VidSetMode(0, w, h, 4.0f / 3.0f, -1, -1);
  VidSetScreenSize(static_cast<float>(w), static_cast<float>(h));
  RenderTargetsDefaults();
  RenderViewDefsDefault();
  if (features) features();
  // The programs built below see these settings: drop a defines text an earlier start cached.
  ShaderDefinesReset();
  ASSERT_EQ(0, RStateInit());
  ASSERT_EQ(0, CamInit());
  AppBindObjectRendering();
  ASSERT_EQ(0, ResLoadCompiled());
  MeshDrawInstallBuiltins();
  // Freeing the resources releases the programs' tables and the built-in table's references.
  if (!ResGetServices()->freeData) ResGetServices()->freeData = ShaderFreeResource;
  // Both hooks are filled just when empty, so one that is already installed stays.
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

namespace {
// The features callback is a plain function pointer and can carry no data, so the chosen settings
// wait here for GameFeatures to pick them up.
AppConfigRecord gGameConfig;
void GameFeatures() { AppConfigureRenderer(&gGameConfig); }
}  // namespace

void StartGameFrameRenderer(int w, int h, int mapSize, int extraPasses) {
  AppSetDefaults();
  // A copy, so the shadow size and extra passes set below leave AppConfig at its defaults.
  gGameConfig = AppConfig;
  gGameConfig.shadowMapSize = mapSize;
  gGameConfig.extraPasses = extraPasses;
  StartFrameRenderer(w, h, GameFeatures);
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
  // Saved before any entry is replaced: the wrappers call through this copy, and calling through
  // gGL would make them call themselves.
  s.saved = *gGL;
  // The table holds plain function pointers, so the lambdas capture nothing and reach their state
  // through gStandIn.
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
  // Lets Remove be called with nothing installed, or twice; restoring an unfilled table would
  // otherwise wipe the GL entries.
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

GLuint NearestTexture(int w, int h, const uint8_t* rgba) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Four bytes a texel keep every row a multiple of GL's default unpack alignment of 4, so any
  // width uploads without padding.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

void DrawWindowQuadFromTexture(GLuint texture) {
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Four corners, counter-clockwise from the lower left, for a triangle fan. The texture is 64
  // rows high and 48 are shown, so v ends at 48 / 64 = 0.75.
  const float quad[] = {0, 0, 0, 64, 0, 0, 64, 48, 0, 0, 48, 0};
  const float uv[] = {0, 0, 1, 0, 1, 0.75f, 0, 0.75f};
  GLuint buffers[2] = {}, vao = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ARRAY_BUFFER, sizeof uv, uv, GL_STATIC_DRAW);
  glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(4);
  // With its array off, attribute 1 takes the constant white set next for every vertex. That
  // constant belongs to the context, not to the vertex array object, and outlives this call.
  glDisableVertexAttribArray(1);
  glVertexAttrib4f(1, 1.0f, 1.0f, 1.0f, 1.0f);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  glDisableVertexAttribArray(4);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDeleteBuffers(2, buffers);
  glBindVertexArray(0);
  glDeleteVertexArrays(1, &vao);
}

}  // namespace testenv
