// The runners, the laser, the enemies' walks and the game's sound actions.
#include "game/runner.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/frametimes.h"
#include "core/proc.h"
#include "core/trigger.h"
#include "datatypes/psmexec.h"
#include "game/floormap.h"
#include "game/gamecommon.h"
#include "game/gamerules.h"
#include "io/input.h"
#include "media/sound.h"
#include "media/soundchannel.h"
#include "objects/obj.h"
#include "objects/objprogram.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "stores/adjust.h"
#include "operator/gameaudit.h"

// Moves two runners down a tower of floors 50 units high, with a laser chasing from above and
// enemies walking the slabs. RunnerStep works on the caller's motion record and keeps the rest in
// gRunners, while kVariants holds the figures in which the two differ. The tarvo record is the
// shared one: its height is what RunnerLaserStep measures against for either runner. Triggers,
// sounds and the win go out through a replaceable effects table. RunnerInit must prepare a record
// before its first step.
static const RunnerVariant kVariants[2] = {
    // stand, land, hit, guard, shadow, damping, laser p floor, skipped states, tarvo
    {15.0f, 0.1f, 10.0f, 0.5f, 0.8f, 0.9f, 100.0f, 0, 0},
    {20.0f, 0.2f, 15.0f, 0.4f, 0.9f, 0.92f, 60.0f,
     (1 << RUNNER_DEAD) | (1 << RUNNER_WON) | (1 << RUNNER_LASER_PAUSE), 1},
};

static RunnerState gRunners[2];

// The comparison gives 0 or 1, so any other number selects the first variant and cannot index past
// the table.
const RunnerVariant* RunnerGetVariant(int which) { return &kVariants[which == RUNNER_TARVO]; }
RunnerState* RunnerGet(int which) { return &gRunners[which == RUNNER_TARVO]; }
RunnerState* RunnerShared() { return &gRunners[RUNNER_TARVO]; }
float RunnerSharedHeight() { return gRunners[RUNNER_TARVO].height; }

// ---- Effects -----------------------------------------------------------------------------------

static void FireDefault(const char* trigger, int mark) {
  TriggerFire(0, trigger);
  if (mark) TriggerMark(0, trigger);
}
static int IsFiredDefault(const char* trigger) { return TriggerIsFired(0, trigger) > 0; }
static void SoundDefault(const char* name, float volume) {
  SoundPlay(name, 0x1ffe00, volume, 0, 256, 0);
}

// Entries may be replaced through RunnerGetEffects. A null entry is skipped, and a null isFired
// answers that nothing was fired.
static RunnerEffects gEffects = {FireDefault, IsFiredDefault, SoundDefault, GameAudCountWin};
RunnerEffects* RunnerGetEffects() { return &gEffects; }
void RunnerEffectsDefault() {
  gEffects = RunnerEffects{FireDefault, IsFiredDefault, SoundDefault, GameAudCountWin};
}

static void Fire(const char* trigger, int mark = 1) {
  if (gEffects.fire) gEffects.fire(trigger, mark);
}
static void Sound(const char* name, float volume) {
  if (gEffects.sound) gEffects.sound(name, volume);
}
static bool Fired(const char* trigger) { return gEffects.isFired && gEffects.isFired(trigger); }

// ---- Geometry ----------------------------------------------------------------------------------

int RunnerFloorOf(float y) { return static_cast<int>(y / 50.0f + 0.2f); }

int RunnerColumnOf(float x) {
  // Columns are 10.5 wide starting at -84, and the added 0.2 moves each border 2.1 units to the
  // left. An x of 0 gives 8.2 and so column 8.
  int c = static_cast<int>((x + 84.0f) / 10.5f + 0.2f);
  return c < 0 ? 0 : c > 15 ? 15 : c;
}

// ---- Records -----------------------------------------------------------------------------------

void RunnerInit(int which) {
  RunnerState* s = RunnerGet(which);
  // The demo flag survives the reset, and for the first variant so does the height; the memset
  // would clear both.
  const int demo = s->demo;
  const float height = s->height;
  memset(s, 0, sizeof *s);
  s->demo = demo;
  s->state = RUNNER_PREGAME;
  s->laserFloor = 99;
  s->floor = 100;
  s->lastDarkFloor = 101;
  if (which == RUNNER_TARVO) {
    // Floor 100 times 50 plus the stand offset of 20; the other runner's 5015 uses its offset of
    // 15.
    s->height = 5020.0f;
    s->lastY = 5020.0f;
    s->floorReached = 100;
    s->lastLandedColumn = 100;
  } else {
    s->lastY = 5015.0f;
    s->height = height;
  }
}

// Towards the side that has a gap (left is towards the lower columns, where the left button
// runs); with gaps on both sides or on neither, at random. Running away from the only gap would
// take the demo's runner to the wall, where the next pick sends it into the wall again.
int RunnerPickDirection(int floor, int column) {
  // Each side is asked for a gap separately, and equal answers leave the choice to chance. The
  // result is 0 for left and 1 for right.
  const int right = FloorGapRight(floor, column);
  const int left = FloorGapLeft(floor, column);
  const int goLeft = left == right ? (rand() & 1) : left;
  Fire(goLeft ? "RUN_LEFT" : "RUN_RIGHT");
  return goLeft ? 0 : 1;
}

// Compared with the current floor for equality in each step, and played once per game through the
// speech flags that RunnerInit clears.
static const struct {
  int floor;
  const char* name;
} kSpeeches[RUNNER_SPEECHES] = {{91, "guardswillslowyoudown"},
                                {80, "keepgoing"},
                                {70, "doinggreat"},
                                {60, "goodjob"},
                                {50, "yourhalfwaythere"},
                                {16, "fifteenmorefloors"},
                                {11, "justtenmorefloors"},
                                {6, "onlyfivemore"}};

// Puts the runner on the floor after a guard collision, without the thud, laser start and demo
// turn of a normal landing.
static void Land(RunnerState* s, RunnerMotion* m, int c, const RunnerVariant* v) {
  m->y = 50.0f * c + v->standOffset;
  m->ay = m->ax = 0.0f;
  m->vy = 0.0f;
  m->rotation = 0.0f;
  m->rotationSpeed = 0.0f;
  s->state = RUNNER_ONFLOOR;
}

void RunnerStep(int which, RunnerMotion* m, const RunnerInput* in) {
  RunnerState* s = RunnerGet(which);
  const RunnerVariant* v = RunnerGetVariant(which);
  // For tarvo this covers dead, won and laser pause, leaving the motion untouched. The dead and
  // won test below therefore serves the other runner.
  if (v->skipStates & (1 << s->state)) return;
  if (s->state == RUNNER_DEAD || s->state == RUNNER_WON) {
    s->magnet = 0;
    m->vx = m->vy = m->ay = 0.0f;
    return;
  }
  const int runMode = in ? in->runMode : 0;
  float x = m->x;
  const int c = RunnerFloorOf(m->y);
  const int e = RunnerColumnOf(x);
  // The height above the floor as a share of 50. The 0.2 in RunnerFloorOf counts a runner just
  // below a floor as on it: 4745 is floor 95 with f = -0.1.
  const float f = m->y / 50.0f - static_cast<float>(c);
  const bool slab = FloorIsSlab(c, e) != 0;
  enum { STEP4, STEP5 } next = STEP4;

  if (slab) {
    // Leaving out the last landed floor keeps a runner who has just dropped into a gap from being
    // caught by the same floor again.
    if (s->state == RUNNER_FALLING && c != s->lastLandedFloor && f < v->landFraction) {
      m->y = 50.0f * c + v->standOffset;
      if (m->ay != 0.0f) {
        m->ay = 0.0f;
        m->vy = 0.0f;
        m->rotation = 0.0f;
        m->rotationSpeed = 0.0f;
        s->state = RUNNER_ONFLOOR;
        Sound("SFX_Thud_01", 50.0f);
        // Landing on the marked floor moves the mark ten floors down, from 99 to 89 the first
        // time.
        if (s->laserFloor == c) s->laserFloor = c - 10;
        // The laser waits for the first landing, and the flag keeps later ones from starting it
        // again.
        if (!s->laserStarted) {
          s->laserStarted = 1;
          Fire("LASER_GO");
        }
        if (s->demo) RunnerPickDirection(c, e);
      } else {
        next = STEP5;
      }
    } else if (m->vx > -0.01f && m->vx < 0.01f) {
      if (v->tarvo) {
        // The idle flag makes the trigger fire once per stop; it is cleared when the runner moves
        // again. A bitten runner does not go idle.
        if (!s->idle && !s->bitten && s->state != RUNNER_FALLING) {
          Fire("THIEF_IDLE");
          m->vx = 0.0f;
          s->idle = 1;
        } else if (!s->idle && !s->bitten) {
          next = STEP5;
        }
      } else if (!s->idle && !s->bitten) {
        Fire("THIEF_IDLE");
        s->idle = 1;
      }
    } else if (s->idle) {
      s->idle = 0;
      if (v->tarvo)
        Fire(s->leftHeld ? "FLIP_LEFT" : "FLIP_RIGHT");
      else
        Fire("START_RUN");
    }
  } else {
    // An ay of 0 or more means the fall has not begun. Setting it negative below makes this block
    // run once per fall.
    if (m->ay >= 0.0f) {
      m->y -= 5.0f;
      m->ay = -0.0003f;
      m->vy = -0.25f;
      // Takes back one step of sideways speed, so the runner drops near the edge.
      x -= m->vx;
      m->ax = 0.0f;
      Sound("SFX_Thief_fall_05", 30.0f);
      s->state = RUNNER_FALLING;
      s->fallParity ^= 1;
      // Falling frees a bitten runner. These triggers are fired with mark 0, unlike most others
      // here.
      if (s->bitten) {
        Fire("BITE_DONE", 0);
        if (v->tarvo) Fire(s->leftHeld ? "FLIP_LEFT" : "FLIP_RIGHT", 0);
      } else if (v->tarvo && s->dogNear && (rand() & 1)) {
        Sound("thief_nicedoggy", 50.0f);
        s->dogNear = 0;
      }
    }
    if (s->state == RUNNER_FALLING && runMode == 1) {
      // Halved in every falling step over a gap, so in this mode sideways speed dies quickly:
      // 0.15, 0.075, 0.0375.
      m->vx *= 0.5f;
      next = STEP5;
    }
  }

  bool buttons = next == STEP5;
  if (!buttons) {
    if (s->state == RUNNER_GUARDCOL) {
      if (f < 0.2f && m->vy < 0.0f) {
        Land(s, m, c, v);
        buttons = true;
      } else if ((m->vx < 0.0f && m->ax < 0.0f) || (m->vx > 0.0f && m->ax > 0.0f)) {
        s->state = RUNNER_FALLING;
        m->vx = m->ax = 0.0f;
        buttons = true;
      }
    } else {
      buttons =
          s->state == RUNNER_PREGAME || s->state == RUNNER_ONFLOOR || s->state == RUNNER_FALLING;
    }
  }

  if (buttons && !s->demo) {
    // A bite lowers both top speed and gain. In run mode 1 a free runner needs 10 steps from rest
    // to 0.15, a bitten one 24 to 0.07. In other modes the speed is set at once, and right wins if
    // both buttons are held.
    const float limit = s->bitten ? 0.07f : 0.15f;
    const float stepV = s->bitten ? 0.003f : 0.015f;
    if (s->leftHeld) m->vx = runMode == 1 ? fmaxf(-limit, m->vx - stepV) : -limit;
    if (s->rightHeld) m->vx = runMode == 1 ? fminf(limit, m->vx + stepV) : limit;
    if (runMode == 1 && !s->leftHeld && !s->rightHeld) m->vx *= v->runModeDamping;
  }

  // Walls.
  if (x > 78.75f) {
    x = 78.75f;
    Sound("SFX_Thud_02", 80.0f);
    if (runMode == 1) {
      if (m->vx > 0.0f) m->vx = -m->vx;
      if (s->demo) Fire("FLIP_LEFT");
    } else {
      m->vx = 0.0f;
      // Dropping the held flag keeps the runner from pushing into the wall, with another thud, in
      // the next step.
      s->rightHeld = 0;
    }
  } else if (x < -78.75f) {
    x = -78.75f;
    Sound("SFX_Thud_02", 80.0f);
    if (runMode == 1) {
      if (m->vx < 0.0f) m->vx = -m->vx;
      if (s->demo) Fire("FLIP_RIGHT");
    } else {
      m->vx = 0.0f;
      s->leftHeld = 0;
    }
  }

  if (c == 0) {
    // The new state makes later steps return early, so the win is reported once.
    s->state = RUNNER_WON;
    Fire("GAME_WON");
    GameGetRecord()->endFloor = 1;
    // The attract's demo game books nothing.
    if (gEffects.win && !s->demo) gEffects.win();
    m->vx = m->vy = 0.0f;
  }
  if (v->tarvo) {
    if (c == 95 && !s->demo && !Fired("LASER_PLAQ_ALLOW_RUN")) {
      // RunnerStep skips tarvo in this state, so it cannot end the pause itself; the state has to
      // be changed elsewhere.
      s->state = RUNNER_LASER_PAUSE;
      Fire("LASER_PAUSE", 0);
      m->vx = m->vy = 0.0f;
    }
    for (int k = 0; k < RUNNER_SPEECHES; k++) {
      if (c == kSpeeches[k].floor && !s->speech[k]) {
        s->speech[k] = 1;
        Sound(kSpeeches[k].name, 100.0f);
      }
    }
    if ((s->leftHeld || s->rightHeld) && s->laserPlaque) {
      Fire("KILL_LASER_PLAQ", 0);
      s->laserPlaque = 0;
    }
  }
  if (slab && s->state == RUNNER_ONFLOOR) {
    s->lastLandedFloor = c;
    if (v->tarvo) {
      // Set on standing, not while falling through. The floors counter takes 100 minus this value
      // as its target.
      s->floorReached = c;
      s->lastLandedColumn = e;
    }
  }
  s->column = e;
  if (c != s->floor) {
    s->floor = c;
    Fire("FLOORNUM_POP");
    // Announces the plaque two floors ahead: reaching floor 97 fires FPLAQ_95_GO.
    if (c % 5 == 2) {
      char name[128];
      snprintf(name, sizeof name, "FPLAQ_%d_GO", c - 2);
      Fire(name);
    }
    if (c % 5 == 0) Fire("FLASH_FPTXT");
  }
  // The wall limits and the step back worked on a local x, which reaches the motion record here.
  m->x = x;
  s->lastX = x;
  s->lastY = m->y;
  if (v->tarvo) s->height = m->y;

  if (s->magnet && in && in->clockMs >= s->magnetEnd) {
    s->magnet = 0;
    Fire("MAGNET_END");
  }
}

// ---- Laser -------------------------------------------------------------------------------------

int RunnerLaserStep(int which, RunnerMotion* laser, int kittyBand, int kittyLevel, int difficulty,
                    int targetEndFloor, float* volume) {
  static const float kSlow[5] = {0.054f, 0.054f, 0.054f, 0.050f, 0.045f};
  static const float kFast[5] = {0.085f, 0.082f, 0.080f, 0.075f, 0.070f};
  RunnerState* s = RunnerGet(which);
  const RunnerVariant* v = RunnerGetVariant(which);
  const float h = RunnerSharedHeight();
  // The laser comes from above, so a runner higher than it has been caught. Returning here also
  // keeps the distance d below from being negative.
  if (h > laser->y) {
    s->state = RUNNER_DEAD;
    Fire("GAME_OVER");
    GameGetRecord()->endFloor = s->floor;
    return 1;
  }
  // Holds the laser at most three floors above the runner: with h at 3000, a laser at 3400 is
  // brought to 3150.
  if (laser->y > h + 150.0f) laser->y = h + 150.0f;
  const int k = kittyBand < 0 ? 0 : kittyBand > 4 ? 4 : kittyBand;
  const float slow = kSlow[k];
  float fast = kFast[k];
  if (v->tarvo) {
    const int threshold = difficulty == 9    ? -50
                          : difficulty == 10 ? 0
                          : difficulty == 8  ? -70
                                             : -90;
    // A kitty level under the threshold raises the fast speed by a tenth. This steepens the
    // speed-up, but the cap further down still uses the table value.
    s->fastLaser = kittyLevel < threshold;
    if (s->fastLaser) fast *= 1.1f;
    GameGetRecord()->fastLaser = s->fastLaser;
  }
  // Grows by 0.01 per floor below laserPFloor. Tarvo on floor 30 has p = 0.3, which in band 0
  // without the fast laser gives 0.054 + 0.3 x 0.031 = 0.0633.
  const float p = fmaxf(0.0f, (v->laserPFloor - static_cast<float>(s->floor)) * 0.01f);
  const float d = laser->y - h;
  float vy;
  if (s->floor >= 96)
    vy = -0.02f;
  else if (s->floor >= 91)
    vy = -0.03f;
  else if (s->floor >= 61)
    vy = -slow;
  else {
    vy = -(slow + p * (fast - slow));
    // From five floors above the target end floor the laser also closes in by distance: d = 75
    // adds 0.012, and the 150 limit above keeps this to 0.024.
    if (s->floor <= targetEndFloor + 5) vy -= d / 150.0f * 0.024f;
  }
  vy = fmaxf(vy, -kFast[k]);
  laser->vy = vy;
  if (v->tarvo) s->laserSpeed = vy;
  // Louder as the laser nears: 100 up to a distance of 20, 70 at 50, and 20 from 100 on.
  float vol = 120.0f - d;
  if (vol < 20.0f) vol = 20.0f;
  if (vol > 100.0f) vol = 100.0f;
  if (volume) *volume = vol;
  return 0;
}

// ---- Enemies -----------------------------------------------------------------------------------

int RunnerEnemyWalk(RunnerMotion* m, float step, int dog) {
  // The sign of scaleX is the walking direction, positive for left, so flipping it below both
  // mirrors the enemy and turns it round.
  const bool movingLeft = m->scaleX > 0.0f;
  const float dir = movingLeft ? -1.0f : 1.0f;
  m->x += dir * step;
  const int floor = RunnerFloorOf(m->y);
  const int col = RunnerColumnOf(m->x);
  const bool gap = !FloorIsSlab(floor, col);
  const bool passedLeft = movingLeft && m->x < -78.75f;
  const bool passedRight = !movingLeft && m->x > 78.75f;
  if (!gap && !passedLeft && !passedRight) return 0;
  m->scaleX = -m->scaleX;
  if (!dog) {
    // Undoes the step that led over the gap or past the wall, so the next walk starts from the old
    // place in the new direction.
    m->x -= dir * step;
    return 1;
  }
  // A dog at a gap snaps to the slab it came from; one past a wall is put back inside.
  const int n = movingLeft ? col + 1 : col - 1;
  if (gap && FloorIsSlab(floor, n))
    m->x = n * 10.5f - 80.0f;
  else
    m->x -= dir * step;
  // Past its wall a dog is put back inside; only a dog walking right steps a further quarter
  // back when it was not past its wall.
  if (movingLeft) {
    // Replaces whatever x was set above. -68.25 is the centre of column 1, well inside the limit,
    // so the dog does not turn again at once.
    if (passedLeft) m->x = -68.25f;
  } else if (passedRight) {
    m->x = 68.0f;
  } else {
    m->x -= dir * step;
  }
  return 1;
}
