// The particle system's drawing and building of particles and the emitter's step. The records
// it fills (the emitter block's draw fields, the quad records of prebuilt render data and the
// shared particle batch) are the renderer's, declared with the render lists (render/renderlist.h);
// the particle system (emitter files, pools, emission, ageing, render data) grows the emitter
// block to its full field list. The render lists reach ParticleDraw and
// particle_build_renderdata through RenderListServices, which the top layer fills with the
// functions declared here.
// Depends on: render/renderlist (the particle records), objects/obj (object header).
#pragma once
#include <stdint.h>

#include "objects/obj.h"
#include "render/renderlist.h"

struct Camera;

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
