// The operator data and input paths that run every frame or on every coin: adjustment look-ups,
// the frame thread's cost of an adjustment change and of an audit save (the record copied and
// queued for the one writer of operator data), beside the synchronous three-copy saves they
// replace, and the input loop folding mappings and calling handlers.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "core/alloc.h"
#include "core/fileaccess.h"
#include "core/fileutil.h"
#include "core/mempool.h"
#include "core/savequeue.h"
#include "datatypes/recordfile.h"
#include "datatypes/rtdtcore.h"
#include "io/inputloop.h"
#include "io/iolib.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "stores/health.h"
#include "bench/support/install_root.h"

namespace {

std::once_flag gInit;
std::string gRoot;

const char kTypes[] =
    "typedef struct AdjDef { char name[64]; int version; unsigned char resetOnVersion;"
    " unsigned char userFlag; unsigned char hidden; unsigned char readOnly; int level;"
    " int defaultValue; int minValue; int maxValue; int increment; int divisor; int showAsTime;"
    " int showNoValue; int showAsMoney; int showAsMoneyAlt; int moneyCurrencySource;"
    " int showAsPercent; int menuOrder; char lookupTable[64]; char previewSound[64]; } AdjDef;\n"
    "typedef struct AdjValStore { char name[64]; int version; int stamp; int value; }"
    " AdjValStore;\n"
    "typedef struct SystemAudit { unsigned int watchdogs; unsigned int exceptions;"
    " unsigned int traps; unsigned int maint_watchdogs; unsigned int maint_reboots;"
    " unsigned int vioEventDrops; unsigned int runTime; int lastUnforcedReboot;"
    " unsigned int ZQ_SpaceAvail; unsigned int Root_SpaceAvail; unsigned int ZQ_SpaceTotal;"
    " unsigned int Root_SpaceTotal; } SystemAudit;\n";

// What the program set up, undone before its install folder goes.
void Cleanup() { SaveQueue_Shutdown(0); }

void Init() {
  std::call_once(gInit, [] {
    MMS_InitDefault();
    gRoot = bench::InstallRoot(Cleanup);
    if (RTDT_Init(&gRTDTParser, 4, MemAllocProgram, MemFree) != 0 ||
        RTDT_ParseHeader(&gRTDTParser, kTypes) != 0 ||
        RTDT_CreateHashTable(&gRTDTParser, 64, MemAllocSys, MemFree) != 0) {
      abort();
    }
    AdjDef defs[32];
    memset(defs, 0, sizeof defs);
    for (int i = 0; i < 32; i++) {
      snprintf(defs[i].name, sizeof defs[i].name, "coin%dValue", i);
      defs[i].defaultValue = 25;
      defs[i].maxValue = 10000;
      defs[i].divisor = 100;
    }
    Adj_AddDefs("coin", defs, 32);
    for (int i = 0; i < 32; i++) Adj_ResetToDefault("coin", defs[i].name);
    AudDef aud;
    memset(&aud, 0, sizeof aud);
    strcpy(aud.name, "system");
    strcpy(aud.typeName, "SystemAudit");
    Aud_AddDefs(&aud, 1);
  });
}

void AdjGetFloat(benchmark::State& state) {
  Init();
  for (auto _ : state) benchmark::DoNotOptimize(Adj_GetFloat("coin", "coin17Value"));
}
BENCHMARK(AdjGetFloat);

// The frame thread's cost of one adjustment change (the volume button: set, then save).
void AdjChangeSave(benchmark::State& state) {
  Init();
  int value = 0;
  for (auto _ : state) {
    Adj_SetInt("coin", "coin17Value", ++value % 10000);
    benchmark::DoNotOptimize(Adj_Save("coin", "coin17Value"));
  }
  SaveQueue_Flush(nullptr, 0);
}
BENCHMARK(AdjChangeSave);

// The same change saved as before: three copies rendered and written, each flushed with its
// folder, on the calling thread.
void AdjChangeSave_Peer(benchmark::State& state) {
  Init();
  char folder[FILEACCESS_PATH_MAX];
  FileAccess_GetFolder("ADJ_SAVE", folder, sizeof folder);
  const std::string dir = std::string(folder) + "/coin";
  DirCreate(dir.c_str(), 1);
  int value = 0;
  for (auto _ : state) {
    Adj_SetInt("coin", "coin17Value", ++value % 10000);
    AdjValStore v = {};
    snprintf(v.name, sizeof v.name, "coin17Value");
    v.value = Adj_GetInt("coin", "coin17Value");
    for (int n = 0; n < 3; n++) {
      const std::string path = dir + "/coin17Value." + std::to_string(n) + ".txt";
      benchmark::DoNotOptimize(
          FileAccess_SaveRecord("ADJ_SAVE", path.c_str(), "AdjValStore", &v, 0));
    }
  }
}
BENCHMARK(AdjChangeSave_Peer);

// The frame thread's cost of one audit save.
void AudSave(benchmark::State& state) {
  Init();
  SystemAudit* sys = static_cast<SystemAudit*>(Aud_GetRecord("system"));
  for (auto _ : state) {
    sys->watchdogs++;
    benchmark::DoNotOptimize(Aud_Save("system"));
  }
  Aud_Flush(nullptr);
}
BENCHMARK(AudSave);

// The same save written as before on the calling thread: three UTF-16 XML copies.
void AudSave_Peer(benchmark::State& state) {
  Init();
  SystemAudit* sys = static_cast<SystemAudit*>(Aud_GetRecord("system"));
  char folder[FILEACCESS_PATH_MAX];
  FileAccess_GetFolder("AUD_SAVE", folder, sizeof folder);
  DirCreate(folder, 1);
  for (auto _ : state) {
    sys->watchdogs++;
    for (int n = 0; n < 3; n++) {
      const std::string path = std::string(folder) + "/system." + std::to_string(n) + ".xml";
      benchmark::DoNotOptimize(
          FileAccess_SaveRecord("AUD_SAVE", path.c_str(), "SystemAudit", sys, 1));
    }
  }
}
BENCHMARK(AudSave_Peer);

int RowInit() { return 0; }
int RowShutdown() { return 0; }
int RowUpdate(uint32_t) { return 1; }
int Handler(InputId, uint32_t, InputAxis*, InputButton*, intptr_t) { return 0; }

// A changed frame with 64 mappings and 64 handlers.
void InputLoopFrame(benchmark::State& state) {
  Init();
  io_device_bind(IO_DEV_SDL, RowInit, RowShutdown, RowUpdate);
  io_init(IO_DEV_SDL, 1.0f, 1.0f, nullptr);
  InputSetup(IO_DEV_SDL);
  for (int i = 0; i < 64; i++) {
    InputMapAdd(332 + i % 19, 375 + i % 12);
    InputAddHandler(375 + i % 12, i % 5, INPUT_EVENT_PRESSED | INPUT_EVENT_NOT_HELD, 0, i, Handler);
  }
  for (auto _ : state) {
    io_button_get(340)->pressed = 1;
    benchmark::DoNotOptimize(InputLoop());
  }
  io_shutdown();
  io_device_bind(IO_DEV_SDL, nullptr, nullptr, nullptr);
}
BENCHMARK(InputLoopFrame);

}  // namespace
