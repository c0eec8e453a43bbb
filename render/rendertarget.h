// Render targets and pipeline features: the fixed table of 15 render targets, the feature state
// that the engine configuration switches on once at start-up, the layout derived from it
// (RenderSetupTargets: outputs of "MainRT", blur outputs, shadow maps) and the creation of the
// targets, views and light groups at frame initialisation (RenderTargetsCreate).
// Depends on: render/glapi, render/rendertex (frame buffers), render/renderview (views, built
// first), render/camera (light groups), render/video (screen size), core (threads, the game log);
// image registration and the effects' hooks through RenderTargetServices.
#pragma once
#include <stdint.h>

#include "render/glapi.h"

enum { RENDER_TARGET_COUNT = 15, RENDER_TARGET_MAX_COLOURS = 8 };

// Rows of the target table (the "mode" of a render view).
enum {
  RT_MAIN = 0,
  RT_SHADMAP0 = 1,
  RT_SHADMAP1 = 2,
  RT_SHADMAP2 = 3,
  RT_REFLECT = 4,
  RT_BLUR_HIGH = 5,
  RT_BLUR_LOW = 6,
  RT_OUTLINES = 7,
  RT_SSAO = 8,
  RT_PRELIGHT = 9,
  RT_AUX1 = 10,
  RT_SSR = 14,
};

struct RenderTarget {
  char name[32];
  int32_t count;  // -1 not created, 0 depth only, 1-8 colour buffers
  int32_t width;  // 0 screen, -n largest power of two not above the screen / n, else pixels
  int32_t height;
  int32_t depth;
  int32_t stencil;
  int32_t multisample;
  uint32_t formats[RENDER_TARGET_MAX_COLOURS];
  uint32_t depthFormat;
  int16_t bound, created;
  uint32_t framebuffer, renderbuffer;
  uint32_t textures[RENDER_TARGET_MAX_COLOURS];
  uint32_t depthTexture;
  uint32_t formatsInUse[RENDER_TARGET_MAX_COLOURS];
  uint32_t depthFormatInUse;
  float widthScale, heightScale;
  // The textures' and buffers' memory is made when the target is first drawn to or resolved
  // (RenderTargetStore): a target the frames never use costs only its names.
  int16_t stored;
  int16_t mipmapped;  // the first colour texture gets its mipmap levels when its memory is made
};
// The table (row = view mode).
RenderTarget* RenderTargetGet(int row);
// Puts the table and the feature state back as the program starts them (tests).
void RenderTargetsDefaults();

// The feature state.
struct RenderConfig {
  int vendorAti, vendorNvidia;
  int shadowParam;
  int targets;
  int post;
  int noise;
  int focus, radialBlur, contrast;
  int outlines;
  int levels, levelsGamma;
  int saturation;
  int canvas;
  int shadows, shadowSplits, shadowMode, shadowMapSize;
  float polygonOffset;
  int reflections, reflectionSize;
  int preLight, firstPass, preLightValue, preLightSize;
  int deferred, deferredValue, deferredLightGroup;
  int keepListsOnAlpha;
  int ssao, ssaoSize;
  int ssr;
  int bloom, glow, afterGlow;
  int hdrColour, hdrBloom, hdrGlow, toneMapping;
  int extraOutput;
  // Derived by RenderSetupTargets.
  int blurCount;
  int blurBloomOut, blurGlowOut, blurFocusOut;  // destination outputs of the blur chains
  int mainCount;
  int bloomOut, glowOut, tenBitOut, rgbaOut, extraOut;
  int materialOut;  // the deferred material output: the bloom output, else its own
  // The "MainRT" output the fur shells over the view's picture read (the light accumulation: the
  // colour output is the one they draw into).
  int furShellOut;
  uint32_t rgbaFormat;
  int discretizeMaster, discretizeOn, discretizeSteps;
  int shadowColourBuffer;
  int shadowFilter;
  int splitMethod;  // 1: the shadow pass fits its splits with the sphere fit, else the box fit
  float spotShadowRange;
  float alphaTestThreshold;
  int legacyShader112;
  int linearSpecular;
  int swizzle;
  float atlas[3][4];  // shadow atlas viewports (x, y, w, h as fractions)
  int noiseWidth, noiseHeight;
};
RenderConfig* RenderGetConfig();

// Feature switches.
int RenderEnableReflections(int size);
int RenderEnablePreLight(int firstPass, int value, int size);
int RenderDisablePreLight(const int* firstPass);
int RenderEnableBloom();
int RenderEnableGlow();
void RenderSetDeferredKeepLists();
void RenderEnableAfterGlow();
void RenderSetHDRFormats(int colour, int bloom, int glow, int toneMapping);
int RenderEnableFocus();
void RenderEnableExtraOutput();
int RenderEnableOutlines(int size);
int RenderEnableLevels(int gamma);
int RenderEnableSaturation();
int RenderEnableCanvas();
int RenderEnablePixelSwizzle(int view);
void RenderEnablePostProcess();
void RenderEnableNoise();
void RenderSetAlphaTestThreshold(float value);
int RenderEnableComicOutline();
void RenderEnableDiscreteLightRange();
void RenderSetLightsDiscretize(int on, int steps);
// 1 while light discretisation is on (the switch and a step count of at least 1).
int RenderLightsDiscretized();
void RenderEnableLegacyShader112();
void RenderDisableLegacyShader112();
void RenderEnableLinearSpecular();
void RenderDisableLinearSpecular();
// The TOVK particle mode: 0 off, 1 on, 2 suspended by a program action until the next world
// reset, which turns it on again. The particle system spawns and ages particles only while it is
// 1. It starts on; the switches turn it on (1) and off (0).
extern int32_t gParticleMode;
void RenderEnableTOVKParticleMode();
void RenderDisableTOVKParticleMode();
int RenderEnableDeferred(int view, int value, int lightGroup);
int RenderEnableDeferredView(int view, int value, int lightGroup);
int RenderDisableDeferred(int view);
void RenderEnableSSAO(int size);
void RenderEnableSSR();
int RenderTargetDefine(int row, const char* name, int count, uint32_t format0, int depth,
                       int stencil, uint32_t depthFormat, int width, int height);
int RenderEnableShadows(int splits, int mode, int size, float polygonOffset);
void RenderSetShadowParam(int value);

// The layout of the targets from the features; 0.
int RenderSetupTargets();
// The largest power of two not above n (n >= 1).
int RenderPow2Floor(int n);
// A row's size field for a screen of that size (0: the screen, -n: RenderPow2Floor / n).
int RenderTargetSize(int field, int screen);
// Views, light groups, targets, default textures; 0 or the first negative code.
int RenderTargetsCreate();
// What RenderClear clears.
enum {
  RENDER_CLEAR_COLOUR = 0x1,
  RENDER_CLEAR_DEPTH = 0x2,
  RENDER_CLEAR_STENCIL = 0x4,
  RENDER_CLEAR_ALL = 0x7,
};
// Clears with the current clear colour and depth 1.0 what the RENDER_CLEAR_ bits ask for.
void RenderClear(int bits);
// The noise texture of the noise filter (0 without it).
uint32_t RenderNoiseTexture();
// The default 1 x 1 textures: 0 white, 1 black, 2 red, 3 green, 4 blue, 5 grey.
uint32_t RenderDefaultTexture(int which);

// Services of higher layers. Null members do nothing (and answer -1).
//   imgFromTexture   registers an image resource naming a GL texture (owner 1)
//   makeBlank        the image resource "blank" (2 x 2, one byte a pixel, all 255)
//   ssaoInit, skyboxSeamless, mediaStart   the effects' and media's steps of target creation
//   loadImage        reads an uncompressed TGA file as an image resource of that name (4 bytes a
//                    pixel) and uploads it: 0 with its texture, or the image steps' negative code
//                    (-1 without the service)
struct RenderTargetServices {
  int (*imgFromTexture)(const char* name, uint32_t texture, int width, int height);
  int (*makeBlank)();
  int (*loadImage)(const char* name, const char* path, uint32_t* texture);
  int (*ssaoInit)();
  void (*skyboxSeamless)();
  void (*mediaStart)();
};
RenderTargetServices* RenderTargetGetServices();
