// The deferred drawing of a render view.
#include "render/deferred.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "core/gamelog.h"
#include "objects/objlight.h"
#include "render/camera.h"
#include "render/glapi.h"
#include "render/lightpasses.h"
#include "render/postprocess.h"
#include "render/renderlist.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/rstatelights.h"
#include "render/rstateparams.h"
#include "render/shadowfit.h"
#include "render/trisort.h"
#include "render/uniforms.h"
#include "render/video.h"

// ---- Pure parts ----------------------------------------------------------------------------------

ObjLightRes* DeferredItemLight(const RenderList* group, int index) {
  if (!group || index < 0 || index >= group->count || !group->items) return nullptr;
  const RenderListItem& item = group->items[index];
  if (item.cullState != 0 || !item.object || item.object->lnk.sub != OBJSUB_LIGHTRES)
    return nullptr;
  ObjLightRes* light = reinterpret_cast<ObjLightRes*>(item.object);
  if (light->flags & LIGHT_FLAG_OFF) return nullptr;
  return light;
}

int DeferredLightNegative(const ObjLightRes* l) {
  return l && (l->intensity < 0.0f || l->specularIntensity < 0.0f || l->ambientIntensity < 0.0f);
}

int DeferredLightShadowed(const ObjLightRes* l) {
  return l && (l->flags & (LIGHT_FLAG_SHADOWED | LIGHT_FLAG_SHADOW_PASS)) == LIGHT_FLAG_SHADOWED;
}

void DeferredLightColours(const ObjLightRes* l, float mult, int positive, float diffuse[3],
                          float specular[3], float ambient[3]) {
  for (int i = 0; i < 3; i++) {
    diffuse[i] = l->diffuse[i] * mult;
    specular[i] = l->specular[i] * mult;
    ambient[i] = l->ambient[i] * mult;
    if (positive) {
      diffuse[i] = fabsf(diffuse[i]);
      specular[i] = fabsf(specular[i]);
      ambient[i] = fabsf(ambient[i]);
    }
    if (l->flags & LIGHT_FLAG_NO_DIFFUSE) diffuse[i] = 0.0f;
    if (l->flags & LIGHT_FLAG_NO_SPECULAR) specular[i] = 0.0f;
  }
}

// A direction rotated by the view matrix (column-major), normalised.
static Vec3 ViewDir(const Mat4* view, const Vec3& d) {
  Vec3 r = d;
  if (view) {
    const float* m = view->m;
    r.x = m[0] * d.x + m[4] * d.y + m[8] * d.z;
    r.y = m[1] * d.x + m[5] * d.y + m[9] * d.z;
    r.z = m[2] * d.x + m[6] * d.y + m[10] * d.z;
  }
  VecNormalize(&r);
  return r;
}

static Vec3 ViewPoint(const Mat4* view, const Vec3& p) {
  if (!view) return p;
  const float* m = view->m;
  return Vec3{m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
              m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
              m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

static bool AllColoursDark(const ObjLightRes* l) {
  for (int i = 0; i < 3; i++) {
    if (l->diffuse[i] > 0.0f || l->specular[i] > 0.0f || l->ambient[i] > 0.0f) return false;
  }
  return true;
}

int DeferredGatherDirLights(const RenderList* group, const Mat4* view, float mult,
                            DeferredDirSet* out) {
  memset(out, 0, sizeof *out);
  if (!group) return 0;
  for (int i = 0; i < group->count; i++) {
    const ObjLightRes* l = DeferredItemLight(group, i);
    if (!l) continue;
    if (l->kind == LIGHT_AMBIENT) {
      for (int c = 0; c < 3; c++) out->ambient[c] += l->diffuse[c] * mult;
      out->ambientCount++;
      continue;
    }
    if (l->kind != LIGHT_DIRECTIONAL || out->count >= DEFERRED_MAX_DIR_LIGHTS) continue;
    if (DeferredLightShadowed(l)) continue;
    if ((l->flags & LIGHT_FLAG_SHADOW_PASS) && AllColoursDark(l)) continue;
    auto& d = out->lights[out->count++];
    const Vec3 toLight = ViewDir(view, Vec3{-l->direction.x, -l->direction.y, -l->direction.z});
    d.dir[0] = toLight.x;
    d.dir[1] = toLight.y;
    d.dir[2] = toLight.z;
    float ambient[3];
    DeferredLightColours(l, mult, 0, d.diffuse, d.specular, ambient);
  }
  return out->ambientCount > 0 || out->count > 0 ? 1 : 0;
}

int RectOverlap(const float a[4], const float b[4]) {
  return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}

static bool TakesLight(const ObjLightRes* l, int kind, int pass) {
  if (l->kind != kind) return false;
  if (kind == LIGHT_POINT) return (DeferredLightNegative(l) != 0) == (pass != 0);
  if (pass != 0) return true;
  return !(l->flags & LIGHT_FLAG_SHADOWED) && l->projTexture == 0;
}

int DeferredTileBatches(const RenderList* group, int kind, int pass, DeferredBatchFn fn,
                        void* ctx) {
  if (!group) return 0;
  int batches = 0;
  DeferredBatch b;
  auto Flush = [&]() {
    if (b.count == 0) return;
    for (int k = 0; k < 2; k++) {
      b.rect[k] = b.rect[k] < b.clip[k] ? b.clip[k] : b.rect[k];
      b.rect[k + 2] = b.rect[k + 2] > b.clip[k + 2] ? b.clip[k + 2] : b.rect[k + 2];
    }
    if (fn) fn(&b, batches == 0, ctx);
    batches++;
    b.count = 0;
  };
  const float step = 1.0f / DEFERRED_TILES;
  for (int ty = 0; ty < DEFERRED_TILES; ty++) {
    for (int tx = 0; tx < DEFERRED_TILES; tx++) {
      b.count = 0;
      b.clip[0] = tx * step;
      b.clip[1] = ty * step;
      b.clip[2] = (tx + 1) * step;
      b.clip[3] = (ty + 1) * step;
      for (int i = 0; i < group->count; i++) {
        const ObjLightRes* l = DeferredItemLight(group, i);
        if (!l || !TakesLight(l, kind, pass)) continue;
        const RenderListItem& item = group->items[i];
        if (!RectOverlap(item.screenRect, b.clip)) continue;
        if (b.count == 0) {
          memcpy(b.rect, item.screenRect, sizeof b.rect);
          b.depth[0] = 1.0f;
          b.depth[1] = 0.0f;
        }
        for (int k = 0; k < 2; k++) {
          if (item.screenRect[k] < b.rect[k]) b.rect[k] = item.screenRect[k];
          if (item.screenRect[k + 2] > b.rect[k + 2]) b.rect[k + 2] = item.screenRect[k + 2];
        }
        if (item.depthRange[0] < b.depth[0]) b.depth[0] = item.depthRange[0];
        if (item.depthRange[1] > b.depth[1]) b.depth[1] = item.depthRange[1];
        b.items[b.count] = i;
        b.lights[b.count++] = l;
        if (b.count == DEFERRED_BATCH_LIGHTS) Flush();
      }
      Flush();
    }
  }
  return batches;
}

int DeferredProxyInside(const Vec3* c, float nearDist, float radius) {
  const float dx = c->x, dy = c->y, dz = c->z + nearDist;
  return sqrtf(dx * dx + dy * dy + dz * dz) < radius ? 1 : 0;
}

float DeferredFitFar(const RenderList* const* lists, int count, float nearZ, float farZ) {
  float deepest = 0.0f;  // the smallest view-space z of a visible item's box
  bool any = false;
  for (int i = 0; i < count; i++) {
    const RenderList* l = lists[i];
    // Sorted after the cull: the visible items come first.
    if (!l || l->count <= 0 || !l->items || l->items[0].cullState != 0) continue;
    if (!any || l->boundsMin.z < deepest) deepest = l->boundsMin.z;
    any = true;
  }
  const float fit = -deepest;
  if (!any || !(fit > nearZ)) return farZ;
  return fit < farZ ? fit : farZ;
}

// ---- State shared by the passes ------------------------------------------------------------------

namespace {

struct {
  bool ssaoDrawn = false;     // occlusion drawn in the previous frame
  bool ssrDrawn = false;      // reflections drawn before
  int ssaoSamplesLogged = 0;  // the last sample count above the block's room that was logged
} gDef;

// The view's viewport scales, the part of the targets a pass of it draws and reads (1, 1 without
// a view): every pass of the view, the composite and the blur chains among them, reads them.
void Scales(const RenderView* v, float* sx, float* sy) {
  *sx = v ? v->widthScale : 1.0f;
  *sy = v ? v->heightScale : 1.0f;
}

// The kernel offsets "uOffsets" of the block "uSSAO_Data" holds.
const int kSSAOOffsets = 16;

RenderTarget* Created(int row) {
  RenderTarget* t = RenderTargetGet(row);
  return t && t->created ? t : nullptr;
}

int TargetSize(const RenderTarget* t, bool width) {
  int W = 0, H = 0;
  VidGetScreenSize(&W, &H);
  const int v = width ? t->width : t->height;
  return v > 0 ? v : (width ? (W > 0 ? W : 1280) : (H > 0 ? H : 720));
}

int CelSteps() { return RenderLightsDiscretized() ? RenderGetConfig()->discretizeSteps : 0; }

float LightMult() { return RenderPostValues()[POST_GLOBAL_LIGHT_MULT]; }

void DrawTo(int output) { RStateDrawToOutputs(1, &output); }

// Clears the selected outputs' colour to rgba and keeps the stored clear colour (the view's,
// used by every later clear).
void ClearColourTo(const float rgba[4]) {
  float kept[4];
  memcpy(kept, RenderClearColour(), sizeof kept);
  RStateSetClearColor(rgba);
  RenderClear(RENDER_CLEAR_COLOUR);
  RStateSetClearColor(kept);
}

// A texture on a unit: filters, and for a depth texture the comparison switched off.
void BindTex(int unit, GLuint texture, GLenum filter, bool depth) {
  RStateBindTexture(unit, GL_TEXTURE0 + unit, texture);
  RStateActiveTexture(GL_TEXTURE0 + unit);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
  if (depth) gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
  RStateActiveTexture(GL_TEXTURE0);
}

// The depth texture on a unit back to shadow comparison.
void DepthCompareOn(int unit, GLuint texture) {
  RStateBindTexture(unit, GL_TEXTURE0 + unit, texture);
  RStateActiveTexture(GL_TEXTURE0 + unit);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  RStateActiveTexture(GL_TEXTURE0);
}

// The G-buffer on units 0 to 2 (normal, albedo, material) and the depth texture on unit 3.
void BindGBuffer(RenderTarget* main) {
  const DeferredAttachments a = DeferredGetAttachments();
  BindTex(0, main->textures[a.normal], GL_NEAREST, false);
  BindTex(1, main->textures[a.albedo], GL_NEAREST, false);
  BindTex(2, main->textures[a.material], GL_NEAREST, false);
  BindTex(3, main->depthTexture, GL_NEAREST, true);
}

bool UseProgram(const char* name) {
  ResNode* program = RenderPostProgram(name);
  if (!program) return false;
  RStateUseProgram(program, 0);
  return true;
}

// Full-screen state: depth test and writes off, white, orthographic projection over 0..1.
void ScreenState(int blend) {
  RStateSetDepthTest(0, 0);
  RStateSetDepthMask(0);
  RStateSetBlend(blend);
  RStateSetColor(1, 1, 1, 1);
  RStateSetOrtho2D(0, 0, 1, 1);
}

void CommonUniforms(RenderView* v) {
  ShaderSetUniformMat4("uInvProjectionMatrix", v->camera.invProjection.m);
  float scale[2];
  Scales(v, &scale[0], &scale[1]);
  ShaderSetUniform("uGbuffTexScale", UNIFORM_VEC2, 1, scale);
  ShaderSetUniformInt("uCel_steps", CelSteps());
}

// Binds a block's variant of the same name at a point the hardware has.
void BindBlock(const char* block, int point) {
  if (point < RStateGet()->bindingPoints) RStateBindUniformBlockVariant(point, block, block);
}

// A quad over the view drawn into "MainRT" (or the reflection target) whose viewport its scales
// already narrow: the whole viewport, reading the part of the target the view's pass drew.
void ViewQuad(const RenderView* v) {
  float sx, sy;
  Scales(v, &sx, &sy);
  RenderDrawScreenQuad(0, 0, 0, 1, 1, 0, 0, sx, sy);
}

RenderList* LightGroup() {
  const RenderConfig* c = RenderGetConfig();
  return LightGroupGet(c->deferredLightGroup);
}

void Vec4Of(float out[4], const float rgb[3], float w) {
  out[0] = rgb[0];
  out[1] = rgb[1];
  out[2] = rgb[2];
  out[3] = w;
}

// A shadow caster or receiver in the view's lists this frame.
bool ShadowListsHold(const RenderView* v) {
  for (int l = RL_SHADOW0; l < RL_REFLECTION; l++) {
    if (v->lists[l].count > 0) return true;
  }
  return false;
}

// A directional light whose shadow the light step draws with the light itself.
bool DirShadowed(const ObjLightRes* l) {
  return l && l->kind == LIGHT_DIRECTIONAL && DeferredLightShadowed(l);
}

// A directional light whose shadow the light step draws as a shadow pass of its own.
bool DirShadowPass(const ObjLightRes* l) {
  return l && l->kind == LIGHT_DIRECTIONAL && (l->flags & LIGHT_FLAG_SHADOW_PASS);
}

// The directional shadow maps the light passes render, in their order, without their drawing:
// each shadowed light's, each shadow-pass light's, then the default shadow light's. The last
// stay for the forward receivers.
void ShadowMapsOfTheLightPasses(RenderView* v) {
  RenderList* group = LightGroup();
  for (bool (*rendered)(const ObjLightRes*) : {DirShadowed, DirShadowPass}) {
    for (int i = 0; group && i < group->count; i++) {
      const ObjLightRes* l = DeferredItemLight(group, i);
      if (rendered(l)) RenderShadowMaps(v, 0, l);
    }
  }
  if (const ObjLightRes* l = ShadowLightFind()) RenderShadowMaps(v, 0, l);
}

}  // namespace

DeferredAttachments DeferredGetAttachments() {
  const RenderConfig* c = RenderGetConfig();
  DeferredAttachments a;
  a.albedo = 0;
  a.normal = c->tenBitOut;
  a.light = c->rgbaOut;
  a.material = c->materialOut;
  return a;
}

void DeferredReset() {
  gDef.ssaoDrawn = gDef.ssrDrawn = false;
  gDef.ssaoSamplesLogged = 0;
}

// ---- View ----------------------------------------------------------------------------------------

void DeferredViewPrepare(RenderView* v, uint32_t passFlags) {
  if (!v) return;
  RenderList* L = v->lists;
  // Every list of meshes drawn here draws the triangles of those that sort them in depth order.
  for (int l : {RL_MAIN_LIST, RL_FORWARD}) RenderListCullSort(&L[l], 1);
  if (v->flags & RV_DEFERRED) {
    if (RenderList* group = LightGroup()) {
      group->camera = L[RL_MAIN_LIST].camera;
      RenderListCullSort(group, 0);
    }
  }
  if (v->flags & RV_BLENDED) RenderListCullSort(&L[RL_BLEND], 1);
  if (v->flags & RV_DECALS) RenderListCullSort(&L[RL_DECAL], 1);
  if (RenderGetConfig()->extraOutput) RenderListCullSort(&L[RL_EXTRA], 1);
  // The far plane just behind the farthest item drawn (the lists culled above, this frame).
  RenderList* group = (v->flags & RV_DEFERRED) ? LightGroup() : nullptr;
  const RenderList* fitted[5] = {&L[RL_MAIN_LIST], &L[RL_FORWARD],
                                 (v->flags & RV_DECALS) ? &L[RL_DECAL] : nullptr,
                                 (v->flags & RV_BLENDED) ? &L[RL_BLEND] : nullptr, group};
  const float farZ = DeferredFitFar(fitted, 5, v->camera.nearZ, v->camera.farZ);
  Camera* cams[6] = {&v->camera,
                     &L[RL_MAIN_LIST].camera,
                     &L[RL_FORWARD].camera,
                     fitted[2] ? &L[RL_DECAL].camera : nullptr,
                     fitted[3] ? &L[RL_BLEND].camera : nullptr,
                     group ? &group->camera : nullptr};
  for (Camera* c : cams) {
    if (!c || c->farZ == farZ) continue;
    c->farZ = farZ;
    CamUpdateMatrices(c, passFlags);
  }
}

int RenderViewDrawDeferred(RenderView* v, uint32_t F) {
  if (!v) return -1;
  const uint32_t V = v->flags;
  RenderViewServices* svc = RenderViewGetServices();
  RenderPassesForgetLight();
  // The pass's viewport scales are the view's own: the passes below, the composite and the blur
  // chains read them there. The definition's scales come back after the pass, with the camera.
  const float ownScales[2] = {v->widthScale, v->heightScale};
  v->widthScale = v->heightScale = 1.0f;
  Camera saved;
  const bool eye = (F & (PASS_LEFT_EYE | PASS_RIGHT_EYE | PASS_LEFT_HALF | PASS_RIGHT_HALF)) != 0;
  if (eye) {
    saved = v->camera;
    if (svc->applyEye) svc->applyEye(v, F | PASS_EYE_APPLIED);
    v->widthScale = 0.5f;
  }
  auto Done = [&] {
    RStateSetRenderView(nullptr);
    if (eye) v->camera = saved;
    v->widthScale = ownScales[0];
    v->heightScale = ownScales[1];
  };
  RStateSetRenderView(v);
  DeferredViewPrepare(v, F);
  RenderTarget* main = Created(RT_MAIN);
  const DeferredAttachments a = DeferredGetAttachments();
  if (!main || a.light <= 0 || a.light >= main->count || a.normal >= main->count ||
      a.material >= main->count) {
    Done();
    return 0;
  }
  main->widthScale = v->widthScale;
  main->heightScale = v->heightScale;
  RStateBindRenderTarget(main);
  RStateSetDepthTest(1, GL_LEQUAL);
  RStateSetDepthMask(1);
  RStateDrawToAttachments(main->count);

  const uint32_t clearBits = ((V & RV_CLEAR_COLOUR) ? RENDER_CLEAR_COLOUR : 0) |
                             ((V & RV_CLEAR_DEPTH) ? RENDER_CLEAR_DEPTH : 0) |
                             ((V & RV_CLEAR_STENCIL) ? RENDER_CLEAR_STENCIL : 0);
  // The G-buffer is filled by the main and decal lists only. Without an item in them every pixel
  // keeps the cleared depth, which the merge shows as the background whatever the normal, light,
  // occlusion and reflection outputs hold: in a pass over the whole target (not an eye or a half)
  // those are neither cleared nor drawn, and the merge's picture is made by the clears.
  RenderList* L = v->lists;
  const bool background = v->widthScale == 1.0f && v->heightScale == 1.0f &&
                          L[RL_MAIN_LIST].count == 0 && !((V & RV_DECALS) && L[RL_DECAL].count > 0);
  const float black[4] = {0, 0, 0, 0};
  if (background) {
    DeferredClearBackground(main, clearBits);
  } else {
    // Clears: the view's own, then an empty normal (+z) and an empty light accumulation. The
    // view's clear colour is kept: it is the background where nothing is drawn (the merge shows
    // it there) and the clear of every later view and frame.
    RenderClear(clearBits);
    DrawTo(a.normal);
    const float emptyNormal[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    if (clearBits & RENDER_CLEAR_COLOUR) ClearColourTo(emptyNormal);
    DrawTo(a.light);
    gGL->ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    ClearColourTo(black);
  }
  const RenderConfig* cfg = RenderGetConfig();
  // The glow output holds only what glowing materials write, as on the forward path: it starts
  // the pass black whatever the clear colour (else the glow blur would spread the background).
  if ((clearBits & RENDER_CLEAR_COLOUR) && cfg->glow && cfg->glowOut > 0 &&
      cfg->glowOut < main->count) {
    DrawTo(cfg->glowOut);
    ClearColourTo(black);
    DrawTo(0);
    RenderPostSourcesCleared(POST_SOURCE_GLOW);
  }
  // The auxiliary output starts clear: it is laid over the scene colour with its alpha.
  const bool extra = cfg->extraOutput && cfg->extraOut > 0 && cfg->extraOut < main->count;
  if (extra) {
    DrawTo(cfg->extraOut);
    ClearColourTo(black);
  }

  if (F & (PASS_MONO | PASS_LEFT_EYE | PASS_LEFT_HALF)) RenderReflectionMap(v, F);

  // The G-buffer fill. Without an item in its lists it draws nothing: the bloom output the
  // material shares holds what it held before.
  const uint32_t lit = RenderPostSources();
  const int outs[4] = {a.normal, a.albedo, a.material, a.light};
  RStateDrawToOutputs(4, outs);
  RStateSetCamera(&L[RL_MAIN_LIST].camera, 0);
  RStateUseProgram(nullptr, 0);
  RStateSetDepthTest(1, GL_LEQUAL);
  RStateSetDepthMask(1);
  RenderListDraw(&L[RL_MAIN_LIST], static_cast<int>(F | PASS_GBUFFER));
  if (V & RV_DECALS) RenderListDraw(&L[RL_DECAL], static_cast<int>(F | 0xa00));
  if (background) {
    DrawTo(0);
    RenderPostSourcesCleared(~lit & static_cast<uint32_t>(POST_SOURCE_BLOOM | POST_SOURCE_GLOW));
  }

  if (!background) {
    DeferredLighting(v, main);
    if (RenderGetConfig()->ssr && Created(RT_SSR)) DeferredSSR(v);
    DeferredMerge(main, v);
  } else if (ShadowListsHold(v)) {
    // No light pass runs, but the forward receivers sample this frame's maps: rendered as the
    // light passes render them (else they keep an earlier frame's shadows where they were).
    ShadowMapsOfTheLightPasses(v);
    RStateBindRenderTarget(main);
  }

  // The forward lists over the merged picture, behind them the sky box where the G-buffer
  // holds nothing (its depth still cleared). The deferred drawing has no sky box step of its
  // own; without this one a view that shows the sky on the forward path (the main pass draws it
  // there) would show its clear colour in its place when drawn deferred.
  RStateSetDepthTest(1, GL_LEQUAL);
  RStateSetDepthMask(1);
  DrawTo(0);
  if ((V & RV_SKYBOX) && svc->skybox) {
    svc->skybox(v, 0);
    RStateSetCullMode(1);
    RStateSetDepthTest(1, GL_LEQUAL);
    RStateSetDepthMask(1);
  }
  const uint32_t D =
      F | ((V & RV_BLOOM) ? uint32_t{PASS_BLOOM} : 0u) | ((V & RV_GLOW) ? uint32_t{PASS_GLOW} : 0u);
  RStateSetCamera(&L[RL_MAIN_LIST].camera, 1);
  RStateUseProgram(nullptr, 0);
  RenderListDraw(&L[RL_FORWARD], static_cast<int>(D | 0x400));
  if (V & RV_COMIC) {
    RStateSetDepthTest(0, 0);
    RStateSetDepthMask(0);
    RenderComicOutline(v, main);
    RStateSetCamera(&L[RL_MAIN_LIST].camera, 1);
    RStateSetDepthTest(1, GL_LEQUAL);
    RStateSetDepthMask(1);
  }
  // The projected shadows and the blended list draw with the bloom and glow bits too, as on the
  // forward path: each program selects the outputs it writes (a colour-only one the colour
  // alone), never those the last forward object left selected.
  RStateSetBlend(BLEND_MIN);
  RStateSetDepthTest(1, GL_LEQUAL);
  RenderListDraw(&L[RL_PROJ_SHADOW], static_cast<int>(D));
  RStateUseProgram(nullptr, 0);
  if (V & RV_BLENDED) RenderListDraw(&L[RL_BLEND], static_cast<int>(D | PASS_BLENDED));
  if (extra) {
    // List 7 into the auxiliary output, then that output over the scene colour. The output is
    // selected here and no program is current: the list's first program selects it again even
    // when the blended list drew its last item with that program.
    DrawTo(cfg->extraOut);
    RStateUseProgram(nullptr, 0);
    RStateSetCamera(&L[RL_MAIN_LIST].camera, 1);
    RenderListDraw(&L[RL_EXTRA], static_cast<int>(D | RSTATE_DRAW_EXTRA_OUTPUT));
    if (UseProgram("shader0")) {
      DrawTo(0);
      ScreenState(BLEND_ALPHA);
      RStateSetTextureMatrix(0, nullptr);
      BindTex(0, main->textures[cfg->extraOut], GL_NEAREST, false);
      ViewQuad(v);
    }
    RStateUseProgram(nullptr, 0);
  }
  RenderPostProcess(v, main, D);
  Done();
  return 0;
}

// ---- Light passes --------------------------------------------------------------------------------

void DeferredLighting(RenderView* v, RenderTarget* target) {
  if (!v || !target) return;
  RenderList* group = LightGroup();
  const float mult = LightMult();
  // Hemispherical ambient lights.
  const ObjLightRes* hemi[4];
  int nHemi = 0;
  for (int i = 0; group && i < group->count && nHemi < 4; i++) {
    const ObjLightRes* l = DeferredItemLight(group, i);
    if (l && l->kind == LIGHT_HEMI) hemi[nHemi++] = l;
  }
  if (nHemi > 0 && UseProgram("shaderDHemiAmbient")) {
    ScreenState(BLEND_ADD);
    const DeferredAttachments a = DeferredGetAttachments();
    BindTex(0, target->textures[a.normal], GL_NEAREST, false);
    BindTex(1, target->textures[a.albedo], GL_NEAREST, false);
    BindTex(2, target->depthTexture, GL_NEAREST, true);
    const Vec3 up = ViewDir(&v->camera.viewMatrix, Vec3{0, 1, 0});
    ShaderSetUniform("uCamUpVec", UNIFORM_VEC3, 1, &up);
    const Mat34& w = v->camera.world;
    const float vm[16] = {w.rot.m[0], w.rot.m[1], w.rot.m[2], 0,          w.rot.m[3], w.rot.m[4],
                          w.rot.m[5], 0,          w.rot.m[6], w.rot.m[7], w.rot.m[8], 0,
                          w.pos.x,    w.pos.y,    w.pos.z,    1};
    ShaderSetUniformMat4("uCameraVM", vm);
    CommonUniforms(v);
    DrawTo(a.light);
    BindBlock("uHemiAmbientLightData", 7);
    for (int i = 0; i < nHemi; i++) {
      float d[3], s[3], am[3], top[4], bottom[4];
      DeferredLightColours(hemi[i], mult, 0, d, s, am);
      Vec4Of(top, d, hemi[i]->hemiParamA);
      Vec4Of(bottom, s, hemi[i]->hemiParamB);
      UniformBlockSetMember("uHemiAmbientLightData", "uHemiAmbientLightData", "uLight.top_color",
                            UNIFORM_VEC4, 1, top, 0);
      UniformBlockSetMember("uHemiAmbientLightData", "uHemiAmbientLightData", "uLight.bottom_color",
                            UNIFORM_VEC4, 1, bottom, 0);
      UniformBlockUpdate("uHemiAmbientLightData", "uHemiAmbientLightData", nullptr, 0);
      ViewQuad(v);
    }
  }
  DeferredSpotLightsGeo(v, 1);
  if (RenderGetConfig()->deferredValue) {
    DeferredSpotLightsGeo(v, 0);
    DeferredPointLightsGeo(v, 0);
  } else {
    DeferredSpotLights(v, 0);
    DeferredPointLights(v, 0);
  }
  DeferredDirLights(v);
  DeferredDirShadowLights(v);
  if (RenderGetConfig()->deferredValue) {
    DeferredPointLightsGeo(v, 1);
  } else {
    DeferredPointLights(v, 1);
  }
  DeferredShadowPasses(v);
  DeferredSSAO(v, target);
}

void DeferredDirLights(RenderView* v) {
  RenderTarget* main = Created(RT_MAIN);
  if (!v || !main) return;
  DeferredDirSet set;
  if (!DeferredGatherDirLights(LightGroup(), &v->camera.viewMatrix, LightMult(), &set)) return;
  if (!UseProgram("shaderDDir")) return;
  ScreenState(BLEND_ADD);
  BindGBuffer(main);
  CommonUniforms(v);
  ShaderSetUniform("uAmbient", UNIFORM_VEC4, 1, set.ambient);
  char name[48];
  for (int i = 0; i < set.count; i++) {
    snprintf(name, sizeof name, "uLights[%d].dir", i);
    ShaderSetUniform(name, UNIFORM_VEC4, 1, set.lights[i].dir);
    snprintf(name, sizeof name, "uLights[%d].diffuse_color", i);
    ShaderSetUniform(name, UNIFORM_VEC4, 1, set.lights[i].diffuse);
    snprintf(name, sizeof name, "uLights[%d].specular_color", i);
    ShaderSetUniform(name, UNIFORM_VEC4, 1, set.lights[i].specular);
  }
  ShaderSetUniformInt("uLightCount", set.count);
  DrawTo(DeferredGetAttachments().light);
  ViewQuad(v);
}

void DeferredDirShadowLights(RenderView* v) {
  RenderTarget* main = Created(RT_MAIN);
  RenderList* group = LightGroup();
  if (!v || !main || !group) return;
  const float mult = LightMult();
  bool any = false;
  for (int i = 0; i < group->count; i++) {
    const ObjLightRes* l = DeferredItemLight(group, i);
    if (!DirShadowed(l)) continue;
    RenderShadowMaps(v, 0, l);
    RStateBindRenderTarget(main);
    if (!UseProgram("shaderDDirShad")) return;
    any = true;
    ScreenState(BLEND_ADD);
    BindGBuffer(main);
    CommonUniforms(v);
    RStateSetShadowReceive(1);
    RStateUploadShadowData();
    float dir[4] = {0, 0, 0, 0}, d[4] = {0, 0, 0, 0}, s[4] = {0, 0, 0, 0}, am[3];
    const Vec3 toLight =
        ViewDir(&v->camera.viewMatrix, Vec3{-l->direction.x, -l->direction.y, -l->direction.z});
    dir[0] = toLight.x;
    dir[1] = toLight.y;
    dir[2] = toLight.z;
    DeferredLightColours(l, mult, 0, d, s, am);
    ShaderSetUniform("uLight.dir", UNIFORM_VEC4, 1, dir);
    ShaderSetUniform("uLight.diffuse_color", UNIFORM_VEC4, 1, d);
    ShaderSetUniform("uLight.specular_color", UNIFORM_VEC4, 1, s);
    ShaderSetUniformInt("uDoShadows", RenderShadowsRendered());
    DrawTo(DeferredGetAttachments().light);
    ViewQuad(v);
  }
  if (any) DepthCompareOn(3, main->depthTexture);
}

void DeferredShadowPass(RenderView* v, const ObjLightRes* light) {
  RenderTarget* main = Created(RT_MAIN);
  if (!v || !main) return;
  if (!light) light = ShadowLightFind();
  if (!light) return;
  RenderShadowMaps(v, 0, light);
  RStateBindRenderTarget(main);
  if (!RenderShadowsRendered()) return;
  float intensity = light->shadowIntensity;
  const float groupIntensity =
      RStateLightGroupShadowIntensity(RenderGetConfig()->deferredLightGroup);
  if (groupIntensity > 0.0f) intensity = groupIntensity;
  if (!UseProgram("shaderDShadow")) return;
  ScreenState(BLEND_DEST_BY_SOURCE_ALPHA);
  RStateSetCamera(&v->lists[RL_MAIN_LIST].camera, 1);
  RStateSetOrtho2D(0, 0, 1, 1);
  CommonUniforms(v);
  ShaderSetUniformFloat("uShadIntensity", intensity);
  RStateSetShadowReceive(1);
  RStateUploadShadowData();
  const DeferredAttachments a = DeferredGetAttachments();
  BindTex(0, main->textures[a.normal], GL_NEAREST, false);
  BindTex(1, main->depthTexture, GL_NEAREST, true);
  DrawTo(a.light);
  ViewQuad(v);
  DepthCompareOn(1, main->depthTexture);
}

void DeferredShadowPasses(RenderView* v) {
  RenderList* group = LightGroup();
  for (int i = 0; group && i < group->count; i++) {
    const ObjLightRes* l = DeferredItemLight(group, i);
    if (DirShadowPass(l)) DeferredShadowPass(v, l);
  }
  DeferredShadowPass(v, nullptr);
}

namespace {

struct BatchCtx {
  RenderView* view;
  int kind;
  bool negative;
};

void DrawBatch(const DeferredBatch* b, int first, void* p) {
  const BatchCtx* ctx = static_cast<const BatchCtx*>(p);
  RenderTarget* main = Created(RT_MAIN);
  const bool point = ctx->kind == LIGHT_POINT;
  if (first) {
    if (!UseProgram(point ? "shaderDPoint" : "shaderDSpot")) return;
    ScreenState(ctx->negative ? BLEND_SUBTRACT : BLEND_ADD);
    BindGBuffer(main);
    CommonUniforms(ctx->view);
    DrawTo(DeferredGetAttachments().light);
  }
  const char* block = point ? "uPointLightData" : "uSpotLightData";
  BindBlock(block, 7);
  const float mult = LightMult();
  const Mat4* view = &ctx->view->camera.viewMatrix;
  char name[48];
  auto Set = [&](int i, const char* member, const float* v4) {
    snprintf(name, sizeof name, "uLights[%d].%s", i, member);
    UniformBlockSetMember(block, block, name, UNIFORM_VEC4, 1, v4, 0);
  };
  for (int i = 0; i < b->count; i++) {
    const ObjLightRes* l = b->lights[i];
    float d[4], s[4], am[4], pos[4], dir[4];
    DeferredLightColours(l, mult, ctx->negative ? 1 : 0, d, s, am);
    const Vec3 p = ViewPoint(view, l->position);
    pos[0] = p.x;
    pos[1] = p.y;
    pos[2] = p.z;
    pos[3] = point ? l->pointRadius : l->spotRadius;
    Set(i, "pos", pos);
    if (!point) {
      const Vec3 dv = ViewDir(view, l->direction);
      dir[0] = dv.x;
      dir[1] = dv.y;
      dir[2] = dv.z;
      dir[3] = cosf(l->spotConeAngle * 0.5f * 3.14159265f / 180.0f);
      Set(i, "dir", dir);
    }
    d[3] = point ? 0.0f : l->attConstant;
    s[3] = point ? l->pointFalloff : l->spotFalloff;
    am[3] = 0.0f;
    Set(i, "diffuse_color", d);
    Set(i, "specular_color", s);
    Set(i, "ambient_color", am);
  }
  int count = b->count;
  UniformBlockSetMember(block, block, "uLightCount", UNIFORM_INT, 1, &count, 0);
  if (point) {
    UniformBlockSetMember(block, block, "uMinMaxProjZ", UNIFORM_VEC2, 1, b->depth, 0);
  }
  UniformBlockUpdate(block, block, nullptr, 0);
  ShaderSetUniformInt("uCel_steps", CelSteps());
  const float x = b->rect[0], y = b->rect[1], w = b->rect[2] - x, h = b->rect[3] - y;
  float sx, sy;
  Scales(ctx->view, &sx, &sy);
  RenderDrawScreenQuad(x, y, 0, w, h, x * sx, y * sy, w * sx, h * sy);
}

}  // namespace

void DeferredPointBatch(int first, int negative, RenderView* v, const DeferredBatch* batch) {
  if (!v || !batch || !Created(RT_MAIN)) return;
  BatchCtx ctx{v, LIGHT_POINT, negative != 0};
  DrawBatch(batch, first, &ctx);
}

void DeferredSpotBatch(int first, RenderView* v, const DeferredBatch* batch) {
  if (!v || !batch || !Created(RT_MAIN)) return;
  BatchCtx ctx{v, LIGHT_SPOT, false};
  DrawBatch(batch, first, &ctx);
}

void DeferredPointLights(RenderView* v, int negative) {
  RenderTarget* main = Created(RT_MAIN);
  if (!v || !main) return;
  BatchCtx ctx{v, LIGHT_POINT, negative != 0};
  if (DeferredTileBatches(LightGroup(), LIGHT_POINT, negative ? 1 : 0, DrawBatch, &ctx) > 0)
    DepthCompareOn(3, main->depthTexture);
}

void DeferredSpotLights(RenderView* v, int all) {
  RenderTarget* main = Created(RT_MAIN);
  if (!v || !main) return;
  BatchCtx ctx{v, LIGHT_SPOT, false};
  if (DeferredTileBatches(LightGroup(), LIGHT_SPOT, all ? 1 : 0, DrawBatch, &ctx) > 0)
    DepthCompareOn(3, main->depthTexture);
}

// ---- Proxy-geometry lights -----------------------------------------------------------------------

namespace {

// Draws triangles of model-space points (x, y, z per vertex).
void DrawTriangles(const float* points, int vertices) {
  RStateUploadMatrices();  // the proxy's model matrix and the camera
  gGL->BindBuffer(GL_ARRAY_BUFFER, 0);
  RStateSetAttribArrays(0x1u);
  gGL->VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, points);
  gGL->DrawArrays(GL_TRIANGLES, 0, vertices);
}

// A sphere of 8 slices and 8 stacks around the origin, its radius enlarged so that its flat faces
// still enclose the sphere of the given radius.
void DrawSphere(float radius) {
  enum { SLICES = 8, STACKS = 8 };
  const float pi = 3.14159265f;
  const float r = radius / (cosf(pi / SLICES) * cosf(pi / (2 * STACKS)));
  float pts[SLICES * STACKS * 6 * 3];
  int n = 0;
  auto P = [&](int slice, int stack, float* out) {
    const float a = 2.0f * pi * slice / SLICES, b = pi * stack / STACKS - pi / 2;
    out[0] = r * cosf(b) * cosf(a);
    out[1] = r * sinf(b);
    out[2] = r * cosf(b) * sinf(a);
  };
  for (int st = 0; st < STACKS; st++) {
    for (int sl = 0; sl < SLICES; sl++) {
      float q[4][3];
      P(sl, st, q[0]);
      P(sl + 1, st, q[1]);
      P(sl + 1, st + 1, q[2]);
      P(sl, st + 1, q[3]);
      const int order[6] = {0, 2, 1, 0, 3, 2};
      for (int k : order) {
        memcpy(&pts[n * 3], q[k], sizeof q[k]);
        n++;
      }
    }
  }
  DrawTriangles(pts, n);
}

// A cone from the origin along -z (the light's forward) of the given length and half angle, with
// a flat cap.
void DrawCone(float length, float halfAngle) {
  enum { SIDES = 12 };
  const float pi = 3.14159265f;
  const float r = length * tanf(halfAngle) / cosf(pi / SIDES);
  float pts[SIDES * 6 * 3];
  int n = 0;
  auto Put = [&](float x, float y, float z) {
    pts[n * 3] = x;
    pts[n * 3 + 1] = y;
    pts[n * 3 + 2] = z;
    n++;
  };
  for (int i = 0; i < SIDES; i++) {
    const float a0 = 2.0f * pi * i / SIDES, a1 = 2.0f * pi * (i + 1) / SIDES;
    Put(0, 0, 0);
    Put(r * cosf(a1), r * sinf(a1), -length);
    Put(r * cosf(a0), r * sinf(a0), -length);
    Put(0, 0, -length);
    Put(r * cosf(a0), r * sinf(a0), -length);
    Put(r * cosf(a1), r * sinf(a1), -length);
  }
  DrawTriangles(pts, n);
}

// Faces and depth test for a proxy the camera may be inside.
void ProxyFaces(bool inside) {
  if (inside) {
    RStateSetCullMode(2);
    RStateSetDepthTest(1, GL_GEQUAL);
  } else {
    RStateSetCullMode(1);
    RStateSetDepthTest(1, GL_LEQUAL);
  }
}

void GeoState(RenderView* v, RenderTarget* main, bool negative) {
  RStateSetDepthMask(0);
  RStateSetColor(1, 1, 1, 1);
  RStateSetCamera(&v->lists[RL_MAIN_LIST].camera, 0);
  RStateSetBlend(negative ? BLEND_SUBTRACT : BLEND_ADD);
  BindGBuffer(main);
  CommonUniforms(v);
  DrawTo(DeferredGetAttachments().light);
}

void GeoEnd() {
  RStateSetCullMode(1);
  RStateSetDepthTest(1, GL_LEQUAL);
  Mat4 id;
  Mat4Scale(&id, 1, 1, 1);
  RStateSetModelMatrix(&id);
}

}  // namespace

void DeferredPointLightsGeo(RenderView* v, int negative) {
  RenderTarget* main = Created(RT_MAIN);
  RenderList* group = LightGroup();
  if (!v || !main || !group) return;
  const float mult = LightMult();
  const Mat4* view = &v->camera.viewMatrix;
  bool started = false;
  for (int i = 0; i < group->count; i++) {
    const ObjLightRes* l = DeferredItemLight(group, i);
    if (!l || l->kind != LIGHT_POINT || (DeferredLightNegative(l) != 0) != (negative != 0))
      continue;
    if (!started) {
      if (!UseProgram("shaderDPointGeo")) return;
      GeoState(v, main, negative != 0);
      started = true;
    }
    float d[4], s[4], am[4], pos[4];
    DeferredLightColours(l, mult, negative, d, s, am);
    const Vec3 p = ViewPoint(view, l->position);
    pos[0] = p.x;
    pos[1] = p.y;
    pos[2] = p.z;
    pos[3] = l->pointRadius;
    d[3] = 0.0f;
    s[3] = l->pointFalloff;
    am[3] = 0.0f;
    const char* block = "uPointLightDataGeo";
    BindBlock(block, 7);
    UniformBlockSetMember(block, block, "uLight.pos", UNIFORM_VEC4, 1, pos, 0);
    UniformBlockSetMember(block, block, "uLight.diffuse_color", UNIFORM_VEC4, 1, d, 0);
    UniformBlockSetMember(block, block, "uLight.specular_color", UNIFORM_VEC4, 1, s, 0);
    UniformBlockSetMember(block, block, "uLight.ambient_color", UNIFORM_VEC4, 1, am, 0);
    UniformBlockUpdate(block, block, nullptr, 0);
    const float proxy = l->pointBound > l->pointRadius ? l->pointBound : l->pointRadius;
    ProxyFaces(DeferredProxyInside(&p, v->camera.nearZ, proxy * 1.1f) != 0);
    Mat4 m;
    Mat4Translate(&m, l->position.x, l->position.y, l->position.z);
    RStateSetModelMatrix(&m);
    DrawSphere(proxy);
  }
  if (started) GeoEnd();
}

void DeferredSpotLightsGeo(RenderView* v, int secondPass) {
  RenderTarget* main = Created(RT_MAIN);
  RenderList* group = LightGroup();
  if (!v || !main || !group) return;
  const float mult = LightMult();
  const Mat4* view = &v->camera.viewMatrix;
  bool started = false;
  for (int i = 0; i < group->count; i++) {
    const ObjLightRes* l = DeferredItemLight(group, i);
    if (!l || l->kind != LIGHT_SPOT) continue;
    const bool special = (l->flags & LIGHT_FLAG_SHADOWED) || l->projTexture != 0;
    if (special != (secondPass != 0)) continue;
    const bool shadowed = (l->flags & LIGHT_FLAG_SHADOWED) != 0;
    Mat4 shadow;
    Mat4Scale(&shadow, 1, 1, 1);
    if (shadowed) {
      RenderSpotShadowMap(v, l);
      RStateBindRenderTarget(main);
      started = false;  // the map's pass changed the state
    }
    if (!started) {
      if (!UseProgram("shaderDSpotGeo")) return;
      GeoState(v, main, false);
      started = true;
    }
    // The light's view-projection, biased to 0..1, from the camera's view space.
    Camera lightCam;
    memset(&lightCam, 0, sizeof lightCam);
    CamFromSpotLight(l, &lightCam);
    RStateSetCamera(&v->lists[RL_MAIN_LIST].camera, 0);
    Mat4 bias, t, vp, invView;
    memset(&bias, 0, sizeof bias);
    bias.m[0] = bias.m[5] = bias.m[10] = 0.5f;
    bias.m[12] = bias.m[13] = bias.m[14] = 0.5f;
    bias.m[15] = 1.0f;
    Mat4Mul(&vp, &lightCam.projection, &lightCam.viewMatrix);
    Mat4Mul(&t, &bias, &vp);
    if (Mat4Invert(&invView, view)) Mat4Mul(&shadow, &t, &invView);
    float d[4], s[4], am[4], pos[4], dir[4];
    DeferredLightColours(l, mult, 0, d, s, am);
    const Vec3 p = ViewPoint(view, l->position);
    const Vec3 dv = ViewDir(view, l->direction);
    pos[0] = p.x;
    pos[1] = p.y;
    pos[2] = p.z;
    pos[3] = l->spotRadius;
    dir[0] = dv.x;
    dir[1] = dv.y;
    dir[2] = dv.z;
    dir[3] = cosf(l->spotConeAngle * 0.5f * 3.14159265f / 180.0f);
    d[3] = l->attConstant;
    s[3] = l->spotFalloff;
    am[3] = l->attLinear;
    const char* block = "uSpotLightDataGeo";
    BindBlock(block, 7);
    UniformBlockSetMember(block, block, "uLight.pos", UNIFORM_VEC4, 1, pos, 0);
    UniformBlockSetMember(block, block, "uLight.dir", UNIFORM_VEC4, 1, dir, 0);
    UniformBlockSetMember(block, block, "uLight.diffuse_color", UNIFORM_VEC4, 1, d, 0);
    UniformBlockSetMember(block, block, "uLight.specular_color", UNIFORM_VEC4, 1, s, 0);
    UniformBlockSetMember(block, block, "uLight.ambient_color", UNIFORM_VEC4, 1, am, 0);
    UniformBlockSetMember(block, block, "uLight.uShadMatrix", UNIFORM_MAT4, 1, &shadow, 0);
    const int doShadows = shadowed ? 1 : 0;
    UniformBlockSetMember(block, block, "uLight.uDoShadows", UNIFORM_INT, 1, &doShadows, 0);
    UniformBlockUpdate(block, block, nullptr, 0);
    const float scale = shadowed && l->spotShadowParam > 0.0f ? 1.0f / l->spotShadowParam : 1.0f;
    const float uScale[2] = {scale, scale};
    ShaderSetUniform("uScale", UNIFORM_VEC2, 1, uScale);
    ShaderSetUniformMat4("uInvProjectionMatrix", v->camera.invProjection.m);
    BindTex(4, l->projTexture ? l->projTexture : RenderDefaultTexture(0), GL_LINEAR, false);
    ProxyFaces(DeferredProxyInside(&p, v->camera.nearZ, l->spotRadius * 1.1f) != 0);
    Mat4 m;
    memset(&m, 0, sizeof m);
    const Mat34& w = l->matrix;
    for (int c = 0; c < 3; c++)
      for (int r = 0; r < 3; r++) m.m[c * 4 + r] = w.rot.m[c * 3 + r];
    m.m[12] = l->position.x;
    m.m[13] = l->position.y;
    m.m[14] = l->position.z;
    m.m[15] = 1.0f;
    RStateSetModelMatrix(&m);
    DrawCone(l->spotRadius, l->spotConeAngle * 0.5f * 3.14159265f / 180.0f);
  }
  if (started) GeoEnd();
}

void DeferredAmbientClear(RenderView* v) {
  RenderList* group = LightGroup();
  float sum[4] = {0, 0, 0, 0};
  int n = 0;
  for (int i = 0; group && i < group->count; i++) {
    const ObjLightRes* l = DeferredItemLight(group, i);
    if (!l || l->kind != LIGHT_AMBIENT) continue;
    for (int c = 0; c < 3; c++) sum[c] += l->diffuse[c] * LightMult();
    n++;
  }
  if (!v || n == 0) return;
  DrawTo(DeferredGetAttachments().light);
  ClearColourTo(sum);
}

// ---- Screen-space passes -------------------------------------------------------------------------

static void DepthConsts(const Camera* cam) {
  const float n = cam->nearZ, f = cam->farZ;
  const float c1 = f != n ? n * f / (f - n) : 0.0f;
  const float c2 = f != n ? (f + n) / (f - n) / 2.0f + 0.5f : 0.0f;
  ShaderSetUniformFloat("uDepthConvConst1", -c1);
  ShaderSetUniformFloat("uDepthConvConst2", c2);
}

void DeferredSSAO(RenderView* v, RenderTarget* target) {
  RenderTarget* ssao = Created(RT_SSAO);
  RenderTarget* main = Created(RT_MAIN);
  if (!ssao || !main) return;
  float sx, sy;
  Scales(v, &sx, &sy);
  RStateBindRenderTarget(ssao);
  RStateDrawToAttachments(1);
  if (gDef.ssaoDrawn) {
    const float white[4] = {1, 1, 1, 0};
    ClearColourTo(white);
    gDef.ssaoDrawn = false;
  }
  RenderPostServices* svc = RenderPostGetServices();
  const RenderSSAOParams* p = svc->ssaoActive ? svc->ssaoActive() : nullptr;
  if (!v || !p || !p->enabled || !(p->intensity < 1.0f) ||
      !(p->pass[0].enabled || p->pass[1].enabled) || !UseProgram("shaderD_SSAO")) {
    RStateBindRenderTarget(target);
    return;
  }
  gDef.ssaoDrawn = true;
  ScreenState(BLEND_OFF);
  RStateSetTextureMatrix(0, nullptr);
  ShaderSetUniformMat4("uProjectionMatrix", v->camera.projection.m);
  CommonUniforms(v);
  const DeferredAttachments a = DeferredGetAttachments();
  BindTex(0, main->textures[a.normal], GL_LINEAR, false);
  BindTex(1, main->depthTexture, GL_NEAREST, true);
  DepthConsts(&v->camera);
  DrawTo(0);
  BindBlock("uSSAO_Data", 9);
  const int W = TargetSize(ssao, true), H = TargetSize(ssao, false);
  const char* B = "uSSAO_Data";
  for (int k = 0; k < 2; k++) {
    const RenderSSAOPass& pass = p->pass[k];
    if (!pass.enabled || pass.samples <= 0) continue;
    int samples = pass.samples;
    if (samples > kSSAOOffsets) {
      if (gDef.ssaoSamplesLogged != samples) {
        GameLog("DeferredSSAO(): %d samples asked, the occlusion block holds %d\n", samples,
                kSSAOOffsets);
        gDef.ssaoSamplesLogged = samples;
      }
      samples = kSSAOOffsets;
    }
    BlurSetOffsets(samples, samples, 1, 1, 1);
    float kernel[kSSAOOffsets * 2] = {};
    if (svc->ssaoKernel) svc->ssaoKernel(samples, kernel);
    const float noise = static_cast<float>(W) * pass.noiseScale * p->resolutionScale;
    const float pixel[2] = {1.0f / (sx * W), 1.0f / (sy * H)};
    UniformBlockSetMember(B, B, "uRadius", UNIFORM_FLOAT, 1, &pass.radius, 0);
    UniformBlockSetMember(B, B, "uThreshold_Full", UNIFORM_FLOAT, 1, &pass.thresholdFull, 0);
    UniformBlockSetMember(B, B, "uOcclusionPower", UNIFORM_FLOAT, 1, &pass.occlusionPower, 0);
    UniformBlockSetMember(B, B, "uSSAOpower", UNIFORM_FLOAT, 1, &pass.ssaoPower, 0);
    UniformBlockSetMember(B, B, "uNoiseScale", UNIFORM_FLOAT, 1, &noise, 0);
    UniformBlockSetMember(B, B, "uPixelSize", UNIFORM_VEC2, 1, pixel, 0);
    UniformBlockSetMember(B, B, "uOffsets", UNIFORM_VEC2, samples, kernel, 0);
    UniformBlockSetMember(B, B, "uCount", UNIFORM_INT, 1, &samples, 0);
    UniformBlockUpdate(B, B, nullptr, 0);
    RStateSetBlend(k == 1 ? BLEND_MIN : BLEND_OFF);
    const float r = p->resolutionScale;
    RenderDrawScreenQuad(0, 0, 0, r * sx, r * sy, 0, 0, sx, sy);
  }
  RStateSetBlend(BLEND_OFF);
  if (p->blurEnabled && p->blurKernel > 1) {
    const bool depthAware = p->blurDepthAware != 0;
    if (UseProgram(depthAware ? "shaderD_SSAOblur" : "shader103")) {
      const float Wf = W * sx, Hf = H * sy, r = p->blurScale / p->resolutionScale;
      if (depthAware) ShaderSetUniformFloat("uSSAOScale", p->resolutionScale);
      RStateSetOrtho2D(0, 0, 1, 1);
      DepthConsts(&v->camera);
      ShaderSetUniformFloat("uDepthThreshold", p->depthThreshold);
      DrawTo(1);
      BindTex(0, ssao->textures[0], GL_LINEAR, false);
      BindTex(1, main->depthTexture, GL_NEAREST, true);
      BlurSetGaussianKernel(p->blurKernel, 1, p->blurStd, 1);
      BlurSetOffsets(p->blurKernel, 1, static_cast<int>(Wf * r), static_cast<int>(Hf * r),
                     static_cast<int>(p->blurOffsetDiv));
      if (depthAware) {
        RenderDrawScreenQuad(0, 0, 0, p->blurScale, p->blurScale, 0, 0, 1, 1);
      } else {
        RenderDrawScreenQuad(0, 0, 0, p->blurScale * sx, p->blurScale * sy, 0, 0,
                             p->resolutionScale * sx, p->resolutionScale * sy);
      }
      DrawTo(0);
      BindTex(0, ssao->textures[1], GL_LINEAR, false);
      ShaderSetUniformFloat("uSSAOScale", p->blurScale);
      BlurSetGaussianKernel(1, p->blurKernel, p->blurStd, 1);
      BlurSetOffsets(1, p->blurKernel, static_cast<int>(Wf), static_cast<int>(Hf),
                     static_cast<int>(p->blurOffsetDiv));
      if (depthAware) {
        RenderDrawScreenQuad(0, 0, 0, p->blurScale, p->blurScale, 0, 0, 1, 1);
      } else {
        RenderDrawScreenQuad(0, 0, 0, p->blurScale * sx, p->blurScale * sy, 0, 0, p->blurScale * sx,
                             p->blurScale * sy);
      }
    }
  }
  RStateBindRenderTarget(target);
  RStateBindTexture(1, GL_TEXTURE1, main->depthTexture);
  RStateActiveTexture(GL_TEXTURE1);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  RStateActiveTexture(GL_TEXTURE0);
}

void DeferredSSR(RenderView* v) {
  RenderTarget* ssr = Created(RT_SSR);
  RenderTarget* main = Created(RT_MAIN);
  if (!v || !ssr || !main) return;
  float sx, sy;
  Scales(v, &sx, &sy);
  const int W = static_cast<int>(sx * TargetSize(ssr, true));
  const int H = static_cast<int>(sy * TargetSize(ssr, false));
  RStateBindRenderTarget(ssr);
  RStateDrawToAttachments(1);
  if (gDef.ssrDrawn) {
    const float black[4] = {0, 0, 0, 0};
    ClearColourTo(black);
  }
  gDef.ssrDrawn = true;
  const float* post = RenderPostValues();
  const DeferredAttachments a = DeferredGetAttachments();
  auto Trace = [&](float accuracy, int out, bool refine) {
    if (!UseProgram("shaderD_SSR")) return;
    ScreenState(BLEND_OFF);
    RStateSetTextureMatrix(0, nullptr);
    ShaderSetUniformMat4("uProjectionMatrix", v->camera.projection.m);
    CommonUniforms(v);
    ShaderSetUniformFloat("uThreshhold", post[POST_SSR_THRESHOLD]);
    ShaderSetUniformFloat("uRayStep", post[POST_SSR_RAYSTEP]);
    ShaderSetUniformFloat("uMaxSteps", post[POST_SSR_STEPS]);
    ShaderSetUniformFloat("uPreSteps", post[POST_SSR_PRESTEPS]);
    ShaderSetUniformFloat("uMinimumSteps", post[POST_SSR_MINSTEPS]);
    BindTex(0, main->textures[a.normal], GL_LINEAR, false);
    BindTex(1, main->depthTexture, GL_LINEAR, true);
    BindTex(2, main->textures[refine ? a.light : a.albedo], GL_NEAREST, false);
    BindTex(3, main->textures[a.light], GL_NEAREST, false);
    if (refine) BindTex(4, ssr->textures[1], GL_LINEAR, false);
    ShaderSetUniformFloat("uAccuracy", accuracy);
    DrawTo(out);
    // The viewport is narrowed to the view's part of the target already: the quad covers all of
    // it (a quad of the scales' size would trace only a part of a stereo or half pass's half).
    gGL->Viewport(0, 0, W, H);
    ViewQuad(v);
  };
  auto Blur = [&](int taps, float sigma, float scale) {
    if (!UseProgram("shader103b")) return;
    RStateSetBlend(BLEND_OFF);
    RStateSetOrtho2D(0, 0, 1, 1);
    DrawTo(taps == 10 ? 0 : 1);
    BindTex(0, ssr->textures[taps == 10 ? 1 : 0], GL_LINEAR, false);
    BlurSetOffsets(taps, 1, W, H, 0);
    BlurSetGaussianKernel(taps, 1, sigma, scale);
    RenderDrawScreenQuad(0, 0, 0, 1, 1, 0, 0, sx, sy);
    DrawTo(taps == 10 ? 1 : 0);
    BindTex(0, ssr->textures[taps == 10 ? 0 : 1], GL_LINEAR, false);
    BlurSetOffsets(1, taps, W, H, 0);
    BlurSetGaussianKernel(1, taps, sigma, scale);
    RenderDrawScreenQuad(0, 0, 0, 1, 1, 0, 0, sx, sy);
  };
  Trace(2.0f, 1, false);
  Blur(10, 10.0f, 30.0f);
  Trace(1.0f, 0, true);
  Blur(4, 2.0f, 1.0f);
  RStateBindRenderTarget(main);
  RStateBindTexture(1, GL_TEXTURE1, main->depthTexture);
  RStateActiveTexture(GL_TEXTURE1);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  RStateActiveTexture(GL_TEXTURE0);
}

void DeferredClearBackground(RenderTarget* main, uint32_t clearBits) {
  if (!main || main->count <= 0) return;
  const DeferredAttachments a = DeferredGetAttachments();
  // The merge leaves the bloom output black where it shows the background (and discards every
  // pixel when the view keeps its colour).
  const int bloomOut = RenderGetConfig()->bloomOut;
  const bool bloomBlack =
      (clearBits & RENDER_CLEAR_COLOUR) && bloomOut > 0 && bloomOut < main->count;
  int outs[RENDER_TARGET_MAX_COLOURS];
  int n = 0;
  for (int i = 0; i < main->count && i < RENDER_TARGET_MAX_COLOURS; i++) {
    if (i != a.normal && i != a.light && !(bloomBlack && i == bloomOut)) outs[n++] = i;
  }
  RStateDrawToOutputs(n, outs);
  RenderClear(static_cast<int>(clearBits));
  gGL->ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (bloomBlack) {
    const float black[4] = {0, 0, 0, 0};
    DrawTo(bloomOut);
    ClearColourTo(black);
    DrawTo(0);
    RenderPostSourcesCleared(POST_SOURCE_BLOOM);
  }
}

void DeferredMerge(RenderTarget* target, RenderView* v) {
  if (!target || !UseProgram("shaderDMerge")) return;
  RStateBindRenderTarget(target);
  RStateSetColor(1, 1, 1, 1);
  RStateSetFog(1);
  const RenderConfig* cfg = RenderGetConfig();
  // The scene colour, and the bloom output when there is one (else the second output is the
  // G-buffer's).
  const int outs[2] = {0, cfg->bloomOut};
  const bool bloomOut = cfg->bloomOut > 0 && cfg->bloomOut < target->count;
  RStateDrawToOutputs(bloomOut ? 2 : 1, outs);
  const DeferredAttachments a = DeferredGetAttachments();
  BindTex(0, target->textures[a.light], GL_NEAREST, false);
  BindTex(1, target->depthTexture, GL_NEAREST, true);
  RenderTarget* ssao = Created(RT_SSAO);
  BindTex(3, ssao ? ssao->textures[0] : RenderDefaultTexture(0), GL_LINEAR, false);
  RenderTarget* ssr = cfg->ssr ? Created(RT_SSR) : nullptr;
  if (ssr) BindTex(4, ssr->textures[0], GL_LINEAR, false);
  ShaderSetUniformFloat("uSSREnabled", ssr ? 1.0f : 0.0f);
  if (v) DepthConsts(&v->camera);
  RenderPostServices* svc = RenderPostGetServices();
  const RenderSSAOParams* p = svc->ssaoActive ? svc->ssaoActive() : nullptr;
  ShaderSetUniformFloat("uSSAOIntensity", ssao && p ? p->intensity : 1.0f);
  float scale = 1.0f;
  if (p) scale = p->blurEnabled && p->blurKernel > 1 ? p->blurScale : p->resolutionScale;
  ShaderSetUniformFloat("uSSAOScale", scale);
  RStateSetBlend(BLEND_OFF);
  RStateSetDepthTest(0, 0);
  RStateSetDepthMask(0);
  RStateSetTextureMatrix(0, nullptr);
  RStateSetOrtho2D(0, 0, 1, 1);
  RStateSetBloom(nullptr);
  if (v) ShaderSetUniformMat4("uInvProjectionMatrix", v->camera.invProjection.m);
  // Pixels nothing was drawn to show the view's clear colour, as on the forward path.
  ShaderSetUniform("uBackground", UNIFORM_VEC4, 1, RenderClearColour());
  ShaderSetUniformFloat("uBackgroundOn", !v || (v->flags & RV_CLEAR_COLOUR) ? 1.0f : 0.0f);
  float scales[2];
  Scales(v, &scales[0], &scales[1]);
  ShaderSetUniform("uGbuffTexScale", UNIFORM_VEC2, 1, scales);
  ViewQuad(v);
  // Drawn over the whole target with the background on, the merge leaves its bloom in every
  // pixel: black where the background shows, and black everywhere when its bloom ramp passes
  // nothing of the brightest colour the light accumulation (a fixed-point output) and the
  // reflections can give. Then the bloom chain has nothing to spread.
  const bool everyPixel =
      (!v || (v->flags & RV_CLEAR_COLOUR)) && scales[0] == 1.0f && scales[1] == 1.0f;
  if (bloomOut && everyPixel && !cfg->toneMapping) {
    const ShaderUniform* u = ShaderGetUniform("uBloomParams");
    const float* p = u ? static_cast<const float*>(u->value) : nullptr;
    const float brightest = ssr ? 2.0f : 1.0f;
    if (p && (p[2] == 0.0f || p[1] == 0.0f || (p[1] > 0.0f && p[0] >= brightest))) {
      DrawTo(0);
      RenderPostSourcesCleared(POST_SOURCE_BLOOM);
    }
  }
}
