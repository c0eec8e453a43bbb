#include "core/xmltree.h"

#include <libxml/xmlreader.h>
#include <string.h>

namespace {

enum {
  READER_ELEMENT = XML_READER_TYPE_ELEMENT,
  READER_TEXT = XML_READER_TYPE_TEXT,
  READER_SIGNIFICANT_WHITESPACE = XML_READER_TYPE_SIGNIFICANT_WHITESPACE,
  READER_END_ELEMENT = XML_READER_TYPE_END_ELEMENT,
};

// Where the text that follows belongs: the element most recently started, as long as no
// element has ended (or closed itself) since.
struct BuildState {
  XmlTree* tree;
  const xmlChar* openName;  // from the reader's dictionary; null after an element end
  int skipDepth;            // >= 0 while skipping the subtree of an element that could not be added
};

}  // namespace

// Parse errors end the read; the consumers report what they miss, nothing is printed here.
static void QuietErrors(void*, const char*, xmlParserSeverities, xmlTextReaderLocatorPtr) {}

static void* TreeAlloc(const XmlTree* tree, size_t size) {
  return AllocatorAlloc(&tree->allocator, size);
}

// Adds a node (element, or text of the named element) under the cursor. The payload block is
// owned by the tree node and freed with it.
static NTreeNode* AddNode(XmlTree* tree, int kind, const char* name, const char* text) {
  size_t nameLen = strlen(name);
  size_t textLen = text ? strlen(text) : 0;
  size_t size = sizeof(XmlNode) + nameLen + 1 + (text ? textLen + 1 : 0);
  if (size > INT32_MAX) return nullptr;
  char* block = static_cast<char*>(TreeAlloc(tree, size));
  if (block == nullptr) return nullptr;
  XmlNode* head = reinterpret_cast<XmlNode*>(block);
  memset(head, 0, sizeof *head);
  ListInit(&head->attributes);
  ListSetAllocator(&head->attributes, tree->allocator.alloc, tree->allocator.free);
  head->kind = kind;
  char* strings = block + sizeof(XmlNode);
  if (text) {
    head->value = strings;
    memcpy(head->value, text, textLen + 1);
    head->name = strings + textLen + 1;
  } else {
    head->name = strings;
  }
  memcpy(head->name, name, nameLen + 1);

  NTreeNode* node = NTreeAdd(&tree->nodes, block, 0, kind == XML_NODE_ELEMENT ? 1 : 0);
  if (node == nullptr) {
    AllocatorFree(&tree->allocator, block);
    return nullptr;
  }
  node->size = static_cast<int32_t>(size);  // the tree owns the block from here on
  return node;
}

// An attribute record with its own copies of the name and value in the same block.
static XmlAttr* MakeAttribute(const XmlTree* tree, int index, const xmlChar* name,
                              const xmlChar* value) {
  const char* n = name ? reinterpret_cast<const char*>(name) : "";
  const char* v = value ? reinterpret_cast<const char*>(value) : "";
  size_t nameLen = strlen(n);
  size_t valueLen = strlen(v);
  char* block = static_cast<char*>(TreeAlloc(tree, sizeof(XmlAttr) + nameLen + valueLen + 2));
  if (block == nullptr) return nullptr;
  XmlAttr* attr = reinterpret_cast<XmlAttr*>(block);
  attr->index = index;
  attr->allocator = tree->allocator;
  attr->name = block + sizeof(XmlAttr);
  memcpy(attr->name, n, nameLen + 1);
  attr->value = attr->name + nameLen + 1;
  memcpy(attr->value, v, valueLen + 1);
  return attr;
}

static void AddAttributes(BuildState& st, xmlTextReaderPtr reader, NTreeNode* element) {
  XmlTree* tree = st.tree;
  XmlNode* head = XmlNodeOf(element);
  int index = 0;
  while (xmlTextReaderMoveToNextAttribute(reader) == 1) {
    XmlAttr* attr = MakeAttribute(tree, index++, xmlTextReaderConstName(reader),
                                  xmlTextReaderConstValue(reader));
    if (attr == nullptr) continue;
    ListNode* item = ListPushBack(&head->attributes, attr, 0);
    if (item == nullptr || !ListPushBack(&tree->attributeRecords, item, 0)) {
      if (item) {
        ListUnlink(&head->attributes, item);
        ListNodeFree(item);
      }
      AllocatorFree(&tree->allocator, attr);
    }
  }
  xmlTextReaderMoveToElement(reader);
}

static void HandleNode(BuildState& st, xmlTextReaderPtr reader) {
  XmlTree* tree = st.tree;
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
      const xmlChar* value = xmlTextReaderConstValue(reader);
      if (st.openName && st.openName[0] && value && value[0] && tree->nodes.current) {
        AddNode(tree, XML_NODE_TEXT, reinterpret_cast<const char*>(st.openName),
                reinterpret_cast<const char*>(value));
      }
      break;
    }
    case READER_END_ELEMENT:
      st.openName = nullptr;
      NTreeUp(&tree->nodes);
      break;
    case READER_ELEMENT: {
      bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
      NTreeNode* node = nullptr;
      if (tree->nodes.root == nullptr || tree->nodes.current != nullptr) {
        node = AddNode(tree, XML_NODE_ELEMENT, reinterpret_cast<const char*>(name), nullptr);
      }
      if (node == nullptr) {
        // Left out: so are its attributes, its text and its children.
        if (!empty) st.skipDepth = xmlTextReaderDepth(reader);
        st.openName = nullptr;
        break;
      }
      if (xmlTextReaderHasAttributes(reader) == 1) AddAttributes(st, reader, node);
      if (empty) {
        // A self-closing element is complete at once, exactly as if its end tag followed.
        st.openName = nullptr;
        NTreeUp(&tree->nodes);
      } else {
        st.openName = name;
      }
      break;
    }
    default:
      break;  // white space, comments, processing instructions, CDATA: nothing
  }
}

static void ResetTree(XmlTree* tree, AllocFn alloc, FreeFn free) {
  NTreeInit(&tree->nodes);
  NTreeSetAllocator(&tree->nodes, alloc, free);
  tree->allocator = tree->nodes.allocator;
  ListInit(&tree->attributeRecords);
  ListSetAllocator(&tree->attributeRecords, alloc, free);
}

// Reads every node into the tree; false when the reader stopped at an error.
static bool BuildFromReader(XmlTree* tree, xmlTextReaderPtr reader) {
  xmlTextReaderSetErrorHandler(reader, QuietErrors, nullptr);
  BuildState st{tree, nullptr, -1};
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

int XmlTreeParseMemory(const char* text, int length, XmlTree* tree, AllocFn alloc, FreeFn free) {
  if (tree == nullptr) return 0;
  ResetTree(tree, alloc, free);
  if (text == nullptr || length < 0) return 0;
  xmlTextReaderPtr reader = xmlReaderForMemory(text, length, nullptr, nullptr, 0);
  if (reader == nullptr) return 0;
  if (BuildFromReader(tree, reader)) return 1;
  // The reader parses a whole block ahead and gives up on every node of the block that holds
  // the error. Read the document again, handed over in small pieces, so that every node
  // before the error reaches the tree.
  XmlTreeFree(tree);
  ResetTree(tree, alloc, free);
  PieceInput input{text, length, 0};
  reader = xmlReaderForIO(ReadPiece, ClosePiece, &input, nullptr, nullptr, 0);
  if (reader != nullptr) BuildFromReader(tree, reader);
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
  NTreeFree(&tree->nodes);
  tree->nodes.root = nullptr;
  tree->nodes.current = nullptr;
  tree->nodes.count = 0;
  // The records go in one walk; none is unlinked first, as the whole list goes.
  ListNode* entry = tree->attributeRecords.head;
  tree->attributeRecords.head = nullptr;
  ListClear(&tree->attributeRecords);
  while (entry) {
    ListNode* next = entry->next;
    ListNode* item = static_cast<ListNode*>(entry->data);
    XmlAttr* attr = static_cast<XmlAttr*>(item->data);
    Allocator owner = attr->allocator;
    AllocatorFree(&owner, attr);  // the name and value live in the record's block
    ListNodeFree(item);
    ListNodeFree(entry);
    entry = next;
  }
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
