// The aim solver of the cabinets with two marker rows (see aimsolver.h).
#include "lightgun/aimsolver.h"

#include <stdint.h>

#include "lightgun/frameprep.h"
#include "lightgun/markerid.h"
#include "lightgun/tracking.h"

int IRSolve_Init() {
  for (int gun = 0; gun < IRT_GUNS; ++gun) {
    irt_pointsFree(gun);
    // The first call moves the current clusters into the previous list; the second overwrites that
    // list with the now empty current one, so the gun starts with neither.
    irt_clustersRetire(gun);
    irt_clustersRetire(gun);
  }
  return 0;
}

int IRSolve_Frame(int gun, float* x, float* y, float* range) {
  if (gun < 0 || gun >= IRT_GUNS) return -1;
  irt_solverSpotsFill(gun);
  irt_solverListClear(gun);  // the list belongs to the 12-marker solver
  IRDecide_Frame(gun);
  // Both start at -1, the mark for no aim, so a call that leaves them alone still makes this frame
  // return -1 below, with the outputs written all the same.
  float ax = -1.0f, ay = -1.0f;
  IRDecide_Get_Aim(gun, &ax, &ay);
  float band = static_cast<float>(IRDecide_Visibility(gun));
  int entry = gun == 0 ? IRT_ERR_P1_NO_LEDS : IRT_ERR_P2_NO_LEDS;
  if (band == 0.0f)
    irt_errorMark(entry);
  else
    irt_errorClear(entry);
  int flags[10] = {};
  IRDecide_Get_Marker_Flags(gun, flags);
  int32_t markers[IRT_MARKERS] = {};
  for (int i = 0; i < 10; ++i) markers[i] = flags[i];
  irt_gunSetMarkers(gun, markers);
  irt_gunCountFrame(gun);
  if (x) *x = ax;
  if (y) *y = ay;
  if (range) *range = band;
  return ax == -1.0f || ay == -1.0f ? -1 : 0;
}
