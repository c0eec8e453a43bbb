// Light actions of the general table: a light object's set-up from a program, timed blends of
// its colours, intensities, values, position and direction (through the program's velocity
// channel), its light group, shadow strengths, the reflection light group, cel-style
// discretization, lights attached to objects and projected shadows of display objects.
// Depends on: core (text, maths, pools, tables), datatypes (the execution engine), objects
// (light and display objects, velocity channels, attachments, resources), render (light groups,
// shadows, discretization), actions/actshared.
#pragma once
#include <stdint.h>

#include "datatypes/psm.h"

// The rows (ids 142, 143, 180, 228, 230-242).
const PSM_Action* ActLightRows(int* count);

// Kills every light object among the owner's direct children: PSM_NEXT; -1 without params block
// or instruction params; PSM_NEXT at once without owner. No table holds it.
int32_t SM_KillChildLights(PSM_ExeContext* context, void* paramsBlock, void* params, int32_t calls,
                           int32_t instrMs, int32_t* slice);
