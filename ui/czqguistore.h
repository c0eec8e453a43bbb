// The GUI layout store: item definitions (named groups of display parts, in namespaces),
// layouts (named lists of placed items), attribute templates and the named update functions of
// GUI objects; the start-up, reload and shutdown of the GUI layout system, which reads every
// image set and layout file.
// Depends on: core (hash tables, lists, file access, the game log), ui/czqguiimage,
// ui/czqguifile (the file walk), objects/objgui (the update-function type).
#pragma once
#include <stdint.h>

#include "core/hashtable.h"
#include "core/list.h"
#include "objects/objdispgui.h"
#include "objects/objgui.h"

typedef ObjGuiUpdateFn CzqguiUpdateFn;

enum {
  CZQG_PART_IMAGE = 0,
  CZQG_PART_MODEL = 1,
  CZQG_PART_TEXT = 2,
  CZQG_PART_CLIP = 3,
  CZQG_NAMESPACE_NAME_MAX = 128,  // a namespace name this long stops the freeing (lockup)
};

struct CzqguiItemPart {
  int32_t kind;
  char name[CZQG_NAME_SIZE];
  char res[CZQG_NAME_SIZE];
  char shader[CZQG_NAME_SIZE];
  char program[CZQG_NAME_SIZE];
  Vec3 position;
  Vec3 rotation;
  Vec3 scale;
  float width, height;
  float color[4];
  int32_t col;
  int32_t lightgrp;
  int32_t skel;
  int32_t scroll;
  float scrollSpeed;
  float scrollBorder;
  int32_t scrollPause;
  int32_t blend;
  int32_t alignFlags;
};

struct CzqguiItemDef {
  char name[CZQG_NAME_SIZE];
  List parts;  // CzqguiItemPart copies
};

struct CzqguiItem {
  char name[CZQG_NAME_SIZE];
  char nameSpace[CZQG_NAME_SIZE];
  char updateFunc[CZQG_NAME_SIZE];
  char program[CZQG_NAME_SIZE];
  char dataType[CZQG_NAME_SIZE];
  Vec3 position;
  Vec3 rotation;
  Vec3 scale;
  float width, height;
  int32_t dataLength;
  void* data;  // owned by the item
};

struct CzqguiLayout {
  char name[CZQG_NAME_SIZE];
  char updateFunc[CZQG_NAME_SIZE];
  char dataType[CZQG_NAME_SIZE];
  char program[CZQG_NAME_SIZE];
  List items;  // CzqguiItem copies, each owning its data block
};

struct CzqguiTemplateAttr {
  int32_t position;
  char name[CZQG_NAME_SIZE];
  char value[CZQG_NAME_SIZE];
};
struct CzqguiTemplate {
  char name[CZQG_NAME_SIZE];
  List attributes;  // CzqguiTemplateAttr copies in element order
};

extern HashTable gCZQG_Layouts;       // layout name -> CzqguiLayout
extern HashTable gCZQG_UpdateFuncs;   // name -> CzqguiUpdateFn (borrowed)
extern HashTable gCZQG_Namespaces;    // namespace -> definition name -> CzqguiItemDef
extern HashTable gCZQG_Templates;     // template name -> CzqguiTemplate
extern HashTable gCZQG_FileXmlTrees;  // resolved layout file path -> XmlTree

// The defaults of a part and of a placed item read from a file.
void czqgui_DefaultPart(CzqguiItemPart* part);
void czqgui_DefaultItem(CzqguiItem* item);

// Item definitions (the one-argument-shorter variants use the empty namespace).
List* czqgui_GetItemDef(const char* ns, const char* name);
List* czqgui_GetItemDef(const char* name);
CzqguiItemDef* czqgui_GetOrCreateItemDef(const char* ns, const char* name);
int czqgui_ItemDefAddPart(const char* ns, const char* name, const CzqguiItemPart* part);
int czqgui_ItemDefAddPart(const char* name, const CzqguiItemPart* part);
int czqgui_ItemDefPutPart(const char* ns, const char* name, const CzqguiItemPart* part);
// 1 removed, 0 not held.
int czqgui_DeleteItemDef(const char* ns, const char* name);
// 0 (also when the target exists: left as it is), -1 no source, -2 source without parts.
int czqgui_CopyItemDef(const char* srcNs, const char* srcName, const char* dstNs,
                       const char* dstName);
int czqgui_CopyItemDef(const char* srcName, const char* dstName);
// 0, -1 no definition or null res, -2 no part of that name.
int czqgui_SetItemDefRes(const char* ns, const char* def, const char* part, const char* res);
int czqgui_SetItemDefRes(const char* def, const char* part, const char* res);

// Layouts.
CzqguiLayout* czqgui_GetLayout(const char* name, int create);
int czqgui_LayoutExists(const char* name);
// Frees the layout with its items' data blocks, and the item definitions its items name that no
// other held layout places; 1 when it existed, else 0.
int czqgui_DeleteLayout(const char* name);
int czqgui_LayoutAddItem(const char* layout, const CzqguiItem* item);
int czqgui_LayoutPutItem(const char* layout, const CzqguiItem* item);
// 0, -1 null name, -2 a layout cannot be made.
int czqgui_CopyLayoutItems(const char* target, const char* source);
HashTable* czqgui_GetLayoutTable();

// Update functions and lifecycle.
int czqgui_InstallUpdateFunc(const char* name, CzqguiUpdateFn fn);
// The function installed under the name, or null (also for an empty name).
CzqguiUpdateFn czqgui_GetUpdateFunc(const char* name);
// Start-up step: a negative table-creation code, else the walks' result (files handled).
int czqgui_Init();
// Frees all but the update functions and reads every file again; as czqgui_Init.
int czqgui_Reload();
void czqgui_Shutdown();
// 0, or -1 (lockup logged) at a namespace name of CZQG_NAMESPACE_NAME_MAX characters or more.
int czqgui_FreeAll();

// Test hook: the table creation to fail (1 images .. 6 file trees) with the code; 0 none.
void czqgui_FailTableCreation(int table, int code);
