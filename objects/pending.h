// Services of the objects, scenes, resources and physics subsystem that are not built yet: the
// scenes, animations, hit tests and effects, attachments, key animations, ground collision and physics. Each is a placeholder in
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
// Attachments: an attachment under parent that follows the object of targetId, with the given
// attachment flags; 0 with *out set, or a negative code.
int ObjCreateAttachmentById(Obj** out, Obj* parent, uint32_t targetId, uint32_t flags);
// Key animations: the ground under a channel, probed ahead and behind: when both probes hit,
// position->y becomes the mean height and rotation->x the pitch between the hits; 1, else 0 or
// a negative code.
int ObjKanGroundPitch(Vec3* position, Vec3* rotation, float ahead, float behind);
