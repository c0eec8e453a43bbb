// The game log, named logs, lockup codes and the version text.
// Depends on: core/fileaccess, core/fileutil, core/thread.
#pragma once
#include <stdarg.h>

enum {
  GAMELOG_BUFFER_SIZE = 32768,
  GAMELOG_MAX_SIZE = 20971520,
};

int GameLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
int GameLogV(const char* format, va_list args);
int GameLogTo(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
void GameLogLockup(int code);
void JammaLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A placeholder of a subsystem that is not built yet says so once: "<name>() not available".
#define GAMELOG_PENDING(name)                \
  do {                                       \
    static int pendingNoted_;                \
    if (!pendingNoted_) {                    \
      pendingNoted_ = 1;                     \
      GameLog("%s() not available\n", name); \
    }                                        \
  } while (0)

// A whole placeholder function that notes itself and answers result (or nothing), for the
// one-line stand-ins of a pending.cpp: GAMELOG_PENDING_INT(VidInit, -1) or
// GAMELOG_PENDING_VOID(VidShowInitStep, const char*).
#define GAMELOG_PENDING_INT(name, result, ...) \
  int name(__VA_ARGS__) {                      \
    GAMELOG_PENDING(#name);                    \
    return result;                             \
  }
#define GAMELOG_PENDING_VOID(name, ...) \
  void name(__VA_ARGS__) { GAMELOG_PENDING(#name); }

void VersionTextLoad();
const char* VersionTextGet();
const char* EngineVersionGet();
