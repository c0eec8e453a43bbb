// Placeholders for the object system until the subsystem lands: each logs once that it is not
// available and answers the failure its callers expect.
#include "objects/pending.h"

#include "core/gamelog.h"

static void LogOnce(bool* logged, const char* name) {
  if (*logged) return;
  *logged = true;
  GameLog("%s() not available\n", name);
}

Obj* ObjGetById(uint32_t) {
  static bool logged;
  LogOnce(&logged, "ObjGetById");
  return nullptr;
}

const char* ObjGetDispResName(const Obj*) {
  static bool logged;
  LogOnce(&logged, "ObjGetDispResName");
  return nullptr;
}
