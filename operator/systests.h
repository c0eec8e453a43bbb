// The tests page "DiagMenuTests" of diagnostic mode with its sub-pages for input tests and video
// tests, and four hardware tests: the switch test (every cabinet switch shown live), the card
// reader test (only with a card reader), the sound test (tones on both speakers and on each
// alone) and the watchdog test (the board watchdog armed and no longer fed).
// Depends on: core (game log, clocks), io (inputs, outputs, watchdog, card reader), media
// (sound), objects (the page's objects), ui (menus, GUI items, texts), operator/diag.
#pragma once
#include <stdint.h>

#define TESTS_MENU "DiagMenuTests"
#define INPUT_TESTS_MENU "DiagMenuInputTests"
#define SWITCH_TEST_MENU "DiagMenuSwitchTests"
#define CARD_TEST_MENU "DiagMenuCardTest"
#define SOUND_TEST_MENU "DiagMenuSoundTests"
#define WATCHDOG_TEST_MENU "DiagMenuWatchdogTest"

enum {
  SWITCH_TEST_ROWS = 61,
  SWITCH_TEST_EXIT_PRESSES = 5,
  SWITCH_TEST_START_HOLD_MS = 5000,
  SOUND_TEST_STATES = 6,
  WATCHDOG_TEST_SECONDS = 15,
};

// Start-up step: the four menu types (-1, -2), "DiagMenuTests" under the root (-3), the
// watchdog test (-7), the input and video test pages (-4), the card test when the card reader
// is enabled (-6), the switch test (-6) and the sound test (-7), then the text callbacks. 0.
int SystemTestsDiagInit();

// The switch table: the text key of a game input (null when absent), the input of a key (-1).
const char* SwitchTestKeyOfInput(int input);
int SwitchTestInputOfKey(const char* key);
// Row i (0..60): its input and key; false outside the table.
bool SwitchTestRow(int i, int* input, const char** key);

// The page handlers (tests drive them through the menu framework).
int SwitchTestUpdate(struct MenuDef* menu);

// Test state (tests).
struct SystemTestState {
  int exitPresses;
  int startHoldMs;  // 0 while no start is held
  int soundState;
  int64_t watchdogDeadline;  // monotonic seconds, 0 when idle
  int watchdogWasOn;
};
SystemTestState SystemTestsGetState();
void SoundTestNext();
void SoundTestPrevious();
