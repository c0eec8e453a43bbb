// The particle emitter object's frame step and its worker job.
#include "effects/emitterstep.h"

#include "core/alloc.h"
#include "core/frameclock.h"
#include "core/gamelog.h"
#include "core/workerbee.h"
#include "objects/objupdate.h"
#include "objects/objxform.h"

static ParticleEmitter* Emitter(Obj* obj) {
  return &reinterpret_cast<ObjParticleEmitter*>(obj)->emitter;
}

void ObjParticleEmitterStep(Obj* obj, Obj*, int camSlot) {
  if (!obj) return;
  ParticleEmitter* e = Emitter(obj);
  e->prevWorld = e->world;
  ObjGetWorldTransform(OBJ_MOTION_WORLD, obj, &e->world, nullptr, nullptr, nullptr);
  e->viewIndex = camSlot;  // the slot is the index of its render view
  if (e->type == PARTICLE_TYPE_MESH || e->type == PARTICLE_TYPE_ACTOR) {
    // Object particles create and move objects: main thread only.
    ParticleEmitterUpdate(e,
                          static_cast<float>(e->realtime ? FrameClock.realMs : FrameClock.gameMs));
    return;
  }
  ObjMakeDrawable(obj, camSlot);
  int32_t ms = FrameClock.realMs;
  if (e->realtime == 0) {
    ms = FrameClock.gameMs;
  } else if (e->realtime == 2) {
    ms = FrameClock.altMs;
  }
  ObjParticleEmitterUpdateInput* input = static_cast<ObjParticleEmitterUpdateInput*>(
      MemAllocObjData(sizeof(ObjParticleEmitterUpdateInput)));
  if (!input) {
    GameLog("WARNING: Could not allocate data for ObjParticleEmitterUpdateInput.\n");
    return;
  }
  input->emitter = obj;
  input->ms = ms > 0 ? static_cast<uint32_t>(ms) : 0;
  if (!WorkerBeeSubmit(ObjParticleEmitterUpdateJob, input, 0)) MemFree(input);
}

void ObjParticleEmitterUpdateJob(void* arg) {
  ObjParticleEmitterUpdateInput* input = static_cast<ObjParticleEmitterUpdateInput*>(arg);
  if (!input) return;
  ParticleEmitter* e = Emitter(input->emitter);
  ParticleEmitterUpdate(e, static_cast<float>(input->ms));
  e->renderCount = particle_build_renderdata(e, nullptr, e->renderCapacity, nullptr);
  MemFree(input);
}

void ObjParticleEmitterRelease(Obj* obj) {
  if (obj) ParticleEmitterFree(Emitter(obj));
}

void ObjParticleEmitterRegister() {
  ObjSubtypeOps* ops = ObjGetSubtypeOps(OBJSUB_PARTEMITTER);
  ops->step = ObjParticleEmitterStep;
  ops->release = ObjParticleEmitterRelease;
}
