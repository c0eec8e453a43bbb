// Placeholders for the audit services until the operator subsystem lands: each logs once that it
// is not available and answers the failure its callers expect.
#include "operator/pending.h"

#include "core/gamelog.h"

void* Aud_GetRecord(const char*) {
  static bool logged;
  if (!logged) {
    logged = true;
    GameLog("Aud_GetRecord() not available\n");
  }
  return nullptr;
}

int Aud_Save(const char*) {
  static bool logged;
  if (!logged) {
    logged = true;
    GameLog("Aud_Save() not available\n");
  }
  return -1;
}
