// The steps of the travel action that stand alone: the sampling spans, the cycle phase and the
// collection name. The attachment and travel rows are in actions/actmovement.h.
// Depends on: core (text, formatting), objects (display resources, key animations, ground
// probes, velocity children, world transforms, scenes, text displays), actions/actmotionparams.
#pragma once
#include <stdint.h>

#include "actions/actmotionparams.h"

struct Obj;

// The four sampling spans (frames) to ms: times 16, and 0 becomes 256, 256, 16 and 320.
void SM_TravelSpans(float sample[4]);
// The phase advanced by sliceMs over a cycle of cycleFrames frames at speedRatio (never below 0);
// above 100 it comes back by 100 x (its whole part mod 100). A cycle of 0 or less leaves it.
float SM_TravelPhaseAdvance(float phase, float sliceMs, float cycleFrames, float speedRatio);
// "<display resource>_<suffix>", or the resource name alone for an empty suffix.
void SM_TravelCollectionName(Obj* owner, const char* suffix, char out[SM_NAME_SIZE]);
