/*
 * Makes test frames whose right answer is known. RandomPose places a camera in front of the
 * cabinet, Render projects the LEDs of that cabinet type through it into spots, and the same
 * camera gives the true aim point on the cabinet plane, z = 0. RandomFrame repeats the two until
 * all LEDs are in view. ToScreen maps cabinet points to the screen on which errors are measured.
 * All randomness comes from the caller's generator, so an equally seeded one gives the same frames
 * with the same standard library.
 */
#include "tests/support/irgun_truth.h"

#include <math.h>

#include <algorithm>

#include "lightgun/frameprep.h"
#include "lightgun/tracking.h"

namespace irtruth {
namespace {

struct V3 {
  double x, y, z;
};
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Mul(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The vector must not be zero, as its length is the divisor.
V3 Norm(V3 a) { return Mul(a, 1.0 / sqrt(Dot(a, a))); }

// LED counts by layout id: from the marker tables (marker index to layout id and LED count).
int LedsOf(int type, int id) {
  static const int k8[8] = {3, 3, 3, 2, 2, 2, 3, 3};          // ids 0..7 of types 6 and 7
  static const int k10[10] = {1, 1, 1, 2, 2, 3, 3, 1, 3, 3};  // ids 0..9 of the others
  if (type == 6 || type == 7) return id < 8 ? k8[id] : 0;
  static const int k12[12] = {1, 1, 1, 2, 2, 2, 1, 2, 1, 2, 2, 1};  // types 3 and 4
  if (type == 3 || type == 4) return id < 12 ? k12[id] : 0;
  return id < 10 ? k10[id] : 0;
}

// The library returns the layout of its current cabinet type, a global setting, so the type is
// switched for the call and then put back.
IRMarkerLayout Layout(int type) {
  int saved = irt_systemGetCabinetType();
  irt_systemSetCabinetType(type);
  IRMarkerLayout l{};
  irt_markerLayoutGet(&l);
  irt_systemSetCabinetType(saved);
  return l;
}

int Ids(int type) { return type == 3 || type == 4 ? 12 : type == 6 || type == 7 ? 8 : 10; }

void Bounds(int type, double* minX, double* maxX, double* minY, double* maxY) {
  // The extremes start beyond the expected coordinates, so the first marker replaces all four.
  IRMarkerLayout l = Layout(type);
  *minX = *minY = 1e9;
  *maxX = *maxY = -1e9;
  for (int i = 0; i < Ids(type); ++i) {
    *minX = std::min(*minX, l.pos[i][0]);
    *maxX = std::max(*maxX, l.pos[i][0]);
    *minY = std::min(*minY, l.pos[i][1]);
    *maxY = std::max(*maxY, l.pos[i][1]);
  }
}

// Camera-space pixels per cabinet unit at the nominal distance, and the LED pitch in units.
// The 12-marker cabinets are seen closer, so that neighbouring markers stay farther apart than
// the frame preparation's linking distance (66 pixels).
double Scale(int type) {
  if (type == 6 || type == 7) return 3.4;
  return type == 3 || type == 4 ? 0.65 : 0.55;
}
double LedPitch(int type) { return type == 6 || type == 7 ? 4.0 : 20.0; }

struct Camera {
  V3 centre, forward, imageX, imageY;
  double focal;
};

// Builds the camera's axes from the pose, with the camera at negative z looking towards the plane.
// Looking straight on without roll, a two-row type gets image x along the cabinet's +y and image y
// along its -x; types 3 and 4 get both reversed.
Camera CameraOf(int type, const Pose& p) {
  Camera c;
  c.centre = {p.camX, p.camY, -p.distance};
  c.forward = Norm(Sub(V3{p.targetX, p.targetY, 0.0}, c.centre));
  // Image x along the cabinet's y: the gun held a quarter turn over; the 12-marker cabinets'
  // solver expects the other quarter turn (the right-hand column lower in the image).
  V3 right = {0.0, type == 3 || type == 4 ? -1.0 : 1.0, 0.0};
  // Takes out the part of right that lies along the view direction, leaving image x at a right
  // angle to it. The cross product below then has unit length without another Norm.
  V3 x = Norm(Sub(right, Mul(c.forward, Dot(right, c.forward))));
  V3 y = Cross(c.forward, x);
  c.imageX = Add(Mul(x, cos(p.roll)), Mul(y, sin(p.roll)));
  c.imageY = Add(Mul(x, -sin(p.roll)), Mul(y, cos(p.roll)));
  c.focal = p.focal;
  return c;
}

bool Project(const Camera& c, V3 point, double* u, double* v) {
  V3 d = Sub(point, c.centre);
  double z = Dot(d, c.forward);
  // A point level with the camera would divide by zero, and one behind it would appear mirrored in
  // the image.
  if (z <= 0.0) return false;
  *u = 400.0 + c.focal * Dot(d, c.imageX) / z;
  *v = 300.0 + c.focal * Dot(d, c.imageY) / z;
  return true;
}

}  // namespace

Pose RandomPose(int type, std::mt19937& rng) {
  double minX, maxX, minY, maxY;
  Bounds(type, &minX, &maxX, &minY, &maxY);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Pose p;
  double w = maxX - minX, h = maxY - minY;
  // Aims within the middle half of the width and from 5 to 95 percent of the height.
  p.targetX = minX + w * (0.25 + 0.5 * unit(rng));
  p.targetY = minY + h * (0.05 + 0.9 * unit(rng));
  p.focal = 600.0;
  // For types 6 and 7 this is 600 / 3.4, about 176 units, varied from about 159 to 203.
  p.distance = p.focal / Scale(type) * (0.9 + 0.25 * unit(rng));
  p.camX = p.targetX + (unit(rng) - 0.5) * 0.5 * p.distance;
  p.camY = p.targetY + (unit(rng) - 0.5) * 0.3 * p.distance;
  p.roll = (unit(rng) - 0.5) * 2.0 * 0.45;  // within about 26 degrees
  return p;
}

// On false, out holds a half-built frame; the next call clears it before use.
bool Render(int type, const Pose& pose, const Options& o, std::mt19937& rng, Frame* out) {
  IRMarkerLayout l = Layout(type);
  Camera c = CameraOf(type, pose);
  // The distribution needs a deviation above zero, so 1.0 fills in when noise is off, and no value
  // is drawn then.
  std::normal_distribution<double> noise(0.0, o.noise > 0.0 ? o.noise : 1.0);
  std::uniform_int_distribution<int> size(6, 254);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  out->spots.clear();
  int ids = Ids(type);
  std::vector<int> order(static_cast<size_t>(ids));
  for (int i = 0; i < ids; ++i) order[static_cast<size_t>(i)] = i;
  // Dropping the first entries of a shuffled list picks distinct markers; asking for more than
  // there are drops them all.
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<bool> dropped(static_cast<size_t>(ids), false);
  for (int i = 0; i < o.dropMarkers && i < ids; ++i)
    dropped[static_cast<size_t>(order[static_cast<size_t>(i)])] = true;
  out->markers = 0;
  for (auto& c : out->centres) c[0] = c[1] = 0.0;
  for (int id = 0; id < ids; ++id) {
    if (dropped[static_cast<size_t>(id)]) continue;
    ++out->markers;
    int n = LedsOf(type, id);
    for (int k = 0; k < n; ++k) {
      // Centres the LEDs on the marker: at a pitch of 20, three sit at -20, 0 and 20, and two at
      // -10 and 10.
      double offset = (k - (n - 1) / 2.0) * LedPitch(type);
      double u, v;
      if (!Project(c, V3{l.pos[id][0] + offset, l.pos[id][1], 0.0}, &u, &v)) return false;
      if (u < 4.0 || u > 796.0 || v < 4.0 || v > 596.0) return false;
      // Summed before noise and flip, so a flipped gun's centres stay in the unflipped image.
      out->centres[id][0] += u / n;
      out->centres[id][1] += v / n;
      if (o.noise > 0.0) {
        // Scaled up because the division by 1.25 below brings the deviation back to o.noise camera
        // pixels.
        u += 1.25 * noise(rng);
        v += 1.25 * noise(rng);
      }
      if (o.flipped) {
        // A half turn about the image centre (400, 300).
        u = 800.0 - u;
        v = 600.0 - v;
      }
      out->spots.push_back(cmgr_spot{static_cast<float>(u / 1.25), static_cast<float>(v / 1.25),
                                     static_cast<float>(size(rng))});
    }
  }
  for (int i = 0; i < o.straySpots; ++i)
    out->spots.push_back(cmgr_spot{static_cast<float>(unit(rng) * 639.0),
                                   static_cast<float>(unit(rng) * 479.0),
                                   static_cast<float>(size(rng))});
  // Mixes markers and strays, so the order of the spots tells nothing about their origin.
  std::shuffle(out->spots.begin(), out->spots.end(), rng);
  // The bore sight shifted by the calibration offset, carried to the cabinet plane.
  V3 ray =
      Add(c.forward, Add(Mul(c.imageX, o.calibX / c.focal), Mul(c.imageY, o.calibY / c.focal)));
  // The ray meets the plane where its z reaches 0: from a distance of 1000, a ray of (0.1, 0, 1)
  // gives t = 1000 and lands 100 units along x from the camera.
  double t = -c.centre.z / ray.z;
  out->truthX = c.centre.x + t * ray.x;
  out->truthY = c.centre.y + t * ray.y;
  return true;
}

bool RandomFrame(int type, const Options& options, std::mt19937& rng, Frame* out) {
  for (int i = 0; i < 1000; ++i)
    if (Render(type, RandomPose(type, rng), options, rng, out)) return true;
  return false;
}

void ToScreen(int type, double x, double y, double* sx, double* sy) {
  IRMarkerLayout l = Layout(type);
  double minX, maxX, minY, maxY;
  Bounds(type, &minX, &maxX, &minY, &maxY);
  double midY = (minY + maxY) / 2.0;
  // Corner markers: the outermost of the top and of the bottom row.
  double src[4][2], dst[4][2] = {{0, 0}, {800, 0}, {0, 600}, {800, 600}};
  bool have[4] = {false, false, false, false};
  for (int i = 0; i < Ids(type); ++i) {
    double px = l.pos[i][0], py = l.pos[i][1];
    // Rows start at index 0 for the top and 2 for the bottom, with the left corner first and the
    // right one after it, the same order as dst.
    int row = py < midY ? 0 : 2;
    if (!have[row] || px < src[row][0]) src[row][0] = px, src[row][1] = py, have[row] = true;
    if (!have[row + 1] || px > src[row + 1][0])
      src[row + 1][0] = px, src[row + 1][1] = py, have[row + 1] = true;
  }
  double h[9];
  // Four point pairs fix the projective mapping; its result is homogeneous, hence the division by
  // q[2].
  irt_homography(src, dst, 4, h);
  double p[3] = {x, y, 1.0}, q[3];
  irt_mat3MulPoint(h, p, q);
  *sx = q[0] / q[2];
  *sy = q[1] / q[2];
}

}  // namespace irtruth
