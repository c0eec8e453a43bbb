// The integrity test of the data files against the file-test manifest: at start-up on the boot
// screen (a full test on the first start after installation, afterwards a quicker one that skips
// the large scene and movie files), and as the operator page "DiagMenuFileTest", where the
// process "filetest_proc" checks one file per frame. Failures go to the general log and to the
// secure audit "stat_f".
// Depends on: core (file layer, file test, processes, game log), io (inputs), objects (the
// page's objects), render (boot screen), stores/audit, ui (menus, GUI items, texts), operator/diag,
// operator/systests.
#pragma once
#include <stddef.h>
#include <stdint.h>

#define FILETEST_PROC "filetest_proc"
#define FILETEST_MENU "DiagMenuFileTest"

enum {
  FILETEST_FAIL_CODE = 8,
  FILETEST_STARTUP_MAX_FAILURES = 50,
  FILETEST_CURRENT_SIZE = 256,
};

// The record of the secure audit "stat_f".
struct FileTestFailAudit {
  int32_t code;  // 8: file-test failure
  int32_t time;
  char text[128];
};
static_assert(offsetof(FileTestFailAudit, text) == 8, "FileTestFailAudit layout");
static_assert(sizeof(FileTestFailAudit) == 136, "FileTestFailAudit layout");

// Where the start-up test shows its progress (the boot screen, VidShowInitStep), how it waits
// for the operator after failures (until test or a start button is pressed) and whether a
// termination request has come (stopRequested: the test and the wait end at once, so that the
// program can stop in order). Null members restore these defaults (null stopRequested: no request
// is seen); tests install their own.
struct FileTestServices {
  void (*showStep)(const char* text);
  void (*waitForOperator)();
  int (*stopRequested)();
};
FileTestServices* FileTestGetServices();

// The start-up test: the number of failures (0 when every file passed or nothing was tested);
// the last failure line goes into text.
int FileTestStartup(char* text, int size);
// A fault of the install found at start-up (a folder that cannot be written, a pack that does not
// load), shown on the boot screen as the start-up test shows its failures: the text, then
// "Press START or TEST to continue.", until the operator presses one of them or a termination
// request comes.
void FileTestShowFault(const char* text);
// Start-up step: registers "filetest_proc", installs the page and its text callbacks. 0, -1
// (menu type), -2 (menu).
int FileTestInit();
// The run function of "filetest_proc": every manifest entry, one per frame.
void FileTestRun(void* params);

// The diagnostic test's counts (tests).
struct FileTestCounts {
  int total, tested, failed, passed;
  const char* current;
};
FileTestCounts FileTestGetCounts();
// The nth (0-based) failed name, or null.
const char* FileTestFailedName(int n);
