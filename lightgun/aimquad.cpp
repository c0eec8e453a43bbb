// The aim solver of the 12-marker cabinets (see aimquad.h).
#include "lightgun/aimquad.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "lightgun/frameprep.h"
#include "lightgun/tracking.h"

namespace {

constexpr double kRadToDeg = 57.29577951308232;
constexpr double kPi = 3.141592653589793;
constexpr double kTiny = static_cast<double>(0.0001f);
constexpr double kHitEpsilon = static_cast<double>(0.001f);
constexpr int kRememberedMisses = 6;

float gThreshold[IRT_GUNS] = {0.85f, 0.85f};

// Quadrilaterals of the 12-marker cabinets: point counts and ids in corner order top-left,
// top-right, bottom-left, bottom-right.
struct QuadRow {
  int counts[4], ids[4];
};
const QuadRow kRows12[5] = {{{1, 1, 1, 2}, {0, 1, 6, 7}},
                            {{1, 1, 2, 1}, {1, 2, 7, 8}},
                            {{1, 2, 1, 2}, {2, 3, 8, 9}},
                            {{2, 2, 2, 2}, {3, 4, 9, 10}},
                            {{2, 2, 2, 1}, {4, 5, 10, 11}}};
// The ten-marker rows and triples, for a solve outside the 12-marker cabinets.
const QuadRow kRows10[4] = {{{1, 1, 1, 2}, {0, 1, 2, 3}},
                            {{1, 2, 2, 3}, {1, 4, 3, 5}},
                            {{2, 3, 3, 1}, {4, 6, 5, 7}},
                            {{3, 3, 1, 3}, {6, 8, 7, 9}}};
struct TripleRow {
  int counts[3], ids[3];
};
const TripleRow kTriples10[2] = {{{1, 1, 2}, {0, 1, 4}}, {{2, 3, 3}, {4, 6, 8}}};

bool ValidGun(int gun) { return gun >= 0 && gun < IRT_GUNS; }

bool TwelveMarkers() {
  int type = irt_systemGetCabinetType();
  return type == 3 || type == 4;
}

double Distance2(float ax, float ay, float bx, float by) {
  double dx = static_cast<double>(ax) - bx, dy = static_cast<double>(ay) - by;
  return sqrt(dx * dx + dy * dy);
}

// Sum of the distances of the points from the remembered positions of their ids that are recent.
float PositionError(int gun, const float (*p)[2], const int* ids, int n) {
  float error = 0.0f;
  for (int k = 0; k < n; ++k) {
    float rx, ry;
    int misses = irt_markerRemembered(gun, ids[k], &rx, &ry);
    if (misses < 0 || misses >= kRememberedMisses) continue;
    error += static_cast<float>(Distance2(p[k][0], p[k][1], rx, ry));
  }
  return error;
}

void NameClusters(int gun, const int* clusters, const int* ids, int n) {
  for (int k = 0; k < n; ++k) {
    irt_cluster* c = irt_clusterAt(gun, clusters[k]);
    c->id = ids[k];
    c->synthesized = 0;
    irt_markerRemember(gun, c);
  }
}

}  // namespace

// ---- Vectors -----------------------------------------------------------------------------------

double Vec3_Length(IrVec3 v) { return sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

IrVec3 Vec3_Normalize(IrVec3 v) {
  double length = Vec3_Length(v);
  if (length <= kTiny) length = 1.0;
  IrVec3 r = {v.x / length, v.y / length, v.z / length};
  if (fabs(r.x) < kTiny) r.x = 0.0;
  if (fabs(r.y) < kTiny) r.y = 0.0;
  if (fabs(r.z) < kTiny) r.z = 0.0;
  return r;
}

IrVec3 Vec3_Add(IrVec3 a, IrVec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
IrVec3 Vec3_Sub(IrVec3 a, IrVec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Vec3_Dot(IrVec3 a, IrVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
IrVec3 Vec3_Scale(IrVec3 v, double s) { return {v.x * s, v.y * s, v.z * s}; }
IrVec3 Vec3_Div(IrVec3 v, double s) { return {v.x / s, v.y / s, v.z / s}; }
IrVec3 Vec3_Neg(IrVec3 v) { return {-v.x, -v.y, -v.z}; }
IrVec3 Vec3_Cross(IrVec3 a, IrVec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

int Vec3_Wall_Hit(IrVec3 w1, IrVec3 w2, IrVec3 r1, IrVec3 r2, double* tOut, IrVec3* hitOut,
                  IrVec3* normalOut, IrVec3* turnedOut) {
  const IrVec3 Z = {0.0, 0.0, 1.0}, Y = {0.0, -1.0, 0.0};
  IrVec3 s = Vec3_Sub(w2, w1), d = Vec3_Sub(r2, r1);
  IrVec3 n = Vec3_Normalize(Vec3_Cross(s, Z));
  double t = Vec3_Dot(n, Vec3_Sub(w1, r1)) / Vec3_Dot(n, d);
  if (!(t >= 0.0 && t <= 1.0)) return 0;
  IrVec3 h = Vec3_Add(r1, Vec3_Scale(d, t));
  if (Vec3_Length(s) < Vec3_Length(Vec3_Sub(h, w1))) return 0;
  if (Vec3_Length(Vec3_Add(Vec3_Normalize(Vec3_Sub(h, w1)), Vec3_Normalize(s))) < kHitEpsilon)
    return 0;  // behind w1
  if (hitOut) *hitOut = h;
  if (tOut) *tOut = t;
  if (normalOut) *normalOut = n;
  IrVec3 back = Vec3_Neg(Vec3_Normalize(d));
  double alpha = acos(Vec3_Dot(n, back)) * kRadToDeg;
  double beta = acos(Vec3_Dot(n, Y)) * kRadToDeg;
  if (Vec3_Cross(n, back).z < kHitEpsilon) alpha = -alpha;
  double nyZ = Vec3_Cross(n, Y).z;
  if (nyZ > kHitEpsilon) beta = -beta;
  double g = beta - alpha;
  IrVec3 r = Vec3_Normalize({cos(g * kPi / 180.0), sin(g * kPi / 180.0), nyZ});
  IrVec3 f = Vec3_Normalize(Vec3_Cross(r, Z));
  if (turnedOut) *turnedOut = f;
  return acos(Vec3_Dot(f, n)) * kRadToDeg > 90.0 ? 0 : 1;
}

int Segments_Cross(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
  return Vec3_Wall_Hit({x0, y0, 0.0}, {x1, y1, 0.0}, {x2, y2, 0.0}, {x3, y3, 0.0}, nullptr, nullptr,
                       nullptr, nullptr);
}

float Corner_Angle(float qx, float qy, float ux, float uy, float vx, float vy) {
  IrVec3 u = Vec3_Normalize({static_cast<double>(ux) - qx, static_cast<double>(uy) - qy, 0.0});
  IrVec3 w = Vec3_Normalize({static_cast<double>(vx) - qx, static_cast<double>(vy) - qy, 0.0});
  double c = Vec3_Dot(u, w);
  if (c < -1.0) c = -1.0;
  if (c > 1.0) c = 1.0;
  return static_cast<float>(acos(c) * kRadToDeg);
}

// ---- Quadrilateral search ----------------------------------------------------------------------

namespace {

// The tests of one ordered choice of four clusters after the distances: its score, or false.
// d holds the six distances s0..s5 (sides P0P1, P1P3, P3P2, P2P0, diagonals P2P1, P0P3).
bool ScoreQuad(int gun, const float (*p)[2], const int* ids, const double* d, int slotsTaken,
               float* score) {
  if (Segments_Cross(p[3][0], p[3][1], p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1]) != 0 ||
      Segments_Cross(p[3][0], p[3][1], p[0][0], p[0][1], p[2][0], p[2][1], p[1][0], p[1][1]) != 1 ||
      Segments_Cross(p[0][0], p[0][1], p[2][0], p[2][1], p[1][0], p[1][1], p[3][0], p[3][1]) != 0 ||
      Segments_Cross(p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1], p[3][0], p[3][1]) != 0)
    return false;
  float mL = (p[0][1] + p[2][1]) / 2.0f, mR = (p[1][1] + p[3][1]) / 2.0f;
  if (TwelveMarkers()) {
    if (!(mL <= mR && mR - mL >= 50.0f)) return false;
  } else if (!(mR <= mL)) {
    return false;
  }
  float a[4] = {Corner_Angle(p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1]),
                Corner_Angle(p[1][0], p[1][1], p[0][0], p[0][1], p[3][0], p[3][1]),
                Corner_Angle(p[2][0], p[2][1], p[0][0], p[0][1], p[3][0], p[3][1]),
                Corner_Angle(p[3][0], p[3][1], p[2][0], p[2][1], p[1][0], p[1][1])};
  float lo = 1e9f, hi = -1e9f;
  for (float angle : a) {
    float e = fabsf(angle - 90.0f);
    lo = fminf(lo, e);
    hi = fmaxf(hi, e);
  }
  if (!(hi - lo <= 20.0f) || slotsTaken >= IRQUAD_SLOTS) return false;
  double longest = d[0], shortest = d[0];
  for (int k = 1; k < 6; ++k) {
    longest = fmax(longest, d[k]);
    shortest = fmin(shortest, d[k]);
  }
  if (!(longest / shortest <= 2.0)) return false;
  float s[4] = {static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]),
                static_cast<float>(d[3])};
  float perimeter = s[3] + s[2] + s[1] + s[0], deviation = 0.0f;
  for (float side : s) deviation += fabsf(perimeter / 4.0f - side);
  float result = perimeter == 0.0f || deviation == 0.0f ? 1.0f : 1.0f - deviation / perimeter;
  float error = PositionError(gun, p, ids, 4);
  if (error <= 100.0f && static_cast<double>(result) >= 0.85)
    result += (100.0f - error) / 100.0f * 0.2f;
  *score = result;
  return true;
}

bool Fits(const irt_cluster* c, int count, int id) {
  return c->pointCount == count && (c->id == -1 || c->id == id);
}

int SearchPlain(int gun, const int* counts, const int* ids, IRQuadSlot* slots) {
  int n = irt_clusterCount(gun), taken = 0;
  int c[4];
  for (c[0] = 0; c[0] < n; ++c[0])
    for (c[1] = 0; c[1] < n; ++c[1])
      for (c[2] = 0; c[2] < n; ++c[2])
        for (c[3] = 0; c[3] < n; ++c[3]) {
          if (c[0] == c[1] || c[0] == c[2] || c[0] == c[3] || c[1] == c[2] || c[1] == c[3] ||
              c[2] == c[3])
            continue;
          const irt_cluster* q[4];
          float p[4][2];
          bool fits = true;
          for (int k = 0; k < 4; ++k) {
            q[k] = irt_clusterAt(gun, c[k]);
            p[k][0] = q[k]->x;
            p[k][1] = q[k]->y;
            fits = fits && Fits(q[k], counts[k], ids[k]) && !q[k]->edge;
          }
          if (!fits) continue;
          double d[6] = {Distance2(p[0][0], p[0][1], p[1][0], p[1][1]),
                         Distance2(p[1][0], p[1][1], p[3][0], p[3][1]),
                         Distance2(p[3][0], p[3][1], p[2][0], p[2][1]),
                         Distance2(p[2][0], p[2][1], p[0][0], p[0][1]),
                         Distance2(p[2][0], p[2][1], p[1][0], p[1][1]),
                         Distance2(p[0][0], p[0][1], p[3][0], p[3][1])};
          float score;
          if (!ScoreQuad(gun, p, ids, d, taken, &score)) continue;
          slots[taken].score = score;
          memcpy(slots[taken].clusters, c, sizeof c);
          ++taken;
        }
  return taken;
}

// A quadrilateral is taken only when its longest distance is at most twice its shortest.
inline bool Within(double longest, double shortest) { return longest / shortest <= 2.0; }

// The candidates of one corner ordered by a key (a height, or the distance from one cluster):
// the keys in rising order, and for every t the set (a bitmap over the candidates' places) of
// the t with the lowest keys, so that the candidates with a key in a range come out as a bitmap
// at the cost of two binary searches.
struct Ranked {
  int words = 0, count = 0;
  std::vector<double> keys;
  std::vector<uint64_t> lowest;  // (count + 1) * words
  std::vector<std::pair<double, int>> order;

  // key(j): the key of the candidate at place j (a number) of m.
  template <class Key>
  void Build(int m, Key key) {
    words = (m + 63) / 64;
    order.clear();
    for (int j = 0; j < m; ++j) order.push_back({key(j), j});
    std::sort(order.begin(), order.end());
    count = m;
    keys.resize(static_cast<size_t>(m));
    lowest.assign(static_cast<size_t>((count + 1) * words), 0);
    for (int t = 0; t < count; ++t) {
      keys[static_cast<size_t>(t)] = order[static_cast<size_t>(t)].first;
      uint64_t* next = &lowest[static_cast<size_t>((t + 1) * words)];
      memcpy(next, next - words, sizeof(uint64_t) * static_cast<size_t>(words));
      int j = order[static_cast<size_t>(t)].second;
      next[j >> 6] |= uint64_t(1) << (j & 63);
    }
  }
  // The number of keys below v (or with `orEqual`, at most v); a search without branches, as
  // the bounds it is asked for change from one call to the next without a pattern.
  size_t Below(double v, bool orEqual) const {
    const double* base = keys.data();
    size_t n = keys.size();
    if (n == 0) return 0;
    while (n > 1) {
      size_t half = n / 2;
      bool right = orEqual ? base[half - 1] <= v : base[half - 1] < v;
      base = right ? base + half : base;
      n -= half;
    }
    return static_cast<size_t>(base - keys.data()) + ((orEqual ? *base <= v : *base < v) ? 1 : 0);
  }
  // Into out: the candidates with a key from lo to hi.
  void Select(double lo, double hi, uint64_t* out) const {
    size_t a = Below(lo, false), b = Below(hi, true);
    if (b < a) b = a;
    const uint64_t* upTo = &lowest[b * static_cast<size_t>(words)];
    const uint64_t* below = &lowest[a * static_cast<size_t>(words)];
    for (int w = 0; w < words; ++w) out[w] = upTo[w] & ~below[w];
  }
  // The same from candidates already in rising key order: row holds cluster numbers by rising
  // key(cluster) (ties by number); place[cluster] is the candidate's place, or -1 for a cluster
  // that is no candidate. The places rise with the cluster numbers, so the order is the one
  // Build's sort gives.
  template <class Key>
  void BuildSorted(int m, const uint16_t* row, int rowLength, const int* place, Key key) {
    words = (m + 63) / 64;
    count = 0;
    keys.resize(static_cast<size_t>(m));
    lowest.assign(static_cast<size_t>((m + 1) * words), 0);
    for (int k = 0; k < rowLength; ++k) {
      int j = place[row[k]];
      if (j < 0) continue;
      keys[static_cast<size_t>(count)] = key(row[k]);
      uint64_t* next = &lowest[static_cast<size_t>((count + 1) * words)];
      memcpy(next, next - words, sizeof(uint64_t) * static_cast<size_t>(words));
      next[j >> 6] |= uint64_t(1) << (j & 63);
      ++count;
    }
  }
};

// The distances between a frame's clusters and, for each cluster, every cluster in order of its
// distance from it (ties by number). The five row searches of a frame ask for the same ones, so
// they are worked out once for the centres they were made of; a row's sort is made when first
// asked for.
struct FrameGeometry {
  int n = -1;
  std::vector<float> xy;
  std::vector<double> dist;          // n x n
  std::vector<uint16_t> byDistance;  // n x n: row a, the clusters by distance from a
  std::vector<uint8_t> sorted;       // row a is in order

  void Update(const std::vector<float>& centres, int count) {
    if (count == n && memcmp(centres.data(), xy.data(), sizeof(float) * 2 * count) == 0) return;
    n = count;
    xy.assign(centres.begin(), centres.begin() + 2 * count);
    dist.resize(static_cast<size_t>(n) * static_cast<size_t>(n));
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b)
        dist[static_cast<size_t>(a * n + b)] =
            Distance2(xy[static_cast<size_t>(2 * a)], xy[static_cast<size_t>(2 * a + 1)],
                      xy[static_cast<size_t>(2 * b)], xy[static_cast<size_t>(2 * b + 1)]);
    byDistance.resize(static_cast<size_t>(n) * static_cast<size_t>(n));
    sorted.assign(static_cast<size_t>(n), 0);
  }
  double D(int a, int b) const { return dist[static_cast<size_t>(a * n + b)]; }
  const uint16_t* Row(int a) {
    uint16_t* row = &byDistance[static_cast<size_t>(a * n)];
    if (!sorted[static_cast<size_t>(a)]) {
      // Distances that are not numbers (a centre that is none: no candidate) go last, unsorted.
      const double* d = &dist[static_cast<size_t>(a * n)];
      int numbers = 0, rest = n;
      for (int b = 0; b < n; ++b) row[d[b] == d[b] ? numbers++ : --rest] = static_cast<uint16_t>(b);
      std::sort(row, row + numbers,
                [d](uint16_t x, uint16_t y) { return d[x] < d[y] || (d[x] == d[y] && x < y); });
      sorted[static_cast<size_t>(a)] = 1;
    }
    return row;
  }
};

// Calls f(j) for every place j set in the bitmap, in rising order; stops when f returns false.
template <class F>
bool EachPlace(const uint64_t* bits, int words, F f) {
  for (int w = 0; w < words; ++w) {
    for (uint64_t b = bits[w]; b; b &= b - 1) {
      if (!f((w << 6) + __builtin_ctzll(b))) return false;
    }
  }
  return true;
}

// The same search over the clusters that can stand at each corner, with each rule checked as
// soon as the corners it needs are chosen, so that only choices the full tests could take are
// walked (in the same order):
// - the distances: a quadrilateral is taken only when its longest distance is at most twice its
//   shortest, so the third corner lies between half and twice the first side's length from
//   both corners chosen before it, and so does the fourth, and a partial choice that breaks the
//   rule is not taken on;
// - the heights: ScoreQuad takes a quadrilateral only when its right side's middle lies at least
//   50 further down than its left side's (12-marker cabinets), or not further down (the
//   others); given three corners that bounds the fourth's y;
// - nothing is taken once the slots are full.
// The ranges get a little room against rounding (ScoreQuad sums heights in float), so that they
// never leave out what the full tests take; the full tests decide. Clusters whose centre is not
// a number take the plain search.
int SearchPruned(int gun, const int* counts, const int* ids, IRQuadSlot* slots) {
  int n = irt_clusterCount(gun);
  thread_local std::vector<int> corner[4];
  thread_local std::vector<float> xy;
  thread_local std::vector<Ranked> fromCluster;  // corner 2's candidates by distance
  thread_local std::vector<Ranked> toCorner3;    // corner 3's candidates by distance
  thread_local Ranked height3;                   // corner 3's candidates by height
  thread_local FrameGeometry geometry[IRT_GUNS];
  thread_local std::vector<int> place2, place3;
  thread_local std::vector<uint8_t> built3;
  xy.resize(static_cast<size_t>(2 * n));
  for (int k = 0; k < 4; ++k) corner[k].clear();
  double span = 0.0;
  bool numbers = true;
  for (int i = 0; i < n; ++i) {
    const irt_cluster* c = irt_clusterAt(gun, i);
    xy[static_cast<size_t>(2 * i)] = c->x;
    xy[static_cast<size_t>(2 * i + 1)] = c->y;
    if (c->edge) continue;
    bool candidate = false;
    for (int k = 0; k < 4; ++k) {
      if (!Fits(c, counts[k], ids[k])) continue;
      corner[k].push_back(i);
      candidate = true;
    }
    if (!candidate) continue;
    if (!(fabsf(c->x) < 1e6f && fabsf(c->y) < 1e6f)) numbers = false;
    span = fmax(span, fabs(static_cast<double>(c->y)));
  }
  for (int k = 0; k < 4; ++k)
    if (corner[k].empty()) return 0;
  const int m2 = static_cast<int>(corner[2].size()), m3 = static_cast<int>(corner[3].size());
  const int words2 = (m2 + 63) / 64, words3 = (m3 + 63) / 64;
  if (!numbers || words2 > 4 || words3 > 4) return SearchPlain(gun, counts, ids, slots);

  FrameGeometry& geo = geometry[gun];
  geo.Update(xy, n);
  const double* dist = geo.dist.data();
  auto D = [dist, n](int a, int b) { return dist[static_cast<size_t>(a * n + b)]; };
  auto Y = [&](int a) { return static_cast<double>(xy[static_cast<size_t>(2 * a + 1)]); };
  place2.assign(static_cast<size_t>(n), -1);
  for (int j = 0; j < m2; ++j) place2[static_cast<size_t>(corner[2][static_cast<size_t>(j)])] = j;
  if (fromCluster.size() < static_cast<size_t>(n)) fromCluster.resize(static_cast<size_t>(n));
  for (int k = 0; k < 2; ++k)
    for (int a : corner[k])
      fromCluster[static_cast<size_t>(a)].BuildSorted(m2, geo.Row(a), n, place2.data(),
                                                      [&](int b) { return D(a, b); });
  height3.Build(m3, [&](int j) { return Y(corner[3][static_cast<size_t>(j)]); });
  place3.assign(static_cast<size_t>(n), -1);
  for (int j = 0; j < m3; ++j) place3[static_cast<size_t>(corner[3][static_cast<size_t>(j)])] = j;
  if (toCorner3.size() < static_cast<size_t>(n)) toCorner3.resize(static_cast<size_t>(n));
  built3.assign(static_cast<size_t>(n), 0);
  for (int k = 0; k < 2; ++k) {
    for (int a : corner[k]) {
      if (built3[static_cast<size_t>(a)]) continue;
      built3[static_cast<size_t>(a)] = 1;
      toCorner3[static_cast<size_t>(a)].BuildSorted(m3, geo.Row(a), n, place3.data(),
                                                    [&](int b) { return D(a, b); });
    }
  }

  // Twelve markers: y1 + y3 - y0 - y2 >= 100; otherwise y1 + y3 - y0 - y2 <= 0.
  const bool twelve = TwelveMarkers();
  const double need = twelve ? 100.0 : 0.0, room = 1.0 + 4e-5 * span;
  constexpr double kLoose = 1e-9;  // relative room of the distance ranges
  uint64_t pick2[4], pick3[4], near[4], base3[4];
  int taken = 0;
  for (int c0 : corner[0]) {
    for (int c1 : corner[1]) {
      if (c1 == c0) continue;
      double s0 = D(c0, c1), lo = s0 * 0.5 * (1.0 - kLoose), hi = s0 * 2.0 * (1.0 + kLoose);
      fromCluster[static_cast<size_t>(c0)].Select(lo, hi, pick2);
      fromCluster[static_cast<size_t>(c1)].Select(lo, hi, near);
      for (int w = 0; w < words2; ++w) pick2[w] &= near[w];
      // The fourth corner too lies between half and twice the first side's length from both.
      toCorner3[static_cast<size_t>(c0)].Select(lo, hi, base3);
      toCorner3[static_cast<size_t>(c1)].Select(lo, hi, near);
      uint64_t any3 = 0;
      for (int w = 0; w < words3; ++w) any3 |= base3[w] &= near[w];
      if (!any3) continue;
      bool more = EachPlace(pick2, words2, [&](int j2) {
        int c2 = corner[2][static_cast<size_t>(j2)];
        if (c2 == c0 || c2 == c1) return true;
        double s3 = D(c2, c0), s4 = D(c2, c1);
        double hi2 = std::max(s0, std::max(s3, s4)), lo2 = std::min(s0, std::min(s3, s4));
        if (!Within(hi2, lo2)) return true;
        double bound3 = Y(c0) + Y(c2) - Y(c1) + need;
        if (twelve) {
          height3.Select(bound3 - room, HUGE_VAL, pick3);
        } else {
          height3.Select(-HUGE_VAL, bound3 + room, pick3);
        }
        for (int w = 0; w < words3; ++w) pick3[w] &= base3[w];
        return EachPlace(pick3, words3, [&](int j3) {
          int c3 = corner[3][static_cast<size_t>(j3)];
          if (c3 == c0 || c3 == c1 || c3 == c2) return true;
          double s1 = D(c1, c3), s2 = D(c3, c2), s5 = D(c0, c3);
          double longest = std::max(hi2, std::max(s1, std::max(s2, s5)));
          double shortest = std::min(lo2, std::min(s1, std::min(s2, s5)));
          if (!Within(longest, shortest)) return true;
          const int c[4] = {c0, c1, c2, c3};
          float p[4][2];
          for (int k = 0; k < 4; ++k) {
            p[k][0] = xy[static_cast<size_t>(2 * c[k])];
            p[k][1] = xy[static_cast<size_t>(2 * c[k] + 1)];
          }
          const double d[6] = {s0, s1, s2, s3, s4, s5};
          float score;
          if (!ScoreQuad(gun, p, ids, d, taken, &score)) return true;
          slots[taken].score = score;
          memcpy(slots[taken].clusters, c, sizeof c);
          return ++taken < IRQUAD_SLOTS;
        });
      });
      if (!more) return taken;
    }
  }
  return taken;
}

}  // namespace

int IRQuad_Search(int gun, const int* counts, const int* ids, int prune, IRQuadSlot* slots) {
  if (!ValidGun(gun) || !counts || !ids || !slots) return 0;
  return prune ? SearchPruned(gun, counts, ids, slots) : SearchPlain(gun, counts, ids, slots);
}

int IRQuad_Identify(int gun, const int* counts, const int* ids) {
  if (!ValidGun(gun) || !counts || !ids) return 0;
  if (irt_clusterCount(gun) < 4) return 0;
  bool all = true;
  for (int k = 0; k < 4 && all; ++k) all = irt_clusterFind(gun, ids[k]) != nullptr;
  if (all) return 1;
  IRQuadSlot slots[IRQUAD_SLOTS];
  int taken = IRQuad_Search(gun, counts, ids, 1, slots);
  int best = -1;
  float bestScore = -999.0f;
  for (int i = 0; i < taken; ++i) {
    if (slots[i].score > bestScore) {
      bestScore = slots[i].score;
      best = i;
    }
  }
  if (best < 0 || bestScore < gThreshold[gun]) return 0;
  NameClusters(gun, slots[best].clusters, ids, 4);
  return 1;
}

int IRQuad_Identify_Triple(int gun, const int* counts, const int* ids) {
  if (!ValidGun(gun) || !counts || !ids) return 0;
  int n = irt_clusterCount(gun);
  if (n < 3) return 0;
  int best[3] = {-1, -1, -1}, taken = 0;
  float bestScore = 999.0f;
  int c[3];
  for (c[0] = 0; c[0] < n; ++c[0])
    for (c[1] = 0; c[1] < n; ++c[1])
      for (c[2] = 0; c[2] < n; ++c[2]) {
        if (c[0] == c[1] || c[0] == c[2] || c[1] == c[2]) continue;
        float q[3][2];
        bool fits = true;
        for (int k = 0; k < 3; ++k) {
          const irt_cluster* cl = irt_clusterAt(gun, c[k]);
          q[k][0] = cl->x;
          q[k][1] = cl->y;
          fits = fits && Fits(cl, counts[k], ids[k]);
        }
        if (!fits) continue;
        float mx = (q[0][0] + q[2][0]) / 2.0f, my = (q[0][1] + q[2][1]) / 2.0f;
        if (!(Distance2(q[1][0], q[1][1], mx, my) <= 10.0) || taken >= IRQUAD_SLOTS) continue;
        float error = PositionError(gun, q, ids, 3);
        if (!(error <= 100.0f)) continue;
        float d01 = static_cast<float>(Distance2(q[0][0], q[0][1], q[1][0], q[1][1]));
        float d12 = static_cast<float>(Distance2(q[1][0], q[1][1], q[2][0], q[2][1]));
        float m = (d01 + d12) / 2.0f;
        float score = error + fabsf(m - d01) + fabsf(m - d12);
        ++taken;
        if (score < bestScore) {
          bestScore = score;
          memcpy(best, c, sizeof c);
        }
      }
  if (best[0] < 0) return 0;
  NameClusters(gun, best, ids, 3);
  return 1;
}

void IRQuad_Add_Misses() {
  for (int gun = 0; gun < IRT_GUNS; ++gun) irt_markersAddMiss(gun);
}

float IRQuad_Range_Band(float ratio) {
  static const float kLimits[10] = {0.5f, 1.0f, 1.25f, 1.75f, 2.0f, 2.25f, 2.5f, 2.6f, 2.8f, 3.0f};
  for (int band = 0; band < 10; ++band)
    if (ratio <= kLimits[band]) return static_cast<float>(band);
  return 10.0f;  // also a ratio that is not a number
}

int IRQuad_Init() {
  for (int gun = 0; gun < IRT_GUNS; ++gun) {
    gThreshold[gun] = 0.85f;
    irt_pointsFree(gun);
    irt_clustersRetire(gun);
    irt_clustersRetire(gun);
  }
  return 0;
}

int IRQuad_Frame(int gun, float* x, float* y, float* range) {
  if (!ValidGun(gun)) return -1;
  irt_solverSpotsFill(gun);
  int found = 0;
  if (TwelveMarkers()) {
    for (const QuadRow& row : kRows12) found += IRQuad_Identify(gun, row.counts, row.ids);
  } else {
    gThreshold[gun] = 0.85f;
    while (found == 0 && static_cast<double>(gThreshold[gun]) >= 0.81) {
      for (const QuadRow& row : kRows10) found += IRQuad_Identify(gun, row.counts, row.ids);
      gThreshold[gun] -= 0.01f;
    }
    for (const TripleRow& triple : kTriples10)
      IRQuad_Identify_Triple(gun, triple.counts, triple.ids);
  }
  int entry = gun == 0 ? IRT_ERR_P1_NO_LEDS : IRT_ERR_P2_NO_LEDS;
  if (found > 0) {
    irt_errorClear(entry);
  } else {
    irt_clustersAssignRemembered(gun, 0);
    irt_errorMark(entry);
  }
  irt_clustersFromMarkers(gun);
  irt_markerOffsetsUpdate(gun);
  irt_solverListFill(gun);
  int32_t markers[IRT_MARKERS] = {};
  int seen = 0;
  for (int id = 0; id < 12; ++id) {
    const irt_cluster* c = irt_clusterFind(gun, id);
    if (c && !c->synthesized) {
      markers[id] = 1;
      ++seen;
    }
  }
  irt_gunSetMarkers(gun, markers);
  float ratio = 0.0f;
  int clusters = irt_clusterCount(gun);
  if (irt_pointCount(gun) > 0)
    ratio = clusters > 0 ? static_cast<float>(seen * 4) / static_cast<float>(clusters) : NAN;
  if (range) *range = IRQuad_Range_Band(ratio);
  float cx = 0.0f, cy = 0.0f;
  irt_gunGetCalibration(gun, &cx, &cy);
  float boreX = cx + 400.0f, boreY = cy + 300.0f, ax, ay;
  if (!irt_aimFromTwoPairs(gun, boreX, boreY, &ax, &ay, 0))
    irt_aimFromTwoPairs(gun, boreX, boreY, &ax, &ay, 0);
  float quads[IRT_QUAD_POINTS][2] = {};
  int aimed = irt_aimFromQuads(gun, static_cast<int>(boreX), static_cast<int>(boreY), quads);
  IRQuad_Add_Misses();
  irt_gunCountFrame(gun);
  if (!aimed) return -1;
  if (x) *x = quads[50][0];
  if (y) *y = quads[50][1];
  return 0;
}
