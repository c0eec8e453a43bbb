// Building an XmlTree from a 256 KiB scene-like document on the memory pools, as the scenes do
// (the tree of a 1 MiB document of this kind, some 300,000 blocks, does not fit in the game's
// pools at all: most of it would be refused, and the pool side would time its failure reports):
//   XmlTreeBuild        against libxml2's own tree of the same document (xmlReadMemory, freed
//                       with xmlFreeDoc): the standard way to get a tree out of the document;
//   XmlTreeBuildPools   against the same XmlTree built on malloc/free.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>

#include <mutex>
#include <string>

#include "core/alloc.h"
#include "core/mempool.h"
#include "core/xmltree.h"

namespace {

std::once_flag gInit;

void InitPools() { std::call_once(gInit, MMS_InitDefault); }

// A scene-like document of about 256 KiB: resources with attributes, nested items and text.
const std::string& Document() {
  static std::string doc;
  if (doc.empty()) {
    doc = "<?xml version=\"1.0\"?>\n<scene name=\"bench\">\n";
    for (int i = 0; doc.size() < (1u << 18) - 64; i++) {
      doc += "  <res name=\"res" + std::to_string(i) + "\" type=\"mesh\" flags=\"3\">\n";
      doc += "    <file>models/res" + std::to_string(i) + ".t6</file>\n";
      doc += "    <pos x=\"1.5\" y=\"2.0\" z=\"-3.25\"/>\n  </res>\n";
    }
    doc += "</scene>\n";
  }
  return doc;
}

void BuildTree(benchmark::State& state, AllocFn alloc, FreeFn free) {
  const std::string& doc = Document();
  for (auto _ : state) {
    XmlTree tree;
    int rc = XmlTreeParseMemory(doc.data(), static_cast<int>(doc.size()), &tree, alloc, free);
    benchmark::DoNotOptimize(rc);
    XmlTreeFree(&tree);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}

void XmlTreeBuild(benchmark::State& state) {
  InitPools();
  BuildTree(state, MemAllocSceneXml, MemFree);
}

void XmlTreeBuild_Peer(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    xmlDocPtr tree = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, 0);
    benchmark::DoNotOptimize(tree);
    xmlFreeDoc(tree);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}

void XmlTreeBuildPools(benchmark::State& state) { XmlTreeBuild(state); }

void XmlTreeBuildPools_Peer(benchmark::State& state) { BuildTree(state, malloc, free); }

BENCHMARK(XmlTreeBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(XmlTreeBuild_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(XmlTreeBuildPools)->Unit(benchmark::kMillisecond);
BENCHMARK(XmlTreeBuildPools_Peer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
