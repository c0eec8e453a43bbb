#include "ui/menulist.h"

#include "core/frameclock.h"
#include "io/input.h"
#include "objects/obj.h"

namespace {

struct ListState {
  int scroll = MENU_SCROLL_NONE;
  const void* analogSource = nullptr;
  uint32_t lastAnalogMs = 0;
  int windowTop[MENU_STACK_SIZE] = {0};
  uint32_t upMark = 0;
  uint32_t downMark = 0;
};

ListState gList;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Whether button is a direct child object of the top menu's screen: 0, -1 no menu open, -2 the
// button belongs to a covered menu (or to no screen).
int CheckButton(Obj* button) {
  MenuStackEntry* top = MenuGetCurrent();
  if (!MenuIsOpen() || !top) return -1;
  Obj* screen = top->layoutObject ? ObjGetById(top->layoutObject) : nullptr;
  for (Obj* child = screen ? ObjFirstChild(screen) : nullptr; child;
       child = ObjNextSibling(child)) {
    if (child == button) return 0;
  }
  return -2;
}

// One step of the selection; true when it moved. The window follows the selection.
bool Step(MenuStackEntry* e, int visible, bool down) {
  const int count = e->itemCount;
  const int before = e->selected;
  e->selected = down ? Clamp(before + 1, 0, count - 1) : Clamp(before - 1, 0, count - 1);
  if (e->selected == before) return false;
  if (visible < count && e->level >= 0 && e->level < MENU_STACK_SIZE) {
    int& top = gList.windowTop[e->level];
    if (e->selected < top) top = e->selected;
    if (e->selected >= top + visible) top = e->selected - visible + 1;
  }
  return true;
}

int NavScroll(Obj* button, int input, int state, uint32_t* mark) {
  const int owner = CheckButton(button);
  if (owner < 0) return owner;
  if (MenuNavRepeat(InputGetButton(input), mark)) MenuSetScrollState(state);
  return 0;
}

}  // namespace

int MenuGetScrollState() { return gList.scroll; }
void MenuSetScrollState(int state) { gList.scroll = state; }

void MenuSetAnalogScroll(const void* source) { gList.analogSource = source; }

void MenuPollAnalogScroll() {
  if (!gList.analogSource) return;
  const uint32_t now = FrameClock.gameTotalMs;
  if (now - gList.lastAnalogMs <= MENU_ANALOG_SCROLL_MS) return;
  const InputAxis* axis = InputGetAxis(MENU_INPUT_ANALOG_SCROLL);
  if (!axis) return;
  if (axis->value < -1.0f) {
    gList.scroll = MENU_SCROLL_UP;
  } else if (axis->value > 1.0f) {
    gList.scroll = MENU_SCROLL_DOWN;
  }
  gList.lastAnalogMs = now;
}

int MenuListWindowTop(int level) {
  return level >= 0 && level < MENU_STACK_SIZE ? gList.windowTop[level] : 0;
}

float MenuListSliderHeight(float height, int visible, int children) {
  const float h = children > 0 ? height * visible / children : height;
  return h < MENU_SLIDER_MIN ? static_cast<float>(MENU_SLIDER_MIN) : h;
}

float MenuListSliderY(int t, int k, int l, int count, int visible, int selection, int down) {
  const float s = count > visible ? static_cast<float>(k - l) / (count - visible) : 0.0f;
  float y = down ? static_cast<float>(t - k + l) + s * (count - 1 - selection)
                 : static_cast<float>(t) - s * selection;
  if (y > t) y = static_cast<float>(t);
  const float bottom = static_cast<float>(t - k + l);
  return y < bottom ? bottom : y;
}

int MenuNavRepeat(const InputButton* button, uint32_t* mark) {
  if (!button || !mark) return 0;
  if (button->pressed) {
    *mark = button->heldMs;
    return 1;
  }
  if (!button->heldMs) return 0;
  if (button->heldMs <= MENU_REPEAT_FIRST_MS || button->heldMs <= *mark + MENU_REPEAT_NEXT_MS) {
    return 0;
  }
  *mark = button->heldMs;
  return 1;
}

// ---- Handlers ------------------------------------------------------------------------------------

int MenuScrollingListBuild(MenuDef* menu, MenuStackEntry* entry, const int*) {
  if (!menu) return -1;
  if (!entry) return 0;
  entry->itemCount = 0;
  for (ListNode* n = menu->children.head; n; n = n->next) {
    if (n->data) entry->itemCount++;
  }
  entry->selected = 0;
  if (entry->level >= 0 && entry->level < MENU_STACK_SIZE) gList.windowTop[entry->level] = 0;
  return 0;
}

int MenuScrollingListUpdate(MenuDef* menu) {
  MenuPollAnalogScroll();
  MenuStackEntry* e = MenuGetCurrent();
  if (!menu || !e) return 0;
  const int visible = MenuGetMetrics()[MENU_M_VISIBLE];
  int steps = 0;
  bool down = false;
  switch (gList.scroll) {
    case MENU_SCROLL_UP: steps = 1; break;
    case MENU_SCROLL_DOWN: steps = 1; down = true; break;
    case MENU_SCROLL_PAGE_UP: steps = visible; break;
    case MENU_SCROLL_PAGE_DOWN: steps = visible; down = true; break;
    default: return 0;  // the state is kept
  }
  bool moved = false;
  for (int i = 0; i < steps; i++) moved = Step(e, visible, down);
  if (moved) MenuPlaySound(down ? "MenuScrollDown" : "MenuScrollUp", 1);
  gList.scroll = MENU_SCROLL_NONE;
  return 0;
}

int MenuNavUp(Obj* button) {
  return NavScroll(button, MENU_INPUT_UP, MENU_SCROLL_UP, &gList.upMark);
}

int MenuNavDown(Obj* button) {
  return NavScroll(button, MENU_INPUT_DOWN, MENU_SCROLL_DOWN, &gList.downMark);
}

int MenuNavSelect(Obj* button) {
  const int owner = CheckButton(button);
  if (owner < 0) return owner;
  const InputButton* b = InputGetButton(MENU_INPUT_SELECT);
  if (b && b->pressed) MenuSelectCurrent();
  return 0;
}

int MenuNavBack(Obj* button) {
  const int owner = CheckButton(button);
  if (owner < 0) return owner;
  const InputButton* b = InputGetButton(MENU_INPUT_BACK);
  if (!b || !b->pressed) return 0;
  if (MenuGetDepth() > 0) {
    MenuSignalCancel();
  } else {
    MenuCloseWithSound();
  }
  return 0;
}
