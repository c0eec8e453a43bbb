// Services of the media subsystem (video, webcam, image resources) that other folders call
// before those parts are built. Each is a placeholder in pending.cpp; the subsystem replaces
// this header and that file with its own modules.
// Depends on: core/gamelog.
#pragma once
#include <stdint.h>

// Stops capture and closes the webcam; 0 or 1.
int WebcamClose();

struct ResNode;
// A RESSUB_IMG1 image resource naming an existing GL texture; out (may be null) is set to null
// first.
int imgCreateFromTexture(ResNode** out, const char* name, uint32_t sceneMask, int width,
                         int height, int depth, int bytesPerPixel, uint32_t texture);
