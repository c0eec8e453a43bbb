// Marker identification for every cabinet type but the 12-marker ones (3 and 4). From a gun's
// prepared spots it finds the two straight rows of marker LEDs (a Hough vote over spot pairs),
// cuts each row into segments (ideally one per marker), pairs the segments of two rows into
// columns, fits the column run to the cabinet's marker layout by LED counts and solves the
// camera-to-cabinet homography; the bore sight (shifted by the gun's calibration offset) carried
// through it is the gun's raw aim point, and the calibration point carried back is the
// calibration candidate. State is per gun in fixed static tables; a frame allocates nothing.
// Depends on: lightgun/frameprep.h (points, line fits, layouts, homography),
// lightgun/tracking.h (cabinet type, tracking mode, calibration).
#pragma once
#include <stdint.h>

enum {
  IRD_MAX_SPOTS = 255,
  IRD_ANGLE_BINS = 41,
  IRD_OFFSET_BINS = 420,
  IRD_CELLS = IRD_ANGLE_BINS * IRD_OFFSET_BINS,
  IRD_MAX_LINES = 256,
  IRD_MAX_SEGMENTS = 20,
  IRD_SEGMENT_SPOTS = 20,
  IRD_MAX_COLUMNS = 10,
  IRD_MAX_RANKED = 10,
  IRD_MAX_MARKERS = 40,
  IRD_DENSITY_COLUMNS = 35,
  IRD_DENSITY_ROWS = 27,
};

struct IRSpot {
  float x, y, size;
};

struct IRSegment {
  int32_t n;
  uint8_t spots[IRD_SEGMENT_SPOTS];
  float cx, cy;  // centroid
  float angle;   // [0, pi]; -1 without a fit
  float dist;    // from (400, 300) to the segment's line; 100000 without a fit
  float len;     // first to last spot; -1 marks the segment for removal
};

struct IRLine {
  float theta, rho;
  float dir[2], normal[2];
  int32_t cell;  // the vote cell whose spot set is the line's
  int32_t segmentCount;
  IRSegment segments[IRD_MAX_SEGMENTS];
  int32_t modified;
};

struct IRPeak {
  int32_t votes;
  int32_t cell;
};

struct IRRanked {
  float score;
  uint8_t a, b;
};

struct IRMarkerEntry {
  int32_t marker;
  const IRSegment* segment;
};

struct IRMarkerList {
  int32_t count;
  IRMarkerEntry entries[IRD_MAX_MARKERS];
};

enum {
  IRD_OPT_OFFSET_CLUSTER = 0x01,
  IRD_OPT_ANGLE_OUTLIERS = 0x02,
  IRD_OPT_SPLIT_LONG = 0x04,
  IRD_OPT_TRIM_FOUR = 0x08,
  IRD_OPT_REFIT = 0x10,
  IRD_OPT_LINE_PENALTY = 0x20,
  IRD_OPT_BONUSES = 0x40,
};

int IRDecide_Init();
int IRDecide_Set_Options(int bits);
int IRDecide_Clear_Options(int bits);
int IRDecide_Toggle_Options(int bits);
int IRDecide_Test_Option(int bits);
void IRDecide_Quit();
void IRDecide_Frame(int gun);
void IRDecide_Get_Aim(int gun, float* x, float* y);
void IRDecide_Set_Aim(int gun, float x, float y);
int IRDecide_Visibility(int gun);
void IRDecide_Get_Marker_Flags(int gun, int* flags);
int IRDecide_Toggle_Pause();
void IRDecide_Get_Spots(int gun, int* count, const IRSpot** spots);
void IRDecide_Get_Votes(int gun, int* out);
void IRDecide_Get_Lines(int gun, int* peakCount, IRPeak* peaks, IRLine* lines, int* bestA,
                        int* bestB);
void IRDecide_Get_Ranking(int gun, int* count, IRRanked* entries);
void IRDecide_Get_Markers(int gun, IRMarkerList* out);
// Spot density on 23-pixel cells; spots outside 0 <= x < 805, 0 <= y < 621 are skipped.
void IRDecide_Density(int gun);
void IRDecide_Get_Density(int gun, int cx, int cy, int* out);
void IRDecide_Rank_Self_Test(int gun);
