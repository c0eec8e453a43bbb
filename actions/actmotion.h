// Object motion actions: setters, bounds, random setters, waits and branches on the vectors of
// the program's velocity child, the branch on the owner's place on screen, the constant-speed
// move and the timed moves with their eases. The handlers' own steps for the random setters,
// the component tests, the waits and the branches are public for the other families.
// Depends on: core (random numbers, maths), datatypes (the execution engine), objects (velocity
// children, world transforms, display resources), render (cameras: screen places),
// actions/actshared, actions/actmotionparams.
#pragma once
#include <stdint.h>

#include "actions/actmotionparams.h"
#include "datatypes/psm.h"

// The rows (ids 16-20, 94-125, 216).
const PSM_Action* ActMotionRows(int* count);

// Steps 1 to 5 of the random setters on dest with the owner's camera and world frames; nothing
// without params or dest.
void SM_OVRand_Apply(SM_OVRand_Params* params, Vec3* dest, Obj* owner);
// 1 when one of the set tests (greater, less, equal with limit) holds for the value, else 0; the
// use flag is not read.
int SM_OV_TestComponent(float value, const SM_OV_Test* test);
// PSM_NEXT when timeout > 0 and the whole frames in ms exceed it, or when a used component
// holds; else PSM_STAY.
int SM_OV_WaitTest(const Vec3* v, const SM_OV_Wait_Params* params, uint32_t ms);
// When a used component holds, the branch to the label (GOTO, or GOSUB) made current: PSM_AGAIN;
// else PSM_NEXT.
int SM_OV_BranchTest(const Vec3* v, const SM_OV_Br_Params* params, PSM_ExeContext* context);

// The timed moves' factors (elapsed ms m): MOVE_TO's with its ease-in frame count (t clamped to 1
// first with clampFirst, else the product clamped; the ease-out counts are not read), MOVE_TO_2's
// with flags.
float SM_MoveToFactor(int32_t frames, int32_t easeIn, float m, int clampFirst);
float SM_MoveTo2Factor(int32_t frames, uint32_t easeIn, uint32_t easeOut, float m);
