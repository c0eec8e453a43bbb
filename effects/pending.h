// Services of the visual-effects subsystem that other folders call before that subsystem is
// built. Each is a placeholder in pending.cpp; the subsystem replaces this header and that file
// with its own modules. The modules built so far (presets of the picture effects) are included
// here, so that their callers keep this one include until the last placeholder goes.
// Depends on: core/gamelog.
#pragma once
#include <stdint.h>

#include "effects/comicoutline.h"
#include "effects/particle.h"
#include "effects/postfx.h"
#include "effects/ssao.h"
#include "effects/stereo3d.h"
#include "effects/tonemap.h"
#include "effects/water.h"

struct Obj;

// Start-up steps: 0 or a negative code (EnvironAnimInit fails only below -1).
int EnvironAnimInit();

// Per frame.
int WindUpdate(int gameMs);

// World reset.
void WindReset();

// The current wind preset the program actions set (0, -1).
int WindSetPreset(const char* name);
