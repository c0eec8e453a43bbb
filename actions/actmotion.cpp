/*
 * Drives the motion of a program's velocity child: it sets, bounds, randomises, tests and moves
 * that object's vectors through the rows of one action table. Each handler fetches its params
 * block and the program's head, then finds the child by the id kept in the head. A handler that
 * returns PSM_STAY is called again, with calls and ms telling it how far it has come. The moves
 * keep their start, target or last distance in the params block between calls, so the call with
 * calls at 0 must come first. Most vector handlers are templates that take the vector as a pointer
 * to member.
 */
#include "actions/actmotion.h"

#include <math.h>
#include <string.h>

#include "actions/actshared.h"
#include "core/random.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/respack_layout.h"
#include "objects/res.h"
#include "render/camera.h"

namespace {

typedef int32_t Result;
#define HANDLER(name)                                                                  \
  Result name(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms, \
              int32_t* slice)
#define UNUSED_ARGS (void)calls, (void)ms, (void)slice

const float kPi = 3.14159265358979f;

// Looks the child up by id on each call, so no pointer is held between calls. The subtype check
// must come before the cast: an id that now names another kind of object gives null, as do a null
// head and an id of 0.
ObjVel* Vel(SM_ParamsHead* head) {
  Obj* obj = head && head->vel ? ObjGetById(head->vel) : nullptr;
  return obj && obj->lnk.sub == OBJSUB_VEL ? reinterpret_cast<ObjVel*>(obj) : nullptr;
}

bool Finite(const Vec3& v) { return isfinite(v.x) && isfinite(v.y) && isfinite(v.z); }

// ---- Setters ---------------------------------------------------------------------------------

template <Vec3 ObjVel::*V, int Form, bool Scale>
Result SetVector(PSM_ExeContext* c, void* block, void* params, int32_t, int32_t, int32_t*) {
  SM_OV_Params* p = ActParams<SM_OV_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  ObjVel* vel = Vel(head);
  // A missing child is not an error for the setters: the row stays and tries again on the next
  // call. The moves further down return -1 instead.
  if (!vel) return PSM_STAY;
  // The owner is looked up only for a frame that needs it.
  Obj* owner = p->camSpace || p->camRelative || p->objSpace ? ActOwner(c, block) : nullptr;
  SM_OV_Transform(p, owner, Form, &(vel->*V));
  // The scale rows also raise OBJVEL_SCALE on the child; the other setter rows leave the flags
  // alone.
  if (Scale) vel->flags |= OBJVEL_SCALE;
  return PSM_NEXT;
}

// Sets one side of a bound per call and raises that side's flag, leaving the other side as it was.
// When both upper and lower are set, upper wins; with neither, nothing changes.
template <Vec3 ObjVel::*Lower, Vec3 ObjVel::*Upper, uint32_t LowerBit, uint32_t UpperBit>
Result SetBounds(PSM_ExeContext* c, void* block, void* params, int32_t, int32_t, int32_t*) {
  SM_OV_Bounds_Params* p = ActParams<SM_OV_Bounds_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  ObjVel* vel = Vel(head);
  if (!vel) return PSM_STAY;
  const Vec3 v{p->x, p->y, p->z};
  // A NaN or infinite component drops the whole bound, and the program still goes on to its next
  // row.
  if (!Finite(v)) return PSM_NEXT;
  if (p->upper) {
    vel->*Upper = v;
    vel->flags |= UpperBit;
  } else if (p->lower) {
    vel->*Lower = v;
    vel->flags |= LowerBit;
  }
  return PSM_NEXT;
}

HANDLER(SM_ClearBounds) {
  UNUSED_ARGS;
  SM_BoundsTypes_Params* p = ActParams<SM_BoundsTypes_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  ObjVel* vel = Vel(head);
  if (!vel) return PSM_STAY;
  // The two arrays pair up by index, so an entry added to one needs its partner at the same place
  // in the other. Clearing takes the min and max flags together and leaves the stored limit
  // vectors as they are.
  const uint32_t kinds[6] = {p->trans, p->transVel, p->rot, p->rotVel, p->scale, p->scaleVel};
  const uint32_t bits[6] = {
      OBJVEL_POS_MIN | OBJVEL_POS_MAX,     OBJVEL_VEL_MIN | OBJVEL_VEL_MAX,
      OBJVEL_ROT_MIN | OBJVEL_ROT_MAX,     OBJVEL_ANGVEL_MIN | OBJVEL_ANGVEL_MAX,
      OBJVEL_SCALE_MIN | OBJVEL_SCALE_MAX, OBJVEL_SCALEVEL_MIN | OBJVEL_SCALEVEL_MAX};
  for (int i = 0; i < 6; i++) {
    if (kinds[i] || p->all) vel->flags &= ~bits[i];
  }
  return PSM_NEXT;
}

template <Vec3 ObjVel::*V>
Result SetRandom(PSM_ExeContext* c, void* block, void* params, int32_t, int32_t, int32_t*) {
  SM_OVRand_Params* p = ActParams<SM_OVRand_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  ObjVel* vel = Vel(head);
  if (!vel) return PSM_STAY;
  SM_OVRand_Apply(p, &(vel->*V), p->camSpace || p->objSpace ? ActOwner(c, block) : nullptr);
  return PSM_NEXT;
}

// ---- Waits and branches ----------------------------------------------------------------------

bool Holds(float value, const SM_OV_Test& t) { return t.use && SM_OV_TestComponent(value, &t); }
// A component that is not in use counts as not holding. With none in use, a wait can end by its
// timeout alone and a branch is not taken.
bool AnyHolds(const Vec3& v, const SM_OV_Test& x, const SM_OV_Test& y, const SM_OV_Test& z) {
  return Holds(v.x, x) || Holds(v.y, y) || Holds(v.z, z);
}

template <Vec3 ObjVel::*V>
Result WaitVector(PSM_ExeContext* c, void* block, void* params, int32_t, int32_t ms, int32_t*) {
  SM_OV_Wait_Params* p = ActParams<SM_OV_Wait_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  ObjVel* vel = Vel(head);
  if (!vel) return PSM_STAY;
  // A negative time becomes 0 first; cast straight to unsigned it would be huge and would trip any
  // timeout at once.
  return SM_OV_WaitTest(&(vel->*V), p, ms < 0 ? 0u : static_cast<uint32_t>(ms));
}

template <Vec3 ObjVel::*V>
Result BranchVector(PSM_ExeContext* c, void* block, void* params, int32_t, int32_t, int32_t*) {
  SM_OV_Br_Params* p = ActParams<SM_OV_Br_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  ObjVel* vel = Vel(head);
  if (!vel) return PSM_STAY;
  return SM_OV_BranchTest(&(vel->*V), p, c);
}

// The opposite rule to Holds: an unused test passes, because the caller joins its three tests with
// "and" where AnyHolds uses "or".
bool BlockHolds(float value, const SM_OV_Test& t) {
  return !t.use || SM_OV_TestComponent(value, &t);
}

// Branches when the owner's screen x, screen y and distance all pass. With no test in use, any
// owner that is not behind the camera takes the branch. The velocity child must exist, though its
// vectors are not read; without an owner the world origin is tested.
HANDLER(SM_CamRelTransBr) {
  UNUSED_ARGS;
  SM_OV_Br_Params_fmt* p = ActParams<SM_OV_Br_Params_fmt>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  if (!Vel(head)) return PSM_STAY;
  Obj* owner = ActOwner(c, block);
  Vec3 at{0, 0, 0}, screen{0, 0, 0};
  if (owner) ObjGetWorldTransform(0, owner, nullptr, &at, nullptr, nullptr);
  CamWorldToScreen(0, &at, &screen);
  // The screen depth serves as the distance when there is no camera object; otherwise the length
  // of the view-space position replaces it below.
  float distance = screen.z;
  if (Obj* camObj = ObjGetCam(0)) {
    const Camera* cam = reinterpret_cast<const Camera*>(camObj);
    Vec3 d{cam->world.pos.x - at.x, cam->world.pos.y - at.y, cam->world.pos.z - at.z};
    VecNormalize(&d);
    // d points from the owner to the camera, so a positive product with the forward vector puts
    // the owner at the back. Height is left out: the test runs on x and z alone.
    if (cam->forward.x * d.x + cam->forward.z * d.z > 0.0f) return PSM_NEXT;  // behind
    const float* m = cam->view.rot.m;
    // The rotation is stored by columns, so m[0], m[3] and m[6] together give the view-space x.
    const Vec3 v{m[0] * at.x + m[3] * at.y + m[6] * at.z + cam->view.pos.x,
                 m[1] * at.x + m[4] * at.y + m[7] * at.z + cam->view.pos.y,
                 m[2] * at.x + m[5] * at.y + m[8] * at.z + cam->view.pos.z};
    distance = VecLength(&v);
  }
  if (BlockHolds(screen.x, p->screenX.test) && BlockHolds(screen.y, p->screenY.test) &&
      BlockHolds(distance, p->dist.test)) {
    char label[SM_NAME_SIZE];
    memcpy(label, p->label, sizeof label);
    // The label field may fill its whole size without a terminator, so the copy is closed by
    // force, which cuts a full-length name by one character.
    label[SM_NAME_SIZE - 1] = 0;
    return SM_Branch(c, label, p->gosub ? 1 : 0);
  }
  return PSM_NEXT;
}

// ---- Moves -----------------------------------------------------------------------------------

HANDLER(SM_Move) {
  (void)ms, (void)slice;
  SM_Move_Params* p = ActParams<SM_Move_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  ObjVel* vel = Vel(head);
  if (!vel || !ActOwner(c, block)) return -1;
  if (calls == 0) {
    if (!p->absolute) {
      // A relative offset is turned into a target once and stored back in the params: at position
      // 5 an x of 3 becomes 8. Repeating this on later calls would push the target ahead of the
      // object.
      p->x += vel->position.x;
      p->y += vel->position.y;
      p->z += vel->position.z;
    }
    Vec3 d{p->x - vel->position.x, p->y - vel->position.y, p->z - vel->position.z};
    if (!Finite(d)) return PSM_NEXT;
    p->dist = VecLength(&d);
    // Any acceleration left from earlier rows would bend the path or change the speed, so it is
    // cleared before the constant velocity is set.
    vel->acceleration = Vec3{0, 0, 0};
    if (p->dist == 0.0f) {
      // Already there: a distance of 0 would never shrink; stand still and go on.
      vel->velocity = Vec3{0, 0, 0};
      return PSM_NEXT;
    }
    VecNormalize(&d);
    // From here the velocity carries the object; this handler writes the position again only to
    // snap it onto the target.
    vel->velocity = Vec3{p->speed * d.x, p->speed * d.y, p->speed * d.z};
  }
  const Vec3 target{p->x, p->y, p->z};
  const float n = VecDistance(&target, &vel->position);
  // Past the target: farther than before, or the target now lies behind the motion (a pass that
  // ends nearer than the frame before would otherwise run on for another frame).
  const Vec3 left{target.x - vel->position.x, target.y - vel->position.y,
                  target.z - vel->position.z};
  const float ahead =
      left.x * vel->velocity.x + left.y * vel->velocity.y + left.z * vel->velocity.z;
  // Example on one axis with a target of 10: the last call saw 8 (distance 2) and this one sees 11
  // (distance 1). The distance has shrunk, but left is -1 against a positive velocity, so ahead is
  // negative and the move ends at exactly 10.
  if (n > p->dist || (calls > 0 && ahead < 0)) {
    vel->position = target;
    vel->velocity = Vec3{0, 0, 0};
    vel->acceleration = Vec3{0, 0, 0};
    return PSM_NEXT;
  }
  p->dist = n;
  return PSM_STAY;
}

HANDLER(SM_MoveToEase) {
  (void)slice;
  SM_MoveToEase_Params* p = ActParams<SM_MoveToEase_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  ObjVel* vel = Vel(head);
  if (!vel) return -1;
  if (calls == 0) {
    // The start is kept in the params so that each later position is worked out from it and the
    // elapsed time, and errors do not add up from call to call.
    p->startX = vel->position.x;
    p->startY = vel->position.y;
    p->startZ = vel->position.z;
  }
  // A frame counts as 16 ms, so 30 frames last 480 ms. A count of 0 or less gives 1, which puts
  // the object on the target in the first call.
  float t = p->frames > 0 ? static_cast<float>(ms) / (static_cast<float>(p->frames) * 16.0f) : 1;
  if (t > 1) t = 1;
  if (t < 0) t = 0;
  float e = t;
  // Ease-in wins when both flags are set. Halfway through, with t at 0.5, ease-in gives about 0.29
  // and ease-out about 0.71.
  if (p->easeIn)
    e = 1.0f - sinf(t * kPi / 2 + kPi / 2);
  else if (p->easeOut)
    e = sinf(t * kPi / 2);
  // The sine does not land on exactly 1 in floating point, so the last step is forced to the full
  // factor.
  if (t >= 1) e = 1;
  const Vec3 v{p->startX + e * (p->x - p->startX), p->startY + e * (p->y - p->startY),
               p->startZ + e * (p->z - p->startZ)};
  if (Finite(v)) vel->position = v;
  return t >= 1 ? PSM_NEXT : PSM_STAY;
}

enum MoveKind { kMoveTo, kMoveTo2, kMoveToRel };

// Runs position, rotation and scale side by side, each with its own length and ease. The kind
// picks the factor function, and for kMoveToRel it makes the position an offset from the start;
// rotation and scale still run to absolute targets.
template <MoveKind Kind>
Result MoveToAll(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms,
                 int32_t*) {
  SM_MoveTo_Params* p = ActParams<SM_MoveTo_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  ObjVel* vel = Vel(head);
  Obj* owner = ActOwner(c, block);
  if (!vel || !owner) return -1;
  if (p->usePivot && owner->lnk.sub == OBJSUB_DISPRES) {
    ObjDispRes* d = reinterpret_cast<ObjDispRes*>(owner);
    // This runs on each call, not just the first, so a resource whose data arrives during the move
    // still hands over its pivot.
    if (d->res && d->res->data) {
      const uint8_t* bytes = static_cast<const uint8_t*>(d->res->data);
      const Vec3 pivot{packfmt::GetF32(bytes + packfmt::kDispPivot),
                       packfmt::GetF32(bytes + packfmt::kDispPivot + 4),
                       packfmt::GetF32(bytes + packfmt::kDispPivot + 8)};
      vel->flags |= OBJVEL_PIVOT | OBJVEL_PIVOT_KEEP;
      if (Finite(pivot)) vel->pivot = pivot;
    }
  }
  if (calls == 0) {
    p->startPos = vel->position;
    p->startRot = vel->rotation;
    p->startScale = vel->scale;
    // The angles come in degrees and are converted in place, so this must happen once per run; a
    // second pass would shrink the target by a further factor of about 57.
    p->rotX *= kPi / 180;
    p->rotY *= kPi / 180;
    p->rotZ *= kPi / 180;
  }
  const float m = static_cast<float>(ms < 0 ? 0 : ms);
  // Stays true when no part is in use, so such a row ends in its first call.
  bool done = true;
  if (p->usePos) {
    const float e = Kind == kMoveTo
                        ? SM_MoveToFactor(p->posFrames, p->posEaseIn, m, 1)
                        : SM_MoveTo2Factor(p->posFrames, p->posEaseIn, p->posEaseOut, m);
    const Vec3& s = p->startPos;
    // With a start of 4, a posX of 10 and a factor of 0.5, the absolute kinds give 7 and the
    // relative kind gives 9.
    const Vec3 v =
        Kind == kMoveToRel
            ? Vec3{s.x + e * p->posX, s.y + e * p->posY, s.z + e * p->posZ}
            : Vec3{s.x + e * (p->posX - s.x), s.y + e * (p->posY - s.y), s.z + e * (p->posZ - s.z)};
    if (Finite(v)) vel->position = v;
    // The row ends when the slowest part is done. A part that finishes early keeps being written
    // at its target: with 10 frames of position and 30 of rotation, the position is held from 160
    // ms until 480 ms.
    done = done && (Kind == kMoveTo ? e == 1.0f : e >= 1.0f);
  }
  if (p->useRot) {
    const float e = Kind == kMoveTo
                        ? SM_MoveToFactor(p->rotFrames, p->rotEaseIn, m, 0)
                        : SM_MoveTo2Factor(p->rotFrames, p->rotEaseIn, p->rotEaseOut, m);
    const Vec3& s = p->startRot;
    const Vec3 v{AngleLerp(s.x, p->rotX, e), AngleLerp(s.y, p->rotY, e),
                 AngleLerp(s.z, p->rotZ, e)};
    if (Finite(v)) vel->rotation = v;
    done = done && (Kind == kMoveTo ? e == 1.0f : e >= 1.0f);
  }
  if (p->useScale) {
    const float e = Kind == kMoveTo
                        ? SM_MoveToFactor(p->scaleFrames, p->scaleEaseIn, m, 1)
                        : SM_MoveTo2Factor(p->scaleFrames, p->scaleEaseIn, p->scaleEaseOut, m);
    const Vec3& s = p->startScale;
    const Vec3 v{s.x + e * (p->scaleX - s.x), s.y + e * (p->scaleY - s.y),
                 s.z + e * (p->scaleZ - s.z)};
    if (Finite(v)) vel->scale = v;
    vel->flags |= OBJVEL_SCALE;
    done = done && (Kind == kMoveTo ? e == 1.0f : e >= 1.0f);
  }
  return done ? PSM_NEXT : PSM_STAY;
}

// Goes on to the next row even when the params or the child are missing. On wins over off, and a
// value other than 1 in both leaves the clock flag as it was.
HANDLER(SM_VelSetRealtime) {
  UNUSED_ARGS;
  SM_OnOff* p = ActParams<SM_OnOff>(c, params);
  ObjVel* vel = Vel(ActHead(c, block));
  if (p && vel) {
    if (p->on == 1)
      vel->flags |= OBJVEL_REAL_CLOCK;
    else if (p->off == 1)
      vel->flags &= ~static_cast<uint32_t>(OBJVEL_REAL_CLOCK);
  }
  return PSM_NEXT;
}

// A handler whose template arguments contain commas must stand in parentheses in a row, or the
// preprocessor would split it into several macro arguments.
#define ROW(id, name, type, fn) \
  { id, name, type, 0, 0, fn, nullptr }
#define V(m) &ObjVel::m
const PSM_Action kRows[] = {
    ROW(16, "MOVE", "SM_Move_Params", SM_Move),
    ROW(17, "MOVE_TO", "SM_MoveTo_Params", MoveToAll<kMoveTo>),
    ROW(18, "MOVE_TO_EASE", "SM_MoveToEase_Params", SM_MoveToEase),
    ROW(19, "MOVE_TO_2", "SM_MoveTo_E_Params", MoveToAll<kMoveTo2>),
    ROW(20, "MOVE_TO_REL", "SM_MoveTo_E_Params", MoveToAll<kMoveToRel>),
    ROW(94, "TRANS", "SM_OV_Params", (SetVector<V(position), SM_OV_POINT, false>)),
    ROW(95, "TRANS_VEL", "SM_OV_Params", (SetVector<V(velocity), SM_OV_DIRECTION, false>)),
    ROW(96, "TRANS_ACC", "SM_OV_Params", (SetVector<V(acceleration), SM_OV_DIRECTION, false>)),
    ROW(97, "ROT", "SM_OV_Params", (SetVector<V(rotation), SM_OV_ROTATION, false>)),
    ROW(98, "ROT_VEL", "SM_OV_Params", (SetVector<V(angularVelocity), SM_OV_ROTATION, false>)),
    ROW(99, "ROT_ACC", "SM_OV_Params", (SetVector<V(angularAcceleration), SM_OV_ROTATION, false>)),
    ROW(100, "SCALE", "SM_OV_Params", (SetVector<V(scale), SM_OV_DIRECTION, true>)),
    ROW(101, "SCALE_VEL", "SM_OV_Params", (SetVector<V(scaleVelocity), SM_OV_DIRECTION, true>)),
    ROW(102, "SCALE_ACC", "SM_OV_Params", (SetVector<V(scaleAcceleration), SM_OV_DIRECTION, true>)),
    ROW(103, "TRANS_BOUNDS", "SM_OV_Bounds_Params",
        (SetBounds<V(positionMin), V(positionMax), OBJVEL_POS_MIN, OBJVEL_POS_MAX>)),
    ROW(104, "TRANS_VEL_BOUNDS", "SM_OV_Bounds_Params",
        (SetBounds<V(velocityMin), V(velocityMax), OBJVEL_VEL_MIN, OBJVEL_VEL_MAX>)),
    ROW(105, "ROT_BOUNDS", "SM_OV_Bounds_Params",
        (SetBounds<V(rotationMin), V(rotationMax), OBJVEL_ROT_MIN, OBJVEL_ROT_MAX>)),
    ROW(106, "ROT_VEL_BOUNDS", "SM_OV_Bounds_Params",
        (SetBounds<V(angularVelocityMin), V(angularVelocityMax), OBJVEL_ANGVEL_MIN,
                   OBJVEL_ANGVEL_MAX>)),
    ROW(107, "SCALE_BOUNDS", "SM_OV_Bounds_Params",
        (SetBounds<V(scaleMin), V(scaleMax), OBJVEL_SCALE_MIN, OBJVEL_SCALE_MAX>)),
    ROW(108, "SCALE_VEL_BOUNDS", "SM_OV_Bounds_Params",
        (SetBounds<V(scaleVelocityMin), V(scaleVelocityMax), OBJVEL_SCALEVEL_MIN,
                   OBJVEL_SCALEVEL_MAX>)),
    ROW(109, "CLEAR_BOUNDS", "SM_BoundsTypes_Params", SM_ClearBounds),
    ROW(110, "TRANS_RAND", "SM_OVRand_Params", SetRandom<V(position)>),
    ROW(111, "ROT_RAND", "SM_OVRand_Params", SetRandom<V(rotation)>),
    ROW(112, "SCALE_RAND", "SM_OVRand_Params", SetRandom<V(scale)>),
    ROW(113, "TRANS_VEL_RAND", "SM_OVRand_Params", SetRandom<V(velocity)>),
    ROW(114, "ROT_VEL_RAND", "SM_OVRand_Params", SetRandom<V(angularVelocity)>),
    ROW(115, "TRANS_WAIT", "SM_OV_Wait_Params", WaitVector<V(position)>),
    ROW(116, "TRANS_VEL_WAIT", "SM_OV_Wait_Params", WaitVector<V(velocity)>),
    ROW(117, "ROT_WAIT", "SM_OV_Wait_Params", WaitVector<V(rotation)>),
    ROW(118, "ROT_VEL_WAIT", "SM_OV_Wait_Params", WaitVector<V(angularVelocity)>),
    ROW(119, "SCALE_WAIT", "SM_OV_Wait_Params", WaitVector<V(scale)>),
    ROW(120, "TRANS_BR", "SM_OV_Br_Params", BranchVector<V(position)>),
    ROW(121, "TRANS_VEL_BR", "SM_OV_Br_Params", BranchVector<V(velocity)>),
    ROW(122, "ROT_BR", "SM_OV_Br_Params", BranchVector<V(rotation)>),
    ROW(123, "ROT_VEL_BR", "SM_OV_Br_Params", BranchVector<V(angularVelocity)>),
    ROW(124, "SCALE_BR", "SM_OV_Br_Params", BranchVector<V(scale)>),
    ROW(125, "CAMREL_TRANS_BR", "SM_OV_Br_Params_fmt", SM_CamRelTransBr),
    ROW(216, "VEL_SET_REALTIME", "SM_OnOff", SM_VelSetRealtime),
};
#undef V
#undef ROW

}  // namespace

// The table is static and stays owned here; count may be null.
const PSM_Action* ActMotionRows(int* count) {
  if (count) *count = static_cast<int>(sizeof kRows / sizeof kRows[0]);
  return kRows;
}

// Draws a value per component, applies the signs, clears the unused ones, turns the result into
// the chosen frame and hands it to SM_OV_Apply.
void SM_OVRand_Apply(SM_OVRand_Params* p, Vec3* dest, Obj* owner) {
  if (!p || !dest) return;
  SM_OVRand_Comp* comps[3] = {&p->x, &p->y, &p->z};
  float v[3];
  // All three values are drawn even for unused components, and before any sign, so the use flags
  // do not alter how many random numbers are taken.
  for (int i = 0; i < 3; i++) v[i] = RandRange(comps[i]->min, comps[i]->max);
  for (int i = 0; i < 3; i++) {
    // The sign is flipped after the draw: a range of 2 to 5 gives 2 to 5 or -5 to -2, not the
    // values between.
    if (comps[i]->randSign && RandInt(2) == 0) v[i] = -v[i];
  }
  for (int i = 0; i < 3; i++) {
    // Unused components must be 0 before the rotation below, which would otherwise mix them into
    // the used ones.
    if (!comps[i]->use) v[i] = 0;
  }
  Vec3 r{v[0], v[1], v[2]};
  if (p->camSpace || p->objSpace) {
    Mat34 frame;
    // Camera space wins when both spaces are asked for. The two calls report success differently:
    // 0 for the camera frame, 0 or more for the world transform.
    const bool have = p->camSpace ? SM_OV_CamFrame(owner, &frame) == 0
                                  : owner && ObjGetWorldTransform(0, owner, &frame, nullptr,
                                                                  nullptr, nullptr) >= 0;
    if (!have) {
      r = Vec3{0, 0, 0};
    } else {
      const float* m = frame.rot.m;
      Vec3 t{m[0] * r.x + m[3] * r.y + m[6] * r.z, m[1] * r.x + m[4] * r.y + m[7] * r.z,
             m[2] * r.x + m[5] * r.y + m[8] * r.z};
      // The frame's origin is added for a plain set alone; with add or mul the value is rotated
      // but not shifted.
      if (!p->add && !p->mul) {
        t.x += frame.pos.x;
        t.y += frame.pos.y;
        t.z += frame.pos.z;
      }
      r = t;
    }
  }
  SM_OV_Apply(dest, &r, p->x.use, p->y.use, p->z.use, p->add, p->mul);
}

// The set tests are joined by "or", so greater with equal means at least the limit. A NaN value
// passes none of them.
int SM_OV_TestComponent(float value, const SM_OV_Test* t) {
  if (!t) return 0;
  if (t->greater && value > t->limit) return 1;
  if (t->less && value < t->limit) return 1;
  if (t->equal && value == t->limit) return 1;
  return 0;
}

int SM_OV_WaitTest(const Vec3* v, const SM_OV_Wait_Params* p, uint32_t ms) {
  if (!v || !p) return PSM_STAY;
  // The division drops part frames and the comparison is strict: a timeout of 10 ends the wait
  // from 176 ms, not 160. A timeout of 0 or less waits without limit.
  if (p->timeout > 0 && ms / 16 > static_cast<uint32_t>(p->timeout)) return PSM_NEXT;
  return AnyHolds(*v, p->x, p->y, p->z) ? PSM_NEXT : PSM_STAY;
}

int SM_OV_BranchTest(const Vec3* v, const SM_OV_Br_Params* p, PSM_ExeContext* c) {
  if (!v || !p || !AnyHolds(*v, p->x, p->y, p->z)) return PSM_NEXT;
  char label[SM_NAME_SIZE];
  memcpy(label, p->label, sizeof label);
  label[SM_NAME_SIZE - 1] = 0;
  return SM_Branch(c, label, p->gosub ? 1 : 0);
}

// The order of clamping matters when the ease-in outlasts the move. With 10 frames, an easeIn of
// 20 and m at 200, t is 1.25 and the sine about 0.83: clamped first the factor is 0.83 and the
// move goes on, otherwise the product of 1.04 is cut to 1 and it ends.
float SM_MoveToFactor(int32_t frames, int32_t easeIn, float m, int clampFirst) {
  if (frames <= 0) return 1;
  float t = m / (static_cast<float>(frames) * 16.0f);
  if (clampFirst && t > 1) t = 1;
  // The ease-in window scales the linear factor from 0 up to 1 along a quarter sine.
  float in = 1;
  const float window = static_cast<float>(easeIn) * 16.0f;
  if (easeIn > 0 && m < window) in = sinf(m / window * kPi / 2);
  float e = t * in;
  if (!clampFirst && e > 1) e = 1;
  return e;
}

// Here the eases are flags, not frame counts. With both set they are chained, ease-out working on
// the eased-in value: 0.5 becomes about 0.29 and then about 0.44.
float SM_MoveTo2Factor(int32_t frames, uint32_t easeIn, uint32_t easeOut, float m) {
  if (frames <= 0) return 1;
  float v = m / (static_cast<float>(frames) * 16.0f);
  if (v < 1) {
    if (easeIn) v = 1.0f - sinf(v * kPi / 2 + kPi / 2);
    if (easeOut) v = sinf(v * kPi / 2);
  }
  return v < 1 ? v : 1;
}
