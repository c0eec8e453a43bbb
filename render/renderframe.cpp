// The render frame: fog upload, light-group sorting, the passes of the eight views, the screen
// grab, and presenting.
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "core/clock.h"
#include "core/perfcounter.h"
#include "objects/dispmesh.h"
#include "objects/dispres.h"
#include "objects/obj.h"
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
#include "render/trisort.h"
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
  RStateDrawToAttachments(1);
  RenderPostSourcesCleared(POST_SOURCE_BLOOM | POST_SOURCE_GLOW);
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
    // The main, blended and decal lists draw the triangles of meshes that sort them in depth
    // order: they are sorted with the items.
    RenderListCullSort(&L[RL_MAIN_LIST], 1);
    if (V & RV_FIRST_PASS) RenderListCullSort(&L[RL_FIRST], 0);
    if (V & RV_BLENDED) RenderListCullSort(&L[RL_BLEND], 1);
    if (V & RV_DECALS) RenderListCullSort(&L[RL_DECAL], 1);
    if (V & RV_PRELIGHT) RenderListCullSort(&L[RL_PRELIGHT_LIST], 0);
    if (V & RV_OUTLINES) RenderListCullSort(&L[RL_OUTLINE], 0);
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

// ---- Views under a page that covers the window -------------------------------------------------

// The rectangle a code mesh fills: its vertices are axis-aligned quads of one plane (z), written
// and indexed as the GUI writes them, that overlap nowhere and together fill their bounds.
static bool FilledRectangle(const DispMesh* m, float lo[2], float hi[2], float* z) {
  enum { MOST_QUADS = 16 };
  const uint32_t n = m->vertexCount, quads = n / 4;
  if (!m->vertices || !m->indices || n == 0 || n % 4 != 0 || quads > MOST_QUADS ||
      m->indexCount != quads * 6 || m->stride < 12 || m->stride % 4 != 0 ||
      m->positionComponents != 3) {
    return false;
  }
  const uint32_t step = m->stride / 4, at = m->positionOffset / 4;
  float rect[MOST_QUADS][4];  // x low, x high, y low, y high
  double area = 0.0;          // sums of products of float differences: a gap of any size shows
  for (uint32_t q = 0; q < quads; q++) {
    const uint32_t base = q * 4;
    const uint32_t* ix = m->indices + q * 6;
    if (ix[0] != base || ix[1] != base + 1 || ix[2] != base + 2 || ix[3] != base + 2 ||
        ix[4] != base + 3 || ix[5] != base) {
      return false;
    }
    const float* v[4];
    for (int k = 0; k < 4; k++) v[k] = m->vertices + (base + k) * step + at;
    if (q == 0) *z = v[0][2];
    for (int k = 0; k < 4; k++) {
      if (v[k][2] != *z) return false;
    }
    // Corners in the order top left, top right, bottom right, bottom left.
    if (v[0][0] != v[3][0] || v[1][0] != v[2][0] || v[0][1] != v[1][1] || v[2][1] != v[3][1])
      return false;
    float* r = rect[q];
    r[0] = fminf(v[0][0], v[1][0]), r[1] = fmaxf(v[0][0], v[1][0]);
    r[2] = fminf(v[0][1], v[3][1]), r[3] = fmaxf(v[0][1], v[3][1]);
    area += (static_cast<double>(r[1]) - r[0]) * (static_cast<double>(r[3]) - r[2]);
    if (q == 0) {
      lo[0] = r[0], hi[0] = r[1], lo[1] = r[2], hi[1] = r[3];
    } else {
      lo[0] = fminf(lo[0], r[0]), hi[0] = fmaxf(hi[0], r[1]);
      lo[1] = fminf(lo[1], r[2]), hi[1] = fmaxf(hi[1], r[3]);
    }
    for (uint32_t p = 0; p < q; p++) {
      const float* o = rect[p];
      if (fminf(r[1], o[1]) > fmaxf(r[0], o[0]) && fminf(r[3], o[3]) > fmaxf(r[2], o[2]))
        return false;
    }
  }
  const double whole = (static_cast<double>(hi[0]) - lo[0]) * (static_cast<double>(hi[1]) - lo[1]);
  return whole > 0.0 && fabs(whole - area) <= whole * 1e-9;
}

// 1 when point (x, y) lies inside the convex quadrilateral c (four 2D corners in order).
static bool InsideQuad(const float c[4][2], float x, float y) {
  int sign = 0;
  for (int k = 0; k < 4; k++) {
    const float* a = c[k];
    const float* b = c[(k + 1) % 4];
    const float cross = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
    const int s = cross > 0.0f ? 1 : (cross < 0.0f ? -1 : 0);
    if (s == 0) continue;
    if (sign == 0) sign = s;
    if (s != sign) return false;
  }
  return true;
}

// The item's display object when it is a mesh drawn with the plain textured program, whose draw
// sets blending, depth writes and facing from the object's material.
static const ObjDispRes* PlainMesh(const RenderListItem& item) {
  const Obj* obj = item.object;
  if (!obj || obj->lnk.sub != OBJSUB_DISPRES || !item.program ||
      strcmp(item.program->name, "shader0") != 0) {
    return nullptr;
  }
  const ObjDispRes* d = reinterpret_cast<const ObjDispRes*>(obj);
  return d->kind == DISPRES_KIND_MESH ? d : nullptr;
}

// The item is drawn as an opaque rectangle over the whole window: a GUI mesh filling its
// rectangle, drawn with the plain textured program from a texture without alpha, unfaded, without
// vertex colours, not culled by its facing, written over what lies below it (no blending, or
// blending by its alpha of 1), and its rectangle, seen by the camera, holds the centres of the
// window's corner pixels (and so of every pixel).
static bool CoversWindow(const RenderListItem& item, const Camera& camera) {
  const ObjDispRes* d = PlainMesh(item);
  if (!d) return false;
  const ResNode* res = d->res;
  if (!d->prepared || (d->flags & (DISPRES_HIDDEN | DISPRES_TEXT)) || !res ||
      res->lnk.sub != RESSUB_DISP5 || !(res->rflags & RES_RFLAG_MESH) || !res->data) {
    return false;
  }
  const DispMesh* m = static_cast<const DispMesh*>(res->data);
  const ObjDrawState& s = d->draw;
  if (!m->opaque || !m->texture || s.textures[0] != m->texture || m->colourComponents != 0 ||
      (s.attribMask & 0x2) || d->colour[3] < 1.0f ||
      (s.blend != BLEND_OFF && s.blend != BLEND_ALPHA) || !(s.renderFlags & DRAW_DOUBLE_SIDED) ||
      (s.renderFlags & DRAW_BILLBOARD_Y)) {
    return false;
  }
  float lo[2] = {0, 0}, hi[2] = {0, 0}, z = 0.0f;
  if (!FilledRectangle(m, lo, hi, &z)) return false;
  Mat4 toClip;
  Mat4Mul(&toClip, &camera.viewProj, &s.model);
  float corners[4][2];
  const float xy[4][2] = {{lo[0], hi[1]}, {hi[0], hi[1]}, {hi[0], lo[1]}, {lo[0], lo[1]}};
  for (int k = 0; k < 4; k++) {
    const float in[4] = {xy[k][0], xy[k][1], z, 1.0f};
    float c[4];
    for (int r = 0; r < 4; r++) {
      c[r] = toClip.m[r] * in[0] + toClip.m[4 + r] * in[1] + toClip.m[8 + r] * in[2] +
             toClip.m[12 + r] * in[3];
    }
    // In front of the camera and between its near and far planes: nothing of it is clipped.
    if (c[3] <= 0.0f || c[2] < -c[3] || c[2] > c[3]) return false;
    corners[k][0] = c[0] / c[3];
    corners[k][1] = c[1] / c[3];
  }
  // The centres of the window's corner pixels: a pixel is drawn when its centre is covered.
  int W, H;
  ScreenSize(&W, &H);
  const float edgeX = 1.0f - 1.0f / static_cast<float>(W),
              edgeY = 1.0f - 1.0f / static_cast<float>(H);
  for (float x : {-edgeX, edgeX}) {
    for (float y : {-edgeY, edgeY}) {
      if (!InsideQuad(corners, x, y)) return false;
    }
  }
  return true;
}

// The list's drawing, from the depth clear of its view, comes to an item that covers the window
// before any item writes depth: whatever the items before it drew, it draws over.
static bool OpensWithCover(const RenderList* list) {
  for (int k = 0; k < list->count; k++) {
    const RenderListItem& item = list->items[k];
    if (item.cullState < 0) return false;
    if (item.cullState == 0 && CoversWindow(item, list->camera)) return true;
    if (!item.object) continue;
    const ObjDispRes* d = PlainMesh(item);
    if (!d || (d->draw.renderFlags & DRAW_DEPTH_WRITE)) return false;
  }
  return false;
}

// The view whose first drawn item covers the whole window (RenderViewDraw clears the view's depth
// and draws its main list first), else 0. The views before it cannot show, and a screen grab of
// one of them keeps them all.
int RenderFirstShownView() {
  RenderViewServices* svc = RenderViewGetServices();
  if (svc->stereoActive && svc->stereoActive()) return 0;
  for (int i = RENDER_VIEW_COUNT - 1; i > 0; i--) {
    RenderView* v = RenderViewGet(i);
    const uint32_t V = v->flags;
    const RenderTarget* target = RenderTargetGet(v->mode);
    if ((target && target->created) || !(V & RV_CLEAR_DEPTH) ||
        (V & (RV_DEFERRED | RV_FIRST_PASS | RV_SPLIT_LEFT | RV_SPLIT_RIGHT))) {
      continue;
    }
    RenderList* list = &v->lists[RL_MAIN_LIST];
    if (list->count <= 0) continue;
    // Its triangles are sorted when the view is drawn.
    RenderListCullSort(list, 0);
    if (!OpensWithCover(list)) continue;
    return gGrab.requested && gGrab.view < i ? 0 : i;
  }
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
  RenderPostFrameStart();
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
  for (int i = RenderFirstShownView(); i < RENDER_VIEW_COUNT; i++) {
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
