// The gun table: which gun serial had which player slot, kept across restarts in a text file
// of "serial slot connected" lines. The manager thread and the player swap touch it; one mutex
// guards it.
#include <stdio.h>
#include <string.h>

#include <mutex>

#include "lightgun/gunlink_lib.h"

namespace {

std::mutex gLock;
cmgr_guninfo_row gRows[CMGR_GUNINFO_ROWS];

bool Used(const cmgr_guninfo_row& r) { return r.serial[0] != '\0'; }

void ClearRow(cmgr_guninfo_row* r) { memset(r, 0, sizeof *r); }

int CommitLocked() {
  const char* path = cmgr_guninfo_path();
  FILE* f = fopen(path, "w");
  if (!f) {
    cmgr_print("guninfo_commit: could not open file %s\n", path);
    return -1;
  }
  for (const cmgr_guninfo_row& r : gRows) {
    if (Used(r)) fprintf(f, "%s %i %i\n", r.serial, r.slot, r.connected);
  }
  fclose(f);
  return 0;
}

// The lowest player slot (0..31) no used row holds; 32 when all are held.
int LowestFreeSlot() {
  for (int s = 0; s < CMGR_GUNINFO_ROWS; ++s) {
    bool held = false;
    for (const cmgr_guninfo_row& r : gRows) held = held || (Used(r) && r.slot == s);
    if (!held) return s;
  }
  return CMGR_GUNINFO_ROWS;
}

// One line "serial slot connected": 1 with the row, 0 for a line that does not parse (a serial
// must have 1 to 31 characters).
int ParseLine(const char* line, cmgr_guninfo_row* row) {
  char serial[CMGR_STRING];
  int slot, connected, used = 0;
  if (sscanf(line, "%127s %i %i%n", serial, &slot, &connected, &used) != 3) return 0;
  for (const char* rest = line + used; *rest; ++rest) {
    if (*rest != ' ' && *rest != '\t' && *rest != '\r' && *rest != '\n') return 0;
  }
  if (strlen(serial) >= CMGR_SERIAL) return 0;
  ClearRow(row);
  memcpy(row->serial, serial, strlen(serial) + 1);
  row->slot = slot;
  row->connected = 0;  // nothing is connected before the guns are found
  return 1;
}

}  // namespace

int guninfo_load() {
  std::lock_guard<std::mutex> lock(gLock);
  memset(gRows, 0, sizeof gRows);
  const char* path = cmgr_guninfo_path();
  FILE* f = fopen(path, "r");
  if (!f) return -1;  // a missing table leaves it empty
  char line[512];
  int row = 0, number = 0;
  while (row < CMGR_GUNINFO_ROWS && fgets(line, sizeof line, f)) {
    ++number;
    size_t len = strlen(line);
    bool whole = len > 0 && line[len - 1] == '\n';
    if (!whole && !feof(f)) {
      // An overlong line: skip the rest of it.
      int c;
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
    }
    if (whole && len == 1) continue;
    if (!whole && !feof(f)) {
      cmgr_print("guninfo_load: line %d of %s is too long; skipped\n", number, path);
    } else if (ParseLine(line, &gRows[row])) {
      ++row;
    } else {
      cmgr_print("guninfo_load: line %d of %s is not \"serial slot connected\"; skipped\n", number,
                 path);
    }
  }
  fclose(f);
  return 0;
}

int guninfo_commit() {
  std::lock_guard<std::mutex> lock(gLock);
  return CommitLocked();
}

int guninfo_update(int connected, const char* serial, int slot) {
  if (!serial || !serial[0]) return -1;
  char key[CMGR_SERIAL];
  snprintf(key, sizeof key, "%s", serial);
  std::lock_guard<std::mutex> lock(gLock);
  cmgr_guninfo_row* row = nullptr;
  for (cmgr_guninfo_row& r : gRows) {
    if (Used(r) && strcmp(r.serial, key) == 0) {
      row = &r;
      break;
    }
  }
  for (int i = 0; !row && i < CMGR_GUNINFO_ROWS; ++i) {
    if (!Used(gRows[i])) row = &gRows[i];
  }
  if (!row) {
    cmgr_print("guninfo_update: could not find slot to use\n");
    return -1;
  }
  int changes =
      (row->connected != connected) + (row->slot != slot) + (strcmp(row->serial, key) != 0);
  memcpy(row->serial, key, sizeof key);
  row->slot = slot;
  row->connected = connected;
  for (cmgr_guninfo_row& r : gRows) {
    if (&r == row || !Used(r) || r.slot != slot) continue;
    int lowest = LowestFreeSlot();
    if (lowest == 0 || lowest == 1) {
      r.slot = lowest;
    } else {
      ClearRow(&r);
    }
    ++changes;
  }
  if (changes) CommitLocked();
  return 0;
}

int guninfo_slot_get(const char* serial) {
  if (!serial) return -1;
  char key[CMGR_SERIAL];
  snprintf(key, sizeof key, "%s", serial);
  std::lock_guard<std::mutex> lock(gLock);
  for (const cmgr_guninfo_row& r : gRows) {
    if (Used(r) && strcmp(r.serial, key) == 0) return r.slot;
  }
  return -1;
}

int guninfo_prune() {
  std::lock_guard<std::mutex> lock(gLock);
  int used = 0;
  for (const cmgr_guninfo_row& r : gRows) used += Used(r);
  if (used <= 2) return 0;
  for (cmgr_guninfo_row& r : gRows) {
    if (Used(r) && r.connected == 0) ClearRow(&r);
  }
  CommitLocked();
  return 1;
}

void guninfo_print() {
  std::lock_guard<std::mutex> lock(gLock);
  for (int i = 0; i < CMGR_GUNINFO_ROWS; ++i) {
    if (Used(gRows[i])) {
      cmgr_print("%02i : %s, %i, %i\n", i, gRows[i].serial, gRows[i].slot, gRows[i].connected);
    }
  }
}

int guninfo_row_get(int i, cmgr_guninfo_row* out) {
  if (i < 0 || i >= CMGR_GUNINFO_ROWS || !out) return -1;
  std::lock_guard<std::mutex> lock(gLock);
  *out = gRows[i];
  return 0;
}

void guninfo_clear() {
  std::lock_guard<std::mutex> lock(gLock);
  memset(gRows, 0, sizeof gRows);
}
