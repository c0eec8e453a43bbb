// Ground truth for the light-gun aim: renders the spot frame a gun camera sees of a cabinet's
// marker LEDs from a known pose (pinhole camera, 800 x 600 camera space, bore sight (400, 300),
// spots delivered at 1/1.25 scale with pixel counts 6 to 254) and gives the true aim: the cabinet
// point on the bore sight shifted by the calibration offset. Poses roll the gun so that each
// marker row lies within 40 degrees of the camera's y axis. Options add centroid noise, drop
// markers, add stray spots or render for a flipped gun. Errors are measured on an 800 x 600
// screen mapped from the layout's four corner markers.
#pragma once
#include <random>
#include <vector>

#include "lightgun/gunlink.h"

namespace irtruth {

struct Pose {
  double targetX, targetY;  // cabinet point on the bore sight
  double camX, camY, distance;
  double roll;   // radians off the nominal quarter turn
  double focal;  // camera-space pixels
};

struct Options {
  double noise = 0.0;  // centroid deviation, camera pixels
  int dropMarkers = 0;
  int straySpots = 0;
  bool flipped = false;
  float calibX = 0.0f, calibY = 0.0f;  // the gun's calibration offset
};

struct Frame {
  std::vector<cmgr_spot> spots;  // camera pixels
  double truthX = -1.0, truthY = -1.0;
  int markers = 0;             // markers rendered
  double centres[12][2] = {};  // each layout id's LED mean, prepared pixels, without noise
};

// A random pose for the cabinet type (2-row types and 3, 4).
Pose RandomPose(int type, std::mt19937& rng);
// false when a marker LED falls outside the camera area.
bool Render(int type, const Pose& pose, const Options& options, std::mt19937& rng, Frame* out);
// A pose whose frame is fully in view (up to 1000 tries).
bool RandomFrame(int type, const Options& options, std::mt19937& rng, Frame* out);
// Cabinet units to the 800 x 600 screen of the layout's corner markers.
void ToScreen(int type, double x, double y, double* sx, double* sy);

}  // namespace irtruth
