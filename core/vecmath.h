// Vectors, matrices and quaternions: plain float records and functions over them.
//
// Matrices are column-major (element (r, c) of a Mat3 at 3c + r, of a Mat4 at 4c + r); vectors
// are columns (v' = M·v). A Mat34 is a position followed by a Mat3: p -> M·p + position.
// Angles are radians, rotations right-handed; an Euler triple {x, y, z} means Rz(z)·Ry(y)·Rx(x).
// Every product and inverse accepts one of its inputs as its output.
// Depends on: no other module.
#pragma once

struct Vec3 {
  float x, y, z;
};

struct Quat {
  float x, y, z, w;
};

struct Mat3 {
  float m[9];
};

struct Mat4 {
  float m[16];
};

struct Mat34 {
  Vec3 pos;
  Mat3 rot;
};

static_assert(sizeof(Vec3) == 12, "Vec3 is three floats");
static_assert(sizeof(Quat) == 16, "Quat is four floats");
static_assert(sizeof(Mat3) == 36, "Mat3 is nine floats");
static_assert(sizeof(Mat4) == 64, "Mat4 is sixteen floats");
static_assert(sizeof(Mat34) == 48, "Mat34 is twelve floats");

// Vectors.
float VecLength(const Vec3* v);
float VecDistance(const Vec3* a, const Vec3* b);
float Vec2Distance(const Vec3* a, const Vec3* b);
float VecNormalize(Vec3* v);
float VecSetLength(Vec3* v, float length);
void VecRotateEuler(Vec3* v, const Vec3* angles);
void VecAxisAngle(Vec3* a, Vec3* b, Vec3* axis, float* angle);
int TriangleNormal(Vec3* out, const Vec3* p0, const Vec3* p1, const Vec3* p2);
float TriangleArea(const Vec3* p0, const Vec3* p1, const Vec3* p2);
int PointInTriangle2D(const Vec3* p, const Vec3* a, const Vec3* b, const Vec3* c);
float AngleDiff(float from, float to);
float AngleLerp(float from, float to, float t);
// The angle of the direction (x1, y1) -> (x2, y2) in [0, 6.28), with the two-decimal constants
// 1.57, 3.14, 4.71 and 6.28 in place of multiples of pi.
float AngleOfVector2D(float x1, float y1, float x2, float y2);
int MinInt(int a, int b);
int MaxInt(int a, int b);

// Products, inverses and other matrix operations.
void Mat3Mul(Mat3* out, const Mat3* a, const Mat3* b);
void Mat4Mul(Mat4* out, const Mat4* a, const Mat4* b);
void Mat34Mul(Mat34* out, const Mat34* a, const Mat34* b);
void Mat34Combine(Mat34* out, const Mat34* a, const Mat34* b);
void Mat3Transpose(Mat3* out, const Mat3* m);
int Mat3Invert(Mat3* out, const Mat3* m);
int Mat4Invert(Mat4* out, const Mat4* m);
void Mat34InvertOrtho(Mat34* out, const Mat34* m);
void Mat34Invert(Mat34* out, const Mat34* m);
int Mat34Orthonormalize(Mat34* m);
void Mat3GetScale(const Mat3* m, Vec3* out);
Mat3* Mat3UnscaleColumns(Mat3* m, const Vec3* s);
void Mat3Shear(Mat3* out, const Vec3* a, const Vec3* b, float k);
void Mat4Scale(Mat4* out, float sx, float sy, float sz);
void Mat4Translate(Mat4* out, float x, float y, float z);
int Mat4LookAt(Mat4* out, const Vec3* eye, const Vec3* direction, const Vec3* up);
int Mat4ViewToLookAt(const Mat4* m, Vec3* eye, Vec3* forward, Vec3* up);
Mat3* Mat3FromForwardUp(const Vec3* forward, const Vec3* up, Mat3* out);

// Rotation builders.
void Mat3RotateAxis(Mat3* out, float angle, int axis);
void Mat4RotateAxis(Mat4* out, float angle, int axis);
void Mat3FromEulerZYX(Mat3* out, float x, float y, float z);
void Mat3FromEulerXYZ(Mat3* out, float x, float y, float z);
void Mat3FromEulerXYZv(Mat3* out, const Vec3* angles);
void Mat4FromEulerZYX(Mat4* out, float x, float y, float z);
void Mat4FromEulerXYZ(Mat4* out, float x, float y, float z);
void Mat3FromAxisAngle(Mat3* out, const Vec3* axis, float angle);
void Mat34Compose(Mat34* out, const Vec3* angles, const Vec3* position, const Vec3* scale);
void Mat3FromQuat(Mat3* out, Quat* q);
void QuatToMat3(const Quat* q, Mat3* out);

// Euler extraction and directions.
void Mat3ToEuler(const Mat3* m, Vec3* out);
void Mat3ToEulerFast(const Mat3* m, Vec3* out);
void Mat4ToEuler(const Mat4* m, Vec3* out);
void Mat3InverseToEuler(const Mat3* m, Vec3* out);
void VecToEuler(const Vec3* direction, Vec3* out);
void EulerToVec(const Vec3* angles, Vec3* out);
void VecRotationEuler(Vec3* out, const Vec3* a, const Vec3* b);
void EulerCompose(Vec3* out, const Vec3* first, const Vec3* second);

// Quaternions {x, y, z, w}.
void QuatMul(Quat* out, const Quat* a, const Quat* b);
Quat* QuatDivNorm2(Quat* q);
void QuatFromEuler(Quat* out, const Vec3* angles);
void QuatToEuler(Vec3* out, const Quat* q);
void QuatFromVectors(Quat* out, const Vec3* a, const Vec3* b);
void QuatSlerp(Quat* out, const Quat* a, const Quat* b, float t);
void Mat3ToQuat(const Mat3* m, Quat* out);
