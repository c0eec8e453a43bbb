// Camera aim drift and the free camera.
#include "render/camdrift.h"

#include <math.h>

#include "io/input.h"
#include "objects/objkan.h"
#include "objects/objquery.h"
#include "render/camera.h"
#include "render/video.h"

// Turns player aim and mouse input into two things the cameras read: a smoothed drift offset and a
// free-flight pose. CamDriftUpdate fetches the input state, lets CamDriftStep choose a target and
// ease the offset toward it, and calls CamFreeControl when a mouse button or the wheel is in use.
// CamDriftMatrix and CamFreeGetPose hand the results out. The state is file-level, so there is one
// drift and one free pose, whichever slot is driven.
enum {
  kP1AimX = 331,
  kP1AimY = 332,
  kP2AimX = 342,
  kP2AimY = 343,
  kPointerX = 324,
  kPointerY = 325,
  kMouse1 = 326,
  kMouse2 = 327,
  kMouse3 = 328,
  kWheelUp = 329,
  kWheelDown = 330,
  kAltRight = 307,
  kAltLeft = 308,
};

static CamDriftServices gServices;
static CamDriftState gDrift = {
    0, {{0, 0, 0}, {1, 1, 1}}, {{0, 0, 0}, {1, 1, 1}}, {0, 0, 0}, {0, 0, 0}, 1.0f};
static Vec3 gFreePos, gFreeAngles;
static int gFreeSlot;

CamDriftServices* CamDriftGetServices() { return &gServices; }
CamDriftState* CamDriftGet() { return &gDrift; }

void CamDriftReset() {
  gDrift.normal.speed = Vec3{1, 1, 1};
  gDrift.alt.speed = Vec3{1, 1, 1};
  gDrift.current = Vec3{0, 0, 0};
}

void CamDriftSetMode(int mode) {
  if (mode == CAM_DRIFT_OFF) {
    gDrift.mode = 0;
    CamDriftReset();
  } else {
    gDrift.mode = mode >= CAM_DRIFT_P1 && mode <= CAM_DRIFT_TARGET ? mode : 0;
  }
}

void CamDriftSetRange(float x, float y, float z) { gDrift.normal.range = Vec3{x, y, z}; }
void CamDriftSetRangeAlt(float x, float y, float z) { gDrift.alt.range = Vec3{x, y, z}; }

// Smooth divides by the speeds, so zero and negative values are replaced by 1.
static float Divisor(float v) { return v <= 0.0f ? 1.0f : v; }
void CamDriftSetSpeed(float x, float y, float z) {
  gDrift.normal.speed = Vec3{Divisor(x), Divisor(y), Divisor(z)};
}
void CamDriftSetSpeedAlt(float x, float y, float z) {
  gDrift.alt.speed = Vec3{Divisor(x), Divisor(y), Divisor(z)};
}
void CamDriftSetTarget(const Vec3* point) {
  if (point) gDrift.target = *point;
}
void CamDriftGetTarget(Vec3* out) {
  if (out) *out = gDrift.target;
}

// The z offset is smoothed like the others but left out here: the drift shifts the camera sideways
// and up or down, not in depth.
void CamDriftMatrix(Mat34* out) {
  if (!out) return;
  Mat34Compose(out, nullptr, nullptr, nullptr);
  out->pos = Vec3{gDrift.current.x, gDrift.current.y, 0.0f};
}

void CamSetGunMotionScale(float scale) { gDrift.gunMotionScale = scale; }

// 332 gives axes[1] of group 0 and 343 gives axes[1] of group 1. PlayerTarget reads the result
// directly, so it must be given ids from this list.
static const InputAxis* Axis(const InputState* in, int id) {
  // The game's logical axes 331.. and 342.. are the first axes of groups 0 and 1.
  if (id == kP1AimX || id == kP1AimY) return &in->groups[0].axes[id - kP1AimX];
  if (id == kP2AimX || id == kP2AimY) return &in->groups[1].axes[id - kP2AimX];
  if (id == kPointerX) return &in->pointerX;
  if (id == kPointerY) return &in->pointerY;
  return nullptr;
}

static const InputButton* Button(const InputState* in, int id) {
  if (id >= kMouse1 && id <= kMouse3) return &in->mouse[id - kMouse1];
  if (id == kWheelUp) return &in->mouse[8];
  if (id == kWheelDown) return &in->mouse[9];
  if (id >= 0 && id < INPUT_KEY_COUNT) return &in->keys[id];
  return nullptr;
}

static bool NoAim(const InputAxis* x, const InputAxis* y) {
  return ((x->flags | y->flags) & INPUT_AXIS_AIM_INVALID) != 0;
}

static bool InUnit(float v) { return v >= 0.0f && v <= 1.0f; }

// One player's contribution; false when the player has no aim.
static bool PlayerTarget(const InputState* in, int idX, int idY, const CamDriftParams* p, float* x,
                         float* y, bool keepOutside) {
  const InputAxis* ax = Axis(in, idX);
  const InputAxis* ay = Axis(in, idY);
  if (NoAim(ax, ay)) return false;
  const float s = gDrift.gunMotionScale;
  // The axis runs 0 to 1 and is centred on 0.5, so the range is the full sweep: range 10, scale 1
  // and value 0.75 give 2.5. Outside that interval *x either stays as the caller had it or becomes
  // 0.
  if (InUnit(ax->value)) {
    *x = p->range.x * s * (ax->value - 0.5f);
  } else if (!keepOutside) {
    *x = 0.0f;
  }
  if (InUnit(ay->value)) {
    *y = p->range.y * s * (ay->value - 0.5f);
  } else if (!keepOutside) {
    *y = 0.0f;
  }
  return true;
}

static void Smooth(float* current, float target, float divisor) {
  const float diff = target - *current;
  if (diff == 0.0f) return;
  // A sixteenth of the gap, divided by the speed, per call and not per elapsed time: gap 8 with
  // divisor 2 moves 0.25. Larger speed values therefore mean slower drift.
  const float step = static_cast<float>(fabsf(diff / divisor) * 0.0625f);
  // Reached with divisors below 0.0625: at 0.05 a gap of 1 asks for 1.25, which would overshoot,
  // so the value snaps to the target.
  if (step > fabsf(diff)) {
    *current = target;
  } else {
    *current += diff > 0.0f ? step : -step;
  }
}

const CamDriftParams* CamDriftStep(const InputState* in) {
  if (!in) return nullptr;
  Camera* cam = CamGet(0);
  const CamDriftParams* p = &gDrift.normal;
  if (cam) {
    // The alternative set applies only while camera 0's key animation is still under way with a
    // positive speed.
    const ObjKeyAnim* kan = reinterpret_cast<const ObjKeyAnim*>(ObjFindChildKan(&cam->obj));
    if (kan && kan->pathPosition < kan->length && kan->speed > 0.0f) p = &gDrift.alt;
  }
  if (cam && (cam->flags & CAM_DRIFT)) {
    switch (gDrift.mode) {
      case CAM_DRIFT_P1:
      case CAM_DRIFT_P2: {
        const bool p1 = gDrift.mode == CAM_DRIFT_P1;
        // The stored target is passed in with keepOutside, so an aim that leaves the 0 to 1
        // interval holds its last lean; an invalid aim returns it to centre.
        if (!PlayerTarget(in, p1 ? kP1AimX : kP2AimX, p1 ? kP1AimY : kP2AimY, p, &gDrift.target.x,
                          &gDrift.target.y, true)) {
          gDrift.target.x = gDrift.target.y = 0.0f;
        }
        break;
      }
      case CAM_DRIFT_BOTH: {
        float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (!PlayerTarget(in, kP1AimX, kP1AimY, p, &x1, &y1, false)) x1 = y1 = 0.0f;
        if (!PlayerTarget(in, kP2AimX, kP2AimY, p, &x2, &y2, false)) x2 = y2 = 0.0f;
        // A player without aim still counts as 0 in the average: 4 and 0 give 2, half the lean.
        gDrift.target.x = (x1 + x2) * 0.5f;
        gDrift.target.y = (y1 + y2) * 0.5f;
        break;
      }
      // CAM_DRIFT_TARGET lands here and keeps the point given to CamDriftSetTarget.
      default: break;
    }
  } else {
    // Clearing the target and not the offset lets the camera glide back to centre.
    gDrift.target.x = gDrift.target.y = 0.0f;
  }
  Smooth(&gDrift.current.x, gDrift.target.x, p->speed.x);
  Smooth(&gDrift.current.y, gDrift.target.y, p->speed.y);
  Smooth(&gDrift.current.z, gDrift.target.z, p->speed.z);
  return p;
}

static uint32_t Held(const InputState* in, int id) { return Button(in, id)->heldMs; }

int CamDriftUpdate() {
  const InputState* in = InputGetState();
  if (!in) return -1;
  const bool focus = gServices.keyboardFocus && gServices.keyboardFocus();
  if (focus) return 0;
  if (gDrift.mode != CAM_DRIFT_OFF) CamDriftStep(in);
  if (Held(in, kMouse1) || Held(in, kMouse2) || Held(in, kMouse3) ||
      Button(in, kWheelUp)->pressed || Button(in, kWheelDown)->pressed) {
    CamFreeControl(in);
  }
  return 0;
}

// ---- Free camera ----------------------------------------------------------------------------------

static void MoveRotated(Vec3 move) {
  VecRotateEuler(&move, &gFreeAngles);
  gFreePos.x += move.x;
  gFreePos.y += move.y;
  gFreePos.z += move.z;
}

void CamFreeControl(const InputState* in) {
  if (!in) return;
  Camera* cam = CamGet(gFreeSlot);
  if (!cam) return;
  // The pose is taken from the camera until free flight begins, so control starts without a jump;
  // after that the stored pose is the source.
  if (!(cam->flags & CAM_FREE_FLY)) {
    gFreePos = cam->world.pos;
    Mat3ToEuler(&cam->world.rot, &gFreeAngles);
  }
  const uint32_t up = Button(in, kWheelUp)->pressed, down = Button(in, kWheelDown)->pressed;
  if (up || down) {
    // Each wheel press is a separate 2.5 step along the camera's own z axis, negative being
    // forward. The wheel works without Alt; the drags below need it.
    for (uint32_t i = 0; i < up; i++) MoveRotated(Vec3{0, 0, -2.5f});
    for (uint32_t i = 0; i < down; i++) MoveRotated(Vec3{0, 0, 2.5f});
    cam->flags |= CAM_FREE_FLY;
  }
  if (!Held(in, kAltRight) && !Held(in, kAltLeft)) return;
  int w = 0, h = 0;
  VidGetScreenSize(&w, &h);
  const float W = static_cast<float>(w), H = static_cast<float>(h);
  const float dx = in->pointerX.delta, dy = in->pointerY.delta;
  const bool b1 = Held(in, kMouse1), b2 = Held(in, kMouse2), b3 = Held(in, kMouse3);
  if (b1 && !b2 && !b3) {
    // Deltas are scaled by the screen size: dx 0.1 at width 1280 adds 0.256 to the y angle.
    gFreeAngles.x -= dy * H * 0.002f;
    gFreeAngles.y += dx * W * 0.002f;
    cam->flags |= CAM_FREE_FLY;
    return;
  }
  Vec3 move;
  if (b2 && !b1 && !b3) {
    // The larger of the two deltas alone drives this move: dy 0.1 at height 720 gives o = -10.8
    // and a step of 10.8 along z, backward.
    const float o = fabsf(dy) > fabsf(dx) ? dy * H * -0.15f : dx * W * -0.15f;
    move = Vec3{0, 0, -o};
  } else if (b3 || (b1 && b2)) {
    move = Vec3{-0.05f * dx * W, -0.15f * dy * H, 0};
  } else {
    return;
  }
  MoveRotated(move);
  cam->flags |= CAM_FREE_FLY;
}

void CamFreeGetPose(Mat34* outMatrix, Vec3* outPosition, Vec3* outAngles) {
  if (outMatrix) Mat34Compose(outMatrix, &gFreeAngles, &gFreePos, nullptr);
  if (outPosition) *outPosition = gFreePos;
  if (outAngles) *outAngles = gFreeAngles;
}

void CamFreeSetSlot(int slot) { gFreeSlot = slot; }
int CamFreeGetSlot() { return gFreeSlot; }
