// The instruction params of the action families: C++ mirrors of the record types that
// data/prod/headers/core_statemachines_datatypes.h declares, fixed-width members at the declared
// byte positions, and the event argument EA_GET_SM_PARAM answers. ActParamsCheckMirrors compares
// every mirror with the type registry once at start-up.
// Depends on: datatypes/psmsets (the params-block head), datatypes/rtdtcore (the check).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "datatypes/psmsets.h"

// Both sizes are part of the record layout, so changing one moves the members that follow it. Ten
// names of 64 bytes take 640 bytes, which puts timeout of SM_WaitForActor_Params at byte 640 and
// killed at 648; the asserts at the end of the header stop the build if that shifts.
enum { SM_LABEL_COUNT = 10, SM_MEMBER_PATH_SIZE = 256 };

// ---- Shared by every family ----------------------------------------------------------------

struct SM_Name {
  // The size assert on SM_RunProgram_Params holds SM_NAME_SIZE at 64, since its 76 bytes are one
  // name and three 4-byte integers.
  char name[SM_NAME_SIZE];
};
// Same bytes as SM_Name but a type of its own, because the mirrors follow the declared record
// types one by one.
struct SM_Label {
  char label[SM_NAME_SIZE];
};
struct SM_OnOff {
  int32_t on;
  int32_t off;
};
struct SM_Frame {
  int32_t frames;
};
struct SM_Speed {
  float speed;
};
struct SM_Time {
  float ms;
};
struct SM_PostFx_Params {
  char name[SM_NAME_SIZE];
  float time;  // ms of game time
};
struct SM_UseGlow_Params {
  float color[4];
  float glowA;
  // Holds the place between glowA at byte 16 and glowB at byte 24; without it glowB and emitter
  // would both sit four bytes too early.
  float unused;
  float glowB;
  char emitter[SM_NAME_SIZE];
};

// ---- Program control -------------------------------------------------------------------------

struct SM_RunProgram_Params {
  char program[SM_NAME_SIZE];
  int32_t wait;
  int32_t sequential;
  int32_t instanceId;
};
// Not an extension of SM_RunProgram_Params that could be read through it: free and params come
// before instanceId, which is at byte 80 here and at 72 there. The params member is a 32-bit id
// and not a pointer, so the record stays 84 bytes on a 64-bit build too.
struct SM_RunProgWithParamsPtr_Params {
  char program[SM_NAME_SIZE];
  int32_t wait;
  int32_t sequential;
  int32_t free;
  uint32_t params;  // id of the instance whose params block is copied; 0 none
  int32_t instanceId;
};
struct SM_ActorProgram_Params {
  char actor[SM_NAME_SIZE];
  char program[SM_NAME_SIZE];
};
struct SM_SleepRnd_Params {
  int32_t sleepMin;
  int32_t sleepMax;
};
struct SM_GosubRnd_Params {
  SM_Label labels[SM_LABEL_COUNT];
};
struct SM_MSleep_Timer_Params {
  int32_t ms;
  int32_t useGame;
  int32_t useReal;
  int32_t useAlt;
  int32_t usePhys;
  int32_t elapsed;
};
struct SM_ProgramFlags_Params {
  int32_t realTime;
};
struct SM_SetEventAction_Params {
  // One byte wide, so the compiler adds three bytes of padding and the next member starts at byte
  // 4, event at byte 8. A wider type here would keep those positions but take the padding bytes
  // into the value.
  uint8_t enable;
  int32_t unused;
  char event[SM_NAME_SIZE];
};
struct SM_LocalEvent_Params {
  char event[SM_NAME_SIZE];
  int32_t toOwner;
  int32_t toChildren;
  int32_t toSiblings;
  int32_t toParent;
  int32_t toAttached;
  int32_t toAttachTarget;
};
struct SM_SendActorEvent_Params {
  char actor[SM_NAME_SIZE];
  char event[SM_NAME_SIZE];
};
// The event argument of EA_GET_SM_PARAM (in memory only: the destination is a native pointer).
struct SMParamQuery {
  char path[128];
  char typeName[32];
  // Starts at byte 160, behind the 128-byte path and the 32-byte type name. Its width follows the
  // platform, so length lands at 164 or 168 and no byte position of this struct can be fixed for
  // data.
  void* dest;
  int32_t length;
};

// ---- Triggers, waits and branches ------------------------------------------------------------

struct SM_TwoTrig_Params {
  char trigger[SM_NAME_SIZE];
  char fire[SM_NAME_SIZE];
};
struct SM_WaitForTrigger_Params {
  char trigger[SM_NAME_SIZE];
  float timeout;
  int32_t fireOnTimeout;
};
struct SM_BrOnTrig_Params {
  char trigger[SM_NAME_SIZE];
  char label[SM_NAME_SIZE];
  int32_t gosub;
};
struct SM_BrOnAdj_Params {
  char group[SM_NAME_SIZE];
  char adjName[SM_NAME_SIZE];
  char label[SM_NAME_SIZE];
  int32_t gosub;
};
// The path is longer than a name: value follows it at byte 256 and label at 260.
struct SM_BrOnFlag_Params {
  char member[SM_MEMBER_PATH_SIZE];
  int32_t value;
  char label[SM_NAME_SIZE];
};
struct SM_WaitForActor_Params {
  SM_Name names[SM_LABEL_COUNT];
  float timeout;
  int32_t killOnTimeout;
  int32_t killed;
};
// Holds the same members as SM_WaitForActor_Params, but timeout stands before the names at byte 0,
// not behind them at 640. From killOnTimeout at 644 on the two records agree, so a mix-up would
// only show in the timeout and the names.
struct SM_WaitFor_Params {
  float timeout;
  SM_Name names[SM_LABEL_COUNT];
  int32_t killOnTimeout;
  int32_t killed;
};
// The three texts between the names and the flags push the tail back: names end at 644, doneLabel
// starts there, trigger is at 708, triggerLabel at 772, and the three integers follow at 836, 840
// and 844.
struct SM_WaitForBr_Params {
  float timeout;
  SM_Name names[SM_LABEL_COUNT];
  char doneLabel[SM_NAME_SIZE];
  char trigger[SM_NAME_SIZE];
  char triggerLabel[SM_NAME_SIZE];
  int32_t killOnTimeout;
  int32_t fireOnTimeout;
  int32_t killed;
};

// ---- Objects, groups, actors and clocks ------------------------------------------------------

struct SM_ActorNames_Params {
  SM_Name names[SM_LABEL_COUNT];
};
struct SM_ActorGhost_Params {
  char actor[SM_NAME_SIZE];
};
// The speeds are floats while duration and elapsed are integers, so the types alternate in the
// tail: target at 12, duration at 16, start at 20, elapsed at 24.
struct SM_GameSpeedBlend_Params {
  int32_t useGame;
  int32_t useAlt;
  int32_t usePhys;
  float target;
  int32_t duration;
  float start;
  int32_t elapsed;
};

// ---- Scene dispatch --------------------------------------------------------------------------

struct SM_PlayScene {
  char scene[SM_NAME_SIZE];
  int32_t startArg;
};
struct SM_RGB {
  float r, g, b;
};
struct SM_Lambda {
  float lambda;
};
struct SM_ScreenGrab_Params {
  // Keeps the four grab modes at bytes 4 to 16 and the rectangle at 20 to 32.
  int32_t unused;
  int32_t grabMode1, grabMode2, grabMode3, grabMode4;
  int32_t x, y, width, height;
};
struct SM_WaterPlane_Params {
  char name[SM_NAME_SIZE];
  float reflectScale;
  float reflectColor[3];
};
struct SM_Wind_Params {
  char name[SM_NAME_SIZE];
};
struct SM_GlobalAmbient_Params {
  int32_t ambientOn;
  float r, g, b;
  float intensity;
};
struct SM_intAB {
  int32_t a;
  int32_t b;
};
struct SM_Cam_GMotion_Params {
  int32_t on;
  float rangeX, rangeY;
  float driftSpeed;
  float altRangeX, altRangeY;
  float altDriftSpeed;
};

// ---- Sound, video, webcam and layouts --------------------------------------------------------

struct SM_SoundPlay_Params {
  char soundName[SM_NAME_SIZE];
  float volume;
  int32_t loop;
  int32_t highPriority;
  // Separates the two priority flags: highPriority is at byte 72, lowPriority at 80. Reading them
  // as neighbours would pick up this member instead.
  int32_t unused;
  int32_t lowPriority;
  int32_t attach;
  int32_t offset;
};
struct SM_SoundSetVol_Params {
  char soundName[SM_NAME_SIZE];
  float volume;
  // An unsigned integer here, but a float in SM_SoundChannelVolume_Params and
  // SM_SoundLabelVolume_Params under the same name. The bits do not carry over: an integer 500
  // read as a float is about 7e-43, in effect no ramp.
  uint32_t rampMs;
};
struct SM_SoundSetPan_Params {
  char soundName[SM_NAME_SIZE];
  float pan;
};
struct SM_SoundSetPos_Params {
  char soundName[SM_NAME_SIZE];
  float pos[3];
  char path[SM_NAME_SIZE];
  // Fills bytes 140 to 143 between path and the camera flags, so that cam1 starts at 144.
  int32_t unused;
  int32_t cam1, cam2, cam3, cam4;
};
struct SM_SoundSetRange_Params {
  float rangeNear, rangeSpan, rangeC, rangeD, rangeE;
};
struct SM_SoundLoadBank_Params {
  char bank[SM_NAME_SIZE];
};
struct SM_SoundChannelSelect_Params {
  int32_t channel;
};
struct SM_SoundChannelRelease_Params {
  int32_t channel;
};
struct SM_SoundChannelVolume_Params {
  float volume;
  float rampMs;
};
struct SM_SoundChannelPan_Params {
  float pan;
};
struct SM_SoundChannelPlay_Params {
  char soundName[SM_NAME_SIZE];
  float volume;
  int32_t loop;
  // Three integers that cover bytes 72 to 83 and bring offset to 84. In SM_SoundPlay_Params the
  // same stretch holds the priorities and offset comes at 88, so the two records need their own
  // readers.
  int32_t unused[3];
  int32_t offset;
};
// Unlike in SM_SoundPlay_Params, offset comes before the priorities: offset at 136, highPriority
// at 144, lowPriority at 148.
struct SM_SoundLabelPlay_Params {
  char label[SM_NAME_SIZE];
  char soundName[SM_NAME_SIZE];
  float volume;
  int32_t loop;
  int32_t offset;
  int32_t unused;
  int32_t highPriority;
  int32_t lowPriority;
};
struct SM_SoundLabelVolume_Params {
  char label[SM_NAME_SIZE];
  float volume;
  float rampMs;
};
struct SM_SoundLabelAttachToPrime_Params {
  char label[SM_NAME_SIZE];
};
struct SM_SoundLabelAttachToActor_Params {
  char label[SM_NAME_SIZE];
  char actor[SM_NAME_SIZE];
};
struct SM_SoundWaitForChannel_Params {
  int32_t channel;
  float timeout;
};
struct SM_SoundWaitForLabel_Params {
  char label[SM_NAME_SIZE];
  float timeout;
};
struct SM_Video_Play_Params {
  char name[SM_NAME_SIZE];
  int32_t loop;
  int32_t videoFlag;
  int32_t videoValue;
  int32_t texSlot;
};
struct SM_Video_GotoFrame_Params {
  int32_t frame;
  int32_t value;
};
struct SM_VideoLoop_Params {
  int32_t loop;
};
struct SM_SetClipBox_Params {
  // The third float splits the two corners, so x1 is at byte 12 and not at 8; the five floats are
  // not two adjacent pairs.
  float x0, y0, unused, x1, y1;
};
struct SM_LayoutSwapRes_Params {
  char layoutName[SM_NAME_SIZE];
  char itemName[SM_NAME_SIZE];
  char resName[SM_NAME_SIZE];
};
struct SM_LayoutSetAlpha_Params {
  char layoutName[SM_NAME_SIZE];
  char itemName[SM_NAME_SIZE];
  float alpha;
};
struct SM_LayoutSetColor_Params {
  char layoutName[SM_NAME_SIZE];
  char itemName[SM_NAME_SIZE];
  float r, g, b;
};
// Two names fill the first 128 bytes, then duration at 128 and trigger at 132. The settings run
// from whileFired at 196 to colorHigh at 224; the saved colour at 228 and saved scale at 240 close
// the record at 252 bytes.
struct SM_BttnThrob_Params {
  char layoutName[SM_NAME_SIZE];
  char itemName[SM_NAME_SIZE];
  int32_t duration;
  char trigger[SM_NAME_SIZE];
  int32_t whileFired;
  float rate;
  int32_t scaleFlag;
  float scaleLow, scaleHigh;
  int32_t colorFlag;
  float colorLow, colorHigh;
  float savedColor[3];
  float savedScale[3];
};
struct SM_TextSize_Params {
  int32_t widthFlag;
  int32_t maxWidth;
  int32_t heightFlag;
  int32_t maxHeight;
};
// Each channel is a pair of switch and value, so r, g, b and a are at bytes 4, 12, 20 and 28 and
// cannot be read as one float[4]. Only start, at byte 44, is laid out as a plain colour.
struct SM_TimedColorChangeParams {
  int32_t useR;
  float r;
  int32_t useG;
  float g;
  int32_t useB;
  float b;
  int32_t useA;
  float a;
  float duration;
  int32_t multiply;
  int32_t add;
  float start[4];
};
struct SM_ColorBlend_Params {
  float target[4];
  // An unsigned integer, whereas duration in SM_TimedColorChangeParams is a float; code shared
  // between the two blends has to convert it.
  uint32_t duration;
  float start[4];
};

// ---- Render state and materials --------------------------------------------------------------

struct SM_Blend_Params {
  int32_t unused;
  float alpha;
  int32_t addAlpha;
  // Nine integers from byte 12, which end the record at 48 bytes. The size assert notices a change
  // of this count, which the offset assert alone would miss.
  int32_t kinds[9];
};
struct SM_ZBuffer_Params {
  int32_t zOn;
  int32_t zOff;
};
struct SM_DepthBlendThres_Params {
  float threshold;
};
struct SM_SetOutline_Params {
  int32_t on;
  float eighth;
  float values[7];
};
struct SM_SwapTex_Params {
  char image[SM_NAME_SIZE];
  int32_t slot;
};
struct SM_UseSolidTex_Params {
  int32_t white, black, red, green, blue;
};
struct SM_UseActorTex_Params {
  char actor[SM_NAME_SIZE];
  int32_t actorSlot;
  int32_t ownerSlot;
};
struct SM_Blend3dSettings_Params {
  char name[SM_NAME_SIZE];
  float time;
};
struct SM_OnOffSmart {
  int32_t on, off, adaptive;
};
struct SM_SetRenderOptions_Params {
  int32_t unused;
  int32_t mode4096;
  int32_t mode8192;
  int32_t keep100000;
  int32_t bit20;
  int32_t bit40;
};
struct SM_SetRenderflags_Params {
  int32_t flag;
};
struct SM_ForceSortOrder_Params {
  int32_t clear;
  int32_t mode1000;
  int32_t mode2000;
  int32_t sortKey;
};

// The byte positions the actions read at.
static_assert(offsetof(SM_RunProgWithParamsPtr_Params, params) == 76, "run with params");
// A size check also covers the last member and what follows it, which an offset check of an
// earlier member does not. Structs without an assert here rely on the comparison at start-up
// alone.
static_assert(sizeof(SM_RunProgram_Params) == 76, "run program");
static_assert(sizeof(SM_RunProgWithParamsPtr_Params) == 84, "run with params");
static_assert(offsetof(SM_SetEventAction_Params, event) == 8, "set event action");
static_assert(offsetof(SM_LocalEvent_Params, toAttachTarget) == 84, "local event");
static_assert(offsetof(SM_BrOnFlag_Params, label) == 260, "branch on flag");
static_assert(offsetof(SM_WaitForActor_Params, killed) == 648, "wait for actor");
static_assert(offsetof(SM_WaitFor_Params, killOnTimeout) == 644, "wait for");
static_assert(offsetof(SM_WaitForBr_Params, triggerLabel) == 772, "wait with branch");
static_assert(offsetof(SM_WaitForBr_Params, killed) == 844, "wait with branch");
static_assert(offsetof(SM_GameSpeedBlend_Params, elapsed) == 24, "speed blend");
static_assert(offsetof(SM_ScreenGrab_Params, height) == 32, "screen grab");
static_assert(offsetof(SM_WaterPlane_Params, reflectColor) == 68, "water plane");
static_assert(offsetof(SM_Cam_GMotion_Params, altDriftSpeed) == 24, "camera drift");
static_assert(offsetof(SM_SoundPlay_Params, lowPriority) == 80, "sound play");
static_assert(offsetof(SM_SoundPlay_Params, offset) == 88, "sound play");
static_assert(offsetof(SM_SoundSetPos_Params, path) == 76, "sound position");
static_assert(offsetof(SM_SoundSetPos_Params, cam1) == 144, "sound position");
static_assert(offsetof(SM_SoundChannelPlay_Params, offset) == 84, "channel play");
static_assert(offsetof(SM_SoundLabelPlay_Params, offset) == 136, "label play");
static_assert(offsetof(SM_SoundLabelPlay_Params, highPriority) == 144, "label play");
static_assert(offsetof(SM_Video_Play_Params, texSlot) == 76, "video play");
static_assert(offsetof(SM_SetClipBox_Params, x1) == 12, "clip box");
static_assert(offsetof(SM_BttnThrob_Params, trigger) == 132, "button throb");
static_assert(offsetof(SM_BttnThrob_Params, savedScale) == 240, "button throb");
static_assert(offsetof(SM_TimedColorChangeParams, start) == 44, "timed colour");
static_assert(offsetof(SM_ColorBlend_Params, start) == 20, "colour blend");
static_assert(offsetof(SM_Blend_Params, kinds) == 12, "blend");
static_assert(sizeof(SM_Blend_Params) == 48, "blend");
static_assert(offsetof(SM_SetOutline_Params, values) == 8, "outline");
static_assert(offsetof(SM_UseGlow_Params, glowB) == 24, "glow");
static_assert(offsetof(SM_UseGlow_Params, emitter) == 28, "glow");
static_assert(offsetof(SM_SetRenderOptions_Params, bit40) == 20, "render options");
static_assert(offsetof(SM_PostFx_Params, time) == 64, "blend preset");

// Compares every mirror above with the record types of gRTDTParser: 0, or -1 after the first
// difference was logged with a lockup.
int ActParamsCheckMirrors();
