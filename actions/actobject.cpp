/*
 * Carries out the state machine actions that hide, rename and kill objects and groups, spawn ghost
 * actors, and scale or pause the game clocks. kRows binds action ids to handlers, and
 * ActObjectRows hands that table out. A handler reads its typed params through ActParams, usually
 * finds its owner through ActOwner, and answers -1 on failure, PSM_NEXT when done or PSM_STAY to
 * be run again. Pausing and speed blending meet in gPause: the pause action sets it and the blend
 * waits on it.
 */
#include "actions/actobject.h"

#include <math.h>
#include <string.h>

#include "actions/actshared.h"
#include "core/frameclock.h"
#include "core/strcopy.h"
#include "objects/trackanim.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objmodel.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/objgroup.h"
#include "objects/scenemgr.h"

namespace {

typedef int32_t Result;
// Gives the handlers one signature, so that each fits the function column of kRows.
#define HANDLER(name)                                                                  \
  Result name(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms, \
              int32_t* slice)
#define UNUSED_ARGS (void)calls, (void)ms, (void)slice

ActPauseState gPause;

// The sub type must be tested before the cast in Display, because reinterpret_cast checks nothing.
// A null object counts as not a display.
bool IsDisplay(const Obj* obj) { return obj && obj->lnk.sub == OBJSUB_DISPRES; }
ObjDispRes* Display(Obj* obj) {
  return IsDisplay(obj) ? reinterpret_cast<ObjDispRes*>(obj) : nullptr;
}

// ---- Objects -----------------------------------------------------------------------------------

Result SetHidden(PSM_ExeContext* c, void* block, bool hidden) {
  if (!ActHead(c, block)) return -1;
  Obj* owner = ActOwner(c, block);
  if (!owner) return -1;
  // An owner of another kind is left alone and the action still succeeds; only a missing head or
  // owner gives -1.
  if (ObjDispRes* d = Display(owner)) {
    if (hidden)
      d->flags |= DISPRES_HIDDEN;
    else
      d->flags &= ~static_cast<uint32_t>(DISPRES_HIDDEN);
  }
  return PSM_NEXT;
}

HANDLER(SM_Hide) {
  (void)params, UNUSED_ARGS;
  return SetHidden(c, block, true);
}
HANDLER(SM_Show) {
  (void)params, UNUSED_ARGS;
  return SetHidden(c, block, false);
}

HANDLER(SM_SetName) {
  UNUSED_ARGS;
  SM_Name* p = ActParams<SM_Name>(c, params);
  if (!p || !ActHead(c, block)) return -1;
  Obj* owner = ActOwner(c, block);
  if (!owner) return PSM_NEXT;
  // Displays and groups keep their names in different structs, so each copy is bounded by its own
  // buffer. Other kinds of owner keep their name.
  if (ObjDispRes* d = Display(owner)) {
    StrCopyN(d->name, p->name, sizeof d->name);
  } else if (owner->lnk.sub == OBJSUB_GROUP) {
    ObjGroup* g = reinterpret_cast<ObjGroup*>(owner);
    StrCopyN(g->name, p->name, sizeof g->name);
  }
  return PSM_NEXT;
}

// The kill actions by name: -1 without params block, name or owner.
template <int (*Kill)(const char*)>
Result KillByName(PSM_ExeContext* c, void* block, void* params) {
  SM_Name* p = ActParams<SM_Name>(c, params);
  if (!p || !ActOwner(c, block)) return -1;
  const ActText name(p->name);
  if (name.empty()) return -1;
  // The kill function's result is dropped, so a name that matches nothing still moves on to the
  // next action.
  Kill(name);
  return PSM_NEXT;
}

// Fixes the sub type argument so that the function fits the one-argument template parameter of
// KillByName.
int KillAnyDisplay(const char* name) { return ObjKillBySubAndName(name, OBJSUB_DISPRES); }

HANDLER(SM_KillByName) {
  UNUSED_ARGS;
  return KillByName<ObjKillDispResByName>(c, block, params);
}
HANDLER(SM_KillByResName) {
  UNUSED_ARGS;
  return KillByName<ObjKillDispResByResName>(c, block, params);
}
HANDLER(SM_KillAnyOdrByName) {
  UNUSED_ARGS;
  return KillByName<KillAnyDisplay>(c, block, params);
}

// The group actions: -1 without params block or params.
Result GroupAction(PSM_ExeContext* c, void* block, void* params, int what) {
  SM_Name* p = ActParams<SM_Name>(c, params);
  if (!p || !ActHead(c, block)) return -1;
  const ActText group(p->name);
  if (group.empty()) return PSM_NEXT;
  // 0 kills, 1 hides, anything else shows. Hide and show are mirror images: the collision flags
  // set with 1 in one are cleared with 1 in the other, so a change to one needs its counterpart.
  switch (what) {
    case 0:
      ObjDispResGroupNameKill(group);
      ObjKillColResByName(group);
      ObjKillFxGroupByGroup(group);
      break;
    case 1:
      ObjDispResGroupHide(group);
      ObjColResSetFlagsByName(group, 1);
      ObjGroundColSetFlagsByGroup(group, 1);
      break;
    default:
      ObjDispResGroupShow(group);
      ObjColResClearFlagsByName(group, 1);
      ObjGroundColClearFlagsByGroup(group, 1);
      break;
  }
  return PSM_NEXT;
}

HANDLER(SM_KillGroup) {
  UNUSED_ARGS;
  return GroupAction(c, block, params, 0);
}
HANDLER(SM_HideGroup) {
  UNUSED_ARGS;
  return GroupAction(c, block, params, 1);
}
HANDLER(SM_ShowGroup) {
  UNUSED_ARGS;
  return GroupAction(c, block, params, 2);
}

HANDLER(SM_KillActor) {
  (void)block, UNUSED_ARGS;
  SM_ActorNames_Params* p = ActParams<SM_ActorNames_Params>(c, params);
  if (!p) return -1;
  // All slots are visited and empty ones skipped, so a gap between two names does not end the
  // list.
  for (int i = 0; i < SM_LABEL_COUNT; i++) {
    const ActText name(p->names[i].name);
    if (!name.empty()) SceneManagerActorKill(nullptr, name);
  }
  return PSM_NEXT;
}

HANDLER(SM_CreateGhostActor) {
  UNUSED_ARGS;
  SM_ActorGhost_Params* p = ActParams<SM_ActorGhost_Params>(c, params);
  if (!p || !ActHead(c, block)) return -1;
  const ActText actor(p->actor);
  if (actor.empty()) return -1;
  Obj* owner = ActOwner(c, block);
  if (!owner) return PSM_NEXT;
  Obj* ghost = nullptr;
  // From here on the ghost exists. Each later step that finds something missing leaves it in place
  // with whatever was copied so far.
  if (SceneManagerActorCreate(nullptr, actor, &ghost) < 0 || !ghost) return PSM_NEXT;
  Obj* velObj = ObjFindChildVel(ghost);
  if (!velObj) return PSM_NEXT;
  // The owner's place, turn and size.
  Mat34 world;
  Vec3 position, euler, scale;
  // The matrix is built last because it must reflect the new position, rotation and scale. If the
  // owner has no world transform, the ghost keeps the one it was created with.
  if (ObjGetWorldTransform(0, owner, &world, &position, &euler, &scale) >= 0) {
    ObjVel* vel = reinterpret_cast<ObjVel*>(velObj);
    vel->position = position;
    vel->rotation = euler;
    vel->scale = scale;
    vel->flags |= OBJVEL_SCALE;
    ObjVelBuildMatrix(vel);
  }
  // The skeleton's pose, joint by joint.
  ObjSkelRes* from = reinterpret_cast<ObjSkelRes*>(ObjFindChildSkelRes(owner));
  ObjSkelRes* to = reinterpret_cast<ObjSkelRes*>(ObjFindChildSkelRes(ghost));
  if (from && to && from->joints && to->joints) {
    // Takes the smaller joint count, so neither array is overrun: with 40 joints in the owner and
    // 32 in the ghost, 32 matrices are copied.
    const uint32_t n = from->jointCount < to->jointCount ? from->jointCount : to->jointCount;
    memcpy(to->joints, from->joints, sizeof(Mat34) * n);
  }
  // The running animations, held where they are.
  Obj* ownerTracks = ObjFindChildTrackAnim(owner);
  Obj* ghostTracks = ObjFindChildTrackAnim(ghost);
  if (ownerTracks && ghostTracks) ObjTrackAnimHoldPose(ghostTracks, ownerTracks);
  return PSM_NEXT;
}

// ---- Clocks ------------------------------------------------------------------------------------

// A scale from a params record: finite values only (a broken record changes nothing).
template <float FrameScales::*Scale>
Result SetScale(PSM_ExeContext* c, void* params) {
  SM_Speed* p = ActParams<SM_Speed>(c, params);
  if (!p) return -1;
  // The member pointer in the template argument picks the clock at compile time, so three handlers
  // share this body.
  if (isfinite(p->speed)) FrameGetScales()->*Scale = p->speed;
  return PSM_NEXT;
}

HANDLER(SM_GameSpeed) {
  (void)block, UNUSED_ARGS;
  return SetScale<&FrameScales::game>(c, params);
}
HANDLER(SM_GunSpeed) {
  (void)block, UNUSED_ARGS;
  return SetScale<&FrameScales::alt>(c, params);
}
HANDLER(SM_GamePhys2DSpeed) {
  (void)block, UNUSED_ARGS;
  return SetScale<&FrameScales::phys>(c, params);
}

// The record doubles as the blend's memory: start and elapsed are written back into it between
// calls, so it must be writable and last for the whole blend.
HANDLER(SM_GameSpeedBlend) {
  (void)block, (void)ms, (void)slice;
  SM_GameSpeedBlend_Params* p = ActParams<SM_GameSpeedBlend_Params>(c, params);
  if (!p) return -1;
  // Paused, nothing changes; a blend that has not begun yet begins after the pause (elapsed -1
  // marks it).
  if (gPause.paused) {
    if (calls == 0) p->elapsed = -1;
    return PSM_STAY;
  }
  FrameScales* scales = FrameGetScales();
  // With several flags set, the first wins: game, then alt, then phys.
  float* scale = p->useGame   ? &scales->game
                 : p->useAlt  ? &scales->alt
                 : p->usePhys ? &scales->phys
                              : nullptr;
  if (!scale || !isfinite(p->target)) return PSM_NEXT;
  // Without a positive duration the target holds at once.
  if (p->duration <= 0) {
    *scale = p->target;
    return PSM_NEXT;
  }
  // The starting scale is read here and not during a pause, when the game scale is 0 and the blend
  // would rise from there.
  if (calls == 0 || p->elapsed < 0) {
    p->start = *scale;
    p->elapsed = 0;
  } else {
    // Adds in 64 bits and clamps, so a very long blend cannot overflow elapsed.
    const int64_t elapsed = static_cast<int64_t>(p->elapsed) + FrameClock.realMs;
    p->elapsed = elapsed > INT32_MAX ? INT32_MAX : static_cast<int32_t>(elapsed);
  }
  // Linear mix: from 1.0 to 0.2 over 1000, an elapsed 250 gives x = 0.25 and 0.25 * 0.2 + 0.75 *
  // 1.0 = 0.8. At exactly x = 1 the target is reached, but the action stays for one more call.
  const float x = static_cast<float>(p->elapsed) / static_cast<float>(p->duration);
  if (x > 1.0f) {
    *scale = p->target;
    return PSM_NEXT;
  }
  *scale = x * p->target + (1.0f - x) * p->start;
  return PSM_STAY;
}

HANDLER(SM_Pause) {
  (void)block, UNUSED_ARGS;
  SM_OnOff* p = ActParams<SM_OnOff>(c, params);
  if (!p) return -1;
  FrameScales* scales = FrameGetScales();
  // The test on paused keeps a repeated pause from saving the 0 already in force over the real
  // scale. A record with both on and off set acts as a toggle.
  if (p->on && !gPause.paused) {
    gPause.savedScale = scales->game;
    scales->game = 0.0f;
    gPause.paused = 1;
  } else if (p->off && gPause.paused) {
    scales->game = gPause.savedScale;
    gPause.paused = 0;
  }
  return PSM_NEXT;
}

#define ROW(id, name, type, fn) \
  { id, name, type, 0, 0, fn, nullptr }
// The type text must agree with the type its handler passes to ActParams; "NULL" marks handlers
// that ignore their params.
const PSM_Action kRows[] = {
    ROW(21, "HIDE", "NULL", SM_Hide),
    ROW(22, "SHOW", "NULL", SM_Show),
    ROW(40, "SET_NAME", "SM_Name", SM_SetName),
    ROW(67, "GAME_SPEED", "SM_Speed", SM_GameSpeed),
    ROW(68, "GUN_SPEED", "SM_Speed", SM_GunSpeed),
    ROW(69, "GAME_PHYS2D_SPEED", "SM_Speed", SM_GamePhys2DSpeed),
    ROW(70, "GAME_SPEED_BLEND", "SM_GameSpeedBlend_Params", SM_GameSpeedBlend),
    ROW(150, "KILL_ACTOR", "SM_ActorNames_Params", SM_KillActor),
    ROW(151, "KILL_BY_NAME", "SM_Name", SM_KillByName),
    ROW(152, "KILL_BY_RESNAME", "SM_Name", SM_KillByResName),
    ROW(153, "KILL_ANY_ODR_BY_NAME", "SM_Name", SM_KillAnyOdrByName),
    ROW(155, "KILL_GROUP", "SM_Name", SM_KillGroup),
    ROW(156, "HIDE_GROUP", "SM_Name", SM_HideGroup),
    ROW(157, "SHOW_GROUP", "SM_Name", SM_ShowGroup),
    ROW(298, "CREATE_GHOST_ACTOR", "SM_ActorGhost_Params", SM_CreateGhostActor),
    ROW(299, "PAUSE", "SM_OnOff", SM_Pause),
};
#undef ROW

}  // namespace

// The count is optional, and the table is static, so callers must not free it.
const PSM_Action* ActObjectRows(int* count) {
  if (count) *count = static_cast<int>(sizeof kRows / sizeof kRows[0]);
  return kRows;
}

// Returns the live state, so a write through this pointer changes what the pause and blend
// handlers see next.
ActPauseState* ActGetPauseState() { return &gPause; }

// Clears only the record; the game scale itself is not restored here.
void ActPauseReset() { gPause = ActPauseState{}; }
