// Aim solver of every cabinet type but the 12-marker ones: once per frame and gun it runs the
// marker identification on the prepared spots and turns its outcome into the raw aim, a range
// band (the identified marker count), the gun's "cannot see" error and its marker list; it
// refreshes the gun's solver spot table and leaves the solver list empty.
// Depends on: lightgun/markerid.h, lightgun/frameprep.h, lightgun/tracking.h.
#pragma once

int IRSolve_Init();
// 0 with the aim (cabinet units) and the range band, -1 for a frame without an aim; the outputs
// are written either way.
int IRSolve_Frame(int gun, float* x, float* y, float* range);
