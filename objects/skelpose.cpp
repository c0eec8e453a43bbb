// Skeleton pose: the per-frame blend of the track entries into the joints, the joint chain and
// the skinning and upload matrices.
#include "objects/skelpose.h"

#include <string.h>

#include "core/gamelog.h"
#include "core/mempool.h"
#include "objects/res.h"
#include "objects/respack_layout.h"
#include "objects/trackanim.h"

using namespace packfmt;

namespace {

// Turns a skeleton resource and the entries of a track animation into joint, skinning and upload
// matrices. ObjSkelResCreate checks the joint records, prepares the payload, allocates the arrays
// and poses them once without tracks; after that ObjSkelUpdatePose finds the track animation under
// the same parent and runs Pose again. Pose fills local, then joints, then skin and upload, each
// from the one before. The inverted bind matrices and the repaired parent indices live in the
// resource's payload, so skeletons made from the same resource share them.
ObjSkelRes* Skel(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_SKELRES ? reinterpret_cast<ObjSkelRes*>(obj) : nullptr;
}

// The joint records of a skeleton resource and their count; null when it has none or they do
// not fit its payload.
uint8_t* JointRecords(ResNode* res, uint32_t* count) {
  *count = 0;
  // The first 8 bytes must be there before the count and the offset are read from them.
  if (!res || res->lnk.sub != RESSUB_SKEL || !res->data || res->dataSize < 8) return nullptr;
  uint8_t* p = static_cast<uint8_t*>(res->data);
  const uint32_t n = GetU16(p + kSkelCount);
  // The offset counts from its own field, not from the start of the payload. The sum is kept in 64
  // bits so that a huge offset fails the size test instead of wrapping round.
  const uint64_t at = kSkelJoints + uint64_t{GetU32(p + kSkelJoints)};
  if (n == 0 || at + uint64_t{n} * kSkelJointSize > res->dataSize) return nullptr;
  *count = n;
  return p + at;
}

Vec3 ReadVec3(const uint8_t* p) { return Vec3{GetF32(p), GetF32(p + 4), GetF32(p + 8)}; }

// The record holds the position in bytes 0 to 11 and the nine rotation floats in bytes 12 to 47.
Mat34 ReadMat34(const uint8_t* p) {
  Mat34 m;
  m.pos = ReadVec3(p);
  for (int k = 0; k < 9; k++) m.rot.m[k] = GetF32(p + 12 + 4 * k);
  return m;
}

// Joint records are meant to list parents first. A parent index that is not below the joint's
// own would read a matrix not posed yet this frame (or another skeleton's): such a joint becomes
// a root. Checked once per resource, before its first pose; the result is kept in the payload.
void CheckParents(ResNode* res, uint8_t* joints, uint32_t n) {
  uint8_t* p = static_cast<uint8_t*>(res->data);
  const uint16_t flags = GetU16(p + kSkelFlags);
  if (flags & kSkelParentsChecked) return;
  int bad = 0, first = -1, firstParent = 0;
  for (uint32_t j = 0; j < n; j++) {
    uint8_t* rec = joints + uint64_t{j} * kSkelJointSize;
    const int32_t parent = static_cast<int32_t>(GetU32(rec + kSkelJointParent));
    // The compare is signed, so -1, the mark of a root, passes. Joint 3 may name 0, 1 or 2; with 3
    // or 5 it becomes a root.
    if (parent >= static_cast<int32_t>(j)) {
      if (first < 0) first = static_cast<int>(j), firstParent = parent;
      bad++;
      PutU32(rec + kSkelJointParent, 0xFFFFFFFFu);
    }
  }
  if (bad) {
    GameLog(
        "ObjSkelUpdatePose(): skeleton '%s': %d joint(s) name a parent that does not come before "
        "them (joint %d, parent %d); posed as roots\n",
        res->name, bad, first, firstParent);
  }
  PutU16(p + kSkelFlags, static_cast<uint16_t>(flags | kSkelParentsChecked));
}

// The weight is not clamped: from 2 to 6, 0.25 gives 3, and a weight above 1 goes past the target.
void Lerp3(Vec3* a, const Vec3& b, float w) {
  a->x += (b.x - a->x) * w;
  a->y += (b.y - a->y) * w;
  a->z += (b.z - a->z) * w;
}

// Adds the entry's rotation on top of the pose so far: the two are multiplied as matrices, and the
// angles then move towards the product by the weight.
void BlendRotation(SkelLocalPose* l, const Vec3& s, float w) {
  Mat3 a, b, m;
  Mat3FromEulerXYZv(&a, &l->rotation);
  Mat3FromEulerXYZv(&b, &s);
  Mat3Mul(&m, &a, &b);
  Vec3 target;
  Mat3ToEuler(&m, &target);
  l->rotation.x = AngleLerp(l->rotation.x, target.x, w);
  l->rotation.y = AngleLerp(l->rotation.y, target.y, w);
  l->rotation.z = AngleLerp(l->rotation.z, target.z, w);
}

// Adds the entry's position as an offset turned by the joint's current rotation. With no rotation,
// position (0, 10, 0), offset (4, 0, 0) and weight 0.5 the result is (2, 10, 0).
void BlendPosition(SkelLocalPose* l, const Vec3& s, float w) {
  Mat3 r;
  Mat3FromEulerXYZv(&r, &l->rotation);
  const Vec3 p = {l->position.x + r.m[0] * s.x + r.m[3] * s.y + r.m[6] * s.z,
                  l->position.y + r.m[1] * s.x + r.m[4] * s.y + r.m[7] * s.z,
                  l->position.z + r.m[2] * s.x + r.m[5] * s.y + r.m[8] * s.z};
  Lerp3(&l->position, p, w);
}

// Mode 0 moves the pose towards the entry's own values, scale included; modes 1 to 3 add to the
// pose and leave the scale alone. Other modes do nothing.
void Blend(SkelLocalPose* l, const ObjKanChannel* c, int mode, float w) {
  switch (mode) {
    case 0:
      l->rotation.x = AngleLerp(l->rotation.x, c->rotation.x, w);
      l->rotation.y = AngleLerp(l->rotation.y, c->rotation.y, w);
      l->rotation.z = AngleLerp(l->rotation.z, c->rotation.z, w);
      Lerp3(&l->position, c->position, w);
      Lerp3(&l->scale, c->scale, w);
      break;
    case 1: BlendRotation(l, c->rotation, w); break;
    case 2: BlendPosition(l, c->position, w); break;
    case 3:
      // Position comes first because BlendRotation changes the rotation that BlendPosition turns
      // its offset by.
      BlendPosition(l, c->position, w);
      BlendRotation(l, c->rotation, w);
      break;
    default: break;
  }
}

void Pose(ObjSkelRes* s, const uint8_t* joints, uint32_t n, ObjTrackAnim* ta) {
  // The entries that blend at all (active, weight not 0), in order; a track animation of more
  // entries than the list holds is walked whole.
  enum { kLive = 32 };
  const ObjTrackEntry* live[kLive];
  int liveCount = 0;
  const bool listed = ta && ta->count <= kLive;
  if (listed) {
    for (int i = 0; i < ta->count; i++) {
      const ObjTrackEntry& e = ta->entries[i];
      if (e.active && e.weight != 0.0f) live[liveCount++] = &e;
    }
  }
  for (uint32_t j = 0; j < n; j++) {
    const uint8_t* rec = joints + uint64_t{j} * kSkelJointSize;
    // The pose starts at the bind position but with a zero rotation, since the bind rotation is
    // multiplied in separately below.
    SkelLocalPose l = {{0, 0, 0}, ReadVec3(rec + kSkelJointPosition), {1, 1, 1}};
    const int entries = listed ? liveCount : ta ? ta->count : 0;
    for (int i = 0; i < entries; i++) {
      const ObjTrackEntry& e = listed ? *live[i] : ta->entries[i];
      // Tested again because the unlisted walk has not filtered its entries, and because an entry
      // may have fewer channels than the skeleton has joints.
      if (!e.active || e.weight == 0.0f || j >= e.anim.channelCount) continue;
      const ObjKanChannel* c = &e.anim.channels[j];
      // The order of the entries matters, as each blends into the result of those before it: x =
      // 10 at weight 1 and then 20 at weight 0.5 in mode 0 give 15.
      if (c->resource) Blend(&l, c, e.blendMode, e.weight);
    }
    s->local[j] = l;
    const int32_t parent = static_cast<int32_t>(GetU32(rec + kSkelJointParent));
    Mat34 m;
    // The parent's matrix was written earlier in this same pass, which is why parents must have
    // lower indices.
    if (parent >= 0 && static_cast<uint32_t>(parent) < j) {
      m = s->joints[parent];
    } else {
      Mat34Compose(&m, nullptr, nullptr, nullptr);
    }
    // r refers to m.rot itself, so the position has to be moved by the parent's rotation before
    // the last multiplication replaces it.
    const Mat3& r = m.rot;
    const Vec3& lp = l.position;
    m.pos.x += r.m[0] * lp.x + r.m[3] * lp.y + r.m[6] * lp.z;
    m.pos.y += r.m[1] * lp.x + r.m[4] * lp.y + r.m[7] * lp.z;
    m.pos.z += r.m[2] * lp.x + r.m[5] * lp.y + r.m[8] * lp.z;
    const Vec3 bind = ReadVec3(rec + kSkelJointRotation);
    Mat3 rb, rl, both;
    Mat3FromEulerZYX(&rb, bind.x, bind.y, bind.z);
    Mat3FromEulerZYX(&rl, l.rotation.x, l.rotation.y, l.rotation.z);
    Mat3Mul(&both, &rb, &rl);
    Mat3Mul(&m.rot, &r, &both);
    s->joints[j] = m;
  }
  for (uint32_t j = 0; j < n; j++) {
    const Mat34 inv = ReadMat34(joints + uint64_t{j} * kSkelJointSize + kSkelJointBind);
    Mat34* k = &s->skin[j];
    Mat34Mul(k, &s->joints[j], &inv);
    float* u = s->upload[j].m;
    // The 4x4 copy is column-major: three axis columns padded with 0, then the position with 1.
    u[0] = k->rot.m[0], u[1] = k->rot.m[1], u[2] = k->rot.m[2], u[3] = 0.0f;
    u[4] = k->rot.m[3], u[5] = k->rot.m[4], u[6] = k->rot.m[5], u[7] = 0.0f;
    u[8] = k->rot.m[6], u[9] = k->rot.m[7], u[10] = k->rot.m[8], u[11] = 0.0f;
    u[12] = k->pos.x, u[13] = k->pos.y, u[14] = k->pos.z, u[15] = 1.0f;
  }
}

bool HasArrays(const ObjSkelRes* s) { return s->joints && s->skin && s->local && s->upload; }

}  // namespace

int ObjSkelResCreate(Obj** out, ResNode* skel) {
  if (!out) return -1;
  *out = nullptr;
  uint32_t n = 0;
  uint8_t* joints = JointRecords(skel, &n);
  if (!joints) return -1;
  // Must come before the first Pose, which reads the bind matrices as already inverted.
  SkelResInvertBindPose(skel->data);
  CheckParents(skel, joints, n);
  // One block for all four arrays, in the order upload, joints, skin, local, so one free releases
  // them. The count comes from 16 bits, which keeps the product small.
  const size_t bytes = n * (sizeof(SkelLocalPose) + 2 * sizeof(Mat34) + sizeof(Mat4));
  void* block = MemAllocObj(bytes);
  if (!block) {
    GameLogLockup(OBJ_LOCKUP_NO_MEMORY);
    return 0;
  }
  memset(block, 0, bytes);
  Obj* obj = nullptr;
  ObjCreateUnlinked(&obj, OBJSUB_SKELRES, sizeof(ObjSkelRes));
  // No object owns the block yet, so it has to be freed here.
  if (!obj) {
    MemFree(block);
    return 0;
  }
  ObjSkelRes* s = reinterpret_cast<ObjSkelRes*>(obj);
  s->res = skel;
  s->jointCount = n;
  s->buffers = block;
  uint8_t* b = static_cast<uint8_t*>(block);
  s->upload = reinterpret_cast<Mat4*>(b);
  s->joints = reinterpret_cast<Mat34*>(b + n * sizeof(Mat4));
  s->skin = s->joints + n;
  s->local = reinterpret_cast<SkelLocalPose*>(s->skin + n);
  Pose(s, joints, n, nullptr);
  *out = obj;
  return 0;
}

void ObjSkelUpdatePose(Obj* obj) {
  ObjSkelRes* s = Skel(obj);
  if (!s || (s->flags & OBJSKEL_FROZEN) || !HasArrays(s)) return;
  uint32_t n = 0;
  uint8_t* joints = JointRecords(s->res, &n);
  if (!joints) return;
  // An unlinked skeleton has no list to climb, and one whose parent node is not an object has no
  // model to take tracks from.
  IListNode* parent = obj->lnk.next ? ObjTreeParent(&obj->lnk) : nullptr;
  if (!parent || parent->type != OBJ_NODE_OBJECT) return;
  // Runs on the full count before the clamp below, because it marks the whole resource as checked.
  CheckParents(s->res, joints, n);
  // The arrays were sized at creation, and a pose copied in may have lowered jointCount since.
  if (n > s->jointCount) n = s->jointCount;
  Obj* ta = ObjFindChildBySub(ObjFromNode(parent), OBJSUB_TRACKANIM);
  Pose(s, joints, n, ta ? reinterpret_cast<ObjTrackAnim*>(ta) : nullptr);
}

int ObjSkelCopyPose(Obj* src, Obj* dst) {
  if (!src || !dst) return -1;
  ObjSkelRes* s = Skel(ObjFindChildBySub(src, OBJSUB_SKELRES));
  ObjSkelRes* d = Skel(ObjFindChildBySub(dst, OBJSUB_SKELRES));
  if (!s || !d || !HasArrays(s) || !HasArrays(d)) return -1;
  // The arrays of dst were sized for its own joints: a larger pose does not fit.
  if (s->jointCount > d->jointCount) return -1;
  // The count of dst drops to that of src and stays there: after a 20-joint pose went into a
  // 30-joint skeleton, a 30-joint pose is refused.
  const uint32_t n = s->jointCount;
  d->res = s->res;
  d->flags = s->flags;
  d->jointCount = n;
  memcpy(d->local, s->local, sizeof(SkelLocalPose) * n);
  memcpy(d->joints, s->joints, sizeof(Mat34) * n);
  memcpy(d->skin, s->skin, sizeof(Mat34) * n);
  memcpy(d->upload, s->upload, sizeof(Mat4) * n);
  return 0;
}

void ObjSkelStep(Obj* obj, Obj*, int) { ObjSkelUpdatePose(obj); }

// Clearing the pointers makes a second call harmless and lets HasArrays turn away later updates
// and copies.
void ObjSkelRelease(Obj* obj) {
  ObjSkelRes* s = Skel(obj);
  if (!s || !s->buffers) return;
  MemFree(s->buffers);
  s->buffers = nullptr;
  s->joints = s->skin = nullptr;
  s->local = nullptr;
  s->upload = nullptr;
  s->jointCount = 0;
}
