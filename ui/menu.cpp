/*
 * Keeps a registry of named menu records and menu types, and runs the open menus as a stack of
 * screens. MenuRun opens a root menu and then loops once per frame: it tracks the aim points, acts
 * on the pending result, calls the top menu's update function and sleeps. Input functions only
 * store a result or clear the open flag, and the loop does the pushing, popping and closing.
 * Building and updating a screen go through the function pointers of the menu's type, found by
 * name. State is shared in gMenu, and MenuInit must succeed before a menu or type can be
 * installed.
 */
#include "ui/menu.h"

#include <string.h>

#include <vector>

#include "core/alloc.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/proc.h"
#include "core/strcopy.h"
#include "datatypes/rtdt.h"
#include "datatypes/rtdtcore.h"
#include "io/input.h"
#include "media/sound.h"
#include "media/soundchannel.h"
#include "objects/obj.h"
#include "objects/objvel.h"
#include "objects/objupdate.h"
#include "objects/res.h"
#include "render/camera.h"
#include "ui/czqguiinst.h"
#include "ui/czqguistore.h"
#include "ui/menulist.h"
#include "ui/menuscreen.h"

namespace {

// All state of the module. MenuShutdown replaces it as a whole with a fresh value, so a new field
// needs a default that means "nothing installed, nothing open".
struct MenuState {
  HashTable defs{};
  HashTable types{};
  bool ready = false;
  MenuStackEntry stack[MENU_STACK_SIZE]{};
  // Index of the top stack entry, not a count: -1 is an empty stack and 0 means only the root menu
  // is open.
  int depth = -1;
  // The one pending request. A second request before the loop's next pass replaces the first.
  int result = MENU_RESULT_NONE;
  int open = 0;
  int aimTracking = 0;
  // Object id rather than a pointer, looked up again before use, so an object that has gone in the
  // meantime is simply not found.
  uint32_t background = 0;
  int metrics[MENU_METRICS]{};
  // Null selects MenuComputeMetrics. MenuShutdown carries this setting over.
  MenuMetricsFn metricsSource = nullptr;
  // Red, green and blue from 0 to 1, in MenuRun's argument order: normal, highlight, third,
  // selected, disabled.
  float colors[5][3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  Vec3 aim[MENU_PLAYERS] = {{-1, -1, 0}, {-1, -1, 0}, {-1, -1, 0}, {-1, -1, 0}};
  char saved[MENU_STACK_SIZE][MENU_NAME_SIZE]{};
  std::vector<MenuDef*> handles;  // installed records by MenuDef::handle - 1
};

MenuState gMenu;

MenuType* FindType(const char* name) {
  if (!gMenu.ready || !name) return nullptr;
  return static_cast<MenuType*>(HashTableGet(&gMenu.types, name, nullptr));
}

bool IsListType(const MenuDef* menu) {
  return menu && (strcmp(menu->typeName, MENU_TYPE_SCROLLING_LIST) == 0 ||
                  strcmp(menu->typeName, MENU_TYPE_MAIN_SCROLLING_LIST) == 0);
}

// Inserts the reference in front of the first child whose sort value is greater.
void LinkSorted(MenuDef* parent, MenuDef* child) {
  // Equal sort values do not stop the search, so a new child goes behind its equals: with children
  // 10, 20, 20, a new 15 lands before the first 20 and a new 20 at the end.
  for (ListNode* n = parent->children.head; n; n = n->next) {
    if (static_cast<MenuDef*>(n->data)->sortValue > child->sortValue) {
      // The node is created at the tail and then moved in front of n. If no node could be made,
      // the list stays as it was.
      ListNode* node = ListPushBack(&parent->children, child, 0);
      if (node) ListMoveBefore(&parent->children, node, n);
      return;
    }
  }
  ListPushBack(&parent->children, child, 0);
}

// Gives the list its own empty state and the menu allocator. A record copied from a caller needs
// this, as it would otherwise carry the caller's list pointers.
void InitChildren(MenuDef* menu) {
  ListInit(&menu->children);
  ListSetAllocator(&menu->children, MemAllocMenu, MemFree);
}

// Removes every reference to menu from parent's children; the number removed.
int Unlink(MenuDef* parent, MenuDef* menu) {
  int removed = 0;
  // Loops because linking does not check for duplicates, so one menu can be in the list several
  // times.
  while (ListNode* node = ListUnlinkData(&parent->children, menu)) {
    ListNodeFree(node);
    removed++;
  }
  return removed;
}

void ResetAim() {
  for (Vec3& p : gMenu.aim) p = Vec3{-1.0f, -1.0f, 0.0f};
}

// Splits 0xRRGGBB into fractions: 0xFF8000 becomes 1.0, 128/255 (about 0.502) and 0. Bits above
// the lowest 24 are ignored.
void SetColor(int which, uint32_t rgb) {
  gMenu.colors[which][0] = ((rgb >> 16) & 0xFF) / 255.0f;
  gMenu.colors[which][1] = ((rgb >> 8) & 0xFF) / 255.0f;
  gMenu.colors[which][2] = (rgb & 0xFF) / 255.0f;
}

// Moves a screen object into view (0) or out of it (2000) through its velocity channel.
void PlaceScreen(uint32_t objectId, float at) {
  Obj* obj = objectId ? ObjGetById(objectId) : nullptr;
  Obj* vel = obj ? ObjFindChildBySub(obj, OBJSUB_VEL) : nullptr;
  if (!vel) return;
  ObjVel* v = reinterpret_cast<ObjVel*>(vel);
  v->position.x = at;
  v->position.y = at;
  ObjVelBuildMatrix(v);
}

// Kills the entry's screen object and deletes the screen layout named after its menu.
void KillScreen(MenuStackEntry* e) {
  Obj* obj = e->layoutObject ? ObjGetById(e->layoutObject) : nullptr;
  if (obj) ObjKill(obj);
  e->layoutObject = 0;
  // Needs e->menu for the layout's name, so the entry may be cleared only after this call.
  if (e->menu && czqgui_LayoutExists(e->menu->name)) czqgui_DeleteLayout(e->menu->name);
}

// Applies the camera resource to camera slot 1.
void ApplyCamera(const char* name) {
  if (ObjCamSetFromRes(name, 1) != 0) {
    GameLog("ERROR: MenuRun(): camera '%s' could not be applied to camera 1\n", name);
  }
}

// The aim points of players 0 to 3 from their aim axes through camera 1.
void TrackAim() {
  InputState* s = &InputGetContext()->state;
  for (int p = 0; p < MENU_PLAYERS; p++) {
    // The first four analog values are the players' x axes and the next four their y axes: player
    // 2 reads analog[2] and analog[6].
    const Vec3 screen{s->analog[p].value, s->analog[4 + p].value, 0.0f};
    Vec3 world;
    // When the conversion fails the player keeps the previous point.
    if (CamScreenToWorld(1, &screen, &world) == 0) gMenu.aim[p] = world;
  }
}

int CallBuild(MenuStackEntry* e) {
  MenuType* type = MenuGetMenuType(e->menu);
  return type && type->build ? type->build(e->menu, e, gMenu.metrics) : 0;
}

void CallHandler(MenuDef* menu, int slot) {
  MenuType* type = MenuGetMenuType(menu);
  if (!type) return;
  // Any slot other than shown and hidden selects the update function. A type may leave each of
  // them null.
  MenuHandlerFn fn = slot == MENU_SLOT_SHOWN    ? type->shown
                     : slot == MENU_SLOT_HIDDEN ? type->hidden
                                                : type->update;
  if (fn) fn(menu);
}

// Whether the named menu lies under the list (through lists only).
bool Contains(const MenuDef* list, const char* name, int depth) {
  // The bound ends the recursion when lists contain one another in a circle.
  if (depth >= MENU_STACK_SIZE) return false;
  for (ListNode* n = list->children.head; n; n = n->next) {
    const MenuDef* child = static_cast<const MenuDef*>(n->data);
    if (!child) continue;
    if (strcmp(child->name, name) == 0) return true;
    if (IsListType(child) && Contains(child, name, depth + 1)) return true;
  }
  return false;
}

// Pushes every child on the way to the named menu; true when it became the top. Only lists
// holding the menu are entered: each push builds a screen, and the screens of lists passed on
// the way are freed only after the frame.
bool Descend(const char* name) {
  MenuStackEntry* top = MenuGetCurrent();
  if (!top || !IsListType(top->menu) || top->itemCount < 1) return false;
  int index = 0;
  // Only the children covered by the built item count are considered, so entries beyond it cannot
  // be reached by name.
  for (ListNode* n = top->menu->children.head; n && index < top->itemCount; n = n->next, index++) {
    MenuDef* child = static_cast<MenuDef*>(n->data);
    if (!child || gMenu.depth + 1 >= MENU_STACK_SIZE) continue;
    if (strcmp(child->name, name) == 0) {
      MenuPush(child);
      return true;
    }
    if (IsListType(child) && Contains(child, name, gMenu.depth + 1)) {
      MenuPush(child);
      // Contains looked without regard to item counts and can see further than the stack has room
      // for, so the descent may still fail. The pop then undoes the push and the search goes on
      // with the next child.
      if (Descend(name)) return true;
      MenuPop();
    }
  }
  return false;
}

}  // namespace

// ---- Registry ------------------------------------------------------------------------------------

int MenuInit() {
  // The tables are created only once. A repeated call skips this and just installs the built-in
  // types again.
  if (!gMenu.ready) {
    if (HashTableCreate(&gMenu.defs, MENU_BUCKETS, MemAllocMenu, MemFree) != 0) return -1;
    if (HashTableCreate(&gMenu.types, MENU_BUCKETS, MemAllocMenu, MemFree) != 0) {
      // Leaves no half-made registry behind: ready is still false, so a later call starts from the
      // beginning.
      HashTableClear(&gMenu.defs);
      return -1;
    }
    gMenu.ready = true;
  }
  MenuType list{};
  StrCopyN(list.name, MENU_TYPE_SCROLLING_LIST, MENU_NAME_SIZE);
  list.build = MenuScrollingListBuild;
  list.update = MenuScrollingListUpdate;
  list.buttons[0] = MenuNavUp;
  list.buttons[1] = MenuNavDown;
  list.buttons[2] = MenuNavSelect;
  list.buttons[3] = MenuNavBack;
  MenuInstallMenuType(&list);
  // This type has no functions. HandleResult recognises a back button by its type name and pops
  // instead of pushing it.
  MenuType back{};
  StrCopyN(back.name, MENU_TYPE_BACK_BUTTON, MENU_NAME_SIZE);
  MenuInstallMenuType(&back);
  MenuSetAnalogScroll(nullptr);
  czqgui_InstallUpdateFunc("MenuScrollingListItemUpdate", MenuScrollingListItemUpdate);
  // The list entries' record type, when declared, must keep the layout the entries write.
  if (const RTDataType* t = RTDT_FindType(&gRTDTParser, "MenuScrollingMenuItemData")) {
    uint32_t offset = 0;
    const RTDataMember* child = RTDT_FindMemberByName(t, "childMenu", &offset);
    if (RTDT_GetTypeSize(&gRTDTParser, "MenuScrollingMenuItemData") < 20 || !child ||
        offset != 16) {
      GameLog(
          "ERROR: MenuInit(): record type 'MenuScrollingMenuItemData' does not match the "
          "menu entries' layout\n");
      GameLogLockup(MENU_LOCKUP_NO_TYPE);
    }
  }
  return 0;
}

static int ClearChildren(HashEntry* e, void*) {
  ListClear(&static_cast<MenuDef*>(e->value)->children);
  return 0;
}

void MenuShutdown() {
  if (!gMenu.ready) return;
  // Closing comes first because popping still calls type functions and reads menu records, which
  // the following lines free.
  MenuCloseAll();
  // The child nodes are allocated apart from the records, so they are released while the records
  // can still be reached.
  HashTableForEach(&gMenu.defs, ClearChildren, nullptr);
  HashTableClear(&gMenu.defs);
  HashTableClear(&gMenu.types);
  MenuListResetState();
  const MenuMetricsFn source = gMenu.metricsSource;
  gMenu = MenuState{};
  gMenu.metricsSource = source;
}

int MenuInstallMenuType(const MenuType* type) {
  if (!type || !gMenu.ready) return -1;
  // An installed type is overwritten where it lies, so installing under an existing name replaces
  // its functions for every menu of that type.
  MenuType* old = FindType(type->name);
  if (old) {
    *old = *type;
    return 0;
  }
  return HashTableInsert(&gMenu.types, type->name, type, sizeof *type) == 0 ? 0 : -1;
}

MenuDef* MenuFromHandle(uint32_t handle) {
  // Handles start at 1 and 0 means no menu: handle 1 is handles[0]. A handle beyond the last one
  // given out yields null.
  return handle && handle <= gMenu.handles.size() ? gMenu.handles[handle - 1] : nullptr;
}

MenuDef* MenuFind(const char* name) {
  if (!gMenu.ready || !name || !name[0]) return nullptr;
  return static_cast<MenuDef*>(HashTableGet(&gMenu.defs, name, nullptr));
}

// Returns -1 for bad arguments or a failed insertion and -2 for an unknown parent. The parent is
// looked up before anything is changed, so a wrong parent name leaves the registry untouched.
int MenuInstallMenu(const MenuDef* menu, const char* parentName) {
  if (!menu || !gMenu.ready) return -1;
  const bool withParent = parentName && parentName[0];
  if (withParent && !menu->name[0]) return -1;
  MenuDef* parent = withParent ? MenuFind(parentName) : nullptr;
  if (withParent && !parent) return -2;
  MenuDef* record = MenuFind(menu->name);
  if (record) {
    // Parents' child lists and open stack entries point at this record: update it in place.
    ListClear(&record->children);
    // The emptied list and the handle are set aside because the assignment below overwrites the
    // whole record with the caller's. The old children are gone afterwards and must be linked
    // again.
    List children = record->children;
    const uint32_t handle = record->handle;
    *record = *menu;
    record->children = children;
    record->handle = handle;
  } else {
    MenuDef copy = *menu;
    InitChildren(&copy);
    copy.handle = static_cast<uint32_t>(gMenu.handles.size() + 1);
    if (HashTableInsert(&gMenu.defs, copy.name, &copy, sizeof copy) != 0) return -1;
    // Fetches the table's own record, since copy ends with this block. The handles, child lists
    // and stack entries keep this address, so records must not move while the table lives.
    record = MenuFind(copy.name);
    if (!record) return -1;
    gMenu.handles.push_back(record);
  }
  if (parent) LinkSorted(parent, record);
  return 0;
}

int MenuLinkChild(const char* menuName, const char* parentName) {
  if (!menuName || !menuName[0] || !parentName || !parentName[0]) return -1;
  MenuDef* menu = MenuFind(menuName);
  MenuDef* parent = MenuFind(parentName);
  if (!menu || !parent) return -2;
  LinkSorted(parent, menu);
  return 0;
}

int MenuRemoveFromParent(const char* menuName, const char* parentName) {
  MenuDef* menu = MenuFind(menuName);
  MenuDef* parent = MenuFind(parentName);
  if (!menu || !parent || !MenuIsChildOf(menuName, parentName)) return -1;
  // The menu also loses its own children, although its record stays installed and may still hang
  // under other parents. To use it as a list again, link its children anew.
  ListClear(&menu->children);
  Unlink(parent, menu);
  return 0;
}

int MenuIsChildOf(const char* menuName, const char* parentName) {
  MenuDef* parent = MenuFind(parentName);
  if (!parent || !menuName) return 0;
  for (ListNode* n = parent->children.head; n; n = n->next) {
    if (strcmp(static_cast<MenuDef*>(n->data)->name, menuName) == 0) return 1;
  }
  return 0;
}

MenuType* MenuGetMenuType(const MenuDef* menu) {
  if (!menu) return nullptr;
  // Looked up by name at each call, so a type may be installed after the menus that use it, but
  // before one of them is pushed.
  MenuType* type = FindType(menu->typeName);
  if (!type) {
    GameLog(
        "ERROR: MenuGetMenuType():  Could not locate menu type '%s'. Did you forget to "
        "install this menu type?\n",
        menu->typeName);
    GameLogLockup(MENU_LOCKUP_NO_TYPE);
  }
  return type;
}

// ---- The stack -----------------------------------------------------------------------------------

int MenuPush(MenuDef* menu) {
  // A full stack gives -1 and changes nothing. A null menu is ignored and counts as success.
  if (gMenu.depth + 1 >= MENU_STACK_SIZE) return -1;
  if (!menu) return 0;
  // The old top is told it is hidden while it is still the current entry, before depth moves on.
  if (MenuStackEntry* top = MenuGetCurrent()) CallHandler(top->menu, MENU_SLOT_HIDDEN);
  gMenu.depth++;
  MenuStackEntry* e = &gMenu.stack[gMenu.depth];
  *e = MenuStackEntry{};
  e->menu = menu;
  e->level = gMenu.depth;
  // The build function fills in the cleared entry, and MenuArrangeStack needs the resulting
  // layoutObject to bring the screen into view.
  CallBuild(e);
  MenuArrangeStack();
  CallHandler(menu, MENU_SLOT_SHOWN);
  return 0;
}

int MenuPop() {
  MenuStackEntry* top = MenuGetCurrent();
  if (!top) return 0;
  // The screen, the hidden function and the process all need the entry's fields, so the entry is
  // cleared only after these three steps.
  KillScreen(top);
  CallHandler(top->menu, MENU_SLOT_HIDDEN);
  if (top->process) ProcKill(top->process);
  *top = MenuStackEntry{};
  gMenu.depth--;
  MenuStackEntry* e = MenuGetCurrent();
  if (!e) return 0;
  MenuArrangeStack();
  // Other menus keep their screen while covered and are only moved back into view, without a call
  // to their shown function.
  if (!IsListType(e->menu)) return 0;
  // An uncovered list is built again and its selection walked back to where it was.
  const int selected = e->selected;
  KillScreen(e);
  MenuDef* menu = e->menu;
  const int level = e->level;
  *e = MenuStackEntry{};
  e->menu = menu;
  e->level = level;
  CallBuild(e);
  MenuArrangeStack();
  CallHandler(menu, MENU_SLOT_SHOWN);
  // If the rebuilt list has become too short for the old selection, the selection stays where the
  // build put it.
  if (selected < e->itemCount) {
    // Each pass requests one step down and lets the type's update function carry it out, so the
    // list's own scrolling follows. From 0 to an old selection of 3 takes three passes.
    while (e->selected < selected) {
      const int before = e->selected;
      MenuSetScrollState(MENU_SCROLL_DOWN);
      CallHandler(menu, MENU_SLOT_UPDATE);
      // Without this check a list that refuses to scroll would keep the loop running forever.
      if (e->selected == before) break;
    }
  }
  return 0;
}

void MenuArrangeStack() {
  MenuStackEntry* top = MenuGetCurrent();
  if (!top) return;
  if (top->menu && strcmp(top->menu->typeName, MENU_TYPE_SCROLLING_LIST) == 0) {
    MenuUpdateSliderMetric(top->menu);
  }
  // Everything below the top is parked at 2000, so only the top entry's screen is in view.
  for (int i = 0; i < gMenu.depth; i++) PlaceScreen(gMenu.stack[i].layoutObject, 2000.0f);
  PlaceScreen(top->layoutObject, 0.0f);
}

// Searches downwards from the current top only and never closes menus to find the name. Returns 1
// when the named menu is on top; after a failed search the same menu is on top as before.
int MenuNavigateTo(const char* menuName) {
  MenuStackEntry* top = MenuGetCurrent();
  if (!top || !menuName) return 0;
  if (strcmp(top->menu->name, menuName) == 0) return 1;
  return Descend(menuName) ? 1 : 0;
}

// Each pop may rebuild the list it uncovers, so type functions still run during closing and the
// types must still be installed.
void MenuCloseAll() {
  while (gMenu.depth >= 0) MenuPop();
  Obj* background = gMenu.background ? ObjGetById(gMenu.background) : nullptr;
  if (background) ObjKill(background);
  gMenu.background = 0;
  gMenu.open = 0;
  ObjSetTextForceRender(0);
}

void MenuClearActive() { gMenu.open = 0; }
int MenuIsOpen() { return gMenu.open; }

MenuStackEntry* MenuGetCurrent() { return gMenu.depth >= 0 ? &gMenu.stack[gMenu.depth] : nullptr; }

// Unlike MenuGetCurrent this also answers for slots above the current depth, whose menu is
// normally null. Check menu before using the entry.
MenuStackEntry* MenuGetStackEntry(int i) {
  return i >= 0 && i < MENU_STACK_SIZE ? &gMenu.stack[i] : nullptr;
}

int MenuGetDepth() { return gMenu.depth; }
int MenuIsDepth(int i) { return gMenu.depth == i ? 1 : 0; }

// Only stores the request, which the loop acts on in its next pass. An empty menu returns 0 and
// stores nothing.
int MenuSelectCurrent() {
  MenuStackEntry* top = MenuGetCurrent();
  if (!top) return 0;
  if (top->itemCount > 0) gMenu.result = MENU_RESULT_SELECT;
  return top->itemCount;
}

void MenuSignalCancel() {
  gMenu.result = MENU_RESULT_CANCEL;
  MenuPlaySound("MenuCancel", 1);
}

int MenuCloseWithSound() {
  if (!gMenu.open) return 0;
  // Clearing the flag is enough: MenuRun leaves its loop after the current pass and then closes
  // the stack and restores the camera.
  gMenu.open = 0;
  MenuPlaySound("MenuCancel", 1);
  return 1;
}

int MenuGetResult() { return gMenu.result; }
void MenuSetResult(int result) { gMenu.result = result; }

// Stores names instead of pointers, with an empty name for an unused slot, so that
// MenuRestoreStack looks the records up afresh.
void MenuSaveStack() {
  for (int i = 0; i < MENU_STACK_SIZE; i++) {
    const MenuDef* menu = gMenu.stack[i].menu;
    StrCopyN(gMenu.saved[i], menu ? menu->name : "", MENU_NAME_SIZE);
  }
}

void MenuRestoreStack() {
  // Puts back the menu pointers alone. Depth, selections and screens are not touched, and a name
  // no longer installed gives null.
  for (int i = 0; i < MENU_STACK_SIZE; i++) gMenu.stack[i].menu = MenuFind(gMenu.saved[i]);
}

// ---- Running -------------------------------------------------------------------------------------

const int* MenuGetMetrics() { return gMenu.metrics; }
int* MenuMetrics() { return gMenu.metrics; }
void MenuSetMetricsSource(MenuMetricsFn fn) { gMenu.metricsSource = fn; }

const float* MenuGetColor(int which) {
  return which >= 0 && which < 5 ? gMenu.colors[which] : gMenu.colors[0];
}

// One pass of the loop's result handling.
static void HandleResult() {
  const int result = gMenu.result;
  if (result == MENU_RESULT_SELECT) {
    MenuStackEntry* top = MenuGetCurrent();
    MenuDef* child =
        top ? static_cast<MenuDef*>(ListDataAt(&top->menu->children, top->selected)) : nullptr;
    // A disabled or missing child makes the select do nothing, but the result is still used up
    // below.
    if (child && !(child->flags & MENU_FLAG_DISABLED)) {
      MenuPlaySound("MenuSelect", 0);
      if (strcmp(child->typeName, MENU_TYPE_BACK_BUTTON) == 0) {
        // At the root a back button does not pop. It clears the open flag and leaves the root menu
        // to MenuCloseAll.
        if (gMenu.depth > 0) {
          MenuPop();
        } else {
          gMenu.open = 0;
          MenuPlaySound("MenuCancel", 1);
        }
      } else {
        MenuPush(child);
      }
    }
  } else if (result == MENU_RESULT_CANCEL) {
    // No sound here, since MenuSignalCancel has already played it. Cancelling the root menu leaves
    // depth at -1, which ends the loop.
    MenuPop();
    if (gMenu.depth < 0) gMenu.open = 0;
  }
  gMenu.result = MENU_RESULT_NONE;
  // Texts are formatted again in the frame after a select or a cancel.
  ObjSetTextForceRender(result != MENU_RESULT_NONE ? 1 : 0);
}

int MenuRun(const char* menuName, const char* path, const char* /*nameSpace*/,
            const char* backgroundLayout, const char* backgroundInstance, const char* camera,
            uint32_t normal, uint32_t highlight, uint32_t third, uint32_t selected,
            uint32_t disabled) {
  MenuDef* menu = MenuFind(menuName);
  if (!menu) return MENU_RUN_NOT_INSTALLED;
  const uint32_t colors[5] = {normal, highlight, third, selected, disabled};
  for (int i = 0; i < 5; i++) SetColor(i, colors[i]);
  // Computed into a local array first, so a failure returns with the previous metrics and stack
  // intact. The colors have already changed by then.
  int metrics[MENU_METRICS] = {0};
  const int rc = gMenu.metricsSource ? gMenu.metricsSource(menu->nameSpace, metrics)
                                     : MenuComputeMetrics(menu->nameSpace, metrics);
  if (rc < 0) return MENU_RUN_NO_METRICS;
  memcpy(gMenu.metrics, metrics, sizeof metrics);
  while (gMenu.depth >= 0) MenuPop();
  for (MenuStackEntry& e : gMenu.stack) e = MenuStackEntry{};
  // Camera 1 is the game's GUI camera too: the menus hand it back as they found it, so that the
  // game's layouts keep their size after a visit to the menus.
  char before[OBJ_NAME_SIZE];
  // Copied before ApplyCamera, because camera 1 names the new resource afterwards and the old name
  // would be lost.
  StrCopyN(before, ObjCamResName(1), sizeof before);
  ApplyCamera(camera ? camera : "menucam");
  ObjSetInsertPointCam(1, 1);
  Obj* background = nullptr;
  // The background is optional: if its layout cannot be created, the menus run without one.
  if (backgroundLayout && backgroundLayout[0] &&
      czqgui_InstantiateLayout(backgroundLayout, backgroundInstance, nullptr, 0, nullptr,
                               &background) == 0 &&
      background) {
    gMenu.background = background->oid;
  }
  MenuPush(menu);
  // The result is ignored, so an unknown path simply leaves the root menu open.
  if (path && path[0]) MenuNavigateTo(path);
  // Opened and reset only after the pushes, so a result signalled while the first screens were
  // built is dropped.
  gMenu.open = 1;
  gMenu.result = MENU_RESULT_NONE;
  gMenu.aimTracking = 1;
  ResetAim();
  while (gMenu.open) {
    if (gMenu.aimTracking) TrackAim();
    HandleResult();
    // Runs after the result is handled, so a menu pushed in this pass gets its first update in the
    // same frame.
    if (MenuStackEntry* top = MenuGetCurrent()) CallHandler(top->menu, MENU_SLOT_UPDATE);
    // Gives up the processor until the next frame, so MenuRun has to be called from a process that
    // may sleep.
    ProcSleepFrames(1);
  }
  MenuCloseAll();
  ApplyCamera(before);
  return 0;
}

// ---- Aim points and sounds -------------------------------------------------------------------------

const Vec3* MenuGetAimPoint(int player) {
  // Points at the live value, which later passes overwrite. Copy it if it must last.
  return player >= 0 && player < MENU_PLAYERS ? &gMenu.aim[player] : nullptr;
}

void MenuSetAimPoint(float x, float y, int player) {
  if (!gMenu.open || player < 0 || player >= MENU_PLAYERS) return;
  // The casts cut off the fraction towards zero: 12.9 becomes 12 and -3.7 becomes -3. While
  // tracking is on, the next pass replaces the point, so call MenuAimManual first to keep it.
  gMenu.aim[player].x = static_cast<float>(static_cast<int>(x));
  gMenu.aim[player].y = static_cast<float>(static_cast<int>(y));
}

// Stops the tracking, so points change only through MenuSetAimPoint until MenuAimAuto. Returns 0
// and changes nothing while no menu is open.
int MenuAimManual() {
  if (gMenu.open) {
    gMenu.aimTracking = 0;
    ResetAim();
  }
  return gMenu.open;
}

int MenuAimAuto() {
  if (gMenu.open) {
    gMenu.aimTracking = 1;
    ResetAim();
  }
  return gMenu.open;
}

void MenuSetAimScreen(float x, float y, int player) {
  // The counterpart of MenuSetAimPoint: it takes screen coordinates and works only while tracking
  // is on.
  if (!gMenu.open || !gMenu.aimTracking || player < 0 || player >= MENU_PLAYERS) return;
  const Vec3 screen{x, y, 0.0f};
  Vec3 world;
  if (CamScreenToWorld(1, &screen, &world) == 0) gMenu.aim[player] = world;
}

uint32_t MenuGetBackground() { return gMenu.background; }

void MenuPlaySound(const char* name, int stopFirst) {
  // With stopFirst set, a sound still playing under this name is cut and starts afresh instead of
  // overlapping itself.
  if (stopFirst && SoundCountByName(name) > 0) SoundStopByName(name);
  SoundPlay(name, -1, 100.0f, 0, 256, 0);
}
