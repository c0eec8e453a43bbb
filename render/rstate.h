// The render-state cache: every GL state change of the renderer goes through it, and GL is
// called only when the request differs from the cached state. It also keeps the global transform
// state and the three shadow-split states.
// It holds the current program with copies of its flags, the texture matrices, the current
// camera, render view and render target, and what each uniform-buffer binding point holds; it
// builds the standard uniform blocks' variants.
// Depends on: render/glapi, render/xform, render/video (screen size), render/shader and
// render/uniforms (programs and blocks), render/camera and render/rendertarget (the records it
// reads), core/vecmath, objects/dispres, objects/res.
#pragma once
#include <stdint.h>

#include "render/glapi.h"
#include "render/xform.h"

enum { RSTATE_TEXTURE_UNITS = 8, RSTATE_ATTRIB_COUNT = 11, RSTATE_MAX_BINDING_POINTS = 128 };

struct Camera;
struct Obj;
struct RenderView;
struct RenderTarget;
struct ResNode;
struct ShaderProgram;
struct UniformBlock;

// What a uniform-buffer binding point holds (no block: free).
struct RStateBinding {
  ResNode* block;
  char variant[64];
  GLuint buffer;
};

struct RStateTexMatrix {
  int identity;
  Mat4 m;
};

struct RState {
  Camera* camera;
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
  float lightGroupShadow[256];  // -1.0 unset
  // Values of the light, shadow, fog, glow, bloom and specular uploads.
  float specExponent;
  Vec3 bloomParams, glowParams;
  int fogVariant;
  float fogColor[4], fogRange[2];
  RStateTexMatrix texMatrices[RSTATE_TEXTURE_UNITS];
  bool shadowMapsRendered;
  int shadowReceive;
  float defaultShadowIntensity;
  Vec3 shadowParams;   // the value of uShadParams
  Vec3 lightDirNeg;    // negated light direction
  Vec3 shadowDirView;  // view-space shadow direction
  // The current program and copies of its flags.
  ResNode* programRes;
  ShaderProgram* program;
  int programFeatures;
  uint32_t programAttribMask;
  uint32_t programStdFlags;
  const int8_t* lightSlots;
  RStateBinding bindings[RSTATE_MAX_BINDING_POINTS];
  RenderView* renderView;
  RenderTarget* renderTarget;
  // Light upload state.
  int lastLightGroup;                 // -1 none
  uint8_t lightGroupPattern[256][8];  // the pattern last uploaded per light group
  int lightGroupUploaded[256];        // 0: upload the group again
  void* lightSlotObjects[8];
  float ambient[4];
};

// The cache (read by the inline fast paths below; change it only through the operations).
extern RState gRState;
// Non-zero: every state setter issues its GL call as if nothing were cached (the benchmarks
// count the calls the cache saves). 0 at start.
extern int gRStateNoCache;
inline RState* RStateGet() { return &gRState; }

// Zero-fills the cache (depth writes on), puts the context's depth test, blending, culling and
// depth writes where the cache says they are, and reads the GL limits; 0.
int RStateInit();
// Default frame buffer, full-window viewport, back buffer; 0.
int RStateResetFramebuffer();

void RStateMatrixMode(GLenum mode);
void RStateActiveTexture(GLenum unit);
void RStateClientActiveTexture(GLenum unit);
void RStateSetAttribArrays(uint32_t mask);
uint32_t RStateEnableAttribArrays(uint32_t mask);
void RStateDisableAttribArrays(uint32_t mask);

// Blend types (RStateSetBlend).
enum {
  BLEND_OFF = 0,
  BLEND_ALPHA = 1,                 // source alpha over the destination
  BLEND_ADD_ALPHA = 2,             // source times its alpha added
  BLEND_ADD = 3,                   // source added
  BLEND_SUBTRACT_ALPHA = 4,        // reverse subtract, alpha over
  BLEND_SUBTRACT_ADD_ALPHA = 5,    // reverse subtract of the source times its alpha
  BLEND_SUBTRACT = 6,              // reverse subtract of the source
  BLEND_MULTIPLY = 7,              // destination times source colour
  BLEND_DEST_BY_SOURCE_ALPHA = 8,  // destination times source alpha
  BLEND_MIN = 9,                   // the smaller of source and destination
  BLEND_MAX = 10,                  // the larger of source and destination
};
// Blend types 0 (off) to 10; above 10 (the modes that programs apply themselves) act as 1.
// The cached type costs one comparison.
void RStateApplyBlend(int type);
inline void RStateSetBlend(int type) {
  if (type == gRState.blendType && !gRStateNoCache) return;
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

// Draw flags that select colour outputs.
enum {
  RSTATE_DRAW_MAIN_OUTPUTS = 0x80,
  RSTATE_DRAW_MAIN_COLOR = 0x100,
  RSTATE_DRAW_EXTRA_OUTPUT = 0x10000,
};

// ---- Programs ----------------------------------------------------------------------------------
// Makes a program current (null or not a program: none): the old program's unbind operation,
// glUseProgram, the attribute arrays, the program parameters; the new program's bind result, or
// the program resource.
intptr_t RStateUseProgram(ResNode* program, uint32_t drawFlags);
// RStateUseProgram with built-in row n mod 115 (an empty row: no program).
intptr_t RStateUseBuiltinProgram(int n, uint32_t drawFlags);
// The shadow, specular, bloom and glow uniforms and the colour outputs of the current program.
void RStateApplyProgramParams(uint32_t drawFlags);
// The matrices of the global state into the current program (uniforms or the matrix block);
// the program's standard-uniform flags.
uint32_t RStateUploadMatrices();
// The camera's projection and view; with lit and a shadowed render view the shadow data; every
// light group uploads again; 0.
int RStateSetCamera(Camera* camera, int lit);
void RStateSetRenderView(RenderView* view);
// Binds a render target (null or not created: the window's frame buffer); 0.
int RStateBindRenderTarget(RenderTarget* target);
// Orthographic projection over (x, y, width, height) into "MVP_ModelOff", then the matrices.
void RStateSetOrtho2D(float x, float y, float width, float height);
// A unit's texture matrix (null: the identity, "TexMats_Id" bound when it was not).
void RStateSetTextureMatrix(int unit, const Mat4* m);
// Display objects: the colour stream (render flag 0x10) or the object's constant colour; the
// object's texture matrix and its variant at point 4 (or the identity); its model matrix (and
// the turn toward the camera for render flag 0x4).
void RStateSetVertexColors(Obj* object);
void RStateApplyDisplayTextureMatrix(int unit, Obj* object);
void RStateApplyDisplayModelMatrix(Obj* object);
// The model matrix turned to face the camera around the world vertical.
void RStateSetModelFacingCamera(const Camera* camera);

// uShadParams.x = the quantised intensity, written into "ShadOn" when it changed.
void RStateApplyShadowIntensity(float x);
// The three split matrices, the view-space shadow direction and uShadParams into "ShadOn",
// uploaded; UniformBlockUpdate's result.
int RStateUploadShadowData();

// ---- Uniform-buffer binding points -------------------------------------------------------------
// The variants of the standard blocks; "FogOff" at 5 and "ShadOff" at 6.
void RStateBuildStandardBlocks();
// A variant of the texture-matrix (4), fog (5) or shadow (6) block at its point; the point or -1.
int RStateBindTexMatsVariant(const char* variant);
int RStateBindFogVariant(const char* variant);
int RStateBindShadowVariant(const char* variant);
// A block's variant at a point (negative: the point already holding it, else the first free);
// the point or -1.
int RStateBindUniformBlockVariant(int point, const char* block, const char* variant);
// Unbinds one variant (its first point) or, without a variant, every point of the block; 0 or -1.
int RStateUnbindUniformBlock(const char* block, const char* variant);
