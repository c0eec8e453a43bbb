// Marker identification: spots to named markers to the raw aim point (see markerid.h).
#include "lightgun/markerid.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "lightgun/frameprep.h"
#include "lightgun/gunlink.h"
#include "lightgun/tracking.h"

namespace {

constexpr float kAngleOrigin = 0.87266463f;
constexpr float kAngleStep = 0.034906585f;
constexpr double kAngleMin = 0.8726646259971648;
constexpr double kAngleMax = 2.2689280275926285;
constexpr double kGapAngle = 0.04363323129985824;    // 2.5 degrees
constexpr double kGroupAngle = 0.17453292519943295;  // 10 degrees
constexpr double kPairAngle = 0.2181661564992912;    // 12.5 degrees
constexpr float kPi = 3.14159265358979f;

struct Params {
  float unused1, unused2, gapWiden, gapMax, columnRatioMin, columnRatioMax, unused7, matchTolBase,
      matchTolPerLed;
};

const Params kParams[3] = {
    {0.08f, 0.14f, 10.0f, 38.5f, 0.688f, 1.07f, 1.0f, 0.28f, 0.023333333f},
    {0.08f, 0.28f, 10.0f, 75.0f, 0.6f, 1.8000001f, 1.0f, 0.4f, 0.06666667f},
    {0.06f, 0.28f, 6.0f, 75.0f, 0.4f, 1.8000001f, 1.0f, 0.4f, 0.06666667f},
};

// Marker tables by marker index: cabinet types 6 and 7, and the others.
const int kLeds8[8] = {3, 3, 2, 3, 3, 2, 2, 3};
const int kLayoutId8[8] = {0, 1, 4, 6, 2, 3, 5, 7};
const int kTop8[8] = {1, 1, 1, 1, 0, 0, 0, 0};
const int kLeds10[10] = {1, 1, 2, 3, 3, 1, 2, 3, 1, 3};
const int kLayoutId10[10] = {0, 1, 4, 6, 8, 2, 3, 5, 7, 9};
const int kTop10[10] = {1, 1, 1, 1, 1, 0, 0, 0, 0, 0};

// The spots that voted for a cell of the line grid, one bit per spot.
struct CellBits {
  uint32_t bits[8];
};

struct Column {
  uint8_t segA, segB;
  const IRSegment* a;
  const IRSegment* b;
  float dq, pA;
};

struct GunState {
  IRSpot spots[IRD_MAX_SPOTS];
  int spotCount;
  // The line grid: the vote count of each cell and, apart, the spots behind them. A cell that
  // gets its first vote of the frame takes the next set of spot bits (cleared then), so that the
  // sets of a frame lie together whichever cells they belong to; a bitmap marks the cells voted
  // for, whose counts alone the next frame clears and the peak search walks.
  int32_t votes[IRD_CELLS];
  uint16_t setOf[IRD_CELLS];  // valid for the cells voted for this frame
  CellBits voterSets[IRD_CELLS];
  int setCount;
  uint64_t voted[(IRD_CELLS + 63) / 64];
  IRPeak peaks[IRD_MAX_LINES];
  int peakCount;
  IRPeak candidates[IRD_CELLS];  // BuildPeaks: the cells voted for
  IRLine lines[IRD_MAX_LINES];
  // What the pair search reads of each line, side by side (Identify fills them): its offset,
  // angle and segment count, and the box around its segments' centres.
  float lineRho[IRD_MAX_LINES], lineTheta[IRD_MAX_LINES];
  double lineThetaD[IRD_MAX_LINES];
  int32_t lineSegments[IRD_MAX_LINES];
  // The lines of two segments or more by rising angle (byAngleCount of them), then those whose
  // angle is no number (up to byAngleAll).
  int byAngle[IRD_MAX_LINES];
  int byAngleCount, byAngleAll;
  float boxLo[IRD_MAX_LINES][2], boxHi[IRD_MAX_LINES][2];
  float segX[IRD_MAX_LINES][IRD_MAX_SEGMENTS], segY[IRD_MAX_LINES][IRD_MAX_SEGMENTS];
  double ledBound[IRD_MAX_COLUMNS + 1];  // LedBound by column count
  // The most a segment of n spots scores on the top row (line A) or the bottom row (line B), and
  // per line: the most its best k segments score on top, the most one scores at the bottom.
  double rowScore[2][IRD_SEGMENT_SPOTS + 1];
  int markerColumns;
  double topScores[IRD_MAX_LINES][6];
  double bottomScore[IRD_MAX_LINES];
  bool centresAreNumbers;  // every segment centre of the lines
  double centresSpan2;     // the square of the diagonal of the box around them
  double floorScore;       // a score that the tenth of the ranking will reach
  int lineA, lineB;
  Column columns[IRD_MAX_COLUMNS];
  int columnCount;
  int pairs[IRD_MAX_COLUMNS][2];
  int pairCount;
  IRRanked ranked[IRD_MAX_RANKED];
  int rankedCount;
  int bestA, bestB;
  IRMarkerList markers;
  int solving;
  float aimX, aimY;
  int flags[10];
  int density[IRD_DENSITY_ROWS][IRD_DENSITY_COLUMNS];
  int smoothed[IRD_DENSITY_ROWS][IRD_DENSITY_COLUMNS];
};

GunState gState[IRT_GUNS];
std::atomic<int> gOptions{0};
std::atomic<int> gPaused{0};

bool ValidGun(int gun) { return gun >= 0 && gun < IRT_GUNS; }
bool Option(int bit) { return (gOptions.load(std::memory_order_relaxed) & bit) != 0; }

const Params& CurrentParams() {
  int mode = irt_systemGetTrackingMode();
  return kParams[mode >= 0 && mode < 3 ? mode : 2];
}

bool EightMarkers() {
  int type = irt_systemGetCabinetType();
  return type == 6 || type == 7;
}
// LEDs of marker i; eight: the cabinet has eight markers (EightMarkers(), asked once a frame).
int LedCount(int i, bool eight) {
  if (i < 0) return 0;
  if (eight) return i < 8 ? kLeds8[i] : 0;
  return i < 10 ? kLeds10[i] : 0;
}
int LayoutId(int i) {
  if (i < 0) return 0;
  if (EightMarkers()) return i < 8 ? kLayoutId8[i] : 0;
  return i < 10 ? kLayoutId10[i] : 0;
}
int TopRow(int i) {
  if (i < 0) return 0;
  if (EightMarkers()) return i < 8 ? kTop8[i] : 0;
  return i < 10 ? kTop10[i] : 0;
}

int Popcount(const CellBits& c) {
  int n = 0;
  for (uint32_t w : c.bits) n += __builtin_popcount(w);
  return n;
}

// ---- Spots and votes ---------------------------------------------------------------------------

void TakeSpots(GunState& g, int gun) {
  g.spotCount = 0;
  int n = irt_pointCount(gun);
  for (int i = 0; i < n && g.spotCount < IRD_MAX_SPOTS; ++i) {
    const irt_point* p = irt_pointAt(gun, i);
    if (!p) break;
    int at = 0;
    while (at < g.spotCount && g.spots[at].y < p->y) ++at;
    memmove(&g.spots[at + 1], &g.spots[at], sizeof(IRSpot) * static_cast<size_t>(g.spotCount - at));
    g.spots[at] = IRSpot{p->x, p->y, p->size};
    ++g.spotCount;
  }
}

// Four lanes of floats, their comparisons (all bits set where true) and |v|, side by side.
typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));
inline F4 Abs(F4 v) {
  I4 bits;
  memcpy(&bits, &v, sizeof v);
  bits &= 0x7fffffff;
  memcpy(&v, &bits, sizeof v);
  return v;
}

CellBits& Voters(GunState& g, int cell) { return g.voterSets[g.setOf[cell]]; }

// Calls f(cell) for every cell voted for this frame, in rising order.
template <class F>
void EachVoted(const GunState& g, F f) {
  for (int w = 0; w < (IRD_CELLS + 63) / 64; ++w)
    for (uint64_t b = g.voted[w]; b; b &= b - 1) f((w << 6) + __builtin_ctzll(b));
}

void Vote(GunState& g, int cell, int spot) {
  if (g.votes[cell] == 0) {
    g.setOf[cell] = static_cast<uint16_t>(g.setCount);
    memset(&g.voterSets[g.setCount++], 0, sizeof(CellBits));
    g.voted[cell >> 6] |= uint64_t(1) << (cell & 63);
  }
  CellBits& c = Voters(g, cell);
  uint32_t bit = 1u << (spot & 31);
  if (c.bits[spot >> 5] & bit) return;
  c.bits[spot >> 5] |= bit;
  ++g.votes[cell];
}

// The vote cell of a pair worked out in double, without the float functions of the exact path
// (CastVotes), where it is certain to be theirs: 1 with the cell, 0 for no vote, -1 when the pair
// lies too near a boundary of the angle or offset bins (or of their ranges) to tell: then the
// exact path decides. (dx, dy) runs from the second spot to the first with dy > 0; (x, y) is the
// first spot. The angle comes from a series of atan good to 2e-8, the offset from the unit
// direction itself; the float path's angle is within 1e-6 of the true one (its functions err by
// an ulp or two, its bin arithmetic by less), so a margin of 4e-6 in angle and a matching one in
// offset leave no doubt.
int FastCell(float x, float y, float dx, float dy, int* cell) {
  constexpr double kMargin = 4e-6, kQuarterPi = 0.78539816339744831, kHalfPi = 1.5707963267948966;
  const double X = dx, Y = dy;
  if (!(Y > 0.0 && fabs(X) <= Y && fabsf(x) < 1e6f && fabsf(y) < 1e6f)) return -1;
  // atan(X / Y) for |X / Y| <= 1, by atan(z) = pi/4 + atan((z - 1) / (z + 1)) above tan(pi/8)
  // and the alternating series (8 terms: the rest is below 2e-8 for |w| <= tan(pi/8)).
  const double z = X / Y, az = fabs(z);
  double base = 0.0, w = az;
  if (az > 0.41421356237309503) {
    base = kQuarterPi;
    w = (az - 1.0) / (az + 1.0);
  }
  const double w2 = w * w;
  const double series =
      1.0 +
      w2 * (-1.0 / 3 +
            w2 * (1.0 / 5 +
                  w2 * (-1.0 / 7 +
                        w2 * (1.0 / 9 + w2 * (-1.0 / 11 + w2 * (1.0 / 13 + w2 * (-1.0 / 15)))))));
  const double at = base + w * series;
  const double theta = kHalfPi - (z < 0.0 ? -at : at);
  if (theta < kAngleMin - kMargin || theta > kAngleMax + kMargin) return 0;
  if (theta < kAngleMin + kMargin || theta > kAngleMax - kMargin) return -1;
  const double T = (theta - static_cast<double>(kAngleOrigin)) / static_cast<double>(kAngleStep);
  constexpr double tMargin = kMargin / static_cast<double>(kAngleStep);
  if (T < tMargin) return T < -tMargin ? 0 : -1;  // below the first angle bin, or at its edge
  const double tf = static_cast<double>(static_cast<int>(T));
  if (T - tf < tMargin || T - tf > 1.0 - tMargin) return -1;
  if (tf >= IRD_ANGLE_BINS) return 0;
  const double h = sqrt(X * X + Y * Y);
  const double rho = (static_cast<double>(y) * X - static_cast<double>(x) * Y) / h;
  const double rMargin = (fabsf(x) + fabsf(y) + 1.0) * 5e-6 + 2e-4;
  if (rho < -840.0 - rMargin || rho > 840.0 + rMargin) return 0;
  if (rho < -840.0 + rMargin || rho > 840.0 - rMargin) return -1;
  const double R = (rho + 840.0) / 4.0, rf = static_cast<double>(static_cast<int>(R));  // R > 0
  if (R - rf < rMargin / 4.0 || R - rf > 1.0 - rMargin / 4.0) return -1;
  *cell = static_cast<int>(tf) * IRD_OFFSET_BINS + static_cast<int>(rf);
  return 1;
}

// Every pair of spots whose line could vote votes for the cell of that line. The pairs are first
// sifted side by side (distance and steepness, the same tests in the same float arithmetic,
// over the spots' coordinates laid out as two arrays), and only those left work out their angle
// and offset: in double where that is certain to give the cell (FastCell), else exactly as the
// float functions give them. The order of the votes does not matter: a cell keeps the set of its
// spots.
void CastVotes(GunState& g) {
  EachVoted(g, [&](int cell) { g.votes[cell] = 0; });
  memset(g.voted, 0, sizeof g.voted);
  g.setCount = 0;
  const int n = g.spotCount;
  float xs[IRD_MAX_SPOTS + 4], ys[IRD_MAX_SPOTS + 4];
  for (int i = 0; i < n; ++i) {
    xs[i] = g.spots[i].x;
    ys[i] = g.spots[i].y;
  }
  for (int i = n; i < IRD_MAX_SPOTS + 4; ++i) xs[i] = ys[i] = 0.0f;  // whole vectors past the end
  int kept[IRD_MAX_SPOTS + 4];
  for (int i = 0; i < n; ++i) {
    const float xi = xs[i], yi = ys[i];
    // Lines steeper than 50 degrees only: a pair well outside (below 47.7 degrees) is left
    // before the angle is worked out. Not a number passes, as it does the tests below.
    int keptCount = 0;
    for (int j = i + 1; j < n; j += 4) {
      F4 x, y;
      memcpy(&x, &xs[j], sizeof x);
      memcpy(&y, &ys[j], sizeof y);
      F4 dx = xi - x, dy = yi - y;
      F4 d2 = dx * dx + dy * dy;
      I4 far = (d2 < 4225.0f) | (d2 > 112896.0f);
      I4 flat = Abs(dy) < 1.1f * Abs(dx);
      I4 keep = ~(far | flat);
      for (int k = 0; k < 4; ++k) {
        kept[keptCount] = j + k;
        keptCount += keep[k] & (j + k < n);
      }
    }
    for (int m = 0; m < keptCount; ++m) {
      const int j = kept[m];
      float dx = xi - xs[j], dy = yi - ys[j];
      if (dy < 0.0f) {
        dx = -dx;
        dy = -dy;
      }
      int cell;
      int fast = FastCell(xi, yi, dx, dy, &cell);
      if (fast == 0) continue;
      if (fast == 1) {
        Vote(g, cell, i);
        Vote(g, cell, j);
        continue;
      }
      float theta = atan2f(dy, dx);
      if (static_cast<double>(theta) < kAngleMin || static_cast<double>(theta) > kAngleMax)
        continue;
      float rho = g.spots[i].x * -sinf(theta) + g.spots[i].y * cosf(theta);
      if (rho < -840.0f || rho > 840.0f) continue;
      int r = static_cast<int>(floorf((rho + 840.0f) / 4.0f));
      int t = static_cast<int>(floorf((theta - kAngleOrigin) / kAngleStep));
      // An offset of exactly +840 lands one past the last bin: such a vote is dropped.
      if (r < 0 || r >= IRD_OFFSET_BINS || t < 0 || t >= IRD_ANGLE_BINS) continue;
      cell = t * IRD_OFFSET_BINS + r;
      Vote(g, cell, i);
      Vote(g, cell, j);
    }
  }
}

// Walks the inner cells (not the first or the last two rows and columns) in rising order; only
// a cell voted for can have votes.
void MergePeaks(GunState& g) {
  EachVoted(g, [&](int cell) {
    int t = cell / IRD_OFFSET_BINS, r = cell % IRD_OFFSET_BINS;
    if (t < 1 || t >= IRD_ANGLE_BINS - 2 || r < 1 || r >= IRD_OFFSET_BINS - 2) return;
    {
      int votes = g.votes[cell];
      if (votes <= 0) return;
      bool larger = false, any = false;
      for (int dt = -1; dt <= 1 && !larger; ++dt) {
        for (int dr = -1; dr <= 1 && !larger; ++dr) {
          if (!dt && !dr) continue;
          int n = g.votes[cell + dt * IRD_OFFSET_BINS + dr];
          if (n > votes)
            larger = true;
          else if (n > 0)
            any = true;
        }
      }
      if (larger || !any) return;
      CellBits& c = Voters(g, cell);
      for (int dt = -1; dt <= 1; ++dt) {
        for (int dr = -1; dr <= 1; ++dr) {
          if (!dt && !dr) continue;
          int n = cell + dt * IRD_OFFSET_BINS + dr;
          if (g.votes[n] <= 0) continue;
          const CellBits& other = Voters(g, n);
          for (int w = 0; w < 8; ++w) c.bits[w] |= other.bits[w];
          g.votes[n] = 0;
        }
      }
      g.votes[cell] = Popcount(c);
    }
  });
}

// The cells with the most votes, most first and the lower cell first among equals: the cells
// voted for are taken with their counts and sorted (in that order, which the walk over all
// cells with insertions gave), the first IRD_MAX_LINES kept.
void BuildPeaks(GunState& g) {
  memset(g.peaks, 0, sizeof g.peaks);
  IRPeak* found = g.candidates;
  int count = 0;
  EachVoted(g, [&](int cell) {
    if (g.votes[cell] > 0) found[count++] = IRPeak{g.votes[cell], cell};
  });
  auto first = [](const IRPeak& a, const IRPeak& b) {
    return a.votes > b.votes || (a.votes == b.votes && a.cell < b.cell);
  };
  int keep = count < IRD_MAX_LINES ? count : IRD_MAX_LINES;
  std::partial_sort(found, found + keep, found + count, first);
  memcpy(g.peaks, found, sizeof(IRPeak) * static_cast<size_t>(keep));
  g.peakCount = keep;
}

void SetDirection(IRLine& l, float theta) {
  l.theta = theta;
  l.dir[0] = cosf(theta);
  l.dir[1] = sinf(theta);
  l.normal[0] = -l.dir[1];
  l.normal[1] = l.dir[0];
}

void SetUpLines(GunState& g) {
  for (int i = 0; i < g.peakCount; ++i) {
    IRLine& l = g.lines[i];
    int t = g.peaks[i].cell / IRD_OFFSET_BINS, r = g.peaks[i].cell % IRD_OFFSET_BINS;
    SetDirection(l, (static_cast<float>(t) + 0.5f) * kAngleStep + kAngleOrigin);
    l.rho = (static_cast<float>(r) + 0.5f) * 4.0f - 840.0f;
    l.cell = g.peaks[i].cell;
    l.segmentCount = 0;
    l.modified = 0;
  }
}

// ---- Segments ------------------------------------------------------------------------------------

void DropFromLine(GunState& g, IRLine& l, int spot) {
  CellBits& c = Voters(g, l.cell);
  uint32_t bit = 1u << (spot & 31);
  if (c.bits[spot >> 5] & bit) {
    c.bits[spot >> 5] &= ~bit;
    --g.votes[l.cell];
  }
  l.modified = 1;
}

float SpotAngle(const IRSpot& a, const IRSpot& b) {
  float dx = b.x - a.x;
  if (dx == 0.0f) return kPi / 2.0f;
  return irt_slopeAngle((b.y - a.y) / dx);
}

float SpotDistance(const IRSpot& a, const IRSpot& b) {
  float p[2] = {a.x, a.y}, q[2] = {b.x, b.y};
  return vec2Distance(p, q);
}

// Rebuilds a segment from spot indices; its fit reads 0 until FitSegment.
void Rebuild(GunState& g, IRSegment& s, const uint8_t* spots, int n) {
  uint8_t copy[IRD_SEGMENT_SPOTS];
  memcpy(copy, spots, static_cast<size_t>(n));
  memset(&s, 0, sizeof s);
  for (int k = 0; k < n; ++k) {
    s.spots[k] = copy[k];
    s.cx += g.spots[copy[k]].x;
    s.cy += g.spots[copy[k]].y;
  }
  s.n = n;
}

void Gaps(const GunState& g, const IRSegment& s, float* a, float* d) {
  for (int k = 0; k + 1 < s.n; ++k) {
    a[k] = SpotAngle(g.spots[s.spots[k]], g.spots[s.spots[k + 1]]);
    d[k] = SpotDistance(g.spots[s.spots[k]], g.spots[s.spots[k + 1]]);
  }
}

void RemoveSegment(GunState& g, IRLine& l, int at) {
  const IRSegment& s = l.segments[at];
  for (int k = 0; k < s.n; ++k) DropFromLine(g, l, s.spots[k]);
  memmove(&l.segments[at], &l.segments[at + 1],
          sizeof(IRSegment) * static_cast<size_t>(l.segmentCount - at - 1));
  --l.segmentCount;
}

void SplitSegment(GunState& g, IRLine& l, int at, int p) {
  IRSegment& s = l.segments[at];
  if (p < 1 || p > s.n - 2 || l.segmentCount >= IRD_MAX_SEGMENTS) return;
  uint8_t spots[IRD_SEGMENT_SPOTS];
  int n = s.n;
  memcpy(spots, s.spots, static_cast<size_t>(n));
  memmove(&l.segments[at + 2], &l.segments[at + 1],
          sizeof(IRSegment) * static_cast<size_t>(l.segmentCount - at - 1));
  ++l.segmentCount;
  Rebuild(g, l.segments[at + 1], spots + p + 1, n - p - 1);
  Rebuild(g, l.segments[at], spots, p);
  DropFromLine(g, l, spots[p]);
}

void DropSpot(GunState& g, IRLine& l, IRSegment& s, int k) {
  uint8_t spots[IRD_SEGMENT_SPOTS];
  int n = 0;
  for (int i = 0; i < s.n; ++i)
    if (i != k) spots[n++] = s.spots[i];
  DropFromLine(g, l, s.spots[k]);
  Rebuild(g, s, spots, n);
}

void FiveSpotRule(GunState& g, IRLine& l, int at) {
  float a[IRD_SEGMENT_SPOTS], d[IRD_SEGMENT_SPOTS];
  Gaps(g, l.segments[at], a, d);
  double a1 = fabs(a[0] - a[1]), r1 = fabs(d[0] - d[1]) / d[1];
  double a2 = fabs(a[2] - a[3]), r2 = fabs(d[2] - d[3]) / d[3];
  double a3 = fabs(a[0] - a[3]);
  if ((a2 > a1 || r2 > r1) && a1 < kGapAngle && r1 < 0.1)
    SplitSegment(g, l, at, 3);
  else if ((a1 > a2 || r1 > r2) && a2 < kGapAngle && r2 < 0.1)
    SplitSegment(g, l, at, 1);
  else if (a3 < kGapAngle || (fabs(a[2] - a[3]) > a3 && fabs(a[2] - a[1]) > a3 && a3 < kGroupAngle))
    SplitSegment(g, l, at, 2);
  else if (a1 > kGapAngle && a2 > kGapAngle)
    RemoveSegment(g, l, at);
}

void LongRule(GunState& g, IRLine& l, int at) {
  float a[IRD_SEGMENT_SPOTS], d[IRD_SEGMENT_SPOTS];
  int n = l.segments[at].n;
  Gaps(g, l.segments[at], a, d);
  double a1 = fabs(a[0] - a[1]), r1 = fabs(d[0] - d[1]) / d[1];
  double a2 = fabs(a[n - 3] - a[n - 2]), r2 = fabs(d[n - 3] - d[n - 2]) / d[n - 2];
  if (a2 > a1 && r2 > r1 && a1 < kGapAngle && r1 < 0.1)
    SplitSegment(g, l, at, 3);
  else if (a1 > a2 && r1 > r2 && a2 < kGapAngle && r2 < 0.1)
    SplitSegment(g, l, at, n - 4);
  else if (a1 > kGapAngle && a2 > kGapAngle)
    RemoveSegment(g, l, at);
}

void FourSpotRule(GunState& g, IRLine& l, int at) {
  IRSegment& s = l.segments[at];
  float a[IRD_SEGMENT_SPOTS], d[IRD_SEGMENT_SPOTS];
  Gaps(g, s, a, d);
  double b1 = fabs(a[0] - a[1]), b2 = fabs(a[1] - a[2]);
  if (b1 < kGapAngle && b2 > kGapAngle && b2 > 4 * b1)
    DropSpot(g, l, s, 3);
  else if (b2 < kGapAngle && b1 > kGapAngle && b1 > 4 * b2)
    DropSpot(g, l, s, 0);
  else if (b2 > kGroupAngle && b1 > kGapAngle)
    RemoveSegment(g, l, at);
  else if (d[1] != 0.0f) {
    double r1 = fabs(d[0] - d[1]) / d[1], r2 = fabs(d[1] - d[2]) / d[1];
    if (r1 < 0.1 && r2 > 4 * r1)
      DropSpot(g, l, s, 3);
    else if (r2 < 0.1 && r1 > 4 * r2)
      DropSpot(g, l, s, 0);
    else if (r1 > 0.1 && r2 > 0.1)
      RemoveSegment(g, l, at);
  }
}

void FitSegment(GunState& g, IRSegment& s) {
  if (s.n <= 0) return;
  float inv = 1.0f / static_cast<float>(s.n);
  s.cx *= inv;
  s.cy *= inv;
  float pts[IRD_SEGMENT_SPOTS * 3];
  for (int k = 0; k < s.n; ++k) {
    pts[3 * k] = g.spots[s.spots[k]].x;
    pts[3 * k + 1] = g.spots[s.spots[k]].y;
    pts[3 * k + 2] = g.spots[s.spots[k]].size;
  }
  float m = 0.0f, b = 0.0f;
  int fit = irt_lineFit(pts, s.n, &m, &b);
  float first[2] = {pts[0], pts[1]}, centre[2] = {400.0f, 300.0f};
  if (fit == 0) {
    s.angle = -1.0f;
    s.dist = 100000.0f;
  } else {
    s.angle = fit == 1 ? irt_slopeAngle(m) : kPi / 2.0f;
    s.dist = vec2LineDistance(centre, first, s.angle);
  }
  s.len = SpotDistance(g.spots[s.spots[0]], g.spots[s.spots[s.n - 1]]);
}

void Segment(GunState& g, IRLine& l, const Params& prm) {
  l.segmentCount = 0;
  float limit = prm.gapMax, prev = 0.0f;
  bool first = true;
  // The line's spots in index order, from the set bits of its cell.
  const CellBits& c = Voters(g, l.cell);
  uint8_t members[IRD_MAX_SPOTS];
  int memberCount = 0;
  for (int w = 0; w < 8; ++w) {
    for (uint32_t bits = c.bits[w]; bits; bits &= bits - 1) {
      int i = w * 32 + __builtin_ctz(bits);
      if (i < g.spotCount) members[memberCount++] = static_cast<uint8_t>(i);
    }
  }
  IRSegment* cur = nullptr;
  for (int k = 0; k < memberCount; ++k) {
    int i = members[k];
    float pos = g.spots[i].x * l.dir[0] + g.spots[i].y * l.dir[1];
    float gap = pos - prev;
    prev = pos;
    // A segment holds at most 20 spots and a line 20 segments: a full segment is closed, and
    // the spots after the twentieth segment are left out.
    if (first || gap > prm.gapMax || gap > 1.8f * limit || cur->n >= IRD_SEGMENT_SPOTS) {
      first = false;
      if (l.segmentCount >= IRD_MAX_SEGMENTS) break;
      cur = &l.segments[l.segmentCount++];
      memset(cur, 0, sizeof *cur);
      limit = prm.gapMax;
    } else if (gap > prm.gapWiden) {
      limit = gap;
    }
    cur->spots[cur->n++] = static_cast<uint8_t>(i);
    cur->cx += g.spots[i].x;
    cur->cy += g.spots[i].y;
  }
  if (Option(IRD_OPT_SPLIT_LONG)) {
    for (int at = 0; at < l.segmentCount; ++at) {
      if (l.segments[at].n == 5) FiveSpotRule(g, l, at);
      if (at < l.segmentCount && l.segments[at].n > 5) LongRule(g, l, at);
    }
  }
  if (Option(IRD_OPT_TRIM_FOUR)) {
    for (int at = 0; at < l.segmentCount; ++at)
      if (l.segments[at].n == 4) FourSpotRule(g, l, at);
  }
  for (int at = 0; at < l.segmentCount; ++at) FitSegment(g, l.segments[at]);
}

// Groups a line's segments by a key (offset or angle): new group above `threshold`. Returns the
// group count; group[] is by segment position, tight[] the group's smallest inner gap.
int Group(const IRLine& l, bool byAngle, double threshold, int* group, int* members, int* tight) {
  int order[IRD_MAX_SEGMENTS];
  int n = l.segmentCount;
  auto key = [&](int s) { return byAngle ? l.segments[s].angle : l.segments[s].dist; };
  for (int i = 0; i < n; ++i) {
    int at = i;
    while (at > 0 && key(order[at - 1]) > key(i)) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = i;
  }
  for (int i = 0; i <= n; ++i) {
    members[i] = 0;
    tight[i] = 1000000;
  }
  int groups = 0;
  for (int i = 0; i < n; ++i) {
    int s = order[i];
    if (i > 0) {
      int p = order[i - 1];
      if (l.segments[s].n != 1 && l.segments[p].n != 1) {
        double gap = key(s) - key(p);
        if (gap > threshold)
          ++groups;
        else if (static_cast<int>(gap) < tight[groups])
          tight[groups] = static_cast<int>(gap);
      }
    }
    group[s] = groups;
    ++members[groups];
  }
  return n ? groups + 1 : 0;
}

void OffsetCluster(IRLine& l, GunState& g) {
  if (l.segmentCount < 1) return;
  int group[IRD_MAX_SEGMENTS], members[IRD_MAX_SEGMENTS + 1], tight[IRD_MAX_SEGMENTS + 1];
  int groups = Group(l, false, 8.5, group, members, tight);
  if (groups <= 1) return;
  int best = 0;
  for (int gr = 1; gr < groups; ++gr) {
    if (members[gr] > members[best] && members[best] <= 2) {
      best = gr;
    } else if (members[gr] == members[best] && members[best] <= 2 && tight[best] > 2 * tight[gr]) {
      best = gr;
    } else {
      for (int s = 0; s < l.segmentCount; ++s)
        if (group[s] == gr) group[s] = best;
      members[best] += members[gr];
    }
  }
  for (int s = 0; s < l.segmentCount; ++s)
    if (group[s] != best) l.segments[s].len = -1.0f;
  for (int s = l.segmentCount - 1; s >= 0; --s) {
    if (l.segments[s].len != -1.0f) continue;
    RemoveSegment(g, l, s);
    for (int k = s; k < l.segmentCount; ++k) group[k] = group[k + 1];
  }
}

void AngleOutliers(IRLine& l, GunState& g) {
  if (l.segmentCount < 1) return;
  int group[IRD_MAX_SEGMENTS], members[IRD_MAX_SEGMENTS + 1], tight[IRD_MAX_SEGMENTS + 1];
  int groups = Group(l, true, kGroupAngle, group, members, tight);
  if (groups <= 1) return;
  int best = 0;
  for (int gr = 1; gr < groups; ++gr) {
    if (members[gr] > members[best])
      best = gr;
    else if (members[gr] == members[best] && tight[gr] < tight[best])
      best = gr;
  }
  int last = l.segmentCount - 1;
  bool dropLast = group[last] != best, dropFirst = group[0] != best;
  if (dropLast) RemoveSegment(g, l, last);
  if (dropFirst && l.segmentCount > 0 && last > 0) RemoveSegment(g, l, 0);
}

void Refit(GunState& g, IRLine& l) {
  if (!l.modified) return;
  float pts[IRD_MAX_SEGMENTS * IRD_SEGMENT_SPOTS * 3];
  int n = 0;
  for (int s = 0; s < l.segmentCount; ++s) {
    for (int k = 0; k < l.segments[s].n; ++k) {
      const IRSpot& p = g.spots[l.segments[s].spots[k]];
      pts[3 * n] = p.x;
      pts[3 * n + 1] = p.y;
      pts[3 * n + 2] = p.size;
      ++n;
    }
  }
  float m = 0.0f, b = 0.0f;
  int fit = irt_lineFit(pts, n, &m, &b);
  float angle = fit == 1 ? irt_slopeAngle(m) : fit == -1 ? kPi / 2.0f : 0.0f;
  SetDirection(l, angle);
  if (n > 0) l.rho = pts[0] * l.normal[0] + pts[1] * l.normal[1];
}

// ---- Identification -----------------------------------------------------------------------------

void RankInsert(GunState& g, float score, int a, int b) {
  int at = 0;
  while (at < g.rankedCount && !(g.ranked[at].score < score)) ++at;
  if (at < g.rankedCount) {
    int move = g.rankedCount - at - (g.rankedCount == IRD_MAX_RANKED ? 1 : 0);
    memmove(&g.ranked[at + 1], &g.ranked[at], sizeof(IRRanked) * static_cast<size_t>(move));
  }
  if (at < IRD_MAX_RANKED) {
    g.ranked[at] = IRRanked{score, static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
    if (g.rankedCount < IRD_MAX_RANKED) ++g.rankedCount;
  }
}

float Dot(float x, float y, const float* v) { return x * v[0] + y * v[1]; }

void MatchColumns(GunState& g, const IRLine& A, const IRLine& B, const Params& prm) {
  float phi = B.theta + 1.5f * (B.theta - A.theta);
  float u[2] = {cosf(phi), sinf(phi)}, w[2] = {-sinf(phi), cosf(phi)};
  int cursor = 0;
  for (int a = 0; a < A.segmentCount; ++a) {
    const IRSegment& sa = A.segments[a];
    float pA = Dot(sa.cx, sa.cy, u), qA = Dot(sa.cx, sa.cy, w);
    float best = 100000000.0f, bestDq = 0.0f, lastDq = 0.0f;
    int bestIndex = cursor, last = cursor;
    for (int b = cursor; b < B.segmentCount; ++b) {
      const IRSegment& sb = B.segments[b];
      float dp = fabsf(pA - Dot(sb.cx, sb.cy, u)), dq = fabsf(qA - Dot(sb.cx, sb.cy, w));
      last = b;
      lastDq = dq;
      if (!(dp < best)) break;
      best = dp;
      bestIndex = b;
      bestDq = dq;
    }
    cursor = bestIndex;
    if (B.segmentCount <= 0) continue;
    float tol = (prm.matchTolBase +
                 prm.matchTolPerLed * static_cast<float>(sa.n + B.segments[last].n - 2)) *
                lastDq;
    if (best < tol && g.columnCount < IRD_MAX_COLUMNS) {
      Column& c = g.columns[g.columnCount++];
      c.segA = static_cast<uint8_t>(a);
      c.segB = static_cast<uint8_t>(bestIndex);
      c.a = &sa;
      c.b = &B.segments[bestIndex];
      c.dq = bestDq;
      c.pA = pA;
    }
  }
}

void FindColumnPairs(GunState& g, const Params& prm) {
  int k = 0;
  while (k < g.columnCount) {
    int next = k + 1;
    for (int l = k + 1; l < g.columnCount; ++l) {
      float sep = fabsf(g.columns[k].dq + g.columns[l].dq) * 0.5f;
      float spacing = fabsf(g.columns[k].pA - g.columns[l].pA);
      if (fabsf(sep * prm.columnRatioMin) < spacing && spacing < fabsf(sep * prm.columnRatioMax)) {
        if (g.pairCount < IRD_MAX_COLUMNS) {
          g.pairs[g.pairCount][0] = k;
          g.pairs[g.pairCount][1] = l;
          ++g.pairCount;
        }
        next = l;
        break;
      }
    }
    k = next;
  }
}

struct Placement {
  IRMarkerList good, other;
  int top, bottom;
};

void Append(IRMarkerList& to, const IRMarkerList& from) {
  for (int i = 0; i < from.count && to.count < IRD_MAX_MARKERS; ++i)
    to.entries[to.count++] = from.entries[i];
}

void SolveAim(GunState& g, int gun, const IRMarkerList& chosen) {
  IRMarkerLayout layout;
  memset(&layout, 0, sizeof layout);
  irt_markerLayoutGet(&layout);
  double src[IRD_MAX_MARKERS][2], dst[IRD_MAX_MARKERS][2];
  int n = chosen.count;
  for (int i = 0; i < n; ++i) {
    int id = LayoutId(chosen.entries[i].marker);
    src[i][0] = chosen.entries[i].segment->cx;
    src[i][1] = chosen.entries[i].segment->cy;
    dst[i][0] = layout.pos[id][0];
    dst[i][1] = layout.pos[id][1];
    if (id >= 0 && id < 10) g.flags[id] = 1;
  }
  if (n <= 1) cmgr_print("nm=%d\n", n);
  if (n <= 3) return;
  double h[9], hinv[9];
  irt_homography(src, dst, n, h);
  irt_invert3(h, hinv);
  float ox = 0.0f, oy = 0.0f, px = 0.0f, py = 0.0f;
  irt_gunGetCalibration(gun, &ox, &oy);
  irt_systemGetCalibPoint(&px, &py);
  double p[3] = {ox + 400.0, oy + 300.0, 1.0}, v[3];
  irt_mat3MulPoint(h, p, v);
  if (v[2] != 0.0) {
    g.aimX = static_cast<float>(v[0] / v[2]);
    g.aimY = static_cast<float>(v[1] / v[2]);
  }
  double q[3] = {px, py, 1.0}, w[3];
  irt_mat3MulPoint(hinv, q, w);
  if (w[2] != 0.0)
    irt_gunSetCalibCandidate(gun, static_cast<float>(w[0] / w[2] - 400.0),
                             static_cast<float>(w[1] / w[2] - 300.0));
}

float AssignMarkers(GunState& g, int gun) {
  const bool eight = EightMarkers();
  const int K = eight ? 4 : 5;
  const bool solving = g.solving != 0;
  // Runs of neighbouring columns, walked from the last column pair to the first.
  int groups[2][IRD_MAX_COLUMNS + 1], sizes[2] = {0, 0}, groupCount = 0;
  for (int p = g.pairCount - 1; p >= 0; --p) {
    int k = g.pairs[p][0], l = g.pairs[p][1];
    if (groupCount > 0 && p < g.pairCount - 1 && l == g.pairs[p + 1][0]) {
      int& m = sizes[groupCount - 1];
      if (m < IRD_MAX_COLUMNS) groups[groupCount - 1][m++] = k;
      continue;
    }
    if (groupCount == 2) break;
    groups[groupCount][0] = l;
    groups[groupCount][1] = k;
    sizes[groupCount++] = 2;
  }
  static thread_local Placement chosen, group, place;
  float total = 0.0f;
  int lastEnd = -10000, bestStart = 0, bestEnd = 0;
  IRMarkerList& fallback = chosen.other;
  if (solving) memset(&chosen, 0, sizeof chosen);
  for (int gi = 0; gi < groupCount; ++gi) {
    int m = sizes[gi];
    float groupBest = 0.0f;
    if (solving) memset(&group, 0, sizeof group);
    for (int s0 = 2 - m; s0 <= K - 2; ++s0) {
      float score = 0.0f, first[2][2] = {{0, 0}, {0, 0}}, last[2][2] = {{0, 0}, {0, 0}};
      if (solving) memset(&place, 0, sizeof place);
      for (int r = 0; r < m; ++r) {
        int c = s0 + r;
        if (c < 0 || c > K - 1) continue;
        const Column& col = g.columns[groups[gi][r]];
        const IRSegment* seg[2] = {col.a, col.b};
        bool exact = true;
        for (int side = 0; side < 2; ++side) {
          int i = side * K + c;
          if (seg[side]->n != LedCount(i, eight)) exact = false;
          if (score == 0.0f) {
            first[side][0] = seg[side]->cx;
            first[side][1] = seg[side]->cy;
          }
          last[side][0] = seg[side]->cx;
          last[side][1] = seg[side]->cy;
        }
        for (int side = 0; side < 2; ++side) {
          int i = side * K + c;
          int diff = seg[side]->n - LedCount(i, eight);
          float weight = diff == 0 ? 1.0f : (diff == 1 || diff == -1) ? 0.125f : 0.0625f;
          score += static_cast<float>(LedCount(i, eight)) * weight;
          if (!solving) continue;
          IRMarkerList& to = exact ? place.good : place.other;
          if (to.count < IRD_MAX_MARKERS) to.entries[to.count++] = IRMarkerEntry{i, seg[side]};
          if (exact) ++(side == 0 ? place.top : place.bottom);
        }
      }
      float position = 0.0f, size = 0.0f;
      if (Option(IRD_OPT_BONUSES)) {
        float m0y = (first[0][1] + first[1][1]) * 0.5f, m1y = (last[0][1] + last[1][1]) * 0.5f;
        if (m0y > 300.0f && m1y < 300.0f) {
          position = 2.0f;
        } else if (m0y + 60.0f > 300.0f && m1y - 60.0f < 300.0f) {
          float v = fminf(fabsf(m0y - 300.0f), fabsf(m1y - 300.0f));
          position = 2.0f * (60.0f - v) / 60.0f;
        }
        size = fminf(vec2Distance(first[0], first[1]), vec2Distance(last[0], last[1])) / 60.0f;
      }
      score *= 1.0f + 0.125f * position + 0.125f * size;
      if (score > groupBest) {
        groupBest = score;
        bestStart = s0;
        bestEnd = s0 + m;
        if (solving) group = place;
      }
    }
    if (bestStart > lastEnd) {
      total += groupBest;
      if (solving) {
        Append(chosen.good, group.good);
        Append(fallback, group.other);
        chosen.top += group.top;
        chosen.bottom += group.bottom;
      }
      lastEnd = bestEnd;
    } else if (groupBest > total) {
      total = groupBest;
      if (solving) chosen = group;
      lastEnd = bestEnd;
    }
  }
  if (solving) {
    for (int i = 0; i < fallback.count && (chosen.top < 2 || chosen.bottom < 2); ++i) {
      const IRMarkerEntry& e = fallback.entries[i];
      if (chosen.good.count >= IRD_MAX_MARKERS) break;
      if (!TopRow(e.marker) && chosen.bottom < 2) {
        chosen.good.entries[chosen.good.count++] = e;
        ++chosen.bottom;
      } else if (TopRow(e.marker) && chosen.top < 2) {
        chosen.good.entries[chosen.good.count++] = e;
        ++chosen.top;
      }
    }
    SolveAim(g, gun, chosen.good);
    g.markers = chosen.good;
  }
  return total;
}

// The most LEDs n marker columns hold (top and bottom together).
double LedBound(int n, bool eight) {
  const int K = eight ? 4 : 5;
  int sums[5];
  for (int c = 0; c < K; ++c) sums[c] = LedCount(c, eight) + LedCount(K + c, eight);
  std::sort(sums, sums + K, [](int a, int b) { return a > b; });
  int total = 0;
  for (int c = 0; c < n && c < K; ++c) total += sums[c];
  return total;
}

// Pruning the pair search. AssignMarkers scores each marker column once at most (the two groups
// it adds up take columns apart), over no more marker columns than the pair has columns, with
// its LEDs top and bottom at a weight of 1 at most, times the bonuses: a position term of at
// most 2 and a size term of the distance between a column's two segment centres over 60. The
// line penalty divides it. A bound made of the most any of these can be (worked out in double,
// with room to spare for the float sums of the real score) tells a pair that cannot enter a full
// ranking: its score would not be ranked, so it need not be worked out. A distance that is not a
// number makes the bound none.
// The score of a segment of n spots as marker column c of row `bottom` (AssignMarkers).
double SegmentScore(int n, int c, bool bottom, bool eight) {
  const int K = eight ? 4 : 5;
  int leds = LedCount((bottom ? K : 0) + c, eight), diff = n - leds;
  return leds * (diff == 0 ? 1.0 : (diff == 1 || diff == -1) ? 0.125 : 0.0625);
}

double Bound(double leds, double farthest2, int i, int j) {
  double bound = leds;
  if (Option(IRD_OPT_BONUSES)) bound *= 1.0 + 0.125 * 2.0 + 0.125 * sqrt(farthest2) / 60.0;
  if (Option(IRD_OPT_LINE_PENALTY)) bound /= 0.025 * (i + j) + 1.0;
  return bound * 1.001 + 1e-6;
}

// The most the LEDs of a pair score before the bonuses, line a on top and b at the bottom: no
// more marker columns than line a has segments (each makes one column at most) or than a row
// has, each with one of a's segments (each once) and one of b's (maybe again).
double PairLeds(const GunState& g, int a, int b) {
  int columns = std::min(g.lineSegments[a], g.markerColumns);
  return std::min(g.ledBound[columns], g.topScores[a][columns] + columns * g.bottomScore[b]);
}

bool Unrankable(const GunState& g, double bound) {
  if (bound < g.floorScore) return true;
  return g.rankedCount == IRD_MAX_RANKED && bound <= g.ranked[IRD_MAX_RANKED - 1].score;
}

// Before the columns are matched: a column per segment of line A (the larger offset) at most,
// and the segment centres farthest apart. The bound grows with that distance, so the test asks
// whether the squared distance of every two centres (the boxes around them first) stays within
// the most the bound allows, worked out once for the pair and a little short of it.
bool PairUnrankable(const GunState& g, int i, int j) {
  const bool full = g.rankedCount == IRD_MAX_RANKED;
  if (!full && g.floorScore <= 0.0) return false;
  // Below `most` (or at it, with a full ranking past the floor) a bound cannot rank.
  double most = g.floorScore;
  bool orEqual = false;
  if (full && g.ranked[IRD_MAX_RANKED - 1].score >= most) {
    most = g.ranked[IRD_MAX_RANKED - 1].score;
    orEqual = true;
  }
  double leds = g.lineRho[i] >= g.lineRho[j] ? PairLeds(g, i, j) : PairLeds(g, j, i);
  double penalty = Option(IRD_OPT_LINE_PENALTY) ? 0.025 * (i + j) + 1.0 : 1.0;
  // Bound(distance) = leds * bonus(distance) / penalty * 1.001 + 1e-6.
  double bonus = (most - 1e-6) / 1.001 * penalty / leds;
  if (!Option(IRD_OPT_BONUSES)) {
    double bound = Bound(leds, 0.0, i, j);
    return bound < most || (orEqual && bound <= most);
  }
  // bonus >= 1.25 + 0.125 * distance / 60 for every distance up to `reach`.
  double reach = (bonus - 1.25) * 480.0;
  if (!(reach > 0.0)) return false;
  const double limit2 = reach * reach * (1.0 - 1e-9);
  auto far = [](float loA, float hiA, float loB, float hiB) {
    return std::max(fabs(static_cast<double>(hiA) - loB), fabs(static_cast<double>(hiB) - loA));
  };
  double dx = far(g.boxLo[i][0], g.boxHi[i][0], g.boxLo[j][0], g.boxHi[j][0]);
  double dy = far(g.boxLo[i][1], g.boxHi[i][1], g.boxLo[j][1], g.boxHi[j][1]);
  if (dx * dx + dy * dy <= limit2) return true;
  for (int s = 0; s < g.lineSegments[i]; ++s) {
    const double x = g.segX[i][s], y = g.segY[i][s];
    for (int t = 0; t < g.lineSegments[j]; ++t) {
      double ex = x - g.segX[j][t], ey = y - g.segY[j][t];
      if (!(ex * ex + ey * ey <= limit2)) return false;  // also a distance that is no number
    }
  }
  return true;
}

// After the column pairs are found: the columns in pairs, and their segment centres.
bool ColumnsUnrankable(const GunState& g, int i, int j) {
  if (g.solving || (g.rankedCount < IRD_MAX_RANKED && g.floorScore <= 0.0)) return false;
  uint32_t used = 0;
  for (int p = 0; p < g.pairCount; ++p) used |= (1u << g.pairs[p][0]) | (1u << g.pairs[p][1]);
  double farthest2 = 0.0, scores[IRD_MAX_COLUMNS];
  int count = 0;
  for (uint32_t bits = used; bits; bits &= bits - 1) {
    const Column& c = g.columns[__builtin_ctz(bits)];
    double ex = static_cast<double>(c.a->cx) - c.b->cx, ey = static_cast<double>(c.a->cy) - c.b->cy;
    double d2 = ex * ex + ey * ey;
    if (!(d2 <= farthest2)) farthest2 = d2;
    int na = std::min(std::max(c.a->n, 0), static_cast<int>(IRD_SEGMENT_SPOTS));
    int nb = std::min(std::max(c.b->n, 0), static_cast<int>(IRD_SEGMENT_SPOTS));
    scores[count++] = g.rowScore[0][na] + g.rowScore[1][nb];
  }
  // Each marker column takes one of the columns at most: the best of them count.
  std::sort(scores, scores + count, std::greater<double>());
  double leds = 0.0;
  for (int k = 0; k < count && k < g.markerColumns; ++k) leds += scores[k];
  leds = std::min(leds, g.ledBound[count]);
  return Unrankable(g, Bound(leds, farthest2, i, j));
}

// The pair's columns and markers (ScorePair, past its quick refusals); 0 also for a pair that
// could not enter the full ranking.
__attribute__((noinline)) float ScoreColumns(GunState& g, int gun, int i, int j, const IRLine& A,
                                             const IRLine& B, const Params& prm) {
  MatchColumns(g, A, B, prm);
  if (g.columnCount >= 2) FindColumnPairs(g, prm);
  if (g.pairCount == 0) return 0.0f;
  if (ColumnsUnrankable(g, i, j)) return 0.0f;
  float score = AssignMarkers(g, gun);
  if (Option(IRD_OPT_LINE_PENALTY)) score /= 0.025f * static_cast<float>(i + j) + 1.0f;
  return score;
}

// The score of lines i and j as the two marker rows (0: not a pair); the pair's columns and
// markers stay in g.
float ScorePair(GunState& g, int gun, int i, int j, const Params& prm) {
  g.pairCount = 0;
  const IRLine& li = g.lines[i];
  const IRLine& lj = g.lines[j];
  bool iIsA = li.rho >= lj.rho;
  const IRLine& A = iIsA ? li : lj;
  const IRLine& B = iIsA ? lj : li;
  g.lineA = iIsA ? i : j;
  g.lineB = iIsA ? j : i;
  g.columnCount = 0;
  if (A.segmentCount < 2 || B.segmentCount < 2) return 0.0f;
  float dr = fabsf(A.rho - B.rho);
  if (dr < 20.0f || dr > 320.0f) return 0.0f;
  if (fabs(static_cast<double>(B.theta) - A.theta) > kPairAngle) return 0.0f;
  return ScoreColumns(g, gun, i, j, A, B, prm);
}

// What the pair search reads of each line, side by side.
void Summarise(GunState& g) {
  for (int i = 0; i < g.peakCount; ++i) {
    const IRLine& l = g.lines[i];
    g.lineRho[i] = l.rho;
    g.lineTheta[i] = l.theta;
    g.lineThetaD[i] = l.theta;
    g.lineSegments[i] = l.segmentCount;
    float lo[2] = {HUGE_VALF, HUGE_VALF}, hi[2] = {-HUGE_VALF, -HUGE_VALF};
    for (int s = 0; s < l.segmentCount; ++s) {
      g.segX[i][s] = l.segments[s].cx;
      g.segY[i][s] = l.segments[s].cy;
      lo[0] = fminf(lo[0], l.segments[s].cx);
      lo[1] = fminf(lo[1], l.segments[s].cy);
      hi[0] = fmaxf(hi[0], l.segments[s].cx);
      hi[1] = fmaxf(hi[1], l.segments[s].cy);
    }
    memcpy(g.boxLo[i], lo, sizeof lo);
    memcpy(g.boxHi[i], hi, sizeof hi);
  }
  g.byAngleCount = 0;
  for (int i = 0; i < g.peakCount; ++i)
    if (g.lineSegments[i] >= 2 && g.lineThetaD[i] == g.lineThetaD[i])
      g.byAngle[g.byAngleCount++] = i;
  std::sort(g.byAngle, g.byAngle + g.byAngleCount,
            [&](int a, int b) { return g.lineThetaD[a] < g.lineThetaD[b]; });
  g.byAngleAll = g.byAngleCount;
  for (int i = 0; i < g.peakCount; ++i)
    if (g.lineSegments[i] >= 2 && !(g.lineThetaD[i] == g.lineThetaD[i]))
      g.byAngle[g.byAngleAll++] = i;
  float lo[2] = {HUGE_VALF, HUGE_VALF}, hi[2] = {-HUGE_VALF, -HUGE_VALF};
  g.centresAreNumbers = true;
  for (int i = 0; i < g.peakCount; ++i) {
    if (g.lineSegments[i] == 0) continue;
    for (int k = 0; k < 2; ++k) {
      if (!(fabsf(g.boxLo[i][k]) < 1e9f && fabsf(g.boxHi[i][k]) < 1e9f))
        g.centresAreNumbers = false;
      lo[k] = fminf(lo[k], g.boxLo[i][k]);
      hi[k] = fmaxf(hi[k], g.boxHi[i][k]);
    }
  }
  double dx = static_cast<double>(hi[0]) - lo[0], dy = static_cast<double>(hi[1]) - lo[1];
  g.centresSpan2 = g.centresAreNumbers ? dx * dx + dy * dy : HUGE_VAL;
  const bool eight = EightMarkers();
  for (int n = 0; n <= IRD_MAX_COLUMNS; ++n) g.ledBound[n] = LedBound(n, eight);
  g.markerColumns = eight ? 4 : 5;
  for (int row = 0; row < 2; ++row) {
    for (int n = 0; n <= IRD_SEGMENT_SPOTS; ++n) {
      double most = 0.0;
      for (int c = 0; c < g.markerColumns; ++c)
        most = std::max(most, SegmentScore(n, c, row == 1, eight));
      g.rowScore[row][n] = most;
    }
  }
  for (int i = 0; i < g.peakCount; ++i) {
    double top[IRD_MAX_SEGMENTS], bottom = 0.0;
    const IRLine& l = g.lines[i];
    for (int s = 0; s < l.segmentCount; ++s) {
      int n = std::min(std::max(l.segments[s].n, 0), static_cast<int>(IRD_SEGMENT_SPOTS));
      top[s] = g.rowScore[0][n];
      bottom = std::max(bottom, g.rowScore[1][n]);
    }
    std::sort(top, top + l.segmentCount, std::greater<double>());
    g.topScores[i][0] = 0.0;
    for (int k = 1; k <= 5; ++k)
      g.topScores[i][k] = g.topScores[i][k - 1] + (k <= l.segmentCount ? top[k - 1] : 0.0);
    g.bottomScore[i] = bottom;
  }
}

// ScorePair's quick refusals (the same tests in the same arithmetic: what is not a number
// passes, as there).
bool Refused(const GunState& g, int i, int j) {
  if (g.lineSegments[i] < 2 || g.lineSegments[j] < 2) return true;
  float dr = fabsf(g.lineRho[i] - g.lineRho[j]);
  if (dr < 20.0f || dr > 320.0f) return true;
  return fabs(g.lineThetaD[j] - g.lineThetaD[i]) > kPairAngle;
}

// Line i's partners j from i + 1 to `to` that ScorePair's quick refusals let through, in rising
// order, into kept; returns their count. Only lines of two segments or more are partners, and
// their angles within kPairAngle of line i's lie together among them sorted by angle (the
// difference of two angles is exact in double): that stretch is marked in a bitmap of lines and
// walked in line order. Lines whose angle is not a number are partners of every line.
int Partners(const GunState& g, int i, int to, int* kept) {
  if (g.lineSegments[i] < 2) return 0;
  uint64_t marked[IRD_MAX_LINES / 64] = {};
  const double thetaI = g.lineThetaD[i];
  const int* order = g.byAngle;
  const int count = g.byAngleCount;
  if (thetaI == thetaI) {
    auto angle = [&](int k) { return g.lineThetaD[order[k]]; };
    int lo = 0, hi = count;  // first with angle - thetaI >= -kPairAngle
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (angle(mid) - thetaI < -kPairAngle)
        lo = mid + 1;
      else
        hi = mid;
    }
    int from = lo;
    hi = count;  // first with angle - thetaI > kPairAngle
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (!(angle(mid) - thetaI > kPairAngle))
        lo = mid + 1;
      else
        hi = mid;
    }
    for (int k = from; k < lo; ++k) marked[order[k] >> 6] |= uint64_t(1) << (order[k] & 63);
    for (int k = count; k < g.byAngleAll; ++k)  // angles that are no number
      marked[order[k] >> 6] |= uint64_t(1) << (order[k] & 63);
  } else {
    for (int k = 0; k < g.byAngleAll; ++k) marked[order[k] >> 6] |= uint64_t(1) << (order[k] & 63);
  }
  const float rhoI = g.lineRho[i];
  int n = 0;
  for (int w = (i + 1) >> 6; w < IRD_MAX_LINES / 64; ++w) {
    uint64_t bits = marked[w];
    if (w == (i + 1) >> 6) bits &= ~uint64_t(0) << ((i + 1) & 63);
    for (; bits; bits &= bits - 1) {
      int j = (w << 6) + __builtin_ctzll(bits);
      if (j >= to) return n;
      float dr = fabsf(rhoI - g.lineRho[j]);
      if (dr < 20.0f || dr > 320.0f) continue;
      kept[n++] = j;
    }
  }
  return n;
}

struct Seed {
  int i, j;
  float score;
};

// Scores the pairs of the strongest lines first (rising i + j, where the line penalty is least)
// until kSeeds have a score: the tenth best of them is a score the ranking's tenth will reach,
// below which no pair can enter it. Only when every segment centre is a number (every score
// then is one, and the ranking is the ten best scores, the earlier pair first among equals).
constexpr int kSeeds = 40;
constexpr int kSeedTries = 4 * kSeeds;  // pairs scored at most while seeding

int ScoreSeeds(GunState& g, int gun, const Params& prm, Seed* seeds) {
  g.floorScore = 0.0;
  const int n = g.peakCount;
  if (!g.centresAreNumbers || n < 2) return 0;
  int count = 0, scored = 0;
  for (int sum = 1; sum <= 2 * n - 3 && scored < kSeeds && count < kSeedTries; ++sum) {
    for (int i = std::max(0, sum - (n - 1)); 2 * i < sum && scored < kSeeds && count < kSeedTries;
         ++i) {
      int j = sum - i;
      if (Refused(g, i, j)) continue;
      float score = ScorePair(g, gun, i, j, prm);
      seeds[count++] = Seed{i, j, score};
      if (score != 0.0f) ++scored;
    }
  }
  if (scored >= IRD_MAX_RANKED) {
    float best[kSeeds];
    int m = 0;
    for (int k = 0; k < count; ++k)
      if (seeds[k].score != 0.0f) best[m++] = seeds[k].score;
    std::nth_element(best, best + IRD_MAX_RANKED - 1, best + m, std::greater<float>());
    g.floorScore = best[IRD_MAX_RANKED - 1];
  }
  std::sort(seeds, seeds + count,
            [](const Seed& a, const Seed& b) { return a.i < b.i || (a.i == b.i && a.j < b.j); });
  return count;
}

// The largest i + j of a pair that may still enter the ranking: beyond it the line penalty keeps
// the bound of any pair below the floor score.
int LastSum(const GunState& g) {
  const int none = 2 * IRD_MAX_LINES;
  if (g.floorScore <= 0.0 || !Option(IRD_OPT_LINE_PENALTY)) return none;
  double most = g.ledBound[IRD_MAX_COLUMNS];
  if (Option(IRD_OPT_BONUSES)) most *= 1.0 + 0.125 * 2.0 + 0.125 * sqrt(g.centresSpan2) / 60.0;
  most = most * 1.001 + 1e-6;
  // most / (0.025 * sum + 1) < floorScore beyond this sum; one more for rounding.
  double sum = (most / g.floorScore - 1.0) / 0.025 + 1.0;
  return sum < none ? static_cast<int>(sum) : none;
}

// Scores every pair of lines as the two marker rows and keeps the ten best, then solves the
// best. The pairs are taken in ScorePair's order and ScorePair's quick refusals are made first.
// A pair whose bound shows it cannot enter the ranking is not scored, nor is a pair beyond the
// last sum, and the seeds' scores are kept rather than worked out again: the ranking is the one
// of scoring every pair. When nothing is ranked, the last pair is scored again for the state it
// leaves.
void Identify(GunState& g, int gun, const Params& prm) {
  g.rankedCount = 0;
  g.pairCount = 0;
  g.solving = 0;
  Summarise(g);
  Seed seeds[kSeedTries];
  const int seedCount = ScoreSeeds(g, gun, prm, seeds);
  const int n = g.peakCount, lastSum = LastSum(g);
  int nextSeed = 0;
  int kept[IRD_MAX_LINES];
  for (int i = 0; i < n && i < lastSum; ++i) {
    const int to = std::min(n, lastSum - i + 1);
    const int keptCount = Partners(g, i, to, kept);
    for (int m = 0; m < keptCount; ++m) {
      const int j = kept[m];
      float score;
      while (nextSeed < seedCount &&
             (seeds[nextSeed].i < i || (seeds[nextSeed].i == i && seeds[nextSeed].j < j)))
        ++nextSeed;
      if (nextSeed < seedCount && seeds[nextSeed].i == i && seeds[nextSeed].j == j) {
        score = seeds[nextSeed].score;
        g.lineA = g.lineRho[i] >= g.lineRho[j] ? i : j;
        g.lineB = g.lineRho[i] >= g.lineRho[j] ? j : i;
      } else {
        if (PairUnrankable(g, i, j)) continue;
        score = ScorePair(g, gun, i, j, prm);
      }
      if (score != 0.0f) RankInsert(g, score, g.lineA, g.lineB);
    }
  }
  if (g.rankedCount == 0 && n >= 2) ScorePair(g, gun, n - 2, n - 1, prm);
  if (g.rankedCount > 0) {
    int a = g.ranked[0].a, b = g.ranked[0].b;
    g.solving = 1;
    ScorePair(g, gun, a, b, prm);
    g.bestA = a;
    g.bestB = b;
  } else {
    g.bestA = g.bestB = -1;
  }
}

}  // namespace

int IRDecide_Init() {
  gOptions.store(0);
  return 0;
}

int IRDecide_Set_Options(int bits) { return gOptions.fetch_or(bits) | bits; }
int IRDecide_Clear_Options(int bits) {
  int mask = bits ^ 0xFFFF;
  return gOptions.fetch_and(mask) & mask;
}
int IRDecide_Toggle_Options(int bits) { return gOptions.fetch_xor(bits) ^ bits; }
int IRDecide_Test_Option(int bits) { return Option(bits) ? 1 : 0; }
void IRDecide_Quit() {}

void IRDecide_Frame(int gun) {
  if (!ValidGun(gun) || gPaused.load()) return;
  GunState& g = gState[gun];
  const Params& prm = CurrentParams();
  g.aimX = g.aimY = -1.0f;
  memset(g.flags, 0, sizeof g.flags);
  TakeSpots(g, gun);
  CastVotes(g);
  MergePeaks(g);
  BuildPeaks(g);
  SetUpLines(g);
  for (int i = 0; i < g.peakCount; ++i) Segment(g, g.lines[i], prm);
  for (int i = 0; i < g.peakCount; ++i) {
    if (Option(IRD_OPT_OFFSET_CLUSTER)) OffsetCluster(g.lines[i], g);
    if (Option(IRD_OPT_ANGLE_OUTLIERS)) AngleOutliers(g.lines[i], g);
  }
  if (Option(IRD_OPT_REFIT))
    for (int i = 0; i < g.peakCount; ++i) Refit(g, g.lines[i]);
  Identify(g, gun, prm);
}

void IRDecide_Get_Aim(int gun, float* x, float* y) {
  if (!ValidGun(gun)) return;
  if (x) *x = gState[gun].aimX;
  if (y) *y = gState[gun].aimY;
}

void IRDecide_Set_Aim(int gun, float x, float y) {
  if (!ValidGun(gun)) return;
  gState[gun].aimX = x;
  gState[gun].aimY = y;
}

int IRDecide_Visibility(int gun) {
  if (!ValidGun(gun)) return 0;
  const GunState& g = gState[gun];
  return g.solving ? 2 * g.pairCount + 2 : g.pairCount;
}

void IRDecide_Get_Marker_Flags(int gun, int* flags) {
  if (ValidGun(gun) && flags) memcpy(flags, gState[gun].flags, sizeof gState[gun].flags);
}

int IRDecide_Toggle_Pause() { return gPaused.fetch_xor(1) ^ 1; }

void IRDecide_Get_Spots(int gun, int* count, const IRSpot** spots) {
  if (!ValidGun(gun) || !count || !spots) return;
  *count = gState[gun].spotCount;
  *spots = gState[gun].spots;
}

void IRDecide_Get_Votes(int gun, int* out) {
  if (!ValidGun(gun) || !out) return;
  for (int i = 0; i < IRD_CELLS; ++i) out[i] = gState[gun].votes[i];
}

void IRDecide_Get_Lines(int gun, int* peakCount, IRPeak* peaks, IRLine* lines, int* bestA,
                        int* bestB) {
  if (!ValidGun(gun) || !peakCount || !peaks || !lines) return;
  const GunState& g = gState[gun];
  *peakCount = g.peakCount;
  memcpy(peaks, g.peaks, sizeof g.peaks);
  memcpy(lines, g.lines, sizeof g.lines);
  if (bestA) *bestA = g.bestA;
  if (bestB) *bestB = g.bestB;
}

void IRDecide_Get_Ranking(int gun, int* count, IRRanked* entries) {
  if (!ValidGun(gun) || !count || !entries) return;
  *count = gState[gun].rankedCount;
  memcpy(entries, gState[gun].ranked, sizeof gState[gun].ranked);
}

void IRDecide_Get_Markers(int gun, IRMarkerList* out) {
  if (ValidGun(gun) && out) *out = gState[gun].markers;
}

void IRDecide_Density(int gun) {
  if (!ValidGun(gun)) return;
  GunState& g = gState[gun];
  memset(g.density, 0, sizeof g.density);
  memset(g.smoothed, 0, sizeof g.smoothed);
  for (int i = 0; i < g.spotCount; ++i) {
    float x = g.spots[i].x, y = g.spots[i].y;
    if (!(x >= 0.0f && x < 805.0f && y >= 0.0f && y < 621.0f)) continue;
    ++g.density[static_cast<int>(y / 23.0f)][static_cast<int>(x / 23.0f)];
  }
  for (int cy = 0; cy < IRD_DENSITY_ROWS; ++cy) {
    for (int cx = 0; cx < IRD_DENSITY_COLUMNS; ++cx) {
      if (cx == 0 || cy == 0 || cx == IRD_DENSITY_COLUMNS - 1 || cy == IRD_DENSITY_ROWS - 1) {
        g.smoothed[cy][cx] = g.density[cy][cx];
        continue;
      }
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += g.density[cy + dy][cx + dx];
      g.smoothed[cy][cx] = sum;
    }
  }
}

void IRDecide_Get_Density(int gun, int cx, int cy, int* out) {
  if (!ValidGun(gun) || !out || cx < 0 || cy < 0 || cx >= IRD_DENSITY_COLUMNS ||
      cy >= IRD_DENSITY_ROWS)
    return;
  *out = gState[gun].smoothed[cy][cx];
}

void IRDecide_Rank_Self_Test(int gun) {
  if (!ValidGun(gun)) return;
  GunState& g = gState[gun];
  g.rankedCount = 0;
  g.pairCount = 0;
  for (int s = 0; s <= 12; ++s) RankInsert(g, static_cast<float>(s), s, s);
  g.rankedCount = 0;
  g.pairCount = 0;
  for (int s = 13; s >= 0; --s) RankInsert(g, static_cast<float>(s), s, s);
  for (int k = 0; k < 30; ++k) {
    float s = g.ranked[IRD_MAX_RANKED - 1].score + 1.0f;
    RankInsert(g, s, static_cast<int>(s) & 0xFF, static_cast<int>(s) & 0xFF);
  }
}
