// Menu screens: the menu metrics read from the item definitions of a namespace, the builders
// that assemble a menu's screen layout (named after the menu) from copies of the namespace's
// item definitions and instantiate it, the colour states of menu items, the menu aim tests and
// the look and activation of navigation buttons.
// Depends on: ui/menu (the stack, colours, aim points, results), ui/czqguistore (item
// definitions, layouts, update functions), ui/czqguiinst (instantiation, item operations),
// objects (the object tree, hit tests, insertion point), io/input (buttons and triggers),
// core/gamelog, core/strcopy.
#pragma once
#include <stdint.h>

#include "ui/czqguistore.h"
#include "ui/menu.h"

struct Obj;

enum {
  MENU_LOOK_NORMAL = 0,
  MENU_LOOK_HIGHLIGHT = 1,
  MENU_LOOK_SELECTED = 2,
  MENU_STATE_HIGHLIGHT = 1,  // colour states of MenuSetColorState
  MENU_STATE_SELECTED = 2,
  MENU_STATE_DISABLED = 3,
};

// The ten metrics from the item definitions of the namespace (missing ones are logged with a
// lockup and leave their values as documented). 0; -1 for a null namespace or out array.
int MenuComputeMetrics(const char* nameSpace, int* metrics);

// "<name><suffix>" in out (CZQG_NAME_SIZE bytes), cut to fit.
void MenuJoinName(char* out, const char* name, const char* suffix);

// Screen builders: each adds to the layout named after the menu.
void MenuClearItemRecord(CzqguiItem* item);
int MenuBuildFrameItem(MenuDef* menu, const char* nameSpace);
int MenuBuildTitle(MenuDef* menu, const char* nameSpace);
int MenuBuildTitleWithIcon(MenuDef* menu, const char* nameSpace, const char* icon);
int MenuBuildTitleLine(MenuDef* menu, const char* nameSpace);
int MenuBuildFrame(MenuDef* menu);
int MenuBuildButtonBar(MenuDef* menu);
int MenuBuildHelpBox(MenuDef* menu);
// Adds a copy of every item of the layout at its position plus (*x, *y); *x and *y then become
// the smaller of themselves and the last added item's position (0 for an empty layout). 0; -1
// (logged) when the layout does not exist.
int MenuAddLayout(MenuDef* menu, const char* layoutName, float* x, float* y);
// Instantiates the menu's screen layout under the menu's name at camera 1's first marker into
// the entry's layout object and selects entry 0. 0, or a negative code.
int MenuInstantiateScreen(MenuDef* menu, MenuStackEntry* entry);
// The build handler of a page made of fixed layouts (names ending with an empty one or null).
// 0; -1 when the menu, the entry or the list is missing.
int MenuCreateScreen(MenuDef* menu, MenuStackEntry* entry, const int* metrics,
                     const char* const* layouts);

// Colour states: 1 highlight, 2 selected, 3 disabled, anything else normal.
void MenuSetColorState(Obj* node, int state);
void MenuSetItemColorState(Obj* node, const char* part, int state);

// 1 when the player's (0 to 3) aim point hits a direct display child of node, else 0.
int MenuIsAimedAt(Obj* node, int player);
// Players 0 and 1: aimed at node sets *out 1; with that player's trigger pressed this frame *out
// becomes 2 and the result is 1. Otherwise 0.
int MenuCheckGunSelect(Obj* node, int* out);

// Whether button is a direct child of the top menu's screen object: 0; -1 no menu open; -2 the
// button belongs to another (covered) screen.
int MenuCheckNavButton(Obj* button);
// The button's image parts switch to the look and its "label" part takes the look's colour.
void MenuSetButtonLook(Obj* button, int look);
// 2 when the button is activated this frame (its input pressed, or player 0 or 1 aiming at it
// with the trigger pressed), 1 when it is hovered, else 0.
int MenuButtonActivation(Obj* button, int input);

typedef int (*MenuActionFn)(void* user);
// A select button for pages (input 389): on activation the action, then (when the action is
// absent or returns 0 or more) the completion, each with the user value. The look shown (0, 1
// or 2), or -1 / -2 as MenuCheckNavButton.
int MenuButtonUpdate(Obj* button, MenuActionFn action, MenuActionFn completion, void* user);
