// Building an XmlTree from a 1 MiB document against a bare pass of libxml2's text reader over
// the same document (the reader's own cost, with no tree built).
#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>

#include <string>

#include "core/xmltree.h"

namespace {

// A scene-like document of about 1 MiB: resources with attributes, nested items and text.
const std::string& Document() {
  static std::string doc;
  if (doc.empty()) {
    doc = "<?xml version=\"1.0\"?>\n<scene name=\"bench\">\n";
    for (int i = 0; doc.size() < (1u << 20) - 64; i++) {
      doc += "  <res name=\"res" + std::to_string(i) + "\" type=\"mesh\" flags=\"3\">\n";
      doc += "    <file>models/res" + std::to_string(i) + ".t6</file>\n";
      doc += "    <pos x=\"1.5\" y=\"2.0\" z=\"-3.25\"/>\n  </res>\n";
    }
    doc += "</scene>\n";
  }
  return doc;
}

void BM_XmlTreeBuild_1MiB(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    XmlTree tree;
    int rc = XmlTreeParseMemory(doc.data(), static_cast<int>(doc.size()), &tree, nullptr, nullptr);
    benchmark::DoNotOptimize(rc);
    XmlTreeFree(&tree);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}

void BM_XmlReaderPass_1MiB(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    xmlTextReaderPtr reader =
        xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, 0);
    size_t seen = 0;
    while (xmlTextReaderRead(reader) == 1) {
      const xmlChar* name = xmlTextReaderConstName(reader);
      const xmlChar* value = xmlTextReaderConstValue(reader);
      seen += (name != nullptr) + (value != nullptr);
      if (xmlTextReaderHasAttributes(reader) == 1) {
        while (xmlTextReaderMoveToNextAttribute(reader) == 1) seen++;
        xmlTextReaderMoveToElement(reader);
      }
    }
    xmlFreeTextReader(reader);
    benchmark::DoNotOptimize(seen);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}

// The same document cut short near its end: the tree is read a second time in small pieces.
void BM_XmlTreeBuild_1MiB_CutShort(benchmark::State& state) {
  const std::string& doc = Document();
  const std::string cut = doc.substr(0, doc.size() - 40);
  for (auto _ : state) {
    XmlTree tree;
    int rc = XmlTreeParseMemory(cut.data(), static_cast<int>(cut.size()), &tree, nullptr, nullptr);
    benchmark::DoNotOptimize(rc);
    XmlTreeFree(&tree);
  }
}

BENCHMARK(BM_XmlTreeBuild_1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlReaderPass_1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlTreeBuild_1MiB_CutShort)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
