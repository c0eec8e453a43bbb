// Operations on the sound layer's playing channels: stop, count, volume with timed ramps, fixed
// pan, the listener camera, 3D positioning from a point, an object or a path animation, the
// frame step SoundUpdate, the play that steals by distance and two text dumps. Each operation
// addresses channels by index, by mask, by play id (-1 matches nothing) or by the name of the
// sound that plays; an index outside the channel table is ignored.
// Depends on: media/sound (the channel records), core (frame times, ramps, maths), objects (the
// object tree, camera slots, world transforms, model centres, key animations).
#pragma once
#include <stdint.h>

// Stop: Mix_HaltChannel, then the record is released (by index and mask: busy or not).
void SoundStop(int channel);
void SoundStopByMask(int32_t mask);
void SoundStopById(int32_t playId);
void SoundStopByName(const char* name);

int SoundCountByMask(int32_t mask);  // busy channels of the mask
int SoundCountById(int32_t playId);
int SoundCountByName(const char* name);
int SoundMaskIsIdle(int32_t mask);  // 1 when no channel of the mask is busy (0 without table)

// Volume in percent over ms milliseconds of game time (0: at once, cancelling a ramp).
void SoundSetVolume(int channel, float volume, int ms);
void SoundSetVolumeByMask(int32_t mask, float volume, int ms);
void SoundSetVolumeById(int32_t playId, float volume, int ms);
void SoundSetVolumeByName(const char* name, float volume, int ms);

// Fixed pan 0 (right) .. 100 (left) of the first matching busy channel; 0, or -1.
int SoundSetPan(int channel, float pan);
int SoundSetPanByMask(int32_t mask, float pan);
int SoundSetPanById(int32_t playId, float pan);
int SoundSetPanByName(const char* name, float pan);

void SoundSetListenerByMask(int32_t mask, int cameraSlot);
void SoundSetListenerById(int32_t playId, int cameraSlot);
void SoundSetListenerByName(const char* name, int cameraSlot);

void SoundSet3DOff(int channel);
void SoundSet3DOffByMask(int32_t mask);
void SoundSet3DOffById(int32_t playId);
void SoundSet3DOffByName(const char* name);

void SoundSet3D(int channel);
void SoundSet3DByMask(int32_t mask);
void SoundSet3DById(int32_t playId);
void SoundSet3DByName(const char* name);

void SoundSetPosition(int channel, float x, float y, float z);
void SoundSetPositionByMask(int32_t mask, float x, float y, float z);
void SoundSetPositionById(int32_t playId, float x, float y, float z);
void SoundSetPositionByName(const char* name, float x, float y, float z);

// The position follows the object (by index and mask: busy or not).
void SoundAttachObject(int channel, uint32_t objectId);
void SoundAttachObjectByMask(int32_t mask, uint32_t objectId);
void SoundAttachObjectById(int32_t playId, uint32_t objectId);
void SoundAttachObjectByName(const char* name, uint32_t objectId);

// The channels playing soundName follow a new key-animation object running the path resource
// pathName from camera slot cameraSlot; 0, or the object creation's error.
int SoundSetPathByName(const char* soundName, const char* pathName, int cameraSlot, float x,
                       float y, float z);
// The play id of the (n + 1)-th channel that follows objectId; -1 when none.
int SoundFindByObject(uint32_t objectId, int n);
int SoundChannelOfId(int32_t playId);
// Plays attached to an object, stealing the channel of equal priority farthest from the camera
// when it is farther than the object; the play id or -1.
int SoundPlayAtObject(const char* name, int32_t mask, float volume, int loops, int priority,
                      uint32_t objectId, int cameraSlot);

// 3D range: full volume up to near, silent from far; pan offset and range in camera-space x;
// power of the attenuation (never below 0); factor clamped to 0..1 and kept.
void SoundSetRange(float nearDist, float farDist, float panOffset, float panRange, float power,
                   float factor);
// Back to the defaults (1, 150, 50, 50, 2, 0.9).
void SoundResetRange();
// The attenuation at distance d under the range settings (0..1).
float SoundAttenuation(float d);
// The pan levels (left, right) of a camera-space point at attenuation a.
void SoundPanLevels(float x, float a, int* left, int* right);
// The pan levels of a fixed pan 0..100.
void SoundFixedPanLevels(float pan, int* left, int* right);

void SoundChannelUpdate3D(int channel);
// The frame step: releases finished records, restores looping chunks, advances ramps by the
// game clock and sets every busy channel's mixer volume and 3D pan. Returns 0.
int SoundUpdate();

// Text dumps into one 4096-byte buffer (each call replaces the previous text).
const char* SoundDebugChannels();
const char* SoundDebugBanks();
