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

// Menu screens (the GUI side of the menu framework).
struct MenuDef;
struct MenuStackEntry;
struct Obj;
// Builds and instantiates a page from its record and the named layouts (the list ends with an
// empty name): -1 when the menu, the entry or the list is missing, else 0.
int MenuCreateScreen(MenuDef* menu, MenuStackEntry* entry, const int* metrics,
                     const char* const* layouts);
// Colours the named direct display child of node: 1 highlight, 2 selected, 3 disabled, else
// normal.
void MenuSetItemColorState(Obj* node, const char* part, int state);
// 1 when light-gun player 0 or 1 aims at node and presses the trigger this frame (state 2);
// state 1 when only aimed at.
int MenuCheckGunSelect(Obj* node, int* state);
// 1 when that player's (0 to 3) menu aim point hits one of node's direct display children.
int MenuIsAimedAt(Obj* node, int player);
