// The game countdown timer and the rack-up counters.
#include "game/gametimer.h"

#include <string.h>
#include <wchar.h>

#include "core/frametimes.h"
#include "core/trigger.h"
#include "datatypes/psm.h"
#include "game/gamecommon.h"
#include "game/gamerules.h"
#include "game/runner.h"
#include "objects/dispappear.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objvel.h"
#include "ui/translation.h"

// Keeps a countdown and three counters in static records, which the state-machine actions change
// step by step. GameTimerTick takes frame time off the countdown, the set, add and pause actions
// write the same record, and SM_TimerWatch reads it to tint and pulse a display object. The time
// left is held twice, as ms for counting and as tenths for the text and for spotting changes, so
// code that changes one must change the other. A counter takes its target when calls is 0 and then
// follows a progress value up to 1.
static GameTimer gTimer;
static RackupCounter gRackup[3];

GameTimer* GameTimerGet() { return &gTimer; }
RackupCounter* GameRackupGet(int which) {
  return which >= 0 && which < 3 ? &gRackup[which] : nullptr;
}
void GameRackupReset() { memset(gRackup, 0, sizeof gRackup); }

void GameTimerStep(float frameMs) {
  // A timer that has run out stays at 0 until a set or add action gives it time again.
  if (!(gTimer.ms > 0.0f) || gTimer.paused) return;
  gTimer.ms -= frameMs;
  if (gTimer.ms < 0.0f) {
    gTimer.ms = 0.0f;
    gTimer.tenths = 0;
  } else {
    // The cast cuts off the rest: 12340 ms gives 123 tenths, shown as 12.3.
    gTimer.tenths = static_cast<int32_t>(gTimer.ms / 100.0f);
  }
}

void GameTimerTick() { GameTimerStep(static_cast<float>(FrameTimesGet().gameMs)); }

int timerTextCallback(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  if (!out || size <= 0) return -1;
  // The text is emptied first, so a key without "time_val" yields an empty string and not old
  // buffer contents.
  out[0] = 0;
  if (!format || !record) return 0;
  if (strstr(record->key, "time_val"))
    swprintf(out, static_cast<size_t>(size), format, gTimer.tenths * 0.1);
  return 0;
}

int32_t SM_TimerSetMaxTime(PSM_ExeContext*, void*, void* params, int32_t, int32_t, int32_t*) {
  if (!params) return -1;
  const int s = *static_cast<const int32_t*>(params);
  // A setting of 90 gives 900 tenths and 90000 ms. The paused flag is left alone, so a paused
  // timer takes the new time but does not start counting.
  gTimer.maxSeconds = s;
  gTimer.tenths = 10 * s;
  gTimer.ms = 1000.0f * s;
  return PSM_NEXT;
}

int32_t SM_TimerAddTime(PSM_ExeContext*, void*, void* params, int32_t, int32_t, int32_t*) {
  if (!params) return -1;
  const int s = *static_cast<const int32_t*>(params);
  gTimer.ms += 1000.0f * s;
  // The tenths are raised along with the ms because GameTimerStep does not refresh them while the
  // timer is paused.
  gTimer.tenths += 10 * s;
  return PSM_NEXT;
}

int32_t SM_TimerPause(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  gTimer.paused = 1;
  return PSM_NEXT;
}

int32_t SM_TimerUnpause(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  gTimer.paused = 0;
  return PSM_NEXT;
}

static void SetScale(ObjVel* v, float x, float y, float z) {
  v->scale.x = x;
  v->scale.y = y;
  v->scale.z = z;
}

int32_t SM_TimerWatch(PSM_ExeContext*, void* block, void* params, int32_t calls, int32_t,
                      int32_t*) {
  SM_TimerWatch_Params* p = static_cast<SM_TimerWatch_Params*>(params);
  Obj* owner = GameOwner(block);
  ObjVel* vel = GameChannel(block);
  if (!p || !owner || owner->lnk.sub != OBJSUB_DISPRES || !vel) return -1;
  // The first call saves the object's colour and scale, which the branch above the threshold puts
  // back later. Changes made to them by others in between are lost then.
  if (calls == 0) {
    float rgba[4];
    ObjGetRGBA(owner, &rgba[0], &rgba[1], &rgba[2], &rgba[3]);
    memcpy(p->savedColor, rgba, sizeof p->savedColor);
    p->savedScale[0] = vel->scale.x;
    p->savedScale[1] = vel->scale.y;
    p->savedScale[2] = vel->scale.z;
    vel->scaleMin = vel->scale;  // the scale target
    vel->flags |= OBJVEL_SCALE;
    p->lastTenths = 0;
  }
  // Compares with the tenths of the previous call, so the pulse and the trigger come at most once
  // per displayed tenth, however often the action is called.
  const bool changed = gTimer.tenths != p->lastTenths;
  if (gTimer.tenths < p->threshold) {
    if (p->tint) ObjSetRGBA(owner, OBJ_COLOUR_SET, p->red, p->green, p->blue, 1.0f);
    if (p->pulse) {
      vel->scaleMin = Vec3{p->savedScale[0], p->savedScale[1], p->savedScale[2]};
      vel->flags |= OBJVEL_SCALE_MIN;
      vel->scaleVelocity = Vec3{p->pulseRate, p->pulseRate, p->pulseRate};
      // Each new tenth throws the scale to pulseScale, with the saved scale as the minimum and
      // pulseRate as the velocity on all three axes.
      if (changed) SetScale(vel, p->pulseScale, p->pulseScale, p->pulseScale);
    }
    if (p->trigger && changed) {
      char name[GAME_LABEL_SIZE];
      // Copies GAME_LABEL_SIZE bytes whatever the name's length and then terminates the copy, so a
      // name that fills its field still ends.
      memcpy(name, p->triggerName, sizeof name);
      name[sizeof name - 1] = 0;
      TriggerFire(0, name);
    }
  } else {
    // Added time can lift the timer back over the threshold, so the saved look is restored here on
    // every call and not just once.
    if (p->tint) ObjSetRGB(owner, p->savedColor, 0);
    if (p->pulse) {
      vel->scaleVelocity = Vec3{0.0f, 0.0f, 0.0f};
      SetScale(vel, p->savedScale[0], p->savedScale[1], p->savedScale[2]);
    }
  }
  p->lastTenths = gTimer.tenths;
  return gTimer.ms > 0.0f ? PSM_STAY : PSM_NEXT;
}

int GameRackupStep(int which, int32_t calls, float progress) {
  RackupCounter* r = GameRackupGet(which);
  if (!r) return 1;
  if (calls == 0) {
    // The target is read once, at the start; later changes of the record do not move a running
    // counter. A floorReached of 40 gives 60 floors.
    const GameRecord* g = GameGetRecord();
    r->target = which == RACKUP_TICKETS ? g->award
                : which == RACKUP_COINS ? g->coinScore
                                        : 100 - RunnerShared()->floorReached;
    r->start = 0;
    r->delta = r->target;
  }
  if (progress > 1.0f) progress = 1.0f;
  if (progress < 1.0f) {
    // Truncates: a delta of 37 at progress 0.5 shows 18. The exact target comes from the branch
    // below, not from this product.
    r->shown = static_cast<int32_t>(r->start + progress * r->delta);
    return 0;
  }
  r->shown = r->target;
  // With start at the target and delta 0, a later call with a smaller progress still shows the
  // target.
  r->start = r->target;
  r->delta = 0;
  return 1;
}

static int32_t Rackup(int which, int32_t calls, float progress) {
  return GameRackupStep(which, calls, progress) ? PSM_NEXT : PSM_STAY;
}

// The roll-up lasts 1280 ms whatever the amount, so 640 ms is progress 0.5.
int32_t SM_RackupRollupTix(PSM_ExeContext*, void*, void*, int32_t calls, int32_t ms, int32_t*) {
  return Rackup(RACKUP_TICKETS, calls, ms / 1280.0f);
}
int32_t SM_RackupRollupCoins(PSM_ExeContext*, void*, void*, int32_t calls, int32_t ms, int32_t*) {
  return Rackup(RACKUP_COINS, calls, ms / 1280.0f);
}
// Follows the shared runner's descentProgress instead of the elapsed time, so this counter ends
// when that value reaches 1.
int32_t SM_RackupRollupFloors(PSM_ExeContext*, void*, void*, int32_t calls, int32_t, int32_t*) {
  return Rackup(RACKUP_FLOORS, calls, RunnerShared()->descentProgress);
}
