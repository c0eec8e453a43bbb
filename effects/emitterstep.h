// The particle emitter object's frame step: each frame an emitter keeps its previous world
// matrix, takes its new one and its view slot; emitters of object particles (kinds 3 and 4)
// advance at once on the main thread, the others join their view's lists and advance on the
// worker thread, which also rebuilds their render data. The object tree stays the main thread's:
// an emitter waiting for its start counts down on the main thread, and one that the worker
// finished is killed at its next step.
// Depends on: effects/particle (the emitter block, ParticleEmitterUpdate, the render-data
// builder), objects (tree, world transform, drawable step, subtype table), core/workerbee,
// core/frameclock, core/alloc, core/gamelog.
#pragma once
#include <stdint.h>

#include "effects/particle.h"

// The emitters one worker job advances. A batch goes to the worker with its first emitter and
// takes more until it is full or its job has caught up with it, so that a frame's emitters make
// a few worker jobs, not one each. Allocated with MemAllocObjData and freed by its job.
enum { PARTICLE_UPDATE_BATCH = 120 };
struct ObjParticleEmitterUpdateInput {
  int32_t count;    // entries handed over so far (under the batch lock)
  int32_t jobId;    // its worker job
  int32_t started;  // set by the job as it starts
  int32_t reserved;
  struct {
    ParticleEmitter* emitter;
    uint32_t ms;
    int32_t build;  // non-zero: the render data is rebuilt after the update
  } entries[PARTICLE_UPDATE_BATCH];
};
// The object update's step of an emitter: world matrix (the previous one kept), view slot; kinds
// 3 and 4, and an emitter still in its start delay, advance at once on the main thread; the
// others join their view's lists and advance on the worker thread (ParticleEmitterSubmitUpdate,
// with the render data) by the clock their realtime byte names. An emitter whose kill the worker
// asked for is killed instead.
void ObjParticleEmitterStep(Obj* obj, Obj* parent, int camSlot);
// Main thread: queues ParticleEmitterUpdate of the emitter by ms on the worker (with build, then
// particle_build_renderdata into its own array) in the open batch, or a new one. 0; -1 when no
// batch could be made (logged; the emitter does not advance this frame).
int ParticleEmitterSubmitUpdate(ParticleEmitter* e, uint32_t ms, int build);
// The worker job of a batch: each entry in turn until it has caught up with the main thread, the
// batch then freed.
void ObjParticleEmitterUpdateJob(void* input);
// Frees the emitter's particles when its object is freed.
void ObjParticleEmitterRelease(Obj* obj);
// Puts the step and release into the object subtype table (start-up, tests).
void ObjParticleEmitterRegister();
