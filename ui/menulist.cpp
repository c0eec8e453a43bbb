/*
 * Builds list menus and moves their selection. MenuScrollingListBuild turns the child menus into
 * placed items on the menu's layout, instantiates it and starts the window at the top, so it has
 * to run before a list can be updated. After that, input arrives as a pending scroll request in
 * gList, set by the navigation buttons, the analog axis or aim at the scroll bar.
 * MenuScrollingListUpdate takes the request, steps the selection and shifts the entries and slider
 * with it. Each entry's own update function handles direct aim, the help text and colours, reading
 * the selection from the current stack entry.
 */
#include "ui/menulist.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "core/alloc.h"
#include "core/frameclock.h"
#include "core/strcopy.h"
#include "datatypes/rtdt.h"
#include "datatypes/rtdtcore.h"
#include "io/input.h"
#include "objects/obj.h"
#include "objects/objgui.h"
#include "objects/objvel.h"
#include "stores/adjust.h"
#include "ui/czqguiinst.h"
#include "ui/localization.h"
#include "ui/menuscreen.h"

namespace {

// The leading fields of the record type "MenuScrollingMenuItemData" (32-bit layout).
struct ItemData {
  // Nonzero once the help text of this entry has been written to the screen. It is cleared when
  // the entry loses the selection or its menu is not the current one, which makes the text be
  // written again later.
  int32_t helpShown;
  int32_t level;
  // Position in the list, compared with MenuStackEntry::selected. It counts from 0 in the order
  // the entries were added.
  int32_t index;
  uint32_t callback;   // 0: the callback that does nothing
  uint32_t childMenu;  // MenuDef::handle
};
// The struct is laid over the first 20 bytes of a record whose size comes from the runtime type
// table, so a moved or resized field has to stop the build here.
static_assert(offsetof(ItemData, level) == 4, "record layout");
static_assert(offsetof(ItemData, index) == 8, "record layout");
static_assert(offsetof(ItemData, callback) == 12, "record layout");
static_assert(offsetof(ItemData, childMenu) == 16, "record layout");
static_assert(sizeof(ItemData) == 20, "record layout");

const char* const kItemType = "MenuScrollingMenuItemData";
const char* const kItemUpdate = "MenuScrollingListItemUpdate";

// One instance serves all list menus. Only the window position is kept per stack level; the
// pending scroll and the repeat marks are shared by whichever menu is on top.
struct ListState {
  // The pending request. It stays until MenuScrollingListUpdate performs it, and a later request
  // replaces an earlier one that has not been performed yet.
  int scroll = MENU_SCROLL_NONE;
  // Used as an on/off switch: the pointer is compared with null and never read through.
  const void* analogSource = nullptr;
  uint32_t lastAnalogMs = 0;
  // Index of the first entry shown, by stack level, so that scrolling a submenu leaves its
  // parent's window where it was.
  int windowTop[MENU_STACK_SIZE] = {0};
  // The button and the two players' triggers each have a mark, because their holds start at
  // different times and repeat independently.
  MenuHoldMark upMark, upTriggerMark[2];
  MenuHoldMark downMark, downTriggerMark[2];
};

ListState gList;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

ObjVel* Vel(Obj* obj) {
  return obj ? reinterpret_cast<ObjVel*>(ObjFindChildBySub(obj, OBJSUB_VEL)) : nullptr;
}

// An object without a velocity channel reads as height 0.
float ObjY(Obj* obj) {
  ObjVel* v = Vel(obj);
  return v ? v->position.y : 0.0f;
}

// The stack entry holds an object id and not a pointer, so the screen is looked up on each use and
// a null result has to be expected.
Obj* Screen(const MenuStackEntry* e) {
  return e && e->layoutObject ? ObjGetById(e->layoutObject) : nullptr;
}

// The list entries of a screen: its item objects that carry an entry record.
template <typename Fn>
void ForEachEntry(Obj* screen, Fn fn) {
  // The frame, title and buttons are placed on the same screen without a data record and so drop
  // out here. The cast relies on this: another item with a record of its own would be taken for a
  // list entry.
  for (Obj* c = screen ? ObjFirstChild(screen) : nullptr; c; c = ObjNextSibling(c)) {
    if (c->lnk.sub != OBJSUB_CZQGUIRES || (c->lnk.flags & OBJ_FLAG_DEAD)) continue;
    if (void* data = czqgui_GetItemData(c)) fn(c, static_cast<ItemData*>(data));
  }
}

bool InWindow(float y) {
  const int* m = MenuGetMetrics();
  // y grows upwards and an entry hangs down from its y, so both edges are tested. With list top
  // 100, list height 95 and entry height 20, entries at 100, 80, 60 and 40 are inside; one at 20
  // would reach down to 0, below the limit of 5, and is outside.
  return y <= m[MENU_M_LIST_TOP] &&
         y - m[MENU_M_ENTRY_HEIGHT] >= m[MENU_M_LIST_TOP] - m[MENU_M_LIST_HEIGHT];
}

// Alpha 1 for the entries inside the window, 0 for the others.
void SetWindowAlpha(Obj* screen) {
  ForEachEntry(screen,
               [](Obj* o, ItemData*) { czqgui_SetAlphaTree(o, InWindow(ObjY(o)) ? 1 : 0); });
}

Obj* ScrollBarObject(Obj* screen, const MenuDef* menu) {
  char name[CZQG_NAME_SIZE];
  // The name has to be formed as in MenuBuildScrollBar. Lists that fit their window have no scroll
  // bar built.
  MenuJoinName(name, menu->name, "ScrollBar");
  return czqgui_FindLayoutObject(screen, name);
}

// The list moved by dy: every entry, their visibility and the slider follow.
void ShiftWindow(MenuStackEntry* e, float dy, bool down) {
  Obj* screen = Screen(e);
  if (!screen) return;
  ForEachEntry(screen, [dy](Obj* o, ItemData*) {
    if (ObjVel* v = Vel(o)) {
      v->position.y += dy;
      // The position alone was changed; the channel's matrix has to be built again from it.
      ObjVelBuildMatrix(v);
    }
  });
  // Has to follow the move, since the window test reads the new positions.
  SetWindowAlpha(screen);
  const int* m = MenuGetMetrics();
  Obj* slider = czqgui_FindItemObject(ScrollBarObject(screen, e->menu), "slider");
  if (ObjVel* v = Vel(slider)) {
    // The slider height metric used here is shared by all menus, so it has to be the one of this
    // menu's bar.
    v->position.y =
        MenuListSliderY(m[MENU_M_TRACK_TOP], m[MENU_M_TRACK_HEIGHT], m[MENU_M_SLIDER_HEIGHT],
                        e->itemCount, m[MENU_M_VISIBLE], e->selected, down ? 1 : 0);
    ObjVelBuildMatrix(v);
  }
}

// One step of the selection; true when it moved. When the new selection leaves the window, the
// window follows by one entry.
bool Step(MenuStackEntry* e, int visible, bool down) {
  const int count = e->itemCount;
  const int before = e->selected;
  // The selection stops at the ends of the list and does not wrap around.
  e->selected = down ? Clamp(before + 1, 0, count - 1) : Clamp(before - 1, 0, count - 1);
  if (e->selected == before) return false;
  // A list that fits its window never shifts. The level is checked because it indexes the ten
  // window positions.
  if (visible < count && e->level >= 0 && e->level < MENU_STACK_SIZE) {
    int& top = gList.windowTop[e->level];
    const float entry = static_cast<float>(MenuGetMetrics()[MENU_M_ENTRY_HEIGHT]);
    // Going up brings in an entry that lies above the window, so the whole list drops by one entry
    // height. One entry is enough, because aiming can only pick entries inside the window and a
    // step moves by one.
    if (e->selected < top) {
      top = e->selected;
      ShiftWindow(e, -entry, false);
    } else if (e->selected >= top + visible) {
      // With 4 visible and the top at 0, stepping from entry 3 to 4 gives 4 >= 0 + 4, so the top
      // becomes 1 and the list rises by one entry.
      top = e->selected - visible + 1;
      ShiftWindow(e, entry, true);
    }
  }
  return true;
}

const InputButton* Trigger(int player) {
  return InputGetButton(player == 0 ? MENU_INPUT_TRIGGER0 : MENU_INPUT_TRIGGER1);
}

// Up and down: the button with auto-repeat, else aim with the trigger (repeating the same way).
int NavScroll(Obj* button, int input, int state, MenuHoldMark* mark, MenuHoldMark* triggerMarks) {
  // A button that is not on the current menu's screen ends here with the negative code, before any
  // mark or scroll request is touched.
  const int owner = MenuCheckNavButton(button);
  if (owner < 0) return owner;
  const InputButton* b = InputGetButton(input);
  int look = MENU_LOOK_NORMAL;
  if (b && (b->pressed || b->heldMs)) {
    // The look stays selected during the whole hold, while a scroll is requested only in the
    // frames that MenuNavRepeat picks.
    if (MenuNavRepeat(b, mark)) MenuSetScrollState(state);
    look = MENU_LOOK_SELECTED;
  } else {
    for (int player = 0; player < 2; player++) {
      if (!MenuIsAimedAt(button, player)) continue;
      const InputButton* t = Trigger(player);
      if (MenuNavRepeat(t, &triggerMarks[player])) {
        MenuSetScrollState(state);
        look = MENU_LOOK_SELECTED;
      } else if (t && t->heldMs) {
        // Between two repeats the trigger is still down, so the button keeps its selected look
        // without requesting a scroll.
        look = MENU_LOOK_SELECTED;
      } else if (look == MENU_LOOK_NORMAL) {
        // Only raises the normal look: a second player who merely aims must not undo the selected
        // look the first player's trigger gave.
        look = MENU_LOOK_HIGHLIGHT;
      }
    }
  }
  MenuSetButtonLook(button, look);
  return 0;
}

// Copies the child's item definition src to the entry's name, sets the parts' texts and icon,
// and adds the entry.
int AddKind(MenuDef* child, MenuStackEntry* entry, MenuDef* menu, const char* entryName, float x,
            float y, const char* src, const char* nameKeySuffix, bool icon, bool value) {
  if (!child || !entry || !menu || !entryName) return -1;
  const char* ns = child->nameSpace;
  // The entry gets a definition of its own, because the texts and icon set below would otherwise
  // change the template for all entries.
  czqgui_CopyItemDef(ns, src, ns, entryName);
  char key[CZQG_NAME_SIZE];
  // Text keys are derived from the child's name: a child named Sound with suffix _NAME uses the
  // key Sound_NAME.
  MenuJoinName(key, child->name, nameKeySuffix);
  czqgui_SetItemDefRes(ns, entryName, "name", key);
  // Without a title icon the template's own icon stays in place.
  if (icon && child->titleIcon[0]) czqgui_SetItemDefRes(ns, entryName, "icon", child->titleIcon);
  if (value) {
    MenuJoinName(key, child->name, "_VALUE");
    czqgui_SetItemDefRes(ns, entryName, "value", key);
  }
  return MenuListAddItem(child, entry, menu, entryName, x, y);
}

}  // namespace

// ---- Entries -------------------------------------------------------------------------------------

int MenuListAddItemNameOnly(MenuDef* child, MenuStackEntry* entry, MenuDef* menu,
                            const char* entryName, float x, float y) {
  return AddKind(child, entry, menu, entryName, x, y, "MenuScrollListItemNameOnly", "_NAME", false,
                 false);
}

int MenuListAddItemNameIcon(MenuDef* child, MenuStackEntry* entry, MenuDef* menu,
                            const char* entryName, float x, float y) {
  return AddKind(child, entry, menu, entryName, x, y, "MenuScrollListItemNameIcon", "_NAME", true,
                 false);
}

int MenuListAddItemNameValue(MenuDef* child, MenuStackEntry* entry, MenuDef* menu,
                             const char* entryName, float x, float y) {
  return AddKind(child, entry, menu, entryName, x, y, "MenuScrollListItemNameValue", "_NAME", false,
                 true);
}

int MenuListAddItemNameValueIcon(MenuDef* child, MenuStackEntry* entry, MenuDef* menu,
                                 const char* entryName, float x, float y) {
  // The second coin slot's entry names its coin-counter variant while that slot pays apart.
  const char* suffix = "_NAME";
  // The name is tested first, so the adjustment is read for that entry alone. It is a substring
  // test, so longer names that contain this text match as well.
  if (child && strstr(child->name, "DiagMenuAdj_coin_coin1Value") &&
      Adj_GetInt("altPay", "coinSlot2CC") != 0) {
    suffix = "CC_NAME";
  }
  return AddKind(child, entry, menu, entryName, x, y, "MenuScrollListItemNameValueIcon", suffix,
                 true, true);
}

int MenuListAddEntry(MenuDef* child, MenuStackEntry* entry, MenuDef* menu, const char* entryName,
                     float x, float y) {
  if (!child) return -1;
  // valueKey only decides whether the entry has a value part; its text is not used here, as
  // AddKind forms the key from the child's name and _VALUE. The case with both has to be tested
  // first, or the single tests below would catch it.
  const bool value = child->valueKey[0] != 0, icon = child->titleIcon[0] != 0;
  if (value && icon) return MenuListAddItemNameValueIcon(child, entry, menu, entryName, x, y);
  if (value) return MenuListAddItemNameValue(child, entry, menu, entryName, x, y);
  if (icon) return MenuListAddItemNameIcon(child, entry, menu, entryName, x, y);
  return MenuListAddItemNameOnly(child, entry, menu, entryName, x, y);
}

int MenuListAddItem(MenuDef* child, MenuStackEntry* entry, MenuDef* menu, const char* entryName,
                    float x, float y) {
  if (!child || !entry || !menu || !entryName) return -1;
  CzqguiItem item;
  // Clearing also makes item.data null, which is what reaches MemFree when no record is allocated
  // below.
  MenuClearItemRecord(&item);
  StrCopyN(item.name, entryName, CZQG_NAME_SIZE);
  StrCopyN(item.nameSpace, child->nameSpace, CZQG_NAME_SIZE);
  StrCopyN(item.updateFunc, kItemUpdate, CZQG_NAME_SIZE);
  StrCopyN(item.dataType, kItemType, CZQG_NAME_SIZE);
  item.position = Vec3{x, y, 0.0f};
  const uint32_t size = RTDT_GetTypeSize(&gRTDTParser, kItemType);
  // The type may be longer than the fields known here; the rest of the record stays zero. When the
  // type reports fewer than 20 bytes, the entry is added without a record.
  if (size >= sizeof(ItemData)) {
    item.data = MemAllocMenu(size);
    if (item.data) {
      memset(item.data, 0, size);
      // The index is the count before this entry is added, so the first entry gets 0. The child is
      // stored by handle, to be resolved again on each update.
      const ItemData record{0, entry->level, entry->itemCount, 0, child->handle};
      memcpy(item.data, &record, sizeof record);
      item.dataLength = static_cast<int32_t>(size);
    }
  }
  const int rc = czqgui_LayoutAddItem(menu->name, &item);
  MemFree(item.data);
  entry->itemCount++;
  return rc;
}

int MenuScrollingListItemUpdate(Obj* o) {
  if (!o || o->lnk.sub != OBJSUB_CZQGUIRES || reinterpret_cast<ObjCzqguiRes*>(o)->isLayout) {
    return 0;
  }
  ItemData* r = static_cast<ItemData*>(czqgui_GetItemData(o));
  if (!r) return 0;
  // Entries of a covered menu stay idle. Dropping helpShown makes the help text come back when
  // their menu is current again.
  if (r->level != MenuGetDepth()) {
    r->helpShown = 0;
    return 0;
  }
  MenuStackEntry* e = MenuGetCurrent();
  if (!e) return 0;
  for (int player = 0; player < 2; player++) {
    // Entries outside the window still exist with alpha 0, so the hit test alone could pick a
    // hidden one. When both players aim at different entries, the entry updated last keeps the
    // selection.
    if (!MenuIsAimedAt(o, player) || !InWindow(ObjY(o))) continue;
    e->selected = r->index;
    const InputButton* t = Trigger(player);
    if (t && t->pressed && e->itemCount > 0) MenuSetResult(MENU_RESULT_SELECT);
  }
  const bool selected = e->selected == r->index;
  czqgui_SetItemsState(o, selected ? 1 : 0);
  MenuDef* child = MenuFromHandle(r->childMenu);
  // The text is written once per selection and not each frame. The target is the HelpText item
  // that MenuBuildHelpBox placed on this screen.
  if (selected && !r->helpShown) {
    char layout[CZQG_NAME_SIZE], key[CZQG_NAME_SIZE];
    MenuJoinName(layout, e->menu->name, "HelpText");
    MenuJoinName(key, child ? child->name : "", "_HELP");
    czqgui_SetItemText(Screen(e), layout, "text", key);
    r->helpShown = 1;
  } else if (!selected) {
    r->helpShown = 0;
  }
  // Disabled wins over highlight, so a disabled entry keeps its disabled colour while selected. A
  // child whose handle no longer resolves counts as enabled.
  const int state = child && (child->flags & MENU_FLAG_DISABLED) ? MENU_STATE_DISABLED
                    : selected                                   ? MENU_STATE_HIGHLIGHT
                                                                 : 0;
  // Not every kind of entry has all three parts; a part that is not found is skipped by the
  // callee.
  for (const char* part : {"icon", "name", "value"}) MenuSetItemColorState(o, part, state);
  return 0;
}

// ---- Scroll bar ----------------------------------------------------------------------------------

int MenuBuildScrollBar(MenuDef* menu) {
  if (!menu) return -1;
  char name[CZQG_NAME_SIZE];
  MenuJoinName(name, menu->name, "ScrollBar");
  const char* ns = menu->nameSpace;
  // Each menu needs its own copy, since the slider's height depends on the number of its children.
  czqgui_CopyItemDef(ns, "MenuScrollBar", ns, name);
  int* m = MenuMetrics();
  const CzqguiItemPart* source = nullptr;
  List* parts = czqgui_GetItemDef(ns, "MenuScrollBar");
  for (ListNode* n = parts ? parts->head : nullptr; n; n = n->next) {
    const CzqguiItemPart* p = static_cast<const CzqguiItemPart*>(n->data);
    // The height to scale comes from the shared definition and not from the copy, so that an
    // already scaled slider is never scaled again.
    if (strcmp(p->name, "slider") == 0) source = p;
  }
  List* copy = czqgui_GetItemDef(ns, name);
  for (ListNode* n = copy && source ? copy->head : nullptr; n; n = n->next) {
    CzqguiItemPart* p = static_cast<CzqguiItemPart*>(n->data);
    if (strcmp(p->name, "slider") != 0) continue;
    p->height = MenuListSliderHeight(source->height, m[MENU_M_VISIBLE], menu->children.count);
    // Kept as a whole number for the slider position and the aim test, which both read it from the
    // metrics.
    m[MENU_M_SLIDER_HEIGHT] = static_cast<int>(p->height);
  }
  CzqguiItem item;
  MenuClearItemRecord(&item);
  StrCopyN(item.name, name, CZQG_NAME_SIZE);
  StrCopyN(item.nameSpace, ns, CZQG_NAME_SIZE);
  return czqgui_LayoutAddItem(menu->name, &item);
}

void MenuUpdateSliderMetric(MenuDef* menu) {
  if (!menu) return;
  char name[CZQG_NAME_SIZE];
  MenuJoinName(name, menu->name, "ScrollBar");
  // There is one slider height metric but a bar for each menu, so building another list overwrites
  // it; this reads the value back from this menu's own bar. Without such a bar the metric stays as
  // it is.
  List* parts = czqgui_GetItemDef(menu->nameSpace, name);
  for (ListNode* n = parts ? parts->head : nullptr; n; n = n->next) {
    const CzqguiItemPart* p = static_cast<const CzqguiItemPart*>(n->data);
    if (strcmp(p->name, "slider") == 0)
      MenuMetrics()[MENU_M_SLIDER_HEIGHT] = static_cast<int>(p->height);
  }
}

int MenuScrollBarAim() {
  MenuStackEntry* e = MenuGetCurrent();
  if (!e || !e->menu) return 0;
  Obj* bar = ScrollBarObject(Screen(e), e->menu);
  if (!bar) return 0;
  for (int player = 0; player < 2; player++) {
    const InputButton* t = Trigger(player);
    // A press counts at once, and a hold counts again in each frame once it exceeds 500 ms. The
    // first player who passes this test decides the result.
    if (!MenuIsAimedAt(bar, player) || !t || !(t->pressed || t->heldMs > MENU_REPEAT_FIRST_MS)) {
      continue;
    }
    const float aimY = MenuGetAimPoint(player)->y;
    const float sliderY = ObjY(czqgui_FindItemObject(bar, "slider"));
    // The slider hangs down from its y. With the slider at 90 and 20 high, aim at 95 gives 1, at
    // 80 gives 3 and at 65 gives 2.
    if (aimY > sliderY) return 1;
    if (aimY < sliderY - MenuGetMetrics()[MENU_M_SLIDER_HEIGHT]) return 2;
    return 3;
  }
  return 0;
}

// ---- Scrolling -----------------------------------------------------------------------------------

int MenuGetScrollState() { return gList.scroll; }
// This also drops the analog source, so analog scrolling stays off until MenuSetAnalogScroll is
// called again.
void MenuListResetState() { gList = ListState{}; }
void MenuSetScrollState(int state) { gList.scroll = state; }

void MenuSetAnalogScroll(const void* source) { gList.analogSource = source; }

void MenuPollAnalogScroll() {
  if (!gList.analogSource) return;
  const uint32_t now = FrameClock.gameTotalMs;
  // The unsigned difference stays right when the millisecond counter wraps around.
  if (now - gList.lastAnalogMs <= MENU_ANALOG_SCROLL_MS) return;
  const InputAxis* axis = InputGetAxis(MENU_INPUT_ANALOG_SCROLL);
  if (!axis) return;
  // Values from -1 to 1 request nothing and leave a request from a button in place.
  if (axis->value < -1.0f) {
    gList.scroll = MENU_SCROLL_UP;
  } else if (axis->value > 1.0f) {
    gList.scroll = MENU_SCROLL_DOWN;
  }
  // The time is taken even when the axis is at rest, so the axis is sampled at most once per
  // interval.
  gList.lastAnalogMs = now;
}

int MenuListWindowTop(int level) {
  return level >= 0 && level < MENU_STACK_SIZE ? gList.windowTop[level] : 0;
}

float MenuListSliderHeight(float height, int visible, int children) {
  // The float height comes first, so no fraction is lost to integer division. A height of 100 with
  // 4 of 10 visible gives 40; with 4 of 100 it would give 4 and is raised to 13.
  const float h = children > 0 ? height * visible / children : height;
  return h < MENU_SLIDER_MIN ? static_cast<float>(MENU_SLIDER_MIN) : h;
}

float MenuListSliderY(int t, int k, int l, int count, int visible, int selection, int down) {
  // s is the slider travel for one window position. With t 100, k 80, l 20, count 10 and visible 4
  // it is 60 / 6 = 10. Going down to entry 4 puts it at the window's bottom: 40 + 10 * 5 = 90.
  // Going up to entry 1 puts it at the top: 100 - 10 * 1 = 90. Both describe a window starting at
  // entry 1.
  const float s = count > visible ? static_cast<float>(k - l) / (count - visible) : 0.0f;
  float y = down ? static_cast<float>(t - k + l) + s * (count - 1 - selection)
                 : static_cast<float>(t) - s * selection;
  if (y > t) y = static_cast<float>(t);
  const float bottom = static_cast<float>(t - k + l);
  return y < bottom ? bottom : y;
}

uint32_t MenuHoldTime(const InputButton* button, const MenuHoldMark* mark) {
  if (!button || !button->heldMs) return 0;
  // A reading below the mark belongs to a newer hold whose press was not seen, and subtracting
  // would wrap around. Otherwise a press first read at 300 ms and now at 316 counts as 16 ms.
  if (!mark || button->heldMs < mark->pressMs) return button->heldMs;
  return button->heldMs - mark->pressMs;
}

int MenuNavRepeat(const InputButton* button, MenuHoldMark* mark) {
  if (!button || !mark) return 0;
  if (button->pressed) {
    *mark = MenuHoldMark{button->heldMs, 0};
    return 1;
  }
  const uint32_t held = MenuHoldTime(button, mark);
  // The first repeat waits for more than 500 ms because lastMs is still 0 after a press. If it
  // comes at 510, the next needs more than 670.
  if (held <= MENU_REPEAT_FIRST_MS || held <= mark->lastMs + MENU_REPEAT_NEXT_MS) return 0;
  mark->lastMs = held;
  return 1;
}

// ---- Handlers ------------------------------------------------------------------------------------

int MenuScrollingListBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics) {
  if (!menu) return -1;
  if (!entry) return 0;
  if (!metrics) metrics = MenuGetMetrics();
  // A menu opened again would otherwise add its items to those of the previous build.
  if (czqgui_LayoutExists(menu->name)) czqgui_DeleteLayout(menu->name);
  MenuBuildFrame(menu);
  entry->itemCount = 0;
  int n = 0;
  float y = static_cast<float>(metrics[MENU_M_LIST_TOP]);
  const float x = static_cast<float>(metrics[MENU_M_LIST_X]);
  for (ListNode* node = menu->children.head; node; node = node->next) {
    if (MenuDef* child = static_cast<MenuDef*>(node->data)) {
      char suffix[24], name[CZQG_NAME_SIZE];
      // The position in the name keeps two entries apart when the same child is listed twice.
      snprintf(suffix, sizeof suffix, "%dItem", n);
      MenuJoinName(name, child->name, suffix);
      MenuListAddEntry(child, entry, menu, name, x, y);
    }
    n++;
    y -= metrics[MENU_M_ENTRY_HEIGHT];
  }
  // Known only after the loop, because MenuListAddItem does the counting.
  const bool scrolls = metrics[MENU_M_VISIBLE] < entry->itemCount;
  if (scrolls) MenuBuildScrollBar(menu);
  MenuBuildButtonBar(menu);
  MenuBuildHelpBox(menu);
  MenuInstantiateScreen(menu, entry);
  // The entries have just been placed from the top and the selection is back at 0, so the window
  // has to start at 0 too.
  if (entry->level >= 0 && entry->level < MENU_STACK_SIZE) gList.windowTop[entry->level] = 0;
  // Needs the objects made by MenuInstantiateScreen; before that call the stack entry has no
  // screen to search.
  if (scrolls) SetWindowAlpha(Screen(entry));
  return 0;
}

int MenuScrollingListUpdate(MenuDef* menu) {
  MenuPollAnalogScroll();
  MenuStackEntry* e = MenuGetCurrent();
  if (!menu || !e) return 0;
  const int aim = MenuScrollBarAim();
  // Aim at the bar replaces a request made by a button or the axis. Aim on the slider itself,
  // result 3, changes nothing.
  if (aim == 1) gList.scroll = MENU_SCROLL_PAGE_UP;
  if (aim == 2) gList.scroll = MENU_SCROLL_PAGE_DOWN;
  const int visible = MenuGetMetrics()[MENU_M_VISIBLE];
  int steps = 0;
  bool down = false;
  switch (gList.scroll) {
    case MENU_SCROLL_UP: steps = 1; break;
    case MENU_SCROLL_DOWN:
      steps = 1;
      down = true;
      break;
    // A page is made of single steps, so the window follows entry by entry and the selection stops
    // at the ends.
    case MENU_SCROLL_PAGE_UP: steps = visible; break;
    case MENU_SCROLL_PAGE_DOWN:
      steps = visible;
      down = true;
      break;
    default: return 0;  // the state is kept
  }
  bool moved = false;
  for (int i = 0; i < steps; i++) moved = Step(e, visible, down);
  if (moved) MenuPlaySound(down ? "MenuScrollDown" : "MenuScrollUp", 1);
  // Each request scrolls once; a held button has to request again through its repeat.
  gList.scroll = MENU_SCROLL_NONE;
  return 0;
}

int MenuNavUp(Obj* button) {
  return NavScroll(button, MENU_INPUT_UP, MENU_SCROLL_UP, &gList.upMark, gList.upTriggerMark);
}

int MenuNavDown(Obj* button) {
  return NavScroll(button, MENU_INPUT_DOWN, MENU_SCROLL_DOWN, &gList.downMark,
                   gList.downTriggerMark);
}

int MenuNavSelect(Obj* button) {
  const int owner = MenuCheckNavButton(button);
  if (owner < 0) return owner;
  const int look = MenuButtonActivation(button, MENU_INPUT_SELECT);
  if (look == MENU_LOOK_SELECTED) MenuSelectCurrent();
  MenuSetButtonLook(button, look);
  return 0;
}

int MenuNavBack(Obj* button) {
  const int owner = MenuCheckNavButton(button);
  if (owner < 0) return owner;
  const int look = MenuButtonActivation(button, MENU_INPUT_BACK);
  if (look == MENU_LOOK_SELECTED) {
    // Depth 0 is the first menu, with nothing beneath to return to, so going back there closes the
    // whole menu system.
    if (MenuGetDepth() > 0) {
      MenuSignalCancel();
    } else {
      MenuCloseWithSound();
    }
  }
  MenuSetButtonLook(button, look);
  return 0;
}
