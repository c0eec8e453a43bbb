// What the keyboard's tests share: the cabinet inputs as the input loop hands them to the
// registered handlers (for tests that drive the keyboard frame by frame), and the data set's
// keyboard layout cut down to a few keys, which the test's memory pools can instantiate.
#pragma once
#include <set>
#include <string>

namespace kbfix {

// Sets the buttons of the navigation, select, start and keypad inputs (pressed this frame, or
// held with 16 ms more of hold time, else released) and calls every handler whose events they
// raise.
void FeedInputs(const std::set<int>& pressed, const std::set<int>& held);

// Rewrites the layout file at path keeping the lines of the named items (their definitions and
// placements), every function key ("Key_...") and all other lines.
void TrimLayout(const std::string& path, const std::set<std::string>& kept);

}  // namespace kbfix
