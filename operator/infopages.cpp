/*
 * Installs an information page with two sub-pages, system information and a log viewer, and
 * supplies the callbacks that fill their texts. The log viewer works on one shared state, gView:
 * building its screen opens the log, indexes its pages and sizes the scroll bar, and hiding the
 * page closes the file. Buttons only leave a request number in gView; the per-frame update takes
 * it, turns the pages, refills the line buffers and moves the slider. The text callbacks then read
 * the page number and the buffers when asked for a text. Since opening starts from a cleared
 * state, the log must be opened before the scroll bar is measured.
 */
#include "operator/infopages.h"

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "core/fileaccess.h"
#include "core/gamelog.h"
#include "core/strcopy.h"
#include "io/input.h"
#include "io/inputids.h"
#include "io/iolib.h"
#include "media/sound.h"
#include "media/soundchannel.h"
#include "objects/obj.h"
#include "objects/objvel.h"
#include "operator/adjdiag.h"
#include "operator/diag.h"
#include "operator/pagetext.h"
#include "operator/sysinfo.h"
#include "stores/audit.h"
#include "stores/sys.h"
#include "ui/czqguiinst.h"
#include "ui/czqguistore.h"
#include "ui/menu.h"
#include "ui/menulist.h"
#include "ui/menuscreen.h"
#include "ui/textformat.h"
#include "ui/translation.h"

namespace {

// Least slider height, so that the slider stays visible in a log of many pages.
constexpr float kMinSlider = 13.0f;
constexpr int32_t kScrollChannels = 480;  // channels 5-8
constexpr size_t kCountBlock = 1 << 20;

// All state of the viewer. GameLogViewerClose replaces the whole of it with default values and
// puts back only lineLen and pageLines, so a new field is reset at each opening unless it is
// carried over there too.
struct Viewer {
  FILE* file = nullptr;
  int lineLen = LOG_VIEWER_LINE_LEN;
  int pageLines = LOG_VIEWER_PAGE_LINES;
  std::vector<std::string> lines;   // pageLines buffers of the shown page
  std::vector<int64_t> pageStarts;  // file offset of the first line of each page
  int64_t lineCount = 0;
  int lastPage = 0;
  int page = 0;
  float trackTop = 0, trackLength = 0, sliderLength = 0;
  // The waiting page request, 0 for none. There is one slot, so a later request in the same frame
  // replaces an earlier one.
  int request = 0;
  MenuHoldMark upMark, downMark;
};
Viewer gView;

// The slider's top for the page shown: the track's top at page 0, its bottom at the last page.
float SliderY() {
  if (gView.lastPage <= 0) return gView.trackTop;
  const float travel = gView.trackLength - gView.sliderLength;
  return gView.trackTop - travel * static_cast<float>(gView.page) / gView.lastPage;
}

// Reads line `line` (and the following ones) from the file position `at` into the buffers
// first..pageLines-1. A line is cut at lineLen - 1 bytes; the rest of it is skipped.
void FillPage() {
  // The buffers are emptied before any check, so a failed seek or a file that has become shorter
  // shows blank lines and not those of the previous page.
  for (std::string& s : gView.lines) s.clear();
  if (!gView.file || gView.page < 0 || gView.page >= static_cast<int>(gView.pageStarts.size())) {
    return;
  }
  const int64_t first = static_cast<int64_t>(gView.page) * gView.pageLines;
  if (fseeko(gView.file, gView.pageStarts[gView.page], SEEK_SET) != 0) return;
  const size_t keep = static_cast<size_t>(gView.lineLen - 1);
  for (int i = 0; i < gView.pageLines && first + i < gView.lineCount; i++) {
    std::string& s = gView.lines[i];
    int c;
    while ((c = fgetc(gView.file)) != EOF) {
      // Bytes beyond the limit are still read up to the newline, otherwise the rest of a long line
      // would appear as the next line. The newline itself is kept if it fits; ViewerLineText drops
      // it.
      if (s.size() < keep) s.push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    if (c == EOF) break;  // the file is shorter than when it was opened
  }
  // Clears the end-of-file state left by a short read before the file is used for the next page.
  clearerr(gView.file);
}

// The scroll bar of the page: a copy of the namespace's "MenuScrollBar" named after the page,
// its slider sized for the number of pages and placed for the page shown.
void BuildScrollBar(MenuDef* menu) {
  char name[CZQG_NAME_SIZE];
  MenuJoinName(name, menu->name, "ScrollBar");
  const char* ns = menu->nameSpace;
  // Without a copy of the template there is no scroll bar; the rest of the screen is still built.
  if (czqgui_CopyItemDef(ns, "MenuScrollBar", ns, name) != 0) return;
  List* parts = czqgui_GetItemDef(ns, name);
  CzqguiItemPart* slider = nullptr;
  for (ListNode* n = parts ? parts->head : nullptr; n; n = n->next) {
    CzqguiItemPart* p = static_cast<CzqguiItemPart*>(n->data);
    if (strcmp(p->name, "track") == 0) {
      gView.trackTop = p->position.y;
      gView.trackLength = p->height;
    } else if (strcmp(p->name, "slider") == 0) {
      slider = p;
    }
  }
  // The slider takes one page's share of the track: a track of 300 gives 30 for 10 pages, while
  // 100 pages would give 3, which is raised to kMinSlider. With no log open lastPage is 0 and the
  // slider fills the track.
  gView.sliderLength = gView.trackLength / (gView.lastPage + 1);
  if (gView.sliderLength < kMinSlider) gView.sliderLength = kMinSlider;
  // The slider is set after the loop because its height and position need the track's measures,
  // and the track may come later in the list of parts.
  if (slider) {
    slider->height = gView.sliderLength;
    slider->position.y = SliderY();
  }
  CzqguiItem item;
  MenuClearItemRecord(&item);
  StrCopyN(item.name, name, CZQG_NAME_SIZE);
  StrCopyN(item.nameSpace, ns, CZQG_NAME_SIZE);
  czqgui_LayoutAddItem(menu->name, &item);
}

Obj* Screen() {
  MenuStackEntry* top = MenuGetCurrent();
  return top && top->layoutObject ? ObjGetById(top->layoutObject) : nullptr;
}

// The slider object of the open viewer page follows the page.
void PlaceSlider() {
  MenuStackEntry* top = MenuGetCurrent();
  Obj* screen = Screen();
  // A screen was found only if there is a current menu entry, so top needs no null check of its
  // own. The name check keeps a request made while another page is open from touching that page's
  // objects.
  if (!screen || !top->menu || strcmp(top->menu->name, VIEW_GAME_LOG_MENU) != 0) return;
  char name[CZQG_NAME_SIZE];
  MenuJoinName(name, top->menu->name, "ScrollBar");
  Obj* slider = czqgui_FindItemObject(czqgui_FindLayoutObject(screen, name), "slider");
  ObjVel* v = slider ? reinterpret_cast<ObjVel*>(ObjFindChildBySub(slider, OBJSUB_VEL)) : nullptr;
  if (!v) return;
  v->position.y = SliderY();
  // The matrix is rebuilt because the position was written straight into the velocity record.
  ObjVelBuildMatrix(v);
}

void PlayScroll(const char* sound) {
  // Skips the sound while four or more are counted on these channels, so that a jump of 100 pages
  // does not keep starting new ones.
  if (SoundCountByMask(kScrollChannels) < 4) SoundPlay(sound, kScrollChannels, 100.0f, 0, 256, 0);
}

// Requests 1 to 3 go up and 4 to 6 down, by 1, 10 or 100 pages. Request 5 gives index (5 - 1) % 3
// = 1, ten pages down. Each step refills the buffers through the page functions, and the slider is
// moved once at the end.
void CarryOut(int request) {
  if (request < 1 || request > 6) return;
  static const int kPages[] = {1, 10, 100};
  const bool down = request >= 4;
  const int steps = kPages[(request - 1) % 3];
  // Every step of a request is taken: going down, each one after the first that moved the page
  // plays the sound, also those that found the page at its end.
  bool moved = false;
  for (int i = 0; i < steps; i++) {
    if (down ? GameLogViewerPageDown() : GameLogViewerPageUp()) moved = true;
    if (down && moved) PlayScroll("MenuScrollDown");
  }
  if (!moved) return;
  // Going up plays one sound for the whole request, however many pages it moved.
  if (!down) PlayScroll("MenuScrollUp");
  PlaceSlider();
}

// Page-up and page-down buttons (and light-gun triggers): press, hold and repeat as the editors.
void HoldRequest(int input, MenuHoldMark* mark, int base) {
  const InputButton* b = InputGetButton(input);
  if (!b) return;
  // A new press restarts the mark at the button's current held time, so the hold is measured from
  // this press. Otherwise the button must still be held and AdjHoldRepeats must agree, or no
  // request is made.
  if (b->pressed) {
    *mark = MenuHoldMark{b->heldMs, 0};
  } else if (!b->heldMs || !AdjHoldRepeats(MenuHoldTime(b, mark), mark->lastMs)) {
    return;
  }
  mark->lastMs = MenuHoldTime(b, mark);
  // The hold kind picks the step within the direction given by base: kind 2 with base 4 makes
  // request 5, ten pages down. The request is only stored here; GameLogViewerUpdate carries it
  // out.
  gView.request = base + AdjHoldKind(mark->lastMs) - 1;
}

// ---- Menu types -------------------------------------------------------------------------------

int SysInfoBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics) {
  const char* const layouts[] = {"DiagSysInfoItems", ""};
  return MenuCreateScreen(menu, entry, metrics, layouts);
}

// Points the board version line at the VIO2 firmware texts when that device is present. It works
// on the objects of the open screen, so it is installed as the type's shown handler and not done
// in the build.
int SysInfoEnter(MenuDef*) {
  if (!io_device_mask_test(IO_DEV_VIO2)) return 0;
  Obj* screen = Screen();
  if (!screen) return 0;
  czqgui_SetItemText(screen, "SysInfoVIOVer_INST", "name", "SysInfoVio2Firmware_NAME");
  czqgui_SetItemText(screen, "SysInfoVIOVer_INST", "value", "SysInfoVio2Firmware_VALUE");
  return 0;
}

int GameLogViewerBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics) {
  if (!menu || !entry) return -1;
  if (!metrics) metrics = MenuGetMetrics();
  // A layout left from an earlier visit is removed first, so the page is laid out anew for the log
  // as it is now.
  if (czqgui_LayoutExists(menu->name)) czqgui_DeleteLayout(menu->name);
  MenuBuildFrame(menu);
  float x = static_cast<float>(metrics[MENU_M_LIST_X]);
  float y = static_cast<float>(metrics[MENU_M_LIST_TOP]);
  // Opening comes before BuildScrollBar, which needs lastPage and whose track measures would be
  // wiped by the reset inside the opening. A log that cannot be opened still gives a complete page
  // with the error layout, and the build still returns 0.
  if (GameLogViewerOpen() == 0) {
    MenuAddLayout(menu, "SysInfoViewGameLogHeader", &x, &y);
    MenuAddLayout(menu, "SysInfoViewGameLogBody", &x, &y);
  } else {
    MenuAddLayout(menu, "SysInfoViewGameLogError", &x, &y);
  }
  BuildScrollBar(menu);
  MenuBuildButtonBar(menu);
  MenuBuildHelpBox(menu);
  MenuInstantiateScreen(menu, entry);
  return 0;
}

int ViewerLeave(MenuDef*) { return GameLogViewerClose(); }

// Aiming at the scroll bar counts as a one-page request and overrides what a button left. The slot
// is emptied before the request is carried out, so each request runs once.
int GameLogViewerUpdate(MenuDef*) {
  const int aim = MenuScrollBarAim();
  if (aim == 1) gView.request = 1;
  if (aim == 2) gView.request = 4;
  const int request = gView.request;
  gView.request = 0;
  CarryOut(request);
  return 0;
}

// The navigation button and the light-gun trigger share one hold mark. The trigger is looked at
// last, so its request wins if both make one in the same frame.
int ViewerUpButton(Obj* button) {
  const int owner = MenuCheckNavButton(button);
  if (owner < 0) return owner;
  DiagButtonActivated(button, INPUT_NAV_UP);
  HoldRequest(INPUT_NAV_UP, &gView.upMark, 1);
  HoldRequest(INPUT_MENU_TRIGGER0, &gView.upMark, 1);
  return 0;
}

int ViewerDownButton(Obj* button) {
  const int owner = MenuCheckNavButton(button);
  if (owner < 0) return owner;
  DiagButtonActivated(button, INPUT_NAV_DOWN);
  HoldRequest(INPUT_NAV_DOWN, &gView.downMark, 4);
  HoldRequest(INPUT_MENU_TRIGGER1, &gView.downMark, 4);
  return 0;
}

// ---- Text callbacks -------------------------------------------------------------------------------

int SysInfoValueText(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  if (!record || !out || size < 1) return 0;
  char key[TEXT_KEY];
  StrCopyN(key, record->key, sizeof key);
  char* suffix = strstr(key, "_VALUE");
  if (!suffix) return 0;
  *suffix = '\0';
  const char* value = SystemInfoGet(key);
  return localizationFormatChecked(out, size, format ? format : L"%s", "s", value ? value : "");
}

int ViewerHeaderText(const wchar_t* format, wchar_t* out, int size, TextParams*) {
  if (!out || size < 1) return 0;
  // Pages count from 0 inside and from 1 on the screen, so an empty log reads page 1 of 1.
  return localizationFormatChecked(out, size, format ? format : L"", "ii", gView.page + 1,
                                   gView.lastPage + 1);
}

// The last two characters of the key are the line's index on the page, from 0: a key ending in
// "07" shows buffer 7. Two digits reach at most buffer 99, whatever pageLines is.
int ViewerLineText(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  if (!record || !out || size < 1) return 0;
  const size_t n = strlen(record->key);
  if (n < 2) return 0;
  const char a = record->key[n - 2], b = record->key[n - 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
  const int index = (a - '0') * 10 + (b - '0');
  if (index >= gView.pageLines || index >= static_cast<int>(gView.lines.size())) return 0;
  // Bytes shown one for one: a log line may hold any byte, none is read as an encoding.
  const std::string& line = gView.lines[index];
  std::wstring text;
  for (char c : line) {
    if (c == '\n' || c == '\r' || c == '\0') continue;
    // The cast to unsigned char comes first because a plain char may be signed, and bytes from
    // 0x80 up would otherwise become negative before widening.
    text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  }
  return localizationFormatChecked(out, size, format ? format : L"%ls", "S", text.c_str());
}

// Splits the uptime, held in seconds, into days, hours, minutes and seconds: 90061 becomes 1, 1, 1
// and 1.
int RunTimeText(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  if (!record || !out || size < 1 || !strstr(record->key, "time")) return 0;
  const SystemAudit* audit = static_cast<const SystemAudit*>(Aud_GetRecord("system"));
  if (!audit) return 0;
  const uint32_t s = audit->uptime;
  return localizationFormatChecked(out, size, format ? format : L"", "iiii",
                                   static_cast<int>(s / 86400), static_cast<int>(s % 86400 / 3600),
                                   static_cast<int>(s % 3600 / 60), static_cast<int>(s % 60));
}

}  // namespace

// ---- Viewer -----------------------------------------------------------------------------------

int GameLogViewerConfig(int lineLen, int pageLines) {
  gView.lineLen = lineLen < 2 ? LOG_VIEWER_LINE_LEN : lineLen;
  gView.pageLines = pageLines < 1 ? LOG_VIEWER_PAGE_LINES : pageLines;
  return 0;
}

// Scans the whole log once to build the page table, then shows the last page. The line buffers are
// created before the file is looked for, so after a failure GameLogViewerLine still returns empty
// lines.
int GameLogViewerOpen() {
  GameLogViewerClose();
  gView.lines.assign(gView.pageLines, std::string());
  for (std::string& s : gView.lines) s.reserve(gView.lineLen);
  char path[FILEACCESS_PATH_MAX];
  if (FileAccess_GetFolder("GAMELOG_FILE", path, sizeof path) != 0) return -3;
  // Binary mode keeps the counted bytes equal to the file offsets that fseeko uses later.
  FILE* f = fopen(path, "rb");
  if (!f) return -3;
  // Count the lines and note where every page begins.
  std::vector<char> block(kCountBlock);
  int64_t offset = 0, count = 0;
  // Page 0 is entered in advance, so even an empty log has one page.
  gView.pageStarts.assign(1, 0);
  size_t got;
  while ((got = fread(block.data(), 1, block.size(), f)) > 0) {
    const char* p = block.data();
    const char* end = p + got;
    // Only newlines are counted, so text after the last newline does not add to lineCount. A line
    // that spans two blocks needs no special care, because offset carries the position of the
    // block's first byte.
    while (const char* nl = static_cast<const char*>(memchr(p, '\n', end - p))) {
      count++;
      if (count % gView.pageLines == 0) {
        gView.pageStarts.push_back(offset + (nl - block.data()) + 1);
      }
      p = nl + 1;
    }
    offset += static_cast<int64_t>(got);
  }
  gView.file = f;
  gView.lineCount = count;
  gView.lastPage =
      count == 0
          ? 0
          : static_cast<int>(count / gView.pageLines - (count % gView.pageLines == 0 ? 1 : 0));
  gView.pageStarts.resize(gView.lastPage + 1);
  gView.page = gView.lastPage;
  FillPage();
  return 0;
}

// May be called with nothing open. The request, hold marks and scroll bar measures go with the
// page table.
int GameLogViewerClose() {
  if (gView.file) fclose(gView.file);
  const int lineLen = gView.lineLen, pageLines = gView.pageLines;
  gView = Viewer();
  gView.lineLen = lineLen;
  gView.pageLines = pageLines;
  return 0;
}

int GameLogViewerPageUp() {
  if (!gView.file || gView.page <= 0) return 0;
  gView.page--;
  FillPage();
  return 1;
}

int GameLogViewerPageDown() {
  if (!gView.file || gView.page >= gView.lastPage) return 0;
  gView.page++;
  FillPage();
  return 1;
}

// Seeks to the line's page and skips the lines before it there: index 35 at 16 lines a page starts
// at page 2 and skips 3 newlines. A line longer than size - 1 bytes is cut, and the earlier memset
// supplies the terminator. FillPage seeks for itself, so moving the file position does not disturb
// the viewer.
int GameLogViewerReadLine(int index, char* buffer, int size) {
  if (!buffer || size < 1) return 0;
  memset(buffer, 0, static_cast<size_t>(size));
  if (!gView.file || index < 0 || index >= gView.lineCount) return 0;
  const int page = index / gView.pageLines;
  if (page >= static_cast<int>(gView.pageStarts.size())) return 0;
  if (fseeko(gView.file, gView.pageStarts[page], SEEK_SET) != 0) return 0;
  int skip = index % gView.pageLines;
  // Starts as 0 so that the reading loop also runs when nothing is skipped; if the skipping meets
  // the end of the file, c is EOF and the buffer stays empty.
  int c = 0;
  while (skip > 0 && (c = fgetc(gView.file)) != EOF) {
    if (c == '\n') skip--;
  }
  int n = 0;
  while (c != EOF && (c = fgetc(gView.file)) != EOF) {
    if (n < size - 1) buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  clearerr(gView.file);
  return 0;
}

GameLogViewerView GameLogViewerGetView() {
  return {gView.file != nullptr, gView.lineLen, gView.pageLines, gView.lineCount,
          gView.lastPage,        gView.page,    gView.trackTop,  gView.trackLength,
          gView.sliderLength,    SliderY()};
}

const char* GameLogViewerLine(int i) {
  return i >= 0 && i < static_cast<int>(gView.lines.size()) ? gView.lines[i].c_str() : nullptr;
}

// Replaces any waiting request and runs the update at once, so an aimed scroll bar takes
// precedence here as well.
void GameLogViewerRequest(int request) {
  gView.request = request;
  GameLogViewerUpdate(nullptr);
}

// ---- Start-up -----------------------------------------------------------------------------------

int SystemInfoDiagInit() {
  MenuType info{};
  StrCopyN(info.name, "MenuType_DiagSystemInformation", sizeof info.name);
  info.build = SysInfoBuild;
  info.shown = SysInfoEnter;
  info.buttons[3] = MenuNavBack;
  MenuType viewer{};
  StrCopyN(viewer.name, "MenuType_DiagViewGameLog", sizeof viewer.name);
  viewer.build = GameLogViewerBuild;
  // Leaving the page closes the log file and frees the page table.
  viewer.hidden = ViewerLeave;
  viewer.update = GameLogViewerUpdate;
  viewer.buttons[0] = ViewerUpButton;
  viewer.buttons[1] = ViewerDownButton;
  viewer.buttons[3] = MenuNavBack;
  if (MenuInstallMenuType(&info) != 0 || MenuInstallMenuType(&viewer) != 0) return -1;
  if (DiagInstallListPage(INFORMATION_MENU, "DiagIconInfo", 16, DIAG_MENU_MAIN) != 0) return -2;
  MenuDef sys = DiagMenuDef("DiagMenuSysInfo", "MenuType_DiagSystemInformation", "DiagIconInfo", 1);
  DiagMenuListButtons(&sys, "DiagMenuBttnBack");
  if (MenuInstallMenu(&sys, INFORMATION_MENU) != 0) return -2;
  MenuDef log = DiagMenuDef(VIEW_GAME_LOG_MENU, "MenuType_DiagViewGameLog", "DiagIconInfo", 5);
  DiagMenuListButtons(&log, "DiagMenuBttnBack");
  DiagMenuButton(&log, 0, "pup_dbtn", nullptr);
  DiagMenuButton(&log, 1, "pdwn_dbtn", nullptr);
  if (MenuInstallMenu(&log, INFORMATION_MENU) != 0) return -2;
  localizationInstallCallback("textCallback_DiagSysInfoItem_VALUE", SysInfoValueText);
  localizationInstallCallback("textCallback_DiagViewGameLogHeader", ViewerHeaderText);
  localizationInstallCallback("textCallback_DiagViewGameLogLine", ViewerLineText);
  localizationInstallCallback("textCallback_DiagSystemGameTime", RunTimeText);
  return 0;
}
