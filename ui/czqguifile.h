// GUI layout files: the XML form of the layout store. A file defines attribute templates, item
// definitions in namespaces and layouts with their placed items, and imports templates, item
// definitions or layout items from other layout files under a namespace map. Templates are
// expanded while attributes are read. Every parsed file is kept until the store is freed, so a
// file imported many times is read once.
// Depends on: core (XML trees, lists, hash tables, file access, the game log), datatypes/rtdt
// (item data records), render/rstate (blend names), ui/czqguistore.
#pragma once
#include <stdint.h>

#include "core/list.h"
#include "core/tree.h"
#include "ui/czqguistore.h"

enum {
  CZQG_IMPORT_NONE = 0,
  CZQG_IMPORT_TEMPLATES = 1,
  CZQG_IMPORT_ITEMS = 2,
  CZQG_IMPORT_LAYOUT = 3,
  CZQG_IMPORT_DEPTH_MAX = 8,     // nested imports deeper than this are refused
  CZQG_TEMPLATE_DEPTH_MAX = 16,  // nested template expansion deeper than this is skipped
  CZQG_TEMPLATE_LIST_MAX = 255,
};

// Allowed import kinds (bits).
enum {
  CZQG_ALLOW_TEMPLATE = 0x1,
  CZQG_ALLOW_ITEM = 0x2,
  CZQG_ALLOW_LAYOUT = 0x4,
};

// Roles of czqgui_ApplyAttributes.
enum { CZQG_ROLE_PART = 0, CZQG_ROLE_ITEM = 1, CZQG_ROLE_LAYOUT = 2 };

struct CzqguiNamespacePair {
  char source[CZQG_NAME_SIZE];
  char target[CZQG_NAME_SIZE];
};

struct CzqguiImportContext {
  int32_t state;
  char sourceLayout[CZQG_NAME_SIZE];
  char targetLayout[CZQG_NAME_SIZE];
  List map;  // CzqguiNamespacePair copies
};

// Reads one layout file: the file's length in characters when read and parsed now, 0 when its
// tree came from the cache, -1 unreadable or without a root element (or already in the import
// chain, or nested too deep), -2 empty path.
int czqgui_LoadLayoutFile(const char* path, CzqguiImportContext* ctx);
// Resolves the name in "CZQG_LAYOUTS" and loads it; a failed lookup returns its code.
int czqgui_LoadLayoutByName(const char* file, CzqguiImportContext* ctx);

// Element readers (results -1 .. -7 as documented with each; the callers go on).
int czqgui_ReadTemplate(NTreeNode* element, CzqguiImportContext* ctx);
int czqgui_ReadItemDefEntry(NTreeNode* element, const char* ns, int override_,
                            CzqguiImportContext* ctx);
int czqgui_ReadLayout(NTreeNode* element, const char* fileNs, CzqguiImportContext* ctx);
int czqgui_ReadLayoutItem(NTreeNode* element, const char* ns, const char* layout, int override_,
                          CzqguiImportContext* ctx);
int czqgui_ReadImport(NTreeNode* element, const char* targetLayout, int allowed,
                      CzqguiImportContext* outer);
// Namespace, name and (for entries) part name of an element, with the override attribute.
int czqgui_ReadIdentity(NTreeNode* element, char* ns, char* name, char* part, int* override_);
// Applies the element's attributes to a part, item or layout record (role).
int czqgui_ApplyAttributes(NTreeNode* element, void* record, int role);

// 1 when the text was a mapped source (replaced by its target), else 0.
int czqgui_MapNamespace(char* ns, const List* map);
// -1 when "sourceNamespace" or "targetNamespace" is missing.
int czqgui_ReadNamespacePair(NTreeNode* element, CzqguiNamespacePair* pair);
// Reads "template" and placed "item" children; -1 at the first "layout" or "czqgui" child.
int czqgui_ReadGroupChildren(const char* ns, const char* layout, int override_, NTreeNode* group,
                             CzqguiImportContext* ctx);
int czqgui_PairEquals(const void* record, const void* key);
