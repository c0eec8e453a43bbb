// 2D joints: one constraint per OBJSUB_PHYS2DJOINT object of the "phys2dJoints" folder.
#include "objects/phys2djoint.h"

#include <chipmunk/chipmunk.h>
#include <math.h>
#include <string.h>

#include "core/strcopy.h"
#include "objects/phys2d.h"

namespace {

// Creates, finds, adjusts and releases 2D joints, each an object in one folder that owns a
// Chipmunk constraint between two physics bodies. Every creator checks its own parameters and
// hands a small maker to Create, which checks the ends, makes the object, adds the constraint to
// the space and records both object ids. Look-ups walk the folder and match on name and ids, and
// the setters build on them. Release undoes all of it and is reached from both removal functions.
Obj* Folder() { return ObjGetById(ObjGetPhys2DJointsId()); }

// Checked cast that passes null through, so a look-up result can be wrapped directly and tested
// once.
ObjPhys2DJoint* Joint(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_PHYS2DJOINT ? reinterpret_cast<ObjPhys2DJoint*>(obj)
                                                   : nullptr;
}

bool Finite(float v) { return isfinite(v) != 0; }
// Refuses a null pointer, NaN and infinity in either component. Vect reads its pointer without a
// test, so this check has to come first.
bool Given(const float* v) { return v && Finite(v[0]) && Finite(v[1]); }
cpVect Vect(const float* v) { return cpv(v[0], v[1]); }

// Bodies and constraints carry an object id rather than an object pointer, so a look-up by id
// decides whether the object still exists.
void* UserData(uint32_t id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }

// Releases a joint's constraint and clears it; the object is killed unless already dying.
void Release(ObjPhys2DJoint* j) {
  cpSpace* space = Physics2D_GetSpace();
  if (j->constraint) {
    // The library ends the program when asked to remove a constraint that the space does not hold.
    // Removal must come before the free, or the space would keep a dangling pointer.
    if (space && cpSpaceContainsConstraint(space, j->constraint)) {
      cpSpaceRemoveConstraint(space, j->constraint);
    }
    cpConstraintFree(j->constraint);
  }
  // A null constraint marks the joint as released: a second Physics2D_FreeJoint then returns -1
  // instead of freeing twice. The zeroed ids also stop searches by object id from matching it.
  j->constraint = nullptr;
  j->objA = j->objB = 0;
  memset(j->name, 0, sizeof j->name);
  if (!(j->obj.lnk.flags & OBJ_FLAG_DEAD)) ObjKill(&j->obj);
}

// Sleeping bodies are not simulated, so a new or changed constraint shows no effect until they
// wake. The call does nothing for a kinematic body.
void Wake(cpConstraint* c) {
  cpBodyActivate(cpConstraintGetBodyA(c));
  cpBodyActivate(cpConstraintGetBodyB(c));
}

// What every creator checks before the kind's own checks, and the joint object and constraint
// after them. The constraint is made only from values the library takes.
struct Ends {
  ObjPhys2D* a;
  ObjPhys2D* b;
};
int CheckEnds(Obj* a, Obj* b, Ends* ends) {
  if (!Folder()) return -3;
  ends->a = Physics2D_Body(a);
  ends->b = Physics2D_Body(b);
  // The Chipmunk body is made with the first shape, so a physics object without shapes is refused
  // here too.
  if (!ends->a || !ends->b || !ends->a->body || !ends->b->body) return -1;
  return 0;
}

template <typename Make>
int Create(const char* name, Obj* a, Obj* b, int kind, bool paramsOk, Make make) {
  Ends e;
  const int r = CheckEnds(a, b, &e);
  if (r != 0) return r;
  // The caller worked this out earlier, but end errors take precedence: with no folder and a NaN
  // anchor the result is -3, not -1.
  if (!paramsOk) return -1;
  // Kinematic bodies have infinite mass, so a joint between two of them would have nothing it
  // could move.
  if (!(e.a->flags & PHYS2D_DYNAMIC) && !(e.b->flags & PHYS2D_DYNAMIC)) return -2;
  cpSpace* space = Physics2D_GetSpace();
  if (!space) return -2;
  Obj* obj = nullptr;
  if (ObjCreate(&obj, OBJSUB_PHYS2DJOINT, sizeof(ObjPhys2DJoint), 0x60) != 0 || !obj) return -2;
  IListAppend(ObjChildList(Folder()), &obj->lnk);
  ObjPhys2DJoint* j = reinterpret_cast<ObjPhys2DJoint*>(obj);
  cpConstraint* c = make(e.a->body, e.b->body);
  if (!c) {
    // The object is already linked into the folder, so it must be killed or it would stay there
    // without a constraint.
    ObjKill(obj);
    return -2;
  }
  cpSpaceAddConstraint(space, c);
  j->constraint = c;
  j->objA = a->oid;
  j->kind = kind;
  j->objB = b->oid;
  if (name) StrCopyN(j->name, name, sizeof j->name);
  Wake(c);
  cpConstraintSetUserData(c, UserData(obj->oid));
  return 0;
}

}  // namespace

// ---- Creators ----------------------------------------------------------------------------------

int Physics2D_CreatePinJoint(const char* name, Obj* a, Obj* b, const float anchorA[2],
                             const float anchorB[2]) {
  const bool ok = Given(anchorA) && Given(anchorB);
  // The anchors are read only inside the maker, which Create calls after paramsOk has passed, so
  // null anchors are never dereferenced. The pin's length is the distance between the anchors at
  // creation; place the bodies first.
  return Create(name, a, b, JOINT2D_PIN, ok, [&](cpBody* ba, cpBody* bb) {
    return cpPinJointNew(ba, bb, Vect(anchorA), Vect(anchorB));
  });
}

int Physics2D_CreateSlideJoint(const char* name, Obj* a, Obj* b, const float anchorA[2],
                               const float anchorB[2], float min, float max) {
  // Comparisons with NaN are false, and a finite max bounds min as well. Limits 2 and 2 pass; 2
  // and 1 do not.
  const bool ok =
      Given(anchorA) && Given(anchorB) && min >= 0.0f && max >= 0.0f && min <= max && Finite(max);
  return Create(name, a, b, JOINT2D_SLIDE, ok, [&](cpBody* ba, cpBody* bb) {
    return cpSlideJointNew(ba, bb, Vect(anchorA), Vect(anchorB), min, max);
  });
}

int Physics2D_CreatePivotJoint(const char* name, Obj* a, Obj* b, const float pivot[2]) {
  // The pivot is a world point, which the library converts to an anchor on each body from their
  // poses at this moment.
  return Create(name, a, b, JOINT2D_PIVOT, Given(pivot),
                [&](cpBody* ba, cpBody* bb) { return cpPivotJointNew(ba, bb, Vect(pivot)); });
}

int Physics2D_CreateGrooveJoint(const char* name, Obj* a, Obj* b, const float anchorB[2],
                                const float grooveA[2], const float grooveB[2]) {
  // A groove of no length has no direction: the library's solver ends the program on it.
  const bool ok = Given(anchorB) && Given(grooveA) && Given(grooveB) &&
                  (grooveA[0] != grooveB[0] || grooveA[1] != grooveB[1]);
  return Create(name, a, b, JOINT2D_GROOVE, ok, [&](cpBody* ba, cpBody* bb) {
    // The groove lies on the first body and the anchor on the second. The library takes the anchor
    // last, unlike this function's own parameters.
    return cpGrooveJointNew(ba, bb, Vect(grooveA), Vect(grooveB), Vect(anchorB));
  });
}

int Physics2D_CreateSpringJoint(const char* name, Obj* a, Obj* b, const float anchorA[2],
                                const float anchorB[2], float restLength, float stiffness,
                                float damping) {
  const bool ok = Given(anchorA) && Given(anchorB) && restLength >= 0.0f && Finite(restLength) &&
                  Finite(stiffness) && Finite(damping);
  return Create(name, a, b, JOINT2D_SPRING, ok, [&](cpBody* ba, cpBody* bb) {
    return cpDampedSpringNew(ba, bb, Vect(anchorA), Vect(anchorB), restLength, stiffness, damping);
  });
}

int Physics2D_CreateRotSpringJoint(const char* name, Obj* a, Obj* b, float restAngle,
                                   float stiffness, float damping) {
  const bool ok = Finite(restAngle) && Finite(stiffness) && Finite(damping);
  return Create(name, a, b, JOINT2D_ROT_SPRING, ok, [&](cpBody* ba, cpBody* bb) {
    return cpDampedRotarySpringNew(ba, bb, restAngle, stiffness, damping);
  });
}

int Physics2D_CreateRotLimitJoint(const char* name, Obj* a, Obj* b, float min, float max) {
  // The limits bound the second body's angle minus the first's, in radians. Equal limits are
  // accepted and lock the relative angle.
  const bool ok = Finite(min) && Finite(max) && min <= max;
  return Create(name, a, b, JOINT2D_ROT_LIMIT, ok,
                [&](cpBody* ba, cpBody* bb) { return cpRotaryLimitJointNew(ba, bb, min, max); });
}

int Physics2D_CreateRatchetJoint(const char* name, Obj* a, Obj* b, float phase, float ratchet) {
  const bool ok = Finite(phase) && ratchet >= 0.0f && Finite(ratchet);
  return Create(name, a, b, JOINT2D_RATCHET, ok,
                [&](cpBody* ba, cpBody* bb) { return cpRatchetJointNew(ba, bb, phase, ratchet); });
}

int Physics2D_CreateGearJoint(const char* name, Obj* a, Obj* b, float phase, float ratio) {
  // Ratio 0 turns the solver's angle into NaN, on which the library ends the program.
  const bool ok = Finite(phase) && Finite(ratio) && ratio != 0.0f;
  // The joint holds angleB * ratio - angleA at phase: with phase 0 and ratio 2, the first body
  // turns two radians for each radian of the second.
  return Create(name, a, b, JOINT2D_GEAR, ok,
                [&](cpBody* ba, cpBody* bb) { return cpGearJointNew(ba, bb, phase, ratio); });
}

int Physics2D_CreateMotorJoint(const char* name, Obj* a, Obj* b, float rate) {
  return Create(name, a, b, JOINT2D_MOTOR, Finite(rate),
                [&](cpBody* ba, cpBody* bb) { return cpSimpleMotorNew(ba, bb, rate); });
}

// ---- Look-ups ------------------------------------------------------------------------------------

int Physics2D_JointMatches(Obj* joint, const char* name, uint32_t a, uint32_t b) {
  ObjPhys2DJoint* j = Joint(joint);
  if (!j) return 0;
  if (name && strcmp(name, j->name) != 0) return 0;
  // With no ids the name alone decides, and with a null name as well any joint matches.
  if (!a && !b) return 1;
  // Id 0 never counts as an end, since released joints hold 0. One matching id is enough: a joint
  // between 5 and 9 matches a query for 5 and 7.
  const auto involves = [j](uint32_t id) { return id && (id == j->objA || id == j->objB); };
  return involves(a) || involves(b) ? 1 : 0;
}

Obj* Physics2D_JointFind(const char* name, uint32_t a, uint32_t b) {
  Obj* folder = Folder();
  if (!folder) return nullptr;
  // The dead flag is not tested here, so callers that use the constraint must check it for null.
  for (Obj* child = ObjFirstChild(folder); child; child = ObjNextSibling(child)) {
    if (Physics2D_JointMatches(child, name, a, b)) return child;
  }
  return nullptr;
}

Obj* Physics2D_JointOtherObj(Obj* obj, const char* name) {
  ObjPhys2D* p = Physics2D_Body(obj);
  if (!p) return nullptr;
  ObjPhys2DJoint* j = Joint(Physics2D_JointFind(name, obj->oid, 0));
  if (!j || !j->constraint) return nullptr;
  cpBody* other = nullptr;
  // The ends are told apart by body pointer; if neither is this object's body, the result is null.
  if (p->body == cpConstraintGetBodyA(j->constraint)) {
    other = cpConstraintGetBodyB(j->constraint);
  } else if (p->body == cpConstraintGetBodyB(j->constraint)) {
    other = cpConstraintGetBodyA(j->constraint);
  }
  return other ? Physics2D_ObjFromUserData(cpBodyGetUserData(other)) : nullptr;
}

// ---- Release -----------------------------------------------------------------------------------

int Physics2D_RemoveJoints(Obj* obj) {
  Obj* folder = Folder();
  if (!folder) return 0;
  // A null object gives id 0, which disables the filter below and releases every live joint in the
  // folder.
  const uint32_t id = obj ? obj->oid : 0u;
  // The next sibling is read after Release, so the walk relies on ObjKill leaving the joint linked
  // and allocated.
  for (Obj* child = ObjFirstChild(folder); child; child = ObjNextSibling(child)) {
    ObjPhys2DJoint* j = Joint(child);
    if (!j || (id && id != j->objA && id != j->objB)) continue;
    if ((child->lnk.flags & OBJ_FLAG_DEAD) || !j->constraint) continue;
    Release(j);
  }
  return 0;
}

int Physics2D_FreeJoint(Obj* joint) {
  ObjPhys2DJoint* j = Joint(joint);
  if (!j || !j->constraint) return -1;
  Release(j);
  return 0;
}

// ---- Settings ----------------------------------------------------------------------------------

int Physics2D_SetJointErrorBias(Obj* obj, const char* name, float bias) {
  // Written as a negated range so that NaN is refused. The bias is the share of joint error left
  // after one second: 0 corrects fully in a step, 1 corrects nothing.
  if (!obj || !(bias >= 0.0f && bias <= 1.0f)) return -1;
  const auto apply = [bias](ObjPhys2DJoint* j) {
    if (!j || !j->constraint) return;
    Wake(j->constraint);
    cpConstraintSetErrorBias(j->constraint, bias);
  };
  if (name) {
    // Only the first joint of that name on the object is changed; an unknown name still returns 0.
    apply(Joint(Physics2D_JointFind(name, obj->oid, 0)));
    return 0;
  }
  Obj* folder = Folder();
  if (!folder) return 0;
  for (Obj* child = ObjFirstChild(folder); child; child = ObjNextSibling(child)) {
    if (Physics2D_JointMatches(child, nullptr, obj->oid, 0)) apply(Joint(child));
  }
  return 0;
}

namespace {
// The pivot joint of obj's end: 0 and which end (0 first, 1 second), or the error code.
int FindPivotEnd(Obj* obj, const char* name, ObjPhys2DJoint** out, int* end) {
  ObjPhys2D* p = Physics2D_Body(obj);
  if (!p || !name) return -1;
  // Only the first match is considered: if it is another kind of joint the result is -4, even when
  // a later pivot joint shares the name.
  ObjPhys2DJoint* j = Joint(Physics2D_JointFind(name, obj->oid, 0));
  if (!j || !j->constraint) return -2;
  // Only a pivot joint has these anchors; the library ends the program on any other kind.
  if (j->kind != JOINT2D_PIVOT || !cpConstraintIsPivotJoint(j->constraint)) return -4;
  if (p->body && p->body == cpConstraintGetBodyA(j->constraint)) {
    *end = 0;
  } else if (p->body && p->body == cpConstraintGetBodyB(j->constraint)) {
    *end = 1;
  } else {
    return -3;
  }
  *out = j;
  return 0;
}
}  // namespace

int Physics2D_SetPivotAnchor(Obj* obj, const char* name, const float anchor[2]) {
  if (!obj || !name || !Given(anchor)) return -1;
  ObjPhys2DJoint* j = nullptr;
  int end = 0;
  const int r = FindPivotEnd(obj, name, &j, &end);
  if (r != 0) return r;
  // The anchor is in that body's local coordinates, unlike the world point given at creation. The
  // other end keeps its anchor, so the solver pulls the bodies until the two points meet.
  if (end == 0) {
    cpPivotJointSetAnchorA(j->constraint, Vect(anchor));
  } else {
    cpPivotJointSetAnchorB(j->constraint, Vect(anchor));
  }
  Wake(j->constraint);
  return 0;
}

int Physics2D_CheckPivotJoint(Obj* obj, const char* name, int flag) {
  if (!obj || !name || flag == 0) return -1;
  ObjPhys2DJoint* j = nullptr;
  int end = 0;
  // Only the code matters here; the joint and end found are dropped.
  return FindPivotEnd(obj, name, &j, &end);
}
