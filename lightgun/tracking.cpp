// The tracking interface: start-up and shutdown, per-gun results and workers, calibration,
// outputs and the output-sequence player, firmware wrappers, host callbacks and the error table.
#include "lightgun/tracking.h"

#include <errno.h>
#include <math.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <mutex>

#include "core/clock.h"
#include "lightgun/frameprep.h"
#include "lightgun/gunlink.h"
#include "lightgun/gunlink_lib.h"
#include "lightgun/gunpacket.h"
#include "lightgun/gunrecorder.h"
#include "lightgun/aimsmooth.h"
#include "lightgun/aimsolver.h"
#include "lightgun/markerid.h"
#include "lightgun/aimquad.h"
#include "lightgun/gunfirmware.h"

namespace {

constexpr int kVersionMajor = 3, kVersionMinor = 4, kVersionPatch = 0;
// With 4, a gun that misses one to three frames in a row keeps its stored smoothed aim; the fourth
// miss makes Report answer (-1, -1).
constexpr int kMissesBeforeNoAim = 4;
// Counted in worker passes without a new sample, each with a 1 ms sleep, so a gun counts as
// stalled after at least about a second.
constexpr int kIdlePasses = 1000;
// Counts processed frames, not time: a stalled gun gets no resend.
constexpr int kResendEveryFrames = 900;

// An (x, y) pair published in one word, so a reader never sees x and y of different frames.
uint64_t Pack(float x, float y) {
  // The bit patterns are copied with memcpy because a plain cast would convert the value and lose
  // the fraction. x takes the low 32 bits and y the high 32: Pack(400, 300) gives
  // 0x4396000043C80000.
  uint32_t bx, by;
  memcpy(&bx, &x, sizeof bx);
  memcpy(&by, &y, sizeof by);
  return static_cast<uint64_t>(bx) | static_cast<uint64_t>(by) << 32;
}

void Unpack(uint64_t v, float* x, float* y) {
  uint32_t bx = static_cast<uint32_t>(v), by = static_cast<uint32_t>(v >> 32);
  memcpy(x, &bx, sizeof *x);
  memcpy(y, &by, sizeof *y);
}

// Latest results of one gun, written by its worker and the library and read by host threads
// without a lock. Each field is atomic on its own, so an aim and a range read one after the other
// may come from different frames; the x and y of one pair cannot, since Pack puts them in one
// word.
struct GunResult {
  std::atomic<uint64_t> rawAim{0};
  std::atomic<uint64_t> aim{0};
  std::atomic<int32_t> missFlag{0};
  std::atomic<int32_t> missCount{0};
  std::atomic<float> aimStep{0.0f};
  std::atomic<float> range{0.0f};
  std::atomic<uint64_t> calibration{0};
  std::atomic<uint64_t> candidate{0};
  std::atomic<int32_t> frameCount{0};
  std::atomic<float> spread{0.0f};
  std::atomic<int32_t> markers[IRT_MARKERS] = {};
  std::atomic<int32_t> flipped{0};
  std::atomic<int32_t> blockMatch{0};
  std::atomic<int32_t> gunCode{0};
};

// The last setting stored for one output channel. It is kept so that the worker can send it again
// and so that changing one field can resend the other two unchanged.
struct OutputChannel {
  std::atomic<int32_t> mode{0};
  std::atomic<int32_t> level{100};
  std::atomic<int32_t> parameter{24};
};

// A running output sequence. steps is a heap copy owned by this entry and null when nothing plays;
// index is the step waiting to be sent. Both are guarded by gSequenceLock.
struct Sequence {
  irt_outputStep* steps;
  int index;
};

GunResult gResults[IRT_GUNS];
OutputChannel gOutputs[IRT_GUNS][IRT_OUTPUT_CHANNELS];
std::atomic<int32_t> gFirmwareVersions[3];

std::atomic<int32_t> gCabinetType{0};
std::atomic<int32_t> gTrackingMode{2};
// Holds (0, 0) until irt_systemSetCabinetType gives it the point of the chosen cabinet.
std::atomic<uint64_t> gCalibPoint{0};
std::atomic<int32_t> gWorkers{0};
std::atomic<int32_t> gLocking{0};
std::atomic<int32_t> gStopAll{0};
std::atomic<int32_t> gSwapping{0};
std::atomic<int32_t> gStarted{0};
// Taken by a worker only when gLocking was set as it started; irt_gunLock takes it regardless of
// that flag.
std::mutex gGunMutex[IRT_GUNS];
cmgr_thread gWorkerThreads[IRT_GUNS];

std::atomic<irt_hostCallback> gBulkResetCallback{nullptr};
std::atomic<irt_hostCallback> gBusyCallback{nullptr};
std::atomic<irt_hostCallback> gSystemResetCallback{nullptr};

// Optional replacements for the solver and the smoother. Solve and Smooth read the hooks without a
// lock, so set them before the workers start.
IrtAimServices gAimServices;

// The output-sequence player.
std::mutex gSequenceLock;
Sequence gSequences[IRT_GUNS];
std::atomic<int32_t> gSequenceStop{0};
cmgr_thread gSequenceThread;

// Steps are level, parameter and the delay in ms before the step is sent; level -1 ends the list.
// This one sends 80/80 at once and again about 40 ms later.
const irt_outputStep kSequence0[] = {{80, 80, 0}, {80, 80, 40}, {-1, 0, 0}};
const irt_outputStep kSequence1[] = {{20, 20, 0},  {18, 20, 40}, {16, 20, 40}, {14, 20, 40},
                                     {12, 20, 40}, {10, 20, 40}, {-1, 0, 0}};

// The error table.
std::mutex gErrorLock;
irt_errorRow gErrors[IRT_ERROR_ROWS];
// The position of a text is its error number, as used by irt_errorMark and irt_errorGet.
// Reordering the rows changes what existing numbers mean; in the two-gun errors, player 1's row
// comes directly before player 2's.
const char* const kErrorTexts[IRT_ERROR_ROWS] = {
    "Player 1 Gun is not connected",
    "Player 2 Gun is not connected",
    "Player 1 Gun has a data read error.",
    "Player 2 Gun has a data read error.",
    "Player 1 Gun has a data write error.",
    "Player 2 Gun has a data write error.",
    "Gun table file is missing.",
    "Error opening gun port.",
    "Player 1 Gun cannot see cabinet LED's.",
    "Player 2 Gun cannot see cabinet LED's.",
    "Player 1 Gun has sent a corrupt message.",
    "Player 2 Gun has sent a corrupt message.",
    "Player 1 Gun reports too many LED's in image.",
    "Player 2 Gun reports too many LED's in image.",
};

bool ValidGun(int gun) { return gun >= 0 && gun < IRT_GUNS; }
bool ValidChannel(int channel) { return channel >= 0 && channel < IRT_OUTPUT_CHANNELS; }

int32_t Seconds() { return static_cast<int32_t>(TimeNowSec()); }

// Expects gErrorLock to be held. Clears the fault count and both times as well, unlike
// irt_errorClear, which keeps the history.
void ResetErrorRow(int i) {
  memset(&gErrors[i], 0, sizeof gErrors[i]);
  snprintf(gErrors[i].text, sizeof gErrors[i].text, "%s", kErrorTexts[i]);
  gErrors[i].ok = 1;
}

// Returns a gun to its start-up state, including calibration, flip flag and output settings. Since
// irt_systemInitEx runs it, a host must set these after start-up, or they are lost.
void ResetResults(int gun) {
  GunResult& r = gResults[gun];
  r.rawAim = Pack(0.0f, 0.0f);
  r.aim = Pack(0.0f, 0.0f);
  r.missFlag = 0;
  r.missCount = 0;
  r.aimStep = 0.0f;
  r.range = 0.0f;
  r.calibration = Pack(0.0f, 0.0f);
  r.candidate = Pack(0.0f, 0.0f);
  r.frameCount = 0;
  r.spread = 0.0f;
  for (auto& m : r.markers) m = 0;
  r.flipped = 0;
  r.blockMatch = 0;
  r.gunCode = 0;
  for (OutputChannel& o : gOutputs[gun]) {
    o.mode = 0;
    o.level = 100;
    o.parameter = 24;
  }
}

// Picks the frame solver: a host hook wins over the built-in ones, and otherwise the cabinet type
// decides, with types 3 and 4 going to IRQuad_Frame. The type is read afresh on each frame. A
// result of 0 means x, y and range are filled in; anything else counts as a missed frame.
int Solve(int gun, float* x, float* y, float* range) {
  if (gAimServices.solveFrame) return gAimServices.solveFrame(gun, x, y, range);
  int type = gCabinetType.load();
  return type == 3 || type == 4 ? IRQuad_Frame(gun, x, y, range) : IRSolve_Frame(gun, x, y, range);
}

int Smooth(int gun, float x, float y) {
  return gAimServices.smooth ? gAimServices.smooth(gun, x, y) : IRKalman_Smooth(gun, x, y);
}

// The reported value of a stored pair: (-1, -1) from the fourth missed frame in a row on.
void Report(int gun, const std::atomic<uint64_t>& pair, float* x, float* y) {
  float px, py;
  Unpack(pair.load(std::memory_order_acquire), &px, &py);
  // The raw pair already holds (-1, -1) after a first miss, because irt_gunProcessFrame stores
  // that, so this threshold matters mainly for the smoothed aim. Before a gun's first frame the
  // count is 0 and the stored (0, 0) is reported.
  if (gResults[gun].missCount.load(std::memory_order_acquire) >= kMissesBeforeNoAim) {
    px = -1.0f;
    py = -1.0f;
  }
  if (x) *x = px;
  if (y) *y = py;
}

// ---- Workers ---------------------------------------------------------------------------------------

void* Worker(void* arg) {
  int gun = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  // Read once, so lock and unlock stay paired for the life of the thread even if gLocking changes
  // later.
  bool locking = gLocking.load() != 0;
  // last starts at -1 so that a first sample number of 0 already counts as new.
  int last = -1, idle = 0, frames = 0;
  bool firstDone = false, codeRead = false;
  if (locking) gGunMutex[gun].lock();
  while (!gStopAll.load(std::memory_order_acquire)) {
    int sample = cmgr_sample_number_get(gun);
    bool replay = irtrw_is_playing(gun) != 0;
    if (sample != last || replay) {
      irt_gunProcessFrame(gun);
      if (!firstDone) {
        cmgr_sleep_ms(1);
        firstDone = true;
      }
      // At 900 processed frames the stored settings of channels 0 and 1 go out again, which
      // restores them on a gun that lost them; other channels are not repeated.
      if (++frames % kResendEveryFrames == 0) {
        irt_gunSendOutput(gun, 0);
        irt_gunSendOutput(gun, 1);
      }
      last = sample;
      idle = 0;
      if (!codeRead) {
        int32_t code = 0;
        cmgr_gun_code_get(gun, &code);
        gResults[gun].gunCode = code;
        // A code of 0 means not read yet, so the query is repeated with the next frame until a
        // nonzero code arrives.
        codeRead = code != 0;
      }
    }
    // The gun's mutex is held for the whole pass except this sleep, so a host calling irt_gunLock
    // gets in between frames and not in the middle of one.
    if (locking) gGunMutex[gun].unlock();
    // A replay has no new samples to wait for, so the sleep sets its pace: 16 ms gives roughly 60
    // frames a second.
    cmgr_sleep_ms(replay ? 16 : 1);
    if (locking) gGunMutex[gun].lock();
    // An equality test, so the reset happens once per gap: idle goes on counting past 1000 and
    // returns to 0 only with the next processed frame.
    if (idle == kIdlePasses) {
      gResults[gun].blockMatch = 0;
      firstDone = false;
      codeRead = false;
    }
    ++idle;
  }
  if (locking) gGunMutex[gun].unlock();
  return nullptr;
}

// Starts a worker at FIFO top priority; where that is refused it runs normally (said once).
int StartWorker(int gun) {
  // The gun number travels inside the pointer value itself, so no storage has to outlive this
  // call.
  void* arg = reinterpret_cast<void*>(static_cast<intptr_t>(gun));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Without explicit scheduling the new thread would inherit the creator's policy, and the FIFO
  // policy and priority set below would be ignored.
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
  sched_param param = {};
  param.sched_priority = sched_get_priority_max(SCHED_FIFO);
  pthread_attr_setschedparam(&attr, &param);
  int rc = cmgr_thread_start(&gWorkerThreads[gun], Worker, arg, &attr, "gun-track");
  pthread_attr_destroy(&attr);
  if (rc == EPERM || rc == EINVAL) {
    static std::atomic<int> noted{0};
    // exchange makes the message appear once per process, however many workers are refused.
    if (!noted.exchange(1)) {
      cmgr_print(
          "irt_systemInitEx: real-time scheduling refused (%s); the gun workers run at "
          "normal priority\n",
          strerror(rc));
    }
    rc = cmgr_thread_start(&gWorkerThreads[gun], Worker, arg, nullptr, "gun-track");
  }
  if (rc != 0) {
    cmgr_print("irt_systemInitEx: could not start the worker of gun %d: %s\n", gun, strerror(rc));
    return -1;
  }
  return 0;
}

// ---- Output sequences ---------------------------------------------------------------------------------

void* SequenceMain(void*) {
  cmgr_print("mo_mode_loop_thread: begun\n");
  for (;;) {
    int32_t start = cmgr_clock_ms();
    if (gSequenceStop.load()) break;
    cmgr_sleep_ms(1);
    mo_mode_step(cmgr_clock_ms() - start);
  }
  cmgr_print("mo_mode_loop_thread: end\n");
  return nullptr;
}

// The caller must hold gSequenceLock, since the player thread walks the same step lists.
void FreeSequencesLocked() {
  for (Sequence& s : gSequences) {
    free(s.steps);
    s.steps = nullptr;
    s.index = 0;
  }
}

int ClampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Sends a setting without storing it in gOutputs, which lets sequences drive a channel and leave
// its stored setting alone. A mode outside 0 to 3 yields no payload, and then nothing is sent.
void SendSetting(int gun, int channel, int mode, int level, int parameter) {
  char payload[8];
  if (irt_outputPayload(payload, channel, mode, level, parameter)) {
    cmgr_command_send(gun, GUNCMD_OUTPUT, payload);
  }
}

}  // namespace

IrtAimServices* irt_aimServices() { return &gAimServices; }

// ---- Start, stop, configuration --------------------------------------------------------------------

int irt_systemInit(int cabinetType, int workers) {
  return irt_systemInitEx(cabinetType, workers, 1);
}

// Start-up in a fixed order: cabinet type, solver and tables, gun link, per-gun state, then
// threads. The link and the tables must be ready before a worker runs, because its first pass may
// already process a frame. With workers 0 no tracking thread starts, and frames advance only
// through calls to irt_gunProcessFrame. The call blocks for at least two seconds.
int irt_systemInitEx(int cabinetType, int workers, int flags) {
  if (gStarted.load()) {
    cmgr_print("irt_systemInitEx: already started\n");
    return -1;
  }
  // This also resets the calibration point to the cabinet's default, so a point set by the host
  // before start-up does not survive.
  if (irt_systemSetCabinetType(cabinetType) != 0) return -1;
  gTrackingMode = 2;
  float cx, cy;
  irt_systemGetCalibPoint(&cx, &cy);
  cmgr_print("Worldspace calib point set to: (%f, %f)\n", cx, cy);
  gLocking = (flags & IRT_FLAG_PER_GUN_LOCKING) != 0;
  if (cabinetType == 3 || cabinetType == 4) {
    IRQuad_Init();
  } else {
    IRSolve_Init();
  }
  gWorkers = workers ? 1 : 0;
  IRKalman_Init();
  IRDecide_Init();
  // 127 is 0x7F, the sum of the seven IRD_OPT_ bits from 0x01 to 0x40, so each option is switched
  // on.
  IRDecide_Set_Options(127);
  irt_targetBoxesInit();
  irt_errorTableInit();
  if (cmgr_init(flags) != 0) return -1;
  for (auto& version : gFirmwareVersions) version = 0;
  for (int gun = 0; gun < IRT_GUNS; ++gun) {
    ResetResults(gun);
    irt_framesReset(gun);
    irt_calibTableDefault(gun);
  }
  cmgr_sleep_ms(2000);
  // irt_systemQuit leaves this flag at 1; unless it is cleared first, workers of a second start
  // would leave their loop at once.
  gStopAll = 0;
  if (workers) {
    for (int gun = 0; gun < IRT_GUNS; ++gun) StartWorker(gun);
  }
  mo_mode_start();
  gStarted = 1;
  return 0;
}

// Does nothing when the system is not started, so a second call in a row is harmless.
int irt_systemQuit() {
  if (!gStarted.load()) return 0;
  // Every thread stops and is joined before anything it uses is released.
  gStopAll.store(1, std::memory_order_release);
  // A worker notices the flag at its next loop test, so a join waits for the frame in progress and
  // one sleep at most.
  for (cmgr_thread& worker : gWorkerThreads) cmgr_thread_join(&worker);
  mo_mode_stop();
  // The link closes only after the workers and the sequence player have ended, as both send
  // commands through it.
  cmgr_quit();
  IRDecide_Quit();
  IRKalman_Quit();
  for (int gun = 0; gun < IRT_GUNS; ++gun) {
    irt_pointsFree(gun);
    irt_clustersRetire(gun);
    irt_framesRelease(gun);
  }
  gStarted = 0;
  return 0;
}

int irt_systemIsStarted() { return gStarted.load(); }

// Returns "03.04.00" in a static buffer shared by all callers; do not free it.
const char* irt_systemGetVersion() {
  static char text[16];
  snprintf(text, sizeof text, "%02i.%02i.%02i", kVersionMajor, kVersionMinor, kVersionPatch);
  return text;
}

// Selects solver, marker count and default calibration point together. It overwrites a point given
// to irt_systemSetCalibPoint, so call that one afterwards. A type out of range changes nothing.
int irt_systemSetCabinetType(int type) {
  if (type < 0 || type >= IRT_CABINET_TYPES) {
    cmgr_print("irt_systemSetCabinetType error: bad cabinet type %i\n", type);
    return -1;
  }
  gCabinetType = type;
  if (type == 6) {
    gCalibPoint = Pack(43.815f, 24.765f);
  } else if (type == 7) {
    gCalibPoint = Pack(30.004f, 47.149f);
  } else {
    gCalibPoint = Pack(400.0f, 300.0f);
  }
  return 0;
}

int irt_systemGetCabinetType() { return gCabinetType.load(); }

int irt_systemSetTrackingMode(int mode) {
  if (mode < 0 || mode > 2) return -1;
  gTrackingMode = mode;
  return 0;
}

int irt_systemGetTrackingMode() { return gTrackingMode.load(); }

int irt_systemSetCalibPoint(float x, float y) {
  gCalibPoint = Pack(x, y);
  return 0;
}

int irt_systemGetCalibPoint(float* x, float* y) {
  if (!x || !y) return -1;
  Unpack(gCalibPoint.load(), x, y);
  return 0;
}

int irt_systemSetScan(int always, int budget) {
  cmgr_scan_always_set(always);
  cmgr_scan_budget_set(budget);
  return 0;
}

int irt_systemRescan() {
  cmgr_scan_budget_add(2);
  return 0;
}

int irt_systemSwapGuns() {
  // Raised for the length of the swap so that other threads can see through irt_systemIsSwapping
  // that player numbers are in flux.
  gSwapping = 1;
  cmgr_players_swap();
  gSwapping = 0;
  return 0;
}

int irt_systemIsSwapping() { return gSwapping.load(); }
int irt_systemWorkersOn() { return gWorkers.load(); }

int irt_gunSetFlipped(int gun, int flag) {
  if (!ValidGun(gun)) return -1;
  gResults[gun].flipped = flag;
  return 0;
}

int irt_gunGetFlipped(int gun) { return ValidGun(gun) ? gResults[gun].flipped.load() : 0; }

int irt_gunSetMonitor(int gun, int on) { return cmgr_monitor_set(gun, on); }

// ---- Per-gun queries -----------------------------------------------------------------------------------

int irt_gunIsConnected(int gun) { return cmgr_connected_get(gun) ? 1 : 0; }

// Returns the caller's buffer, or null when the arguments are unusable or the link has no serial
// for the gun. A serial longer than the buffer is cut and still ends in a zero byte.
char* irt_gunGetSerial(int gun, char* buffer, int size) {
  if (!buffer || size <= 0) return nullptr;
  char serial[CMGR_STRING];
  if (cmgr_serial_get(gun, serial, sizeof serial) != 0) return nullptr;
  snprintf(buffer, static_cast<size_t>(size), "%s", serial);
  return buffer;
}

void irt_gunGetRawAim(int gun, float* x, float* y) {
  if (ValidGun(gun)) Report(gun, gResults[gun].rawAim, x, y);
}

void irt_gunGetAim(int gun, float* x, float* y) {
  if (ValidGun(gun)) Report(gun, gResults[gun].aim, x, y);
}

// Reads the aim first and then maps it in place. The (-1, -1) of a lost aim goes through
// irt_calibMap as well, so test for a lost aim on the unmapped value or the miss count.
void irt_gunGetScreenAimRaw(int gun, float* x, float* y) {
  if (!ValidGun(gun) || !x || !y) return;
  irt_gunGetRawAim(gun, x, y);
  irt_calibMap(gun, *x, *y, x, y);
}

void irt_gunGetScreenAim(int gun, float* x, float* y) {
  if (!ValidGun(gun) || !x || !y) return;
  irt_gunGetAim(gun, x, y);
  irt_calibMap(gun, *x, *y, x, y);
}

int irt_gunGetCalibration(int gun, float* x, float* y) {
  if (!ValidGun(gun) || !x || !y) return -1;
  Unpack(gResults[gun].calibration.load(), x, y);
  return 0;
}

// Shared body of the float getters; the member pointer chooses which field of GunResult is read.
// out stays untouched on failure.
static int GetResult(int gun, float* out, std::atomic<float> GunResult::*field) {
  if (!ValidGun(gun) || !out) return -1;
  *out = (gResults[gun].*field).load();
  return 0;
}

int irt_gunGetRange(int gun, float* out) { return GetResult(gun, out, &GunResult::range); }
int irt_gunGetAimStep(int gun, float* out) { return GetResult(gun, out, &GunResult::aimStep); }
int irt_gunGetSpread(int gun, float* out) { return GetResult(gun, out, &GunResult::spread); }

int irt_gunGetMarkers(int gun, int32_t* out) {
  if (!ValidGun(gun) || !out) return -1;
  int type = gCabinetType.load();
  // The caller's array must hold 12 entries for cabinet types 3 and 4 and 10 for the others; no
  // size is passed in.
  int n = type == 3 || type == 4 ? 12 : 10;
  for (int i = 0; i < n; ++i) out[i] = gResults[gun].markers[i].load();
  return 0;
}

int irt_gunGetBlockMatch(int gun) { return ValidGun(gun) ? gResults[gun].blockMatch.load() : 0; }

// Asks the link directly instead of using the copy the worker keeps in GunResult, so it does not
// depend on a worker running. The answer is 0 if the link supplies none.
int irt_gunGetCode(int gun) {
  int32_t code = 0;
  cmgr_gun_code_get(gun, &code);
  return code;
}

int irt_gunGetStatus(int gun, irt_gunStatus* out) {
  if (!out) return -1;
  return cmgr_status_words_get(gun, &out->words[0], &out->words[1], &out->words[2], &out->words[3],
                               &out->cameraBits, &out->version);
}

int irt_gunGetLinkHealth(int gun, int32_t* alive, uint32_t* fpgaResets, uint32_t* crcErrors,
                         int32_t* version) {
  return cmgr_link_health_get(gun, alive, fpgaResets, crcErrors, version);
}

// A nonzero code from the connection call is returned as the speed, so a caller has to tell error
// codes from real speeds; -1 also means there is no connection.
float irt_gunGetUsbSpeed(int gun) {
  if (!cmgr_connection_find(gun)) return -1.0f;
  int rc = cmgr_connection_call(gun, cmgr_usb_speed_cb);
  if (rc != 0) return static_cast<float>(rc);
  return cmgr_usb_speed(cmgr_connection_find(gun));
}

int irt_gunGetButtonRaw(int gun, int button) {
  if (button < 0 || button >= CMGR_BUTTONS) return 0;
  return cmgr_button_raw_get(gun, button);
}

int irt_gunGetButtonCount(int gun, int button) {
  if (button < 0 || button >= CMGR_BUTTONS) return 0;
  return cmgr_button_count_get(gun, button);
}

int irt_gunGetButton0Count(int gun) { return irt_gunGetButtonCount(gun, 0); }
int irt_gunGetButton1Count(int gun) { return irt_gunGetButtonCount(gun, 1); }
int irt_gunGetButton2Count(int gun) { return irt_gunGetButtonCount(gun, 2); }
int irt_gunGetButton0State(int gun) { return cmgr_button_state_get(gun, 0); }
int irt_gunClearStatus(int gun) { return cmgr_status_clear(gun); }
int irt_gunGetFrameCount(int gun) { return ValidGun(gun) ? gResults[gun].frameCount.load() : 0; }
int irt_gunGetMissCount(int gun) { return ValidGun(gun) ? gResults[gun].missCount.load() : 0; }

// ---- Calibration --------------------------------------------------------------------------------------

int irt_gunCalibrate(int gun) {
  float x, y;
  if (irt_gunGetCalibCandidate(gun, &x, &y) != 0) return -1;
  return irt_gunSetCalibration(gun, x, y);
}

int irt_gunSetCalibration(int gun, float x, float y) {
  if (!ValidGun(gun)) return -1;
  gResults[gun].calibration = Pack(x, y);
  cmgr_print("Gun %d Cal: (%f, %f)\n", gun, x, y);
  return 0;
}

int irt_gunCalibPointsReset(int gun) { return irt_calibCaptureReset(gun); }
int irt_gunCalibPointTarget(int gun, float* x, float* y) {
  return irt_calibCaptureTarget(gun, x, y);
}
int irt_gunCalibPointCapture(int gun, float screenX, float screenY) {
  return irt_calibCapture(gun, screenX, screenY);
}
const float* irt_gunGetCalibPoints(int gun) { return irt_calibTable(gun); }
int irt_gunSetCalibPoints(int gun, const float* table) { return irt_calibTableSet(gun, table); }
int irt_systemInTargetBox(float x, float y, float scale) { return irt_targetBoxTest(x, y, scale); }

// ---- Outputs ----------------------------------------------------------------------------------------------

int irt_outputPayload(char* out, int channel, int mode, int level, int parameter) {
  if (!out || mode < 0 || mode > 3) return 0;
  if (mode == 0) {
    snprintf(out, 7, "%c00000", '0' + channel);
  } else {
    // Halving comes before clamping, so values up to 511 still fit: 510 becomes 255, or FF. The
    // clamp also keeps each number to two hex digits, which holds the text at six characters.
    snprintf(out, 7, "%c%c%02X%02X", '0' + channel, '0' + mode, ClampByte(parameter / 2),
             ClampByte(level / 2));
  }
  return 1;
}

int irt_gunSendOutput(int gun, int channel) {
  if (!ValidGun(gun) || !ValidChannel(channel)) return -1;
  const OutputChannel& o = gOutputs[gun][channel];
  SendSetting(gun, channel, o.mode.load(), o.level.load(), o.parameter.load());
  return 0;
}

// Stores one field of a channel's setting and sends the channel.
static int SetOutputField(int gun, int channel, std::atomic<int32_t> OutputChannel::*field,
                          int value) {
  if (!ValidGun(gun) || !ValidChannel(channel)) return -1;
  (gOutputs[gun][channel].*field) = value;
  return irt_gunSendOutput(gun, channel);
}

int irt_gunSetOutputMode(int gun, int mode, int channel) {
  return SetOutputField(gun, channel, &OutputChannel::mode, mode);
}

int irt_gunSetOutputLevel(int gun, int level, int channel) {
  return SetOutputField(gun, channel, &OutputChannel::level, level);
}

int irt_gunSetOutputParam(int gun, int parameter, int channel) {
  return SetOutputField(gun, channel, &OutputChannel::parameter, parameter);
}

int irt_gunSetOutput(int gun, int channel, int mode, int level, int parameter) {
  if (!ValidGun(gun) || !ValidChannel(channel)) return -1;
  OutputChannel& o = gOutputs[gun][channel];
  o.mode = mode;
  o.level = level;
  o.parameter = parameter;
  // The values of this call are sent, whatever another caller sets meanwhile.
  SendSetting(gun, channel, mode, level, parameter);
  return 0;
}

// Replaces whatever the gun is playing. Numbers other than 0 and 1 are ignored and still return 0.
int irt_gunPlaySequence(int gun, int sequence) {
  if (sequence == 0) mo_mode_set_sequence(gun, kSequence0);
  if (sequence == 1) mo_mode_set_sequence(gun, kSequence1);
  return 0;
}

int mo_mode_start() {
  {
    std::lock_guard<std::mutex> lock(gSequenceLock);
    FreeSequencesLocked();
  }
  // Cleared before the thread starts, because SequenceMain would otherwise end on its first pass
  // after an earlier mo_mode_stop. If the thread already runs, it is kept and just loses its old
  // sequences.
  gSequenceStop = 0;
  if (gSequenceThread.running) return 0;
  if (cmgr_thread_start(&gSequenceThread, SequenceMain, nullptr, nullptr, "gun-sequence") != 0) {
    cmgr_print("mo_mode_start: could not start the sequence thread\n");
    return -1;
  }
  return 0;
}

int mo_mode_stop() {
  gSequenceStop = 1;
  // The join comes before the lock is taken: the player needs gSequenceLock to finish its pass, so
  // joining while holding it would deadlock.
  cmgr_thread_join(&gSequenceThread);
  std::lock_guard<std::mutex> lock(gSequenceLock);
  FreeSequencesLocked();
  return 0;
}

// Installs a private copy of the list, which must end with level -1. The copy is needed because
// mo_mode_step counts the delays down in place, and the built-in lists are constant. An allocation
// failure leaves the current sequence playing.
int mo_mode_set_sequence(int gun, const irt_outputStep* list) {
  if (!ValidGun(gun) || !list) return -1;
  int n = 0;
  while (list[n].level != -1) ++n;
  // n + 1 takes the end marker along; mo_mode_step relies on it to find the end.
  irt_outputStep* copy =
      static_cast<irt_outputStep*>(malloc(sizeof(irt_outputStep) * static_cast<size_t>(n + 1)));
  if (!copy) return -1;
  memcpy(copy, list, sizeof(irt_outputStep) * static_cast<size_t>(n + 1));
  std::lock_guard<std::mutex> lock(gSequenceLock);
  free(gSequences[gun].steps);
  gSequences[gun].steps = copy;
  gSequences[gun].index = 0;
  return 0;
}

// Advances the sequences by elapsedMs and sends at most one step per gun per call. Due steps are
// collected under the lock and sent after it is released, so a slow send does not hold up
// mo_mode_set_sequence.
void mo_mode_step(int elapsedMs) {
  irt_outputStep due[IRT_GUNS];
  bool send[IRT_GUNS] = {};
  {
    std::lock_guard<std::mutex> lock(gSequenceLock);
    for (int gun = 0; gun < IRT_GUNS; ++gun) {
      Sequence& s = gSequences[gun];
      if (!s.steps) continue;
      irt_outputStep& step = s.steps[s.index];
      // Counts down to 0 without going negative. A delay of 40 with 1 ms passes falls to 39, 38
      // and so on, and the step goes out on the fortieth pass; a delay of 0 is due at once. Time
      // beyond the delay is not carried to the next step.
      step.delayMs = step.delayMs > elapsedMs ? step.delayMs - elapsedMs : 0;
      if (step.delayMs != 0) continue;
      // Copied because the list may be freed a few lines below or replaced once the lock is
      // released.
      due[gun] = step;
      send[gun] = true;
      if (s.steps[++s.index].level == -1) {
        free(s.steps);
        s.steps = nullptr;
        s.index = 0;
      }
    }
  }
  for (int gun = 0; gun < IRT_GUNS; ++gun) {
    // Sequences play on channel 3 in mode 1, so the first step of sequence 0, level 80 and
    // parameter 80, goes out as "312828".
    if (send[gun]) SendSetting(gun, 3, 1, due[gun].level, due[gun].parameter);
  }
}

// ---- Firmware ----------------------------------------------------------------------------------------------

int irt_gunGetFirmwareVersion(int gun) {
  if (!ValidGun(gun)) return 0;
  // 0 stands for unknown. The version is requested and the reply, stored through
  // irt_gunSetFirmwareVersion, is awaited for 11 pauses of 100 microseconds, a little over 1 ms.
  // Without a reply the result is 0 and the next call asks again; a known version is returned
  // without asking.
  if (gFirmwareVersions[gun].load() == 0) {
    cmgr_command_send(gun, GUNCMD_VERSION, nullptr);
    struct timespec pause = {0, 100000};
    for (int i = 0; i < 11 && gFirmwareVersions[gun].load() == 0; ++i) nanosleep(&pause, nullptr);
  }
  return gFirmwareVersions[gun].load();
}

int irt_systemGetLatestFirmware() { return ir_GetLatestFirmware(); }

int irt_systemSetFirmwareImage(int version, const char* variant) {
  if (!variant) return -1;
  // The variant must match exactly; other text is passed on as 255.
  int code = strcmp(variant, "W2") == 0 ? 0 : strcmp(variant, "TOVK") == 0 ? 1 : 255;
  ir_SetGunVariant(version, code);
  return 0;
}

int irt_systemGetFirmwareImage() { return ir_GetFirmwareImage(); }

int irt_gunFirmwareIsOld(int gun) {
  return irt_gunGetFirmwareVersion(gun) < irt_systemGetLatestFirmware() ? 1 : 0;
}

int irt_gunFirmwareIsChosen(int gun) {
  int chosen = irt_systemGetFirmwareImage();
  // The test for a positive number keeps "none chosen" (0) from matching a gun whose version is
  // still unknown (also 0).
  return chosen > 0 && chosen == irt_gunGetFirmwareVersion(gun) ? 1 : 0;
}

// Updates the gun found by its serial; a negative version means the newest one. The updating flag
// is raised around the call and lowered again whether or not the update succeeds, so
// irt_gunIsUpdatingFirmware does not stay on after a failure.
static int UpdateFirmware(int gun, int version) {
  char serial[CMGR_STRING];
  if (cmgr_serial_get(gun, serial, sizeof serial) != 0) return -1;
  cmgr_firmware_update_set(gun, 1);
  int rc = version < 0 ? ir_UpdateGunToLatestFirmware(serial, 0)
                       : ir_UpdateGunFirmware(serial, 0, version);
  cmgr_firmware_update_set(gun, 0);
  return rc;
}

int irt_gunUpdateFirmware(int gun) { return UpdateFirmware(gun, -1); }

int irt_gunUpdateFirmwareToChosen(int gun) {
  int chosen = irt_systemGetFirmwareImage();
  return chosen > 0 ? UpdateFirmware(gun, chosen) : -1;
}

int irt_gunIsUpdatingFirmware(int gun) { return cmgr_firmware_update_get(gun); }

int irt_systemSetVersionEntry2(const int* value) {
  if (!value) return -1;
  gFirmwareVersions[2] = *value;
  return 0;
}

// ---- Host callbacks and resets ----------------------------------------------------------------------------

void irt_systemSetBulkResetCallback(irt_hostCallback callback) { gBulkResetCallback = callback; }
void irt_systemSetBusyCallback(irt_hostCallback callback) { gBusyCallback = callback; }
void irt_systemSetSystemResetCallback(irt_hostCallback callback) {
  gSystemResetCallback = callback;
}

int irt_systemBulkReset() {
  // Loaded once into a local, so the pointer tested is the pointer called even if another thread
  // clears the callback in between.
  irt_hostCallback cb = gBulkResetCallback.load();
  return cb ? cb() : 0;
}

int irt_systemBusResetBusy() {
  irt_hostCallback cb = gBusyCallback.load();
  return cb ? cb() : 0;
}

int irt_systemSystemReset() {
  irt_hostCallback cb = gSystemResetCallback.load();
  return cb ? cb() : 0;
}

int irt_systemResetRequested() { return cmgr_reset_request_get(0) == 1 ? 1 : 0; }

// Carries out a reset of the given type, but only if the link has that request pending with value
// 1. Type 0 resets the USB node of each connected gun and stops its connection, type 1 performs
// the host's bulk reset, type 2 the host's system reset. The result is 0 even when nothing was
// done.
int irt_systemHandleResetRequest(int type) {
  switch (type) {
    case 0:
      if (cmgr_reset_request_get(0) != 1) break;
      for (int gun = 0; gun < IRT_GUNS; ++gun) {
        cmgr_connection* c = cmgr_connection_find(gun);
        if (!c) continue;
        cmgr_usb_node_reset(c);
        cmgr_connection_stop(gun);
      }
      break;
    case 1:
      if (cmgr_reset_request_get(1) != 1) break;
      while (irt_systemBusResetBusy() != 0) cmgr_sleep_ms(100);
      // Reached once the busy callback reports 0; without such a callback the wait ends at once.
      // The wait has no time limit, so a host that stays busy blocks the caller.
      irt_systemBulkReset();
      cmgr_sleep_ms(1000);
      break;
    case 2:
      if (cmgr_reset_request_get(2) == 1) irt_systemSystemReset();
      break;
    default: break;
  }
  return 0;
}

int irt_systemResetCameras() {
  cmgr_command_send(0, GUNCMD_CAMERA_RESET, nullptr);
  cmgr_command_send(1, GUNCMD_CAMERA_RESET, nullptr);
  return 0;
}

// ---- Error table --------------------------------------------------------------------------------------------

int irt_errorTableInit() {
  std::lock_guard<std::mutex> lock(gErrorLock);
  for (int i = 0; i < IRT_ERROR_ROWS; ++i) ResetErrorRow(i);
  return 0;
}

int irt_errorReset(int index) {
  if (index < 0 || index >= IRT_ERROR_ROWS) return -1;
  std::lock_guard<std::mutex> lock(gErrorLock);
  ResetErrorRow(index);
  return 0;
}

// Records a fault: marks the row as not ok, raises its count and stamps the time in whole seconds.
// A repeated fault counts again even if the row was not cleared.
int irt_errorMark(int index) {
  if (index < 0 || index >= IRT_ERROR_ROWS) return -1;
  std::lock_guard<std::mutex> lock(gErrorLock);
  gErrors[index].ok = 0;
  gErrors[index].faults++;
  gErrors[index].lastFault = Seconds();
  return 0;
}

// Marks the row as ok but keeps the fault count and last fault time, so past faults remain
// visible.
int irt_errorClear(int index) {
  if (index < 0 || index >= IRT_ERROR_ROWS) return -1;
  std::lock_guard<std::mutex> lock(gErrorLock);
  gErrors[index].ok = 1;
  gErrors[index].lastClear = Seconds();
  return 0;
}

// Returns a copy made under the lock, so the caller never sees a half-updated row. A bad index
// gives an all-zero row, whose ok is 0 and text empty; irt_systemGetError reports that case with
// -1 instead.
irt_errorRow irt_errorGet(int index) {
  irt_errorRow row = {};
  if (index < 0 || index >= IRT_ERROR_ROWS) return row;
  std::lock_guard<std::mutex> lock(gErrorLock);
  return gErrors[index];
}

const char* irt_errorText(int index) {
  return index >= 0 && index < IRT_ERROR_ROWS ? kErrorTexts[index] : nullptr;
}

int irt_systemGetError(int index, irt_errorRow* out) {
  if (!out || index < 0 || index >= IRT_ERROR_ROWS) return -1;
  *out = irt_errorGet(index);
  return 0;
}

// ---- Inside the library ---------------------------------------------------------------------------------------

int irt_gunProcessFrame(int gun) {
  if (!ValidGun(gun)) return -1;
  irt_pointsFree(gun);
  irt_clustersRetire(gun);
  irt_framePrepare(gun);
  float x = -1.0f, y = -1.0f, range = 0.0f;
  GunResult& r = gResults[gun];
  if (Solve(gun, &x, &y, &range) == 0) {
    float px, py;
    // Must run before irt_gunSetRawAim below, or the step would always be 0. After a miss the
    // previous aim reads (-1, -1), so a return at (399, 299) gives a step of hypot(400, 300) =
    // 500, which is not real movement.
    irt_gunGetRawAim(gun, &px, &py);
    r.aimStep = hypotf(x - px, y - py);
    r.range = range;
    r.missFlag = 0;
    r.missCount.store(0, std::memory_order_release);
  } else {
    // Set again because a failed solver may have left partial values in x and y.
    x = -1.0f;
    y = -1.0f;
    r.missFlag = 1;
    r.missCount.fetch_add(1, std::memory_order_acq_rel);
  }
  irt_gunSetRawAim(gun, x, y);
  // The smoother runs on missed frames too and gets (-1, -1) then, so a replacement hook must
  // expect that pair.
  return Smooth(gun, x, y);
}

void irt_gunSetRawAim(int gun, float x, float y) {
  if (ValidGun(gun)) gResults[gun].rawAim.store(Pack(x, y), std::memory_order_release);
}

void irt_gunSetMarkers(int gun, const int32_t* markers) {
  if (!ValidGun(gun) || !markers) return;
  // Copies IRT_MARKERS entries whatever the cabinet type, so the source array must be that long.
  for (int i = 0; i < IRT_MARKERS; ++i) gResults[gun].markers[i].store(markers[i]);
}

void irt_gunCountFrame(int gun) {
  if (ValidGun(gun)) gResults[gun].frameCount.fetch_add(1);
}

void irt_gunSetAim(int gun, float x, float y) {
  if (ValidGun(gun)) gResults[gun].aim.store(Pack(x, y), std::memory_order_release);
}

void irt_gunSetFirmwareVersion(int version, int gun) {
  // Three entries rather than one per gun; the last can also be set by irt_systemSetVersionEntry2.
  if (gun >= 0 && gun < 3) gFirmwareVersions[gun] = version;
}

void irt_gunSetBlockMatch(const uint8_t* blockA, const uint8_t* blockB, int gun) {
  if (!ValidGun(gun) || !blockA || !blockB) return;
  // Compares exactly 30 bytes, so both blocks must be at least that long. The worker sets the
  // result back to 0 when the gun stalls.
  gResults[gun].blockMatch = memcmp(blockA, blockB, 30) == 0 ? 1 : 0;
}

void irt_gunSetCalibCandidate(int gun, float x, float y) {
  if (ValidGun(gun)) gResults[gun].candidate = Pack(x, y);
}

int irt_gunGetCalibCandidate(int gun, float* x, float* y) {
  if (!ValidGun(gun) || !x || !y) return -1;
  Unpack(gResults[gun].candidate.load(), x, y);
  return 0;
}

void irt_gunSetSpread(int gun, float spread) {
  if (ValidGun(gun)) gResults[gun].spread = spread;
}

// Keeps a gun's worker out between frames, provided the system was started with per-gun locking.
// The mutex is not recursive: do not lock twice from one thread, and call irt_gunUnlock from the
// thread that locked.
int irt_gunLock(int gun) {
  if (!ValidGun(gun)) return -1;
  gGunMutex[gun].lock();
  return 0;
}

int irt_gunUnlock(int gun) {
  if (!ValidGun(gun)) return -1;
  gGunMutex[gun].unlock();
  return 0;
}
