// Joints between two 2D physics bodies: each is an OBJSUB_PHYS2DJOINT object in the root folder
// "phys2dJoints" that owns one Chipmunk constraint, so that joints can be named, found by the
// objects they join and released with them.
// Depends on: Chipmunk 7, core/strcopy, objects/obj, objects/phys2d.
#pragma once
#include <stdint.h>

#include "objects/obj.h"

struct cpConstraint;

enum {
  JOINT2D_PIN = 0,
  JOINT2D_SLIDE = 1,
  JOINT2D_PIVOT = 2,
  JOINT2D_GROOVE = 3,
  JOINT2D_SPRING = 4,
  JOINT2D_ROT_SPRING = 5,
  JOINT2D_ROT_LIMIT = 6,
  JOINT2D_RATCHET = 7,
  JOINT2D_GEAR = 8,
  JOINT2D_MOTOR = 9,
};

// The body of an OBJSUB_PHYS2DJOINT object.
struct ObjPhys2DJoint {
  Obj obj;
  char name[OBJ_NAME_SIZE];  // zero-filled; empty when none was given
  cpConstraint* constraint;  // null once released
  int32_t kind;              // JOINT2D_*
  uint32_t objA;             // the physics object of the constraint's first body
  uint32_t objB;
};

// The creators: 0; -3 no "phys2dJoints" folder; -1 object A or B null or without body, or a
// parameter the joint cannot take; -2 neither object dynamic, or no joint object. Anchors are in
// the body's frame, the pivot point in the world.
int Physics2D_CreatePinJoint(const char* name, Obj* a, Obj* b, const float anchorA[2],
                             const float anchorB[2]);
int Physics2D_CreateSlideJoint(const char* name, Obj* a, Obj* b, const float anchorA[2],
                               const float anchorB[2], float min, float max);
int Physics2D_CreatePivotJoint(const char* name, Obj* a, Obj* b, const float pivot[2]);
int Physics2D_CreateGrooveJoint(const char* name, Obj* a, Obj* b, const float anchorB[2],
                                const float grooveA[2], const float grooveB[2]);
int Physics2D_CreateSpringJoint(const char* name, Obj* a, Obj* b, const float anchorA[2],
                                const float anchorB[2], float restLength, float stiffness,
                                float damping);
int Physics2D_CreateRotSpringJoint(const char* name, Obj* a, Obj* b, float restAngle,
                                   float stiffness, float damping);
int Physics2D_CreateRotLimitJoint(const char* name, Obj* a, Obj* b, float min, float max);
int Physics2D_CreateRatchetJoint(const char* name, Obj* a, Obj* b, float phase, float ratchet);
int Physics2D_CreateGearJoint(const char* name, Obj* a, Obj* b, float phase, float ratio);
int Physics2D_CreateMotorJoint(const char* name, Obj* a, Obj* b, float rate);

// The match rule: the name null or equal; a and b 0 any joint, else a joint that involves a or b.
int Physics2D_JointMatches(Obj* joint, const char* name, uint32_t a, uint32_t b);
// The first joint of the folder that matches, or null.
Obj* Physics2D_JointFind(const char* name, uint32_t a, uint32_t b);
// The physics object at the other end of the named joint of obj, or null.
Obj* Physics2D_JointOtherObj(Obj* obj, const char* name);
// Releases and kills every joint that involves the object (every joint for id 0); 0.
int Physics2D_RemoveJoints(Obj* obj);
// The release step of OBJSUB_PHYS2DJOINT: -1 for null or a joint without constraint.
int Physics2D_FreeJoint(Obj* joint);
// -1 null object or bias outside 0..1.
int Physics2D_SetJointErrorBias(Obj* obj, const char* name, float bias);
// The anchor of obj's end of its named pivot joint: -1 null argument, -2 no joint, -3 obj not on
// the joint, -4 the joint is no pivot joint.
int Physics2D_SetPivotAnchor(Obj* obj, const char* name, const float anchor[2]);
// The same checks without a change (-1 also for flag 0).
int Physics2D_CheckPivotJoint(Obj* obj, const char* name, int flag);
