// Camera aim drift and the free camera: the camera of slot 0 leans toward where the players aim
// (smoothly, once a frame), and a debug fly-through pose is driven by the mouse while an Alt key
// is held. CamDriftUpdate computes both before the object update; the camera update applies them.
// Depends on: core/vecmath, io/input (the input state), objects (camera 0's key animation),
// render/camera, render/video (screen size); the keyboard's text focus through CamDriftServices.
#pragma once
#include "core/vecmath.h"

struct InputState;

// Services of higher layers. Null members: the keyboard never has the text focus.
struct CamDriftServices {
  const void* (*keyboardFocus)();
};
CamDriftServices* CamDriftGetServices();

enum {
  CAM_DRIFT_OFF = 0,
  CAM_DRIFT_P1 = 1,
  CAM_DRIFT_P2 = 2,
  CAM_DRIFT_BOTH = 3,
  CAM_DRIFT_TARGET = 4
};

struct CamDriftParams {
  Vec3 range;
  Vec3 speed;  // divisors
};

struct CamDriftState {
  int mode;
  CamDriftParams normal, alt;
  Vec3 target;
  Vec3 current;
  float gunMotionScale;
};
CamDriftState* CamDriftGet();

// Divisors of both sets 1, offset 0.
void CamDriftReset();
void CamDriftSetMode(int mode);
void CamDriftSetRange(float x, float y, float z);
void CamDriftSetRangeAlt(float x, float y, float z);
void CamDriftSetSpeed(float x, float y, float z);
void CamDriftSetSpeedAlt(float x, float y, float z);
void CamDriftSetTarget(const Vec3* point);
void CamDriftGetTarget(Vec3* out);
void CamDriftMatrix(Mat34* out);
// The target and smoothing steps for a given input state: the range set used, or null.
const CamDriftParams* CamDriftStep(const InputState* in);
void CamSetGunMotionScale(float scale);
// The per-frame step: 0, -1 without an input state.
int CamDriftUpdate();

// The free camera.
void CamFreeControl(const InputState* in);
void CamFreeGetPose(Mat34* outMatrix, Vec3* outPosition, Vec3* outAngles);
void CamFreeSetSlot(int slot);
int CamFreeGetSlot();
