// Sound, video, webcam and layout actions of the general table: sounds by name, by the
// program's selected channel and by the labels a program gives its plays; videos on the owner's
// video texture; the webcam; GUI layout items (resource, alpha, colour, kill, a throbbing
// highlight); a text object's size limits; timed colour changes and clip boxes.
// Depends on: core (triggers, ramps, text), datatypes (the execution engine), objects (display and
// GUI objects, clip regions, scenes, appearance), media (sounds, videos, webcam), ui (layouts),
// actions/actshared.
#pragma once
#include <stdint.h>

#include "datatypes/psm.h"

// The rows (ids 140, 141, 148, 158-179, 203-209, 220-224, 226).
const PSM_Action* ActMediaRows(int* count);

// Loop kind handed to the sound layer: once (0), forever (-1), forever with the offset on the
// first pass only (-2).
int ActSoundLoops(int loop, int offset);
// The triangle wave of BTTN_THROB at a phase (its fraction above 1): 0 up to 1 at 0.25, down to
// -1 at 0.75, back to 0 at 1.
float ActThrobWave(float phase);
