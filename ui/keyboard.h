// The on-screen keyboard: a cooperative process, "KeyboardProc", that shows a GUI layout of keys
// ("KB_layout", copied from the layout the parameter block names) and lets a player or operator
// type a text with the navigation switches, a pointer or the cabinet keypad (digits, with
// multi-tap letter pages from the "NumpadConfig" files). The entry is shown through text keys
// ("KB_data", "KB_password", "KB_phone", ...) whose providers format it, checked by an optional
// validator and the profanity filter, and handed to a completion callback when the run ends.
// Depends on: core (processes, triggers, hash tables, file access, the game log), datatypes
// (typed records), io/input (handlers, the keypad inputs), objects (GUI-layout objects, velocity
// channels, display objects), render (screen to world), media (sounds), ui/czqguistore,
// ui/czqguiinst, ui/localization, ui/translation, ui/textformat, ui/profanity. Main thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#include "io/inputids.h"

struct Obj;

enum {
  KB_NAME_SIZE = 64,
  KB_TEXT_MAX = 128,  // characters of the internal entry, terminator included
  KB_NUMPAD_PAGES = 5,
  KB_NUMPAD_KEYS = 12,
  KB_NUMPAD_KEY_CHARS = 6,
  KB_NUMPAD_BUCKETS = 32,
  KB_REFS = 32,  // buffers, validators and callbacks each a parameter block can name
  KB_NUMPAD_TAP_MS = 1500,
  KB_DELETE_HOLD_MS = 1500,
  KB_NAV_REPEAT_MS = 250,
};

// Entry flags (keyboard_setup_data_t.flags).
enum {
  KB_FLAG_AUTO_CAPS = 0x1,
  KB_FLAG_CAPS_LOCK = 0x4,
  KB_FLAG_ALTERNATE = 0x8,
  KB_FLAG_PRESS_SOUND = 0x20,
  KB_FLAG_NUMERIC = 0x80,
  KB_FLAG_NO_PROFANITY_TEST = 0x100,
};

// Results of a run.
enum {
  KB_RESULT_RUNNING = 0,
  KB_RESULT_PREV = 1,
  KB_RESULT_ACCEPTED = 2,
  KB_RESULT_CANCELLED = 3,
};

// Game inputs of the cabinet keypad and the start button.
enum {
  KB_INPUT_START = INPUT_START0,
  KB_INPUT_DIGIT0 = INPUT_KEYPAD_DIGIT0,  // digits 0 to 9: 398 to 407
  KB_INPUT_DELETE = INPUT_KEYPAD_STAR,
  KB_INPUT_HASH = INPUT_KEYPAD_HASH,
};

// A validator: non-zero when the entry is acceptable.
typedef int (*KeyboardValidator)(const wchar_t* entry, int32_t argument);
struct KeyboardState;
// Called when the keyboard process ends, with the state of the run.
typedef void (*KeyboardDoneFn)(KeyboardState* state);

// Record type "keyboard_setup_data_t": the parameter block of "KeyboardProc". The buffer, the
// validator and the completion callback are 32-bit references made by KeyboardRefText,
// KeyboardRefValidator and KeyboardRefCallback (0: none).
struct keyboard_setup_data_t {
  char layoutName[KB_NAME_SIZE];
  uint32_t flags;
  uint32_t text;      // the caller's buffer; 0: the internal one of KB_TEXT_MAX characters
  int32_t maxLength;  // characters with the terminator; below 0: KB_TEXT_MAX
  uint32_t validator;
  int32_t validatorArg;
  uint32_t completion;
  char numpadConfig[KB_NAME_SIZE];  // empty: no numpad letters
};
static_assert(offsetof(keyboard_setup_data_t, flags) == 64, "keyboard_setup_data_t layout");
static_assert(offsetof(keyboard_setup_data_t, text) == 68, "keyboard_setup_data_t layout");
static_assert(offsetof(keyboard_setup_data_t, maxLength) == 72, "keyboard_setup_data_t layout");
static_assert(offsetof(keyboard_setup_data_t, validator) == 76, "keyboard_setup_data_t layout");
static_assert(offsetof(keyboard_setup_data_t, validatorArg) == 80, "keyboard_setup_data_t layout");
static_assert(offsetof(keyboard_setup_data_t, completion) == 84, "keyboard_setup_data_t layout");
static_assert(offsetof(keyboard_setup_data_t, numpadConfig) == 88, "keyboard_setup_data_t layout");
static_assert(sizeof(keyboard_setup_data_t) == 152, "keyboard_setup_data_t layout");

// Record type "KeyboardButton": the data block of a key item.
struct KeyboardButton {
  char text[KB_NAME_SIZE];
  float focusScaleX;  // 0: the keyboard's key scale
  float focusScaleY;
};
static_assert(offsetof(KeyboardButton, focusScaleX) == 64, "KeyboardButton layout");
static_assert(sizeof(KeyboardButton) == 72, "KeyboardButton layout");

// Record types "KB_NumpadKey_t", "KB_NumpadPage_t" and "KB_NumpadEntry_Config_t": a numpad
// configuration, one per file of "NumpadConfig". A page of type "num" types the key's digit.
struct KB_NumpadKey_t {
  wchar_t chars[KB_NUMPAD_KEY_CHARS];  // what repeated presses cycle through
};
struct KB_NumpadPage_t {
  char pageType[KB_NAME_SIZE];          // empty: the page is not used
  KB_NumpadKey_t keys[KB_NUMPAD_KEYS];  // 0 to 9 the digit keys, 11 the "#" key
};
struct KB_NumpadEntry_Config_t {
  char name[KB_NAME_SIZE];
  KB_NumpadPage_t pages[KB_NUMPAD_PAGES];
  int32_t pageCount;  // the loader adds the leading pages with a type
};
static_assert(sizeof(KB_NumpadKey_t) == 24, "KB_NumpadKey_t layout");
static_assert(offsetof(KB_NumpadPage_t, keys) == 64, "KB_NumpadPage_t layout");
static_assert(sizeof(KB_NumpadPage_t) == 352, "KB_NumpadPage_t layout");
static_assert(offsetof(KB_NumpadEntry_Config_t, pages) == 64, "KB_NumpadEntry_Config_t layout");
static_assert(offsetof(KB_NumpadEntry_Config_t, pageCount) == 1824,
              "KB_NumpadEntry_Config_t layout");
static_assert(sizeof(KB_NumpadEntry_Config_t) == 1828, "KB_NumpadEntry_Config_t layout");

// The state of a run: what the completion callback receives and, once the run ends, the
// previous entry that the "KB_prev_..." texts show.
struct KeyboardState {
  uint32_t focus;  // object id of the focused key, 0 none
  int32_t shift;
  int32_t capsLock;
  int32_t alternate;
  wchar_t* entry;             // the caller's buffer or internal
  wchar_t text[KB_TEXT_MAX];  // the entry as accepted, cancelled or left
  int32_t maxLength;
  KeyboardValidator validator;
  int32_t validatorArg;
  int32_t result;
  char errorKey[KB_NAME_SIZE];  // pending error text key while its first byte is not 0
  // Private to the keyboard.
  uint32_t flags;
  wchar_t buffer[KB_TEXT_MAX];  // the internal entry buffer
  KeyboardDoneFn done;
  int32_t active;
  int32_t focusFromPointer;
  uint32_t navRepeatMs;
  int32_t numpad;
  KB_NumpadEntry_Config_t* numpadConfig;
  int32_t numpadPage;
  int32_t tapKey;    // -1 none
  int32_t tapIndex;  // the character of the tapped key last typed
  int32_t tapMs;     // time left to cycle the tapped key
  int32_t cursorMs;
  int32_t deleteHeldMs;
  int32_t validFired;  // 1 valid, 0 invalid, -1 not yet fired
};

// ---- Start-up and settings -------------------------------------------------------------------

// Binds the text keys and callbacks, installs the update functions, registers the process and
// loads every numpad configuration; the process registration's or the table's negative code,
// else 0.
int KeyboardInit();
// Forgets every setting, configuration and reference (tests, a second start-up).
void KeyboardShutdown();
void KeyboardSetNavSwitches(int selectInput, int leftInput, int rightInput);
void KeyboardClearNavSwitches();
void KeyboardSetPointer(int selectInput, const float* x, const float* y);
int KeyboardClearPointer();
// Remove-layout flag and the focus scale of keys without their own.
void KeyboardSetKeyScale(int destroyOnExit, float xScale, float yScale);
void KeyboardSetSounds(const char* pressSound, float pressVolume, const char* focusSound,
                       float focusVolume);
void KeyboardSetCamera(int camera);
int KeyboardGetCamera();
// Numpad mode of the current run, on with the named configuration (null when none is loaded by
// that name; the run then types nothing from the keypad) or off. Each start takes the mode
// from its own parameter block.
KB_NumpadEntry_Config_t* KeyboardSetNumpad(const char* name);
void KeyboardClearNumpad();
// Empties the table and reads every "NumpadConfig" file into it: the number loaded; -1 when the
// category is not defined, -2 when the table cannot be made.
int KeyboardLoadNumpadConfigs();
KB_NumpadEntry_Config_t* KeyboardFindNumpadConfig(const char* name);

// 32-bit references for a parameter block (the same pointer gives the same reference); 0 for a
// null pointer or when the table is full (logged).
uint32_t KeyboardRefText(wchar_t* buffer);
uint32_t KeyboardRefValidator(KeyboardValidator validator);
uint32_t KeyboardRefCallback(KeyboardDoneFn callback);

// ---- Running ---------------------------------------------------------------------------------

// Clears the result and starts the process with a copy of the block: 1 started, else 0.
int KeyboardStart(const keyboard_setup_data_t* setup);
int KeyboardStop();
int KeyboardStopAndRemove();
int KeyboardIsRunning();
// At most length - 1 characters of the run's text, terminated (nothing for a length below 1);
// the result code.
int KeyboardGetText(wchar_t* buffer, int length);
// A pending error text key into buffer (at most length - 1 bytes) and cleared: 1; else 0.
int KeyboardTakeError(char* buffer, int length);
uint32_t KeyboardGetLayoutObject();
// The keyboard with the input focus: always null (the keyboard takes no object focus).
KeyboardState* KeyboardGetFocus();
// The running (or last) state, and the previous entry (the state of the last run that ended).
KeyboardState* KeyboardGetState();
KeyboardState* KeyboardGetPrevious();

// ---- Keys ------------------------------------------------------------------------------------

int KeyboardIsCharKey(Obj* item);
int KeyboardIsExitKey(Obj* item);
int KeyboardIsKey(Obj* item);
// Focus change: 0; -1 without a velocity channel, -2 without a typed data block.
int KeyboardFocusKey(Obj* item);
int KeyboardUnfocus();
// The focused key's action: 0 or the result set; -1 no focus, -2 the key gone, -3 not a key.
int KeyboardPressKey();
int KeyboardHitButtons(Obj* item);
int KeyboardPointerToWorld(float x, float y);
// A multi-tap of numpad key 0 to 11.
void KeyboardNumpadTap(int key);
// Key scales and image states, and the validity triggers.
void KeyboardUpdateKeys();

// ---- Validators (entry, argument) ------------------------------------------------------------

int KeyboardCheckMinLength(const wchar_t* entry, int32_t argument);
int KeyboardCheckMinNonSpace(const wchar_t* entry, int32_t argument);
int KeyboardCheckPhoneLength(const wchar_t* entry, int32_t argument);
int KeyboardCheckPhone(const wchar_t* entry, int32_t argument);
int KeyboardCheckBirthday(const wchar_t* entry, int32_t argument);
int KeyboardCheckEmail(const wchar_t* entry, int32_t argument);
int KeyboardCheckPostalCode(const wchar_t* entry, int32_t argument);
int KeyboardCheckIpAddress(const wchar_t* entry, int32_t argument);
int KeyboardCheckRegion(const wchar_t* entry, int32_t argument);
