// Looking up translated texts: localizationGetString of 1,000 keys (the copy of the text a
// page draws) against the least the table needs for it, FlagHashTableGet and a copy of the
// whole record, on a table of the same records.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/fileaccess.h"
#include "core/fileutil.h"
#include "core/flaghash.h"
#include "core/mempool.h"
#include "datatypes/rtdt.h"
#include "datatypes/rtdtcore.h"
#include "ui/localization.h"
#include "ui/translation.h"
#include "bench/support/install_root.h"

namespace {

constexpr int kKeys = 1000;

std::once_flag gInit;
std::string gRoot;
std::vector<std::string> gKeyNames;
FlagHashTable gPeer;

// What the program set up, undone before its install folder goes.
void Cleanup() {
  localizationReset();
  FlagHashTableClear(&gPeer);
}

void Init() {
  std::call_once(gInit, [] {
    MMS_InitDefault();
    gRoot = bench::InstallRoot(Cleanup);
    if (RTDT_Init(&gRTDTParser, 4, MemAllocProgram, MemFree) != 0 ||
        RTDT_LoadHeaderFile(&gRTDTParser, ZQ_DATA_SET_DIR "/prod/headers/core_rtdt_datatypes.h") !=
            0 ||
        RTDT_CreateHashTable(&gRTDTParser, 64, MemAllocSys, MemFree) != 0) {
      abort();
    }
    localizationSetProcessLocale("C.UTF-8");
    // No locale files: the start-up slot stays empty, the tables are made all the same.
    localizationInit(0);
    std::string csv;
    for (int i = 0; i < kKeys; i++) {
      char key[32];
      snprintf(key, sizeof key, "DiagMenuItem_%04d", i);
      gKeyNames.push_back(key);
      csv += std::string(key) + ",\"Text number " + std::to_string(i) +
             " of the operator pages, as long as a menu line\",Arial,L,C,1.0,1.0,,\r\n";
    }
    if (localizationParseCsv(csv.data(), static_cast<int>(csv.size())) != kKeys) abort();
    if (FlagHashTableCreate(&gPeer, 1024, malloc, free) != 0) abort();
    for (const std::string& key : gKeyNames) {
      TextParams record;
      localizationGetText(key.c_str(), &record);
      FlagHashTableInsert(&gPeer, key.c_str(), &record, sizeof record, 1);
    }
  });
}

void TextLookup(benchmark::State& state) {
  Init();
  wchar_t text[TEXT_CHARS];
  for (auto _ : state) {
    for (const std::string& key : gKeyNames) {
      localizationGetString(key.c_str(), text, TEXT_CHARS);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(TextLookup);

void TextLookup_Peer(benchmark::State& state) {
  Init();
  TextParams record;
  for (auto _ : state) {
    for (const std::string& key : gKeyNames) {
      const void* found = FlagHashTableGet(&gPeer, key.c_str(), nullptr);
      memcpy(&record, found, sizeof record);
      benchmark::DoNotOptimize(&record);
    }
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(TextLookup_Peer);

}  // namespace
