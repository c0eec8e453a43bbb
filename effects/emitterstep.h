// The particle emitter object's frame step: each frame an emitter keeps its previous world
// matrix, takes its new one and its view slot; emitters of object particles (kinds 3 and 4)
// advance at once on the main thread, the others join their view's lists and advance on the
// worker thread, which also rebuilds their render data.
// Depends on: effects/particle (the emitter block, ParticleEmitterUpdate, the render-data
// builder), objects (tree, world transform, drawable step, subtype table), core/workerbee,
// core/frameclock, core/alloc, core/gamelog.
#pragma once
#include <stdint.h>

#include "effects/particle.h"

// The worker job's input, allocated with MemAllocObjData and freed by the job.
struct ObjParticleEmitterUpdateInput {
  Obj* emitter;
  uint32_t ms;
};
// The object update's step of an emitter: world matrix (the previous one kept), view slot; kinds
// 3 and 4 advance at once on the main thread; the others join their view's lists and advance on
// the worker thread (ObjParticleEmitterUpdateJob) by the clock their realtime byte names.
void ObjParticleEmitterStep(Obj* obj, Obj* parent, int camSlot);
// The worker job: ParticleEmitterUpdate with the input's step, the render data rebuilt
// (particle_build_renderdata into the emitter's own array), the input freed.
void ObjParticleEmitterUpdateJob(void* input);
// Frees the emitter's particles when its object is freed.
void ObjParticleEmitterRelease(Obj* obj);
// Puts the step and release into the object subtype table (start-up, tests).
void ObjParticleEmitterRegister();
