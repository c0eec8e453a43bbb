// Placeholders for the text, GUI and menu services until they land: each logs once that it is
// not available and answers the failure its callers expect.
#include "ui/pending.h"

#include "core/gamelog.h"

int Profanity_Init() { GAMELOG_PENDING("Profanity_Init"); return -1; }
int KeyboardInit() { GAMELOG_PENDING("KeyboardInit"); return -1; }
void KeyboardSetNavSwitches(int, int, int) { GAMELOG_PENDING("KeyboardSetNavSwitches"); }
void KeyboardSetKeyScale(int, float, float) { GAMELOG_PENDING("KeyboardSetKeyScale"); }
void KeyboardSetSounds(const char*, float, const char*, float) { GAMELOG_PENDING("KeyboardSetSounds"); }
Keyboard* KeyboardGetFocus() { GAMELOG_PENDING("KeyboardGetFocus"); return nullptr; }
