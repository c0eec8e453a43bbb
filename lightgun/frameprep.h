// Frame preparation and gun calibration. Once per new spot frame of a gun, the gun's worker has
// the frame's spots (from the gun link, or from a replayed recording) turned into points of the
// 800 x 600 camera space (scaled by 1.25, mirrored for a flipped gun), each point's neighbours,
// clusters of linked points with their centre, size and direction, and the book-keeping that
// predicts a marker that drops out of view from the others. It also holds the homography
// geometry that turns identified markers into an aim point and a calibration candidate, each
// gun's 4-point screen calibration, the cabinets' target boxes, the lens correction and the
// small 2-D operations the aim solvers share.
//
// Everything per gun is touched only by that gun's worker, except the 4-point tables and the
// target boxes, which callers may change between frames.
// Depends on: lightgun/gunlink.h (spots), lightgun/gunrecorder.h (recording and replay),
// lightgun/tracking.h (the gun's flags and results); OpenCV's homography in gungeometry.cpp.
#pragma once
#include <stdint.h>

#include "lightgun/gunlink.h"

// Lens correction of the gun cameras.
constexpr float kIrtLensK1 = 0.018f;
constexpr float kIrtLensK2 = -0.0003f;

enum { IRT_REMEMBERED_MARKERS = 15, IRT_OFFSET_MARKERS = 10, IRT_OFFSET_ENTRIES = 3 };
enum { IRT_QUAD_POINTS = 51 };  // irt_aimFromQuads: one point per quad, the aim at 50

struct irt_point {
  float x, y, size;           // 800 x 600 camera space
  int32_t neighbourCapacity;  // points - 1
  int32_t* neighbourIndex;    // every other point, index order
  float* neighbourDistance;
  int32_t neighbourCount;
  int32_t* neighbours;  // after linking: the point's whole group
  int32_t label;
  int32_t word0, word1;
  int32_t rejected;  // 1: left out of its cluster
};

struct irt_cluster {
  int32_t id;  // -1 until a marker is identified
  int32_t pointCount;
  float x, y;
  int32_t word0, word1;
  int32_t synthesized;  // predicted from other markers
  int32_t edge;         // centre outside x 10..790 or y 20..580
  int32_t word2;
  float angle;  // radians; 1000 for a one-point cluster
};

struct irt_markerOffset {
  int32_t refId;  // -1: empty
  float dx, dy, maxDx, maxDy, minDx, minDy;
};

// The cabinet coordinates of each layout id of a cabinet type's markers.
struct IRMarkerLayout {
  int32_t count;
  double pos[12][2];
};

// ---- Frame life cycle ---------------------------------------------------------------------------

void irt_pointsFree(int gun);
void irt_clustersRetire(int gun);
// The frame's input (link or replay, recording), then irt_framePrepareSpots: the point count.
int irt_framePrepare(int gun);
// Points, linking and clusters from n spots (camera pixels); raw (r spots) is recorded when
// recording is on for the gun. The point count.
int irt_framePrepareSpots(int gun, const cmgr_spot* spots, int n, const cmgr_spot* raw, int r);
// Clears one gun's frame state (points, clusters, remembered markers, offsets) / releases its
// memory at shutdown.
void irt_framesReset(int gun);
void irt_framesRelease(int gun);

// ---- Access for the aim side -----------------------------------------------------------------

int irt_pointCount(int gun);
const irt_point* irt_pointAt(int gun, int index);
int irt_pointsCopy(int gun, irt_point* buffer);
int irt_clusterCount(int gun);
irt_cluster* irt_clusterAt(int gun, int index);
irt_cluster* irt_clusterFind(int gun, int id);
int irt_clusterPosition(int gun, int index, float* x, float* y);
void irt_markerRemember(int gun, const irt_cluster* cluster);
void irt_clustersAssignRemembered(int gun, int markSynthesized);
// The remembered position of a marker id (0..14): its misses, or -1 for a bad gun, id or output.
int irt_markerRemembered(int gun, int id, float* x, float* y);
// Adds a miss to every remembered marker of the gun.
void irt_markersAddMiss(int gun);
void irt_markerOffsetsUpdate(int gun);
void irt_clustersFromMarkers(int gun);
// extremes: min dx, min dy, max dx, max dy.
int irt_markerOffsetGet(int gun, int marker, float* dx, float* dy, float* extremes);
int irt_markerOffsetSet(int gun, int marker, float dx, float dy);
int irt_markerLayoutGet(IRMarkerLayout* out);
int irt_aimFromTwoPairs(int gun, float x, float y, float* outX, float* outY, int allowSynthesized);
int irt_aimFromQuads(int gun, int x, int y, float (*out)[2]);
// points: count (x, y, size) triples.
int irt_lineFit(const float* points, int count, float* slope, float* intercept);
float irt_gunSpread(int gun);

// ---- The aim solvers' tables -----------------------------------------------------------------
// Per gun, refreshed by the aim solver every frame: a spot table (x, y, size of the frame's
// points) and a list of (x, y) points (the frame's cluster centres on the 12-marker cabinets).
// The getters are for debugging and may be called from any thread.

enum { IRT_SOLVER_ENTRIES = 255 };

// Clears the gun's spot table and copies the frame's points into it (at most 255).
void irt_solverSpotsFill(int gun);
// Clears the gun's list / clears it and copies the centre of each of the frame's clusters into
// it (at most 255).
void irt_solverListClear(int gun);
void irt_solverListFill(int gun);
// Copy the whole spot table as 255 (x, y) pairs / (x, y, size) triples: the number of points in
// it; -1 for a bad gun or a null buffer.
int irt_solverSpotsGet(int gun, float* buffer);
int irt_solverSpotsGet3(int gun, float* buffer);
// Copies the whole list as 255 (x, y) pairs: the number of points in it; -1 as above.
int irt_solverListGet(int gun, float* buffer);

// ---- Calibration and target boxes ------------------------------------------------------------

int irt_calibCaptureReset(int gun);
int irt_calibCaptureTarget(int gun, float* x, float* y);
int irt_calibCapture(int gun, float screenX, float screenY);
const float* irt_calibTable(int gun);
int irt_calibTableSet(int gun, const float* table);
int irt_calibTableDefault(int gun);
void irt_calibMap(int gun, float x, float y, float* outX, float* outY);
void irt_targetBoxesInit();
int irt_targetBoxTest(float x, float y, float scale);

// ---- Geometry ----------------------------------------------------------------------------------

void irt_lensCorrect(float* x, float* y, float k1, float k2);
void irt_mat3MulPoint(const double* m, const double* p, double* out);
float irt_pointDistance(float x1, float y1, float ignored, float x2, float y2);
int irt_lineThroughPoints(const float* p1, const float* p2, float* slope, float* intercept);
float irt_angleDifference(float a, float b, float c);
void vec2Scale(float* out, const float* v, float s);
void vec2Add(float* out, const float* a, const float* b);
void vec2Sub(float* out, const float* a, const float* b);
void vec2AddScaled(float* out, const float* a, float s, const float* b);
void vec2Set(float* out, float x, float y);
void vec2Copy(float* out, const float* v);
float vec2Dot(const float* a, const float* b);
float vec2Length(const float* a, const float* b);
float vec2Distance(const float* a, const float* b);
void vec2Normalize(float* out, const float* v);
float vec2LineDistance(const float* p, const float* q, float angle);
void vec2LineCrossings(float* p, float* q, float scale, const float* direction, const float* point,
                       float y);
float irt_mapRange(float v, float a, float b, float c, float d);
int irt_cellIndex(float v, float origin, float size);
float irt_cellCentre(int i, float origin, float size);
float irt_slopeAngle(float m);
// 1 when a line of the kernel's module list names the module, else 0; -1 for a null name.
int irt_moduleLoaded(const char* name);
// The module list read by irt_moduleLoaded (default "/proc/modules").
void irt_moduleListPathSet(const char* path);

// The homography of n >= 4 point pairs (method 0, least squares) into h (3 x 3, rows): 1, or 0
// when the fit fails (h is then all zero, so every projection has w = 0).
int irt_homography(const double (*src)[2], const double (*dst)[2], int n, double* h);
// The inverse of a 3 x 3 matrix by singular value decomposition (all zero for a singular one).
void irt_invert3(const double* m, double* out);
