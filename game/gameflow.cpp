// The game's processes: attract with its pages and coin page, one paid game, the tickets-owed
// notice and the start-lamp flasher; the transitions, the coin-drop sound.
#include "game/gameflow.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <initializer_list>

#include "core/clock.h"
#include "core/filelookup.h"
#include "core/frameclock.h"
#include "core/frametimes.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/list.h"
#include "core/mempool.h"
#include "core/proc.h"
#include "core/strcopy.h"
#include "core/trigger.h"
#include "datatypes/recordfile.h"
#include "game/floormap.h"
#include "game/gamecommon.h"
#include "game/gamerules.h"
#include "game/jackpot.h"
#include "game/runner.h"
#include "io/cardreader.h"
#include "io/input.h"
#include "io/inputids.h"
#include "io/io_vio.h"
#include "media/sound.h"
#include "objects/obj.h"
#include "objects/objprogram.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/resinst.h"
#include "objects/res.h"
#include "objects/respack.h"
#include "stores/adjust.h"
#include "operator/cashbox.h"
#include "operator/gameaudit.h"
#include "operator/gametests.h"
#include "stores/audit.h"
#include "stores/health.h"
#include "operator/adjdiag.h"
#include "operator/auddiag.h"
#include "operator/diag.h"
#include "operator/resets.h"
#include "operator/sysinfo.h"
#include "operator/telemetry.h"
#include "operator/gameresets.h"
#include "operator/systests.h"
#include "operator/redemption.h"
#include "operator/tickets.h"
#include "operator/videotests.h"
#include "render/camdrift.h"
#include "ui/czqguiinst.h"
#include "ui/localization.h"

// Runs the cabinet's cycle of attract pages and paid games as processes that hand over to one
// another: GameStartupProc starts AtProc, an accepted start press there starts GameFlowProc, and
// the exit of that process starts AtProc again. AtInit has to fill the page table and the order
// list first; with no page to play, attract waits on the coin page. The running page's state lives
// in gAt, which AtPageStep updates every frame and AtProcRun reads afterwards to choose between
// the next page, the coin page and a game. Scenes are steered by named triggers, fired after the
// scene is played.
int32_t gJackpotModeFlag;

void GameSetJackpotModeFlag(int32_t on) { gJackpotModeFlag = on; }

// Cleared as a whole when AtProc starts; BeginPage then resets the per-page fields.
// transitionPending is left out of that reset on purpose of its use: one page sets it and a later
// one consumes it.
static AtState gAt;
// Page records keyed by file name without folder and extension. Playing changes the entries
// (order, next), so a multi-scene page continues its rotation after a game until AtInit reloads
// the table.
static HashTable gPages;
static List gOrder;
// Set once the table and the list exist, even if loading fails later in AtInit. The lookups test
// it, so they answer null or 0 before the first AtInit.
static bool gAtReady;
// The monotonic millisecond of the last game's end (0: no game yet): the replay window is an
// interval, which setting the date must not stretch or shrink.
static uint64_t gLastGameEndMs;
// Taken from SysClockMs, so GameFlowExit must subtract it from the same clock and not from the
// monotonic one used for the replay window.
static uint64_t gGameStartMs;

AtState* AtGetState() { return &gAt; }

// The camera slot a page looks through and the camera it hands back at the page's end (empty
// while no page holds a slot). The attract exit hands it back too: a page the operator menus
// cut short must not leave its lens (a perspective one, say) on the slot, where the pages after
// it would be seen through it.
static struct {
  int32_t slot;
  char before[OBJ_NAME_SIZE];
} gPageCamera;

static void PageCameraTake(const AttractPageInfo* page) {
  if (!page->camera[0]) return;
  // The slot's camera before the page's: the pages after this one look through it again.
  StrCopyN(gPageCamera.before, ObjCamResName(page->cameraSlot), sizeof gPageCamera.before);
  gPageCamera.slot = page->cameraSlot;
  ObjCamSetFromRes(page->camera, page->cameraSlot);
}

// Emptying the saved name makes a second call do nothing. That matters because both the normal
// page end and AtProcExit call this, and the slot must not be set back twice.
static void PageCameraGiveBack() {
  if (!gPageCamera.before[0]) return;
  ObjCamSetFromRes(gPageCamera.before, gPageCamera.slot);
  gPageCamera.before[0] = 0;
}

static int ResetWorld(int hold) {
  const GameServices* s = GameGetServices();
  return s->frameResetWorld ? s->frameResetWorld(hold) : 0;
}
static int RestartClocks() {
  const GameServices* s = GameGetServices();
  return s->frameRestartClocks ? s->frameRestartClocks() : 0;
}
static int PlayScene(const char* scene) {
  const GameServices* s = GameGetServices();
  return s->scenePlay ? s->scenePlay(scene) : -1;
}
// True the first time a name is seen (the first 16 names are remembered).
static bool LogOnce(const char* name) {
  static char seen[16][64];
  static int count;
  for (int i = 0; i < count; i++) {
    if (strcmp(seen[i], name) == 0) return false;
  }
  if (count < 16) StrCopyN(seen[count++], name, sizeof seen[0]);
  return true;
}
// The end trigger is requested before the unload, while the scene still exists to react to it.
static void EndScene(const char* scene) {
  const GameServices* s = GameGetServices();
  if (s->sceneEnd) s->sceneEnd(scene, 1);
  if (s->sceneUnload) s->sceneUnload(scene);
}
static bool Freeplay() { return Adj_GetInt("playerCost", "freeplay") != 0; }
static float Cost() { return Adj_GetFloat("playerCost", "gameCost"); }
static bool Locale8() { return localizationGetLocaleIndex() == 8; }

// ---- Pages -------------------------------------------------------------------------------------

int AtLoadPage(const char* path) {
  AttractPageInfo page;
  memset(&page, 0, sizeof page);
  int rc = FileAccess_LoadRecord("ATTRACT_PAGES", path, "AttractPageInfo", &page, sizeof page);
  if (rc < 0) return rc;
  // For a page of several scenes the count in the file is ignored: it becomes the number of
  // leading non-empty names. With names "a", "b", "", "c" the count is 2 and "c" is not reached.
  if (page.kind == 2) {
    page.count = 0;
    while (page.count < AT_SCENES && page.scenes[page.count][0]) page.count++;
  }
  char name[AT_NAME];
  const char* base = strrchr(path, '/');
  StrCopyN(name, base ? base + 1 : path, sizeof name);
  // Cuts at the first dot, not the last: "pages/logo.v2.txt" is stored as "logo", and the order
  // file has to use that name.
  char* dot = strchr(name, '.');
  if (dot) *dot = 0;
  rc = HashTableInsert(&gPages, name, &page, sizeof page);
  return rc < 0 ? rc : 0;
}

AttractPageInfo* AtFindPage(const char* name) {
  if (!gAtReady || !name) return nullptr;
  return static_cast<AttractPageInfo*>(HashTableGet(&gPages, name, nullptr));
}

int AtOrderCount() { return gAtReady ? gOrder.count : 0; }

// The index wraps in both directions, so AtProcRun can count upwards without knowing the list's
// length. With 5 entries, 7 gives 7 % 5 = 2, and -1 gives (-1 + 5) % 5 = 4; the second modulo is
// needed because C++ keeps the sign of a negative remainder.
const char* AtOrderName(int i) {
  const int n = AtOrderCount();
  if (n <= 0) return nullptr;
  return ListStringAt(&gOrder, ((i % n) + n) % n);
}

static int LoadPageCallback(const char* path, void*) { return AtLoadPage(path); }

// Can be called again to reload: the old table and list are released first. Returns the number of
// order entries, or a negative value; -2 means that the order category has no file. Pages are
// loaded before the order so that each entry can be checked against the table. An entry without a
// page is logged but stays in the list, and AtProcRun steps over it.
int AtInit() {
  if (gAtReady) {
    HashTableClear(&gPages);  // frees the table too
    ListClear(&gOrder);
    gAtReady = false;
  }
  int rc = HashTableCreate(&gPages, 256, MemAllocSys, MemFree);
  if (rc < 0) return rc;
  ListInit(&gOrder);
  gAtReady = true;
  rc = FileAccess_WalkFiles("ATTRACT_PAGES", nullptr, FILEACCESS_RESULT_PATH, LoadPageCallback,
                            nullptr);
  if (rc < 0) return rc;
  // The order's category names the file itself.
  char path[256];
  List files;
  ListInit(&files);
  rc = FileAccess_ListFiles("ATTRACT_ORDER", nullptr, FILEACCESS_RESULT_PATH, &files);
  // The path is copied out here because the list holding it is cleared on the next line, before
  // the file is loaded.
  if (rc > 0) StrCopyN(path, ListStringAt(&files, 0), sizeof path);
  ListClear(&files);
  if (rc <= 0) return rc < 0 ? rc : -2;
  void* text = nullptr;
  int length = 0;
  rc = FileAccess_LoadPath("ATTRACT_ORDER", path, &text, &length, nullptr, nullptr, 1);
  if (rc < 0) return rc;
  ListLoadLines(&gOrder, static_cast<const char*>(text), "#", 1);
  MMS_Free(text);
  const int n = gOrder.count;
  if (n == 0) GameLog("AtInit(): \"atorder.txt\" names no page: attract waits on the coin page\n");
  for (int i = 0; i < n; i++) {
    if (!AtFindPage(ListStringAt(&gOrder, i)))
      GameLog("AtInit(): \"atorder.txt\" line %d names no loaded page (\"%s\")\n", i + 1,
              ListStringAt(&gOrder, i));
  }
  return n;
}

int GameAtInit() { return AtInit(); }

void AtShufflePage(AttractPageInfo* page) {
  if (!page || page->kind != 2) return;
  // Slots past the count point to scene 0, so that every entry of the order is a valid index.
  for (int j = 0; j < AT_SCENES; j++) page->order[j] = j < page->count ? j : 0;
  if (!(page->shuffle & 0xff)) return;
  // Swaps each slot from the top down with one strictly below it, which leaves no scene at its own
  // index when there are two or more. With 3 scenes, 0 1 2 and r = 0 gives 2 1 0, then i = 1 and r
  // = 0 gives 1 2 0.
  for (int i = page->count - 1; i >= 1; i--) {
    const int r = rand() % i;
    const int t = page->order[i];
    page->order[i] = page->order[r];
    page->order[r] = t;
  }
}

static int ShuffleEach(HashEntry* entry, void*) {
  AtShufflePage(static_cast<AttractPageInfo*>(entry->value));
  return 0;
}

// ---- Transitions -------------------------------------------------------------------------------

void TransitionIn() {
  PlayScene("transition");
  TriggerFire(0, "TRANSITION_IN_CAM5");
}

// The camera number is clamped to 1..5, so 0 selects TRANSITION_OUT_CAM1 and 9 selects
// TRANSITION_OUT_CAM5. Outside a process it returns without waiting; inside one, a timeout is
// logged and the caller carries on as usual.
int TransitionOut(int camera) {
  PlayScene("transition");
  // Removed before the start triggers are fired; otherwise a done trigger left from an earlier
  // transition would end the wait at once.
  TriggerRemove(0, "TRANSITION_OUT_DONE");
  if (camera <= 0) camera = 1;
  if (camera >= 6) camera = 5;
  TriggerFire(0, "TRANSITION_OUT");
  char name[128];
  snprintf(name, sizeof name, "TRANSITION_OUT_CAM%d", camera);
  TriggerFire(0, name);
  if (ProcInside() && !ProcWaitUntil(2000, ProcTestTriggerFired, "TRANSITION_OUT_DONE"))
    GameLog("TransitionOut(): Timed out waiting for \"TRANSITION_OUT_DONE\" trigger.\n");
  return 0;
}

// ---- Attract -----------------------------------------------------------------------------------

static void AtSetAttractSound(int i, const AttractPageInfo* page) {
  // After a coin, AtPageStep has already raised the volume to the game's level. Leaving here keeps
  // that level for the coin page that follows, which works because this runs before BeginPage
  // clears the flag.
  if (gAt.jumpToCoinPage) return;
  const int m = Adj_GetInt("sound", "attractSoundFreq");
  const float volume = static_cast<float>(Adj_GetInt("sound", "attractVolume"));
  if (m == 0) {
    SoundSetMasterVolume(0.0f);
    return;
  }
  if (!page) return;
  bool tune;
  if (m == 2) {
    // Setting 2 keeps the sound on for all pages and starts the tune on every twentieth: i = 0,
    // 20, 40.
    SoundSetMasterVolume(volume);
    tune = i % 20 == 0;
  } else {
    // Other non-zero settings work in groups of ten: pages 0 to 3 are silent, the tune starts on
    // page 4, and pages 4 to 9 are audible.
    SoundSetMasterVolume(i % 10 >= 4 ? volume : 0.0f);
    tune = i % 10 == 4;
  }
  if (tune) SoundPlay("attracttune", static_cast<int32_t>(1u << 31), 40.0f, -1, 256, 0);
}

// Needs BeginPage to have run before it, since that sets endMs and clears coinPageShown. With
// enough credit the page is held about 10,000 s longer, giving the player time to press start.
void AtShowCoinPage() {
  PlayScene("coinpage");
  TriggerFire(0, "COINPAGE_START");
  if (Freeplay()) {
    TriggerFire(0, "COINPAGE_FREEPLAY");
    TriggerFire(0, "COINPAGE_GO");
    TriggerFire(0, "LOGO_GO");
  } else if (CashBox_GetCredit() >= Cost()) {
    TriggerFire(0, "COINPAGE_GO");
    TriggerFire(0, "COINPAGE_HAVE_MONEY");
    TriggerFire(0, "COINPAGE_GOT_CREDIT_START");
    gAt.endMs += 10000000;
  } else {
    TriggerFire(0, "COINPAGE_GO");
    TriggerFire(0, "LOGO_GO");
  }
  gAt.coinPageShown = 1;
}

// Advances the running page by one frame; returns 1 when the page is over and 0 to go on. The
// caller learns the reason from gAt: startInput is set for a game, jumpToCoinPage for a coin, and
// neither when the time ran out or the scene reported itself done.
int AtPageStep(float frameMs) {
  const float credit = CashBox_GetCredit();
  const float cost = Cost();
  CamDriftSetMode(0);
  // Compares with the credit seen last, not with zero, so credit already there when the page began
  // does not count as a new coin.
  if (credit != gAt.previousCredit) {
    gAt.previousCredit = credit;
    SoundSetMasterVolume(static_cast<float>(Adj_GetInt("sound", "gameVolume")));
    if (gAt.coinPageShown) {
      // Counted from the time already elapsed, so each coin renews the wait. Reaching the price
      // adds the same amount again, making 20,000,000 ms from now.
      gAt.endMs = gAt.elapsedMs + 10000000;
      if (credit >= cost) {
        TriggerFire(0, "COINPAGE_HAVE_MONEY");
        TriggerFire(0, "COINPAGE_GOT_CREDIT_START");
        gAt.endMs += 10000000;
      }
    } else if (gAt.page.coinPageInPlace == 0) {
      // The page ends early and AtProcRun skips forward to a coin page. Pages with coinPageInPlace
      // show it over themselves instead.
      gAt.jumpToCoinPage = 1;
      return 1;
    } else {
      AtShowCoinPage();
      // Replaces the extension AtShowCoinPage may just have added, so the wait here is 10,000,000
      // ms with or without enough credit.
      gAt.endMs = gAt.elapsedMs + 10000000;
    }
  }
  if (Locale8()) Rdm_StartLampsUpdate(cost);
  if (credit >= cost || Freeplay()) {
    if (Locale8()) Rdm_StartLampsSet(1, 1, 1);
    if (InputButtonPressed(INPUT_START0) || InputButtonPressed(INPUT_START1)) {
      // Both start buttons record the same input; the other code here tests only whether the value
      // is negative.
      gAt.startInput = INPUT_START0;
      return 1;
    }
  }
  gAt.elapsedMs += static_cast<int32_t>(frameMs);
  if (gAt.elapsedMs < gAt.endMs) return TriggerIsFired(0, "ATTRACT_SCENE_DONE") > 0;
  if (strcmp(gAt.page.scenes[0], "gamedemo") == 0) FloorQueuesClear();
  return 1;
}

static void StepUntilDone() {
  while (!AtPageStep(static_cast<float>(FrameTimesGet().gameMs))) ProcSleepFrames(1);
}

// Plays a page; 0, 1 for a page of no known kind, -1 when its scene did not start.
static int AtPlayPage(AttractPageInfo* page) {
  PlayScene("attract_2d");
  if (!io_vio_is_connected()) TriggerFire(0, "ATTRACT_IO_BOARD_MISSING");
  // Skipped pages count as played, so they do not push attract towards the coin-page fallback.
  // AtProcRun supplies the frame that this path does not take.
  if (strcmp(page->scenes[0], "at_youcanwin") == 0 && Adj_GetInt("tickets", "ticketMode") == 2)
    return 0;
  if (page->kind == 1) {
    ResLoad(nullptr, page->resource, 0);
    PageCameraTake(page);
    ObjSetInsertPointCam(page->cameraSlot, 0);
    ResInstantiate(page->resource, nullptr, 0, nullptr);
    ProcSleepFrames(1);
    RestartClocks();
    StepUntilDone();
    ProcSleepFrames(1);
    ResMarkForDeleteByMask(page->resource, 0, 1);
    PageCameraGiveBack();
    return 0;
  }
  if (page->kind != 0 && page->kind != 2) return 1;
  char scene[64];
  if (page->kind == 2) {
    // Both the position and the index found there are range-checked, falling back to 0, because
    // they come from the stored record.
    const int pos = page->next >= 0 && page->next < AT_SCENES ? page->next : 0;
    const int index = page->order[pos] >= 0 && page->order[pos] < AT_SCENES ? page->order[pos] : 0;
    StrCopyN(scene, page->scenes[index], sizeof scene);
  } else {
    StrCopyN(scene, page->scene, sizeof scene);
  }
  // Leaving here does not advance next, so a rotating page tries the same scene again on its next
  // turn. A pending transition also stays for the next scene that starts.
  if (PlayScene(scene) < 0) {
    // Attract tries its pages again and again: each scene that cannot start is logged once.
    if (LogOnce(scene)) GameLog("AtPlayPage(): scene \"%s\" could not be started\n", scene);
    return -1;
  }
  // A scene page may look through a camera of its own too (its resources are loaded now).
  PageCameraTake(page);
  if (gAt.transitionPending) {
    TransitionIn();
    gAt.transitionPending = 0;
  }
  RestartClocks();
  StepUntilDone();
  if (page->kind == 2 && page->transitionOut) {
    TransitionOut(2);
    gAt.transitionPending = 1;
  }
  PageCameraGiveBack();
  EndScene(scene);
  if (page->kind == 2) {
    // Advances the table's entry through the pointer, not the copy in gAt.page; a change to the
    // copy would be lost at the next BeginPage.
    page->next++;
    if (page->next >= page->count) page->next = 0;
  } else if (page->transitionOut) {
    TransitionOut(2);
    gAt.transitionPending = 1;
  }
  return 0;
}

static void BeginPage(const AttractPageInfo* page) {
  gAt.page = *page;
  gAt.startInput = -1;
  gAt.elapsedMs = 0;
  // The page's duration is in seconds: 3600 becomes 3,600,000 ms.
  gAt.endMs = page->duration * 1000;
  gAt.previousCredit = CashBox_GetCredit();
  gAt.jumpToCoinPage = 0;
  gAt.coinPageShown = 0;
}

// Without a page that plays, attract waits on the coin page until a start.
static void AtWaitOnCoinPage() {
  AttractPageInfo page;
  memset(&page, 0, sizeof page);
  page.isCoinPage = 1;
  page.coinPageInPlace = 1;
  page.duration = 3600;
  // Leaves the loop on a start press alone. When the hour runs out, the page is begun and shown
  // again.
  while (gAt.startInput < 0) {
    BeginPage(&page);
    AtShowCoinPage();
    StepUntilDone();
    if (gAt.startInput < 0) ProcSleepFrames(1);  // a page over at once never spins
  }
}

static bool OrderHasCoinPage() {
  for (int i = 0; i < AtOrderCount(); i++) {
    const AttractPageInfo* p = AtFindPage(AtOrderName(i));
    if (p && p->isCoinPage) return true;
  }
  return false;
}

static int AtProcInit(void* params) {
  CashBox_EnableMoneyIn();
  SoundLoadBank("attract", 16);
  SoundSelectChannels(static_cast<int32_t>(1u << 31), 0);
  SoundSetMasterVolume(static_cast<float>(Adj_GetInt("sound", "attractVolume")));
  CamDriftSetMode(0);
  memset(&gAt, 0, sizeof gAt);
  gAt.startInput = -1;
  if (gAtReady) HashTableForEach(&gPages, ShuffleEach, nullptr);
  // Takes the low byte of the optional parameter as the pending flag. GameFlowExit passes null,
  // which means that no transition is waiting.
  gAt.transitionPending = params ? static_cast<uint8_t>(*static_cast<int32_t*>(params) & 0xff) : 0;
  if (!ProcIsRunning("TicketErrorProc")) ProcStart("TicketErrorProc", nullptr);
  return 0;
}

static void AtProcRun(void*) {
  int failedInARow = 0;
  for (int i = 0; gAt.startInput < 0; i++) {
    const int lines = AtOrderCount();
    // Once as many entries in a row have failed as the list has lines, no page is expected to
    // play, and the coin page takes over until a start. A page that plays sets the count back to
    // 0.
    if (lines == 0 || failedInARow >= lines) {
      AtWaitOnCoinPage();
      break;
    }
    AttractPageInfo* page = AtFindPage(AtOrderName(i));
    if (!page) {
      failedInARow++;
      continue;
    }
    if (gAt.jumpToCoinPage && !page->isCoinPage) {
      // Without this, a list with no coin page would be skipped through forever, since the flag is
      // otherwise cleared by BeginPage, which these skipped pages do not reach.
      if (!OrderHasCoinPage()) gAt.jumpToCoinPage = 0;
      continue;
    }
    ResetWorld(1);
    AtSetAttractSound(i, page);
    BeginPage(page);
    if (page->isCoinPage) {
      AtShowCoinPage();
    } else if (page->moneyIn) {
      PlayScene("money_in");
      if (Freeplay())
        TriggerFire(0, "MONEYIN_FREEPLAY");
      else if (CashBox_GetCredit() >= Cost())
        TriggerFire(0, "MONEYIN_HAVE_MONEY");
      TriggerFire(0, "MONEYIN_START");
    }
    // Compared after the page to see whether it let a frame pass; a page that is skipped or fails
    // at once returns within the same pass.
    const uint32_t passes = ProcGetPasses();
    const int rc = AtPlayPage(page);
    if (rc != 0 && gAt.startInput < 0) {
      failedInARow++;
    } else {
      failedInARow = 0;
    }
    // Every page takes at least one frame, so that no page list spins.
    if (gAt.startInput < 0 && ProcGetPasses() == passes) ProcSleepFrames(1);
  }
  SoundPlay("SFX_Start", 0x1ffe00, 50.0f, 0, 256, 0);
  ResetWorld(1);
  int32_t start = gAt.startInput;
  ProcStart("GameFlowProc", &start);
}

static void AtProcExit(void*) {
  PageCameraGiveBack();
  CardReaderCancel();
  gAt.transitionPending = 0;
  if (ProcIsRunning("AtStartBttnFlashProc")) ProcKillByName("AtStartBttnFlashProc");
}

static void GameStartupRun(void*) {
  ProcSleepFrames(1);
  int32_t zero = 0;
  ProcStart("AtProc", &zero);
}

// ---- The game ----------------------------------------------------------------------------------

void GameFlowClearLastEndTime() { gLastGameEndMs = 0; }

// True inside the window after the last game, with its upper end excluded. The order test comes
// before the subtraction because the values are unsigned, and an earlier now would wrap to a huge
// difference.
int GameFlowIsReplay(uint64_t nowMs, uint64_t lastEndMs) {
  return lastEndMs != 0 && nowMs >= lastEndMs && nowMs - lastEndMs < GAME_REPLAY_WINDOW_MS;
}

// Returns 0 when the game may go on, -1 when the amount spent differs from the price. GameFlowRun
// calls it before playing "gameloop", so an unpaid game does not begin.
int GameFlowCharge() {
  if (Freeplay()) return 0;
  const float cost = Cost();
  const float spent = CashBox_SpendCredit(cost, 0);
  if (CashBox_Compare(spent, cost) == 0) return 0;
  GameLog(
      "GameFlowProcRun(): the game cost %.2f could not be spent (credit %.2f): back to "
      "attract\n",
      cost, CashBox_GetCredit());
  return -1;
}

static int GameFlowInit(void*) {
  const uint64_t nowMs = ClockMonoMs();
  FloorQueuesInit();
  SoundSetMasterVolume(static_cast<float>(Adj_GetInt("sound", "gameVolume")));
  if (GameFlowIsReplay(nowMs, gLastGameEndMs)) GameAudCountReplay();
  return 0;
}

static void GameFlowRun(void*) {
  ResetWorld(1);
  RestartClocks();
  ObjRunProgram(nullptr, nullptr, "FastBlink", nullptr);
  gGameStartMs = SysClockMs();
  if (!ProcIsRunning("TicketErrorProc")) ProcStart("TicketErrorProc", nullptr);
  PlayScene("game_2d");
  if (GameFlowCharge() < 0) return;
  GameLog("GameFlowProcRun(): game started, credit left %.2f\n", CashBox_GetCredit());
  PlayScene("gameloop");
  // Bounds the game's length: if GAME_DONE does not come within the configured wait, the process
  // logs it and ends as after a normal game.
  const int wait = GameConfInt("max_wait_time_interactive", 900000);
  if (!ProcWaitUntil(wait, ProcTestTriggerFired, "GAME_DONE"))
    GameLog("GameFlowProcRun(): Timed out waiting for \"GAME_DONE\" trigger.\n");
}

static void GameFlowExit(void*) {
  FloorQueuesClear();
  const int seconds = static_cast<int>((SysClockMs() - gGameStartMs) / 1000);
  GameAudAddPlayTime(0, 1, seconds);
  GameLog("GameFlowProcExit(): the game took %d s; attract again\n", seconds);
  SoundSetMasterVolume(Adj_GetInt("sound", "attractSoundFreq")
                           ? 0.0f
                           : static_cast<float>(Adj_GetInt("sound", "attractVolume")));
  if (Locale8()) Rdm_StartLampsSet(0, 0, 0);
  ProcStart("AtProc", nullptr);
  const uint64_t endMs = ClockMonoMs();
  // A reading of 0 is stored as 1, because 0 stands for no game yet.
  gLastGameEndMs = endMs ? endMs : 1;
}

// ---- Notices and lamps -------------------------------------------------------------------------

static void TicketErrorRun(void*) {
  uint32_t notice = 0;
  for (;;) {
    const bool pending = Rdm_TicketErrorPending(0);
    Obj* obj = notice ? ObjGetById(notice) : nullptr;
    if (pending && !obj) {
      Obj* saved = ObjGetInsertPoint();
      ObjSetInsertPointCam(1, 0);
      Obj* made = nullptr;
      if (czqgui_InstantiateLayout("tix_owed_lyt_V", nullptr, nullptr, 128, nullptr, &made) == 0 &&
          made) {
        notice = made->oid;
        Obj* velObj = ObjFindChildVel(made);
        if (velObj) {
          ObjVel* vel = reinterpret_cast<ObjVel*>(velObj);
          // Shifts each new notice by 0 or 1 in x and places it at 130 or 131 in y, so it does not
          // always cover exactly the same spot.
          vel->position.x = static_cast<float>(rand() % 2);
          vel->position.y = static_cast<float>(130 + rand() % 2);
        }
      }
      // Put back whether or not the layout was made; otherwise objects created later would go to
      // the notice's camera.
      ObjSetInsertPoint(saved);
    } else if (!pending && obj) {
      ObjKill(obj);
      notice = 0;
    }
    ProcSleepFrames(1);
  }
}

static void StartBttnFlashRun(void*) {
  // Changes state every 100 ms, about five flashes a second, and has no end of its own: AtProcExit
  // kills it by name.
  for (bool on = true;; on = !on) {
    if (on)
      CabLightsOn();
    else
      CabLightsOff();
    ProcSleepMs(100);
  }
}

// ---- Inputs ------------------------------------------------------------------------------------

int CoinDropHandler(int, uint32_t, InputAxis*, InputButton*, intptr_t) {
  // The sound is tied to money being accepted, so a coin switch is silent while money-in is
  // disabled.
  if (CashBox_MoneyInEnabled()) SoundPlay("SFX_CoinDrop_01", 0x1ffe00, 70.0f, 0, 256, 0);
  return 0;
}

// ---- Registration ------------------------------------------------------------------------------

int GameAddProcs() {
  static const ProcDef kDefs[] = {
      {"GameStartupProc", nullptr, GameStartupRun, nullptr, "", 1, 0x10},
      {"AtProc", AtProcInit, AtProcRun, AtProcExit, "int", 1, 0x18},
      {"GameFlowProc", GameFlowInit, GameFlowRun, GameFlowExit, "int", 1, 0x10},
      {"TicketErrorProc", nullptr, TicketErrorRun, nullptr, "", 1, 0x10},
      {"AtStartBttnFlashProc", nullptr, StartBttnFlashRun, nullptr, "", 1, 0x10},
  };
  int rc = ProcAddDefs(kDefs, static_cast<int>(sizeof kDefs / sizeof kDefs[0]));
  if (rc < 0) return rc;
  int n = 0;
  const ProcDef* watch = RunnerProcDefs(&n);
  rc = ProcAddDefs(watch, n);
  // The operator's video and hardware tests and the jackpot page run as processes of the game.
  for (const ProcDef* (*defs)(int*) : {VideoTestsProcDefs, GameTestProcDefs, JackpotProcDefs}) {
    // Also catches a failure of the runner's definitions above. After the first error no further
    // table is added, and that error is returned.
    if (rc < 0) break;
    const ProcDef* rows = defs(&n);
    rc = ProcAddDefs(rows, n);
  }
  return rc < 0 ? rc : 0;
}
