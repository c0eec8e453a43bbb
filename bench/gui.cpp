// The GUI layout system:
//   LayoutLoad     czqgui_Init (and the shutdown that frees it) over 40 generated layout files
//                  holding 200 item definitions and 20 layouts, ten of the files importing one
//                  template file, against
//   LayoutLoad_Peer  a bare libxml2 text-reader pass over the same 40 files;
//   Instantiate    a 30-item layout with three image parts an item turned into objects (and
//                  freed), against
//   Instantiate_Peer ObjCreate of the same number of plain objects in the same tree (and freed):
//                  the layout, its items and their parts, each with its velocity child;
//   BuildImage     the geometry of a nine-slice image.
#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/services.h"
#include "bench/support/install_root.h"
#include "core/fileutil.h"
#include "core/mempool.h"
#include "core/strcopy.h"
#include "objects/obj.h"
#include "ui/czqguiimage.h"
#include "ui/czqguiinst.h"
#include "ui/czqguistore.h"

namespace {

std::once_flag gInit;
std::vector<std::string> gLayoutFiles;

void Write(const std::string& path, const std::string& text) {
  FileSave(path.c_str(), text.data(), static_cast<int>(text.size()));
}

std::string Item(int def, int part, bool templated) {
  std::string s = "  <item name=\"Def" + std::to_string(def) + ".part" + std::to_string(part) +
                  "\" res=\"frame\" width=\"120\" height=\"40\" xpos=\"" +
                  std::to_string(part * 10) + "\" color=\"0x80FF80FF\"";
  return s + (templated ? " template=\"Base Wide\"/>\n" : " hjust=\"left\" vjust=\"top\"/>\n");
}

// The data set of the benchmark: one image set, the template file and 39 more layout files.
void MakeFiles() {
  const std::string root = bench::InstallRoot(czqgui_Shutdown);
  const std::string layouts = root + "/data/prod/czqgui/layouts/";
  const std::string images = root + "/data/prod/czqgui/imagesets/";
  DirCreate(layouts.c_str(), 1);
  DirCreate(images.c_str(), 1);
  std::string set =
      "<body><Imageset Imagefile=\"atlas.tga\" NativeHorzRes=\"128\" "
      "NativeVertRes=\"64\">\n";
  for (const char* piece : {"c", "l", "r", "t", "b", "tl", "tr", "bl", "br"}) {
    set += std::string("<Image Name=\"frame.normal.") + piece +
           "\" XPos=\"0\" YPos=\"0\" Width=\"4\" Height=\"4\"/>\n";
  }
  Write(images + "set.xml", set + "</Imageset></body>\n");

  std::string templates = "<body>\n";
  for (int t = 0; t < 10; t++) {
    templates += "  <template name=\"T" + std::to_string(t) + "\" xscale=\"1\" yscale=\"1\"/>\n";
  }
  templates +=
      "  <template name=\"Base\" type=\"imageset\" shader=\"shader0\" col=\"1\"/>\n"
      "  <template name=\"Wide\" template=\"Base\" width=\"300\"/>\n</body>\n";
  gLayoutFiles.push_back(layouts + "a_templates.xml");
  Write(gLayoutFiles.back(), templates);
  int def = 0;
  for (int f = 1; f < 40; f++) {
    std::string text = "<body namespace=\"B\">\n";
    const bool importing = f <= 10;
    if (importing) text += "  <import type=\"template\" layoutLocation=\"a_templates.xml\"/>\n";
    // 200 definitions of one part each over 39 files.
    for (int n = 0; n < (f <= 5 ? 6 : 5); n++) text += Item(def++, 0, importing);
    if (f <= 20) {
      text += "  <layout name=\"L" + std::to_string(f) + "\">\n";
      for (int i = 0; i < 5; i++) {
        text += "    <item name=\"Def" + std::to_string((f * 5 + i) % 200) + "\" ypos=\"" +
                std::to_string(i * 40) + "\"/>\n";
      }
      text += "  </layout>\n";
    }
    gLayoutFiles.push_back(layouts + "f" + std::to_string(100 + f) + ".xml");
    Write(gLayoutFiles.back(), text + "</body>\n");
  }
}

void Setup() {
  std::call_once(gInit, [] {
    MMS_InitDefault();
    MakeFiles();
    ObjInit();
  });
}

void LayoutLoad(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    AppBindGuiImages();
    int rc = czqgui_Init();
    benchmark::DoNotOptimize(rc);
    czqgui_Shutdown();
  }
}
BENCHMARK(LayoutLoad)->Unit(benchmark::kMicrosecond);

void LayoutLoad_Peer(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    int nodes = 0;
    for (const std::string& path : gLayoutFiles) {
      xmlTextReaderPtr reader = xmlReaderForFile(path.c_str(), nullptr, 0);
      while (reader && xmlTextReaderRead(reader) == 1) {
        nodes += xmlTextReaderAttributeCount(reader);
      }
      if (reader) xmlFreeTextReader(reader);
    }
    benchmark::DoNotOptimize(nodes);
  }
}
BENCHMARK(LayoutLoad_Peer)->Unit(benchmark::kMicrosecond);

const int kItems = 30;
const int kParts = 3;

// A 30-item layout whose item definition has three image parts.
void MakeLayout() {
  AppBindGuiImages();
  czqgui_Init();
  if (czqgui_LayoutExists("Bench")) return;
  for (int p = 0; p < kParts; p++) {
    CzqguiItemPart part;
    czqgui_DefaultPart(&part);
    snprintf(part.name, sizeof part.name, "part%d", p);
    StrCopyN(part.res, "frame", sizeof part.res);
    part.width = 100;
    part.height = 40;
    czqgui_ItemDefAddPart("B", "Row", &part);
  }
  for (int i = 0; i < kItems; i++) {
    CzqguiItem item;
    czqgui_DefaultItem(&item);
    StrCopyN(item.name, "Row", sizeof item.name);
    StrCopyN(item.nameSpace, "B", sizeof item.nameSpace);
    item.position.y = 40.0f * i;
    czqgui_LayoutAddItem("Bench", &item);
  }
}

void Instantiate(benchmark::State& state) {
  Setup();
  MakeLayout();
  ObjReset(0);
  for (auto _ : state) {
    Obj* root = nullptr;
    czqgui_InstantiateLayout("Bench", nullptr, nullptr, 0, nullptr, &root);
    ObjKill(root);
    ObjFreeKilled();
  }
  czqgui_Shutdown();
}
BENCHMARK(Instantiate)->Unit(benchmark::kMicrosecond);

// A plain object under the parent, with the one child every instantiated object carries (its
// velocity channel), so that the peer makes as many objects as the instantiation.
// (The layout's object goes to the main root.)
Obj* PlainWithChild(Obj* parent) {
  Obj* obj = nullptr;
  Obj* child = nullptr;
  if (parent) {
    ObjCreateUnlinked(&obj, OBJSUB_GROUP, sizeof(ObjGroup));
    ObjAppendChild(parent, obj);
  } else {
    ObjCreate(&obj, OBJSUB_GROUP, sizeof(ObjGroup), 1);
  }
  ObjCreateUnlinked(&child, OBJSUB_GROUP, sizeof(ObjGroup));
  ObjAppendChild(obj, child);
  return obj;
}

void Instantiate_Peer(benchmark::State& state) {
  Setup();
  ObjReset(0);
  for (auto _ : state) {
    Obj* root = PlainWithChild(nullptr);
    for (int i = 0; i < kItems; i++) {
      Obj* item = PlainWithChild(root);
      for (int p = 0; p < kParts; p++) PlainWithChild(item);
    }
    ObjKill(root);
    ObjFreeKilled();
  }
}
BENCHMARK(Instantiate_Peer)->Unit(benchmark::kMicrosecond);

void BuildImage(benchmark::State& state) {
  Setup();
  AppBindGuiImages();
  czqgui_Init();
  CzqguiImageGeometry g{};
  for (auto _ : state) {
    int rc = czqgui_BuildImage("frame", 0, 0x2 | 0x10, 240, 80, &g);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(g.vertexCount);
  }
  czqgui_Shutdown();
}
BENCHMARK(BuildImage);

}  // namespace
