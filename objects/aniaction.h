// Animation actions (OBJSUB_ANIACTION) and UV animations (OBJSUB_UVANIM). An animation action
// watches channel 0 of a model's track animation and runs, for every animation frame passed, the
// event text the animation-action table holds for it (sounds, effect groups at a joint). A UV
// animation steps a display object's texture transform through the cells of a sprite sheet.
// Depends on: core (the frame clock, text), objects/obj, objects/trackanim, objects/animcoll
// (the action texts), objects/objfx (effect groups at a joint through ObjFxServices); sounds
// only through AnimEventServices.
#pragma once
#include <stdint.h>

#include "core/ilist.h"
#include "core/vecmath.h"
#include "objects/obj.h"

struct ResNode;

enum { ANIACTION_MUTE_SOUND = 0x2, ANIACTION_MUTE_FX = 0x4 };

struct ObjAniAction {
  Obj obj;
  uint8_t mute;
  uint32_t trackAnimId;
  uint32_t ownerId;  // the model's display object: where sounds and effects go
  ResNode* lastAnim;
  char animKey[256];  // "<group>.<animation>" of lastAnim
  float lastFrame;
};

struct ObjUvAnim {
  Obj obj;
  ObjMotionHead motion;  // key 2: the texture transform
  float frameRate;       // frames per ms
  float time;            // ms into the current loop
  uint32_t frameCount;
  uint32_t frame;
  uint32_t* frameList;  // running frame -> cell (after the body), or null
  uint32_t rows;
  uint32_t columns;
  uint32_t loops;
  int32_t loopLimit;  // 0 or less: forever
};

// What the events need of the sound module, filled by the top layer (AppBindServices; tests
// fill it too). Null members play nothing:
//   play           (name, mask, volume, loops, priority, offset) -> play id or negative
//   playAtObject   (name, mask, volume, loops, priority, object id, camera slot) -> id, -1
//   setListener    (play id, camera slot)
struct AnimEventServices {
  int (*play)(const char* name, int32_t mask, float volume, int loops, int priority, int offset);
  int (*playAtObject)(const char* name, int32_t mask, float volume, int loops, int priority,
                      uint32_t objectId, int cameraSlot);
  void (*setListener)(int32_t playId, int cameraSlot);
};
AnimEventServices* AnimEventGetServices();

// An animation action watching obj (its id), inserted after the node when given: 0 with *out
// set; -1 without object, or the creation's code.
int ObjAniActionCreate(Obj** out, Obj* obj, IListNode* after);
void ObjAniActionUpdate(Obj* aa);
// Runs one event text for the animation action (null text: nothing).
void AnimEventRun(const char* text, ObjAniAction* aa);

// A UV animation appended to the display object's children (an earlier one is killed): rows and
// columns of the sheet, frames per ms, an optional frame list of n cells, the loop limit. 0 with
// *out (when given) set; -1 without object, or the creation's code.
int ObjUvAnimCreate(Obj** out, Obj* display, uint32_t rows, uint32_t columns, float frameRate,
                    const uint32_t* frameList, uint32_t n, int32_t loopLimit);
int ObjUvAnimUpdate(Obj* uv, int elapsedMs);
// The rate and frame count, and setting the start (time and frame): 0, -1.
int ObjUvAnimGetCounts(Obj* uv, float* rate, int32_t* frameCount);
int ObjUvAnimSetStart(Obj* uv, float time, int32_t frame);

// Subtype table entries (objects/objsubtype.cpp).
void ObjAniActionStep(Obj* obj, Obj* parent, int camSlot);
void ObjUvAnimStep(Obj* obj, Obj* parent, int camSlot);
