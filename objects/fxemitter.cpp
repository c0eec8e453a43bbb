// Effect-group emitters and effect groups' emission meshes.
#include "objects/fxemitter.h"

#include <math.h>
#include <string.h>

#include "core/alloc.h"
#include "core/frameclock.h"
#include "core/mempool.h"
#include "core/random.h"
#include "core/strcopy.h"
#include "objects/dispres.h"
#include "objects/ground.h"
#include "objects/objattach.h"
#include "objects/objfx.h"
#include "objects/objmodel.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/skelpose.h"

static ObjFxGroupEmitter* AsEmitter(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_FXGROUPEMITTER ? reinterpret_cast<ObjFxGroupEmitter*>(obj)
                                                      : nullptr;
}

static ObjVel* VelOf(Obj* obj) {
  Obj* v = obj ? ObjFindChildVel(obj) : nullptr;
  return v ? reinterpret_cast<ObjVel*>(v) : nullptr;
}

// Returns -1 for a missing argument and -2 when the emitter or its channel cannot be made. From
// the second check on, *out is null unless the call succeeds.
int ObjFxGroupEmitterCreate(Obj** out, const char* effect, int attach, int mode, float interval,
                            IListNode* list, uint32_t flags) {
  if (!effect || !out) return -1;
  *out = nullptr;
  Obj* obj = nullptr;
  ObjCreate(&obj, OBJSUB_FXGROUPEMITTER, sizeof(ObjFxGroupEmitter), 0x60);
  if (!obj) return -2;
  ObjFxGroupEmitter* em = AsEmitter(obj);
  ListInit(&em->spawned);
  // Must be set before SpawnOne pushes the first entry, so that entries are allocated and freed by
  // the same pair.
  ListSetAllocator(&em->spawned, MemAllocHitFxObj, MemFree);
  if (list) IListAppend(list, &obj->lnk);
  StrCopyN(em->effectName, effect, OBJ_NAME_SIZE);
  Obj* vel = nullptr;
  // The emitter's own motion channel. ObjFxGroupEmitterUpdate refuses to run without it, so an
  // emitter that cannot get one is killed here instead of being handed out.
  ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
  if (!vel) {
    ObjKill(obj);
    return -2;
  }
  StrCopyN(reinterpret_cast<ObjVel*>(vel)->name, "base", OBJ_NAME_SIZE);
  ObjAppendChild(obj, vel);
  em->attach = static_cast<uint32_t>(attach);
  em->interval = interval;
  em->mode = static_cast<uint32_t>(mode);
  em->flags = flags;
  *out = obj;
  return 0;
}

// A maxCount of 0 means no limit, and a minDot of 0 or less turns the direction test off. A null
// direction becomes the zero vector, whose dot product is 0, so together with a positive minDot it
// refuses every triangle.
int ObjFxGroupEmitterSetup(Obj* emitter, uint32_t meshObjectId, int burst, int maxCount,
                           const Vec3* direction, float minDot, int startDelay) {
  ObjFxGroupEmitter* em = AsEmitter(emitter);
  if (!em) return -1;
  em->meshObjectId = meshObjectId;
  em->burst = static_cast<uint32_t>(burst);
  em->maxCount = static_cast<uint32_t>(maxCount);
  em->direction = direction ? *direction : Vec3{0, 0, 0};
  em->minDot = minDot;
  em->startDelay = startDelay;
  // The channel stays still until the delay has run out.
  if (startDelay > 0) {
    if (ObjVel* v = VelOf(emitter)) v->flags |= OBJVEL_FROZEN;
  }
  return 0;
}

// Rotates by a matrix stored in columns, then adds the position; for points.
static Vec3 Apply(const Mat34& m, const Vec3& p) {
  const float* r = m.rot.m;
  return Vec3{r[0] * p.x + r[3] * p.y + r[6] * p.z + m.pos.x,
              r[1] * p.x + r[4] * p.y + r[7] * p.z + m.pos.y,
              r[2] * p.x + r[5] * p.y + r[8] * p.z + m.pos.z};
}

// The same rotation without the position, for directions such as normals.
static Vec3 Turn(const Mat3& m, const Vec3& p) {
  const float* r = m.m;
  return Vec3{r[0] * p.x + r[3] * p.y + r[6] * p.z, r[1] * p.x + r[4] * p.y + r[7] * p.z,
              r[2] * p.x + r[5] * p.y + r[8] * p.z};
}

// Picks a triangle through the alias table, then a random point inside it, and carries it through
// the world matrix. Hit boxes also need the skeleton, as their triangles follow joints. Returns -1
// for unusable input, -2 when the triangle faces too far from the direction and -3 when there is
// no triangle to pick. The outputs are written only on success.
int ObjColResRandomPoint(Obj* colObj, Obj* skeleton, const Mat34* world, Vec3* outPoint,
                         Vec3* outNormal, int32_t* outJoint, const Vec3* direction, float minDot) {
  if (!colObj || colObj->lnk.sub != OBJSUB_COLRES || !outPoint) return -1;
  ObjColRes* c = reinterpret_cast<ObjColRes*>(colObj);
  ColPayloadView v;
  if (!c->res || ColPayloadRead(c->res, &v, nullptr) != 0) return -1;
  if (!c->triCount) return -3;
  if (v.kind != COL_PAYLOAD_HITBOXES && v.kind != COL_PAYLOAD_MESH) return -1;
  const bool hitBoxes = v.kind == COL_PAYLOAD_HITBOXES;
  ObjSkelRes* skel = skeleton && skeleton->lnk.sub == OBJSUB_SKELRES
                         ? reinterpret_cast<ObjSkelRes*>(skeleton)
                         : nullptr;
  if (hitBoxes && !skel) return -1;
  // The draw follows the weights the table was built with, so triangles need not be equally
  // likely.
  const uint32_t t = AliasTableSample(&c->alias);
  const uint8_t* const* tris = hitBoxes ? c->tris : c->meshTris;
  if (t >= c->triCount || !tris || !c->triGroup) return -3;
  Vec3 k[3];
  const uint8_t* next = nullptr;
  if (ColTriangleAt(&v, tris[t], k, &next) != 1) return -1;
  Mat34 m = world ? *world : Mat34{{0, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  // A mesh triangle's joint is the index of its group.
  int32_t joint = static_cast<int32_t>(c->triGroup[t]);
  if (hitBoxes) {
    // A hit box's triangles lie in the bind space of the joint its group record names (the
    // hit tests read them so too); the group index only says which record that is.
    ColGroupView g;
    if (ColPayloadGroup(&v, c->triGroup[t], &g) != 1) return -1;
    joint = g.joint;
    const Mat34* skin = ObjSkelSkinAt(skel, joint);
    if (!skin) return -1;
    Mat34 both;
    // The joint's skin matrix is applied first, taking the point out of bind space, and the world
    // matrix after it.
    Mat34Mul(&both, &m, skin);
    m = both;
  }
  // The normal is worked out only when the caller wants it or the direction test needs it.
  if (outNormal || minDot > 0.0f) {
    const Vec3 a = {k[1].x - k[0].x, k[1].y - k[0].y, k[1].z - k[0].z};
    const Vec3 b = {k[2].x - k[0].x, k[2].y - k[0].y, k[2].z - k[0].z};
    Vec3 n = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    VecNormalize(&n);
    n = Turn(m.rot, n);
    // Normalised again because a world or skin matrix with scale changes the length, and the dot
    // product below needs a unit normal.
    VecNormalize(&n);
    if (minDot > 0.0f) {
      const Vec3 d = direction ? *direction : Vec3{0, 0, 0};
      if (n.x * d.x + n.y * d.y + n.z * d.z < minDot) return -2;
    }
    if (outNormal) *outNormal = n;
  }
  float u = RandUnit(), w = RandUnit();
  // Folds the outer half of the unit square back onto the triangle, which keeps the spread even
  // and no weight negative. For example u = 0.7, w = 0.8 becomes 0.3 and 0.2, leaving s = 0.5.
  if (u + w >= 1.0f) {
    u = 1.0f - u;
    w = 1.0f - w;
  }
  const float s = 1.0f - u - w;
  const Vec3 local = {u * k[0].x + w * k[1].x + s * k[2].x, u * k[0].y + w * k[1].y + s * k[2].y,
                      u * k[0].z + w * k[1].z + s * k[2].z};
  *outPoint = Apply(m, local);
  if (outJoint) *outJoint = joint;
  return 0;
}

// Finds the collision shape and skeleton for the emitter's mesh and asks ObjColResRandomPoint
// once. The mesh is looked up by id on each call, since it may be gone by now. A refused direction
// and a missing mesh both come back as -1.
int ObjFxEmitterPoint(Obj* emitter, Vec3* outPoint, Vec3* outNormal, int32_t* outJoint) {
  ObjFxGroupEmitter* em = AsEmitter(emitter);
  if (!em) return -1;
  Obj* mesh = ObjGetById(em->meshObjectId);
  if (!mesh) return -1;
  Obj* col = nullptr;
  Obj* skel = nullptr;
  Mat34 world = {{0, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  if (mesh->lnk.sub == OBJSUB_DISPRES) {
    col = ObjFindChildColRes(mesh);
    skel = ObjFindChildSkelRes(mesh);
    ObjGetWorldTransform(OBJ_MOTION_WORLD, mesh, &world, nullptr, nullptr, nullptr);
  } else if (mesh->lnk.sub == OBJSUB_COLRES) {
    // A bare collision object borrows its parent's skeleton, and the world matrix stays the
    // identity.
    col = mesh;
    Obj* parent = ObjGetParent(mesh);
    skel = parent ? ObjFindChildSkelRes(parent) : nullptr;
  } else {
    return -1;
  }
  const int rc = ObjColResRandomPoint(col, skel, &world, outPoint, outNormal, outJoint,
                                      &em->direction, em->minDot);
  return rc < 0 ? -1 : 0;
}

// The turn that carries the up axis onto the normal. Where the axis (n.z, 0, -n.x) vanishes
// (n along y) the turn is about x, so that a normal of (0, -1, 0) gives a half turn rather than
// a point reflection.
static void UpToNormal(const Vec3& n, Vec3* euler) {
  // This is up x n, the axis at right angles to both. A normal of (1,0,0) gives the axis (0,0,-1)
  // and an angle of acos(0), a quarter turn that takes +y to +x.
  Vec3 axis = {n.z, 0, -n.x};
  if (!(VecNormalize(&axis) > 0.0f)) axis = Vec3{1, 0, 0};
  float c = n.y;
  // Rounding can leave a unit normal's y just above 1, where acosf would return NaN.
  if (c > 1) c = 1;
  if (c < -1) c = -1;
  Mat3 r;
  Mat3FromAxisAngle(&r, &axis, acosf(c));
  Mat3ToEulerFast(&r, euler);
}

// Creates the effect under the emitter, then looks for a place on the mesh. If none is found the
// effect is killed again and not retried, though the caller still counts it.
static void SpawnOne(ObjFxGroupEmitter* em) {
  Obj* fx = nullptr;
  ObjCreateFxGroupBase(em->effectName, ObjChildList(&em->obj), &fx);
  if (!fx) return;
  Vec3 point, normal = {0, 1, 0};
  int32_t joint = -1;
  if (ObjFxEmitterPoint(&em->obj, &point, &normal, &joint) != 0) {
    ObjKill(fx);
    return;
  }
  if (em->flags & FXEMIT_ON_GROUND) {
    Vec3 hit;
    // Only the height changes, and when the probe finds no ground the point keeps its own.
    if (ObjGroundProbe(&point, &hit, nullptr, nullptr, 2)) point.y = hit.y;
  }
  // An effect without a motion channel is left where it was created.
  if (ObjVel* v = VelOf(fx)) {
    v->position = point;
    UpToNormal(normal, &v->rotation);
  }
  if (em->attach) {
    // The effect's last child: applied first, inside the placement of its "base" channel.
    Obj* att = nullptr;
    // With a joint known, the effect is tied to that joint of the mesh object, otherwise to the
    // object itself.
    ObjCreateAttachment(&att, "attach", em->meshObjectId, joint >= 0 ? 2 : 0,
                        joint >= 0 ? joint : 0, nullptr, 0, 0, 0, nullptr, 0, 0, nullptr);
    if (att) ObjAppendChild(fx, att);
  }
  // The list is kept by object id, so the sweep in ObjFxGroupEmitterUpdate can tell when an effect
  // has gone.
  ListPushBack(&em->spawned, &fx->oid, sizeof fx->oid);
}

// One update does one of three things: end a finished emitter, run down the start delay, or emit
// and then sweep the list of effects. Returns -1 when the object is no emitter or has lost its
// channel.
int ObjFxGroupEmitterUpdate(Obj* emitter, float elapsed) {
  ObjFxGroupEmitter* em = AsEmitter(emitter);
  ObjVel* vel = VelOf(emitter);
  if (!em || !vel) return -1;
  const bool continuous = (em->flags & FXEMIT_CONTINUOUS) != 0;
  // A limited emitter outlives its last emission until its effects are gone, since they are its
  // children. The sweep comes at the end of an update, so the kill follows in a later one.
  if (em->maxCount && em->count >= em->maxCount && !continuous && em->spawned.count == 0) {
    ObjKill(emitter);
    return 0;
  }
  if (em->startDelay > 0) {
    // Time left over is dropped: a delay of 10 with 16 elapsed ends at 0, and emission starts with
    // the next update.
    em->startDelay = static_cast<int32_t>(static_cast<float>(em->startDelay) - elapsed);
    // The channel moves again once the delay has run out (also when it ends exactly at 0).
    if (em->startDelay <= 0) {
      em->startDelay = 0;
      vel->flags &= ~static_cast<uint32_t>(OBJVEL_FROZEN);
    }
    return 0;
  }
  em->total += static_cast<uint32_t>(static_cast<int32_t>(elapsed));
  // Held at 0 because a continuous emitter may count past its maximum, where the unsigned
  // difference would wrap. It is also 0 without a limit, hence the maxCount tests below.
  const uint32_t left = em->count < em->maxCount ? em->maxCount - em->count : 0;
  uint32_t n = 0, skip = 0;
  if (em->interval > 0.0f) {
    // Whole intervals since the last emission: with an interval of 100, a total of 350 and a last
    // emission at 100, n is 2.
    n = static_cast<uint32_t>(static_cast<float>(em->total - em->lastEmission) / em->interval);
    if (continuous) {
      // After a long frame only the newest burst is spawned: n = 5 with a burst of 3 skips the
      // first two, which still count and move the emission time on.
      skip = n > em->burst ? n - em->burst : 0;
    } else if (em->maxCount && n > left) {
      n = left;
    }
  } else if (continuous) {
    n = em->burst;
  } else if (em->maxCount) {
    // With a limit but no interval, everything that remains is emitted at once.
    n = left;
  } else {
    // Neither continuous nor limited: one burst (at least one effect) per update.
    n = em->burst ? em->burst : 1;
  }
  for (uint32_t i = 0; i < n; i++) {
    if (i >= skip) SpawnOne(em);
    // Counts attempts, so skipped and failed spawns use up the limit too.
    em->count++;
    if (em->interval > 0.0f) {
      // Advancing by the interval instead of jumping to the total keeps the remainder: in the
      // example above it becomes 300, and the odd 50 count towards the next effect.
      em->lastEmission = static_cast<uint32_t>(static_cast<float>(em->lastEmission) + em->interval);
    } else if (em->burst > 0) {
      em->lastEmission = static_cast<uint32_t>(static_cast<float>(em->total) -
                                               elapsed * static_cast<float>(em->burst - i - 1) /
                                                   static_cast<float>(em->burst));
    }
  }
  for (ListNode* node = em->spawned.head; node;) {
    // Read before the node may be freed below.
    ListNode* next = node->next;
    // Dropping dead ids is what lets the list empty and a limited emitter end.
    if (!ObjGetById(*static_cast<const uint32_t*>(node->data))) {
      ListUnlink(&em->spawned, node);
      ListNodeFree(node);
    }
    node = next;
  }
  return 0;
}

// Stores the mesh's id on the effect group and adds an attachment to that object among the group's
// children. Returns -1 when the object is not an effect group.
int ObjFxGroupSetEmitMesh(Obj* fxGroup, uint32_t objectId) {
  if (!fxGroup || fxGroup->lnk.sub != OBJSUB_FXGROUP) return -1;
  reinterpret_cast<ObjFxGroup*>(fxGroup)->emitMeshId = objectId;
  Obj* att = nullptr;
  ObjCreateAttachmentById(&att, "fxg_mesh", objectId, 0, 0, 1, ObjChildList(fxGroup));
  return 0;
}

// Passes the frame's game milliseconds, so intervals and start delays are in that unit.
static void EmitterStep(Obj* obj, Obj*, int) {
  ObjFxGroupEmitterUpdate(obj, static_cast<float>(FrameClock.gameMs));
}

// Frees the list's entries only; the effects they name are not killed here.
static void EmitterRelease(Obj* obj) {
  if (ObjFxGroupEmitter* em = AsEmitter(obj)) ListClear(&em->spawned);
}

// Has to run before emitters are stepped or released, as both hooks are reached through the
// subtype table.
void ObjFxGroupEmitterRegister() {
  ObjSubtypeOps* ops = ObjGetSubtypeOps(OBJSUB_FXGROUPEMITTER);
  ops->step = EmitterStep;
  ops->release = EmitterRelease;
}
