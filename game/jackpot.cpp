// The jackpot page and the main menu's jackpot plaque.
#include "game/jackpot.h"

#include <stdio.h>
#include <string.h>

#include "core/gamelog.h"
#include "core/proc.h"
#include "core/strcopy.h"
#include "core/trigger.h"
#include "game/gamecommon.h"
#include "game/gameflow.h"
#include "game/gamerules.h"
#include "io/input.h"
#include "media/sound.h"
#include "objects/obj.h"
#include "objects/objquery.h"
#include "objects/objupdate.h"
#include "objects/objvel.h"
#include "stores/adjust.h"
#include "operator/cashbox.h"
#include "operator/diag.h"
#include "operator/gameaudit.h"
#include "ui/czqguiinst.h"
#include "ui/menu.h"
#include "ui/menulist.h"
#include "ui/textformat.h"
#include "ui/translation.h"

namespace {

// Runs an operator dialogue as a cooperative process that polls the buttons and sleeps between
// polls, and hangs a plaque beside its entry in the main menu. A pass goes from ChooseEntry,
// through EditCustom for the custom entry, to Confirm; a refusal starts a new pass, while
// cancelling the editor ends the page. The screens are switched by named triggers, and the text
// callback reads the value and frequency from the shared gPage. JackpotModeInit ties the page and
// the plaque hooks into the menus.
JackpotPage gPage = {JACKPOT_WAIT_NONE, 0, 0, 0, 0, 0, JACKPOT_CUSTOM_FREQUENCY, 0};

const char* const kGroup = "gameplay";

int ResetWorld(int hold) {
  const GameServices* s = GameGetServices();
  return s->frameResetWorld ? s->frameResetWorld(hold) : 0;
}
int RestartClocks() {
  const GameServices* s = GameGetServices();
  return s->frameRestartClocks ? s->frameRestartClocks() : 0;
}
void PlayScene(const char* scene) {
  const GameServices* s = GameGetServices();
  // A missing service and a negative result are both logged, and the page goes on without the
  // scene.
  if (!s->scenePlay || s->scenePlay(scene) < 0) {
    GameLog("JackpotModeProc: scene \"%s\" could not be played\n", scene);
  }
}

void Sound(const char* name) { SoundPlay(name, 0x1ffe00, 100.0f, 0, 256, 0); }

// Fired now and marked, so that the listeners hear it in this frame's dispatch and then no more.
void FireMark(const char* name) {
  TriggerFire(0, name);
  TriggerMark(0, name);
}
void FireMarkNumbered(const char* format, int n) {
  char name[TRIGGER_NAME_SIZE];
  snprintf(name, sizeof name, format, n);
  FireMark(name);
}

bool Pressed(int input) {
  const InputButton* b = InputGetButton(input);
  return b && b->pressed;
}
bool PickPressed() {
  return Pressed(JACKPOT_INPUT_SELECT) || Pressed(JACKPOT_INPUT_START1) ||
         Pressed(JACKPOT_INPUT_START2);
}

int TicketsPerGame() { return GetDollarsPerTicket(); }

void Highlight(int entry) {
  for (int i = 0; i < JACKPOT_ENTRIES; i++) {
    // Entries count from 0 and trigger names from 1, so entry 4 fires HILITE_5 and the other four
    // get their UNHILITE trigger.
    FireMarkNumbered(i == entry ? "HILITE_%d" : "UNHILITE_%d", i + 1);
  }
}

// Steps 2 to 4: the operator walks the entries until one is picked.
int ChooseEntry() {
  TriggerMark(0, "KILL_STEP1");
  // A refused Confirm fires KILL_STEP2 without marking it. Marking it here keeps that old trigger
  // from closing the next confirmation screen.
  TriggerMark(0, "KILL_STEP2");
  // Read again on every pass, so after a refusal the highlight returns to the saved mode and not
  // to the refused pick.
  gPage.entry = JackpotEntryOfMode(Adj_GetInt(kGroup, "jackpotMode"));
  Highlight(gPage.entry);
  // The press that opened the page (or refused the last pick) picks nothing.
  while (PickPressed()) ProcSleepFrames(1);
  gPage.waiting = JACKPOT_WAIT_PICK;
  while (!PickPressed()) {
    const bool down = Pressed(JACKPOT_INPUT_DOWN);
    if (down || Pressed(JACKPOT_INPUT_UP)) {
      const int old = gPage.entry;
      // Going up adds 4 instead of subtracting 1, which keeps the remainder from turning negative:
      // from entry 0, up gives 4 % 5 = 4, and from entry 4, down gives 5 % 5 = 0.
      gPage.entry = (old + (down ? 1 : JACKPOT_ENTRIES - 1)) % JACKPOT_ENTRIES;
      FireMarkNumbered("HILITE_%d", gPage.entry + 1);
      FireMarkNumbered("UNHILITE_%d", old + 1);
      Sound(down ? "MenuScrollDown" : "MenuScrollUp");
    }
    ProcSleepFrames(1);
  }
  Sound("MenuSelect");
  FireMark("KILL_STEP1");
  return gPage.entry;
}

// Step 6: the custom value's editor. 0 when the value was kept (and saved), -1 cancelled.
int EditCustom() {
  FireMark("CUSTOM");
  // The editor starts from the value computed for the current tickets figure, not from the
  // customJPVal saved earlier.
  JackpotCustomEditor(TicketsPerGame(), &gPage);
  gPage.waiting = JACKPOT_WAIT_CUSTOM;
  for (;;) {
    // Sleeping before the first poll moves past the frame whose press picked the custom entry;
    // otherwise a pick with the select button would at once end the editor too.
    ProcSleepFrames(1);
    if (Pressed(JACKPOT_INPUT_SELECT)) break;
    const int before = gPage.value;
    // A step that would pass a bound is refused, not shortened. With a start value of 60 the step
    // is 10 and the maximum 120, so a press at 120 changes nothing.
    if (Pressed(JACKPOT_INPUT_START1) && gPage.value + gPage.step <= gPage.maximum) {
      gPage.value += gPage.step;
    }
    if (Pressed(JACKPOT_INPUT_START2) && gPage.value - gPage.step >= gPage.minimum) {
      gPage.value -= gPage.step;
    }
    // Forces the text to render again just for a frame in which the value changed, since the text
    // callback reads gPage.value.
    ObjSetTextForceRender(gPage.value != before ? 1 : 0);
    if (Pressed(JACKPOT_INPUT_CANCEL)) {
      // Nothing has been saved at this point, so the stored custom value stays. The edited one
      // remains in gPage until the editor is next opened.
      TriggerFire(0, "KILL_CUSTOM");
      Sound("MenuCancel");
      return -1;
    }
  }
  ObjSetTextForceRender(0);
  // Both adjustments are set before either is saved. The frequency goes with the value although
  // the editor has no button for it.
  Adj_SetInt(kGroup, "customJPVal", gPage.value);
  Adj_SetInt(kGroup, "customJPFreq", gPage.frequency);
  Adj_Save(kGroup, "customJPVal");
  Adj_Save(kGroup, "customJPFreq");
  FireMark("KILL_CUSTOM");
  return 0;
}

// Steps 7 to 9: 1 confirmed (and saved), 0 refused.
int Confirm(int entry) {
  FireMark("STEP2");
  FireMarkNumbered("JM_SEL_%d", entry + 1);
  // The start buttons both pick and confirm, so this second keeps the press that made the pick
  // from being taken as the confirmation.
  ProcSleepMs(1000);
  gPage.waiting = JACKPOT_WAIT_CONFIRM;
  for (;; ProcSleepFrames(1)) {
    // Read before the confirm test because both can be pressed in one frame. Confirming then wins:
    // the mode is saved and 1 returned, and the cancel sound is played as well.
    const bool cancel = Pressed(JACKPOT_INPUT_CANCEL);
    if (Pressed(JACKPOT_INPUT_START1) || Pressed(JACKPOT_INPUT_START2)) {
      // The entry is stored as counted from 0, so 4 stands for custom, and JackpotEntryOfMode
      // turns it back into an entry on the next opening.
      Adj_SetInt(kGroup, "jackpotMode", entry);
      Adj_Save(kGroup, "jackpotMode");
      TriggerFire(0, "KILL_STEP2");
      Sound("MenuSelect");
      if (cancel) {
        TriggerFire(0, "KILL_STEP2");
        Sound("MenuCancel");
      }
      return 1;
    }
    if (cancel) {
      TriggerFire(0, "KILL_STEP2");
      Sound("MenuCancel");
      return 0;
    }
  }
}

void Finish(int transition) {
  gPage.waiting = JACKPOT_WAIT_NONE;
  // Cancelling the editor can leave forced rendering on from its last change, so it is cleared on
  // every way out.
  ObjSetTextForceRender(0);
  if (transition) TransitionOut(5);
  ResetWorld(1);
  // With the flag set, the clocks are restarted and the operator is taken back to the main
  // diagnostic menu. The flag is cleared so that the next run does not repeat this.
  if (gJackpotModeFlag) {
    RestartClocks();
    gJackpotModeFlag = 0;
    DiagStart(DIAG_MENU_MAIN);
  }
  ProcSleepFrames(1);
}

int JackpotProcInit(void*) { return 0; }

void JackpotProcRun(void* params) {
  // The parameter is optional, and a null pointer means leaving without a transition.
  const int transition = params ? *static_cast<const int32_t*>(params) : 0;
  ResetWorld(0);
  RestartClocks();
  CashBox_DisableMoneyIn();
  PlayScene(JACKPOT_SCENE);
  for (;;) {
    const int entry = ChooseEntry();
    // Cancelling the custom editor leaves the page altogether, whereas a refused confirmation on
    // the next line goes back to choosing.
    if (entry == JACKPOT_ENTRY_CUSTOM && EditCustom() < 0) break;
    if (!Confirm(entry)) continue;
    TriggerFire(0, "JACKPOTMODE_PICKED");
    gPage.waiting = JACKPOT_WAIT_NOTICE;
    // Leaves the notice three seconds on screen before Finish resets the world.
    ProcSleepMs(3000);
    break;
  }
  Finish(transition);
}

void JackpotProcExit(void*) {}

// The page's entry in the operator menu: choosing it leaves the menu with code 4, and the menu's
// exit hook starts the page.
int JackpotMenuBuild(MenuDef*, MenuStackEntry*, const int*) {
  DiagSetExitCode(JACKPOT_DIAG_EXIT_CODE);
  MenuClearActive();
  return 0;
}

}  // namespace

JackpotPage* JackpotPageState() { return &gPage; }

// Values outside 1 to 4 fall back to entry 0, so a bad stored mode cannot highlight an entry that
// does not exist.
int JackpotEntryOfMode(int mode) { return mode >= 1 && mode <= 4 ? mode : 0; }

void JackpotCustomEditor(int ticketsPerGame, JackpotPage* page) {
  if (!page) return;
  // A tickets figure of 100 gives 2500 here and 250 for the minimum, each then passed through
  // JackpotNiceValue.
  int a = static_cast<int>(static_cast<double>(ticketsPerGame) * 1000.0 / 40.0);
  if (a < 0) a = 0;
  const int s = JackpotNiceValue(a);
  page->value = s;
  page->maximum = 2 * s;
  page->minimum =
      JackpotNiceValue(static_cast<int>(static_cast<double>(ticketsPerGame) * 100.0 / 40.0));
  page->frequency = JACKPOT_CUSTOM_FREQUENCY;
  // The step grows with the start value: 49 steps by 5, 50 by 10, 100 by 25 and 500 by 50.
  page->step = s <= 49 ? 5 : s <= 99 ? 10 : s <= 499 ? 25 : 50;
}

// Reduces the process query to 0 or 1; a negative answer counts as not running.
int JackpotModeProcRunning() { return ProcIsRunning(JACKPOT_PROC_NAME) > 0 ? 1 : 0; }

int JackpotModeTextCallback(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  if (!out || size <= 0) return -1;
  out[0] = 0;
  if (!format || !record) return 0;
  const char* key = record->key;
  // The length test comes first so that key[3] is the last character and longer keys such as
  // "jm_sel_5" go on to the later tests. "jm_2" asks for preset 1.
  if (strlen(key) == 4 && strncmp(key, "jm_", 3) == 0 && key[3] >= '1' && key[3] <= '4') {
    return localizationFormatChecked(out, size, format, "i",
                                     JackpotPreset(TicketsPerGame(), key[3] - '1'));
  }
  if (strcmp(key, "jmc_jp_val") == 0 || strcmp(key, "jm_sel_5") == 0) {
    return localizationFormatChecked(out, size, format, "i", gPage.value);
  }
  if (strcmp(key, "jmc_freq_val") == 0) {
    static const wchar_t* const kNames[5] = {L"VERY LOW", L"LOW", L"MEDIUM", L"HIGH", L""};
    const int f = gPage.frequency;
    return localizationFormatChecked(out, size, format, "S", f >= 0 && f <= 4 ? kNames[f] : L"");
  }
  return localizationFormatChecked(out, size, format, "S", L"UNAVAILABLE");
}

int JackpotPlaqueShow(MenuDef* menu) {
  // Removing the old plaque first keeps a repeated call from leaving two of them, and clears it
  // even when this menu gets none.
  JackpotPlaqueKill(menu);
  if (!menu || strcmp(menu->name, DIAG_MENU_MAIN) != 0) return 0;
  int i = 0;
  ListNode* n = menu->children.head;
  for (; n; n = n->next, i++) {
    const MenuDef* child = static_cast<const MenuDef*>(n->data);
    if (child && strcmp(child->name, JACKPOT_MENU) == 0) break;
  }
  if (!n) return 0;
  Obj* saved = ObjGetInsertPoint();
  // The insert point is shared state, so it is moved for the plaque alone and put back below
  // whether or not the layout could be made.
  ObjSetInsertPointByName("cam1_last");
  Obj* made = nullptr;
  if (czqgui_InstantiateLayout(JACKPOT_PLAQUE_LAYOUT, nullptr, nullptr, CZQG_INST_FIRST, nullptr,
                               &made) == 0 &&
      made) {
    // Keeps the id and not the pointer, because the object may be gone by the time
    // JackpotPlaqueKill looks it up.
    gPage.plaque = made->oid;
    if (Obj* velObj = ObjFindChildVel(made)) {
      ObjVel* vel = reinterpret_cast<ObjVel*>(velObj);
      vel->position.x = 700.0f;
      // The plaque sits on the entry's row, 39 units per row: the fourth entry (i = 3) gives -61 -
      // 117 = -178.
      vel->position.y = -61.0f - 39.0f * static_cast<float>(i);
      // The position was written straight into the fields, so the matrix has to be rebuilt from
      // it.
      ObjVelBuildMatrix(vel);
    }
  } else {
    GameLog("JackpotPlaqueShow(): layout \"%s\" could not be instantiated\n",
            JACKPOT_PLAQUE_LAYOUT);
  }
  ObjSetInsertPoint(saved);
  return 0;
}

int JackpotPlaqueKill(MenuDef*) {
  Obj* plaque = gPage.plaque ? ObjGetById(gPage.plaque) : nullptr;
  if (plaque) ObjKill(plaque);
  // Cleared even when the object was no longer found, so a second call has nothing to look up.
  gPage.plaque = 0;
  return 0;
}

int JackpotModeInit() {
  // The standard list type with the plaque hooks in its second and third slots.
  MenuDef list{};
  StrCopyN(list.typeName, MENU_TYPE_SCROLLING_LIST, MENU_NAME_SIZE);
  const MenuType* standard = MenuGetMenuType(&list);
  if (!standard) return -1;
  // Works on a copy, which keeps the standard type's other hooks and leaves the plaque out of
  // other scrolling lists.
  MenuType mainType = *standard;
  StrCopyN(mainType.name, MENU_TYPE_MAIN_SCROLLING_LIST, MENU_NAME_SIZE);
  mainType.shown = JackpotPlaqueShow;
  mainType.hidden = JackpotPlaqueKill;
  if (MenuInstallMenuType(&mainType) != 0) return -1;
  // The menu is switched to the new type after that type is installed. A missing main menu is not
  // an error here.
  if (MenuDef* root = MenuFind(DIAG_MENU_MAIN)) {
    StrCopyN(root->typeName, MENU_TYPE_MAIN_SCROLLING_LIST, MENU_NAME_SIZE);
  }
  MenuType pageType{};
  StrCopyN(pageType.name, JACKPOT_MENU_TYPE, MENU_NAME_SIZE);
  pageType.build = JackpotMenuBuild;
  // A failure from here on does not undo the steps before it, so the main menu keeps its new list
  // type.
  if (MenuInstallMenuType(&pageType) != 0) return -11;
  MenuDef d = DiagMenuDef(JACKPOT_MENU, JACKPOT_MENU_TYPE, "DiagIconAdjustments", 16);
  if (DiagInstallMenu(&d, DIAG_MENU_MAIN) != 0) return -12;
  localizationInstallCallback("JackpotModeTextCallback", JackpotModeTextCallback);
  return 0;
}

const ProcDef* JackpotProcDefs(int* count) {
  // One optional int is declared, the transition flag that JackpotProcRun reads. The table is
  // static, so the returned pointer stays valid.
  static const ProcDef kDefs[] = {{JACKPOT_PROC_NAME, JackpotProcInit, JackpotProcRun,
                                   JackpotProcExit, "int", 1,
                                   PROC_PERSISTENT | PROC_PARAMS_OPTIONAL}};
  if (count) *count = 1;
  return kDefs;
}
