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

#define NOTE(name)                            \
  do {                                        \
    static int noted;                         \
    if (!noted) {                             \
      noted = 1;                              \
      GameLog("%s() not available\n", name);  \
    }                                         \
  } while (0)

int localizationInit() { NOTE("localizationInit"); return -1; }
int localizationInitLanguages() { NOTE("localizationInitLanguages"); return -1; }
int Profanity_Init() { NOTE("Profanity_Init"); return -1; }
int FontInit_ft() { NOTE("FontInit_ft"); return -1; }
int FontLoadAllFTFonts() { NOTE("FontLoadAllFTFonts"); return -1; }
int FontLoadFTFontMatcher() { NOTE("FontLoadFTFontMatcher"); return -1; }
int FontInit() { NOTE("FontInit"); return -1; }
int czqgui_Init() { NOTE("czqgui_Init"); return -1; }
int MenuInit() { NOTE("MenuInit"); return -1; }
void czqgui_Shutdown() { NOTE("czqgui_Shutdown"); }
int localizationInstallCallback(const char*, LocalizationTextCallback) {
  NOTE("localizationInstallCallback");
  return -1;
}
int MenuRemoveFromParent(const char*, const char*) { NOTE("MenuRemoveFromParent"); return -1; }
int KeyboardInit() { NOTE("KeyboardInit"); return -1; }
void KeyboardSetNavSwitches(int, int, int) { NOTE("KeyboardSetNavSwitches"); }
void KeyboardSetKeyScale(int, float, float) { NOTE("KeyboardSetKeyScale"); }
void KeyboardSetSounds(const char*, float, const char*, float) { NOTE("KeyboardSetSounds"); }
Keyboard* KeyboardGetFocus() { NOTE("KeyboardGetFocus"); return nullptr; }
