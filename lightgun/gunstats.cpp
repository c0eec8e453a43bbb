// The gun link's fault statistics: 15 counters per gun serial (at most 16 serials) and two
// global counters, all under one mutex.
#include <stdio.h>
#include <string.h>

#include <mutex>

#include "lightgun/gunlink_lib.h"

namespace {

// Counts faults per gun serial and for the link as a whole, for other code to read singly or as a
// snapshot. Per-gun calls go through Find, which searches the used front of the table; only
// cmgr_stats_count lets it add an entry, so reading never uses up room. Entries stay until
// cmgr_stats_init clears everything.
std::mutex gLock;
cmgr_gun_stats_entry gTable[CMGR_STAT_ENTRIES];
int32_t gCount;
int32_t gGlobals[CMGR_STAT_GLOBALS];

// The position in this list is the counter index, so its order must match the indices passed to
// cmgr_stats_count.
const char* const kNames[CMGR_STAT_COUNTERS] = {
    "No recent switch message", "No recent led message",  "No recent status message",
    "No recent trig press",     "No recent pump press",   "Camera frame count err",
    "Camera stuck bits err",    "Camera force reset",     "FPGA force reset",
    "FTDI force reset",         "FTDI read fail NODEV",   "Boggy gun detected",
    "USB node force reset",     "USB bulk reset request", "System reset request",
};
const char* const kGlobalNames[CMGR_STAT_GLOBALS] = {"FTDI open err", "FTDI set baud rate err"};

// The entry of the serial (cut to 31 characters), created when asked and room is left. Under
// gLock.
cmgr_gun_stats_entry* Find(const char* serial, bool create) {
  char key[CMGR_SERIAL];
  // Serials that agree in their first 31 characters share an entry, and a null serial is counted
  // under the empty key.
  snprintf(key, sizeof key, "%s", serial ? serial : "");
  for (int i = 0; i < gCount; ++i) {
    if (strcmp(gTable[i].serial, key) == 0) return &gTable[i];
  }
  if (!create || gCount >= CMGR_STAT_ENTRIES) return nullptr;
  cmgr_gun_stats_entry* e = &gTable[gCount++];
  memset(e, 0, sizeof *e);
  memcpy(e->serial, key, sizeof key);
  return e;
}

}  // namespace

int cmgr_stats_init() {
  std::lock_guard<std::mutex> lock(gLock);
  memset(gTable, 0, sizeof gTable);
  gCount = 0;
  memset(gGlobals, 0, sizeof gGlobals);
  return 0;
}

int cmgr_stats_count(const char* serial, int index) {
  if (index < 0 || index >= CMGR_STAT_COUNTERS) return 1;
  std::lock_guard<std::mutex> lock(gLock);
  cmgr_gun_stats_entry* e = Find(serial, true);
  // A full table refuses new serials, while those already in it go on counting.
  if (!e) return 1;
  e->counters[index]++;
  return 0;
}

int cmgr_stats_value_get(const char* serial, int index) {
  if (index < 0 || index >= CMGR_STAT_COUNTERS) return -1;
  std::lock_guard<std::mutex> lock(gLock);
  cmgr_gun_stats_entry* e = Find(serial, false);
  return e ? e->counters[index] : -1;
}

// An unknown serial gives -1 and leaves dst untouched, unlike the 1 for a null dst.
int cmgr_stats_get(const char* serial, int32_t* dst) {
  if (!dst) return 1;
  std::lock_guard<std::mutex> lock(gLock);
  cmgr_gun_stats_entry* e = Find(serial, false);
  if (!e) return -1;
  memcpy(dst, e->counters, sizeof e->counters);
  return 0;
}

int cmgr_stats_get_all(int32_t* count, int32_t* globals, cmgr_gun_stats_entry* table) {
  if (!count || !globals || !table) return 1;
  std::lock_guard<std::mutex> lock(gLock);
  *count = gCount;
  memcpy(globals, gGlobals, sizeof gGlobals);
  // The whole table is copied whatever the count, so the caller needs room for CMGR_STAT_ENTRIES
  // entries; only the first *count are in use.
  memcpy(table, gTable, sizeof gTable);
  return 0;
}

// Fills out with the serial in CMGR_SERIAL bytes, then the counters. It must not hold gLock
// itself, because cmgr_stats_get takes it and the mutex is not recursive.
int cmgr_stats_get_by_player(int slot, void* out) {
  char serial[CMGR_STRING];
  if (!out || cmgr_serial_get(slot, serial, sizeof serial) != 0) return 1;
  char* bytes = static_cast<char*>(out);
  memset(bytes, 0, CMGR_SERIAL);
  serial[CMGR_SERIAL - 1] = '\0';  // the table keeps 31 characters
  memcpy(bytes, serial, strlen(serial));
  // The zeros stand when the gun has no entry yet, so a gun without faults still succeeds.
  int32_t counters[CMGR_STAT_COUNTERS] = {};
  cmgr_stats_get(serial, counters);
  memcpy(bytes + CMGR_SERIAL, counters, sizeof counters);
  return 0;
}

int cmgr_stats_global_count(int index) {
  if (index < 0 || index >= CMGR_STAT_GLOBALS) return 1;
  std::lock_guard<std::mutex> lock(gLock);
  gGlobals[index]++;
  return 0;
}

int cmgr_stats_global_get(int index) {
  if (index < 0 || index >= CMGR_STAT_GLOBALS) return -1;
  std::lock_guard<std::mutex> lock(gLock);
  return gGlobals[index];
}

const char* cmgr_stats_name(int index, int global) {
  if (global) return index >= 0 && index < CMGR_STAT_GLOBALS ? kGlobalNames[index] : nullptr;
  return index >= 0 && index < CMGR_STAT_COUNTERS ? kNames[index] : nullptr;
}
