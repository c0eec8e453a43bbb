// GUI layout instantiation: turns a layout of the store into an object tree (a GUI-layout
// object, one per placed item, and under each item one display object per part), and the item
// operations that find parts by name, change their text, colour, alpha, image state or program,
// and test whether a player aims at an item.
// Depends on: core, datatypes (typed records), objects (GUI-layout objects, clip regions,
// display objects, typed-data objects, programs, velocity channels), render (cameras, screen
// to world), io (aim inputs), ui/czqguistore.
#pragma once
#include <stdint.h>

#include "objects/obj.h"
#include "ui/czqguistore.h"

enum {
  CZQG_INST_FIRST = 0x80,  // creation flag: the layout object first among the parent's children
};

// Builds the tree under parent (null: at the insertion point). 0 with *out set, -1 no layout,
// or the object system's code.
int czqgui_InstantiateLayout(const char* layout, const char* instanceName, CzqguiUpdateFn update,
                             uint32_t createFlags, Obj* parent, Obj** out);
// One item object and its parts: 0 with *out set, -1 no definition, or the creation's code.
int czqgui_InstantiateItem(const char* ns, const char* def, const char* objName,
                           CzqguiUpdateFn update, Obj* parent, Obj** out);

Obj* czqgui_FindLayoutObject(Obj* node, const char* name);
Obj* czqgui_FindItemObject(Obj* node, const char* name);
Obj* czqgui_FindSubItemObject(Obj* node, const char* layout, const char* part);
int czqgui_SetItemText(Obj* node, const char* layout, const char* part, const char* textKey);
int czqgui_SetItemColor(Obj* node, const char* layout, const char* part, float r, float g, float b);
int czqgui_SetItemAlpha(Obj* node, const char* layout, const char* part, float alpha);
int czqgui_RunItemProgram(Obj* node, const char* layout, const char* part, const char* program);
int czqgui_SetItemsState(Obj* node, int state);
int czqgui_SetAlphaTree(Obj* node, float alpha);
void* czqgui_GetItemData(Obj* obj);
int czqgui_IsAimedAt(Obj* item, int player, int camIndex);
int czqgui_IsAimedAtTree(Obj* obj, int player, Obj* camera);
int czqgui_HoverUpdate(Obj* item);
