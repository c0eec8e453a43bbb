// What the keyboard's tests share: the data set prepared for the test's memory pools, the texts
// and the keyboard started and stopped around a test, and the cabinet inputs as the input loop
// hands them to the registered handlers (for tests that drive the keyboard frame by frame).
#pragma once
#include <set>
#include <string>

#include "tests/support/fileaccess_roots.h"

namespace kbfix {

// Copies the data set into the install folder with the keyboard's own texts only (the operator
// pages' would not fit the test's pools) and its layout cut down to the named items, the function
// keys ("Key_...") and the other lines of the file.
void PrepareDataSet(const testenv::DataRoots& roots, const std::set<std::string>& kept);

// The record types read again from the data set, the triggers, locale 0 and its language's texts
// (failing the calling test when a step fails); and the way back.
void StartTexts();
void StopTexts();

// Processes and input state cleared, the keyboard started afresh with the game's navigation
// switches (381 select, 379 and 380); and stopped, its handlers removed.
void StartKeyboard();
void StopKeyboard();

// Sets the buttons of the navigation, select, start and keypad inputs (pressed this frame, or
// held with 16 ms more of hold time, else released) and calls every handler whose events they
// raise.
void FeedInputs(const std::set<int>& pressed, const std::set<int>& held);

}  // namespace kbfix
