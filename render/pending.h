// Start-up steps of renderer modules not built yet. Each is a placeholder in pending.cpp; the
// module that builds one replaces it, and the last one removes this header and that file.
// Depends on: core/gamelog.
#pragma once

// Start-up steps: 0 or a negative code.
int TerrainInit();

// The proxy maps (texture, and the image's size as the proxy's: index 0..2), the sky box on or off
// and its image the program actions set. 0, -1.
struct ResNode;
int RenderSetProxyMap(int index, unsigned int texture, ResNode* image);
int SkyboxEnable(int on);
int SkyboxSetTexture(const char* image);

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
