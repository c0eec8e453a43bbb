// Services of the state-machine programs that other folders call before they are built. Each is
// a placeholder in pending.cpp; the modules that land replace this header and that file.
#pragma once

// Start-up step of the program lists: 0 or a negative code.
int ProgramsInit();
// Loads every program of a group; 0 or a negative code.
int ProgramLoadAll(const char* group, int sceneMask, int defaultGroup);
