#include "core/gamelog.h"

#include <stdio.h>
#include <string.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "core/clock.h"
#include "core/fileaccess.h"
#include "core/fileutil.h"
#include "core/thread.h"

enum { kNamedLogs = 32, kNameSize = 64 };

// One named log: its name and the mutex that serialises its writers.
struct NamedLog {
  char name[kNameSize];
  Mutex mutex;
};

static Mutex gLogMutex = PTHREAD_MUTEX_INITIALIZER;
static char gLogBuffer[GAMELOG_BUFFER_SIZE];

static Mutex gNamedMutex = PTHREAD_MUTEX_INITIALIZER;  // guards the named-log table
static NamedLog gNamedLogs[kNamedLogs];
static int gNamedCount;
static char gNamedBuffer[GAMELOG_BUFFER_SIZE];

static char gVersionText[64] = "NO VERSION";

// Appends "<asctime>: <message>" to the file of a category. The caller holds the lock that
// guards buffer.
static void WriteLine(const char* category, time_t now, char* buffer, const char* format,
                      va_list args) {
  char prefix[32];
  struct tm local;
  localtime_r(&now, &local);
  if (!asctime_r(&local, prefix)) prefix[0] = '\0';
  if (strlen(prefix) >= 25) {
    prefix[24] = ':';
    prefix[25] = ' ';
    prefix[26] = '\0';
  }
  vsnprintf(buffer, GAMELOG_BUFFER_SIZE, format, args);

  char path[FILEACCESS_PATH_MAX];
  if (FileAccess_GetFolder(category, path, sizeof path) != 0) return;
  // The file is opened for every line (it may be removed or replaced at any time) and the line
  // goes out in one write: no stream buffer to set up, and appended lines never interleave.
  int64_t size = FileSize(path);
  int fd = FileOpenAppend(path, size >= 1 && size <= GAMELOG_MAX_SIZE ? 0 : 1);
  if (fd < 0) return;
  struct iovec parts[2] = {{prefix, strlen(prefix)}, {buffer, strlen(buffer)}};
  ssize_t written = writev(fd, parts, 2);
  (void)written;  // a line that cannot be written is lost: there is nowhere to report it
  close(fd);
}

int GameLogV(const char* format, va_list args) {
  time_t now = TimeNowSec();
  MutexLockWait(&gLogMutex);
  WriteLine("GAMELOG_FILE", now, gLogBuffer, format ? format : "", args);
  MutexUnlock(&gLogMutex);
  return 0;
}

int GameLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  GameLogV(format, args);
  va_end(args);
  return 0;
}

static Mutex* NamedLogMutex(const char* name) {
  MutexLockWait(&gNamedMutex);
  Mutex* found = nullptr;
  for (int i = 0; i < gNamedCount && !found; i++) {
    if (strcmp(gNamedLogs[i].name, name) == 0) found = &gNamedLogs[i].mutex;
  }
  if (!found && gNamedCount < kNamedLogs && strlen(name) < kNameSize) {
    NamedLog* log = &gNamedLogs[gNamedCount];
    if (MutexInit(&log->mutex) != MUTEX_OK) {
      GameLog("LOCKUP: %d\n", 0);
    } else {
      snprintf(log->name, sizeof log->name, "%s", name);
      gNamedCount++;
      found = &log->mutex;
    }
  }
  MutexUnlock(&gNamedMutex);
  return found;
}

int GameLogTo(const char* name, const char* format, ...) {
  time_t now = TimeNowSec();
  if (!name || !format) return -1;
  Mutex* mutex = NamedLogMutex(name);
  if (!mutex) {
    GameLog("Failed to log %s", name);
    return -1;
  }
  // All named logs share one message buffer; the table lock guards it while a line is written.
  MutexLockWait(mutex);
  MutexLockWait(&gNamedMutex);
  va_list args;
  va_start(args, format);
  WriteLine(name, now, gNamedBuffer, format, args);
  va_end(args);
  MutexUnlock(&gNamedMutex);
  MutexUnlock(mutex);
  return 0;
}

void GameLogLockup(int code) { GameLog("LOCKUP: %d\n", code); }

void JammaLog(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format ? format : "", args);
  va_end(args);
  GameLog("JAMMA: %s\n", text);
}

void VersionTextLoad() {
  memset(gVersionText, 0, sizeof gVersionText);
  strcpy(gVersionText, "NO VERSION");
  char path[FILEACCESS_PATH_MAX];
  if (FileAccess_GetFolder("VERSION_FILE", path, sizeof path) != 0) return;
  FILE* f = fopen(path, "rb");
  if (!f) return;
  char text[128] = {0};
  fread(text, 1, sizeof text - 1, f);
  bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) return;
  memset(gVersionText, 0, sizeof gVersionText);
  memcpy(gVersionText, text, sizeof gVersionText - 1);
  for (char& c : gVersionText) {
    if (c == '\r' || c == '\n') c = '\0';
  }
}

const char* VersionTextGet() { return gVersionText; }

const char* EngineVersionGet() {
  static char version[64];
  strcpy(version, "01.40.00");
  return version;
}
