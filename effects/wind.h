// Wind and lean: the named WIND presets (64 slots, slot 0 the built-in "default") and the
// current wind, the ENVCOL collision-reaction presets, the baked 256^3 wind noise, the per-frame
// wind step, the lean instances of OBJSUB_WIND objects with their lean and collision wobble, the
// colliders that push them, and the start-up step EnvironAnimInit.
// Depends on: core (pools, maths, hash table, noise, files, game log, frame clock), datatypes
// (typed record files, the type registry's layout check), objects (the tree, world transforms,
// display objects, the subtype table).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/vecmath.h"
#include "objects/obj.h"

// One wind preset, as the record type "WindParams" declares it.
struct WindParams {
  uint32_t flags;  // bit 0: just made current; bit 1: direction recomputed this frame
  char name[32];
  float angle;  // heading about the vertical axis (radians)
  float dir[3];
  float negDir[3];
  float speed;                 // noise drift in lattice cells per second
  float amplitude;             // lean strength
  float noiseScale;            // lattice cells per world unit
  float gustScale, gustSpeed;  // kept in the files, not read
  float noiseOffset[3];
  uint32_t updateInterval;  // frames between noise samples (0, 1: every frame)
  uint32_t smoothStep;      // non-zero: cosine ease between samples
};
static_assert(offsetof(WindParams, name) == 4, "WindParams layout");
static_assert(offsetof(WindParams, angle) == 36, "WindParams layout");
static_assert(offsetof(WindParams, dir) == 40, "WindParams layout");
static_assert(offsetof(WindParams, negDir) == 52, "WindParams layout");
static_assert(offsetof(WindParams, speed) == 64, "WindParams layout");
static_assert(offsetof(WindParams, noiseScale) == 72, "WindParams layout");
static_assert(offsetof(WindParams, noiseOffset) == 84, "WindParams layout");
static_assert(offsetof(WindParams, updateInterval) == 96, "WindParams layout");
static_assert(sizeof(WindParams) == 104, "WindParams layout");

// One collision-reaction preset, as the record type "EnvColParams" declares it.
struct EnvColParams {
  char name[32];
  float maxAngle;  // degrees
  float duration;  // ms of a wobble (0 or less: no wobble)
  float amplitude;
  float oscillations;  // whole swings of a wobble
};
static_assert(offsetof(EnvColParams, maxAngle) == 32, "EnvColParams layout");
static_assert(offsetof(EnvColParams, oscillations) == 44, "EnvColParams layout");
static_assert(sizeof(EnvColParams) == 48, "EnvColParams layout");

enum {
  WIND_SLOTS = 64,
  WIND_NOISE_SIDE = 256,
  WIND_NOISE_BYTES = WIND_NOISE_SIDE * WIND_NOISE_SIDE * WIND_NOISE_SIDE,
  WIND_FLAG_CHANGED = 0x1,
  WIND_FLAG_RECOMPUTED = 0x2,
};

struct WindLeanInstance {
  uint32_t sinceSample;
  uint32_t interval;
  float prevLean, nextLean, lean;
  Vec3 pos;
  Vec3 up;
  Vec3 leanAxis;
  float stiffness;
  uint32_t reserved;
  Mat3 leanMatrix;
  const EnvColParams* envCol;
  int32_t physics;
  int32_t hit;
  int32_t wasHit;
  Vec3 push;
  Vec3 contactDir;
  int32_t wobbling;
  int32_t wobbleLeft;
  float damping;
};

struct WindLeanBasis;

// The body of an OBJSUB_WIND object.
struct WindObj {
  Obj obj;
  WindLeanInstance* instances;  // MemAllocEnviron
  uint32_t count;
  uint32_t bytes;
  // Kept by the wind-lean job: its per-part matrices (MemAllocFur) and their number.
  Mat34* partMatrices;
  uint32_t partCapacity;
  // Beside the instances (MemAllocEnviron): what each upright lean matrix is rebuilt from while
  // its turn stays on one step of the cosine table.
  WindLeanBasis* leanBasis;
};

// ---- Presets and the current wind ---------------------------------------------------------------

// Start-up step: WIND slots, ENVCOL presets, the noise (baked and saved when its file is missing
// or short, once a run), the default wind; the physics world "environ_lean_world". Below -1 a
// failure.
int EnvironAnimInit();
// ENVCOL cleared and loaded again with the slots; the noise is kept.
int EnvironAnimReinit();
// One WIND file into the next slot (*slot grows); the load's code (no slot taken) or 0. Files
// beyond slot 63, and a noiseScale of 0 or less, take no slot.
int WindFileCallback(const char* path, int* slot);
// One ENVCOL file: oscillations rounded down, entered under its own name. 0.
int EnvColFileCallback(const char* path);
const EnvColParams* EnvColFind(const char* name);
int EnvColSave(const EnvColParams* preset);
// The current wind becomes a copy of the slot of that name (the first empty slot ends the
// search). 0, -1 unknown. Held until the next WindUpdate while the object update runs.
int WindSetPreset(const char* name);
// The current wind becomes the default (slot 0).
void WindReset();
// Stores the current wind under the name (its slot, else the first empty one) and writes it to
// "<name>.txt" in "WIND". The save's result; -1 with every slot taken.
int WindSaveCurrent(const char* name);
// Per frame before the object update: the held preset change, the drift, the direction and the
// colliders' contacts. 0.
int WindUpdate(int gameMs);
// The current wind and a slot (null above 63), for tests and the tools.
WindParams* WindCurrent();
WindParams* WindSlot(int index);

// ---- The noise ----------------------------------------------------------------------------------

// The lattice bytes the lean instances sample: null until the first lean instances of the run
// are added (which read or bake it) or WindNoiseLoad.
const uint8_t* WindNoise();
// Makes the lean instances sample a lattice of the caller's (256^3 bytes; null: the run's own).
void WindNoiseUse(const uint8_t* noise);
// Bakes a side^3 lattice into out (side^3 bytes): the smoothed seed-1 value noise, scaled to
// 0..255. 0, -1 no memory or a bad side.
int WindNoiseBake(uint8_t* out, uint32_t side);
// A new lattice for the run from the "WIND_NOISE" file, or baked (with the start-up log lines)
// and written to that file; a failed write is logged and the run keeps the baked lattice. 0, -1
// no memory (the old lattice stays).
int WindNoiseLoad();
// Frees the run's lattice; the next lean instances read it again.
void WindNoiseRelease();
// The noise at a point in lattice units, in [0, 1] (a 256-side lattice).
float WindNoiseSample(const uint8_t* noise, float x, float y, float z);

// ---- Lean instances -----------------------------------------------------------------------------

// Appends count instances (positions, stiffness values or null for 1). The ENVCOL preset name
// gives them their wobble (physics as given); without it no preset and physics 0. 0, -1.
int WindObjAddInstances(WindObj* wind, const Vec3* positions, const float* stiffness, int count,
                        int physics, Obj* disp, const char* preset);
void WindObjSetPositions(WindObj* wind, const Vec3* positions, int count);
// The first instance's lean matrix and the distance between instances' matrices in floats; null
// and 0 without instances.
const Mat3* WindObjGetLeanMatrix(WindObj* wind, int* stride);
int WindObjGetCount(const WindObj* wind);
// The lean mode: the instance count. 0 and 1 lean in the object update; 2 and more in the
// wind-lean job.
int WindObjGetMode(const WindObj* wind);
// The lean of every instance for one frame.
void WindObjUpdateLean(WindObj* wind, int ms);
void WindObjFree(WindObj* wind);

// ---- Colliders ----------------------------------------------------------------------------------

// A collider: the object's bounding sphere (radius times scale) pushes the lean instances it
// touches. 0, -1 when the object is gone.
int WindAddCollider(uint32_t objectId, float radiusScale);
// One contact of a collider sphere with an instance's sphere: sets hit, damping, push and
// contactDir when they touch. 1 touching, 0 not.
int WindApplyContact(WindLeanInstance* inst, const Vec3* sphereCentre, float sphereRadius,
                     const Vec3* colliderCentre, float colliderRadius);

// ---- The object subtype --------------------------------------------------------------------------

// Creates the OBJSUB_WIND child of a display object (null when it cannot).
WindObj* WindObjCreate(Obj* disp);
// The first OBJSUB_WIND child of an object, or null.
WindObj* WindObjOf(Obj* obj);
// The OBJSUB_WIND row of the subtype table: its step, release and lean motion.
void WindObjRegister();
