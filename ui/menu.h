// The menu framework: a tree of menus (MenuDef records, each with a type, MenuType, that is a
// named set of handlers), installed by name; MenuRun opens the menu system inside a cooperative
// process and keeps a stack of up to 10 open menus, turning the results "select" and "cancel"
// into pushes and pops and calling the top menu's per-frame handler once a frame until the menu
// system closes. Also the menu colours, the players' aim points and the menu sounds.
// Depends on: core (hash tables, lists, processes, the game log), io/input (aim axes, triggers),
// objects (killing screen objects, velocity channels), media (the menu sounds), datatypes/rtdt,
// datatypes/rtdtcore, render/camera.
#pragma once
#include <stdint.h>

#include "core/list.h"
#include "core/vecmath.h"
#include "io/inputids.h"

struct Obj;

enum {
  MENU_NAME_SIZE = 64,
  MENU_BUCKETS = 256,
  MENU_STACK_SIZE = 10,
  MENU_METRICS = 10,
  MENU_PLAYERS = 4,
  MENU_FLAG_DISABLED = 0x1,
  MENU_RESULT_NONE = 0,
  MENU_RESULT_SELECT = 1,
  MENU_RESULT_CANCEL = 2,
  MENU_RUN_NOT_INSTALLED = 255,
  MENU_RUN_NO_METRICS = 254,
  MENU_LOCKUP_NO_TYPE = 1000,
  // Game inputs the menus read.
  MENU_INPUT_UP = INPUT_NAV_UP,
  MENU_INPUT_DOWN = INPUT_NAV_DOWN,
  MENU_INPUT_SELECT = INPUT_NAV_SELECT,
  MENU_INPUT_BACK = INPUT_NAV_BACK,
  MENU_INPUT_AIM_X0 = INPUT_MENU_AIM_X0,
  MENU_INPUT_AIM_Y0 = INPUT_MENU_AIM_Y0,
  MENU_INPUT_AIM_X1 = INPUT_MENU_AIM_X1,
  MENU_INPUT_AIM_Y1 = INPUT_MENU_AIM_Y1,
  MENU_INPUT_TRIGGER0 = INPUT_MENU_TRIGGER0,
  MENU_INPUT_TRIGGER1 = INPUT_MENU_TRIGGER1,
  MENU_INPUT_ANALOG_SCROLL = INPUT_MENU_SCROLL,
};

// The ten metrics of the open menu system (computed by MenuRun from the menu's namespace).
enum {
  MENU_M_LIST_X = 0,
  MENU_M_LIST_TOP = 1,
  MENU_M_TITLE_WIDTH = 2,
  MENU_M_LIST_HEIGHT = 3,
  MENU_M_ENTRY_HEIGHT = 4,
  MENU_M_VISIBLE = 5,
  MENU_M_TRACK_TOP = 6,
  MENU_M_TRACK_HEIGHT = 7,
  MENU_M_SLIDER_HEIGHT = 8,
};

struct MenuNavButton {
  char image[MENU_NAME_SIZE];
  char label[MENU_NAME_SIZE];  // text key
};

struct MenuDef {
  char name[MENU_NAME_SIZE];
  char typeName[MENU_NAME_SIZE];
  char nameSpace[MENU_NAME_SIZE];
  char titleIcon[MENU_NAME_SIZE];
  char valueKey[MENU_NAME_SIZE];
  uint32_t sortValue;
  MenuNavButton buttons[4];
  List children;  // borrowed MenuDef* of installed menus, in sort order
  uint32_t flags;
  uint32_t handle;  // 32-bit reference of the installed record (set by MenuInstallMenu), 0 none
};

struct MenuStackEntry {
  MenuDef* menu;
  int32_t itemCount;
  int32_t selected;
  uint32_t layoutObject;  // object id of the instantiated screen, 0 none
  int32_t level;
  uint32_t process;  // killed when the entry is popped; 0 none
};

typedef int (*MenuBuildFn)(MenuDef* menu, MenuStackEntry* entry, const int* metrics);
typedef int (*MenuHandlerFn)(MenuDef* menu);
typedef int (*MenuButtonFn)(Obj* button);

enum { MENU_SLOT_BUILD, MENU_SLOT_SHOWN, MENU_SLOT_HIDDEN, MENU_SLOT_UPDATE };
struct MenuType {
  char name[MENU_NAME_SIZE];
  MenuBuildFn build;        // slot 0
  MenuHandlerFn shown;      // slot 1
  MenuHandlerFn hidden;     // slot 2
  MenuHandlerFn update;     // slot 3
  MenuButtonFn buttons[4];  // slots 4 to 7: navigation buttons 1 to 4
};

// Registry.
int MenuInit();
int MenuInstallMenuType(const MenuType* type);
// 0; -1 a null record, or a parent named for a menu without a name; -2 the parent not installed.
// A menu installed again is updated in place (its children emptied), so every reference to it
// stays valid.
int MenuInstallMenu(const MenuDef* menu, const char* parentName);
int MenuLinkChild(const char* menuName, const char* parentName);
int MenuRemoveFromParent(const char* menuName, const char* parentName);
int MenuIsChildOf(const char* menuName, const char* parentName);
MenuDef* MenuFind(const char* name);
// The installed menu of a 32-bit reference (MenuDef::handle), or null.
MenuDef* MenuFromHandle(uint32_t handle);
MenuType* MenuGetMenuType(const MenuDef* menu);
// Forgets every menu and type (the registry is made again by MenuInit).
void MenuShutdown();

// Running. Colours are 0xRRGGBB. The menus look through camera 1, set up from the camera
// resource of that name ("menucam" when null) until they close, when camera 1 gets back the one it
// had ("cam2d" when it had none).
int MenuRun(const char* menuName, const char* path, const char* nameSpace,
            const char* backgroundLayout, const char* backgroundInstance, const char* camera,
            uint32_t normal, uint32_t highlight, uint32_t third, uint32_t selected,
            uint32_t disabled);
int MenuPush(MenuDef* menu);
int MenuPop();
int MenuNavigateTo(const char* menuName);
void MenuCloseAll();
void MenuClearActive();
int MenuIsOpen();
// The top entry, or null with no menu open; entry i, or null outside 0..9.
MenuStackEntry* MenuGetCurrent();
MenuStackEntry* MenuGetStackEntry(int i);
int MenuGetDepth();
int MenuIsDepth(int i);
int MenuSelectCurrent();
void MenuSignalCancel();
int MenuCloseWithSound();
int MenuGetResult();
void MenuSetResult(int result);
void MenuSaveStack();
void MenuRestoreStack();
void MenuArrangeStack();

// The metrics in force (computed when MenuRun opens the menu system; all 0 before). MenuRun
// computes them from the menu's namespace (MenuComputeMetrics), or from the metrics source
// when one is set (tests): 0, or a negative code when they cannot be computed (MenuRun then
// returns 254).
const int* MenuGetMetrics();
int* MenuMetrics();
typedef int (*MenuMetricsFn)(const char* nameSpace, int* metrics);
void MenuSetMetricsSource(MenuMetricsFn fn);

// Colours (RGB 0..1): 0 normal, 1 highlight, 2 third, 3 selected, 4 disabled.
const float* MenuGetColor(int which);

// Aim points of players 0 to 3 (others are ignored).
const Vec3* MenuGetAimPoint(int player);
void MenuSetAimPoint(float x, float y, int player);
// While open with aim tracking on: the normalised screen point through camera 1.
void MenuSetAimScreen(float x, float y, int player);
// The object id of the background layout object, 0 none.
uint32_t MenuGetBackground();
int MenuAimManual();
int MenuAimAuto();

// The menu sounds: any channel, volume 100, once, priority 256; stopFirst stops a sound of that
// name that is still playing.
void MenuPlaySound(const char* name, int stopFirst);
