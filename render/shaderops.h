// Program operations of the built-in programs: the bind, unbind and set-up operations that bind
// the textures a program samples and write the uniforms that come from the drawn object, the
// camera, the post-effect values or the render configuration; the depth conversions, the time
// uniform and the pixel-swizzle lookup texture they use; and the global state the actions set
// (reflection light group, global sphere and cube maps).
// ShaderOpsInstall fills the bind, unbind, set-up and finish columns of the built-in program
// table (the draw column is render/meshdraw's).
// Depends on: render/rstate, render/rstatelights (light groups, shadow intensity, shadow light
// direction), render/uniforms, render/shader, render/rendertarget, render/renderview,
// render/camera, render/imm (decals and proxies), render/postprocess (post-effect values, water),
// render/video, objects (display objects, resources, world transforms), core (clocks, maths,
// file categories); image loading through RenderTargetServices.loadImage.
#pragma once
#include <stdint.h>

struct Camera;
struct Obj;
struct ResNode;
struct ScreenGrab;

// Depth constants of a camera with near n and far f: c1 = n f / (f - n), c2 = (n + f) / (f - n)
// x 0.5 + 0.5 (both 0 for a camera with f = n).
void CamDepthConstants(const Camera* camera, float* c1, float* c2);
// Linear depth to window depth and back.
float DepthToWindow(float depth, const Camera* camera);
float WindowToDepth(float z, const Camera* camera);

// "uTime" = the game clock's total milliseconds / 200000.
void ShaderSetTime();

// Loads the pixel-swizzle lookup image of the "SWIZZLER" category (an uncompressed TGA, 4 bytes a
// pixel) as the image resource of that name and records its texture; 0 or the first negative code
// (-1 no file, else the image steps' codes).
int SwizzlerLoad(const char* name);
uint32_t SwizzlerTexture();

// The global state the actions set: the reflection light group (-1 none), the global sphere map
// and cube map textures (0 none).
void ShaderOpsSetReflectionLightGroup(int group);
int ShaderOpsReflectionLightGroup();
void ShaderOpsSetGlobalSphereMap(uint32_t texture);
void ShaderOpsSetGlobalCubeMap(uint32_t texture);
// The world reset: reflection light group -1.
void ShaderOpsReset();
// The screen grab that the blend-mode set-up copies the window into and binds; its texture is
// kept from draw to draw (made anew only when the screen outgrows it).
ScreenGrab* ShaderOpsBlendGrab();

// Fills the bind, unbind, set-up and finish columns of the built-in rows; the rows filled.
int ShaderOpsInstall();

// Bind and unbind operations: (program resource, draw flags) -> 0.
int ShaderOpNone(ResNode* program, uint32_t drawFlags);
int ShaderOpPixSwizzleBind(ResNode* program, uint32_t drawFlags);
int ShaderOpDepthCompareBind(ResNode* program, uint32_t drawFlags);
int ShaderOpDepthCompareUnbind(ResNode* program, uint32_t drawFlags);
int ShaderOpGBufferBind(ResNode* program, uint32_t drawFlags);
int ShaderOpGBufferUnbind(ResNode* program, uint32_t drawFlags);
int ShaderOpBiasBind(ResNode* program, uint32_t drawFlags);
int ShaderOpPreLightBind(ResNode* program, uint32_t drawFlags);
int ShaderOpReflectionBind(ResNode* program, uint32_t drawFlags);
int ShaderOpProjShadowBind(ResNode* program, uint32_t drawFlags);
int ShaderOpPostBind(ResNode* program, uint32_t drawFlags);
int ShaderOpCanvasBind(ResNode* program, uint32_t drawFlags);

// Set-up and finish operations: (program resource, object, draw flags) -> 0, or -1 when the
// object is not a display object or lacks what the operation needs (nothing touched).
int ShaderOpNoneObject(ResNode* program, Obj* object, uint32_t drawFlags);
int ShaderOpLitSetup(ResNode* program, Obj* object, uint32_t drawFlags);
int ShaderOpShadowIntensitySetup(ResNode* program, Obj* object, uint32_t drawFlags);
int ShaderOpSphereMapSetup(ResNode* program, Obj* object, uint32_t drawFlags);
int ShaderOpLitSphereMapSetup(ResNode* program, Obj* object, uint32_t drawFlags);
int ShaderOpGlowSetup(ResNode* program, Obj* object, uint32_t drawFlags);
int ShaderOpLitGlowSetup(ResNode* program, Obj* object, uint32_t drawFlags);
int ShaderOpEnvMapSetup(ResNode* program, Obj* object, uint32_t drawFlags);
int ShaderOpLitEnvMapSetup(ResNode* program, Obj* object, uint32_t drawFlags);
int ShaderOpDecalSetup(ResNode* program, Obj* object, uint32_t drawFlags);
int ShaderOpTerrainSetup(ResNode* program, Obj* object, uint32_t drawFlags);
int ShaderOpVideoTextureSetup(ResNode* program, Obj* object, uint32_t drawFlags);
int ShaderOpBlendModeSetup(ResNode* program, Obj* object, uint32_t drawFlags);
int ShaderOpWaterSetup(ResNode* program, Obj* object, uint32_t drawFlags);
int ShaderOpSoftDepthSetup(ResNode* program, Obj* object, uint32_t drawFlags);
int ShaderOpProjShadowSetup(ResNode* program, Obj* object, uint32_t drawFlags);
int ShaderOpSwipeSetup(ResNode* program, Obj* object, uint32_t drawFlags);
int ShaderOpSwipeRangeSetup(ResNode* program, Obj* object, uint32_t drawFlags);
int ShaderOpSwipeGradientSetup(ResNode* program, Obj* object, uint32_t drawFlags);
int ShaderOpClipBoxSetup(ResNode* program, Obj* object, uint32_t drawFlags);

// The values of the decal uniforms the decal set-up writes for slot i of 5 (a slot without a
// gathered decal is written as an empty decal: zero proxy size).
enum { SHADER_DECAL_SLOTS = 5 };
