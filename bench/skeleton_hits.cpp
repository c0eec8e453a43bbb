// Hit boxes: one frame's sweeps of 50 projectiles against 20 posed models of 16 hit boxes of 12
// triangles each, through the hit-box test with its sphere guards, against every sweep tested
// with every triangle (the same triangle test over flat arrays).
#include <benchmark/benchmark.h>
#include <math.h>
#include <string.h>

#include <mutex>
#include <random>
#include <vector>

#include "core/mempool.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objcolact.h"
#include "objects/objhit.h"
#include "objects/objmodel.h"
#include "objects/res.h"
#include "objects/respack_layout.h"

using namespace packfmt;

namespace {

// Sweeps the same 50 shots through the engine's hit-box test and through a brute-force loop, and
// reports the hits of each as a counter. Build makes the scene for both: it packs one collision
// payload, shares it among 20 models placed by hand-set joint matrices, and creates an actor per
// shot. The engine case reads its hits from the actors afterwards, while the peer works only from
// the scene's flat arrays, testing 50 x 20 x 16 x 12 = 192000 triangles per iteration.
constexpr int kModels = 20, kBoxes = 16, kTris = 12, kShots = 50;

// Owns the memory the engine objects point into: res.data points at payload, and each skeleton
// points into skin, so neither vector may be resized once the objects exist. models, skeletons and
// cols run in parallel by model, from and to by shot.
struct Scene {
  std::vector<uint8_t> payload;
  ResNode res{};
  std::vector<Mat34> skin;    // kModels x kBoxes joints
  std::vector<Vec3> corners;  // the box triangles in bind space, kBoxes x kTris x 3
  std::vector<Obj*> models, skeletons, cols;
  std::vector<Vec3> from, to;
};

void PutVec(std::vector<uint8_t>& b, size_t at, const Vec3& v) {
  PutF32(&b[at], v.x);
  PutF32(&b[at + 4], v.y);
  PutF32(&b[at + 8], v.z);
}

Mat34 At(float x, float y, float z) {
  Mat34 m;
  const Vec3 p{x, y, z};
  Mat34Compose(&m, nullptr, &p, nullptr);
  return m;
}

// A fan of 12 triangles around each box's centre (bind space: the origin), radius 0.3.
std::vector<uint8_t> HitBoxPayload(std::vector<Vec3>* corners) {
  // The payload is a header, 17 group records for the 16 boxes, then one triangle list per box.
  // The extra record is never written and stays zero. Each list has 4 spare bytes for its end
  // marker.
  const size_t tris = kColSize + (kBoxes + 1) * kColGroupSize;
  const size_t list = kTris * kColHitTriangleSize + 4;
  std::vector<uint8_t> b(tris + kBoxes * list, 0);
  b[kColKind] = kColKindHitBoxes;
  PutU16(&b[kColCount], kBoxes);
  // This offset and the next count from the field that holds them, not from the start of the
  // payload. The groups' own triangle offsets count from the start of the triangle area instead.
  PutU32(&b[kColGroups], kColSize - kColGroups);
  PutU32(&b[kColTriangles], static_cast<uint32_t>(tris - kColTriangles));
  for (int g = 0; g < kBoxes; ++g) {
    const size_t at = kColSize + g * kColGroupSize;
    b[at] = 'b';
    PutU16(&b[at + kColGroupJoint], static_cast<uint16_t>(g));
    PutU16(&b[at + kColGroupId], static_cast<uint16_t>(g));
    // The rim lies 0.3 from the centre and the tip 0.1, so a sphere of this radius encloses the
    // whole fan.
    PutF32(&b[at + kColGroupRadius], 0.3f);
    PutU32(&b[at + kColGroupTriangles], static_cast<uint32_t>(g * list));
    for (int t = 0; t < kTris; ++t) {
      // Each triangle spans 30 degrees: the first has its rim corners at (0.3, 0) and about (0.26,
      // 0.15), and the last ends back at the full circle. With the shared tip raised to z 0.1, the
      // fan is a shallow cone.
      const float a0 = 6.2831853f * t / kTris, a1 = 6.2831853f * (t + 1) / kTris;
      const Vec3 k[3] = {{0, 0, 0.1f},
                         {0.3f * cosf(a0), 0.3f * sinf(a0), 0},
                         {0.3f * cosf(a1), 0.3f * sinf(a1), 0}};
      for (int c = 0; c < 3; ++c) {
        PutVec(b, tris + g * list + t * kColHitTriangleSize + 12 * c, k[c]);
        // Corners are appended by box, triangle, then corner, the order behind the peer's index (g
        // * kTris + t) * 3.
        corners->push_back(k[c]);
      }
    }
    PutU32(&b[tris + g * list + kTris * kColHitTriangleSize], kColHitEnd);
  }
  return b;
}

std::once_flag gPools;

Scene* Build() {
  std::call_once(gPools, [] { MMS_InitDefault(); });
  ObjShutdown();
  ObjInit();
  ObjReset(0);
  ObjCreateRoots();
  Scene* s = new Scene;
  s->payload = HitBoxPayload(&s->corners);
  s->res.lnk.sub = RESSUB_COL;
  s->res.data = s->payload.data();
  s->res.dataSize = s->payload.size();
  s->skin.resize(kModels * kBoxes);
  for (int m = 0; m < kModels; ++m) {
    for (int g = 0; g < kBoxes; ++g) {
      // Models stand 10 apart in x, with their boxes in a 4 x 4 grid. Box 6 of model 2 lands at x
      // 20 + 2 = 22 and y 2, as 6 / 4 is an integer division.
      s->skin[m * kBoxes + g] = At(10.0f * m + (g % 4), 2.0f * (g / 4), 0);
    }
    Obj* disp = nullptr;
    ObjCreate(&disp, OBJSUB_DISPRES, sizeof(ObjDispRes), 1);
    Obj* skel = nullptr;
    ObjCreateUnlinked(&skel, OBJSUB_SKELRES, sizeof(ObjSkelRes));
    ObjSkelRes* sr = reinterpret_cast<ObjSkelRes*>(skel);
    sr->jointCount = kBoxes;
    // Joints and skin share the prepared matrices, so the boxes are already in place and no pose
    // update is run.
    sr->joints = sr->skin = &s->skin[m * kBoxes];
    ObjAppendChild(disp, skel);
    Obj* col = nullptr;
    ObjColResCreate(&col, &s->res);
    ObjAppendChild(disp, col);
    ObjColResBuildTris(col);
    s->models.push_back(disp);
    s->skeletons.push_back(skel);
    s->cols.push_back(col);
  }
  // Short shots through the models' area along z, a few of them through a box.
  std::mt19937 rng(52);
  std::uniform_real_distribution<float> x(0, 10.0f * kModels), y(0, 8), z(-1.5f, -0.5f);
  for (int i = 0; i < kShots; ++i) {
    Vec3 a{x(rng), y(rng), z(rng)};
    // Every fifth shot is moved to just off the centre of box 5, by (0.05, 0.02). That is about 22
    // degrees round, inside the first triangle and clear of its edges, so these ten shots are sure
    // to cross a box. The random numbers are drawn first either way, which leaves the other shots
    // unchanged.
    if (i % 5 == 0) a = Vec3{10.0f * (i % kModels) + 1.05f, 2.02f, -1.0f};
    s->from.push_back(a);
    // Starting between z -1.5 and -0.5, a sweep of 2 ends at 0.5 or beyond, so it passes the whole
    // depth of the boxes. The peer's fixed direction and length rely on this.
    s->to.push_back(Vec3{a.x, a.y, a.z + 2.0f});
    Obj* actor = nullptr;
    ObjColActCreate(&actor, 0, 0, 0, 0, nullptr, 0, 0, 0, 0);
    ObjColAct* c = reinterpret_cast<ObjColAct*>(actor);
    c->prevPosition = a;
    c->position = s->to.back();
    ObjColActUpdateSweep(actor);
  }
  return s;
}

void HitSweep(benchmark::State& state) {
  Scene* s = Build();
  for (auto _ : state) {
    ObjColActBeginFrame();
    for (int m = 0; m < kModels; ++m) skelcol(s->models[m], s->skeletons[m], s->cols[m], nullptr);
  }
  int hits = 0;
  IListNode* colas = ObjGetColas();
  // The list is circular with colas as its head, so the walk ends on returning to it. Counting
  // happens after the loop, outside the measured time.
  for (IListNode* n = colas->next; n != colas; n = n->next) {
    for (const ObjHit& h : reinterpret_cast<ObjColAct*>(ObjFromNode(n))->pending)
      hits += !!h.object;
  }
  state.counters["hits"] = hits;
  delete s;
  ObjShutdown();
}
BENCHMARK(HitSweep);

// Rotates by a column-major matrix, then translates; r[0], r[3] and r[6] form the first row.
Vec3 Apply(const Mat34& m, const Vec3& v) {
  const float* r = m.rot.m;
  return Vec3{r[0] * v.x + r[3] * v.y + r[6] * v.z + m.pos.x,
              r[1] * v.x + r[4] * v.y + r[7] * v.z + m.pos.y,
              r[2] * v.x + r[5] * v.y + r[8] * v.z + m.pos.z};
}

void HitSweep_Peer(benchmark::State& state) {
  Scene* s = Build();
  for (auto _ : state) {
    int hits = 0;
    for (int i = 0; i < kShots; ++i) {
      const Vec3 o = s->from[i];
      const Vec3 d{0, 0, 1};
      const float length = 2.0f;
      for (int m = 0; m < kModels; ++m) {
        for (int g = 0; g < kBoxes; ++g) {
          const Mat34& w = s->skin[m * kBoxes + g];
          for (int t = 0; t < kTris; ++t) {
            const Vec3* c = &s->corners[(g * kTris + t) * 3];
            // Corners are transformed anew for each shot and triangle, with nothing kept between
            // shots.
            const Vec3 k0 = Apply(w, c[0]), k1 = Apply(w, c[1]), k2 = Apply(w, c[2]);
            const Vec3 e0{k1.x - k0.x, k1.y - k0.y, k1.z - k0.z};
            const Vec3 e1{k2.x - k1.x, k2.y - k1.y, k2.z - k1.z};
            Vec3 n{e0.y * e1.z - e0.z * e1.y, e0.z * e1.x - e0.x * e1.z, e0.x * e1.y - e0.y * e1.x};
            const float len = sqrtf(n.x * n.x + n.y * n.y + n.z * n.z);
            // A triangle without area has no normal, and the division below would fail on it.
            if (len == 0) continue;
            n = Vec3{n.x / len, n.y / len, n.z / len};
            const float dn = n.x * d.x + n.y * d.y + n.z * d.z;
            // A sweep parallel to the plane has no single crossing point, and dn is the divisor of
            // the next step.
            if (fabsf(dn) < 0.00001f) continue;
            const float tt =
                ((n.x * k0.x + n.y * k0.y + n.z * k0.z) - (n.x * o.x + n.y * o.y + n.z * o.z)) / dn;
            // d has unit length, so tt is the distance along the shot and can be compared with
            // length directly.
            if (tt < 0 || tt > length) continue;
            const Vec3 p{o.x + tt * d.x, o.y + tt * d.y, o.z + tt * d.z};
            const Vec3 k[3] = {k0, k1, k2};
            bool inside = true;
            for (int e = 0; e < 3 && inside; ++e) {
              const Vec3 a = k[e], b = k[(e + 1) % 3];
              const Vec3 ab{b.x - a.x, b.y - a.y, b.z - a.z}, ap{p.x - a.x, p.y - a.y, p.z - a.z};
              const Vec3 x{ab.y * ap.z - ab.z * ap.y, ab.z * ap.x - ab.x * ap.z,
                           ab.x * ap.y - ab.y * ap.x};
              // The point must lie on the inner side of all three edges. The normal comes from the
              // same winding, so triangles facing either way pass alike, and a point exactly on an
              // edge gives 0 and counts as inside.
              if (x.x * n.x + x.y * n.y + x.z * n.z < 0) inside = false;
            }
            hits += inside;
          }
        }
      }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["hits"] = hits;
  }
  delete s;
  ObjShutdown();
}
BENCHMARK(HitSweep_Peer);

}  // namespace
