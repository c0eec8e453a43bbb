// The 2D physics layer: one Chipmunk space whose bodies belong to OBJSUB_PHYS2D objects. A physics
// object is a motion child of a display object; a dynamic body is simulated and moves its parent,
// a kinematic body follows its parent's world pose and pushes dynamic bodies. Stepping is fixed
// on the physics clock with a wall-time budget; timed forces, per-step callbacks and the
// accessors the debug drawing reads live here too. Joints are objects/phys2djoint.h.
// Depends on: Chipmunk 7, core (lists, pools, clocks, maths, performance counters),
// objects/obj, objects/objxform, objects/objquery, objects/objdata, objects/dispres.
#pragma once
#include <stdint.h>

#include "core/list.h"
#include "objects/obj.h"

struct cpSpace;
struct cpBody;
struct cpShape;

enum {
  PHYS2D_DYNAMIC = 0x1,  // flags bit: simulated (set) or kinematic (clear)
  PHYS2D_STEP_BUDGET_US = 32000,
  PHYS2D_DEBUG_VIEW_FLAG = 0x4,  // view flag of render view 1 that SetParams turns on
};

// The body of an OBJSUB_PHYS2D object.
struct ObjPhys2D {
  Obj obj;
  ObjMotionHead motion;   // the body's pose relative to the parent (identity at creation)
  uint32_t flags;         // PHYS2D_DYNAMIC
  cpBody* body;           // made with the first shape
  List shapes;            // cpShape*, in the order added; owned
  float force[2];         // the timed force (world units)
  float forceOffset[2];   // where it acts, from the body's centre in world orientation
  int32_t forceTimeLeft;  // ms
  float initPos[2];       // the state every added shape puts the body back to
  float initAngle;        // radians
  float initVel[2];
  float initAngVel;  // radians per second
};

// A per-step callback: the object and the joint object (null when the id is 0), the step in ms.
typedef void (*Physics2DStepFn)(Obj* obj, Obj* joint, int stepMs, void* user);
struct Physics2DStepCallback {
  uint32_t objId;
  uint32_t jointObjId;
  void* userData;
  Physics2DStepFn callback;
};

// ---- Set-up and parameters (0 unless stated) ----------------------------------------------------

void Physics2D_Enable();
void Physics2D_Disable();
int Physics2D_IsEnabled();
// Stores the fixed step (0: variable stepping) and the gravity (null: kept), which goes into the
// space when it exists; turns on the physics debug flag of render view 1 through the object
// layer's render services.
int Physics2D_SetParams(float fixedStep, const float gravity[2]);
// Start-up step: 0 also when disabled; -1 when the space cannot be made.
int Physics2D_Init();
// Kills and frees every physics object, frees the space, empties the lists.
int Physics2D_Shutdown();
int Physics2D_ClearStepCallbacks();
// -1 null or non-finite gravity, -2 no space.
int Physics2D_SetGravity(const float gravity[2]);
// -1 unless 0 <= damping <= 1, -2 no space.
int Physics2D_SetDamping(float damping);
// -1 below 1 (the library needs at least one pass), -2 no space.
int Physics2D_SetIterations(int count);
int Physics2D_GetIterations();
uint32_t Physics2D_GetFixedStep();
int Physics2D_GetSteppedTime();
uint32_t Physics2D_GetNumDynamic();
uint32_t Physics2D_GetNumKinematic();
// -1 above 7 (the slot is kept).
int Physics2D_SetDebugCamera(uint32_t slot);
uint32_t Physics2D_GetDebugCamera();
// One frame of physics time (ms): -1 disabled, -2 no space, else 0.
int Physics2D_Step(int elapsedMs);
// Appends a per-step callback for the object (or none) and its joint of that name (looked up
// now); -1 without a callback.
int Physics2D_AddStepCallback(Obj* obj, const char* jointName, Physics2DStepFn callback,
                              void* userData);

// ---- Objects and bodies ------------------------------------------------------------------------

// A physics object as the first child of the child list (or unlinked); -1 null out pointer.
int Physics2D_CreateObj(Obj** out, IListNode* parentChildList, uint8_t dynamic);
// Shapes: -1 bad argument (a dynamic body's first shape also needs a mass above 0 and a shape
// with a moment), -2 no body, -3 the library refused the shape.
int Physics2D_AddCircle(Obj* obj, float mass, float radius, const float offset[2]);
int Physics2D_AddSegment(Obj* obj, float mass, const float a[2], const float b[2], float radius);
int Physics2D_AddPolygon(Obj* obj, float mass, int count, const float* vertices);
int Physics2D_AddBox(Obj* obj, float mass, float width, float height);
// -1 without object, body or out.
int Physics2D_GetPosition(Obj* obj, float out[2]);
int Physics2D_GetVelocity(Obj* obj, float out[2]);
// Without object or body: 2143289344.0 (angle), -1.0 (angular velocity).
float Physics2D_GetAngle(Obj* obj);
float Physics2D_GetAngularVelocity(Obj* obj);
int Physics2D_SetPosition(Obj* obj, const float position[2]);
int Physics2D_SetAngle(Obj* obj, float angle);
int Physics2D_SetVelocity(Obj* obj, const float velocity[2]);
int Physics2D_SetAngularVelocity(Obj* obj, float rate);
int Physics2D_IsSleeping(Obj* obj);
// A force for durationMs applied once in each step; -1 unless dynamic with a body and a force.
int Physics2D_ApplyForce(Obj* obj, const float force[2], const float offset[2], int durationMs);
// Friction is not modelled: 0.
int Physics2D_SetFriction(Obj* obj, float friction);
// The release step of OBJSUB_PHYS2D: joints, shapes and body go; -1 for null.
int Physics2D_FreeObj(Obj* obj);
// Hands a shape query on to the parent of the shape's object: fn (parent id, words, fn).
typedef void (*Physics2DShapeQueryFn)(uint32_t parentId, const uint32_t words[10], void* fn);
void Physics2D_ForwardShapeQuery(cpShape* shape, const uint32_t words[10],
                                 Physics2DShapeQueryFn fn);

// ---- What the debug drawing and the joints read ------------------------------------------------

cpSpace* Physics2D_GetSpace();
// The OBJSUB_PHYS2D object whose id a body's or shape's user data holds, or null.
Obj* Physics2D_ObjFromUserData(void* userData);
ObjPhys2D* Physics2D_Body(Obj* obj);  // the body record of a physics object, or null
enum { PHYS2D_SHAPE_CIRCLE = 0, PHYS2D_SHAPE_SEGMENT = 1, PHYS2D_SHAPE_POLYGON = 2 };
// The kind of a shape of the space (PHYS2D_SHAPE_*), -1 for null.
int Physics2D_ShapeType(const cpShape* shape);
