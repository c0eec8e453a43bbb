// The runners of the descent: the thief and its variant "TARVO" share one state record and one
// step; a table of constants per variant holds where they differ (standing height, landing
// tolerance, hit distance, guard speed, ...). The step, the laser, the enemies' walks and the
// magnet are functions over plain records (RunnerMotion for a velocity channel), with their
// effects (triggers, sounds, audits) sent through RunnerEffects so that tests record them. The
// state-machine actions of both variants copy an object's velocity channel in and out of these
// records.
// Depends on: game/floormap (grid), game/gamerules (record, kitty band), game/gamecommon
// (jumps, services), objects (velocity channels), media/sound, core/trigger, core/proc,
// operator (adjustments, game audits), io/input (the start buttons), datatypes/psmexec,
// stores/adjust.
// Main thread only.
#pragma once
#include <stdint.h>

struct PSM_ExeContext;

enum RunnerStateId {
  RUNNER_PREGAME = 0,
  RUNNER_ONFLOOR = 1,
  RUNNER_FALLING = 2,
  RUNNER_GUARDCOL = 3,
  RUNNER_DEAD = 4,
  RUNNER_WON = 5,
  RUNNER_LASER_PAUSE = 6,  // second variant only
};

enum { RUNNER_THIEF = 0, RUNNER_TARVO = 1, RUNNER_SPEECHES = 8 };

// A velocity channel's members the game reads and writes (2D: rotation about z).
struct RunnerMotion {
  float x, y, z;
  float rotation;
  float scaleX, scaleY;
  float rotationSpeed;
  float vx, vy;
  float ax, ay;
};

// The runner record (the thief's fields; the second variant's extra fields after them).
struct RunnerState {
  int32_t state;
  int32_t floor, column;  // current floor and column from the last step
  float lastX, lastY;
  int32_t leftHeld, rightHeld;
  int32_t lastLandedFloor;
  int32_t lastLandedColumn;
  int32_t lastDarkFloor;
  int32_t idle;
  int32_t magnet;
  uint32_t magnetEnd;  // game-clock total ms
  int32_t laserFloor;
  int32_t laserStarted;
  int32_t bitten;
  int32_t fallParity;
  int32_t demo;
  // second variant
  int32_t floorReached;
  float height;  // the shared runner height
  float laserSpeed;
  int32_t fastLaser;
  int32_t laserPlaque;
  int32_t dogNear;
  float dieGemFloor;
  float descentProgress;
  int32_t speech[RUNNER_SPEECHES];
};

// Constants of a variant.
struct RunnerVariant {
  float standOffset;     // standing height above the floor line: 15 / 20
  float landFraction;    // landing needs f below this: 0.1 / 0.2
  float hitDistance;     // 10 / 15
  float guardStep;       // 0.5 / 0.4
  float shadowScaleY;    // 0.8 / 0.9
  float runModeDamping;  // 0.9 / 0.92
  float laserPFloor;     // 100 / 60
  int32_t skipStates;    // bit mask of states in which the step is skipped (variant 2: 4, 5, 6)
  int32_t tarvo;         // the second variant's extra rules
};
const RunnerVariant* RunnerGetVariant(int which);
RunnerState* RunnerGet(int which);
// The record the rest of the game reads (the second variant's).
RunnerState* RunnerShared();
float RunnerSharedHeight();

// Effects of the step and the actions.
struct RunnerEffects {
  void (*fire)(const char* trigger, int mark);  // fired, and marked when mark is set
  int (*isFired)(const char* trigger);
  void (*sound)(const char* name, float volume);
  void (*win)();  // the game audits' win
};
// The effects the game uses (triggers, SoundPlay, GameAudCountWin); tests install their own.
RunnerEffects* RunnerGetEffects();
void RunnerEffectsDefault();

// What the step reads besides the records.
struct RunnerInput {
  int runMode;       // "gameplay"/"runMode"
  uint32_t clockMs;  // the game-clock total
};

// Initialises a record as "THIEF_INIT" (variant 0) or "QY_TARVO_INIT" (variant 1).
void RunnerInit(int which);
// One step of a runner over its channel record; the grid of game/floormap.
void RunnerStep(int which, RunnerMotion* m, const RunnerInput* in);
// Picks a run direction for the floor and column (demo): towards the gap when only one side has
// one, else at random; 0 left, 1 right; fires "RUN_LEFT" or "RUN_RIGHT".
int RunnerPickDirection(int floor, int column);

// Geometry.
int RunnerFloorOf(float y);
int RunnerColumnOf(float x);

// The laser step of a variant over the laser's channel: 1 when the laser passed the runner
// (state DEAD, "GAME_OVER"), else 0; sets vy and returns the channel volume in *volume.
int RunnerLaserStep(int which, RunnerMotion* laser, int kittyBand, int kittyLevel, int difficulty,
                    int targetEndFloor, float* volume);

// One walk step of a guard (dog 0) or an idle bulldog (dog 1) over its channel: step units in
// the facing direction (scale x above 0 walks left); at a gap or past a wall it turns (the
// facing flips and it steps back; a dog snaps back onto its slab). 1 when it turned.
int RunnerEnemyWalk(RunnerMotion* m, float step, int dog);

// The button watchers "ButtonWatchProc" and "TarvoButtonWatchProc".
struct ProcDef;
const ProcDef* RunnerProcDefs(int* count);

// The state-machine actions of both variants.
int32_t SM_ThiefInit(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_UpdateThief(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_ButtonWatchProc(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_SetThiefMode(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_UpdateLaser(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_ThiefColChk(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_UpdateGuard(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_UpdateBulldog(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_UpdateBulldogIdle(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_ThiefGuardCol(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_ThiefColGuardChk(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_CoinMagnetChk(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_FollowThief(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_UpdateFloorDark(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_BulldogThiefFloorChk(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_DogBiteOn(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_DogBiteOff(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_PlaceBgByNum(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_BrOnDogbite(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_FollowDogbite(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_ShadowThief(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_DemoModeOn(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_DemoRestartThief(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_GameSoundPlay(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_GameSoundDuck(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
// Second variant (the twins above select the variant by their table row).
int32_t SM_QyBrOnDogbite(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_QyTarvoGuardCol(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_QyBulldogTarvoFloorChk(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_QyUpdateBulldog(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_QyUpdateBulldogIdle(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_QyUpdateGuard(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_QyUpdateFloorDark(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_QyFollowDogbite(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_QyFollowTarvo(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_QyShadowTarvo(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_QyDemoModeOn(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_QyDemoRestartTarvo(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_QyDogBiteOn(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_QyDogBiteOff(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_QyCoinMagnetChk(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_QyTarvoColGuardChk(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_QyTarvoColChk(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_QyUpdateLaser(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_QyButtonWatchProc(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_QyTarvoInit(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_QyUpdateTarvo(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_QySetTarvoMode(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_QyLaunchGem(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_UpdateDieGem(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_RackupMovetoEndfloor(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_RackupMovetoEndfloor2(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_RackupSwipetoEndfloor(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
