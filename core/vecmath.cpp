/*
 * Float math for vectors, 3x3, 3x4 and 4x4 matrices, quaternions and Euler angles in radians.
 * Matrices are column-major and act on column vectors, so the right factor of a product is applied
 * first. Euler triples are turned into a matrix or quaternion and read back from one; the readers
 * assume the ZYX order, in which x turns first. There is no shared state, and products and
 * inverses allow the output to be one of the inputs, unlike the static MulInto helpers beneath
 * them.
 */
#include "core/vecmath.h"

#include <math.h>
#include <string.h>

static const float kTwoPi = 6.2831855f;
// AngleDiff leaves differences up to this size as they are and wraps larger ones.
static const float kWrapLimit = 4.71238898038469f;  // 3π/2
static const float kFarTurns = 64 * kTwoPi;

// Element (r, c) of a column-major matrix.
#define M3(mat, r, c) ((mat)->m[3 * (c) + (r)])
// Columns lie one after another: the translation, column 3, is m[12] to m[14].
#define M4(mat, r, c) ((mat)->m[4 * (c) + (r)])

static inline Vec3 V(float x, float y, float z) {
  Vec3 v = {x, y, z};
  return v;
}

static inline Vec3 Sub(const Vec3& a, const Vec3& b) { return V(a.x - b.x, a.y - b.y, a.z - b.z); }

static inline Vec3 Cross(const Vec3& a, const Vec3& b) {
  return V(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

static inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

static inline Vec3 Mat3Apply(const Mat3& m, const Vec3& v) {
  return V(m.m[0] * v.x + m.m[3] * v.y + m.m[6] * v.z, m.m[1] * v.x + m.m[4] * v.y + m.m[7] * v.z,
           m.m[2] * v.x + m.m[5] * v.y + m.m[8] * v.z);
}

static void Mat3Identity(Mat3* m) {
  memset(m, 0, sizeof *m);
  m->m[0] = m->m[4] = m->m[8] = 1.0f;
}

static void Mat4Identity(Mat4* m) {
  memset(m, 0, sizeof *m);
  m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
}

// Writes out while still reading a and b, so out must be neither of them.
static void Mat3MulInto(Mat3* out, const Mat3* a, const Mat3* b) {
  for (int c = 0; c < 3; c++) {
    for (int r = 0; r < 3; r++) {
      M3(out, r, c) =
          M3(a, r, 0) * M3(b, 0, c) + M3(a, r, 1) * M3(b, 1, c) + M3(a, r, 2) * M3(b, 2, c);
    }
  }
}

// Inverse by cofactors over the determinant; false (out untouched) for a zero determinant.
static bool Mat3InvertInto(Mat3* out, const Mat3* m) {
  // All nine elements are read before any is written, so out may be m. The first row's cofactors
  // serve both the determinant and the first column of the result. For a diagonal of 2, 4, 5 the
  // determinant is 40 and the first element 20 / 40 = 0.5. Only an exact zero is refused; a nearly
  // singular matrix gives very large values.
  float a = M3(m, 0, 0), b = M3(m, 0, 1), c = M3(m, 0, 2);
  float d = M3(m, 1, 0), e = M3(m, 1, 1), f = M3(m, 1, 2);
  float g = M3(m, 2, 0), h = M3(m, 2, 1), i = M3(m, 2, 2);
  float c00 = e * i - f * h, c01 = f * g - d * i, c02 = d * h - e * g;
  float det = a * c00 + b * c01 + c * c02;
  if (det == 0.0f) return false;
  float k = 1.0f / det;
  M3(out, 0, 0) = c00 * k;
  M3(out, 0, 1) = (c * h - b * i) * k;
  M3(out, 0, 2) = (b * f - c * e) * k;
  M3(out, 1, 0) = c01 * k;
  M3(out, 1, 1) = (a * i - c * g) * k;
  M3(out, 1, 2) = (c * d - a * f) * k;
  M3(out, 2, 0) = c02 * k;
  M3(out, 2, 1) = (b * g - a * h) * k;
  M3(out, 2, 2) = (a * e - b * d) * k;
  return true;
}

// ---- Vectors ----

float VecLength(const Vec3* v) { return sqrtf(v->x * v->x + v->y * v->y + v->z * v->z); }

float VecDistance(const Vec3* a, const Vec3* b) {
  Vec3 d = Sub(*a, *b);
  return VecLength(&d);
}

// Ignores z. A null point gives 0, the same as two equal points.
float Vec2Distance(const Vec3* a, const Vec3* b) {
  if (!a || !b) return 0.0f;
  float dx = a->x - b->x, dy = a->y - b->y;
  return sqrtf(dx * dx + dy * dy);
}

// Returns the length before the change. A zero vector stays as it is and returns 0, which
// Mat4LookAt uses to detect parallel vectors.
float VecNormalize(Vec3* v) {
  float len = VecLength(v);
  if (len == 0.0f) return 0.0f;
  v->x /= len;
  v->y /= len;
  v->z /= len;
  return len;
}

// Returns the old length, not the new one: (3, 4, 0) set to 10 becomes (6, 8, 0) and 5 is
// returned. A negative length reverses the vector.
float VecSetLength(Vec3* v, float length) {
  float len = VecLength(v);
  if (len == 0.0f) return 0.0f;
  float k = length / len;
  v->x *= k;
  v->y *= k;
  v->z *= k;
  return len;
}

void VecRotateEuler(Vec3* v, const Vec3* angles) {
  Mat3 m;
  Mat3FromEulerZYX(&m, angles->x, angles->y, angles->z);
  *v = Mat3Apply(m, *v);
}

// Either result may be left out by passing null. Asking for the angle normalizes a and b in place;
// asking for the axis alone leaves them unchanged. Parallel vectors give a zero axis.
void VecAxisAngle(Vec3* a, Vec3* b, Vec3* axis, float* angle) {
  if (axis) {
    *axis = Cross(*a, *b);
    VecNormalize(axis);
  }
  if (angle) {
    VecNormalize(a);
    VecNormalize(b);
    *angle = acosf(Dot(*a, *b));
  }
}

// The normal points to the side from which the corners run counterclockwise: (0,0,0), (1,0,0),
// (0,1,0) gives (0,0,1). Corners in one line give a zero vector, and the return value is still 0.
int TriangleNormal(Vec3* out, const Vec3* p0, const Vec3* p1, const Vec3* p2) {
  *out = Cross(Sub(*p1, *p0), Sub(*p2, *p1));
  VecNormalize(out);
  return 0;
}

float TriangleArea(const Vec3* p0, const Vec3* p1, const Vec3* p2) {
  if (!p0 || !p1 || !p2) return 0.0f;
  Vec3 n = Cross(Sub(*p1, *p0), Sub(*p2, *p0));
  return 0.5f * VecLength(&n);
}

// Solves p = a + u(b - a) + v(c - a) in x and y. Dividing by g, twice the signed area, makes the
// winding irrelevant. For (0,0), (4,0), (0,4) and the point (1,1), g is 16 and u and v are 0.25,
// so it is inside. Points on an edge count as outside, and with g = 0 the comparisons fail as
// well.
int PointInTriangle2D(const Vec3* p, const Vec3* a, const Vec3* b, const Vec3* c) {
  float bx = b->x - a->x, by = b->y - a->y;
  float cx = c->x - a->x, cy = c->y - a->y;
  float px = p->x - a->x, py = p->y - a->y;
  float g = bx * cy - by * cx;
  float u = (px * cy - py * cx) / g;
  float v = (bx * py - by * px) / g;
  return (u > 0.0f && v > 0.0f && u + v < 1.0f) ? 1 : 0;
}

// Not the shortest way: from 0 to 4 stays 4, although it is more than half a turn. Past the limit
// the turn changes direction, so 0 to 5 gives 5 - 2π, about -1.283. Wrapped positive differences
// end between -2π and 0, negative ones between 0 and 2π.
float AngleDiff(float from, float to) {
  float d = to - from;
  if (fabsf(d) <= kWrapLimit) return d;
  // A difference that is no number (or an infinite one) has no way round: no turn.
  if (!isfinite(d)) return 0.0f;
  // Noted before the remainder is taken, since that can be 0 and would no longer tell the
  // direction.
  const bool up = d > 0.0f;
  // Far out the steps of 2π are rounded away (at 2^27 they change nothing): the remainder first.
  if (fabsf(d) > kFarTurns) d = fmodf(d, kTwoPi);
  if (up) {
    while (d > 0.0f) d = d - kTwoPi;
    while (d < -kTwoPi) d = d + kTwoPi;
  } else {
    while (d < 0.0f) d = d + kTwoPi;
    while (d > kTwoPi) d = d - kTwoPi;
  }
  return d;
}

// t is not clamped. At t = 1 the result can be a full turn away from the target: from 0 to 5 it
// ends at about -1.283.
float AngleLerp(float from, float to, float t) { return from + AngleDiff(from, to) * t; }

// Direction from the first point to the second, from 0 to about 6.28. atanf covers only the right
// half plane, so the other quadrants add a rounded half or full turn: (-1,-1) gives 0.785 + 3.14 =
// 3.925. Equal points give 1.57.
float AngleOfVector2D(float x1, float y1, float x2, float y2) {
  const float dx = x2 - x1;
  const float dy = y2 - y1;
  if (dx == 0.0f) return dy < 0.0f ? 4.71f : 1.57f;
  const float a = atanf(dy / dx);
  if (dx < 0.0f) return a + 3.14f;
  if (dy < 0.0f) return a + 6.28f;
  return a;
}

int MinInt(int a, int b) { return a < b ? a : b; }
int MaxInt(int a, int b) { return a > b ? a : b; }

// ---- Products and inverses ----

void Mat3Mul(Mat3* out, const Mat3* a, const Mat3* b) {
  // A result written straight into an operand would spoil elements still to be read.
  if (out == a || out == b) {
    Mat3 t;
    Mat3MulInto(&t, a, b);
    *out = t;
  } else {
    Mat3MulInto(out, a, b);
  }
}

static void Mat4MulInto(Mat4* out, const Mat4* a, const Mat4* b) {
  for (int c = 0; c < 4; c++) {
    for (int r = 0; r < 4; r++) {
      M4(out, r, c) = M4(a, r, 0) * M4(b, 0, c) + M4(a, r, 1) * M4(b, 1, c) +
                      M4(a, r, 2) * M4(b, 2, c) + M4(a, r, 3) * M4(b, 3, c);
    }
  }
}

void Mat4Mul(Mat4* out, const Mat4* a, const Mat4* b) {
  if (out == a || out == b) {
    Mat4 t;
    Mat4MulInto(&t, a, b);
    *out = t;
  } else {
    Mat4MulInto(out, a, b);
  }
}

// Applies b first, then a: b's position is turned by a's rotation before a's position is added.
void Mat34Mul(Mat34* out, const Mat34* a, const Mat34* b) {
  Mat34 t;
  Mat3MulInto(&t.rot, &a->rot, &b->rot);
  Vec3 p = Mat3Apply(a->rot, b->pos);
  t.pos = V(p.x + a->pos.x, p.y + a->pos.y, p.z + a->pos.z);
  *out = t;
}

// The rotation is the same product as in Mat34Mul, but the position is a's, turned by b's rotation
// and moved by b's position.
void Mat34Combine(Mat34* out, const Mat34* a, const Mat34* b) {
  Mat34 t;
  Mat3MulInto(&t.rot, &a->rot, &b->rot);
  Vec3 p = Mat3Apply(b->rot, a->pos);
  t.pos = V(p.x + b->pos.x, p.y + b->pos.y, p.z + b->pos.z);
  *out = t;
}

void Mat3Transpose(Mat3* out, const Mat3* m) {
  Mat3 t;
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++) M3(&t, r, c) = M3(m, c, r);
  *out = t;
}

// On failure the output becomes the identity, whereas Mat4Invert leaves its output untouched.
int Mat3Invert(Mat3* out, const Mat3* m) {
  Mat3 t;
  if (!Mat3InvertInto(&t, m)) {
    Mat3Identity(out);
    return -1;
  }
  *out = t;
  return 0;
}

// Gauss-Jordan elimination: row steps that turn the left half into the identity turn the right
// half into the inverse. The work is done in w, so out may be m.
int Mat4Invert(Mat4* out, const Mat4* m) {
  // [m | I], one row per matrix row.
  float w[4][8];
  for (int r = 0; r < 4; r++) {
    for (int c = 0; c < 4; c++) {
      w[r][c] = M4(m, r, c);
      w[r][4 + c] = (r == c) ? 1.0f : 0.0f;
    }
  }
  for (int col = 0; col < 4; col++) {
    // The largest remaining element of the column becomes the pivot, which keeps rounding errors
    // small and copes with a zero on the diagonal. If even that one is zero, the matrix has no
    // inverse.
    int pivot = col;
    for (int r = col + 1; r < 4; r++) {
      if (fabsf(w[r][col]) > fabsf(w[pivot][col])) pivot = r;
    }
    if (w[pivot][col] == 0.0f) return -1;
    if (pivot != col) {
      for (int c = 0; c < 8; c++) {
        float tmp = w[col][c];
        w[col][c] = w[pivot][c];
        w[pivot][c] = tmp;
      }
    }
    float k = 1.0f / w[col][col];
    for (int c = 0; c < 8; c++) {
      // Zeros are skipped, since zero times an infinite factor would be NaN.
      if (w[col][c] != 0.0f) w[col][c] *= k;
    }
    for (int r = 0; r < 4; r++) {
      // Rows above the pivot are cleared as well as those below, so no back substitution is
      // needed.
      if (r == col) continue;
      float f = w[r][col];
      if (f == 0.0f) continue;
      for (int c = 0; c < 8; c++) {
        if (w[col][c] != 0.0f) w[r][c] -= f * w[col][c];
      }
    }
  }
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) M4(out, r, c) = w[r][4 + c];
  return 0;
}

// For a rotation with at most a uniform scale s, the inverse is the transpose divided by s
// squared, which is read from the first row. At scale 2, k is 4 and an element 2 becomes 0.5.
// Other matrices need Mat34Invert.
void Mat34InvertOrtho(Mat34* out, const Mat34* m) {
  float k = M3(&m->rot, 0, 0) * M3(&m->rot, 0, 0) + M3(&m->rot, 0, 1) * M3(&m->rot, 0, 1) +
            M3(&m->rot, 0, 2) * M3(&m->rot, 0, 2);
  if (k == 0.0f) k = 1.0f;
  Mat34 t;
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++) M3(&t.rot, r, c) = M3(&m->rot, c, r) / k;
  // From y = R x + p follows x = R⁻¹ y - R⁻¹ p, so the new position needs the inverted rotation
  // first.
  Vec3 p = Mat3Apply(t.rot, m->pos);
  t.pos = V(-p.x, -p.y, -p.z);
  *out = t;
}

void Mat34Invert(Mat34* out, const Mat34* m) {
  Mat34 t;
  // A rotation part without an inverse is replaced by the identity and not reported; the result
  // then only undoes the translation.
  if (!Mat3InvertInto(&t.rot, &m->rot)) Mat3Identity(&t.rot);
  Vec3 p = Mat3Apply(t.rot, m->pos);
  t.pos = V(-p.x, -p.y, -p.z);
  *out = t;
}

// Brings each column to unit length but does not make the columns perpendicular. Returns 1 if tiny
// rotation elements were set to zero, which changes the lengths and so needs a second round of
// scaling; otherwise 0.
int Mat34Orthonormalize(Mat34* m) {
  bool snapped = false;
  for (;;) {
    for (int c = 0; c < 3; c++) {
      float* col = &m->rot.m[3 * c];
      float sq = col[0] * col[0] + col[1] * col[1] + col[2] * col[2];
      // A zero column is divided by 1 and stays zero.
      float len = sq == 0.0f ? 1.0f : sqrtf(sq);
      col[0] /= len;
      col[1] /= len;
      col[2] /= len;
    }
    if (snapped) return 1;
    float* p = &m->pos.x;
    for (int i = 0; i < 3; i++) {
      if (fabsf(p[i]) < 0.00001f) p[i] = 0.0f;
    }
    for (int i = 0; i < 9; i++) {
      if (m->rot.m[i] != 0.0f && fabsf(m->rot.m[i]) < 1e-7f) {
        m->rot.m[i] = 0.0f;
        snapped = true;
      }
    }
    if (!snapped) return 0;
  }
}

// Scale is the length of each column, so a mirrored axis still gives a positive value.
void Mat3GetScale(const Mat3* m, Vec3* out) {
  float s[3];
  for (int c = 0; c < 3; c++) {
    const float* col = &m->m[3 * c];
    s[c] = sqrtf(col[0] * col[0] + col[1] * col[1] + col[2] * col[2]);
  }
  *out = V(s[0], s[1], s[2]);
}

// Takes out the scale that Mat3GetScale reports; no component of s may be zero.
Mat3* Mat3UnscaleColumns(Mat3* m, const Vec3* s) {
  const float d[3] = {s->x, s->y, s->z};
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++) M3(m, r, c) /= d[c];
  return m;
}

// Off the diagonal, adds k times a's component for the column times b's for the row. With a =
// (1,0,0), b = (0,1,0) and k = 0.5, the vector (2,0,0) becomes (2,1,0).
void Mat3Shear(Mat3* out, const Vec3* a, const Vec3* b, float k) {
  const float av[3] = {a->x, a->y, a->z};
  const float bv[3] = {b->x, b->y, b->z};
  Mat3 t;
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++) M3(&t, r, c) = (r == c) ? 1.0f : k * av[c] * bv[r];
  *out = t;
}

void Mat4Scale(Mat4* out, float sx, float sy, float sz) {
  memset(out, 0, sizeof *out);
  out->m[0] = sx;
  out->m[5] = sy;
  out->m[10] = sz;
  out->m[15] = 1.0f;
}

void Mat4Translate(Mat4* out, float x, float y, float z) {
  Mat4Identity(out);
  out->m[12] = x;
  out->m[13] = y;
  out->m[14] = z;
}

// Builds a view matrix from a direction, not a target point; the camera looks along its own
// negative z. With the eye at (0,0,5), direction (0,0,-1) and up (0,1,0), the rotation is the
// identity and the z translation -5.
int Mat4LookAt(Mat4* out, const Vec3* eye, const Vec3* direction, const Vec3* up) {
  Vec3 w = V(-direction->x, -direction->y, -direction->z);
  VecNormalize(&w);
  Vec3 s = Cross(*up, w);
  // With up parallel to the direction there is no side vector, so a fixed axis is taken. Looking
  // straight down, w is (0,1,0), the side (1,0,0) and the resulting up (0,0,-1).
  if (VecNormalize(&s) == 0.0f) {
    if (w.y != 0.0f)
      s = V(1, 0, 0);
    else if (w.z != 0.0f)
      s = V(0, 1, 0);
    else
      s = V(0, 0, 1);
  }
  Vec3 u = Cross(w, s);
  VecNormalize(&u);
  const Vec3 rows[3] = {s, u, w};
  for (int r = 0; r < 3; r++) {
    M4(out, r, 0) = rows[r].x;
    M4(out, r, 1) = rows[r].y;
    M4(out, r, 2) = rows[r].z;
    // Chosen so that the eye itself lands on the origin.
    M4(out, r, 3) = -Dot(rows[r], *eye);
  }
  M4(out, 3, 0) = M4(out, 3, 1) = M4(out, 3, 2) = 0.0f;
  M4(out, 3, 3) = 1.0f;
  return 0;
}

// Undoes Mat4LookAt: the inverse rotation's columns are the camera's axes in world space, the
// third pointing backwards and hence negated. A singular rotation is treated as the identity.
int Mat4ViewToLookAt(const Mat4* m, Vec3* eye, Vec3* forward, Vec3* up) {
  Mat3 r, inv;
  for (int c = 0; c < 3; c++)
    for (int rr = 0; rr < 3; rr++) M3(&r, rr, c) = M4(m, rr, c);
  Vec3 t = V(m->m[12], m->m[13], m->m[14]);
  if (!Mat3InvertInto(&inv, &r)) {
    *eye = V(-t.x, -t.y, -t.z);
    *forward = V(0, 0, -1);
    *up = V(0, 1, 0);
    return 0;
  }
  Vec3 e = Mat3Apply(inv, t);
  *eye = V(-e.x, -e.y, -e.z);
  *forward = V(-M3(&inv, 0, 2), -M3(&inv, 1, 2), -M3(&inv, 2, 2));
  *up = V(M3(&inv, 0, 1), M3(&inv, 1, 1), M3(&inv, 2, 1));
  return 0;
}

// Nothing is normalized here, so forward and up must be perpendicular unit vectors for the result
// to be a pure rotation. It turns negative z into forward. A null argument leaves the output
// unwritten.
Mat3* Mat3FromForwardUp(const Vec3* forward, const Vec3* up, Mat3* out) {
  if (!forward || !up || !out) return out;
  Vec3 w = V(-forward->x, -forward->y, -forward->z);
  Vec3 c0 = Cross(*up, w);
  Vec3 c1 = Cross(w, c0);
  const Vec3 cols[3] = {c0, c1, w};
  for (int c = 0; c < 3; c++) {
    M3(out, 0, c) = cols[c].x;
    M3(out, 1, c) = cols[c].y;
    M3(out, 2, c) = cols[c].z;
  }
  return out;
}

// ---- Rotation builders ----

void Mat3RotateAxis(Mat3* out, float angle, int axis) {
  // Axis 0 is x, 1 is y and any other value z. Positive angles turn counterclockwise seen from the
  // axis tip: a quarter turn about z takes (1,0,0) to (0,1,0).
  float s, c;
  sincosf(angle, &s, &c);
  Mat3Identity(out);
  if (axis == 0) {
    M3(out, 1, 1) = c;
    M3(out, 1, 2) = -s;
    M3(out, 2, 1) = s;
    M3(out, 2, 2) = c;
  } else if (axis == 1) {
    M3(out, 0, 0) = c;
    M3(out, 0, 2) = s;
    M3(out, 2, 0) = -s;
    M3(out, 2, 2) = c;
  } else {
    M3(out, 0, 0) = c;
    M3(out, 0, 1) = -s;
    M3(out, 1, 0) = s;
    M3(out, 1, 1) = c;
  }
}

static void Mat4FromMat3(Mat4* out, const Mat3* m) {
  Mat4Identity(out);
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++) M4(out, r, c) = M3(m, r, c);
}

void Mat4RotateAxis(Mat4* out, float angle, int axis) {
  Mat3 m;
  Mat3RotateAxis(&m, angle, axis);
  Mat4FromMat3(out, &m);
}

// Turns about x first, then y, then z. Element (2,0) is -sin y alone, which is where EulerFromMat3
// starts.
void Mat3FromEulerZYX(Mat3* out, float x, float y, float z) {
  float sx, cx, sy, cy, sz, cz;
  sincosf(x, &sx, &cx);
  sincosf(y, &sy, &cy);
  sincosf(z, &sz, &cz);
  // Rz·Ry·Rx
  M3(out, 0, 0) = cz * cy;
  M3(out, 0, 1) = cz * sy * sx - sz * cx;
  M3(out, 0, 2) = cz * sy * cx + sz * sx;
  M3(out, 1, 0) = sz * cy;
  M3(out, 1, 1) = sz * sy * sx + cz * cx;
  M3(out, 1, 2) = sz * sy * cx - cz * sx;
  M3(out, 2, 0) = -sy;
  M3(out, 2, 1) = cy * sx;
  M3(out, 2, 2) = cy * cx;
}

// The opposite order, z first and x last. The Euler readers below assume ZYX, so they do not in
// general give these angles back.
void Mat3FromEulerXYZ(Mat3* out, float x, float y, float z) {
  float sx, cx, sy, cy, sz, cz;
  sincosf(x, &sx, &cx);
  sincosf(y, &sy, &cy);
  sincosf(z, &sz, &cz);
  // Rx·Ry·Rz
  M3(out, 0, 0) = cy * cz;
  M3(out, 0, 1) = -cy * sz;
  M3(out, 0, 2) = sy;
  M3(out, 1, 0) = sx * sy * cz + cx * sz;
  M3(out, 1, 1) = -sx * sy * sz + cx * cz;
  M3(out, 1, 2) = -sx * cy;
  M3(out, 2, 0) = -cx * sy * cz + sx * sz;
  M3(out, 2, 1) = cx * sy * sz + sx * cz;
  M3(out, 2, 2) = cx * cy;
}

void Mat3FromEulerXYZv(Mat3* out, const Vec3* angles) {
  Mat3FromEulerXYZ(out, angles->x, angles->y, angles->z);
}

void Mat4FromEulerZYX(Mat4* out, float x, float y, float z) {
  Mat3 m;
  Mat3FromEulerZYX(&m, x, y, z);
  Mat4FromMat3(out, &m);
}

void Mat4FromEulerXYZ(Mat4* out, float x, float y, float z) {
  Mat3 m;
  Mat3FromEulerXYZ(&m, x, y, z);
  Mat4FromMat3(out, &m);
}

// The axis must have unit length. For (0,0,1) and a quarter turn, c is 0 and s and t are 1, so
// element (0,1) is -1 and (1,0) is 1.
void Mat3FromAxisAngle(Mat3* out, const Vec3* axis, float angle) {
  float s, c;
  sincosf(angle, &s, &c);
  float t = 1.0f - c;
  float x = axis->x, y = axis->y, z = axis->z;
  M3(out, 0, 0) = c + t * x * x;
  M3(out, 0, 1) = t * x * y - s * z;
  M3(out, 0, 2) = t * x * z + s * y;
  M3(out, 1, 0) = t * x * y + s * z;
  M3(out, 1, 1) = c + t * y * y;
  M3(out, 1, 2) = t * y * z - s * x;
  M3(out, 2, 0) = t * x * z - s * y;
  M3(out, 2, 1) = t * y * z + s * x;
  M3(out, 2, 2) = c + t * z * z;
}

void Mat34Compose(Mat34* out, const Vec3* angles, const Vec3* position, const Vec3* scale) {
  if (angles)
    Mat3FromEulerZYX(&out->rot, angles->x, angles->y, angles->z);
  else
    Mat3Identity(&out->rot);
  // Scaling the columns means a vector is scaled along its own axes before it is turned.
  if (scale) {
    const float s[3] = {scale->x, scale->y, scale->z};
    for (int c = 0; c < 3; c++)
      for (int r = 0; r < 3; r++) M3(&out->rot, r, c) *= s[c];
  }
  out->pos = position ? *position : V(0, 0, 0);
}

void QuatToMat3(const Quat* q, Mat3* out) {
  float x = q->x, y = q->y, z = q->z, w = q->w;
  // Dividing by the squared length lets a quaternion of any length but zero give a pure rotation,
  // without changing q.
  float s = 2.0f / (x * x + y * y + z * z + w * w);
  M3(out, 0, 0) = 1.0f - s * (y * y + z * z);
  M3(out, 1, 0) = s * (x * y + w * z);
  M3(out, 2, 0) = s * (x * z - w * y);
  M3(out, 0, 1) = s * (x * y - w * z);
  M3(out, 1, 1) = 1.0f - s * (x * x + z * z);
  M3(out, 2, 1) = s * (y * z + w * x);
  M3(out, 0, 2) = s * (x * z + w * y);
  M3(out, 1, 2) = s * (y * z - w * x);
  M3(out, 2, 2) = 1.0f - s * (x * x + y * y);
}

// Changes q in place. Dividing by the squared length leaves a unit quaternion as it is, and unit
// length is what the formulas below need.
void Mat3FromQuat(Mat3* out, Quat* q) {
  QuatDivNorm2(q);
  float x = q->x, y = q->y, z = q->z, w = q->w;
  M3(out, 0, 0) = 1.0f - 2.0f * (y * y + z * z);
  M3(out, 1, 0) = 2.0f * (x * y + w * z);
  M3(out, 2, 0) = 2.0f * (x * z - w * y);
  M3(out, 0, 1) = 2.0f * (x * y - w * z);
  M3(out, 1, 1) = 1.0f - 2.0f * (x * x + z * z);
  M3(out, 2, 1) = 2.0f * (y * z + w * x);
  M3(out, 0, 2) = 2.0f * (x * z + w * y);
  M3(out, 1, 2) = 2.0f * (y * z - w * x);
  M3(out, 2, 2) = 1.0f - 2.0f * (x * x + y * y);
}

// ---- Euler extraction and directions ----

static void EulerFromMat3(const Mat3* m, Vec3* out, bool guard) {
  float m20 = M3(m, 2, 0);
  // Beyond ±1, as rounding or scale can cause, asinf gives NaN. With the guard the angles become
  // zero; without it the NaN reaches the caller.
  if (guard && fabsf(m20) > 1.0f) {
    *out = V(0, 0, 0);
    return;
  }
  float y = asinf(-m20);
  // With y near a quarter turn, x and z turn about the same line and cannot be told apart. x is
  // then set to 0 and z takes the whole turn, read from two elements that do not vanish there.
  if (fabsf(cosf(y)) > 0.0004f) {
    *out = V(atan2f(M3(m, 2, 1), M3(m, 2, 2)), y, atan2f(M3(m, 1, 0), M3(m, 0, 0)));
  } else {
    *out = V(0.0f, y, atan2f(-M3(m, 0, 1), M3(m, 1, 1)));
  }
}

void Mat3ToEuler(const Mat3* m, Vec3* out) { EulerFromMat3(m, out, true); }

void Mat3ToEulerFast(const Mat3* m, Vec3* out) { EulerFromMat3(m, out, false); }

void Mat4ToEuler(const Mat4* m, Vec3* out) {
  Mat3 r;
  for (int c = 0; c < 3; c++)
    for (int rr = 0; rr < 3; rr++) M3(&r, rr, c) = M4(m, rr, c);
  EulerFromMat3(&r, out, true);
}

void Mat3InverseToEuler(const Mat3* m, Vec3* out) {
  Mat3 inv;
  if (!Mat3InvertInto(&inv, m)) {
    *out = V(0, 0, 0);
    return;
  }
  EulerFromMat3(&inv, out, true);
}

// Finds the angles that turn negative z into the direction, with no roll: (0,1,-1) gives x = π/4
// and y = 0.
void VecToEuler(const Vec3* direction, Vec3* out) {
  float yaw = atan2f(direction->x, -direction->z);
  Mat3 ry;
  Mat3RotateAxis(&ry, yaw, 1);
  // Turning by the yaw removes the x part, so the pitch can be read in the yz plane.
  Vec3 r = Mat3Apply(ry, V(-direction->x, -direction->y, -direction->z));
  float pitch = atan2f(r.y, r.z);
  *out = V(-pitch, -yaw, 0.0f);
}

// Returns where the angles take the y axis, so zero angles give (0,1,0). VecToEuler works with
// negative z, so the two are not inverses.
void EulerToVec(const Vec3* angles, Vec3* out) {
  Mat3 m;
  Mat3FromEulerZYX(&m, angles->x, angles->y, angles->z);
  *out = V(M3(&m, 0, 1), M3(&m, 1, 1), M3(&m, 2, 1));
  VecNormalize(out);
}

static void QuatNormalize(Quat* q) {
  float len = sqrtf(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
  if (len == 0.0f) return;
  q->x /= len;
  q->y /= len;
  q->z /= len;
  q->w /= len;
}

void VecRotationEuler(Vec3* out, const Vec3* a, const Vec3* b) {
  Quat q;
  QuatFromVectors(&q, a, b);
  QuatNormalize(&q);
  QuatToEuler(out, &q);
}

// The right factor acts first, which is why the second rotation stands on the left.
void EulerCompose(Vec3* out, const Vec3* first, const Vec3* second) {
  Quat q1, q2, q;
  QuatFromEuler(&q1, first);
  QuatFromEuler(&q2, second);
  QuatMul(&q, &q2, &q1);
  QuatToEuler(out, &q);
}

// ---- Quaternions ----

void QuatMul(Quat* out, const Quat* a, const Quat* b) {
  Quat t;
  t.x = a->w * b->x + a->x * b->w + a->y * b->z - a->z * b->y;
  t.y = a->w * b->y - a->x * b->z + a->y * b->w + a->z * b->x;
  t.z = a->w * b->z + a->x * b->y - a->y * b->x + a->z * b->w;
  t.w = a->w * b->w - a->x * b->x - a->y * b->y - a->z * b->z;
  *out = t;
}

// Divides by the squared length, not the length: (0,0,0,2) becomes (0,0,0,0.5). A zero quaternion
// would divide by zero.
Quat* QuatDivNorm2(Quat* q) {
  float n = q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w;
  q->x /= n;
  q->y /= n;
  q->z /= n;
  q->w /= n;
  return q;
}

void QuatFromEuler(Quat* out, const Vec3* angles) {
  float sx, cx, sy, cy, sz, cz;
  sincosf(angles->x * 0.5f, &sx, &cx);
  sincosf(angles->y * 0.5f, &sy, &cy);
  sincosf(angles->z * 0.5f, &sz, &cz);
  // Qz ⊗ Qy ⊗ Qx
  out->x = cz * cy * sx - sz * sy * cx;
  out->y = cz * sy * cx + sz * cy * sx;
  out->z = sz * cy * cx - cz * sy * sx;
  out->w = cz * cy * cx + sz * sy * sx;
}

void QuatToEuler(Vec3* out, const Quat* q) {
  float x = q->x, y = q->y, z = q->z, w = q->w;
  // Reads the ZYX angles from the matching rotation matrix elements, which holds for unit
  // quaternions only.
  float ex = atan2f(2.0f * (x * w + y * z), 1.0f - 2.0f * (x * x + y * y));
  float ey = asinf(2.0f * (w * y - z * x));
  float ez = atan2f(2.0f * (z * w + x * y), 1.0f - 2.0f * (y * y + z * z));
  float k = w * y + x * z;
  if (k > 0.499f && k < 0.501f) {
    ex = 2.0f * atan2f(w, x);
    ez = 0.0f;
  } else if (k > -0.501f && k < -0.499f) {
    ex = -2.0f * atan2f(w, x);
    ez = 0.0f;
  }
  *out = V(ex, ey, ez);
}

void QuatFromVectors(Quat* out, const Vec3* a, const Vec3* b) {
  Vec3 na = *a, nb = *b;
  VecNormalize(&na);
  VecNormalize(&nb);
  // The vector halfway between a and b is half the angle from a, so its cross and dot products
  // with a are the sine and cosine a quaternion needs. From x to y this gives (0, 0, 0.707,
  // 0.707). Exactly opposite vectors cancel, and the quaternion is all zero.
  Vec3 h = V(na.x + nb.x, na.y + nb.y, na.z + nb.z);
  VecNormalize(&h);
  Vec3 c = Cross(na, h);
  out->x = c.x;
  out->y = c.y;
  out->z = c.z;
  out->w = Dot(na, h);
}

// Both inputs should have unit length. The sign of b is not adjusted, so a negative dot product
// takes the longer way round.
void QuatSlerp(Quat* out, const Quat* a, const Quat* b, float t) {
  float c = a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
  // Equal or opposite quaternions are the same rotation; this also keeps acosf within its range.
  if (fabsf(c) >= 1.0f) {
    *out = *a;
    return;
  }
  float theta = acosf(c);
  float s = sqrtf(1.0f - c * c);
  float ka, kb;
  // Dividing by a sine this small would be inexact, so both ends get equal weight, whatever t is.
  if (fabsf(s) < 0.001f) {
    ka = kb = 0.5f;
  } else {
    ka = sinf((1.0f - t) * theta) / s;
    kb = sinf(t * theta) / s;
  }
  Quat r = {ka * a->x + kb * b->x, ka * a->y + kb * b->y, ka * a->z + kb * b->z,
            ka * a->w + kb * b->w};
  *out = r;
}

void Mat3ToQuat(const Mat3* m, Quat* out) {
  float m00 = M3(m, 0, 0), m11 = M3(m, 1, 1), m22 = M3(m, 2, 2);
  float trace = m00 + m11 + m22;
  Quat q;
  // The matrix must be a pure rotation. The trace is 4w² - 1, so here w is above one half and is a
  // sound divisor. The other branches start from the largest of x, y and z for the same reason: a
  // half turn about x has the diagonal 1, -1, -1, so s is 2 and q.x is 1.
  if (trace > 0.0f) {
    float s = sqrtf(trace + 1.0f);
    q.w = s * 0.5f;
    float k = 0.5f / s;
    q.x = (M3(m, 2, 1) - M3(m, 1, 2)) * k;
    q.y = (M3(m, 0, 2) - M3(m, 2, 0)) * k;
    q.z = (M3(m, 1, 0) - M3(m, 0, 1)) * k;
  } else if (m00 >= m11 && m00 >= m22) {
    float s = sqrtf(m00 - m11 - m22 + 1.0f);
    q.x = s * 0.5f;
    float k = 0.5f / s;
    // Sums of mirrored elements are four times a product of two vector parts, here 4xy, and k is 1
    // / 4x. Differences, as used for w, are four times a product with w.
    q.y = (M3(m, 0, 1) + M3(m, 1, 0)) * k;
    q.z = (M3(m, 0, 2) + M3(m, 2, 0)) * k;
    q.w = (M3(m, 2, 1) - M3(m, 1, 2)) * k;
  } else if (m11 >= m22) {
    float s = sqrtf(m11 - m22 - m00 + 1.0f);
    q.y = s * 0.5f;
    float k = 0.5f / s;
    q.z = (M3(m, 1, 2) + M3(m, 2, 1)) * k;
    q.x = (M3(m, 1, 0) + M3(m, 0, 1)) * k;
    q.w = (M3(m, 0, 2) - M3(m, 2, 0)) * k;
  } else {
    float s = sqrtf(m22 - m00 - m11 + 1.0f);
    q.z = s * 0.5f;
    float k = 0.5f / s;
    q.x = (M3(m, 2, 0) + M3(m, 0, 2)) * k;
    q.y = (M3(m, 2, 1) + M3(m, 1, 2)) * k;
    q.w = (M3(m, 1, 0) - M3(m, 0, 1)) * k;
  }
  *out = q;
}
