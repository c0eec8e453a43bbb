// The post-process composite: after a render view drew its lists into its target ("MainRT"),
// the glow and bloom blur chains run and add back, the focus source is prepared, the target is
// copied to the screen through a full-screen program ("shader0" plain, "shader105" colour
// correction, focus and tone mapping, "shader113" focus and canvas paint), the outline overlay is
// drawn and the optional pixel-swizzle pass runs. Also the comic-outline pass of the deferred path
// and the screen quad every full-screen step draws with.
// The effect values come from the effect presets above the renderer through RenderPostServices;
// without them the presets' defaults hold (nothing darkens, blurs or tints the picture).
// Depends on: objects/res (resources), render/rstate, render/rstateparams, render/rendertarget,
// render/rendertex (resolve), render/renderview (views, lists), render/renderlist, render/shader
// and render/uniforms (the built-in programs, uniforms, blur kernels), render/camera (depth
// constants), render/video (screen size), render/glapi, core/frameclock (the frame's game
// milliseconds).
#pragma once
#include <stdint.h>

#include "core/vecmath.h"

struct Camera;
struct RenderTarget;
struct RenderView;

// The live post-effect values, by index (51 floats in this order).
enum RenderPostParam {
  POST_BRIGHTNESS,
  POST_CONTRAST,
  POST_RED,
  POST_GREEN,
  POST_BLUE,
  POST_SATURATION,
  POST_BLOOM_THRESHOLD,
  POST_BLOOM_RAMP,
  POST_BLOOM_SCALE,
  POST_BLOOM_POSTSCALE,
  POST_BLOOM_KERNELSIZE,
  POST_BLOOM_STD,
  POST_BLOOM_ALPHA,
  POST_BLOOM_AFTERGLOW,
  POST_NOISE_SCALE,
  POST_NOISE_HOLDTIME,
  POST_LEVELS_IN_BLACK,
  POST_LEVELS_IN_WHITE,
  POST_LEVELS_IN_GAMMA,
  POST_LEVELS_OUT_BLACK,
  POST_LEVELS_OUT_WHITE,
  POST_FOCUS_NEAR,
  POST_FOCUS_MID,
  POST_FOCUS_MIDRANGE,
  POST_FOCUS_FAR,
  POST_FOCUS_BLUR,
  POST_RADIAL_STRENGTH,
  POST_RADIAL_RAMP,
  POST_GLOBAL_LIGHT_MULT,
  POST_GLOW_THRESHOLD,
  POST_GLOW_RAMP,
  POST_GLOW_SCALE,
  POST_GLOW_PARTICLE_THRESHOLD,
  POST_GLOW_PARTICLE_RAMP,
  POST_GLOW_PARTICLE_SCALE,
  POST_GLOW_POSTSCALE,
  POST_GLOW_KERNELSIZE,
  POST_GLOW_STD,
  POST_GLOW_ALPHA,
  POST_GLOW_BASEALPHA,
  POST_GLOW_AFTERGLOW,
  POST_PAINT_BLEND,
  POST_PAINT_GRIDSIZE,
  POST_CANVAS_UVSCALE,
  POST_CANVAS_BASE,
  POST_CANVAS_SCALE,
  POST_SSR_RAYSTEP,
  POST_SSR_THRESHOLD,
  POST_SSR_STEPS,
  POST_SSR_PRESTEPS,
  POST_SSR_MINSTEPS,
  POST_PARAM_COUNT
};

// The tone-mapping values: "uA" to "uF", "uW", "uExposure", "uExposureBias", "uGamma".
enum { POST_TONE_COUNT = 10 };

struct RenderComicOutlinePreset {
  int32_t enabled;
  float thresholdNear, thresholdFar;
  float farDepth;
  float pixelScale;
};

// A water preset as the water programs read it.
struct RenderWaterTransform {
  Vec3 angles, position, scale;
};
struct RenderWaterPreset {
  float normalMapAmp, distortionAmp, vertAmp, minReflectivity, reflectionScale,
      reflectionDistortion, vertSpeedX;
  RenderWaterTransform texture[2];
};

// The active ambient-occlusion preset as the deferred path reads it.
struct RenderSSAOPass {
  int32_t enabled, samples;
  float radius, thresholdFull, occlusionPower, ssaoPower, noiseScale;
};
struct RenderSSAOParams {
  int32_t enabled;
  float intensity;  // 1.0 or more: no occlusion
  RenderSSAOPass pass[2];
  float resolutionScale;
  int32_t blurEnabled, blurDepthAware;
  float blurStd, blurScale, blurOffsetDiv;
  int32_t blurKernel;
  float depthThreshold;
};

// What the renderer reads of the effect presets, bound by the top layer (tests fill it). One
// member per preset kind; a null member answers the neutral values below.
//   postFx         the live post-effect values (POST_PARAM_COUNT floats, writable: the composite
//                  writes corrected focus and radial-blur values back); null: the presets'
//                  defaults
//   toneMapping    the POST_TONE_COUNT tone-mapping values in force; null: nothing uploaded
//   comicOutline   the comic-outline preset in force; null: disabled
//   water          the water preset of a name (null or unknown: the default), its texture scroll
//                  advanced once a frame; null: none (the water set-up does nothing)
//   waterPlane     the current water plane (a point on it and its Euler angles, as the
//                  reflection camera takes them); 0, or -1 when there is none
//   ssaoActive     the active ambient-occlusion preset; null: none (no occlusion drawn)
//   ssaoKernel     fills out with `samples` 2D kernel offsets (x, y pairs); null: all zero
struct RenderPostServices {
  float* (*postFx)();
  const float* (*toneMapping)();
  const RenderComicOutlinePreset* (*comicOutline)();
  const RenderWaterPreset* (*water)(const char* name);
  int (*waterPlane)(Vec3* point, Vec3* angles);
  const RenderSSAOParams* (*ssaoActive)();
  void (*ssaoKernel)(int samples, float* out);
};
RenderPostServices* RenderPostGetServices();

// The live post-effect values (the services' record, else a record of the defaults).
float* RenderPostValues();
// The defaults of the post-effect values (what the neutral record is reset to).
const float* RenderPostDefaults();
// Puts the neutral record back to the defaults and forgets the after-glow and focus state (tests,
// world reset).
void RenderPostReset();

// The composite of one view pass: target is the bound target (null when the view drew straight
// to the screen), drawFlags the pass's draw flags.
void RenderPostProcess(RenderView* view, RenderTarget* target, uint32_t drawFlags);
// The bloom and glow chains; addBack 1 adds the result into "MainRT". A chain runs only while
// there is light to spread: its source output of "MainRT" was drawn to since it was last cleared
// black (RenderPostSources), or its destination still holds an after-glow that has not faded out.
// Otherwise it draws nothing, adding back nothing (the blur of a black source is black); a
// destination left with light is cleared black once, as its fade or the blur of a black source
// would have left it.
void RenderBloomBlur(RenderView* view, int addBack);
void RenderGlowBlur(RenderView* view, int addBack);
// The bloom and glow outputs of "MainRT" that may hold light. Selecting one as a draw buffer of
// "MainRT" marks it (RStateSetDrawBuffers calls RenderPostNoteDrawBuffers with the target's
// buffers); clearing it black unmarks it (RenderPostSourcesCleared, called by the passes' clears
// and by the deferred merge when its bloom is black everywhere).
enum { POST_SOURCE_BLOOM = 1, POST_SOURCE_GLOW = 2 };
void RenderPostNoteDrawBuffers(const uint32_t* buffers, int count);
void RenderPostSourcesCleared(uint32_t sources);
uint32_t RenderPostSources();
// The after-glow fade factor of a frame of ms milliseconds: 1 - (1 - g)^2 x ms / 16 (ms 0 counts
// one 16 ms frame), never below 0 nor above 1.
float RenderAfterGlowFactor(float g, int ms);
// The focus source image ("local_blur_contrast"), and whether it was drawn in this frame
// (RenderFocusSourceReady).
void RenderFocusSource(RenderView* view);
// Called by RenderFrame as it begins: a focus source drawn before is an earlier frame's, whether
// or not the game clock has moved since.
void RenderPostFrameStart();
// The focus settings as the composite takes them, corrected in place against the main camera
// (null: near 1, far 1000): the band's middle no nearer than the near plane, its half-width not
// negative, unset near and far ranges the far plane, the radial blur's strength and ramp not
// negative.
void RenderPostCorrectFocus(const Camera* cam);
int RenderFocusSourceReady();
// Blurs the "Outlines" image onto the bound target.
void RenderOutlineComposite();
// Depth-edge darkening of the deferred path (only with the comic-outline preset enabled).
void RenderComicOutline(RenderView* view, RenderTarget* target);
// One screen-aligned quad in the current projection: (x, y, z), its size, and its texture
// rectangle (u, v) to (u + du, v + dv); attributes 0 (position) and 4 (texture coordinates) from
// an interleaved client array, no array buffer bound.
void RenderDrawScreenQuad(float x, float y, float z, float width, float height, float u, float v,
                          float du, float dv);
// The orthographic projection over (0, 0, 1, 1) every full-screen step uses.
void RenderPostOrtho();
// The loaded built-in program of a name, or null.
struct ResNode* RenderPostProgram(const char* name);
