// Marker identification: spots to named markers to the raw aim point (see markerid.h).
#include "lightgun/markerid.h"

#include <math.h>
#include <string.h>

#include <atomic>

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
  // The line grid: the vote count of each cell and, apart, the spots behind them. Only the
  // counts are cleared each frame; a cell's spot bits are cleared when it gets its first vote,
  // so the frame touches the bits of the cells that were voted for alone.
  int32_t votes[IRD_CELLS];
  CellBits voters[IRD_CELLS];
  IRPeak peaks[IRD_MAX_LINES];
  int peakCount;
  IRLine lines[IRD_MAX_LINES];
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

void Vote(GunState& g, int cell, int spot) {
  CellBits& c = g.voters[cell];
  if (g.votes[cell] == 0) memset(&c, 0, sizeof c);
  uint32_t bit = 1u << (spot & 31);
  if (c.bits[spot >> 5] & bit) return;
  c.bits[spot >> 5] |= bit;
  ++g.votes[cell];
}

void CastVotes(GunState& g) {
  memset(g.votes, 0, sizeof g.votes);
  for (int i = 0; i < g.spotCount; ++i) {
    for (int j = i + 1; j < g.spotCount; ++j) {
      float dx = g.spots[i].x - g.spots[j].x, dy = g.spots[i].y - g.spots[j].y;
      float d2 = dx * dx + dy * dy;
      if (d2 < 4225.0f || d2 > 112896.0f) continue;
      if (dy < 0.0f) {
        dx = -dx;
        dy = -dy;
      }
      // Lines steeper than 50 degrees only: a pair well outside (below 47.7 degrees) is left
      // before the angle is worked out.
      if (dy < 1.1f * fabsf(dx)) continue;
      float theta = atan2f(dy, dx);
      if (static_cast<double>(theta) < kAngleMin || static_cast<double>(theta) > kAngleMax)
        continue;
      float rho = g.spots[i].x * -sinf(theta) + g.spots[i].y * cosf(theta);
      if (rho < -840.0f || rho > 840.0f) continue;
      int r = static_cast<int>(floorf((rho + 840.0f) / 4.0f));
      int t = static_cast<int>(floorf((theta - kAngleOrigin) / kAngleStep));
      // An offset of exactly +840 lands one past the last bin: such a vote is dropped.
      if (r < 0 || r >= IRD_OFFSET_BINS || t < 0 || t >= IRD_ANGLE_BINS) continue;
      int cell = t * IRD_OFFSET_BINS + r;
      Vote(g, cell, i);
      Vote(g, cell, j);
    }
  }
}

void MergePeaks(GunState& g) {
  for (int t = 1; t < IRD_ANGLE_BINS - 2; ++t) {
    for (int r = 1; r < IRD_OFFSET_BINS - 2; ++r) {
      int cell = t * IRD_OFFSET_BINS + r;
      int votes = g.votes[cell];
      if (votes <= 0) continue;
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
      if (larger || !any) continue;
      CellBits& c = g.voters[cell];
      for (int dt = -1; dt <= 1; ++dt) {
        for (int dr = -1; dr <= 1; ++dr) {
          if (!dt && !dr) continue;
          int n = cell + dt * IRD_OFFSET_BINS + dr;
          if (g.votes[n] <= 0) continue;
          for (int w = 0; w < 8; ++w) c.bits[w] |= g.voters[n].bits[w];
          g.votes[n] = 0;
        }
      }
      g.votes[cell] = Popcount(c);
    }
  }
}

void BuildPeaks(GunState& g) {
  memset(g.peaks, 0, sizeof g.peaks);
  for (int cell = 0; cell < IRD_CELLS; ++cell) {
    int votes = g.votes[cell];
    if (votes <= g.peaks[IRD_MAX_LINES - 1].votes) continue;
    int at = 0;
    while (g.peaks[at].votes >= votes) ++at;
    memmove(&g.peaks[at + 1], &g.peaks[at],
            sizeof(IRPeak) * static_cast<size_t>(IRD_MAX_LINES - 1 - at));
    g.peaks[at] = IRPeak{votes, cell};
  }
  g.peakCount = 0;
  while (g.peakCount < IRD_MAX_LINES && g.peaks[g.peakCount].votes > 0) ++g.peakCount;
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
  CellBits& c = g.voters[l.cell];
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
  const CellBits& c = g.voters[l.cell];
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

float ScoreColumns(GunState& g, int gun, int i, int j, const IRLine& A, const IRLine& B,
                   const Params& prm);

// The score of lines i and j as the two marker rows (0: not a pair); the pair's columns and
// markers stay in g.
inline float ScorePair(GunState& g, int gun, int i, int j, const Params& prm) {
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

// The pair's columns and markers (ScorePair, past its quick refusals).
__attribute__((noinline)) float ScoreColumns(GunState& g, int gun, int i, int j, const IRLine& A,
                                             const IRLine& B, const Params& prm) {
  MatchColumns(g, A, B, prm);
  if (g.columnCount >= 2) FindColumnPairs(g, prm);
  if (g.pairCount == 0) return 0.0f;
  float score = AssignMarkers(g, gun);
  if (Option(IRD_OPT_LINE_PENALTY)) score /= 0.025f * static_cast<float>(i + j) + 1.0f;
  return score;
}

void Identify(GunState& g, int gun, const Params& prm) {
  g.rankedCount = 0;
  g.pairCount = 0;
  g.solving = 0;
  for (int i = 0; i < g.peakCount; ++i) {
    for (int j = i + 1; j < g.peakCount; ++j) {
      float score = ScorePair(g, gun, i, j, prm);
      if (score != 0.0f) RankInsert(g, score, g.lineA, g.lineB);
    }
  }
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
