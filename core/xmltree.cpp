#include "core/xmltree.h"

#include <libxml/parserInternals.h>
#include <libxml/xmlreader.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

enum {
  READER_ELEMENT = XML_READER_TYPE_ELEMENT,
  READER_TEXT = XML_READER_TYPE_TEXT,
  READER_SIGNIFICANT_WHITESPACE = XML_READER_TYPE_SIGNIFICANT_WHITESPACE,
  READER_END_ELEMENT = XML_READER_TYPE_END_ELEMENT,
};

// Every node is one block from the tree's allocator: the tree node, the list entry that links
// it under its parent, the payload head, one list entry and record per attribute, then the
// strings (an element: its name, then each attribute's name and value; a text node: the text,
// then the element's name).
struct NodeBlock {
  NTreeNode node;
  ListNode link;
  XmlNode head;
};

struct AttrBlock {
  ListNode link;
  XmlAttr attr;
};

// A name as the parser hands it over: an optional prefix and the local part, not terminated.
struct Name {
  const char* prefix;
  size_t prefixLen;
  const char* local;
  size_t localLen;
};

// An attribute as handed over; decodeAmp: the value may hold "&#38;" standing for '&'.
struct AttrText {
  Name name;
  const char* value;
  size_t valueLen;
  bool decodeAmp;
};

// Where the text that follows belongs: the element most recently started (the cursor), as long
// as no element has ended (or closed itself) since.
struct BuildState {
  XmlTree* tree;
  bool textOpen;
  int skipDepth;  // >= 0 while skipping the subtree of an element that could not be added
};

}  // namespace

// Parse errors end the read; the consumers report what they miss, nothing is printed here.
static void QuietErrors(void*, const char*, xmlParserSeverities, xmlTextReaderLocatorPtr) {}

static Name PlainName(const char* text) {
  const char* n = text ? text : "";
  return Name{nullptr, 0, n, strlen(n)};
}

static size_t NameSize(const Name& n) { return (n.prefix ? n.prefixLen + 1 : 0) + n.localLen; }

static char* PutName(char* out, const Name& n) {
  if (n.prefix) {
    memcpy(out, n.prefix, n.prefixLen);
    out += n.prefixLen;
    *out++ = ':';
  }
  memcpy(out, n.local, n.localLen);
  out += n.localLen;
  *out++ = 0;
  return out;
}

static char* PutValue(char* out, const AttrText& a) {
  if (!a.decodeAmp) {
    memcpy(out, a.value, a.valueLen);
    out += a.valueLen;
  } else {
    for (size_t i = 0; i < a.valueLen; i++) {
      if (a.value[i] == '&' && a.valueLen - i >= 5 && memcmp(a.value + i, "&#38;", 5) == 0) {
        *out++ = '&';
        i += 4;
      } else {
        *out++ = a.value[i];
      }
    }
  }
  *out++ = 0;
  return out;
}

// The blocks of a tree are carved from a few large chunks of the tree's allocator (sized for
// the pools' 2, 8 and 32 KiB blocks with their headers), so that building a tree costs few
// allocations and freeing it one release per chunk. A node too large for a chunk gets a chunk
// of its own.
struct XmlTreeChunk {
  XmlTreeChunk* next;
  size_t used;  // bytes carved so far, from the chunk's start (the header included)
  size_t size;
};

static const size_t kChunkHeader = (sizeof(XmlTreeChunk) + 15) & ~static_cast<size_t>(15);

static size_t NextChunkSize(const XmlTree* tree) {
  int chunks = 0;
  for (XmlTreeChunk* c = tree->chunks; c && chunks < 4; c = c->next) chunks++;
  return chunks < 2 ? 2048 - 16 : chunks < 4 ? 8192 - 16 : 32768 - 16;
}

static void* Carve(XmlTree* tree, size_t size) {
  size = (size + 7) & ~static_cast<size_t>(7);
  XmlTreeChunk* head = tree->chunks;
  if (head && head->size - head->used >= size) {
    void* at = reinterpret_cast<char*>(head) + head->used;
    head->used += size;
    return at;
  }
  size_t chunkSize = NextChunkSize(tree);
  bool own = kChunkHeader + size > chunkSize;
  if (own) chunkSize = kChunkHeader + size;
  XmlTreeChunk* chunk = static_cast<XmlTreeChunk*>(AllocatorAlloc(&tree->allocator, chunkSize));
  if (chunk == nullptr) return nullptr;
  chunk->size = chunkSize;
  chunk->used = kChunkHeader + size;
  if (own && head) {
    // The chunk being carved stays first.
    chunk->next = head->next;
    head->next = chunk;
  } else {
    chunk->next = head;
    tree->chunks = chunk;
  }
  return reinterpret_cast<char*>(chunk) + kChunkHeader;
}

// Adds a node (an element with its attributes, or text of the named element) under the cursor
// in one block; an element becomes the cursor.
static NTreeNode* AddNode(XmlTree* tree, int kind, const Name& name, const char* text,
                          size_t textLen, const AttrText* attrs, int attrCount) {
  if (tree->nodes.root && !tree->nodes.current) return nullptr;
  size_t size = sizeof(NodeBlock) + static_cast<size_t>(attrCount) * sizeof(AttrBlock) +
                NameSize(name) + 1 + (text ? textLen + 1 : 0);
  for (int i = 0; i < attrCount; i++) size += NameSize(attrs[i].name) + attrs[i].valueLen + 2;
  if (size > INT32_MAX) return nullptr;
  char* raw = static_cast<char*>(Carve(tree, size));
  if (raw == nullptr) return nullptr;
  NodeBlock* block = reinterpret_cast<NodeBlock*>(raw);
  AttrBlock* attrBlocks = reinterpret_cast<AttrBlock*>(raw + sizeof(NodeBlock));
  char* strings = raw + sizeof(NodeBlock) + static_cast<size_t>(attrCount) * sizeof(AttrBlock);

  XmlNode* head = &block->head;
  ListInit(&head->attributes);
  ListSetAllocator(&head->attributes, tree->allocator.alloc, tree->allocator.free);
  head->kind = kind;
  head->value = nullptr;
  if (text) {
    head->value = strings;
    memcpy(strings, text, textLen);
    strings[textLen] = 0;
    strings += textLen + 1;
  }
  head->name = strings;
  strings = PutName(strings, name);
  for (int i = 0; i < attrCount; i++) {
    AttrBlock* a = &attrBlocks[i];
    a->attr.index = i;
    a->attr.allocator = tree->allocator;
    a->attr.name = strings;
    strings = PutName(strings, attrs[i].name);
    a->attr.value = strings;
    strings = PutValue(strings, attrs[i]);
    a->link.data = &a->attr;
    a->link.size = 0;
    a->link.freefn = nullptr;
    ListLinkBack(&head->attributes, &a->link);
  }

  // The payload lives in the node's own block: the node borrows it (size 0). The block is
  // the tree's (no free function of its own).
  NTreeNode* node = &block->node;
  node->size = 0;
  node->data = head;
  node->freefn = nullptr;
  ListInit(&node->children);
  ListSetAllocator(&node->children, tree->allocator.alloc, tree->allocator.free);
  block->link.data = node;
  block->link.size = 0;
  block->link.freefn = nullptr;
  if (tree->nodes.root == nullptr) {
    node->parent = nullptr;
    node->depth = 0;
    tree->nodes.root = node;
    tree->nodes.current = node;
  } else {
    NTreeNode* parent = tree->nodes.current;
    ListLinkBack(&parent->children, &block->link);
    node->parent = parent;
    node->depth = parent->depth + 1;
    if (kind == XML_NODE_ELEMENT) tree->nodes.current = node;
  }
  tree->nodes.count++;
  return node;
}

static bool IsBlank(const char* text, size_t length) {
  for (size_t i = 0; i < length; i++) {
    char c = text[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

// Text of the open element (none once an element has ended since); white space alone is not
// kept.
static void AddText(BuildState& st, const char* text, size_t length) {
  XmlTree* tree = st.tree;
  if (!st.textOpen || length == 0 || tree->nodes.current == nullptr || IsBlank(text, length)) {
    return;
  }
  const char* name = XmlNodeOf(tree->nodes.current)->name;
  if (!name[0]) return;
  AddNode(tree, XML_NODE_TEXT, PlainName(name), text, length, nullptr, 0);
}

// An element start: false when the element was left out (then so are its attributes, its text
// and its children).
static bool StartElement(BuildState& st, const Name& name, const AttrText* attrs, int count) {
  XmlTree* tree = st.tree;
  NTreeNode* node = nullptr;
  if (tree->nodes.root == nullptr || tree->nodes.current != nullptr) {
    node = AddNode(tree, XML_NODE_ELEMENT, name, nullptr, 0, attrs, count);
  }
  st.textOpen = node != nullptr;
  return node != nullptr;
}

static void EndElement(BuildState& st) {
  st.textOpen = false;
  NTreeUp(&st.tree->nodes);
}

// ---- The stream reader (files, and documents that declare a document type) --------------------

static void HandleNode(BuildState& st, xmlTextReaderPtr reader) {
  int type = xmlTextReaderNodeType(reader);
  if (st.skipDepth >= 0) {
    if (type == READER_END_ELEMENT && xmlTextReaderDepth(reader) == st.skipDepth) {
      st.skipDepth = -1;
    }
    return;
  }
  const xmlChar* name = xmlTextReaderConstName(reader);
  if (name == nullptr || type == READER_SIGNIFICANT_WHITESPACE) return;

  switch (type) {
    case READER_TEXT: {
      const char* value = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader));
      if (value) AddText(st, value, strlen(value));
      break;
    }
    case READER_END_ELEMENT: EndElement(st); break;
    case READER_ELEMENT: {
      bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
      // The reader's value strings do not outlive the next move: keep copies.
      std::vector<std::string> strings;
      if (xmlTextReaderHasAttributes(reader) == 1) {
        while (xmlTextReaderMoveToNextAttribute(reader) == 1) {
          const xmlChar* n = xmlTextReaderConstName(reader);
          const xmlChar* v = xmlTextReaderConstValue(reader);
          strings.emplace_back(n ? reinterpret_cast<const char*>(n) : "");
          strings.emplace_back(v ? reinterpret_cast<const char*>(v) : "");
        }
        xmlTextReaderMoveToElement(reader);
      }
      std::vector<AttrText> attrs(strings.size() / 2);
      for (size_t i = 0; i < attrs.size(); i++) {
        const std::string& n = strings[2 * i];
        const std::string& v = strings[2 * i + 1];
        attrs[i] = AttrText{Name{nullptr, 0, n.c_str(), n.size()}, v.c_str(), v.size(), false};
      }
      if (!StartElement(st, PlainName(reinterpret_cast<const char*>(name)), attrs.data(),
                        static_cast<int>(attrs.size()))) {
        if (!empty) st.skipDepth = xmlTextReaderDepth(reader);
        break;
      }
      // A self-closing element is complete at once, exactly as if its end tag followed.
      if (empty) EndElement(st);
      break;
    }
    default: break;  // white space, comments, processing instructions, CDATA: nothing
  }
}

static void ResetTree(XmlTree* tree, AllocFn alloc, FreeFn free) {
  NTreeInit(&tree->nodes);
  NTreeSetAllocator(&tree->nodes, alloc, free);
  tree->allocator = tree->nodes.allocator;
  tree->chunks = nullptr;
}

// Reads every node into the tree; false when the reader stopped at an error.
static bool BuildFromReader(XmlTree* tree, xmlTextReaderPtr reader) {
  xmlTextReaderSetErrorHandler(reader, QuietErrors, nullptr);
  BuildState st{tree, false, -1};
  int rc;
  while ((rc = xmlTextReaderRead(reader)) == 1) HandleNode(st, reader);
  xmlFreeTextReader(reader);
  return rc == 0;
}

// A document handed to the reader a few bytes at a time.
struct PieceInput {
  const char* data;
  int length;
  int pos;
};

enum { XML_RETRY_PIECE = 1 };

static int ReadPiece(void* context, char* buffer, int len) {
  PieceInput* in = static_cast<PieceInput*>(context);
  int n = in->length - in->pos;
  if (n > len) n = len;
  if (n > XML_RETRY_PIECE) n = XML_RETRY_PIECE;
  memcpy(buffer, in->data + in->pos, static_cast<size_t>(n));
  in->pos += n;
  return n;
}

static int ClosePiece(void*) { return 0; }

static void ReadWithReader(const char* text, int length, XmlTree* tree, AllocFn alloc,
                           FreeFn free) {
  xmlTextReaderPtr reader = xmlReaderForMemory(text, length, nullptr, nullptr, 0);
  if (reader == nullptr) return;
  if (BuildFromReader(tree, reader)) return;
  // The reader parses a whole block ahead and gives up on every node of the block that holds
  // the error. Read the document again, handed over in small pieces, so that every node
  // before the error reaches the tree.
  XmlTreeFree(tree);
  ResetTree(tree, alloc, free);
  PieceInput input{text, length, 0};
  reader = xmlReaderForIO(ReadPiece, ClosePiece, &input, nullptr, nullptr, 0);
  if (reader != nullptr) BuildFromReader(tree, reader);
}

// ---- The event parser (documents in memory) ---------------------------------------------------
// Builds the tree straight from the parser's events, without the reader's node tree. Text comes
// in pieces: it is gathered until the next event, and a piece that no event ended (the document
// broke off inside it) is dropped, as the reader drops it.

namespace {

struct EventState {
  BuildState build;
  xmlParserCtxtPtr ctxt;
  int depth;
  bool doctype;    // the document declares a document type: the reader reads it instead
  bool rootEmpty;  // the root element closes itself
  char* text;      // the gathered text
  size_t textLen;
  size_t textCap;
  std::vector<AttrText> attrs;
};

}  // namespace

static void FlushText(EventState& es) {
  if (es.textLen == 0) return;
  if (es.build.skipDepth < 0) AddText(es.build, es.text, es.textLen);
  es.textLen = 0;
}

static void OnCharacters(void* user, const xmlChar* ch, int len) {
  EventState& es = *static_cast<EventState*>(user);
  if (es.build.skipDepth >= 0 || !es.build.textOpen || len <= 0) return;
  size_t need = es.textLen + static_cast<size_t>(len);
  if (need > es.textCap) {
    size_t cap = es.textCap ? es.textCap : 256;
    while (cap < need) cap *= 2;
    char* grown = static_cast<char*>(realloc(es.text, cap));
    if (grown == nullptr) {
      xmlStopParser(es.ctxt);
      return;
    }
    es.text = grown;
    es.textCap = cap;
  }
  memcpy(es.text + es.textLen, ch, static_cast<size_t>(len));
  es.textLen = need;
}

static void OnStartElement(void* user, const xmlChar* localname, const xmlChar* prefix,
                           const xmlChar*, int nbNamespaces, const xmlChar** namespaces,
                           int nbAttributes, int, const xmlChar** attributes) {
  EventState& es = *static_cast<EventState*>(user);
  // The parser reports a start tag before it looks for its end: one the document breaks off
  // in ends the read here, with the text before it.
  const xmlChar* end = es.ctxt->input ? es.ctxt->input->cur : nullptr;
  bool empty = end && end[0] == '/' && end[1] == '>';
  if (end == nullptr || (end[0] != '>' && !empty)) {
    es.textLen = 0;
    xmlStopParser(es.ctxt);
    return;
  }
  FlushText(es);
  int depth = es.depth++;
  if (depth == 0) es.rootEmpty = empty;
  if (es.build.skipDepth >= 0) return;
  // As the reader shows them: the namespace declarations first, then the attributes.
  es.attrs.clear();
  for (int i = 0; i < nbNamespaces; i++) {
    const char* p = reinterpret_cast<const char*>(namespaces[2 * i]);
    const char* uri = reinterpret_cast<const char*>(namespaces[2 * i + 1]);
    Name n = p ? Name{"xmlns", 5, p, strlen(p)} : Name{nullptr, 0, "xmlns", 5};
    es.attrs.push_back(AttrText{n, uri ? uri : "", uri ? strlen(uri) : 0, false});
  }
  for (int i = 0; i < nbAttributes; i++) {
    const xmlChar** a = attributes + 5 * i;
    const char* local = reinterpret_cast<const char*>(a[0]);
    const char* p = reinterpret_cast<const char*>(a[1]);
    const char* value = reinterpret_cast<const char*>(a[3]);
    size_t valueLen = static_cast<size_t>(a[4] - a[3]);
    Name n{p, p ? strlen(p) : 0, local, strlen(local)};
    es.attrs.push_back(AttrText{n, value, valueLen, memchr(value, '&', valueLen) != nullptr});
  }
  const char* local = reinterpret_cast<const char*>(localname);
  const char* p = reinterpret_cast<const char*>(prefix);
  Name name{p, p ? strlen(p) : 0, local, strlen(local)};
  if (!StartElement(es.build, name, es.attrs.data(), static_cast<int>(es.attrs.size()))) {
    es.build.skipDepth = depth;
  }
}

static void OnEndElement(void* user, const xmlChar*, const xmlChar*, const xmlChar*) {
  EventState& es = *static_cast<EventState*>(user);
  FlushText(es);
  int depth = --es.depth;
  if (es.build.skipDepth >= 0) {
    if (depth == es.build.skipDepth) es.build.skipDepth = -1;
    return;
  }
  EndElement(es.build);
}

// Comments, processing instructions, CDATA sections and entity references end the text before
// them and are not kept.
static void OnOther(void* user) { FlushText(*static_cast<EventState*>(user)); }
static void OnComment(void* user, const xmlChar*) { OnOther(user); }
static void OnInstruction(void* user, const xmlChar*, const xmlChar*) { OnOther(user); }
static void OnCData(void* user, const xmlChar*, int) { OnOther(user); }
static void OnReference(void* user, const xmlChar*) { OnOther(user); }

static void OnDocumentType(void* user, const xmlChar*, const xmlChar*, const xmlChar*) {
  EventState& es = *static_cast<EventState*>(user);
  es.doctype = true;
  xmlStopParser(es.ctxt);
}

static void QuietMessage(void*, const char*, ...) {}
static void QuietStructured(void*, xmlErrorPtr) {}

static xmlSAXHandler EventHandler() {
  xmlSAXHandler h;
  memset(&h, 0, sizeof h);
  h.initialized = XML_SAX2_MAGIC;
  h.internalSubset = OnDocumentType;
  h.startElementNs = OnStartElement;
  h.endElementNs = OnEndElement;
  h.characters = OnCharacters;
  h.ignorableWhitespace = OnCharacters;
  h.comment = OnComment;
  h.processingInstruction = OnInstruction;
  h.cdataBlock = OnCData;
  h.reference = OnReference;
  h.warning = QuietMessage;
  h.error = QuietMessage;
  h.fatalError = QuietMessage;
  h.serror = QuietStructured;
  return h;
}

// False when the document declares a document type or no parser could be made (nothing was
// added then).
static bool ReadWithEvents(const char* text, int length, XmlTree* tree) {
  xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(text, length);
  if (ctxt == nullptr) return false;
  static const xmlSAXHandler handler = EventHandler();
  memcpy(ctxt->sax, &handler, sizeof handler);
  EventState es{BuildState{tree, false, -1}, ctxt, 0, false, false, nullptr, 0, 0, {}};
  ctxt->userData = &es;
  xmlParseDocument(ctxt);
  ctxt->userData = ctxt;
  // A self-closing root followed by anything malformed leaves nothing (the reader never gets
  // to show such a root).
  bool broken = !ctxt->wellFormed || (ctxt->input && ctxt->input->cur < ctxt->input->end);
  if (es.rootEmpty && broken) XmlTreeFree(tree);
  // The handlers build no document, but on some malformed document types (an entity declared
  // in a broken internal subset) the library makes one of its own: it is freed with the parser.
  if (ctxt->myDoc) {
    xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
  }
  xmlFreeParserCtxt(ctxt);
  free(es.text);
  return !es.doctype;
}

int XmlTreeParseMemory(const char* text, int length, XmlTree* tree, AllocFn alloc, FreeFn free) {
  if (tree == nullptr) return 0;
  ResetTree(tree, alloc, free);
  if (text == nullptr || length < 0) return 0;
  // No document is shorter than "<a/>": the reader shows nothing of such text.
  if (length < 4) return 1;
  if (!ReadWithEvents(text, length, tree)) {
    XmlTreeFree(tree);
    ResetTree(tree, alloc, free);
    ReadWithReader(text, length, tree, alloc, free);
  }
  return 1;
}

int XmlTreeParseFile(const char* path, XmlTree* tree, AllocFn alloc, FreeFn free) {
  if (tree == nullptr) return 0;
  ResetTree(tree, alloc, free);
  if (path == nullptr) return 0;
  xmlTextReaderPtr reader = xmlReaderForFile(path, nullptr, 0);
  if (reader == nullptr) return 0;
  BuildFromReader(tree, reader);
  return 1;
}

void XmlTreeFree(XmlTree* tree) {
  if (tree == nullptr) return;
  XmlTreeChunk* chunk = tree->chunks;
  while (chunk) {
    XmlTreeChunk* next = chunk->next;
    AllocatorFree(&tree->allocator, chunk);
    chunk = next;
  }
  tree->chunks = nullptr;
  tree->nodes.root = nullptr;
  tree->nodes.current = nullptr;
  tree->nodes.count = 0;
}

const char* XmlNodeAttribute(const NTreeNode* node, const char* name) {
  XmlNode* head = XmlNodeOf(node);
  if (head == nullptr || name == nullptr) return nullptr;
  for (ListNode* item = head->attributes.head; item; item = item->next) {
    XmlAttr* attr = static_cast<XmlAttr*>(item->data);
    if (attr && strcmp(attr->name, name) == 0) return attr->value;
  }
  return nullptr;
}

static int CollectBelow(NTreeNode* node, const char* name, int textOnly, List* out) {
  int found = 0;
  for (ListNode* item = node->children.head; item; item = item->next) {
    NTreeNode* child = static_cast<NTreeNode*>(item->data);
    XmlNode* head = XmlNodeOf(child);
    if (head && strcmp(head->name, name) == 0 && (!textOnly || head->kind == XML_NODE_TEXT)) {
      if (ListPushBack(out, child, 0)) found++;
    }
    found += CollectBelow(child, name, textOnly, out);
  }
  return found;
}

int XmlTreeFindNodes(NTreeNode* from, const char* name, int textOnly, List* out) {
  if (from == nullptr || name == nullptr || out == nullptr) return -1;
  return CollectBelow(from, name, textOnly, out);
}

static const char* FirstTextBelow(NTreeNode* node, const char* elementName) {
  for (ListNode* item = node->children.head; item; item = item->next) {
    NTreeNode* child = static_cast<NTreeNode*>(item->data);
    XmlNode* head = XmlNodeOf(child);
    if (head && head->kind == XML_NODE_TEXT && strcmp(head->name, elementName) == 0) {
      return head->value;
    }
    if (const char* text = FirstTextBelow(child, elementName)) return text;
  }
  return nullptr;
}

const char* XmlTreeFindText(NTreeNode* from, const char* elementName) {
  if (from == nullptr || elementName == nullptr) return nullptr;
  return FirstTextBelow(from, elementName);
}
