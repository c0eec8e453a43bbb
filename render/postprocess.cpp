// The post-process composite, the blur chains and the screen quad.
#include "render/postprocess.h"

#include <math.h>
#include <string.h>

#include "core/frameclock.h"
#include "objects/res.h"
#include "render/camera.h"
#include "render/glapi.h"
#include "render/renderlist.h"
#include "render/renderstats.h"
#include "render/rendertarget.h"
#include "render/rendertex.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/rstateparams.h"
#include "render/shader.h"
#include "render/shaderops.h"
#include "render/uniforms.h"
#include "render/video.h"

namespace {

RenderPostServices gServices;

// The defaults of the post-effect presets.
const float kDefaults[POST_PARAM_COUNT] = {
    1.0f, 1.0f, 0.0f, 0.0f, 0.0f,  0.0f, 2.0f, 0.1f,  1.0f,  1.0f, 4.0f, 4.0f, 0.33f,
    0.0f, 0.2f, 15.f, 0.0f, 1.0f,  0.5f, 0.0f, 1.0f,  1.0f,  1.0f, 0.0f, 2e4f, 0.0f,
    0.0f, 1.0f, 1.0f, 0.0f, 0.75f, 1.5f, 0.0f, 0.0f,  1.0f,  1.0f, 8.0f, 2.0f, 1.0f,
    1.0f, 0.0f, 0.0f, 3.0f, 3.0f,  0.8f, 0.4f, 0.05f, 0.15f, 35.f, 0.0f, 2.0f,
};
float gNeutral[POST_PARAM_COUNT];
bool gNeutralReady;
// The focus source was drawn in this frame (since RenderFrame began it).
bool gFocusDrawn;
// The bloom and glow outputs of "MainRT" that may hold light (POST_SOURCE_ bits).
uint32_t gSources;
// Per chain (bloom, glow): the most light its destination outputs may hold, in colour units (0:
// black). A fade multiplies it by the fade factor; below kFadedOut the destination is cleared.
float gHeld[2];
constexpr float kFadedOut = 1.0f / 512.0f;  // under half a step of an 8-bit channel

enum { VIEW_BLOOM = 0x100000, VIEW_GLOW = 0x200000, VIEW_FOCUS = 0x400000 };
enum { VIEW_LEVELS = 0x800000, VIEW_CANVAS = 0x1000000, VIEW_OUTLINES = 0x2000000 };
enum { VIEW_SWIZZLE = 0x10000000 };
enum { TEXCOORD_ATTRIB = 4 };

void Scales(const RenderView* v, float* a, float* b) {
  *a = v ? v->widthScale : 1.0f;
  *b = v ? v->heightScale : 1.0f;
}

int TargetWidth(const RenderTarget* t) {
  int W = 0, H = 0;
  VidGetScreenSize(&W, &H);
  return t->width > 0 ? t->width : (W > 0 ? W : 1280);
}
int TargetHeight(const RenderTarget* t) {
  int W = 0, H = 0;
  VidGetScreenSize(&W, &H);
  return t->height > 0 ? t->height : (H > 0 ? H : 720);
}

RenderTarget* Created(int row) {
  RenderTarget* t = RenderTargetGet(row);
  return t && t->created ? t : nullptr;
}

void DrawToOutput(int output) { RStateDrawToOutputs(1, &output); }

// A texture on a unit with its filters (minification; the mipmaps made when asked).
void BindFiltered(int unit, GLuint texture, GLenum minFilter, GLenum magFilter, bool mipmaps) {
  RStateBindTexture(unit, GL_TEXTURE0 + unit, texture);
  RStateActiveTexture(GL_TEXTURE0 + unit);
  if (mipmaps) gGL->GenerateMipmap(GL_TEXTURE_2D);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));
  RStateActiveTexture(GL_TEXTURE0);
}

// Blending, depth test and writes off, no array buffer, white, unit 0 with an identity texture
// matrix.
void FullScreenState() {
  RStateSetBlend(BLEND_OFF);
  RStateSetDepthTest(0, 0);
  RStateSetDepthMask(0);
  gGL->BindBuffer(GL_ARRAY_BUFFER, 0);
  RStateSetColor(1, 1, 1, 1);
  RStateActiveTexture(GL_TEXTURE0);
  RStateSetTextureMatrix(0, nullptr);
}

// One blur chain (bloom or glow).
struct Chain {
  int index;    // 0 bloom, 1 glow
  int mainOut;  // the "MainRT" output the chain reads
  int destOut;  // the blur targets' output it leaves its result in
  int kernel, std, postScale, alpha, afterGlow;
};

void BlurChain(RenderView* v, int addBack, const Chain& c) {
  ResNode* blur = RenderPostProgram("shader103b");
  RenderTarget* main = Created(RT_MAIN);
  RenderTarget* targets[2] = {Created(RT_BLUR_HIGH), Created(RT_BLUR_LOW)};
  // Without the blur program or the targets there is nothing to blur (nor to add back).
  if (!blur || !main || !targets[0] || !targets[1]) return;
  const RenderConfig* cfg = RenderGetConfig();
  float* post = RenderPostValues();
  const float g = post[c.afterGlow];
  const bool afterGlow = cfg->afterGlow && g > 0.001f;
  float& held = gHeld[c.index];
  // A black source blurs to black: only the light its destination still holds can show, faded
  // when there is an after-glow; with none left (or no after-glow to keep it) the destination is
  // cleared black once, and the chain rests.
  const bool lit = (gSources & (1u << c.index)) != 0;
  const float fade = afterGlow ? RenderAfterGlowFactor(g, FrameClock.gameMs) : 0.0f;
  if (!lit && held * fade < kFadedOut) {
    if (held > 0.0f) {
      for (RenderTarget* t : targets) {
        RStateBindRenderTarget(t);
        DrawToOutput(c.destOut);
        gGL->ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        gGL->Clear(GL_COLOR_BUFFER_BIT);
      }
      held = 0.0f;
    }
    return;
  }
  RenderStatsGet()->blurChains++;
  // What a destination may hold after a blur: a fixed-point target at most 1, a half-float one
  // at most its largest value.
  const bool hdr = c.index == 0 ? cfg->hdrBloom : (cfg->hdrGlow || cfg->hdrBloom);
  held = lit ? (hdr ? 65504.0f : 1.0f) : held * fade;
  float a, b;
  Scales(v, &a, &b);
  const int taps = static_cast<int>(post[c.kernel]);
  RStateSetDepthTest(0, 0);
  if (afterGlow) {
    RStateUseProgram(RenderPostProgram("shaderC"), 0);
    RenderPostOrtho();
    RStateSetBlend(BLEND_MULTIPLY);
    const float f = RenderAfterGlowFactor(g, FrameClock.gameMs);
    RStateSetColor(f, f, f, 1.0f);
    RStateBindTexture(0, GL_TEXTURE0, RenderDefaultTexture(0));
    for (RenderTarget* t : targets) {
      RStateBindRenderTarget(t);
      DrawToOutput(c.destOut);
      RenderDrawScreenQuad(0, 0, 0, 1, 1, 0, 0, 1, 1);
    }
  }
  // Without light in the source the faded history is all there is: its blur would add nothing.
  if (lit) {
    RStateUseProgram(blur, 0);
    RenderPostOrtho();
    RStateSetColor(1, 1, 1, 1);
    const GLuint source = main->textures[c.mainOut];
    BindFiltered(0, source, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, true);
    for (RenderTarget* t : targets) {
      const int W = static_cast<int>(TargetWidth(t) * a);
      const int H = static_cast<int>(TargetHeight(t) * b);
      RStateBindRenderTarget(t);
      gGL->Viewport(0, 0, W, H);
      RStateSetBlend(BLEND_OFF);
      // Vertical pass into the scratch output 0, from the "MainRT" output (mipmapped).
      DrawToOutput(0);
      BlurSetOffsets(1, taps, W, H, 1);
      BlurSetGaussianKernel(1, taps, post[c.std], post[c.postScale]);
      RStateBindTexture(0, GL_TEXTURE0, source);
      RenderDrawScreenQuad(0, 0, 0, 1, 1, 0, 0, a, b);
      // Horizontal pass into the destination; the faded history stays where it is brighter.
      DrawToOutput(c.destOut);
      RStateBindTexture(0, GL_TEXTURE0, t->textures[0]);
      BlurSetOffsets(taps, 1, W, H, 1);
      BlurSetGaussianKernel(taps, 1, post[c.std], post[c.postScale]);
      if (afterGlow) RStateSetBlend(BLEND_MAX);
      RenderDrawScreenQuad(0, 0, 0, 1, 1, 0, 0, a, b);
    }
  }
  if (addBack) {
    RStateUseProgram(RenderPostProgram("shader0"), 0);
    RenderPostOrtho();
    RStateBindRenderTarget(main);
    DrawToOutput(0);
    RStateSetBlend(BLEND_ADD_ALPHA);
    RStateSetDepthMask(0);
    RStateSetColor(1, 1, 1, post[c.alpha]);
    // The chain wrote the view's share (a, b) of each blur target, which the view's share of
    // "MainRT" (its viewport) takes back: in an eye or half pass, half the width.
    for (RenderTarget* t : targets) {
      BindFiltered(0, t->textures[c.destOut], GL_LINEAR, GL_LINEAR, false);
      RenderDrawScreenQuad(0, 0, 0, 1, 1, 0, 0, a, b);
    }
    RStateSetColor(1, 1, 1, 1);
  }
  RStateSetDepthTest(1, 0);
}

}  // namespace

RenderPostServices* RenderPostGetServices() { return &gServices; }

const float* RenderPostDefaults() { return kDefaults; }

float* RenderPostValues() {
  if (gServices.postFx) {
    if (float* live = gServices.postFx()) return live;
  }
  if (!gNeutralReady) {
    memcpy(gNeutral, kDefaults, sizeof gNeutral);
    gNeutralReady = true;
  }
  return gNeutral;
}

void RenderPostReset() {
  memcpy(gNeutral, kDefaults, sizeof gNeutral);
  gNeutralReady = true;
  gFocusDrawn = false;
  gSources = 0;
  gHeld[0] = gHeld[1] = 0.0f;
}

void RenderPostNoteDrawBuffers(const uint32_t* buffers, int count) {
  const RenderConfig* cfg = RenderGetConfig();
  const int outs[2] = {cfg->bloomOut, cfg->glowOut};
  for (int i = 0; i < count; i++) {
    for (int k = 0; k < 2; k++) {
      if (outs[k] > 0 && buffers[i] == static_cast<uint32_t>(GL_COLOR_ATTACHMENT0 + (outs[k] & 7)))
        gSources |= 1u << k;
    }
  }
}

void RenderPostSourcesCleared(uint32_t sources) { gSources &= ~sources; }

uint32_t RenderPostSources() { return gSources; }

ResNode* RenderPostProgram(const char* name) {
  const BuiltinProgram* row = ShaderFindBuiltin(name);
  return row ? row->program : nullptr;
}

void RenderPostOrtho() { RStateSetOrtho2D(0, 0, 1, 1); }

void RenderDrawScreenQuad(float x, float y, float z, float w, float h, float u, float v, float du,
                          float dv) {
  const float x1 = x + w, y1 = y + h, u1 = u + du, v1 = v + dv;
  const float quad[6][5] = {{x, y, z, u, v},     {x1, y, z, u1, v}, {x1, y1, z, u1, v1},
                            {x1, y1, z, u1, v1}, {x, y1, z, u, v1}, {x, y, z, u, v}};
  gGL->BindBuffer(GL_ARRAY_BUFFER, 0);
  RStateSetAttribArrays(0x1u | (1u << TEXCOORD_ATTRIB));
  gGL->VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, &quad[0][0]);
  gGL->VertexAttribPointer(TEXCOORD_ATTRIB, 2, GL_FLOAT, GL_FALSE, 20, &quad[0][3]);
  gGL->DrawArrays(GL_TRIANGLES, 0, 6);
}

float RenderAfterGlowFactor(float g, int ms) {
  const float k = (1.0f - g) * (1.0f - g);
  float f = ms > 0 ? 1.0f - k * (static_cast<float>(ms) * 0.0625f) : 1.0f - k;
  // A long frame fades the history out, never into negative light.
  if (!(f > 0.0f)) f = 0.0f;
  if (f > 1.0f) f = 1.0f;
  return f;
}

void RenderBloomBlur(RenderView* v, int addBack) {
  const RenderConfig* cfg = RenderGetConfig();
  BlurChain(v, addBack,
            Chain{0, cfg->bloomOut, cfg->blurBloomOut, POST_BLOOM_KERNELSIZE, POST_BLOOM_STD,
                  POST_BLOOM_POSTSCALE, POST_BLOOM_ALPHA, POST_BLOOM_AFTERGLOW});
}

void RenderGlowBlur(RenderView* v, int addBack) {
  const RenderConfig* cfg = RenderGetConfig();
  BlurChain(v, addBack,
            Chain{1, cfg->glowOut, cfg->blurGlowOut, POST_GLOW_KERNELSIZE, POST_GLOW_STD,
                  POST_GLOW_POSTSCALE, POST_GLOW_ALPHA, POST_GLOW_AFTERGLOW});
}

void RenderFocusSource(RenderView* v) {
  ResNode* blur = RenderPostProgram("shader103b");
  RenderTarget* main = Created(RT_MAIN);
  RenderTarget* r = Created(RT_BLUR_HIGH);
  if (!blur || !main || !r) return;
  RenderStatsGet()->blurChains++;
  const int focusOut = RenderGetConfig()->blurFocusOut;
  float a, b;
  Scales(v, &a, &b);
  const int w = static_cast<int>(TargetWidth(r) * a), h = static_cast<int>(TargetHeight(r) * b);
  RStateBindRenderTarget(r);
  gGL->Viewport(0, 0, w, h);
  RStateSetBlend(BLEND_OFF);
  RStateUseProgram(blur, 0);
  RenderPostOrtho();
  RStateSetColor(1, 1, 1, 1);
  DrawToOutput(0);
  BindFiltered(0, main->textures[0], GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, true);
  BlurSetOffsets(4, 1, w, h, 0);
  BlurSetGaussianKernel(4, 1, 2.0f, 1.0f);
  RenderDrawScreenQuad(0, 0, 0, 1, 1, 0, 0, a, b);
  DrawToOutput(focusOut);
  RStateBindTexture(0, GL_TEXTURE0, r->textures[0]);
  BlurSetOffsets(1, 4, w, h, 0);
  BlurSetGaussianKernel(1, 4, 2.0f, 1.0f);
  RenderDrawScreenQuad(0, 0, 0, 1, 1, 0, 0, a, b);
  gFocusDrawn = true;
}

void RenderPostFrameStart() { gFocusDrawn = false; }

int RenderFocusSourceReady() { return gFocusDrawn ? 1 : 0; }

void RenderOutlineComposite() {
  RenderTarget* outlines = Created(RT_OUTLINES);
  ResNode* blur = RenderPostProgram("shader103b");
  if (!outlines || !blur) return;
  RStateSetBlend(BLEND_OFF);
  FullScreenState();
  RStateSetBlend(BLEND_ALPHA);
  RStateUseProgram(blur, 0);
  RenderPostOrtho();
  DrawToOutput(0);
  BindFiltered(0, outlines->textures[0], GL_LINEAR, GL_LINEAR, false);
  BlurSetOffsets(2, 4, TargetWidth(outlines), TargetHeight(outlines), 0);
  BlurSetGaussianKernel(2, 4, 1.0f, 1.0f);
  RenderDrawScreenQuad(0, 0, 0, 1, 1, 0, 0, 1, 1);
}

void RenderComicOutline(RenderView* v, RenderTarget* target) {
  const RenderComicOutlinePreset* preset =
      gServices.comicOutline ? gServices.comicOutline() : nullptr;
  if (!preset || !preset->enabled) return;
  RenderTarget* ssao = Created(RT_SSAO);
  RenderTarget* main = Created(RT_MAIN);
  ResNode* edges = RenderPostProgram("shader121");
  if (!ssao || !main || !edges) return;
  float a, b;
  Scales(v, &a, &b);
  const float W = TargetWidth(ssao) * a, H = TargetHeight(ssao) * b;
  RStateBindRenderTarget(ssao);
  FullScreenState();
  RStateUseProgram(edges, 0);
  RStateSetBlend(BLEND_OFF);
  RenderPostOrtho();
  RStateBindTexture(0, GL_TEXTURE0, main->depthTexture);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  DrawToOutput(0);
  const float pixel[2] = {preset->pixelScale / W, preset->pixelScale / H};
  ShaderSetUniform("uPixelScale", UNIFORM_VEC2, 1, pixel);
  float c1 = 0.0f, c2 = 0.0f;
  if (v) CamDepthConstants(&v->lists[RL_MAIN_LIST].camera, &c1, &c2);
  ShaderSetUniformFloat("uDepthConvConst1", -c1);
  ShaderSetUniformFloat("uDepthConvConst2", c2);
  ShaderSetUniformFloat("uDepthThresholdNear", preset->thresholdNear);
  ShaderSetUniformFloat("uDepthThresholdFar", preset->thresholdFar);
  ShaderSetUniformFloat("uFarDepth", preset->farDepth);
  RStateSetFog(1);
  RenderDrawScreenQuad(0, 0, 0, a, b, 0, 0, a, b);
  RStateBindRenderTarget(target);
  RStateUseProgram(RenderPostProgram("shader0"), 0);
  RenderPostOrtho();
  DrawToOutput(0);
  BindFiltered(0, ssao->textures[0], GL_NEAREST, GL_NEAREST, false);
  RStateSetBlend(BLEND_MULTIPLY);
  RenderDrawScreenQuad(0, 0, 0, 1, 1, 0, 0, a, b);
  RStateBindRenderTarget(target);
}

namespace {

// The filter of the composite's source: a quad over the whole viewport, reading the whole of a
// source of the viewport's own size, puts each texel on its pixel, where bilinear filtering
// weighs the neighbours by zero: the nearest texel is the same value for less work.
GLenum CompositeFilter(const RenderTarget* source, float x, float width, float a, float b) {
  if (x != 0.0f || width != 1.0f || a != 1.0f || b != 1.0f) return GL_LINEAR;
  GLint viewport[4] = {-1, -1, -1, -1};
  gGL->GetIntegerv(GL_VIEWPORT, viewport);
  const bool whole = viewport[0] == 0 && viewport[1] == 0 && viewport[2] == TargetWidth(source) &&
                     viewport[3] == TargetHeight(source);
  return whole ? GL_NEAREST : GL_LINEAR;
}

float FocusNear(const Camera* cam) { return cam ? cam->nearZ : 1.0f; }
float FocusFar(const Camera* cam) { return cam ? cam->farZ : 1000.0f; }

// Whether the composite can show the focus source: it reads it only through "shader105" or the
// canvas paint's "shader113" with the focus switch on, and weighs it by depth outside the focus
// band (and by the radial blur); a band reaching from the main camera's near plane to its far
// plane, with no radial blur, weighs it by nothing everywhere (the band corrected as the composite
// takes it).
bool FocusShows(const RenderView* v) {
  const RenderConfig* cfg = RenderGetConfig();
  if (!cfg->focus || !(v->flags & (VIEW_LEVELS | VIEW_CANVAS))) return false;
  const float* post = RenderPostValues();
  const RenderView* mainView = RenderViewGet(0);
  const Camera* cam = mainView ? &mainView->lists[RL_MAIN_LIST].camera : nullptr;
  RenderPostCorrectFocus(cam);
  if (cfg->radialBlur && post[POST_RADIAL_STRENGTH] > 0.0f) return true;
  const float mid = post[POST_FOCUS_MID], range = post[POST_FOCUS_MIDRANGE];
  return mid - range > FocusNear(cam) || mid + range < FocusFar(cam);
}

}  // namespace

void RenderPostCorrectFocus(const Camera* cam) {
  float* post = RenderPostValues();
  const float n = FocusNear(cam), f = FocusFar(cam);
  if (post[POST_FOCUS_MID] < n) post[POST_FOCUS_MID] = n;
  if (!(post[POST_FOCUS_MIDRANGE] > 0.0f)) post[POST_FOCUS_MIDRANGE] = 0.0f;
  if (!(post[POST_FOCUS_NEAR] > 0.0f)) post[POST_FOCUS_NEAR] = f;
  if (!(post[POST_FOCUS_FAR] > 0.0f)) post[POST_FOCUS_FAR] = f;
  if (post[POST_RADIAL_STRENGTH] < 0.0f) post[POST_RADIAL_STRENGTH] = 0.0f;
  if (post[POST_RADIAL_RAMP] < 0.0f) post[POST_RADIAL_RAMP] = 0.0f;
}

void RenderPostProcess(RenderView* v, RenderTarget* target, uint32_t drawFlags) {
  if (!v) return;
  const uint32_t V = v->flags;
  const RenderConfig* cfg = RenderGetConfig();
  FullScreenState();
  RenderPostOrtho();
  if (V & VIEW_GLOW) RenderGlowBlur(v, 1);
  if (V & VIEW_BLOOM) RenderBloomBlur(v, 1);
  // Unseen, the focus source is not drawn: the sharp picture stands in for it.
  const bool focusDrawn = (V & VIEW_FOCUS) && FocusShows(v);
  if (focusDrawn) RenderFocusSource(v);
  if (target && target->multisample) RenderTargetResolve(target);

  const bool swizzle = (V & VIEW_SWIZZLE) != 0;
  const bool graded = (V & (VIEW_LEVELS | VIEW_CANVAS)) != 0;
  const int compositeOut = swizzle && graded ? 1 : 0;
  RenderTarget* main = Created(RT_MAIN);
  auto BindDestination = [&]() {
    if (swizzle && main) {
      RStateBindRenderTarget(main);
      DrawToOutput(compositeOut);
    } else {
      RStateBindRenderTarget(nullptr);
    }
  };
  BindDestination();
  float a, b;
  Scales(v, &a, &b);
  if (target) {
    const float* post = RenderPostValues();
    // The programs' own choice of outputs stays out: the composite draws where step 4 says.
    const uint32_t programFlags =
        drawFlags & ~static_cast<uint32_t>(RSTATE_DRAW_MAIN_OUTPUTS | RSTATE_DRAW_MAIN_COLOR |
                                           RSTATE_DRAW_EXTRA_OUTPUT);
    float x = 0.0f, width = 1.0f;
    if (drawFlags & (PASS_LEFT_EYE | PASS_LEFT_HALF)) {
      width = 0.5f;
    } else if (drawFlags & (PASS_RIGHT_EYE | PASS_RIGHT_HALF)) {
      x = 0.5f;
      width = 0.5f;
    }
    const GLenum filter = CompositeFilter(target, x, width, a, b);
    bool nearest = false;  // the source is read with the nearest texel (and set back after)
    ResNode* program = nullptr;
    if (!graded) {
      program = RenderPostProgram("shader0");
      RStateUseProgram(program, programFlags);
      BindFiltered(0, target->textures[0], filter, filter, false);
      nearest = filter == GL_NEAREST;
    } else if ((V & VIEW_CANVAS) && post[POST_PAINT_BLEND] > 0.001f &&
               (program = RenderPostProgram("shader113")) != nullptr) {
      RStateUseProgram(program, programFlags);
      // The focus source made the picture's mipmaps when it was drawn from it this pass (and no
      // resolve has rewritten the picture since); a focus source left undrawn made none, and the
      // paint's coarse reads would find an earlier frame's levels, or none.
      const bool mipmapsMade = focusDrawn && RenderFocusSourceReady() && main &&
                               target->textures[0] == main->textures[0] && !target->multisample;
      BindFiltered(0, target->textures[0], GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, !mipmapsMade);
    } else {
      program = RenderPostProgram("shader105");
      if (!program) program = RenderPostProgram("shader0");
      RStateUseProgram(program, programFlags);
      BindFiltered(0, target->textures[0], filter, filter, false);
      nearest = filter == GL_NEAREST;
      const float* tone = gServices.toneMapping ? gServices.toneMapping() : nullptr;
      if (cfg->toneMapping && tone) {
        static const char* const kTone[POST_TONE_COUNT] = {
            "uA", "uB", "uC", "uD", "uE", "uF", "uW", "uExposure", "uExposureBias", "uGamma"};
        for (int i = 0; i < POST_TONE_COUNT; i++) ShaderSetUniformFloat(kTone[i], tone[i]);
      }
    }
    if (swizzle && main) DrawToOutput(compositeOut);
    RStateResetFog();
    FullScreenState();
    RenderPostOrtho();
    // With the swizzle and no grading the picture already lies in "MainRT"'s output 0: copying
    // it onto itself would read the texture it writes.
    if (!(swizzle && compositeOut == 0 && target == main)) {
      RenderDrawScreenQuad(x, 0, 0, width, 1, 0, 0, a, b);
    }
    // Later readers of the picture (fur shells) find it filtered as before.
    if (nearest) BindFiltered(0, target->textures[0], GL_LINEAR, GL_LINEAR, false);

    RenderViewServices* views = RenderViewGetServices();
    const bool stereo = views->stereoActive && views->stereoActive();
    RenderTarget* outlines = Created(RT_OUTLINES);
    RenderList* list = &v->lists[RL_OUTLINE];
    if ((V & VIEW_OUTLINES) && list->count > 0 && !stereo && outlines) {
      RStateBindRenderTarget(outlines);
      float* clear = RStateGet()->clearColor;
      float saved[4];
      memcpy(saved, clear, sizeof saved);
      const float zero[4] = {0, 0, 0, 0};
      RStateSetClearColor(zero);
      FullScreenState();
      RStateSetCamera(&list->camera, 0);
      RenderClear(RENDER_CLEAR_COLOUR);
      RStateSetClearColor(saved);
      RStateUseProgram(nullptr, 0);
      RenderListDraw(list, 0);
      BindDestination();
      RenderOutlineComposite();
    }
  }
  if (swizzle && main) {
    RStateBindRenderTarget(nullptr);
    ResNode* program = RenderPostProgram("shaderPixSwizzle");
    if (program) {
      RStateUseProgram(program, 0);
      BindFiltered(0, main->textures[compositeOut], GL_LINEAR, GL_LINEAR, false);
      FullScreenState();
      RStateSetBlend(BLEND_ALPHA);
      RenderPostOrtho();
      RenderDrawScreenQuad(0, 0, 0, 1, 1, 0, 0, a, b);
    }
  }
}
