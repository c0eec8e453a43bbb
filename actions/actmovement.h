// The rows of the path, animation and channel actions (actions/actspline.cpp), the camera
// actions (actions/actcamera.cpp) and the attachment and travel actions (actions/actattach.cpp).
// Depends on: datatypes (the execution engine).
#pragma once
#include "datatypes/psm.h"

// Ids 38, 71-93, 213-215, 217-219, 227, 296.
const PSM_Action* ActSplineRows(int* count);
// Ids 56-66, 198, 200-202.
const PSM_Action* ActCameraRows(int* count);
// Ids 47, 181, 183, 185-187, 190, 191, 199, 253.
const PSM_Action* ActAttachRows(int* count);
