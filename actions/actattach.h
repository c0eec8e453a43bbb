// The steps of the travel action that stand alone: the sampling spans, the cycle phase, the
// collection name and the blend of the eight corner animations. The attachment and travel rows
// are in actions/actmovement.h.
// Depends on: core (text, formatting, blends, triggers), objects (display resources, key
// animations, track animations, animation collections, key paths, ground probes, velocity
// children, world transforms, scenes, text displays), actions/actmotionparams.
#pragma once
#include <stdint.h>

#include "actions/actmotionparams.h"

struct Obj;
struct TravelAnimEntry;

// The four sampling spans (frames) to ms: times 16, and 0 becomes 256, 256, 16 and 320.
void SM_TravelSpans(float sample[4]);
// The phase advanced by sliceMs over a cycle of cycleFrames frames at speedRatio (never below 0);
// above 100 it comes back by 100 x (its whole part mod 100). A cycle of 0 or less leaves it.
float SM_TravelPhaseAdvance(float phase, float sliceMs, float cycleFrames, float speedRatio);
// "<display resource>_<suffix>", or the resource name alone for an empty suffix.
void SM_TravelCollectionName(Obj* owner, const char* suffix, char out[SM_NAME_SIZE]);

// The blend of the eight corner animations that AnimTravelPick returns (A1 differs from A0 in
// turn, A2 in speed, A4 in slope): the trilinear corner weights made layered (each entry blends
// over the ones before it), the cycle length (frames) blended between A0 and A2 by the speed
// fraction, and the path's speed over the corners' pace there (never below 0; 1 when the corners
// stand still).
struct SM_TravelBlend {
  float layered[8];
  float cycleFrames;
  float speedRatio;
};
void SM_TravelBlendOf(TravelAnimEntry* const corners[8], float slope, float speed, float turn,
                      SM_TravelBlend* out);
