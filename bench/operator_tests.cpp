// The operator tests' costs: opening the game-log viewer on a 20 MiB log (line count and page
// starts) beside a plain read that counts the newlines with memchr and keeps the same offsets;
// the integrity test of one listed 4 MiB file beside reading it and taking its SHA-1; and one
// frame of the switch test page (its 61 rows, one switch changing every frame; the limit is
// 100 us).
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/services.h"
#include "bench/support/install_root.h"
#include "core/cipher.h"
#include "core/digest.h"
#include "core/fileaccess.h"
#include "core/filetest.h"
#include "core/fileutil.h"
#include "core/hashtable.h"
#include "core/mempool.h"
#include "core/proc.h"
#include "datatypes/rtdtcore.h"
#include "io/input.h"
#include "objects/obj.h"
#include "operator/diag.h"
#include "operator/infopages.h"
#include "operator/systests.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "ui/czqguiinst.h"
#include "ui/localization.h"
#include "ui/menu.h"

namespace {

std::string LogFile() {
  bench::InstallRoot();
  char path[FILEACCESS_PATH_MAX];
  FileAccess_GetFolder("GAMELOG_FILE", path, sizeof path);
  return path;
}

// Writes a log of about 20 MiB in 300,000 lines. Each case writes its own at its start: a log
// that size is past the game log's largest, so the next game-log line (another case's set-up
// writes some) starts the game log afresh.
void WriteBigLog(const std::string& path) {
  DirCreate(path.substr(0, path.rfind('/')).c_str(), 1);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  std::string line(69, 'l');
  line += '\n';
  for (int i = 0; i < 300000; i++) fwrite(line.data(), 1, line.size(), f);
  fclose(f);
}

void LogViewerOpen(benchmark::State& state) {
  WriteBigLog(LogFile());
  GameLogViewerConfig(128, 16);
  GameLogViewerOpen();
  const int pages = GameLogViewerGetView().lastPage;
  GameLogViewerClose();
  if (pages <= 0) return state.SkipWithError("the viewer found no pages in the log");
  for (auto _ : state) {
    GameLogViewerOpen();
    benchmark::DoNotOptimize(GameLogViewerGetView().lastPage);
    GameLogViewerClose();
  }
}
BENCHMARK(LogViewerOpen)->Unit(benchmark::kMillisecond);

void LogViewerOpen_Peer(benchmark::State& state) {
  const std::string path = bench::InstallRoot() + "/peer/gamelog.txt";
  WriteBigLog(path);
  std::vector<char> block(1 << 20);
  for (auto _ : state) {
    FILE* f = fopen(path.c_str(), "rb");
    std::vector<int64_t> starts(1, 0);
    int64_t offset = 0, count = 0;
    size_t got;
    while ((got = fread(block.data(), 1, block.size(), f)) > 0) {
      const char* p = block.data();
      const char* end = p + got;
      while (const char* nl = static_cast<const char*>(memchr(p, '\n', end - p))) {
        if (++count % 16 == 0) starts.push_back(offset + (nl - block.data()) + 1);
        p = nl + 1;
      }
      offset += static_cast<int64_t>(got);
    }
    fclose(f);
    benchmark::DoNotOptimize(starts.data());
  }
}
BENCHMARK(LogViewerOpen_Peer)->Unit(benchmark::kMillisecond);

// A listed 4 MiB file.
const std::string& ListedFile() {
  static const std::string path = [] {
    const std::string p = bench::InstallRoot() + "/big.bin";
    std::string data(4 << 20, '\0');
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 131 + 7);
    FILE* f = fopen(p.c_str(), "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    static const uint8_t kKey[32] = {1}, kIv[16] = {2}, kA[512] = {3}, kB[256] = {4};
    FileAccess_SetFileTestKeys(kKey, kIv, kA, kB);
    FileTestEntry e{};
    e.size = static_cast<int32_t>(data.size());
    FileAccess_FileTestDigest(p.c_str(), data.data(), e.size, e.digest);
    HashTable* table = FileAccess_GetManifestTable();
    if (!table->buckets) HashTableCreate(table, 16, nullptr, nullptr);
    HashTableInsert(table, p.c_str(), &e, sizeof e);
    return p;
  }();
  return path;
}

void FileTestOne(benchmark::State& state) {
  const std::string& path = ListedFile();
  for (auto _ : state) {
    if (FileAccess_FileTest(path.c_str(), nullptr) != FILETEST_PASSED)
      state.SkipWithError("failed");
  }
}
BENCHMARK(FileTestOne)->Unit(benchmark::kMillisecond);

void FileTestOne_Peer(benchmark::State& state) {
  const std::string& path = ListedFile();
  std::vector<char> data(4 << 20);
  for (auto _ : state) {
    FILE* f = fopen(path.c_str(), "rb");
    const size_t n = fread(data.data(), 1, data.size(), f);
    fclose(f);
    unsigned char digest[32];
    int length = sizeof digest;
    CryptoDigest(DIGEST_SHA1, data.data(), static_cast<int>(n), digest, &length);
    benchmark::DoNotOptimize(digest);
  }
}
BENCHMARK(FileTestOne_Peer)->Unit(benchmark::kMillisecond);

// The switch test page open over the data set's layouts and texts.
std::once_flag gPageInit;

void StopPages() {
  MenuShutdown();
  czqgui_Shutdown();
  localizationReset();
  Aud_Reset();
  Adj_Reset();
  CryptoKeyTableClear();
  CoreRTDT_Shutdown();
}

MenuDef* SwitchTestPage() {
  std::call_once(gPageInit, [] {
    MMS_InitDefault();
    const std::string root = bench::InstallRoot(StopPages);
    std::filesystem::create_directories(root + "/data");
    std::filesystem::copy(std::string(ZQ_DATA_SET_DIR) + "/prod", root + "/data/prod",
                          std::filesystem::copy_options::recursive);
    static const char kKey[] = "benchmark key table, only for enciphered audits";
    if (CoreRTDT_Init() != 0 || CryptoKeyTableSet(kKey, sizeof kKey) != 0) abort();
    ProcInit();
    ProcGetServices()->typeSize = CoreRTDT_TypeSize;
    if (Adj_Init() != 0 || Aud_Init() != 0 || ObjInit() != 0 || ObjReset(0) != 0) abort();
    AppBindGuiImages();
    if (czqgui_Init() < 0 || localizationInit(0) != 0 || MenuInit() != 0) abort();
    if (DiagInit() != 0 || SystemTestsDiagInit() != 0) abort();
    if (MenuPush(MenuFind(SWITCH_TEST_MENU)) != 0 || !MenuGetCurrent()->layoutObject) abort();
    // Every row is on the page (the last one too).
    Obj* screen = ObjGetById(MenuGetCurrent()->layoutObject);
    if (!czqgui_FindSubItemObject(screen, "SwitchTestExtSwitch5_INST", "value")) abort();
  });
  return MenuGetCurrent()->menu;
}

void SwitchTestFrame(benchmark::State& state) {
  MenuDef* page = SwitchTestPage();
  InputButton* button = InputGetButton(341);
  int frame = 0;
  for (auto _ : state) {
    // The switch goes down, is held and comes up again, one step a frame.
    const int step = frame++ % 3;
    button->pressed = step == 0;
    button->heldMs = step == 2 ? 0 : 16u * static_cast<uint32_t>(step + 1);
    SwitchTestUpdate(page);
  }
  *button = InputButton{};
}
BENCHMARK(SwitchTestFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
