// The per-frame transform routines against plain textbook loops over the same records.
#include <benchmark/benchmark.h>
#include <math.h>

#include "core/vecmath.h"

namespace {

// Straightforward scalar forms: triple loops, no aliasing shortcut, double-index access.
void NaiveMat4Mul(Mat4* out, const Mat4* a, const Mat4* b) {
  // The product is built in a local and copied out last, so out may be the same matrix as a or b.
  Mat4 t;
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) {
      float s = 0;
      // Matrices are stored column by column: row r of column c is m[4 * c + r], so row 0 of
      // column 3 is m[12]. Each sum takes row r of a with column c of b.
      for (int k = 0; k < 4; k++) s += a->m[4 * k + r] * b->m[4 * c + k];
      t.m[4 * c + r] = s;
    }
  *out = t;
}

void NaiveMat3Mul(Mat3* out, const Mat3* a, const Mat3* b) {
  Mat3 t;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) {
      float s = 0;
      for (int k = 0; k < 3; k++) s += a->m[3 * k + r] * b->m[3 * c + k];
      // The same column order with a stride of three: row 2 of column 1 is m[5].
      t.m[3 * c + r] = s;
    }
  *out = t;
}

void NaiveMat34Mul(Mat34* out, const Mat34* a, const Mat34* b) {
  Mat34 t;
  NaiveMat3Mul(&t.rot, &a->rot, &b->rot);
  // Reads the position as an array, which relies on x, y and z being adjacent floats in that
  // order.
  const float* p = &b->pos.x;
  float q[3];
  for (int r = 0; r < 3; r++) {
    float s = 0;
    for (int k = 0; k < 3; k++) s += a->rot.m[3 * k + r] * p[k];
    q[r] = s;
  }
  // The result applies b first and then a: b's position is turned by a's rotation before a's
  // position is added. With no rotation and both positions at (1, 2, 3) the sum is (2, 4, 6).
  t.pos.x = q[0] + a->pos.x;
  t.pos.y = q[1] + a->pos.y;
  t.pos.z = q[2] + a->pos.z;
  *out = t;
}

void NaiveQuatMul(Quat* out, const Quat* a, const Quat* b) {
  // Scalar and vector parts: (sa, va)(sb, vb) = (sa sb - va.vb, sa vb + sb va + va x vb).
  float va[3] = {a->x, a->y, a->z}, vb[3] = {b->x, b->y, b->z}, r[3];
  float dot = 0;
  for (int i = 0; i < 3; i++) dot += va[i] * vb[i];
  for (int i = 0; i < 3; i++) {
    // j and k are the two axes after i in cyclic order, which yields the cross product one
    // component at a time: for i = 0 they are 1 and 2, giving va.y * vb.z - va.z * vb.y.
    int j = (i + 1) % 3, k = (i + 2) % 3;
    r[i] = a->w * vb[i] + b->w * va[i] + va[j] * vb[k] - va[k] * vb[j];
  }
  // The scalar part is stored last, after x, y and z.
  Quat t = {r[0], r[1], r[2], a->w * b->w - dot};
  *out = t;
}

void NaiveEulerZYX(Mat3* out, float x, float y, float z) {
  // Three separate rotations multiplied together, each angle's sine and cosine taken apart.
  Mat3 rx = {{1, 0, 0, 0, cosf(x), sinf(x), 0, -sinf(x), cosf(x)}};
  // The initialisers list columns, not rows, so the first three numbers are where the x axis ends
  // up: (cos y, 0, -sin y).
  Mat3 ry = {{cosf(y), 0, -sinf(y), 0, 1, 0, sinf(y), 0, cosf(y)}};
  Mat3 rz = {{cosf(z), sinf(z), 0, -sinf(z), cosf(z), 0, 0, 0, 1}};
  Mat3 t;
  // Forms rz * ry * rx, so a column vector is turned about x first, then y, then z. Swapping the
  // factors would give a different rotation.
  NaiveMat3Mul(&t, &rz, &ry);
  NaiveMat3Mul(out, &t, &rx);
}

Mat4 SomeMat4() {
  Mat4 m;
  Mat4FromEulerZYX(&m, 0.3f, -0.4f, 1.2f);
  // Elements 12 to 14 are the top of the last column, the translation, so the matrix is more than
  // a pure rotation.
  m.m[12] = 1;
  m.m[13] = 2;
  m.m[14] = 3;
  return m;
}

Mat34 SomeMat34(float s) {
  Mat34 m;
  // Only the x angle depends on s: 1 gives 0.3 and 2 gives 0.6, so the two operands of a product
  // differ in rotation but share a position.
  Vec3 a = {0.3f * s, -0.4f, 1.2f}, p = {1, 2, 3}, k = {1, 1, 1};
  Mat34Compose(&m, &a, &p, &k);
  return m;
}

void BM_Mat4Mul(benchmark::State& state) {
  Mat4 a = SomeMat4(), b = SomeMat4(), out;
  for (auto _ : state) {
    // Handing over the addresses makes the inputs visible to code the compiler cannot see through.
    // Together with ClobberMemory below, it must assume they changed and load them again on each
    // pass, so the product cannot be computed once and moved out of the loop.
    benchmark::DoNotOptimize(&a);
    benchmark::DoNotOptimize(&b);
    Mat4Mul(&out, &a, &b);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Mat4Mul);

void BM_Mat4MulNaive(benchmark::State& state) {
  Mat4 a = SomeMat4(), b = SomeMat4(), out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&a);
    benchmark::DoNotOptimize(&b);
    NaiveMat4Mul(&out, &a, &b);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Mat4MulNaive);

void BM_Mat34Mul(benchmark::State& state) {
  Mat34 a = SomeMat34(1), b = SomeMat34(2), out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&a);
    benchmark::DoNotOptimize(&b);
    Mat34Mul(&out, &a, &b);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Mat34Mul);

void BM_Mat34MulNaive(benchmark::State& state) {
  Mat34 a = SomeMat34(1), b = SomeMat34(2), out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&a);
    benchmark::DoNotOptimize(&b);
    NaiveMat34Mul(&out, &a, &b);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Mat34MulNaive);

void BM_Mat4Invert(benchmark::State& state) {
  Mat4 a = SomeMat4(), out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&a);
    // The returned value is what is kept here, while the Mat34 case below keeps the inverted
    // matrix itself.
    benchmark::DoNotOptimize(Mat4Invert(&out, &a));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Mat4Invert);

void BM_Mat34Invert(benchmark::State& state) {
  Mat34 a = SomeMat34(1), out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&a);
    Mat34Invert(&out, &a);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Mat34Invert);

void BM_QuatMul(benchmark::State& state) {
  // Both are close to unit length: 0.01 + 0.04 + 0.09 + 0.859 is about 0.999.
  Quat a = {0.1f, 0.2f, 0.3f, 0.927f}, b = {-0.3f, 0.1f, 0.2f, 0.927f}, out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&a);
    benchmark::DoNotOptimize(&b);
    QuatMul(&out, &a, &b);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_QuatMul);

void BM_QuatMulNaive(benchmark::State& state) {
  Quat a = {0.1f, 0.2f, 0.3f, 0.927f}, b = {-0.3f, 0.1f, 0.2f, 0.927f}, out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&a);
    benchmark::DoNotOptimize(&b);
    NaiveQuatMul(&out, &a, &b);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_QuatMulNaive);

void BM_QuatSlerpToMat3(benchmark::State& state) {
  Quat a = {0.1f, 0.2f, 0.3f, 0.927f}, b = {-0.3f, 0.1f, 0.2f, 0.927f}, q;
  Mat3 m;
  float t = 0.25f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&a);
    benchmark::DoNotOptimize(&b);
    // The interpolated quaternion feeds straight into the conversion, so the time covers both
    // steps. The dot product of a and b is about 0.91, which is positive, so the shorter arc needs
    // no change of sign.
    QuatSlerp(&q, &a, &b, t);
    QuatToMat3(&q, &m);
    benchmark::DoNotOptimize(m);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_QuatSlerpToMat3);

void BM_Mat3FromEulerZYX(benchmark::State& state) {
  Mat3 m;
  float x = 0.3f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    Mat3FromEulerZYX(&m, x, -0.4f, 1.2f);
    benchmark::DoNotOptimize(m);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Mat3FromEulerZYX);

void BM_Mat3FromEulerZYXNaive(benchmark::State& state) {
  Mat3 m;
  float x = 0.3f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    // Passing x through DoNotOptimize keeps the whole matrix from being folded into a constant.
    // The other two angles are literals, whose sines and cosines the compiler may work out ahead
    // of time.
    NaiveEulerZYX(&m, x, -0.4f, 1.2f);
    benchmark::DoNotOptimize(m);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Mat3FromEulerZYXNaive);

}  // namespace
