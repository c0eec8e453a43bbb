// Services of the text, GUI and localisation subsystem that other folders call before that
// subsystem is built. Each is a placeholder in pending.cpp; the subsystem replaces this header
// and that file with its own modules.
#pragma once

// The current locale's date-order word ("LittleEndian", "MiddleEndian" or another); null while no
// locale is available.
const char* localizationGetDateOrder();

// Start-up steps: 0 or a negative code.
int localizationInit();
int localizationInitLanguages();
int Profanity_Init();
int FontInit_ft();
int FontLoadAllFTFonts();
int FontLoadFTFontMatcher();
int FontInit();
int czqgui_Init();
int MenuInit();
void czqgui_Shutdown();

// The current locale slot (the game's rules test for 8 and 11); -1 while no locale is loaded.
int localizationGetLocaleIndex();

// A text callback of the localisation layer: writes the text for a key into out (size bytes).
typedef int (*LocalizationTextCallback)(const char* key, char* out, int size);
// 0, or -1 for a null name or function.
int localizationInstallCallback(const char* name, LocalizationTextCallback callback);

// Empties the menu's child list and unlinks it from the parent; 0, or -1 when either is unknown.
int MenuRemoveFromParent(const char* menuName, const char* parentName);

// On-screen keyboard.
struct Keyboard;
int KeyboardInit();
void KeyboardSetNavSwitches(int selectInput, int leftInput, int rightInput);
void KeyboardSetKeyScale(int destroyOnExit, float xScale, float yScale);
void KeyboardSetSounds(const char* moveSound, float moveVolume, const char* selectSound,
                       float selectVolume);
// The keyboard with the input focus, or null.
Keyboard* KeyboardGetFocus();
