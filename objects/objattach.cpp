// Attachments by target id.
#include "objects/objattach.h"

#include "core/hashtable2d.h"
#include "core/strcopy.h"
#include "objects/objfx.h"
#include "objects/objiter.h"
#include "objects/objkan.h"
#include "objects/objmodel.h"
#include "objects/objpick.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"

// The target's name by its subtype; empty for a subtype without one or a target that is gone.
static const char* TargetName(uint32_t id) {
  Obj* target = ObjGetById(id);
  if (!target) return "";
  const ObjSubtypeOps* ops = ObjGetSubtypeOps(target->lnk.sub);
  // A subtype can give its name by function or by fixed offset; with neither, ObjGetName is not
  // asked.
  if (!ops || (!ops->name && ops->nameOffset < 0)) return "";
  const char* name = ObjGetName(&target->lnk);
  return name ? name : "";
}

// The attachment stays out of every list until the last step, so when the offset child fails
// ObjDiscardUnlinked can undo it. The target need not exist yet: only its id is stored, and each
// update looks it up again.
int ObjCreateAttachmentById(Obj** out, const char* name, uint32_t targetId, int32_t a, int32_t b,
                            int withOffset, IListNode* after) {
  if (out) *out = nullptr;
  Obj* obj = nullptr;
  int rc = ObjCreate(&obj, OBJSUB_ATTACHMENT, sizeof(ObjAttachment), OBJ_CREATE_CHILDREN_FIRST);
  if (!obj) return rc;
  ObjAttachment* att = reinterpret_cast<ObjAttachment*>(obj);
  att->target = targetId;
  att->jointSet = a;
  att->jointIndex = b;
  att->upright = 1.0f;
  att->secondUse = att->secondSet = att->secondIndex = 0;
  StrCopyN(att->name, name ? name : TargetName(targetId), OBJ_NAME_SIZE);
  if (withOffset) {
    Obj* vel = nullptr;
    rc = ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
    if (!vel) {
      ObjDiscardUnlinked(obj);
      // rc goes back unchanged here, while ObjCreateAttachment turns a non-negative one into -2.
      return rc;
    }
    StrCopyN(reinterpret_cast<ObjVel*>(vel)->name, "offset", OBJ_NAME_SIZE);
    ObjAppendChild(obj, vel);
  }
  if (after) IListInsertAfter(after, &obj->lnk);
  if (out) *out = obj;
  return 0;
}

uint32_t ObjAttachmentTargetId(Obj* attachment) {
  if (!attachment || attachment->lnk.sub != OBJSUB_ATTACHMENT) return 0;
  return reinterpret_cast<ObjAttachment*>(attachment)->target;
}

// ---- Attachments with joints, offsets and the per-frame update -----------------------------

namespace {

// Column-major: row r, column c is m[4 * c + r], so the translation sits at 12 to 14 and is scaled
// by in[3]. out must not overlap in, since each row reads all of in.
void Mat4Apply(const Mat4* m, const float in[4], float out[4]) {
  for (int r = 0; r < 4; ++r) {
    out[r] = m->m[r] * in[0] + m->m[4 + r] * in[1] + m->m[8 + r] * in[2] + m->m[12 + r] * in[3];
  }
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
  return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The columns lie one after another and are the frame's axes: column 2, the z axis, is m[6] to
// m[8].
Vec3 Column(const Mat3& m, int c) { return Vec3{m.m[3 * c], m.m[3 * c + 1], m.m[3 * c + 2]}; }
void SetColumn(Mat3* m, int c, const Vec3& v) {
  m->m[3 * c] = v.x;
  m->m[3 * c + 1] = v.y;
  m->m[3 * c + 2] = v.z;
}
Vec3 Rotate(const Mat3& m, const Vec3& v) {
  return Vec3{m.m[0] * v.x + m.m[3] * v.y + m.m[6] * v.z,
              m.m[1] * v.x + m.m[4] * v.y + m.m[7] * v.z,
              m.m[2] * v.x + m.m[5] * v.y + m.m[8] * v.z};
}
Mat34 Identity() {
  Mat34 m;
  Mat34Compose(&m, nullptr, nullptr, nullptr);
  return m;
}
ObjAttachment* AsAttachment(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_ATTACHMENT ? reinterpret_cast<ObjAttachment*>(obj) : nullptr;
}

// The joint matrix of a set (1 joint matrices, 2 skinning matrices) of the target's skeleton;
// null when there is no such joint.
const Mat34* JointOf(Obj* target, int set, int index) {
  // Null is a normal answer, not an error: the update then works from the target's own transform.
  // The index is tested for its sign before the unsigned compare with jointCount.
  if (set != 1 && set != 2) return nullptr;
  Obj* skelObj = ObjFindChildSkelRes(target);
  if (!skelObj || index < 0) return nullptr;
  const ObjSkelRes* s = reinterpret_cast<const ObjSkelRes*>(skelObj);
  if (static_cast<uint32_t>(index) >= s->jointCount) return nullptr;
  const Mat34* array = set == 1 ? s->joints : s->skin;
  return array ? &array[index] : nullptr;
}

// Tm's rotation replaced by the upright frame (weight 0 or flag 0x80) or turned part of the way
// toward it. A target looking straight up or down has no upright frame: its rotation stays.
void Upright(Mat3* m, float weight, bool force) {
  // The z axis is kept in every branch; only x and y are rebuilt around it. With z = (0, 0, 1), x
  // = up cross z = (1, 0, 0) and y = z cross x = (0, 1, 0).
  const Vec3 up{0.0f, 1.0f, 0.0f};
  const Vec3 z = Column(*m, 2);
  const Vec3 x = Cross(up, z);
  if (x.x * x.x + x.y * x.y + x.z * x.z < 1e-12f) return;
  if (force || weight == 0.0f) {
    SetColumn(m, 0, x);
    SetColumn(m, 1, Cross(z, x));
    return;
  }
  // Weight 1, the value set at creation, keeps the target's rotation. Between 0 and 1 the y axis
  // starts at the upright one and turns by that share of the angle to the target's y: 0.25 of 40
  // degrees leaves it 10 degrees from upright.
  if (weight == 1.0f) return;
  Vec3 u = Cross(z, x);
  Vec3 y = Column(*m, 1);
  Vec3 axis;
  float angle = 0.0f;
  const Vec3 base = u;
  VecAxisAngle(&u, &y, &axis, &angle);
  if (!(angle == angle)) angle = 0.0f;  // acos past 1 by rounding
  Mat3 turn;
  Mat3FromAxisAngle(&turn, &axis, weight * angle);
  // A zero axis means there is no direction to turn in, so the upright y is used as it is.
  const Vec3 newY = axis.x == 0.0f && axis.y == 0.0f && axis.z == 0.0f ? base : Rotate(turn, base);
  SetColumn(m, 1, newY);
  SetColumn(m, 0, Cross(newY, z));
}

// Screen placement: R's position as the target's camera sees it, put at the attachment's depth
// before the follower's camera. 0, -1 without either camera.
int ScreenPlace(ObjAttachment* att, Obj* target, Obj* follower, const Mat34& r) {
  Obj* tc = ObjFindOwnerCam(target);
  Obj* fc = ObjFindOwnerCam(follower);
  ObjRenderServices* svc = ObjGetRenderServices();
  ObjCamView tv, fv;
  // Both cameras must deliver a view before anything is written; on -1 the attachment keeps the
  // matrix of its last successful update.
  if (!tc || !fc || !svc->camView || svc->camView(tc, &tv) != 0 || svc->camView(fc, &fv) != 0) {
    return -1;
  }
  const float in[4] = {r.pos.x, r.pos.y, r.pos.z, 1.0f};
  float c[4];
  Mat4Apply(&tv.viewProj, in, c);
  const float w = c[3] != 0.0f ? c[3] : 1.0f;
  // View space looks down negative z, so the depth has to be negative. Zero or a positive value is
  // replaced by -1 and stored, so later updates use -1 too.
  if (att->screenDepth >= 0.0f) att->screenDepth = -1.0f;
  const float d = att->screenDepth;
  const float* p = fv.projection.m;
  // Depth d is projected as the view point (0, 0, d, 1), which leaves only these four elements.
  // With p[11] = -1 and p[15] = 0, a depth of -5 gives den = 5.
  const float den = p[11] * d + p[15];
  const float z = den != 0.0f ? (p[10] * d + p[14]) / den : 0.0f;
  // The x and y seen by the target's camera are joined with the z of the follower's camera.
  // Undoing the follower's projection then yields a point at the same spot on its screen, at the
  // wanted depth.
  const float ndc[4] = {c[0] / w, c[1] / w, z, 1.0f};
  float v[4];
  Mat4Apply(&fv.invProjection, ndc, v);
  const float vw = v[3] != 0.0f ? v[3] : 1.0f;
  const Vec3 local{v[0] / vw, v[1] / vw, v[2] / vw};
  // Only the position is filled in below, so in screen mode the target's rotation does not reach
  // the follower.
  Mat34 placed = Identity();
  const Vec3 turned = Rotate(fv.world.rot, local);
  placed.pos =
      Vec3{turned.x + fv.world.pos.x, turned.y + fv.world.pos.y, turned.z + fv.world.pos.z};
  att->motion.matrix = placed;
  return 0;
}

// What an attachment does while its target is gone; the bits 0x20 and 0x40 act once per loss.
int TargetLost(ObjAttachment* att, Obj* follower) {
  // One action per call, the first matching bit winning. With both 0x20 and 0x40 set, the first
  // update after the loss restarts and the next one folds. With none of these bits the last matrix
  // simply stays.
  if (att->flags & OBJATTACH_LOST_KILL_SELF) {
    ObjKill(&att->obj);
  } else if (att->flags & OBJATTACH_LOST_KILL_FOLLOWER) {
    ObjKill(follower);
  } else if (att->flags & OBJATTACH_LOST_RESTART) {
    // The bit is spent even when the follower is no effect group or the service is not set, so
    // there is no second try.
    att->flags &= ~static_cast<uint32_t>(OBJATTACH_LOST_RESTART);
    ObjFxServices* fx = ObjFxGetServices();
    if (follower->lnk.sub == OBJSUB_FXGROUP && fx->emittersRestart) fx->emittersRestart(follower);
  } else if (att->flags & OBJATTACH_LOST_FOLD) {
    att->flags &= ~static_cast<uint32_t>(OBJATTACH_LOST_FOLD);
    // Searches backward from the attachment for the nearest velocity channel before it among the
    // follower's children; without one, nothing is folded.
    for (IListNode* p = att->obj.lnk.prev; ObjIsObject(p); p = p->prev) {
      if (p->sub != OBJSUB_VEL) continue;
      ObjVel* vel = reinterpret_cast<ObjVel*>(ObjFromNode(p));
      Mat34Mul(&vel->motion.matrix, &vel->motion.matrix, &att->motion.matrix);
      // Position, rotation and scale are read back from the product, so that building the matrix
      // from them again does not lose the folded part.
      vel->position = vel->motion.matrix.pos;
      Mat3ToEuler(&vel->motion.matrix.rot, &vel->rotation);
      Mat3GetScale(&vel->motion.matrix.rot, &vel->scale);
      break;
    }
  }
  return 0;
}

}  // namespace

int ObjCreateAttachment(Obj** out, const char* name, uint32_t targetId, int jointSet,
                        int jointIndex, const char* jointName, int secondUse, int secondSet,
                        int secondIndex, const char* secondName, int offsetVel, int offsetKan,
                        IListNode* followerList) {
  if (out) *out = nullptr;
  Obj* obj = nullptr;
  int rc = ObjCreate(&obj, OBJSUB_ATTACHMENT, sizeof(ObjAttachment), OBJ_CREATE_CHILDREN_FIRST);
  if (!obj) return rc;
  ObjAttachment* att = AsAttachment(obj);
  att->upright = 1.0f;
  att->target = targetId;
  att->jointSet = jointSet;
  att->jointIndex = jointIndex;
  att->secondUse = secondUse;
  att->secondSet = secondSet;
  att->secondIndex = secondIndex;
  StrCopyN(att->name, name ? name : TargetName(targetId), OBJ_NAME_SIZE);
  Obj* target = ObjGetById(targetId);
  // A name overrides the index, but only together with a joint set. It is resolved once, against
  // the target as it is now; updates use the stored index.
  if (jointName && jointSet != 0) att->jointIndex = ObjSkelJointIndexByName(target, jointName);
  if (secondName && secondUse != 0 && secondSet != 0) {
    att->secondIndex = ObjSkelJointIndexByName(target, secondName);
  }
  // The offset children; when one cannot be made the attachment goes and the failure is
  // returned (nothing is linked anywhere).
  if (offsetKan) {
    Obj* kan = nullptr;
    // This call is given the child list to link into, while the velocity channel below is made
    // unlinked and appended by hand.
    rc = ObjCreateSplineKan(&kan, ObjChildList(obj));
    if (!kan) {
      ObjDiscardUnlinked(obj);
      // Creation can yield null without a negative code; -2 keeps the promise that this failure is
      // negative.
      return rc < 0 ? rc : -2;
    }
    StrCopyN(reinterpret_cast<ObjKeyAnim*>(kan)->name, "offset", OBJ_NAME_SIZE);
  }
  if (offsetVel) {
    Obj* vel = nullptr;
    rc = ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
    if (!vel) {
      ObjDiscardUnlinked(obj);
      return rc < 0 ? rc : -2;
    }
    StrCopyN(reinterpret_cast<ObjVel*>(vel)->name, "offset", OBJ_NAME_SIZE);
    ObjAppendChild(obj, vel);
  }
  if (followerList) IListInsertAfter(followerList, &obj->lnk);
  if (out) *out = obj;
  return 0;
}

// Bits are only added, never cleared, but the depth is overwritten on each call, even when the
// caller just wants to add a flag.
int ObjAttachmentSetOptions(Obj* attachment, uint32_t bits, float param) {
  ObjAttachment* att = AsAttachment(attachment);
  if (!att) return -1;
  att->flags |= bits;
  att->screenDepth = param;
  return 0;
}

int ObjAttachmentUpdate(Obj* attachment) {
  ObjAttachment* att = AsAttachment(attachment);
  Obj* follower = att ? ObjGetParent(attachment) : nullptr;
  // Following itself would feed the follower's transform back into its own input.
  if (!att || !follower || att->target == follower->oid) return -1;
  HashTable* pairs = ObjGetAttachPairs();
  // The pair is stored once however many attachments share it. If the release of one removes it,
  // the next update of another puts it back.
  if (!HashTable2DFindEntryById(pairs, att->target, follower->oid)) {
    const int32_t one = 1;
    HashTable2DInsertById(pairs, att->target, follower->oid, &one, sizeof one);
  }
  att->follower = follower->oid;
  Obj* target = ObjGetById(att->target);
  // A killed target counts as lost even while its id still finds it.
  if (!target || (target->lnk.flags & OBJ_FLAG_DEAD)) return TargetLost(att, follower);

  Mat34 tm = Identity();
  ObjRenderServices* svc = ObjGetRenderServices();
  ObjCamView view;
  if (target->lnk.sub == OBJSUB_CAM && svc->camView && svc->camView(target, &view) == 0) {
    tm = view.world;
    if (follower->lnk.sub == OBJSUB_CAM && svc->camSetFocal) {
      svc->camSetFocal(follower, view.focalLength);
    }
  } else {
    ObjGetWorldTransform(OBJ_MOTION_WORLD, target, &tm, nullptr, nullptr, nullptr);
  }
  // This comes before the joint and the offset are applied, so both are taken in the corrected
  // frame.
  Upright(&tm.rot, att->upright, (att->flags & OBJATTACH_UPRIGHT) != 0);

  Mat34 offset;
  ObjGetWorldTransform(OBJ_MOTION_WORLD, attachment, &offset, nullptr, nullptr, nullptr);
  Mat34 r;
  if (const Mat34* j = JointOf(target, att->jointSet, att->jointIndex)) {
    Mat34Mul(&r, j, &offset);
    // The result is target * joint * offset: the offset acts in joint space first. Without
    // rotation, a target at x = 10, a joint at 2 and an offset of 1 give 13. r is both input and
    // output, so Mat34Mul must allow that.
    Mat34Mul(&r, &tm, &r);
  } else {
    Mat34Mul(&r, &tm, &offset);
  }
  // The second source replaces one half of r. A missing second joint means the target itself:
  // second use 1 with second set 0 takes the position from the first joint and the rotation from
  // the target.
  if (att->secondUse == 1 || att->secondUse == 2) {
    Mat34 s;
    if (const Mat34* j2 = JointOf(target, att->secondSet, att->secondIndex)) {
      Mat34Mul(&s, j2, &offset);
      Mat34Mul(&s, &tm, &s);
    } else {
      Mat34Mul(&s, &tm, &offset);
    }
    if (att->secondUse == 1) {
      r.rot = s.rot;
    } else {
      r.pos = s.pos;
    }
  }
  // Applied after both sources are merged. In screen mode the cleared position is still projected,
  // as the world origin.
  if (att->flags & OBJATTACH_NO_POSITION) r.pos = Vec3{0, 0, 0};
  if (att->flags & OBJATTACH_NO_ROTATION) r.rot = Identity().rot;
  if (!(att->flags & OBJATTACH_SCREEN)) {
    att->motion.matrix = r;
    return 0;
  }
  return ScreenPlace(att, target, follower, r);
}

void ObjAttachmentStep(Obj* obj, Obj*, int) { ObjAttachmentUpdate(obj); }

// follower is 0 until an update has recorded a pair, and then there is nothing to remove. The
// target must still be the one the pair was recorded with.
void ObjAttachmentRelease(Obj* obj) {
  ObjAttachment* att = AsAttachment(obj);
  if (att && att->follower) HashTable2DRemoveById(ObjGetAttachPairs(), att->target, att->follower);
}

int ObjAttachFxGroup(Obj* owner, const char* effect, int jointSet, const char* jointName,
                     int jointIndex, const Vec3* offset, uint32_t flags) {
  if (!owner || !effect) return -1;
  Obj* group = nullptr;
  ObjCreateFxGroup(effect, &owner->lnk, &group, 0, 0, nullptr, 1);
  if (!group) return 0;
  Obj* att = nullptr;
  ObjCreateAttachment(&att, nullptr, owner->oid, jointSet, jointIndex, jointName, 0, 0, 0, nullptr,
                      offset ? 1 : 0, 0, ObjChildList(group));
  // The group stays alive here, just not attached.
  if (!att) return 0;
  AsAttachment(att)->flags |= flags;
  if (offset) {
    if (Obj* v = ObjFindChildVel(att)) {
      ObjVel* vel = reinterpret_cast<ObjVel*>(v);
      vel->position = *offset;
      // The transform is read from the channel's matrix, so setting the position alone would have
      // no effect.
      ObjVelBuildMatrix(vel);
    }
  }
  return 0;
}
