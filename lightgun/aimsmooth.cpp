// Aim smoothing (see aimsmooth.h).
#include "lightgun/aimsmooth.h"

#include <math.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

#include "lightgun/tracking.h"

namespace {

// Out-of-range predictions in a row after which IRKalman_Step rebuilds the filter; one in range
// sets the count back to 0.
constexpr int kRebuildAfter = 60;

// A null kalman means the gun has no filter; IRKalman_Step then hands its input back unchanged.
struct Filter {
  std::unique_ptr<cv::KalmanFilter> kalman;
  cv::Mat state;         // 4 x 1 measurement model state
  cv::Mat processNoise;  // 4 x 1
  cv::Mat measurement;   // 2 x 1
  cv::RNG rng;
  int failures = 0;
};

// history runs from newest to oldest, fill counts the samples since the last gap up to 3, and
// previous is the last filtered output.
struct Median {
  float history[3][2];
  int fill;
  float current[2], previous[2];
};

Filter gFilters[IRT_GUNS];
// Zero at program start, so smoothing is off until IRKalman_Enable.
std::atomic<int> gEnabled[IRT_GUNS];
Median gMedian[IRT_GUNS];

bool ValidGun(int gun) { return gun >= 0 && gun < IRT_GUNS; }

}  // namespace

int IRKalman_Init() {
  IRKalman_Create(0);
  IRKalman_Create(1);
  return 0;
}

int IRKalman_Quit() {
  IRKalman_Release(0);
  IRKalman_Release(1);
  return 0;
}

int IRKalman_Create(int gun) {
  if (!ValidGun(gun)) return -1;
  Filter& f = gFilters[gun];
  f.kalman.reset(new cv::KalmanFilter(4, 2, 0, CV_32F));
  cv::KalmanFilter& k = *f.kalman;
  f.state = cv::Mat::eye(4, 1, CV_32F);
  f.processNoise = cv::Mat::eye(4, 1, CV_32F);
  f.measurement = cv::Mat::eye(2, 1, CV_32F);
  f.rng = cv::RNG(static_cast<uint64_t>(-1));
  // Elements 0 and 1 are the position, 2 and 3 its change per step: each step adds 2 to 0 and 3 to
  // 1.
  k.transitionMatrix = (cv::Mat_<float>(4, 4) << 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1);
  cv::setIdentity(k.measurementMatrix, cv::Scalar::all(1));
  cv::setIdentity(k.processNoiseCov, cv::Scalar::all(0.00001));
  cv::setIdentity(k.measurementNoiseCov, cv::Scalar::all(0.001));
  // IRKalman_Step corrects before it predicts, so the first correction reads errorCovPre. As
  // identity against a measurement noise of 0.001 it gives a gain near 1 / 1.001, and the first
  // position is taken almost whole.
  for (cv::Mat* m : {&k.statePre, &k.statePost, &k.errorCovPre, &k.errorCovPost, &k.gain, &k.temp1,
                     &k.temp2, &k.temp3, &k.temp4, &k.temp5})
    cv::setIdentity(*m, cv::Scalar::all(1));
  f.rng.fill(k.statePost, cv::RNG::NORMAL, 0.0, 0.1);
  k.statePost.at<float>(0) = 400.0f;
  k.statePost.at<float>(1) = 300.0f;
  k.statePost.at<float>(2) = 0.0f;
  k.statePost.at<float>(3) = 0.0f;
  return 0;
}

int IRKalman_Release(int gun) {
  if (!ValidGun(gun)) return -1;
  Filter& f = gFilters[gun];
  f.kalman.reset();
  f.state.release();
  f.processNoise.release();
  f.measurement.release();
  return 0;
}

// 0 inside the 800 x 600 area widened by margin, else -1: margin 200 allows x from -200 to 1000.
// The pair (-1, -1) stands for no aim and fails whatever the margin; NaN fails too.
int IRKalman_In_Range(float x, float y, int margin) {
  float m = static_cast<float>(margin);
  if (x == -1.0f && y == -1.0f) return -1;
  return x >= -m && x <= 800.0f + m && y >= -m && y <= 600.0f + m ? 0 : -1;
}

int IRKalman_Step(int gun, float x, float y, float* outX, float* outY) {
  if (!outX || !outY || !ValidGun(gun)) return -1;
  Filter& f = gFilters[gun];
  if ((x == -1.0f && y == -1.0f) || !f.kalman) {
    *outX = x;
    *outY = y;
    return -1;
  }
  cv::KalmanFilter& k = *f.kalman;
  f.state.at<float>(0) = x;
  f.state.at<float>(1) = y;
  // measurement first holds only the noise; the next line adds the position to it.
  f.rng.fill(f.measurement, cv::RNG::NORMAL, 0.0, sqrt(k.measurementNoiseCov.at<float>(0, 0)));
  f.measurement = k.measurementMatrix * f.state + f.measurement;
  k.correct(f.measurement);
  f.rng.fill(f.processNoise, cv::RNG::NORMAL, 0.0, sqrt(k.processNoiseCov.at<float>(0, 0)));
  f.state = k.transitionMatrix * f.state + f.processNoise;
  const cv::Mat& p = k.predict();
  // Copied out because p refers to a matrix inside the filter, which a rebuild below destroys.
  float px = p.at<float>(0), py = p.at<float>(1);
  if (IRKalman_In_Range(px, py, 200) != 0) {
    ++f.failures;
    *outX = x;
    *outY = y;
  } else if (!std::isfinite(px) || !std::isfinite(py)) {
    f.failures = kRebuildAfter;
    *outX = x;
    *outY = y;
  } else {
    f.failures = 0;
    *outX = px;
    *outY = py;
  }
  if (f.failures >= kRebuildAfter) {
    IRKalman_Release(gun);
    IRKalman_Create(gun);
    return -1;
  }
  return 0;
}

int IRKalman_Smooth(int gun, float x, float y) {
  float ox = 0.0f, oy = 0.0f;
  if (ValidGun(gun) && gEnabled[gun].load()) {
    // The result can be ignored: for a valid gun each path of the step writes both outputs, with
    // the raw aim when it fails.
    IRKalman_Step(gun, x, y, &ox, &oy);
  } else {
    ox = x;
    oy = y;
  }
  irt_gunSetAim(gun, ox, oy);
  return 0;
}

int IRKalman_Enable(int gun) {
  if (!ValidGun(gun)) return -1;
  gEnabled[gun].store(1);
  return 0;
}

int IRKalman_Disable(int gun) {
  if (!ValidGun(gun)) return -1;
  gEnabled[gun].store(0);
  return 0;
}

int IRMedian_Smooth(int gun, float x, float y, float* outX, float* outY) {
  if (!outX || !outY || !ValidGun(gun)) return -1;
  Median& m = gMedian[gun];
  if (x == -1.0f && y == -1.0f) {
    *outX = *outY = -1.0f;
    m.fill = 0;
    return -1;
  }
  m.history[2][0] = m.history[1][0];
  m.history[2][1] = m.history[1][1];
  m.history[1][0] = m.history[0][0];
  m.history[1][1] = m.history[0][1];
  m.history[0][0] = x;
  m.history[0][1] = y;
  // The first three samples after a gap pass through unfiltered; filtering starts with the fourth.
  if (m.fill <= 2) {
    ++m.fill;
    *outX = x;
    *outY = y;
    return 0;
  }
  float xs[3] = {m.history[0][0], m.history[1][0], m.history[2][0]};
  float ys[3] = {m.history[0][1], m.history[1][1], m.history[2][1]};
  std::sort(xs, xs + 3);
  std::sort(ys, ys + 3);
  // The highest of the three is dropped: 100, 104 and 300 give 0.4 * 100 + 0.6 * 104 = 102.4.
  float fx = 0.4f * xs[0] + 0.6f * xs[1], fy = 0.4f * ys[0] + 0.6f * ys[1];
  // A small move on either axis damps both: from (102, 50) to (102.1, 60) the output is (102.05,
  // 55).
  if (fabsf(fx - m.previous[0]) <= 0.2f || fabsf(fy - m.previous[1]) <= 0.15f) {
    fx = (fx + m.previous[0]) / 2.0f;
    fy = (fy + m.previous[1]) / 2.0f;
  }
  *outX = fx;
  *outY = fy;
  m.current[0] = m.previous[0] = fx;
  m.current[1] = m.previous[1] = fy;
  return 0;
}
