// Operations on the payloads of particular resource types: sampling a key path by travelled
// distance, the GL buffers of a display resource, world-space instance bounds, line strips, the
// two specular lookup textures made at start-up, lookup-hash resources and writing TGA images.
// Depends on: core (the game log, maths, file utilities, hash tables), objects/res (records and
// ResServices for GL and images), objects/respack_layout (payload fields), objects/dispsetup
// (display bounds).
#pragma once
#include <stdint.h>

#include "core/vecmath.h"
#include "objects/res.h"

// One key of a key path, read from the payload bytes.
struct ResKanKey {
  float duration;  // segment length (distance or ms to the next key)
  float value;
  Vec3 rotation;
  Vec3 position;
  Vec3 scale;
};

// The key count of a key-path payload (0 for null), its length field and its loop bit.
int ResKanKeyCount(const void* payload);
float ResKanLength(const void* payload);
int ResKanLoops(const void* payload);
void ResKanReadKey(const void* payload, int index, ResKanKey* out);
// The key whose segment holds d (first whose running end reaches d) and the segment's start;
// -1 when d lies beyond every key.
int ResKanLocate(const void* payload, double d, double* outStart);
// The weight of d inside a segment: 0 for a segment of length 0.
float ResKanWeight(double d, double start, float duration);
// Position and scale mixed linearly, each rotation angle along its shorter way (AngleLerp), at
// weight w from key a to key b. Each output may be null.
void ResKanBlend(const ResKanKey* a, const ResKanKey* b, float w, Vec3* outPosition,
                 Vec3* outRotation, Vec3* outScale);

int ResKanVelocityAt(ResNode* kan, Vec3* outVelocity, float d);
int ResKanSampleAt(ResNode* kan, Vec3* outPosition, Vec3* outRotation, float d, Vec3* outVelocity);
int ResKanSampleFull(ResNode* kan, float d, Vec3* outPosition, Vec3* outRotation, Vec3* outScale,
                     Vec3* outVelocity, Vec3* outRotationRate);
// The travel query: straightness between d - back and d + ahead, curvature from the y turn
// between d - turnBack and d + turnAhead over their horizontal distance. 0, -2 null, -3 no payload.
int ResKanSamplePath(ResNode* kan, float d, float back, float ahead, float turnBack,
                     float turnAhead, float* outStraightness, float* outCurvature);
int ResKanSpeedAt(ResNode* kan, float d, float window, float maxTurn, float* outSpeed,
                  float* outAcceleration, float* outTurn);
// Logs the frame, turn and speed of the named path every 16 units.
void ResKanDebugPrint(const char* name);
int ResKanFindSegment(ResNode* kan, float d, float* outOffset, int* outKey, int* outNextKey,
                      int* outKeyAfter);

// Display resources.
int ResBuildVbo(ResNode* res);
int ResCheckGLBeforeVbo(ResNode* res);
int ResCheckGLBeforeVboNth(ResNode* group, int n);
int ResDeleteGLBuffer(void* entry, uint32_t name);
// Moves the bounds of every instance record (and of its sub-records) into world space: centres
// through the instance's placement, radii times 1.5 x its largest scale; then recomputes the
// resource's bounds and sets its parameter "GlobalSpaceCull" to 1. Done once: a non-zero
// "GlobalSpaceCull" is returned as it stands. 0; -1 without a display payload or when the
// instance table lies outside the payload (logged; nothing changes). Sub-records outside the
// payload are skipped.
int ResGlobalSpaceCull(ResNode* res);
// A registered display resource drawing the points as one line strip ("linestrip" 1, "blend" 1,
// "linewidth"), each vertex its position, then its 2 texture coordinates when uvs is given, then
// its 4 colour floats when colours is given; bounded by its points' box; the named image's
// texture in slot 0 when textureName is given. 0 with *out set (when given); -1 without name or
// points or with a count below 1, -2 when the name is taken, -3 out of memory.
int ResCreateLineStrip(ResNode** out, const char* name, uint32_t sceneMask, int count,
                       const Vec3* points, const float* uvs, const float* colours,
                       const char* textureName, float lineWidth);

// The built-in lookup textures ("SpecTex" 32 x 64, "AnisoSpecTex" 64 x 64, one byte a pixel,
// rows of width bytes).
enum { RES_SPECTEX_W = 32, RES_SPECTEX_H = 64, RES_ANISOTEX_W = 64, RES_ANISOTEX_H = 64 };
void ResSpecTexPixels(uint8_t* out);
void ResAnisoSpecTexPixels(uint8_t* out);
int ResMakeSpecTex();
int ResMakeAnisoSpecTex();

int ResBuildLookupHash(ResNode* group, int n);
// 0 written; -1 bad argument, -2 cannot create, -3 write failed (the partial file is removed).
int save_tga(const char* file, const uint8_t* pixels, int width, int height, int channels);
int ResCompareFloatDesc(const void* a, const void* b);
