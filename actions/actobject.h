// Object, group, actor and game-clock actions: showing, hiding, renaming and killing objects by
// name, group or actor, a frozen copy of an actor in the owner's pose, the scales of the game,
// alternate and physics clocks, a timed blend of one of them, and the pause of the game clock.
// Depends on: core (frame clocks), datatypes (the execution engine), objects (queries, scenes,
// world transforms, groups and poses), actions/actshared.
#pragma once
#include <stdint.h>

#include "datatypes/psm.h"

// The rows (ids 21, 22, 40, 67-70, 150-153, 155-157, 298, 299).
const PSM_Action* ActObjectRows(int* count);

// The pause that PAUSE owns: whether the game clock is paused and the scale it had.
struct ActPauseState {
  uint8_t paused;
  float savedScale;
};
ActPauseState* ActGetPauseState();
// The world reset's part: no pause is left in force (the reset has set the scales to 1.0).
void ActPauseReset();
