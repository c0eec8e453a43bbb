// The display: window and GL start-up, driver identification, swap control, the boot screen and
// the run-time display settings.
#include "render/video.h"

#include "render/gldebug.h"
#include "render/scenelook.h"

#include <ctype.h>
#include <errno.h>
#include <SDL/SDL.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "core/gamelog.h"
#include "core/spawn.h"
#include "objects/respack.h"
#include "render/dbgtext.h"
#include "render/glapi.h"
// GLU after the GL headers of the extension loader.
#include <GL/glu.h>
#include "render/present.h"
#include "objects/res.h"
#include "render/lightpasses.h"
#include "render/rendertarget.h"
#include "render/rstate.h"
#include "render/shaderops.h"
#include "render/window.h"

// Keeps the display configuration, the driver's properties and the boot picture in file-level
// records and drives the GL through the gGL table. VidSetMode has to fill gConfig first: VidInit
// opens the window from it, loads the GL entry points and then calls VidStart, which reads the
// driver's strings and limits into gVid. Later calls work from those records: VidSetVSync and
// VidReset pick a swap interval by the swap control found, and VidShowInitStep draws at the
// configured size. The fog values and the flag word are shared with other code through VidGetFog
// and gVidFlags.
uint32_t gVidFlags;
uint8_t gShowFps;

// Drops a pending fog upload along with the hold bit, so a FogDefaults request made before this
// call is lost unless it is raised again.
void VidClearFlags() { gVidFlags = 0; }
void VidSetHoldPicture(int hold) {
  if (hold) {
    gVidFlags |= VID_FLAG_HOLD_PICTURE;
  } else {
    gVidFlags &= ~static_cast<uint32_t>(VID_FLAG_HOLD_PICTURE);
  }
}
void VidSetShowFps(uint8_t show) { gShowFps = show; }

// Zero-initialised, so both system-information services count as absent until the top layer fills
// them in.
static VidServices gServices;
VidServices* VidGetServices() { return &gServices; }

static struct {
  uint8_t windowMode;
  // Kept in 16 bits; a 0 in either means that no display is set up, which VidGetScreenSize reports
  // as -1.
  uint16_t width, height;
  float aspect;
  int32_t x, y;
} gConfig;

static struct {
  // These five point at the GL's own strings, or at "" where the GL returned none, so they are
  // neither freed nor written here.
  const char* vendor;
  const char* renderer;
  const char* version;
  const char* glslVersion;
  const char* extensions;
  uint32_t vendorFlags;
  int swapControl;   // 0 none, 1 SGI_swap_control, 2 also swap_control_tear
  uint8_t interval;  // 255 until a default has been applied
  int vsyncDefault;
  float faceSortDegrees;
  uint32_t splashTexture;
  int32_t maxTexture;  // the GL's largest texture side, 0 before VidStart
} gVid;
static char gSplashPath[256];

static VidFog gFog;
static GLApi gDriverApi;
static char gBrightnessTool[256] = "/usr/bin/nvidia-settings";

VidFog* VidGetFog() { return &gFog; }
uint32_t VidGetVendorFlags() { return gVid.vendorFlags; }
int VidMaxTextureSize() { return gVid.maxTexture > 0 ? gVid.maxTexture : VID_MIN_TEXTURE_SIZE; }
float VidGetAspect() { return gConfig.aspect; }

// Returns "" for a missing service or value, so callers can pass the result straight to a %s
// format.
static const char* InfoGet(const char* key) {
  const char* text = gServices.systemInfoGet ? gServices.systemInfoGet(key) : nullptr;
  return text ? text : "";
}

int VidGetScreenSize(int* width, int* height) {
  if (!gConfig.width || !gConfig.height) return -1;
  if (width) *width = gConfig.width;
  if (height) *height = gConfig.height;
  return 0;
}

void VidSetScreenSize(float width, float height) {
  ResCam* cam = ResCompiledCam("cam2d");
  if (!cam) return;
  cam->position.x = width * 0.5f;
  cam->position.y = height * 0.5f;
  cam->width = width;
}

int VidSetMode(int fullScreen, int width, int height, float aspect, int windowX, int windowY) {
  // Overwrites the whole window mode, so VidSetFrameless takes effect only when it is called after
  // this and before VidInit.
  gConfig.windowMode = fullScreen ? WND_MODE_FULLSCREEN : WND_MODE_WINDOW;
  gConfig.width = static_cast<uint16_t>(width);
  gConfig.height = static_cast<uint16_t>(height);
  gConfig.aspect = aspect;
  gConfig.x = windowX;
  gConfig.y = windowY;
  return 0;
}

void VidSetFrameless() { gConfig.windowMode = WND_MODE_FRAMELESS; }

// The linear fog factor is (far - distance) / (far - near): at 10000 it is 1 (no fog) and at 10001
// it is 0 (full fog), so nothing nearer than 10000 units is tinted. The density plays no part in
// GL_LINEAR mode. The flag asks for an upload, as the values here are just the CPU copy.
static void FogDefaults(float clamp) {
  gFog.mode = GL_LINEAR;
  gFog.density = 0.2f;
  gFog.nearDist = 10000.0f;
  gFog.farDist = 10001.0f;
  gFog.color[0] = gFog.color[1] = gFog.color[2] = 1.0f;
  gFog.clamp = clamp;
  gVidFlags |= VID_FLAG_FOG_PENDING;
}

// A whole word of a blank-separated list (start or blank before, blank or end after).
static int HasWord(const char* list, const char* word, int (*isSeparator)(int)) {
  size_t n = strlen(word);
  // An empty word has to stop here: strstr finds it at every position, the terminator included,
  // and the ++p after that would step past the end of the list.
  if (!list || n == 0) return 0;
  // A hit inside a longer word does not end the search; it resumes one character further on. For
  // "GL_EXT_texture" in "GL_EXT_texture3D GL_EXT_texture" the first hit is followed by '3' and
  // fails, the second ends the list and counts.
  for (const char* p = list; (p = strstr(p, word)) != nullptr; ++p) {
    // The test for the list's start comes first, because p[-1] does not exist there.
    int startOk = p == list || isSeparator(static_cast<unsigned char>(p[-1]));
    int endOk = p[n] == '\0' || isSeparator(static_cast<unsigned char>(p[n]));
    if (startOk && endOk) return 1;
  }
  return 0;
}

static int IsBlank(int c) { return c == ' '; }
static int IsNotAlnum(int c) { return !isalnum(c); }

int VidExtensionListHas(const char* list, const char* name) {
  // A name with a blank in it could match across two neighbouring entries, so it is refused.
  if (!list || !name || !*name || strchr(name, ' ')) return 0;
  return HasWord(list, name, IsBlank);
}

int VidHasGLExtension(const char* name) { return VidExtensionListHas(gVid.extensions, name); }

// A plain substring test, unlike the whole-word test for GL extensions: VidStart passes patterns
// without their prefix, such as "swap_control_tear", which a whole-word match would miss.
int VidHasGLXExtension(const char* pattern) {
  const char* glx = gGL->GetGLXExtensions ? gGL->GetGLXExtensions() : nullptr;
  return glx && pattern && strstr(glx, pattern) ? 1 : 0;
}

// Works on a lower-case copy cut at 255 characters, so the case of the driver's spelling does not
// matter. A null vendor gives an empty copy and the result 0.
uint32_t VidVendorFlagsOf(const char* vendor) {
  char lower[256];
  size_t i = 0;
  for (; vendor && vendor[i] && i + 1 < sizeof lower; ++i)
    lower[i] = static_cast<char>(tolower(static_cast<unsigned char>(vendor[i])));
  lower[i] = '\0';
  if (strstr(lower, "nvidia")) return VID_VENDOR_NVIDIA;
  // "ati" only as a word of its own ("ATI Technologies Inc."), never inside one ("Corporation").
  if (HasWord(lower, "ati", IsNotAlnum)) return VID_VENDOR_ATI;
  return 0;
}

// The GL returns null for a name it does not accept or when no context is current; "" in its place
// lets the string searches and the vendor test run unchecked.
static const char* GLString(GLenum name) {
  const GLubyte* s = gGL->GetString ? gGL->GetString(name) : nullptr;
  return s ? reinterpret_cast<const char*>(s) : "";
}

int VidStart() {
  gVid.vendor = GLString(GL_VENDOR);
  gVid.renderer = GLString(GL_RENDERER);
  gVid.version = GLString(GL_VERSION);
  gVid.glslVersion = GLString(GL_SHADING_LANGUAGE_VERSION);
  gVid.extensions = GLString(GL_EXTENSIONS);
  if (gServices.systemInfoSet) {
    gServices.systemInfoSet("SysInfoVideoCard", gVid.renderer);
    gServices.systemInfoSet("SysInfoVideoDriver", gVid.version);
  }
  gVid.vendorFlags = VidVendorFlagsOf(gVid.vendor);
  // Both the advertised extension and a loaded entry point are required, since a non-zero
  // swapControl is what lets VidSetVSync and VidReset call SwapInterval without testing the
  // pointer.
  if (VidHasGLXExtension("SGI_swap_control") && gGL->SwapInterval) {
    gVid.swapControl = 1;
    if (VidHasGLXExtension("swap_control_tear")) gVid.swapControl = 2;
  }
  gGL->Hint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
  gGL->LightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 0);
  gGL->LightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
  gGL->Disable(GL_COLOR_LOGIC_OP);
  gGL->FrontFace(GL_CCW);
  gGL->Disable(GL_SCISSOR_TEST);
  gGL->Disable(GL_STENCIL_TEST);
  gGL->ClearDepth(1.0);
  gGL->ClearStencil(0);
  static const GLfloat kAmbient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  gGL->LightModelfv(GL_LIGHT_MODEL_AMBIENT, kAmbient);
  GLint maxTexture = 0;
  gGL->GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
  gVid.maxTexture = maxTexture;
  if (maxTexture < VID_MIN_TEXTURE_SIZE) GameLogLockup(1173);
  return 0;
}

int VidInit() {
  FogDefaults(0.0f);
  RenderClearTexOverrides();
  gVid.faceSortDegrees = 25.0f;
  RenderPassesReset();
  // Until VidStart finds swap control, VidSetVSync returns 0 without reaching the driver.
  gVid.swapControl = 0;
  gVid.interval = 0;
  // The built-in orthographic camera looks at the whole screen from here on.
  VidSetScreenSize(static_cast<float>(gConfig.width), static_cast<float>(gConfig.height));
  const char* caption = InfoGet("SysInfoGameFullName");
  int rc =
      WndOpen(gConfig.width, gConfig.height, gConfig.x, gConfig.y, gConfig.windowMode, caption);
  if (rc < 0) {
    GameLog("WndOpen(%d x %d) failed! (ec=%d)\n", gConfig.width, gConfig.height, rc);
    return rc;
  }
  // The extension loader runs before the driver is identified: the table needs its entry points.
  glewExperimental = GL_TRUE;
  // Needs the current context that WndOpen has just made. A failure does not stop the start-up;
  // the code is passed on as VidInit's result at the end.
  int glewResult = static_cast<int>(glewInit());
  GLApiLoadDriver(&gDriverApi);
  GLApiInstall(&gDriverApi);
  // A core-profile loader leaves a stale error behind; it is not the program's.
  while (gGL->GetError() != GL_NO_ERROR) {
  }
  rc = VidStart();
  if (rc < 0) {
    GameLog("VidStart() failed! (ec=%d)\n", rc);
    return rc;
  }
  WndShowCursor(0);
  DbgFontInit();
  // The result is ignored: without a splash texture VidShowInitStep draws its text lines instead.
  if (gSplashPath[0]) VidLoadSplash();
  return glewResult;
}

// Mode 2 gives -1, the interval by which the tear extension requests late swaps without waiting.
// Without that extension it falls back to 0, not to 1, as does every mode other than 1.
static int IntervalOf(int mode) {
  if (mode == 1) return 1;
  if (mode == 2 && gVid.swapControl == 2) return -1;
  return 0;
}

void VidSetVSyncDefault(int mode) { gVid.vsyncDefault = mode; }

int VidSetVSync(int mode) {
  if (!gVid.swapControl) return 0;
  int interval = IntervalOf(mode);
  // A negative interval is excluded from the shortcut because the cache is unsigned: -1 is stored
  // as 255 and could not compare equal. Adaptive mode is therefore sent to the driver on every
  // call, while a repeated 0 or 1 is skipped.
  if (interval >= 0 && interval == gVid.interval) return interval;
  gVid.interval = static_cast<uint8_t>(interval);
  return gGL->SwapInterval(interval);
}

int VidReset(int) {
  ShaderOpsReset();
  RenderSceneLookReset();
  FogDefaults(1.0f);
  RenderPassesReset();
  RStateSetClearColor(nullptr);
  // 255 matches neither 0 nor 1, so the cache claims no known interval until the default below has
  // been applied.
  gVid.interval = 255;
  if (gVid.swapControl) {
    int interval = IntervalOf(gVid.vsyncDefault);
    gGL->SwapInterval(interval);
    gVid.interval = static_cast<uint8_t>(interval);
  }
  RenderResetMinFrameTime();
  return 0;
}

// The boot splash: this program sets no path, so its boot screen shows the text lines only.
void VidSetSplashPath(const char* path) {
  snprintf(gSplashPath, sizeof gSplashPath, "%s", path ? path : "");
}

int VidLoadSplash() {
  RenderTargetServices* svc = RenderTargetGetServices();
  uint32_t texture = 0;
  // The path is tested first and gVid is written only after a successful load, so a failure leaves
  // the earlier splash texture as it was.
  if (!gSplashPath[0] || !svc->loadImage ||
      svc->loadImage("boot_splash", gSplashPath, &texture) < 0 || !texture) {
    return -1;
  }
  RStateBindTexture(0, GL_TEXTURE0, texture);
  // The GL's default minifying filter reads mipmap levels; GL_LINEAR samples the base level alone,
  // so the picture draws whether or not it has any.
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  RStateBindTexture(0, GL_TEXTURE0, 0);
  gVid.splashTexture = texture;
  return 0;
}

uint32_t VidSplashTexture() { return gVid.splashTexture; }

void VidFreeSplash() {
  if (!gVid.splashTexture) return;
  // Cleared before the resource is released, so VidShowInitStep stops drawing the texture and a
  // second call returns at once. The resource is found again by the name VidLoadSplash gave it.
  gVid.splashTexture = 0;
  ResNode* res = nullptr;
  if (ResGetByName("boot_splash", RESSUB_IMG1, &res) == 0 && res) ResMarkForDelete(res);
}

// The splash over the whole screen in fixed-function replace mode.
static void DrawSplash(int width, int height) {
  static const GLfloat kTex[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  const GLfloat w = static_cast<GLfloat>(width), h = static_cast<GLfloat>(height);
  // Corners run top left, top right, bottom right, bottom left under the caller's downward y axis,
  // in step with the texture corners above. Their z of 0 relies on the caller's shift of -100 to
  // fall inside the view volume.
  const GLfloat quad[12] = {0, 0, 0, w, 0, 0, w, h, 0, 0, h, 0};
  RStatePolygonMode(GL_FILL);
  RStateSetBlend(BLEND_ALPHA);
  RStateSetTextureMatrix(0, nullptr);
  RStateBindTexture(0, GL_TEXTURE0, gVid.splashTexture);
  gGL->Enable(GL_TEXTURE_2D);
  // Replace mode takes the texel as it is, so the current colour does not tint the picture.
  gGL->TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  // The arrays are client memory: a pack mesh's draw may have left its buffer bound (the
  // pointers would then be read as offsets into it), and no generic array may stand in for them.
  gGL->BindBuffer(GL_ARRAY_BUFFER, 0);
  RStateSetAttribArrays(0);
  gGL->EnableClientState(GL_VERTEX_ARRAY);
  gGL->EnableClientState(GL_TEXTURE_COORD_ARRAY);
  gGL->VertexPointer(3, GL_FLOAT, 0, quad);
  gGL->TexCoordPointer(2, GL_FLOAT, 0, kTex);
  gGL->DrawArrays(GL_QUADS, 0, 4);
  gGL->DisableClientState(GL_TEXTURE_COORD_ARRAY);
  gGL->DisableClientState(GL_VERTEX_ARRAY);
  gGL->Disable(GL_TEXTURE_2D);
  RStateBindTexture(0, GL_TEXTURE0, 0);
  RStateSetBlend(BLEND_OFF);
}

void VidShowInitStep(const char* label) {
  int width = gConfig.width, height = gConfig.height;
  gGL->Viewport(0, 0, width, height);
  gGL->ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  gGL->Clear(GL_COLOR_BUFFER_BIT);
  RStateSetColor(1.0f, 1.0f, 1.0f, 1.0f);
  RStateMatrixMode(GL_PROJECTION);
  gGL->LoadIdentity();
  // Bottom is the height and top is 0, so y runs downwards and one unit is one pixel. The near
  // plane lies at 1, so geometry at z = 0 would be clipped without the translation by -100 below.
  gGL->Ortho(0.0, width, height, 0.0, 1.0, 1000.0);
  RStateMatrixMode(GL_MODELVIEW);
  gGL->LoadIdentity();
  gGL->Translatef(0.0f, 0.0f, -100.0f);
  RStateSetCullMode(0);
  RStateBindTexture(0, GL_TEXTURE0, 0);
  // With a splash picture the text is left out, except for a step whose label contains
  // "FileSystem"; a null label counts as having no such word.
  const bool textToo = !gVid.splashTexture || (label && strstr(label, "FileSystem"));
  if (gVid.splashTexture) DrawSplash(width, height);
  if (!textToo) {
    SDL_Event event;
    // Polling makes SDL pump the window system's queue, which keeps the window responsive during a
    // long start-up. The one event taken off the queue is dropped.
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PollEvent(&event);
    WndSwapBuffers(nullptr);
    RStateSetCullMode(1);
    RStateMatrixMode(GL_MODELVIEW);
    gGL->LoadIdentity();
    RStateMatrixMode(GL_PROJECTION);
    gGL->LoadIdentity();
    return;
  }
  char line[256];
  snprintf(line, sizeof line, "Welcome to %s v%s\n", InfoGet("SysInfoGameFullName"),
           InfoGet("SysInfoGameVer"));
  DbgTextDrawWrapped(line, 20, 20, 1024, 1024);
  DbgTextDrawWrapped("Initializing Systems, Please Be Patient.\n", 20, 35, 1024, 1024);
  snprintf(line, sizeof line, "%s", label ? label : "");
  DbgTextDrawWrapped(line, 20, 50, 1024, 1024);
  SDL_Event event;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PollEvent(&event);
  WndSwapBuffers(nullptr);
  RStateSetCullMode(1);
  RStateMatrixMode(GL_MODELVIEW);
  gGL->LoadIdentity();
  RStateMatrixMode(GL_PROJECTION);
  gGL->LoadIdentity();
}

void VidSetBrightnessTool(const char* path) {
  // A null or empty path turns the setting off: access() fails on it and VidSetBrightness returns
  // -1.
  snprintf(gBrightnessTool, sizeof gBrightnessTool, "%s", path ? path : "");
}

int VidSetBrightness(float value) {
  if (!(value >= 0.0f)) value = 0.0f;  // also NaN
  if (value > 1.0f) value = 1.0f;
  if (access(gBrightnessTool, X_OK) != 0) {
    GameLog("VidSetBrightness(): no brightness tool \"%s\"; brightness unchanged\n",
            gBrightnessTool);
    return -1;
  }
  char setting[48];
  // Two decimals are passed on, so 0.5 becomes "Brightness=0.50"; after the clamp the text fits
  // the buffer easily.
  snprintf(setting, sizeof setting, "Brightness=%0.2f", value);
  const char* argv[] = {gBrightnessTool, "-a", setting, nullptr};
  pid_t pid;
  const int rc = SpawnProgram(&pid, argv, -1, 0);
  if (rc != 0) {
    GameLog("VidSetBrightness(): cannot start \"%s\" (errno %d)\n", gBrightnessTool, rc);
    return -1;
  }
  int status = 0;
  // A child that cannot be waited for has not told that it succeeded.
  if (SpawnWait(pid, &status) != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    GameLog("VidSetBrightness(): \"%s -a %s\" failed (status %d)\n", gBrightnessTool, setting,
            status);
    return -1;
  }
  return 0;
}

// Accepts the value and changes nothing.
void VidSetContrast(float) {}
void VidSetFaceSortThreshold(float degrees) { gVid.faceSortDegrees = degrees; }
float VidGetFaceSortThreshold() { return gVid.faceSortDegrees; }

int VidCheckGLErrors(const char* label) {
  if (!gGL->GetError) return 0;
  // Each GetError call returns and clears one recorded error. The bound ends the loop even when
  // the GL keeps reporting one, as it may without a current context.
  for (int i = 0; i < 100; ++i) {
    GLenum error = gGL->GetError();
    if (error == GL_NO_ERROR) break;
    char line[256];
    int n = 0;
    if (label) n = snprintf(line, sizeof line, "%s - ", label);
    n += snprintf(line + n, sizeof line - n, "glError(%d): ", static_cast<int>(error));
    const GLubyte* text = gluErrorString(error);
    // GLU returns null for a code it does not know; the line then ends after the number.
    if (text && n < static_cast<int>(sizeof line))
      snprintf(line + n, sizeof line - n, "%s", reinterpret_cast<const char*>(text));
    GameLog("%s\r\n", line);
  }
  return 0;
}
