// The 2D physics layer over one Chipmunk space.
#include "objects/phys2d.h"

#include <chipmunk/chipmunk.h>
#include <chipmunk/chipmunk_structs.h>
#include <math.h>
#include <string.h>

#include <initializer_list>

#include "core/alloc.h"
#include "core/frameclock.h"
#include "core/perfcounter.h"
#include "objects/dispres.h"
#include "objects/objdata.h"
#include "objects/objquery.h"
#include "objects/objxform.h"
#include "objects/phys2djoint.h"

namespace {

// The whole state of the layer, held in one instance. Objects are referred to by id and looked up
// again at each use, while bodies are held by pointer and must leave the list before they are
// freed.
struct Phys2DState {
  int enabled;
  // Physics2D_Init raises 0 to 1, so variable stepping takes a Physics2D_SetParams call with a
  // step below 1 after it.
  uint32_t fixedStep;  // ms; 0 variable stepping
  // Holds a gravity set before there is a space; Physics2D_Init hands it over.
  float gravityPending[2];
  cpSpace* space;
  List kinematicBodies;  // cpBody*, borrowed
  List stepCallbacks;    // Physics2DStepCallback copies
  List forcedObjects;    // uint32_t copies
  // Counts objects from their creation on, whether or not they have a body yet.
  uint32_t numDynamic, numKinematic;
  int iterations;
  uint32_t carry;   // ms not simulated yet
  // Keeps last frame's value until PreStepSync has used it; Physics2D_Step resets it after that.
  int steppedTime;  // ms simulated in the current frame
  uint32_t debugCamera;
  uint32_t callbackGeneration;  // moves when the callback list is emptied
};
Phys2DState gP2;

bool Finite(float v) { return isfinite(v) != 0; }
// A null pointer answers false, so this is also the null test for required vectors.
bool Finite2(const float* v) { return v && Finite(v[0]) && Finite(v[1]); }
// Null becomes the zero vector, which is how optional offsets get their default.
cpVect Vect(const float* v) { return v ? cpv(v[0], v[1]) : cpvzero; }

void ListsInit() {
  // A set allocator marks the lists as ready. Initialising them twice would lose their nodes, and
  // callbacks may be registered before Physics2D_Init.
  if (gP2.kinematicBodies.allocator.alloc) return;
  for (List* l : {&gP2.kinematicBodies, &gP2.stepCallbacks, &gP2.forcedObjects}) {
    ListInit(l);
    ListSetAllocator(l, MemAllocPhys2D, MemFree);
  }
}

// The library carries the object's id instead of a pointer, so an object that is gone is found
// missing by lookup rather than reached through a stale address.
void* UserData(uint32_t id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }

// The checked cast that the public functions go through: null or an object of another subtype
// gives null.
ObjPhys2D* Rec(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_PHYS2D ? reinterpret_cast<ObjPhys2D*>(obj) : nullptr;
}
bool Dynamic(const ObjPhys2D* p) { return (p->flags & PHYS2D_DYNAMIC) != 0; }

void ReindexShapes(cpBody* body) {
  // Shapes moved by hand stay at their old place in the space's index until reindexed. The library
  // refuses this while the space is locked, as it is during a step.
  if (gP2.space && cpBodyGetSpace(body) == gP2.space && !cpSpaceIsLocked(gP2.space)) {
    cpSpaceReindexShapesForBody(gP2.space, body);
  }
}

void AddToPerfTotal(const char* name, uint32_t n) {
  static int idxStatic = -2, idxDynamic = -2;
  // Each slot caches one counter's index, with -2 for not looked up yet. A name other than
  // PhysNumStatic lands in the second slot, so a third counter would need a slot of its own.
  int* idx = strcmp(name, "PhysNumStatic") == 0 ? &idxStatic : &idxDynamic;
  if (*idx == -2) *idx = PerfCounterFind(name);
  if (PerfCounter* c = PerfCounterGet(*idx)) c->total += n;
}

// ---- Shapes --------------------------------------------------------------------------------------

// What a shape variant hands the common path: its maker and its arguments.
struct ShapeMaker {
  cpShape* (*make)(cpBody* body, const void* args);
  // Borrowed from the caller's stack and read just while AddShape runs.
  const void* args;
};

// The library's velocity step, without the reset of the body's force and torque that the library
// does after it: forces accumulate over the fixed steps of a frame (timed forces are added
// every step, so the k-th step of a frame acts with k times the force), and the post-step sync
// clears them. Installed on a body for the frames in which a timed force acts on it.
void KeepForces(cpBody* body, cpVect gravity, cpFloat damping, cpFloat dt) {
  // Read before the update, because the library's step zeroes both. With a force of 10 applied
  // each step, the body feels 10, then 20, then 30.
  const cpVect force = cpBodyGetForce(body);
  const cpFloat torque = cpBodyGetTorque(body);
  cpBodyUpdateVelocity(body, gravity, damping, dt);
  // Setting them wakes the body: a body without forces is left as it is.
  if (!cpveql(force, cpvzero)) cpBodySetForce(body, force);
  if (torque != 0.0) cpBodySetTorque(body, torque);
}

// The shared path of the shape functions. The first shape creates the body and fixes its mass and
// moment; later ones reuse it, though each call puts the body back to its initial pose and
// velocity. Returns -1 for bad input, -2 without a space or body, and -3 when the shape fails.
int AddShape(Obj* obj, float mass, double (*momentFor)(double mass, const void* args),
             const ShapeMaker& maker) {
  ObjPhys2D* p = Rec(obj);
  // Written as a negated comparison so that a NaN mass is refused too.
  if (!p || !(mass >= 0.0f) || !Finite(mass)) return -1;
  if (!Finite2(p->initPos) || !Finite(p->initAngle) || !Finite2(p->initVel) ||
      !Finite(p->initAngVel)) {
    return -1;
  }
  if (!gP2.space) return -2;
  const bool dynamic = Dynamic(p);
  if (!p->body) {
    cpBody* body = nullptr;
    if (dynamic) {
      // The library cannot simulate a body without mass or moment (it stops the program).
      const double moment = static_cast<float>(momentFor(mass, maker.args));
      // Mass 0 passes the first check for the sake of kinematic bodies, which do not use it, and
      // is refused here for dynamic ones. The moment was narrowed to float, so one too small for a
      // float counts as zero.
      if (!(mass > 0.0f) || !(moment > 0.0) || !isfinite(moment)) return -1;
      body = cpBodyNew(mass, moment);
    } else {
      body = cpBodyNewKinematic();
      // The body stays where the frame put it: its velocity only tells contacts how it moves.
      if (body) cpBodySetPositionUpdateFunc(body, [](cpBody*, cpFloat) {});
    }
    if (!body) return -2;
    cpSpaceAddBody(gP2.space, body);
    // Size 0 stores the pointer itself as the node's data; a real size stores a copy. Readers of
    // each list must match this.
    if (!dynamic) ListPushBack(&gP2.kinematicBodies, body, 0);
    p->body = body;
  }
  cpBody* body = p->body;
  cpBodySetPosition(body, Vect(p->initPos));
  ReindexShapes(body);
  cpBodySetAngle(body, p->initAngle);
  ReindexShapes(body);
  cpBodySetVelocity(body, Vect(p->initVel));
  cpBodySetAngularVelocity(body, p->initAngVel);
  // The space's static body belongs to the space, not to one object, so it gets no owner id.
  if (body != cpSpaceGetStaticBody(gP2.space)) {
    cpBodyActivate(body);
    cpBodySetUserData(body, UserData(obj->oid));
  }
  cpShape* shape = maker.make(body, maker.args);
  if (!shape) return -3;
  if (!cpSpaceAddShape(gP2.space, shape)) {
    // The space did not take the shape, so it is still owned here. A body made above stays with
    // the object until Physics2D_FreeObj.
    cpShapeFree(shape);
    return -3;
  }
  cpShapeSetUserData(shape, UserData(obj->oid));
  ListPushBack(&p->shapes, shape, 0);
  return 0;
}

struct CircleArgs {
  double radius;
  cpVect offset;
};
struct SegmentArgs {
  cpVect a, b;
  double radius;
};
struct PolyArgs {
  int count;
  const cpVect* verts;
};
struct BoxArgs {
  double width, height;
};

// ---- Stepping ----------------------------------------------------------------------------------

void ApplyForces(int stepMs) {
  // Runs before each step. Entries whose object or body is gone are dropped along with the expired
  // ones.
  for (ListNode* n = gP2.forcedObjects.head; n;) {
    ListNode* next = n->next;
    uint32_t id;
    memcpy(&id, n->data, sizeof id);
    ObjPhys2D* p = Rec(ObjGetById(id));
    bool keep = false;
    if (p && p->body) {
      // The offset is in world axes from the body's position; it does not turn with the body.
      const cpVect at = cpvadd(cpBodyGetPosition(p->body), Vect(p->forceOffset));
      cpBodySetVelocityUpdateFunc(p->body, KeepForces);  // until the frame ends
      cpBodyApplyForceAtWorldPoint(p->body, Vect(p->force), at);
      // The force acts before its time is checked: 25 ms at steps of 10 ms leaves 15, 5, then -5,
      // so it acts on three steps. A duration of 0 still gives one.
      p->forceTimeLeft -= stepMs;
      keep = p->forceTimeLeft > 0;
      if (!keep) {
        memset(p->force, 0, sizeof p->force);
        // Clearing the offset makes a later force given without one act at the body's position.
        memset(p->forceOffset, 0, sizeof p->forceOffset);
        p->forceTimeLeft = 0;
      }
    }
    if (!keep) {
      ListUnlink(&gP2.forcedObjects, n);
      ListNodeFree(n);
    }
    n = next;
  }
}

void RunCallbacks(int stepMs, bool dropGone) {
  const uint32_t generation = gP2.callbackGeneration;
  // A callback may empty the list, which frees the saved next node. The changed generation ends
  // the loop before that node is touched.
  for (ListNode* n = gP2.stepCallbacks.head; n && generation == gP2.callbackGeneration;) {
    ListNode* next = n->next;
    Physics2DStepCallback cb;
    // Works on a copy, so the record stays valid even if the callback clears the list.
    memcpy(&cb, n->data, sizeof cb);
    if (cb.callback) {
      Obj* obj = cb.objId ? ObjGetById(cb.objId) : nullptr;
      Obj* joint = cb.jointObjId ? ObjGetById(cb.jointObjId) : nullptr;
      // An id of 0 means that no object was named, which is no reason to drop the entry. Without
      // dropGone a vanished object is passed to the callback as null.
      if (dropGone && ((cb.objId && !obj) || (cb.jointObjId && !joint))) {
        ListUnlink(&gP2.stepCallbacks, n);
        ListNodeFree(n);
      } else {
        cb.callback(obj, joint, stepMs, cb.userData);
      }
    }
    n = next;
  }
}

// An angle step taken the short way round.
double AngleStep(double from, double to) {
  // From 3.0 to -3.0 the difference is -6.0; being below -pi, it gains 2 pi and becomes about
  // 0.283.
  double d = fmod(to - from, 2.0 * M_PI);
  if (d > M_PI) d -= 2.0 * M_PI;
  if (d < -M_PI) d += 2.0 * M_PI;
  return d;
}

// A kinematic body takes its parent's world pose, with the velocity that covers the way since the
// previous frame over that frame's simulated time.
void PreStepSync(cpBody* body) {
  ObjPhys2D* p = reinterpret_cast<ObjPhys2D*>(Physics2D_ObjFromUserData(cpBodyGetUserData(body)));
  // Only the object that still owns this very body may drive it, and dynamic bodies are moved by
  // the simulation instead.
  if (!p || p->body != body || Dynamic(p)) return;
  // The body's object is a child of the parent asked below. Its own matrix is cleared first so
  // that an old pose cannot feed back into the parent's transform.
  Mat34Compose(&p->motion.matrix, nullptr, nullptr, nullptr);
  Obj* parent = ObjGetParent(&p->obj);
  if (!parent) return;
  Vec3 pos, euler;
  ObjGetWorldTransform(0, parent, nullptr, &pos, &euler, nullptr);
  // With a pose that is not finite the body stays where it was.
  if (!Finite(pos.x) || !Finite(pos.y) || !Finite(euler.z)) return;
  const cpVect old = cpBodyGetPosition(body);
  const double oldAngle = cpBodyGetAngle(body);
  const cpVect now = cpv(pos.x, pos.y);
  cpBodySetPosition(body, now);
  cpBodySetAngle(body, euler.z);
  // Without simulated time in the previous frame the old velocity stays, which also avoids
  // dividing by zero. A move of 2 units over 50 ms gives 2 / 0.05 = 40 per second.
  if (gP2.steppedTime >= 1) {
    const double seconds = gP2.steppedTime / 1000.0;
    cpBodySetVelocity(body, cpvmult(cpvsub(now, old), 1.0 / seconds));
    cpBodySetAngularVelocity(body, AngleStep(oldAngle, euler.z) / seconds);
  }
}

// The reverse of PreStepSync: a dynamic body's pose is copied into its object's motion matrix.
void PostStepSync(cpBody* body, void*) {
  if (cpBodyGetType(body) != CP_BODY_TYPE_DYNAMIC) return;
  ObjPhys2D* p = reinterpret_cast<ObjPhys2D*>(Physics2D_ObjFromUserData(cpBodyGetUserData(body)));
  if (!p || p->body != body || !Dynamic(p)) return;
  const cpVect pos = cpBodyGetPosition(body);
  p->motion.matrix.pos = Vec3{static_cast<float>(pos.x), static_cast<float>(pos.y), 0.0f};
  Mat3FromEulerZYX(&p->motion.matrix.rot, 0.0f, 0.0f, static_cast<float>(cpBodyGetAngle(body)));
  Obj* parent = ObjGetParent(&p->obj);
  // Comes after the matrix is written, so that the display parent is updated from the new pose.
  if (parent && parent->lnk.sub == OBJSUB_DISPRES) ObjDispResUpdateTransform(parent);
  // The forces of this frame end here.
  cpBodySetVelocityUpdateFunc(body, cpBodyUpdateVelocity);
  // Tested first because setting a force wakes a sleeping body.
  if (!cpveql(cpBodyGetForce(body), cpvzero)) cpBodySetForce(body, cpvzero);
  if (cpBodyGetTorque(body) != 0.0) cpBodySetTorque(body, 0.0);
}

}  // namespace

// ---- Set-up and parameters ---------------------------------------------------------------------

void Physics2D_Enable() { gP2.enabled = 1; }
void Physics2D_Disable() { gP2.enabled = 0; }
int Physics2D_IsEnabled() { return gP2.enabled; }

int Physics2D_SetParams(float fixedStep, const float gravity[2]) {
  // Gravity may be null, which leaves the present one alone. The negated comparison also refuses a
  // NaN step.
  if (!(fixedStep >= 0.0f) || !Finite(fixedStep) || (gravity && !Finite2(gravity))) return -1;
  // The fraction is cut off: 16.7 becomes 16, and 0.5 becomes 0.
  gP2.fixedStep = static_cast<uint32_t>(fixedStep);
  if (gravity) {
    if (gP2.space) {
      cpSpaceSetGravity(gP2.space, Vect(gravity));
    } else {
      gP2.gravityPending[0] = gravity[0];
      gP2.gravityPending[1] = gravity[1];
    }
  }
  ObjRenderServices* r = ObjGetRenderServices();
  if (r->viewDefSetFlags) r->viewDefSetFlags(1, PHYS2D_DEBUG_VIEW_FLAG);
  return 0;
}

int Physics2D_Init() {
  // Being disabled counts as success, so callers cannot take 0 as proof that a space exists.
  if (!gP2.enabled) return 0;
  if (gP2.space) return 0;
  // The packaged library has no allocation hook: it takes its memory from malloc.
  gP2.space = cpSpaceNew();
  gP2.numDynamic = gP2.numKinematic = 0;
  if (!gP2.space) return -1;
  if (gP2.fixedStep == 0) gP2.fixedStep = 1;
  cpSpaceSetGravity(gP2.space, Vect(gP2.gravityPending));
  gP2.iterations = cpSpaceGetIterations(gP2.space);
  gP2.carry = 0;
  gP2.steppedTime = 0;
  ListsInit();
  return 0;
}

int Physics2D_Shutdown() {
  if (gP2.space) {
    // Objects go before the space, while their shapes and bodies can still be taken out of it.
    // cpSpaceFree does not free those itself.
    ObjKillBySubtype(nullptr, OBJSUB_PHYS2D, 1);
    ObjFreeKilled();
    cpSpaceFree(gP2.space);
    gP2.space = nullptr;
  }
  ListClear(&gP2.kinematicBodies);
  ListClear(&gP2.forcedObjects);
  Physics2D_ClearStepCallbacks();
  gP2.carry = 0;
  gP2.steppedTime = 0;
  return 0;
}

int Physics2D_ClearStepCallbacks() {
  ListClear(&gP2.stepCallbacks);
  // Tells a RunCallbacks loop in progress that its saved node is gone.
  gP2.callbackGeneration++;
  return 0;
}

int Physics2D_SetGravity(const float gravity[2]) {
  if (!Finite2(gravity)) return -1;
  if (!gP2.space) return -2;
  cpSpaceSetGravity(gP2.space, Vect(gravity));
  return 0;
}

int Physics2D_SetDamping(float damping) {
  // The range test refuses NaN as well. The library takes the value as the share of velocity kept
  // per second: 0.9 loses a tenth, 1 loses nothing.
  if (!(damping >= 0.0f && damping <= 1.0f)) return -1;
  if (!gP2.space) return -2;
  cpSpaceSetDamping(gP2.space, damping);
  return 0;
}

int Physics2D_SetIterations(int count) {
  if (count < 1) return -1;  // the library needs at least one pass
  if (!gP2.space) return -2;
  cpSpaceSetIterations(gP2.space, count);
  gP2.iterations = count;
  return 0;
}

int Physics2D_GetIterations() { return gP2.iterations; }
uint32_t Physics2D_GetFixedStep() { return gP2.fixedStep; }
int Physics2D_GetSteppedTime() { return gP2.steppedTime; }
uint32_t Physics2D_GetNumDynamic() { return gP2.numDynamic; }
uint32_t Physics2D_GetNumKinematic() { return gP2.numKinematic; }

int Physics2D_SetDebugCamera(uint32_t slot) {
  if (slot > 7) return -1;
  gP2.debugCamera = slot;
  return 0;
}
uint32_t Physics2D_GetDebugCamera() { return gP2.debugCamera; }

// One frame: kinematic bodies follow their parents, the space advances, then dynamic bodies report
// back. Forces act before each step and callbacks run after it.
int Physics2D_Step(int elapsedMs) {
  if (!gP2.enabled) return -1;
  if (!gP2.space) return -2;
  if (elapsedMs < 0) elapsedMs = 0;
  // Must come before steppedTime is reset, since the bodies' velocities are worked out from the
  // previous frame's value.
  for (ListNode* n = gP2.kinematicBodies.head; n; n = n->next) {
    PreStepSync(static_cast<cpBody*>(n->data));
  }
  gP2.steppedTime = 0;
  const uint64_t start = SysClockUs();
  if (gP2.fixedStep > 0) {
    const uint32_t step = gP2.fixedStep;
    uint32_t left = static_cast<uint32_t>(elapsedMs) + gP2.carry;
    const double seconds = step / 1000.0;
    // Strictly greater, so a full step can stay in the carry. With a step of 10, a frame of 25
    // runs two steps and carries 5; another 25 makes 30, runs two and carries 10.
    while (left > step) {
      ApplyForces(static_cast<int>(step));
      cpSpaceStep(gP2.space, seconds);
      gP2.steppedTime += static_cast<int>(step);
      left -= step;
      RunCallbacks(static_cast<int>(step), true);
      if (SysClockUs() - start > PHYS2D_STEP_BUDGET_US) {
        // Over budget, the remaining time is thrown away instead of carried, so a slow frame does
        // not pile more work on the next. The check follows a step, so at least one due step has
        // run.
        left = 0;
        break;
      }
    }
    gP2.carry = left;
  } else {
    ApplyForces(elapsedMs);
    cpSpaceStep(gP2.space, elapsedMs / 1000.0);
    gP2.steppedTime += elapsedMs;
    RunCallbacks(elapsedMs, false);
  }
  AddToPerfTotal("PhysNumStatic", gP2.numKinematic);
  AddToPerfTotal("PhysNumDynam", gP2.numDynamic);
  // Runs once per frame after the steps, even if none was due. It also ends the accumulated
  // forces, so it must not move into the loop.
  cpSpaceEachBody(gP2.space, PostStepSync, nullptr);
  return 0;
}

int Physics2D_AddStepCallback(Obj* obj, const char* jointName, Physics2DStepFn callback,
                              void* userData) {
  if (!callback) return -1;
  // Ids are stored instead of pointers, and RunCallbacks looks them up before each call.
  Physics2DStepCallback cb = {obj ? obj->oid : 0u, 0u, userData, callback};
  if (obj) {
    // When no joint is found the id stays 0, and the callback gets null for the joint.
    if (Obj* joint = Physics2D_JointFind(jointName, obj->oid, 0)) cb.jointObjId = joint->oid;
  }
  ListsInit();
  return ListPushBack(&gP2.stepCallbacks, &cb, sizeof cb) ? 0 : -2;
}

// ---- Objects and bodies ------------------------------------------------------------------------

int Physics2D_CreateObj(Obj** out, IListNode* parentChildList, uint8_t dynamic) {
  if (!out) return -1;
  Obj* obj = nullptr;
  const int r = ObjCreate(&obj, OBJSUB_PHYS2D, sizeof(ObjPhys2D), 0);
  if (r != 0 || !obj) return r;
  if (parentChildList) IListInsertAfter(parentChildList, &obj->lnk);
  ObjPhys2D* p = reinterpret_cast<ObjPhys2D*>(obj);
  ListInit(&p->shapes);
  ListSetAllocator(&p->shapes, MemAllocPhys2D, MemFree);
  Mat34Compose(&p->motion.matrix, nullptr, nullptr, nullptr);
  p->flags = dynamic ? uint32_t{PHYS2D_DYNAMIC} : 0u;
  // Physics2D_FreeObj reads the same flag to take the object off the right count.
  if (dynamic) {
    gP2.numDynamic++;
  } else {
    gP2.numKinematic++;
  }
  *out = obj;
  return 0;
}

int Physics2D_AddCircle(Obj* obj, float mass, float radius, const float offset[2]) {
  if (radius == 0.0f || !Finite(radius) || (offset && !Finite2(offset))) return -1;
  // The lambdas capture nothing, so that they convert to plain function pointers; what they need
  // travels in args, which lives until AddShape returns.
  CircleArgs args = {radius, Vect(offset)};
  ShapeMaker maker = {[](cpBody* b, const void* a) {
                        const CircleArgs* c = static_cast<const CircleArgs*>(a);
                        return cpCircleShapeNew(b, c->radius, c->offset);
                      },
                      &args};
  return AddShape(
      obj, mass,
      [](double m, const void* a) {
        const CircleArgs* c = static_cast<const CircleArgs*>(a);
        // An inner radius of 0 makes this the moment of a solid disc, shifted by the offset.
        return cpMomentForCircle(m, 0.0, c->radius, c->offset);
      },
      maker);
}

int Physics2D_AddSegment(Obj* obj, float mass, const float a[2], const float b[2], float radius) {
  if (!Finite2(a) || !Finite2(b) || !Finite(radius)) return -1;
  SegmentArgs args = {Vect(a), Vect(b), radius};
  ShapeMaker maker = {[](cpBody* body, const void* v) {
                        const SegmentArgs* s = static_cast<const SegmentArgs*>(v);
                        return cpSegmentShapeNew(body, s->a, s->b, s->radius);
                      },
                      &args};
  return AddShape(
      obj, mass,
      [](double m, const void* v) {
        const SegmentArgs* s = static_cast<const SegmentArgs*>(v);
        return cpMomentForSegment(m, s->a, s->b, s->radius);
      },
      maker);
}

int Physics2D_AddPolygon(Obj* obj, float mass, int count, const float* vertices) {
  if (!vertices || count <= 0) return -1;
  for (int i = 0; i < 2 * count; ++i) {
    if (!Finite(vertices[i])) return -1;
  }
  cpVect* given = static_cast<cpVect*>(MemAllocPhys2D(sizeof(cpVect) * count));
  cpVect* hull = static_cast<cpVect*>(MemAllocPhys2D(sizeof(cpVect) * count));
  if (!given || !hull) {
    MemFree(given);
    MemFree(hull);
    return -2;
  }
  for (int i = 0; i < count; ++i) given[i] = cpv(vertices[2 * i], vertices[2 * i + 1]);
  // Points inside the outline are dropped, so n can be smaller than count: four corners of a
  // square and its middle give 4.
  const int n = cpConvexHull(count, given, hull, nullptr, 0.0);
  // The hull is centred on the body: on its centroid, or on the mean of a hull without area.
  cpVect centre = cpvzero;
  // The centroid formula divides by the area, so points on one line need the mean instead: (0, 0)
  // and (4, 0) give (2, 0).
  if (n >= 3 && cpAreaForPoly(n, hull, 0.0) > 0.0) {
    centre = cpCentroidForPoly(n, hull);
  } else {
    for (int i = 0; i < n; ++i) centre = cpvadd(centre, hull[i]);
    centre = cpvmult(centre, 1.0 / n);
  }
  // The square from (0, 0) to (2, 2) has its centre at (1, 1), so its corners become -1 and 1 on
  // each axis. The body's position is thus the middle of the shape, wherever the vertices were
  // given.
  for (int i = 0; i < n; ++i) hull[i] = cpvsub(hull[i], centre);
  PolyArgs args = {n, hull};
  ShapeMaker maker = {[](cpBody* b, const void* a) {
                        const PolyArgs* p = static_cast<const PolyArgs*>(a);
                        // The raw maker takes the vertices as they are, which holds because they
                        // already form a convex hull in the library's winding.
                        return cpPolyShapeNewRaw(b, p->count, p->verts, 0.0);
                      },
                      &args};
  const int r = AddShape(
      obj, mass,
      [](double m, const void* a) {
        const PolyArgs* p = static_cast<const PolyArgs*>(a);
        return cpMomentForPoly(m, p->count, p->verts, cpvzero, 0.0);
      },
      maker);
  // The buffers must outlive AddShape, whose maker and moment function read the hull. The library
  // keeps its own copy of the vertices.
  MemFree(given);
  MemFree(hull);
  return r;
}

int Physics2D_AddBox(Obj* obj, float mass, float width, float height) {
  if (!(width >= 0.0f) || !(height >= 0.0f) || !Finite(width) || !Finite(height)) return -1;
  BoxArgs args = {width, height};
  ShapeMaker maker = {[](cpBody* b, const void* a) {
                        const BoxArgs* x = static_cast<const BoxArgs*>(a);
                        return cpBoxShapeNew(b, x->width, x->height, 0.0);
                      },
                      &args};
  return AddShape(
      obj, mass,
      [](double m, const void* a) {
        const BoxArgs* x = static_cast<const BoxArgs*>(a);
        // This is m (w² + h²) / 12: mass 6 and a 1 by 1 box give 1. A dynamic box with both sides
        // 0 has no moment, so AddShape refuses it if it would be the first shape.
        return cpMomentForBox(m, x->width, x->height);
      },
      maker);
}

int Physics2D_GetPosition(Obj* obj, float out[2]) {
  ObjPhys2D* p = Rec(obj);
  if (!p || !p->body || !out) return -1;
  const cpVect v = cpBodyGetPosition(p->body);
  out[0] = static_cast<float>(v.x), out[1] = static_cast<float>(v.y);
  return 0;
}

int Physics2D_GetVelocity(Obj* obj, float out[2]) {
  ObjPhys2D* p = Rec(obj);
  if (!p || !p->body || !out) return -1;
  const cpVect v = cpBodyGetVelocity(p->body);
  out[0] = static_cast<float>(v.x), out[1] = static_cast<float>(v.y);
  return 0;
}

float Physics2D_GetAngle(Obj* obj) {
  ObjPhys2D* p = Rec(obj);
  return p && p->body ? static_cast<float>(cpBodyGetAngle(p->body)) : 2143289344.0f;
}

float Physics2D_GetAngularVelocity(Obj* obj) {
  ObjPhys2D* p = Rec(obj);
  // A body can really turn at -1, so the answer alone does not show failure.
  // ObjMotionVelocityOfPhys2D asks for the velocity first for this reason.
  return p && p->body ? static_cast<float>(cpBodyGetAngularVelocity(p->body)) : -1.0f;
}

int Physics2D_SetPosition(Obj* obj, const float position[2]) {
  ObjPhys2D* p = Rec(obj);
  if (!p || !p->body || !Finite2(position)) return -1;
  cpBodySetPosition(p->body, Vect(position));
  // Queries made before the next step would otherwise still find the shapes at the old place.
  ReindexShapes(p->body);
  return 0;
}

int Physics2D_SetAngle(Obj* obj, float angle) {
  ObjPhys2D* p = Rec(obj);
  if (!p || !p->body || !Finite(angle)) return -1;
  cpBodySetAngle(p->body, angle);
  ReindexShapes(p->body);
  return 0;
}

int Physics2D_SetVelocity(Obj* obj, const float velocity[2]) {
  ObjPhys2D* p = Rec(obj);
  if (!p || !p->body || !Finite2(velocity)) return -1;
  // On a kinematic body with a parent this lasts until PreStepSync next works out a velocity.
  cpBodySetVelocity(p->body, Vect(velocity));
  return 0;
}

int Physics2D_SetAngularVelocity(Obj* obj, float rate) {
  ObjPhys2D* p = Rec(obj);
  if (!p || !p->body || !Finite(rate)) return -1;
  cpBodySetAngularVelocity(p->body, rate);
  return 0;
}

int Physics2D_IsSleeping(Obj* obj) {
  ObjPhys2D* p = Rec(obj);
  return p && p->body && cpBodyIsSleeping(p->body) ? 1 : 0;
}

int Physics2D_ApplyForce(Obj* obj, const float force[2], const float offset[2], int durationMs) {
  ObjPhys2D* p = Rec(obj);
  if (!p || !Dynamic(p) || !p->body || !Finite2(force) || (offset && !Finite2(offset))) return -1;
  // A new force replaces the one still running instead of adding to it, and restarts its time.
  p->force[0] = force[0], p->force[1] = force[1];
  if (offset) p->forceOffset[0] = offset[0], p->forceOffset[1] = offset[1];
  p->forceTimeLeft = durationMs;
  // An object is listed once. A second entry would apply its force twice per step and use up its
  // time twice as fast.
  for (ListNode* n = gP2.forcedObjects.head; n; n = n->next) {
    if (memcmp(n->data, &obj->oid, sizeof obj->oid) == 0) return 0;
  }
  ListsInit();
  ListPushBack(&gP2.forcedObjects, &obj->oid, sizeof obj->oid);
  return 0;
}

int Physics2D_SetFriction(Obj*, float) { return 0; }

int Physics2D_FreeObj(Obj* obj) {
  ObjPhys2D* p = Rec(obj);
  if (!p) return -1;
  // Joints refer to the body, so they go while it still exists.
  Physics2D_RemoveJoints(obj);
  uint32_t* count = Dynamic(p) ? &gP2.numDynamic : &gP2.numKinematic;
  // Physics2D_Init resets the counts, so an object older than the space may find 0 here, and the
  // unsigned count would wrap.
  if (*count > 0) --*count;
  for (ListNode* n = p->shapes.head; n; n = n->next) {
    cpShape* shape = static_cast<cpShape*>(n->data);
    // Shapes leave the space before they are freed, and before the body below, because removing a
    // shape still uses its body.
    if (gP2.space && cpSpaceContainsShape(gP2.space, shape)) cpSpaceRemoveShape(gP2.space, shape);
    cpShapeFree(shape);
  }
  ListClear(&p->shapes);
  if (p->body) {
    // The space owns its static body, so the object just lets go of it.
    if (!gP2.space || p->body != cpSpaceGetStaticBody(gP2.space)) {
      if (gP2.space && cpSpaceContainsBody(gP2.space, p->body)) {
        cpSpaceRemoveBody(gP2.space, p->body);
      }
      // A body left in this list would be read by PreStepSync after it was freed.
      if (ListNode* n = ListUnlinkData(&gP2.kinematicBodies, p->body)) ListNodeFree(n);
      cpBodyFree(p->body);
    }
    p->body = nullptr;
  }
  return 0;
}

void Physics2D_ForwardShapeQuery(cpShape* shape, const uint32_t words[10],
                                 Physics2DShapeQueryFn fn) {
  if (!shape) return;
  Obj* obj = Physics2D_ObjFromUserData(cpShapeGetUserData(shape));
  Obj* parent = obj ? ObjGetParent(obj) : nullptr;
  // The caller is told the id of the parent, not of the physics object. A shape whose object has
  // no parent is passed over.
  if (parent && fn) fn(parent->oid, words, reinterpret_cast<void*>(fn));
}

// ---- Accessors -----------------------------------------------------------------------------------

cpSpace* Physics2D_GetSpace() { return gP2.space; }

Obj* Physics2D_ObjFromUserData(void* userData) {
  // Undoes UserData. An id that no longer resolves, or resolves to another subtype, gives null.
  const uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(userData));
  Obj* obj = id ? ObjGetById(id) : nullptr;
  return Rec(obj) ? obj : nullptr;
}

ObjPhys2D* Physics2D_Body(Obj* obj) { return Rec(obj); }

int Physics2D_ShapeType(const cpShape* shape) {
  // The type is read straight from the library's shape record, whose layout comes from
  // chipmunk_structs.h.
  if (!shape || !shape->klass) return -1;
  switch (shape->klass->type) {
    case CP_CIRCLE_SHAPE: return PHYS2D_SHAPE_CIRCLE;
    case CP_SEGMENT_SHAPE: return PHYS2D_SHAPE_SEGMENT;
    case CP_POLY_SHAPE: return PHYS2D_SHAPE_POLYGON;
    default: return -1;
  }
}
