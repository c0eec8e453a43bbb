/*
 * Runs the operator's diagnostic menu as a process of its own and offers the helpers with which
 * pages are defined, installed and linked into it. DiagInit registers the process, the root menus
 * and the text callbacks, and has to succeed before pages are hung below the main menu. DiagStart
 * then launches the process: its init step stops the game's activity and runs the enter hooks, its
 * run step hands control to the menu, and its exit step runs the exit hooks. The start menu, the
 * exit code and both hook lists live in one shared state.
 */
#include "operator/diag.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "core/clock.h"
#include "core/gamelog.h"
#include "core/proc.h"
#include "core/strutil.h"
#include "io/input.h"
#include "media/sound.h"
#include "media/soundchannel.h"
#include "objects/obj.h"
#include "stores/adjust.h"
#include "operator/cashbox.h"
#include "operator/pagetext.h"
#include "operator/sysinfo.h"
#include "render/camera.h"
#include "render/rstate.h"
#include "ui/czqguiinst.h"
#include "ui/localization.h"
#include "ui/menulist.h"
#include "ui/menuscreen.h"
#include "ui/textformat.h"
#include "ui/translation.h"

namespace {

enum { START_MENU_SIZE = 256, SHORT_PAGES = 32 };

// Hooks run in the order they were added. The exit code is kept here until the exit hooks have
// received it, and then returns to 0.
struct DiagState {
  char startMenu[START_MENU_SIZE];
  int exitCode;
  DiagEnterHook enter[DIAG_HOOKS_MAX];
  int enterCount;
  DiagExitHook exit[DIAG_HOOKS_MAX];
  int exitCount;
};
DiagState gDiag;
// Function pointers supplied from outside through DiagGetServices. DiagProcInit tests each one
// before calling it, so unset entries are simply skipped, and DiagReset leaves them in place.
DiagServices gServices;

// Pages installed with the short form: the layout each is built from.
struct ShortPage {
  char menu[MENU_NAME_SIZE];
  char layout[MENU_NAME_SIZE];
};
// Searched by menu name when a page is built, so the layout does not have to be carried in the
// MenuDef.
ShortPage gShortPages[SHORT_PAGES];
int gShortPageCount = 0;

// Treats null as an empty string, and cuts a text that is too long while keeping it terminated.
void Copy(char* out, size_t size, const char* text) { snprintf(out, size, "%s", text ? text : ""); }

// ---- Text callbacks ----------------------------------------------------------------------------

void WriteNarrow(wchar_t* out, int size, const char* text) {
  if (!out || size < 1) return;
  StrToWide(out, text ? text : "", static_cast<size_t>(size));
  // Set regardless of how the conversion ended, so that a text that fills the buffer is still
  // terminated.
  out[size - 1] = L'\0';
}

// A key for which SystemInfoGet gives null shows as an empty text, because WriteNarrow replaces
// null.
int InfoText(const char* key, wchar_t* out, int size) {
  WriteNarrow(out, size, SystemInfoGet(key));
  return 0;
}
int GameFullNameText(const wchar_t*, wchar_t* out, int size, TextParams*) {
  return InfoText("SysInfoGameFullName", out, size);
}
int GameVersionText(const wchar_t*, wchar_t* out, int size, TextParams*) {
  return InfoText("SysInfoGameVer", out, size);
}
int GameUnitIdText(const wchar_t*, wchar_t* out, int size, TextParams*) {
  return InfoText("SysInfoGameUnitID", out, size);
}
int SerialNoText(const wchar_t*, wchar_t* out, int size, TextParams*) {
  return InfoText("SysInfoGameSerialNo", out, size);
}
int CurrentDateTimeText(const wchar_t*, wchar_t* out, int size, TextParams*) {
  const time_t now = TimeNowSec();
  return localizationFormatDateTime(out, size, &now);
}
int LocaleText(const wchar_t*, wchar_t* out, int size, TextParams*) {
  char name[128];
  Copy(name, sizeof name, localizationGetLocaleName());
  // toupper is defined for unsigned char values and EOF only, so a negative char has to be cast
  // first.
  for (char* p = name; *p; p++) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  WriteNarrow(out, size, name);
  return 0;
}
// The cabinet type's own text: the key followed by the type number (0 when the value is not a
// number); a type outside 0..11 leaves the text as it is.
}  // namespace

// Returning without writing leaves the caller's text in place. A value of "3" on a record with key
// "Cab" looks up the page text "Cab3"; a missing or non-numeric value looks up "Cab0", and "12"
// changes nothing.
int DiagCabinetTypeText(const wchar_t*, wchar_t* out, int size, TextParams* record) {
  if (!record || !out || size < 1) return 0;
  const char* value = SystemInfoGet("SysInfoGameCabinetType");
  const long n = value ? strtol(value, nullptr, 10) : 0;
  if (n < 0 || n > 11) return 0;
  // Room for a key of up to TEXT_KEY - 1 characters, the two digits of the largest type and the
  // terminator.
  char key[TEXT_KEY + 4];
  snprintf(key, sizeof key, "%.*s%ld", TEXT_KEY - 1, record->key, n);
  PageText(key, out, size);
  return 0;
}

namespace {

// ---- Pages of the short form -------------------------------------------------------------------

const ShortPage* FindShortPage(const char* menu) {
  for (int i = 0; i < gShortPageCount; i++) {
    if (strcmp(gShortPages[i].menu, menu) == 0) return &gShortPages[i];
  }
  return nullptr;
}

// One builder serves all pages of the short form: the menu's name leads to the layout recorded at
// installation. A menu that was not installed that way gives -1.
int ShortPageBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics) {
  const ShortPage* page = menu ? FindShortPage(menu->name) : nullptr;
  if (!page) return -1;
  const char* layouts[] = {page->layout, ""};
  return MenuCreateScreen(menu, entry, metrics, layouts);
}

}  // namespace

DiagServices* DiagGetServices() { return &gServices; }

// Gives all four buttons an empty image and the placeholder label, so callers need to set just the
// ones they use.
MenuDef DiagMenuDef(const char* name, const char* type, const char* icon, uint32_t sort) {
  MenuDef d{};
  Copy(d.name, sizeof d.name, name);
  Copy(d.typeName, sizeof d.typeName, type);
  Copy(d.nameSpace, sizeof d.nameSpace, "Diag");
  Copy(d.titleIcon, sizeof d.titleIcon, icon);
  d.sortValue = sort;
  for (int k = 0; k < 4; k++) DiagMenuButton(&d, k, "", nullptr);
  return d;
}

// A null label becomes the key "DiagEmptyString", so that the button still refers to a text. A
// button number outside 0 to 3 is ignored because it would index past the array.
void DiagMenuButton(MenuDef* menu, int k, const char* image, const char* label) {
  if (!menu || k < 0 || k > 3) return;
  Copy(menu->buttons[k].image, sizeof menu->buttons[k].image, image);
  Copy(menu->buttons[k].label, sizeof menu->buttons[k].label, label ? label : "DiagEmptyString");
}

// With a null backLabel button 3 keeps what it had; DiagInit relies on this to give the main menu
// an exit button instead.
void DiagMenuListButtons(MenuDef* menu, const char* backLabel) {
  DiagMenuButton(menu, 0, "scup_dbtn", "DiagMenuBttnUp");
  DiagMenuButton(menu, 1, "scdwn_dbtn", "DiagMenuBttnDown");
  DiagMenuButton(menu, 2, "tst_dbtn", "DiagMenuBttnSelect");
  if (backLabel) DiagMenuButton(menu, 3, "svc_dbtn", backLabel);
}

// Goes through DiagInstallMenu, so the list also receives the shared back entry as a child.
int DiagInstallListPage(const char* name, const char* icon, uint32_t sort, const char* parent) {
  MenuDef d = DiagMenuDef(name, MENU_TYPE_SCROLLING_LIST, icon, sort);
  DiagMenuListButtons(&d, "DiagMenuBttnBack");
  return DiagInstallMenu(&d, parent);
}

// A view page has nothing to scroll or select, so the first three buttons get the null icon and
// button 3 alone leads back.
static MenuDef ViewPageDef(const char* name, const char* type, const char* icon, uint32_t sort) {
  MenuDef d = DiagMenuDef(name, type, icon, sort);
  for (int k = 0; k < 3; k++) DiagMenuButton(&d, k, "DiagIconNULL", nullptr);
  DiagMenuButton(&d, 3, "svc_dbtn", "DiagMenuBttnBack");
  return d;
}

int DiagInstallViewPage(const char* name, const char* type, const char* icon, uint32_t sort,
                        const char* parent) {
  const MenuDef d = ViewPageDef(name, type, icon, sort);
  // Installed directly, without the back entry that DiagInstallMenu links; the way out is button
  // 3.
  return MenuInstallMenu(&d, parent);
}

int DiagInstallMenu(const MenuDef* menu, const char* parent) {
  const int rc = MenuInstallMenu(menu, parent);
  if (rc != 0) return rc;
  // Linked after the menu itself is installed, since the link needs an existing parent.
  // DIAG_MENU_BACK is a single menu shared by the pages and is installed by DiagInit.
  return MenuLinkChild(DIAG_MENU_BACK, menu->name);
}

// Returns -1 for a null argument or a menu type that could not be installed, and -2 when the page
// table is full or the menu could not be installed.
int DiagInstallMenu(const char* menuType, const char* menuName, const char* parent, int sort,
                    const char* layout) {
  if (!menuType || !menuName || !layout) return -1;
  MenuType type{};
  Copy(type.name, sizeof type.name, menuType);
  type.build = ShortPageBuild;
  // Gives button 3 its action; ViewPageDef supplies the matching image and label, so the two must
  // agree on the number.
  type.buttons[3] = MenuNavBack;
  if (MenuInstallMenuType(&type) != 0) return -1;
  // Installing a name again reuses its slot and replaces the layout, so repeated installs do not
  // use up the 32 entries.
  ShortPage* page = const_cast<ShortPage*>(FindShortPage(menuName));
  if (!page) {
    if (gShortPageCount >= SHORT_PAGES) return -2;
    page = &gShortPages[gShortPageCount++];
    Copy(page->menu, sizeof page->menu, menuName);
  }
  Copy(page->layout, sizeof page->layout, layout);
  const MenuDef d = ViewPageDef(menuName, menuType, "DiagIconAudits", static_cast<uint32_t>(sort));
  return DiagInstallMenu(&d, parent) == 0 ? 0 : -2;
}

int DiagUnlinkMenu(const char* menuName, const char* parent) {
  return MenuRemoveFromParent(menuName, parent) == 0 ? 0 : -1;
}

int DiagLinkMenu(const char* menuName, const char* parent) {
  if (MenuLinkChild(menuName, parent) != 0) return -1;
  // The back entry is checked first so that linking the same menu again does not add a second one.
  if (!MenuIsChildOf(DIAG_MENU_BACK, menuName)) MenuLinkChild(DIAG_MENU_BACK, menuName);
  return 0;
}

// Stops at the first failure and returns its code; what was registered before stays registered.
// ProcAddDefs and localizationInstallCallback fail with negative values, whereas the menu calls
// fail with anything but 0, hence the different tests.
int DiagInit() {
  ProcDef def{};
  Copy(def.name, sizeof def.name, DIAG_PROC_NAME);
  def.init = DiagProcInit;
  def.run = DiagProcRun;
  def.exit = DiagProcExit;
  Copy(def.paramType, sizeof def.paramType, "RTDataLongString");
  def.priority = 1;
  def.flags = DIAG_PROC_FLAGS;
  int rc = ProcAddDefs(&def, 1);
  if (rc < 0) return rc;

  MenuDef mainMenu =
      DiagMenuDef(DIAG_MENU_MAIN, MENU_TYPE_SCROLLING_LIST, "DiagIconAdjustments", 1);
  DiagMenuListButtons(&mainMenu, nullptr);
  DiagMenuButton(&mainMenu, 3, "exit_dbtn", nullptr);
  // The main menu goes in before the exit menu, which names it as parent. The back menu has no
  // parent because it is linked to pages as they are installed.
  if ((rc = MenuInstallMenu(&mainMenu, nullptr)) != 0) return rc;
  MenuDef exitMenu = DiagMenuDef(DIAG_MENU_EXIT, MENU_TYPE_BACK_BUTTON, "DiagIconExit", 0);
  if ((rc = MenuInstallMenu(&exitMenu, DIAG_MENU_MAIN)) != 0) return rc;
  MenuDef back = DiagMenuDef(DIAG_MENU_BACK, MENU_TYPE_BACK_BUTTON, "DiagIconExit", 0);
  if ((rc = MenuInstallMenu(&back, nullptr)) != 0) return rc;

  static const struct {
    const char* name;
    TextCallback fn;
  } kCallbacks[] = {
      {"textCallbackDiagGameFullName", GameFullNameText},
      {"textCallbackDiagGameVersion", GameVersionText},
      {"textCallbackDiagGameUnitID", GameUnitIdText},
      {"textCallbackDiagSerialNo", SerialNoText},
      {"textCallbackDiagCurrentDateTime", CurrentDateTimeText},
      {"textCallbackDiagLocale", LocaleText},
      {"textCallbackDiagCabinetType", DiagCabinetTypeText},
  };
  for (const auto& c : kCallbacks) {
    if ((rc = localizationInstallCallback(c.name, c.fn)) < 0) return rc;
  }
  return 0;
}

int UtilitiesDiagInit() {
  return DiagInstallListPage(DIAG_MENU_UTILITIES, "DiagIconUtilities", 18, DIAG_MENU_MAIN) == 0
             ? 0
             : -1;
}

int DiagStart(const char* menuName) {
  char params[START_MENU_SIZE] = {0};
  Copy(params, sizeof params, menuName);
  // A null or empty name is passed as a null parameter; DiagProcInit turns that into an empty
  // start menu.
  return static_cast<int>(ProcStart(DIAG_PROC_NAME, params[0] ? params : nullptr));
}

int DiagProcRunning() { return ProcIsRunning(DIAG_PROC_NAME) > 0 ? 1 : 0; }
void DiagSetExitCode(int code) { gDiag.exitCode = code; }
int DiagGetExitCode() { return gDiag.exitCode; }

// Resetting the counts is enough, as entries beyond them are not read. The exit code and the start
// menu are kept.
void DiagHooksInit() {
  gDiag.enterCount = 0;
  gDiag.exitCount = 0;
}

int DiagAddEnterHook(DiagEnterHook hook) {
  if (!hook || gDiag.enterCount >= DIAG_HOOKS_MAX) return -1;
  gDiag.enter[gDiag.enterCount++] = hook;
  return 0;
}

int DiagAddExitHook(DiagExitHook hook) {
  if (!hook || gDiag.exitCount >= DIAG_HOOKS_MAX) return -1;
  gDiag.exit[gDiag.exitCount++] = hook;
  return 0;
}

void DiagRunEnterHooks() {
  for (int i = 0; i < gDiag.enterCount; i++) gDiag.enter[i]();
}

void DiagRunExitHooks() {
  // Copied before the loop, so a hook that calls DiagSetExitCode does not change what later hooks
  // receive. Clearing the code afterwards keeps it from reaching the next session.
  const int code = gDiag.exitCode;
  for (int i = 0; i < gDiag.exitCount; i++) gDiag.exit[i](code);
  gDiag.exitCode = 0;
}

// The start menu is saved first because DiagProcRun reads it from the shared state. Sounds,
// resources and the world are released before the other processes are killed, and money input is
// disabled before the menu appears. The enter hooks come last, so they find the game already
// stopped.
int DiagProcInit(void* params) {
  Copy(gDiag.startMenu, sizeof gDiag.startMenu, static_cast<const char*>(params));
  // The mask has all bits set but the lowest.
  SoundReleaseOwnerAll(~1u);
  SoundFreeUnownedBanks();
  if (gServices.releaseResources) gServices.releaseResources();
  if (gServices.resetWorld) gServices.resetWorld(1);
  ProcKillByType(0, DIAG_PROC_SPARED);
  CashBox_DisableMoneyIn();
  SoundStopByMask(-1);
  // Uses the operator's stored game volume for the menu's sounds.
  SoundSetMasterVolume(static_cast<float>(Adj_GetInt("sound", "gameVolume")));
  CamSetMirror(0);
  RStateEnableCulling(1);
  if (gServices.restartClocks) gServices.restartClocks();
  DiagRunEnterHooks();
  return 0;
}

void DiagProcRun(void*) {
  // Without an input state the menu is not entered, and the process's run step ends at once.
  if (!InputGetState()) return;
  MenuRun(DIAG_MENU_MAIN, gDiag.startMenu, "Diag", DIAG_BACKGROUND, "diag_bg", nullptr,
          DIAG_COLOR_NORMAL, DIAG_COLOR_HIGHLIGHT, DIAG_COLOR_SELECTED, DIAG_COLOR_FOURTH,
          DIAG_COLOR_FIFTH);
}

void DiagProcExit(void*) { DiagRunExitHooks(); }

// Returns 1 when the button was triggered by its input or by the gun, and updates its look to
// match. A null button skips the ownership check and the drawing, leaving a plain test of the
// input.
int DiagButtonActivated(Obj* button, int input) {
  if (button) {
    MenuStackEntry* top = MenuGetCurrent();
    Obj* screen = top && top->layoutObject ? ObjGetById(top->layoutObject) : nullptr;
    bool own = false;
    // Looks for the button among the direct children of the current menu's screen. With no current
    // menu or screen the loop does not run and the button counts as not owned.
    for (Obj* c = screen ? ObjFirstChild(screen) : nullptr; c && !own; c = ObjNextSibling(c)) {
      own = c == button;
    }
    if (!own) return 0;  // a covered menu's button
  }
  const InputButton* b = InputGetButton(input);
  int state = 0;
  int active = b && b->pressed ? 1 : 0;
  if (active) {
    // The gun is consulted only if the physical button is not pressed, so a press takes precedence
    // and fixes the state at 2. Otherwise the state MenuCheckGunSelect writes is what gets drawn,
    // even when it reports no selection.
    state = 2;
  } else if (button && MenuCheckGunSelect(button, &state)) {
    active = 1;
  }
  if (button) {
    czqgui_SetItemsState(button, state);
    MenuSetItemColorState(button, "label", state);
  }
  return active;
}

// Forgets the hooks, the exit code, the start menu and the short-form pages. Menus already
// installed are not removed here, so a short-form page must be installed again before
// ShortPageBuild can find its layout.
void DiagReset() {
  memset(&gDiag, 0, sizeof gDiag);
  gShortPageCount = 0;
}
