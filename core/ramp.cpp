/*
 * Computes blend values from time, weights or distance. A Ramp keeps its state between calls:
 * RampInit sets it up, RampAdvance moves it and RampValue reads the last result. EaseApproach
 * likewise carries its value from step to step, and the remaining functions work only on their
 * arguments.
 */
#include "core/ramp.h"

#include <math.h>

int RampInit(Ramp* ramp, float from, float to, float duration) {
  if (!ramp) return -1;
  ramp->time = 0.0f;
  ramp->from = from;
  ramp->to = to;
  ramp->duration = duration;
  if (duration > 0.0f) {
    ramp->rate = (to - from) / duration;
    ramp->fraction = 0.0f;
    ramp->value = from;
  } else {
    // A negative duration is also the start time, so time / duration is already 1.
    if (duration < 0.0f) ramp->time = duration;
    ramp->rate = 0.0f;
    ramp->fraction = 1.0f;
    ramp->value = to;
  }
  return 0;
}

int RampAdvance(Ramp* ramp, float step, int add) {
  if (!ramp) return -1;
  // With add set, step is a time increment; otherwise it is the absolute time.
  float t = add ? ramp->time + step : step;
  ramp->time = t;
  // Overshoot is cut to the end: duration 2, time 1.5 and an added step of 1 give 2.5, stored as
  // 2, with fraction 1.
  if (t > ramp->duration) {
    ramp->time = ramp->duration;
    ramp->rate = 0.0f;
    t = ramp->duration;
  }
  if (ramp->duration != 0.0f) {
    float f = t / ramp->duration;
    ramp->fraction = f;
    if (f > 1.0f)
      ramp->value = ramp->to;
    else if (f < 0.0f)
      ramp->value = ramp->from;
    else
      ramp->value = ramp->to * f + ramp->from * (1.0f - f);
  } else {
    ramp->fraction = 1.0f;
    ramp->value = ramp->to;
  }
  return 0;
}

float RampValue(const Ramp* ramp) { return ramp ? ramp->value : -1.0f; }

float LerpClamped(float a, float b, float t) {
  if (t > 1.0f) return b;
  if (t < 0.0f) return a;
  return t * b + (1.0f - t) * a;
}

void Vec3LerpClamped(const float a[3], const float b[3], float out[3], float t) {
  if (!a || !b || !out) return;
  for (int i = 0; i < 3; i++) out[i] = LerpClamped(a[i], b[i], t);
}

void Lerp4Clamped(const float a[4], const float b[4], float out[4], float t) {
  if (!a || !b || !out) return;
  for (int i = 0; i < 4; i++) out[i] = LerpClamped(a[i], b[i], t);
}

float InvLerpClamped(float x, float lo, float hi) {
  // Avoids dividing by zero. A reversed range works: x 3, lo 4, hi 0 gives 0.25.
  if (lo == hi) return 0.0f;
  float f = (x - lo) / (hi - lo);
  if (f < 0.0f) return 0.0f;
  if (f > 1.0f) return 1.0f;
  return f;
}

float CosineLerp(float a, float b, float t) {
  float f = static_cast<float>((1.0 - cos(t * 3.141592653589793)) * 0.5);
  return (1.0f - f) * a + f * b;
}

// Samples at every 0.05 of t; the 21st is the right-hand neighbour for the last interval.
static const float kEnvelope[4][21] = {
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {0.05f, 0.1f, 0.45f, 0.75f, 1, 1,     1,     1,    1,     1,   1,
     1,     1,    1,     1,     1, 0.75f, 0.45f, 0.1f, 0.05f, 0.0f},
    {0.25f, 0.5f, 0.75f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.75f, 0.5f, 0.25f, 0.0f},
    {0.55f, 0.85f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.85f, 0.55f, 0.0f},
};

float EaseCurve(float t, int curveIn, int curveOut) {
  // Written as a negated range so that NaN is rejected too, before the integer cast.
  if (!(t > -1.0f && t < 1.0f)) return 0.0f;
  float d = 20.0f * t;
  int e = static_cast<int>(d);
  if (e < 0 || e > 19) return 0.0f;
  if (curveIn < 0 || curveOut < 0 || curveIn > 3 || curveOut > 3) return 0.0f;
  // All rows are 1 around the middle, so changing rows at 0.5 causes no jump.
  int c = t <= 0.5f ? curveIn : curveOut;
  // Linear between neighbours: t 0.04 on row 1 has d 0.8 and e 0, giving 0.8 * 0.1 + 0.2 * 0.05 =
  // 0.09.
  float v = (d - static_cast<float>(e)) * kEnvelope[c][e + 1] +
            (static_cast<float>(e + 1) - d) * kEnvelope[c][e];
  if (v < 0.0f) return 0.0f;
  if (v > 1.0f) return 1.0f;
  return v;
}

void ProbToConditional(int count, float* p, float* f) {
  if (!p || !f || count <= 0) return;
  while (count > 3) {
    count--;
    float s = 1.0f - p[count];
    // Overwrites the caller's p, rescaling the earlier weights to sum to 1 again if they did
    // before. From {0.1, 0.2, 0.3, 0.4}, f[3] is 0.4 and the rest become about {0.167, 0.333,
    // 0.5}.
    for (int i = 0; i < count; i++) p[i] = s > 0.0f ? p[i] / s : 0.0f;
    f[count] = p[count];
  }
  if (count < 3) {
    for (int i = 0; i < count; i++) f[i] = p[i];
    return;
  }
  ProbToConditional3(p, f);
}

void ProbToConditional3(const float w[3], float f[3]) {
  float rest = 1.0f - w[2];
  f[2] = w[2];
  f[1] = rest > 0.0f ? w[1] / rest : 0.0f;
  // The first entry starts the chain with nothing beneath it, so w[0] is not read.
  f[0] = 1.0f;
}

float EaseApproachStep(EaseApproach* record, float target) {
  if (!record) return 0.0f;
  float d = target - record->value;
  float m = fabsf(d);
  float k = 1.0f;
  // Within range, the share of the distance covered shrinks near the target: range 10 and distance
  // 5 give about 0.71. At range or beyond, k stays 1 and the value lands on the target at once.
  if (record->range > m) k = sinf((m / record->range) * 1.57f);
  record->value = record->value + d * k;
  return record->value;
}

float EaseApproachValue(const EaseApproach* record) { return record ? record->value : 0.0f; }
