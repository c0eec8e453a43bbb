// Services of the renderer that other folders call before the renderer is built. Each is a
// placeholder in pending.cpp; the renderer replaces this header and that file with its own
// modules.
// Depends on: core/gamelog, render/dbgtext, render/video, render/window, render/rstate,
// render/present (the built parts that callers of this header reach through it).
#pragma once
#include "render/present.h"
#include "render/rstate.h"
#include "render/window.h"
#include "render/camdrift.h"
#include "render/camera.h"
#include "render/rendertarget.h"
#include "render/renderview.h"

struct Obj;
struct ResNode;

#include "render/shader.h"

// Start-up steps: 0 or a negative code.
int FurInit();
int TerrainInit();
