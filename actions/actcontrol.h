// Program-control actions of the general table: starting programs (under the owner, free, with
// a copied params block, on a new actor), switching the running program, recovery points,
// sleeps by frames and random frames, random branches, waits on a chosen clock, how the
// program runs, and events: enabled, dropped, sent to related objects and actors, answered.
// Depends on: core (clocks, random numbers, text), datatypes (the engine, program lists, loaded
// programs, record members), objects (the tree, programs on objects, scenes), actions/actshared.
#pragma once
#include <stdint.h>

#include "datatypes/psm.h"

// The rows (ids 24-33, 41-44, 149, 154, 179, 225, 229, 297, 300).
const PSM_Action* ActControlRows(int* count);
