// Shadow, reflection and pre-light passes.
#include "render/lightpasses.h"

#include <math.h>
#include <string.h>

#include "objects/objlight.h"
#include "render/camera.h"
#include "render/glapi.h"
#include "render/postprocess.h"
#include "render/renderlist.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/rstatelights.h"
#include "render/rstateparams.h"
#include "render/shadowfit.h"
#include "render/uniforms.h"
#include "render/video.h"

namespace {

// Draws the depth maps of a directional light's splits or of one spot light, the water reflection
// and the pre-light targets from lists already held in the view. Each pass checks its view flag
// and that its target exists, binds and clears the target, sets the state and draws its list. The
// split pass skips its work while the light has the remembered direction. The spot pass draws into
// the first shadow map as well, so it drops that memory. The reflection pass binds the main target
// again at its end; the others leave their own target bound.
bool gRemembered;
Vec3 gRememberedDir;
// Share of the reflection target's width and height that is drawn to, above 0 and at most 1.
float gReflectionScale = 1.0f;
float gReflectionClear[3];

enum { VIEW_SHADOWS = 0x8, VIEW_REFLECT = 0x10, VIEW_PRELIGHT = 0x20 };

// Gives null both for a missing row and for a target not yet created, so callers need a single
// test before binding.
RenderTarget* Created(int row) {
  RenderTarget* t = RenderTargetGet(row);
  return t && t->created ? t : nullptr;
}

// A target field of 0 or less stands for the screen size: width 0 on a 1920 by 1080 screen gives
// 1920. If the screen size cannot be had, 1280 by 720 takes its place, so the result is always
// positive.
int Size(int field, bool width) {
  int W = 0, H = 0;
  if (VidGetScreenSize(&W, &H) != 0 || W <= 0 || H <= 0) W = 1280, H = 720;
  return field > 0 ? field : (width ? W : H);
}

// Without a colour buffer the map is depth only, so no draw buffer is selected.
void DrawBufferZeroOrNone(bool colour) {
  if (colour) {
    RStateDrawToAttachments(1);
  } else {
    RStateSetDrawBuffers(0, nullptr);
  }
}

// Polygon offset off, colour writes on, depth range 0 to 1.
void EndShadowState() {
  gGL->Disable(GL_POLYGON_OFFSET_FILL);
  gGL->ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gGL->DepthRange(0.0, 1.0);
}

// Turns colour writes off, so a pass that keeps a colour buffer must turn them on again
// afterwards. The depth mask has to be on for the depth clear too, not just for drawing.
void ShadowDrawState(const RenderConfig* cfg) {
  gGL->Enable(GL_POLYGON_OFFSET_FILL);
  gGL->PolygonOffset(cfg->polygonOffset, cfg->polygonOffset);
  gGL->ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  RStateSetDepthTest(1, 0);
  RStateSetDepthMask(1);
  gGL->DepthRange(0.0, 1.0);
}

bool AnyCaster(const RenderView* view, int splits) {
  for (int i = 0; i < splits; i++) {
    if (view->lists[RL_SHADOW0 + i].count > 0) return true;
  }
  return false;
}

}  // namespace

// Makes the next RenderShadowMaps draw again even if the light has not turned.
void RenderPassesForgetLight() { gRemembered = false; }
int RenderShadowsRendered() { return gRState.shadowMapsRendered ? 1 : 0; }

// Each value can be set alone: a scale outside the range, such as 0 or 1.5, keeps the old scale,
// and a null rgb keeps the old colour.
void RenderPassesSetReflection(float scale, const float rgb[3]) {
  if (scale > 0.0f && scale <= 1.0f) gReflectionScale = scale;
  if (rgb) memcpy(gReflectionClear, rgb, sizeof gReflectionClear);
}
float RenderPassesReflectionScale() { return gReflectionScale; }
void RenderPassesReset() {
  gReflectionScale = 1.0f;
  memset(gReflectionClear, 0, sizeof gReflectionClear);
  gRemembered = false;
}

// Without a light given it looks for one; if there is none, receivers are switched to unshadowed.
// The early returns come before any drawing state is changed, so they do not need EndShadowState.
void RenderShadowMaps(RenderView* view, uint32_t passFlags, const ObjLightRes* light) {
  (void)passFlags;
  if (!view) return;
  if (!light) light = ShadowLightFind();
  if (!light) {
    gRState.shadowMapsRendered = false;
    RStateSetShadowReceive(0);
    return;
  }
  const RenderConfig* cfg = RenderGetConfig();
  if (view->flags & VIEW_SHADOWS) {
    // The direction is compared byte for byte. On a match the maps stay as they were drawn, even
    // if casters have moved since; RenderPassesForgetLight forces a redraw.
    if (gRemembered && memcmp(&gRememberedDir, &light->direction, sizeof gRememberedDir) == 0)
      return;
    int splits = cfg->shadowSplits;
    // Keeps the split count from 1 to SHADOW_MAX_SPLITS, as it is used to index the shadow lists
    // and the atlas rectangles.
    if (splits < 1) splits = 1;
    if (splits > SHADOW_MAX_SPLITS) splits = SHADOW_MAX_SPLITS;
    // Without a caster the maps would hold only their clear, which shadows nothing: they are
    // neither cleared nor sampled, and the receivers draw unshadowed.
    if (!AnyCaster(view, splits)) {
      gRState.shadowMapsRendered = false;
      RStateSetShadowReceive(0);
      return;
    }
    if (!gRemembered) {
      gRemembered = true;
      gRememberedDir = light->direction;
    }
    // A negative range on the light means the configured one; 0 is taken as given.
    const float range = light->shadowRange < 0.0f ? cfg->spotShadowRange : light->shadowRange;
    ShadowSplitsFit(view, light->shadowSplit, range);
    const bool atlas = cfg->shadowMode == 1;
    const bool colour = cfg->shadowColourBuffer != 0;
    RenderTarget* map0 = Created(RT_SHADMAP0);
    // In atlas mode the splits share one target, and glClear ignores the viewport. It is therefore
    // cleared once here; a clear inside the loop would wipe the splits already drawn.
    if (atlas && map0) {
      RStateBindRenderTarget(map0);
      RStateSetDepthMask(1);
      RenderClear(RENDER_CLEAR_DEPTH);
      if (colour) {
        RStateDrawToAttachments(1);
        gGL->ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        RenderClear(RENDER_CLEAR_COLOUR | RENDER_CLEAR_DEPTH);
      }
    }
    for (int i = 0; i < splits; i++) {
      RenderTarget* map = Created(RT_SHADMAP0 + (atlas ? 0 : i));
      if (!map) continue;
      RStateBindRenderTarget(map);
      if (atlas) {
        // The rectangle holds x, y, width and height as fractions of the target: 0.5, 0, 0.5, 0.5
        // on a 2048 square map gives a viewport at 1024, 0 of 1024 by 1024.
        const float* r = cfg->atlas[i];
        const int w = Size(map->width, true), h = Size(map->height, false);
        gGL->Viewport(static_cast<GLint>(r[0] * w), static_cast<GLint>(r[1] * h),
                      static_cast<GLsizei>(r[2] * w), static_cast<GLsizei>(r[3] * h));
      }
      DrawBufferZeroOrNone(colour);
      ShadowDrawState(cfg);
      if (!atlas) {
        RenderClear(RENDER_CLEAR_DEPTH);
        if (colour) {
          // glClear obeys the colour mask, which ShadowDrawState has just turned off, so it is
          // opened before the colour is cleared.
          gGL->ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
          RenderClear(RENDER_CLEAR_COLOUR | RENDER_CLEAR_DEPTH);
        }
      } else if (colour) {
        gGL->ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      }
      // Split method 1, the stable fit: the sphere around the slice, turning with the world.
      if (cfg->splitMethod == 1) {
        ShadowSplitFitSphere(i, view, light);
      } else {
        ShadowSplitFitBox(i, view, light);
      }
      float y = 0.0f, z = 0.0f;
      ShadowSplitValues(i, &y, &z);
      RStateSetShadowParams(y, z);
      RenderList* list = &view->lists[RL_SHADOW0 + i];
      RenderListSort(list);
      RenderListDraw(list, 3);
    }
    gRState.shadowMapsRendered = true;
  }
  EndShadowState();
}

// Uses the first shadow map alone and draws into the part of it given by the light's
// spotShadowParam. Without a light or the shadow flag it just restores the drawing state.
void RenderSpotShadowMap(RenderView* view, const ObjLightRes* light) {
  if (!view) return;
  if (!light || !(view->flags & VIEW_SHADOWS)) {
    EndShadowState();
    return;
  }
  const RenderConfig* cfg = RenderGetConfig();
  const bool atlas = cfg->shadowMode == 1;
  const bool colour = cfg->shadowColourBuffer != 0;
  RenderTarget* map = Created(RT_SHADMAP0);
  if (!map) return;
  // The map about to be overwritten may hold a split of the directional light, so RenderShadowMaps
  // must not take it for current.
  gRemembered = false;
  const float f = light->spotShadowParam;
  RStateBindRenderTarget(map);
  if (atlas) {
    RStateSetDepthMask(1);
    RenderClear(RENDER_CLEAR_DEPTH);
    if (colour) {
      RStateDrawToAttachments(1);
      gGL->ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      RenderClear(RENDER_CLEAR_COLOUR | RENDER_CLEAR_DEPTH);
    }
  }
  const int w = Size(map->width, true), h = Size(map->height, false);
  gGL->Viewport(0, 0, static_cast<GLsizei>(f * w), static_cast<GLsizei>(f * h));
  DrawBufferZeroOrNone(colour);
  RStateSetCullMode(1);
  RStateSetDepthTest(1, GL_LEQUAL);
  ShadowDrawState(cfg);
  if (!atlas) {
    RenderClear(RENDER_CLEAR_DEPTH);
    if (colour) {
      gGL->ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      RenderClear(RENDER_CLEAR_COLOUR | RENDER_CLEAR_DEPTH);
    }
  }
  RenderList* list = &view->lists[RL_SHADOW0];
  // Set before the matrix is built, because the same camera serves the matrix and the drawing of
  // the list.
  CamFromSpotLight(light, &list->camera);
  // Scale(f, f, 1) x bias x P x V x W of the view camera.
  Mat4 m, t;
  memset(&m, 0, sizeof m);
  // Maps clip space to the part of the map in use. With f 0.5, x runs from -1 to 1 and becomes 0
  // to 0.5, matching the viewport of f times the size; depth becomes 0 to 1 whatever f is.
  m.m[0] = m.m[5] = f * 0.5f;
  m.m[10] = 0.5f;
  m.m[12] = m.m[13] = f * 0.5f;
  m.m[14] = 0.5f;
  m.m[15] = 1.0f;
  Mat4Mul(&t, &m, &list->camera.projection);
  Mat4Mul(&m, &t, &list->camera.viewMatrix);
  Mat4 world;
  memset(&world, 0, sizeof world);
  // The view camera's world transform comes first in the chain, so the finished matrix takes
  // positions in view space, not world space.
  const Mat34& W = view->camera.world;
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++) world.m[c * 4 + r] = W.rot.m[c * 3 + r];
  world.m[12] = W.pos.x, world.m[13] = W.pos.y, world.m[14] = W.pos.z, world.m[15] = 1.0f;
  Mat4Mul(&t, &m, &world);
  UniformBlockSetMember("uSpotLightDataGeo", "uSpotLightDataGeo", "uLight.uShadMatrix",
                        UNIFORM_MAT4, 1, &t, 1);
  RStateBindTexture(5, GL_TEXTURE5, map->depthTexture);
  // TexParameteri changes the texture bound to the active unit, so unit 5 is selected first and
  // unit 0 again afterwards.
  RStateActiveTexture(GL_TEXTURE5);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  RStateActiveTexture(GL_TEXTURE0);
  RStateMatrixMode(GL_MODELVIEW);
  gRState.camera = &list->camera;
  RenderListCull(list);
  RenderListSort(list);
  RenderListDraw(list, 3);
  EndShadowState();
}

// Needs the reflect flag, a non-empty list and a water plane service that returns 0; otherwise
// nothing is drawn. The list is culled and sorted after its camera is set from the plane, since
// the cull depends on that camera.
void RenderReflectionMap(RenderView* view, uint32_t passFlags) {
  (void)passFlags;
  if (!view || !(view->flags & VIEW_REFLECT)) return;
  RenderList* list = &view->lists[RL_REFLECTION];
  if (list->count <= 0) return;
  RenderPostServices* post = RenderPostGetServices();
  Vec3 point, angles;
  if (!post->waterPlane || post->waterPlane(&point, &angles) != 0) return;
  CamSetReflection(&list->camera, &point, &angles);
  RenderListCull(list);
  RenderListSort(list);
  RenderTarget* reflect = Created(RT_REFLECT);
  if (!reflect) return;
  RStateBindRenderTarget(reflect);
  RStateSetBlend(BLEND_OFF);
  gGL->ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  float saved[4];
  // Copied by value, because setting the new clear colour would otherwise change what is restored
  // later. The alpha of the current clear colour is kept.
  memcpy(saved, RStateGet()->clearColor, sizeof saved);
  const float clear[4] = {gReflectionClear[0], gReflectionClear[1], gReflectionClear[2], saved[3]};
  RStateSetClearColor(clear);
  RenderClear(RENDER_CLEAR_COLOUR | RENDER_CLEAR_DEPTH);
  RStateSetClearColor(saved);
  const int w = Size(reflect->width, true), h = Size(reflect->height, false);
  // With scale 0.5 a target of 1280 by 720 is drawn in its lower left 640 by 360, though the clear
  // above covers all of it.
  gGL->Viewport(0, 0, static_cast<GLsizei>(gReflectionScale * w),
                static_cast<GLsizei>(gReflectionScale * h));
  RenderViewServices* svc = RenderViewGetServices();
  if (svc->skybox) svc->skybox(view, 1);
  RStateUseProgram(nullptr, 40);
  RStateSetDepthTest(1, GL_LEQUAL);
  RStateSetDepthMask(1);
  RStateSetCullMode(2);
  RStateSetCamera(&list->camera, 1);
  RenderListDraw(list, 40);
  // Cull mode 2 serves the reflection list alone; mode 1 is set again so that later drawing does
  // not inherit it.
  RStateSetCullMode(1);
  RStateBindRenderTarget(Created(RT_MAIN));
}

// Draws its own list with the main list's camera and scales the viewport by the view's width and
// height scales, so a width of 1280 at scale 0.5 uses 640 pixels.
void RenderPreLight(RenderView* view) {
  if (!view || !(view->flags & VIEW_PRELIGHT)) return;
  RenderList* list = &view->lists[RL_PRELIGHT_LIST];
  if (list->count <= 0) return;
  RenderTarget* target = Created(RT_PRELIGHT);
  if (!target) return;
  RStateBindRenderTarget(target);
  const int w = Size(target->width, true), h = Size(target->height, false);
  gGL->Viewport(0, 0, static_cast<GLsizei>(w * view->widthScale),
                static_cast<GLsizei>(h * view->heightScale));
  RStateSetDepthTest(1, GL_LEQUAL);
  RStateSetDepthMask(1);
  // Comes before the clear, because glClear reaches just the draw buffers selected at that moment.
  RStateDrawToAttachments(2);
  RenderClear(RENDER_CLEAR_COLOUR | RENDER_CLEAR_DEPTH);
  RStateSetCamera(&view->lists[RL_MAIN_LIST].camera, 1);
  RStateActiveTexture(GL_TEXTURE0);
  RStateUseProgram(nullptr, 0);
  RenderListDraw(list, 48);
}
