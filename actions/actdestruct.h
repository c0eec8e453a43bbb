// Destruction actions: the destruct table (INIT, PROJ_HIT, SETDAM) of the set "Destructable".
// A destructible model counts projectile hits per part, swaps parts to their next damage model
// ("<base>_s<level>") with its collision object, plays the damage and death effects and is
// killed when every part is destroyed.
// Depends on: core (text, maths, pools, tables), datatypes (the execution engine), objects (display
// and collision objects, damage parts, resources, hit effects), actions/actshared,
// actions/actfxparams.
#pragma once
#include <stdint.h>

#include "actions/actfxparams.h"
#include "datatypes/psm.h"

// The rows (ids 305-307).
const PSM_Action* ActDestructRows(int* count);
// The parts the damage state holds: partCount within 0..32 (a negative count is 0).
int ActDestructPartCount(const SM_DestructSM_Params* params);
// The hit-effect table's "HITS" text as every part's hits per level; null, zero or negative
// changes nothing.
void ActDestructTakeHits(SM_DestructSM_Params* params, const char* text);
// PROJ_HIT with a weight: the hit counts hits times. No table holds it.
int32_t SM_Destruct_ProjHitN(PSM_ExeContext* context, void* paramsBlock, void* params,
                             int32_t calls, int32_t instrMs, int32_t* slice, uint32_t hits);
