// The tests page "DiagMenuTests" of diagnostic mode with its sub-pages for input tests and video
// tests, under which the hardware tests hang.
// Depends on: ui (menus), operator/diag.
#pragma once

#define TESTS_MENU "DiagMenuTests"
#define INPUT_TESTS_MENU "DiagMenuInputTests"

// Start-up step: "DiagMenuTests" under the root (-3), then "DiagMenuInputTests" and
// "DiagMenuVideoTests" under it (-4), each a list with the back entry. 0.
int SystemTestsDiagInit();
