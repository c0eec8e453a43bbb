// Trigger, wait and branch actions: firing, clearing and removing triggers, waiting for a
// trigger, for display objects, actors or the current scene's objects of a resource (with a
// time-out that may send "forcekill" and then kill what is left), and branches on triggers,
// the language, adjustments and members of the program's own params block. WAITFOR is a row of
// the scene table.
// Depends on: core (triggers, text), datatypes (record members), objects (queries, scenes,
// programs on objects), ui (the current locale), stores (adjustments), actions/actshared.
#pragma once
#include <stdint.h>

#include "datatypes/psm.h"

// The general rows (ids 34-39, 45-55) and the scene row WAITFOR (312).
const PSM_Action* ActTriggerRows(int* count);
const PSM_Action* ActTriggerSceneRows(int* count);
