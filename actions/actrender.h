// Render-state and material actions of the general table: how the owner's display object is
// drawn (blend kind and alpha, depth writes, depth-blend threshold, outline, glow, billboard,
// vertex colours, sort order, render options and flags), what it shows (display resource,
// shader program, textures by name, the solid colours, the screen grab, the webcam, another
// actor's texture) and three display settings (swap interval, minimum frame time, stereo blend).
// Depends on: core (the game log), datatypes (the execution engine), objects (display and GUI
// objects, appearance, scenes), render (default textures, views, the screen grab, swap and frame
// limiter), media (webcam), effects (effect groups, stereo blend), actions/actshared.
#pragma once
#include <stdint.h>

#include "actions/actparams.h"
#include "datatypes/psm.h"

// The rows (ids 23, 126-139, 144-147, 254, 303, 304).
const PSM_Action* ActRenderRows(int* count);

// The blend kind BLEND passes: the first flag set in the order of bytes 12, 20, 16, 24, 28,
// 32, 44, 36, 40 gives 1, 2, 7, 5, 12, 13, 15, 16, 14; none: 1.
int ActBlendKind(const SM_Blend_Params* params);
// The default texture USE_SOLID_TEX takes: the first flag set in the order black, blue, green,
// red, white (1, 4, 3, 2, 0 of RenderDefaultTexture); -1 when none is set.
int ActSolidTexture(const SM_UseSolidTex_Params* params);
