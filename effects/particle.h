// The particle system: emitter definitions and their files, FX groups and FX-group lists, the
// emitter objects and their particle pools, emission and ageing, render data and the particle
// draw. The records the render lists read (emitter block, quads, batch) are the renderer's
// (render/particlerec.h); the render lists reach ParticleDraw, ParticleGetBatch and
// particle_build_renderdata through RenderListServices, which the top layer fills.
// Depends on: render/particlerec (records), render (camera, views, state, programs, the particle
// mode), objects (tree, velocity objects, resources, ground, scenes, 3D physics, projectiles),
// media/soundchannel (effect sounds), core (lists, hash tables, files, random numbers, log).
#pragma once
#include <stdint.h>

#include "core/flaghash.h"
#include "core/flaglist.h"
#include "objects/obj.h"
#include "render/particlerec.h"
#include "render/rendertarget.h"

struct Camera;

// ---- Records ------------------------------------------------------------------------------------

// One particle; a free particle is all zero. Velocities are per 16 ms step.
struct Particle {
  float startPos[3];
  float curPos[3];
  float velocity[3];
  float accel[3];
  float euler[3];
  float lifeMs;  // 0 or less: neither ages nor expires
  float ageMs;
  float animOffsetMs;
  float size0;
  float sizeRate;
  float curSize;
  float theta;  // degrees
  float thetaRate;
  uint32_t objId;
  float uv0[2];
  float uvStep[2];
  float rgba[4];
  float fade;
};

struct ParticleEmitterDef {
  char name[PARTICLE_NAME_SIZE];
  char trigger[PARTICLE_NAME_SIZE];
  char offTrigger[PARTICLE_NAME_SIZE];
  ParticleEmitter block;
};

struct FXGroupMember {
  char emitter[PARTICLE_NAME_SIZE];
  char soundname[PARTICLE_NAME_SIZE];
  int32_t soundvolume;
  int32_t soundloop;
  int32_t soundchanmask;
  int32_t soundpri;
  float soundvolswing;
  int32_t soundNonPositional;
  int32_t delay;
  float scale;
  float pos[3];
  float pvar[3];
  float vel[3];
  float vvar[3];
  float acc[3];
  float rvel[3];
  int32_t forceveldir;
};

struct ParticleDefTable;
struct FXGroup {
  char name[PARTICLE_NAME_SIZE];
  char group[PARTICLE_NAME_SIZE];
  FlagList members;  // FXGroupMember, owned
  ParticleDefTable* owner;
};

struct ParticleDefTable {
  FlagList emitters;  // ParticleEmitterDef, owned, file order
  FlagList fxGroups;  // FXGroup, owned
  FlagHashTable emitterIndex;
  FlagHashTable fxGroupIndex;
};

// The world reset's: the particle mode (gParticleMode, render/rendertarget.h) suspended by a
// program action (2) is on again (1).
void ParticleResumeMode();
// Every random draw of the particle system (default rand); tests install a seeded one.
typedef int (*ParticleRandFn)();
void ParticleSetRand(ParticleRandFn fn);
int ParticleRand();
float ParticleRandRange(float a, float b);

// ---- Definitions and files ----------------------------------------------------------------------

// Start-up: quarter-turn matrix, batch, built-in table, "PARTICLES" files, FX-group lists. 0, -1
// without a batch, or the negative walk result.
int ParticleSysInit();
// Frees what ParticleSysInit built (tests, shutdown).
void ParticleSysShutdown();
int ParticleDefsLoadAll();
int ParticleDefsLoadFile(ParticleDefTable* table, const char* path);
int ParticleDefsFileCallback(const char* path, void* table);
int ParticleDefsParseText(ParticleDefTable* table, const char* text);
int ParticleDefsReload();
// Writes the table as XML into a time-stamped swatch folder and publishes changed group files
// into "PARTICLES". 0; -1 when the master file cannot be made, -2 when a write or a copy failed
// (nothing cut short is published), -3 (nothing written, logged) when a group name cannot name
// its file ("pemitters", the master's, or one with "/" or "..") or a text would not read back as
// written (a group, emitter, FX group or member name, or another text of theirs, with "<", ">" or
// a line break).
int ParticleDefsSave(ParticleDefTable* table);
int ParticleDefTableInit(ParticleDefTable* table);
int ParticleDefTableFree(ParticleDefTable* table);
int ParticleDefTableReindex(ParticleDefTable* table);
void ParticleDefTableSetCurrent(ParticleDefTable* table);
ParticleDefTable* ParticleDefTableGetCurrent();
ParticleDefTable* ParticleDefTableBuiltin();
// The definition of that name in the current table, or null.
ParticleEmitterDef* ParticleDefFind(const char* name);
// 0 and the group; -1 without out, -2 without a current table, -3 for an unknown name.
int FXGroupFind(const char* name, FXGroup** out);
int ParticleBatchReset();
// Splits "<tag>value</tag>" (the first tag of the line): the value or null.
const char* XmlLineSplitSized(const char* line, char* tag, int tagSize, char* value, int valueSize);
// The same on the line the particle file reader is at, into a tag of at most 127 characters and
// a value of at most 255 (buffers of 128 and 256).
void XmlLineSplit(char* tag, char* value);

// The reader of particle files: ParticleDefsParseText answers -1 without text, else as
// ParticleFileParse, which enters the text's emitter definitions and FX groups (the first of a
// name wins) and returns 0.
int ParticleFileParse(ParticleDefTable* table, const char* text);
// One element's record from its key table (keyword -> value text). Each returns 0.
// An emitter definition: zeroed, then every keyword read (the size and frame rules applied).
int ParticleEmitterDefParse(FlagHashTable* keys, ParticleEmitterDef* def);
// An FX-group member (absent keywords leave the member as it is).
int FXGroupMemberParse(FlagHashTable* keys, FXGroupMember* member);
// "name" and "group" into pair[0] and pair[1] (empty when absent).
int FXParseNameGroup(FlagHashTable* keys, char (*pair)[PARTICLE_NAME_SIZE]);

// ---- Editing the definition lists ----------------------------------------------------------------
// Over a table's emitter list (ParticleEmitterDef) or FX-group list (FXGroup). The functions get
// 0 as their second argument.
typedef void (*ParticleDefNameFn)(const char* name, int arg);
typedef void (*FXGroupFn)(const FXGroup* group, int arg);
// fn (group) whenever an element's group differs from the group named last (the first compared
// with "", so a leading empty group is skipped); without fn only the walk.
void ParticleDefForEachGroupName(ParticleDefNameFn fn, FlagList* emitters);
void FXGroupForEachGroupName(ParticleDefNameFn fn, FlagList* fxGroups);
// fn with the block name of every definition, or every FX group, of that group.
void ParticleDefForEachInGroup(ParticleDefNameFn fn, FlagList* emitters, const char* group);
void FXGroupForEachInGroup(FXGroupFn fn, FlagList* fxGroups, const char* group);
// 1 when an element has that group, else 0.
int ParticleDefGroupExists(FlagList* emitters, const char* group);
int FXGroupGroupExists(FlagList* fxGroups, const char* group);

// ---- FX groups, lists and emitter objects ------------------------------------------------------

int FXGroupListsLoad(int recreate);
int FXGroupListsReload();
int FXGroupListLoadFile(const char* path);
// The lists go (their memory is the particles' pool's); a later load makes them afresh.
void FXGroupListsFree();
int FXGroupListsCount();
// A member of the list of that name (random when it has several), else the name itself.
const char* FXGroupListPick(const char* name);
int FXGroupLaunch(Obj* fxGroup);
int FXGroupSetEmitterName(Obj* fxGroup, const char* name);
int ParticlePoolInit(ParticlePool* pool, int n);
int ParticleEmitterCreateFromDef(Obj** out, const ParticleEmitter* block, int unlinked);
int ParticleEmitterCreateAtEx(const char* name, const Vec3* position, Obj** out, int unlinked);
int ParticleEmitterCreateAt(const char* name, const Vec3* position, Obj** out);
// As ParticleEmitterCreateAt, the object made unlinked (no insertion point).
int ParticleEmitterCreateByName(const char* name, const Vec3* position, Obj** out);
// An emitter of the definition that follows the object through an attachment child; the emitter,
// or null without an object, table or definition or when the attachment cannot be made.
Obj* ParticleEmitterCreateAttached(const char* name, Obj* target);
// A plain emitter (slow white puffs, 50 particles, no image) at the camera's first marker: 0, -1.
int ParticleEmitterCreateDefault(Obj** out, int camera);
// Replaces the emitter's motion, size, turn, life, fade, rate, capacity and image (a null vector
// is zero); its clock and render data start again and its pool is made anew. 0, -1 without one.
int ParticleEmitterSetParams(ParticleEmitter* e, const Vec3* pos, const Vec3* posVar,
                             const Vec3* vel, const Vec3* velVar, const Vec3* acc,
                             const Vec3* accVar, float size, float sizeVar, float sizeVel,
                             float sizeVelVar, float thetaVel, float thetaVelVar, float lifetime,
                             float lifetimeVar, float alphaIn, float alphaOut, float ejectionRate,
                             int maxParticles, ResNode* image);
// The RESSUB_DISP5 mesh of a name ("group.mesh" looks inside that group), or null.
ResNode* ParticleFindMesh(const char* name, ResNode** out);
// The specular companion of the emitter's image: "<name up to "dif">spc_clrexp" (no "dif" in the
// name: none), into specRes and specTexId.
void ParticleFindSpecularImage(ParticleEmitter* e);
// The object's particle emitter block (OBJSUB_PARTEMITTER), or null.
ParticleEmitter* ParticleEmitterGetDef(Obj* emitter);
// Starts the emitters of an FX-group object again (its children stopped and relaunched).
void ParticleEmittersRestart(Obj* fxGroup);
// Starts an FX group at a joint of an object (0; -1 when the object is gone).
int FXSpawnAtBone(const char* group, const char* joint, const Vec3* offset, uint32_t id);
// Kills the FX groups attached to the object (mask 0), or their emitters whose orientation n has
// bit n mod 32 of the mask (the group too once none is left); 0.
int ParticleKillAttachedFx(uint32_t id, uint32_t mask);
// The FX-group object's frame step: camera slot, launch, end once nothing plays.
void ObjFxGroupStep(Obj* obj, Obj* parent, int camSlot);
// Puts the FX-group step into the subtype table and the effect calls into ObjFxServices.
void ObjFxGroupRegister();

// ---- Pools and emitters ------------------------------------------------------------------------

Particle* ParticleAlloc(ParticlePool* pool);
int ParticleRelease(ParticleEmitter* e, Particle* p);
int ParticlePoolRemove(ParticlePool* pool, Particle* p);
int ParticlePoolResize(ParticlePool* pool, int n);
int ParticlePoolFree(ParticlePool* pool);
// Orders the live list with the pool's comparator (none: nothing happens). 0; -1 without a pool.
int ParticlePoolSort(ParticlePool* pool);
// A pool comparator over two particles: -1 when b's curPos z is greater than a's, 1 when it is
// smaller, else 0.
int ParticleCompareDepth(const void* a, const void* b);
int ParticleEmitterStop(ParticleEmitter* e);
int ParticleEmittersStop(Obj* obj);
int ParticleEmitterScale(ParticleEmitter* e, float f);
int ParticleEmitterFree(ParticleEmitter* e);
// The plural forms act on the object's direct emitter children and count them.
int ParticleEmittersScale(Obj* obj, float f);
int ParticleEmitterAddVel(ParticleEmitter* e, const Vec3* v);
int ParticleEmittersAddVel(Obj* obj, const Vec3* v);
int ParticleEmitterSetColor(ParticleEmitter* e, float r, float g, float b, float a);
// 1 and the first emitter object of that name in the tree, else 0 with out cleared.
int ParticleEmitterFindByName(const char* name, Obj** out);
// One more particle of the named emitter at its base position plus offset: 1, else 0.
int ParticleSpawnByName(const char* name, const Vec3* offset, Obj** out);
int ParticleSetSoundDefaults(float volume, int channelMask, int priority, float volumeSwing);
struct ParticleSoundDefaults {
  float volume;
  int32_t channelMask;
  int32_t priority;
  float volumeSwing;
};
const ParticleSoundDefaults* ParticleGetSoundDefaults();
// The light group particles are drawn with (0..255): 0, -1.
int ParticleSetLightGroup(int group);

// ---- Emission and ageing -----------------------------------------------------------------------

int ParticleEmitterUpdate(ParticleEmitter* e, float dt);
// On the thread running the emitters' worker job, while it runs (1, then 0): an emitter that
// finishes there sets killRequested instead of killing its object.
void ParticleSetInWorkerJob(int on);
// The emitter has finished (its last particle gone): its object is killed, or inside the worker
// job its kill is asked for.
void ParticleEmitterFinished(ParticleEmitter* e);
// 0; -1 without an emitter, -2 with capacity 0, -3 no ground under it, -4 no particle in the pool.
int ParticleSpawn(ParticleEmitter* e, Particle** out);

// ---- Object particles ---------------------------------------------------------------------------

// The hit callback handed to the projectiles of later collision particles.
typedef int (*ParticleHitFn)(int event, Obj* actor, void* a, void* b);
void ParticleSetHitCallback(ParticleHitFn fn);
// The particle's model or actor with its velocity object, physics and projectile (kinds 3, 4).
void ParticleCreateObject(ParticleEmitter* e, Particle* p);
// Moves the particle's object to it (kinds 3, 4).
void ParticleFollowObject(const ParticleEmitter* e, const Particle* p);

// ---- Render data and drawing ------------------------------------------------------------------

// The emitter's quads into out (room records; null: its own render data) for the camera (null:
// its view's); the number written, -1 when they do not fit or cannot be built.
int particle_build_renderdata(ParticleEmitter* e, ParticleQuad* out, int room,
                              const Camera* camera);
int ParticleQuadFillUV(const ParticleEmitter* e, const Particle* p, ParticleQuad* q);
// The steps of particle_build_renderdata on their own (nothing in the game calls them): the world
// direction perpendicular, on screen (render view 0's camera), to the line from b to a, unit
// length; the streak quads of one particle or of all live particles, under a placement transform
// or none; the quads turned with a transform (orientation 3); the quads along the velocity
// (orientation 4). The builders return the number of records written (0 for a null argument).
void ParticleScreenSide(const Vec3* a, const Vec3* b, Vec3* out);
int ParticleBuildStreak(const ParticleEmitter* e, const Particle* p, ParticleQuad* out,
                        const Mat34* transform);
int ParticleBuildStreaks(const ParticleEmitter* e, ParticleQuad* out, const Mat34* transform);
int ParticleBuildRotated(const ParticleEmitter* e, ParticleQuad* out, const Mat34* transform);
int ParticleBuildVelAligned(const ParticleEmitter* e, ParticleQuad* out);
// Draws the batch with the pass flags; 0, or -1 without a batch.
int ParticleDraw(ParticleBatch* batch, int passFlags);
// The shared batch (null until the particle system has started).
ParticleBatch* ParticleGetBatch();
