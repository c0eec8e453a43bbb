// Scrolling-list menus: the handlers of the menu type "MenuType_ScrollingList" (one list entry
// per child menu, a window of m5 visible entries, a scroll bar when the list is longer than the
// window, navigation buttons up, down, select and back with auto-repeat), the scroll state the
// buttons and the analog scroll set, and the slider arithmetic.
// Depends on: ui/menu (the stack, metrics, results and sounds), core (frame clock), io/input
// (buttons 387 to 390, axis 410), objects (the screen objects the buttons belong to),
// datatypes/rtdt, datatypes/rtdtcore, stores/adjust.
#pragma once
#include <stdint.h>

#include "ui/menu.h"

struct InputButton;

#define MENU_TYPE_SCROLLING_LIST "MenuType_ScrollingList"
#define MENU_TYPE_MAIN_SCROLLING_LIST "MenuType_MainMenuScrollingList"
#define MENU_TYPE_BACK_BUTTON "MenuType_BackButton"

enum {
  MENU_SCROLL_NONE = 0,
  MENU_SCROLL_UP = 1,
  MENU_SCROLL_DOWN = 2,
  MENU_SCROLL_PAGE_UP = 3,
  MENU_SCROLL_PAGE_DOWN = 4,
  MENU_SLIDER_MIN = 13,        // the slider is never drawn shorter
  MENU_REPEAT_FIRST_MS = 500,  // a held button repeats after this ...
  MENU_REPEAT_NEXT_MS = 160,   // ... and then every time it has been held this much longer
  MENU_ANALOG_SCROLL_MS = 300,
};

// Handlers of the type (slots 0, 3 and 4 to 7).
int MenuScrollingListBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics);
int MenuScrollingListUpdate(MenuDef* menu);
int MenuNavUp(Obj* button);
int MenuNavDown(Obj* button);
int MenuNavSelect(Obj* button);
int MenuNavBack(Obj* button);

// List entries "%s%iItem": the kind follows the child's value key and title icon.
int MenuListAddEntry(MenuDef* child, MenuStackEntry* entry, MenuDef* menu, const char* entryName,
                     float x, float y);
int MenuListAddItemNameOnly(MenuDef* child, MenuStackEntry* entry, MenuDef* menu,
                            const char* entryName, float x, float y);
int MenuListAddItemNameIcon(MenuDef* child, MenuStackEntry* entry, MenuDef* menu,
                            const char* entryName, float x, float y);
int MenuListAddItemNameValue(MenuDef* child, MenuStackEntry* entry, MenuDef* menu,
                             const char* entryName, float x, float y);
int MenuListAddItemNameValueIcon(MenuDef* child, MenuStackEntry* entry, MenuDef* menu,
                                 const char* entryName, float x, float y);
// The placed entry with its "MenuScrollingMenuItemData" record; counts it in the entry.
int MenuListAddItem(MenuDef* child, MenuStackEntry* entry, MenuDef* menu, const char* entryName,
                    float x, float y);
// The update function of every list entry ("MenuScrollingListItemUpdate").
int MenuScrollingListItemUpdate(Obj* entryObject);

// The scroll bar "%sScrollBar" and the slider-height metric read back from it.
int MenuBuildScrollBar(MenuDef* menu);
void MenuUpdateSliderMetric(MenuDef* menu);
// 0 no player aims at the scroll bar with the trigger down; 1 above the slider, 2 below, 3 on.
int MenuScrollBarAim();

int MenuGetScrollState();
// Forgets the scroll state, the windows and the repeat marks (with MenuShutdown).
void MenuListResetState();
void MenuSetScrollState(int state);
// The analog-scroll source: while it is set, axis 410 scrolls the list.
void MenuSetAnalogScroll(const void* source);
void MenuPollAnalogScroll();

// The first entry shown in the window of the list at stack level (0 outside 0..9).
int MenuListWindowTop(int level);

// The slider of a scroll bar whose slider is defined height high, for children entries of which
// visible show: height × visible / children, at least 13.
float MenuListSliderHeight(float height, int visible, int children);
// The slider's y for a selection: t track top, k track height, l slider height.
float MenuListSliderY(int t, int k, int l, int count, int visible, int selection, int down);

// The repeat marks of one held button. A device counts the whole frame in which a press arrived
// into heldMs, so after a slow frame a fresh press already reads hundreds of ms; the hold is
// therefore timed from the reading of the press's own frame.
struct MenuHoldMark {
  uint32_t pressMs = 0;  // heldMs in the frame of the press
  uint32_t lastMs = 0;   // hold time of the last step, counted from the press
};
// How long the button has been held since its press was seen: heldMs less the reading at the
// press (all of heldMs when the press was not seen); 0 while up.
uint32_t MenuHoldTime(const InputButton* button, const MenuHoldMark* mark);
// Auto-repeat of a held navigation button: 1 when this frame scrolls (the press, then after
// 500 ms held, then each time 160 ms more have passed since the last scroll).
int MenuNavRepeat(const InputButton* button, MenuHoldMark* mark);
