// The wind-lean deformation of display objects with two or more lean instances: a worker job
// that advances the wind object's lean and writes the model's parts, bent by their lean
// matrices, into the display object's deformed vertex array (its private vertex copy). Also the
// object update's submission of that job and the wind set-up of display resources with "wind" 1.
// Depends on: effects/wind, objects (display objects and their payload, resources), core
// (pools, worker, maths, game log).
#pragma once
#include <stdint.h>

#include "core/vecmath.h"
#include "effects/wind.h"

struct ResNode;

// One part of a model at rest: its parent (-1 a root; parents come before their children), its
// vertices (the position is a vertex's first three floats), its place and rotation.
struct WindLeanPart {
  int32_t parent;
  uint32_t vertexCount;
  const uint8_t* rest;
  Vec3 restPos;
  Mat3 restRot;
};
struct WindLeanModel {
  uint32_t partCount;
  const WindLeanPart* parts;
  uint32_t vertexStride;  // bytes
};

// The deformation of one model: the part matrices (the wind object's array, grown through
// MemAllocFur when too small) and the parts' vertices written one part after another into
// deformed (vertexStride apart). A single-part model is left alone. 0; -1 no memory.
int WindLeanDeform(const WindLeanModel* model, WindObj* wind, uint8_t* deformed);

// The job's input, allocated with MemAllocObjData and freed by the job.
struct WindLeanInput {
  Obj* disp;
  WindObj* wind;
  int32_t ms;
};
// The worker job: WindObjUpdateLean with the step, then the deformation of the display object's
// model from its display resource's sub-meshes into its private vertex copy; the input freed.
void WindLeanJob(void* input);
// The object update's hand-over (DispResServices.windLean): lean mode 2 or more submits
// WindLeanJob; no input, no job.
void WindLeanSubmit(Obj* disp, Obj* wind, int ms);
// The wind set-up of a display object whose resource has "wind" 1 (ResInstServices.windSetup):
// an OBJSUB_WIND child and its instances ("stiffness", "envcolpreset"). 0, -1.
int WindSetupDisplay(Obj* disp, ResNode* res);
