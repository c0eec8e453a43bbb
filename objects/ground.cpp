/*
 * Reads a ground resource's triangle records in place and answers two questions: how high the
 * surface is at a given x and z, and where a random point on it lies. Probes walk the shared list
 * of ground ids under a lock and need the box tree from ObjGroundBuildTree; random points need the
 * area table from ObjGroundBuildAreas. The tree keeps raw pointers into the payload, so it must be
 * rebuilt when the payload moves or changes. The probe uses payload coordinates as they stand,
 * while random points are brought into world space.
 */
#include "objects/ground.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "core/alloc.h"
#include "core/mempool.h"
#include "core/strcopy.h"
#include "objects/obj_lib.h"
#include "objects/objxform.h"
#include "objects/res.h"
#include "objects/respack_layout.h"

using namespace packfmt;

int GroundPayloadRead(const ResNode* res, GroundPayloadView* out) {
  if (!res || !res->data || !out) return -1;
  const uint8_t* p = static_cast<const uint8_t*>(res->data);
  memset(out, 0, sizeof(*out));
  out->min = {GetF32(p + kGroundMin), GetF32(p + kGroundMin + 4), GetF32(p + kGroundMin + 8)};
  out->max = {GetF32(p + kGroundMax), GetF32(p + kGroundMax + 4), GetF32(p + kGroundMax + 8)};
  out->triangleCount = GetU32(p + kGroundTriangles);
  const uint32_t offset = GetU32(p + kGroundData);
  // A dataSize of 0 means the size is unknown, and the range check is skipped. The sum is made in
  // 64 bits so that a huge triangle count cannot wrap round and pass. The offset counts from the
  // kGroundData field itself: offset 4 with 10 triangles ends 4 + 1080 bytes after it.
  if (res->dataSize) {
    const uint64_t end = static_cast<uint64_t>(kGroundData) + offset +
                         static_cast<uint64_t>(out->triangleCount) * GROUND_TRI_SIZE;
    if (end > res->dataSize) {
      out->triangleCount = 0;
      return -2;
    }
  }
  out->triangles = out->triangleCount ? p + kGroundData + offset : nullptr;
  return 0;
}

static void Corner(const uint8_t* tri, int k, Vec3* out) {
  out->x = GetF32(tri + 12 * k);
  out->y = GetF32(tri + 12 * k + 4);
  out->z = GetF32(tri + 12 * k + 8);
}
static void Normal(const uint8_t* tri, Vec3* out) {
  out->x = GetF32(tri + GROUND_TRI_NORMAL);
  out->y = GetF32(tri + GROUND_TRI_NORMAL + 4);
  out->z = GetF32(tri + GROUND_TRI_NORMAL + 8);
}

// Gives null for a null object or another subtype, which is how the public functions here reject
// wrong arguments. The cast relies on obj being the first member of ObjGround.
static ObjGround* AsGround(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_GROUNDCOL ? reinterpret_cast<ObjGround*>(obj) : nullptr;
}

// Frees what the two builders made. The resource is only referenced, so it is left alone.
static void ReleaseGround(Obj* obj) {
  ObjGround* g = AsGround(obj);
  if (!g) return;
  ZQOCLTreeFree(&g->tree);
  MemFree(g->areas);
  g->areas = nullptr;
  AliasTableFree(&g->alias);
}

void ObjGroundRegister() {
  ObjSubtypeOps* ops = ObjGetSubtypeOps(OBJSUB_GROUNDCOL);
  ops->release = ReleaseGround;
  ops->nameOffset = static_cast<int32_t>(offsetof(ObjGround, name));
}

int ObjGroundCreate(Obj** out, ResNode* res, uint32_t createFlags) {
  if (!out) return -1;
  *out = nullptr;
  Obj* obj = nullptr;
  ObjCreate(&obj, OBJSUB_GROUNDCOL, sizeof(ObjGround), createFlags);
  // A failed creation also returns 0, so callers have to look at *out and not only at the result.
  if (!obj) return 0;
  ObjGround* g = AsGround(obj);
  g->res = res;
  g->kindMask = 0xFFFFFFFFu;  // seen by every probe until told otherwise
  if (res) StrCopyN(g->name, res->name, sizeof g->name);
  ZQOCLTreeInit(&g->tree, MemAllocColTree, MemFree);
  *out = obj;
  return 0;
}

int ObjGroundColHasData(Obj* obj) {
  ObjGround* g = AsGround(obj);
  return g && g->res && g->res->data ? 1 : 0;
}

// Replaces the old tree only once the box array has been allocated, so a failure leaves the
// previous tree in place. A payload without triangles returns early and also leaves it.
int ObjGroundBuildTree(Obj* ground) {
  ObjGround* g = AsGround(ground);
  GroundPayloadView v;
  if (!g || GroundPayloadRead(g->res, &v) != 0) return -1;
  if (!v.triangleCount) return 0;
  ZQOCLBox* boxes = static_cast<ZQOCLBox*>(MemAllocObj(sizeof(ZQOCLBox) * v.triangleCount));
  if (!boxes) return -1;
  for (uint32_t i = 0; i < v.triangleCount; i++) {
    const uint8_t* tri = v.triangles + static_cast<size_t>(i) * GROUND_TRI_SIZE;
    float pts[9];
    for (int k = 0; k < 9; k++) pts[k] = GetF32(tri + 4 * k);
    // The box's user value is the address of its triangle record; ProbeOne casts it back to read
    // the corners and the normal.
    ZQOCLBoxFromPoints(&boxes[i], pts, 3, 3, reinterpret_cast<uintptr_t>(tri));
  }
  ZQOCLTreeFree(&g->tree);
  ZQOCLTreeInit(&g->tree, MemAllocColTree, MemFree);
  ZQOCLTreeBuild(&g->tree, boxes, static_cast<int>(v.triangleCount));
  MemFree(boxes);
  return 0;
}

// Drops the old table first, so after a failure or with no triangles the alias table is empty and
// no random point can be drawn. Areas are the weights: with areas 1 and 3 the second triangle is
// drawn three times as often as the first.
int ObjGroundBuildAreas(Obj* ground) {
  ObjGround* g = AsGround(ground);
  GroundPayloadView v;
  if (!g || GroundPayloadRead(g->res, &v) != 0) return -1;
  MemFree(g->areas);
  g->areas = nullptr;
  AliasTableFree(&g->alias);
  g->totalArea = 0;
  if (!v.triangleCount) return 0;
  g->areas = static_cast<float*>(MemAllocObj(sizeof(float) * v.triangleCount));
  if (!g->areas) return -2;
  for (uint32_t i = 0; i < v.triangleCount; i++) {
    const uint8_t* tri = v.triangles + static_cast<size_t>(i) * GROUND_TRI_SIZE;
    Vec3 a, b, c;
    Corner(tri, 0, &a);
    Corner(tri, 1, &b);
    Corner(tri, 2, &c);
    g->areas[i] = TriangleArea(&a, &b, &c);
    g->totalArea += g->areas[i];
  }
  AliasTableBuild(&g->alias, g->areas, v.triangleCount, MemAllocObj, MemFree);
  return 0;
}

int PointInTriangle2DLocal(const Vec3* p, const Vec3* a, const Vec3* b, const Vec3* c) {
  return PointInTriangle2D(p, a, b, c);
}

int FloatCompare(float a, float b) { return a > b ? 1 : a < b ? -1 : 0; }

// Strict inside test of the point's (x, z) in the triangle's (x, z) projection.
static bool InsideXZ(const Vec3* p, const Vec3* a, const Vec3* b, const Vec3* c) {
  const float v0x = c->x - a->x, v0z = c->z - a->z;
  const float v1x = b->x - a->x, v1z = b->z - a->z;
  const float v2x = p->x - a->x, v2z = p->z - a->z;
  const float d00 = v0x * v0x + v0z * v0z, d01 = v0x * v1x + v0z * v1z;
  const float d02 = v0x * v2x + v0z * v2z, d11 = v1x * v1x + v1z * v1z;
  const float d12 = v1x * v2x + v1z * v2z;
  const float den = d00 * d11 - d01 * d01;
  // Zero when the triangle is seen edge-on from above or has no area; such a triangle is never
  // hit.
  if (den == 0) return false;
  // u and v are the weights of c and b. With a (0, 0), b (1, 0), c (0, 1) and p (0.25, 0.25), both
  // come out as 0.25 and their sum 0.5 is below 1, so p is inside.
  const float u = (d11 * d02 - d01 * d12) / den;
  const float v = (d00 * d12 - d01 * d02) / den;
  return u > 0 && v > 0 && u + v < 1;
}

// The best hit so far, carried from one ground object to the next so that heights compare across
// all of them.
struct ProbeBest {
  bool hit;
  float height;
  Vec3 point, normal;
  ObjGround* ground;
};

// The bound is the largest finite float. Infinity exceeds it and NaN fails every comparison, so
// both are refused.
static bool Finite(const Vec3* p) {
  return fabsf(p->x) <= 3.4028235e38f && fabsf(p->y) <= 3.4028235e38f &&
         fabsf(p->z) <= 3.4028235e38f;
}

// Returns true only when a triangle of this object became the new best. The point's y takes no
// part: the highest surface at its x and z wins, even one above the point.
static bool ProbeOne(ObjGround* g, const Vec3* p, ProbeBest* best) {
  GroundPayloadView v;
  if (GroundPayloadRead(g->res, &v) != 0) return false;
  if (p->x < v.min.x || p->x > v.max.x || p->z < v.min.z || p->z > v.max.z) return false;
  List found;
  ListInit(&found);
  ListSetAllocator(&found, MemAllocObj, MemFree);
  ZQOCLTreeQueryPoint(&g->tree, &found, p, ZQOCL_AXIS_X | ZQOCL_AXIS_Z);
  bool any = false;
  for (ListNode* n = found.head; n; n = n->next) {
    const uint8_t* tri = reinterpret_cast<const uint8_t*>(static_cast<ZQOCLBox*>(n->data)->user);
    Vec3 a, b, c, nrm;
    Corner(tri, 0, &a);
    Corner(tri, 1, &b);
    Corner(tri, 2, &c);
    if (!InsideXZ(p, &a, &b, &c)) continue;
    Normal(tri, &nrm);
    float h = a.y;
    // Solves the triangle's plane for y at the point. With a.y 2, normal (0.6, 0.8, 0) and the
    // point 4 further along x, h is 2 - 0.6 * 4 / 0.8 = -1. A normal with y 0 would divide by
    // zero, so the corner's height stands.
    if (nrm.y != 0) h += (-nrm.x * (p->x - a.x) - nrm.z * (p->z - a.z)) / nrm.y;
    if (best->hit && h < best->height) continue;
    best->hit = true;
    best->height = h;
    best->point = {p->x, h, p->z};
    best->normal = nrm;
    best->ground = g;
    any = true;
  }
  ListClear(&found);
  return any;
}

int ObjGroundProbe(const Vec3* point, Vec3* outHit, Vec3* outNormal, Obj** outObject,
                   uint32_t mask) {
  ProbeBest best = {};
  // Held until return because the walk below also changes the list. The mutex is not recursive, so
  // the caller must not hold it already.
  std::lock_guard<std::mutex> hold(gObjGroundLock);
  if (point && Finite(point)) {
    for (ListNode* node = gObj.groundCols.head; node;) {
      ListNode* next = node->next;
      Obj* obj = ObjGetById(*static_cast<uint32_t*>(node->data));
      ObjGround* g = AsGround(obj);
      // Ids whose object is gone or has lost its data are pruned during the walk; next was read
      // beforehand because the node is freed.
      if (!g || !g->res || !g->res->data) {
        ListUnlink(&gObj.groundCols, node);
        ListNodeFree(node);
        node = next;
        continue;
      }
      node = next;
      // A mask of 0 turns the kind filter off; otherwise one shared bit with kindMask is enough.
      if ((g->flags & GROUND_FLAG_NO_PROBE) || (mask && !(mask & g->kindMask))) {
        continue;
      }
      // Bit 0 of the mask stops at the first ground object that gives a hit, so the result is then
      // the highest within that object only.
      if (ProbeOne(g, point, &best) && (mask & 0x1)) break;
    }
  }
  if (outHit) *outHit = best.hit ? best.point : Vec3{0, 0, 0};
  if (outNormal) *outNormal = best.hit ? best.normal : Vec3{0, 0, 0};
  // The owner is looked for only when asked: the walk up the tree reads its links, which only
  // the main thread may, and a worker job's probe never asks.
  if (outObject) *outObject = best.hit ? ObjFindPartOwner(&best.ground->obj) : nullptr;
  return best.hit ? 1 : 0;
}

int ObjGroundRandomPoint(Obj* ground, Vec3* outPoint, Vec3* outNormal) {
  ObjGround* g = AsGround(ground);
  if (!g || !outPoint) return -1;
  GroundPayloadView v;
  if (GroundPayloadRead(g->res, &v) != 0 || !v.triangles) return -2;
  if (!g->alias.count) return -3;
  const uint32_t i = AliasTableSample(&g->alias);
  // Guards against a table built for a payload that had more triangles than the present one.
  if (i >= v.triangleCount) return -3;
  const uint8_t* tri = v.triangles + static_cast<size_t>(i) * GROUND_TRI_SIZE;
  Mat34 w;
  ObjGetWorldTransform(0, ground, &w, nullptr, nullptr, nullptr);
  float u = RandUnit(), t = RandUnit();
  // Folds the far half of the unit square back onto the triangle, which keeps the spread even: 0.8
  // and 0.7 become 0.2 and 0.3, leaving 0.5 for the third corner.
  if (u + t >= 1) {
    u = 1 - u;
    t = 1 - t;
  }
  Vec3 a, b, c, n;
  Corner(tri, 0, &a);
  Corner(tri, 1, &b);
  Corner(tri, 2, &c);
  Normal(tri, &n);
  const float s = 1 - u - t;
  const Vec3 local = {u * a.x + t * b.x + s * c.x, u * a.y + t * b.y + s * c.y,
                      u * a.z + t * b.z + s * c.z};
  const float* m = w.rot.m;
  outPoint->x = m[0] * local.x + m[3] * local.y + m[6] * local.z + w.pos.x;
  outPoint->y = m[1] * local.x + m[4] * local.y + m[7] * local.z + w.pos.y;
  outPoint->z = m[2] * local.x + m[5] * local.y + m[8] * local.z + w.pos.z;
  // The normal is turned but not moved, since it is a direction.
  if (outNormal) {
    outNormal->x = m[0] * n.x + m[3] * n.y + m[6] * n.z;
    outNormal->y = m[1] * n.x + m[4] * n.y + m[7] * n.z;
    outNormal->z = m[2] * n.x + m[5] * n.y + m[8] * n.z;
  }
  return 0;
}
