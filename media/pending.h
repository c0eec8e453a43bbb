// Services of the media subsystem (video, webcam, image resources) that other folders call
// before those parts are built. Each is a placeholder in pending.cpp; the subsystem replaces
// this header and that file with its own modules.
// Depends on: core/gamelog.
#pragma once
#include <stdint.h>

// Stops capture and closes the webcam; 0 or 1.
int WebcamClose();
