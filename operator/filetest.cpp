/*
 * Checks the data files named in the manifest, along two separate paths. FileTestStartup blocks
 * while it runs through the sorted list, pumps the inputs itself, draws its progress through
 * gServices and keeps its counts in locals. On the operator page, PageBuild starts a cooperative
 * process whose run function, FileTestRun, checks one file per frame and writes its results to
 * gTest. The page's update handler and the two text callbacks only read gTest, so the page follows
 * the test without any further signalling. FileTestInit has to run before the page can be opened.
 */
#include "operator/filetest.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/fileaccess.h"
#include "core/filetest.h"
#include "core/fileutil.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/proc.h"
#include "core/strcopy.h"
#include "core/thread.h"
#include "io/input.h"
#include "io/inputids.h"
#include "io/inputloop.h"
#include "objects/obj.h"
#include "operator/diag.h"
#include "operator/pagetext.h"
#include "operator/systests.h"
#include "render/video.h"
#include "stores/audit.h"
#include "ui/czqguiinst.h"
#include "ui/menu.h"
#include "ui/menulist.h"
#include "ui/menuscreen.h"
#include "ui/textformat.h"
#include "ui/translation.h"

namespace {

// State of the page's test, written by the process and read by the page. Between two files tested
// equals passed plus failed, and the test is finished when tested reaches a total above zero.
struct DiagTest {
  int total = 0, tested = 0, failed = 0, passed = 0;
  std::string current;
  std::vector<std::string> failures;
};
DiagTest gTest;
void WaitForOperator();
FileTestServices gServices = {VidShowInitStep, WaitForOperator, nullptr};

void ShowStep(const char* text) {
  (gServices.showStep ? gServices.showStep : VidShowInitStep)(text);
}

// The manifest's file names, in the table's order.
std::vector<std::string> ManifestNames() {
  // A manifest that is not loaded gives an empty list, which both tests then see as a total of 0.
  std::vector<std::string> names;
  HashTable* table = FileAccess_GetManifestTable();
  if (!table || !table->buckets) return names;
  HashTableForEach(
      table,
      [](HashEntry* e, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(e->name);
        return 0;
      },
      &names);
  return names;
}

// Creates the folders above path.
void MakeParents(const char* path) {
  // The scan starts at index 1 so that a leading slash is not taken for a folder. For "/a/b/c.txt"
  // it creates "/a" and then "/a/b"; the last part is left to the caller. An existing folder
  // counts as success, any other error ends the work.
  std::string p(path);
  for (size_t i = 1; i < p.size(); i++) {
    if (p[i] != '/') continue;
    const std::string folder = p.substr(0, i);
    if (mkdir(folder.c_str(), 0775) != 0 && errno != EEXIST) return;
  }
}

void AppendToLog(const char* line) {
  char path[FILEACCESS_PATH_MAX];
  if (FileAccess_GetFolder("GAMELOG_FILE", path, sizeof path) != 0) return;
  MakeParents(path);
  FileWriteString(path, line, 1);
}

bool StopRequested() { return gServices.stopRequested && gServices.stopRequested() != 0; }

bool StartPressed() {
  static const int kStarts[] = {INPUT_START0, INPUT_START1, INPUT_START2, INPUT_START3};
  for (int input : kStarts) {
    if (InputButtonPressed(input)) return true;
  }
  return false;
}

void WaitForOperator() {
  // This loop blocks the caller, so it has to poll the inputs itself; without InputLoop no press
  // would ever be seen. The sleep keeps the wait from using a whole processor core.
  for (;;) {
    InputLoop();
    if (StartPressed() || InputButtonPressed(INPUT_TEST) || StopRequested()) break;
    SleepMs(10);
  }
}

// The patterns match anywhere in the name, not only at its end.
bool QuickSkips(const std::string& name) {
  return name.find(".t5") != std::string::npos || name.find(".t6") != std::string::npos ||
         name.find(".glcgz") != std::string::npos;
}

// ---- Page ---------------------------------------------------------------------------------------

Obj* Screen() {
  MenuStackEntry* top = MenuGetCurrent();
  return top && top->layoutObject ? ObjGetById(top->layoutObject) : nullptr;
}

int PageBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics) {
  const char* const layouts[] = {"DiagFileTestItems", ""};
  const int rc = MenuCreateScreen(menu, entry, metrics, layouts);
  // The process is started only once the screen exists. When it cannot be started the page still
  // opens, and only the log tells.
  if (rc == 0) {
    const uint32_t id = ProcStart(FILETEST_PROC, nullptr);
    if (!id) GameLog("FileTest: \"%s\" could not be started\n", FILETEST_PROC);
  }
  return rc;
}

// Leaving the page ends the test even halfway through. The next visit starts from the first file,
// because FileTestRun resets the counts.
int PageLeave(MenuDef*) {
  ProcKillByName(FILETEST_PROC);
  return 0;
}

int FileTestPageUpdate(MenuDef*) {
  Obj* screen = Screen();
  if (!screen) return 0;
  // Red as soon as one file has failed, green until then. The final line gets its colour only at
  // the end, and the check for a total above 0 keeps an empty manifest from looking finished.
  const float r = gTest.failed ? 1.0f : 0.0f, g = gTest.failed ? 0.0f : 1.0f;
  czqgui_SetItemColor(screen, "DiagFileTestCounts_INST", "failures", r, g, 0);
  if (gTest.total > 0 && gTest.tested == gTest.total) {
    czqgui_SetItemColor(screen, "DiagFileTestFinalStatus_INST", "text", r, g, 0);
  }
  return 0;
}

// Numbers with thousands separators.
void Thousands(int v, wchar_t* out, int size) {
  // 1234567 gives 1, 234 and 567, shown as "1,234,567". The zero padding keeps 1005 from becoming
  // "1,5".
  if (v >= 1000000) {
    swprintf(out, size, L"%d,%03d,%03d", v / 1000000, v / 1000 % 1000, v % 1000);
  } else if (v >= 1000) {
    swprintf(out, size, L"%d,%03d", v / 1000, v % 1000);
  } else {
    swprintf(out, size, L"%d", v);
  }
}

void FinalText(wchar_t* out, int size) {
  PageText(gTest.failed == 0 ? "DiagMenuFileTest_FinishSuccess" : "DiagMenuFileTest_FinishFailure",
           out, size);
}

// One callback serves all the page's texts; the part found in the record's key picks the value.
// Keys without a known part leave the output as it is.
int FileTestText(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  if (!record || !out || size < 1) return 0;
  const char* key = record->key;
  const wchar_t* fmt = format && format[0] ? format : L"%ls";
  wchar_t value[FILETEST_CURRENT_SIZE];
  value[0] = L'\0';
  const struct {
    const char* part;
    int count;
  } kCounts[] = {{"_Total", gTest.total},
                 {"_Checked", gTest.tested},
                 {"_Failures", gTest.failed},
                 {"_Passed", gTest.passed}};
  for (const auto& c : kCounts) {
    if (strstr(key, c.part)) {
      Thousands(c.count, value, FILETEST_CURRENT_SIZE);
      return localizationFormatChecked(out, size, fmt, "S", value);
    }
  }
  if (strstr(key, "_FinalStatus")) {
    FinalText(out, size);
    return 0;
  }
  const char* name = nullptr;
  if (strstr(key, "_Current")) {
    name = gTest.current.c_str();
  } else if (const char* f = strstr(key, "_Failed")) {
    // The character after "_Failed" is a 1-based digit: "_Failed3" gives n = 2, the third name. A
    // key ending right after "_Failed" gives a negative n and is refused before f[8] is read, and
    // "_Failed10" is refused because a further digit follows.
    const int n = f[7] - '1';
    if (n < 0 || n > 4 || (f[8] != '\0' && f[8] != '_')) return 0;
    if (n >= static_cast<int>(gTest.failures.size())) return 0;
    name = gTest.failures[n].c_str();
  } else {
    return 0;
  }
  return localizationFormatChecked(out, size, fmt, "s", name);
}

int FinalStatusText(const wchar_t*, wchar_t* out, int size, TextParams*) {
  // Until the last file is checked the output is left untouched, so no verdict appears early.
  if (!out || size < 1 || gTest.total <= 0 || gTest.tested != gTest.total) return 0;
  FinalText(out, size);
  return 0;
}

int FileTestProcInit(void*) {
  gTest.failures.clear();
  return 0;
}
void FileTestProcExit(void*) { gTest.current.clear(); }

}  // namespace

// ---- Start-up test ------------------------------------------------------------------------------

int FileTestStartup(char* text, int size) {
  if (text && size > 0) text[0] = '\0';
  InputAddDefaultMappings();
  char marker[FILEACCESS_PATH_MAX];
  const bool haveMarker = FileAccess_GetFolder("FILETEST_AUD", marker, sizeof marker) == 0;
  // At most seven characters are read, which leaves room for the terminator. A missing, unreadable
  // or empty marker leaves mark empty and so asks for the full test.
  char mark[8] = "";
  if (haveMarker) {
    FILE* f = fopen(marker, "rb");
    if (f) {
      const size_t n = fread(mark, 1, sizeof mark - 1, f);
      mark[n] = '\0';
      fclose(f);
    }
  }
  const bool full = mark[0] == '\0';
  std::vector<std::string> names = ManifestNames();
  // Sorting makes the order of the checks and of the logged failures independent of the hash
  // table.
  std::sort(names.begin(), names.end());
  const int total = static_cast<int>(names.size());
  if (total == 0) {
    // Nothing to test (no manifest): no pass, and no marker, so the next start tests again.
    GameLog("FileTest: the manifest lists no files; nothing was tested\n");
    return 0;
  }
  int tested = 0, passed = 0, failed = 0;
  bool aborted = false;
  for (int i = 0; i < total; i++) {
    const std::string& name = names[i];
    // A skipped file counts as passed but not as tested, so in a quick run Passed can be higher
    // than Tested.
    if (!full && QuickSkips(name)) {
      passed++;
    } else {
      tested++;
      if (FileAccess_FileTest(name.c_str(), nullptr) != FILETEST_PASSED) {
        char line[FILEACCESS_PATH_MAX + 32];
        snprintf(line, sizeof line, "FileTest Failure: '%s'\n", name.c_str());
        AppendToLog(line);
        if (text && size > 0) StrCopyN(text, line, size);
        // The limit itself is still allowed: the 51st failure ends the test, not the 50th.
        if (++failed > FILETEST_STARTUP_MAX_FAILURES) {
          AppendToLog("FileTest Too Many Errors, Aborting!\n");
          aborted = true;
          break;
        }
      } else {
        passed++;
      }
    }
    // The screen is redrawn for every 11th file and for each of the last nine. With 100 files that
    // means i = 10, 21 and so on up to 87, then 91 to 99.
    if ((i + 1) % 11 == 0 || i >= total - 9) {
      char screen[FILEACCESS_PATH_MAX + 160];
      snprintf(screen, sizeof screen,
               "FileSystem Integrity Test.\n  Total:  %5d\n  Tested: %5d\n  Passed: %5d\n"
               "  Failed: %5d\n  Testing: %s\n\n%s\n",
               total, tested, passed, failed, name.c_str(), "Press START to skip File Test.");
      ShowStep(screen);
    }
    // Skipping leaves without the fault screen and without writing the marker, so an interrupted
    // full test is repeated in full at the next start.
    if (StartPressed() || StopRequested()) return failed;
    InputLoop();
  }
  if (failed == 0 && !aborted) {
    // Only a complete full test without failures writes the marker that allows quick runs from
    // then on.
    if (full && haveMarker) {
      MakeParents(marker);
      FileWriteString(marker, "1", 0);
    }
    return 0;
  }
  FileTestShowFault(
      "FileSystem Integrity Test Failed!\nPlease Restore Game Using Factory Restore DVDs.\n"
      "Game may be unstable in current state.");
  return failed;
}

void FileTestShowFault(const char* text) {
  // The board's test and start buttons reach the game once (the start-up test adds them first).
  const InputContext* c = InputGetContext();
  bool mapped = false;
  // A mapping onto INPUT_TEST is taken as the sign that the default mappings are already there.
  for (int i = 0; i < c->mappingCount && !mapped; i++) mapped = c->mappings[i].target == INPUT_TEST;
  if (!mapped) InputAddDefaultMappings();
  std::string screen = text ? text : "";
  screen += "\nPress START or TEST to continue.";
  ShowStep(screen.c_str());
  (gServices.waitForOperator ? gServices.waitForOperator : WaitForOperator)();
}

// ---- Diagnostic test ---------------------------------------------------------------------------

void FileTestRun(void*) {
  // The names are copied before the loop, so the list stays the same while the process sleeps
  // between files. The failure list is emptied by FileTestProcInit, not here.
  const std::vector<std::string> names = ManifestNames();
  gTest.tested = gTest.failed = gTest.passed = 0;
  gTest.total = static_cast<int>(names.size());
  for (const std::string& name : names) {
    const int rc = FileAccess_FileTest(name.c_str(), nullptr);
    gTest.tested++;
    if (rc != FILETEST_PASSED) {
      gTest.failed++;
      // The audit holds one record, so each failure replaces the one before it. Without the record
      // the failure is still counted, logged and listed.
      if (FileTestFailAudit* r = static_cast<FileTestFailAudit*>(Aud_GetRecord("stat_f"))) {
        r->code = FILETEST_FAIL_CODE;
        r->time = static_cast<int32_t>(TimeNowSec());
        snprintf(r->text, sizeof r->text, "File error: %s", name.c_str());
        Aud_SaveSecure("stat_f");
      }
      GameLog("FileTest Failure: '%s'\n", name.c_str());
      gTest.failures.push_back(name);
    } else {
      gTest.passed++;
    }
    // Set after the check, so the page names the file just finished. The cut to 255 characters
    // leaves room for a terminator in a buffer of FILETEST_CURRENT_SIZE.
    gTest.current = name.substr(0, FILETEST_CURRENT_SIZE - 1);
    // Yields to the other processes until the next frame; without it the menu would stand still
    // for the whole test.
    ProcSleepFrames(1);
  }
  gTest.current.clear();
}

int FileTestInit() {
  ProcDef def{};
  StrCopyN(def.name, FILETEST_PROC, sizeof def.name);
  def.init = FileTestProcInit;
  def.run = FileTestRun;
  def.exit = FileTestProcExit;
  StrCopyN(def.paramType, "int", sizeof def.paramType);
  def.priority = 1;
  def.flags = 8;
  ProcAddDefs(&def, 1);
  MenuType t{};
  StrCopyN(t.name, "MenuType_DiagFileTest", sizeof t.name);
  t.build = PageBuild;
  t.hidden = PageLeave;
  t.update = FileTestPageUpdate;
  t.buttons[3] = MenuNavBack;
  // The menu type goes in before the page that refers to it by name.
  if (MenuInstallMenuType(&t) != 0) return -1;
  MenuDef d = DiagMenuDef(FILETEST_MENU, "MenuType_DiagFileTest", "DiagIconTest", 4);
  DiagMenuListButtons(&d, "DiagMenuBttnBack");
  if (MenuInstallMenu(&d, TESTS_MENU) != 0) return -2;
  localizationInstallCallback("FileTest_TextCallback", FileTestText);
  localizationInstallCallback("FileTest_FinalStatus_TextCallback", FinalStatusText);
  return 0;
}

FileTestServices* FileTestGetServices() { return &gServices; }

FileTestCounts FileTestGetCounts() {
  // The current pointer refers to gTest's own string and holds only until the test moves to
  // another file or ends.
  return {gTest.total, gTest.tested, gTest.failed, gTest.passed, gTest.current.c_str()};
}

// The name belongs to the failure list, so the pointer must not be kept while the test can still
// add to the list or restart.
const char* FileTestFailedName(int n) {
  return n >= 0 && n < static_cast<int>(gTest.failures.size()) ? gTest.failures[n].c_str()
                                                               : nullptr;
}
