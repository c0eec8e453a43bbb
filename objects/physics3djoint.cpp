// 3D joints: a Bullet constraint between the bodies of two physics objects, held by a joint object
// (OBJSUB_PHYS3DJOINT) in the folder "phys3dJoints". A joint lives in the world of its bodies.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "core/gamelog.h"
#include "core/strcopy.h"
#include "objects/physics3d.h"
#include "objects/physics3d_lib.h"

namespace {

// Looked up by id on each call rather than cached, so a missing folder comes back as null and
// callers must test for it.
Obj* Folder() { return ObjGetById(ObjGetPhys3DJointsId()); }

// The subtype test guards the cast: null and objects of other subtypes give null, so the public
// functions accept any object pointer.
ObjPhys3DJoint* AsJoint(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_PHYS3DJOINT ? reinterpret_cast<ObjPhys3DJoint*>(obj)
                                                   : nullptr;
}

// Goes by the object's kind, not by whether it has a body. A vehicle counts as dynamic because its
// chassis is moved by the simulation.
bool Dynamic(const ObjPhys3D* p) { return p->kind == PHYS3D_DYNAMIC || p->kind == PHYS3D_VEHICLE; }

float NormalizeAngle(float a) {
  a = fmodf(a, 2.0f * static_cast<float>(M_PI));
  if (a < -static_cast<float>(M_PI)) return a + 2.0f * static_cast<float>(M_PI);
  if (a > static_cast<float>(M_PI)) return a - 2.0f * static_cast<float>(M_PI);
  return a;
}

// The checks every creator shares: 0 with the bodies and their world, or the code. With
// fixedStandIn one of the two objects may be without a body (Bullet's fixed body stands in).
int Check(Obj* a, Obj* b, bool argsOk, bool fixedStandIn, ObjPhys3D** pa, ObjPhys3D** pb,
          Physics3DWorld** world) {
  if (!Phys3DEnabled()) return -1;
  // Tested before the arguments, so a missing folder answers -3 even when the objects or pivots
  // are null.
  if (!Folder()) return -3;
  *pa = Phys3DBody(a);
  *pb = Phys3DBody(b);
  if (!*pa || !*pb || !argsOk) return -1;
  const bool bodyA = (*pa)->rigidBody != nullptr, bodyB = (*pb)->rigidBody != nullptr;
  if (fixedStandIn ? !bodyA && !bodyB : !bodyA || !bodyB) return -1;
  // A constraint can only move simulated bodies, so a pair such as static with kinematic is
  // refused.
  if (!Dynamic(*pa) && !Dynamic(*pb)) return -2;
  // The world comes from whichever object has a body; the one that is joined through the fixed
  // body belongs to no world.
  Physics3DWorld* wa = bodyA ? Phys3DWorldOf(*pa) : Phys3DWorldOf(*pb);
  // Two bodies of different worlds (or of a world rebuilt since) cannot be joined.
  if (!wa || (bodyA && bodyB && wa != Phys3DWorldOf(*pb))) return -2;
  *world = wa;
  return 0;
}

// The fixed body is a single static object shared by Bullet, with an identity transform, so the
// pivot given for that side acts as a world position. Check lets a missing body get this far only
// with fixedStandIn.
btRigidBody& BodyOrFixed(ObjPhys3D* p) {
  return p->rigidBody ? *p->rigidBody : btTypedConstraint::getFixedBody();
}

// Makes the joint object for a constraint built by make(); 0 or -2.
template <class Make>
int Create(const char* name, int kind, Obj* a, Obj* b, bool argsOk, Make make,
           bool fixedStandIn = false) {
  ObjPhys3D *pa = nullptr, *pb = nullptr;
  Physics3DWorld* w = nullptr;
  // Check runs before make, so the creators' lambdas may dereference their pointers: argsOk has
  // already ruled out null ones.
  const int rc = Check(a, b, argsOk, fixedStandIn, &pa, &pb, &w);
  if (rc != 0) return rc;
  Obj* obj = nullptr;
  ObjCreate(&obj, OBJSUB_PHYS3DJOINT, sizeof(ObjPhys3DJoint), 0x60);
  if (!obj) return -2;
  // The object is in the folder before its constraint exists, so a failure further down has to
  // kill it rather than just return.
  IListAppend(ObjChildList(Folder()), &obj->lnk);
  ObjPhys3DJoint* j = reinterpret_cast<ObjPhys3DJoint*>(obj);
  j->constraint = make(BodyOrFixed(pa), BodyOrFixed(pb));
  j->objA = a->oid;
  j->kind = kind;
  j->objB = b->oid;
  if (name) StrCopyN(j->name, name, sizeof j->name);
  if (!j->constraint) {
    ObjKill(obj);
    return -2;
  }
  // Name and generation together identify the world. A world rebuilt under the same name has
  // another generation, and the joint then no longer counts as being in it.
  StrCopyN(j->worldName, w->name, sizeof j->worldName);
  j->generation = w->generation;
  // The false keeps collisions between the two joined bodies switched on.
  w->dynamicsWorld->addConstraint(j->constraint, false);
  // Stores the joint object's id in the constraint, so code holding only the Bullet constraint can
  // find its way back to the object.
  j->constraint->setUserConstraintId(static_cast<int>(obj->oid));
  return 0;
}

// The world that holds the joint's constraint, or null once it is gone or rebuilt.
Physics3DWorld* JointWorld(const ObjPhys3DJoint* j) {
  Physics3DWorld* w = Physics3D_GetWorld(j->worldName);
  return w && w->dynamicsWorld && w->generation == j->generation ? w : nullptr;
}

// Undoes Create but leaves the joint object in the folder. The constraint must leave the world
// before it is deleted, or the next step would use freed memory; if its world is gone or rebuilt
// there is nothing to remove it from and it is only deleted. Clearing the ids and the name stops
// later searches by body from finding the emptied joint.
void Release(ObjPhys3DJoint* j) {
  if (Physics3DWorld* w = JointWorld(j)) w->dynamicsWorld->removeConstraint(j->constraint);
  delete j->constraint;
  j->constraint = nullptr;
  j->objA = j->objB = 0;
  memset(j->name, 0, sizeof j->name);
}

}  // namespace

static int P2PJoint(const char* name, Obj* a, Obj* b, const Vec3* pivotA, const Vec3* pivotB,
                    bool fixedStandIn) {
  // The lambda may capture by reference because Create calls it before returning and does not keep
  // it.
  return Create(
      name, JOINT3D_POINT2POINT, a, b, pivotA && pivotB,
      [&](btRigidBody& ra, btRigidBody& rb) -> btTypedConstraint* {
        return new btPoint2PointConstraint(ra, rb, Phys3DVec(*pivotA), Phys3DVec(*pivotB));
      },
      fixedStandIn);
}

int Physics3D_CreateP2PJoint(const char* name, Obj* a, Obj* b, const Vec3* pivotA,
                             const Vec3* pivotB) {
  return P2PJoint(name, a, b, pivotA, pivotB, false);
}

int Phys3DCreateP2PJointOrFixed(const char* name, Obj* a, Obj* b, const Vec3* pivotA,
                                const Vec3* pivotB) {
  return P2PJoint(name, a, b, pivotA, pivotB, true);
}

int Physics3D_CreateHingeJoint(const char* name, Obj* a, Obj* b, const Vec3* pivotA,
                               const Vec3* pivotB, const Vec3* axisA, const Vec3* axisB) {
  return Create(name, JOINT3D_HINGE, a, b, pivotA && pivotB && axisA && axisB,
                [&](btRigidBody& ra, btRigidBody& rb) -> btTypedConstraint* {
                  // Pivots and axes are each given in their own body's local space. The final
                  // false leaves body B as the reference frame for the hinge angle.
                  return new btHingeConstraint(ra, rb, Phys3DVec(*pivotA), Phys3DVec(*pivotB),
                                               Phys3DVec(*axisA), Phys3DVec(*axisB), false);
                });
}

int Physics3D_CreateSliderJoint(const char* name, Obj* a, Obj* b, const Mat34* frameA,
                                const Mat34* frameB) {
  return Create(name, JOINT3D_SLIDER, a, b, frameA && frameB,
                [&](btRigidBody& ra, btRigidBody& rb) -> btTypedConstraint* {
                  // The final true measures the sliding motion in frame A, so swapping the two
                  // bodies changes the meaning of the slide direction.
                  return new btSliderConstraint(ra, rb, Phys3DToBt(*frameA), Phys3DToBt(*frameB),
                                                true);
                });
}

int Physics3D_CreateConeTwistJoint(const char* name, Obj* a, Obj* b, const Mat34* frameA,
                                   const Mat34* frameB, float swingSpan, float twistSpan) {
  return Create(name, JOINT3D_CONETWIST, a, b, frameA && frameB,
                [&](btRigidBody& ra, btRigidBody& rb) -> btTypedConstraint* {
                  btConeTwistConstraint* c =
                      new btConeTwistConstraint(ra, rb, Phys3DToBt(*frameA), Phys3DToBt(*frameB));
                  // The same span for both swing axes gives a round cone. Spans are in radians;
                  // the last three values are softness, bias factor and relaxation.
                  c->setLimit(swingSpan, swingSpan, twistSpan, 1.0f, 0.3f, 1.0f);
                  return c;
                });
}

int Physics3D_CreateGeneric6DofJoint(const char* name, Obj* a, Obj* b, const Mat34* frameA,
                                     const Mat34* frameB, const Vec3* linearLower,
                                     const Vec3* linearUpper, const Vec3* angularLower,
                                     const Vec3* angularUpper) {
  const bool args = frameA && frameB && linearLower && linearUpper && angularLower && angularUpper;
  return Create(
      name, JOINT3D_6DOF, a, b, args, [&](btRigidBody& ra, btRigidBody& rb) -> btTypedConstraint* {
        btGeneric6DofConstraint* c =
            new btGeneric6DofConstraint(ra, rb, Phys3DToBt(*frameA), Phys3DToBt(*frameB), true);
        // Bullet reads the limits in pairs per axis: equal values lock the axis, and a lower value
        // above the upper one leaves it free.
        c->setLinearLowerLimit(Phys3DVec(*linearLower));
        c->setLinearUpperLimit(Phys3DVec(*linearUpper));
        // Each angular limit is wrapped on its own before Bullet gets it, so a caller may pass
        // angles beyond half a turn.
        const Vec3 lo = {NormalizeAngle(angularLower->x), NormalizeAngle(angularLower->y),
                         NormalizeAngle(angularLower->z)};
        const Vec3 hi = {NormalizeAngle(angularUpper->x), NormalizeAngle(angularUpper->y),
                         NormalizeAngle(angularUpper->z)};
        c->setAngularLowerLimit(Phys3DVec(lo));
        c->setAngularUpperLimit(Phys3DVec(hi));
        return c;
      });
}

int Physics3D_JointMatches(Obj* joint, const char* name, uint32_t a, uint32_t b) {
  ObjPhys3DJoint* j = AsJoint(joint);
  if (!j) return 0;
  // A null name matches every joint, while an empty one matches only joints without a name.
  if (name && strcmp(name, j->name) != 0) return 0;
  auto involves = [j](uint32_t id) { return id == j->objA || id == j->objB; };
  // Zero means no id was given; with neither id, the name alone decides.
  if (a == 0 && b == 0) return 1;
  if (a && b) return involves(a) || involves(b) ? 1 : 0;
  return involves(a ? a : b) ? 1 : 0;
}

// Returns the first match in folder order. Create appends, so among joints of the same name the
// oldest one still in the folder wins.
Obj* Physics3D_JointLookup(const char* name, uint32_t a, uint32_t b) {
  Obj* folder = Folder();
  if (!folder) return nullptr;
  for (Obj* c = ObjFirstChild(folder); c; c = ObjNextSibling(c)) {
    if (Physics3D_JointMatches(c, name, a, b)) return c;
  }
  return nullptr;
}

// Returns the object at the other end of the first joint of that name that involves obj: for a
// joint between 5 and 9, asking with 5 gives 9. A null name takes any joint of obj.
Obj* JointFind(Obj* obj, const char* name) {
  if (!obj) return nullptr;
  ObjPhys3DJoint* j = AsJoint(Physics3D_JointLookup(name, obj->oid, 0));
  if (!j) return nullptr;
  uint32_t other = 0;
  if (j->objA == obj->oid) {
    other = j->objB;
  } else if (j->objB == obj->oid) {
    other = j->objA;
  } else {
    GameLog("PHYS3D ERROR: JointFind is broken!\n");
    return nullptr;
  }
  Obj* found = ObjGetById(other);
  // The other object may be gone by now, so its id is resolved again and the result must still be
  // a physics object.
  return Phys3DBody(found) ? found : nullptr;
}

int Physics3D_RemoveJoint(Obj* joint) {
  ObjPhys3DJoint* j = AsJoint(joint);
  // The null constraint marks a joint already released, so a second removal answers -1 and changes
  // nothing.
  if (!j || !j->constraint) return -1;
  Release(j);
  // A joint that is already dying only loses its constraint; it is not killed twice.
  if (!(joint->lnk.flags & OBJ_FLAG_DEAD)) ObjKill(joint);
  return 0;
}

int Physics3D_RemoveJoints(Obj* obj) {
  Obj* folder = Folder();
  if (!folder) return 0;
  // A null object gives id 0, which turns the filter below off and removes the joints of all
  // objects.
  const uint32_t id = obj ? obj->oid : 0;
  for (Obj* c = ObjFirstChild(folder); c; c = ObjNextSibling(c)) {
    ObjPhys3DJoint* j = AsJoint(c);
    if (!j || (c->lnk.flags & OBJ_FLAG_DEAD) || !j->constraint) continue;
    if (id != 0 && j->objA != id && j->objB != id) continue;
    // The loop reads the next sibling from c after this call, so it relies on a killed joint
    // staying linked for the rest of the walk.
    Physics3D_RemoveJoint(c);
  }
  return 0;
}

void Phys3DReleaseJointsOf(uint32_t id) {
  Obj* folder = Folder();
  if (!folder || id == 0) return;
  for (Obj* c = ObjFirstChild(folder); c; c = ObjNextSibling(c)) {
    ObjPhys3DJoint* j = AsJoint(c);
    // Unlike Physics3D_RemoveJoints this neither skips dead joints nor kills live ones: it only
    // takes the constraint away, so the body can be deleted while the joint objects remain.
    if (j && j->constraint && (j->objA == id || j->objB == id)) Release(j);
  }
}

void Physics3D_FreeJoint(Obj* joint) {
  ObjPhys3DJoint* j = AsJoint(joint);
  // When the constraint went earlier, through a removal or the release of one of its bodies, the
  // pointer is null and nothing is deleted twice.
  if (j && j->constraint) Release(j);
}
