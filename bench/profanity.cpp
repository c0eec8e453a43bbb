// The profanity filter and the on-screen keyboard:
//   ProfanityCheck       1,000 names of 12 characters through both tests against a 200-entry
//                        list of the four entry forms, against
//   ProfanityCheck_Peer  the same names upper-cased and searched per entry with wcsstr / wcsncmp
//                        (entries split into word and stars beforehand);
//   KeyboardFrame        one frame of a running keyboard over the data set's 45-item layout:
//                        KeyboardUpdateKeys and one pass of the keyboard process.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wctype.h>

#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "app/services.h"
#include "bench/support/install_root.h"
#include "core/filelookup.h"
#include "core/mempool.h"
#include "core/proc.h"
#include "core/trigger.h"
#include "datatypes/rtdtcore.h"
#include "objects/obj.h"
#include "ui/czqguistore.h"
#include "ui/keyboard.h"
#include "ui/localization.h"
#include "ui/profanity.h"

namespace {

constexpr int kNames = 1000;
constexpr int kEntries = 200;

// Guards the pools, the word list and the names, which the benchmarks here share.
std::once_flag gInit;
std::vector<std::wstring> gNames;
// The word is stored without its stars; lead and trail say on which side a star stood.
struct PeerEntry {
  std::wstring word;
  bool lead, trail;
};
std::vector<PeerEntry> gPeer;

std::wstring RandomWord(std::mt19937* rng, int length, const wchar_t* alphabet) {
  const size_t n = wcslen(alphabet);
  std::wstring w;
  for (int i = 0; i < length; i++) w += alphabet[(*rng)() % n];
  return w;
}

void Init() {
  std::call_once(gInit, [] {
    MMS_InitDefault();
    // A fixed seed, with plain modulo instead of a library distribution, gives the same words and
    // names on each run.
    std::mt19937 rng(104);
    std::string list;
    for (int i = 0; i < kEntries; i++) {
      // Words have 4 to 6 letters, so with two stars and the terminator an entry needs at most 9
      // of the 32 characters.
      std::wstring word = RandomWord(&rng, 4 + int(rng() % 3), L"ABCDEFGHIJKLMNOPQRSTUVWXYZ");
      static const wchar_t* const kForms[] = {L"*%ls*", L"*%ls", L"%ls*", L"%ls"};
      wchar_t entry[32];
      swprintf(entry, 32, kForms[i % 4], word.c_str());
      // The flags follow kForms: remainder 0 has both stars, 1 only the leading one, 2 only the
      // trailing one, 3 none.
      gPeer.push_back({word, i % 4 < 2, i % 4 == 0 || i % 4 == 2});
      // The loader is given two bytes per character, low byte first: 'A' becomes 0x41 0x00. The
      // high byte can be a constant zero because the entries are plain ASCII.
      for (wchar_t c : std::wstring(entry)) list += char(c), list += '\0';
      list += "\n", list += '\0';
    }
    // Stops if any entry was not accepted, since a shorter list would make the comparison uneven.
    if (ProfanityLoadText(list.data(), int(list.size())) != kEntries) abort();
    for (int i = 0; i < kNames; i++) {
      gNames.push_back(
          RandomWord(&rng, 12, L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ  0123"));
    }
  });
}

void ProfanityCheck(benchmark::State& state) {
  Init();
  int found = 0;
  for (auto _ : state) {
    // The leading :: selects the filter's function; without it the name would mean this benchmark.
    for (const std::wstring& name : gNames) found += ::ProfanityCheck(name.c_str());
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(ProfanityCheck);

// Expects upper-case text, as the words are upper case and the comparisons are exact. Returns at
// the first hit, so a name without one costs all 200 entries.
int PeerMatch(const wchar_t* text) {
  const size_t length = wcslen(text);
  for (const PeerEntry& e : gPeer) {
    const wchar_t* word = e.word.c_str();
    const size_t n = e.word.size();
    const bool lead = e.lead, trail = e.trail;
    bool hit;
    if (lead && trail) {
      hit = wcsstr(text, word) != nullptr;
    } else if (trail) {
      // Needs no length test: wcsncmp stops at the terminator of a shorter text and reports a
      // difference.
      hit = wcsncmp(text, word, n) == 0;
    } else if (lead) {
      // The length test comes first, or text + length - n would point before the start of a short
      // text.
      hit = length >= n && wcsncmp(text + length - n, word, n) == 0;
    } else {
      hit = length == n && wcsncmp(text, word, n) == 0;
    }
    if (hit) return 1;
  }
  return 0;
}

void ProfanityCheck_Peer(benchmark::State& state) {
  Init();
  int found = 0;
  for (auto _ : state) {
    for (const std::wstring& name : gNames) {
      // Upper-casing is part of the timed work. The limit of 15 leaves room for the terminator;
      // the names have 12 characters.
      wchar_t upper[16];
      size_t i = 0;
      for (; i < name.size() && i < 15; i++) upper[i] = wchar_t(towupper(name[i]));
      upper[i] = 0;
      found += PeerMatch(upper);
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(ProfanityCheck_Peer);

// ---- One keyboard frame -------------------------------------------------------------------------

std::once_flag gKeyboardInit;
// Global because the running keyboard is given a reference to it, which has to stay valid after
// set-up returns.
wchar_t gEntry[32];

// Handed to InstallRoot as its callback; it undoes InitKeyboard in reverse order: keyboard, GUI
// store, localization.
void KeyboardCleanup() {
  KeyboardStop();
  KeyboardShutdown();
  czqgui_Shutdown();
  localizationReset();
}

void InitKeyboard() {
  std::call_once(gKeyboardInit, [] {
    // Needed first for the pools, which Init sets up.
    Init();
    const std::string root = bench::InstallRoot(KeyboardCleanup);
    std::filesystem::create_directories(root + "/data/prod");
    // The data has to be in place before the start-up calls below.
    std::filesystem::copy(ZQ_DATA_SET_DIR "/prod", root + "/data/prod",
                          std::filesystem::copy_options::recursive);
    AppBindServices();
    localizationSetProcessLocale("C.UTF-8");
    // The || chain runs the start-up calls in order and stops at the first that fails.
    if (CoreRTDT_Init() != 0 || TriggersInit() != 0 || ObjInit() != 0 || ObjReset(0) != 0 ||
        ProcInit() != 0) {
      abort();
    }
    if (localizationInit(0) != 0 || localizationInitLanguages() != 0) abort();
    if (czqgui_Init() < 0 || KeyboardInit() != 0) abort();
    KeyboardSetNavSwitches(381, 379, 380);
    keyboard_setup_data_t setup;
    // Fields not assigned below stay zero.
    memset(&setup, 0, sizeof setup);
    strcpy(setup.layoutName, "Keyboard");
    setup.text = KeyboardRefText(gEntry);
    setup.maxLength = 32;
    setup.validator = KeyboardRefValidator(KeyboardCheckMinLength);
    setup.validatorArg = 3;
    if (KeyboardStart(&setup) != 1) abort();
    // One process pass before the check, which wants the keyboard running and its layout object
    // present.
    ProcRunAll();
    if (!KeyboardIsRunning() || !KeyboardGetLayoutObject()) {
      fprintf(stderr, "KeyboardFrame: the keyboard did not start (%d, %u)\n", KeyboardIsRunning(),
              KeyboardGetLayoutObject());
      abort();
    }
  });
}

// The keyboard is left running between calls, so later runs time the same live keyboard without
// starting it again.
void KeyboardFrame(benchmark::State& state) {
  InitKeyboard();
  for (auto _ : state) {
    KeyboardUpdateKeys();
    ProcRunAll();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(KeyboardFrame);

}  // namespace
