// Program operations of the built-in programs.
#include "render/shaderops.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "core/fileaccess.h"
#include "core/filelookup.h"
#include "core/frameclock.h"
#include "core/hashtable.h"
#include "core/random.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objlight.h"
#include "objects/objxform.h"
#include "objects/res.h"
#include "render/camera.h"
#include "render/deferred.h"
#include "render/glapi.h"
#include "render/imm.h"
#include "render/postprocess.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/rstatelights.h"
#include "render/shader.h"
#include "render/shadowfit.h"
#include "render/terrain.h"
#include "render/lightpasses.h"
#include "render/uniforms.h"
#include "render/video.h"

namespace {

// Takes effect only above 0, so the starting -1 and a group of 0 both leave reflection draws with
// the object's own light group.
int gReflectionLightGroup = -1;
// The sphere and cube map are fallbacks, put into an object's texture slot when that slot is
// empty. The swizzle texture stays 0 until SwizzlerLoad succeeds.
uint32_t gSphereMap, gCubeMap, gSwizzleTexture;
// The noise filter: a timer that starts at 100 ms and the matrix it renews (zeros at first).
float gNoiseTimer = 100.0f;
// Kept between frames, so that one placement of the noise is uploaded again and again until the
// hold time has passed.
Mat4 gNoiseMatrix;
// The last answer of a swipe callback, shared by the objects of the gradient set-up. It is used
// again when no callback is found.
float gSwipeValue;
ScreenGrab gBlendGrab = {"shader120_sgrab", 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The checked cast of the set-ups: null for a null object or one of another subtype, which they
// answer with -1 before touching a uniform.
ObjDispRes* Disp(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_DISPRES ? reinterpret_cast<ObjDispRes*>(obj) : nullptr;
}

bool HasPayload(const ObjDispRes* d) { return d && d->res && d->res->data; }

const char* ResParam(ResNode* res, const char* key) {
  // A table without buckets is not searched; the caller gets null, the same as for a null
  // resource.
  return res && res->params.buckets ? HashTableGetString(&res->params, key) : nullptr;
}

// Matrices are stored by columns: elements 0, 5, 10 and 15 are the diagonal and 12 to 14 the
// translation. The other matrix code here relies on this layout.
void Identity(Mat4* m) {
  memset(m, 0, sizeof *m);
  m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
}

// The bias matrix: -1..1 to 0..1 in x, y and z.
Mat4 Bias() {
  Mat4 b;
  Identity(&b);
  // Half the value plus a half: -1 becomes 0, 0 becomes 0.5 and 1 becomes 1. The offset sits in
  // the translation column, so it is multiplied by w and still holds after the perspective divide.
  b.m[0] = b.m[5] = b.m[10] = 0.5f;
  b.m[12] = b.m[13] = b.m[14] = 0.5f;
  return b;
}

Mat4 ScaleXY(float sx, float sy) {
  Mat4 s;
  Identity(&s);
  s.m[0] = sx;
  s.m[5] = sy;
  return s;
}

// S x B x P: the projection into texture space of a target scaled by (sx, sy).
Mat4 TextureProjection(float sx, float sy) {
  // The projection applies first, then the bias, then the scale. Scaling last shrinks the picture
  // towards the texture's origin: with sx 0.5 the right edge goes from 1 to 1 after the bias and
  // to 0.5 at the end. The projection is read from the render state now, so it must be set before
  // this is called.
  Mat4 s = ScaleXY(sx, sy), b = Bias(), sb, out;
  Mat4Mul(&sb, &s, &b);
  Mat4Mul(&out, &sb, &gRState.xform.projection);
  return out;
}

// Spreads the three-float columns of the rotation over four-float columns, so rot element 5
// (column 1, row 2) lands in element 6. The bottom row keeps the 0, 0, 0, 1 of the identity.
Mat4 FromMat34(const Mat34& m) {
  Mat4 out;
  Identity(&out);
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++) out.m[c * 4 + r] = m.rot.m[c * 3 + r];
  out.m[12] = m.pos.x, out.m[13] = m.pos.y, out.m[14] = m.pos.z;
  return out;
}

// Null until the target has been created, so that callers skip the binding instead of using
// textures that do not exist yet.
RenderTarget* MainTarget() {
  RenderTarget* t = RenderTargetGet(RT_MAIN);
  return t && t->created ? t : nullptr;
}

// The camera of the main view's first list (its near and far planes drive the depth passes).
const Camera* MainCamera() {
  // A null result is allowed for: CamDepthConstants turns a null camera into two zeros.
  RenderView* v = RenderViewGet(0);
  return v ? &v->lists[RL_MAIN_LIST].camera : nullptr;
}

void DepthConstantsUniforms(const Camera* cam) {
  float c1 = 0.0f, c2 = 0.0f;
  CamDepthConstants(cam, &c1, &c2);
  // The sign is turned because view-space depth is negative ahead of the camera: -c1 / (z - c2) is
  // the positive distance where WindowToDepth gives the negative depth.
  ShaderSetUniformFloat("uDepthConvConst1", -c1);
  ShaderSetUniformFloat("uDepthConvConst2", c2);
}

// A depth texture on a unit, read as plain values (no comparison) in the given mode.
void BindDepthPlain(int unit, GLuint texture, GLint mode) {
  // TexParameteri works on the texture of the active unit, so the unit is bound and made active
  // first. The parameters stay with the texture, not the unit: whoever next wants comparison on
  // this depth texture must set it again, as DepthCompareParameters does. The unit is left active
  // for the caller to change back.
  RStateBindTexture(unit, GL_TEXTURE0 + unit, texture);
  RStateActiveTexture(GL_TEXTURE0 + unit);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, mode);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
}

// Works on whatever 2D texture the active unit holds, so the caller binds the depth texture and
// activates its unit first. A lookup then gives 1 where the reference depth is at or in front of
// the stored one, copied to all four channels by the intensity mode.
void DepthCompareParameters() {
  gGL->TexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_INTENSITY);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
}

// The light group of a lit set-up: the reflection group for reflection draws (flag 0x8) when it
// is above 0, else the object's.
void ApplyLitGroup(const ObjDispRes* d, uint32_t flags) {
  const int group =
      (flags & 0x8) && gReflectionLightGroup > 0 ? gReflectionLightGroup : d->lightGroup;
  RStateApplyLightGroup(group);
}

void SphereMap(ObjDispRes* d) {
  // The sign of the Fresnel exponent is dropped here and in EnvMap, while Glow passes it on
  // unchanged.
  ShaderSetUniformFloat("uFresnelExp", fabsf(d->draw.fresnel));
  ShaderSetUniformFloat("uSphereMapMult", d->draw.envMapMult);
  // The fallback is written into the object's own slot, so while that slot stays filled a later
  // change of the global sphere map does not reach this object. The texture is not bound here,
  // unlike the cube map in EnvMap.
  if (!d->draw.textures[2]) d->draw.textures[2] = gSphereMap;
}

void Glow(const ObjDispRes* d) {
  ShaderSetUniformFloat("uGlowPercent", d->draw.glowParams[0]);
  ShaderSetUniformFloat("uGlowMultiplier", d->draw.glowParams[1]);
  ShaderSetUniformFloat("uFresnelExp", d->draw.fresnel);
}

void EnvMap(ObjDispRes* d) {
  ShaderSetUniformFloat("uFresnelExp", fabsf(d->draw.fresnel));
  // Without a current camera the uniform is not written and keeps its earlier value.
  if (gRState.camera) ShaderSetUniformMat4("uViewMatrix", gRState.camera->viewMatrix.m);
  ShaderSetUniformFloat("uEnvMapMult", d->draw.envMapMult);
  ShaderSetUniformFloat("uSSRMapMult", d->draw.ssrMapMult);
  if (!d->draw.textures[4]) d->draw.textures[4] = gCubeMap;
  // A context-wide switch, not a property of this texture: it lets filtering cross from one cube
  // face to the next, and it stays on after the draw.
  gGL->Enable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
  RStateBindCubeMap(4, GL_TEXTURE4, d->draw.textures[4]);
}

// The swipe values shared by the swipe set-ups (bound radius R; x around the bound centre).
struct Swipe {
  // The centre is where the swipe stands along x and y; the inverse is one over its width, with
  // the sign giving the direction.
  float centre[2], inverse[2];
};
// Elements 0 and 1 of the swipe are the progress in x and y, held to 0..1, and 2 and 3 the widths
// as fractions of the bound diameter. With R 10 and a width of 0.5, w is 10 and the centre runs
// from -20 at progress 0 through 0 at 0.5 to 20 at 1, so it starts and ends a full width outside
// the bound.
Swipe SwipeValues(const ObjDispRes* d, bool ranged) {
  const float R = d->draw.boundRadius;
  const float* p = d->draw.swipe;
  Swipe s;
  for (int axis = 0; axis < 2; axis++) {
    const float size = p[2 + axis];
    // The plain form raises a width of 0 to 0.0001 of the diameter: for R 10 that makes w 0.002
    // and the inverse 500. The ranged form keeps the width as given and deals with small values
    // below.
    float w = ranged ? 2.0f * R * size : (size > 0.0001f ? size : 0.0001f) * 2.0f * R;
    const float t = p[axis] < 0.0f ? 0.0f : (p[axis] > 1.0f ? 1.0f : p[axis]);
    s.centre[axis] = -(R + w) + t * 2.0f * (R + w);
    if (axis == 0) s.centre[0] += d->draw.boundCentre.x;
    if (ranged) {
      // A width of 0.01 or less gives an inverse of 0 instead of a huge number or a division by
      // zero.
      s.inverse[axis] = w > 0.01f ? 1.0f / w : 0.0f;
    } else {
      s.inverse[axis] = 1.0f / w;
      // A negative element 4 (x) or 5 (y) turns the swipe round on that axis: same width, opposite
      // sign. The ranged form does not look at these two elements.
      if (p[4 + axis] < 0.0f) s.inverse[axis] = -s.inverse[axis];
    }
  }
  return s;
}

}  // namespace

// ---- Supporting functions ------------------------------------------------------------------------

void CamDepthConstants(const Camera* cam, float* c1, float* c2) {
  // Window depth is c1 / depth + c2, with depth the view-space z, negative ahead of the camera.
  // For near 1 and far 101 both constants are 1.01: depth -1 gives -1.01 + 1.01 = 0, and depth
  // -101 gives -0.01 + 1.01 = 1. A null camera or equal planes give two zeros instead of a
  // division by zero.
  float a = 0.0f, b = 0.0f;
  if (cam && cam->farZ != cam->nearZ) {
    const float n = cam->nearZ, f = cam->farZ;
    a = n * f / (f - n);
    b = (n + f) / (f - n) * 0.5f + 0.5f;
  }
  // Either output may be null when the caller wants just the other constant.
  if (c1) *c1 = a;
  if (c2) *c2 = b;
}

float DepthToWindow(float depth, const Camera* cam) {
  float c1, c2;
  CamDepthConstants(cam, &c1, &c2);
  // A depth of 0 has no window value, so the constant alone is returned.
  return depth != 0.0f ? c1 / depth + c2 : c2;
}

float WindowToDepth(float z, const Camera* cam) {
  float c1, c2;
  CamDepthConstants(cam, &c1, &c2);
  // Solves the formula of DepthToWindow for the depth. With near 1 and far 101, z 0 gives 1.01 /
  // -1.01 = -1, the near plane. A z equal to c2 would divide by zero and gives 0.
  return z != c2 ? c1 / (z - c2) : 0.0f;
}

void ShaderSetTime() {
  // The unit is 200 seconds of game time: 50000 ms gives 0.25. Being driven by the game total, it
  // stands still whenever that total does.
  ShaderSetUniformFloat("uTime", static_cast<float>(FrameClock.gameTotalMs) / 200000.0f);
}

int SwizzlerLoad(const char* name) {
  if (!name) return -1;
  char path[FILEACCESS_PATH_MAX];
  if (FileAccess_FindFile("SWIZZLER", nullptr, name, path, sizeof path) < 0) return -1;
  RenderTargetServices* svc = RenderTargetGetServices();
  if (!svc->loadImage) return -1;
  uint32_t texture = 0;
  const int rc = svc->loadImage(name, path, &texture);
  if (rc < 0) return rc;
  // Stored only once the loader has succeeded, so a failed load leaves the earlier texture in use.
  // A null name, a file not found and an absent image loader give -1; a failure of the loader
  // itself gives its own code.
  gSwizzleTexture = texture;
  return 0;
}

uint32_t SwizzlerTexture() { return gSwizzleTexture; }

void ShaderOpsSetReflectionLightGroup(int group) { gReflectionLightGroup = group; }
int ShaderOpsReflectionLightGroup() { return gReflectionLightGroup; }
void ShaderOpsSetGlobalSphereMap(uint32_t texture) { gSphereMap = texture; }
void ShaderOpsSetGlobalCubeMap(uint32_t texture) { gCubeMap = texture; }
// Puts back the reflection light group alone; the fallback maps, the swizzle texture and the noise
// state keep their values.
void ShaderOpsReset() { gReflectionLightGroup = -1; }
ScreenGrab* ShaderOpsBlendGrab() { return &gBlendGrab; }

// ---- Bind and unbind -----------------------------------------------------------------------------

int ShaderOpNone(ResNode*, uint32_t) { return 0; }
int ShaderOpNoneObject(ResNode*, Obj*, uint32_t) { return 0; }

int ShaderOpPixSwizzleBind(ResNode*, uint32_t) {
  // Unit 1 must be both bound and active before the filters are set, since TexParameteri acts on
  // the active unit. It is still the active unit on return.
  RStateBindTexture(1, GL_TEXTURE1, gSwizzleTexture);
  RStateActiveTexture(GL_TEXTURE1);
  // The lookup's texels are places, not colours: never blended between neighbours.
  if (gSwizzleTexture) {
    // Skipped while no swizzle texture is loaded: with 0 bound, the calls would change the
    // parameters of GL's default texture.
    gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  return 0;
}

int ShaderOpDepthCompareBind(ResNode*, uint32_t) {
  RenderTarget* main = MainTarget();
  if (main) {
    RStateBindTexture(7, GL_TEXTURE7, main->depthTexture);
    RStateActiveTexture(GL_TEXTURE7);
    DepthCompareParameters();
  }
  // Back to unit 0, leaving the depth texture on unit 7. The bias matrix in texture matrix 0 takes
  // -1..1 coordinates into the 0..1 range that a depth lookup needs.
  RStateActiveTexture(GL_TEXTURE0);
  const Mat4 bias = Bias();
  RStateSetTextureMatrix(0, &bias);
  return 0;
}

// Undoes what ShaderOpPostBind does to the main depth texture. That bind switches it to plain
// values, and since the mode belongs to the texture, a later depth comparison would read raw
// depths without this step.
int ShaderOpDepthCompareUnbind(ResNode*, uint32_t) {
  RenderTarget* main = MainTarget();
  if (!RenderGetConfig()->targets || !main) return 0;
  RStateBindTexture(7, GL_TEXTURE7, main->depthTexture);
  RStateActiveTexture(GL_TEXTURE7);
  DepthCompareParameters();
  return 0;
}

// The glowing fills write five outputs: the G-buffer fill's normal, albedo and material, then the
// glow output, then the fill's light accumulation. Their third is the fill's material output
// (the bloom output while bloom is on): the bloom output's index, 0 with bloom off, would name the
// albedo attachment a second time. An output named before, or one the configuration lacks (no
// glow), draws nowhere there (RStateDrawToOutputs).
int ShaderOpGBufferBind(ResNode*, uint32_t) {
  const RenderConfig* c = RenderGetConfig();
  const DeferredAttachments a = DeferredGetAttachments();
  const int outs[5] = {a.normal, a.albedo, a.material, c->glowOut, a.light};
  RStateDrawToOutputs(5, outs);
  return 0;
}

// Back to the four outputs every G-buffer fill writes (the light accumulation too: the reflecting
// and glowing fills put their own light there), for the fills drawn after it in the pass.
int ShaderOpGBufferUnbind(ResNode*, uint32_t) {
  const DeferredAttachments a = DeferredGetAttachments();
  // The position in the array is the program's output number. Light accumulation is output 3 here,
  // but output 4 while ShaderOpGBufferBind is in force, where 3 is the glow.
  const int outs[4] = {a.normal, a.albedo, a.material, a.light};
  RStateDrawToOutputs(4, outs);
  return 0;
}

int ShaderOpBiasBind(ResNode*, uint32_t) {
  RStateSetColor(1, 1, 1, 1);
  const RenderConfig* c = RenderGetConfig();
  RenderTarget* blur = RenderTargetGet(RT_BLUR_HIGH);
  // Texture 0 when focus is off or the blur target is not created, so that unit 1 does not keep a
  // texture from an earlier draw.
  GLuint t = c->focus && blur && blur->created ? blur->textures[c->blurFocusOut] : 0;
  RStateBindTexture(1, GL_TEXTURE1, t);
  const Mat4 bias = Bias();
  ShaderSetUniformMat4("uBiasMatrix", bias.m);
  return 0;
}

int ShaderOpPreLightBind(ResNode*, uint32_t) {
  uint32_t texture = 0;
  if (ResImgFindByName("AnisoSpecTex", nullptr, &texture) == 0 && texture)
    RStateBindTexture(3, GL_TEXTURE3, texture);
  // Without a current view the scale is 1, the whole target. A view with a width scale of 0.5 has
  // its x from -1..1 mapped to 0..0.5 of the texture.
  const RenderView* v = gRState.renderView;
  const Mat4 m = TextureProjection(v ? v->widthScale : 1.0f, v ? v->heightScale : 1.0f);
  ShaderSetUniformMat4("uPreLightProjectionMatrix", m.m);
  return 0;
}

int ShaderOpReflectionBind(ResNode*, uint32_t) {
  ShaderSetTime();
  RenderTarget* reflect = RenderTargetGet(RT_REFLECT);
  if (reflect && reflect->created) RStateBindTexture(3, GL_TEXTURE3, reflect->textures[0]);
  // One scale serves both axes, so the reflection fills the same fraction of its target in width
  // and height.
  const float r = RenderPassesReflectionScale();
  const Mat4 m = TextureProjection(r, r);
  ShaderSetUniformMat4("uReflectionProjectionMatrix", m.m);
  return 0;
}

// Stores the light direction in the render state, where ShaderOpProjShadowSetup reads it back for
// each object; the bind must therefore come before the set-up.
int ShaderOpProjShadowBind(ResNode*, uint32_t) {
  const ObjLightRes* light = ShadowLightFind();
  if (light) {
    RStateSetShadowLightDir(&light->direction);
  } else {
    // With no shadow light, a fixed slanting direction is made by turning straight -z, and the
    // intensity is set to 0.5 as well. With a light found, the intensity is not touched here.
    Vec3 d = {0.0f, 0.0f, -1.0f};
    const Vec3 angles = {-0.57f, 0.0f, -0.57f};
    VecRotateEuler(&d, &angles);
    RStateSetShadowLightDir(&d);
    RStateSetShadowIntensity(0.5f);
  }
  return 0;
}

int ShaderOpPostBind(ResNode*, uint32_t) {
  const RenderConfig* c = RenderGetConfig();
  float* post = RenderPostValues();
  RenderTarget* main = MainTarget();
  if (c->focus) {
    RenderTarget* blur = RenderTargetGet(RT_BLUR_HIGH);
    // Until the focus source is drawn this frame the sharp picture stands in for it.
    GLuint t = 0;
    if (blur && blur->created && RenderFocusSourceReady())
      t = blur->textures[c->blurFocusOut];
    else if (main)
      t = main->textures[0];
    RStateBindTexture(4, GL_TEXTURE4, t);
    // Turns off comparison on the main depth texture, which stays so until the program's unbind
    // operation, ShaderOpDepthCompareUnbind, sets it again.
    if (c->targets && main) BindDepthPlain(7, main->depthTexture, GL_LUMINANCE);
    RStateActiveTexture(GL_TEXTURE0);
    const Camera* cam = MainCamera();
    // Called before the focus values are read from the table, so that a correction made there
    // reaches the uniforms below. Keep this order.
    RenderPostCorrectFocus(cam);
    const float mid = post[POST_FOCUS_MID], range = post[POST_FOCUS_MIDRANGE];
    const float nearF = post[POST_FOCUS_NEAR], farF = post[POST_FOCUS_FAR];
    DepthConstantsUniforms(cam);
    // The middle and its range become two limits: a middle of 50 with a range of 10 gives 60 as
    // the far limit and 40 as the near one.
    ShaderSetUniformFloat("uCenterFocusFar", mid + range);
    ShaderSetUniformFloat("uCenterFocusNear", mid - range);
    ShaderSetUniformFloat("uNearFocusRange", 1.0f / nearF);
    ShaderSetUniformFloat("uFarFocusRange", 1.0f / farF);
    ShaderSetUniformFloat("uRadialBlurStrength", post[POST_RADIAL_STRENGTH]);
    ShaderSetUniformFloat("uRadialBlurRamp", post[POST_RADIAL_RAMP]);
    ShaderSetUniformFloat("uScreenAspectRatio", VidGetAspect());
    // The contrast is lowered by the blur amount: blur 0.25 with contrast 0.8 gives 0.75 x 0.8 =
    // 0.6.
    ShaderSetUniformFloat("uFocusContrast", (1.0f - post[POST_FOCUS_BLUR]) * post[POST_CONTRAST]);
  }
  if (c->noise) {
    ShaderSetUniformFloat("uNoiseScale", post[POST_NOISE_SCALE]);
    RStateBindTexture(1, GL_TEXTURE1, RenderNoiseTexture());
    // While game time stands still the real frame time is used, so the noise goes on changing.
    const int frameMs = FrameClock.gameMs > 0 ? FrameClock.gameMs : FrameClock.realMs;
    gNoiseTimer += static_cast<float>(frameMs);
    if (gNoiseTimer >= roundf(post[POST_NOISE_HOLDTIME])) {
      Mat4 rot, scale;
      // A random turn about z plus a random offset, then a random scale of 6 to 10 on x and y. In
      // the product the scale applies first, so the offset itself is not enlarged.
      Mat4RotateAxis(&rot, RandRange(0.1f, 6.28f), 2);
      rot.m[12] += RandUnit();
      rot.m[13] += RandUnit();
      Mat4Scale(&scale, RandRange(6.0f, 10.0f), RandRange(6.0f, 10.0f), 1.0f);
      Mat4Mul(&gNoiseMatrix, &rot, &scale);
      // Starts again from 0 and drops the excess. With a hold time of 50 and frames of 16 ms the
      // timer reads 16, 32, 48, 64, so the matrix is renewed on each fourth frame.
      gNoiseTimer = 0.0f;
    }
    ShaderSetUniformMat4("uNoiseTextureMatrix", gNoiseMatrix.m);
  }
  RStateMatrixMode(GL_MODELVIEW);
  if (main) RStateBindTexture(0, GL_TEXTURE0, main->textures[0]);
  if (c->levels) {
    const float rgb[3] = {post[POST_RED], post[POST_GREEN], post[POST_BLUE]};
    ShaderSetUniform("uRGB", UNIFORM_VEC3, 1, rgb);
    ShaderSetUniformFloat("uBrightness", post[POST_BRIGHTNESS]);
  }
  if (c->focus) ShaderSetUniformFloat("uContrast", post[POST_CONTRAST]);
  if (c->levels) {
    const float black = post[POST_LEVELS_IN_BLACK], white = post[POST_LEVELS_IN_WHITE];
    ShaderSetUniformFloat("uInBlack", black);
    // The levels stretch as a factor: black 0.1 and white 0.9 give 1 / 0.8 = 1.25. Equal levels
    // give 1 instead of a division by zero.
    ShaderSetUniformFloat("uInRangeInv", white != black ? 1.0f / (white - black) : 1.0f);
    if (c->levelsGamma) {
      const float g = post[POST_LEVELS_IN_GAMMA];
      // -log2(g) is the exponent that takes 0.5 to g: a gamma of 0.5 gives 1, which changes
      // nothing, and 0.25 gives 2. Values too close to 0 for the logarithm, or below it, get 10.
      ShaderSetUniformFloat("uInGamma", g > 0.0001f ? -log2f(g) : 10.0f);
      ShaderSetUniformFloat("uOutBlack", post[POST_LEVELS_OUT_BLACK]);
      ShaderSetUniformFloat("uOutRange", post[POST_LEVELS_OUT_WHITE] - post[POST_LEVELS_OUT_BLACK]);
    }
  }
  // Stored around 0 and sent around 1: a setting of 0 gives the factor 1, and -1 gives 0.
  if (c->saturation) ShaderSetUniformFloat("uSaturation", post[POST_SATURATION] + 1.0f);
  return 0;
}

int ShaderOpCanvasBind(ResNode* program, uint32_t flags) {
  // The canvas program needs the whole post set-up too, including the depth texture in plain mode,
  // which is why its table row has the same unbind operation as the post program.
  ShaderOpPostBind(program, flags);
  const float* post = RenderPostValues();
  int W = 0, H = 0;
  // A size that cannot be had, or is not positive, is replaced by 1280 x 720, which keeps the
  // divisions below valid.
  if (VidGetScreenSize(&W, &H) != 0 || W <= 0 || H <= 0) W = 1280, H = 720;
  const float g = post[POST_PAINT_GRIDSIZE];
  ShaderSetUniformFloat("uLodBias", g);
  // A grid cell is 2^g pixels wide, written as a fraction of the screen: g 3 on 1280 pixels gives
  // 8 / 1280 = 0.00625. The same g is the level-of-detail bias, and a texel of mip level g spans
  // 2^g pixels of the full picture.
  ShaderSetUniformFloat("uGridX", powf(2.0f, g) / static_cast<float>(W));
  ShaderSetUniformFloat("uGridY", powf(2.0f, g) / static_cast<float>(H));
  ShaderSetUniformFloat("uPaintBlend", post[POST_PAINT_BLEND]);
  ShaderSetUniformFloat("uCanvasBase", post[POST_CANVAS_BASE]);
  ShaderSetUniformFloat("uCanvasScale", post[POST_CANVAS_SCALE]);
  uint32_t canvas = 0;
  // The result is not needed: when the image is not found the variable keeps its 0 and unit 2 gets
  // no texture.
  ResImgFindByName("canvas", nullptr, &canvas);
  RStateBindTexture(2, GL_TEXTURE2, canvas);
  const Mat4 m = ScaleXY(post[POST_CANVAS_UVSCALE], post[POST_CANVAS_UVSCALE]);
  ShaderSetUniformMat4("uCanvasTextureMatrix", m.m);
  return 0;
}

// ---- Set-up --------------------------------------------------------------------------------------

int ShaderOpLitSetup(ResNode*, Obj* obj, uint32_t flags) {
  ObjDispRes* d = Disp(obj);
  if (!d) return -1;
  ApplyLitGroup(d, flags);
  return 0;
}

int ShaderOpShadowIntensitySetup(ResNode*, Obj* obj, uint32_t) {
  ObjDispRes* d = Disp(obj);
  if (!d) return -1;
  const float group = RStateLightGroupShadowIntensity(d->lightGroup);
  // A light group's own shadow intensity counts only above 0; otherwise the default of the render
  // state applies.
  RStateApplyShadowIntensity(group > 0.0f ? group : gRState.defaultShadowIntensity);
  return 0;
}

int ShaderOpSphereMapSetup(ResNode*, Obj* obj, uint32_t) {
  ObjDispRes* d = Disp(obj);
  if (!d) return -1;
  SphereMap(d);
  return 0;
}

int ShaderOpLitSphereMapSetup(ResNode*, Obj* obj, uint32_t flags) {
  ObjDispRes* d = Disp(obj);
  if (!d) return -1;
  ApplyLitGroup(d, flags);
  SphereMap(d);
  return 0;
}

int ShaderOpGlowSetup(ResNode*, Obj* obj, uint32_t) {
  ObjDispRes* d = Disp(obj);
  if (!d) return -1;
  Glow(d);
  return 0;
}

int ShaderOpLitGlowSetup(ResNode*, Obj* obj, uint32_t flags) {
  ObjDispRes* d = Disp(obj);
  if (!d) return -1;
  ApplyLitGroup(d, flags);
  Glow(d);
  return 0;
}

int ShaderOpEnvMapSetup(ResNode*, Obj* obj, uint32_t) {
  ObjDispRes* d = Disp(obj);
  if (!d) return -1;
  EnvMap(d);
  return 0;
}

int ShaderOpLitEnvMapSetup(ResNode*, Obj* obj, uint32_t flags) {
  ObjDispRes* d = Disp(obj);
  if (!d) return -1;
  ApplyLitGroup(d, flags);
  EnvMap(d);
  return 0;
}

int ShaderOpDecalSetup(ResNode*, Obj* obj, uint32_t) {
  ObjDispRes* d = Disp(obj);
  if (!d) return -1;
  // Comes before the test for decal sheets, so the environment map uniforms and texture are set
  // even when the set-up then returns -1.
  EnvMap(d);
  const DecalSheets* sheets = DecalSheetsGet();
  if (!sheets->textures[0] && !sheets->textures[1] && !sheets->textures[2]) return -1;
  DecalGathered near[SHADER_DECAL_SLOTS];
  const int n = DecalGatherNear(&d->draw.world.pos, near, obj->oid);
  for (int i = 0; i < 3; i++) RStateBindTexture(5 + i, GL_TEXTURE5 + i, sheets->textures[i]);
  const Camera* cam0 = CamGet(0);
  // Replaces the view matrix that EnvMap took from the current camera. It has to be the matrix of
  // camera 0, because the decal places below are brought into that camera's space.
  if (cam0) ShaderSetUniformMat4("uViewMatrix", cam0->viewMatrix.m);
  ShaderSetUniform("uTexSize", UNIFORM_VEC2, 3, sheets->sizes);
  // The full slot count is sent whatever was gathered; slots from n on hold zeros.
  ShaderSetUniformInt("uNumDecals", SHADER_DECAL_SLOTS);
  // The uniform names are built on the first call and kept, which saves formatting them for each
  // object. The first character of the first name tells whether that has been done.
  static char names[SHADER_DECAL_SLOTS][7][40];
  static const char* const kMembers[7] = {"decalPos",    "sheetNumber",  "texPos",
                                          "decalNormal", "tileXYRepeat", "proxyWidth",
                                          "proxyHeight"};
  if (!names[0][0][0]) {
    for (int i = 0; i < SHADER_DECAL_SLOTS; i++)
      for (int m = 0; m < 7; m++)
        snprintf(names[i][m], sizeof names[i][m], "uDecal[%d].%s", i, kMembers[m]);
  }
  // Every slot is written: a slot without a gathered decal is an empty decal (no proxy size), so
  // nothing of the previous object's decals stays behind. Every decal's place goes in the view
  // space of camera 0, a fixed decal's as a followed object's: the program sets them against its
  // view-space surface.
  for (int i = 0; i < SHADER_DECAL_SLOTS; i++) {
    DecalProxy p;
    memset(&p, 0, sizeof p);
    Vec3 pos = {0, 0, 0};
    if (i < n) {
      p = ProxyGet(near[i].proxy);
      pos = near[i].position;
      if (cam0) {
        // A point times a matrix stored by columns: elements 12 to 14 add the translation. Without
        // camera 0 the position goes out as gathered.
        const float* v = cam0->viewMatrix.m;
        pos = Vec3{v[0] * pos.x + v[4] * pos.y + v[8] * pos.z + v[12],
                   v[1] * pos.x + v[5] * pos.y + v[9] * pos.z + v[13],
                   v[2] * pos.x + v[6] * pos.y + v[10] * pos.z + v[14]};
      }
    }
    ShaderSetUniform(names[i][0], UNIFORM_VEC3, 1, &pos);
    ShaderSetUniformInt(names[i][1], p.sheetNumber);
    ShaderSetUniform(names[i][2], UNIFORM_VEC4, 1, p.texPos);
    ShaderSetUniform(names[i][3], UNIFORM_VEC3, 1, p.decalNormal);
    ShaderSetUniform(names[i][4], UNIFORM_VEC4, 1, p.tileXYRepeat);
    ShaderSetUniformFloat(names[i][5], p.proxyWidth);
    ShaderSetUniformFloat(names[i][6], p.proxyHeight);
  }
  return 0;
}

int ShaderOpTerrainSetup(ResNode*, Obj* obj, uint32_t) {
  ObjDispRes* d = Disp(obj);
  if (!d || !d->res) return -1;
  const char* name = ResParam(d->res, "terrain_def");
  const TerrainDef* def = name && name[0] ? TerrainDefFind(name) : nullptr;
  // A resource without the parameter, or with a name that is not defined, ends here with the
  // scales of the previous terrain still in the uniforms.
  if (!def) return -1;
  static const char* const kScales[5] = {"uMatScale0", "uMatScale1", "uMatScale2", "uMatScale3",
                                         "uMatScale4"};
  for (int i = 0; i < 5; i++) ShaderSetUniformFloat(kScales[i], def->layers[i].scale);
  return 0;
}

int ShaderOpVideoTextureSetup(ResNode*, Obj* obj, uint32_t) {
  Obj* video = obj ? ObjFindChildBySub(obj, OBJSUB_GLCGZVIDTEX) : nullptr;
  if (!video) return -1;
  // The video texture's body begins with its GL texture.
  uint32_t texture = 0;
  memcpy(&texture, ObjBody(video), sizeof texture);
  RStateBindTexture(1, GL_TEXTURE1, texture);
  return 0;
}

int ShaderOpBlendModeSetup(ResNode*, Obj* obj, uint32_t) {
  ObjDispRes* d = Disp(obj);
  if (!HasPayload(d)) return -1;
  int mode = 0;
  // Blend codes 12 to 18 become the program's modes 1 to 7, but not in order: 16 is mode 3, while
  // 14 and 15 are 4 and 5, and 18 comes before 17. A subtraction could not replace the switch.
  // Other codes give mode 0.
  switch (d->draw.blend) {
    case 12: mode = 1; break;
    case 13: mode = 2; break;
    case 16: mode = 3; break;
    case 14: mode = 4; break;
    case 15: mode = 5; break;
    case 18: mode = 6; break;
    case 17: mode = 7; break;
    default: mode = 0; break;
  }
  ShaderSetUniformInt("uBlendMode", mode);
  int W = 0, H = 0;
  if (VidGetScreenSize(&W, &H) != 0 || W <= 0 || H <= 0) W = 1280, H = 720;
  const float pixel[2] = {1.0f / static_cast<float>(W), 1.0f / static_cast<float>(H)};
  ShaderSetUniform("uPixelScale", UNIFORM_VEC2, 1, pixel);
  // The grab reads the window's frame buffer; the view drawing this object goes on drawing where
  // it drew, with the outputs and viewport it had.
  RState* rs = RStateGet();
  // Target, outputs and viewport are noted before the grab, because the grab changes them.
  RenderTarget* target = rs->renderTarget;
  const int bufferCount = rs->drawBufferCount;
  GLenum buffers[8];
  if (bufferCount > 0) memcpy(buffers, rs->drawBuffers, sizeof(GLenum) * bufferCount);
  GLint viewport[4];
  gGL->GetIntegerv(GL_VIEWPORT, viewport);
  // Requested afresh for each object, so the picture includes what was drawn before it, earlier
  // objects of the same program among them.
  gBlendGrab.requested = 1;
  gBlendGrab.view = 0;
  RenderScreenGrabStep(&gBlendGrab, 0);
  d->draw.textures[1] = gBlendGrab.texture;
  if (target) {
    // The target comes first because GL keeps the draw buffers with the bound frame buffer; set
    // earlier, they would go to the wrong one. A count of 0 is restored as well, as drawing to no
    // outputs, while a negative count is left alone. The viewport comes last, so that nothing done
    // by the binding can replace it.
    RStateBindRenderTarget(target);
    if (bufferCount >= 0) RStateSetDrawBuffers(bufferCount, buffers);
    gGL->Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  }
  return 0;
}

int ShaderOpWaterSetup(ResNode*, Obj* obj, uint32_t flags) {
  ObjDispRes* d = Disp(obj);
  if (!d) return -1;
  ApplyLitGroup(d, flags);
  RenderPostServices* svc = RenderPostGetServices();
  // An empty preset name is handed over as null. If no preset comes back, the water uniforms keep
  // their earlier values, but the light group has been applied.
  const RenderWaterPreset* w =
      svc->water ? svc->water(d->draw.waterFx[0] ? d->draw.waterFx : nullptr) : nullptr;
  if (w) {
    ShaderSetUniformFloat("uNormalMapAmp", w->normalMapAmp);
    ShaderSetUniformFloat("uDistortionAmp", w->distortionAmp);
    ShaderSetUniformFloat("uVertAmp", w->vertAmp);
    ShaderSetUniformFloat("uMinReflectivity", w->minReflectivity);
    ShaderSetUniformFloat("uReflectionScale", w->reflectionScale);
    ShaderSetUniformFloat("uReflectionDistortion", w->reflectionDistortion);
    ShaderSetUniformFloat("uVertSpeedX", w->vertSpeedX);
    static const char* const kMatrices[2] = {"uWaterTextureMatrix0", "uWaterTextureMatrix1"};
    for (int i = 0; i < 2; i++) {
      Mat34 m;
      Mat34Compose(&m, &w->texture[i].angles, &w->texture[i].position, &w->texture[i].scale);
      const Mat4 m4 = FromMat34(m);
      ShaderSetUniformMat4(kMatrices[i], m4.m);
    }
    Mat4 rz, inv;
    // The turn of the first water texture about z is undone by this inverse; position, scale and
    // the other two angles have no part in it.
    Mat4RotateAxis(&rz, w->texture[0].angles.z, 2);
    if (Mat4Invert(&inv, &rz) >= 0) ShaderSetUniformMat4("uWaterMatrix0InvZr", inv.m);
  }
  RStateActiveTexture(GL_TEXTURE0);
  RStateMatrixMode(GL_MODELVIEW);
  return 0;
}

int ShaderOpSoftDepthSetup(ResNode*, Obj* obj, uint32_t) {
  ObjDispRes* d = Disp(obj);
  if (!HasPayload(d)) return -1;
  DepthConstantsUniforms(MainCamera());
  RenderTarget* main = MainTarget();
  // Unit 1 gets the scene's depth with comparison off, to be read as values. The mode stays with
  // the texture after this draw.
  if (main) BindDepthPlain(1, main->depthTexture, GL_INTENSITY);
  RStateActiveTexture(GL_TEXTURE0);
  const float t = d->draw.depthBlendThreshold;
  // A threshold of 0 counts as not set and becomes 5.
  ShaderSetUniformFloat("uThreshold", t != 0.0f ? t : 5.0f);
  return 0;
}

int ShaderOpProjShadowSetup(ResNode*, Obj* obj, uint32_t) {
  ObjDispRes* d = Disp(obj);
  if (!d) return -1;
  const Vec3 neg = RStateShadowLightDir();
  // The stored direction is turned round once here; the shear and the uProjShadDir uniform both
  // use the turned one.
  const Vec3 D = {-neg.x, -neg.y, -neg.z};
  Mat34 world;
  ObjGetWorldTransform(0, obj, &world, nullptr, nullptr, nullptr);
  Mat4 rotScale = FromMat34(world);
  // Rotation and scale go out without the translation, which follows as a uniform of its own, so
  // the program can apply the two separately.
  rotScale.m[12] = rotScale.m[13] = rotScale.m[14] = 0.0f;
  ShaderSetUniformMat4("uProjShadRotScale", rotScale.m);
  ShaderSetUniform("uProjShadTrans", UNIFORM_VEC3, 1, &world.pos);
  const Vec3 up = {0.0f, 1.0f, 0.0f}, horizontal = {D.x, 0.0f, D.z};
  Mat3 shear;
  // Height is pushed sideways along the level part of the light, by that part's length: a
  // direction of (0.6, -0.8, 0) gives a shear of 0.6 along x.
  Mat3Shear(&shear, &up, &horizontal, sqrtf(D.x * D.x + D.z * D.z));
  Mat34 shear34 = {{0, 0, 0}, shear};
  const Mat4 shear4 = FromMat34(shear34);
  ShaderSetUniformMat4("uProjShadShear", shear4.m);
  ShaderSetUniformFloat("uProjShadY", d->projShadowY);
  ShaderSetUniform("uShad_color", UNIFORM_VEC3, 1, &d->projShadowColour);
  ShaderSetUniform("uProjShadDir", UNIFORM_VEC3, 1, &D);
  return 0;
}

int ShaderOpSwipeSetup(ResNode*, Obj* obj, uint32_t) {
  ObjDispRes* d = Disp(obj);
  if (!HasPayload(d)) return -1;
  const Swipe s = SwipeValues(d, false);
  ShaderSetUniform("uSwipeCenterPos", UNIFORM_VEC2, 1, s.centre);
  ShaderSetUniform("uInvSwipeRange", UNIFORM_VEC2, 1, s.inverse);
  return 0;
}

int ShaderOpSwipeRangeSetup(ResNode*, Obj* obj, uint32_t) {
  ObjDispRes* d = Disp(obj);
  if (!HasPayload(d)) return -1;
  const Swipe s = SwipeValues(d, true);
  ShaderSetUniform("uSwipeCenterPos", UNIFORM_VEC2, 1, s.centre);
  ShaderSetUniform("uInvSwipeRange", UNIFORM_VEC2, 1, s.inverse);
  const float R2 = 2.0f * d->draw.boundRadius;
  // The opaque range is given in fractions of the bound diameter: with a radius of 10, 0.25
  // becomes 5. The alpha values are passed on as they are.
  const float opaque[2] = {R2 * d->draw.swipe[6], R2 * d->draw.swipe[7]};
  const float alpha[2] = {d->draw.swipe[8], d->draw.swipe[9]};
  ShaderSetUniform("uOpaqueRange", UNIFORM_VEC2, 1, opaque);
  ShaderSetUniform("uAlphaValRange", UNIFORM_VEC2, 1, alpha);
  return 0;
}

int ShaderOpSwipeGradientSetup(ResNode*, Obj* obj, uint32_t) {
  ObjDispRes* d = Disp(obj);
  if (!HasPayload(d) || !d->prepared) return -1;
  // A texture in slot 1 chooses the gradient swipe, driven by one threshold; without it the swipe
  // is worked out from the bound as in ShaderOpSwipeSetup. The uUseGradient uniform tells the
  // program which set of values to use.
  if (d->draw.textures[1]) {
    const char* name = ResParam(d->res, "swipecallback");
    typedef float (*SwipeFn)();
    // The resource names its callback by parameter. Without one the name "none" is looked up, so a
    // function registered under that name serves as the default.
    SwipeFn fn = reinterpret_cast<SwipeFn>(ShaderFindCallback(name ? name : "none"));
    if (fn) gSwipeValue = fn();
    const char* width = ResParam(d->res, "swipewidth");
    ShaderSetUniformFloat("uGradientThreshold", gSwipeValue);
    ShaderSetUniformFloat("uThresholdWidth", width ? static_cast<float>(atof(width)) : 0.05f);
    ShaderSetUniformInt("uUseGradient", 1);
  } else {
    const Swipe s = SwipeValues(d, false);
    ShaderSetUniform("uSwipeCenterPos", UNIFORM_VEC2, 1, s.centre);
    ShaderSetUniform("uInvSwipeRange", UNIFORM_VEC2, 1, s.inverse);
    ShaderSetUniformInt("uUseGradient", 0);
  }
  return 0;
}

int ShaderOpClipBoxSetup(ResNode*, Obj* obj, uint32_t) {
  ObjDispRes* d = Disp(obj);
  if (!d) return -1;
  Vec3 O = d->draw.clipOrigin, S = d->draw.clipSize, B = d->draw.clipBorder;
  // A box given in world space is brought into the object's space with the inverse of its world
  // transform; otherwise the values are taken as already being in object space.
  if (d->draw.clipWorld) {
    const Mat34& w = d->draw.world;
    const float* r = w.rot.m;
    Mat34 inv;
    if (fabsf(r[0] - 1.0f) > 0.01f || fabsf(r[4] - 1.0f) > 0.01f)
      Mat34InvertOrtho(&inv, &w);
    else
      Mat34Invert(&inv, &w);
    // Applies the rotation part alone. Size and border are extents, not places, so the translation
    // is added to the origin only.
    auto Rot = [&](const Vec3& v) {
      const float* m = inv.rot.m;
      return Vec3{m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                  m[2] * v.x + m[5] * v.y + m[8] * v.z};
    };
    Vec3 o = Rot(O);
    O = Vec3{o.x + inv.pos.x, o.y + inv.pos.y, o.z + inv.pos.z};
    S = Rot(S);
    B = Rot(B);
  }
  float s[3] = {S.x, S.y, S.z}, b[3] = {B.x, B.y, B.z};
  for (int k = 0; k < 3; k++) {
    // Sizes are sent as reciprocals: 4 becomes 0.25. A size not above 0.001 gets a factor just
    // under 1000, which avoids dividing by zero.
    s[k] = s[k] > 0.001f ? 1.0f / s[k] : 999.99994f;
    // The border becomes a fraction of the box, using the reciprocal just made, so the two lines
    // must stay in this order. Size 4 with border 0.5 gives 0.125; borders below 0.01 are raised
    // to 0.01.
    b[k] = s[k] * (b[k] > 0.01f ? b[k] : 0.01f);
  }
  ShaderSetUniform("uClipBoxOrigin", UNIFORM_VEC3, 1, &O);
  ShaderSetUniform("uInvClipBoxSize", UNIFORM_VEC3, 1, s);
  ShaderSetUniform("uBorderSize", UNIFORM_VEC3, 1, b);
  return 0;
}

// ---- The table's columns ---------------------------------------------------------------------------

namespace {

// The draw operation has no column here, and Fill leaves that field of the table row as it was.
struct OpsRow {
  ShaderBindFn bind, unbind;
  ShaderObjectFn setup, finish;
};

// Overwrites four operations of each named row, nulls included, so the last call for a name wins.
// A name that is not in the table is skipped and not counted, which makes the count smaller than
// the number of names given.
void Fill(std::initializer_list<const char*> names, const OpsRow& ops, int* filled) {
  for (const char* name : names) {
    BuiltinProgram* row = ShaderFindBuiltin(name);
    if (!row) continue;
    row->bind = ops.bind;
    row->unbind = ops.unbind;
    row->setup = ops.setup;
    row->finish = ops.finish;
    (*filled)++;
  }
}

}  // namespace

// Has to run before the programs load, since loading takes the operations from these rows. Returns
// the number of rows written.
int ShaderOpsInstall() {
  int n = 0;
  const ShaderBindFn none = ShaderOpNone;
  const ShaderObjectFn noneObj = ShaderOpNoneObject;
  Fill({"shader1", "shader1_sk"}, {nullptr, nullptr, ShaderOpShadowIntensitySetup, nullptr}, &n);
  Fill({"shader3",     "shader3_sk", "shader3p",    "shader4",  "shader4_sk",  "shader4p",
        "shader5",     "shader5_sk", "shader5p",    "shader6",  "shader6_sk",  "shader6p",
        "shader10",    "shader10p",  "shader10_sk", "shader13", "shader13_sk", "shader33",
        "shader33_sk", "shader35",   "shader35_sk", "shader36", "shader101"},
       {nullptr, nullptr, ShaderOpLitSetup, noneObj}, &n);
  for (int i = 0; i < SHADER_BUILTIN_COUNT; i++) {
    BuiltinProgram* row = ShaderBuiltin(i);
    // Matches by prefix, so each variant of these two families gets the operations without being
    // listed. "shaderD7_sk" does not begin with either prefix and has its own call below.
    if (strncmp(row->name, "shader7", 7) == 0 || strncmp(row->name, "shader37", 8) == 0) {
      Fill({row->name}, {ShaderOpPreLightBind, nullptr, ShaderOpLitSetup, noneObj}, &n);
    }
  }
  Fill({"shaderD7_sk"}, {ShaderOpPreLightBind, nullptr, nullptr, nullptr}, &n);
  Fill({"shader8"}, {nullptr, nullptr, ShaderOpLitSetup, noneObj}, &n);
  Fill({"shader9", "shader9_sk"}, {nullptr, nullptr, ShaderOpLitSphereMapSetup, noneObj}, &n);
  Fill({"shader12", "shader12_sk"}, {nullptr, nullptr, ShaderOpLitGlowSetup, noneObj}, &n);
  Fill({"shader16", "shader16_sk"}, {nullptr, nullptr, ShaderOpLitEnvMapSetup, noneObj}, &n);
  Fill({"shaderD4", "shaderD4_sk", "shaderD5", "shaderD5_sk", "shaderD10", "shaderD10_sk",
        "shaderDHemiAmbient", "shaderDAmbient", "shaderDDir", "shaderDDirShad", "shaderDPoint",
        "shaderDSpot", "shaderDPointGeo", "shaderDSpotGeo", "shaderD_SSAO", "shaderD_SSAOblur",
        "shaderD_SSR", "shaderD8", "shaderD14"},
       {nullptr, nullptr, noneObj, nullptr}, &n);
  Fill({"shaderD5p"}, {nullptr, nullptr, noneObj, noneObj}, &n);
  Fill({"shaderD9", "shaderD9_sk"}, {none, none, ShaderOpSphereMapSetup, nullptr}, &n);
  Fill({"shaderD12", "shaderD12_sk"},
       {ShaderOpGBufferBind, ShaderOpGBufferUnbind, ShaderOpGlowSetup, nullptr}, &n);
  Fill({"shaderD16", "shaderD16_sk"}, {none, none, ShaderOpEnvMapSetup, nullptr}, &n);
  Fill({"shaderD17"}, {nullptr, nullptr, ShaderOpTerrainSetup, nullptr}, &n);
  Fill({"shaderPixSwizzle"}, {ShaderOpPixSwizzleBind, nullptr, nullptr, nullptr}, &n);
  // The bind reads the depth texture as plain values and the unbind returns it to comparison; the
  // two belong together, here and for "shader113".
  Fill({"shader105"}, {ShaderOpPostBind, ShaderOpDepthCompareUnbind, nullptr, nullptr}, &n);
  Fill({"shader106", "shader106_sk"}, {ShaderOpDepthCompareBind, none, nullptr, nullptr}, &n);
  Fill({"shader108", "shader108b"}, {none, none, nullptr, nullptr}, &n);
  Fill({"shader109"}, {ShaderOpBiasBind, nullptr, nullptr, nullptr}, &n);
  // The bind gives the time, the reflection texture and its projection once per program; the
  // set-up adds the light group and water preset of each object.
  Fill({"shader112", "shaderD112", "shader112_legacy", "shader114"},
       {ShaderOpReflectionBind, none, ShaderOpWaterSetup, noneObj}, &n);
  Fill({"shader113"}, {ShaderOpCanvasBind, ShaderOpDepthCompareUnbind, nullptr, nullptr}, &n);
  Fill({"shader115"}, {nullptr, nullptr, ShaderOpSwipeSetup, nullptr}, &n);
  Fill({"shader116"}, {nullptr, nullptr, ShaderOpClipBoxSetup, nullptr}, &n);
  Fill({"shader120"}, {nullptr, nullptr, ShaderOpBlendModeSetup, nullptr}, &n);
  Fill({"shader122"}, {nullptr, nullptr, ShaderOpSwipeGradientSetup, nullptr}, &n);
  Fill({"shader123"}, {nullptr, nullptr, ShaderOpSwipeRangeSetup, nullptr}, &n);
  Fill({"shader203", "shader205"}, {nullptr, nullptr, ShaderOpSoftDepthSetup, nullptr}, &n);
  Fill({"shader204"}, {nullptr, nullptr, ShaderOpVideoTextureSetup, nullptr}, &n);
  Fill({"shaderD21", "shaderD21_sk"}, {none, none, ShaderOpDecalSetup, nullptr}, &n);
  Fill({"shaderProjShad", "shaderProjShad_sk"},
       {ShaderOpProjShadowBind, nullptr, ShaderOpProjShadowSetup, nullptr}, &n);
  return n;
}
