// Services of the media subsystem (video, webcam) that other folders call before
// that subsystem is built. Each is a placeholder in pending.cpp; the subsystem replaces this
// header and that file with its own modules.
// Depends on: core/gamelog.
#pragma once

// Stops capture and closes the webcam; 0 or 1.
int WebcamClose();

