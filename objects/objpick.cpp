/*
 * Finds where a model's joints and parts are, and which object lies near a point, under a screen
 * position or under a gun's aim. Joint lookups read the skeleton resource through SkelTable, and a
 * part is tied to its joint by the name in its collision payload. The collecting and picking
 * functions walk the main root's tree with WalkMain and report object ids, preferring that of the
 * group's owner. ObjPickByRay tests hit-box triangles through ObjColResRayHit, whereas
 * ObjPickByScreen compares projected bound centres only. Screen conversions come from the render
 * services, and a missing one makes the call fail.
 */
#include "objects/objpick.h"

#include <math.h>
#include <string.h>

#include "core/alloc.h"
#include "core/strcopy.h"
#include "io/input.h"
#include "io/inputids.h"
#include "objects/dispres.h"
#include "objects/objdispgui.h"
#include "objects/objiter.h"
#include "objects/objkan.h"
#include "objects/objmodel.h"
#include "objects/objquery.h"
#include "objects/objxform.h"
#include "objects/res.h"
#include "objects/respack_layout.h"

using namespace packfmt;

namespace {

Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Add(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Applies rotation and translation, with the matrix stored by columns. It suits positions; a
// direction would wrongly pick up the translation.
Vec3 Point(const Mat34& m, const Vec3& v) {
  const float* r = m.rot.m;
  return Vec3{r[0] * v.x + r[3] * v.y + r[6] * v.z + m.pos.x,
              r[1] * v.x + r[4] * v.y + r[7] * v.z + m.pos.y,
              r[2] * v.x + r[5] * v.y + r[8] * v.z + m.pos.z};
}
Mat34 Identity() {
  Mat34 m;
  Mat34Compose(&m, nullptr, nullptr, nullptr);
  return m;
}

ObjSkelRes* AsSkel(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_SKELRES ? reinterpret_cast<ObjSkelRes*>(obj) : nullptr;
}
ObjDispRes* AsDisp(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_DISPRES ? reinterpret_cast<ObjDispRes*>(obj) : nullptr;
}

// The joint table of a skeleton object's resource; false without resource or payload, or when
// the records do not fit in it.
bool SkelTable(Obj* skelObj, SkelJointTable* t) {
  ObjSkelRes* s = AsSkel(skelObj);
  if (!s || !s->res || !s->res->data || s->res->lnk.sub != RESSUB_SKEL) return false;
  const uint8_t* p = static_cast<const uint8_t*>(s->res->data);
  const size_t size = s->res->dataSize;
  // A size of 0 means that none is recorded, and both size checks are then skipped. Otherwise the
  // offset field must be inside the payload before it is read.
  if (size && size < static_cast<size_t>(kSkelJoints) + 4) return false;
  t->count = GetU16(p + kSkelCount);
  // The offset counts from its own field: a value of 4 puts the records directly behind it.
  const size_t at = kSkelJoints + static_cast<size_t>(GetU32(p + kSkelJoints));
  if (size && at + static_cast<size_t>(t->count) * kSkelJointSize > size) return false;
  // The records are used in place, so the table is good only while the resource stays loaded.
  t->records = p + at;
  return true;
}

// The index is not checked here; callers must keep it below the table's count.
const char* JointName(const SkelJointTable& t, int j) {
  return reinterpret_cast<const char*>(t.records) + static_cast<size_t>(j) * kSkelJointSize +
         kSkelJointName;
}

void Deliver(const Mat34& m, Mat34* mat, Vec3* pos, Vec3* euler, Vec3* scale) {
  // Any output may be null. Angles and scale are both worked out from the rotation part, which
  // carries the scale as well.
  if (mat) *mat = m;
  if (pos) *pos = m.pos;
  if (euler) Mat3ToEuler(&m.rot, euler);
  if (scale) Mat3GetScale(&m.rot, scale);
}

// The model's world matrix when it has contributors, else the identity.
Mat34 ModelWorld(Obj* model) {
  Mat34 m = Identity();
  ObjDispRes* d = AsDisp(model);
  // ObjModelDetachParts stores 0 contributors when its transform fails; such a model is treated as
  // standing at the origin.
  if (d && d->draw.worldContributors) m = d->draw.world;
  return m;
}

// The display object named so among the children of a folder (exact name).
Obj* PartNamed(Obj* group, const char* name) {
  if (!group || !name) return nullptr;
  for (Obj* c = ObjFirstChild(group); c; c = ObjNextSibling(c)) {
    ObjDispRes* d = AsDisp(c);
    // Matches the display object's own name, not its resource's. The length limit covers a name
    // that fills the whole field.
    if (d && strncmp(d->name, name, OBJ_NAME_SIZE) == 0) return c;
  }
  return nullptr;
}

// The joint name the first group record of an object's collision child gives (64 characters),
// false when there is none.
bool CollisionJointName(Obj* part, char out[64]) {
  Obj* col = ObjFindChildColRes(part);
  // On a false result out is left as it was, so a caller that goes on regardless has to preset it.
  if (!col) return false;
  ColPayloadView v;
  if (ColPayloadRead(reinterpret_cast<ObjColRes*>(col)->res, &v, nullptr) != 0) return false;
  ColGroupView g;
  if (ColPayloadGroup(&v, 0, &g) != 1) return false;
  StrCopyN(out, reinterpret_cast<const char*>(g.record + kColGroupName), 64);
  return true;
}

// Every live object of the main root's tree (child lists to 24 levels), dead ones passed over
// with their subtrees.
template <class F>
void WalkMain(IListNode* head, F& f, int depth) {
  // A parent is visited before its children. The link to the next node is read after the visit, so
  // f must not unlink the object it is given.
  for (IListNode* n = head->next; n && n != head; n = n->next) {
    if (!ObjIsObject(n) || (n->flags & OBJ_FLAG_DEAD)) continue;
    Obj* obj = ObjFromNode(n);
    f(obj);
    // The depth limit bounds the recursion; objects nested deeper are silently not visited.
    if ((n->flags & OBJ_FLAG_HAS_CHILDREN) && depth < 24) WalkMain(ObjChildList(obj), f, depth + 1);
  }
}

// The point is inside when it lies on the inner side of all three edges, as judged by n, which
// must follow the corners' winding. For corners (0,0), (4,0), (0,4) with n along +z, the point
// (1,1) gives 4, 8 and 4 and is inside, while (3,3) gives -8 at the second edge. A point on an
// edge gives 0 and counts as inside.
bool InsideTriangle(const Vec3& p, const Vec3 k[3], const Vec3& n) {
  for (int e = 0; e < 3; ++e) {
    if (Dot(Cross(Sub(k[(e + 1) % 3], k[e]), Sub(p, k[e])), n) < 0.0f) return false;
  }
  return true;
}

}  // namespace

// ---- Joints -------------------------------------------------------------------------------------

int ObjSkelJointIndexOfSkel(Obj* skelObj, const char* name) {
  SkelJointTable t;
  // A skeleton without a readable table gives 0, which is also the first joint's index; the result
  // alone cannot tell the two apart.
  return SkelTable(skelObj, &t) ? ObjSkelJointIndex(&t, name) : 0;
}

int ObjSkelJointIndexByName(Obj* obj, const char* name) {
  return obj ? ObjSkelJointIndexOfSkel(ObjFindChildSkelRes(obj), name) : 0;
}

const char* ObjSkelJointName(Obj* skelObj, int index) {
  SkelJointTable t;
  if (!SkelTable(skelObj, &t) || index < 0 || index >= t.count) return nullptr;
  // The name is not copied: the pointer leads into the resource's payload.
  return JointName(t, index);
}

int ObjSkelJointTransform(Obj* skelObj, int index, int set, Mat34* mat, Vec3* pos, Vec3* euler,
                          Vec3* scale) {
  ObjSkelRes* s = AsSkel(skelObj);
  if (!s) return -1;
  // An index out of range falls back to joint 0 and is not an error.
  if (index < 0 || static_cast<uint32_t>(index) >= s->jointCount) index = 0;
  // Stays the identity when there are no joints, when the chosen array is missing or when set is
  // neither 0 nor 1. The result is 0 in those cases too.
  Mat34 m = Identity();
  if (s->jointCount > 0) {
    if (set == 0 && s->joints) m = s->joints[index];
    if (set == 1 && s->skin) m = s->skin[index];
  }
  Deliver(m, mat, pos, euler, scale);
  return 0;
}

int ObjSkelJointTransformByName(Obj* obj, const char* name, int set, Mat34* mat, Vec3* pos,
                                Vec3* euler, Vec3* scale) {
  if (!obj) return -1;
  Obj* skel = ObjFindChildSkelRes(obj);
  SkelJointTable t;
  // Also covers an object without a skeleton child, since SkelTable takes null.
  if (!SkelTable(skel, &t)) return -1;
  return ObjSkelJointTransform(skel, ObjSkelJointIndex(&t, name), set, mat, pos, euler, scale);
}

int ObjPartJointTransform(Obj* model, const char* partName, Mat34* mat, Vec3* pos, Vec3* euler,
                          Vec3* scale) {
  if (!model) return -1;
  Obj* group = ObjFindChildGroup(model);
  Obj* skel = ObjFindChildSkelRes(model);
  ObjSkelRes* s = AsSkel(skel);
  SkelJointTable t;
  if (!group || !s || s->jointCount == 0 || !SkelTable(skel, &t)) return -1;
  Obj* part = PartNamed(group, partName);
  if (!part) return -1;
  char joint[64] = "";
  CollisionJointName(part, joint);
  const int j = ObjSkelJointIndex(&t, joint);
  Mat34 m = ModelWorld(model);
  // World times skin matrix, the same product ObjColResRayHit uses for its triangles. A negative
  // index turns into a huge unsigned number and fails the range test, which leaves the model's own
  // world matrix as the answer.
  if (s->skin && static_cast<uint32_t>(j) < s->jointCount) Mat34Mul(&m, &m, &s->skin[j]);
  Deliver(m, mat, pos, euler, scale);
  return 0;
}

int ObjCollectPartsBelowJoint(Obj* model, const char* partName, List* outList) {
  if (!model || !partName || !outList) return -1;
  Obj* group = ObjFindChildGroup(model);
  if (!group) return -1;
  SkelJointTable t{};
  const bool haveJoints = SkelTable(ObjFindChildSkelRes(model), &t);
  Obj* part = PartNamed(group, partName);
  // A part that is not found, or a skeleton without a table, is an empty answer and not an error.
  if (!part || !haveJoints) return 0;
  char joint[64] = "";
  // A part without a collision joint is treated as hanging on the first joint.
  if (!CollisionJointName(part, joint)) StrCopyN(joint, JointName(t, 0), sizeof joint);
  // The names of the subtree: each joint whose parent is listed joins (parents come first).
  enum { kNameSize = 32 };
  // One slot for the starting name and one per joint is enough, because the break below lets a
  // joint be listed only once.
  char* names = static_cast<char*>(MemAllocObjData(static_cast<size_t>(t.count + 1) * kNameSize));
  if (!names) return -1;
  int listed = 0;
  StrCopyN(names, joint, kNameSize);
  listed = 1;
  for (int j = 0; j < t.count; ++j) {
    char parent[kNameSize], own[kNameSize];
    StrCopyN(parent,
             reinterpret_cast<const char*>(t.records) + static_cast<size_t>(j) * kSkelJointSize +
                 kSkelJointParentName,
             kNameSize);
    StrCopyN(own, JointName(t, j), kNameSize);
    // One pass is enough because of that order. Starting from hip, a table of hip, knee (parent
    // hip) and foot (parent knee) adds knee first, and foot then finds knee already listed.
    for (int k = 0; k < listed; ++k) {
      if (strcmp(names + k * kNameSize, parent) == 0) {
        StrCopyN(names + listed * kNameSize, own, kNameSize);
        listed++;
        break;
      }
    }
  }
  int added = 0;
  for (Obj* c = ObjFirstChild(group); c; c = ObjNextSibling(c)) {
    char name[64];
    if (!AsDisp(c) || !CollisionJointName(c, name)) continue;
    char cut[kNameSize];
    // Cut to the same length as the listed names; otherwise a longer name could never match its
    // shortened entry.
    StrCopyN(cut, name, kNameSize);
    for (int k = 0; k < listed; ++k) {
      if (strcmp(names + k * kNameSize, cut) == 0) {
        // The starting part is included too when its collision child names the joint, as the list
        // begins with it. The break keeps a part from being added twice.
        ListPushBack(outList, &c->oid, sizeof c->oid);
        added++;
        break;
      }
    }
  }
  MemFree(names);
  return added;
}

// ---- Picking ------------------------------------------------------------------------------------

int ObjCollectIdsNear(const Vec3* point, float radius, List* outList) {
  if (!point || !outList) return -1;
  auto visit = [&](Obj* obj) {
    ObjDispRes* d = AsDisp(obj);
    if (!d) return;
    // Measured to the centre of the bounds; their extent plays no part, so a large object may be
    // missed though its edge is in range.
    const float dist = VecDistance(&d->draw.boundCentre, point);
    if (dist > radius) return;
    Obj* owner = ObjFindDispGroupOwner(obj);
    const uint32_t id = owner ? owner->oid : obj->oid;
    // One entry per id. The first part visited within the radius sets the distance, so parts at 5
    // and then 3 leave 5. Entries already in the list count as well, so it must hold nothing but
    // ObjIdDistance records.
    for (ListNode* n = outList->head; n; n = n->next) {
      if (static_cast<const ObjIdDistance*>(n->data)->id == id) return;
    }
    const ObjIdDistance entry{id, dist};
    ListPushBack(outList, &entry, sizeof entry);
  };
  WalkMain(ObjGetMainRoot(), visit, 0);
  return 0;
}

int ObjColResRayHit(Obj* skelObj, Obj* colObj, const Vec3* dir, const Vec3* origin, Vec3* hit,
                    const Mat34* world) {
  ObjSkelRes* s = AsSkel(skelObj);
  if (!s || !colObj || colObj->lnk.sub != OBJSUB_COLRES || !dir || !origin) return 0;
  ColPayloadView v;
  // Only hit-box payloads with a known end are tested, and the skin matrices are needed to place
  // their triangles.
  if (ColPayloadRead(reinterpret_cast<ObjColRes*>(colObj)->res, &v, nullptr) != 0 ||
      v.kind != COL_PAYLOAD_HITBOXES || !v.end || !s->skin) {
    return 0;
  }
  const Mat34 w = world ? *world : Identity();
  ColGroupView g;
  for (uint32_t i = 0; ColPayloadGroup(&v, i, &g) == 1; ++i) {
    // A group bound to a joint this skeleton lacks is passed over, which keeps the skin index in
    // range.
    if (g.joint >= s->jointCount) continue;
    Mat34 m;
    Mat34Mul(&m, &w, &s->skin[g.joint]);
    const uint8_t* t = g.triangles;
    const uint8_t* next = nullptr;
    Vec3 k[3];
    while (ColTriangleAt(&v, t, k, &next) == 1) {
      // Stepped on before the tests below, since their continue would otherwise read the same
      // triangle for ever.
      t = next;
      for (Vec3& c : k) c = Point(m, c);
      Vec3 n = Cross(Sub(k[0], k[1]), Sub(k[1], k[2]));
      // A zero length means that the corners lie on one line and span no plane.
      if (VecNormalize(&n) == 0.0f) continue;
      const float d = Dot(n, *dir);
      // The ray runs almost parallel to the plane, and the division below would blow up.
      if (fabsf(d) < 0.00001f) continue;
      // Solves for the point where the line meets the plane, in multiples of dir, which therefore
      // need not have unit length. For the plane z = 5, an origin at z = 1 and a dir of (0, 0, 2),
      // tt is (5 - 1) / 2 = 2.
      const float tt = (Dot(n, k[0]) - Dot(n, *origin)) / d;
      const Vec3 h{origin->x + tt * dir->x, origin->y + tt * dir->y, origin->z + tt * dir->z};
      if (!InsideTriangle(h, k, n)) continue;
      if (hit) *hit = h;
      // The first triangle met in payload order ends the search; it need not be the nearest one.
      return 1;
    }
  }
  return 0;
}

int ObjPickByRay(float x, float y, uint32_t* id) {
  ObjRenderServices* svc = ObjGetRenderServices();
  int width = 0, height = 0;
  // Sizes of 0 are refused because the position is divided by them.
  if (!svc->screenToWorld || !svc->screenSize || svc->screenSize(&width, &height) != 0 ||
      width <= 0 || height <= 0) {
    return -1;
  }
  Vec3 a, b;
  // Pixels become fractions of the screen, so 320 of 640 is 0.5. The same spot at two depths gives
  // two world points, and the line through them is the line of sight.
  const Vec3 sa{x / width, y / height, 0.95f}, sb{x / width, y / height, 1.0f};
  if (svc->screenToWorld(0, &sa, &a) != 0 || svc->screenToWorld(0, &sb, &b) != 0) return -1;
  Vec3 d = Sub(b, a);
  VecSetLength(&d, 100.0f);
  // The start is a moved on by the full 100 units of d. The distances compared below are measured
  // from here.
  const Vec3 o = Add(a, d);
  // Only the nearest hit is kept while scanning, however many there are.
  Obj* best = nullptr;
  // Also the limit of the search: a hit at 9999 units or more is never taken.
  float bestDistance = 9999.0f;
  // part supplies the collision child, while answer is the object credited with the hit; for a
  // group these differ.
  auto consider = [&](Obj* skel, Obj* part, const Mat34& world, Obj* answer) {
    Obj* col = ObjFindChildColRes(part);
    ObjDispRes* pd = AsDisp(part);
    if (!skel || !col || !pd || !pd->res || pd->res->lnk.sub != RESSUB_DISP5) return;
    Vec3 h;
    if (ObjColResRayHit(skel, col, &d, &o, &h, &world) != 1) return;
    const float dist = VecDistance(&h, &o);
    if (dist < bestDistance) {
      bestDistance = dist;
      best = answer;
    }
  };
  auto visit = [&](Obj* obj) {
    ObjDispRes* disp = AsDisp(obj);
    if (!disp) return;
    Mat34 world;
    if (disp->kind == DISPRES_KIND_MESH) {
      if (!ObjFindChildSkelRes(obj)) return;
      ObjGetWorldTransform(OBJ_MOTION_WORLD, obj, &world, nullptr, nullptr, nullptr);
      consider(ObjFindChildSkelRes(obj), obj, world, obj);
    } else if (disp->kind == DISPRES_KIND_GROUP) {
      Obj* group = ObjFindChildGroup(obj);
      Obj* skel = ObjFindChildSkelRes(obj);
      if (!group || !skel) return;
      ObjGetWorldTransform(OBJ_MOTION_WORLD, obj, &world, nullptr, nullptr, nullptr);
      // All parts of a group are tested with the group's one skeleton and world matrix, and a hit
      // on any of them counts for the group object.
      for (Obj* c = ObjFirstChild(group); c; c = ObjNextSibling(c)) consider(skel, c, world, obj);
    }
  };
  WalkMain(ObjGetMainRoot(), visit, 0);
  if (!best) return -1;
  Obj* owner = ObjFindDispGroupOwner(best);
  // The owner's id is preferred, so a mesh inside a group reports the model it belongs to.
  if (id) *id = owner ? owner->oid : best->oid;
  return 0;
}

int ObjPickByScreen(float x, float y, uint32_t* id) {
  ObjRenderServices* svc = ObjGetRenderServices();
  int width = 0, height = 0;
  if (!svc->worldToScreen || !svc->screenSize || svc->screenSize(&width, &height) != 0) return -1;
  Obj* best = nullptr;
  float bestDistance = 9999.0f;
  auto visit = [&](Obj* obj) {
    // Objects outside a display group are ignored. An owner is measured once for each of its
    // parts, which changes nothing as its centre stays the same.
    Obj* owner = ObjFindDispGroupOwner(obj);
    if (!owner) return;
    Vec3 s;
    if (svc->worldToScreen(0, &AsDisp(owner)->draw.boundCentre, &s) != 0) return;
    // The service returns fractions of the screen; they become pixels to be comparable with x and
    // y.
    s.x *= static_cast<float>(width);
    s.y *= static_cast<float>(height);
    if (s.x < 0 || s.x > width || s.y < 0 || s.y > height) return;
    // Depth 0 is set for the cursor only. s.z stays as the service wrote it, so depth adds to the
    // distance too.
    const Vec3 at{x, y, 0.0f};
    const float dist = VecDistance(&s, &at);
    if (dist < bestDistance) {
      bestDistance = dist;
      best = owner;
    }
  };
  WalkMain(ObjGetMainRoot(), visit, 0);
  if (!best) return -1;
  if (id) *id = best->oid;
  return 0;
}

int ObjHitTestGunAim(Obj* obj, int gun, int camSlot) {
  ObjDispRes* d = AsDisp(obj);
  ObjRenderServices* svc = ObjGetRenderServices();
  if (!d || !(d->flags & DISPRES_HIT_MESH) || gun < 0 || gun > 1 || !svc->screenToWorld) return 0;
  // A player's axes lie side by side, x, y and then a third, and INPUT_PLAYER_STRIDE leads from
  // gun 0 to gun 1.
  const InputId base = INPUT_AIM_X + INPUT_PLAYER_STRIDE * gun;
  const InputAxis* ax = InputGetAxis(base);
  const InputAxis* ay = InputGetAxis(base + 1);
  const InputAxis* third = InputGetAxis(base + 2);
  if (!ax || !ay) return 0;
  const Vec3 screen{ax->value, ay->value, 0.0f};
  Vec3 world;
  if (svc->screenToWorld(camSlot, &screen, &world) != 0) return 0;
  if (ObjHitTestPoint(obj, nullptr, &world) != 1) return 0;
  // A hit gives 1 plus the third axis cut to a whole number, so 0 there returns 1 and 1 returns 2.
  // A missing third axis counts as 0.
  return 1 + (third ? static_cast<int>(third->value) : 0);
}

// ---- Display textures and named key animations ----------------------------------------------

int ObjDispResDefaultTex(Obj* obj) {
  ObjDispRes* d = AsDisp(obj);
  if (!d || !d->res || d->res->lnk.sub != RESSUB_DISP5) return -1;
  DispPayloadView v;
  if (DispPayloadRead(d->res, &v) != 0) return -1;
  // The first texture slot of the payload stands for the whole object.
  return static_cast<int>(v.textures[0]);
}

int ObjDispResTexByName(const char* pattern) {
  // A pattern without a match passes null on and comes back as -1.
  return ObjDispResDefaultTex(ObjFindTopDispByName(pattern));
}

Obj* ObjFindChildKanByName(Obj* obj, const char* name) {
  if (!obj || !name || !name[0]) return nullptr;
  for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) {
    if (c->lnk.sub != OBJSUB_KAN) continue;
    const ObjKeyAnim* k = reinterpret_cast<const ObjKeyAnim*>(c);
    // Animations in other modes are skipped even when their name fits. Of several that match, the
    // first child wins.
    if (k->mode == OBJKAN_MODE_PATH && strncmp(k->name, name, OBJ_NAME_SIZE) == 0) return c;
  }
  return nullptr;
}
