// The instruction params of the motion, path and channel, camera, attachment and travel actions:
// C++ mirrors of the record types that data/prod/headers/core_statemachines_datatypes.h
// declares, fixed-width members at the declared byte positions. The vector record SM_OV_Params
// lives with the world transforms (objects/objxform.h). ActMotionParamsCheckMirrors compares
// every mirror with the type registry once at start-up.
// Depends on: core (vector maths), actions/actparams (the shared records), objects/objxform
// (SM_OV_Params), datatypes/rtdtcore (the check).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "actions/actparams.h"
#include "core/vecmath.h"
#include "objects/objxform.h"

// ---- Motion ----------------------------------------------------------------------------------

struct SM_OV_Bounds_Params {
  // Flags are full 32-bit words in all these records. A bool is normally one byte and would change
  // the offsets of what follows.
  uint32_t lower;
  uint32_t upper;
  float x, y, z;
};
struct SM_BoundsTypes_Params {
  uint32_t trans, transVel, rot, rotVel, scale, scaleVel, all;
};
// Four members of four bytes each leave no padding, so three of these in a row stay 16 bytes apart
// in SM_OVRand_Params.
struct SM_OVRand_Comp {
  uint32_t use;
  uint32_t randSign;
  float min;
  float max;
};
struct SM_OVRand_Params {
  SM_OVRand_Comp x, y, z;
  uint32_t add;
  uint32_t mul;
  uint32_t camSpace;
  uint32_t unused;
  uint32_t objSpace;
};
// Embedded by value in the wait and branch records below, so its size is part of their layout.
struct SM_OV_Test {
  uint32_t use;
  uint32_t greater;
  uint32_t less;
  uint32_t equal;
  float limit;
};
struct SM_OV_Wait_Params {
  SM_OV_Test x, y, z;
  int32_t timeout;
};
struct SM_OV_Br_Params {
  SM_OV_Test x, y, z;
  // The text is stored inside the record. A pointer in its place would change the size and leave
  // gosub at another offset.
  char label[SM_NAME_SIZE];
  uint32_t gosub;
};
struct SM_OV_Br_Block {
  // Not named by purpose, but these words must stay, since test has to begin after them.
  int32_t unused[2];
  SM_OV_Test test;
};
struct SM_OV_Br_Params_fmt {
  SM_OV_Br_Block screenX, screenY, dist;
  int32_t unused[2];
  char label[SM_NAME_SIZE];
  uint32_t gosub;
};
struct SM_Move_Params {
  float x, y, z;
  float speed;
  uint32_t absolute;
  float dist;
};
struct SM_MoveToEase_Params {
  float x, y, z;
  int32_t frames;
  uint32_t easeIn;
  uint32_t easeOut;
  uint32_t unused;
  float startX, startY, startZ;
};
// MOVE_TO (ease fields: frames) and MOVE_TO_2 / MOVE_TO_REL (ease fields: flags) share it.
struct SM_MoveTo_Params {
  uint32_t usePos;
  float posX, posY, posZ;
  int32_t posFrames, posEaseIn, posEaseOut;
  uint32_t useRot;
  float rotX, rotY, rotZ;
  int32_t rotFrames, rotEaseIn, rotEaseOut;
  uint32_t useScale;
  float scaleX, scaleY, scaleZ;
  int32_t scaleFrames, scaleEaseIn, scaleEaseOut;
  uint32_t usePivot;
  uint32_t unused;
  // Vec3 must be exactly three floats with no padding. At 16 bytes each, these three would grow
  // the record from 128 to 140 bytes, and the size assertion below would fail.
  Vec3 startPos, startRot, startScale;
};
// A typedef makes no new type: both names share one layout, and code cannot overload or specialise
// on them separately.
typedef SM_MoveTo_Params SM_MoveTo_E_Params;

// ---- Paths, animations and channels ------------------------------------------------------------

struct SM_Spline_Params {
  char name[SM_NAME_SIZE];
  float speed;
  uint32_t loop, groundFollow, killOwner, killSelf;
};
struct SM_SplineBlend_Params {
  char name[SM_NAME_SIZE];
  float speed;
  uint32_t loop, groundFollow, killOwner, killSelf;
  uint32_t useTime, useSpeed;
  float value;
};
struct SM_Speed_Change {
  float speed;
  float time;
};
struct SM_SplineWatch_Params {
  int32_t frame;
  uint32_t stop;
};
struct SM_BrOnSplineFrame_Params {
  int32_t frame;
  char label[SM_NAME_SIZE];
};
struct SM_Spline_GCol_Params {
  float ahead;
  float behind;
};
struct SM_Spline_GCol_Blend_Params {
  uint32_t on;
  uint32_t unused;
  int32_t time;
};
struct SM_AnimSyncToActor_Params {
  char actor[SM_NAME_SIZE];
  uint32_t toTrack;
  int32_t trackKey;
  uint32_t toKan;
  char kanName[SM_NAME_SIZE];
  uint32_t holdOnLoss, killOnLoss;
};
struct SM_ActorSpline_Params {
  char actor[SM_NAME_SIZE];
  char path[SM_NAME_SIZE];
  float speed;
  uint32_t loop, groundFollow, killOwner;
};
struct SM_Channel {
  int32_t channel;
};
struct SM_BAN_Params {
  char name[SM_NAME_SIZE];
  float speed;
  // A frame count held as a float, unlike the int32_t frames of the timed moves, so the two must
  // not be read alike.
  float blendFrames;
  uint32_t loopAnim, unused, noBlend, keepPos, trackFlag;
};
struct SM_BanBlend_Params {
  int32_t weight;
  float time;
};
struct SM_BlendMode {
  uint32_t unused, mode1, mode2, mode3;
};
struct SM_VelSpl_Add_Params {
  char name[SM_NAME_SIZE];
  uint32_t append;
  char ref[SM_NAME_SIZE];
};

// ---- Cameras ---------------------------------------------------------------------------------

struct SM_CameraSel_Params {
  uint32_t cam0, cam1, cam2, cam3, cam4;
};
struct SM_Camera_Params {
  char name[SM_NAME_SIZE];
  float speed;
  uint32_t keepMotion;
};
struct SM_CameraFocalLen_Params {
  float focal;
  // An unsigned integer, although time in SM_Speed_Change and SM_BanBlend_Params is a float.
  uint32_t time;
  float start;
};
struct SM_CamSpline2_Params {
  char name[SM_NAME_SIZE];
  float speed;
  uint32_t loop, after;
};
struct SM_CamToTex_Params {
  uint32_t aux1, aux2, aux3, aux4;
};
struct SM_SetSplitScreen_Params {
  uint32_t enable;
  uint32_t unused;
  int32_t viewA, viewB;
};

// ---- Attachments and travel ------------------------------------------------------------------

struct SM_AttachToActor_Params {
  char actor[SM_NAME_SIZE];
  char joint[SM_NAME_SIZE];
  uint32_t jointSet2, posOnly;
  float param;
  uint32_t opt4, opt8;
  char offsetPath[SM_NAME_SIZE];
  uint32_t useOffset;
  Vec3 offsetPos;
  uint32_t killOnLoss, bake;
  Vec3 offsetRot;
  uint32_t mode1, mode2;
  char joint2[SM_NAME_SIZE];
  uint32_t joint2Set2, opt80;
};
struct SM_AttachCamToActor_Params {
  uint32_t cam0, cam1, cam2, cam3, cam4;
  uint32_t unused;
  Vec3 offsetPos;
  Vec3 offsetRot;
  uint32_t opt4, opt8;
};
struct SM_AttachToTxtActor_Params {
  char actor[SM_NAME_SIZE];
  uint32_t negate;
};
struct SM_AttachToVel_Params {
  char attachment[SM_NAME_SIZE];
  uint32_t newVel;
  char velName[SM_NAME_SIZE];
};
// These sizes fix the layout of SM_Travel_Params. One more track would add four bytes to ids and
// move phase and collName, and the size assertion would stop the build.
enum { SM_TRAVEL_TEXT_SIZE = 256, SM_TRAVEL_TRACKS = 8 };
struct SM_Travel_Params {
  char collection[SM_TRAVEL_TEXT_SIZE];
  float blendIn;
  float endFrame;
  float sample[4];
  uint32_t keepPhase;
  char trigger[SM_TRAVEL_TEXT_SIZE];
  int32_t ids[SM_TRAVEL_TRACKS];
  float phase;
  char collName[SM_NAME_SIZE];
};

// These assertions catch a layout change at compile time, before the start-up check can run. Here
// 3 * 16 bytes of components plus five words give 68.
static_assert(sizeof(SM_OVRand_Params) == 68, "random setters");
static_assert(sizeof(SM_OV_Wait_Params) == 64, "waits");
// With three tests taking 60 bytes, this holds only while SM_NAME_SIZE is 64: 60 + 64 = 124.
static_assert(offsetof(SM_OV_Br_Params, gosub) == 124, "branches");
static_assert(offsetof(SM_OV_Br_Params_fmt, label) == 92, "screen branch");
static_assert(sizeof(SM_MoveTo_Params) == 128, "timed moves");
// The offset covers the first half of the record: three texts (192), and six words (24) give 216.
// Together with the total below it narrows an error to one side of offsetPos.
static_assert(offsetof(SM_AttachToActor_Params, offsetPos) == 216, "attach");
static_assert(sizeof(SM_AttachToActor_Params) == 328, "attach");
// Two texts of 256 bytes, blendIn, endFrame, four samples and keepPhase: 512 + 8 + 16 + 4 = 540.
static_assert(offsetof(SM_Travel_Params, ids) == 540, "travel");
static_assert(sizeof(SM_Travel_Params) == 640, "travel");

// 0 when every mirror above (and SM_OV_Params) agrees with the registry; else the first
// difference is logged with a lockup and -1 returned.
int ActMotionParamsCheckMirrors();
