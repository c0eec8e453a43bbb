// Services of the media subsystem (video, webcam, sound) that other folders call before
// that subsystem is built. Each is a placeholder in pending.cpp; the subsystem replaces this
// header and that file with its own modules.
// Depends on: core/gamelog.
#pragma once

// Stops capture and closes the webcam; 0 or 1.
int WebcamClose();

// The audio configuration that SoundInit uses.
void SoundSetConfig(int outputChannels, int mixChannels, int frequency, int chunkSize,
                    int format);
// Start-up step: 1 on success, -1 on failure.
int SoundInit();
int SoundUpdate();
void SoundReset();
void SoundShutdown();
// The master volume in percent.
void SoundSetMasterVolume(float percent);
// Loads a sound bank from the category "SND"; 0 or a negative code.
int SoundLoadBank(const char* bankName, int flags);

#include <stdint.h>

struct ResNode;
// A RESSUB_IMG1 image resource naming an existing GL texture; out (may be null) is set to null
// first.
int imgCreateFromTexture(ResNode** out, const char* name, uint32_t sceneMask, int width,
                         int height, int depth, int bytesPerPixel, uint32_t texture);
