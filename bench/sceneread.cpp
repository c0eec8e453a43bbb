// Reading a scene file of 2 MiB on the memory pools, as the game reads its scenes:
//   SceneRead2M   SceneRead (the file loaded, parsed into the XML tree, the scene's lists
//                 filled, the tree freed) against building and freeing the XML tree of the
//                 same bytes on the same pool entry point: the reader's share on top of the
//                 tree. The scene's own lists are cleared outside the timing.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "bench/support/install_root.h"
#include "core/alloc.h"
#include "core/fileutil.h"
#include "core/mempool.h"
#include "core/xmltree.h"
#include "objects/scene.h"

namespace {

std::once_flag gInit;
std::string gRoot;

// The game's pool sizes, with room for a 2 MiB scene: its tree and its actor records need
// several times the blocks the game's own scenes do.
void InitPools() {
  unsigned counts[MMS_POOL_COUNT];
  unsigned sizes[MMS_POOL_COUNT];
  for (int i = 0; i < MMS_POOL_COUNT; i++) {
    counts[i] = gMMSDefaultCounts[i] * (i < 8 ? 4 : 1);
    sizes[i] = gMMSDefaultSizes[i];
  }
  if (MMS_Init(counts, sizes) != 0) fprintf(stderr, "memory pools not set up\n");
}

void Setup() {
  std::call_once(gInit, [] {
    InitPools();
    gRoot = bench::InstallRoot();
  });
}

void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FileSave(path.c_str(), text.data(), static_cast<int>(text.size()));
}

// A scene file of 2 MiB: actors with every field, resources and dispatchers.
const std::string& BigScene() {
  static std::string doc;
  if (!doc.empty()) return doc;
  doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<body>\n<resource_list>\n";
  for (int i = 0; i < 200; i++) {
    doc += "\t<resource add=\"1\" scene=\"0\">pack" + std::to_string(i) + "</resource>\n";
  }
  doc += "</resource_list>\n<actors_list>\n";
  for (int i = 0; doc.size() < (2u << 20) - 4096; i++) {
    const std::string n = std::to_string(i);
    doc += "\t<actor>\n\t\t<name>actor" + n + "</name>\n\t\t<trigger>spawn" + n +
           "</trigger>\n\t\t<obj_name>grp.model" + n +
           "</obj_name>\n\t\t<col_name></col_name>\n"
           "\t\t<obj_type>DISP3</obj_type>\n\t\t<prog_name>prog" +
           n +
           "</prog_name>\n\t\t<light_group>3</light_group>\n\t\t<camera>1</camera>\n"
           "\t\t<flag_fog>1</flag_fog>\n\t\t<repeat_create>0</repeat_create>\n\t</actor>\n";
  }
  doc += "</actors_list>\n</body>\n";
  return doc;
}

void SceneRead2M(benchmark::State& state) {
  Setup();
  const std::string& doc = BigScene();
  WriteText(gRoot + "/data/scenes/big/big.xml", doc);
  for (auto _ : state) {
    Scene scene;
    SceneInit(&scene);
    benchmark::DoNotOptimize(SceneRead(&scene, "big", nullptr));
    state.PauseTiming();
    if (scene.actors.count < 1000) state.SkipWithError("the scene was not read");
    SceneClear(&scene);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}

void SceneRead2M_Peer(benchmark::State& state) {
  Setup();
  const std::string& doc = BigScene();
  for (auto _ : state) {
    XmlTree tree;
    benchmark::DoNotOptimize(XmlTreeParseMemory(doc.data(), static_cast<int>(doc.size()), &tree,
                                                MemAllocSceneXml, MemFree));
    XmlTreeFree(&tree);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}

BENCHMARK(SceneRead2M)->Unit(benchmark::kMillisecond);
BENCHMARK(SceneRead2M_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
