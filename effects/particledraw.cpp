// Particle render data (quads built from live particles on the worker thread) and the particle
// draw of the shared batch.
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "core/alloc.h"
#include "core/gamelog.h"
#include "core/vecmath.h"
#include "effects/particle.h"
#include "render/camera.h"
#include "render/glapi.h"
#include "render/postprocess.h"
#include "render/renderview.h"
#include "render/renderstats.h"
#include "render/rendertarget.h"
#include "render/rstate.h"
#include "render/rstatelights.h"
#include "render/rstateparams.h"
#include "render/shader.h"
#include "render/uniforms.h"

// Turns an emitter's live particles into textured, coloured quads and later draws batches of such
// quads. The build entry picks a camera, makes sure the output has room, works out the quad axes
// and the emitter transform, and hands over to one builder: billboards, streaks, emitter-turned
// quads or velocity-aligned quads. Each builder walks the pool's live list, packs its quads from
// the start of the output and returns how many it wrote. The draw reads finished vertices straight
// from the batch's memory, so building has to come first. Streaks and velocity-aligned quads take
// their sideways direction from render view 0, while billboards use the camera the build was
// given.
extern Mat3 gParticleQuarterTurn;
int ParticleGetLightGroup();

namespace {

struct V3 {
  float x, y, z;
};
V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Mul(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
// Matrices are stored column by column, so column c starts at element 3 * c. Rot relies on this:
// it sums the columns weighted by the vector's components.
V3 Col(const Mat3& m, int c) { return {m.m[3 * c], m.m[3 * c + 1], m.m[3 * c + 2]}; }
V3 Rot(const Mat3& m, V3 v) {
  return Add(Add(Mul(Col(m, 0), v.x), Mul(Col(m, 1), v.y)), Mul(Col(m, 2), v.z));
}
V3 Of(const float* f) { return {f[0], f[1], f[2]}; }
// A null transform stands for the identity, which callers use for particles whose positions need
// no further move.
V3 Xform(const Mat34* t, V3 v) {
  return t ? Add(Rot(t->rot, v), {t->pos.x, t->pos.y, t->pos.z}) : v;
}
void Put(ParticleVertex* v, V3 p) { v->pos[0] = p.x, v->pos[1] = p.y, v->pos[2] = p.z; }

// The columns are (c, s, 0), (-s, c, 0) and (0, 0, 1), so a positive angle turns x towards y: 90
// degrees sends (1, 0, 0) to (0, 1, 0).
void RotZ(Mat3* out, float degrees) {
  const float r = degrees * 3.14159265f / 180.0f, c = cosf(r), s = sinf(r);
  *out = {{c, s, 0, -s, c, 0, 0, 0, 1}};
}

// Column-major product that keeps w in out[3]. Nothing is divided here, so a caller that wants
// screen positions has to divide by w itself.
void Mat4Apply(const Mat4& m, const float in[4], float out[4]) {
  for (int r = 0; r < 4; r++) {
    out[r] = m.m[r] * in[0] + m.m[4 + r] * in[1] + m.m[8 + r] * in[2] + m.m[12 + r] * in[3];
  }
}

// The world direction perpendicular, on screen, to the line from b to a (render view 0's camera).
V3 ScreenSide(V3 a, V3 b) {
  RenderView* view = RenderViewGet(0);
  if (!view) return {1, 0, 0};
  const Camera& cam = view->camera;
  float pa[4] = {a.x, a.y, a.z, 1}, pb[4] = {b.x, b.y, b.z, 1}, qa[4], qb[4];
  Mat4Apply(cam.viewProj, pa, qa);
  Mat4Apply(cam.viewProj, pb, qb);
  // A w of exactly 0 is replaced by 1 so that the perspective division below cannot divide by
  // zero.
  const float wa = qa[3] != 0 ? qa[3] : 1, wb = qb[3] != 0 ? qb[3] : 1;
  V3 d = {qa[0] / wa - qb[0] / wb, qa[1] / wa - qb[1] / wb, 0};
  // The on-screen direction is turned a quarter, taken back through the inverse projection and
  // then into the world by the camera's rotation. Dropping z on the way keeps the result in the
  // camera's image plane, and the final normalising removes the scale the projection left in it.
  d = Rot(gParticleQuarterTurn, d);
  float in[4] = {d.x, d.y, d.z, 1}, o[4];
  Mat4Apply(cam.invProjection, in, o);
  V3 s = Rot(cam.world.rot, {o[0], o[1], 0});
  Vec3 n = {s.x, s.y, s.z};
  VecNormalize(&n);
  return {n.x, n.y, n.z};
}

// alphaIn and alphaOut are fractions of the life. With a life of 1000 ms, alphaIn 0.1 and alphaOut
// 0.8, the fade rises until 100 ms and falls from 800 ms: age 50 gives 0.5, and age 900 gives 1 -
// 100 / 200 = 0.5. BuildStreak gets here only with an age above 0, so an alphaIn of 0 skips the
// first division.
float StreakFade(const ParticleEmitter* e, const Particle* p) {
  if (p->lifeMs == 0) return 0;
  const float a = e->alphaIn * p->lifeMs, b = e->alphaOut * p->lifeMs;
  if (p->ageMs < a) return p->ageMs / a;
  if (p->ageMs > b) return 1.0f - (p->ageMs - b) / (p->lifeMs - b);
  return 1.0f;
}

// The segments a streak particle draws: at least one while it has age.
int StreakSegments(const ParticleEmitter* e, const Particle* p) {
  if (p->ageMs <= 0) return 0;
  // One segment covers 16 ms of travel, capped at streakLen - 1. With streakLen 10, age 40 gives 2
  // segments and age 500 gives 9; age 5 gives 0, which the last line raises to 1. The buffer size
  // in particle_build_renderdata rests on this same cap, so the two must change together.
  int n = static_cast<int>(p->ageMs / 16.0f);
  if (e->streakLen - 1 < n) n = e->streakLen - 1;
  return n < 1 ? 1 : n;
}

int BuildStreak(const ParticleEmitter* e, const Particle* p, ParticleQuad* out, const Mat34* t) {
  const int n = StreakSegments(e, p);
  if (n == 0) return 0;
  const float f = StreakFade(e, p);
  // Point k is where the particle was 16 * k ms ago, worked out afresh from its start, velocity
  // and acceleration, so no trail history is stored. Times before birth are clamped to the start
  // position: at age 5, point 0 lies at 5 ms and point 1 at 0 ms.
  auto point = [&](int k) {
    float at = p->ageMs - 16.0f * static_cast<float>(k);
    if (at < 0) at = 0;
    const float t16 = at / 16.0f;
    V3 q = {0, 0, 0};
    float* qq = &q.x;
    for (int i = 0; i < 3; i++) {
      qq[i] = p->startPos[i] + p->velocity[i] * t16 + p->accel[i] * t16 * t16 * 0.5f;
    }
    return Xform(t, q);
  };
  // One side direction, taken from the newest two points, serves the whole streak. Neighbouring
  // segments therefore share the same corner positions and leave no gaps where the path bends.
  const V3 side = ScreenSide(point(0), point(1));
  const float w = e->size * 0.05f;
  // This is half the width at point k, tapering to 0 at the tail. Size 20 gives w = 1; with 4
  // segments and streakLen above 3 the values are 0.5, 0.75, 0.5, 0.25 and 0, the newest end being
  // halved to look pointed.
  auto width = [&](int k) {
    float h = (1.0f - static_cast<float>(k) / static_cast<float>(n)) * w;
    if (k == 0 && e->streakLen > 3) h *= 0.5f;
    return h;
  };
  // With blendColor 2 the particle's own colour fades out along the streak; otherwise it runs from
  // color to colorb. Alpha is then scaled by (1 - q) once more and by the age fade, so in mode 2 a
  // point halfway along keeps a quarter of its alpha before the fade.
  auto colour = [&](int j, float* c) {
    const float q = static_cast<float>(j) / static_cast<float>(n);
    for (int i = 0; i < 4; i++) {
      c[i] = e->blendColor == 2 ? p->rgba[i] * (1 - q) : e->color[i] * (1 - q) + e->colorb[i] * q;
    }
    c[3] *= (1 - q) * f;
  };
  int written = 0;
  for (int k = 0; k < n; k++) {
    const V3 a = point(k), b = point(k + 1);
    ParticleQuad* quad = &out[written++];
    // Streaks set just positions and colours below, so this clearing is what gives their texture
    // coordinates a defined value of 0.
    memset(quad, 0, sizeof *quad);
    Put(&quad->v[0], Add(a, Mul(side, width(k))));
    Put(&quad->v[1], Add(b, Mul(side, width(k + 1))));
    Put(&quad->v[2], Sub(b, Mul(side, width(k + 1))));
    Put(&quad->v[3], Sub(a, Mul(side, width(k))));
    colour(k, quad->v[0].color);
    colour(k + 1, quad->v[1].color);
    memcpy(quad->v[2].color, quad->v[1].color, sizeof quad->v[2].color);
    memcpy(quad->v[3].color, quad->v[0].color, sizeof quad->v[3].color);
    if (p->ageMs - 16.0f * static_cast<float>(k + 1) <= 0) break;
  }
  return written;
}

// The texture rectangle of a particle: a corner and the signed extent.
struct UVRect {
  float u, v, du, dv;
};

// FrameCell divides by frameTimeMS and takes a remainder by numFrames, so it may be called only
// when this holds.
bool Animated(const ParticleEmitter* e) {
  return e->imagemode == 1 && e->frameTimeMS != 0 && e->numFrames != 0;
}

// The cell of an animated particle's current frame in the emitter's grid, mirrored as the
// emitter's flips say (the random flips draw from the particle random source).
UVRect FrameCell(const ParticleEmitter* e, const Particle* p) {
  int frame = static_cast<int>((p->ageMs + p->animOffsetMs) / static_cast<float>(e->frameTimeMS));
  // An age below 0 would otherwise give a negative frame and an index before the start of the
  // frames table.
  if (frame < 0) frame = 0;
  // A nonzero anim_endType holds the last frame; 0 starts over. At 430 ms with 50 ms per frame and
  // 8 frames, the raw frame is 8, which becomes 7 when held and 0 when looping.
  frame = e->anim_endType != 0 ? (frame < e->numFrames - 1 ? frame : e->numFrames - 1)
                               : frame % e->numFrames;
  if (e->anim_useFrames && frame < PARTICLE_FRAMES_MAX) frame = e->frames[frame];
  const int cols = e->frameDim[0];
  // A grid of 0 columns or rows counts as one.
  const int rows = e->frameDim[1];
  // Cells are numbered row by row. Frame 5 in a grid of 4 columns and 2 rows is column 1, row 1,
  // so its corner is u = 0.25, v = 0.5.
  const int col = cols ? frame % cols : 0, row = cols ? frame / cols : 0;
  float du = 1.0f / static_cast<float>(cols > 0 ? cols : 1);
  float dv = 1.0f / static_cast<float>(rows > 0 ? rows : 1);
  // The first matching branch wins, and each random test reached uses up a number. With both
  // random flips and no fixed ones, the outcomes are horizontal 1/2, vertical 1/4, both 1/8 and
  // none 1/8. Reordering the tests changes these odds and the random sequence that later callers
  // see.
  int mirror = 0;  // 1 horizontal, 2 vertical, 3 both
  if (e->uv_flipx && !e->uv_flipy) {
    mirror = 1;
  } else if (e->uv_randflipx && (ParticleRand() & 1)) {
    mirror = 1;
  } else if (e->uv_flipy && !e->uv_flipx) {
    mirror = 2;
  } else if (e->uv_randflipy && (ParticleRand() & 1)) {
    mirror = 2;
  } else if (e->uv_flipx && e->uv_flipy) {
    mirror = 3;
  } else if (e->uv_randflipx && e->uv_randflipy && (ParticleRand() & 1)) {
    mirror = 3;
  }
  float u = static_cast<float>(col) * du;
  float v = static_cast<float>(row) * dv;
  // Column 1 of 4 has u = 0.25 and du = 0.25; mirrored it becomes u = 0.5 and du = -0.25, the same
  // cell read from right to left.
  if (mirror & 1) u += du, du = -du;
  if (mirror & 2) v += dv, dv = -dv;
  return {u, v, du, dv};
}

#if defined(__SSE2__)
// The vector form of the billboard build: corners, colour and texture corners in 16-byte
// registers (x y z in the first three lanes; the fourth is never stored), the record stored as
// nine 16-byte pieces. Every lane goes through the same operations as the scalar form, so both
// give the same bits.
typedef __m128 F4;
// Four floats are read from curPos (the centre and the next field) and from uv0 (its corner and
// uvStep).
static_assert(offsetof(Particle, velocity) == offsetof(Particle, curPos) + 12, "centre, then more");
static_assert(offsetof(Particle, uvStep) == offsetof(Particle, uv0) + 8, "uv0 then uvStep");
inline F4 Load3(const float* f) { return _mm_setr_ps(f[0], f[1], f[2], 0); }
inline F4 ColOf(const Mat3& m, int c) { return Load3(&m.m[3 * c]); }
#define ZQ_SHUF(x, y, i, j, k, l) _mm_shuffle_ps(x, y, _MM_SHUFFLE(l, k, j, i))
// col = c0 c1 c2 c3, uv = u0 v1 u1 v0: the record is p0 col u0 v1, p1 col u1 v1, p2 col u1 v0,
// p3 col u0 v0.
inline void StoreQuad(ParticleQuad* out, F4 p0, F4 p1, F4 p2, F4 p3, F4 col, F4 uv) {
  // The pointer runs on past pos through all 36 floats of the quad, which needs the four vertices
  // to be packed as position, colour and uv with no padding. Adding or moving a vertex field
  // breaks every store below.
  float* f = out->v[0].pos;
  // A shuffle takes two lanes from each of two registers, in the order x[i] x[j] y[k] y[l]. Where
  // a piece needs one lane from each of two sources, a helper gathers them first: t0 holds z z c0
  // c0, so the store writes x y z c0.
  const F4 t0 = ZQ_SHUF(p0, col, 2, 2, 0, 0);
  _mm_storeu_ps(f, ZQ_SHUF(p0, t0, 0, 1, 0, 2));
  const F4 t1 = ZQ_SHUF(col, uv, 3, 3, 0, 0);
  _mm_storeu_ps(f + 4, ZQ_SHUF(col, t1, 1, 2, 0, 2));
  const F4 t2 = ZQ_SHUF(uv, p1, 1, 1, 0, 0);
  _mm_storeu_ps(f + 8, ZQ_SHUF(t2, p1, 0, 2, 1, 2));
  _mm_storeu_ps(f + 12, col);
  _mm_storeu_ps(f + 16, ZQ_SHUF(uv, p2, 2, 1, 0, 1));
  const F4 t5 = ZQ_SHUF(p2, col, 2, 2, 0, 0);
  _mm_storeu_ps(f + 20, ZQ_SHUF(t5, col, 0, 2, 1, 2));
  // This piece takes from three registers, so it needs two helpers: c3 and u1 come from t6a, v0
  // and the x of p3 from t6b.
  const F4 t6a = ZQ_SHUF(col, uv, 3, 3, 2, 2), t6b = ZQ_SHUF(uv, p3, 3, 3, 0, 0);
  _mm_storeu_ps(f + 24, ZQ_SHUF(t6a, t6b, 0, 2, 0, 2));
  _mm_storeu_ps(f + 28, ZQ_SHUF(p3, col, 1, 2, 0, 1));
  _mm_storeu_ps(f + 32, ZQ_SHUF(col, uv, 2, 3, 0, 3));
}
#else
void PutVertex(ParticleVertex* out, V3 p, const float c[4], float u, float v) {
  out->pos[0] = p.x;
  out->pos[1] = p.y;
  out->pos[2] = p.z;
  out->color[0] = c[0];
  out->color[1] = c[1];
  out->color[2] = c[2];
  out->color[3] = c[3];
  out->uv[0] = u;
  out->uv[1] = v;
}
#endif

// Billboards and standing billboards turned by O (orientations 0 to 2), the common emitter: one
// straight pass per particle writing its whole quad, everything of the emitter worked out once.
// Corners: c -/+ a hx plus b bottom/top, first down the left, then right, then up the right and
// back left; the texture's v1 edge at the bottom.
int BuildBillboards(const ParticleEmitter* e, const Mat3& O, const Mat34* T, ParticleQuad* out) {
  const bool standing = e->type == PARTICLE_TYPE_STANDING, animated = Animated(e);
  const float xsize = e->xsize, ysize = e->ysize, scale = e->scale;
  const float attack = e->scaleAttack, decay = e->scaleDecay;
  Mat3 R = O;
  // NAN equals nothing, so the first particle works out its own axes whatever its angle is.
  float lastTheta = NAN;
#if defined(__SSE2__)
  F4 a = ColOf(R, 0), b = ColOf(R, 1);
  const F4 none = _mm_setzero_ps();
  const F4 t0 = T ? ColOf(T->rot, 0) : none, t1 = T ? ColOf(T->rot, 1) : none;
  const F4 t2 = T ? ColOf(T->rot, 2) : none, tpos = T ? Load3(&T->pos.x) : none;
#else
  V3 a = Col(R, 0), b = Col(R, 1);
#endif
  int written = 0;
  for (const FlagListNode* node = e->pool.live.head; node; node = node->next) {
    const Particle* p = static_cast<const Particle*>(node->data);
    // Half the width, since the corners go this far to each side of the centre. The emitter's
    // scale enters the height of standing particles alone, not this width.
    const float hx = xsize * p->curSize / 2;
    float top, bottom;
    if (standing) {
      // A life of 0 or less stands at full height.
      float k = 1;
      const float L = p->lifeMs;
      if (L > 0) {
        // Standing particles grow up from the ground and sink back. With a life of 1000 ms, attack
        // 0.2 and decay 0.75, the height factor is 0.5 at 100 ms and 1 - 125 / 250 = 0.5 at 875
        // ms.
        const float A = attack * L, D = decay * L;
        if (p->ageMs < A) {
          k = p->ageMs / A;
        } else if (p->ageMs > D) {
          k = 1 - (p->ageMs - D) / (L - D);
        }
      }
      top = p->curSize * ysize * k * scale;
      // The foot stays at the particle's position, so changes of height move the top edge alone; a
      // billboard instead spreads evenly around its centre.
      bottom = 0;
    } else {
      top = p->curSize * ysize / 2;
      bottom = -top;
    }
    // Particles of one turn (an emitter without random or turning angles) share the axes.
    if (!(p->theta == lastTheta)) {
      Mat3 rz;
      RotZ(&rz, p->theta);
      // The turn is applied first, in the quad's own plane, and O then orients the result.
      // Swapping the factors would turn the quad about the world's z axis instead.
      Mat3Mul(&R, &O, &rz);
#if defined(__SSE2__)
      a = ColOf(R, 0);
      b = ColOf(R, 1);
#else
      a = Col(R, 0);
      b = Col(R, 1);
#endif
      lastTheta = p->theta;
    }
#if defined(__SSE2__)
    // The centre (the fourth lane of the plain load is never stored).
    F4 c = _mm_loadu_ps(p->curPos);
    if (T) {
      // The products are summed in the same order as in Xform. Another grouping could round
      // differently, and the two forms of the build would no longer agree bit for bit.
      c = _mm_add_ps(_mm_mul_ps(t0, _mm_set1_ps(p->curPos[0])),
                     _mm_mul_ps(t1, _mm_set1_ps(p->curPos[1])));
      c = _mm_add_ps(_mm_add_ps(c, _mm_mul_ps(t2, _mm_set1_ps(p->curPos[2]))), tpos);
    }
    F4 uv;
    if (animated) {
      const UVRect r = FrameCell(e, p);
      uv = _mm_setr_ps(r.u, r.v + r.dv, r.u + r.du, r.v);
    } else {
      const F4 q = _mm_loadu_ps(p->uv0);                // u v du dv
      // The high half of q (du dv) is added to the low half, giving the far corner. The two
      // shuffles then reorder u v u1 v1 into the u0 v1 u1 v0 that StoreQuad expects.
      const F4 s = _mm_add_ps(q, _mm_movehl_ps(q, q));  // u1 v1
      const F4 m = ZQ_SHUF(q, s, 0, 1, 0, 1);           // u v u1 v1
      uv = ZQ_SHUF(m, m, 0, 3, 2, 1);
    }
    const F4 col = _mm_setr_ps(p->rgba[0], p->rgba[1], p->rgba[2], p->rgba[3] * p->fade);
    const F4 ahx = _mm_mul_ps(a, _mm_set1_ps(hx));
    const F4 left = _mm_sub_ps(c, ahx), right = _mm_add_ps(c, ahx);
    const F4 down = _mm_mul_ps(b, _mm_set1_ps(bottom)), up = _mm_mul_ps(b, _mm_set1_ps(top));
    StoreQuad(&out[written++], _mm_add_ps(left, down), _mm_add_ps(right, down),
              _mm_add_ps(right, up), _mm_add_ps(left, up), col, uv);
#else
    const V3 c = Xform(T, Of(p->curPos));
    UVRect r = {p->uv0[0], p->uv0[1], p->uvStep[0], p->uvStep[1]};
    if (animated) r = FrameCell(e, p);
    const float u0 = r.u, u1 = r.u + r.du, v0 = r.v, v1 = r.v + r.dv;
    const float colour[4] = {p->rgba[0], p->rgba[1], p->rgba[2], p->rgba[3] * p->fade};
    const V3 left = Sub(c, Mul(a, hx)), right = Add(c, Mul(a, hx));
    const V3 down = Mul(b, bottom), up = Mul(b, top);
    ParticleVertex* v = out[written++].v;
    PutVertex(&v[0], Add(left, down), colour, u0, v1);
    PutVertex(&v[1], Add(right, down), colour, u1, v1);
    PutVertex(&v[2], Add(right, up), colour, u1, v0);
    PutVertex(&v[3], Add(left, up), colour, u0, v0);
#endif
  }
  return written;
}
#if defined(__SSE2__)
#undef ZQ_SHUF
#endif

// The row number is the distance from the first table entry, so it depends on the built-in
// programs lying in one array. An unknown name gives -1, and UseProgram then leaves the current
// program in place.
int RowOf(const char* name) {
  BuiltinProgram* row = ShaderFindBuiltin(name);
  BuiltinProgram* first = ShaderBuiltin(0);
  return row && first ? static_cast<int>(row - first) : -1;
}
void UseProgram(const char* name, int passFlags) {
  const int row = RowOf(name);
  if (row >= 0) RStateUseBuiltinProgram(row, static_cast<uint32_t>(passFlags));
}

}  // namespace

int ParticleQuadFillUV(const ParticleEmitter* e, const Particle* p, ParticleQuad* q) {
  if (!e || !p || !q) return 0;
  UVRect r = {p->uv0[0], p->uv0[1], p->uvStep[0], p->uvStep[1]};
  if (Animated(e)) r = FrameCell(e, p);
  const float u = r.u, v = r.v, du = r.du, dv = r.dv;
  // Orientations 3 and 4 list their corners in another order than billboards: the second corner
  // shares u with the first, not v. The texture corners must follow the order in which
  // ParticleBuildRotated and ParticleBuildVelAligned put their positions, or the image comes out
  // twisted.
  const bool turned = e->orientation == 3 || e->orientation == 4;
  const float uv[4][2] = {{u, v + dv},
                          {turned ? u : u + du, turned ? v : v + dv},
                          {u + du, v},
                          {turned ? u + du : u, turned ? v + dv : v}};
  for (int i = 0; i < 4; i++) {
    q->v[i].uv[0] = uv[i][0];
    q->v[i].uv[1] = uv[i][1];
    q->v[i].color[0] = p->rgba[0];
    q->v[i].color[1] = p->rgba[1];
    q->v[i].color[2] = p->rgba[2];
    q->v[i].color[3] = p->rgba[3] * p->fade;
  }
  return 0;
}

// Returns the number of quads written, 0 without a view, or -1 on failure. With a null out the
// quads go into the emitter's own buffer, which is grown here when needed; a caller's buffer is
// never grown, and one too small is refused before anything is written.
int particle_build_renderdata(ParticleEmitter* e, ParticleQuad* out, int room, const Camera* cam) {
  if (!e) return -1;
  if (!cam) {
    // An emitter without a camera above it has no view to face: it builds no quads.
    RenderView* view = e->viewIndex >= 0 ? RenderViewGet(e->viewIndex) : nullptr;
    if (!view) return 0;
    cam = &view->camera;
  }
  // This is an upper bound, as streaks may write fewer quads: 50 live particles with streakLen 10
  // reserve 450, but one with no age yet draws none.
  int m = e->pool.liveCount;
  if (e->type == PARTICLE_TYPE_STREAK) {
    // At least one segment per particle, whatever streakLen says.
    const int per = e->streakLen - 1 > 1 ? e->streakLen - 1 : 1;
    m *= per;
  }
  if (out) {
    if (room < m) return -1;
  } else {
    if (!e->renderData || e->renderCapacity < m) {
      MemFree(e->renderData);
      // Pointer and capacity are cleared before the new allocation, so a failure leaves an empty
      // buffer that the next build tries to allocate again. The old quads need no copying because
      // each build rewrites them.
      e->renderData = nullptr;
      e->renderCapacity = 0;
      // Sizing for maxParticles at once avoids a new allocation each time a few more particles
      // come alive.
      const int n = e->maxParticles > m ? e->maxParticles : m;
      const size_t bytes = sizeof(ParticleQuad) * static_cast<size_t>(n > 0 ? n : 1);
      e->renderData = static_cast<ParticleQuad*>(MemAllocParticles(bytes));
      if (!e->renderData) {
        GameLog("particle_build_renderdata: malloc failed, couldn't get %d bytes\n",
                static_cast<int>(bytes));
        return -1;
      }
      e->renderCapacity = n;
    }
    out = e->renderData;
  }
  Mat3 O;
  Mat3 ident = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  switch (e->orientation) {
    case 0: O = cam->world.rot; break;
    case 1: Mat3RotateAxis(&O, -1.57f, 0); break;
    // The x axis stays the camera's, while the y axis is the view rotation's second column turned
    // back by the camera's world rotation. Where those two rotations are inverses, that is the
    // world's own y axis, so the quads stay upright however the camera tilts.
    case 2: {
      Mat3 cols = ident;
      cols.m[3] = cam->view.rot.m[3], cols.m[4] = cam->view.rot.m[4],
      cols.m[5] = cam->view.rot.m[5];
      Mat3Mul(&O, &cam->world.rot, &cols);
      break;
    }
    default: O = ident; break;
  }
  // With vm_mode 0 the spawn has already put the particles in world space, so T stays null. Mode 1
  // carries them along with the emitter's full transform, mode 2 with its position only. The local
  // trans has to outlive the builder call that reads it through T.
  Mat34 trans;
  const Mat34* T = nullptr;
  if (e->orientation != 3) {
    if (e->vm_mode == 1) {
      T = &e->world;
    } else if (e->vm_mode == 2) {
      trans.rot = ident;
      trans.pos = e->world.pos;
      T = &trans;
    }
  }
  if (e->type != PARTICLE_TYPE_STREAK && e->orientation != 3 && e->orientation != 4) {
    return BuildBillboards(e, O, T, out);
  }
  // Streaks, quads turned with the emitter (3) and quads along the velocity (4).
  if (e->type == PARTICLE_TYPE_STREAK) return ParticleBuildStreaks(e, out, T);
  if (e->orientation == 3) return ParticleBuildRotated(e, out, &e->world);
  return ParticleBuildVelAligned(e, out);
}

void ParticleScreenSide(const Vec3* a, const Vec3* b, Vec3* out) {
  if (!a || !b || !out) return;
  const V3 s = ScreenSide({a->x, a->y, a->z}, {b->x, b->y, b->z});
  *out = Vec3{s.x, s.y, s.z};
}

// The room in out is not checked: it must hold up to streakLen - 1 quads, and at least one.
int ParticleBuildStreak(const ParticleEmitter* e, const Particle* p, ParticleQuad* out,
                        const Mat34* transform) {
  if (!e || !p || !out) return 0;
  return BuildStreak(e, p, out, transform);
}

int ParticleBuildStreaks(const ParticleEmitter* e, ParticleQuad* out, const Mat34* transform) {
  if (!e || !out) return 0;
  int written = 0;
  for (const FlagListNode* node = e->pool.live.head; node; node = node->next) {
    written += BuildStreak(e, static_cast<const Particle*>(node->data), out + written, transform);
  }
  return written;
}

int ParticleBuildRotated(const ParticleEmitter* e, ParticleQuad* out, const Mat34* transform) {
  if (!e || !out || !transform) return 0;
  int written = 0;
  for (const FlagListNode* node = e->pool.live.head; node; node = node->next) {
    const Particle* p = static_cast<const Particle*>(node->data);
    ParticleQuad* q = &out[written++];
    const float hx = e->xsize * p->curSize / 2, hy = e->ysize * p->curSize / 2;
    Mat34 local, M;
    RotZ(&local.rot, p->theta);
    local.pos = {p->curPos[0], p->curPos[1], p->curPos[2]};
    // The particle's turn and position are in the emitter's space and the emitter's transform is
    // applied over them. The axes are read from the product without normalising, so a scale in the
    // transform also scales the quad.
    Mat34Mul(&M, transform, &local);
    const V3 c = {M.pos.x, M.pos.y, M.pos.z}, a = Col(M.rot, 0), b = Col(M.rot, 1);
    Put(&q->v[0], Sub(Sub(c, Mul(a, hx)), Mul(b, hy)));
    Put(&q->v[1], Add(Sub(c, Mul(a, hx)), Mul(b, hy)));
    Put(&q->v[2], Add(Add(c, Mul(a, hx)), Mul(b, hy)));
    Put(&q->v[3], Sub(Add(c, Mul(a, hx)), Mul(b, hy)));
    ParticleQuadFillUV(e, p, q);
  }
  return written;
}

int ParticleBuildVelAligned(const ParticleEmitter* e, ParticleQuad* out) {
  if (!e || !out) return 0;
  int written = 0;
  for (const FlagListNode* node = e->pool.live.head; node; node = node->next) {
    const Particle* p = static_cast<const Particle*>(node->data);
    ParticleQuad* q = &out[written++];
    Vec3 d = {p->velocity[0], p->velocity[1], p->velocity[2]};
    if (d.x == 0 && d.y == 0 && d.z == 0) {
      // A particle at rest has no direction, so a fixed one stands in; without it ScreenSide would
      // have no line to work from.
      d = {0, 0, -1};
    } else {
      VecNormalize(&d);
    }
    const V3 head = Of(p->curPos);
    // The quad trails behind the particle. With curSize 2, xsize 3 and ysize 0.5 the tail lies 6
    // units back and the corners 1 unit to each side, so it is 2 wide. The stored velocity is the
    // starting one, so acceleration does not turn the quad.
    const V3 tail = Sub(head, Mul({d.x, d.y, d.z}, p->curSize * e->xsize));
    const V3 s = Mul(ScreenSide(head, tail), p->curSize * e->ysize);
    Put(&q->v[0], Add(head, s));
    Put(&q->v[1], Add(tail, s));
    Put(&q->v[2], Sub(tail, s));
    Put(&q->v[3], Sub(head, s));
    ParticleQuadFillUV(e, p, q);
  }
  return written;
}

int ParticleDraw(ParticleBatch* b, int passFlags) {
  if (!b) return -1;
  if (b->count <= 0) return 0;
  const bool textured = b->texId != 0;
  bool soft = false;
  switch (b->shaderFX) {
    case 1:
      UseProgram("shader1", passFlags);
      RStateSetFog(1);
      RStateSetShadowReceive(0);
      break;
    case 2:
      UseProgram(textured ? "shader108" : "shader108b", passFlags);
      RStateSetFog(0);
      if (textured) {
        // The particles' own glow values, negated: taken as they are, not scaled by the
        // materials' glow values.
        const float* post = RenderPostValues();
        const Vec3 glow = {-post[POST_GLOW_PARTICLE_THRESHOLD], -post[POST_GLOW_PARTICLE_RAMP],
                           -post[POST_GLOW_PARTICLE_SCALE]};
        RStateSetGlow(&glow);
      }
      break;
    case 3:
      UseProgram("shader109", passFlags);
      RStateSetFog(0);
      break;
    case 4: {
      const bool deferred = (passFlags & 0x200) != 0;
      UseProgram(deferred ? "shaderD5p" : "shader5p", passFlags);
      RStateSetFog(0);
      if (!deferred) RStateApplyLightGroup(ParticleGetLightGroup());
      RStateBindTexture(1, GL_TEXTURE1, b->normalsTexId);
      break;
    }
    case 5:
      UseProgram("shader118", passFlags);
      RStateSetFog(0);
      break;
    case 6:
      UseProgram("shader203", passFlags);
      RStateSetFog(0);
      soft = true;
      break;
    case 7:
      UseProgram("shader205", passFlags);
      RStateSetFog(1);
      soft = true;
      break;
    case 8:
      UseProgram("shader10p", passFlags);
      RStateSetFog(0);
      RStateApplyLightGroup(ParticleGetLightGroup());
      RStateBindTexture(1, GL_TEXTURE1, b->normalsTexId);
      RStateBindTexture(2, GL_TEXTURE2, b->specTexId);
      break;
    default:
      UseProgram(textured ? "shader0" : "shaderC", passFlags);
      RStateSetFog(0);
      break;
  }
  if (soft) {
    RenderTarget* main = RenderTargetGet(RT_MAIN);
    RStateBindTexture(1, GL_TEXTURE1, main ? main->depthTexture : 0);
    // Comparison is switched off so that sampling returns the depth itself, and the intensity mode
    // copies it to every channel. Both calls act on the texture currently bound, so they have to
    // follow the bind above.
    gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, 0);
    gGL->TexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_INTENSITY);
    float k1 = 0, k2 = 0;
    if (RenderView* view = RenderViewGet(0)) {
      const float n = view->camera.nearZ, f = view->camera.farZ;
      if (f != n) {
        // For a standard perspective projection, a distance d is stored as depth k2 - k1 / d. With
        // near 1 and far 101 both constants are 1.01, which gives 0 at d = 1 and 1 at d = 101.
        // Without a view, or with equal planes, both stay 0 and no division takes place.
        k1 = n * f / (f - n);
        k2 = (f + n) / (f - n) / 2 + 0.5f;
      }
    }
    ShaderSetUniformFloat("uDepthConvConst1", -k1);
    ShaderSetUniformFloat("uDepthConvConst2", k2);
    ShaderSetUniformFloat("uThreshold", b->blendThreshold > 0 ? b->blendThreshold : 5.0f);
  }
  RStateSetCullMode(b->noFaceCull ? 0 : 1);
  switch (b->blendmode) {
    case 0: RStateSetBlend(BLEND_ALPHA); break;
    case 1: RStateSetBlend(BLEND_ADD_ALPHA); break;
    case 2: RStateSetBlend(BLEND_SUBTRACT_ADD_ALPHA); break;
    case 3: RStateSetBlend(BLEND_MULTIPLY); break;
    default: break;
  }
  RStateSetDepthMask((passFlags & 0x200) ? 1 : 0);
  // This has to come after the blend and depth-mask choices above, because it overrides both:
  // blending off, depth written and tested.
  if (passFlags & 0x10000) {
    RStateSetBlend(BLEND_OFF);
    RStateSetDepthMask(1);
    RStateSetDepthTest(1, GL_LEQUAL);
  }
  if (textured) {
    RStateSetTextureMatrix(0, nullptr);
    RStateBindTexture(0, GL_TEXTURE0, b->texId);
  } else {
    // The colour programs sample unit 0: white leaves the vertex colour as it is.
    RStateBindTexture(0, GL_TEXTURE0, RenderDefaultTexture(0));
  }
  if (b->normalsTexId) ShaderSetUniformFloat("uFlipNormal", b->flip ? -1.0f : 1.0f);
  // An explicit identity: the matrices of the current camera are written out with it.
  const Mat4 identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  RStateSetModelMatrix(&identity);
  RStateUploadMatrices();
  // With no buffer bound, the attribute pointers below are plain memory addresses and not offsets.
  // The batch's buffer must therefore stay valid until DrawArrays has read it.
  gGL->BindBuffer(GL_ARRAY_BUFFER, 0);
  // The programs take their texture coordinates from attribute 4 (in_TexCoord0).
  RStateSetAttribArrays(textured ? 0x13u : 3u);
  // A vertex is 9 floats, 36 bytes: position at 0, colour at 12, texture coordinates at 28. The
  // mask 0x13 enables attributes 0, 1 and 4, and 3 leaves out the texture coordinates; masks,
  // offsets and stride must change together with ParticleVertex.
  const char* base = reinterpret_cast<const char*>(b->buffer);
  if (textured) gGL->VertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, 36, base + 28);
  gGL->VertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 36, base + 12);
  gGL->VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 36, base);
  gGL->DrawArrays(GL_QUADS, 0, 4 * b->count);
  // Culling is switched back on because a batch with noFaceCull turned it off, and later draws
  // would inherit that.
  RStateSetCullMode(1);
  RenderStatsAddDraw(static_cast<uint64_t>(b->count));
  return 0;
}
