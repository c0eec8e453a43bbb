// Start-up steps of renderer modules not built yet. Each is a placeholder in pending.cpp; the
// module that builds one replaces it, and the last one removes this header and that file.
// Depends on: core/gamelog.
#pragma once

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
