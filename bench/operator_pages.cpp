// The operator pages' costs: the telemetry poll that the frame step runs every frame (all forty
// items enabled, none due) beside a loop that only counts the same countdowns down; building the
// adjustment pages of the data set beside loading the same definitions; and one frame of the
// adjustment editor (three button handlers and the update of a pending request) beside the same
// step done on a plain integer.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "bench/support/install_root.h"
#include "core/cipher.h"
#include "core/mempool.h"
#include "core/savequeue.h"
#include "datatypes/rtdtcore.h"
#include "io/input.h"
#include "operator/adjdiag.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "operator/diag.h"
#include "operator/telemetry.h"
#include "ui/localization.h"
#include "ui/menu.h"

namespace {

// Pairs each operator job with a bare peer that does only the core of the same work. All cases
// except the countdown peer go through Init, which once per process copies the data set into an
// install folder, starts the stores, texts, menus and pages on it, and enables the telemetry
// items. That state is shared and not rebuilt between cases, so a case has to cope with what
// earlier ones left: the page build resets the pages before each build, and the editor case
// releases its button at the end.
std::once_flag gInit;

// Handed to InstallRoot to run before the install folder goes: the save queue has to stop while
// the folder it writes to still exists.
void Cleanup() {
  Telemetry_Clear();
  SaveQueue_Shutdown(0);
}

// Init enables each entry and aborts on a refused name, so the list must match the telemetry item
// names. Its length must equal TELEM_ITEMS too: a shorter list would leave null entries at the
// end.
const char* const kAllItems[TELEM_ITEMS] = {"SysUptime",
                                            "SysTemp",
                                            "SysFanSpeed",
                                            "VioConnection",
                                            "IRT_Gun1Con",
                                            "IRT_Gun2Con",
                                            "VioDisconnects",
                                            "VioReconnectAttempts",
                                            "VioReconnectSuccess",
                                            "VioReconnectFails",
                                            "VioLastDisconnect",
                                            "VioLastReconnectFail",
                                            "VioLastReconnectSuccess",
                                            "IRT_Gun1Disconnects",
                                            "IRT_Gun1LastDisconnect",
                                            "IRT_Gun2Disconnects",
                                            "IRT_Gun2LastDisconnect",
                                            "CardReaderCon",
                                            "CardReaderDisconnects",
                                            "CardReaderLastDisconnect",
                                            "AuditStartDate",
                                            "IRT_GunAdvEvents",
                                            "SpinnerConnection",
                                            "SpinnerDisconnects",
                                            "SpinnerLastDisconnect",
                                            "Start0_Prob",
                                            "Start1_Prob",
                                            "Trig0_Prob",
                                            "Trig1_Prob",
                                            "Reload0_Prob",
                                            "Reload1_Prob",
                                            "Grenade0_Prob",
                                            "Grenade1_Prob",
                                            "ZQ_SpaceAvail",
                                            "Root_SpaceAvail",
                                            "ZQ_SpaceTotal",
                                            "Root_SpaceTotal",
                                            "UmcConnection",
                                            "UmcDisconnects",
                                            "UmcLastDisconnect"};

void Init() {
  std::call_once(gInit, [] {
    MMS_InitDefault();
    const std::string root = bench::InstallRoot(Cleanup);
    // The recursive copy creates prod itself but not a missing parent, so data has to exist first.
    std::filesystem::create_directories(root + "/data");
    // The cases work on a copy, so whatever they save stays out of the source data set.
    // ZQ_DATA_SET_DIR must be a string literal, since it is joined with "/prod" at compile time.
    std::filesystem::copy(ZQ_DATA_SET_DIR "/prod", root + "/data/prod",
                          std::filesystem::copy_options::recursive);
    static const char kKey[] = "bench key table: not the cabinet's";
    // sizeof counts the closing zero byte, so that byte belongs to the key table as well.
    CryptoKeyTableSet(kKey, sizeof kKey);
    // Types come first because the adjustment and audit records are described by them; the menus
    // and pages on the next line build on all three.
    if (CoreRTDT_Init() != 0 || Adj_Init() != 0 || Aud_Init() != 0) abort();
    if (localizationInit(0) != 0 || MenuInit() != 0 || DiagInit() != 0) abort();
    // Starts from an empty set, so exactly the items listed above are enabled.
    Telemetry_Clear();
    for (const char* name : kAllItems) {
      if (Telemetry_EnableItem(name) != 0) abort();
    }
    Telemetry_UpdateAll(1);  // every countdown now at its interval
  });
}

void Telemetry_Update_Frame(benchmark::State& state) {
  Init();
  // No frame-times source: no time passes, none falls due.
  for (auto _ : state) benchmark::DoNotOptimize(Telemetry_Update());
}
BENCHMARK(Telemetry_Update_Frame);

void Telemetry_Update_Frame_Peer(benchmark::State& state) {
  int32_t countdown[TELEM_ITEMS];
  for (int32_t& c : countdown) c = 5000;
  // Volatile, so the compiler cannot see that it is zero and drop the subtraction. Each countdown
  // stays at 5000 and the restart branch is not taken, which matches a poll with nothing due.
  volatile int32_t elapsed = 0;
  for (auto _ : state) {
    for (int32_t& c : countdown) {
      c -= elapsed;
      if (c < 0) c = 5000;
    }
    benchmark::DoNotOptimize(countdown);
  }
}
BENCHMARK(Telemetry_Update_Frame_Peer);

void AdjDiag_BuildPages(benchmark::State& state) {
  Init();
  for (auto _ : state) {
    // Each pass has to build from nothing, so the reset is inside the loop and its cost is part of
    // the result.
    AdjDiagReset();
    benchmark::DoNotOptimize(AdjDiagInit());
  }
}
BENCHMARK(AdjDiag_BuildPages)->Unit(benchmark::kMicrosecond);

void AdjDiag_BuildPages_Peer(benchmark::State& state) {
  Init();
  // Loads the definitions only and makes no pages, so the gap to the case above is roughly the
  // cost of the pages themselves.
  for (auto _ : state) benchmark::DoNotOptimize(Adj_LoadDefs());
}
BENCHMARK(AdjDiag_BuildPages_Peer)->Unit(benchmark::kMicrosecond);

void AdjEdit_Frame(benchmark::State& state) {
  Init();
  AdjEditOpen("coin", "coin0Value");
  // Fetched once after the open and kept for the whole loop, which reads and changes the editor's
  // value through it.
  AdjEditState* s = AdjEditGetState();
  InputButton* up = InputGetButton(MENU_INPUT_UP);
  for (auto _ : state) {
    // No input loop runs here, so the button is set by hand. Setting it on each pass gives the
    // handlers the same fresh press every time.
    up->pressed = 1;
    up->heldMs = 1;
    AdjEditIncrease(nullptr);
    AdjEditDecrease(nullptr);
    AdjEditSave(nullptr);
    // Comes after the handlers, so that a request they leave pending is dealt with in the same
    // pass.
    AdjEditUpdate(nullptr);
    // Goes back to the minimum at the limit; otherwise a long run could end up timing an editor
    // stuck at its maximum.
    if (s->value >= s->max) s->value = s->min;
  }
  *up = InputButton{};
}
BENCHMARK(AdjEdit_Frame);

void AdjEdit_Frame_Peer(benchmark::State& state) {
  Init();
  // Value, limits and step are read before the loop, so the store look-ups are not timed.
  int value = Adj_GetInt("coin", "coin0Value");
  const int max = Adj_GetMax("coin", "coin0Value"), min = Adj_GetMin("coin", "coin0Value");
  const int inc = Adj_GetIncrement("coin", "coin0Value");
  for (auto _ : state) {
    const InputButton* b = InputGetButton(MENU_INPUT_UP);
    // Tests only that the button exists, not that it is pressed, so the value rises on each pass.
    if (b) value += inc;
    // With a minimum of 0, a maximum of 10 and a step of 4, the value would go 4, 8, then 12,
    // which becomes 0.
    if (value >= max) value = min;
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(AdjEdit_Frame_Peer);

}  // namespace
