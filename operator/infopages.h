// The information page "DiagMenuInformation" of diagnostic mode: the system information screen
// (the system-information texts and the cabinet's run time) and the game-log viewer, which shows
// the general log a page of lines at a time, oldest line at the top, opening at the newest page.
// The viewer keeps only the start offset of each page (the log may hold hundreds of thousands of
// lines) and reads a page's lines when it is shown; a log cut or replaced while open shows empty
// lines, never bytes past its end.
// Depends on: core (game log, file layer), io (buttons, device mask), objects (the page's
// objects), ui (menus, GUI items, texts), media (sound),
// stores/audit, operator/diag, operator/sysinfo. Main thread only.
#pragma once
#include <stdint.h>

#define INFORMATION_MENU "DiagMenuInformation"
#define VIEW_GAME_LOG_MENU "DiagMenuViewGameLog"

enum {
  LOG_VIEWER_LINE_LEN = 128,
  LOG_VIEWER_PAGE_LINES = 16,
};

// Start-up step: the two menu types, "DiagMenuInformation" under the root, its two pages and the
// four text callbacks. 0, -1 (menu type), -2 (menu).
int SystemInfoDiagInit();

// Line buffer size and lines per page; a value below 1 (a line length below 2) selects the
// default. 0.
int GameLogViewerConfig(int lineLen, int pageLines);
// Opens the log and shows its last page: 0; -1/-2 no memory; -3 no log path or file.
int GameLogViewerOpen();
int GameLogViewerClose();
// One page towards the start or the end: 1 when the page changed.
int GameLogViewerPageUp();
int GameLogViewerPageDown();
// Reads line index of the open log into buffer (cleared; empty beyond the end). 0.
int GameLogViewerReadLine(int index, char* buffer, int size);

// What the viewer shows (tests).
struct GameLogViewerView {
  int open;
  int lineLen, pageLines;
  int64_t lineCount;
  int lastPage, page;
  float trackTop, trackLength, sliderLength, sliderY;
};
GameLogViewerView GameLogViewerGetView();
// Line buffer i of the shown page, or null.
const char* GameLogViewerLine(int i);
// Queues a request (1, 2, 3 up by 1, 10, 100 pages; 4, 5, 6 down) and carries it out as the
// per-frame handler does.
void GameLogViewerRequest(int request);
