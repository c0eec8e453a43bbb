// Aim solver of the 12-marker cabinets (types 3 and 4): once per frame and gun it names the
// prepared clusters as markers by searching quadrilaterals of neighbouring markers (two of the
// top row and the two below them) whose point counts, convexity, right angles and side lengths
// fit, grades how much of the marker set it sees, and carries the gun's calibrated bore sight
// through the marker quads of the frame preparation; every frame it refreshes the gun's solver
// spot table and solver list (the clusters' centres). The double-precision 3-D vector operations
// and the segment-crossing test serve the quadrilateral checks.
// Depends on: lightgun/frameprep.h (clusters, remembered markers, quad projection),
// lightgun/tracking.h (calibration, marker list, frame count, error table).
#pragma once

// A double-precision 3-D vector of the quadrilateral checks (the engine's Vec3, core/vecmath.h,
// is single precision and a type of its own).
struct IrVec3 {
  double x, y, z;
};

double Vec3_Length(IrVec3 v);
// v / length (length taken as 1 when at most 1e-4); components below 1e-4 in magnitude become 0.
IrVec3 Vec3_Normalize(IrVec3 v);
IrVec3 Vec3_Add(IrVec3 a, IrVec3 b);
IrVec3 Vec3_Sub(IrVec3 a, IrVec3 b);
double Vec3_Dot(IrVec3 a, IrVec3 b);
IrVec3 Vec3_Scale(IrVec3 v, double s);
IrVec3 Vec3_Div(IrVec3 v, double s);
IrVec3 Vec3_Neg(IrVec3 v);
IrVec3 Vec3_Cross(IrVec3 a, IrVec3 b);

// Does the ray segment r1-r2 hit the wall segment w1-w2 from the wall normal's side? 1 or 0; on
// 1 the outputs (each may be null) take the hit parameter, point, wall normal and the turned
// direction.
int Vec3_Wall_Hit(IrVec3 w1, IrVec3 w2, IrVec3 r1, IrVec3 r2, double* t, IrVec3* hit,
                  IrVec3* normal, IrVec3* turned);
// Vec3_Wall_Hit of the wall (x0, y0)-(x1, y1) and the ray (x2, y2)-(x3, y3).
int Segments_Cross(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3);
// The angle in degrees at corner q between the directions to u and v.
float Corner_Angle(float qx, float qy, float ux, float uy, float vx, float vy);

enum { IRQUAD_SLOTS = 32 };
struct IRQuadSlot {
  float score;
  int clusters[4];
};

// The quadrilaterals of one search that pass every test, in search order (corner 0's cluster
// outermost), at most IRQUAD_SLOTS; prune 0 walks every ordered choice of four clusters, prune 1
// skips the choices that cannot pass. The number of slots taken.
int IRQuad_Search(int gun, const int* counts, const int* ids, int prune, IRQuadSlot* slots);

int IRQuad_Init();
// 0 with the aim (cabinet units) and the range band 0..10, -1 for a frame without an aim
// (x and y untouched; the range band is written either way).
int IRQuad_Frame(int gun, float* x, float* y, float* range);
// Names the four clusters of the best quadrilateral with the corner counts and ids (top-left,
// top-right, bottom-left, bottom-right): 1, or 0 when none scores the acceptance threshold.
int IRQuad_Identify(int gun, const int* counts, const int* ids);
// The same for three markers in a row (no threshold).
int IRQuad_Identify_Triple(int gun, const int* counts, const int* ids);
void IRQuad_Add_Misses();
// The range band of a seen-markers-to-clusters ratio.
float IRQuad_Range_Band(float ratio);
