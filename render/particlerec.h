// The particle records the render lists read and the particle system (effects/) fills: the
// vertex and quad of prebuilt render data, the shared particle batch, the emitter block with its
// pool, and the particle-emitter object. Only the records live here; every operation on them
// belongs to the particle system above the renderer.
// Depends on: core/vecmath (Mat34), core/flaglist (the pool's lists), objects/obj (header).
#pragma once
#include <stdint.h>

#include "core/flaglist.h"
#include "core/vecmath.h"
#include "objects/obj.h"

struct ResNode;
struct Scene;
struct Particle;

// One vertex of a particle quad (36 bytes): position, colour, texture coordinates.
struct ParticleVertex {
  float pos[3];
  float color[4];
  float uv[2];
};
static_assert(sizeof(ParticleVertex) == 36, "particle vertex layout");

// Four corners in drawing order (144 bytes).
struct ParticleQuad {
  ParticleVertex v[4];
};
static_assert(sizeof(ParticleQuad) == 144, "particle quad layout");

enum { PARTICLE_BATCH_CAPACITY = 10000 };

// The one shared batch that the render lists fill and ParticleDraw draws.
struct ParticleBatch {
  uint32_t texId;
  uint32_t normalsTexId;
  uint32_t specTexId;
  int32_t blendmode;
  int32_t shaderFX;
  int32_t noFaceCull;
  int32_t count;
  int32_t capacity;
  int32_t bufferBytes;
  float blendThreshold;
  ParticleQuad* buffer;
  uint8_t flip;
};

// Emitter kinds: billboards, standing billboards, streaks, and the two kinds whose particles are
// objects of their own (not batched).
enum {
  PARTICLE_TYPE_BILLBOARD = 0,
  PARTICLE_TYPE_STANDING = 1,
  PARTICLE_TYPE_STREAK = 2,
  PARTICLE_TYPE_MESH = 3,
  PARTICLE_TYPE_ACTOR = 4,
};
enum { PARTICLE_NAME_SIZE = 64, PARTICLE_FRAMES_MAX = 128 };

typedef int (*ParticleCompareFn)(const void* a, const void* b);

// The particles of one emitter: one array threaded on a live list (oldest first) and a free
// list. The nodes are a second array beside it, node i borrowing particle i, so that a particle's
// node is found by its index; a live node carries PARTICLE_NODE_LIVE in its flags.
enum { PARTICLE_NODE_LIVE = 1 };
struct ParticlePool {
  FlagList live;
  FlagList free;
  Particle* particles;
  FlagListNode* nodes;
  int32_t bytes;
  int32_t liveCount;
  int32_t capacity;
  ParticleCompareFn compare;
};

// The emitter block: the body of a particle-emitter object and the heart of an emitter
// definition. Fields named after a file keyword come from the definition; the others are run-time
// fields (zero in a definition).
struct ParticleEmitter {
  int32_t lazyAgeing;
  char name[PARTICLE_NAME_SIZE];
  char group[PARTICLE_NAME_SIZE];
  char res_name[PARTICLE_NAME_SIZE];
  char normals_res_name[PARTICLE_NAME_SIZE];
  char program_res[PARTICLE_NAME_SIZE];
  char shader[PARTICLE_NAME_SIZE];
  uint32_t particleParentId;
  uint32_t texId;
  uint32_t normalsTexId;
  uint32_t specTexId;
  int32_t dispersionMode;
  int32_t sortType;
  float pos[3];
  float posVar[3];
  float basePos[3];
  float vel[3];
  float velVar[3];
  float acc[3];
  float accVar[3];
  float size;
  float sizeVar;
  float sizeVel;
  float sizeVelVar;
  float sizeVelEnd;
  float xsize;
  float ysize;
  float lifetime;
  float lifetimeVar;
  float lifetimeVel;
  int32_t lifetimeVelType;
  float thetaVel;
  float thetaVelVar;
  float alphaIn;
  float alphaOut;
  int32_t ejectionMode;
  float ejectionRate;
  uint32_t elapsedMs;
  float scale;
  float scaleAttack;
  float scaleDecay;
  float disp2rvel[3];
  float disp2rvelvar[3];
  int32_t blendColor;
  float color[4];
  float colorb[4];
  int32_t simStartTime;
  int32_t maxParticles;
  int32_t totalParticles;
  uint32_t emittedCount;
  int32_t looping;
  uint32_t lastEmitMs;
  float carryDistance;
  int32_t blendmode;
  int32_t imagemode;
  int32_t anim_useFrames;
  int32_t numFrames;
  int32_t frameDim[2];
  int32_t frameTimeMS;
  int32_t anim_endType;
  int32_t frames[PARTICLE_FRAMES_MAX];
  float frameUScale;
  float frameVScale;
  int32_t uv_randflipx;
  int32_t uv_randflipy;
  int32_t uv_flipx;
  int32_t uv_flipy;
  int32_t streakLen;
  int32_t startDelayMs;
  int32_t type;
  int32_t orientation;
  int32_t shaderFX;
  int32_t groundCol;
  int32_t noFaceCull;
  int32_t forceveldir;
  int32_t useCameraIVM;
  int32_t physicsSim;
  float physicsRadius;
  float physicsMass;
  char physicsMaterial[PARTICLE_NAME_SIZE];
  float physicsVelMul;
  int32_t randtheta;
  int32_t randthetavelsign;
  int32_t lightgroup;
  Scene* actorScene;
  ResNode* particleRes;
  ResNode* normalsRes;
  ResNode* specRes;
  ParticlePool pool;
  float blendThreshold;
  ParticleQuad* renderData;
  int32_t renderCapacity;
  int32_t renderCount;  // -1 when the last build failed
  Obj* selfObj;
  int32_t vm_mode;
  Mat34 world;
  Mat34 prevWorld;
  uint32_t fxGroupObjId;
  char collision_type[PARTICLE_NAME_SIZE];
  uint8_t collision_flags;
  uint8_t collision_noKill;
  uint8_t collision_orientToNormal;
  uint8_t realtime;  // the clock that advances it: 0 game, 1 real, 2 alternate
  uint8_t rotToEmitMeshNrms;
  float rot;
  int32_t viewIndex;
  int32_t shadcast;
  int32_t shadreceive;
  // Set by an update in the worker job that finished the emitter: the object tree is the main
  // thread's, so the emitter's next step kills its object.
  int32_t killRequested;
};

// A particle-emitter object (OBJSUB_PARTEMITTER).
struct ObjParticleEmitter {
  Obj obj;
  ParticleEmitter emitter;
};
