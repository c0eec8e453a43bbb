// Debug shapes, the collision actors' rays and the frame-time overlay.
#include "render/debugdraw.h"

#include <math.h>

#include "objects/obj.h"
#include "objects/ground.h"
#include "objects/objcolact.h"
#include "objects/respack_layout.h"
#include "render/glapi.h"
#include "render/imm.h"
#include "render/rendertarget.h"
#include "render/rstate.h"
#include "render/video.h"

static RenderDebugSettings gSettings;
static RenderDebugServices gServices;
RenderDebugSettings* RenderGetDebugSettings() { return &gSettings; }
RenderDebugServices* RenderGetDebugServices() { return &gServices; }

namespace {

const float kPi = 3.14159265358979f;
const int kShaderC = 3;  // row of "shaderC" in the built-in program table

// Vertices drawn so far by the shape being built.
int gDrawn;

void Begin(uint32_t mode) { ImmBegin(mode); }
void Flush() { gDrawn += ImmFlush(); }

// Keeps whole primitives together: a batch without room for `needed` more vertices is drawn
// and begun again in the same mode.
void Room(int needed) {
  ImmBatch* b = ImmGet();
  if (b->count + needed <= IMM_MAX_VERTICES) return;
  const uint32_t mode = b->mode;
  Flush();
  Begin(mode);
}

void Color(const float* c) {
  if (c) ImmColor4(c[0], c[1], c[2], c[3]);
}

void Vertex(const Vec3& v) { ImmVertex(v.x, v.y, v.z); }

// Point at latitude t (0 at the north pole (0, r, 0)) and longitude p.
Vec3 SpherePoint(float r, float t, float p) {
  return {r * sinf(t) * cosf(p), r * cosf(t), r * sinf(t) * sinf(p)};
}

Vec3 Rim(float radius, float z, int i, int n) {
  const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(n);
  return {radius * cosf(a), radius * sinf(a), z};
}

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
  const float rim = range * sinf(angle * 0.5f) / cosf(kPi / static_cast<float>(segments));
  return ConeTriangles(rim, -range * cosf(angle * 0.5f), -range, segments);
}

int DebugDrawConeWire(float range, float angle, int segments) {
  if (segments < 3) return 0;
  const float rim = range * sinf(angle * 0.5f) / cosf(kPi / static_cast<float>(segments));
  return ConeLoops(rim, -range * cosf(angle * 0.5f), -range, segments);
}

int DebugDrawFlatCone(float radius, float depth, int segments) {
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
  for (int i = 1; i < rings; i++) {
    const float t = kPi * i / rings;
    Begin(GL_LINE_LOOP);
    for (int j = 0; j < segments; j++) Vertex(SpherePoint(radius, t, 2.0f * kPi * j / segments));
    Flush();
  }
  for (int j = 0; j < segments; j++) {
    const float p = 2.0f * kPi * j / segments;
    Begin(GL_LINE_STRIP);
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
  if (gGL->PointSize) gGL->PointSize(8);
  Begin(GL_POINTS);
  ImmColor4(0, 1, 0, 1);
  Vertex(from), Vertex(to);
  Flush();
  if (gGL->PointSize) gGL->PointSize(1);
  if (act->radius > 1) {
    // Two unit vectors across the ray span the cylinder's rings.
    Vec3 d = act->direction;
    if (VecNormalize(&d) <= 0) d = {0, 0, -1};
    const Vec3 helper = fabsf(d.y) < 0.9f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    Vec3 u = {d.y * helper.z - d.z * helper.y, d.z * helper.x - d.x * helper.z,
              d.x * helper.y - d.y * helper.x};
    VecNormalize(&u);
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

int DebugDrawGroundMesh(Obj* ground) {
  if (!ground || ground->lnk.sub != OBJSUB_GROUNDCOL) return -1;
  GroundPayloadView v;
  if (GroundPayloadRead(reinterpret_cast<ObjGround*>(ground)->res, &v) != 0) return -1;
  gDrawn = 0;
  RStateSetCullMode(0);
  RStatePolygonMode(GL_LINE);
  gGL->Enable(GL_POLYGON_OFFSET_LINE);
  if (gGL->PolygonOffset) gGL->PolygonOffset(-5, -3);
  Begin(GL_TRIANGLES);
  ImmColor4(1, 0, 0.5f, 1);
  for (uint32_t t = 0; t < v.triangleCount; t++) {
    Room(3);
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
  RStateSetCullMode(3);
  return gDrawn;
}

int DebugDrawColActs() {
  IListNode* colas = ObjGetColas();
  if (!colas) return 0;
  int drawn = 0;
  for (IListNode* node = colas->next; node != colas; node = node->next) {
    Obj* obj = ObjFromNode(node);
    if (obj->lnk.sub != OBJSUB_COLACT || (obj->lnk.flags & OBJ_FLAG_DEAD)) continue;
    if (DebugDrawColAct(obj) >= 0) drawn++;
  }
  return drawn;
}

// ---- Overlay -----------------------------------------------------------------------------------

int RenderDebugShowTimer(int timer) {
  if (timer != 1 && timer != 2) return -1;
  const int total = gServices.timerTotal ? gServices.timerTotal(timer) : 0;
  RStateUseBuiltinProgram(kShaderC, 0);
  int w = 0, h = 0;
  VidGetScreenSize(&w, &h);
  gGL->Viewport(0, 0, w, h);
  RStateSetOrtho2D(0, 0, 1, 1);
  RStateSetDepthTest(0, 0);
  RStateBindTexture(0, GL_TEXTURE0, RenderDefaultTexture(0));
  RStateSetColor(1, 1, 0, 1);
  const Vec3 at = {0.9f, 0.95f, 0}, turn = {0, 0, 0}, scale = {0.003f, 0.003f, 1};
  RStateSetModelPosRotScale(&at, &turn, &scale);
  RStateUploadMatrices();
  DebugDrawNumber(0, 0, 0, total < 0 ? 0 : total);
  return 0;
}

void RenderDebugOverlay() {
  if (gSettings.overlay) RenderDebugShowTimer(1);
}
