// The particle emitter object's frame step and its worker job.
#include "effects/emitterstep.h"

#include <sched.h>
#include <stddef.h>
#include <string.h>

#include <mutex>

#include "core/alloc.h"
#include "core/frameclock.h"
#include "core/gamelog.h"
#include "core/workerbee.h"
#include "objects/objupdate.h"
#include "objects/objxform.h"

static ParticleEmitter* Emitter(Obj* obj) {
  return &reinterpret_cast<ObjParticleEmitter*>(obj)->emitter;
}

static bool ObjectParticles(const ParticleEmitter* e) {
  return e->type == PARTICLE_TYPE_MESH || e->type == PARTICLE_TYPE_ACTOR;
}

// The frame's milliseconds of the clock the emitter's realtime byte names: 0 the game clock, any
// other value the real clock, except 2 the alternate clock for the emitters the worker updates.
// Object particles (meshes, actors) know no alternate clock: they go by the real one.
static uint32_t EmitterMs(const ParticleEmitter* e) {
  int32_t ms = FrameClock.realMs;
  if (e->realtime == 0) {
    ms = FrameClock.gameMs;
  } else if (e->realtime == 2 && !ObjectParticles(e)) {
    ms = FrameClock.altMs;
  }
  return ms > 0 ? static_cast<uint32_t>(ms) : 0;
}

void ObjParticleEmitterStep(Obj* obj, Obj*, int camSlot) {
  if (!obj) return;
  ParticleEmitter* e = Emitter(obj);
  // Its update in the worker job finished it last frame.
  if (e->killRequested) {
    ObjKill(obj);
    return;
  }
  e->prevWorld = e->world;
  ObjGetWorldTransform(OBJ_MOTION_WORLD, obj, &e->world, nullptr, nullptr, nullptr);
  e->viewIndex = camSlot;  // the slot is the index of its render view
  if (ObjectParticles(e)) {
    // Object particles create and move objects: main thread only.
    ParticleEmitterUpdate(e, static_cast<float>(EmitterMs(e)));
    return;
  }
  ObjMakeDrawable(obj, camSlot);
  if (e->startDelayMs != 0) {
    // Still waiting to start: nothing to emit or age, and the end of the wait unfreezes the
    // velocity children, objects the main thread steps.
    ParticleEmitterUpdate(e, static_cast<float>(EmitterMs(e)));
    return;
  }
  ParticleEmitterSubmitUpdate(e, EmitterMs(e), 1);
}

namespace {
// How long a job that has caught up with its batch waits for the next emitter: rounds of a short
// spin and a yield of the processor.
constexpr int kCatchUpRounds = 4, kCatchUpSpins = 64;
// Set on the thread that hands emitters over: a job it runs itself (at the barrier, or at once
// without a worker) has nobody to wait for.
thread_local bool tSubmits;

// The lines of an emitter block that its update and ageing read (most of the block is its
// definition's names and frame table, which they do not).
void PrefetchBlock(const ParticleEmitter* e) {
  const char* at = reinterpret_cast<const char*>(e);
  static constexpr size_t kRead[] = {
      offsetof(ParticleEmitter, res_name),     offsetof(ParticleEmitter, texId),
      offsetof(ParticleEmitter, alphaIn),      offsetof(ParticleEmitter, color),
      offsetof(ParticleEmitter, maxParticles), offsetof(ParticleEmitter, startDelayMs),
      offsetof(ParticleEmitter, pool),         offsetof(ParticleEmitter, pool.capacity),
      offsetof(ParticleEmitter, renderData),   offsetof(ParticleEmitter, selfObj)};
  for (size_t offset : kRead) __builtin_prefetch(at + offset);
}

// Held for a few instructions by either thread: a plain blocking lock (no sleeping back-off).
std::mutex gBatchLock;
// The batch that still takes emitters; the main thread sets it, its job clears it (both under
// gBatchLock) once it has run every entry.
ObjParticleEmitterUpdateInput* gOpenBatch;
}  // namespace

int ParticleEmitterSubmitUpdate(ParticleEmitter* e, uint32_t ms, int build) {
  if (!e) return -1;
  tSubmits = true;
  gBatchLock.lock();
  ObjParticleEmitterUpdateInput* b = gOpenBatch;
  // A batch whose job has not started and is no longer on the worker's list was dropped with
  // the worker's queue (a shutdown): it is nobody's now. (A job that has run cleared it.)
  if (b && !__atomic_load_n(&b->started, __ATOMIC_ACQUIRE) && WorkerBeeJobState(b->jobId) < 0) {
    MemFree(b);
    b = gOpenBatch = nullptr;
  }
  if (b && b->count < PARTICLE_UPDATE_BATCH) {
    b->entries[b->count].emitter = e;
    b->entries[b->count].ms = ms;
    b->entries[b->count].build = build;
    // Published for the job's lock-free look while it waits for more (the entry first).
    __atomic_store_n(&b->count, b->count + 1, __ATOMIC_RELEASE);
    gBatchLock.unlock();
    return 0;
  }
  b = static_cast<ObjParticleEmitterUpdateInput*>(
      MemAllocObjData(sizeof(ObjParticleEmitterUpdateInput)));
  if (!b) {
    gBatchLock.unlock();
    GameLog("WARNING: Could not allocate data for ObjParticleEmitterUpdateInput.\n");
    return -1;
  }
  memset(b, 0, offsetof(ObjParticleEmitterUpdateInput, entries));
  b->entries[0].emitter = e;
  b->entries[0].ms = ms;
  b->entries[0].build = build;
  b->count = 1;
  b->jobId = -1;
  gOpenBatch = b;
  gBatchLock.unlock();
  // The job may run (and free the batch) before WorkerBeeSubmit returns: the id is kept under
  // the lock, and only while the batch is still the open one.
  const int id = WorkerBeeSubmit(ObjParticleEmitterUpdateJob, b, 0);
  gBatchLock.lock();
  if (gOpenBatch == b) b->jobId = id;
  gBatchLock.unlock();
  return 0;
}

void ObjParticleEmitterUpdateJob(void* arg) {
  ObjParticleEmitterUpdateInput* b = static_cast<ObjParticleEmitterUpdateInput*>(arg);
  if (!b) return;
  __atomic_store_n(&b->started, 1, __ATOMIC_RELEASE);
  ParticleSetInWorkerJob(1);
  int done = 0;
  for (;;) {
    // Caught up with a batch that still takes emitters: the main thread is most likely between
    // two of them, so the job waits a little for the next before it closes the batch. Closing at
    // once costs a new batch, job and wake-up for the next emitter, and a woken worker sharing the
    // main thread's processor preempts it: the two threads then take turns an emitter at a time.
    for (int round = 0; !tSubmits && round < kCatchUpRounds && done < PARTICLE_UPDATE_BATCH &&
                        __atomic_load_n(&b->count, __ATOMIC_ACQUIRE) == done;
         round++) {
      for (int k = 0; k < kCatchUpSpins && __atomic_load_n(&b->count, __ATOMIC_ACQUIRE) == done;
           k++) {
        __builtin_ia32_pause();
      }
      if (__atomic_load_n(&b->count, __ATOMIC_ACQUIRE) == done) sched_yield();
    }
    gBatchLock.lock();
    const int end = b->count;
    if (done == end) {
      if (gOpenBatch == b) gOpenBatch = nullptr;
      gBatchLock.unlock();
      break;
    }
    gBatchLock.unlock();
    for (; done < end; done++) {
      ParticleEmitter* e = b->entries[done].emitter;
      // The block lines the next emitter's update reads are asked for while this one advances.
      if (done + 1 < end) PrefetchBlock(b->entries[done + 1].emitter);
      ParticleEmitterUpdate(e, static_cast<float>(b->entries[done].ms));
      if (b->entries[done].build) {
        e->renderCount = particle_build_renderdata(e, nullptr, e->renderCapacity, nullptr);
      }
    }
  }
  ParticleSetInWorkerJob(0);
  MemFree(b);
}

void ObjParticleEmitterRelease(Obj* obj) {
  if (obj) ParticleEmitterFree(Emitter(obj));
}

void ObjParticleEmitterRegister() {
  ObjSubtypeOps* ops = ObjGetSubtypeOps(OBJSUB_PARTEMITTER);
  ops->step = ObjParticleEmitterStep;
  ops->release = ObjParticleEmitterRelease;
}
