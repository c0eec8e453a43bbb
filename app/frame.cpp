/*
 * Steps the game frame by frame: a frame advances the clocks, takes the system tick, then walks a
 * fixed table of named steps and merges the results of those marked for it. Start-up runs a
 * shorter table once and stops at its first negative result. The world reset tears down scenes,
 * processes, objects and resources in one pass, and FrameRestartClocks is its second half, lifting
 * the picture hold and calling the post hook. The hooks are kept in file-level pointers, so what
 * is set once holds for all later frames and resets.
 */
#include "app/frame.h"

#include <math.h>
#include <stdlib.h>

#include "actions/actobject.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "core/frametimes.h"
#include "app/gcon.h"
#include "core/ilist.h"
#include "core/proc.h"
#include "app/steps.h"
#include "stores/sys.h"
#include "core/trigger.h"
#include "core/workerbee.h"
#include "effects/particle.h"
#include "effects/postfx.h"
#include "effects/skybox.h"
#include "effects/stereo3d.h"
#include "effects/tonemap.h"
#include "effects/wind.h"
#include "io/cardreader.h"
#include "io/inputinit.h"
#include "io/inputloop.h"
#include "media/soundchannel.h"
#include "media/sound.h"
#include "media/imgres.h"
#include "objects/animcoll.h"
#include "objects/obj.h"
#include "objects/objcolact.h"
#include "objects/objquery.h"
#include "objects/objupdate.h"
#include "objects/nbload.h"
#include "objects/physics3d.h"
#include "objects/phys2d.h"
#include "objects/scenemgr.h"
#include "objects/res.h"
#include "objects/respack.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "stores/health.h"
#include "operator/adjdiag.h"
#include "operator/auddiag.h"
#include "operator/diag.h"
#include "operator/resets.h"
#include "operator/sysinfo.h"
#include "operator/telemetry.h"
#include "operator/gameresets.h"
#include "operator/gametests.h"
#include "operator/systests.h"
#include "operator/videotests.h"
#include "operator/filetest.h"
#include "operator/infopages.h"
#include "operator/cashbox.h"
#include "render/dbgtext.h"
#include "render/camdrift.h"
#include "render/camera.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/video.h"
#include "render/window.h"

static FrameHook gFrameHook;
static FrameResetHook gPreResetHook;
static FrameResetHook gPostResetHook;

// ---- Hooks and settings ------------------------------------------------------------------------

void FrameSetHook(FrameHook fn) {
  // A null is ignored, so an installed hook can be replaced but not taken out again.
  if (fn) gFrameHook = fn;
}

// Both pointers are overwritten. A null removes that hook here, unlike in FrameSetHook, so a
// caller changing one must pass the other again.
int FrameSetResetHooks(FrameResetHook pre, FrameResetHook post) {
  gPreResetHook = pre;
  gPostResetHook = post;
  return 0;
}

// The second half of a world reset. The hold that FrameResetWorld sets when asked stays on until
// this call, and the post hook runs here rather than at the end of the reset.
int FrameRestartClocks() {
  FrameClockRestart();
  VidSetHoldPicture(0);
  ProcWakeFrameSleepers();
  if (gPostResetHook) gPostResetHook();
  return 0;
}

// ---- Start-up and world reset ------------------------------------------------------------------

int FrameInit() {
  FrameTimesSetSource(FrameClockReadTimes);
  VidClearFlags();
  static const struct {
    const char* name;
    StepFn fn;
  } kSteps[] = {
      {"RStateInit", RStateInit},
      {"ResLoadCompiled", ResLoadCompiled},
      {"ObjCreateRoots", ObjCreateRoots},
      {"RenderTargetsCreate", RenderTargetsCreate},
      {"RStateResetFramebuffer", RStateResetFramebuffer},
      {"ParticleSysInit", ParticleSysInit},
  };
  // Only a negative result stops the start-up: 3 from one step goes on to the next, while -1
  // returns at once and leaves the rest of the table, the seed and the fixed step undone.
  for (const auto& step : kSteps) {
    int r = StepCall(step.name, step.fn);
    if (r < 0) return r;
  }
  srand(static_cast<unsigned>(DateNowSeconds()));
  FrameSetFixedStep(FRAME_FIXED_STEP_MS);
  int r = StepCall("GConReset", GConReset);
  // A positive result becomes 0, so the caller sees either 0 or a negative failure.
  return r <= 0 ? r : 0;
}

// The results of the calls are not looked at and 0 is returned. A holdDisplay of 0 leaves an
// existing hold in force instead of lifting it.
int FrameResetWorld(int holdDisplay) {
  if (holdDisplay) VidSetHoldPicture(1);
  Aud_Save("io_switch_telem");
  NBLoadFinishAll(1);
  TriggerClearAll();
  SceneManagerReset();
  ProcKillAll();
  // Empty camera slots are skipped. The cast below treats whatever object sits in a slot as a
  // Camera, so nothing else may be put there.
  for (int slot = 0; slot < 8; ++slot) {
    Obj* camera = ObjGetCam(slot);
    if (!camera) continue;
    CamSetup(camera, nullptr, 0, 0.0f, 0);
    reinterpret_cast<Camera*>(camera)->flags &= ~static_cast<uint32_t>(CAM_RENDER_TARGET);
  }
  // Killing and freeing are separate steps. The frame table frees at the end of a frame; here it
  // is done at once, objects before resources, in the same order as the table.
  ObjKillByTag(-1);
  ObjFreeKilled();
  ResMarkForDeleteByMask(nullptr, 0, 0);
  ResFreeDeferred();
  ObjSkelJointCacheClear();
  ResClearStaleTextures(nullptr);
  SoundReset();
  // The pre hook runs in the middle of the reset: the old objects have been killed and freed by
  // now, and the time scales are still to be set, so a scale the hook changes is overwritten
  // below.
  if (gPreResetHook) gPreResetHook();
  ObjAttachPairsReset();
  DbgTextReset(1);
  VidReset(1);
  CamDriftReset();
  AnimListReset();
  WindReset();
  // The sky's cube map went with the resources: a page or game that wants a sky sets it again.
  SkyboxEnable(0);
  ObjGroundColListPrune();
  PostFxReset();
  LightGroupsReset();
  InputReset(0);
  FrameGetScales()->game = 1.0f;
  FrameGetScales()->alt = 1.0f;
  ActPauseReset();  // the scale a pause kept is gone: no pause stays in force
  Physics3D_ResetWorlds();
  ParticleResumeMode();
  return 0;
}

// ---- The frame ---------------------------------------------------------------------------------

static int CardReaderEnabled() { return CardReaderIsEnabled(); }
// The table skips this step while no hook is installed, so the 0 matters only to a direct call.
static int FrameHookStep() { return gFrameHook ? gFrameHook() : 0; }
static int FrameHookInstalled() { return gFrameHook != nullptr; }
static int WindStep() { return WindUpdate(FrameClock.gameMs); }
static int ObjUpdateStep() { return ObjUpdateAll(0); }
static int ColActStep() {
  ObjColActDispatchHits();
  return 0;
}
static int ToneMappingStep() {
  ToneMappingUpdate();
  return 0;
}
// Both physics steps take physMs, while wind, post effects and stereo take gameMs. The wrapper
// reads the clock when the step runs, not when the table is built.
static int Physics2DStep() {
  Physics2D_Step(FrameClock.physMs);
  return 0;
}
static int Physics3DStep() {
  Physics3D_Step(FrameClock.physMs);
  return 0;
}
static int WorkerBeeStep() { return WorkerBeeUpdate(1); }
static int PostFxStep() {
  PostFxUpdate(static_cast<float>(FrameClock.gameMs));
  return 0;
}
static int Stereo3dStep() {
  Stereo3dUpdate(static_cast<float>(FrameClock.gameMs));
  return 0;
}
static int RenderStep() { return RenderFrame(0); }
static int NBLoadStepOnce() { return NBLoadStep(); }
// Runs the loader until nothing is pending, 102 calls, or 1000 ms.
static int NBLoadLoop() {
  // The limits are tested after a call, so at least one call is made and a long one can overrun: a
  // call begun at 990 ms that takes 300 ms ends the loop at 1290 ms. A negative result does not
  // end it, and the 0 returned hides it.
  uint64_t deadline = SysClockMs() + 1000;
  for (int calls = 1;; ++calls) {
    if (StepCall("NBLoadStep", NBLoadStepOnce) == 0) break;
    if (calls >= 102 || SysClockMs() >= deadline) break;
  }
  return 0;
}
static int SceneManagerStep() { return SceneManagerUpdate(1000, 100); }

// The order is the contract: input comes before the hook and the object updates, hits are
// dispatched after the objects have moved on, and rendering follows physics and effects. The two
// freeing steps stand last, after the steps that may still use what was killed earlier in the
// frame.
static const FrameStepEntry kFrameSteps[] = {
    {"WndUpdate", WndUpdate, 1, nullptr},
    {"InputLoop", InputLoop, 1, nullptr},
    {"CashBox_CollectMoneyIn", CashBox_CollectMoneyIn, 1, nullptr},
    {"CardReaderPoll", CardReaderPoll, 1, CardReaderEnabled},
    {"CamDriftUpdate", CamDriftUpdate, 1, nullptr},
    {"TriggerDispatch", TriggerDispatch, 1, nullptr},
    {"FrameHook", FrameHookStep, 1, FrameHookInstalled},
    {"WindUpdate", WindStep, 1, nullptr},
    {"ObjUpdateAll", ObjUpdateStep, 1, nullptr},
    {"ObjColActDispatchHits", ColActStep, 0, nullptr},
    {"ToneMappingUpdate", ToneMappingStep, 0, nullptr},
    {"SoundUpdate", SoundUpdate, 1, nullptr},
    {"Physics2D_Step", Physics2DStep, 0, nullptr},
    {"Physics3D_Step", Physics3DStep, 0, nullptr},
    {"WorkerBeeUpdate", WorkerBeeStep, 0, nullptr},
    {"PostFxUpdate", PostFxStep, 0, nullptr},
    {"Stereo3dUpdate", Stereo3dStep, 0, nullptr},
    {"RenderFrame", RenderStep, 1, nullptr},
    {"ProcRunAll", ProcRunAll, 1, nullptr},
    {"GConUpdate", GConUpdate, 1, nullptr},
    {"Telemetry_Update", Telemetry_Update, 1, nullptr},
    {"NBLoadLoop", NBLoadLoop, 0, nullptr},
    {"SceneManagerUpdate", SceneManagerStep, 0, nullptr},
    {"ObjFreeKilled", ObjFreeKilled, 0, nullptr},
    {"ResFreeDeferred", ResFreeDeferred, 0, nullptr},
};

// The count may be null. The pointer is to the table itself, not to a copy.
const FrameStepEntry* FrameGetSteps(int* count) {
  if (count) *count = static_cast<int>(sizeof kFrameSteps / sizeof kFrameSteps[0]);
  return kFrameSteps;
}

int FrameStep(int loop) {
  static bool sourceInstalled;
  // FrameInit sets the same source. Doing it once here lets frames be stepped without that
  // start-up.
  if (!sourceInstalled) {
    sourceInstalled = true;
    FrameTimesSetSource(FrameClockReadTimes);
  }
  for (;;) {
    FrameClockAdvance();
    int tick = StepCall("SysTick", SysTick);
    // An exit code from the tick returns before any table step runs. The range is inclusive at
    // both ends; any other tick value becomes the start of the frame's result.
    if (tick >= SYS_EXIT_RESTART && tick <= SYS_EXIT_POWER_CYCLE) return tick;
    int result = tick;
    for (const FrameStepEntry& step : kFrameSteps) {
      if (step.enabled && !step.enabled()) continue;
      int r = StepCall(step.name, step.fn);
      // Results are merged bit by bit: 1 and 2 give 3, and once one is negative the result stays
      // negative. The exact code can change, as -2 with 1 gives -1, so callers can rely on the
      // sign only.
      if (step.ored) result |= r;
    }
    // Tested after the whole table, so a failing step does not keep the later ones of its frame
    // from running.
    if (result < 0 || loop == 0) return result;
  }
}
