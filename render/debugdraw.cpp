// Debug shapes, collision and skeleton drawing, and the frame-time overlay.
#include "render/debugdraw.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "core/perfcounter.h"
#include "core/gamelog.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/ground.h"
#include "objects/objcolact.h"
#include "objects/objmodel.h"
#include "objects/objquery.h"
#include "objects/res.h"
#include "objects/respack_layout.h"
#include "render/glapi.h"
#include "render/imm.h"
#include "render/rendertarget.h"
#include "render/rstate.h"
#include "render/video.h"

// Draws wireframe and solid shapes, collision data, skeletons and a timer value for debugging. The
// basic shapes build vertices in the immediate batch and return how many were drawn; the object
// drawers check the object's subtype, read its resource through a checking reader, set program and
// matrices, and then draw through the batch or those shapes. One settings record, handed out by
// pointer, decides what the collision drawers and the overlay show. The shapes share one vertex
// counter that each sets back to zero, so a drawer that calls another shape must save its own
// count first.
static RenderDebugSettings gSettings;
RenderDebugSettings* RenderGetDebugSettings() { return &gSettings; }

namespace {

const float kPi = 3.14159265358979f;
const int kShaderC = 3;  // row of "shaderC" in the built-in program table

// Vertices drawn so far by the shape being built.
int gDrawn;

void Begin(uint32_t mode) { ImmBegin(mode); }
void Flush() { gDrawn += ImmFlush(); }

// Keeps whole primitives together: a batch without room for `needed` more vertices is drawn
// and begun again in the same mode, its colour still current.
void Room(int needed) {
  // Called before each whole primitive with its vertex count, so that a restart falls between
  // primitives. This suits separate triangles, quads and lines; a line loop cut this way would
  // close each part on itself.
  if (ImmGet()->count + needed <= IMM_MAX_VERTICES) return;
  gDrawn += ImmRestart();
}

void Color(const float* c) {
  // A null colour leaves the current one in force.
  if (c) ImmColor4(c[0], c[1], c[2], c[3]);
}

void Vertex(const Vec3& v) { ImmVertex(v.x, v.y, v.z); }

// Point at latitude t (0 at the north pole (0, r, 0)) and longitude p.
Vec3 SpherePoint(float r, float t, float p) {
  return {r * sinf(t) * cosf(p), r * cosf(t), r * sinf(t) * sinf(p)};
}

Vec3 Rim(float radius, float z, int i, int n) {
  // Corner n falls on corner 0 again, so callers may ask for i + 1 at the last segment to close
  // the ring.
  const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(n);
  return {radius * cosf(a), radius * sinf(a), z};
}

// Each segment gives one side triangle to the apex at the origin and one base triangle to the
// point (0, 0, baseZ), so 8 segments make 48 vertices. A baseZ beyond rimZ gives a pointed base,
// an equal one a flat base.
int ConeTriangles(float rimRadius, float rimZ, float baseZ, int n) {
  if (n < 3) return 0;
  gDrawn = 0;
  const Vec3 apex = {0, 0, 0}, base = {0, 0, baseZ};
  Begin(GL_TRIANGLES);
  for (int i = 0; i < n; i++) {
    Room(6);
    const Vec3 a = Rim(rimRadius, rimZ, i, n), b = Rim(rimRadius, rimZ, i + 1, n);
    Vertex(a), Vertex(apex), Vertex(b);
    Vertex(a), Vertex(b), Vertex(base);
  }
  Flush();
  return gDrawn;
}

int ConeLoops(float rimRadius, float rimZ, float baseZ, int n) {
  if (n < 3) return 0;
  gDrawn = 0;
  const Vec3 apex = {0, 0, 0}, base = {0, 0, baseZ};
  for (int i = 0; i < n; i++) {
    // The wire form outlines the same two triangles a segment, each as its own loop; edges shared
    // by neighbours are therefore drawn twice.
    const Vec3 a = Rim(rimRadius, rimZ, i, n), b = Rim(rimRadius, rimZ, i + 1, n);
    Begin(GL_LINE_LOOP);
    Vertex(a), Vertex(apex), Vertex(b);
    Flush();
    Begin(GL_LINE_LOOP);
    Vertex(a), Vertex(b), Vertex(base);
    Flush();
  }
  return gDrawn;
}

void Loop(float cx, float cy, float radius, int n, float z, const float* color) {
  Begin(GL_LINE_LOOP);
  Color(color);
  for (int i = 0; i < n; i++) {
    const Vec3 p = Rim(radius, z, i, n);
    ImmVertex(cx + p.x, cy + p.y, z);
  }
  Flush();
}

}  // namespace

int DebugDrawCone(float range, float angle, int segments) {
  if (segments < 3) return 0;
  // Dividing by the cosine widens the rim polygon until the middles of its edges, not its corners,
  // lie on the true circle, so the drawn cone encloses the real one. With range 10, a full angle
  // of 60 degrees (given in radians) and 6 segments, the radius 5 becomes about 5.77. Fewer than 3
  // segments are refused first, since the cosine is about zero for 2.
  const float rim = range * sinf(angle * 0.5f) / cosf(kPi / static_cast<float>(segments));
  // The rim lies at the range along the slanted side, and the base centre at the full range on the
  // axis: for range 10 and 60 degrees at z = -8.66 and z = -10.
  return ConeTriangles(rim, -range * cosf(angle * 0.5f), -range, segments);
}

int DebugDrawConeWire(float range, float angle, int segments) {
  if (segments < 3) return 0;
  const float rim = range * sinf(angle * 0.5f) / cosf(kPi / static_cast<float>(segments));
  return ConeLoops(rim, -range * cosf(angle * 0.5f), -range, segments);
}

int DebugDrawFlatCone(float radius, float depth, int segments) {
  // Here the radius is used as given, without widening, so the rim corners lie on the circle. Too
  // few segments are refused inside ConeTriangles.
  return ConeTriangles(radius, -depth, -depth, segments);
}

int DebugDrawFlatConeWire(float radius, float depth, int segments) {
  return ConeLoops(radius, -depth, -depth, segments);
}

int DebugDrawSphere(float radius, int segments, int rings) {
  if (segments < 3 || rings < 2) return 0;
  gDrawn = 0;
  Begin(IMM_QUADS);
  for (int i = 0; i < rings; i++) {
    // The first and last rings touch a pole, where two corners of each quad meet and it shrinks to
    // a triangle. The count is still 4 vertices a quad: 8 segments by 8 rings give 256.
    const float t0 = kPi * i / rings, t1 = kPi * (i + 1) / rings;
    for (int j = 0; j < segments; j++) {
      const float p0 = 2.0f * kPi * j / segments, p1 = 2.0f * kPi * (j + 1) / segments;
      Room(4);
      Vertex(SpherePoint(radius, t0, p0)), Vertex(SpherePoint(radius, t0, p1));
      Vertex(SpherePoint(radius, t1, p1)), Vertex(SpherePoint(radius, t1, p0));
    }
  }
  Flush();
  return gDrawn;
}

int DebugDrawCircle(float radius, int segments, float z, const float* color) {
  if (segments < 3) return 0;
  gDrawn = 0;
  Loop(0, 0, radius, segments, z, color);
  return gDrawn;
}

int DebugDrawCapsule2D(const float a[2], const float b[2], float radius, int segments, float z,
                       const float* color) {
  if (!a || !b || segments < 3) return 0;
  gDrawn = 0;
  Loop(a[0], a[1], radius, segments, z, color);
  Loop(b[0], b[1], radius, segments, z, color);
  // The vector from a to b turned by 90 degrees and scaled to the radius gives the offset of the
  // two side lines. For a = (0, 0), b = (10, 0) and radius 2 it is (0, 2), so the sides run at y =
  // 2 and y = -2. When both points coincide it stays zero, which avoids the division, and the
  // sides shrink to points.
  float px = -(b[1] - a[1]), py = b[0] - a[0];
  const float len = sqrtf(px * px + py * py);
  if (len > 0) {
    px *= radius / len;
    py *= radius / len;
  }
  Begin(GL_LINES);
  Color(color);
  ImmVertex(a[0] + px, a[1] + py, z), ImmVertex(b[0] + px, b[1] + py, z);
  ImmVertex(a[0] - px, a[1] - py, z), ImmVertex(b[0] - px, b[1] - py, z);
  Flush();
  return gDrawn;
}

int DebugDrawSphereWire(float radius, int segments, int rings) {
  if (segments < 3 || rings < 2) return 0;
  gDrawn = 0;
  // The parallels start at 1 and stop before rings, as the poles are single points.
  for (int i = 1; i < rings; i++) {
    const float t = kPi * i / rings;
    Begin(GL_LINE_LOOP);
    for (int j = 0; j < segments; j++) Vertex(SpherePoint(radius, t, 2.0f * kPi * j / segments));
    Flush();
  }
  for (int j = 0; j < segments; j++) {
    const float p = 2.0f * kPi * j / segments;
    Begin(GL_LINE_STRIP);
    // Each meridian includes both poles, hence rings + 1 points. With 8 segments and 8 rings the
    // result is 7 x 8 + 8 x 9 = 128 vertices.
    for (int i = 0; i <= rings; i++) Vertex(SpherePoint(radius, kPi * i / rings, p));
    Flush();
  }
  return gDrawn;
}

int DebugDrawBox(const Vec3* min, const Vec3* max) {
  if (!min || !max) return 0;
  gDrawn = 0;
  const float x[2] = {min->x, max->x}, y[2] = {min->y, max->y}, z[2] = {min->z, max->z};
  Begin(GL_LINES);
  // The two bits a and b pick the fixed coordinates of one edge along each axis, so four rounds
  // give 12 edges and 24 vertices. Which axes they stand for differs from line to line.
  for (int a = 0; a < 2; a++) {
    for (int b = 0; b < 2; b++) {
      ImmVertex(x[0], y[a], z[b]), ImmVertex(x[1], y[a], z[b]);  // along x
      ImmVertex(x[a], y[0], z[b]), ImmVertex(x[a], y[1], z[b]);  // along y
      ImmVertex(x[a], y[b], z[0]), ImmVertex(x[a], y[b], z[1]);  // along z
    }
  }
  Flush();
  return gDrawn;
}

// ---- Objects -----------------------------------------------------------------------------------

int DebugDrawColAct(Obj* obj) {
  if (!obj || obj->lnk.sub != OBJSUB_COLACT) return -1;
  const ObjColAct* act = reinterpret_cast<const ObjColAct*>(obj);
  // A length of zero or less is drawn as 16 units, so that the ray still shows. The direction is
  // not normalized here, so its own length also scales the drawn ray.
  const float length = act->length > 0 ? act->length : 16.0f;
  const Vec3 from = act->position;
  const Vec3 to = {from.x + act->direction.x * length, from.y + act->direction.y * length,
                   from.z + act->direction.z * length};
  gDrawn = 0;
  RStateSetLineWidth(4);
  Begin(GL_LINES);
  ImmColor4(0, 1, 0, 1);
  Vertex(from), Vertex(to);
  Flush();
  // The entry is tested before use because function pointers may be absent from the GL table. The
  // size must be set before the Flush that draws the points, and is put back after it.
  if (gGL->PointSize) gGL->PointSize(8);
  Begin(GL_POINTS);
  ImmColor4(0, 1, 0, 1);
  Vertex(from), Vertex(to);
  Flush();
  if (gGL->PointSize) gGL->PointSize(1);
  if (act->radius > 1) {
    // Two unit vectors across the ray span the cylinder's rings.
    Vec3 d = act->direction;
    // A direction without length cannot be normalized, so the rings fall back to the -z axis.
    if (VecNormalize(&d) <= 0) d = {0, 0, -1};
    // The helper axis must not run nearly parallel to the ray, or the cross product would vanish.
    // The y axis serves unless the ray is within about 26 degrees of it; then x is taken.
    const Vec3 helper = fabsf(d.y) < 0.9f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    Vec3 u = {d.y * helper.z - d.z * helper.y, d.z * helper.x - d.x * helper.z,
              d.x * helper.y - d.y * helper.x};
    VecNormalize(&u);
    // d and u are perpendicular unit vectors, so v already has length 1 and needs no normalizing.
    const Vec3 v = {d.y * u.z - d.z * u.y, d.z * u.x - d.x * u.z, d.x * u.y - d.y * u.x};
    const int n = 12;
    Vec3 ring[2][n];
    for (int i = 0; i < n; i++) {
      const float a = 2.0f * kPi * i / n, c = cosf(a) * act->radius, s = sinf(a) * act->radius;
      for (int e = 0; e < 2; e++) {
        const Vec3& o = e ? to : from;
        ring[e][i] = {o.x + u.x * c + v.x * s, o.y + u.y * c + v.y * s, o.z + u.z * c + v.z * s};
      }
    }
    RStateSetLineWidth(3);
    for (int e = 0; e < 2; e++) {
      Begin(GL_LINE_LOOP);
      for (int i = 0; i < n; i++) Vertex(ring[e][i]);
      Flush();
    }
    Begin(GL_LINES);
    for (int i = 0; i < n; i++) Vertex(ring[0][i]), Vertex(ring[1][i]);
    Flush();
  }
  RStateSetLineWidth(1);
  return gDrawn;
}

// Draws in the coordinates stored in the payload under whatever matrices and program are current;
// it sets neither. Returns the vertex count, or -1 when the object is of another subtype or its
// payload cannot be read.
int DebugDrawGroundMesh(Obj* ground) {
  if (!ground || ground->lnk.sub != OBJSUB_GROUNDCOL) return -1;
  GroundPayloadView v;
  if (GroundPayloadRead(reinterpret_cast<ObjGround*>(ground)->res, &v) != 0) return -1;
  gDrawn = 0;
  RStateSetCullMode(0);
  RStatePolygonMode(GL_LINE);
  gGL->Enable(GL_POLYGON_OFFSET_LINE);
  // The negative offset pulls the lines towards the viewer, so that they do not flicker against
  // the ground surface lying at the same depth.
  if (gGL->PolygonOffset) gGL->PolygonOffset(-5, -3);
  Begin(GL_TRIANGLES);
  ImmColor4(1, 0, 0.5f, 1);
  for (uint32_t t = 0; t < v.triangleCount; t++) {
    Room(3);
    // A triangle record begins with its three corners, 12 bytes each. The index is widened before
    // the multiplication, so the byte offset is not limited to 32 bits where size_t is wider.
    const uint8_t* tri = v.triangles + static_cast<size_t>(t) * GROUND_TRI_SIZE;
    for (int k = 0; k < 3; k++) {
      const uint8_t* c = tri + 12 * k;
      ImmVertex(packfmt::GetF32(c), packfmt::GetF32(c + 4), packfmt::GetF32(c + 8));
    }
  }
  Flush();
  if (gGL->PolygonOffset) gGL->PolygonOffset(0, 0);
  gGL->Disable(GL_POLYGON_OFFSET_LINE);
  RStatePolygonMode(GL_FILL);
  // Leaves cull mode 3 and filled polygons behind, whatever was set before the call.
  RStateSetCullMode(3);
  return gDrawn;
}

int DebugDrawColActs() {
  IListNode* colas = ObjGetColas();
  if (!colas) return 0;
  int drawn = 0;
  // The list is circular and its head is not an object, so the walk ends on returning to the head.
  // The result counts objects drawn, not vertices.
  for (IListNode* node = colas->next; node != colas; node = node->next) {
    Obj* obj = ObjFromNode(node);
    if (obj->lnk.sub != OBJSUB_COLACT || (obj->lnk.flags & OBJ_FLAG_DEAD)) continue;
    if (DebugDrawColAct(obj) >= 0) drawn++;
  }
  return drawn;
}

// ---- Collision and skeletons --------------------------------------------------------------------

namespace {

enum { kLockupJointRange = 1141 };

// The last resource reported as malformed (address and name): drawing runs every frame, the
// log line once.
const ResNode* gReported;
// The name is kept as a copy because an address alone is not enough: another resource may later
// occupy the same memory, and its own fault should still be logged.
char gReportedName[RES_NAME_SIZE];

void ReportMalformed(const char* step, const ResNode* res, const char* why) {
  const char* name = res ? res->name : "";
  if (res == gReported && strncmp(name, gReportedName, sizeof gReportedName) == 0) return;
  gReported = res;
  snprintf(gReportedName, sizeof gReportedName, "%s", name);
  GameLog("%s(): resource '%s' is malformed: %s\n", step, name, why);
}

Mat34 Identity() {
  Mat34 m;
  Mat34Compose(&m, nullptr, nullptr, nullptr);
  return m;
}

// p -> m.rot p + m.pos (the 3x3 by columns).
Vec3 Apply(const Mat34& m, const Vec3& p) {
  const float* r = m.rot.m;
  return {r[0] * p.x + r[3] * p.y + r[6] * p.z + m.pos.x,
          r[1] * p.x + r[4] * p.y + r[7] * p.z + m.pos.y,
          r[2] * p.x + r[5] * p.y + r[8] * p.z + m.pos.z};
}

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// from + 0.3 along the unit direction of d.
Vec3 Tip(const Vec3& from, Vec3 d) {
  // d is a copy, so normalizing it does not change the caller's vector.
  VecNormalize(&d);
  return {from.x + 0.3f * d.x, from.y + 0.3f * d.y, from.z + 0.3f * d.z};
}

// Has to run before the Flush or shape call whose vertices it should place, as setting the
// transform alone does not upload it.
void Model(const Mat34& m) {
  RStateSetModelTransform(&m);
  RStateUploadMatrices();
}

// The polygon mode the object flags ask for; GL_FILL is put back by Unfill.
void Fill() { RStatePolygonMode((gSettings.objectFlags & DEBUG_OBJ_FILLED) ? GL_FILL : GL_LINE); }
void Unfill() { RStatePolygonMode(GL_FILL); }

// The subtype is checked before the cast, and null passes through as null, so callers need a
// single test for a missing or a wrong object.
ObjColRes* AsColRes(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_COLRES ? reinterpret_cast<ObjColRes*>(obj) : nullptr;
}
ObjSkelRes* AsSkeleton(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_SKELRES ? reinterpret_cast<ObjSkelRes*>(obj) : nullptr;
}

// The parent index of every joint (-1: none or unreadable): 0, or -1 when the skeleton
// resource cannot be read (every parent then -1).
int SkeletonParents(const ObjSkelRes* s, int32_t* parents) {
  // parents must have room for jointCount entries. They are filled first, so that a failed read
  // below still leaves usable values.
  for (uint32_t i = 0; i < s->jointCount; i++) parents[i] = -1;
  const ResNode* res = s->res;
  if (!res || !res->data) return -1;
  const uint8_t* p = static_cast<const uint8_t*>(res->data);
  // A recorded size of 0 means that the size is not known, and then the bounds tests below do not
  // limit the reading.
  const uint64_t size = res->dataSize ? res->dataSize : UINT64_MAX;
  if (size < packfmt::kSkelJoints + 4) return -1;
  // The stored joint offset counts from its own position in the payload, not from the start.
  const uint64_t at = packfmt::kSkelJoints + uint64_t{packfmt::GetU32(p + packfmt::kSkelJoints)};
  const uint32_t count = packfmt::GetU16(p + packfmt::kSkelCount);
  // The order matters: at > size is ruled out before size - at is formed, which would otherwise
  // wrap round to a huge number. The products are 64-bit, so a large joint count cannot overflow
  // them.
  if (count < s->jointCount || at > size ||
      uint64_t{s->jointCount} * packfmt::kSkelJointSize > size - at) {
    return -1;
  }
  for (uint32_t i = 0; i < s->jointCount; i++) {
    const uint8_t* j = p + at + uint64_t{i} * packfmt::kSkelJointSize;
    const int32_t parent = static_cast<int32_t>(packfmt::GetU32(j + packfmt::kSkelJointParent));
    // A negative parent marks a root. One that is out of range or names the joint itself is
    // treated the same way, so the line drawer never indexes past the joints.
    if (parent >= 0 && static_cast<uint32_t>(parent) < s->jointCount && parent != int32_t(i)) {
      parents[i] = parent;
    }
  }
  return 0;
}

}  // namespace

int DebugDrawColShapes(const ResNode* col, const Mat34* base) {
  if (!col) return -1;
  if (!(gSettings.objectFlags & DEBUG_OBJ_SHAPES)) return 0;
  ColPayloadView v;
  const char* why = nullptr;
  if (ColPayloadRead(col, &v, &why) != 0) {
    ReportMalformed("DebugDrawColShapes", col, why);
    return -1;
  }
  const Mat34 m = base ? *base : Identity();
  Vec3 scale;
  Mat3GetScale(&m.rot, &scale);
  // The sphere is drawn without the matrix's scale, so its radius takes the largest of the three:
  // scales of 1, 3 and 1 turn a radius of 2 into 6, which still encloses the stretched group.
  const float k = fmaxf(scale.x, fmaxf(scale.y, scale.z));
  RStateUseBuiltinProgram(kShaderC, 0);
  int drawn = 0;
  ColGroupView g;
  int more;
  uint32_t i = 0;
  for (; (more = ColPayloadGroup(&v, i, &g)) == 1; i++) {
    // Only the group's centre goes through the full matrix; the sphere keeps neither its rotation
    // nor its scale, the latter being in k already.
    Mat34 at = Identity();
    at.pos = Apply(m, g.centre);
    Model(at);
    RStateSetColor(1, 1, 1, 1);
    drawn += DebugDrawSphereWire(g.radius * k, 8, 8);
    // Back to the full matrix, because the triangles are stored in the resource's own space.
    Model(m);
    RStateSetColor(1, 1, 0, 1);
    Fill();
    // The sphere above used the shared counter and its result is already in drawn, so counting
    // starts afresh for the triangles.
    gDrawn = 0;
    Begin(GL_TRIANGLES);
    const uint8_t* t = g.triangles;
    const uint8_t* next = nullptr;
    Vec3 c[3];
    int r;
    // A result of 1 delivers a triangle and the position of the next one; a negative one means
    // unreadable data. What was read up to then is still flushed and counted.
    while ((r = ColTriangleAt(&v, t, c, &next)) == 1) {
      Room(3);
      Vertex(c[0]), Vertex(c[1]), Vertex(c[2]);
      t = next;
    }
    Flush();
    Unfill();
    drawn += gDrawn;
    if (r < 0) {
      // Carries the failure out of the inner loop, so that the report after the loop covers both a
      // bad group and a bad triangle.
      more = -1;
      break;
    }
  }
  if (more < 0) ReportMalformed("DebugDrawColShapes", col, "group or triangle past the payload");
  return drawn;
}

int DebugDrawColRes(Obj* obj, const Mat34* base) {
  ObjColRes* c = AsColRes(obj);
  if (!c || !c->res) return -1;
  ColPayloadView v;
  const char* why = nullptr;
  if (ColPayloadRead(c->res, &v, &why) != 0) {
    ReportMalformed("DebugDrawColRes", c->res, why);
    return -1;
  }
  Mat34 m = v.placement;
  // The resource has its own placement, which is combined with the base when there is one and used
  // alone otherwise. The result depends on the shapes flag, which DebugDrawColShapes tests.
  if (base) Mat34Mul(&m, base, &v.placement);
  return DebugDrawColShapes(c->res, &m);
}

int DebugDrawColMesh(Obj* obj, Obj* skeleton, const Mat34* base) {
  ObjColRes* c = AsColRes(obj);
  ObjSkelRes* s = AsSkeleton(skeleton);
  if (!c || !s) return -1;
  if (!(gSettings.objectFlags & DEBUG_OBJ_MESHES)) return 0;
  ColPayloadView v;
  const char* why = nullptr;
  if (ColPayloadRead(c->res, &v, &why) != 0) {
    ReportMalformed("DebugDrawColMesh", c->res, why);
    return -1;
  }
  // Only the hit-box kind is accepted here, since each triangle is moved by the joint of its
  // group.
  if (v.kind != COL_PAYLOAD_HITBOXES) return -1;
  RStateUseBuiltinProgram(kShaderC, 0);
  Model(base ? *base : Identity());
  // The corners of triangle t moved by its joint: false when the joint lies beyond the
  // skeleton (or the group cannot be read).
  auto corners = [&](uint32_t t, Vec3 out[3]) {
    ColGroupView g;
    if (ColPayloadGroup(&v, c->triGroup[t], &g) != 1) return false;
    // Tested before the matrix is fetched: a collision resource paired with a skeleton of fewer
    // joints would otherwise read past the matrix array.
    if (g.joint >= s->jointCount) {
      GameLogLockup(kLockupJointRange);
      return false;
    }
    const uint8_t* next = nullptr;
    Vec3 raw[3];
    if (ColTriangleAt(&v, c->tris[t], raw, &next) != 1) return false;
    // Hit boxes are modelled in the bind pose: the skinning matrices carry them into the pose
    // (a skeleton without them is drawn by its joint matrices).
    const Mat34* mats = s->skin ? s->skin : s->joints;
    for (int k = 0; k < 3; k++) out[k] = Apply(mats[g.joint], raw[k]);
    return true;
  };
  uint32_t count = 0;  // the triangles drawn before a bad joint ends the mesh
  gDrawn = 0;
  Fill();
  Begin(GL_TRIANGLES);
  for (; count < c->triCount; count++) {
    Vec3 p[3];
    if (!corners(count, p)) break;
    Room(3);
    // The flag byte belongs to the group, not to the triangle, so all triangles of a marked group
    // turn dark red together. Without the byte array everything is white.
    if (c->groupBytes && c->groupBytes[c->triGroup[count]])
      ImmColor4(0.667f, 0, 0, 1);
    else
      ImmColor4(1, 1, 1, 1);
    Vertex(p[0]), Vertex(p[1]), Vertex(p[2]);
  }
  Flush();
  Unfill();
  if (gSettings.objectFlags & DEBUG_OBJ_SHAPES) {
    static const float kCorner[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    Begin(GL_LINES);
    // Runs only up to the count reached by the first pass, so normals appear just for triangles
    // that were drawn.
    for (uint32_t t = 0; t < count; t++) {
      Vec3 p[3];
      if (!corners(t, p)) break;
      // Four lines follow, one from the middle and one from each corner, hence 8 vertices.
      Room(8);
      const Vec3 mid = {(p[0].x + p[1].x + p[2].x) / 3, (p[0].y + p[1].y + p[2].y) / 3,
                        (p[0].z + p[1].z + p[2].z) / 3};
      ImmColor4(0.5f, 0.5f, 0.5f, 1);
      // The cross product of two edges gives the normal, drawn 0.3 long: corners (0,0,0), (1,0,0)
      // and (0,1,0) give a line from (1/3, 1/3, 0) to z = 0.3.
      Vertex(mid), Vertex(Tip(mid, Cross(Sub(p[1], p[0]), Sub(p[2], p[0]))));
      for (int k = 0; k < 3; k++) {
        const Vec3& a = p[k];
        ImmColor4(kCorner[k][0], kCorner[k][1], kCorner[k][2], kCorner[k][3]);
        // Taking the next two corners in cyclic order gives the same normal direction at each
        // corner. Red, green and blue therefore show the corner order and, with it, which way the
        // triangle is wound.
        Vertex(a), Vertex(Tip(a, Cross(Sub(p[(k + 1) % 3], a), Sub(p[(k + 2) % 3], a))));
      }
    }
    Flush();
  }
  return gDrawn;
}

int DebugDrawSkeleton(Obj* skeleton, const Mat34* base) {
  ObjSkelRes* s = AsSkeleton(skeleton);
  if (!s) return -1;
  // The extra entry keeps the vector from being empty for a skeleton without joints.
  std::vector<int32_t> parents(s->jointCount + 1u);
  // A failed read does not end the drawing: the parents are then -1, so the bone lines are missing
  // but the joint balls still appear.
  if (SkeletonParents(s, parents.data()) != 0) {
    ReportMalformed("DebugDrawSkeleton", s->res, "joint records past the payload");
  }
  const Mat34 m = base ? *base : Identity();
  RStateUseBuiltinProgram(kShaderC, 0);
  Model(m);
  gDrawn = 0;
  RStateSetLineWidth(3);
  Begin(GL_LINES);
  ImmColor4(1, 0.25f, 0, 1);
  for (uint32_t i = 0; i < s->jointCount; i++) {
    if (parents[i] < 0) continue;
    Room(2);
    Vertex(s->joints[i].pos), Vertex(s->joints[parents[i]].pos);
  }
  Flush();
  RStateSetLineWidth(1);
  // Saved here because the sphere calls below reset the shared counter.
  int drawn = gDrawn;
  RStateSetColor(1, 0.5f, 0, 1);
  for (uint32_t i = 0; i < s->jointCount; i++) {
    // Keeps the rotation and scale of the base and swaps only the position, so the balls grow and
    // shrink with the model. Each adds 4 x 5 + 5 x 6 = 50 vertices.
    Mat34 at = m;
    at.pos = Apply(m, s->joints[i].pos);
    Model(at);
    drawn += DebugDrawSphereWire(0.05f, 5, 5);
  }
  return drawn;
}

namespace {

// The collision children of a display object under base, with the skeleton of the object (or
// the given one).
int DrawCollisionChildren(Obj* display, const Mat34* base, Obj* skeleton) {
  // A skeleton found under the display object itself takes precedence over the one passed in.
  if (Obj* own = ObjFindChildSkelRes(display)) skeleton = own;
  int drawn = 0;
  for (Obj* child = ObjFirstChild(display); child; child = ObjNextSibling(child)) {
    ObjColRes* c = AsColRes(child);
    if (!c || (child->lnk.flags & OBJ_FLAG_DEAD)) continue;
    ColPayloadView v;
    // An unreadable payload counts as no hit boxes and goes to DebugDrawColRes, which reports it.
    const bool hits = ColPayloadRead(c->res, &v, nullptr) == 0 && v.kind == COL_PAYLOAD_HITBOXES;
    const int r =
        skeleton && hits ? DebugDrawColMesh(child, skeleton, base) : DebugDrawColRes(child, base);
    // Counts the children that were accepted, including those that drew nothing because their flag
    // is off.
    if (r >= 0) drawn++;
  }
  return drawn;
}

ObjDispRes* AsDisplay(Obj* obj, int kind) {
  if (!obj || obj->lnk.sub != OBJSUB_DISPRES) return nullptr;
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
  return d->kind == kind ? d : nullptr;
}

}  // namespace

int DebugDrawObjCollision(Obj* display) {
  ObjDispRes* d = AsDisplay(display, DISPRES_KIND_MESH);
  if (!d) return -1;
  // The object's world matrix is the base; without a skeleton of its own, hit boxes are drawn as
  // plain shapes.
  return DrawCollisionChildren(display, &d->draw.world, nullptr);
}

int DebugDrawGroupCollision(Obj* group) {
  ObjDispRes* d = AsDisplay(group, DISPRES_KIND_GROUP);
  if (!d) return -1;
  Obj* parts = ObjFindChildGroup(group);
  Obj* skeleton = ObjFindChildSkelRes(group);
  int drawn = 0;
  for (Obj* part = parts ? ObjFirstChild(parts) : nullptr; part; part = ObjNextSibling(part)) {
    if (!AsDisplay(part, DISPRES_KIND_MESH) || (part->lnk.flags & OBJ_FLAG_DEAD)) continue;
    // Each part is drawn under the group's world matrix, not its own, and with the group's
    // skeleton as the fallback for parts that have none.
    drawn += DrawCollisionChildren(part, &d->draw.world, skeleton);
  }
  return drawn;
}

int DebugDrawObjCollisionAny(Obj* display) {
  if (AsDisplay(display, DISPRES_KIND_GROUP)) return DebugDrawGroupCollision(display);
  // Also takes null and objects of other kinds, for which it returns -1.
  return DebugDrawObjCollision(display);
}

// ---- Overlay -----------------------------------------------------------------------------------

int RenderDebugShowTimer(int timer) {
  if (timer != 1 && timer != 2) return -1;
  // The low 32 bits of the timer's total.
  const PerfCounter* counter = PerfCounterGet(timer);
  const int total = counter ? static_cast<int>(static_cast<uint32_t>(counter->total)) : 0;
  RStateUseBuiltinProgram(kShaderC, 0);
  int w = 0, h = 0;
  VidGetScreenSize(&w, &h);
  // Viewport, projection, depth test, colour and model transform are changed here and not put
  // back, so drawing that follows has to set its own.
  gGL->Viewport(0, 0, w, h);
  RStateSetOrtho2D(0, 0, 1, 1);
  RStateSetDepthTest(0, 0);
  RStateBindTexture(0, GL_TEXTURE0, RenderDefaultTexture(0));
  RStateSetColor(1, 1, 0, 1);
  // The projection spans 0 to 1 on both axes, so the position and scale are fractions of the
  // screen: the number starts at 90 percent of the width.
  const Vec3 at = {0.9f, 0.95f, 0}, turn = {0, 0, 0}, scale = {0.003f, 0.003f, 1};
  RStateSetModelPosRotScale(&at, &turn, &scale);
  RStateUploadMatrices();
  // A low half of 2^31 or more turns negative in the cast and is shown as 0.
  DebugDrawNumber(0, 0, 0, total < 0 ? 0 : total);
  return 0;
}

void RenderDebugOverlay() {
  if (gSettings.overlay) RenderDebugShowTimer(1);
}
