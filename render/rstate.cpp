// The render-state cache.
#include "render/rstate.h"

#include <string.h>
#include <strings.h>

#include "render/video.h"

RState gRState;
static RState& gRS = gRState;
static bool gCullingOn = true;

int RStateInit() {
  memset(&gRS, 0, sizeof gRS);
  gGL->ShadeModel(GL_SMOOTH);
  gGL->GetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &gRS.bindingPoints);
  if (gRS.bindingPoints > RSTATE_MAX_BINDING_POINTS) gRS.bindingPoints = RSTATE_MAX_BINDING_POINTS;
  gGL->GetIntegerv(GL_MAX_VERTEX_UNIFORM_BLOCKS, &gRS.maxVertexBlocks);
  gGL->GetIntegerv(GL_MAX_GEOMETRY_UNIFORM_BLOCKS, &gRS.maxGeometryBlocks);
  gGL->GetIntegerv(GL_MAX_FRAGMENT_UNIFORM_BLOCKS, &gRS.maxFragmentBlocks);
  gGL->GetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &gRS.maxBlockSize);
  for (float& intensity : gRS.lightGroupShadow) intensity = -1.0f;
  return 0;
}

static void BindWindowFramebuffer() {
  int width = 0, height = 0;
  VidGetScreenSize(&width, &height);
  gGL->BindFramebuffer(GL_FRAMEBUFFER, 0);
  gGL->Viewport(0, 0, width, height);
  gGL->DrawBuffer(GL_BACK);
  gGL->ReadBuffer(GL_BACK);
}

int RStateResetFramebuffer() {
  BindWindowFramebuffer();
  return 0;
}

void RStateMatrixMode(GLenum mode) {
  if (gRS.matrixMode == mode) return;
  gRS.matrixMode = mode;
  gGL->MatrixMode(mode);
}

void RStateActiveTexture(GLenum unit) {
  if (gRS.activeTexture == unit) return;
  gRS.activeTexture = unit;
  gGL->ActiveTexture(unit);
}

void RStateClientActiveTexture(GLenum unit) {
  if (gRS.clientActiveTexture == unit) return;
  gRS.clientActiveTexture = unit;
  gGL->ClientActiveTexture(unit);
}

static const uint32_t kAttribMask = (1u << RSTATE_ATTRIB_COUNT) - 1;

void RStateSetAttribArrays(uint32_t mask) {
  uint32_t changed = (gRS.attribArrays ^ mask) & kAttribMask;
  for (uint32_t i = 0; changed; ++i, changed >>= 1) {
    if (!(changed & 1)) continue;
    if (mask & (1u << i))
      gGL->EnableVertexAttribArray(i);
    else
      gGL->DisableVertexAttribArray(i);
  }
  gRS.attribArrays = mask;
}

uint32_t RStateEnableAttribArrays(uint32_t mask) {
  uint32_t previous = gRS.attribArrays;
  uint32_t add = mask & ~previous & kAttribMask;
  for (uint32_t i = 0; add; ++i, add >>= 1)
    if (add & 1) gGL->EnableVertexAttribArray(i);
  gRS.attribArrays = previous | mask;
  return previous;
}

void RStateDisableAttribArrays(uint32_t mask) {
  uint32_t drop = mask & gRS.attribArrays & kAttribMask;
  for (uint32_t i = 0; drop; ++i, drop >>= 1)
    if (drop & 1) gGL->DisableVertexAttribArray(i);
  gRS.attribArrays &= ~mask;
}

// ---- Blending ----------------------------------------------------------------------------------

static const struct {
  GLenum src, dst, equation;
} kBlend[11] = {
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
  if (type > 10) type = 1;
  if (type < 0) type = 0;
  if (type == gRS.blendType) return;
  gRS.blendType = type;
  gGL->BlendFunc(kBlend[type].src, kBlend[type].dst);
  gGL->BlendEquation(kBlend[type].equation);
  bool enable = type != 0;
  if (enable == gRS.blendEnabled) return;
  gRS.blendEnabled = enable;
  if (enable)
    gGL->Enable(GL_BLEND);
  else
    gGL->Disable(GL_BLEND);
}

int BlendTypeFromName(const char* name) {
  static const struct {
    const char* name;
    int type;
  } kNames[] = {
      {"none", 0},        {"blend", 1},         {"add", 2},           {"subtract", 5},
      {"sub", 5},         {"mult", 7},          {"multiply", 7},      {"min", 9},
      {"max", 10},        {"burn", 12},         {"color_burn", 12},   {"dodge", 13},
      {"color_dodge", 13}, {"screen", 14},      {"divide", 15},       {"lburn", 16},
      {"linear_burn", 16}, {"color", 17},       {"luminosity", 18},   {"value", 18},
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
  if (!gCullingOn) {
    gGL->Disable(GL_CULL_FACE);
    return;
  }
  if (mode == 3) mode = gRS.storedCullMode;
  if (mode == gRS.cullMode) return;
  ApplyCull(mode);
}

void RStateSetDepthTest(int on, GLenum func) {
  if (on) {
    if (!gRS.depthTest) {
      gGL->Enable(GL_DEPTH_TEST);
      gRS.depthTest = true;
    }
    if (func && func != gRS.depthFunc) {
      gGL->DepthFunc(func);
      gRS.depthFunc = func;
    }
  } else if (gRS.depthTest) {
    gGL->Disable(GL_DEPTH_TEST);
    gRS.depthTest = false;
  }
}

void RStateSetDepthMask(int on) {
  if ((on != 0) == gRS.depthMask) return;
  gRS.depthMask = on != 0;
  gGL->DepthMask(on ? GL_TRUE : GL_FALSE);
}

void RStatePolygonMode(GLenum mode) {
  if (mode == gRS.polygonMode) return;
  gRS.polygonMode = mode;
  gGL->PolygonMode(GL_FRONT_AND_BACK, mode);
}

void RStateSetLineWidth(float width) {
  if (width == gRS.lineWidth) return;
  gRS.lineWidth = width;
  gGL->LineWidth(width);
}

// ---- Textures and colours ----------------------------------------------------------------------

static void BindUnit(int unit, GLenum glUnit, GLenum target, GLuint texture) {
  if (unit < 0 || unit >= RSTATE_TEXTURE_UNITS || gRS.textures[unit] == texture) return;
  RStateActiveTexture(glUnit);
  gGL->BindTexture(target, texture);
  gRS.textures[unit] = texture;
  RStateActiveTexture(GL_TEXTURE0);
}

void RStateBindTexture(int unit, GLenum glUnit, GLuint texture) {
  BindUnit(unit, glUnit, GL_TEXTURE_2D, texture);
}

void RStateBindCubeMap(int unit, GLenum glUnit, GLuint texture) {
  BindUnit(unit, glUnit, GL_TEXTURE_CUBE_MAP, texture);
}

void RStateForgetTexture(GLuint texture) {
  for (GLuint& bound : gRS.textures)
    if (bound == texture) bound = 0;
}

void RStateSetColor(float r, float g, float b, float a) {
  gRS.color[0] = r;
  gRS.color[1] = g;
  gRS.color[2] = b;
  gRS.color[3] = a;
  gGL->VertexAttrib4fv(1, gRS.color);
}

void RStateSetColorV(const float* rgba) {
  if (rgba) RStateSetColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

void RStateSetClearColor(const float* rgba) {
  for (int i = 0; i < 4; ++i) gRS.clearColor[i] = rgba ? rgba[i] : 0.0f;
}

// ---- Draw buffers ------------------------------------------------------------------------------

void RStateSetDrawBuffers(int count, const GLenum* list) {
  if (count < 0) {
    gGL->DrawBuffer(GL_NONE);
    gRS.drawBufferCount = 0;
    return;
  }
  // No render target is bound: the window has its back buffer only.
  static const GLenum kBack = GL_BACK_LEFT;
  static const GLenum kNone = GL_NONE;
  if (count > 1) count = 1;
  if (count == 1) list = &kBack;
  const GLenum* buffers = count == 0 ? &kNone : list;
  int n = count == 0 ? 1 : count;
  if (gRS.drawBufferCount == n && memcmp(gRS.drawBuffers, buffers, n * sizeof(GLenum)) == 0) return;
  gGL->DrawBuffers(n, buffers);
  gRS.drawBufferCount = n;
  memcpy(gRS.drawBuffers, buffers, n * sizeof(GLenum));
}

void RStateDrawToAttachments(int count) {
  GLenum list[8];
  for (int i = 0; i < 8; ++i) list[i] = GL_COLOR_ATTACHMENT0 + i;
  RStateSetDrawBuffers(count > 8 ? 8 : count, list);
}

void RStateDrawToOutputs(int count, const int* outputs) {
  GLenum list[8];
  if (count > 8) count = 8;
  for (int i = 0; i < count; ++i) list[i] = GL_COLOR_ATTACHMENT0 + (outputs[i] & 7);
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

void RStateSetShadowSplitProjection(int split, const Mat4* m) {
  if (split >= 0 && split < 3) XformSetProjection(&gRS.shadowSplit[split], m);
}

void RStateSetShadowSplitView(int split, const Mat4* m) {
  if (split >= 0 && split < 3) XformSetView(&gRS.shadowSplit[split], m);
}
