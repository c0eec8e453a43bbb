// Frame preparation, clustering, marker book-keeping, the 4-point calibration, target boxes and
// the small geometry the aim side shares.
#include "lightgun/frameprep.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "lightgun/gunrecorder.h"
#include "lightgun/tracking.h"

namespace {

// What irt_clustersRetire keeps of a cluster: its identity, point count and centre.
struct PreviousCluster {
  int32_t id;
  int32_t pointCount;
  float x, y;
};

// Last known place of an identified marker. misses counts the irt_markersAddMiss calls since it
// was last remembered, and pointCount lets irt_clustersAssignRemembered compare only clusters with
// the same number of points.
struct RememberedMarker {
  float x, y;
  int32_t misses;
  int32_t pointCount;
};

// Per-gun state of the frame pipeline. Points, clusters and pair arrays belong to the arena that
// Reserve and FreeArena manage; the remembered markers and offsets lie in the struct itself, so
// they outlive both a new frame and a released arena.
struct GunFrames {
  cmgr_spot current[CMGR_MAX_SPOTS];
  int currentCount;
  // Points and their arrays: one arena, kept from frame to frame and grown as needed.
  irt_point* points;
  int pointCount;
  int capacity;  // points the arena holds
  // The three pair arrays are cut into slices of n - 1 entries per point, and the neighbour
  // pointers of each irt_point lead into them. They therefore hold only until the arena is
  // refilled, replaced or freed.
  int32_t* arenaIndex;
  float* arenaDistance;
  int32_t* arenaNeighbours;
  // LinkClosure uses this first as union-find parents and then for the size of each point's
  // component.
  int32_t* componentSize;
  int32_t* seen;  // walk marks
  irt_cluster* clusters;
  int clusterCount;
  PreviousCluster* previous;
  int previousCount;
  RememberedMarker remembered[IRT_REMEMBERED_MARKERS];
  irt_markerOffset offsets[IRT_OFFSET_MARKERS][IRT_OFFSET_ENTRIES];
  float spread;
};

GunFrames gFrames[IRT_GUNS];

// The 4-point tables: gun x[4], gun y[4], screen x[4], screen y[4].
std::mutex gCalibLock;
// The table irt_calibMap reads. Index k ties gun point (t[k], t[4 + k]) to screen point (t[8 + k],
// t[12 + k]).
float gCalibLive[IRT_GUNS][16];
// Captures collect here and reach the live table only after the fourth, so a capture broken off
// halfway leaves the aim mapping as it was.
float gCalibCapture[IRT_GUNS][16];
int gCaptureStep[IRT_GUNS];
// Gun and screen corners are equal, which makes the mapping the identity. The corner order differs
// from that of the capture targets; this is harmless because only the pairing by index matters.
const float kDefaultCalib[16] = {0, 0, 800, 800, 0, 600, 0, 600, 0, 0, 800, 800, 0, 600, 0, 600};
const float kCaptureTargets[4][2] = {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.9f, 0.9f}, {0.1f, 0.9f}};

// A box given by its centre and half sizes, one per cabinet type; enabled is 0 for types without
// one.
struct TargetBox {
  int32_t enabled;
  float x, y, halfWidth, halfHeight;
};
std::mutex gBoxLock;
TargetBox gBoxes[IRT_CABINET_TYPES];

std::mutex gModulesLock;
char gModulesPath[256] = "/proc/modules";

// The aim solvers' tables: written by the gun's worker, read by the debug getters from any thread.
struct SolverTables {
  std::mutex lock;
  float spots[IRT_SOLVER_ENTRIES][3];
  int spotCount;
  float list[IRT_SOLVER_ENTRIES][2];
  int listCount;
};
SolverTables gSolver[IRT_GUNS];

bool ValidGun(int gun) { return gun >= 0 && gun < IRT_GUNS; }

// Clearing the pointers, the counts and the capacity together lets a later Reserve allocate afresh
// and keeps the accessors from reaching freed memory.
void FreeArena(GunFrames* g) {
  free(g->points);
  free(g->arenaIndex);
  free(g->arenaDistance);
  free(g->arenaNeighbours);
  free(g->componentSize);
  free(g->seen);
  free(g->clusters);
  free(g->previous);
  g->points = nullptr;
  g->arenaIndex = nullptr;
  g->arenaDistance = nullptr;
  g->arenaNeighbours = nullptr;
  g->componentSize = nullptr;
  g->seen = nullptr;
  g->clusters = nullptr;
  g->previous = nullptr;
  g->capacity = 0;
  g->pointCount = 0;
  g->clusterCount = 0;
  g->previousCount = 0;
}

// Room for n points, their arrays and their clusters (n + 1 labels and the predicted markers).
bool Reserve(GunFrames* g, int n) {
  // The arena never shrinks here, so once the largest frame has been seen no further allocation
  // happens.
  if (n <= g->capacity) return true;
  // Each point has n - 1 others, so 4 points need 12 entries. A single point has none, and the
  // factor 1 keeps the allocation from being empty.
  size_t pairs = static_cast<size_t>(n) * static_cast<size_t>(n > 1 ? n - 1 : 1);
  size_t clusters = static_cast<size_t>(n) + 1 + IRT_OFFSET_MARKERS;
  irt_point* points = static_cast<irt_point*>(malloc(sizeof(irt_point) * static_cast<size_t>(n)));
  int32_t* index = static_cast<int32_t*>(malloc(sizeof(int32_t) * pairs));
  float* distance = static_cast<float*>(malloc(sizeof(float) * pairs));
  int32_t* neighbours = static_cast<int32_t*>(malloc(sizeof(int32_t) * pairs));
  int32_t* component = static_cast<int32_t*>(malloc(sizeof(int32_t) * static_cast<size_t>(n)));
  int32_t* seen = static_cast<int32_t*>(calloc(static_cast<size_t>(n), sizeof(int32_t)));
  irt_cluster* c = static_cast<irt_cluster*>(malloc(sizeof(irt_cluster) * clusters));
  PreviousCluster* p = static_cast<PreviousCluster*>(malloc(sizeof(PreviousCluster) * clusters));
  // All or nothing: the old arena is released only after every new block exists, so a failed
  // growth leaves the gun's pointers and capacity valid.
  if (!points || !index || !distance || !neighbours || !component || !seen || !c || !p) {
    free(points);
    free(index);
    free(distance);
    free(neighbours);
    free(component);
    free(seen);
    free(c);
    free(p);
    return false;
  }
  // The previous clusters survive the growth.
  if (g->previousCount > 0)
    memcpy(p, g->previous, sizeof(PreviousCluster) * static_cast<size_t>(g->previousCount));
  // FreeArena zeroes previousCount, so it is saved here and restored with the copied list. Points
  // and current clusters are not carried over; the caller has already dropped them.
  int previousCount = g->previousCount;
  FreeArena(g);
  g->points = points;
  g->arenaIndex = index;
  g->arenaDistance = distance;
  g->arenaNeighbours = neighbours;
  g->componentSize = component;
  g->seen = seen;
  g->clusters = c;
  g->previous = p;
  g->previousCount = previousCount;
  g->capacity = n;
  return true;
}

// Every point's radius and direct neighbours (step 2 of the linking), the spread.
void LinkDirect(GunFrames* g, int n, int gun) {
  double sum = 0.0;
  long count = 0;
  for (int i = 0; i < n; ++i) {
    irt_point* p = &g->points[i];
    // The radius becomes the distance to the nearest other point, held between 20 and 60. With the
    // 1.1 factor a nearest point at 30 gives a limit of 33, and a lone point still reaches 66.
    float radius = 60.0f;
    for (int k = 0; k < p->neighbourCapacity; ++k) {
      float d = p->neighbourDistance[k];
      if (d < radius) radius = d > 20.0f ? d : 20.0f;
    }
    float limit = 1.1f * radius;
    for (int k = 0; k < p->neighbourCapacity; ++k) {
      float d = p->neighbourDistance[k];
      // The limit belongs to the point, so links can be one-sided. If A has a neighbour at 30 and
      // B, 50 away, has only A near it, B lists A (limit 55) but A does not list B (limit 33).
      if (d <= limit) {
        p->neighbours[p->neighbourCount++] = p->neighbourIndex[k];
        sum += d;
        ++count;
      }
    }
  }
  float spread = 0.0f;
  // The mean length over all listed links; a link listed from both ends counts twice. Frames with
  // fewer than three points report 0.
  if (n > 2 && count > 0) spread = static_cast<float>(sum / static_cast<double>(count));
  g->spread = spread;
  irt_gunSetSpread(gun, spread);
}

// Finds the representative of i's group and halves the path on the way: each visited entry is
// pointed at its grandparent, which shortens later lookups.
int Root(int32_t* parent, int i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// Closure: each neighbour list grows, in walk order, to the point's whole group. A walk stops
// once its list holds every other point of the point's undirected component, when nothing more
// can be added; the result is that of the full walk.
void LinkClosure(GunFrames* g, int n) {
  int32_t* parent = g->componentSize;  // first as union-find parents
  for (int i = 0; i < n; ++i) parent[i] = i;
  for (int i = 0; i < n; ++i) {
    const irt_point* p = &g->points[i];
    // Links are joined regardless of direction, so a component is an upper bound for what a walk
    // along the directed lists can reach.
    for (int k = 0; k < p->neighbourCount; ++k) {
      int a = Root(parent, i), b = Root(parent, p->neighbours[k]);
      if (a != b) parent[a] = b;
    }
  }
  for (int i = 0; i < n; ++i) parent[i] = Root(parent, i);
  int32_t* sizes = g->seen;  // borrowed: component sizes by root
  for (int i = 0; i < n; ++i) sizes[i] = 0;
  for (int i = 0; i < n; ++i) sizes[parent[i]]++;
  // Each index is read before it is written, so the parents turn into sizes in place.
  for (int i = 0; i < n; ++i) g->componentSize[i] = sizes[parent[i]];
  // The sizes are no longer needed, and seen now becomes walk marks. -1 matches no point index,
  // whereas a leftover size could be taken for the mark of a point.
  for (int i = 0; i < n; ++i) g->seen[i] = -1;
  for (int i = 0; i < n; ++i) {
    irt_point* p = &g->points[i];
    int complete = g->componentSize[i] - 1;
    // Marking the point itself keeps it out of its own list, which bounds the list at n - 1
    // entries, the size of its arena slice.
    g->seen[i] = i;
    for (int k = 0; k < p->neighbourCount; ++k) g->seen[p->neighbours[k]] = i;
    // neighbourCount grows inside the loop, so points appended below are visited in turn and the
    // list doubles as the queue of the walk. Lists of lower-numbered points are already closed,
    // which shortens the walk but not its reach.
    for (int k = 0; k < p->neighbourCount && p->neighbourCount < complete; ++k) {
      const irt_point* q = &g->points[p->neighbours[k]];
      for (int j = 0; j < q->neighbourCount; ++j) {
        int m = q->neighbours[j];
        if (g->seen[m] == i) continue;
        g->seen[m] = i;
        p->neighbours[p->neighbourCount++] = m;
      }
    }
  }
}

// Gives points of a group a common number, starting at 1 because 0 means not yet labelled. The
// neighbour lists must be closed first, since the second pass reaches only the points listed
// directly.
void LabelPoints(GunFrames* g, int n, int* labels) {
  int next = 1;
  for (int i = 0; i < n; ++i) {
    irt_point* p = &g->points[i];
    if (p->neighbourCount == 0) {
      p->label = next++;
    } else {
      int l = g->points[p->neighbours[0]].label;
      p->label = l != 0 ? l : next++;
    }
  }
  // Evens out numbers given too early. With points 0 and 1 both linked to 2 but not to each other,
  // the first pass gives 1, 2, 1; here point 0 passes its 1 to both others. Number 2 then has no
  // points left but still counts in the total.
  for (int i = 0; i < n; ++i) {
    const irt_point* p = &g->points[i];
    for (int k = 0; k < p->neighbourCount; ++k) g->points[p->neighbours[k]].label = p->label;
  }
  *labels = next - 1;
}

// Makes one cluster for each label from 0 to labels, including labels without points, so a
// cluster's index equals its label. At most n + 1 clusters arise, which Reserve has allowed for.
void BuildClusters(GunFrames* g, int n, int labels, int gun) {
  int32_t gunCode = 0;
  cmgr_gun_code_get(gun, &gunCode);
  float fit[CMGR_MAX_SPOTS * 3];
  g->clusterCount = 0;
  for (int l = 0; l <= labels; ++l) {
    irt_cluster* c = &g->clusters[g->clusterCount++];
    memset(c, 0, sizeof *c);
    // -1 marks a cluster not yet identified; ids from 0 up are markers.
    c->id = -1;
    // 1000 lies outside the range of atanf and so stands for no direction; it stays for clusters
    // with fewer than two kept points.
    c->angle = 1000.0f;
    float sizeSum = 0.0f;
    int members = 0;
    for (int i = 0; i < n; ++i) {
      if (g->points[i].label != l) continue;
      sizeSum += g->points[i].size;
      ++members;
    }
    // A third of the mean size. Sizes 30, 30 and 3 have a mean of 21 and a minimum of 7, so the 3
    // is rejected below when the gun code is 2.
    float minimum = members > 0 ? sizeSum / static_cast<float>(members) / 3.0f : 0.0f;
    float sx = 0.0f, sy = 0.0f;
    int kept = 0;
    for (int i = 0; i < n; ++i) {
      irt_point* p = &g->points[i];
      if (p->label != l) continue;
      if (gunCode == 2 && p->size < minimum) {
        // A rejected point keeps its label but counts neither towards the centre nor the line fit
        // nor pointCount.
        p->rejected = 1;
        continue;
      }
      sx += p->x;
      sy += p->y;
      // Packed as x, y, size triples, the layout irt_lineFit steps through.
      fit[3 * kept] = p->x;
      fit[3 * kept + 1] = p->y;
      fit[3 * kept + 2] = p->size;
      ++kept;
    }
    c->pointCount = kept;
    // Label 0 holds no points: its centre is 0/0, not a number.
    c->x = sx / static_cast<float>(kept);
    c->y = sy / static_cast<float>(kept);
    if (kept > 1) {
      float slope, intercept;
      // Anything but 1 from irt_lineFit, such as points in one vertical line, is taken as a right
      // angle.
      c->angle = irt_lineFit(fit, kept, &slope, &intercept) == 1 ? atanf(slope)
                                                                 : static_cast<float>(M_PI / 2);
    }
    // Within 10 units of the sides or 20 of the top and bottom in the 800 by 600 space. The
    // comparisons are false for a centre that is not a number, so an empty cluster is not an edge
    // cluster.
    c->edge = c->x < 10.0f || c->x > 790.0f || c->y < 20.0f || c->y > 580.0f;
  }
}

// The pair lists (top and bottom marker of each column) and quads of the cabinet types.
struct Pair {
  int a, b;
};
const Pair kPairs12[] = {{0, 6}, {1, 7}, {2, 8}, {3, 9}, {4, 10}, {5, 11}};
const Pair kPairs10[] = {{0, 2}, {1, 3}, {4, 5}, {6, 7}, {8, 9}};

// Four marker ids spanning a rectangle, and the share its projection gets in the averaged aim of
// irt_aimFromQuads.
struct Quad {
  int id[4];
  float weight;
};
const Quad kQuads12[] = {
    {{0, 1, 6, 7}, 0.1f},   {{1, 2, 7, 8}, 0.1f},   {{2, 3, 8, 9}, 0.1f},  {{3, 4, 9, 10}, 0.1f},
    {{4, 5, 10, 11}, 0.1f}, {{0, 2, 6, 8}, 0.25f},  {{1, 3, 7, 9}, 0.25f}, {{2, 4, 8, 10}, 0.25f},
    {{3, 5, 9, 11}, 0.25f}, {{0, 3, 6, 9}, 0.5f},   {{1, 4, 7, 10}, 0.5f}, {{2, 5, 8, 11}, 0.5f},
    {{0, 4, 6, 10}, 0.75f}, {{1, 5, 7, 11}, 0.75f}, {{0, 5, 6, 11}, 1.0f},
};
// Ids from 10 up lie beyond the layouts used with this table; irt_aimFromQuads checks ids against
// layout.count, so those quads drop out as incomplete.
const Quad kQuads10[] = {
    {{0, 1, 2, 3}, 0.1f},   {{1, 4, 3, 5}, 0.1f},   {{4, 6, 5, 7}, 0.1f},   {{6, 8, 7, 9}, 0.1f},
    {{10, 11, 0, 1}, 0.1f}, {{11, 12, 1, 4}, 0.1f}, {{12, 13, 4, 6}, 0.1f}, {{13, 14, 6, 8}, 0.1f},
    {{2, 3, 15, 16}, 0.1f}, {{3, 5, 16, 17}, 0.1f}, {{5, 7, 17, 18}, 0.1f}, {{7, 9, 18, 19}, 0.1f},
    {{0, 4, 2, 5}, 0.25f},  {{1, 6, 3, 7}, 0.25f},  {{4, 8, 5, 9}, 0.25f},  {{12, 14, 4, 8}, 0.1f},
    {{11, 13, 1, 6}, 0.1f}, {{10, 12, 0, 4}, 0.1f}, {{0, 6, 2, 7}, 0.5f},   {{1, 8, 3, 9}, 0.5f},
    {{0, 8, 2, 9}, 1.0f},
};

// Types 3 and 4 are the layouts with 12 entries in kLayouts. Both must change together, because
// this choice selects the pair and quad tables whose ids index the layout.
bool TwelveMarkers() {
  int type = irt_systemGetCabinetType();
  return type == 3 || type == 4;
}

// The marker layouts of the cabinet types, by layout id.
const IRMarkerLayout kLayouts[IRT_CABINET_TYPES] = {
    {10,
     {{-29.7, -441.2},
      {182.8, -441.2},
      {-24.9, -109.7},
      {184.7, -109.7},
      {396.2, -441.2},
      {392.3, -109.7},
      {606.7, -441.2},
      {600, -109.7},
      {815.3, -441.2},
      {804.8, -109.7}}},
    {10,
     {{-20.626, -409.003},
      {181.215, -409.003},
      {-10.313, -98.392},
      {198.895, -98.392},
      {394.843, -409.003},
      {406.63, -98.392},
      {605.525, -409.003},
      {577.532, -98.392},
      {802.947, -409.003},
      {788.214, -98.392}}},
    {10,
     {{28.188, -361.765},
      {204.027, -361.765},
      {33.557, -84.706},
      {216.107, -84.706},
      {390.604, -361.765},
      {400.671, -84.706},
      {577.181, -361.765},
      {552.349, -84.706},
      {753.02, -361.765},
      {744.295, -84.706}}},
    {12,
     {{38.16, 879.881},
      {186.712, 879.881},
      {331.857, 879.881},
      {480.409, 879.881},
      {627.598, 879.881},
      {775.468, 879.881},
      {35.434, 1066.766},
      {183.305, 1066.766},
      {332.538, 1066.766},
      {480.409, 1066.766},
      {629.642, 1066.766},
      {778.876, 1066.766}}},
    {12,
     {{30.629, 703.346},
      {188.149, 701.115},
      {336.19, 698.885},
      {482.042, 696.654},
      {627.165, 695.167},
      {773.017, 694.424},
      {29.17, 847.584},
      {186.691, 846.097},
      {335.46, 844.61},
      {483.5, 840.892},
      {629.353, 839.405},
      {775.205, 837.918}}},
    {10,
     {{59.9, -379.1},
      {229.2, -383.9},
      {65.28, -111.1},
      {231, -116},
      {397.5, -385.1},
      {399.3, -118.3},
      {565, -387.5},
      {564.1, -120.7},
      {729.8, -387.5},
      {728, -121.9}}},
    {8,
     {{0, 0},
      {29.21, 0},
      {0, 22.225},
      {29.21, 22.225},
      {58.42, 0},
      {58.42, 22.225},
      {87.63, 0},
      {87.63, 22.225}}},
    {8,
     {{0, 0},
      {20.32, 0},
      {0, 22.86},
      {20.32, 22.86},
      {40.64, 0},
      {40.64, 22.86},
      {60.96, 0},
      {60.96, 22.86}}},
    {10,
     {{20.707, -294.198},
      {210.606, -294.198},
      {29.293, -48.805},
      {214.394, -48.805},
      {400, -296.587},
      {398.99, -50.171},
      {590.152, -297.27},
      {584.343, -49.829},
      {781.061, -298.976},
      {769.192, -51.195}}},
};

// Applies a homography and divides by the third component. When that is 0 the point has no finite
// image, and u and v stay untouched.
bool Project(const double* h, double x, double y, double* u, double* v) {
  double p[2] = {x, y}, out[3];
  irt_mat3MulPoint(h, p, out);
  if (out[2] == 0.0) return false;
  *u = out[0] / out[2];
  *v = out[1] / out[2];
  return true;
}

// Finds an identified cluster, hiding predicted ones unless the caller accepts them.
const irt_cluster* Usable(int gun, int id, int allowSynthesized) {
  const irt_cluster* c = irt_clusterFind(gun, id);
  return c && (allowSynthesized || !c->synthesized) ? c : nullptr;
}

}  // namespace

// ---- Frame life cycle ---------------------------------------------------------------------------

void irt_pointsFree(int gun) {
  // Forgets the points but keeps the memory for the next frame.
  if (ValidGun(gun)) gFrames[gun].pointCount = 0;
}

// Moves the current clusters to the previous list and empties the current one. It has to run
// before the next irt_framePrepareSpots, which drops the current clusters without saving them. A
// second call in a row empties the previous list too.
void irt_clustersRetire(int gun) {
  if (!ValidGun(gun)) return;
  GunFrames* g = &gFrames[gun];
  for (int i = 0; i < g->clusterCount; ++i) {
    const irt_cluster& c = g->clusters[i];
    // previous is allocated with as many slots as clusters, so the copy always fits.
    g->previous[i] = {c.id, c.pointCount, c.x, c.y};
  }
  g->previousCount = g->clusterCount;
  g->clusterCount = 0;
}

// Takes the spots of a frame from a running replay or else from the camera side, and hands both to
// irt_framePrepareSpots, so a replay goes through the same linking and clustering.
int irt_framePrepare(int gun) {
  if (!ValidGun(gun)) return 0;
  GunFrames* g = &gFrames[gun];
  if (irtrw_is_playing(gun)) {
    static thread_local irtrw_spot recorded[IRTRW_MAX_SPOTS];
    uint32_t sequence;
    double a, b;
    int32_t count = 0;
    int n = 0;
    if (irtrw_read_frame(gun, &sequence, &a, &b, &count, recorded) != 0) {
      bool lens = irt_systemGetTrackingMode() == 1;
      for (int i = 0; i < count && n < CMGR_MAX_SPOTS; ++i) {
        // Skipping these also avoids dividing by zero below, since the centre is the coordinate
        // sum over the count.
        if (recorded[i].count == 0) continue;  // not a spot
        float size = static_cast<float>(recorded[i].count);
        float x = static_cast<float>(recorded[i].xSum) / size;
        float y = static_cast<float>(recorded[i].ySum) / size;
        if (lens) irt_lensCorrect(&x, &y, kIrtLensK1, kIrtLensK2);
        g->current[n++] = {x, y, size};
      }
    }
    g->currentCount = n;
    // Without raw spots the recording branch is skipped, so a replayed frame is not written again.
    // A failed read arrives here with n = 0 and is handled as an empty frame.
    return irt_framePrepareSpots(gun, g->current, n, nullptr, 0);
  }
  // One buffer per thread, so workers of different guns do not overwrite each other's raw spots
  // and the list stays off the stack.
  static thread_local cmgr_spot raw[CMGR_MAX_SPOTS];
  int n = cmgr_spots_get(gun, g->current);
  int r = cmgr_spots_raw_get(gun, raw);
  g->currentCount = n;
  return irt_framePrepareSpots(gun, g->current, n, raw, r);
}

// Builds a whole frame: scaled points, all pair distances, links, groups and clusters, in that
// order because each step reads the results of the one before. Returns the number of points, 0 for
// an empty frame, a bad gun or failed memory.
int irt_framePrepareSpots(int gun, const cmgr_spot* spots, int n, const cmgr_spot* raw, int r) {
  if (!ValidGun(gun)) return 0;
  GunFrames* g = &gFrames[gun];
  // Dropped before anything can fail, so an early return never leaves the points or clusters of
  // the last frame in view.
  g->pointCount = 0;
  g->clusterCount = 0;
  // BuildClusters fits lines in a buffer of CMGR_MAX_SPOTS triples, so n must not exceed that.
  if (n > CMGR_MAX_SPOTS) n = CMGR_MAX_SPOTS;
  if (!spots || n <= 0) {
    g->spread = 0.0f;
    irt_gunSetSpread(gun, 0.0f);
    return 0;
  }
  if (irtrw_is_recording(gun) && raw && r > 0) {
    irtrw_spot record[CMGR_MAX_SPOTS];
    int count = r < CMGR_MAX_SPOTS ? r : CMGR_MAX_SPOTS;
    for (int i = 0; i < count; ++i) {
      // Sums are stored as whole numbers and a replay divides them by the count again. For x =
      // 10.3 and size 3 the sum 30.9 is cut to 30, which comes back as 10.0; a size below 1
      // becomes 0 and is skipped in a replay.
      record[i].xSum = static_cast<uint32_t>(raw[i].x * raw[i].size);
      record[i].ySum = static_cast<uint32_t>(raw[i].y * raw[i].size);
      record[i].count = static_cast<uint32_t>(raw[i].size);
    }
    uint32_t sequence;
    irtrw_write_frame(gun, &sequence, 0.0, 0.0, count, record);
  }
  if (!Reserve(g, n)) {
    cmgr_print("irt_framePrepare: no memory for %d points\n", n);
    return 0;
  }
  bool flipped = irt_gunGetFlipped(gun) == 1;
  size_t stride = static_cast<size_t>(n - 1);
  for (int i = 0; i < n; ++i) {
    irt_point* p = &g->points[i];
    // The linking depends on these zeros: neighbourCount starts empty and label 0 tells
    // LabelPoints that a point has no number yet.
    memset(p, 0, sizeof *p);
    // Stretches 640 by 480 coordinates to the 800 by 600 space used from here on. Spot (160, 120)
    // becomes (200, 150), and for a flipped gun (600, 450).
    p->x = 1.25f * spots[i].x;
    p->y = 1.25f * spots[i].y;
    p->size = spots[i].size;
    if (flipped) {
      p->x = 800.0f - p->x;
      p->y = 600.0f - p->y;
    }
    p->neighbourCapacity = n - 1;
    p->neighbourIndex = g->arenaIndex + stride * static_cast<size_t>(i);
    p->neighbourDistance = g->arenaDistance + stride * static_cast<size_t>(i);
    p->neighbours = g->arenaNeighbours + stride * static_cast<size_t>(i);
  }
  // A second loop, because distances need every point already scaled and flipped. The neighbour
  // arrays leave out the point itself, so slot k is j below i and j - 1 above it.
  for (int i = 0; i < n; ++i) {
    irt_point* p = &g->points[i];
    int k = 0;
    for (int j = 0; j < n; ++j) {
      if (j == i) continue;
      float dx = p->x - g->points[j].x, dy = p->y - g->points[j].y;
      p->neighbourIndex[k] = j;
      p->neighbourDistance[k] = sqrtf(dx * dx + dy * dy);
      ++k;
    }
  }
  g->pointCount = n;
  LinkDirect(g, n, gun);
  LinkClosure(g, n);
  int labels;
  LabelPoints(g, n, &labels);
  BuildClusters(g, n, labels, gun);
  return n;
}

// Clears everything the gun has learned, remembered markers and offsets included, but keeps the
// arena for reuse.
void irt_framesReset(int gun) {
  if (!ValidGun(gun)) return;
  GunFrames* g = &gFrames[gun];
  g->pointCount = 0;
  g->clusterCount = 0;
  g->previousCount = 0;
  g->currentCount = 0;
  g->spread = 0.0f;
  memset(g->remembered, 0, sizeof g->remembered);
  memset(g->offsets, 0, sizeof g->offsets);
}

// Frees only the arena. Remembered markers and offsets stay, and the next frame allocates again
// because the capacity is 0.
void irt_framesRelease(int gun) {
  if (!ValidGun(gun)) return;
  FreeArena(&gFrames[gun]);
}

// ---- Access ---------------------------------------------------------------------------------------

int irt_pointCount(int gun) { return ValidGun(gun) ? gFrames[gun].pointCount : 0; }

const irt_point* irt_pointAt(int gun, int index) {
  if (!ValidGun(gun) || index < 0 || index >= gFrames[gun].pointCount) return nullptr;
  return &gFrames[gun].points[index];
}

// The buffer needs room for irt_pointCount(gun) entries. The copied points still refer to the
// neighbour arrays in the arena, so those links last only until the next frame is prepared.
int irt_pointsCopy(int gun, irt_point* buffer) {
  if (!ValidGun(gun) || !buffer) return 0;
  memcpy(buffer, gFrames[gun].points,
         sizeof(irt_point) * static_cast<size_t>(gFrames[gun].pointCount));
  return gFrames[gun].pointCount;
}

int irt_clusterCount(int gun) { return ValidGun(gun) ? gFrames[gun].clusterCount : 0; }

irt_cluster* irt_clusterAt(int gun, int index) {
  if (!ValidGun(gun) || index < 0 || index >= gFrames[gun].clusterCount) return nullptr;
  return &gFrames[gun].clusters[index];
}

// Returns the first match. Searching for -1 finds the first unidentified cluster, not nothing.
irt_cluster* irt_clusterFind(int gun, int id) {
  if (!ValidGun(gun)) return nullptr;
  GunFrames* g = &gFrames[gun];
  for (int i = 0; i < g->clusterCount; ++i) {
    if (g->clusters[i].id == id) return &g->clusters[i];
  }
  return nullptr;
}

// The result is the point count, so 0 stands both for a missing cluster and for one without
// points; only in the second case are x and y written.
int irt_clusterPosition(int gun, int index, float* x, float* y) {
  const irt_cluster* c = irt_clusterAt(gun, index);
  if (!c || !x || !y) return 0;
  *x = c->x;
  *y = c->y;
  return c->pointCount;
}

// Storing a marker also sets its misses back to 0.
void irt_markerRemember(int gun, const irt_cluster* c) {
  if (!ValidGun(gun) || !c || c->id < 0 || c->id >= IRT_REMEMBERED_MARKERS) return;
  gFrames[gun].remembered[c->id] = {c->x, c->y, 0, c->pointCount};
}

// Returns the misses, or -1 for bad arguments. A marker that was never remembered since a reset
// reads as (0, 0).
int irt_markerRemembered(int gun, int id, float* x, float* y) {
  if (!ValidGun(gun) || id < 0 || id >= IRT_REMEMBERED_MARKERS || !x || !y) return -1;
  const RememberedMarker& r = gFrames[gun].remembered[id];
  *x = r.x;
  *y = r.y;
  return r.misses;
}

// Ages every marker alike; the ones seen are set back by irt_markerRemember, so the order of the
// two calls decides whether a seen marker ends at 0 or 1.
void irt_markersAddMiss(int gun) {
  if (!ValidGun(gun)) return;
  for (RememberedMarker& r : gFrames[gun].remembered) ++r.misses;
}

// Identifies leftover clusters by the nearest remembered marker. Clusters are served in list
// order, so an earlier one gets a marker even if a later one lies closer, and a loser is not tried
// against its second choice.
void irt_clustersAssignRemembered(int gun, int markSynthesized) {
  if (!ValidGun(gun)) return;
  GunFrames* g = &gFrames[gun];
  for (int i = 0; i < g->clusterCount; ++i) {
    irt_cluster* c = &g->clusters[i];
    if (c->id != -1 || c->edge) continue;
    int best = -1;
    float bestScore = 0.0f;
    for (int m = 0; m < IRT_REMEMBERED_MARKERS; ++m) {
      const RememberedMarker& r = g->remembered[m];
      if (r.pointCount != c->pointCount) continue;
      // Each miss makes the distance count a tenth more. At distance 30, five misses score 45 and
      // pass the limit of 50, while seven score 51 and fail.
      float score = irt_pointDistance(c->x, c->y, 0.0f, r.x, r.y) *
                    (1.0f + 0.1f * static_cast<float>(r.misses));
      if (best < 0 || score < bestScore) {
        best = m;
        bestScore = score;
      }
    }
    // The negated comparison also turns away a score that is not a number, which an empty cluster
    // gets when it meets a marker entry with a point count of 0. The last test keeps ids unique.
    if (best < 0 || !(bestScore < 50.0f) || irt_clusterFind(gun, best)) continue;
    c->id = best;
    c->pointCount = g->remembered[best].pointCount;
    if (markSynthesized) c->synthesized = 1;
    irt_markerRemember(gun, c);
  }
}

// Learns where markers lie relative to each other while both are present; irt_clustersFromMarkers
// uses these offsets to place a marker that is missing.
void irt_markerOffsetsUpdate(int gun) {
  if (!ValidGun(gun)) return;
  GunFrames* g = &gFrames[gun];
  float ax, ay;
  irt_gunGetRawAim(gun, &ax, &ay);
  bool aimInside = ax >= -32.0f && ax <= 632.0f && ay >= -32.0f && ay <= 832.0f;
  bool workers = irt_systemWorkersOn() != 0;
  for (int m = 0; m < IRT_OFFSET_MARKERS; ++m) {
    for (int e = 0; e < IRT_OFFSET_ENTRIES; ++e) {
      irt_markerOffset* o = &g->offsets[m][e];
      if (o->refId == -1) continue;
      const irt_cluster* ref = irt_clusterFind(gun, o->refId);
      const irt_cluster* own = irt_clusterFind(gun, m);
      if (!ref || !own) continue;
      o->dx = ref->x - own->x;
      o->dy = ref->y - own->y;
      // dx and dy above follow every frame with both markers, predicted ones too. The extremes
      // take in only frames that pass this test; with workers on, the owning marker may itself be
      // predicted.
      if (ref->synthesized || (!workers && own->synthesized) || !aimInside) continue;
      o->minDx = fminf(o->minDx, o->dx);
      o->minDy = fminf(o->minDy, o->dy);
      o->maxDx = fmaxf(o->maxDx, o->dx);
      o->maxDy = fmaxf(o->maxDy, o->dy);
    }
  }
}

// Places missing markers from the ones measured. Predictions are summed first and added as
// clusters afterwards, and predicted owners are passed over, so no prediction rests on another.
void irt_clustersFromMarkers(int gun) {
  if (!ValidGun(gun)) return;
  GunFrames* g = &gFrames[gun];
  float sumX[IRT_OFFSET_MARKERS] = {}, sumY[IRT_OFFSET_MARKERS] = {};
  int count[IRT_OFFSET_MARKERS] = {};
  for (int m = 0; m < IRT_OFFSET_MARKERS; ++m) {
    for (int e = 0; e < IRT_OFFSET_ENTRIES; ++e) {
      const irt_markerOffset* o = &g->offsets[m][e];
      if (o->refId < 0 || o->refId >= IRT_OFFSET_MARKERS) continue;
      const irt_cluster* own = irt_clusterFind(gun, m);
      if (!own || own->synthesized || irt_clusterFind(gun, o->refId)) continue;
      // A zero offset means none has been learned; using it would put the missing marker on top of
      // its owner.
      if (o->dx == 0.0f && o->dy == 0.0f) continue;
      // Two owners at x = 100 and 500 with dx of 200 and -204 predict 300 and 296, and the new
      // cluster lands on their mean, 298.
      sumX[o->refId] += own->x + o->dx;
      sumY[o->refId] += own->y + o->dy;
      count[o->refId]++;
    }
  }
  for (int id = 0; id < IRT_OFFSET_MARKERS; ++id) {
    // The bound is the number of cluster slots Reserve allocated. Before the first allocation
    // there are no owners, so count is 0 and the null array is not touched.
    if (count[id] == 0 || g->clusterCount >= g->capacity + 1 + IRT_OFFSET_MARKERS) continue;
    irt_cluster* c = &g->clusters[g->clusterCount++];
    memset(c, 0, sizeof *c);
    c->id = id;
    c->pointCount = 1;
    c->x = sumX[id] / static_cast<float>(count[id]);
    c->y = sumY[id] / static_cast<float>(count[id]);
    c->synthesized = 1;
    c->angle = 1000.0f;
  }
}

// Reports the first entry in use. Without one it still returns 0, with the outputs zeroed, whereas
// irt_markerOffsetSet returns -1 in that case.
int irt_markerOffsetGet(int gun, int marker, float* dx, float* dy, float* extremes) {
  if (!ValidGun(gun) || marker < 0 || marker >= IRT_OFFSET_MARKERS) return -1;
  if (dx) *dx = 0.0f;
  if (dy) *dy = 0.0f;
  if (extremes) memset(extremes, 0, sizeof(float) * 4);
  for (const irt_markerOffset& o : gFrames[gun].offsets[marker]) {
    if (o.refId == -1) continue;
    if (dx) *dx = o.dx;
    if (dy) *dy = o.dy;
    if (extremes) {
      extremes[0] = o.minDx;
      extremes[1] = o.minDy;
      extremes[2] = o.maxDx;
      extremes[3] = o.maxDy;
    }
    return 0;
  }
  return 0;
}

int irt_markerOffsetSet(int gun, int marker, float dx, float dy) {
  if (!ValidGun(gun) || marker < 0 || marker >= IRT_OFFSET_MARKERS) return -1;
  for (irt_markerOffset& o : gFrames[gun].offsets[marker]) {
    if (o.refId == -1) continue;
    o.dx = dx;
    o.dy = dy;
    return 0;
  }
  return -1;
}

int irt_markerLayoutGet(IRMarkerLayout* out) {
  if (!out) return -1;
  int type = irt_systemGetCabinetType();
  if (type < 0 || type >= IRT_CABINET_TYPES) return -1;
  *out = kLayouts[type];
  return 0;
}

// Maps an image point to cabinet units with the homography of the outermost complete columns. The
// outputs are set to 0 first, so a return of 0 leaves them at the origin.
int irt_aimFromTwoPairs(int gun, float x, float y, float* outX, float* outY, int allowSynthesized) {
  if (outX) *outX = 0.0f;
  if (outY) *outY = 0.0f;
  IRMarkerLayout layout;
  if (!outX || !outY || irt_markerLayoutGet(&layout) != 0) return 0;
  int type = irt_systemGetCabinetType();
  if (type == 6 || type == 7) return 0;  // no pairs
  const Pair* pairs = TwelveMarkers() ? kPairs12 : kPairs10;
  int count = TwelveMarkers() ? 6 : 5;
  auto fits = [&](const Pair& p) {
    return Usable(gun, p.a, allowSynthesized) && Usable(gun, p.b, allowSynthesized);
  };
  // Searching from both ends gives the widest base available. If only columns 1 and 3 of the
  // 10-marker list are complete, the markers used are 1, 3, 6 and 7.
  int first = -1, last = -1;
  for (int i = 0; i < count && first < 0; ++i)
    if (fits(pairs[i])) first = i;
  for (int i = count - 1; i >= 0 && last < 0; --i)
    if (fits(pairs[i])) last = i;
  if (first < 0) return 0;
  const int ids[4] = {pairs[first].a, pairs[first].b, pairs[last].a, pairs[last].b};
  double image[4][2], reference[4][2];
  for (int k = 0; k < 4; ++k) {
    // Never null here, since fits has just found the same ids under the same gun.
    const irt_cluster* c = irt_clusterFind(gun, ids[k]);
    image[k][0] = c->x;
    image[k][1] = c->y;
    reference[k][0] = layout.pos[ids[k]][0];
    reference[k][1] = layout.pos[ids[k]][1];
  }
  double h[9], inverse[9];
  irt_homography(image, reference, 4, h);
  // The inverse leads from cabinet units back to the image. It places the calibration point there,
  // and its offset from the image centre (400, 300) becomes the calibration candidate, even if
  // projecting the aim then fails.
  irt_invert3(h, inverse);
  float cx, cy;
  irt_systemGetCalibPoint(&cx, &cy);
  double u, v;
  if (Project(inverse, cx, cy, &u, &v)) {
    irt_gunSetCalibCandidate(gun, static_cast<float>(u - 400.0), static_cast<float>(v - 300.0));
  }
  if (!Project(h, x, y, &u, &v)) return 0;
  *outX = static_cast<float>(u);
  *outY = static_cast<float>(v);
  return 1;
}

// Projects the point through each complete quad and averages the results by weight. out[q] holds
// the result of quad q, or zeros if it was skipped, and out[50] the average; 0 is returned when no
// quad contributed.
int irt_aimFromQuads(int gun, int x, int y, float (*out)[2]) {
  if (!out) return 0;
  memset(out, 0, sizeof(float) * 2 * IRT_QUAD_POINTS);
  IRMarkerLayout layout;
  if (irt_markerLayoutGet(&layout) != 0) return 0;
  const Quad* quads = TwelveMarkers() ? kQuads12 : kQuads10;
  int count = TwelveMarkers() ? 15 : 21;
  // 21 is the length of the longer quad table.
  bool complete[21] = {}, synthesized[21] = {}, anyMeasured = false;
  for (int q = 0; q < count; ++q) {
    complete[q] = true;
    for (int k = 0; k < 4; ++k) {
      int id = quads[q].id[k];
      const irt_cluster* c = id < layout.count ? irt_clusterFind(gun, id) : nullptr;
      if (!c) {
        complete[q] = false;
        break;
      }
      if (c->synthesized) synthesized[q] = true;
    }
    if (complete[q] && !synthesized[q]) anyMeasured = true;
  }
  double sumX = 0.0, sumY = 0.0, weights = 0.0;
  for (int q = 0; q < count; ++q) {
    // Once one quad is fully measured, quads resting on predicted markers are left out; they count
    // only when there is nothing better.
    if (!complete[q] || (anyMeasured && synthesized[q])) continue;
    double image[4][2], reference[4][2];
    for (int k = 0; k < 4; ++k) {
      int id = quads[q].id[k];
      const irt_cluster* c = irt_clusterFind(gun, id);
      image[k][0] = c->x;
      image[k][1] = c->y;
      reference[k][0] = layout.pos[id][0];
      reference[k][1] = layout.pos[id][1];
    }
    double h[9], u, v;
    irt_homography(image, reference, 4, h);
    if (!Project(h, x, y, &u, &v)) continue;
    out[q][0] = static_cast<float>(u);
    out[q][1] = static_cast<float>(v);
    // With 100 from a quad of weight 0.1 and 111 from one of weight 1.0, the average is (10 + 111)
    // / 1.1 = 110.
    sumX += quads[q].weight * u;
    sumY += quads[q].weight * v;
    weights += quads[q].weight;
  }
  if (!(weights > 0.0)) return 0;
  out[50][0] = static_cast<float>(sumX / weights);
  out[50][1] = static_cast<float>(sumY / weights);
  return 1;
}

// Fits a line through x, y, size triples; the size is not used. Returns 1 with a line, 0 for fewer
// than two points and -1 for null pointers or when no slope can be given.
int irt_lineFit(const float* points, int count, float* slope, float* intercept) {
  if (count < 2) return 0;
  if (!points || !slope || !intercept) return -1;
  if (count == 2) {
    float x0 = points[0], y0 = points[1], x1 = points[3], y1 = points[4];
    if (x1 == x0) return -1;
    *slope = (y1 - y0) / (x1 - x0);
    *intercept = y0 - *slope * x0;
    return 1;
  }
  double n = count, sx = 0, sy = 0, sxy = 0, sxx = 0, syy = 0;
  for (int i = 0; i < count; ++i) {
    double x = points[3 * i], y = points[3 * i + 1];
    sx += x;
    sy += y;
    sxy += x * y;
    sxx += x * x;
    syy += y * y;
  }
  // n squared times the variance in x and in y, so comparing them tells whether the points run
  // more across or more upwards.
  double dx = n * sxx - sx * sx, dy = n * syy - sy * sy;
  if (dy > dx) {
    if (dy == 0.0) return -1;
    // For steep points x is fitted over y and the slope inverted, which avoids dividing by a small
    // spread in x. Points (0, 0), (1, 10), (2, 20) give dx = 6, dy = 600, w = 60 / 600 = 0.1 and
    // slope 10.
    double w = (n * sxy - sx * sy) / dy;
    if (w == 0.0) return -1;
    *slope = static_cast<float>(1.0 / w);
  } else {
    if (dx == 0.0) return -1;
    *slope = static_cast<float>((n * sxy - sx * sy) / dx);
  }
  *intercept = static_cast<float>((sy * sxx - sx * sxy) / dx);
  return 1;
}

float irt_gunSpread(int gun) { return ValidGun(gun) ? gFrames[gun].spread : 0.0f; }

// ---- The aim solvers' tables ----------------------------------------------------------------

// Clears one of the gun's tables and fills its first n entries (at most 255) with entry(i, out);
// the count is stored in *count.
template <size_t Width, typename Entry>
static void SolverTableFill(int gun, float (SolverTables::*table)[IRT_SOLVER_ENTRIES][Width],
                            int SolverTables::*count, int n, Entry entry) {
  SolverTables& t = gSolver[gun];
  std::lock_guard<std::mutex> lock(t.lock);
  // Clearing the whole table under the lock means a reader never meets entries of an earlier frame
  // beyond the count. entry also runs under the lock, so it must not call the getters of these
  // tables.
  memset(t.*table, 0, sizeof(t.*table));
  t.*count = n < IRT_SOLVER_ENTRIES ? n : IRT_SOLVER_ENTRIES;
  for (int i = 0; i < t.*count; ++i) entry(i, (t.*table)[i]);
}

void irt_solverSpotsFill(int gun) {
  if (!ValidGun(gun)) return;
  const GunFrames* g = &gFrames[gun];
  SolverTableFill(gun, &SolverTables::spots, &SolverTables::spotCount, g->pointCount,
                  [g](int i, float* out) {
                    out[0] = g->points[i].x;
                    out[1] = g->points[i].y;
                    out[2] = g->points[i].size;
                  });
}

void irt_solverListClear(int gun) {
  if (!ValidGun(gun)) return;
  // With a count of 0 only the clearing takes place and the entry function is not called.
  SolverTableFill(gun, &SolverTables::list, &SolverTables::listCount, 0, [](int, float*) {});
}

// A frame can hold more clusters (one per lone point, the empty first label and the predicted
// markers) than the list has entries: the list keeps the first 255.
void irt_solverListFill(int gun) {
  if (!ValidGun(gun)) return;
  const GunFrames* g = &gFrames[gun];
  SolverTableFill(gun, &SolverTables::list, &SolverTables::listCount, g->clusterCount,
                  [g](int i, float* out) {
                    out[0] = g->clusters[i].x;
                    out[1] = g->clusters[i].y;
                  });
}

// Copies `width` floats of each spot-table entry (2: x, y; 3: x, y, size).
static int SolverSpotsCopy(int gun, float* buffer, int width) {
  if (!ValidGun(gun) || !buffer) return -1;
  SolverTables& t = gSolver[gun];
  std::lock_guard<std::mutex> lock(t.lock);
  // All entries are copied, not just the filled ones, so the buffer needs width *
  // IRT_SOLVER_ENTRIES floats; those past the returned count are 0.
  for (int i = 0; i < IRT_SOLVER_ENTRIES; ++i)
    memcpy(buffer + width * i, t.spots[i], sizeof(float) * static_cast<size_t>(width));
  return t.spotCount;
}

int irt_solverSpotsGet(int gun, float* buffer) { return SolverSpotsCopy(gun, buffer, 2); }
int irt_solverSpotsGet3(int gun, float* buffer) { return SolverSpotsCopy(gun, buffer, 3); }

int irt_solverListGet(int gun, float* buffer) {
  if (!ValidGun(gun) || !buffer) return -1;
  SolverTables& t = gSolver[gun];
  std::lock_guard<std::mutex> lock(t.lock);
  // Needs room for the full table of IRT_SOLVER_ENTRIES pairs, whatever the count.
  memcpy(buffer, t.list, sizeof t.list);
  return t.listCount;
}

// ---- Calibration -----------------------------------------------------------------------------------

static void PrintTable(const float* t) {
  cmgr_print("Screen Points: (%f,%f),(%f,%f),(%f,%f),(%f,%f)\n", t[8], t[12], t[9], t[13], t[10],
             t[14], t[11], t[15]);
  cmgr_print("Gun Points: (%f,%f),(%f,%f),(%f,%f),(%f,%f)\n", t[0], t[4], t[1], t[5], t[2], t[6],
             t[3], t[7]);
}

// The next capture starts again at the first target; the live table is not changed.
int irt_calibCaptureReset(int gun) {
  if (!ValidGun(gun)) return -1;
  std::lock_guard<std::mutex> lock(gCalibLock);
  gCaptureStep[gun] = 0;
  return 0;
}

int irt_calibCaptureTarget(int gun, float* x, float* y) {
  if (!ValidGun(gun) || !x || !y) return -1;
  std::lock_guard<std::mutex> lock(gCalibLock);
  *x = kCaptureTargets[gCaptureStep[gun]][0];
  *y = kCaptureTargets[gCaptureStep[gun]][1];
  return 0;
}

// Pairs the gun's current raw aim with a screen position. Four calls complete a table, which then
// goes live in a single copy under the lock.
int irt_calibCapture(int gun, float screenX, float screenY) {
  if (!ValidGun(gun)) return -1;
  float ax, ay;
  irt_gunGetRawAim(gun, &ax, &ay);
  std::lock_guard<std::mutex> lock(gCalibLock);
  float* t = gCalibCapture[gun];
  int step = gCaptureStep[gun];
  t[step] = ax;
  t[4 + step] = ay;
  t[8 + step] = screenX;
  t[12 + step] = screenY;
  if (++step > 3) {
    step = 0;
    memcpy(gCalibLive[gun], t, sizeof gCalibLive[gun]);
    PrintTable(t);
  }
  gCaptureStep[gun] = step;
  return 0;
}

// This is the live table and not a copy, so later captures and sets show through the pointer.
const float* irt_calibTable(int gun) { return ValidGun(gun) ? gCalibLive[gun] : nullptr; }

int irt_calibTableSet(int gun, const float* table) {
  if (!ValidGun(gun) || !table) return -1;
  std::lock_guard<std::mutex> lock(gCalibLock);
  memcpy(gCalibLive[gun], table, sizeof gCalibLive[gun]);
  PrintTable(table);
  return 0;
}

int irt_calibTableDefault(int gun) {
  if (!ValidGun(gun)) return -1;
  {
    std::lock_guard<std::mutex> lock(gCalibLock);
    // The lock is given up before irt_calibTableSet, which takes it itself; std::mutex cannot be
    // locked twice by one thread.
    gCaptureStep[gun] = 0;
  }
  return irt_calibTableSet(gun, kDefaultCalib);
}

// Maps a raw aim to the screen by the four calibrated point pairs. If the point cannot be
// projected the outputs keep their old values, so callers should set them beforehand.
void irt_calibMap(int gun, float x, float y, float* outX, float* outY) {
  if (!ValidGun(gun) || !outX || !outY) return;
  // (-1, -1) is the mark for no aim and passes through unchanged; mapped, it would look like an
  // ordinary position.
  if (x == -1.0f && y == -1.0f) {
    *outX = -1.0f;
    *outY = -1.0f;
    return;
  }
  // The points are copied out under the lock and the homography is solved after it is released.
  double from[4][2], to[4][2];
  {
    std::lock_guard<std::mutex> lock(gCalibLock);
    const float* t = gCalibLive[gun];
    for (int k = 0; k < 4; ++k) {
      from[k][0] = t[k];
      from[k][1] = t[4 + k];
      to[k][0] = t[8 + k];
      to[k][1] = t[12 + k];
    }
  }
  double h[9], u, v;
  irt_homography(from, to, 4, h);
  if (!Project(h, x, y, &u, &v)) return;
  *outX = static_cast<float>(u);
  *outY = static_cast<float>(v);
}

void irt_targetBoxesInit() {
  std::lock_guard<std::mutex> lock(gBoxLock);
  memset(gBoxes, 0, sizeof gBoxes);
  gBoxes[6] = {1, 290.0f, 0.0f, 50.0f, 50.0f};
  gBoxes[7] = {1, 290.0f, 0.0f, 50.0f, 50.0f};
}

int irt_targetBoxTest(float x, float y, float scale) {
  int type = irt_systemGetCabinetType();
  if (type < 0 || type >= IRT_CABINET_TYPES) return -1;
  std::lock_guard<std::mutex> lock(gBoxLock);
  const TargetBox& b = gBoxes[type];
  if (!b.enabled) return -1;
  float hw = b.halfWidth * scale, hh = b.halfHeight * scale;
  // Points on the border are outside. For type 6 at scale 1 the box covers x between 240 and 340
  // and y between -50 and 50.
  return b.x - hw < x && x < b.x + hw && b.y - hh < y && y < b.y + hh ? 1 : 0;
}

// ---- Geometry ---------------------------------------------------------------------------------------

void irt_lensCorrect(float* x, float* y, float k1, float k2) {
  if (!x || !y) return;
  float u = (*x - 320.0f) / 100.0f, v = (*y - 240.0f) / 100.0f;
  float r2 = u * u + v * v;
  float f = 1.0f + k1 * r2 + k2 * r2 * r2;
  *x = f * u * 100.0f + 320.0f;
  *y = f * v * 100.0f + 240.0f;
}

// The matrix is stored by rows and p is taken as (x, y, 1); out must not overlap p.
void irt_mat3MulPoint(const double* m, const double* p, double* out) {
  for (int r = 0; r < 3; ++r) out[r] = m[3 * r] * p[0] + m[3 * r + 1] * p[1] + m[3 * r + 2];
}

float irt_pointDistance(float x1, float y1, float, float x2, float y2) {
  float dx = x1 - x2, dy = y1 - y2;
  return sqrtf(dx * dx + dy * dy);
}

// Returns 0 for a missing point, and -1 for a missing output or a vertical line, which has no
// slope.
int irt_lineThroughPoints(const float* p1, const float* p2, float* slope, float* intercept) {
  if (!p1 || !p2) return 0;
  if (!slope || !intercept || p1[0] == p2[0]) return -1;
  *slope = (p2[1] - p1[1]) / (p2[0] - p1[0]);
  *intercept = p1[1] - *slope * p1[0];
  return 1;
}

// Tells how far the angle between two directions is from c, as 0 for a match up to 1 for a quarter
// turn off. Directions repeat after half a turn, so a difference of 0.9 pi folds to 0.1 pi and
// gives 0.2.
float irt_angleDifference(float a, float b, float c) {
  float d = fabsf(c - fabsf(a - b));
  if (d > static_cast<float>(M_PI / 2)) d = static_cast<float>(M_PI) - d;
  return d / static_cast<float>(M_PI / 2);
}

// In this and the next three helpers each component depends only on its own component, so out may
// be one of the inputs.
void vec2Scale(float* out, const float* v, float s) {
  if (!out || !v) return;
  out[0] = v[0] * s;
  out[1] = v[1] * s;
}

void vec2Add(float* out, const float* a, const float* b) {
  if (!out || !a || !b) return;
  out[0] = a[0] + b[0];
  out[1] = a[1] + b[1];
}

void vec2Sub(float* out, const float* a, const float* b) {
  if (!out || !a || !b) return;
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
}

void vec2AddScaled(float* out, const float* a, float s, const float* b) {
  if (!out || !a || !b) return;
  out[0] = a[0] + s * b[0];
  out[1] = a[1] + s * b[1];
}

void vec2Set(float* out, float x, float y) {
  if (!out) return;
  out[0] = x;
  out[1] = y;
}

void vec2Copy(float* out, const float* v) {
  if (!out || !v) return;
  out[0] = v[0];
  out[1] = v[1];
}

float vec2Dot(const float* a, const float* b) { return a && b ? a[0] * b[0] + a[1] * b[1] : 0.0f; }

// The root of the dot product of two arguments, so it is a length only when the same vector is
// passed twice, as vec2Distance does.
float vec2Length(const float* a, const float* b) { return a && b ? sqrtf(vec2Dot(a, b)) : 0.0f; }

float vec2Distance(const float* a, const float* b) {
  if (!a || !b) return 0.0f;
  float d[2] = {a[0] - b[0], a[1] - b[1]};
  return vec2Length(d, d);
}

// Divides out (not v) by the length of v: the shared form the solvers were tuned with.
void vec2Normalize(float* out, const float* v) {
  if (!out || !v) return;
  float length = vec2Length(v, v);
  out[0] /= length;
  out[1] /= length;
}

// Perpendicular distance of p from the line through q at the given angle. With q at the origin and
// angle 0, p = (5, 3) gives 3.
float vec2LineDistance(const float* p, const float* q, float angle) {
  if (!p || !q) return 0.0f;
  float dx = p[0] - q[0], dy = p[1] - q[1];
  return fabsf(dx * sinf(angle) - dy * cosf(angle));
}

// Finds where a line meets the heights 0 and y; only the point is scaled. From (10, 20) along (1,
// 1) with scale 1 and y = 100 the crossings are at x = -10 and x = 90. Nearly level directions
// leave p and q untouched.
void vec2LineCrossings(float* p, float* q, float scale, const float* direction, const float* point,
                       float y) {
  if (!p || !q || !direction || !point || fabsf(direction[1]) <= 0.001f) return;
  float x0 = point[0] * scale, y0 = point[1] * scale;
  p[0] = x0 + (0.0f - y0) / direction[1] * direction[0];
  p[1] = 0.0f;
  q[0] = x0 + (y - y0) / direction[1] * direction[0];
  q[1] = y;
}

// Clamps v to a..b and maps it linearly; a must be below b, while c to d may fall. From 0..10 to
// 100..0, 2.5 gives 75 and 12 gives 0.
float irt_mapRange(float v, float a, float b, float c, float d) {
  if (a == b) return c;
  if (v < a) v = a;
  if (v > b) v = b;
  return c + (v - a) / (b - a) * (d - c);
}

int irt_cellIndex(float v, float origin, float size) {
  // Rounding down rather than towards zero keeps cells equally wide below the origin: with size
  // 10, -1 falls into cell -1, whose centre is -5.
  return static_cast<int>(floorf((v - origin) / size));
}

float irt_cellCentre(int i, float origin, float size) {
  return (static_cast<float>(i) + 0.5f) * size + origin;
}

// Keeps the angle between 0 and pi, where atanf would go negative: slope 1 gives pi / 4 and slope
// -1 gives 3 pi / 4.
float irt_slopeAngle(float m) { return atan2f(fabsf(m), m >= 0.0f ? 1.0f : -1.0f); }

void irt_moduleListPathSet(const char* path) {
  std::lock_guard<std::mutex> lock(gModulesLock);
  // Null restores the default, and a path longer than 255 characters is cut.
  snprintf(gModulesPath, sizeof gModulesPath, "%s", path ? path : "/proc/modules");
}

int irt_moduleLoaded(const char* name) {
  if (!name) return -1;
  char path[256];
  {
    // The path is copied so that the lock is not held while the file is read.
    std::lock_guard<std::mutex> lock(gModulesLock);
    memcpy(path, gModulesPath, sizeof path);
  }
  FILE* f = fopen(path, "r");
  // A list that cannot be opened counts as not loaded; -1 is kept for a null name. The search
  // below matches text anywhere in a line, so part of a name is enough.
  if (!f) return 0;
  char line[1024];
  int found = 0;
  while (!found && fgets(line, sizeof line, f)) found = strstr(line, name) != nullptr;
  fclose(f);
  return found;
}
