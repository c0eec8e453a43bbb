/*
 * Tests the sweeps of collision actors, from previous to current position, against the triangles
 * of collision payloads and keeps the nearest crossings as pending hits. ObjColActUpdateSweep has
 * to set direction and length before the tests run. ObjDispResCollide sends a model's collision
 * children to skelcol (hit boxes on joints) or ObjColMeshTest (meshes under one matrix), while
 * ObjColResStep brings a placed mesh to ObjColMeshTest through ObjColResUpdate. Both tests walk
 * the actors in gObj.colas, discard groups by bounding sphere, and pass what SweepTriangle finds
 * to ObjColActRecordHit.
 */
#include "objects/objhit.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "core/gamelog.h"
#include "objects/dispres.h"
#include "objects/obj_lib.h"
#include "objects/objmodel.h"
#include "objects/objquery.h"
#include "objects/objxform.h"
#include "objects/physics3d.h"
#include "objects/res.h"

namespace {

Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Add(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Scale(const Vec3& a, float k) { return Vec3{a.x * k, a.y * k, a.z * k}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The matrix is stored by columns: elements 0 to 2 are where the x axis goes, 3 to 5 the y axis
// and 6 to 8 the z axis.
Vec3 Rotate(const Mat3& m, const Vec3& v) {
  return Vec3{m.m[0] * v.x + m.m[3] * v.y + m.m[6] * v.z,
              m.m[1] * v.x + m.m[4] * v.y + m.m[7] * v.z,
              m.m[2] * v.x + m.m[5] * v.y + m.m[8] * v.z};
}
Vec3 Point(const Mat34& m, const Vec3& v) { return Add(Rotate(m.rot, v), m.pos); }

ObjColAct* AsActor(IListNode* node) {
  if (node->type != OBJ_NODE_OBJECT || node->sub != OBJSUB_COLACT) return nullptr;
  if (node->flags & OBJ_FLAG_DEAD) return nullptr;
  return reinterpret_cast<ObjColAct*>(ObjFromNode(node));
}

ObjColRes* AsColRes(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_COLRES ? reinterpret_cast<ObjColRes*>(obj) : nullptr;
}

// A walk that met the payload's end (or a payload of unknown size) says so once per object.
void NoteCut(ObjColRes* c, const char* who) {
  if (c->flags & COLRES_CUT_NOTED) return;
  c->flags |= COLRES_CUT_NOTED;
  GameLog("%s(): collision resource '%s' runs past its payload; the rest is passed over\n", who,
          c->res ? c->res->name : "?");
}

// The sweep's crossing with a triangle (corners in world space): 1 with the hit point and the
// unit normal, else 0. start/dir/length describe the sweep; radius > 0 allows the near-miss
// fallback unless fallbackOff.
struct Sweep {
  Vec3 start, dir;
  float length, radius;
  // exact keeps the crossing with the plane as the hit point of a near miss; without it the
  // triangle's centre is reported. fallback is off for COLRES_DESTRUCT resources, which then
  // accept only crossings inside the triangle.
  bool exact, fallback;
};

int SweepTriangle(const Sweep& s, const Vec3 k[3], Vec3* point, Vec3* normal, float* distance) {
  // The normal follows the winding of the corners. Corners on one line give a zero vector, which
  // is refused before the division by its length.
  Vec3 n = Cross(Sub(k[1], k[0]), Sub(k[2], k[1]));
  const float len = sqrtf(Dot(n, n));
  if (len == 0.0f) return 0;
  n = Scale(n, 1.0f / len);
  const float d = Dot(n, s.dir);
  // A sweep parallel to the plane would divide by nearly zero below. A zero direction, as a
  // resting actor has, also ends here.
  if (fabsf(d) < 0.00001f) return 0;
  // The distance along the sweep, valid because the normal and the direction have unit length. For
  // the plane z = 0, a start at z = 5 and direction (0, 0, -1), d is -1 and t is (0 - 5) / -1 = 5.
  // The sign of d is not tested, so both faces can be hit.
  const float t = (Dot(n, k[0]) - Dot(n, s.start)) / d;
  if (t < 0.0f || t > s.length) return 0;
  const Vec3 p = Add(s.start, Scale(s.dir, t));
  bool inside = true;
  for (int e = 0; e < 3 && inside; ++e) {
    const Vec3& a = k[e];
    const Vec3& b = k[(e + 1) % 3];
    // The point must lie on the inner side of each edge as seen along the normal. Zero means on
    // the edge and counts as inside, so a sweep through a shared edge does not slip between two
    // triangles.
    if (Dot(Cross(Sub(b, a), Sub(p, a)), n) < 0.0f) inside = false;
  }
  Vec3 at = p;
  if (!inside) {
    if (!s.fallback || s.radius <= 0.0f) return 0;
    // Written as a negated less-than so that a distance that is not a number is refused too.
    if (!(ObjPointEdgeDistance(&k[0], &k[1], &k[2], &p) < s.radius)) return 0;
    if (!s.exact) {
      at = Scale(Add(Add(k[0], k[1]), k[2]), 1.0f / 3.0f);
    }
  }
  *point = at;
  *normal = n;
  *distance = t;
  return 1;
}

// Whether a new hit at that distance can still be recorded.
bool HasRoom(const ObjColAct* a, float distance) {
  // Any empty slot is room enough. With all slots taken, the farthest hit decides, and an equal
  // distance is turned away, just as ObjColActRecordHit does.
  const ObjHit* last = nullptr;
  for (const ObjHit& h : a->pending) {
    if (!h.object) return true;
    if (!last || h.distance > last->distance) last = &h;
  }
  return distance < last->distance;
}

// Point and normal into the space of inverse(m) x inverse(mat).
void IntoSpace(const Mat34* mat, const Mat34& m, const Vec3& p, const Vec3& n, Vec3* outP,
               Vec3* outN) {
  Mat34 inv, invMat;
  Mat34Invert(&inv, &m);
  Vec3 q = p, r = n;
  // Corners were placed by m first and mat second, so the way back undoes mat first and m second.
  // The normal takes only the rotation part and is not brought back to unit length.
  if (mat) {
    Mat34Invert(&invMat, mat);
    q = Point(invMat, q);
    r = Rotate(invMat.rot, r);
  }
  *outP = Point(inv, q);
  *outN = Rotate(inv.rot, r);
}

}  // namespace

float ObjPointEdgeDistance(const Vec3* a, const Vec3* b, const Vec3* c, const Vec3* p) {
  auto edge = [p](const Vec3& x, const Vec3& y) {
    const Vec3 e = Sub(y, x), w = Sub(*p, x);
    const float ee = Dot(e, e);
    const float t = ee > 0.0f ? Dot(w, e) / ee : 0.0f;
    // An edge of no length, or a point that lies before its start, is measured to the first
    // corner; past the end it is measured to the second.
    if (ee == 0.0f || t <= 0.0f) return sqrtf(Dot(w, w));
    if (t >= 1.0f) {
      const Vec3 v = Sub(*p, y);
      return sqrtf(Dot(v, v));
    }
    // The length of the cross product over the edge length is the perpendicular distance. For an
    // edge from (0, 0, 0) to (4, 0, 0) and the point (2, 3, 0) that is 12 / 4 = 3.
    const Vec3 k = Cross(w, e);
    return sqrtf(Dot(k, k)) / sqrtf(ee);
  };
  return std::min(edge(*a, *b), std::min(edge(*b, *c), edge(*a, *c)));
}

int ObjColActRecordHit(ObjColAct* a, const ObjHit* hit, uint32_t state) {
  if (!a || !hit) return 0;
  auto sort = [a]() {
    std::stable_sort(a->pending, a->pending + OBJCOLACT_HITS, [](const ObjHit& x, const ObjHit& y) {
      // Empty slots sort behind used ones, and two empty slots count as equal, which keeps the
      // ordering valid for the sort. Being stable, it leaves hits of equal distance in the order
      // they had.
      if (!x.object || !y.object) return x.object && !y.object;
      return x.distance < y.distance;
    });
  };
  // Sorted before the search so that, when no slot is free, the last one is known to hold the
  // farthest hit and is the one to replace.
  sort();
  ObjHit* slot = nullptr;
  for (ObjHit& h : a->pending) {
    if (!h.object) {
      slot = &h;
      break;
    }
  }
  if (!slot) {
    slot = &a->pending[OBJCOLACT_HITS - 1];
    if (!(hit->distance < slot->distance)) return 0;
  }
  // Old state bits are cleared first, so they describe the hit recorded last, which need not be
  // the nearest one.
  a->flags = (a->flags & ~static_cast<uint32_t>(OBJCOLACT_STATE_MASK)) | state;
  *slot = *hit;
  sort();
  return 1;
}

void ObjColActUpdateSweep(Obj* actor) {
  if (!actor || actor->lnk.sub != OBJSUB_COLACT) return;
  ObjColAct* a = reinterpret_cast<ObjColAct*>(actor);
  // While firstFrame is set both positions are left as they stand, and the sweep is built from
  // those values.
  if (!a->firstFrame) {
    a->prevPosition = a->position;
    ObjGetWorldTransform(OBJ_MOTION_WORLD, actor, nullptr, &a->position, nullptr, nullptr);
  }
  a->direction = Sub(a->position, a->prevPosition);
  // VecNormalize returns the length from before scaling: a move from (0, 0, 0) to (3, 4, 0) leaves
  // direction (0.6, 0.8, 0) and length 5.
  a->length = VecNormalize(&a->direction);
  if (a->length == 0.0f) a->direction = Vec3{0, 0, 0};
}

int skelcol(Obj* obj, Obj* skeleton, Obj* colObj, const Mat34* mat) {
  ObjColRes* c = AsColRes(colObj);
  ColPayloadView v;
  // A missing resource is treated like the -1 of ColPayloadRead, so one test below covers both.
  const int read = c && c->res ? ColPayloadRead(c->res, &v, nullptr) : -1;
  if (!skeleton || skeleton->lnk.sub != OBJSUB_SKELRES || !c || read == -1) {
    GameLogLockup(-1);
    return -1;
  }
  if (read == -3 || (read == 0 && v.kind != COL_PAYLOAD_HITBOXES)) {
    GameLogLockup(-2);
    return -2;
  }
  // Groups are only walked when the payload's end is known, as the readers need it to stop in
  // time.
  if (read != 0 || !v.end) {
    NoteCut(c, "skelcol");
    return 0;
  }
  const ObjSkelRes* skel = reinterpret_cast<const ObjSkelRes*>(skeleton);
  if (!skel->skin || !skel->joints || !gObj.colas) return 0;
  Obj* owner = ObjFindPartOwner(obj);
  if (!owner) return 0;
  IListNode* colas = gObj.colas;
  for (IListNode* node = colas->next; node != colas; node = node->next) {
    ObjColAct* a = AsActor(node);
    if (!a || a->length < 0.0f || (a->flags & OBJCOLACT_POINT)) continue;
    // targetKinds 0 means no restriction; otherwise the bit for boxes must be set.
    if (a->targetKinds != 0 && !(a->targetKinds & OBJCOLACT_KIND_BOXES)) continue;
    const Sweep s{a->prevPosition,
                  a->direction,
                  a->length,
                  a->radius,
                  (a->flags & OBJCOLACT_EXACT) != 0,
                  !(c->flags & COLRES_DESTRUCT)};
    ColGroupView g;
    int more;
    bool full = false;
    for (uint32_t i = 0; !full && (more = ColPayloadGroup(&v, i, &g)) == 1; ++i) {
      // A non-zero byte switches that group off. Groups beyond groupCount have no byte and are
      // tested.
      if (c->groupBytes && i < c->groupCount && c->groupBytes[i]) continue;
      // The joint number comes from the payload and indexes skin and joints below, so it is
      // checked first. The break gives up the remaining groups for this actor only.
      if (g.joint >= skel->jointCount) {
        GameLog("WARNING: %s\n", "skelcol() - invalid hitbox joint number detected!");
        break;
      }
      Mat34 w = skel->skin[g.joint];
      // Joint first, then the model's matrix. The result is written over one of the factors, so
      // Mat34Mul has to allow that.
      if (mat) Mat34Mul(&w, mat, &w);
      const Vec3 centre = Point(w, g.centre);
      const Vec3 off = Sub(centre, s.start);
      const float reach = s.length + g.radius;
      // Compares squares to save the root. With a sweep length of 2 and a group radius of 1 the
      // reach is 3, so a centre 4 away is dropped, as 16 is more than 9.
      if (Dot(off, off) > reach * reach) continue;
      const uint8_t* t = g.triangles;
      const uint8_t* next = nullptr;
      Vec3 k[3];
      int r;
      while ((r = ColTriangleAt(&v, t, k, &next)) == 1) {
        t = next;
        for (Vec3& corner : k) corner = Point(w, corner);
        ObjHit hit{};
        if (!SweepTriangle(s, k, &hit.point, &hit.normal, &hit.distance)) continue;
        if (!HasRoom(a, hit.distance)) {
          full = true;
          break;
        }
        hit.kind = OBJHIT_BOX;
        hit.id = g.id;
        hit.object = owner;
        hit.hitBox = const_cast<uint8_t*>(g.record);
        hit.joint = g.joint;
        IntoSpace(mat, skel->joints[g.joint], hit.point, hit.normal, &hit.jointPoint,
                  &hit.jointNormal);
        // Undoes exactly the transform the corners went through, so bindPoint lies in the
        // payload's own space, while jointPoint above lies in the space of the joint matrix.
        IntoSpace(mat, skel->skin[g.joint], hit.point, hit.normal, &hit.bindPoint, &hit.bindNormal);
        ObjColActRecordHit(a, &hit, OBJCOLACT_HIT | OBJHIT_BOX);
      }
      if (r < 0) NoteCut(c, "skelcol");
    }
    // When the hit list was full the walk stopped early by choice, which says nothing about the
    // payload, so no cut is noted.
    if (!full && more < 0) NoteCut(c, "skelcol");
  }
  return 0;
}

int ObjColMeshTest(Obj* ownerObj, Obj* colObj, const Mat34* mat, const Vec3* scale, Obj* only) {
  ObjColRes* c = AsColRes(colObj);
  ColPayloadView v;
  const int read = c && c->res ? ColPayloadRead(c->res, &v, nullptr) : -1;
  if (!c || read == -1) {
    GameLogLockup(-1);
    return 0;
  }
  if (read == -3 || (read == 0 && v.kind != COL_PAYLOAD_MESH)) {
    GameLogLockup(-2);
    return 0;
  }
  if (read != 0 || !v.end) {
    NoteCut(c, "ObjColMeshTest");
    return 0;
  }
  Obj* owner = ObjFindPartOwner(ownerObj);
  if (!owner || !gObj.colas) return 0;
  Mat34 m;
  if (mat) {
    m = *mat;
  } else {
    Mat34Compose(&m, nullptr, nullptr, nullptr);
  }
  // The largest factor is used so that the sphere still covers the group under uneven scaling: (1,
  // 3, 2) gives 3. It only widens the radius, since the matrix already carries the scale for the
  // points.
  const float k = scale ? std::max(scale->x, std::max(scale->y, scale->z)) : 1.0f;
  IListNode* colas = gObj.colas;
  for (IListNode* node = colas->next; node != colas; node = node->next) {
    ObjColAct* a = AsActor(node);
    if (!a || (only && &a->obj != only)) continue;
    // Also refuses a length that is not a number.
    if (!(a->length > 0.0f) || (a->flags & OBJCOLACT_POINT)) continue;
    if (a->targetKinds != 0 && !(a->targetKinds & OBJCOLACT_KIND_MESHES)) continue;
    // The whole sweep is shifted by meshOffset, so the recorded points lie on the shifted path.
    const Sweep s{Add(a->prevPosition, a->meshOffset),
                  a->direction,
                  a->length,
                  a->radius,
                  (a->flags & OBJCOLACT_EXACT) != 0,
                  !(c->flags & COLRES_DESTRUCT)};
    ColGroupView g;
    int more;
    bool full = false;
    for (uint32_t i = 0; !full && (more = ColPayloadGroup(&v, i, &g)) == 1; ++i) {
      const Vec3 off = Sub(Point(m, g.centre), s.start);
      // With length 2, actor radius 0.5, k 2 and group radius 1, a centre more than 4.5 from the
      // start is out of reach.
      if (sqrtf(Dot(off, off)) - s.length - s.radius - k * g.radius > 0.0f) continue;
      const uint8_t* t = g.triangles;
      const uint8_t* next = nullptr;
      Vec3 corners[3];
      int r;
      while ((r = ColTriangleAt(&v, t, corners, &next)) == 1) {
        // Read before t moves on to the next triangle.
        const uint8_t count = t[0];
        t = next;
        for (Vec3& corner : corners) corner = Point(m, corner);
        ObjHit hit{};
        if (!SweepTriangle(s, corners, &hit.point, &hit.normal, &hit.distance)) continue;
        if (count != 0) GameLogLockup(1132);
        if (!HasRoom(a, hit.distance)) {
          full = true;
          break;
        }
        hit.kind = OBJHIT_MESH;
        hit.id = g.id;
        hit.object = owner;
        hit.hitBox = const_cast<uint8_t*>(g.record);
        ObjColActRecordHit(a, &hit, OBJCOLACT_HIT | OBJHIT_MESH);
      }
      if (r < 0) NoteCut(c, "ObjColMeshTest");
    }
    if (!full && more < 0) NoteCut(c, "ObjColMeshTest");
  }
  return 0;
}

int ObjColResUpdate(Obj* colObj) {
  ObjColRes* c = AsColRes(colObj);
  ColPayloadView v;
  // Checking the kind here first means a resource that is no mesh ends with -1 and does not reach
  // the lockup report of ObjColMeshTest.
  if (!c || ColPayloadRead(c->res, &v, nullptr) != 0 || v.kind != COL_PAYLOAD_MESH) return -1;
  Vec3 scale;
  Mat3GetScale(&v.placement.rot, &scale);
  return ObjColMeshTest(colObj, colObj, &v.placement, &scale, nullptr);
}

void ObjColResStep(Obj* obj, Obj*, int) {
  ObjColRes* c = AsColRes(obj);
  ColPayloadView v;
  if (!c || ColPayloadRead(c->res, &v, nullptr) != 0 || v.kind != COL_PAYLOAD_MESH) return;
  const bool hidden = (c->flags & COLRES_HIDDEN_BY_GROUP) != 0;
  // The contacts are set again at each step from the flag, so a change of COLRES_HIDDEN_BY_GROUP
  // takes effect at the next step without further calls.
  if (Obj* phys = ObjFindChildBySub(obj, OBJSUB_PHYS3D)) {
    if (hidden) {
      Physics3D_DisableContacts(phys);
    } else {
      Physics3D_EnableContacts(phys);
    }
  }
  if (!hidden) ObjColResUpdate(obj);
}

int ObjDispResCollide(Obj* obj, Obj* skeleton, const Mat34* mat) {
  if (!obj || obj->lnk.sub != OBJSUB_DISPRES) return -1;
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
  const uint32_t kinds = d->flags & (DISPRES_HIT_SKELETON | DISPRES_HIT_COLRES | DISPRES_HIT_MESH);
  // An empty actor list points back to itself; with nobody to hit, the matrix and payload work is
  // skipped.
  if (!kinds || !gObj.colas || gObj.colas->next == gObj.colas) return 0;
  Mat34 m;
  if (mat) {
    m = *mat;
  } else if (d->draw.worldContributors) {
    m = d->draw.world;
  } else {
    Mat34Compose(&m, nullptr, nullptr, nullptr);
  }
  if (kinds & (DISPRES_HIT_SKELETON | DISPRES_HIT_COLRES)) {
    if ((kinds & DISPRES_HIT_SKELETON) && !skeleton) skeleton = ObjFindChildSkelRes(obj);
    IListNode* list = ObjChildList(obj);
    // The walk ends at the first node that is no object, which is the list head at the latest.
    for (IListNode* n = list->next; ObjIsObject(n); n = n->next) {
      if (n->sub != OBJSUB_COLRES) continue;
      Obj* col = ObjFromNode(n);
      // Each test takes the collision objects of its own payload kind, so that a model with
      // both hit boxes and a mesh (destruction) does not log a lockup every frame.
      ColPayloadView v;
      const int read = ColPayloadRead(reinterpret_cast<ObjColRes*>(col)->res, &v, nullptr);
      const int kind = read == 0 ? v.kind : 0;
      if ((kinds & DISPRES_HIT_COLRES) && kind != COL_PAYLOAD_HITBOXES) {
        ObjColMeshTest(obj, col, &m, nullptr, nullptr);
      }
      if ((kinds & DISPRES_HIT_SKELETON) && kind != COL_PAYLOAD_MESH) {
        skelcol(obj, skeleton, col, &m);
      }
    }
  }
  if (kinds & DISPRES_HIT_MESH) ObjDispResPointHits(obj, &m);
  return 0;
}
