// The homography fits of the light-gun geometry, through OpenCV. A fit OpenCV cannot make (too
// few distinct points, collinear points, values that are not numbers, a result that is not
// finite) gives the all-zero matrix,
// so every projection through it has w = 0 and its caller leaves its outputs as they were.
#include <string.h>

#include <cmath>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "lightgun/frameprep.h"

int irt_homography(const double (*src)[2], const double (*dst)[2], int n, double* h) {
  memset(h, 0, sizeof(double) * 9);
  if (!src || !dst || n < 4) return 0;
  std::vector<cv::Point2d> from(static_cast<size_t>(n)), to(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(src[i][0]) || !std::isfinite(src[i][1]) || !std::isfinite(dst[i][0]) ||
        !std::isfinite(dst[i][1]))
      return 0;
    from[static_cast<size_t>(i)] = cv::Point2d(src[i][0], src[i][1]);
    to[static_cast<size_t>(i)] = cv::Point2d(dst[i][0], dst[i][1]);
  }
  cv::Mat m;
  try {
    m = cv::findHomography(from, to, 0);
  } catch (const cv::Exception&) {
    return 0;
  }
  if (m.empty() || m.rows != 3 || m.cols != 3) return 0;
  m.convertTo(m, CV_64F);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (!std::isfinite(m.at<double>(r, c))) {
        memset(h, 0, sizeof(double) * 9);
        return 0;
      }
      h[r * 3 + c] = m.at<double>(r, c);
    }
  }
  return 1;
}

void irt_invert3(const double* m, double* out) {
  memset(out, 0, sizeof(double) * 9);
  cv::Mat a(3, 3, CV_64F, const_cast<double*>(m));
  cv::Mat inverse;
  try {
    cv::invert(a, inverse, cv::DECOMP_SVD);
  } catch (const cv::Exception&) {
    return;
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[r * 3 + c] = inverse.at<double>(r, c);
  }
}
