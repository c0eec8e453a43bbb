// Scene-dispatch actions (the scene table of "CoreSceneDispatch" and the game's set): loading
// packs and resources, playing scenes, shader programs, the scene timer, and the scene-wide
// look: clear colour, fog and its blend, wind, the water plane, the shadow split, the screen
// grab, the particles' light group, lights (wipe, the global ambient light, group swaps, the
// scene-lights switch), the camera drift and the letterbox bars.
// Depends on: core (frame clocks, intrusive lists), datatypes (the execution engine), objects
// (resources, packs, scenes, models, lights, cameras), render (clear colour, fog, drift, the scene
// look, the screen grab), effects (wind, water, particles), actions/actshared.
#pragma once
#include <stdint.h>

#include "datatypes/psm.h"

// The scene rows (ids 305-329, 335) but WAITFOR (actions/acttrigger.h).
const PSM_Action* ActSceneRows(int* count);
