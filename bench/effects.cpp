// Reading post-effect presets: one "POSTFX" file of 200 presets with all 51 values
//   PostFxLoad200        the file loaded and every preset entered (PostFxLoadFile)
//   PostFxLoad200_Peer   the same bytes parsed into an XmlTree (XmlTreeParseMemory), the
//                        project's general XML reader, without taking any value out.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <mutex>
#include <string>

#include "bench/support/install_root.h"
#include "core/fileutil.h"
#include "core/mempool.h"
#include "core/xmltree.h"
#include "effects/postfx.h"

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

}  // namespace

BENCHMARK_MAIN();
