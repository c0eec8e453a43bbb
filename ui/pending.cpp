// Placeholders for the text, GUI and menu services until they land (see ui/pending.h).
#include "ui/pending.h"

#include "core/gamelog.h"

#include "ui/keyboard.h"

int KeyboardInit() { GAMELOG_PENDING("KeyboardInit"); return -1; }
void KeyboardSetNavSwitches(int, int, int) { GAMELOG_PENDING("KeyboardSetNavSwitches"); }
void KeyboardSetKeyScale(int, float, float) { GAMELOG_PENDING("KeyboardSetKeyScale"); }
void KeyboardSetSounds(const char*, float, const char*, float) { GAMELOG_PENDING("KeyboardSetSounds"); }
KeyboardState* KeyboardGetFocus() { return nullptr; }
