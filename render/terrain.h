// Terrain material definitions: named records of five material layers (three images and a
// texture scale each) and one further image, loaded at start-up from the "definitions" folder of
// "TERRAIN_CONFS" (any depth of sub-folders) into a table by name, and applied to display
// objects as their sixteen texture slots.
// Depends on: core (hash table, pools, files), datatypes (typed record files), objects (display
// objects, image resources).
#pragma once
#include <stddef.h>

struct Obj;

// One layer, and a definition, as the record type "TerrainDef" declares them.
struct TerrainLayer {
  char image0[64], image1[64], image2[64];
  float scale;
};
struct TerrainDef {
  TerrainLayer layers[5];
  char extraImage[64];
};
static_assert(sizeof(TerrainLayer) == 196, "TerrainLayer layout");
static_assert(offsetof(TerrainDef, extraImage) == 980, "TerrainDef layout");
static_assert(sizeof(TerrainDef) == 1044, "TerrainDef layout");

// Start-up step: makes the table when it does not exist and loads every definition; the number
// loaded (never negative).
int TerrainInit();
// Empties the table and loads again; the number loaded.
int TerrainDefsReload();
// The definition of a name, or null.
const TerrainDef* TerrainDefFind(const char* name);
// The display object's sixteen texture slots from the definition's images (an image not found
// gives texture 0): slot 3i image0, 3i + 1 image2, 3i + 2 image1 of layer i, slot 15 extraImage.
// 0; -1 for an unknown name (the slots are left alone) or an object that is no display object.
int TerrainDefApply(Obj* disp, const char* name);
