// XmlTree: a small element tree (names, attributes, text) built from libxml2's parser events
// (documents in memory) or its text reader (files, and documents that declare a document
// type). Every node of the tree is an NTreeNode whose payload is an XmlNode; element nodes carry
// their attributes, text nodes are named after the element that holds the text. All memory of
// a tree comes from the caller's allocator pair, in a few large chunks: each node is one
// block carved from them (the node, its payload, its attributes and their strings), and the
// tree is freed a chunk at a time.
// Depends on: core/alloc, core/list, core/tree; libxml2.
#pragma once
#include <stdint.h>

#include "core/alloc.h"
#include "core/list.h"
#include "core/tree.h"

enum {
  XML_NODE_ELEMENT = 1,
  XML_NODE_TEXT = 3,
};

// One attribute of an element.
struct XmlAttr {
  int32_t index;  // position among the element's attributes, from 0
  char* name;     // own copy (in the node's block)
  char* value;    // own copy (in the node's block)
  Allocator allocator;
};

// The payload of a tree node. Its strings (an element: its name; a text node: the text, then the
// element's name) live in the node's block.
struct XmlNode {
  List attributes;  // XmlAttr pointers in document order (empty for text nodes); the list
                    // entries and records live in the node's block
  int32_t kind;     // XML_NODE_ELEMENT or XML_NODE_TEXT
  char* name;
  char* value;  // null for an element; the text of a text node
};

struct XmlTreeChunk;

struct XmlTree {
  NTree nodes;           // root, cursor, count and the node allocator
  Allocator allocator;   // the caller's pair
  XmlTreeChunk* chunks;  // the memory the nodes are carved from
};

// Builds the tree from a document in memory (not necessarily terminated). 1 when the reader
// could be created (the tree then holds whatever was read, also when the document turns out
// to be malformed or cut short part-way), 0 when it could not (the tree is empty).
int XmlTreeParseMemory(const char* text, int length, XmlTree* tree, AllocFn alloc, FreeFn free);
int XmlTreeParseFile(const char* path, XmlTree* tree, AllocFn alloc, FreeFn free);
// Releases every node, payload and attribute record; the record itself stays the caller's.
void XmlTreeFree(XmlTree* tree);

// Walking.
inline NTreeNode* XmlTreeRoot(const XmlTree* tree) { return tree ? tree->nodes.root : nullptr; }
inline XmlNode* XmlNodeOf(const NTreeNode* node) {
  return node ? static_cast<XmlNode*>(node->data) : nullptr;
}
// The value of the element's attribute of that name, or null.
const char* XmlNodeAttribute(const NTreeNode* node, const char* name);

// Appends (borrowed) every node below from whose name equals name, depth first in document
// order; with textOnly only text nodes. The number appended (-1 bad arguments).
int XmlTreeFindNodes(NTreeNode* from, const char* name, int textOnly, List* out);
// The first text below from that belongs to an element of that name, or null.
const char* XmlTreeFindText(NTreeNode* from, const char* elementName);
