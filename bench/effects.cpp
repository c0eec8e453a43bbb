// Reading post-effect presets: one "POSTFX" file of 200 presets with all 51 values
//   PostFxLoad200        the file loaded and every preset entered (PostFxLoadFile)
//   PostFxLoad200_Peer   the same bytes parsed into an XmlTree (XmlTreeParseMemory), the
//                        project's general XML reader, without taking any value out.
// The blur kernels of an 8 x 8 blur (64 taps), set again with unchanged values:
//   BlurKernels8x8       BlurSetOffsets and BlurSetGaussianKernel on the data set's blur program
//                        ("shader103") while the GL table only counts calls: the uniform cache
//                        answers both, and gl_calls (per iteration) stays 0
//   BlurKernels8x8_Peer  the same 64 offsets and weights computed into plain arrays.
// The blur cases need an X display (Mesa's software renderer under Xvfb) and are skipped
// without one.
#include <benchmark/benchmark.h>
#include <SDL/SDL.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <mutex>
#include <string>

#include "bench/support/gl_counting.h"
#include "bench/support/install_root.h"
#include "core/fileutil.h"
#include "core/mempool.h"
#include "core/xmltree.h"
#include "effects/postfx.h"
#include "objects/res.h"
#include "render/glapi.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/uniforms.h"
#include "render/video.h"
#include "render/window.h"

namespace {

std::once_flag gInit;

const std::string& Document() {
  static std::string doc;
  if (doc.empty()) {
    doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<body>";
    char line[128];
    for (int p = 0; p < 200; p++) {
      doc += "\t<postfx>\n\t\t<name>preset" + std::to_string(p) + "</name>\n";
      doc += "\t\t<rgb>0.100000 0.200000 0.300000</rgb>\n";
      static const char* const kTags[] = {
          "brightness",       "contrast",          "saturation",
          "bloomThreshold",   "bloomRamp",         "bloomScale",
          "bloomPostScale",   "bloomKernelSize",   "bloomSTD",
          "bloomAlpha",       "bloomAfterGlow",    "noiseScale",
          "noiseHoldTime",    "levelsInBlack",     "levelsInWhite",
          "LevelsInGamma",    "LevelsOutBlack",    "LevelsOutWhite",
          "FocusNear",        "FocusMid",          "FocusMidRange",
          "FocusFar",         "FocusBlur",         "RadialBlurStrength",
          "RadialBlurRamp",   "GlobalLightMult",   "GlowThreshold",
          "GlowRamp",         "GlowScale",         "GlowParticleThreshold",
          "GlowParticleRamp", "GlowParticleScale", "GlowPostScale",
          "GlowKSize",        "GlowSTD",           "GlowAlpha",
          "GlowBaseAlpha",    "GlowAfterGlow",     "PaintBlend",
          "PaintGridSize",    "CanvasUVScale",     "CanvasBase",
          "CanvasScale",      "SSRRayStep",        "SSRThreshold",
          "SSRNumberofSteps", "SSRPreSteps",       "SSRMinimumSteps"};
      for (const char* tag : kTags) {
        snprintf(line, sizeof line, "\t\t<%s>%f</%s>\n", tag, 0.5 + p * 0.01, tag);
        doc += line;
      }
      doc += "\t</postfx>\n";
    }
    doc += "</body>\n\n";
  }
  return doc;
}

const std::string& FilePath() {
  static std::string path;
  std::call_once(gInit, [] {
    MMS_InitDefault();
    const std::string& root = bench::InstallRoot();
    const std::string dir = root + "/data/postfx";
    DirCreate(dir.c_str(), 1);
    path = dir + "/many.xml";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    fwrite(Document().data(), 1, Document().size(), f);
    fclose(f);
    PostFxInit();
  });
  return path;
}

void PostFxLoad200(benchmark::State& state) {
  const std::string& path = FilePath();
  for (auto _ : state) {
    if (PostFxLoadFile(path.c_str()) != 0) state.SkipWithError("load failed");
  }
  PostFxPreset p;
  if (PostFxFindPreset("preset199", &p) != 0) state.SkipWithError("preset missing");
}
BENCHMARK(PostFxLoad200)->Unit(benchmark::kMicrosecond);

void PostFxLoad200_Peer(benchmark::State& state) {
  FilePath();
  const std::string& doc = Document();
  for (auto _ : state) {
    XmlTree tree;
    XmlTreeParseMemory(doc.data(), static_cast<int>(doc.size()), &tree, malloc, free);
    benchmark::DoNotOptimize(tree.nodes.count);
    XmlTreeFree(&tree);
  }
}
BENCHMARK(PostFxLoad200_Peer)->Unit(benchmark::kMicrosecond);

// The data set's blur program current on a small window; false without a display.
bool BlurProgramCurrent() {
  static int state = -1;
  if (state >= 0) return state == 1;
  state = 0;
  if (!getenv("DISPLAY")) return false;
  FilePath();
  setenv("SDL_VIDEODRIVER", "x11", 1);
  VidSetMode(0, 64, 48, 4.0f / 3.0f, -1, -1);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) != 0 || WndInit() != 0 || VidInit() != 0 ||
      RStateInit() != 0)
    return false;
  const std::string dir = bench::InstallRoot() + "/data/prod/shaders";
  DirCreate(dir.c_str(), 1);
  const std::string from = std::string(ZQ_DATA_SET_DIR) + "/prod/shaders/";
  for (const char* file :
       {"shader103.shader", "std_vert.glsl", "std_frag.glsl", "plain.vert", "blur.frag"}) {
    if (FileCopy((from + file).c_str(), (dir + "/" + file).c_str()) < 0) return false;
  }
  ResInit();
  ResReset(0);
  ResGetServices()->freeData = ShaderFreeResource;
  static ResNode* program = nullptr;
  if (ShaderProgramLoad(&program, "shader103", 0) != 0) return false;
  RStateUseProgram(program, 0);
  state = ShaderGetUniform("uKernel") && ShaderGetUniform("uOffsets") ? 1 : 0;
  return state == 1;
}

void BlurKernels8x8(benchmark::State& state) {
  if (!BlurProgramCurrent()) return state.SkipWithError("no X display or program");
  BlurSetOffsets(8, 8, 320, 180, 1);
  BlurSetGaussianKernel(8, 8, 2.0f, 1.0f);
  GLApi* driver = gGL;
  GLApiInstall(bench::CountingGLTable());
  bench::gGLCalls = 0;
  for (auto _ : state) {
    BlurSetOffsets(8, 8, 320, 180, 1);
    BlurSetGaussianKernel(8, 8, 2.0f, 1.0f);
  }
  state.counters["gl_calls"] =
      benchmark::Counter(static_cast<double>(bench::gGLCalls), benchmark::Counter::kAvgIterations);
  GLApiInstall(driver);
}
BENCHMARK(BlurKernels8x8);

void BlurKernels8x8_Peer(benchmark::State& state) {
  float offsets[64][2], weights[64];
  for (auto _ : state) {
    double sum = 0;
    for (int k = 0; k < 64; k++) {
      const float x = static_cast<float>(k % 8) - 3.5f, y = static_cast<float>(k / 8) - 3.5f;
      offsets[k][0] = x / 320.0f;
      offsets[k][1] = y / 180.0f;
      weights[k] = expf(-(x * x + y * y) / (2.0f * 2.0f * 2.0f));
      sum += weights[k];
    }
    for (int k = 0; k < 64; k++) weights[k] = static_cast<float>(weights[k] / sum);
    benchmark::DoNotOptimize(offsets);
    benchmark::DoNotOptimize(weights);
  }
}
BENCHMARK(BlurKernels8x8_Peer);

}  // namespace
