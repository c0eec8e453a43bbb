// Services of the objects, scenes, resources and physics subsystem that are not built yet: the
// animations, hit tests and effects and physics. Each is a placeholder in
// pending.cpp; the modules that build them replace their lines here.
// Depends on: core/gamelog.
#pragma once
#include <stdint.h>

#include "core/ilist.h"
#include "core/vecmath.h"

struct Obj;
struct ResNode;

// Start-up steps: 0 or a negative code.
int AnimInit();
int HitFX_Init();
int Physics2D_Init();  // any non-zero result is a failure
int Physics3D_Init();  // only results below -1 are failures

// Configuration before start-up.
void Physics2D_Enable();
int Physics2D_SetParams(float fixedStep, const float gravity[2]);

// Per-frame steps.
void Physics2D_Step(int ms);
void Physics3D_Step(int ms);

// Resets and shutdown.
int AnimListReset();
void Physics3D_ResetWorlds();

// Collision actors: this frame's sweep from the previous to the current position (hit tests).
void ObjColActUpdateSweep(Obj* actor);
// ---- Track animations ----------------------------------------------------------------------

// A ghost's track animations take the owner's active entries and hold them at their current
// positions (speed 0); 0, -1.
int ObjTrackAnimHoldPose(Obj* ghostTracks, Obj* ownerTracks);
