// The state-machine actions of the runners, the laser, the enemies and the game's sounds: each
// copies the owner's velocity channel into a RunnerMotion, runs the rule of game/runner, and
// copies it back.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "core/frametimes.h"
#include "core/proc.h"
#include "core/trigger.h"
#include "datatypes/psmexec.h"
#include "game/floormap.h"
#include "game/gamecommon.h"
#include "game/gamerules.h"
#include "game/runner.h"
#include "io/input.h"
#include "io/inputids.h"
#include "media/sound.h"
#include "media/soundchannel.h"
#include "objects/obj.h"
#include "objects/objprogram.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "stores/adjust.h"

// Runs the per-object side of the descent: moving a runner, sweeping the laser, walking enemies,
// testing hits and placing things that follow the runner. Most rules exist once as a static
// function taking the variant index, and thin SM_ wrappers pass RUNNER_THIEF or RUNNER_TARVO. The
// update action steps the runner, and the other actions take its floor, lastX and lastY from the
// RunnerState record instead of asking the runner's object. Results steer the calling program: -1
// when a needed channel, owner or parameter block is missing, PSM_NEXT to go on, PSM_STAY to run
// again, or a jump to a label.
static void Read(const ObjVel* v, RunnerMotion* m) {
  m->x = v->position.x;
  m->y = v->position.y;
  m->z = v->position.z;
  m->rotation = v->rotation.z;
  m->scaleX = v->scale.x;
  m->scaleY = v->scale.y;
  m->rotationSpeed = v->angularVelocity.z;
  m->vx = v->velocity.x;
  m->vy = v->velocity.y;
  m->ax = v->acceleration.x;
  m->ay = v->acceleration.y;
}

// Rotation about x and y, scale z and the z parts of velocity and acceleration stay as they are,
// since RunnerMotion has no field for them. Every other value is overwritten, so m must first be
// filled by Read from the same channel.
static void Write(const RunnerMotion* m, ObjVel* v) {
  v->position = Vec3{m->x, m->y, m->z};
  v->rotation.z = m->rotation;
  v->scale.x = m->scaleX;
  v->scale.y = m->scaleY;
  v->angularVelocity.z = m->rotationSpeed;
  v->velocity.x = m->vx;
  v->velocity.y = m->vy;
  v->acceleration.x = m->ax;
  v->acceleration.y = m->ay;
}

static void FireMark(const char* name) {
  TriggerFire(0, name);
  TriggerMark(0, name);
}

// Reads params as an SM_Label, so it suits only actions whose parameter block has that layout.
static const char* Label(void* params) {
  return params ? static_cast<const SM_Label*>(params)->label : nullptr;
}

// Flat distance from the runner's last stepped position to the channel; z plays no part. An offset
// of 6 and 8 gives 10, which is a hit for the second variant (below 15) but not for the thief (not
// below 10).
static float Distance(const RunnerState* s, const ObjVel* v) {
  const float dx = v->position.x - s->lastX, dy = v->position.y - s->lastY;
  return sqrtf(dx * dx + dy * dy);
}

// ---- Runner ------------------------------------------------------------------------------------

static int32_t Init(int which, void* block) {
  // The owner is only a precondition here; the record that gets reset belongs to the variant, not
  // to the object.
  if (!GameOwner(block)) return -1;
  RunnerInit(which);
  return PSM_NEXT;
}
int32_t SM_ThiefInit(PSM_ExeContext*, void* b, void*, int32_t, int32_t, int32_t*) {
  return Init(RUNNER_THIEF, b);
}
int32_t SM_QyTarvoInit(PSM_ExeContext*, void* b, void*, int32_t, int32_t, int32_t*) {
  return Init(RUNNER_TARVO, b);
}

static int32_t Update(int which, void* block) {
  ObjVel* vel = GameChannel(block);
  if (!vel) return -1;
  RunnerMotion m;
  Read(vel, &m);
  const RunnerInput in = {Adj_GetInt("gameplay", "runMode"), FrameTimesGet().gameTotalMs};
  // The step changes the local copy, so the object does not move until Write puts the result back.
  RunnerStep(which, &m, &in);
  Write(&m, vel);
  return PSM_NEXT;
}
int32_t SM_UpdateThief(PSM_ExeContext*, void* b, void*, int32_t, int32_t, int32_t*) {
  return Update(RUNNER_THIEF, b);
}
int32_t SM_QyUpdateTarvo(PSM_ExeContext*, void* b, void*, int32_t, int32_t, int32_t*) {
  return Update(RUNNER_TARVO, b);
}

// The parameters hold one flag per state, indexed by RunnerStateId. The first non-zero flag wins:
// {0,0,0,1,0,1} selects state 3. With all flags zero the state is left alone.
int32_t SM_SetThiefMode(PSM_ExeContext*, void*, void* params, int32_t, int32_t, int32_t*) {
  if (!params) return -1;
  const int32_t* modes = static_cast<const SM_ThiefMode_Params*>(params)->modes;
  for (int i = 0; i < 6; i++) {
    if (modes[i]) {
      RunnerGet(RUNNER_THIEF)->state = i;
      break;
    }
  }
  return PSM_NEXT;
}

// Same first-flag-wins rule as for the thief, with a seventh entry for the laser pause.
int32_t SM_QySetTarvoMode(PSM_ExeContext*, void*, void* params, int32_t, int32_t, int32_t*) {
  if (!params) return -1;
  const int32_t* modes = static_cast<const SM_TarvoMode_Params*>(params)->modes;
  RunnerState* s = RunnerGet(RUNNER_TARVO);
  for (int i = 0; i < 7; i++) {
    if (modes[i]) {
      s->state = i;
      // Entering the pause through this action also raises laserPlaque; choosing another state
      // does not clear it.
      if (i == RUNNER_LASER_PAUSE) s->laserPlaque = 1;
      break;
    }
  }
  return PSM_NEXT;
}

// The button watchers: a process per variant, once per frame until "TIMES_UP".
static void WatchButtons(int which) {
  RunnerState* s = RunnerGet(which);
  const bool tarvo = which == RUNNER_TARVO;
  // The trigger is tested before each pass, so a watcher started after "TIMES_UP" has fired ends
  // without reading a button.
  while (TriggerIsFired(0, "TIMES_UP") <= 0) {
    // While input is ignored the held flags keep their old values. A button recorded as held and
    // still down afterwards gives no new flip, whereas one first pressed during the ignored time
    // and still down then counts as a fresh press.
    const bool ignore = s->state == RUNNER_DEAD || s->state == RUNNER_WON ||
                        (tarvo && s->state == RUNNER_LASER_PAUSE);
    if (!ignore) {
      // Either query being non-zero counts as down; the || is evaluated before the ?:, so the
      // stored value is exactly 0 or 1.
      const int left = InputButtonPressed(INPUT_START0) || InputButtonHeldMs(INPUT_START0) ? 1 : 0;
      const int right = InputButtonPressed(INPUT_START1) || InputButtonHeldMs(INPUT_START1) ? 1 : 0;
      // Reacts to the change from up to down only, so holding the button does not repeat the flip.
      if (left && !s->leftHeld) {
        // Before the game starts the second variant swallows the flip, but the press still resets
        // the idle counter and is recorded as held.
        if (!(tarvo && s->state == RUNNER_PREGAME)) FireMark("FLIP_LEFT");
        s->idle = 0;
      }
      if (right && !s->rightHeld) {
        if (!(tarvo && (s->state == RUNNER_PREGAME || s->state == RUNNER_LASER_PAUSE)))
          FireMark("FLIP_RIGHT");
        s->idle = 0;
      }
      // Stored after both edge tests; storing earlier would make each press look already held and
      // no flip would fire.
      s->leftHeld = left;
      s->rightHeld = right;
    }
    // This is the loop's only wait, and it makes the polling once per frame.
    ProcSleepFrames(1);
  }
}
static int WatchInit(void*) { return 0; }
static void WatchRunThief(void*) { WatchButtons(RUNNER_THIEF); }
static void WatchRunTarvo(void*) { WatchButtons(RUNNER_TARVO); }
// Clears the held flags when a watcher exits, so that the next one takes a button still down as a
// new press.
static void ReleaseButtons(int which) {
  RunnerGet(which)->leftHeld = 0;
  RunnerGet(which)->rightHeld = 0;
}
static void WatchExitThief(void*) { ReleaseButtons(RUNNER_THIEF); }
static void WatchExitTarvo(void*) { ReleaseButtons(RUNNER_TARVO); }

// The table is static, so the returned pointer stays valid. The names in it must match those
// passed to RestartWatch. count may be null.
const ProcDef* RunnerProcDefs(int* count) {
  static const ProcDef kDefs[2] = {
      {"ButtonWatchProc", WatchInit, WatchRunThief, WatchExitThief, "", 1, 0x10},
      {"TarvoButtonWatchProc", WatchInit, WatchRunTarvo, WatchExitTarvo, "", 1, 0x10},
  };
  if (count) *count = 2;
  return kDefs;
}

static int32_t RestartWatch(const char* name) {
  // The old process goes first, because two watchers of one variant would share the same held
  // flags and disturb each other's edge detection.
  ProcKillByName(name);
  ProcStart(name, nullptr);
  return PSM_NEXT;
}
int32_t SM_ButtonWatchProc(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  return RestartWatch("ButtonWatchProc");
}
int32_t SM_QyButtonWatchProc(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  return RestartWatch("TarvoButtonWatchProc");
}

// ---- Laser -------------------------------------------------------------------------------------

static int32_t Laser(int which, PSM_ExeContext* c, void* block, void* params) {
  ObjVel* vel = GameChannel(block);
  if (!vel || !params) return -1;
  RunnerMotion m;
  Read(vel, &m);
  const GameRecord* g = GameGetRecord();
  float volume = 0.0f;
  // The step works on the copied channel, sets its vertical speed and fills volume; the kitty
  // level is passed both raw and as its band.
  const int passed =
      RunnerLaserStep(which, &m, GameKittyBand(g->kittyLevel), g->kittyLevel,
                      Adj_GetInt("gameplay", "setDifficulty"), g->targetEndFloor, &volume);
  // Written back before the result is examined, so the channel is up to date even when the program
  // jumps away.
  Write(&m, vel);
  // Once the laser has passed the runner the volume update is skipped and the program continues at
  // the label.
  if (passed) return GameJump(c, Label(params));
  // Bit 28 is the channel that ChannelMask yields for flag 3. The last argument is the fade time,
  // so the volume changes at once.
  SoundSetVolumeByMask(1 << 28, volume, 0);
  // Keeps this instruction current, so the laser is stepped again until it passes the runner.
  return PSM_STAY;
}
int32_t SM_UpdateLaser(PSM_ExeContext* c, void* b, void* p, int32_t, int32_t, int32_t*) {
  return Laser(RUNNER_THIEF, c, b, p);
}
int32_t SM_QyUpdateLaser(PSM_ExeContext* c, void* b, void* p, int32_t, int32_t, int32_t*) {
  return Laser(RUNNER_TARVO, c, b, p);
}

// ---- Collisions --------------------------------------------------------------------------------

static int32_t ColChk(int which, PSM_ExeContext* c, void* block, void* params) {
  ObjVel* vel = GameChannel(block);
  Obj* owner = GameOwner(block);
  if (!vel || !owner || !params) return -1;
  const RunnerState* s = RunnerGet(which);
  // Height falls as the runner descends, so this removes objects more than 100 units, or two
  // floors of 50, above it. With lastY at 500 an object at 601 is killed and one at 600 stays.
  // While lastY is zero or below the test is off.
  if (s->lastY > 0.0f && vel->position.y > s->lastY + 100.0f) {
    ObjKill(owner);
    return PSM_NEXT;
  }
  // The comparison is strict: an object exactly at the hit distance does not touch the runner.
  if (Distance(s, vel) < RunnerGetVariant(which)->hitDistance) return GameJump(c, Label(params));
  return PSM_NEXT;
}
int32_t SM_ThiefColChk(PSM_ExeContext* c, void* b, void* p, int32_t, int32_t, int32_t*) {
  return ColChk(RUNNER_THIEF, c, b, p);
}
int32_t SM_QyTarvoColChk(PSM_ExeContext* c, void* b, void* p, int32_t, int32_t, int32_t*) {
  return ColChk(RUNNER_TARVO, c, b, p);
}

static int32_t ColGuardChk(int which, PSM_ExeContext* c, void* block, void* params) {
  ObjVel* vel = GameChannel(block);
  if (!vel || !params) return -1;
  const RunnerState* s = RunnerGet(which);
  // A runner already in its guard collision cannot be hit by a guard again. The second variant is
  // also exempt once dead; the thief is not.
  if (s->state == RUNNER_GUARDCOL || (which == RUNNER_TARVO && s->state == RUNNER_DEAD))
    return PSM_NEXT;
  if (Distance(s, vel) < RunnerGetVariant(which)->hitDistance) return GameJump(c, Label(params));
  return PSM_NEXT;
}
int32_t SM_ThiefColGuardChk(PSM_ExeContext* c, void* b, void* p, int32_t, int32_t, int32_t*) {
  return ColGuardChk(RUNNER_THIEF, c, b, p);
}
int32_t SM_QyTarvoColGuardChk(PSM_ExeContext* c, void* b, void* p, int32_t, int32_t, int32_t*) {
  return ColGuardChk(RUNNER_TARVO, c, b, p);
}

static int32_t GuardCol(int which, void* block) {
  ObjVel* vel = GameChannel(block);
  if (!vel) return -1;
  // The trigger decides between the two outcomes: fired, the runner is thrown; otherwise its
  // sideways motion merely stops and the state is unchanged.
  if (TriggerIsFired(0, "GUARD_COL_FLIP") > 0) {
    RunnerGet(which)->state = RUNNER_GUARDCOL;
    // The throw goes towards the middle of the shaft: from a negative x to the right, otherwise, x
    // of 0 included, to the left.
    const bool left = vel->position.x < 0.0f;
    vel->velocity.x = left ? 0.2f : -0.2f;
    // Opposes the sideways speed, so it fades: 0.2 at 0.0001 per time unit would take 2000 units
    // to reach zero.
    vel->acceleration.x = left ? -0.0001f : 0.0001f;
    vel->velocity.y = 0.1f;
    // Pulls the small hop back down: 0.1 at 0.0004 per time unit peaks after 250 units, about 12.5
    // above the start.
    vel->acceleration.y = -0.0004f;
    vel->angularVelocity.z = 0.04f;
  } else {
    vel->velocity.x = 0.0f;
  }
  return PSM_NEXT;
}
int32_t SM_ThiefGuardCol(PSM_ExeContext*, void* b, void*, int32_t, int32_t, int32_t*) {
  return GuardCol(RUNNER_THIEF, b);
}
int32_t SM_QyTarvoGuardCol(PSM_ExeContext*, void* b, void*, int32_t, int32_t, int32_t*) {
  return GuardCol(RUNNER_TARVO, b);
}

// ---- Guards and bulldogs -----------------------------------------------------------------------

// Kills an enemy more than two floors above the runner; whether it did.
static bool LeftBehind(int which, Obj* owner, const ObjVel* vel) {
  // Floor numbers shrink on the way down, so a larger number is higher up. With the runner on 40,
  // an enemy on 43 is killed and one on 42 stays. Runner floor 0 turns the rule off.
  const int floor = RunnerGet(which)->floor;
  if (floor != 0 && RunnerFloorOf(vel->position.y) > floor + 2) {
    ObjKill(owner);
    return true;
  }
  return false;
}

// One walk step of an enemy's channel; the event goes to its programs when it turned.
static void Walk(Obj* owner, ObjVel* vel, float step, const char* event, bool dog) {
  RunnerMotion m;
  Read(vel, &m);
  const bool turned = RunnerEnemyWalk(&m, step, dog ? 1 : 0) != 0;
  // Comes before the event, so that programs run by it see the turned facing and corrected
  // position.
  Write(&m, vel);
  if (turned) ObjDoEventActions(owner, event, nullptr, 0);
}

static int32_t UpdateGuard(int which, void* block) {
  Obj* owner = GameOwner(block);
  ObjVel* vel = GameChannel(block);
  if (!owner || !vel) return -1;
  // A killed enemy must not be walked or sent events, so the action ends here.
  if (LeftBehind(which, owner, vel)) return PSM_NEXT;
  // The step is a distance per call, not per millisecond, so the speed follows how often the
  // program runs this action.
  Walk(owner, vel, RunnerGetVariant(which)->guardStep, "FLIP_GUARD", false);
  return PSM_NEXT;
}
int32_t SM_UpdateGuard(PSM_ExeContext*, void* b, void*, int32_t, int32_t, int32_t*) {
  return UpdateGuard(RUNNER_THIEF, b);
}
int32_t SM_QyUpdateGuard(PSM_ExeContext*, void* b, void*, int32_t, int32_t, int32_t*) {
  return UpdateGuard(RUNNER_TARVO, b);
}

static int32_t UpdateDogIdle(int which, void* block) {
  Obj* owner = GameOwner(block);
  ObjVel* vel = GameChannel(block);
  if (!owner || !vel) return -1;
  if (LeftBehind(which, owner, vel)) return PSM_NEXT;
  // The idle pace is the same for both variants, unlike that of the guards.
  Walk(owner, vel, 0.25f, "FLIP_DOG", true);
  return PSM_NEXT;
}
int32_t SM_UpdateBulldogIdle(PSM_ExeContext*, void* b, void*, int32_t, int32_t, int32_t*) {
  return UpdateDogIdle(RUNNER_THIEF, b);
}
int32_t SM_QyUpdateBulldogIdle(PSM_ExeContext*, void* b, void*, int32_t, int32_t, int32_t*) {
  return UpdateDogIdle(RUNNER_TARVO, b);
}

static int32_t UpdateDog(int which, PSM_ExeContext* c, void* block, void* params) {
  Obj* owner = GameOwner(block);
  ObjVel* vel = GameChannel(block);
  if (!owner || !vel || !params) return -1;
  if (LeftBehind(which, owner, vel)) return PSM_NEXT;
  RunnerState* s = RunnerGet(which);
  const int dogFloor = RunnerFloorOf(vel->position.y);
  // Notes a dog exactly one floor below the runner, such as dog 41 and runner 42, unless the
  // runner is being bitten. Nothing in these actions clears the flag again.
  if (which == RUNNER_TARVO && dogFloor + 1 == s->floor && !s->bitten) s->dogNear = 1;
  // The runner has dropped below the dog's floor, so the chase ends and the program jumps.
  if (s->floor < dogFloor) return GameJump(c, Label(params));
  // The block is also the object's common parameter block; barkState lives there so that it lasts
  // from one call to the next.
  SM_GameCommon_Params* p = static_cast<SM_GameCommon_Params*>(block);
  const float dir = s->lastX < vel->position.x ? -1.0f : 1.0f;
  // A positive x scale faces left, so its sign is the opposite of dir; fabsf keeps the size of the
  // scale whatever the facing was.
  vel->scale.x = dir < 0.0f ? fabsf(vel->scale.x) : -fabsf(vel->scale.x);
  const float nx = vel->position.x + dir * 1.2f;
  // The next position is tested before the dog moves, so it never steps over a gap or past the
  // wall limits. From x 78 heading right, nx is 79.2, beyond 78.75, and the dog stays put and
  // barks.
  if (FloorIsSlab(dogFloor, RunnerColumnOf(nx)) && nx >= -78.75f && nx <= 78.75f) {
    // barkState lets each event go out only on a change between walking and barking, not on every
    // call.
    if (p->barkState) {
      ObjDoEventActions(owner, "DOG_BARK2WALK", nullptr, 0);
      p->barkState = 0;
    }
    vel->position.x = nx;
  } else if (!p->barkState) {
    ObjDoEventActions(owner, "DOG_BARK", nullptr, 0);
    p->barkState = 1;
  }
  return PSM_NEXT;
}
int32_t SM_UpdateBulldog(PSM_ExeContext* c, void* b, void* p, int32_t, int32_t, int32_t*) {
  return UpdateDog(RUNNER_THIEF, c, b, p);
}
int32_t SM_QyUpdateBulldog(PSM_ExeContext* c, void* b, void* p, int32_t, int32_t, int32_t*) {
  return UpdateDog(RUNNER_TARVO, c, b, p);
}

// ---- Followers, magnet, bites ------------------------------------------------------------------

static int32_t MagnetChk(int which, void* block) {
  ObjVel* vel = GameChannel(block);
  if (!vel) return -1;
  const RunnerState* s = RunnerGet(which);
  if (!s->magnet) return PSM_NEXT;
  // A coin on another floor loses its sideways speed, so the magnet pulls only along the runner's
  // own floor.
  if (RunnerFloorOf(vel->position.y) != s->floor) {
    vel->velocity.x = 0.0f;
    return PSM_NEXT;
  }
  const float toward = s->lastX - vel->position.x;
  // The product is positive only when velocity and direction share a sign; a coin at rest gives
  // zero and so gets a pull.
  const bool movingToward = vel->velocity.x * toward > 0.0f;
  // Speed is set once, in proportion to the distance, and then kept while the coin heads for the
  // runner. A coin 50 to the right gets 50 * 0.1 * -0.02 = -0.1, which is leftwards.
  if (!movingToward)
    vel->velocity.x = static_cast<float>((vel->position.x - s->lastX) * 0.1f) * -0.02f;
  return PSM_NEXT;
}
int32_t SM_CoinMagnetChk(PSM_ExeContext*, void* b, void*, int32_t, int32_t, int32_t*) {
  return MagnetChk(RUNNER_THIEF, b);
}
int32_t SM_QyCoinMagnetChk(PSM_ExeContext*, void* b, void*, int32_t, int32_t, int32_t*) {
  return MagnetChk(RUNNER_TARVO, b);
}

static int32_t Follow(int which, void* block) {
  ObjVel* vel = GameChannel(block);
  if (!vel) return -1;
  // Only x and y follow; the object keeps its own z.
  vel->position.x = RunnerGet(which)->lastX;
  vel->position.y = RunnerGet(which)->lastY;
  return PSM_NEXT;
}
int32_t SM_FollowThief(PSM_ExeContext*, void* b, void*, int32_t, int32_t, int32_t*) {
  return Follow(RUNNER_THIEF, b);
}
int32_t SM_QyFollowTarvo(PSM_ExeContext*, void* b, void*, int32_t, int32_t, int32_t*) {
  return Follow(RUNNER_TARVO, b);
}

static int32_t Shadow(int which, void* block) {
  ObjVel* vel = GameChannel(block);
  if (!vel) return -1;
  const RunnerState* s = RunnerGet(which);
  // The shadow sits 6 left of and 2 below the runner, at a fixed depth of 6.
  vel->position = Vec3{s->lastX - 6.0f, s->lastY - 2.0f, 6.0f};
  vel->scale.y = RunnerGetVariant(which)->shadowScaleY;
  return PSM_NEXT;
}
int32_t SM_ShadowThief(PSM_ExeContext*, void* b, void*, int32_t, int32_t, int32_t*) {
  return Shadow(RUNNER_THIEF, b);
}
int32_t SM_QyShadowTarvo(PSM_ExeContext*, void* b, void*, int32_t, int32_t, int32_t*) {
  return Shadow(RUNNER_TARVO, b);
}

static int32_t FollowDogbite(int which, void* block) {
  ObjVel* vel = GameChannel(block);
  if (!vel) return -1;
  const RunnerState* s = RunnerGet(which);
  const GameServices* svc = GameGetServices();
  // The finder service may be absent, and an id of 0 means no actor. Either way the facing falls
  // back to 1 and the bite is still placed.
  const uint32_t id =
      svc->actorFind ? svc->actorFind(nullptr, which == RUNNER_TARVO ? "velmora" : "thief") : 0;
  Obj* actor = id ? ObjGetById(id) : nullptr;
  Obj* actorVel = actor ? ObjFindChildVel(actor) : nullptr;
  const float facing = actorVel ? reinterpret_cast<ObjVel*>(actorVel)->scale.x : 1.0f;
  // A positive x scale of the runner's actor puts the bite 20 to its right, otherwise 20 to its
  // left.
  vel->position.x = facing > 0.0f ? s->lastX + 20.0f : s->lastX - 20.0f;
  // The second variant takes its height from the shared runner height, lowered by 6, instead of
  // lastY.
  vel->position.y = which == RUNNER_TARVO ? s->height - 6.0f : s->lastY;
  return PSM_NEXT;
}
int32_t SM_FollowDogbite(PSM_ExeContext*, void* b, void*, int32_t, int32_t, int32_t*) {
  return FollowDogbite(RUNNER_THIEF, b);
}
int32_t SM_QyFollowDogbite(PSM_ExeContext*, void* b, void*, int32_t, int32_t, int32_t*) {
  return FollowDogbite(RUNNER_TARVO, b);
}

static int32_t FloorDark(int which, void* block) {
  ObjVel* vel = GameChannel(block);
  if (!vel) return -1;
  RunnerState* s = RunnerGet(which);
  if (s->floor == 100) return PSM_NEXT;
  // Stands outside the change test below, so it is repeated on each call while the runner is on
  // floor 99.
  if (s->floor == 99) FireMark("DARK_FLOOR_ON");
  // The object is moved only when the floor number changes. It goes one floor above the runner's
  // line: floor 99 gives 50 * 99 + 50 = 5000.
  if (s->floor != s->lastDarkFloor) {
    s->lastDarkFloor = s->floor;
    vel->position.y = 50.0f * s->floor + 50.0f;
  }
  return PSM_NEXT;
}
int32_t SM_UpdateFloorDark(PSM_ExeContext*, void* b, void*, int32_t, int32_t, int32_t*) {
  return FloorDark(RUNNER_THIEF, b);
}
int32_t SM_QyUpdateFloorDark(PSM_ExeContext*, void* b, void*, int32_t, int32_t, int32_t*) {
  return FloorDark(RUNNER_TARVO, b);
}

static int32_t DogFloorChk(int which, PSM_ExeContext* c, void* block, void* params) {
  ObjVel* vel = GameChannel(block);
  if (!vel || !params) return -1;
  if (RunnerFloorOf(vel->position.y) == RunnerGet(which)->floor) return GameJump(c, Label(params));
  return PSM_NEXT;
}
int32_t SM_BulldogThiefFloorChk(PSM_ExeContext* c, void* b, void* p, int32_t, int32_t, int32_t*) {
  return DogFloorChk(RUNNER_THIEF, c, b, p);
}
int32_t SM_QyBulldogTarvoFloorChk(PSM_ExeContext* c, void* b, void* p, int32_t, int32_t, int32_t*) {
  return DogFloorChk(RUNNER_TARVO, c, b, p);
}

int32_t SM_DogBiteOn(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  RunnerGet(RUNNER_THIEF)->bitten = 1;
  return PSM_NEXT;
}
int32_t SM_QyDogBiteOn(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  RunnerGet(RUNNER_TARVO)->bitten = 1;
  // The mask is the same default channel set that ChannelMask returns when no flag is given.
  SoundPlay("dog_bite", 0x1ffe00, 100.0f, 0, 256, 0);
  return PSM_NEXT;
}
static int32_t BiteOff(int which) {
  RunnerGet(which)->bitten = 0;
  // The trigger is marked without being fired, unlike those sent through FireMark.
  TriggerMark(0, "BITE_DONE");
  return PSM_NEXT;
}
int32_t SM_DogBiteOff(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  return BiteOff(RUNNER_THIEF);
}
int32_t SM_QyDogBiteOff(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  return BiteOff(RUNNER_TARVO);
}

static int32_t BrOnBite(int which, PSM_ExeContext* c, void* params) {
  if (!params) return -1;
  return RunnerGet(which)->bitten ? GameJump(c, Label(params)) : PSM_NEXT;
}
int32_t SM_BrOnDogbite(PSM_ExeContext* c, void*, void* p, int32_t, int32_t, int32_t*) {
  return BrOnBite(RUNNER_THIEF, c, p);
}
int32_t SM_QyBrOnDogbite(PSM_ExeContext* c, void*, void* p, int32_t, int32_t, int32_t*) {
  return BrOnBite(RUNNER_TARVO, c, p);
}

int32_t SM_PlaceBgByNum(PSM_ExeContext*, void* b, void* params, int32_t, int32_t, int32_t*) {
  ObjVel* vel = GameChannel(b);
  if (!vel || !params) return -1;
  // The parameter is a bare number. Each step is 300 units, the height of six floors, so number 2
  // lands at y 600.
  vel->position = Vec3{0.0f, 300.0f * *static_cast<const int32_t*>(params), 0.0f};
  return PSM_NEXT;
}

int32_t SM_DemoModeOn(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  RunnerGet(RUNNER_THIEF)->demo = 1;
  return PSM_NEXT;
}
int32_t SM_QyDemoModeOn(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  RunnerGet(RUNNER_TARVO)->demo = 1;
  return PSM_NEXT;
}
static int32_t DemoRestart(int which) {
  const RunnerState* s = RunnerGet(which);
  // The returned direction can be dropped because RunnerPickDirection fires the run trigger
  // itself. Outside demo mode this does nothing.
  if (s->demo) RunnerPickDirection(s->floor, s->column);
  return PSM_NEXT;
}
int32_t SM_DemoRestartThief(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  return DemoRestart(RUNNER_THIEF);
}
int32_t SM_QyDemoRestartTarvo(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  return DemoRestart(RUNNER_TARVO);
}

// ---- Die gem and rack-up moves -----------------------------------------------------------------

int32_t SM_QyLaunchGem(PSM_ExeContext*, void* block, void*, int32_t, int32_t, int32_t*) {
  ObjVel* from = GameChannel(block);
  if (!from) return -1;
  const GameServices* s = GameGetServices();
  Obj* gem = nullptr;
  // Creation counts as successful only with the service present, a result of 0 or more and a gem
  // returned. Failure does not stop the program.
  if (s->actorCreate && s->actorCreate(nullptr, "shockDieGem", &gem) >= 0 && gem) {
    Obj* vel = ObjFindChildVel(gem);
    if (vel) reinterpret_cast<ObjVel*>(vel)->position = from->position;
  }
  // Records the floor line under the launching object, which UpdateDieGem uses as the height to
  // bounce on.
  RunnerGet(RUNNER_TARVO)->dieGemFloor = 50.0f * RunnerFloorOf(from->position.y);
  return PSM_NEXT;
}

int32_t SM_UpdateDieGem(PSM_ExeContext* c, void* block, void* params, int32_t, int32_t, int32_t*) {
  ObjVel* vel = GameChannel(block);
  if (!vel || !params) return -1;
  RunnerState* s = RunnerGet(RUNNER_TARVO);
  const int floor = RunnerFloorOf(vel->position.y);
  static const float kTurns[3] = {-0.7854f, 0.0f, 0.7854f};
  if (FloorIsSlab(floor, RunnerColumnOf(vel->position.x))) {
    // Bounces only while falling, so a gem already on its way up is not reversed again. Its centre
    // rests 7 above the floor line.
    if (vel->velocity.y < 0.0f && vel->position.y < s->dieGemFloor + 7.0f) {
      vel->position.y = s->dieGemFloor + 7.0f;
      // Each bounce turns the speed round and halves it: -0.4 becomes 0.2, and the next landing
      // gives back less again, until the rest test below is met.
      vel->velocity.y = -0.5f * vel->velocity.y;
      const int r = rand() % 3;
      // Picks 0 and 2 tilt the gem an eighth of a turn to either side; pick 1 keeps the present
      // angle.
      if (r != 1) vel->rotation.z = kTurns[r];
    }
  } else if (50.0f * floor < s->dieGemFloor) {
    // Over a gap the bounce line follows the gem downwards, from 2000 to 1950 when it enters floor
    // 39. The condition above keeps it from being raised.
    s->dieGemFloor = 50.0f * floor;
  }
  // Checked after the bounce, so a landing at -0.018, halved to 0.009, ends the motion in the same
  // call.
  if (vel->velocity.y > -0.01f && vel->velocity.y < 0.01f) {
    // Without this the remaining acceleration would set the resting gem moving again.
    vel->acceleration.y = 0.0f;
    vel->velocity.x = vel->velocity.y = 0.0f;
    vel->position.y = s->dieGemFloor + 7.0f;
    vel->rotation.z = (rand() & 1) ? 0.7854f : -0.7854f;
    return GameJump(c, Label(params));
  }
  return PSM_NEXT;
}

// Share of the 100 floors covered, from the shared record: floorReached 25 gives 0.75.
static float Descended() { return (100 - RunnerShared()->floorReached) / 100.0f; }

int32_t SM_RackupMovetoEndfloor(PSM_ExeContext* c, void*, void* params, int32_t, int32_t,
                                int32_t*) {
  if (!params) return -1;
  const int32_t* w = static_cast<const SM_RackupMove_Params*>(params)->words;
  int32_t words[32];
  // Just a few words are filled in, but the whole array is handed over, so the rest must be zero.
  memset(words, 0, sizeof words);
  // Maps the descent onto a height from 110 (nothing descended) down to -73 (everything); half way
  // gives 18.5.
  const float y = 110.0f - 183.0f * Descended();
  words[0] = 1;
  words[1] = w[1];
  // Copies the float's bits into the integer word; a plain assignment would convert 18.5 to 18.
  memcpy(&words[2], &y, sizeof y);
  words[3] = w[3];
  return GameReplaceInstruction(c, 17, "MOVE_TO", words, sizeof words);
}

int32_t SM_RackupSwipetoEndfloor(PSM_ExeContext* c, void*, void* params, int32_t, int32_t,
                                 int32_t*) {
  if (!params) return -1;
  const int32_t* w = static_cast<const SM_RackupSwipe_Params*>(params)->words;
  const float d = Descended();
  // Shrinks from 0.97 with nothing descended to 0.042 at the bottom; half way it is 0.506.
  const float scale = 0.97f - 0.928f * d;
  int32_t words[6];
  words[0] = w[0];
  memcpy(&words[1], &scale, sizeof scale);
  words[2] = static_cast<int32_t>(100.0f * d);
  // From here on the source index is one lower than the target, because two computed words take
  // the place of w[1].
  words[3] = w[2];
  words[4] = w[3];
  words[5] = w[4];
  return GameReplaceInstruction(c, 211, "FX_SWIPE2", words, sizeof words);
}

int32_t SM_RackupMovetoEndfloor2(PSM_ExeContext*, void* block, void* params, int32_t calls,
                                 int32_t ms, int32_t*) {
  ObjVel* vel = GameChannel(block);
  SM_QYMoveTo_Params* p = static_cast<SM_QYMoveTo_Params*>(params);
  if (!vel || !p) return -1;
  const float d = Descended();
  // The first call stores start, target height and duration in the parameter block itself, and
  // later calls depend on them. Only the target's y is computed; x and z come from the parameters.
  if (calls == 0) {
    p->time = static_cast<int32_t>(100.0f * d);
    p->target[1] = 110.0f - 183.0f * d;
    p->start[0] = vel->position.x;
    p->start[1] = vel->position.y;
    p->start[2] = vel->position.z;
  }
  // Time counts units of 16 ms: half the descent gives 50 units or 800 ms, so t is 0.5 at 400 ms.
  // With nothing descended the time is 0, and t goes straight to 1 instead of dividing by zero.
  float t = p->time > 0 ? static_cast<float>(ms) / (p->time * 16.0f) : 1.0f;
  if (t > 1.0f) t = 1.0f;
  // Published in the shared record so that other code can follow the move.
  RunnerShared()->descentProgress = t;
  vel->position.x = p->start[0] + t * (p->target[0] - p->start[0]);
  vel->position.y = p->start[1] + t * (p->target[1] - p->start[1]);
  vel->position.z = p->start[2] + t * (p->target[2] - p->start[2]);
  return t < 1.0f ? PSM_STAY : PSM_NEXT;
}

// ---- Sounds ------------------------------------------------------------------------------------

static int32_t ChannelMask(const int32_t flags[5]) {
  int32_t mask = 0x1ffe00;
  // Each set flag replaces the mask rather than adding to it, so the last one wins: {0,1,0,1,0}
  // yields just bit 28. With no flag set the default of bits 9 to 20 stands.
  for (int i = 0; i < 5; i++)
    if (flags[i]) mask = 1 << (31 - i);
  return mask;
}

int32_t SM_GameSoundPlay(PSM_ExeContext*, void* block, void* params, int32_t, int32_t, int32_t*) {
  const SM_GameSnd_Params* p = static_cast<const SM_GameSnd_Params*>(params);
  if (!p) return -1;
  char name[GAME_LABEL_SIZE];
  memcpy(name, p->name, sizeof name);
  // Guarantees a terminated string even when the name fills its whole field.
  name[sizeof name - 1] = 0;
  // A volume below -1 selects the default of 100; values from -1 upwards pass unchanged.
  const float volume = p->volume >= -1.0f ? p->volume : 100.0f;
  // lowPriority is tested first and so beats normalPriority; with neither set the value is 128.
  const int priority = p->lowPriority ? 16 : p->normalPriority >= 1 ? 256 : 128;
  const int id = SoundPlay(name, ChannelMask(p->channels), volume, p->loop ? -1 : 0, priority, 0);
  Obj* owner = GameOwner(block);
  // A missing owner is no error: the sound still plays, just not tied to an object. A negative id
  // means there is nothing to attach.
  if (p->attach && owner && id >= 0) SoundAttachObjectById(id, owner->oid);
  return PSM_NEXT;
}

int32_t SM_GameSoundDuck(PSM_ExeContext*, void*, void* params, int32_t, int32_t, int32_t*) {
  const SM_GameSndDuckChannel_Params* p = static_cast<const SM_GameSndDuckChannel_Params*>(params);
  if (!p) return -1;
  // A negative time is treated as 0. Neither owner nor channel is needed, so this works from any
  // program.
  SoundSetVolumeByMask(ChannelMask(p->channels), p->volume, p->ms < 0 ? 0 : p->ms);
  return PSM_NEXT;
}
