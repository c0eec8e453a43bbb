// Placeholders for the localisation services until the subsystem lands: each logs once that it
// is not available and answers the failure its callers expect.
#include "ui/pending.h"
#include "ui/localization.h"

#include "core/gamelog.h"

const char* localizationGetDateOrder() {
  static bool logged;
  if (!logged) {
    logged = true;
    GameLog("localizationGetDateOrder() not available\n");
  }
  return nullptr;
}

const char* localizationGetLanguageName() {
  static bool logged;
  if (!logged) {
    logged = true;
    GameLog("localizationGetLanguageName() not available\n");
  }
  return nullptr;
}

const char* localizationGetLocaleCode() {
  static bool logged;
  if (!logged) {
    logged = true;
    GameLog("localizationGetLocaleCode() not available\n");
  }
  return nullptr;
}
