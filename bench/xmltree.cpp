// Building and freeing the XmlTree of a 1 MiB scene-like document on the memory pools, as the
// scenes do (the tree is carved from a few hundred chunks of the 2, 8 and 32 KiB pools; a
// build that leaves nodes out for want of memory stops the case with an error):
//   XmlTreeBuild        against libxml2's own tree of the same document (xmlReadMemory, freed
//                       with xmlFreeDoc): the standard way to get a tree out of the document;
//                       the peer drops blank text (XML_PARSE_NOBLANKS), as XmlTree does, so
//                       both trees hold the same nodes;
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

// The number of nodes in the document's tree when nothing is left out.
int WholeTreeNodes() {
  static int count = -1;
  if (count < 0) {
    XmlTree tree;
    XmlTreeParseMemory(Document().data(), static_cast<int>(Document().size()), &tree, malloc, free);
    count = tree.nodes.count;
    XmlTreeFree(&tree);
  }
  return count;
}

// The element and text nodes of a libxml2 tree (attributes apart, as XmlTree keeps them).
int PeerNodes(xmlNodePtr node) {
  int n = 0;
  for (; node; node = node->next) {
    if (node->type == XML_ELEMENT_NODE || node->type == XML_TEXT_NODE) n++;
    n += PeerNodes(node->children);
  }
  return n;
}

void BuildTree(benchmark::State& state, AllocFn alloc, FreeFn free) {
  const std::string& doc = Document();
  const int whole = WholeTreeNodes();
  for (auto _ : state) {
    XmlTree tree;
    int rc = XmlTreeParseMemory(doc.data(), static_cast<int>(doc.size()), &tree, alloc, free);
    benchmark::DoNotOptimize(rc);
    const int count = tree.nodes.count;
    XmlTreeFree(&tree);
    if (count != whole) {
      state.SkipWithError("nodes were left out: the allocator ran out of memory");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
  state.counters["nodes"] = whole;
}

void XmlTreeBuild(benchmark::State& state) {
  InitPools();
  BuildTree(state, MemAllocSceneXml, MemFree);
}

void XmlTreeBuild_Peer(benchmark::State& state) {
  const std::string& doc = Document();
  auto parse = [&] {
    return xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                         XML_PARSE_NOBLANKS);
  };
  xmlDocPtr first = parse();
  const int nodes = first ? PeerNodes(xmlDocGetRootElement(first)) : 0;
  xmlFreeDoc(first);
  for (auto _ : state) {
    xmlDocPtr tree = parse();
    benchmark::DoNotOptimize(tree);
    xmlFreeDoc(tree);
  }
  state.counters["nodes"] = nodes;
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
