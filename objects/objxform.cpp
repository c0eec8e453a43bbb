/*
 * Builds an object's transform and its velocity from the children in its list. Both walks look up
 * a handler per child in the subtype table and pass it a running matrix that the handler
 * multiplies on the right, so list order shapes the result. ObjGetWorldTransform first recurses
 * into the parent of a relative object, while ObjGetMotionVelocity starts from identity and leaves
 * parents out. An attachment's handler calls back into the velocity walk, so a per-thread stack of
 * objects in progress stops rings. The last part uses these world transforms to turn given vectors
 * out of a camera's or an owner's frame.
 */
#include "objects/objxform.h"

#include <cmath>

#include "core/frameclock.h"
#include "objects/objattach.h"
#include "objects/objkan.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/phys2d.h"
#include "objects/physics3d.h"

static void Identity(Mat34* m) { Mat34Compose(m, nullptr, nullptr, nullptr); }

// The cast depends on layout: child must be of a subtype whose record begins like ObjMotion.
static ObjMotionHead* Motion(Obj* obj) { return &reinterpret_cast<ObjMotion*>(obj)->motion; }

// The matrix is stored by columns: v = (1, 0, 0) gives (m[0], m[1], m[2]). The result is built
// whole before it is stored, so out may point to v.
static void Rotate(const Mat3* r, const Vec3* v, Vec3* out) {
  const float* m = r->m;
  *out = Vec3{m[0] * v->x + m[3] * v->y + m[6] * v->z, m[1] * v->x + m[4] * v->y + m[7] * v->z,
              m[2] * v->x + m[5] * v->y + m[8] * v->z};
}

static void Add(Vec3* sum, const Vec3& v) {
  sum->x += v.x;
  sum->y += v.y;
  sum->z += v.z;
}

int ObjMotionKeyed(Obj* child, int key, Mat34* m) {
  ObjMotionHead* head = Motion(child);
  // A child of another key returns 0 with m untouched, so it neither moves the object nor counts.
  if (head->key != key) return 0;
  Mat34Mul(m, m, &head->matrix);
  return 1;
}

int ObjMotionVel(Obj* child, int key, Mat34* m) {
  // The flag shuts the channel out whatever the key is, not just for key 0.
  if (reinterpret_cast<ObjVel*>(child)->flags & OBJVEL_NO_WORLD) return 0;
  return ObjMotionKeyed(child, key, m);
}

int ObjMotionAlways(Obj* child, int, Mat34* m) {
  Mat34Mul(m, m, &Motion(child)->matrix);
  return 1;
}

int ObjMotionAddVelocity(Obj* child, Mat34* r, const Vec3& childLinear, const Vec3& childAngular,
                         Vec3* linear, Vec3* angular) {
  Vec3 out;
  // Both velocities are turned before r takes the child's own matrix, so a child is turned by its
  // predecessors and not by itself. The whole 3x3 part is used, so a scale in r scales the
  // velocities too.
  Rotate(&r->rot, &childLinear, &out);
  Add(linear, out);
  Rotate(&r->rot, &childAngular, &out);
  Add(angular, out);
  Mat34Mul(r, r, &Motion(child)->matrix);
  return 1;
}

int ObjMotionVelocityOfVel(Obj* child, Mat34* r, Vec3* linear, Vec3* angular) {
  ObjVel* vel = reinterpret_cast<ObjVel*>(child);
  // Leaving here also keeps the channel's matrix out of r, so the children after it are not turned
  // by it.
  if (vel->flags & OBJVEL_NO_WORLD) return 0;
  Add(linear, vel->velocity);
  Add(angular, vel->angularVelocity);
  Mat34Mul(r, r, &vel->motion.matrix);
  return 1;
}

int ObjMotionVelocityOfTransform(Obj* child, Mat34* r, Vec3* linear, Vec3* angular) {
  ObjTransform* t = reinterpret_cast<ObjTransform*>(child);
  // Per ms of the previous frame's game step; while the game clock stands there is no motion.
  const int step = FrameClock.prevGameMs;
  Vec3 lin{0, 0, 0}, ang{0, 0, 0};
  // A zero step would divide by zero below. The child is still counted and its matrix still enters
  // r.
  if (step != 0) {
    const Mat34& cur = t->motion.matrix;
    const Mat34& prev = t->previous;
    // Moving from x = 10 to x = 13 over a step of 20 ms gives 3 / 20 = 0.15 per ms.
    const float inv = 1.0f / static_cast<float>(step);
    lin = Vec3{(cur.pos.x - prev.pos.x) * inv, (cur.pos.y - prev.pos.y) * inv,
               (cur.pos.z - prev.pos.z) * inv};
    Vec3 eCur, ePrev;
    Mat3ToEuler(&cur.rot, &eCur);
    Mat3ToEuler(&prev.rot, &ePrev);
    ang = Vec3{(eCur.x - ePrev.x) * inv, (eCur.y - ePrev.y) * inv, (eCur.z - ePrev.z) * inv};
  }
  return ObjMotionAddVelocity(child, r, lin, ang, linear, angular);
}

int ObjMotionVelocityOfKan(Obj* child, Mat34* r, Vec3* linear, Vec3* angular) {
  // Outside path mode r stays as it is, so later children are not turned by this animation.
  if (reinterpret_cast<ObjKeyAnim*>(child)->mode != OBJKAN_MODE_PATH) return 0;
  Vec3 lin, ang;
  ObjKanGetVelocity(child, &lin, &ang);
  return ObjMotionAddVelocity(child, r, lin, ang, linear, angular);
}

int ObjMotionVelocityOfPhys2D(Obj* child, Mat34* r, Vec3* linear, Vec3* angular) {
  // A body not made yet moves nothing (its angular query would answer -1).
  Vec3 lin{0, 0, 0}, ang{0, 0, 0};
  float v[2];
  if (Physics2D_GetVelocity(child, v) == 0) {
    // The body lives in the xy plane: no z velocity, and its spin is about z.
    lin = Vec3{v[0], v[1], 0};
    ang.z = Physics2D_GetAngularVelocity(child);
  }
  return ObjMotionAddVelocity(child, r, lin, ang, linear, angular);
}

int ObjMotionVelocityOfPhys3D(Obj* child, Mat34* r, Vec3* linear, Vec3* angular) {
  Vec3 lin{0, 0, 0}, ang{0, 0, 0};
  // A failed query is set back to zero, so nothing it left in the vector reaches the sum. The
  // child is counted and its matrix applied all the same.
  if (Physics3D_GetVelocity(child, &lin) != 0) lin = Vec3{0, 0, 0};
  if (Physics3D_GetAngularVelocity(child, &ang) != 0) ang = Vec3{0, 0, 0};
  return ObjMotionAddVelocity(child, r, lin, ang, linear, angular);
}

namespace {
// The objects whose velocities are being summed, outermost first. An attachment's target that is
// already among them (a follower attached to itself, attachments that follow one another round a
// ring) is not summed again: it would never end. Chains deeper than this follow no more targets.
constexpr int kMaxSummed = 16;
// A stack: ObjGetMotionVelocity pushes its object before the walk and pops it after. Being per
// thread, it needs no lock.
thread_local Obj* tSummed[kMaxSummed];
thread_local int tSummedCount;

bool BeingSummed(const Obj* obj) {
  for (int i = 0; i < tSummedCount; i++) {
    if (tSummed[i] == obj) return true;
  }
  return false;
}
}  // namespace

int ObjMotionVelocityOfAttachment(Obj* child, Mat34* r, Vec3* linear, Vec3* angular) {
  // Runs first, so that the target id and the matrix read below are those of the update.
  ObjAttachmentUpdate(child);
  int count = 0;
  Vec3 lin, ang;
  Obj* target = ObjGetById(ObjAttachmentTargetId(child));
  // If A follows B and B follows A, summing A lists A, then B; B's attachment finds A listed and
  // stops there.
  if (target && tSummedCount < kMaxSummed && !BeingSummed(target)) {
    const int n = ObjGetMotionVelocity(target, &lin, &ang);
    if (n > 0) count += n;
    Add(linear, lin);
    Add(angular, ang);
  }
  const int n = ObjGetMotionVelocity(child, &lin, &ang);
  // The count is that of the contributors found, not 1 for the attachment: a target with 2 and 1
  // child of its own give 3. With none it is 0, yet the matrix is still applied.
  if (n > 0) count += n;
  Add(linear, lin);
  Add(angular, ang);
  Mat34Mul(r, r, &Motion(child)->matrix);
  return count;
}

static bool Counts(const IListNode* node) {
  return node->type == OBJ_NODE_OBJECT && !(node->flags & (OBJ_FLAG_INACTIVE | OBJ_FLAG_DEAD));
}

int ObjGetWorldTransform(int key, Obj* obj, Mat34* outMat, Vec3* outPos, Vec3* outEuler,
                         Vec3* outScale) {
  if (!obj) return -1;
  Mat34 m;
  int count = 0;
  Obj* parent = (obj->state & OBJ_STATE_RELATIVE) ? ObjGetParent(obj) : nullptr;
  if (parent) {
    // The parent's contributors are included: 2 there and 1 here return 3.
    count = ObjGetWorldTransform(key, parent, &m, nullptr, nullptr, nullptr);
  } else {
    Identity(&m);
  }
  const ObjSubtypeOps* own = ObjGetSubtypeOps(obj->lnk.sub);
  // The object's own hook acts between the parent's transform and the children's, and is not
  // counted.
  if (own && own->own) own->own(obj, key, &m);
  if (obj->lnk.flags & OBJ_FLAG_HAS_CHILDREN) {
    IListNode* head = ObjChildList(obj);
    for (IListNode* node = head->next; node != head; node = node->next) {
      if (!Counts(node)) continue;
      const ObjSubtypeOps* ops = ObjGetSubtypeOps(node->sub);
      if (ops && ops->motion && ops->motion(ObjFromNode(node), key, &m)) ++count;
    }
  }
  if (outMat) *outMat = m;
  if (outPos) *outPos = m.pos;
  if (outEuler) Mat3ToEuler(&m.rot, outEuler);
  if (outScale) Mat3GetScale(&m.rot, outScale);
  return count;
}

Obj* ObjFindPartOwner(Obj* obj) {
  while (obj && (obj->state & OBJ_STATE_PART)) obj = ObjGetParent(obj);
  return obj;
}

int ObjGetMotionVelocity(Obj* obj, Vec3* outLinear, Vec3* outAngular) {
  if (!obj) return -1;
  Mat34 r;
  Identity(&r);
  Vec3 linear{0, 0, 0}, angular{0, 0, 0};
  int count = 0;
  // Remembers whether this call pushed, so that the pop matches. With the stack full the object is
  // still summed, just not listed.
  const bool listed = tSummedCount < kMaxSummed;
  if (listed) tSummed[tSummedCount++] = obj;
  if (obj->lnk.flags & OBJ_FLAG_HAS_CHILDREN) {
    IListNode* head = ObjChildList(obj);
    for (IListNode* node = head->next; node != head; node = node->next) {
      if (!Counts(node)) continue;
      const ObjSubtypeOps* ops = ObjGetSubtypeOps(node->sub);
      if (ops && ops->motionVelocity) {
        count += ops->motionVelocity(ObjFromNode(node), &r, &linear, &angular);
      }
    }
  }
  if (listed) tSummedCount--;
  if (outLinear) *outLinear = linear;
  if (outAngular) *outAngular = angular;
  return count;
}

int ObjTransformSet(Obj* transform, const Mat34* mat) {
  if (!transform || !mat) return -1;
  ObjTransform* t = reinterpret_cast<ObjTransform*>(transform);
  // Must be saved before the new matrix is stored. Two calls in one frame leave the first call's
  // matrix as the previous one, so the velocity then covers the second move alone.
  t->previous = t->motion.matrix;
  t->motion.matrix = *mat;
  return 0;
}

bool ObjHasLocalMatrix(const Obj* obj) {
  if (!obj) return false;
  switch (obj->lnk.sub) {
    case OBJSUB_VEL:
    case OBJSUB_ATTACHMENT:
    case OBJSUB_TRANSFORM:
    case OBJSUB_UVANIM:
    case OBJSUB_KAN:
    case OBJSUB_WIND: return true;
    default: return false;
  }
}

// ---- Vectors given in a frame ----------------------------------------------------------------

static bool Finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

int SM_OV_CamFrame(Obj* owner, Mat34* out) {
  if (!owner) return -1;
  Obj* cam = ObjFindOwnerCam(owner);
  if (!cam) return -1;
  // Turns the contributor count into a status: 0 or more becomes 0.
  return ObjGetWorldTransform(0, cam, out, nullptr, nullptr, nullptr) < 0 ? -1 : 0;
}

// The line-of-sight frame from the camera above the owner: columns right, up and the sight, no
// translation. -1 when there is no camera or the frame is singular.
static int SightFrame(Obj* owner, Mat34* out) {
  Mat34 cam;
  if (SM_OV_CamFrame(owner, &cam) != 0) return -1;
  Vec3 at;
  if (ObjGetWorldTransform(0, owner, nullptr, &at, nullptr, nullptr) < 0) return -1;
  Vec3 f{at.x - cam.pos.x, at.y - cam.pos.y, at.z - cam.pos.z};
  Vec3 u{cam.rot.m[3], cam.rot.m[4], cam.rot.m[5]};
  const float eps = 1e-6f;
  // The value VecNormalize returns serves as the length, so a sight or an up vector shorter than
  // 1e-6 ends here instead of giving a meaningless direction.
  if (!Finite(f) || !Finite(u) || VecNormalize(&f) < eps || VecNormalize(&u) < eps) return -1;
  // Right is sight x up: f = (0, 0, -1) and u = (0, 1, 0) give (1, 0, 0). It shrinks to zero when
  // the two are parallel, which the next test catches.
  Vec3 r{f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
  if (VecNormalize(&r) < eps) return -1;
  // Up is derived again from right and sight, because the camera's own up need not be
  // perpendicular to the line to the owner.
  Vec3 up{r.y * f.z - r.z * f.y, r.z * f.x - r.x * f.z, r.x * f.y - r.y * f.x};
  VecNormalize(&up);
  out->pos = Vec3{0, 0, 0};
  const float cols[9] = {r.x, r.y, r.z, up.x, up.y, up.z, f.x, f.y, f.z};
  for (int i = 0; i < 9; i++) out->rot.m[i] = cols[i];
  return 0;
}

void SM_OV_Apply(Vec3* dest, const Vec3* v, uint32_t useX, uint32_t useY, uint32_t useZ,
                 uint32_t add, uint32_t mul) {
  if (!dest || !v) return;
  const uint32_t use[3] = {useX, useY, useZ};
  const float value[3] = {v->x, v->y, v->z};
  float* out[3] = {&dest->x, &dest->y, &dest->z};
  for (int i = 0; i < 3; i++) {
    if (!use[i] || !std::isfinite(value[i])) continue;
    // With dest 2 and value 3, add gives 5, mul gives 6 and neither gives 3. When both are set,
    // add wins.
    if (add)
      *out[i] += value[i];
    else if (mul)
      *out[i] *= value[i];
    else
      *out[i] = value[i];
  }
}

void SM_OV_Transform(SM_OV_Params* p, Obj* owner, int form, Vec3* dest) {
  if (!p || !dest) return;
  Mat34 frame;
  bool have = false;
  // The flags choose the frame, not its success: if the sight frame fails, the camera's world
  // frame is not tried instead.
  if (p->camRelative)
    have = SightFrame(owner, &frame) == 0;
  else if (p->camSpace)
    have = SM_OV_CamFrame(owner, &frame) == 0;
  else if (p->objSpace && owner)
    have = ObjGetWorldTransform(0, owner, &frame, nullptr, nullptr, nullptr) >= 0;
  const Vec3 given{p->x, p->y, p->z};
  Vec3 v = given;
  if (have) {
    if (form == SM_OV_ROTATION) {
      Mat3 r, composed;
      Mat3FromEulerXYZ(&r, v.x, v.y, v.z);
      // The frame's rotation goes on the left, so the given angles act inside the frame before it
      // turns them.
      Mat3Mul(&composed, &frame.rot, &r);
      Mat3ToEuler(&composed, &v);
    } else {
      Rotate(&frame.rot, &given, &v);
      if (form == SM_OV_POINT) Add(&v, frame.pos);
    }
    if (!Finite(v)) v = given;
  }
  // The record now holds the turned vector, so a second call with the same record would turn it
  // again.
  p->x = v.x;
  p->y = v.y;
  p->z = v.z;
  SM_OV_Apply(dest, &v, p->useX, p->useY, p->useZ, p->add, p->mul);
}
