// Services of the text, GUI and menu subsystem that other folders call before those parts are
// built. Each is a placeholder in pending.cpp; the subsystem replaces this header and that file
// with its own modules. The localisation is built: ui/localization.h, ui/translation.h.
// Depends on: core/gamelog.
#pragma once

// Start-up steps: 0 or a negative code.
int Profanity_Init();

// On-screen keyboard.
struct Keyboard;
int KeyboardInit();
void KeyboardSetNavSwitches(int selectInput, int leftInput, int rightInput);
void KeyboardSetKeyScale(int destroyOnExit, float xScale, float yScale);
void KeyboardSetSounds(const char* moveSound, float moveVolume, const char* selectSound,
                       float selectVolume);
// The keyboard with the input focus, or null.
Keyboard* KeyboardGetFocus();
