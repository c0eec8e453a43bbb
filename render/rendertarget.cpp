// Render targets and pipeline features.
#include "render/rendertarget.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/gamelog.h"
#include "render/camera.h"
#include "render/rendertex.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/video.h"

// Holds the table of render targets and the feature state that shapes it. The enable functions
// record a feature in gConfig and, for many features, set flag bits in a view definition.
// RenderSetupTargets then turns the features into output indexes, formats, counts and sizes, and
// RenderTargetsCreate builds the views and light groups, resolves the sizes to pixels and makes
// the targets and small textures. The order is therefore switches, setup, creation: a switch
// thrown after setup leaves the layout as it was, and a row already created is not made again.
static RenderTarget gTargets[RENDER_TARGET_COUNT];
static RenderConfig gConfig;
static RenderTargetServices gServices;
static uint32_t gDefaultTextures[6];
static uint32_t gNoiseTexture;
static int gPostFlag;
static int gOutlineSize = -2;
// Colour buffer count of "Blur_Low". It is kept apart from gConfig.blurCount because with
// afterGlow the focus output exists in "Blur_High" alone, so the two counts can differ.
static int gBlurLowCount;

RenderTarget* RenderTargetGet(int row) {
  return row >= 0 && row < RENDER_TARGET_COUNT ? &gTargets[row] : nullptr;
}
RenderConfig* RenderGetConfig() { return &gConfig; }
RenderTargetServices* RenderTargetGetServices() { return &gServices; }

// Zeroing the whole row first also drops its created mark and GL names, so the next creation pass
// treats it as new. One size serves width and height, and only the first colour format is set.
static void Row(int i, const char* name, int count, int size, int depth, uint32_t format,
                uint32_t depthFormat) {
  RenderTarget* t = &gTargets[i];
  memset(t, 0, sizeof *t);
  snprintf(t->name, sizeof t->name, "%s", name);
  t->count = count;
  t->width = t->height = size;
  t->depth = depth;
  t->formats[0] = format;
  t->depthFormat = depthFormat;
}

void RenderTargetsDefaults() {
  Row(RT_MAIN, "MainRT", -1, 0, 1, GL_RGB, GL_DEPTH_COMPONENT24);
  Row(RT_SHADMAP0, "ShadMap0", 0, 0, 1, GL_RGB, GL_DEPTH_COMPONENT16);
  Row(RT_SHADMAP1, "ShadMap1", 0, 0, 1, GL_RGB, GL_DEPTH_COMPONENT16);
  Row(RT_SHADMAP2, "ShadMap2", 0, 0, 1, GL_RGB, GL_DEPTH_COMPONENT16);
  Row(RT_REFLECT, "ReflectMap", 1, 0, 1, GL_RGB, GL_DEPTH_COMPONENT16);
  Row(RT_BLUR_HIGH, "Blur_High", -1, -2, 0, GL_RGB, 0);
  // Negative sizes are divisors resolved at creation: on a 1280 x 720 screen, -8 gives 1024 / 8 by
  // 512 / 8, that is 128 x 64.
  Row(RT_BLUR_LOW, "Blur_Low", -1, -8, 0, GL_RGB, 0);
  Row(RT_OUTLINES, "Outlines", 1, -2, 0, GL_RGBA, 0);
  Row(RT_SSAO, "SSAO", 2, 0, 0, GL_R8, 0);
  Row(RT_PRELIGHT, "PreLight", 2, 0, 1, GL_RGB, GL_DEPTH_COMPONENT16);
  for (int i = 0; i < 4; i++) {
    char name[8];
    snprintf(name, sizeof name, "Aux%d", i + 1);
    // The four rows from RT_AUX1 to the one before RT_SSR start with count -1, so they are not
    // created unless something such as RenderTargetDefine gives them a count of 0 or more.
    Row(RT_AUX1 + i, name, -1, 0, 1, GL_RGB, GL_DEPTH_COMPONENT24);
  }
  Row(RT_SSR, "SSR", 2, 0, 0, GL_RGB, GL_DEPTH_COMPONENT24);
  memset(&gConfig, 0, sizeof gConfig);
  gPostFlag = 0;
  gOutlineSize = -2;
  gBlurLowCount = 0;
  gNoiseTexture = 0;
  memset(gDefaultTextures, 0, sizeof gDefaultTextures);
}

namespace {
struct Defaults {
  // Runs during static initialisation, so the table is filled before main and the switches can
  // write into it at start-up.
  Defaults() { RenderTargetsDefaults(); }
} gDefaults;
}  // namespace

// ---- Switches ------------------------------------------------------------------------------------

static int MainBits(uint32_t bits) { return RenderViewDefSetFlags(0, bits); }
// Both switches go on together because RenderSetupTargets turns post off, and the effects that
// hang on it, when targets is 0.
static void Post() {
  gConfig.post = 1;
  gConfig.targets = 1;
}

int RenderEnableReflections(int size) {
  gConfig.reflections = 1;
  gConfig.targets = 1;
  gConfig.reflectionSize = size;
  return MainBits(RV_REFLECT);
}
int RenderEnablePreLight(int firstPass, int value, int size) {
  gConfig.preLight = 1;
  gConfig.firstPass = firstPass;
  gConfig.preLightValue = value;
  gConfig.preLightSize = size;
  return MainBits(RV_PRELIGHT | (firstPass ? RV_FIRST_PASS : 0));
}
int RenderDisablePreLight(const int* firstPass) {
  gConfig.preLight = 0;
  return RenderViewDefClearFlags(0, RV_PRELIGHT | (firstPass ? RV_FIRST_PASS : 0));
}
int RenderEnableBloom() {
  gConfig.bloom = 1;
  Post();
  return MainBits(RV_BLOOM);
}
int RenderEnableGlow() {
  gConfig.glow = 1;
  Post();
  return MainBits(RV_GLOW);
}
void RenderSetDeferredKeepLists() { gConfig.keepListsOnAlpha = 1; }
void RenderEnableAfterGlow() { gConfig.afterGlow = 1; }
void RenderSetHDRFormats(int colour, int bloom, int glow, int toneMapping) {
  gConfig.hdrColour = colour;
  gConfig.hdrBloom = bloom;
  gConfig.hdrGlow = glow;
  gConfig.toneMapping = toneMapping;
}
int RenderEnableFocus() {
  gConfig.focus = gConfig.radialBlur = gConfig.contrast = 1;
  Post();
  return MainBits(RV_FOCUS);
}
void RenderEnableExtraOutput() { gConfig.extraOutput = 1; }
int RenderEnableOutlines(int size) {
  gConfig.outlines = 1;
  Post();
  gOutlineSize = size;
  // The size is stored as a table field, so 0 or a negative value is still relative to the screen:
  // -2 on 1280 x 720 becomes 512 x 256 at creation.
  gTargets[RT_OUTLINES].width = gTargets[RT_OUTLINES].height = size;
  return MainBits(RV_OUTLINES);
}
int RenderEnableLevels(int gamma) {
  gConfig.levels = 1;
  gConfig.levelsGamma = gamma;
  Post();
  return MainBits(RV_LEVELS);
}
int RenderEnableSaturation() {
  gConfig.saturation = 1;
  Post();
  return MainBits(RV_LEVELS);
}
int RenderEnableCanvas() {
  gConfig.canvas = 1;
  Post();
  return MainBits(RV_CANVAS);
}
int RenderEnablePixelSwizzle(int view) {
  gConfig.swizzle = 1;
  Post();
  // A view above 0 is pointed at "MainRT" first; view 0 keeps the mode its definition already has.
  if (view > 0) RenderViewDefSetMode(view, RT_MAIN);
  return RenderViewDefSetFlags(view, RV_SWIZZLE);
}
void RenderEnablePostProcess() {
  Post();
  gPostFlag = 1;
}
void RenderEnableNoise() {
  gConfig.noise = 1;
  Post();
}
void RenderSetAlphaTestThreshold(float value) { gConfig.alphaTestThreshold = value; }
int RenderEnableComicOutline() { return MainBits(RV_COMIC); }
void RenderEnableDiscreteLightRange() { gConfig.discretizeMaster = 1; }
void RenderSetLightsDiscretize(int on, int steps) {
  gConfig.discretizeOn = on != 0;
  // A negative step count keeps the earlier one, so a caller can flip the switch alone. A count of
  // 0 is stored, and RenderLightsDiscretized then answers 0 even with the switch on.
  if (steps >= 0) gConfig.discretizeSteps = steps;
}
int RenderLightsDiscretized() {
  return gConfig.discretizeOn && gConfig.discretizeSteps >= 1 ? 1 : 0;
}
void RenderEnableLegacyShader112() { gConfig.legacyShader112 = 1; }
void RenderDisableLegacyShader112() { gConfig.legacyShader112 = 0; }
void RenderEnableLinearSpecular() { gConfig.linearSpecular = 1; }
void RenderDisableLinearSpecular() { gConfig.linearSpecular = 0; }
int32_t gParticleMode = 1;
void RenderEnableTOVKParticleMode() { gParticleMode = 1; }
void RenderDisableTOVKParticleMode() { gParticleMode = 0; }

// Common part of the two enable functions. It touches only the configuration and the view's
// definition, so each caller must rebuild afterwards: one rebuilds all views, the other just the
// given view. A negative code stops them before the rebuild.
static int Deferred(int view, int value, int lightGroup) {
  gConfig.targets = 1;
  gConfig.deferred = 1;
  gConfig.deferredValue = value;
  gConfig.deferredLightGroup = lightGroup;
  return RenderViewDefSetFlags(view, RV_DEFERRED | RV_DECALS | RV_BLENDED);
}
int RenderEnableDeferred(int view, int value, int lightGroup) {
  const int rc = Deferred(view, value, lightGroup);
  return rc < 0 ? rc : RenderViewsBuild();
}
int RenderEnableDeferredView(int view, int value, int lightGroup) {
  const int rc = Deferred(view, value, lightGroup);
  return rc < 0 ? rc : RenderViewBuild(view);
}
int RenderDisableDeferred(int view) {
  // The targets switch stays on, because bloom, reflections, SSAO and other features share it.
  gConfig.deferred = gConfig.deferredValue = gConfig.deferredLightGroup = 0;
  const int rc = RenderViewDefClearFlags(view, RV_DEFERRED | RV_DECALS | RV_BLENDED);
  return rc < 0 ? rc : RenderViewsBuild();
}
void RenderEnableSSAO(int size) {
  gConfig.ssao = 1;
  gConfig.targets = 1;
  gConfig.ssaoSize = size;
}
void RenderEnableSSR() { gConfig.ssr = 1; }

// Overwrites a row's description; a null name keeps the old one. Call it before
// RenderTargetsCreate, which skips created rows. RenderSetupTargets rewrites some fields of the
// rows it lays out, such as the count and formats of "MainRT", so values given for those do not
// survive a later setup.
int RenderTargetDefine(int row, const char* name, int count, uint32_t format0, int depth,
                       int stencil, uint32_t depthFormat, int width, int height) {
  RenderTarget* t = RenderTargetGet(row);
  if (!t) return -1;
  if (name) snprintf(t->name, sizeof t->name, "%s", name);
  t->count = count;
  t->formats[0] = format0;
  t->depth = depth;
  t->stencil = stencil;
  t->depthFormat = depthFormat;
  t->width = width;
  t->height = height;
  return 0;
}

int RenderEnableShadows(int splits, int mode, int size, float polygonOffset) {
  gConfig.shadows = 1;
  // Clamped to 1..3 because there are three shadow map rows and three atlas rectangles: 0 becomes
  // 1 and 5 becomes 3.
  gConfig.shadowSplits = splits < 1 ? 1 : (splits > 3 ? 3 : splits);
  gConfig.shadowMode = mode;
  gConfig.shadowMapSize = size;
  gConfig.polygonOffset = polygonOffset;
  return MainBits(RV_SHADOWS);
}
void RenderSetShadowParam(int value) { gConfig.shadowParam = value; }

// ---- Layout --------------------------------------------------------------------------------------

static void SetAtlas(int splits) {
  static const float k1[1][4] = {{0, 0, 1, 1}};
  static const float k2[2][4] = {{0, 0, 1, 0.5f}, {0, 0.5f, 1, 0.5f}};
  // Three splits share one square: the first takes the full width of one half (y from 0 to 0.5),
  // the other two a quarter each beside one another in the other half. The rectangles must not
  // overlap, or one split would overwrite another.
  static const float k3[3][4] = {{0, 0, 1, 0.5f}, {0, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}};
  const float(*src)[4] = splits >= 3 ? k3 : (splits == 2 ? k2 : k1);
  const int n = splits >= 3 ? 3 : (splits == 2 ? 2 : 1);
  // Clearing first leaves the rectangles of unused splits at zero size, even after an earlier
  // setup with more splits.
  memset(gConfig.atlas, 0, sizeof gConfig.atlas);
  for (int i = 0; i < n; i++) memcpy(gConfig.atlas[i], src[i], sizeof src[i]);
}

// Run this once the switches are set and before RenderTargetsCreate. Dependent features are
// switched off first, because the blur chains and output indexes below are worked out from what
// remains on.
int RenderSetupTargets() {
  RenderConfig& c = gConfig;
  if (!c.targets) c.post = 0;
  if (!c.post) {
    c.bloom = c.glow = c.focus = c.radialBlur = c.contrast = c.outlines = 0;
    c.levels = c.levelsGamma = c.noise = c.swizzle = 0;
    gPostFlag = 0;
  }
  if (c.alphaTestThreshold <= 0.0f) c.alphaTestThreshold = 0.003921569f;

  // Blur chains.
  c.blurBloomOut = c.blurGlowOut = c.blurFocusOut = 0;
  if (!c.bloom && !c.glow && !c.focus) {
    c.blurCount = gBlurLowCount = 0;
  } else if (c.afterGlow) {
    // Output 0 is not a chain's destination, so numbering starts at 1 and an index of 0 means no
    // chain. With bloom, glow and focus on, they get 1, 2 and 3; "Blur_Low" has 3 buffers, counted
    // before focus is added, and "Blur_High" has 4.
    int n = 1;
    if (c.bloom) c.blurBloomOut = n++;
    if (c.glow) c.blurGlowOut = n++;
    gBlurLowCount = n;
    if (c.focus) c.blurFocusOut = n++;
    c.blurCount = n;
  } else {
    // Without afterGlow the chains share destination output 1, so two buffers are enough whichever
    // effects are on.
    c.blurCount = gBlurLowCount = 2;
    if (c.bloom) c.blurBloomOut = 1;
    if (c.glow) c.blurGlowOut = 1;
    if (c.focus) c.blurFocusOut = 1;
  }

  // Outputs of "MainRT".
  RenderTarget& main = gTargets[RT_MAIN];
  c.rgbaFormat = c.toneMapping ? GL_RGBA16F : GL_RGBA;
  uint32_t formats[RENDER_TARGET_MAX_COLOURS] = {GL_RGB};
  if (c.hdrColour) formats[0] = c.rgbaFormat;
  // n is both the next free output and the count so far. Output 0 is the colour, so 0 in bloomOut,
  // glowOut or extraOut means absent. With bloom and glow but no extra output, bloom is 1, glow 2,
  // the ten-bit output 3 and the RGBA output 4, five in all.
  int n = 1;
  c.bloomOut = c.glowOut = c.extraOut = 0;
  if (c.bloom) {
    c.bloomOut = n;
    // The fallback copies the colour output's format, so formats[0] must be settled before this
    // point.
    formats[n++] = c.hdrBloom ? c.rgbaFormat : formats[0];
  }
  if (c.glow) {
    c.glowOut = n;
    formats[n++] = (c.hdrGlow || c.hdrBloom) ? c.rgbaFormat : formats[0];
  }
  c.tenBitOut = n;
  formats[n++] = GL_RGB10_A2;
  c.rgbaOut = n;
  formats[n++] = c.rgbaFormat;
  if (c.extraOutput) {
    c.extraOut = n;
    formats[n++] = GL_RGBA;
  }
  // The deferred fill's material shares the bloom output, which the merge rewrites with the
  // bloom, else has one of its own: the glow output holds glow alone, which nothing in the
  // deferred pass would rewrite (the glow chain would spread the material).
  c.materialOut = c.bloom ? c.bloomOut : 0;
  if (c.deferred && c.materialOut == 0) {
    // This slot is added only without bloom, so at most 6 outputs are used. A new output must keep
    // n within RENDER_TARGET_MAX_COLOURS, the size of the array.
    c.materialOut = n;
    formats[n++] = GL_RGBA;
  }
  if (c.swizzle && n < 2) n = 2;
  c.mainCount = n;
  // Copies the whole array, so slots past the count become 0 and no format from an earlier setup
  // lingers.
  memcpy(main.formats, formats, sizeof formats);
  if (c.hdrBloom || c.hdrGlow) {
    gTargets[RT_BLUR_HIGH].formats[0] = c.rgbaFormat;
    gTargets[RT_BLUR_LOW].formats[0] = c.rgbaFormat;
  }

  if (c.ssao) {
    RenderTarget& t = gTargets[RT_SSAO];
    // One channel read as luminance through the texture swizzle (a luminance attachment leaves
    // the frame buffer incomplete).
    t.formats[0] = t.formats[1] = GL_R8;
    t.width = t.height = c.ssaoSize;
  }
  if (c.ssr) gTargets[RT_SSR].formats[0] = gTargets[RT_SSR].formats[1] = GL_RGB;

  c.shadowFilter = 1;
  c.splitMethod = 0;
  c.spotShadowRange = 0.5f;
  c.noiseWidth = 256;
  c.noiseHeight = 128;
  if (c.shadowParam <= 0) c.shadowParam = 32;
  if (c.shadows) {
    SetAtlas(c.shadowSplits);
    for (int i = RT_SHADMAP0; i <= RT_SHADMAP2; i++) {
      gTargets[i].width = gTargets[i].height = c.shadowMapSize;
      // The shadow rows start with count 0, depth only; the switch adds one colour buffer.
      if (c.shadowColourBuffer) gTargets[i].count = 1;
    }
  }

  // A count of -1 makes RenderTargetsCreate pass over the row. The blur rows need at least 2
  // buffers, since with one there is no destination besides output 0: focus alone with afterGlow
  // gives "Blur_High" 2 and leaves "Blur_Low" out.
  main.count = c.targets ? c.mainCount : -1;
  gTargets[RT_BLUR_HIGH].count = c.blurCount >= 2 ? c.blurCount : -1;
  gTargets[RT_BLUR_LOW].count = gBlurLowCount >= 2 ? gBlurLowCount : -1;
  if (c.reflections) {
    gTargets[RT_REFLECT].width = gTargets[RT_REFLECT].height = c.reflectionSize;
  }
  if (c.preLight) gTargets[RT_PRELIGHT].width = gTargets[RT_PRELIGHT].height = c.preLightSize;
  // The shells would read the picture they draw into from the colour output (undefined in GL):
  // the light accumulation holds the lit picture of a deferred view instead.
  c.furShellOut = c.rgbaOut;
  // The result is ignored, so a thread that fails to start is logged but does not fail the setup.
  RenderFlipThreadStart();
  return 0;
}

int RenderPow2Floor(int n) {
  int p = 1;
  while (p < n) p <<= 1;
  // The loop stops at the first power not below n, so one step back is needed unless n is itself a
  // power: 720 stops at 1024 and gives 512, while 1024 stays 1024.
  return p > n ? p >> 1 : p;
}

int RenderTargetSize(int field, int screen) {
  if (field == 0) return screen;
  if (field < 0) return RenderPow2Floor(screen) / -field;
  return field;
}

// ---- Creation ------------------------------------------------------------------------------------

static bool RowWanted(int row) {
  const RenderConfig& c = gConfig;
  switch (row) {
    case RT_SHADMAP0: return c.shadows && c.shadowSplits >= 1;
    case RT_SHADMAP1: return c.shadows && c.shadowSplits >= 2;
    case RT_SHADMAP2: return c.shadows && c.shadowSplits >= 3;
    case RT_REFLECT: return c.reflections != 0;
    case RT_OUTLINES: return c.outlines != 0;
    case RT_SSAO: return c.ssao != 0;
    case RT_PRELIGHT: return c.preLight != 0;
    case RT_SSR: return c.ssr != 0;
    // The main, blur and auxiliary rows have no switch here; their count alone decides, -1 keeping
    // them from being created.
    default: return true;
  }
}

// Makes a repeating texture with a single level, so the filter must be one without mipmaps or GL
// treats the texture as incomplete. Under GL's default unpack alignment, rows should be a multiple
// of 4 bytes: 256 one-byte pixels and one RGBA pixel both are. Texture unit 0 is left with nothing
// bound.
static uint32_t SmallTexture(int width, int height, GLenum format, GLenum filter,
                             const uint8_t* pixels) {
  GLuint tex = 0;
  gGL->GenTextures(1, &tex);
  RStateBindTexture(0, GL_TEXTURE0, tex);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  gGL->TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format,
                  GL_UNSIGNED_BYTE, pixels);
  RStateBindTexture(0, GL_TEXTURE0, 0);
  return tex;
}

uint32_t RenderNoiseTexture() { return gNoiseTexture; }

uint32_t RenderDefaultTexture(int which) {
  return which >= 0 && which < 6 ? gDefaultTextures[which] : 0;
}

int RenderTargetsCreate() {
  int rc = RenderViewsBuild();
  if (rc < 0) return rc;
  rc = LightGroupsInit();
  if (rc < 0) return rc;
  int W = 0, H = 0;
  // If the screen size cannot be read or is not positive, 1280 x 720 stands in, so the relative
  // sizes below still have a base.
  if (VidGetScreenSize(&W, &H) != 0 || W <= 0 || H <= 0) {
    W = 1280;
    H = 720;
  }
  for (int row = 0; row < RENDER_TARGET_COUNT; row++) {
    RenderTarget* t = &gTargets[row];
    // The pixel size replaces the relative one in the table, also for rows that are then skipped.
    // A second call finds positive sizes and keeps them, even if the screen has changed since.
    t->width = RenderTargetSize(t->width, W);
    t->height = RenderTargetSize(t->height, H);
    if (!RowWanted(row)) {
      // RT_SSR is the last row, so leaving the loop here skips nothing else.
      if (row == RT_SSR) break;
      continue;
    }
    // A count of 0 passes this test: a depth-only target is created and simply has no colour
    // textures to register below. Rows marked created are left alone when the function runs again.
    if (t->count < 0 || t->created) continue;
    rc = ObjInitializeRenderTexture(t, t->width, t->height, t->count, t->depth, t->stencil,
                                    t->formats, t->depthFormat);
    if (rc < 0) return rc;
    t->mipmapped = row == RT_MAIN && gConfig.targets && t->textures[0];
    for (int j = 0; j < t->count; j++) {
      char name[64];
      // Row and output form the name, so output 3 of "MainRT" is registered as
      // "rt_colorbuffer_0_3".
      snprintf(name, sizeof name, "rt_colorbuffer_%d_%d", row, j);
      if (gServices.imgFromTexture)
        gServices.imgFromTexture(name, t->textures[j], t->width, t->height);
    }
  }
  const RenderTarget& blur = gTargets[RT_BLUR_HIGH];
  if (blur.created && gConfig.focus && gServices.imgFromTexture) {
    // Gives the focus chain's destination texture a second, fixed name, so users of it need not
    // know which output the layout chose.
    gServices.imgFromTexture("local_blur_contrast", blur.textures[gConfig.blurFocusOut], blur.width,
                             blur.height);
  }
  if (gConfig.noise) {
    const int n = gConfig.noiseWidth * gConfig.noiseHeight;
    // Asking for at least 1 byte keeps a null result meaning failure, as malloc(0) may return
    // null. On failure the noise texture is skipped and creation goes on.
    uint8_t* bytes = static_cast<uint8_t*>(malloc(n > 0 ? static_cast<size_t>(n) : 1));
    if (bytes) {
      for (int i = 0; i < n; i++) bytes[i] = static_cast<uint8_t>(rand() % 255);
      gNoiseTexture =
          SmallTexture(gConfig.noiseWidth, gConfig.noiseHeight, GL_LUMINANCE, GL_LINEAR, bytes);
      free(bytes);
    }
  } else {
    gNoiseTexture = 0;
  }
  if (gConfig.ssao && gServices.ssaoInit) gServices.ssaoInit();
  static const uint8_t kColours[6][4] = {{255, 255, 255, 255}, {0, 0, 0, 255},
                                         {255, 0, 0, 255},     {0, 255, 0, 255},
                                         {0, 0, 255, 255},     {127, 127, 127, 255}};
  for (int i = 0; i < 6; i++) {
    // Textures that already exist are kept, so calling this again does not replace them.
    if (!gDefaultTextures[i])
      gDefaultTextures[i] = SmallTexture(1, 1, GL_RGBA, GL_NEAREST, kColours[i]);
  }
  if (gServices.makeBlank) gServices.makeBlank();
  if (gServices.skyboxSeamless) gServices.skyboxSeamless();
  if (gServices.mediaStart) gServices.mediaStart();
  return 0;
}

void RenderClear(int bits) {
  if (!bits) return;
  const float* c = RStateGet()->clearColor;
  gGL->ClearColor(c[0], c[1], c[2], c[3]);
  // Colour and depth clear values are GL state that other code may change, so they are set before
  // each clear. The clear itself still obeys the write masks and the scissor box: with depth
  // writes off, the depth bit has no effect.
  gGL->ClearDepth(1.0);
  GLbitfield mask = 0;
  if (bits & RENDER_CLEAR_COLOUR) mask |= GL_COLOR_BUFFER_BIT;
  if (bits & RENDER_CLEAR_DEPTH) mask |= GL_DEPTH_BUFFER_BIT;
  if (bits & RENDER_CLEAR_STENCIL) mask |= GL_STENCIL_BUFFER_BIT;
  gGL->Clear(mask);
}

// ---- The frame-flip thread ------------------------------------------------------------------------

static void* FlipThread(void*) { return nullptr; }

int RenderFlipThreadStart() {
  pthread_t thread;
  const int rc = pthread_create(&thread, nullptr, FlipThread, nullptr);
  if (rc != 0) {
    GameLog("Unable to start frame flip thread: %d \n", rc);
    return -1;
  }
  // Nothing joins the thread, so it is detached to let the system reclaim its resources when it
  // ends.
  pthread_detach(thread);
  return 0;
}
