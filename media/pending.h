// Services of the media subsystem (the webcam) that other folders call
// before those parts are built. Each is a placeholder in pending.cpp; the subsystem replaces
// this header and that file with its own modules.
// Depends on: core/gamelog.
#pragma once
#include <stdint.h>

struct Obj;

// Stops capture and closes the webcam; 0 or 1.
int WebcamClose();
// Whether a webcam is open (1) or not (0); capture on or off; the current frame into the
// snapshot texture (0, -1); the live and snapshot textures (0 when there is none).
int WebcamIsOpen();
int WebcamSetStream(int on);
int WebcamTakeSnapshot();
uint32_t WebcamGetStreamTexture();
uint32_t WebcamGetSnapshotTexture();
