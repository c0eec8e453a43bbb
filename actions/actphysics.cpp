/*
 * Runs the instructions with which a state machine program builds and steers physics bodies, in 2D
 * and in 3D. The table at the end ties an instruction id to its handler. A handler fetches the
 * params record and the owner object, finds the body among the owner's children, and passes the
 * values on to the Physics2D or Physics3D functions. An init instruction has to run first, because
 * shapes and joints have no effect while the owner has no body. Two further functions turn a
 * display model's geometry into a polygon or a static mesh.
 */
#include "actions/actphysics.h"

#include <string.h>

#include "actions/actfxparams.h"
#include "actions/actshared.h"
#include "core/alloc.h"
#include "core/vecmath.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objdata.h"
#include "objects/objkan.h"
#include "objects/res.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/physics3d.h"
#include "objects/phys2d.h"
#include "objects/phys2djoint.h"
#include "objects/scenemgr.h"

namespace {

typedef int32_t Result;
// Gives the handlers one signature, so that their addresses fit the function slot of a PSM_Action
// row. A parameter added here must also be added to the function type of that slot.
#define HANDLER(name)                                                                  \
  Result name(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms, \
              int32_t* slice)
// Has no semicolon and joins its casts with commas, so a handler can put one more cast in front,
// as in (void)block, UNUSED_ARGS, and still have a single statement.
#define UNUSED_ARGS (void)calls, (void)ms, (void)slice

// Narrows the owner to display objects. Another kind of owner comes back as null, which Phys2D and
// Phys3D accept, so the nested lookups need only one test at the end.
Obj* DisplayOwner(PSM_ExeContext* c, void* block) {
  Obj* owner = ActOwner(c, block);
  return owner && owner->lnk.sub == OBJSUB_DISPRES ? owner : nullptr;
}
Obj* Phys2D(Obj* owner) { return owner ? ObjFindChildBySub(owner, OBJSUB_PHYS2D) : nullptr; }
Obj* Phys3D(Obj* owner) { return owner ? ObjFindChildBySub(owner, OBJSUB_PHYS3D) : nullptr; }
// The returned pointer comes from t, so the ActText must live as long as the pointer is used; the
// callers keep it in a local for that reason. Empty text becomes null, and joint names take this
// way as well as world names.
const char* WorldOrNone(const ActText& t) { return t.empty() ? nullptr : t.text; }

HANDLER(SM_Phys2dSetCam) {
  (void)block, UNUSED_ARGS;
  SM_Phys2d_SetCam_Params* p = ActParams<SM_Phys2d_SetCam_Params>(c, params);
  if (!p) return PSM_NEXT;
  // The highest camera that is set wins: with cam2 and cam3 both on the result is 3, and with none
  // on it is 0.
  Physics2D_SetDebugCamera(p->cam4 ? 4 : p->cam3 ? 3 : p->cam2 ? 2 : p->cam1 ? 1 : 0);
  return PSM_NEXT;
}

// Gives the owner a 2D body, or takes the one it has, and then sets the start state in one of two
// ways. Without inherit a fixed place is used; with it, the owner's world transform and current
// motion are copied into the body. A failed creation returns PSM_NEXT, so the program runs on
// without a body.
HANDLER(SM_Phys2dInit) {
  UNUSED_ARGS;
  SM_ParamsHead* head = ActHead(c, block);
  if (!head) return -1;
  SM_Phys2d_Init_Params* p = ActParams<SM_Phys2d_Init_Params>(c, params);
  Obj* owner = DisplayOwner(c, block);
  if (!p || !owner) return PSM_NEXT;
  Obj* phys = Phys2D(owner);
  // The create call is reached only when no body was found, so running the instruction twice does
  // not add a second one. Both the result code and the pointer are tested. Only the low byte of
  // dynamic decides the flag that is passed.
  if (!phys &&
      (Physics2D_CreateObj(&phys, ObjChildList(owner), (p->dynamic & 0xFF) != 0) != 0 || !phys)) {
    return PSM_NEXT;
  }
  if (!p->inherit) {
    // A body made already goes to the start place; one made later keeps its start state.
    if (p->dynamic) {
      const float start[2] = {0.0f, 50.0f};
      Physics2D_SetPosition(phys, start);
    }
    return PSM_NEXT;
  }
  Vec3 pos = {0, 0, 0}, euler = {0, 0, 0};
  ObjGetWorldTransform(0, owner, nullptr, &pos, &euler, nullptr);
  // The start motion: the program's key animation's, and its velocity channel's on top (the
  // channel the program selected, which need not be the owner's first).
  Vec3 v = {0, 0, 0}, w = {0, 0, 0};
  // The head stores ids and not pointers, with 0 for none. The subtype is tested after the lookup,
  // so an id that leads to another kind of object adds no motion.
  Obj* kan = head->kan ? ObjGetById(head->kan) : nullptr;
  if (kan && kan->lnk.sub == OBJSUB_KAN) ObjKanGetVelocity(kan, &v, &w);
  Obj* velObj = head->vel ? ObjGetById(head->vel) : nullptr;
  // The cast to ObjVel is made only after the subtype test. A channel already marked dead is left
  // out, both as a source of speed and for the clearing further down.
  ObjVel* vel = velObj && velObj->lnk.sub == OBJSUB_VEL && !(velObj->lnk.flags & OBJ_FLAG_DEAD)
                    ? reinterpret_cast<ObjVel*>(velObj)
                    : nullptr;
  if (vel) {
    // The two sources add up: a key animation moving at 3 along x and a channel at 2 start the
    // body at 5.
    v = Vec3{v.x + vel->velocity.x, v.y + vel->velocity.y, v.z + vel->velocity.z};
    w = Vec3{w.x + vel->angularVelocity.x, w.y + vel->angularVelocity.y,
             w.z + vel->angularVelocity.z};
  }
  // Must come after v and w were gathered, because this step clears the channel and kills the key
  // animation they were read from. Done earlier, the body would start at rest. Only the value 1
  // hands the motion over; other nonzero values leave the animations running.
  if (p->dynamic == 1) {
    // Physics takes the motion over: the planar motion of the channel goes, and so do the key
    // animations, attachments and transforms anywhere below the owner.
    if (vel) {
      // Of the turn and the spin only the z part goes, so rotation about x and y stays with the
      // channel, while position and velocity are cleared on all three axes.
      vel->rotation.z = 0.0f;
      vel->position = Vec3{0, 0, 0};
      vel->angularVelocity.z = 0.0f;
      vel->velocity = Vec3{0, 0, 0};
    }
    // Velocity channels are not in this list: the one above is cleared but stays alive, so the id
    // in the head remains valid.
    static const int kSubs[] = {OBJSUB_KAN, OBJSUB_ATTACHMENT, OBJSUB_TRANSFORM};
    for (int sub : kSubs) ObjKillBySubtype(ObjChildList(owner)->next, sub, 1);
  }
  // The body works in the plane: x and y of the position and velocity, and the z parts of the
  // angle and spin, are kept, the rest is dropped. When Physics2D_Body gives null, the start state
  // is not stored.
  if (ObjPhys2D* body = Physics2D_Body(phys)) {
    body->initPos[0] = pos.x, body->initPos[1] = pos.y;
    body->initAngle = euler.z;
    body->initVel[0] = v.x, body->initVel[1] = v.y;
    body->initAngVel = w.z;
  }
  return PSM_NEXT;
}

// The pattern of the shape handlers: no head gives -1, while missing params, a missing body or an
// owner that is no display object skip the shape and go on to the next instruction.
HANDLER(SM_Phys2dAddCircle) {
  UNUSED_ARGS;
  if (!ActHead(c, block)) return -1;
  SM_Phys2d_AddCircle_Params* p = ActParams<SM_Phys2d_AddCircle_Params>(c, params);
  Obj* phys = Phys2D(DisplayOwner(c, block));
  if (p && phys) {
    const float offset[2] = {p->offsetX, p->offsetY};
    Physics2D_AddCircle(phys, p->mass, p->radius, offset);
  }
  return PSM_NEXT;
}
HANDLER(SM_Phys2dAddLine) {
  UNUSED_ARGS;
  if (!ActHead(c, block)) return -1;
  SM_Phys2d_AddLineSegment_Params* p = ActParams<SM_Phys2d_AddLineSegment_Params>(c, params);
  Obj* phys = Phys2D(DisplayOwner(c, block));
  if (p && phys) {
    const float a[2] = {p->ax, p->ay}, b[2] = {p->bx, p->by};
    Physics2D_AddSegment(phys, p->mass, a, b, p->radius);
  }
  return PSM_NEXT;
}
HANDLER(SM_Phys2dAddPolygon) {
  UNUSED_ARGS;
  if (!ActHead(c, block)) return -1;
  SM_Phys2d_AddPolygon_Params* p = ActParams<SM_Phys2d_AddPolygon_Params>(c, params);
  Obj* phys = Phys2D(DisplayOwner(c, block));
  if (!p || !phys) return PSM_NEXT;
  // The result is dropped, so a model that cannot be found adds no shape and does not stop the
  // program.
  ActPolygonFromModel(phys, ActText(p->model), p->mass);
  return PSM_NEXT;
}
HANDLER(SM_Phys2dAddBox) {
  UNUSED_ARGS;
  if (!ActHead(c, block)) return -1;
  SM_Phys2d_AddBox_Params* p = ActParams<SM_Phys2d_AddBox_Params>(c, params);
  Obj* phys = Phys2D(DisplayOwner(c, block));
  if (p && phys) Physics2D_AddBox(phys, p->mass, p->width, p->height);
  return PSM_NEXT;
}
// The way back from physics: the body's place and motion go into a velocity channel, and the body
// is then removed. Thus the object moves on from where physics left it.
HANDLER(SM_Phys2dPhys2Vel) {
  (void)params, UNUSED_ARGS;
  if (!ActHead(c, block)) return -1;
  Obj* owner = DisplayOwner(c, block);
  Obj* phys = Phys2D(owner);
  if (!phys) return PSM_NEXT;
  // Takes a velocity child of the owner and does not look at the id in the head, so this can be
  // another channel than the one SM_Phys2dInit read.
  Obj* velObj = ObjFindChildBySub(owner, OBJSUB_VEL);
  if (!velObj) {
    // If the channel cannot be made, -2 is returned before the body is touched, so physics keeps
    // the object. A new channel goes in directly behind the list head, as the first child.
    ObjCreate(&velObj, OBJSUB_VEL, sizeof(ObjVel), 0);
    if (!velObj) return -2;
    IListInsertAfter(ObjChildList(owner), &velObj->lnk);
  }
  ObjVel* vel = reinterpret_cast<ObjVel*>(velObj);
  float pos[2] = {0, 0};
  if (Physics2D_GetPosition(phys, pos) == 0) {
    // Position and rotation are replaced whole, with zero for the parts a planar body does not
    // have. The velocities below are written by component, so the channel's speed along z and its
    // spin about x and y survive.
    vel->position = Vec3{pos[0], pos[1], 0.0f};
    vel->rotation = Vec3{0.0f, 0.0f, Physics2D_GetAngle(phys)};
  }
  float v[2] = {0, 0};
  if (Physics2D_GetVelocity(phys, v) == 0) {
    vel->velocity.x = v[0], vel->velocity.y = v[1];
    vel->angularVelocity.z = Physics2D_GetAngularVelocity(phys);
  }
  // Has to stay last, since the getters above read from this body.
  ObjKill(phys);
  return PSM_NEXT;
}

// The joints: body A the owner's, body B the named actor's.
template <typename T, typename Fn>
Result Joint(PSM_ExeContext* c, void* block, void* params, Fn make) {
  // Shared by the ten joint handlers; they differ only in the record type and in the function that
  // passes its values on. The function runs only when both bodies exist, so it needs no null
  // tests.
  if (!ActHead(c, block)) return -1;
  T* p = ActParams<T>(c, params);
  Obj* a = Phys2D(DisplayOwner(c, block));
  if (!p || !a) return PSM_NEXT;
  uint32_t id = 0;
  if (SceneManagerActorFind(nullptr, ActText(p->actor), &id) != 0 || !id) return PSM_NEXT;
  // Only body A has to hang below a display object; the named actor may be of another kind as long
  // as it has a 2D body child.
  Obj* b = Phys2D(ObjGetById(id));
  if (!b) return PSM_NEXT;
  // The name comes from a temporary that ends with this statement, so the called function can use
  // the text only during the call.
  make(ActText(p->name), a, b, p);
  return PSM_NEXT;
}
HANDLER(SM_Phys2dPinJoint) {
  UNUSED_ARGS;
  return Joint<SM_Phys2d_PinJoint_Params>(
      c, block, params, [](const char* n, Obj* a, Obj* b, SM_Phys2d_PinJoint_Params* p) {
        Physics2D_CreatePinJoint(n, a, b, p->anchorA, p->anchorB);
      });
}
HANDLER(SM_Phys2dSlideJoint) {
  UNUSED_ARGS;
  return Joint<SM_Phys2d_SlideJoint_Params>(
      c, block, params, [](const char* n, Obj* a, Obj* b, SM_Phys2d_SlideJoint_Params* p) {
        Physics2D_CreateSlideJoint(n, a, b, p->anchorA, p->anchorB, p->distance, p->distance);
      });
}
HANDLER(SM_Phys2dPivotJoint) {
  UNUSED_ARGS;
  return Joint<SM_Phys2d_PivotJoint_Params>(
      c, block, params, [](const char* n, Obj* a, Obj* b, SM_Phys2d_PivotJoint_Params* p) {
        Physics2D_CreatePivotJoint(n, a, b, p->pivot);
      });
}
HANDLER(SM_Phys2dGrooveJoint) {
  UNUSED_ARGS;
  return Joint<SM_Phys2d_GrooveJoint_Params>(
      c, block, params, [](const char* n, Obj* a, Obj* b, SM_Phys2d_GrooveJoint_Params* p) {
        // Mind the order: the anchor comes first here and the two groove values after it, unlike
        // the pin joint, where anchorA leads.
        Physics2D_CreateGrooveJoint(n, a, b, p->anchorB, p->grooveA, p->grooveB);
      });
}
HANDLER(SM_Phys2dSpringJoint) {
  UNUSED_ARGS;
  return Joint<SM_Phys2d_SpringJoint_Params>(
      c, block, params, [](const char* n, Obj* a, Obj* b, SM_Phys2d_SpringJoint_Params* p) {
        Physics2D_CreateSpringJoint(n, a, b, p->anchorA, p->anchorB, p->restLength, p->stiffness,
                                    p->damping);
      });
}
// From here to the motor joint the records supply angles, rates or ratios but no anchors, so where
// the bodies are attached plays no part in the call.
HANDLER(SM_Phys2dRotSpringJoint) {
  UNUSED_ARGS;
  return Joint<SM_Phys2d_RotSpringJoint_Params>(
      c, block, params, [](const char* n, Obj* a, Obj* b, SM_Phys2d_RotSpringJoint_Params* p) {
        Physics2D_CreateRotSpringJoint(n, a, b, p->restAngle, p->stiffness, p->damping);
      });
}
HANDLER(SM_Phys2dRotLimitJoint) {
  UNUSED_ARGS;
  return Joint<SM_Phys2d_RotLimitJoint_Params>(
      c, block, params, [](const char* n, Obj* a, Obj* b, SM_Phys2d_RotLimitJoint_Params* p) {
        Physics2D_CreateRotLimitJoint(n, a, b, p->min, p->max);
      });
}
HANDLER(SM_Phys2dRatchetJoint) {
  UNUSED_ARGS;
  return Joint<SM_Phys2d_RatchetJoint_Params>(
      c, block, params, [](const char* n, Obj* a, Obj* b, SM_Phys2d_RatchetJoint_Params* p) {
        Physics2D_CreateRatchetJoint(n, a, b, p->phase, p->ratchet);
      });
}
HANDLER(SM_Phys2dGearJoint) {
  UNUSED_ARGS;
  return Joint<SM_Phys2d_GearJoint_Params>(
      c, block, params, [](const char* n, Obj* a, Obj* b, SM_Phys2d_GearJoint_Params* p) {
        Physics2D_CreateGearJoint(n, a, b, p->phase, p->ratio);
      });
}
HANDLER(SM_Phys2dMotorJoint) {
  UNUSED_ARGS;
  return Joint<SM_Phys2d_MotorJoint_Params>(
      c, block, params, [](const char* n, Obj* a, Obj* b, SM_Phys2d_MotorJoint_Params* p) {
        Physics2D_CreateMotorJoint(n, a, b, p->rate);
      });
}
HANDLER(SM_Phys2dRemoveJoints) {
  (void)params, UNUSED_ARGS;
  if (!ActHead(c, block)) return -1;
  if (Obj* phys = Phys2D(DisplayOwner(c, block))) Physics2D_RemoveJoints(phys);
  return PSM_NEXT;
}
// Accepts an owner that is no display object, and a missing owner gives -1 here, where the shape
// and joint handlers would go on. A missing body is still passed over.
HANDLER(SM_Phys2dSetJointErrorBias) {
  UNUSED_ARGS;
  Obj* owner = ActOwner(c, block);
  if (!ActHead(c, block) || !owner) return -1;
  SM_Phys2d_SetJointErrorBias_Params* p = ActParams<SM_Phys2d_SetJointErrorBias_Params>(c, params);
  Obj* phys = Phys2D(owner);
  if (p && phys) {
    const ActText name(p->name);
    Physics2D_SetJointErrorBias(phys, WorldOrNone(name), p->bias);
  }
  return PSM_NEXT;
}
HANDLER(SM_Phys2dSetFriction) {
  UNUSED_ARGS;
  if (!ActHead(c, block) || !ActOwner(c, block) ||
      !ActParams<SM_Phys2d_SetFriction_Params>(c, params)) {
    return -1;
  }
  return PSM_NEXT;
}
// Used by the settings that apply to the whole 2D world: it asks for a head but for no owner or
// body. A missing head and missing params both come back as null, which the callers turn into -1.
template <typename T>
T* Global(PSM_ExeContext* c, void* block, void* params) {
  return ActHead(c, block) ? ActParams<T>(c, params) : nullptr;
}
HANDLER(SM_Phys2dSetGravity) {
  UNUSED_ARGS;
  SM_Phys2d_SetGravity_Params* p = Global<SM_Phys2d_SetGravity_Params>(c, block, params);
  if (!p) return -1;
  const float gravity[2] = {p->x, p->y};
  Physics2D_SetGravity(gravity);
  return PSM_NEXT;
}
HANDLER(SM_Phys2dSetDamping) {
  UNUSED_ARGS;
  SM_Phys2d_SetDamping_Params* p = Global<SM_Phys2d_SetDamping_Params>(c, block, params);
  if (!p) return -1;
  Physics2D_SetDamping(p->damping);
  return PSM_NEXT;
}
HANDLER(SM_Phys2dSetIterations) {
  UNUSED_ARGS;
  SM_Phys2d_SetIterations_Params* p = Global<SM_Phys2d_SetIterations_Params>(c, block, params);
  if (!p) return -1;
  Physics2D_SetIterations(p->iterations);
  return PSM_NEXT;
}
// Here the owner must itself be the 2D body; the other handlers look for a body among the owner's
// children. One joint is changed from both ends: anchorA through the owner, then anchorB through
// the object at the other end, if there is one.
HANDLER(SM_Phys2dSetPivotAnchors) {
  UNUSED_ARGS;
  SM_Phys2d_SetPivotAnchors_Params* p = ActParams<SM_Phys2d_SetPivotAnchors_Params>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!p || !owner || owner->lnk.sub != OBJSUB_PHYS2D) return PSM_NEXT;
  const ActText name(p->name);
  Physics2D_SetPivotAnchor(owner, name, p->anchorA);
  if (Obj* partner = Physics2D_JointOtherObj(owner, name)) {
    Physics2D_SetPivotAnchor(partner, name, p->anchorB);
  }
  return PSM_NEXT;
}

// Static takes precedence: both flags set give 1, kinematic alone gives 2, neither gives 0.
int Kind3D(uint32_t isStatic, uint32_t kinematic) { return isStatic ? 1 : kinematic ? 2 : 0; }

HANDLER(SM_Phys3dInit) {
  UNUSED_ARGS;
  SM_Phys3d_Init_Params* p = ActParams<SM_Phys3d_Init_Params>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!ActHead(c, block) || !p || !owner) return -1;
  // Only receives the new object and is then dropped. Later instructions find the body again
  // through Phys3D, because it was created in the owner's child list.
  Obj* phys = nullptr;
  Physics3D_CreateObj(&phys, ObjChildList(owner), ActPhys3DKind(p->isStatic, p->kinematic), 0);
  return PSM_NEXT;
}
HANDLER(SM_Phys3dInitFromRes) {
  UNUSED_ARGS;
  SM_Phys3d_InitFromRes_Params* p = ActParams<SM_Phys3d_InitFromRes_Params>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!ActHead(c, block) || !p || !owner) return -1;
  Obj* phys = nullptr;
  const ActText world(p->world);
  Physics3D_InitFromRes(&phys, owner, Kind3D(p->isStatic, p->kinematic), ActText(p->res),
                        WorldOrNone(world));
  return PSM_NEXT;
}
HANDLER(SM_Phys3dInitVehicle) {
  UNUSED_ARGS;
  SM_Phys3d_InitVehicle_Params* p = ActParams<SM_Phys3d_InitVehicle_Params>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!ActHead(c, block) || !p || !owner) return -1;
  Obj* phys = nullptr;
  const ActText world(p->world);
  Physics3D_InitVehicle(&phys, owner, ActText(p->vehicle), WorldOrNone(world));
  return PSM_NEXT;
}
// Builds a shape's place relative to its body: no rotation, only a shift. Elements 0, 4 and 8 are
// the diagonal of the 3x3 part, so an offset of (1, 2, 3) moves the point (1, 0, 0) to (2, 2, 3).
Mat34 Local(const float offset[3]) {
  Mat34 m;
  memset(&m, 0, sizeof m);
  m.rot.m[0] = m.rot.m[4] = m.rot.m[8] = 1.0f;
  m.pos = Vec3{offset[0], offset[1], offset[2]};
  return m;
}
HANDLER(SM_Phys3dAddSphere) {
  UNUSED_ARGS;
  if (!ActHead(c, block)) return -1;
  SM_Phys3d_AddSphere_Params* p = ActParams<SM_Phys3d_AddSphere_Params>(c, params);
  Obj* phys = Phys3D(ActOwner(c, block));
  if (p && phys) {
    const Mat34 local = Local(p->offset);
    Physics3D_AddSphere(phys, p->mass, p->radius, &local);
  }
  return PSM_NEXT;
}
HANDLER(SM_Phys3dAddBox) {
  UNUSED_ARGS;
  if (!ActHead(c, block)) return -1;
  SM_Phys3d_AddBox_Params* p = ActParams<SM_Phys3d_AddBox_Params>(c, params);
  Obj* phys = Phys3D(ActOwner(c, block));
  if (p && phys) {
    const Mat34 local = Local(p->offset);
    Physics3D_AddBox(phys, p->mass, p->sizeX, p->sizeY, p->sizeZ, &local);
  }
  return PSM_NEXT;
}
HANDLER(SM_Phys3dAddStaticMesh) {
  UNUSED_ARGS;
  if (!ActHead(c, block)) return -1;
  SM_Phys3D_AddStaticMesh_Params* p = ActParams<SM_Phys3D_AddStaticMesh_Params>(c, params);
  // Stricter than the sphere and box handlers, which take the body of an owner of another kind
  // too.
  Obj* owner = DisplayOwner(c, block);
  Obj* phys = Phys3D(owner);
  if (p && phys) ActStaticMeshFromModel(phys, owner, ActText(p->model));
  return PSM_NEXT;
}
HANDLER(SM_Phys3dLaunch) {
  UNUSED_ARGS;
  if (!ActHead(c, block)) return -1;
  SM_Phys3d_Launch_Params* p = ActParams<SM_Phys3d_Launch_Params>(c, params);
  Obj* phys = Phys3D(ActOwner(c, block));
  if (p && phys) {
    const ActText world(p->world);
    Physics3D_Launch(phys, WorldOrNone(world));
  }
  return PSM_NEXT;
}
HANDLER(SM_Phys3dToVel) {
  (void)params, UNUSED_ARGS;
  Obj* owner = ActOwner(c, block);
  if (!ActHead(c, block) || !owner) return -1;
  if (Obj* phys = Phys3D(owner)) Physics3D_ToVelocity(phys);
  return PSM_NEXT;
}
HANDLER(SM_Phys3dSetGravity) {
  (void)block, UNUSED_ARGS;
  SM_Phys3d_SetGravity_Params* p = ActParams<SM_Phys3d_SetGravity_Params>(c, params);
  if (!p) return -1;
  const Vec3 g = {p->gravity[0], p->gravity[1], p->gravity[2]};
  const ActText world(p->world);
  // An empty world name is replaced by "default" here, whereas the init and launch handlers pass
  // null for it. Neither the head nor the owner is looked at.
  Physics3D_SetWorldGravity(&g, world.empty() ? "default" : world.text);
  return PSM_NEXT;
}
HANDLER(SM_Phys3dSetMaterial) {
  UNUSED_ARGS;
  SM_Phys3d_SetMaterial_Params* p = ActParams<SM_Phys3d_SetMaterial_Params>(c, params);
  if (!ActHead(c, block) || !p) return -1;
  if (Obj* phys = Phys3D(ActOwner(c, block))) Physics3D_SetMaterial(phys, ActText(p->material));
  return PSM_NEXT;
}

#define ROW(id, name, type, fn) \
  { id, name, type, 0, 0, fn, nullptr }
// The type text of a row must name the record its handler reads, because the compiler does not
// compare the two; "NULL" marks handlers that ignore their params. Look rows up by id and not by
// position: 290 stands before 289, so id minus 255 gives the wrong row for these two.
const PSM_Action kRows[] = {
    ROW(255, "PHYS2D_SETCAM", "SM_Phys2d_SetCam_Params", SM_Phys2dSetCam),
    ROW(256, "PHYS2D_INIT", "SM_Phys2d_Init_Params", SM_Phys2dInit),
    ROW(257, "PHYS2D_ADDCIRCLE", "SM_Phys2d_AddCircle_Params", SM_Phys2dAddCircle),
    ROW(258, "PHYS2D_ADDLINE", "SM_Phys2d_AddLineSegment_Params", SM_Phys2dAddLine),
    ROW(259, "PHYS2D_ADDPOLYGON", "SM_Phys2d_AddPolygon_Params", SM_Phys2dAddPolygon),
    ROW(260, "PHYS2D_ADDBOX", "SM_Phys2d_AddBox_Params", SM_Phys2dAddBox),
    ROW(261, "PHYS2D_PHYS2VEL", "NULL", SM_Phys2dPhys2Vel),
    ROW(262, "PHYS2D_PIN_JOINT", "SM_Phys2d_PinJoint_Params", SM_Phys2dPinJoint),
    ROW(263, "PHYS2D_SLIDE_JOINT", "SM_Phys2d_SlideJoint_Params", SM_Phys2dSlideJoint),
    ROW(264, "PHYS2D_PIVOT_JOINT", "SM_Phys2d_PivotJoint_Params", SM_Phys2dPivotJoint),
    ROW(265, "PHYS2D_GROOVE_JOINT", "SM_Phys2d_GrooveJoint_Params", SM_Phys2dGrooveJoint),
    ROW(266, "PHYS2D_SPRING_JOINT", "SM_Phys2d_SpringJoint_Params", SM_Phys2dSpringJoint),
    ROW(267, "PHYS2D_ROT_SPRING_JOINT", "SM_Phys2d_RotSpringJoint_Params", SM_Phys2dRotSpringJoint),
    ROW(268, "PHYS2D_ROT_LIMIT_JOINT", "SM_Phys2d_RotLimitJoint_Params", SM_Phys2dRotLimitJoint),
    ROW(269, "PHYS2D_RATCHET_JOINT", "SM_Phys2d_RatchetJoint_Params", SM_Phys2dRatchetJoint),
    ROW(270, "PHYS2D_GEAR_JOINT", "SM_Phys2d_GearJoint_Params", SM_Phys2dGearJoint),
    ROW(271, "PHYS2D_MOTOR_JOINT", "SM_Phys2d_MotorJoint_Params", SM_Phys2dMotorJoint),
    ROW(272, "PHYS2D_REMOVE_JOINTS", "NULL", SM_Phys2dRemoveJoints),
    ROW(273, "PHYS2D_SET_JOINT_ERROR_BIAS", "SM_Phys2d_SetJointErrorBias_Params",
        SM_Phys2dSetJointErrorBias),
    ROW(274, "PHYS2D_SET_COLTYPE", "SM_Phys2d_SetGroup_Params", SM_Nop),
    ROW(275, "PHYS2D_SET_FRICTION", "SM_Phys2d_SetFriction_Params", SM_Phys2dSetFriction),
    ROW(276, "PHYS2D_SET_ELASTICITY", "SM_Phys2d_SetElasticity_Params", SM_Nop),
    ROW(277, "PHYS2D_SET_GRAVITY", "SM_Phys2d_SetGravity_Params", SM_Phys2dSetGravity),
    ROW(278, "PHYS2D_SET_DAMPING", "SM_Phys2d_SetDamping_Params", SM_Phys2dSetDamping),
    ROW(279, "PHYS2D_SET_ITERATIONS", "SM_Phys2d_SetIterations_Params", SM_Phys2dSetIterations),
    ROW(280, "PHYS2D_SET_PIVOTJOINTANCHORS", "SM_Phys2d_SetPivotAnchors_Params",
        SM_Phys2dSetPivotAnchors),
    ROW(281, "PHYS3D_INIT", "SM_Phys3d_Init_Params", SM_Phys3dInit),
    ROW(282, "PHYS3D_INITFROMRES", "SM_Phys3d_InitFromRes_Params", SM_Phys3dInitFromRes),
    ROW(283, "PHYS3D_INITVEHICLE", "SM_Phys3d_InitVehicle_Params", SM_Phys3dInitVehicle),
    ROW(284, "PHYS3D_ADDSPHERE", "SM_Phys3d_AddSphere_Params", SM_Phys3dAddSphere),
    ROW(285, "PHYS3D_ADDBOX", "SM_Phys3d_AddBox_Params", SM_Phys3dAddBox),
    ROW(286, "PHYS3D_ADDSTATICMESH", "SM_Phys3D_AddStaticMesh_Params", SM_Phys3dAddStaticMesh),
    ROW(287, "PHYS3D_LAUNCH", "SM_Phys3d_Launch_Params", SM_Phys3dLaunch),
    ROW(288, "PHYS3D_TO_VEL", "NULL", SM_Phys3dToVel),
    ROW(290, "PHYS3D_SETMATERIAL", "SM_Phys3d_SetMaterial_Params", SM_Phys3dSetMaterial),
    ROW(289, "PHYS3D_SETGRAVITY", "SM_Phys3d_SetGravity_Params", SM_Phys3dSetGravity),
    ROW(291, "PHYS3D_JOINT_POINT2POINT", "SM_Phys3d_Joint_Point2point_Params", SM_Nop),
    ROW(292, "PHYS3D_JOINT_HINGE", "SM_Phys3d_Joint_Hinge_Params", SM_Nop),
    ROW(293, "PHYS3D_JOINT_SLIDER", "SM_Phys3d_Joint_Slider_Params", SM_Nop),
    ROW(294, "PHYS3D_JOINT_CONETWIST", "SM_Phys3d_Joint_ConeTwist_Params", SM_Nop),
    ROW(295, "PHYS3D_JOINT_6DOF", "SM_Phys3d_Joint_6DOF_Params", SM_Nop),
};
#undef ROW

}  // namespace

// Makes the rule of Kind3D available outside the unnamed namespace, so other code picks the same
// kind from the same flags.
int ActPhys3DKind(uint32_t isStatic, uint32_t kinematic) { return Kind3D(isStatic, kinematic); }

// The table has static storage, so the caller must not free it. The count comes from the array
// itself, at present 41, and a caller that does not need it may pass null.
const PSM_Action* ActPhysicsRows(int* count) {
  if (count) *count = static_cast<int>(sizeof kRows / sizeof kRows[0]);
  return kRows;
}

// Uses the x and y of the model's vertices, in stored order, as polygon points. It returns -1 if
// the body, the model, its vertices or the memory is missing, and 0 once the points were handed
// over, whatever Physics2D_AddPolygon answered.
int ActPolygonFromModel(Obj* phys, const char* model, float mass) {
  ResNode* res = ResFind(nullptr, model, RESSUB_DISP5, nullptr);
  DispPayloadView view;
  // The order of the tests matters: the payload is read only with a resource at hand, and view is
  // looked at only after that read succeeded.
  if (!phys || !res || DispPayloadRead(res, &view) != 0 || !view.vertices) return -1;
  const uint32_t n = view.vertexCount;
  // The extra byte keeps the request above zero for a model without vertices. Four vertices ask
  // for 4 * 2 * 4 + 1 = 33 bytes.
  float* points = static_cast<float*>(MemAllocPhys2D(n * 2 * sizeof(float) + 1));
  if (!points) return -1;
  for (uint32_t i = 0; i < n; i++) {
    // Copies the first two floats of a vertex and skips the rest of its stride. With a stride of
    // 32, vertex 2 is read 64 bytes into the stream and lands in points[4] and points[5]. A memcpy
    // also works where the stream is not aligned for floats.
    memcpy(points + 2 * i, view.vertices + view.streamOffsets[0] + i * view.vertexStride,
           2 * sizeof(float));
  }
  Physics2D_AddPolygon(phys, mass, static_cast<int>(n), points);
  // The points are gone after this, so Physics2D_AddPolygon must not keep the pointer it was
  // given.
  MemFree(points);
  return 0;
}

int ActStaticMeshFromModel(Obj* phys, Obj* owner, const char* model) {
  ResNode* res = ResFind(nullptr, model, RESSUB_DISP5, nullptr);
  DispPayloadView view;
  if (!phys || !owner || !res || DispPayloadRead(res, &view) != 0) return -1;
  Mat34 world;
  // Static geometry gets its place from the owner's world matrix at this moment; a later move of
  // the owner is not followed by this function.
  ObjGetWorldTransform(0, owner, &world, nullptr, nullptr, nullptr);
  // Missing vertices do not end this function as they do for the polygon: null is passed on, and
  // the test keeps the stream offset from being added to a null pointer.
  Physics3D_AddStaticMesh(phys, static_cast<int>(view.vertexCount),
                          static_cast<int>(view.vertexStride),
                          view.vertices ? view.vertices + view.streamOffsets[0] : nullptr,
                          static_cast<int>(view.indexCount), 12, view.indices, &world);
  return 0;
}
