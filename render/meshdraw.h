// Mesh draw paths: the draw hooks that the built-in shader programs name (standard, depth-only,
// alpha-tested depth, colour, unlit, outline, fur shells, terrain, projected shadow), the sort
// priority and hook of each built-in program by name, and the fur presets the fur path reads.
// Each hook sets the object's draw state through the render-state cache and the cached uniform
// setters, sets the vertex arrays and draws the mesh.
// Depends on: render/rstate, render/rstateparams, render/shader (current program, uniform
// setters, block variants), render/camera (the applied camera, the pass flags), render/glapi,
// render/renderstats (each draw counted),
// objects/dispres (ObjDispRes, its mesh fields), core/hashtable, core/alloc, core/gamelog,
// core/filelookup, datatypes/presetreg (the fur presets of the "FUR" files).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "render/camera.h"

struct Obj;
struct ObjDispRes;
struct ResNode;

// A draw hook: (program resource, display object, pass flags) -> 0 drawn, -1 nothing drawn (the
// mesh is not ready or shares no position array with the program).
typedef int (*MeshDrawFn)(ResNode* program, Obj* obj, uint32_t passFlags);

int MeshDrawStandard(ResNode* program, Obj* obj, uint32_t passFlags);
int MeshDrawDepth(ResNode* program, Obj* obj, uint32_t passFlags);
int MeshDrawDepthAlpha(ResNode* program, Obj* obj, uint32_t passFlags);
int MeshDrawColor(ResNode* program, Obj* obj, uint32_t passFlags);
int MeshDrawUnlit(ResNode* program, Obj* obj, uint32_t passFlags);
int MeshDrawOutline(ResNode* program, Obj* obj, uint32_t passFlags);
int MeshDrawFur(ResNode* program, Obj* obj, uint32_t passFlags);
int MeshDrawTerrain(ResNode* program, Obj* obj, uint32_t passFlags);
int MeshDrawProjShadow(ResNode* program, Obj* obj, uint32_t passFlags);

// The joint matrices of a skinned display object for the current program: the object's variant
// of the skeleton block "uSkelMatsData" when it has one and the program takes its joints from the
// block, else the object's own skinning uniform (nothing without one).
void MeshDrawSkinJoints(const ObjDispRes* d);

// Sort priority of programs that no built-in row names.
enum { MESHDRAW_DEFAULT_PRIORITY = 128 };

// The draw hook and sort priority (the built-in table's draw order) of a built-in program: 0
// with both written (a null hook for "shaderPixSwizzle" and "shader117"), -1 for a name that is
// no built-in program (the hook null and the priority 128 written all the same).
int MeshDrawBuiltin(const char* programName, MeshDrawFn* hook, uint8_t* priority);
// Fills the draw column of every row of the built-in program table (the table does so when it
// is built, before any program loads); the number of rows given a hook.
int MeshDrawInstallBuiltins();

// Pass flags the paths look at (render/camera.h).
enum {
  MESHDRAW_PASS_PRELIGHT = PASS_PRELIGHT,  // the pre-light pass of a fur view
  MESHDRAW_PASS_BASE = PASS_FIRST,         // fur base layer
  MESHDRAW_PASS_SHELLS = PASS_MAIN,        // fur shells
};

// ---- Fur presets -------------------------------------------------------------------------------

// A fur preset (the typed record "FurParams"; 80 bytes, fields in this order).
struct FurParams {
  char name[32];
  int32_t layerCount;
  float fadeDistance;
  float length;
  float dirW;
  float dirAngle;
  float dirX;            // written by the draw: 0
  float dirSin, dirCos;  // written by the draw from dirAngle
  float layerStart, layerEnd;
  float density;
  uint32_t reserved;
};
static_assert(sizeof(FurParams) == 80, "FurParams mirrors its record type");
static_assert(offsetof(FurParams, layerCount) == 32 && offsetof(FurParams, density) == 72,
              "FurParams mirrors its record type");
enum { FUR_NAME_MAX = 31 };  // characters of a file's name a preset keeps

// The preset table (name -> owned copy); created on first use or by the start-up step.
// The stored preset, or null.
FurParams* FurParamsGet(const char* name);
// Stores a copy under the name; 0, or a negative code of the table.
int FurParamsSet(const char* name, const FurParams* params);
// Forgets every preset (tests, shutdown).
void FurParamsClear();
// Start-up step: loads every file of "FUR" as a preset named after the file (up to its first
// ".", at most 31 characters). The number of files loaded, or a negative code of the table.
int FurInit();
// One file: 0 skipped (empty name), the load's negative code (logged), or the insert's result.
int FurLoadFile(const char* path);
// Empties the table and loads the category again.
int FurReload();
// Writes the preset as "<name>.txt" in "FUR": -1 no such preset, else the save's result (the
// category is read-only on a cabinet: -2 there).
int FurParamsSave(const char* name);
// Reads "<name>.txt" of "FUR" again into the stored preset: -1 no such preset, the look-up's
// code for a missing file, the load's code, else 0.
int FurParamsReload(const char* name);

// The layers the fur path draws for one pass: writes up to max values of t into out and returns
// how many (the base pass one layer at 0; the shell pass by layer count and fading at the given
// view depth).
int FurLayers(const FurParams* params, uint32_t passFlags, float viewDepth, float* out, int max);
