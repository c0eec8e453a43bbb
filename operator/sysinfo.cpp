/*
 * Fills a table of texts keyed by name and hands them out again. SystemInfoCreate has to come
 * first: it makes the table and seeds the standard keys with the placeholder that SystemInfoInit
 * looks for. Init walks the same key list and runs the updater of each row still holding it. The
 * updaters read a file, ask a library or use a fixed text, and write the result back through
 * SystemInfoSet. Changed paths take effect at the next Init.
 */
#include "operator/sysinfo.h"

#include <stdio.h>
#include <string.h>
#include <sys/utsname.h>

#include <string>

#include "core/hashtable.h"
#include "io/cardreader.h"
#include "io/iolib.h"
#include "io/jamma.h"
#include "io/vio.h"
#include "lightgun/tracking.h"

namespace {

struct SysInfoEntry {
  const char* key;
  void (*updater)();
};

HashTable gValues;
std::string gDmi = "/sys/class/dmi/id";
std::string gProc = "/proc";
std::string gVideoRes = "/tmp/vga_res.txt";

// Newlines become blanks; the text is cut at limit characters.
std::string Clean(const char* text, size_t limit) {
  // A null text counts as empty. The cut comes first and each line break becomes exactly one
  // blank, so the result is never longer than limit.
  std::string s(text ? text : "");
  if (s.size() > limit) s.resize(limit);
  for (char& c : s) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return s;
}

void Store(const char* key, const std::string& text) { SystemInfoSet(key, text.c_str()); }

// The first line of a file, or false.
bool FirstLine(const std::string& path, std::string* out) {
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return false;
  char line[512];
  const bool ok = fgets(line, sizeof line, f) != nullptr;
  fclose(f);
  if (!ok) return false;
  // With no newline in the buffer, as for a line of 511 characters or more, strcspn gives the full
  // length and the write lands on the terminator already there.
  line[strcspn(line, "\n")] = '\0';
  *out = line;
  return true;
}

// The rest of the first line of path that starts with prefix, leading blanks skipped when asked.
bool LineAfter(const std::string& path, const char* prefix, bool skipBlanks, std::string* out) {
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return false;
  char line[1024];
  bool found = false;
  const size_t n = strlen(prefix);
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, prefix, n) != 0) continue;
    // The newline stays in the result and Clean turns it into a blank: "MemTotal:   2048 kB" ends
    // up as "2048 kB" with one blank behind it.
    const char* rest = line + n;
    if (skipBlanks) rest += strspn(rest, " \t");
    *out = rest;
    found = true;
    break;
  }
  fclose(f);
  return found;
}

void UpdateBios() {
  static const struct {
    const char* file;
    const char* label;
  } kFields[] = {{"bios_vendor", "Vendor"}, {"bios_version", "Version"}, {"bios_date", "Date"}};
  std::string text;
  for (size_t i = 0; i < 3; i++) {
    std::string value;
    // Each field fails on its own, so the three labels are present even without the firmware
    // folder. An empty file also gives N/A, since fgets then returns null.
    const bool ok = FirstLine(gDmi + "/" + kFields[i].file, &value);
    text += kFields[i].label;
    text += ": ";
    text += ok ? Clean(value.c_str(), SYSINFO_FILE_FIELD) : "N/A";
    if (i < 2) text += " ";
  }
  Store("SysInfoBIOS", text);
}

void UpdateKernel() {
  struct utsname u;
  if (uname(&u) != 0) {
    Store("SysInfoKernel", SYSINFO_UNAVAILABLE);
    return;
  }
  Store("SysInfoKernel", Clean(u.release, SYSINFO_KERNEL));
}

// An unreadable file and a missing prefix both store the placeholder again, which makes the next
// SystemInfoInit try once more.
void UpdateFromLine(const char* key, const std::string& path, const char* prefix, bool skipBlanks,
                    size_t limit) {
  std::string rest;
  if (LineAfter(path, prefix, skipBlanks, &rest)) {
    Store(key, Clean(rest.c_str(), limit));
  } else {
    Store(key, SYSINFO_UNAVAILABLE);
  }
}

void UpdateProcessor() {
  // The prefix holds the tab, colon and blank of the cpuinfo line, so nothing is left to skip. The
  // first match wins, which is the first processor listed.
  UpdateFromLine("SysInfoProcessor", gProc + "/cpuinfo", "model name\t: ", false,
                 SYSINFO_FILE_FIELD);
}
void UpdateMemory() {
  UpdateFromLine("SysInfoMemory", gProc + "/meminfo", "MemTotal:", true, SYSINFO_FILE_FIELD);
}
// Fills the resolution, not the card's own key (the renderer sets that).
void UpdateVideoRes() {
  UpdateFromLine("SysInfoVideoRes", gVideoRes, "res:", true, SYSINFO_VIDEO_RES);
}
void UpdateEngineVer() { Store("SysInfoEngineVer", "01.40.00"); }
void UpdateLibrariesRev() { Store("SysInfoLibrariesRev", "3267"); }
void UpdateEngineRev() { Store("SysInfoEngineRev", "44090"); }
void UpdateSdlVer() { Store("SysInfoSDLVer", "1.2.15"); }
void UpdateSndLibVer() { Store("SysInfoSndLibVer", "1.2.11"); }
void UpdateIoLibVer() { Store("SysInfoIOLibVer", Clean(io_version_get(), SYSINFO_KERNEL)); }
void UpdateIrTrackVer() {
  Store("SysInfoIRTrackLibVer", Clean(irt_systemGetVersion(), SYSINFO_KERNEL));
}
void UpdateJammaVer() {
  // The dispatcher writes its version text whether or not the board is open.
  char text[256] = "";
  JammaControl(JAMMA_CMD_VERSION_TEXT, text, static_cast<int>(sizeof text));
  text[sizeof text - 1] = '\0';
  Store("SysInfoJAMMAVer", Clean(text, sizeof text - 1));
}
void UpdateVioVer() {
  VIO_SampleInput();
  char text[160];
  const char* version = VIO_GetVersion();
  // The mask leaves the low 16 bits, at most four hex digits: 0x12345 prints as 2345. The zero
  // flag has no width, so 0x1A prints as 1A.
  snprintf(text, sizeof text, "HW:%0X  SW:%s", VIO_GetBoardValue(27) & 0xFFFF,
           version ? version : "");
  Store("SysInfoVIOVer", Clean(text, sizeof text));
}
void UpdateCardLibVer() {
  char text[256] = "";
  if (CardReaderGetVersion(text, sizeof text) < 0) {
    Store("SysInfoCardLibVer", SYSINFO_UNAVAILABLE);
    return;
  }
  text[sizeof text - 1] = '\0';
  Store("SysInfoCardLibVer", Clean(text, sizeof text - 1));
}
// Does nothing, so the game rows keep the placeholder until other code stores their texts.
void Unavailable() {}

// SystemInfoKeyAt exposes this row order. The SysInfoVideoCard row runs an updater that writes
// another key, so that updater runs again at each Init until someone stores the card's text.
const SysInfoEntry kEntries[SYSINFO_KEYS] = {
    {"SysInfoBIOS", UpdateBios},
    {"SysInfoKernel", UpdateKernel},
    {"SysInfoProcessor", UpdateProcessor},
    {"SysInfoMemory", UpdateMemory},
    {"SysInfoVideoCard", UpdateVideoRes},
    {"SysInfoEngineVer", UpdateEngineVer},
    {"SysInfoLibrariesRev", UpdateLibrariesRev},
    {"SysInfoEngineRev", UpdateEngineRev},
    {"SysInfoSDLVer", UpdateSdlVer},
    {"SysInfoSndLibVer", UpdateSndLibVer},
    {"SysInfoIOLibVer", UpdateIoLibVer},
    {"SysInfoIRTrackLibVer", UpdateIrTrackVer},
    {"SysInfoJAMMAVer", UpdateJammaVer},
    {"SysInfoVIOVer", UpdateVioVer},
    {"SysInfoCardLibVer", UpdateCardLibVer},
    {"SysInfoGameCode", Unavailable},
    {"SysInfoGameVer", Unavailable},
    {"SysInfoGameUnitID", Unavailable},
    {"SysInfoGameSerialNo", Unavailable},
    {"SysInfoGameCabinetType", Unavailable},
};

}  // namespace

void SystemInfoSetPaths(const SystemInfoPaths* paths) {
  gDmi = paths && paths->dmiFolder ? paths->dmiFolder : "/sys/class/dmi/id";
  gProc = paths && paths->procFolder ? paths->procFolder : "/proc";
  gVideoRes = paths && paths->videoResFile ? paths->videoResFile : "/tmp/vga_res.txt";
}

int SystemInfoCreate() {
  HashTableClear(&gValues);
  if (HashTableCreate(&gValues, 64, nullptr, nullptr) != 0) return -1;
  for (const SysInfoEntry& e : kEntries) SystemInfoSet(e.key, SYSINFO_UNAVAILABLE);
  return 0;
}

int SystemInfoInit() {
  for (const SysInfoEntry& e : kEntries) {
    const char* value = SystemInfoGet(e.key);
    // A text stored by another part before this call is kept, because it no longer equals the
    // placeholder.
    if (value && strcmp(value, SYSINFO_UNAVAILABLE) == 0) e.updater();
  }
  return 0;
}

int SystemInfoSet(const char* key, const char* text) {
  if (!key || !text) return -1;
  return HashTableSetString(&gValues, key, text) < 0 ? -1 : 0;
}

const char* SystemInfoGet(const char* key) {
  if (!key) return nullptr;
  return HashTableGetString(&gValues, key);
}

const char* SystemInfoKeyAt(int i) {
  return i >= 0 && i < SYSINFO_KEYS ? kEntries[i].key : nullptr;
}

void SystemInfoShutdown() { HashTableClear(&gValues); }
