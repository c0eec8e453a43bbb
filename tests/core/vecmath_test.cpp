/*
 * Checks the vector, matrix, quaternion and angle functions, often by reaching one result in two
 * ways and comparing within a tolerance. Matrices are stored column by column: row r of column c
 * is m[3 * c + r] in a Mat3 and m[4 * c + r] in a Mat4. Angles are in radians, and a matrix acts
 * on a column vector, so the right-hand factor of a product is applied first. Small helpers build
 * rotations and transforms from angles and compare them element by element.
 */
#include "core/vecmath.h"

#include <gtest/gtest.h>
#include <math.h>

namespace {

const float kPi = 3.14159265f;

Mat3 M3From(const Vec3& angles) {
  Mat3 m;
  Mat3FromEulerZYX(&m, angles.x, angles.y, angles.z);
  return m;
}

// One factor s scales all three axes, and it ends up in rot together with the rotation.
Mat34 SomeTransform(float ax, float ay, float az, float px, float py, float pz, float s) {
  Mat34 t;
  Vec3 angles = {ax, ay, az}, pos = {px, py, pz}, scale = {s, s, s};
  Mat34Compose(&t, &angles, &pos, &scale);
  return t;
}

void ExpectNear3(const Mat3& a, const Mat3& b, float eps = 1e-5f) {
  for (int i = 0; i < 9; i++) EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}

void ExpectNear34(const Mat34& a, const Mat34& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.pos.x, b.pos.x, eps);
  EXPECT_NEAR(a.pos.y, b.pos.y, eps);
  EXPECT_NEAR(a.pos.z, b.pos.z, eps);
  ExpectNear3(a.rot, b.rot, eps);
}

void ExpectVec(const Vec3& v, float x, float y, float z, float eps = 1e-5f) {
  EXPECT_NEAR(v.x, x, eps);
  EXPECT_NEAR(v.y, y, eps);
  EXPECT_NEAR(v.z, z, eps);
}

TEST(VecMath, RotationConventions) {
  // Rotation about z by π/2 turns x into y; any axis number other than 0 and 1 means z.
  for (int axis : {2, 5}) {
    Mat3 m;
    Mat3RotateAxis(&m, kPi / 2, axis);
    Vec3 v = {1, 0, 0};
    // Written out by columns: at π/2 the first column is (0, 1, 0), which is where x goes.
    Vec3 r = {m.m[0] * v.x + m.m[3] * v.y + m.m[6] * v.z,
              m.m[1] * v.x + m.m[4] * v.y + m.m[7] * v.z,
              m.m[2] * v.x + m.m[5] * v.y + m.m[8] * v.z};
    ExpectVec(r, 0, 1, 0);
  }
  // Euler Z·Y·X: x is applied first.
  Mat3 rx, ry, rz, zy, zyx, built;
  Mat3RotateAxis(&rx, 0.1f, 0);
  Mat3RotateAxis(&ry, 0.2f, 1);
  Mat3RotateAxis(&rz, 0.3f, 2);
  Mat3Mul(&zy, &rz, &ry);
  Mat3Mul(&zyx, &zy, &rx);
  Mat3FromEulerZYX(&built, 0.1f, 0.2f, 0.3f);
  ExpectNear3(built, zyx);
  // X·Y·Z builder.
  Mat3 xy, xyz;
  Mat3Mul(&xy, &rx, &ry);
  Mat3Mul(&xyz, &xy, &rz);
  Mat3FromEulerXYZ(&built, 0.1f, 0.2f, 0.3f);
  ExpectNear3(built, xyz);
  // The Rodrigues matrix about z equals the z rotation; the quaternion of a triple too.
  Vec3 zaxis = {0, 0, 1};
  Mat3FromAxisAngle(&built, &zaxis, 0.3f);
  ExpectNear3(built, rz);
  Vec3 angles = {0.1f, 0.2f, 0.3f};
  Quat q;
  QuatFromEuler(&q, &angles);
  QuatToMat3(&q, &built);
  ExpectNear3(built, zyx);
  Mat4 m4;
  Mat4FromEulerZYX(&m4, 0.1f, 0.2f, 0.3f);
  EXPECT_FLOAT_EQ(m4.m[15], 1.0f);
  EXPECT_FLOAT_EQ(m4.m[12], 0.0f);
  // The same element, row 0 of column 1, is at index 4 in the 4 by 4 matrix and at 3 in the 3 by 3
  // one.
  EXPECT_NEAR(m4.m[4 * 1 + 0], zyx.m[3 * 1 + 0], 1e-6f);
}

TEST(VecMath, EulerRoundTripsAndGimbalLock) {
  // y stays within ±π/2 and x and z within ±π, where a rotation has one set of angles, so they can
  // be compared directly.
  const Vec3 cases[] = {{0.1f, 0.2f, 0.3f}, {-1.0f, 0.5f, 2.5f}, {0.0f, -1.2f, -3.0f}};
  for (const Vec3& a : cases) {
    Vec3 back;
    Mat3 m = M3From(a);
    Mat3ToEuler(&m, &back);
    ExpectVec(back, a.x, a.y, a.z, 1e-4f);
    Quat q;
    QuatFromEuler(&q, &a);
    QuatToEuler(&back, &q);
    ExpectVec(back, a.x, a.y, a.z, 1e-4f);
    Mat3ToQuat(&m, &q);
    Quat q2;
    QuatFromEuler(&q2, &a);
    // q and -q are the same rotation, so the reference is flipped when the two w have opposite
    // signs.
    float sign = (q.w * q2.w < 0) ? -1.0f : 1.0f;
    EXPECT_NEAR(q.x, sign * q2.x, 1e-5f);
    EXPECT_NEAR(q.w, sign * q2.w, 1e-5f);
    // The inverse's angles are those of the transpose.
    Mat3 inv;
    Mat3Transpose(&inv, &m);
    Vec3 expected, got;
    Mat3ToEuler(&inv, &expected);
    Mat3InverseToEuler(&m, &got);
    ExpectVec(got, expected.x, expected.y, expected.z, 1e-4f);
  }
  // y = ±π/2: gimbal lock, x folds into z.
  for (float y : {kPi / 2, -kPi / 2}) {
    Vec3 a = {0.4f, y, 0.2f}, back;
    Mat3 m = M3From(a);
    Mat3ToEuler(&m, &back);
    EXPECT_EQ(back.x, 0.0f);
    // Only a combination of x and z survives at the poles: 0.4 and 0.2 come back as z = -0.2 for y
    // = π/2 and as z = 0.6 for y = -π/2, with x = 0. Hence the matrices are compared, not the
    // angles.
    Mat3 again = M3From(back);
    ExpectNear3(again, m, 1e-4f);
  }
  // Out of range entries are refused by the guarded form only.
  Mat3 bad = {{1, 0, 2, 0, 1, 0, 0, 0, 1}};
  // m[2] holds minus the sine of y, and 2 has no arcsine. The nines show that the zeros are
  // written and not left over.
  Vec3 out = {9, 9, 9};
  Mat3ToEuler(&bad, &out);
  ExpectVec(out, 0, 0, 0);
  Mat3 singular = {{0, 0, 0, 0, 0, 0, 0, 0, 0}};
  Mat3InverseToEuler(&singular, &out);
  ExpectVec(out, 0, 0, 0);
}

TEST(VecMath, ProductsAndInversesAllowAliasedOutput) {
  Mat3 a = M3From({0.3f, -0.2f, 1.1f}), b = M3From({-0.7f, 0.4f, 0.2f});
  // With one element doubled the transpose is no longer the inverse, so Mat3Invert has to compute
  // a real one.
  a.m[0] *= 2.0f;  // not orthogonal
  Mat3 sep, out;
  Mat3Mul(&sep, &a, &b);
  // The output is also the left operand here and the right one below; writing results straight
  // into it would spoil elements still to be read.
  out = a;
  Mat3Mul(&out, &out, &b);
  ExpectNear3(out, sep);
  out = b;
  Mat3Mul(&out, &a, &out);
  ExpectNear3(out, sep);

  Mat3 inv, prod, id = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  ASSERT_EQ(Mat3Invert(&inv, &a), 0);
  Mat3Mul(&prod, &a, &inv);
  ExpectNear3(prod, id);
  out = a;
  ASSERT_EQ(Mat3Invert(&out, &out), 0);
  ExpectNear3(out, inv);
  // The second column is twice the first, so the determinant is 0. Unlike Mat4Invert, which leaves
  // its output alone, this one writes the identity.
  Mat3 singular = {{1, 2, 3, 2, 4, 6, 0, 0, 1}};
  EXPECT_EQ(Mat3Invert(&out, &singular), -1);
  ExpectNear3(out, id, 0);

  Mat4 m4 = {{2, 0, 1, 0, 1, 3, 0, 0, 0, 1, 4, 0, 5, -2, 3, 1}}, n4, sep4, out4, inv4;
  Mat4RotateAxis(&n4, 0.7f, 1);
  Mat4Mul(&sep4, &m4, &n4);
  out4 = m4;
  Mat4Mul(&out4, &out4, &n4);
  for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(out4.m[i], sep4.m[i]);
  out4 = n4;
  Mat4Mul(&out4, &m4, &out4);
  for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(out4.m[i], sep4.m[i]);
  ASSERT_EQ(Mat4Invert(&inv4, &m4), 0);
  Mat4Mul(&out4, &m4, &inv4);
  for (int i = 0; i < 16; i++) EXPECT_NEAR(out4.m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f);
  out4 = m4;
  ASSERT_EQ(Mat4Invert(&out4, &out4), 0);
  for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(out4.m[i], inv4.m[i]);
  // A zero row: -1 and the output untouched.
  Mat4 zeroRow = m4;
  for (int c = 0; c < 4; c++) zeroRow.m[4 * c + 2] = 0.0f;
  Mat4 keep = inv4;
  EXPECT_EQ(Mat4Invert(&keep, &zeroRow), -1);
  for (int i = 0; i < 16; i++) EXPECT_EQ(keep.m[i], inv4.m[i]);

  // Mat34: every product and inverse, with the output as first and as second input.
  Mat34 p = SomeTransform(0.3f, -0.5f, 0.9f, 1, 2, 3, 2.0f);
  Mat34 q = SomeTransform(-0.2f, 0.8f, 0.1f, -4, 0.5f, 7, 0.5f);
  typedef void (*Binary)(Mat34*, const Mat34*, const Mat34*);
  for (Binary op : {Mat34Mul, Mat34Combine}) {
    Mat34 s, o;
    op(&s, &p, &q);
    o = p;
    op(&o, &o, &q);
    ExpectNear34(o, s);
    o = q;
    op(&o, &p, &o);
    ExpectNear34(o, s);
  }
  typedef void (*Unary)(Mat34*, const Mat34*);
  for (Unary op : {Mat34Invert, Mat34InvertOrtho}) {
    Mat34 s, o = p, check;
    // p has a scale of 2, so an inverse made by transposing alone would leave 4 times the identity
    // in the product's rot; Mat34InvertOrtho has to allow for the scale too.
    op(&s, &p);
    op(&o, &o);
    ExpectNear34(o, s);
    // The inverse undoes the transform.
    Mat34Mul(&check, &p, &s);
    ExpectNear34(check, SomeTransform(0, 0, 0, 0, 0, 0, 1.0f), 1e-4f);
  }
  // Mul applies b first; Combine moves a's position by b.
  Mat34 mul, comb;
  Mat34Mul(&mul, &p, &q);
  EXPECT_NEAR(mul.pos.x,
              p.rot.m[0] * q.pos.x + p.rot.m[3] * q.pos.y + p.rot.m[6] * q.pos.z + p.pos.x, 1e-4f);
  Mat34Combine(&comb, &p, &q);
  EXPECT_NEAR(comb.pos.x,
              q.rot.m[0] * p.pos.x + q.rot.m[3] * p.pos.y + q.rot.m[6] * p.pos.z + q.pos.x, 1e-4f);
}

TEST(VecMath, VectorsAndAngles) {
  Vec3 zero = {0, 0, 0};
  EXPECT_EQ(VecNormalize(&zero), 0.0f);
  ExpectVec(zero, 0, 0, 0, 0);
  EXPECT_EQ(VecSetLength(&zero, 3.0f), 0.0f);
  Vec3 v = {3, 4, 0};
  EXPECT_FLOAT_EQ(VecSetLength(&v, 10.0f), 5.0f);
  ExpectVec(v, 6, 8, 0);
  EXPECT_FLOAT_EQ(VecNormalize(&v), 10.0f);
  Vec3 a = {1, 1, 9}, b = {4, 5, -9};
  // Only x and y count: 3 and 4 give 5, although z differs by 18.
  EXPECT_FLOAT_EQ(Vec2Distance(&a, &b), 5.0f);
  EXPECT_EQ(Vec2Distance(nullptr, &b), 0.0f);

  // The result is not held within half a turn: 4 stays 4, 5 becomes about -1.28, and 20 loses four
  // turns to give about -5.13. At 1e9 neighbouring floats are 64 apart, so taking off 6.28 changes
  // nothing and a remainder is needed.
  struct {
    float from, to, expected;
  } diffs[] = {{0, 4, 4},
               {0, 5, 5 - 6.2831855f},
               {0, -5, -5 + 6.2831855f},
               {1, 2, 1},
               {0, 20, 20 - 4 * 6.2831855f},
               // Far out (steps of 2π no longer change the value): the remainder, wrapped.
               {0, 1e9f, fmodf(1e9f, 6.2831855f) - 6.2831855f},
               {1e9f, 0, fmodf(-1e9f, 6.2831855f) + 6.2831855f},
               // No number and infinities: no turn.
               {0, INFINITY, 0},
               {-INFINITY, 0, 0},
               {0, NAN, 0}};
  for (auto& d : diffs) EXPECT_NEAR(AngleDiff(d.from, d.to), d.expected, 1e-4f) << d.to;
  // Half of the wrapped turn of about -1.28, so -0.64 and not 2.5.
  EXPECT_NEAR(AngleLerp(0, 5, 0.5f), (5 - 6.2831855f) / 2, 1e-5f);

  Vec3 t0 = {0, 0, 0}, t1 = {1, 0, 0}, t2 = {0, 1, 0};
  // Points on an edge or a corner count as outside.
  struct {
    Vec3 p;
    int inside;
  } pts[] = {{{0.25f, 0.25f, 0}, 1},
             {{0.5f, 0, 0}, 0},
             {{0, 0, 0}, 0},
             {{0.5f, 0.5f, 0}, 0},
             {{1, 1, 0}, 0}};
  for (auto& c : pts)
    EXPECT_EQ(PointInTriangle2D(&c.p, &t0, &t1, &t2), c.inside) << c.p.x << "," << c.p.y;
  EXPECT_FLOAT_EQ(TriangleArea(&t0, &t1, &t2), 0.5f);
  EXPECT_EQ(TriangleArea(&t0, nullptr, &t2), 0.0f);
  Vec3 n;
  TriangleNormal(&n, &t0, &t1, &t2);
  ExpectVec(n, 0, 0, 1);

  Vec3 x = {2, 0, 0}, y = {0, 3, 0}, axis;
  float angle;
  VecAxisAngle(&x, &y, &axis, &angle);
  ExpectVec(axis, 0, 0, 1);
  EXPECT_NEAR(angle, kPi / 2, 1e-6f);
  // VecAxisAngle normalizes the caller's vector in place: x had length 2.
  ExpectVec(x, 1, 0, 0);

  // Looking along a direction: forward (0, 0, -1) turned by the angles gives the direction.
  Vec3 dir = {1, 1, -1}, ang;
  VecToEuler(&dir, &ang);
  EXPECT_EQ(ang.z, 0.0f);
  Mat3 ry, rx, m;
  Mat3RotateAxis(&ry, ang.y, 1);
  Mat3RotateAxis(&rx, ang.x, 0);
  Mat3Mul(&m, &ry, &rx);
  VecNormalize(&dir);
  // The negated third column is the image of (0, 0, -1) under m.
  ExpectVec({-m.m[6], -m.m[7], -m.m[8]}, dir.x, dir.y, dir.z, 1e-5f);

  // The rotation from a to b turns a into b.
  Vec3 from = {1, 0, 0}, to = {0, 0.6f, 0.8f}, rot, turned = from;
  VecRotationEuler(&rot, &from, &to);
  VecRotateEuler(&turned, &rot);
  ExpectVec(turned, to.x, to.y, to.z, 1e-5f);
  // EulerCompose: first, then second.
  Vec3 first = {0.3f, 0, 0}, second = {0, 0, 0.5f}, both, p1 = {0, 1, 0}, p2 = {0, 1, 0};
  EulerCompose(&both, &first, &second);
  VecRotateEuler(&p1, &first);
  VecRotateEuler(&p1, &second);
  VecRotateEuler(&p2, &both);
  ExpectVec(p2, p1.x, p1.y, p1.z, 1e-5f);
  Vec3 up;
  Vec3 none = {0, 0, 0};
  EulerToVec(&none, &up);
  ExpectVec(up, 0, 1, 0);
}

TEST(VecMath, ViewMatricesAndOrthonormalize) {
  Vec3 eye = {1, 2, 3}, dir = {0, 0, -1}, up = {0, 1, 0};
  Mat4 view;
  ASSERT_EQ(Mat4LookAt(&view, &eye, &dir, &up), 0);
  // The eye maps to the origin.
  for (int r = 0; r < 3; r++)
    EXPECT_NEAR(view.m[r] * eye.x + view.m[4 + r] * eye.y + view.m[8 + r] * eye.z + view.m[12 + r],
                0, 1e-6f);
  Vec3 e2, f2, u2;
  Vec3 dir2 = {1, -1, -2}, up2 = {0, 1, 0};
  Mat4LookAt(&view, &eye, &dir2, &up2);
  Mat4ViewToLookAt(&view, &e2, &f2, &u2);
  ExpectVec(e2, 1, 2, 3, 1e-5f);
  VecNormalize(&dir2);
  ExpectVec(f2, dir2.x, dir2.y, dir2.z, 1e-5f);
  // Direction parallel to up falls back to a fixed side axis.
  Vec3 down = {0, -1, 0};
  Mat4LookAt(&view, &eye, &down, &up);
  EXPECT_FLOAT_EQ(view.m[0], 1.0f);
  // With no usable rotation, the eye falls back to the negated translation and the direction to
  // -z.
  Mat4 singular = {};
  singular.m[12] = 4;
  Mat4ViewToLookAt(&singular, &e2, &f2, &u2);
  ExpectVec(e2, -4, 0, 0);
  ExpectVec(f2, 0, 0, -1);

  Mat34 id = SomeTransform(0, 0, 0, 0, 0, 0, 1);
  EXPECT_EQ(Mat34Orthonormalize(&id), 0);
  Mat34 m = SomeTransform(0, 0, 0, 5e-6f, 1, 0, 3);
  m.rot.m[1] = 1e-8f;
  // A result of 1 reports a change: the scale of 3 is taken out, and the tiny 5e-6 and 1e-8 become
  // exactly 0. The identity above needs none and gives 0.
  EXPECT_EQ(Mat34Orthonormalize(&m), 1);
  EXPECT_EQ(m.rot.m[1], 0.0f);
  EXPECT_EQ(m.pos.x, 0.0f);
  Vec3 s;
  Mat3GetScale(&m.rot, &s);
  ExpectVec(s, 1, 1, 1, 1e-6f);
}

TEST(VecMath, QuaternionSlerpAndFromQuat) {
  Vec3 a1 = {0.2f, 0.1f, -0.4f}, a2 = {1.0f, -0.3f, 0.6f};
  Quat a, b, out;
  QuatFromEuler(&a, &a1);
  QuatFromEuler(&b, &a2);
  QuatSlerp(&out, &a, &b, 0.0f);
  EXPECT_NEAR(out.x, a.x, 1e-6f);
  EXPECT_NEAR(out.w, a.w, 1e-6f);
  QuatSlerp(&out, &a, &b, 1.0f);
  EXPECT_NEAR(out.y, b.y, 1e-5f);
  EXPECT_NEAR(out.w, b.w, 1e-5f);
  // The angle between equal inputs is 0, and so is the sine that a slerp divides by; the result
  // must still be a, not NaN.
  QuatSlerp(&out, &a, &a, 0.5f);
  EXPECT_NEAR(out.z, a.z, 1e-6f);
  EXPECT_NEAR(out.w, a.w, 1e-6f);

  // A scaled quaternion is divided by its squared norm first; QuatToMat3 copes with any norm.
  Quat big = {a.x * 2, a.y * 2, a.z * 2, a.w * 2};
  Mat3 fromQ, ref;
  QuatToMat3(&big, &fromQ);
  QuatToMat3(&a, &ref);
  ExpectNear3(fromQ, ref);
  Quat unit = a;
  Mat3FromQuat(&fromQ, &unit);
  ExpectNear3(fromQ, ref);
  EXPECT_NEAR(unit.w, a.w, 1e-6f);
  // Shoemake's branches: a rotation by π about each axis has a negative trace.
  for (int axis = 0; axis < 3; axis++) {
    Mat3 r, back;
    // The trace is 1 + 2 cos 3, about -0.98, and w is cos 1.5, about 0.07, so dividing by w would
    // lose precision and another component has to lead.
    Mat3RotateAxis(&r, 3.0f, axis);
    Quat q;
    Mat3ToQuat(&r, &q);
    QuatToMat3(&q, &back);
    ExpectNear3(back, r);
  }
}

TEST(VecMath, AngleOfVector2DUsesTwoDecimalConstants) {
  // The tolerance of 1e-4 is fine enough to tell 3.14 from π. The fourth quadrant counts back from
  // 6.28, so (1, -1) gives 6.28 - 0.7854 = 5.4946. A zero vector gets the same 1.57 as one
  // pointing straight up.
  const struct {
    float x2, y2, angle;
  } cases[] = {
      {-1, 0, 3.14f},
      {0, -1, 4.71f},
      {0, 1, 1.57f},
      {0, 0, 1.57f},
      {1, 1, 0.7854f},
      {1, -1, 5.4946f},
      {-1, -1, 3.14f + 0.7854f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(c.angle, AngleOfVector2D(0, 0, c.x2, c.y2), 1e-4f) << c.x2 << "," << c.y2;
  }
  EXPECT_EQ(3, MaxInt(3, -2));
  EXPECT_EQ(-2, MinInt(3, -2));
}

}  // namespace
