// Particle records that the render lists read: the fields of the emitter block that batching
// looks at, the quad records of prebuilt render data and the shared particle batch. The
// particle system (emitter files, pools, emission, ageing, render data) grows the emitter block
// to its full field list; the render lists reach ParticleDraw and particle_build_renderdata
// through RenderListServices, which the top layer fills with the functions declared here.
// Depends on: objects/obj (object header), core/vecmath.
#pragma once
#include <stdint.h>

#include "core/vecmath.h"
#include "objects/obj.h"

struct Camera;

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

// Emitter kinds whose particles are objects of their own (not batched).
enum { PARTICLE_TYPE_MESH = 3, PARTICLE_TYPE_ACTOR = 4 };

// The emitter block: the fields the render lists read, in the block's order.
struct ParticleEmitter {
  int32_t lazyAgeing;
  uint32_t texId;
  uint32_t normalsTexId;
  uint32_t specTexId;
  int32_t sortType;
  int32_t blendmode;
  int32_t uv_flipx;
  int32_t uv_flipy;
  int32_t type;
  int32_t orientation;
  int32_t shaderFX;
  int32_t noFaceCull;
  float blendThreshold;
  ParticleQuad* renderData;
  int32_t renderCapacity;
  int32_t renderCount;  // -1 when the last build failed
  int32_t viewIndex;
  Mat34 world;
  Mat34 prevWorld;
  uint8_t realtime;  // the clock that advances it: 0 game, 1 real, 2 alternate
};

// A particle-emitter object (OBJSUB_PARTEMITTER).
struct ObjParticleEmitter {
  Obj obj;
  ParticleEmitter emitter;
};

// Draws the batch with the pass flags; 0, or -1 without a batch.
int ParticleDraw(ParticleBatch* batch, int passFlags);
// Builds the emitter's quads into out (room records; null: its own render data) for the camera
// (null: its view's); the number written, -1 when they do not fit or cannot be built.
int particle_build_renderdata(ParticleEmitter* emitter, ParticleQuad* out, int room,
                              const Camera* camera);
// The shared batch (null until the particle system has started).
ParticleBatch* ParticleGetBatch();

// Advances the emitter by ms (emission, ageing); frees what it holds.
void ParticleEmitterUpdate(ParticleEmitter* emitter, float ms);
void ParticleEmitterFree(ParticleEmitter* emitter);
