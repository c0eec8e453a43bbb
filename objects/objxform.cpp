#include "objects/objxform.h"

#include "core/frameclock.h"
#include "objects/objquery.h"
#include "objects/objvel.h"

static void Identity(Mat34* m) { Mat34Compose(m, nullptr, nullptr, nullptr); }

static ObjMotionHead* Motion(Obj* obj) { return &reinterpret_cast<ObjMotion*>(obj)->motion; }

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
  if (head->key != key) return 0;
  Mat34Mul(m, m, &head->matrix);
  return 1;
}

int ObjMotionVel(Obj* child, int key, Mat34* m) {
  if (reinterpret_cast<ObjVel*>(child)->flags & OBJVEL_NO_WORLD) return 0;
  return ObjMotionKeyed(child, key, m);
}

int ObjMotionAlways(Obj* child, int, Mat34* m) {
  Mat34Mul(m, m, &Motion(child)->matrix);
  return 1;
}

int ObjMotionVelocityOfVel(Obj* child, Mat34* r, Vec3* linear, Vec3* angular) {
  ObjVel* vel = reinterpret_cast<ObjVel*>(child);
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
  if (step != 0) {
    const Mat34& cur = t->motion.matrix;
    const Mat34& prev = t->previous;
    const float inv = 1.0f / static_cast<float>(step);
    Vec3 lin{(cur.pos.x - prev.pos.x) * inv, (cur.pos.y - prev.pos.y) * inv,
             (cur.pos.z - prev.pos.z) * inv};
    Vec3 eCur, ePrev;
    Mat3ToEuler(&cur.rot, &eCur);
    Mat3ToEuler(&prev.rot, &ePrev);
    Vec3 ang{(eCur.x - ePrev.x) * inv, (eCur.y - ePrev.y) * inv, (eCur.z - ePrev.z) * inv};
    Vec3 out;
    Rotate(&r->rot, &lin, &out);
    Add(linear, out);
    Rotate(&r->rot, &ang, &out);
    Add(angular, out);
  }
  Mat34Mul(r, r, &t->motion.matrix);
  return 1;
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
    count = ObjGetWorldTransform(key, parent, &m, nullptr, nullptr, nullptr);
  } else {
    Identity(&m);
  }
  const ObjSubtypeOps* own = ObjGetSubtypeOps(obj->lnk.sub);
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
  if (obj->lnk.flags & OBJ_FLAG_HAS_CHILDREN) {
    IListNode* head = ObjChildList(obj);
    for (IListNode* node = head->next; node != head; node = node->next) {
      if (node->type != OBJ_NODE_OBJECT) continue;
      const ObjSubtypeOps* ops = ObjGetSubtypeOps(node->sub);
      if (ops && ops->motionVelocity) {
        count += ops->motionVelocity(ObjFromNode(node), &r, &linear, &angular);
      }
    }
  }
  if (outLinear) *outLinear = linear;
  if (outAngular) *outAngular = angular;
  return count;
}

int ObjTransformSet(Obj* transform, const Mat34* mat) {
  if (!transform || !mat) return -1;
  ObjTransform* t = reinterpret_cast<ObjTransform*>(transform);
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
