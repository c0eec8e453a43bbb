// Services of the state-machine programs that other folders call before they are built. Each is
// a placeholder in pending.cpp; the modules that land replace this header and that file.
// Depends on: core/gamelog, datatypes/programlist.
#pragma once

// ProgramsInit, the start-up step of the program lists, has landed.
#include "datatypes/programlist.h"

// Loads every program of a group; 0 or a negative code.
int ProgramLoadAll(const char* group, int sceneMask, int defaultGroup);
