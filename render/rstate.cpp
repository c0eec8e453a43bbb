// The render-state cache.
#include "render/rstate.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <initializer_list>

#include "core/lookup.h"
#include "objects/dispres.h"
#include "objects/res.h"
#include "render/camera.h"
#include "render/postprocess.h"
#include "render/rendertarget.h"
#include "render/rendertex.h"
#include "render/renderview.h"
#include "render/shader.h"
#include "render/uniforms.h"
#include "render/video.h"

// Mirrors the GL state this renderer sets, so that most setters can drop a call that would change
// nothing. RStateInit must run first: it clears the mirror and puts the tracked switches where the
// mirror says they are. A frame then binds a target, sets a camera, selects a program with
// RStateUseProgram and, per object, loads the model matrix and sends it with RStateUploadMatrices.
// Matrices collect in gRS.xform, and programs receive them as plain uniforms or through
// uniform-block variants tied to binding points. GL calls made around these functions leave the
// mirror stale.
RState gRState;
static RState& gRS = gRState;
// Master switch for face culling. It lives outside gRS, so the memset in RStateInit does not reset
// it.
static bool gCullingOn = true;

// Non-zero makes the setters that test it issue their GL calls even when the cached value matches.
// BindPoint, RStateApplyShadowIntensity and the enable/disable attribute functions do not test it.
int gRStateNoCache;

// Zeroing the struct also primes the cache: 0 is no valid texture unit, matrix mode, polygon mode
// or depth function, so the first real request for each of these goes through to the GL.
int RStateInit() {
  memset(&gRS, 0, sizeof gRS);
  gGL->ShadeModel(GL_SMOOTH);
  gGL->GetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &gRS.bindingPoints);
  // Loops over gRS.bindings run up to bindingPoints, so the driver's figure is capped at
  // RSTATE_MAX_BINDING_POINTS.
  if (gRS.bindingPoints > RSTATE_MAX_BINDING_POINTS) gRS.bindingPoints = RSTATE_MAX_BINDING_POINTS;
  gGL->GetIntegerv(GL_MAX_VERTEX_UNIFORM_BLOCKS, &gRS.maxVertexBlocks);
  gGL->GetIntegerv(GL_MAX_GEOMETRY_UNIFORM_BLOCKS, &gRS.maxGeometryBlocks);
  gGL->GetIntegerv(GL_MAX_FRAGMENT_UNIFORM_BLOCKS, &gRS.maxFragmentBlocks);
  gGL->GetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &gRS.maxBlockSize);
  // Only values above 0 override the default shadow intensity in RStateApplyProgramParams, so -1
  // means the group has none of its own.
  for (float& intensity : gRS.lightGroupShadow) intensity = -1.0f;
  gRS.lastLightGroup = -1;
  // The switches whose repeats the cache skips are put where it says they are, whatever the
  // context drew before: depth test, blending and culling off, depth writes on.
  gRS.depthMask = true;
  gGL->Disable(GL_DEPTH_TEST);
  gGL->Disable(GL_BLEND);
  gGL->Disable(GL_CULL_FACE);
  gGL->DepthMask(GL_TRUE);
  return 0;
}

// Touches only the GL, not gRS; callers must clear gRS.renderTarget themselves.
static void BindWindowFramebuffer() {
  int width = 0, height = 0;
  VidGetScreenSize(&width, &height);
  gGL->BindFramebuffer(GL_FRAMEBUFFER, 0);
  gGL->Viewport(0, 0, width, height);
  gGL->DrawBuffer(GL_BACK);
  gGL->ReadBuffer(GL_BACK);
}

int RStateResetFramebuffer() {
  RStateBuildStandardBlocks();
  BindWindowFramebuffer();
  gRS.renderTarget = nullptr;
  return 0;
}

void RStateMatrixMode(GLenum mode) {
  if (gRS.matrixMode == mode && !gRStateNoCache) return;
  gRS.matrixMode = mode;
  gGL->MatrixMode(mode);
}

void RStateActiveTexture(GLenum unit) {
  if (gRS.activeTexture == unit && !gRStateNoCache) return;
  gRS.activeTexture = unit;
  gGL->ActiveTexture(unit);
}

void RStateClientActiveTexture(GLenum unit) {
  if (gRS.clientActiveTexture == unit && !gRStateNoCache) return;
  gRS.clientActiveTexture = unit;
  gGL->ClientActiveTexture(unit);
}

static const uint32_t kAttribMask = (1u << RSTATE_ATTRIB_COUNT) - 1;

// Makes the enabled arrays exactly those in mask, touching only the ones that differ. With 0b0101
// enabled and 0b0011 wanted, the XOR gives 0b0110: array 1 is enabled, array 2 disabled and array
// 0 left alone. With the cache off, every attribute is set again.
void RStateSetAttribArrays(uint32_t mask) {
  uint32_t changed = (gRStateNoCache ? ~0u : (gRS.attribArrays ^ mask)) & kAttribMask;
  for (uint32_t i = 0; changed; ++i, changed >>= 1) {
    if (!(changed & 1)) continue;
    if (mask & (1u << i))
      gGL->EnableVertexAttribArray(i);
    else
      gGL->DisableVertexAttribArray(i);
  }
  gRS.attribArrays = mask;
}

// Adds arrays without disabling others. The returned earlier mask can be handed to
// RStateSetAttribArrays to restore the former set.
uint32_t RStateEnableAttribArrays(uint32_t mask) {
  uint32_t previous = gRS.attribArrays;
  uint32_t add = mask & ~previous & kAttribMask;
  for (uint32_t i = 0; add; ++i, add >>= 1)
    if (add & 1) gGL->EnableVertexAttribArray(i);
  gRS.attribArrays = previous | mask;
  return previous;
}

void RStateDisableAttribArrays(uint32_t mask) {
  // Only arrays the cache holds as enabled are disabled, so asking for one that is already off
  // costs no GL call.
  uint32_t drop = mask & gRS.attribArrays & kAttribMask;
  for (uint32_t i = 0; drop; ++i, drop >>= 1)
    if (drop & 1) gGL->DisableVertexAttribArray(i);
  gRS.attribArrays &= ~mask;
}

// ---- Blending ----------------------------------------------------------------------------------

static const struct {
  // Rows are indexed by blend type, so their order must match the BLEND_ values and the numbers in
  // BlendTypeFromName. For GL_MIN and GL_MAX the GL ignores the factors.
  GLenum src, dst, equation;
} kBlend[BLEND_MAX + 1] = {
    {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD},
    {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD},
    {GL_SRC_ALPHA, GL_ONE, GL_FUNC_ADD},
    {GL_ONE, GL_ONE, GL_FUNC_ADD},
    {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_REVERSE_SUBTRACT},
    {GL_SRC_ALPHA, GL_ONE, GL_FUNC_REVERSE_SUBTRACT},
    {GL_ONE, GL_ONE, GL_FUNC_REVERSE_SUBTRACT},
    {GL_DST_COLOR, GL_ZERO, GL_FUNC_ADD},
    {GL_ZERO, GL_SRC_ALPHA, GL_FUNC_ADD},
    {GL_ONE, GL_ONE, GL_MIN},
    {GL_ONE, GL_ONE, GL_MAX},
};

void RStateApplyBlend(int type) {
  // A type above BLEND_MAX has no row in kBlend and is drawn as plain alpha blending; a negative
  // one counts as off. Clamping comes before the cache test so that the cache holds only valid row
  // indices.
  if (type > BLEND_MAX) type = BLEND_ALPHA;
  if (type < 0) type = BLEND_OFF;
  if (type == gRS.blendType && !gRStateNoCache) return;
  gRS.blendType = type;
  gGL->BlendFunc(kBlend[type].src, kBlend[type].dst);
  gGL->BlendEquation(kBlend[type].equation);
  bool enable = type != BLEND_OFF;
  // Going from one blending type to another, such as add to multiply, changes only the function
  // and equation; GL_BLEND is switched only when blending goes on or off.
  if (enable == gRS.blendEnabled && !gRStateNoCache) return;
  gRS.blendEnabled = enable;
  if (enable)
    gGL->Enable(GL_BLEND);
  else
    gGL->Disable(GL_BLEND);
}

// Case is ignored and several names share a type ("sub" and "subtract" are both 5). Null and
// unknown names give 0, the same as "none". Some results, such as 12 for "burn", lie beyond the
// rows listed in kBlend.
int BlendTypeFromName(const char* name) {
  static const struct {
    const char* name;
    int type;
  } kNames[] = {
      {"none", 0},         {"blend", 1},   {"add", 2},         {"subtract", 5},
      {"sub", 5},          {"mult", 7},    {"multiply", 7},    {"min", 9},
      {"max", 10},         {"burn", 12},   {"color_burn", 12}, {"dodge", 13},
      {"color_dodge", 13}, {"screen", 14}, {"divide", 15},     {"lburn", 16},
      {"linear_burn", 16}, {"color", 17},  {"luminosity", 18}, {"value", 18},
  };
  if (!name) return 0;
  for (const auto& entry : kNames)
    if (strcasecmp(name, entry.name) == 0) return entry.type;
  return 0;
}

// ---- Culling, depth, polygons ------------------------------------------------------------------

static void ApplyCull(int mode) {
  if (mode == 1 || mode == 2) {
    gGL->Enable(GL_CULL_FACE);
    gGL->CullFace(mode == 1 ? GL_BACK : GL_FRONT);
    // Remembered only for the two real culling modes, so switching culling off keeps the last
    // side. After modes 2 and then 0, a request for mode 3 in RStateSetCullMode brings back 2.
    gRS.storedCullMode = mode;
  } else {
    gGL->Disable(GL_CULL_FACE);
  }
  gRS.cullMode = mode;
}

void RStateEnableCulling(int on) {
  gCullingOn = on != 0;
  if (!gCullingOn) {
    gGL->Disable(GL_CULL_FACE);
  } else if (gRS.storedCullMode != gRS.cullMode) {
    ApplyCull(gRS.storedCullMode);
  }
}

void RStateSetCullMode(int mode) {
  // While the master switch is off, the requested mode is neither applied nor recorded.
  if (!gCullingOn) {
    gGL->Disable(GL_CULL_FACE);
    return;
  }
  // Mode 3 is resolved before the comparison, so cullMode is never set to 3 here.
  if (mode == 3) mode = gRS.storedCullMode;
  if (mode == gRS.cullMode && !gRStateNoCache) return;
  ApplyCull(mode);
}

// A func of 0 keeps the current depth function, and func is ignored when the test is switched off.
void RStateSetDepthTest(int on, GLenum func) {
  if (on) {
    if (!gRS.depthTest || gRStateNoCache) {
      gGL->Enable(GL_DEPTH_TEST);
      gRS.depthTest = true;
    }
    if (func && (func != gRS.depthFunc || gRStateNoCache)) {
      gGL->DepthFunc(func);
      gRS.depthFunc = func;
    }
  } else if (gRS.depthTest || gRStateNoCache) {
    gGL->Disable(GL_DEPTH_TEST);
    gRS.depthTest = false;
  }
}

void RStateSetDepthMask(int on) {
  if ((on != 0) == gRS.depthMask && !gRStateNoCache) return;
  gRS.depthMask = on != 0;
  gGL->DepthMask(on ? GL_TRUE : GL_FALSE);
}

void RStatePolygonMode(GLenum mode) {
  if (mode == gRS.polygonMode && !gRStateNoCache) return;
  gRS.polygonMode = mode;
  gGL->PolygonMode(GL_FRONT_AND_BACK, mode);
}

void RStateSetLineWidth(float width) {
  if (width == gRS.lineWidth && !gRStateNoCache) return;
  gRS.lineWidth = width;
  gGL->LineWidth(width);
}

// ---- Textures and colours ----------------------------------------------------------------------

static void BindUnit(int unit, GLenum glUnit, GLenum target, GLuint texture) {
  // unit indexes the cache while glUnit is what the GL gets; callers must pass a matching pair, or
  // the cache describes the wrong unit.
  if (unit < 0 || unit >= RSTATE_TEXTURE_UNITS) return;
  if (gRS.textures[unit] == texture && !gRStateNoCache) return;
  RStateActiveTexture(glUnit);
  gGL->BindTexture(target, texture);
  gRS.textures[unit] = texture;
  // Unit 0 is made active again after each real bind, so texture calls elsewhere that assume unit
  // 0 do not hit the unit just bound.
  RStateActiveTexture(GL_TEXTURE0);
}

void RStateBindTexture(int unit, GLenum glUnit, GLuint texture) {
  BindUnit(unit, glUnit, GL_TEXTURE_2D, texture);
}

void RStateBindCubeMap(int unit, GLenum glUnit, GLuint texture) {
  BindUnit(unit, glUnit, GL_TEXTURE_CUBE_MAP, texture);
}

// Needed when a texture is deleted: the GL may give the same name to a new texture, and a stale
// cache entry would make BindUnit skip binding it.
void RStateForgetTexture(GLuint texture) {
  for (GLuint& bound : gRS.textures)
    if (bound == texture) bound = 0;
}

void RStateSetColor(float r, float g, float b, float a) {
  gRS.color[0] = r;
  gRS.color[1] = g;
  gRS.color[2] = b;
  gRS.color[3] = a;
  // Sets the constant value of attribute 1, which the GL uses only while array 1 is disabled;
  // RStateSetVertexColors relies on this.
  gGL->VertexAttrib4fv(1, gRS.color);
}

void RStateSetColorV(const float* rgba) {
  if (rgba) RStateSetColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

// Only stores the colour, with null giving all zeros; no GL call is made here.
void RStateSetClearColor(const float* rgba) {
  for (int i = 0; i < 4; ++i) gRS.clearColor[i] = rgba ? rgba[i] : 0.0f;
}

// ---- Draw buffers ------------------------------------------------------------------------------

void RStateSetDrawBuffers(int count, const GLenum* list) {
  // A negative count turns colour drawing off through DrawBuffer. The stored count of 0 can match
  // no later request, because those compare with at least 1, so the next list always reaches the
  // GL.
  if (count < 0) {
    gGL->DrawBuffer(GL_NONE);
    gRS.drawBufferCount = 0;
    return;
  }
  static const GLenum kBack = GL_BACK_LEFT;
  static const GLenum kNone = GL_NONE;
  if (gRS.renderTarget) {
    // A bound target has its colour buffers: at most that many places draw somewhere (a place
    // that draws nowhere, GL_NONE, keeps the places after it at their output locations).
    const int buffers = gRS.renderTarget->count > 0 ? gRS.renderTarget->count : 0;
    // With two colour buffers and the list {0, none, 1, 2}, the loop keeps three places:
    // attachment 0, the gap and attachment 1. It stops at attachment 2 because both buffers are in
    // use, and the gap does not count towards them.
    if (count > 8) count = 8;
    int drawing = 0, kept = 0;
    while (kept < count && (drawing < buffers || list[kept] == GL_NONE)) {
      if (list[kept] != GL_NONE) drawing++;
      kept++;
    }
    count = kept;
  } else {
    // The window has its back buffer only.
    if (count > 1) count = 1;
    // GL_BACK_LEFT names one buffer, as DrawBuffers requires; GL_BACK can stand for several. The
    // caller's attachment names are replaced because they mean nothing to the window.
    if (count == 1) list = &kBack;
  }
  // An empty list becomes a single GL_NONE, so nothing is drawn and n is at least 1.
  const GLenum* buffers = count == 0 ? &kNone : list;
  int n = count == 0 ? 1 : count;
  // Comes before the cache test, so the post-processing code is told of every non-empty selection
  // on the main target, even when the GL call is skipped.
  if (count > 0 && gRS.renderTarget == RenderTargetGet(RT_MAIN))
    RenderPostNoteDrawBuffers(buffers, count);
  if (gRS.drawBufferCount == n && memcmp(gRS.drawBuffers, buffers, n * sizeof(GLenum)) == 0 &&
      !gRStateNoCache)
    return;
  gGL->DrawBuffers(n, buffers);
  gRS.drawBufferCount = n;
  memcpy(gRS.drawBuffers, buffers, n * sizeof(GLenum));
}

void RStateDrawToAttachments(int count) {
  GLenum list[8];
  for (int i = 0; i < 8; ++i) list[i] = GL_COLOR_ATTACHMENT0 + i;
  RStateSetDrawBuffers(count > 8 ? 8 : count, list);
}

// The place in outputs is the fragment output location and the value is the attachment index, kept
// to 0-7 by the mask. For {0, 1, 1} the list becomes attachment 0, attachment 1, none; for {0, 0,
// 2} it becomes attachment 0, none, attachment 2, so location 2 still reaches its own buffer.
void RStateDrawToOutputs(int count, const int* outputs) {
  GLenum list[8];
  if (count > 8) count = 8;
  for (int i = 0; i < count; ++i) {
    list[i] = GL_COLOR_ATTACHMENT0 + (outputs[i] & 7);
    // An output the configuration leaves out shares its index with one listed before it (index
    // 0, the colour output): the GL takes no attachment twice, so that place draws nowhere.
    for (int k = 0; k < i; ++k) {
      if (list[k] == list[i]) list[i] = GL_NONE;
    }
  }
  RStateSetDrawBuffers(count, list);
}

// ---- Matrices ----------------------------------------------------------------------------------

void RStateSetProjection(const Mat4* m) { XformSetProjection(&gRS.xform, m); }
void RStateSetView(const Mat4* m) { XformSetView(&gRS.xform, m); }
int RStateSetModelMatrix(const Mat4* m) { return XformSetModel(&gRS.xform, m); }
int RStateSetModelTransform(const Mat34* m) { return XformSetModelMat34(&gRS.xform, m); }

int RStateSetModelPosRotScale(const Vec3* position, const Vec3* angles, const Vec3* scale) {
  Mat34 m;
  Mat34Compose(&m, angles, position, scale);
  return XformSetModelMat34(&gRS.xform, &m);
}

// Each of the three splits has its own transform state; RStateUploadShadowData later sends its
// combined matrix. Indices outside 0-2 are ignored.
void RStateSetShadowSplitProjection(int split, const Mat4* m) {
  if (split >= 0 && split < 3) XformSetProjection(&gRS.shadowSplit[split], m);
}

void RStateSetShadowSplitView(int split, const Mat4* m) {
  if (split >= 0 && split < 3) XformSetView(&gRS.shadowSplit[split], m);
}

// ---- Programs ----------------------------------------------------------------------------------

static const char* const kMatrixBlock = "uStandardModelViewProjMatrixData";

static void Identity4(Mat4* m) {
  memset(m, 0, sizeof *m);
  m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
}

// The model-view-projection, model-view and normal matrices into a matrix-block variant.
static void WriteMatrices(const char* variant) {
  const XformState& x = gRS.xform;
  UniformBlockSetMember(kMatrixBlock, variant, "uModelViewProjectionMatrix", UNIFORM_MAT4, 1,
                        &x.modelViewProj, 0);
  UniformBlockSetMember(kMatrixBlock, variant, "uModelViewMatrix", UNIFORM_MAT4, 1, &x.modelView,
                        0);
  UniformBlockSetMember(kMatrixBlock, variant, "uModelViewNormalMatrix", UNIFORM_MAT3, 1, &x.normal,
                        0);
}

// The colour outputs a main-target pass draws to.
static void RStateSelectOutputs(uint32_t drawFlags, int features) {
  const RenderConfig* cfg = RenderGetConfig();
  GLenum list[3] = {GL_COLOR_ATTACHMENT0};
  if ((drawFlags & RSTATE_DRAW_MAIN_OUTPUTS) &&
      (features & (SHADER_FEAT_BLOOM | SHADER_FEAT_GLOW))) {
    // Colour comes first, then bloom, then glow, without a gap, so a program with glow but no
    // bloom writes glow at location 1. Without a configuration both effects ask for attachment 1,
    // and RStateDrawToOutputs leaves the second one undrawn.
    int outs[3] = {0}, n = 1;
    if (features & SHADER_FEAT_BLOOM) outs[n++] = cfg ? cfg->bloomOut : 1;
    if (features & SHADER_FEAT_GLOW) outs[n++] = cfg ? cfg->glowOut : 1;
    RStateDrawToOutputs(n, outs);
  } else if (drawFlags & (RSTATE_DRAW_MAIN_OUTPUTS | RSTATE_DRAW_MAIN_COLOR)) {
    RStateSetDrawBuffers(1, list);
  }
  // Tested last, so the extra output replaces whatever the main flags chose. With none of these
  // flags set, the draw buffers stay as they were.
  if (drawFlags & RSTATE_DRAW_EXTRA_OUTPUT) {
    list[0] = GL_COLOR_ATTACHMENT0 + (cfg ? cfg->extraOut & 7 : 0);
    RStateSetDrawBuffers(1, list);
  }
}

static bool DeferredPathOn() {
  const RenderConfig* cfg = RenderGetConfig();
  return cfg && cfg->deferred;
}

void RStateApplyShadowIntensity(float x) {
  // The stored x is quantised as well, so two intensities that quantise to the same step cause a
  // single upload.
  const float q = Quantize255(x);
  if (q == gRS.shadowParams.x) return;
  gRS.shadowParams.x = q;
  // The last argument is 1 here, where no UniformBlockUpdate follows; the calls that pass 0 are
  // followed by an explicit update of the variant.
  UniformBlockSetMember("uShadMapData", "ShadOn", "uShadParams", UNIFORM_VEC3, 1, &gRS.shadowParams,
                        1);
}

// Sends the split matrices, light direction and parameters in one update after all members are
// set. The matrices and direction must already be relative to the current camera, which
// RStateSetCamera arranges before calling this.
int RStateUploadShadowData() {
  static const char* const kSplits[3] = {"uShadProjMatrix_Split0", "uShadProjMatrix_Split1",
                                         "uShadProjMatrix_Split2"};
  for (int i = 0; i < 3; ++i) {
    UniformBlockSetMember("uShadMapData", "ShadOn", kSplits[i], UNIFORM_MAT4, 1,
                          &gRS.shadowSplit[i].modelViewProj, 0);
  }
  UniformBlockSetMember("uShadMapData", "ShadOn", "uShadDir", UNIFORM_VEC3, 1, &gRS.shadowDirView,
                        0);
  UniformBlockSetMember("uShadMapData", "ShadOn", "uShadParams", UNIFORM_VEC3, 1, &gRS.shadowParams,
                        0);
  return UniformBlockUpdate("uShadMapData", "ShadOn", nullptr, 0);
}

intptr_t RStateUseProgram(ResNode* res, uint32_t drawFlags) {
  ShaderProgram* prog = ShaderProgramOf(res);
  // A resource that holds no program is treated like null, which selects program 0.
  if (!prog) res = nullptr;
  // Returning early skips the parameters as well: new drawFlags or changed uniform values do not
  // take effect for a program that is already current unless RStateApplyProgramParams is called
  // directly.
  if (res == gRS.programRes && !gRStateNoCache) return reinterpret_cast<intptr_t>(res);
  // Runs while the old program is still current in both the GL and gRS, so the callback can still
  // work on it.
  if (gRS.program && gRS.program->unbind) gRS.program->unbind(gRS.programRes, drawFlags);
  if (prog) {
    gGL->UseProgram(prog->glProgram);
    gRS.programFeatures = prog->featureFlags;
    gRS.programAttribMask = prog->attribMask;
    gRS.programStdFlags = prog->stdFlags;
    gRS.lightSlots = prog->lightSlots;
  } else {
    gGL->UseProgram(0);
    gRS.programFeatures = 0;
    gRS.programAttribMask = 0;
    gRS.programStdFlags = 0;
    gRS.lightSlots = nullptr;
  }
  gRS.programRes = res;
  gRS.program = prog;
  // The program fields must be in place by now: the attribute mask is read here, and the features
  // and standard flags are read in RStateApplyProgramParams. The program's own bind callback runs
  // last and supplies the return value; without one it is the resource pointer, or 0 for no
  // program.
  RStateSetAttribArrays(gRS.programAttribMask);
  RStateApplyProgramParams(drawFlags);
  if (prog && prog->bind) return prog->bind(res, drawFlags);
  return reinterpret_cast<intptr_t>(res);
}

// A negative number selects no program; numbers past the table wrap round by the modulo.
intptr_t RStateUseBuiltinProgram(int n, uint32_t drawFlags) {
  if (n < 0) return RStateUseProgram(nullptr, drawFlags);
  return RStateUseProgram(ShaderBuiltin(n % SHADER_BUILTIN_COUNT)->program, drawFlags);
}

void RStateApplyProgramParams(uint32_t drawFlags) {
  if (!gRS.program) return;
  // The top byte of the flags is dropped before they choose the outputs.
  drawFlags &= 0xFFFFFF;
  const int f = gRS.programFeatures;
  if (f & SHADER_FEAT_SHADOWS) {
    float intensity = gRS.defaultShadowIntensity;
    const int group = gRS.lastLightGroup;
    // The group's own intensity applies only to specular programs, with a group selected and a
    // value above 0. If group 3 holds 0.4, selecting it gives 0.4; after RStateSetCamera resets
    // the group to -1, the default applies again.
    if ((f & SHADER_FEAT_SPECULAR) && group >= 0 && group < 256 &&
        gRS.lightGroupShadow[group] > 0.0f) {
      intensity = gRS.lightGroupShadow[group];
    }
    RStateApplyShadowIntensity(intensity);
  }
  if (f & SHADER_FEAT_SPECULAR) ShaderSetUniformFloat("uSpecExponent", gRS.specExponent);
  if (f & SHADER_FEAT_BLOOM) {
    ShaderSetUniform("uBloomParams", UNIFORM_VEC3, 1, &gRS.bloomParams);
    if (f & SHADER_FEAT_GLOW) ShaderSetUniform("uGlowParams", UNIFORM_VEC3, 1, &gRS.glowParams);
  } else if (f & SHADER_FEAT_GLOW) {
    ShaderSetUniform("uGlowParams", UNIFORM_VEC3, 1, &gRS.glowParams);
  }
  RStateSelectOutputs(drawFlags, f);
  if (gRS.programStdFlags & SHADER_STD_PROJECTION)
    ShaderSetUniform("uProjectionMatrix", UNIFORM_MAT4, 1, &gRS.xform.projection);
}

// Call after changing the model, view or projection and before drawing, since the matrix setters
// only update gRS.xform. Returns the program's standard flags.
uint32_t RStateUploadMatrices() {
  const uint32_t s = gRS.programStdFlags;
  XformState& x = gRS.xform;
  if (!(s & SHADER_STD_MATRIX_BLOCK)) {
    if (s & SHADER_STD_MVP)
      ShaderSetUniform("uModelViewProjectionMatrix", UNIFORM_MAT4, 1, &x.modelViewProj);
    if (s & SHADER_STD_MODELVIEW)
      ShaderSetUniform("uModelViewMatrix", UNIFORM_MAT4, 1, &x.modelView);
    if (s & SHADER_STD_PROJECTION)
      ShaderSetUniform("uProjectionMatrix", UNIFORM_MAT4, 1, &x.projection);
    if (s & SHADER_STD_NORMAL)
      ShaderSetUniform("uModelViewNormalMatrix", UNIFORM_MAT3, 1, &x.normal);
  } else if (!(x.flags & XFORM_MODEL_IDENTITY)) {
    WriteMatrices("MVP_ModelOn");
    UniformBlockUpdate(kMatrixBlock, "MVP_ModelOn", nullptr, 0);
    if (gRS.bindingPoints > 2) RStateBindUniformBlockVariant(3, kMatrixBlock, "MVP_ModelOn");
  } else if (gRS.bindingPoints > 2) {
    RStateBindUniformBlockVariant(3, kMatrixBlock, "MVP_ModelOff");
  }
  if ((s & SHADER_STD_TEXMAT0) && !(s & SHADER_STD_TEXMAT_BLOCK))
    ShaderSetUniform("uTextureMatrix0", UNIFORM_MAT4, 1, &gRS.texMatrices[0].m);
  return s;
}

void RStateSetOrtho2D(float x, float y, float width, float height) {
  XformSetOrtho(&gRS.xform, x, x + width, y, y + height, 1.0f, 1000.0f);
  Mat4 view;
  Identity4(&view);
  // Moves the scene 10 units in front of the eye so that flat geometry at z = 0 falls between the
  // near plane at 1 and the far plane at 1000, not in front of the near plane.
  view.m[14] = -10.0f;
  XformSetView(&gRS.xform, &view);
  // MVP_ModelOff is refreshed here because RStateUploadMatrices does not write that variant
  // itself; it must hold the new matrices before it is bound.
  WriteMatrices("MVP_ModelOff");
  UniformBlockUpdate(kMatrixBlock, "MVP_ModelOff", nullptr, 0);
  RStateUploadMatrices();
}

// A matrix is only stored here; for unit 0 RStateUploadMatrices sends it to programs that take it
// as a plain uniform. Null resets to the identity once, and repeated nulls do nothing. After
// RStateInit the identity mark is 0, so the first null still fills in the matrix.
void RStateSetTextureMatrix(int unit, const Mat4* m) {
  if (unit < 0 || unit >= RSTATE_TEXTURE_UNITS) return;
  RStateTexMatrix& t = gRS.texMatrices[unit];
  if (m) {
    t.m = *m;
    t.identity = 0;
  } else if (!t.identity) {
    Identity4(&t.m);
    t.identity = 1;
    RStateBindTexMatsVariant("TexMats_Id");
  }
}

// Keeps the pointer without owning it, so the view must stay alive while it is set. Set it before
// RStateSetCamera, which reads its flags to decide on shadow data.
void RStateSetRenderView(RenderView* view) { gRS.renderView = view; }

// ---- Display objects ---------------------------------------------------------------------------

void RStateSetVertexColors(Obj* object) {
  if (!object) return;
  // An unchecked cast, so the object must really be a display object.
  const ObjDispRes* d = reinterpret_cast<const ObjDispRes*>(object);
  const DispStream& colour = d->draw.streams[1];
  // Without the flag or without colour data, array 1 is disabled and the object's single colour
  // becomes the constant attribute. Leaving the array on would make the GL read the previous
  // object's colours.
  if ((d->draw.renderFlags & DRAW_VERTEX_COLOURS) && colour.address) {
    RStateEnableAttribArrays(0x2);
    gGL->VertexAttribPointer(1, colour.components, GL_FLOAT, GL_FALSE, colour.stride,
                             reinterpret_cast<const void*>(colour.address));
  } else {
    RStateDisableAttribArrays(0x2);
    RStateSetColorV(d->colour);
  }
}

void RStateApplyDisplayTextureMatrix(int unit, Obj* object) {
  const ObjDispRes* d = reinterpret_cast<const ObjDispRes*>(object);
  if (unit < 0 || unit >= RSTATE_TEXTURE_UNITS) return;
  // Objects with texture contributors bring their own matrix and block variant; others, and a null
  // object, fall back to the identity.
  if (d && d->draw.texContributors) {
    gRS.texMatrices[unit].m = d->draw.textureMatrix;
    gRS.texMatrices[unit].identity = 0;
    RStateBindTexMatsVariant(d->draw.texVariant);
  } else {
    RStateSetTextureMatrix(unit, nullptr);
  }
}

void RStateApplyDisplayModelMatrix(Obj* object) {
  const ObjDispRes* d = reinterpret_cast<const ObjDispRes*>(object);
  if (!d) return;
  XformSetModel(&gRS.xform, d->draw.worldContributors ? &d->draw.model : nullptr);
  // Must follow XformSetModel, because the turn is multiplied onto the model matrix just loaded.
  // It uses the camera last given to RStateSetCamera.
  if (d->draw.renderFlags & DRAW_BILLBOARD_Y) RStateSetModelFacingCamera(gRS.camera);
}

int RStateSetCamera(Camera* camera, int lit) {
  if (!camera) return 0;
  // The view goes in before the shadow step below, which reads the normal matrix derived from it.
  XformSetProjection(&gRS.xform, &camera->projection);
  XformSetView(&gRS.xform, &camera->viewMatrix);
  gRS.camera = camera;
  if (lit && gRS.renderView && (gRS.renderView->flags & 0x8)) {
    // Putting the camera's world transform in each split's model slot makes the combined matrix
    // start from view space, so shaders can look up shadows from view-space positions.
    for (XformState& split : gRS.shadowSplit) XformSetModelMat34(&split, &camera->world);
    const float* n = gRS.xform.normal.m;
    const Vec3& d = gRS.lightDirNeg;
    // Multiplies the 3x3 normal matrix, stored by columns, with the light direction. The result is
    // normalised because that matrix may carry scale.
    Vec3 dir = {n[0] * d.x + n[3] * d.y + n[6] * d.z, n[1] * d.x + n[4] * d.y + n[7] * d.z,
                n[2] * d.x + n[5] * d.y + n[8] * d.z};
    VecNormalize(&dir);
    gRS.shadowDirView = dir;
    RStateUploadShadowData();
  }
  // Light-group records from the previous camera are dropped, whether or not the pass is lit. With
  // no last group, the default shadow intensity applies.
  memset(gRS.lightGroupPattern, 0, sizeof gRS.lightGroupPattern);
  memset(gRS.lightGroupUploaded, 0, sizeof gRS.lightGroupUploaded);
  gRS.lastLightGroup = -1;
  return 0;
}

int RStateBindRenderTarget(RenderTarget* target) {
  if (target == gRS.renderTarget && target) return 0;
  // A null or uncreated target means the window. Null while the window is already bound returns
  // without any GL call.
  if (!target || !target->created) {
    if (!target && !gRS.renderTarget) return 0;
    BindWindowFramebuffer();
    gRS.renderTarget = nullptr;
    // -1 matches no request, so the next RStateSetDrawBuffers reaches the GL; draw buffers belong
    // to each framebuffer and the cached list described the other one.
    gRS.drawBufferCount = -1;
    return 0;
  }
  RenderTargetStore(target);
  int screenW = 0, screenH = 0;
  VidGetScreenSize(&screenW, &screenH);
  // A size of 0 or less follows the screen, and the scale applies afterwards: on a screen 1920
  // wide, width 0 with scale 0.5 gives a viewport 960 wide.
  const int width = target->width > 0 ? target->width : screenW;
  const int height = target->height > 0 ? target->height : screenH;
  gGL->BindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
  target->bound = 1;
  gGL->Viewport(0, 0, static_cast<GLsizei>(width * target->widthScale),
                static_cast<GLsizei>(height * target->heightScale));
  // Must be set before the draw buffers are chosen, since RStateSetDrawBuffers limits the list by
  // the bound target's buffer count.
  gRS.renderTarget = target;
  gRS.drawBufferCount = -1;
  static const GLenum kFirst = GL_COLOR_ATTACHMENT0;
  // Targets with colour buffers start on the first one alone, and a count of 0 draws no colour. A
  // count of exactly -1 leaves the target's draw buffers as they are.
  if (target->count > 0)
    RStateSetDrawBuffers(1, &kFirst);
  else if (target->count == 0)
    RStateSetDrawBuffers(0, nullptr);
  else if (target->count < -1)
    RStateSetDrawBuffers(-1, nullptr);
  return 0;
}

// Turns the current model towards the camera while keeping it upright. It changes gRS.xform.model,
// so the model must be loaded first, and calling it twice applies the turn twice.
void RStateSetModelFacingCamera(const Camera* camera) {
  if (!camera) return;
  const Mat3& world = camera->world.rot;
  Mat3 inverse, b, r;
  // A camera rotation that cannot be inverted leaves the model unturned.
  if (Mat3Invert(&inverse, &world) < 0) return;
  for (int k = 0; k < 9; ++k) b.m[k] = (k % 4 == 0) ? 1.0f : 0.0f;
  // Indices 3-5 are the middle column. The camera rotation times that column of its own inverse
  // gives (0, 1, 0), so the product keeps the camera's x and z axes but has the world's up as its
  // y axis.
  for (int row = 0; row < 3; ++row) b.m[3 + row] = inverse.m[3 + row];
  Mat3Mul(&r, &world, &b);
  Mat4 turn, model;
  Identity4(&turn);
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 3; ++row) turn.m[c * 4 + row] = r.m[c * 3 + row];
  Mat4Mul(&model, &gRS.xform.model, &turn);
  XformSetModel(&gRS.xform, &model);
}

// ---- Uniform-buffer binding points -------------------------------------------------------------

static int BindPoint(int point, ResNode* blockRes, const char* variant, GLuint buffer) {
  RStateBinding& b = gRS.bindings[point];
  if (b.buffer != buffer) {
    gGL->BindBufferBase(GL_UNIFORM_BUFFER, point, buffer);
    b.buffer = buffer;
  }
  b.block = blockRes;
  // The name is copied, so the caller's string need not outlive the call; a long one is cut to
  // fit.
  snprintf(b.variant, sizeof b.variant, "%s", variant);
  return point;
}

// The variant's buffer, or 0 when the block or the variant is missing.
static GLuint VariantBuffer(const char* block, const char* variant, ResNode** res) {
  *res = UniformBlockResource(block);
  // res is filled in even when 0 is returned, which lets RStateUnbindUniformBlock find the block
  // when no variant is given.
  if (!*res || !variant) return 0;
  UniformVariant* v = UniformBlockVariant(static_cast<UniformBlock*>((*res)->data), variant);
  return v ? v->buffer : 0;
}

// For the points with a set role: 4 texture matrices, 5 fog, 6 shadows. Returns the point, or -1
// with the old binding kept when the variant has no buffer.
static int BindFixed(int point, const char* block, const char* variant) {
  if (!variant || gRS.bindingPoints < point || point >= RSTATE_MAX_BINDING_POINTS) return -1;
  ResNode* res = nullptr;
  GLuint buffer = VariantBuffer(block, variant, &res);
  if (!buffer) return -1;
  return BindPoint(point, res, variant, buffer);
}

int RStateBindTexMatsVariant(const char* v) {
  return BindFixed(4, "uStandardTextureMatrixData", v);
}
int RStateBindFogVariant(const char* v) { return BindFixed(5, "uFogData", v); }
int RStateBindShadowVariant(const char* v) { return BindFixed(6, "uShadMapData", v); }

int RStateBindUniformBlockVariant(int point, const char* block, const char* variant) {
  if (!block || !variant || point >= gRS.bindingPoints) return -1;
  ResNode* res = nullptr;
  GLuint buffer = VariantBuffer(block, variant, &res);
  if (!buffer) return -1;
  // A negative point asks for a free choice: first the point that already holds this very buffer,
  // then the lowest one without a block. If 0 and 1 hold other blocks, the result is 2; if all are
  // taken, it is -1.
  if (point < 0) {
    for (int i = 0; i < gRS.bindingPoints && point < 0; ++i)
      if (gRS.bindings[i].block == res && gRS.bindings[i].buffer == buffer) point = i;
    for (int i = 0; i < gRS.bindingPoints && point < 0; ++i)
      if (!gRS.bindings[i].block) point = i;
    if (point < 0) return -1;
  }
  return BindPoint(point, res, variant, buffer);
}

// With a variant, the first point holding its buffer is released; with a null variant, every point
// holding any variant of the block is. A missing block or variant gives -1, but one that is simply
// not bound gives 0.
int RStateUnbindUniformBlock(const char* block, const char* variant) {
  ResNode* res = nullptr;
  GLuint buffer = VariantBuffer(block, variant, &res);
  if (!res || (variant && !buffer)) return -1;
  for (int i = 0; i < gRS.bindingPoints; ++i) {
    RStateBinding& b = gRS.bindings[i];
    if (b.block != res || (variant && b.buffer != buffer)) continue;
    gGL->BindBufferBase(GL_UNIFORM_BUFFER, i, 0);
    // Clearing the record lets RStateBindUniformBlockVariant hand the point out again and stops
    // BindPoint from taking the old buffer as still bound.
    b = RStateBinding{};
    if (variant) break;
  }
  return 0;
}

// The standard blocks' variants (each block only once a program uses it).
void RStateBuildStandardBlocks() {
  static const char* kMVP = kMatrixBlock;
  static const char* kTex = "uStandardTextureMatrixData";
  Mat4 identity;
  Identity4(&identity);
  if (UniformBlockFind("uFogData")) {
    const float onColor[4] = {0.5f, 0.5f, 0.5f, 0.0f}, onVals[2] = {5000.0f, 0.00025f};
    const float offColor[4] = {0.0f, 0.0f, 0.0f, 1.0f}, offVals[2] = {50000.0f, 0.00002f};
    UniformBlockSetMember("uFogData", "FogOn", "uFogColor", UNIFORM_VEC4, 1, onColor, 0);
    UniformBlockSetMember("uFogData", "FogOn", "uFogVals", UNIFORM_VEC2, 1, onVals, 0);
    UniformBlockUpdate("uFogData", "FogOn", nullptr, 0);
    UniformBlockSetMember("uFogData", "FogOff", "uFogColor", UNIFORM_VEC4, 1, offColor, 0);
    UniformBlockSetMember("uFogData", "FogOff", "uFogVals", UNIFORM_VEC2, 1, offVals, 0);
    UniformBlockUpdate("uFogData", "FogOff", nullptr, 0);
  }
  if (UniformBlockFind(kMVP)) {
    UniformBlockUpdate(kMVP, "MVP_ModelOn", nullptr, 0);
    UniformBlockUpdate(kMVP, "MVP_ModelOff", nullptr, 0);
  }
  if (UniformBlockFind(kTex)) {
    UniformBlockSetMember(kTex, "TexMats_Id", "uTextureMatrix0", UNIFORM_MAT4, 1, &identity, 0);
    UniformBlockUpdate(kTex, "TexMats_Id", nullptr, 0);
  }
  if (UniformBlockFind("uShadMapData")) {
    UniformBlockUpdate("uShadMapData", "ShadOn", nullptr, 0);
    // Only the intensity is fixed at 1; y and z are copied from the live parameters as they stand
    // at this call and do not follow later changes.
    const float params[3] = {1.0f, gRS.shadowParams.y, gRS.shadowParams.z};
    const float dir[3] = {0.0f, -1.0f, 0.0f};
    for (const char* split :
         {"uShadProjMatrix_Split0", "uShadProjMatrix_Split1", "uShadProjMatrix_Split2"}) {
      UniformBlockSetMember("uShadMapData", "ShadOff", split, UNIFORM_MAT4, 1, &identity, 0);
    }
    UniformBlockSetMember("uShadMapData", "ShadOff", "uShadDir", UNIFORM_VEC3, 1, dir, 0);
    UniformBlockSetMember("uShadMapData", "ShadOff", "uShadParams", UNIFORM_VEC3, 1, params, 0);
    UniformBlockUpdate("uShadMapData", "ShadOff", nullptr, 0);
  }
  if (DeferredPathOn()) {
    // Each of these light blocks has a variant with the block's own name, hence the name passed
    // twice.
    for (const char* block : {"uSpotLightData", "uSpotLightDataGeo", "uPointLightData",
                              "uPointLightDataGeo", "uHemiAmbientLightData"}) {
      if (UniformBlockFind(block)) UniformBlockUpdate(block, block, nullptr, 0);
    }
  }
  // Binding comes last because BindFixed needs the variants' buffers. Fog and shadows therefore
  // start switched off until another variant is bound.
  RStateBindFogVariant("FogOff");
  RStateBindShadowVariant("ShadOff");
}
