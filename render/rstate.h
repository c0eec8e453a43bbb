// The render-state cache: every GL state change of the renderer goes through it, and GL is
// called only when the request differs from the cached state. It also keeps the global transform
// state and the three shadow-split states.
// Depends on: render/glapi, render/xform, render/video (screen size), core/vecmath.
#pragma once
#include <stdint.h>

#include "render/glapi.h"
#include "render/xform.h"

enum { RSTATE_TEXTURE_UNITS = 8, RSTATE_ATTRIB_COUNT = 11, RSTATE_MAX_BINDING_POINTS = 128 };

struct RState {
  GLenum matrixMode, activeTexture, clientActiveTexture;
  int blendType;
  bool blendEnabled;
  int cullMode;        // in force
  int storedCullMode;  // the last of 1 (back) or 2 (front) applied
  bool depthMask, depthTest;
  GLenum depthFunc, polygonMode;
  uint32_t attribArrays;  // bit i = vertex attribute array i enabled
  int drawBufferCount;    // -1: nothing recorded
  GLenum drawBuffers[8];
  GLuint textures[RSTATE_TEXTURE_UNITS];
  float color[4], clearColor[4];
  XformState xform;
  XformState shadowSplit[3];
  GLint bindingPoints, maxVertexBlocks, maxGeometryBlocks, maxFragmentBlocks, maxBlockSize;
  float lineWidth;
  float lightGroupShadow[256];
};

// The cache (read by the inline fast paths below; change it only through the operations).
extern RState gRState;
inline RState* RStateGet() { return &gRState; }

// Zero-fills the cache and reads the GL limits; 0.
int RStateInit();
// Default frame buffer, full-window viewport, back buffer; 0.
int RStateResetFramebuffer();

void RStateMatrixMode(GLenum mode);
void RStateActiveTexture(GLenum unit);
void RStateClientActiveTexture(GLenum unit);
void RStateSetAttribArrays(uint32_t mask);
uint32_t RStateEnableAttribArrays(uint32_t mask);
void RStateDisableAttribArrays(uint32_t mask);

// Blend types 0 (off) to 10; above 10 (the modes that programs apply themselves) act as 1.
// The cached type costs one comparison.
void RStateApplyBlend(int type);
inline void RStateSetBlend(int type) {
  if (type == gRState.blendType) return;
  RStateApplyBlend(type);
}
// The blend type of a name ("blend", "add", "screen", ...); 0 for null or an unknown name.
int BlendTypeFromName(const char* name);

// The culling master switch (starts on; RStateInit keeps it).
void RStateEnableCulling(int on);
// 0 none, 1 back, 2 front, 3 the stored choice.
void RStateSetCullMode(int mode);
void RStateSetDepthTest(int on, GLenum func);
void RStateSetDepthMask(int on);
void RStatePolygonMode(GLenum mode);
void RStateSetLineWidth(float width);
void RStateBindTexture(int unit, GLenum glUnit, GLuint texture);
void RStateBindCubeMap(int unit, GLenum glUnit, GLuint texture);
// Forgets a deleted texture in every unit (no GL call).
void RStateForgetTexture(GLuint texture);
void RStateSetColor(float r, float g, float b, float a);
void RStateSetColorV(const float* rgba);
void RStateSetClearColor(const float* rgba);

// The draw-buffer list (count 0: GL_NONE; negative: glDrawBuffer(GL_NONE)). Without a bound
// render target at most the back buffer.
void RStateSetDrawBuffers(int count, const GLenum* list);
void RStateDrawToAttachments(int count);
void RStateDrawToOutputs(int count, const int* outputs);

// Matrices of the global transform state (null = identity).
void RStateSetProjection(const Mat4* m);
void RStateSetView(const Mat4* m);
int RStateSetModelMatrix(const Mat4* m);
int RStateSetModelTransform(const Mat34* m);
int RStateSetModelPosRotScale(const Vec3* position, const Vec3* angles, const Vec3* scale);
void RStateSetShadowSplitProjection(int split, const Mat4* m);
void RStateSetShadowSplitView(int split, const Mat4* m);
