// Aim smoothing: per gun a constant-velocity Kalman filter (OpenCV) over the raw aim point, run
// only while the gun's smoothing is enabled (it starts disabled); the filtered point is stored
// as the gun's aim. Also a weighted three-frame median smoother.
// Depends on: OpenCV's video module, lightgun/tracking.h (irt_gunSetAim).
#pragma once

int IRKalman_Init();
int IRKalman_Quit();
int IRKalman_Create(int gun);
int IRKalman_Release(int gun);
// Stores the filtered (or, disabled, the raw) point with irt_gunSetAim; 0.
int IRKalman_Smooth(int gun, float x, float y);
// One filter update: the prediction after correcting with (x, y). -1 for a missing output, for
// (-1, -1) (filter untouched, outputs = input) and when the filter was rebuilt.
int IRKalman_Step(int gun, float x, float y, float* outX, float* outY);
// 0 when -margin <= x <= 800 + margin and -margin <= y <= 600 + margin and (x, y) != (-1, -1).
int IRKalman_In_Range(float x, float y, int margin);
int IRKalman_Enable(int gun);
int IRKalman_Disable(int gun);
int IRMedian_Smooth(int gun, float x, float y, float* outX, float* outY);
