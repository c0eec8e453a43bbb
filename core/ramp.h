// Timed blends: ramps advanced by the frame time, clamped and cosine interpolation, the
// fade-in/fade-out envelope curves, chained blend factors and an eased approach.
// Depends on: no other module.
#pragma once

struct Ramp {
  float time;
  float from;
  float to;
  float duration;  // 0 or below: complete at once
  float rate;      // (to - from) / duration while running, else 0
  float fraction;  // time / duration as last computed
  float value;
};

struct EaseApproach {
  float value;
  float range;
};

int RampInit(Ramp* ramp, float from, float to, float duration);
int RampAdvance(Ramp* ramp, float step, int add);
float RampValue(const Ramp* ramp);

float LerpClamped(float a, float b, float t);
void Vec3LerpClamped(const float a[3], const float b[3], float out[3], float t);
void Lerp4Clamped(const float a[4], const float b[4], float out[4], float t);
float InvLerpClamped(float x, float lo, float hi);
float CosineLerp(float a, float b, float t);
float EaseCurve(float t, int curveIn, int curveOut);
void ProbToConditional(int count, float* weights, float* factors);
void ProbToConditional3(const float weights[3], float factors[3]);
float EaseApproachStep(EaseApproach* record, float target);
float EaseApproachValue(const EaseApproach* record);
