// System information: a table of named texts (versions, hardware description, game identity)
// that any part stores with SystemInfoSet and reads with SystemInfoGet. SystemInfoCreate sets
// the twenty standard keys to "Unavailable"; SystemInfoInit then fills every standard key that
// is still "Unavailable" from the running system (firmware tables, kernel, processor, memory,
// video resolution, library versions). The paths of those sources are settings, so that tests
// point them at stand-ins; the kernel text comes from uname(2), never from a shell.
// Depends on: core (hash tables, game log), io (I/O library, VIO and card library versions),
// lightgun (its version), io/jamma (the JAMMA dispatcher's version text).
#pragma once
#include <stddef.h>

#define SYSINFO_UNAVAILABLE "Unavailable"

enum {
  SYSINFO_KEYS = 20,
  SYSINFO_FILE_FIELD = 64,  // characters kept of a firmware, processor or memory line
  SYSINFO_KERNEL = 255,     // characters kept of the kernel release
  SYSINFO_VIDEO_RES = 128,  // characters kept of the video resolution
};

// Where the updaters read: the firmware folder ("/sys/class/dmi/id"), the process folder
// ("/proc") and the video-resolution file ("/tmp/vga_res.txt"). Null restores the default.
struct SystemInfoPaths {
  const char* dmiFolder;
  const char* procFolder;
  const char* videoResFile;
};
void SystemInfoSetPaths(const SystemInfoPaths* paths);

// 0, or -1 when the table cannot be made. A second call empties the table first.
int SystemInfoCreate();
// Runs the updater of every standard key whose value is exactly "Unavailable". 0.
int SystemInfoInit();
// Stores a copy of text under key (replacing). 0, -1 for a null key or text, or no table.
int SystemInfoSet(const char* key, const char* text);
// The stored text, or null for a key never set (or before SystemInfoCreate).
const char* SystemInfoGet(const char* key);
// The standard key of row i (0..19), or null.
const char* SystemInfoKeyAt(int i);
// Frees the table (tests, shutdown).
void SystemInfoShutdown();
