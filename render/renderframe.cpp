// The render frame: fog upload, light-group sorting, the passes of the eight views, the screen
// grab, and presenting.
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "core/clock.h"
#include "core/perfcounter.h"
#include "objects/res.h"
#include "objects/respack_layout.h"
#include "render/camera.h"
#include "render/dbgtext.h"
#include "render/deferred.h"
#include "render/debugdraw.h"
#include "render/fog.h"
#include "render/gldebug.h"
#include "render/physdebug3d.h"
#include "render/glapi.h"
#include "render/lightpasses.h"
#include "render/physdebug.h"
#include "render/postprocess.h"
#include "render/present.h"
#include "render/renderlist.h"
#include "render/renderstats.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/rstatelights.h"
#include "render/rstateparams.h"
#include "render/uniforms.h"
#include "render/video.h"

static ScreenGrab gGrab = {"screen_grab", 0, 0, 0, 0, 0, 0, 0, 0, 0};

ScreenGrab* RenderGetScreenGrab() { return &gGrab; }
float* RenderClearColour() { return RStateGet()->clearColor; }

static void ScreenSize(int* w, int* h) {
  if (VidGetScreenSize(w, h) != 0 || *w <= 0 || *h <= 0) {
    *w = 1280;
    *h = 720;
  }
}

// ---- Screen grab ---------------------------------------------------------------------------------

int RenderRequestScreenGrab(int view, float x, float y, float width, float height) {
  if (view < 0 || view > 8) return -1;
  gGrab.view = view;
  gGrab.x = static_cast<int32_t>(x);
  gGrab.y = static_cast<int32_t>(y);
  gGrab.width = static_cast<int32_t>(width);
  gGrab.height = static_cast<int32_t>(height);
  gGrab.requested = 1;
  return 0;
}

// The image resource of the grab keeps its name across a grown grab: a second registration
// under the name would be refused and leave the name on the deleted texture, so the resource
// that holds the name takes the new texture and size.
static void RegisterGrab(const ScreenGrab* g) {
  ResNode* res = nullptr;
  if (ResGetByName(g->name, RESSUB_IMG1, &res) == 0 && res && res->data) {
    uint8_t* p = static_cast<uint8_t*>(res->data);
    packfmt::PutU16(p + packfmt::kImgWidth, static_cast<uint16_t>(g->width));
    packfmt::PutU16(p + packfmt::kImgHeight, static_cast<uint16_t>(g->height));
    packfmt::PutU32(p + packfmt::kImgTexture, g->texture);
    return;
  }
  RenderViewServices* svc = RenderViewGetServices();
  if (svc->grabRegister) svc->grabRegister(g->name, g->texture, g->width, g->height);
}

void RenderScreenGrabStep(ScreenGrab* g, int view) {
  if (!g || !g->requested || g->view != view) return;
  int W, H;
  ScreenSize(&W, &H);
  if (g->width <= 0) g->width = W;
  if (g->height <= 0) g->height = H;
  if (!g->texture || g->textureWidth < g->width || g->textureHeight < g->height) {
    if (g->texture) {
      RStateForgetTexture(g->texture);
      gGL->DeleteTextures(1, &g->texture);
    }
    GLuint tex = 0;
    gGL->GenTextures(1, &tex);
    RStateBindTexture(0, GL_TEXTURE0, tex);
    gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gGL->TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, g->width, g->height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                    nullptr);
    g->texture = tex;
    g->textureWidth = g->width;
    g->textureHeight = g->height;
    RegisterGrab(g);
  }
  RStateBindRenderTarget(nullptr);
  RStateBindTexture(0, GL_TEXTURE0, g->texture);
  gGL->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gGL->CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g->x, g->y, g->width, g->height);
  g->requested = 0;
}

// ---- One pass of one view ------------------------------------------------------------------------

// The bloom and glow outputs of "MainRT" hold only what glowing materials write: they start a
// pass black, whatever the clear colour (a coloured sky would otherwise bloom everywhere).
static void ClearGlowOutputs(RenderTarget* target) {
  if (target != RenderTargetGet(RT_MAIN)) return;
  const RenderConfig* c = RenderGetConfig();
  for (int out : {c->bloomOut, c->glowOut}) {
    if (out <= 0 || out >= target->count) continue;
    RStateDrawToOutputs(1, &out);
    gGL->ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gGL->Clear(GL_COLOR_BUFFER_BIT);
  }
}

static void CullSort(RenderList* list, bool faces) {
  RenderListCull(list);
  RenderListSort(list);
  (void)faces;  // the sort orders the triangles of face-sorted items with the items
}

int RenderViewDraw(RenderView* v, uint32_t F) {
  if (!v) return -1;
  RenderViewServices* svc = RenderViewGetServices();
  const uint32_t V = v->flags;
  RenderPassesForgetLight();
  Camera saved;
  const bool eye = (F & PASS_EYE_MASK) != 0;
  if (eye) {
    saved = v->camera;
    if (svc->applyEye) svc->applyEye(v, F | PASS_EYE_APPLIED);
  }
  RStateSetRenderView(v);
  RenderList* L = v->lists;
  if (L[RL_MAIN_LIST].count > 0 || L[RL_BLEND].count > 0 || L[RL_DECAL].count > 0) {
    CullSort(&L[RL_MAIN_LIST], true);
    if (V & RV_FIRST_PASS) CullSort(&L[RL_FIRST], false);
    if (V & RV_BLENDED) CullSort(&L[RL_BLEND], true);
    if (V & RV_DECALS) CullSort(&L[RL_DECAL], true);
    if (V & RV_PRELIGHT) CullSort(&L[RL_PRELIGHT_LIST], false);
    if (V & RV_OUTLINES) CullSort(&L[RL_OUTLINE], false);
    if (F & (PASS_MONO | PASS_LEFT_EYE | PASS_LEFT_HALF)) {
      RenderShadowMaps(v, F, nullptr);
      RenderReflectionMap(v, F);
    }
    RenderPreLight(v);

    RenderTarget* target =
        v->mode >= 0 && v->mode < RENDER_TARGET_COUNT ? RenderTargetGet(v->mode) : nullptr;
    if (target && !target->created) target = nullptr;
    if (target) {
      RStateBindRenderTarget(target);
      RStateSetDepthTest(1, GL_LEQUAL);
      RStateSetDepthMask(1);
      RStateDrawToAttachments(target->count);
    } else {
      int W, H;
      ScreenSize(&W, &H);
      RStateBindRenderTarget(nullptr);
      if (F & (PASS_LEFT_EYE | PASS_LEFT_HALF)) {
        gGL->Viewport(0, 0, W / 2, H);
      } else if (F & (PASS_RIGHT_EYE | PASS_RIGHT_HALF)) {
        gGL->Viewport(W / 2, 0, W / 2, H);
      } else {
        gGL->Viewport(0, 0, W, H);
      }
      RStateSetDepthTest(1, GL_LEQUAL);
      RStateSetDepthMask(1);
    }
    RenderClear(((V & RV_CLEAR_COLOUR) ? RENDER_CLEAR_COLOUR : 0) |
                ((V & RV_CLEAR_DEPTH) ? RENDER_CLEAR_DEPTH : 0) |
                ((V & RV_CLEAR_STENCIL) ? RENDER_CLEAR_STENCIL : 0));
    if (target && (V & RV_CLEAR_COLOUR)) ClearGlowOutputs(target);
    if (target) RStateDrawToAttachments(1);
    RStateSetCamera(&L[RL_MAIN_LIST].camera, 1);
    const int D = static_cast<int>(F | ((V & RV_BLOOM) ? uint32_t{PASS_BLOOM} : 0u) |
                                   ((V & RV_GLOW) ? uint32_t{PASS_GLOW} : 0u));
    RStateUseProgram(nullptr, static_cast<uint32_t>(D));
    if (V & RV_FIRST_PASS) {
      RenderListDraw(&L[RL_FIRST], D | PASS_FIRST);
      RenderListDraw(&L[RL_MAIN_LIST], D | PASS_MAIN);
    } else {
      RenderListDraw(&L[RL_MAIN_LIST], D | PASS_MAIN_ONLY);
    }
    if (V & RV_DECALS) RenderListDraw(&L[RL_DECAL], D | PASS_AFTER_OPAQUE);
    if (V & RV_SKYBOX) {
      if (svc->skybox) svc->skybox(v, 0);
      RStateSetCamera(&L[RL_MAIN_LIST].camera, 0);
      RStateSetCullMode(1);
    }
    RStateSetBlend(BLEND_MIN);
    RStateSetDepthTest(1, GL_LEQUAL);
    RenderListDraw(&L[RL_PROJ_SHADOW], D);
    RStateUseProgram(nullptr, 0);
    if (V & RV_BLENDED) RenderListDraw(&L[RL_BLEND], D | PASS_BLENDED);
    if (RenderGetDebugSettings()->physics) Physics2D_DebugDraw();
    Physics3D_DebugDraw();
    RenderPostProcess(v, target, static_cast<uint32_t>(D));
  }
  RStateSetRenderView(nullptr);
  if (eye) v->camera = saved;
  return 0;
}

// ---- The frame ----------------------------------------------------------------------------------

int RenderLightGroupsCull() {
  const RenderConfig* c = RenderGetConfig();
  const int deferredGroup = c->deferred ? c->deferredLightGroup : -1;
  // The lights are culled and ordered against the main view's camera: the nearest visible
  // lights of a group take its slots first.
  const Camera* camera = &RenderViewGet(0)->lists[RL_MAIN_LIST].camera;
  int culled = 0;
  for (int g = 0; g < LIGHT_GROUP_COUNT; g++) {
    RenderList* list = LightGroupGet(g);
    if (g == deferredGroup || list->count <= 0) continue;
    list->camera = *camera;
    RenderListCull(list);
    RenderListSort(list);
    culled++;
  }
  return culled;
}

static void UploadFog() {
  if (!(gVidFlags & VID_FLAG_FOG_PENDING)) return;
  gVidFlags &= ~static_cast<uint32_t>(VID_FLAG_FOG_PENDING);
  const VidFog* fog = VidGetFog();
  const float colour[4] = {fog->color[0], fog->color[1], fog->color[2], fog->clamp};
  RStateSetFogColor(colour);
  RStateSetFogRange(fog->nearDist, fog->farDist);
}

// The live glow and bloom values the material uploads scale by.
static void TakePostValues() {
  if (!RenderPostGetServices()->postFx) return;
  const float* post = RenderPostValues();
  RStatePostValues* live = RStateGetPostValues();
  live->glowThreshold = post[POST_GLOW_THRESHOLD];
  live->glowRamp = post[POST_GLOW_RAMP];
  live->glowScale = post[POST_GLOW_SCALE];
  live->bloomThreshold = post[POST_BLOOM_THRESHOLD];
  live->bloomRamp = post[POST_BLOOM_RAMP];
  live->bloomScale = post[POST_BLOOM_SCALE];
}

// The frames-per-second display: the frames of the last whole second (on the monotonic clock),
// put into the "FPS" counter's total each frame (the per-frame reset clears that row) and drawn
// at the top left.
static void DrawFps() {
  static uint64_t secondStart, framesThisSecond, framesLastSecond;
  const uint64_t now = ClockMonoMs();
  if (secondStart == 0 || now < secondStart) secondStart = now;
  framesThisSecond++;
  if (now - secondStart >= 1000) {
    framesLastSecond = framesThisSecond * 1000 / (now - secondStart);
    framesThisSecond = 0;
    secondStart = now;
  }
  static int row = PerfCounterFind("FPS");
  PerfCounter* fps = row >= 0 ? PerfCounterGet(row) : nullptr;
  if (fps) fps->total = framesLastSecond;
  if (!gShowFps) return;
  char text[32];
  snprintf(text, sizeof text, "FPS %llu", static_cast<unsigned long long>(framesLastSecond));
  // On the screen, in window pixels, by the fixed-function path.
  int width = 0, height = 0;
  VidGetScreenSize(&width, &height);
  RStateBindRenderTarget(nullptr);
  ResNode* program = RStateGet()->programRes;
  RStateUseProgram(nullptr, 0);
  gGL->Disable(GL_DEPTH_TEST);
  gGL->Disable(GL_SCISSOR_TEST);
  gGL->Disable(GL_STENCIL_TEST);
  gGL->Viewport(0, 0, width, height);
  RStateMatrixMode(GL_PROJECTION);
  gGL->LoadIdentity();
  gGL->Ortho(0.0, width, height, 0.0, 0.0, 1000.0);
  RStateMatrixMode(GL_MODELVIEW);
  gGL->LoadIdentity();
  gGL->Enable(GL_TEXTURE_2D);
  DbgTextDrawWrapped(text, 8, 8, 160, 3 * DBGFONT_LINE);
  RStateMatrixMode(GL_PROJECTION);
  gGL->LoadIdentity();
  RStateMatrixMode(GL_MODELVIEW);
  RStateUseProgram(program, 0);
}

static uint64_t gShotEveryMs;
static uint64_t gShotNextMs;

void RenderSetPeriodicScreenshots(int seconds, void* handle, const char* prefix) {
  gShotEveryMs = seconds > 0 ? static_cast<uint64_t>(seconds) * 1000 : 0;
  gShotNextMs = ClockMonoMs() + gShotEveryMs;
  if (gShotEveryMs) RenderSetScreenshotPrefix(handle, prefix);
}

static void PeriodicScreenshot() {
  if (!gShotEveryMs) return;
  const uint64_t now = ClockMonoMs();
  if (now < gShotNextMs) return;
  gShotNextMs = now + gShotEveryMs;
  RenderSaveScreenshotTGA();
}

int RenderFrame(int) {
  RenderStatsFrameStart();
  VidFogBlendStep();
  UploadFog();
  TakePostValues();
  RStateGet()->lastLightGroup = -1;
  RenderLightGroupsCull();
  RStateSetCullMode(1);
  gGL->Disable(GL_STENCIL_TEST);
  RStateBindRenderTarget(nullptr);
  RenderClear(RENDER_CLEAR_ALL);

  RenderViewServices* svc = RenderViewGetServices();
  const bool stereo = svc->stereoActive && svc->stereoActive();
  for (int i = 0; i < RENDER_VIEW_COUNT; i++) {
    RenderView* v = RenderViewGet(i);
    uint32_t passes[2];
    int n = 0;
    if (stereo) {
      passes[n++] = PASS_LEFT_EYE;
      passes[n++] = PASS_RIGHT_EYE;
    } else if (v->flags & (RV_SPLIT_LEFT | RV_SPLIT_RIGHT)) {
      if (v->flags & RV_SPLIT_LEFT) passes[n++] = PASS_LEFT_HALF;
      if (v->flags & RV_SPLIT_RIGHT) passes[n++] = PASS_RIGHT_HALF;
    } else {
      passes[n++] = PASS_MONO;
    }
    for (int p = 0; p < n; p++) {
      if (v->flags & RV_DEFERRED) {
        RenderViewDrawDeferred(v, passes[p]);
      } else {
        RenderViewDraw(v, passes[p]);
      }
    }
    RenderScreenGrabStep(&gGrab, i);
  }
  RenderDebugOverlay();
  DrawFps();
  PeriodicScreenshot();
  RenderPresent();
  return 0;
}
