// Menu screens: metrics, screen builders, colour states, aim tests and button looks.
#include "ui/menuscreen.h"

#include <stdio.h>
#include <string.h>

#include "core/gamelog.h"
#include "core/strcopy.h"
#include "io/input.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objdispgui.h"
#include "objects/objgui.h"
#include "ui/czqguiinst.h"

namespace {

// The result points into the definition itself, so a write through it would change every later
// copy. The first part with a matching name is returned, or null when the item or the part is
// missing.
CzqguiItemPart* FindPart(const char* ns, const char* def, const char* part) {
  List* parts = czqgui_GetItemDef(ns, def);
  for (ListNode* n = parts ? parts->head : nullptr; n; n = n->next) {
    CzqguiItemPart* p = static_cast<CzqguiItemPart*>(n->data);
    if (strcmp(p->name, part) == 0) return p;
  }
  return nullptr;
}

// The part of an item definition for the metrics; a missing item or part is logged with the
// namespace and a lockup.
const CzqguiItemPart* MetricPart(const char* ns, const char* def, const char* part,
                                 const char* missingItem, const char* missingPart) {
  // The item and the part are checked separately so that the log tells which one is missing.
  // Either way the caller gets null and keeps the value it had set beforehand.
  if (!czqgui_GetItemDef(ns, def)) {
    GameLog(missingItem, ns);
    GameLogLockup(MENU_LOCKUP_NO_TYPE);
    return nullptr;
  }
  const CzqguiItemPart* p = FindPart(ns, def, part);
  if (!p) {
    GameLog(missingPart, ns);
    GameLogLockup(MENU_LOCKUP_NO_TYPE);
  }
  return p;
}

int Trunc(float v) { return static_cast<int>(v); }

// Copies the namespace's definition src to "<menu><suffix>", sets the given parts' res values
// (pairs of part name and value, ending with a null name; an empty value keeps the
// definition's) and places it on the menu's screen layout at the origin.
int AddPiece(const MenuDef* menu, const char* ns, const char* src, const char* suffix,
             const char* const* res, const char* updateFunc) {
  char name[CZQG_NAME_SIZE];
  MenuJoinName(name, menu->name, suffix);
  // The values set below belong to this menu, so they go into a copy under its own name and leave
  // the shared definition alone.
  czqgui_CopyItemDef(ns, src, ns, name);
  for (int i = 0; res && res[i]; i += 2) {
    if (res[i + 1] && res[i + 1][0]) czqgui_SetItemDefRes(ns, name, res[i], res[i + 1]);
  }
  CzqguiItem item;
  // The cleared record supplies the origin as position, no data record and, unless one is named,
  // no update function.
  MenuClearItemRecord(&item);
  StrCopyN(item.name, name, CZQG_NAME_SIZE);
  StrCopyN(item.nameSpace, ns, CZQG_NAME_SIZE);
  if (updateFunc) StrCopyN(item.updateFunc, updateFunc, CZQG_NAME_SIZE);
  return czqgui_LayoutAddItem(menu->name, &item);
}

// Guards the casts to ObjDispRes, as other nodes have no colour to read or write.
bool IsDisplay(const Obj* obj) { return obj && obj->lnk.sub == OBJSUB_DISPRES; }

// Any state not listed, including the 0 that list entries use, gives the normal colour. Colour 2
// belongs to no state here.
const float* StateColor(int state) {
  switch (state) {
    case MENU_STATE_HIGHLIGHT: return MenuGetColor(1);
    case MENU_STATE_SELECTED: return MenuGetColor(3);
    case MENU_STATE_DISABLED: return MenuGetColor(4);
    default: return MenuGetColor(0);
  }
}

void ColorTree(Obj* node, const float* rgb) {
  if (!node) return;
  if (IsDisplay(node)) {
    float* c = reinterpret_cast<ObjDispRes*>(node)->colour;
    c[0] = rgb[0], c[1] = rgb[1], c[2] = rgb[2];
  }
  for (Obj* c = ObjFirstChild(node); c; c = ObjNextSibling(c)) {
    // Children that are not objects are skipped, and their subtrees with them.
    if (c->lnk.type == OBJ_NODE_OBJECT) ColorTree(c, rgb);
  }
}

bool TriggerPressed(int player) {
  const InputButton* b = InputGetButton(player == 0 ? MENU_INPUT_TRIGGER0 : MENU_INPUT_TRIGGER1);
  // True only in the frame of the press, so holding the trigger does not activate a button again.
  return b && b->pressed;
}

}  // namespace

// ---- Metrics -------------------------------------------------------------------------------------

int MenuComputeMetrics(const char* ns, int* m) {
  if (!ns || !m) return -1;
  // Everything starts at 0, so a missing definition leaves a defined value behind. Such gaps are
  // logged but do not make the function fail; only null arguments do.
  for (int i = 0; i < MENU_METRICS; i++) m[i] = 0;
  int a = 0;
  if (const CzqguiItemPart* p = MetricPart(
          ns, "MenuFrame", "frame",
          "ERROR: Menu item 'MenuFrame' does not exist in namespace '%s'!\n",
          "ERROR: Menu subitem 'frame' does not exist in item 'MenuFrame' in namespace '%s'!\n")) {
    // The frame hangs down from its y, so this is its bottom edge with the sign turned. A frame at
    // 230 that is 460 high ends at -230 and gives 230.
    a = Trunc(p->height) - Trunc(p->position.y);
  }
  // The same value the formula below gives for a line at 0 with no height.
  m[MENU_M_LIST_TOP] = -1;
  if (const CzqguiItemPart* p = MetricPart(
          ns, "MenuTitleLine", "line",
          "ERROR: Menu item 'MenuTitleLine' does not exist in namespace '%s'!\n",
          "ERROR: Menu subitem 'line' does not exist in item 'MenuTitleLine' in namespace "
          "'%s'!\n")) {
    // The list starts one unit below the lower edge of the title line: a line at 180 that is 4
    // high gives 175.
    m[MENU_M_LIST_TOP] = Trunc(p->position.y) - Trunc(p->height) - 1;
    m[MENU_M_LIST_X] = Trunc(p->position.x);
    m[MENU_M_TITLE_WIDTH] = Trunc(p->width);
  }
  // The distance from the list top to the frame's bottom edge, less 10. With a at 230 and the top
  // at 175 this is 395.
  m[MENU_M_LIST_HEIGHT] = a + m[MENU_M_LIST_TOP] - 10;
  if (const CzqguiItemPart* p = MetricPart(
          ns, "MenuScrollListItemNameIcon", "frame",
          "ERROR: Menu item 'MenuScrollListItemNameIcon' does not exist in namespace '%s'!\n",
          "ERROR: Menu subitem 'frame' does not exist in item 'MenuScrollListItemWithIcon' in "
          "namespace '%s'!\n")) {
    // This one definition sets the spacing for all kinds of entry, so the other entry templates
    // have to fit the same height.
    m[MENU_M_ENTRY_HEIGHT] = Trunc(p->height);
  }
  // The item is checked here for both parts at once, so the empty texts passed for a missing item
  // are not reached.
  if (czqgui_GetItemDef(ns, "MenuScrollBar")) {
    if (const CzqguiItemPart* p = MetricPart(
            ns, "MenuScrollBar", "track", "",
            "ERROR: Menu subitem 'track' does not exist in item 'MenuScrollBar' in namespace "
            "'%s'!\n")) {
      m[MENU_M_TRACK_TOP] = Trunc(p->position.y);
      m[MENU_M_TRACK_HEIGHT] = Trunc(p->height);
    }
    if (const CzqguiItemPart* p = MetricPart(
            ns, "MenuScrollBar", "slider", "",
            "ERROR: Menu subitem 'slider' does not exist in item 'MenuScrollBar' in namespace "
            "'%s'!\n")) {
      m[MENU_M_SLIDER_HEIGHT] = Trunc(p->height);
    }
  } else {
    GameLog("ERROR: Menu item 'MenuScrollBar' does not exist in namespace '%s'!\n", ns);
    GameLogLockup(MENU_LOCKUP_NO_TYPE);
  }
  const int entry = m[MENU_M_ENTRY_HEIGHT];
  // Only whole entries count: 395 / 30 gives 13. An entry height of 0 gives no visible entries
  // instead of a division by zero.
  m[MENU_M_VISIBLE] = entry ? m[MENU_M_LIST_HEIGHT] / entry : 0;
  return 0;
}

// ---- Builders ------------------------------------------------------------------------------------

void MenuJoinName(char* out, const char* name, const char* suffix) {
  // out needs CZQG_NAME_SIZE bytes and must not overlap the inputs, and neither input may be null.
  // A long name takes precedence and the suffix is cut to the space left, so two long names can
  // end up equal.
  const size_t a = strnlen(name, CZQG_NAME_SIZE - 1);
  memcpy(out, name, a);
  const size_t b = strnlen(suffix, CZQG_NAME_SIZE - 1 - a);
  memcpy(out + a, suffix, b);
  out[a + b] = 0;
}

void MenuClearItemRecord(CzqguiItem* item) {
  // The record is cleared as raw bytes, so CzqguiItem has to remain plain data without members
  // that need a constructor.
  if (item) memset(item, 0, sizeof *item);
}

int MenuBuildFrameItem(MenuDef* menu, const char* ns) {
  if (!menu || !ns) return -1;
  return AddPiece(menu, ns, "MenuFrame", "Frame", nullptr, nullptr);
}

int MenuBuildTitle(MenuDef* menu, const char* ns) {
  if (!menu || !ns) return -1;
  char key[CZQG_NAME_SIZE];
  MenuJoinName(key, menu->name, "_NAME");
  // The title is a text key made from the menu's name, so a menu named Audio shows the text of
  // Audio_NAME.
  const char* res[] = {"text", key, nullptr};
  return AddPiece(menu, ns, "MenuTitleNoIcon", "Title", res, nullptr);
}

int MenuBuildTitleWithIcon(MenuDef* menu, const char* ns, const char* icon) {
  if (!menu || !ns) return -1;
  char key[CZQG_NAME_SIZE];
  MenuJoinName(key, menu->name, "_NAME");
  // A missing icon becomes an empty value, which AddPiece skips, leaving the definition's icon in
  // place.
  const char* res[] = {"text", key, "icon", icon ? icon : "", nullptr};
  return AddPiece(menu, ns, "MenuTitleWithIcon", "Title", res, nullptr);
}

int MenuBuildTitleLine(MenuDef* menu, const char* ns) {
  if (!menu || !ns) return -1;
  return AddPiece(menu, ns, "MenuTitleLine", "TLine", nullptr, nullptr);
}

int MenuBuildFrame(MenuDef* menu) {
  if (!menu) return -1;
  MenuBuildFrameItem(menu, menu->nameSpace);
  // Both kinds of title are placed under the same item name, so code that looks for the title need
  // not know which one was built.
  if (menu->titleIcon[0]) {
    MenuBuildTitleWithIcon(menu, menu->nameSpace, menu->titleIcon);
  } else {
    MenuBuildTitle(menu, menu->nameSpace);
  }
  return MenuBuildTitleLine(menu, menu->nameSpace);
}

int MenuBuildButtonBar(MenuDef* menu) {
  if (!menu) return -1;
  MenuType* type = MenuGetMenuType(menu);
  if (!type) return -1;
  bool any = false;
  for (MenuButtonFn fn : type->buttons) any = any || fn;
  // A type without button handlers gets no bar at all, not even its frame.
  if (!any) return 0;
  AddPiece(menu, menu->nameSpace, "MenuButtonBarFrame", "BttnBarFrame", nullptr, nullptr);
  for (int k = 1; k <= 4; k++) {
    // Buttons are numbered from 1 in the names and from 0 in the arrays: k = 3 takes buttons[2],
    // the definition MenuNavButton3 and the update name MenuNavBttn3Update. A slot without a
    // handler leaves its button out.
    MenuButtonFn fn = type->buttons[k - 1];
    if (!fn) continue;
    char update[CZQG_NAME_SIZE], src[CZQG_NAME_SIZE], suffix[16];
    snprintf(update, sizeof update, "MenuNavBttn%dUpdate", k);
    snprintf(src, sizeof src, "MenuNavButton%d", k);
    snprintf(suffix, sizeof suffix, "Bttn%d", k);
    // The name contains the button number but not the menu, so types with different handlers
    // install them under the same names.
    czqgui_InstallUpdateFunc(update, fn);
    const MenuNavButton& b = menu->buttons[k - 1];
    const char* res[] = {"button", b.image, "label", b.label, nullptr};
    AddPiece(menu, menu->nameSpace, src, suffix, res, update);
  }
  return 0;
}

int MenuBuildHelpBox(MenuDef* menu) {
  if (!menu) return -1;
  AddPiece(menu, menu->nameSpace, "MenuHelpBoxFrame", "HelpFrame", nullptr, nullptr);
  AddPiece(menu, menu->nameSpace, "MenuHelpBoxIcon", "HelpIcon", nullptr, nullptr);
  char key[CZQG_NAME_SIZE];
  // The box starts with the menu's own help text. In a scrolling list, MenuScrollingListItemUpdate
  // replaces it with the text of the selected child.
  MenuJoinName(key, menu->name, "_HELP");
  const char* res[] = {"text", key, nullptr};
  return AddPiece(menu, menu->nameSpace, "MenuHelpBoxText", "HelpText", res, nullptr);
}

int MenuAddLayout(MenuDef* menu, const char* layoutName, float* x, float* y) {
  if (!menu || !x || !y) return -1;
  CzqguiLayout* layout = layoutName ? czqgui_GetLayout(layoutName, 0) : nullptr;
  // A layout that is not found leaves x and y unchanged, so the next one is placed where this one
  // would have gone.
  if (!layout) {
    GameLog("ERROR: Cannot find czqgui layout: %s\n", layoutName ? layoutName : "");
    return -1;
  }
  // The screen layout may be the same table's next entry: collect first, then add.
  Vec3 last{0.0f, 0.0f, 0.0f};
  const int count = layout->items.count;
  CzqguiItem* items = count ? new CzqguiItem[count] : nullptr;
  int i = 0;
  for (ListNode* n = layout->items.head; n && i < count; n = n->next) {
    items[i++] = *static_cast<const CzqguiItem*>(n->data);
  }
  for (int k = 0; k < i; k++) {
    const CzqguiItem& it = items[k];
    CzqguiItem add;
    MenuClearItemRecord(&add);
    // Each item is placed under a new name with its own copy of the definition, which keeps later
    // changes on the screen away from the source layout.
    MenuJoinName(add.name, it.name, "_INST");
    czqgui_CopyItemDef(it.nameSpace, it.name, it.nameSpace, add.name);
    StrCopyN(add.nameSpace, it.nameSpace, CZQG_NAME_SIZE);
    StrCopyN(add.updateFunc, it.updateFunc, CZQG_NAME_SIZE);
    // The layout's coordinates are relative to the running position; only x and y are shifted and
    // the depth stays.
    add.position = Vec3{it.position.x + *x, it.position.y + *y, it.position.z};
    add.scale = it.scale;
    czqgui_LayoutAddItem(menu->name, &add);
    last = add.position;
  }
  delete[] items;
  // The running position only moves left or down, to the place of the last item. Starting at y
  // 175, a last item at -60 lands at 115, and the next layout starts from there.
  if (last.x < *x) *x = last.x;
  if (last.y < *y) *y = last.y;
  return 0;
}

int MenuInstantiateScreen(MenuDef* menu, MenuStackEntry* entry) {
  if (!menu || !entry) return -1;
  // Has to come before the instantiation, so that the new screen goes under camera 1, the one the
  // menus look through.
  ObjSetInsertPointCam(1, 1);
  Obj* screen = nullptr;
  const int rc = czqgui_InstantiateLayout(menu->name, menu->name, nullptr, 0, nullptr, &screen);
  // On failure the id is 0, which the lookups elsewhere treat as a menu without a screen.
  entry->layoutObject = rc == 0 && screen ? screen->oid : 0;
  entry->selected = 0;
  return rc;
}

int MenuCreateScreen(MenuDef* menu, MenuStackEntry* entry, const int* metrics,
                     const char* const* layouts) {
  if (!menu || !entry || !layouts) return -1;
  if (!metrics) metrics = MenuGetMetrics();
  // Building again has to start from an empty layout, or the old items would stay beside the new
  // ones.
  if (czqgui_LayoutExists(menu->name)) czqgui_DeleteLayout(menu->name);
  MenuBuildFrame(menu);
  float x = static_cast<float>(metrics[MENU_M_LIST_X]);
  float y = static_cast<float>(metrics[MENU_M_LIST_TOP]);
  // The list of names ends at a null or an empty string. x and y are carried from one layout to
  // the next, which stacks them down the screen.
  for (int i = 0; layouts[i] && layouts[i][0]; i++) MenuAddLayout(menu, layouts[i], &x, &y);
  MenuBuildButtonBar(menu);
  MenuBuildHelpBox(menu);
  MenuInstantiateScreen(menu, entry);
  return 0;
}

// ---- Colours and aim -----------------------------------------------------------------------------

void MenuSetColorState(Obj* node, int state) { ColorTree(node, StateColor(state)); }

void MenuSetItemColorState(Obj* node, const char* part, int state) {
  Obj* obj = czqgui_FindItemObject(node, part);
  if (!obj) return;
  // Disabled colours the part and everything beneath it, while the other states write to the part
  // alone. That direct write has no subtype check, so the named part has to be a display object.
  if (state == MENU_STATE_DISABLED) {
    ColorTree(obj, StateColor(state));
  } else {
    const float* rgb = StateColor(state);
    float* c = reinterpret_cast<ObjDispRes*>(obj)->colour;
    c[0] = rgb[0], c[1] = rgb[1], c[2] = rgb[2];
  }
}

int MenuIsAimedAt(Obj* node, int player) {
  const Vec3* aim = MenuGetAimPoint(player);
  if (!node || !aim) return 0;
  // Only direct children are tested, and one hit is enough. Objects already marked dead are passed
  // over, since they may still be linked to the node.
  for (Obj* c = ObjFirstChild(node); c; c = ObjNextSibling(c)) {
    if (IsDisplay(c) && !(c->lnk.flags & OBJ_FLAG_DEAD) && ObjHitTestPoint(c, nullptr, aim) == 1) {
      return 1;
    }
  }
  return 0;
}

int MenuCheckGunSelect(Obj* node, int* out) {
  for (int player = 0; player < 2; player++) {
    // out is written only when somebody aims, so the caller has to set it to 0 first. It becomes 1
    // for aim and 2 for aim with a press, and a press by the first player ends the search.
    if (!MenuIsAimedAt(node, player)) continue;
    if (out) *out = 1;
    if (TriggerPressed(player)) {
      if (out) *out = 2;
      return 1;
    }
  }
  return 0;
}

// ---- Navigation buttons --------------------------------------------------------------------------

int MenuCheckNavButton(Obj* button) {
  MenuStackEntry* top = MenuGetCurrent();
  if (!MenuIsOpen() || !top) return -1;
  Obj* screen = top->layoutObject ? ObjGetById(top->layoutObject) : nullptr;
  for (Obj* child = screen ? ObjFirstChild(screen) : nullptr; child;
       child = ObjNextSibling(child)) {
    // Buttons of covered menus still receive updates; comparing with the children of the top
    // screen keeps them from acting. They get -2, and -1 means that no menu is open.
    if (child == button) return 0;
  }
  return -2;
}

void MenuSetButtonLook(Obj* button, int look) {
  czqgui_SetItemsState(button, look);
  const float* rgb = look == MENU_LOOK_HIGHLIGHT  ? MenuGetColor(1)
                     : look == MENU_LOOK_SELECTED ? MenuGetColor(3)
                                                  : MenuGetColor(0);
  // The label is coloured separately, because the item state set above does not carry the menu's
  // configurable colours.
  czqgui_SetItemColor(button, nullptr, "label", rgb[0], rgb[1], rgb[2]);
}

int MenuButtonActivation(Obj* button, int input) {
  const InputButton* b = InputGetButton(input);
  // A press of the real button wins, and the aim is then not tested.
  if (b && b->pressed) return MENU_LOOK_SELECTED;
  int out = 0;
  MenuCheckGunSelect(button, &out);
  // The values 0, 1 and 2 from MenuCheckGunSelect are returned directly as looks, so they have to
  // agree with the MENU_LOOK constants.
  return out;
}

int MenuButtonUpdate(Obj* button, MenuActionFn action, MenuActionFn completion, void* user) {
  const int owner = MenuCheckNavButton(button);
  if (owner < 0) return owner;
  const int look = MenuButtonActivation(button, MENU_INPUT_SELECT);
  if (look == MENU_LOOK_SELECTED) {
    const int rc = action ? action(user) : 0;
    // A negative result from the action cancels the completion. Without an action the result
    // counts as 0 and the completion runs.
    if (rc >= 0 && completion) completion(user);
  }
  MenuSetButtonLook(button, look);
  // Callers can tell the cases apart by sign: a look is not negative, while a button that is not
  // on the current screen returned a negative code above.
  return look;
}
