// Private to the keyboard modules: what keyboard.cpp calls of keyboardtext.cpp.
#pragma once

#include "ui/translation.h"

// Binds the "KB_..." text keys to their providers and installs the named text callbacks; 0, or
// -1 when a table refused one.
int KeyboardBindTexts();
// The provider of a text key or the callback installed under a name; null when there is none.
TextCallback KeyboardFindTextCallback(const char* name);
