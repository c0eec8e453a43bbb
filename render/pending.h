// Services of the renderer that other folders call before the renderer is built. Each is a
// placeholder in pending.cpp; the renderer replaces this header and that file with its own
// modules.
// Depends on: core/gamelog, render/video, render/window, render/rstate,
// render/present (the built parts that callers of this header reach through it).
#pragma once
#include "core/vecmath.h"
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

// A terrain definition: five material layers (three images and a texture scale each) and one
// further image.
struct TerrainLayer {
  char image0[64], image1[64], image2[64];
  float scale;
};
struct TerrainDef {
  TerrainLayer layers[5];
  char extraImage[64];
};
// The definition of a name, or null.
const TerrainDef* TerrainDefFind(const char* name);
