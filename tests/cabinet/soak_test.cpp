// A long day of the cabinet on a seed: coins on the three slots (also in bursts) and service
// presses, starts with and without credit, the data set's game steered at random, awards paid by
// the simulated dispensers (1 to 3 tickets a report), dispenser jams, the board unplugged and
// plugged back (also while it pays), and diagnostics entered and left with a coin inserted there.
// Between the first whole paid game and the end (attract, dispensers idle, saves written) the
// memory pools, the open descriptors and the threads must be as they were, and the books on disk
// must reconcile: the money in is the worth of every coin the board took and of the service
// presses, and what was spent plus the credit; the tickets awarded are those paid plus those owed.
// ZQ_SOAK_SEED and ZQ_SOAK_FRAMES replay a run (the board's reports follow the same seed); without
// ZQ_SOAK_SEED the test plays one fixed day, with ZQ_SOAK_SEED=random a fresh one.
//
// The renderer draws one frame in 1,200 (every 19.2 s of game clock): in software GL a drawn frame
// of the development cabinet takes 150 to 200 ms, an undrawn one well under a millisecond.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/mempool.h"
#include "core/proc.h"
#include "core/savequeue.h"
#include "game/gameflow.h"
#include "game/runner.h"
#include "io/devboard.h"
#include "io/viosim.h"
#include "operator/cashbox.h"
#include "operator/diag.h"
#include "operator/tickets.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "tests/support/cabinet.h"
#include "ui/menu.h"

namespace {

// What must come back: each pool's free blocks, the descriptors and the threads.
struct Snapshot {
  size_t totalFree = 0;
  std::map<std::string, unsigned> pools;     // "pool <i>.<sub> (<size> bytes)" -> free blocks
  std::map<std::string, std::string> fds;    // descriptor -> target
  std::map<std::string, std::string> tasks;  // thread id -> name
};

std::map<std::string, std::string> Entries(const char* dir, bool names) {
  std::map<std::string, std::string> out;
  DIR* d = opendir(dir);
  if (!d) return out;
  const int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.' || atoi(e->d_name) == own) continue;
    const std::string path = std::string(dir) + "/" + e->d_name;
    std::string value;
    if (names) {
      FILE* f = fopen((path + "/comm").c_str(), "r");
      char buf[64] = "";
      if (f) {
        if (!fgets(buf, sizeof buf, f)) buf[0] = 0;
        fclose(f);
      }
      value = buf;
      if (!value.empty() && value.back() == '\n') value.pop_back();
    } else {
      char buf[512];
      const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
      value = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "?";
    }
    out[e->d_name] = value;
  }
  closedir(d);
  return out;
}

Snapshot Take() {
  Snapshot s;
#if !defined(ZQ_SANITIZE)
  s.totalFree = MMS_TotalFree();
  for (int i = 0; i < MMS_POOL_COUNT; i++) {
    for (int sub = 0; sub < MMS_MAX_SUBPOOLS; sub++) {
      const MMSPool* pool = sub == 0 ? MMS_GetPool(i) : MMS_GetSubPool(i, sub);
      if (!pool) break;
      s.pools["pool " + std::to_string(i) + "." + std::to_string(sub) + " (" +
              std::to_string(gMMSDefaultSizes[i]) + "-byte blocks)"] = MMS_PoolFreeBlocks(pool);
    }
  }
#endif
  s.fds = Entries("/proc/self/fd", false);
  s.tasks = Entries("/proc/self/task", true);
  return s;
}

// What differs, a line each.
std::vector<std::string> Compare(const Snapshot& a, const Snapshot& b) {
  std::vector<std::string> out;
  if (a.totalFree != b.totalFree) {
    out.push_back("MMS_TotalFree " + std::to_string(a.totalFree) + " -> " +
                  std::to_string(b.totalFree));
  }
  for (const auto& p : b.pools) {
    auto it = a.pools.find(p.first);
    const unsigned before = it == a.pools.end() ? 0 : it->second;
    if (before != p.second) {
      out.push_back(p.first + ": free blocks " + std::to_string(before) + " -> " +
                    std::to_string(p.second));
    }
  }
  // A file closed and opened again may come back under another number (the attract movie is
  // opened anew on every attract loop): the targets are compared as a multiset.
  std::map<std::string, int> targets;
  for (const auto& f : a.fds) targets[f.second]--;
  for (const auto& f : b.fds) targets[f.second]++;
  for (const auto& t : targets) {
    if (t.second > 0)
      out.push_back("descriptors open on " + t.first + " more: " + std::to_string(t.second));
    if (t.second < 0)
      out.push_back("descriptors open on " + t.first + " fewer: " + std::to_string(-t.second));
  }
  // Threads come and go under new ids: the names are compared as a multiset.
  std::map<std::string, int> names;
  for (const auto& t : a.tasks) names[t.second]--;
  for (const auto& t : b.tasks) names[t.second]++;
  for (const auto& n : names) {
    if (n.second > 0) out.push_back("thread \"" + n.first + "\" more: " + std::to_string(n.second));
    if (n.second < 0)
      out.push_back("thread \"" + n.first + "\" fewer: " + std::to_string(-n.second));
  }
  return out;
}

// The day the test run plays.
constexpr uint32_t kDefaultSeed = 1962555191;

// The attract loop's pages, each shown once (about 74 s of its clock).
constexpr int kAttractLoopFrames = 5000;

// What the attract loop shows: the page's kind, scene, resource and camera, and for a scene list
// the scene it is at. Objects and loads differ from page to page.
std::string AttractPhase() {
  const AtState* at = AtGetState();
  const AttractPageInfo& p = at->page;
  const int listed = p.kind == 2 && p.next >= 0 && p.next < AT_SCENES ? p.order[p.next] : -1;
  return std::to_string(p.kind) + "/" + std::string(p.scene, strnlen(p.scene, sizeof p.scene)) +
         "/" + std::string(p.resource, strnlen(p.resource, sizeof p.resource)) + "/" +
         std::string(p.camera, strnlen(p.camera, sizeof p.camera)) + "/" + std::to_string(listed);
}

int ThreadsNamed(const char* name) {
  int n = 0;
  for (const auto& t : Entries("/proc/self/task", true)) n += t.second == name;
  return n;
}

// The worth of a coin on each slot: the third coin switch feeds coin slot 3 (the game's input
// mapping, app/app.cpp).
const char* const kValues[] = {"coin0Value", "coin1Value", "coin3Value"};

// The slot whose coin is worth least: coins of it reach a price exactly.
int CheapestSlot() {
  int best = 0;
  for (int slot = 1; slot < 3; slot++) {
    if (Adj_GetInt("coin", kValues[slot]) < Adj_GetInt("coin", kValues[best])) best = slot;
  }
  return best;
}

int Paid() { return DevBoard() ? DevBoard()->TicketsPaid(0) + DevBoard()->TicketsPaid(1) : 0; }
bool Attract() { return ProcIsRunning("AtProc") > 0 && !ProcIsRunning("GameFlowProc"); }

// What the cabinet is doing, for a failure's line.
std::string State() {
  MenuStackEntry* top = MenuGetCurrent();
  char s[256];
  snprintf(s, sizeof s,
           "attract %d, game %d, diagnostics %d (top menu %s), credit %.2f, owed %d, board %s",
           ProcIsRunning("AtProc"), ProcIsRunning("GameFlowProc"), DiagProcRunning(),
           top && top->menu ? top->menu->name : "none", CashBox_GetCredit(), Rdm_GetTicketsOwed(0),
           DevBoard() && DevBoard()->Plugged() ? "plugged" : "unplugged");
  return s;
}

class Soak {
 public:
  Soak(cabinet::Run& run, uint32_t seed, int frames) : run_(run), rng_(seed), budget_(frames) {}

  int Random(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  void Frames(int n) {
    for (; n > 0 && drawOften_; n--) {
      if (frames_ % 60 == 0) run_.DrawNext();
      run_.Frames(1);
      frames_++;
    }
    if (n > 0) run_.Frames(n);
    frames_ += n;
  }
  bool Until(const std::function<bool()>& done, int max) {
    for (int i = 0;; i++) {
      if (done()) return true;
      if (i >= max) return false;
      Frames(1);
    }
  }
  void Tap(SDLKey key) {
    run_.Key(key, true);
    Frames(3);
    run_.Key(key, false);
    Frames(3);
  }
  void Coin(int slot) {
    const SDLKey keys[] = {SDLK_5, SDLK_6, SDLK_7};
    // Also while the board's link is being made again after a fault: the host books the coin
    // from the reports the board kept meanwhile.
    Tap(keys[slot]);
    coins_++;
  }
  // The owed-tickets notice: both dispensers were reported in error. A jam cleared at the board
  // leaves the mark until the dispenser pays again (a jam while idle is asked for nothing), so
  // the cabinet waits for the operator, who runs the dispenser test on each.
  void ClearDispenserErrors() {
    if (!Rdm_TicketErrorPending(0)) return;
    run_.OnMainThread([] {
      for (int d = 0; d < 2; d++) {
        if (Rdm_DispenserInError(d)) Rdm_TestDispense(d);
      }
    });
    dispenserTests_++;
  }

  // The baseline and the end are taken at the same point of the attract loop: frames after the
  // start of the same page (and scene), since each page holds objects and loads of its own. An
  // empty phase takes the next page that begins. False when it does not come within three loops.
  bool AtPageStart(const std::string& phase) {
    for (int loops = 0; loops < 3 * kAttractLoopFrames; loops++) {
      const int elapsed = AtGetState()->elapsedMs;
      Frames(1);
      if (!Attract()) continue;
      if (AtGetState()->elapsedMs < elapsed && (phase.empty() || AttractPhase() == phase)) {
        Frames(120);
        return Attract() && (phase.empty() || AttractPhase() == phase);
      }
    }
    return false;
  }

  // Saves written and the dispensers idle.
  bool Settle() {
    bool paid = false;
    for (int round = 0; round < 3 && !paid; round++) {
      ClearDispenserErrors();
      paid = Until(
                 [] {
                   return (Rdm_GetTicketsOwed(0) == 0 && Rdm_GetTicketsOwed(1) == 0) ||
                          Rdm_TicketErrorPending(0);
                 },
                 6000) &&
             !Rdm_TicketErrorPending(0);
    }
    Frames(30);
    run_.OnMainThread([] { SaveQueue_Flush(nullptr, 5000); });
    return paid && Until([] { return SaveQueue_Pending() == 0; }, 600);
  }

  // One whole game: coins to the cost (on random slots, or all on one), a start, random steering
  // to its end.
  void Game(bool steer, int slot = -1) {
    const float cost = Adj_GetFloat("playerCost", "gameCost");
    for (int i = 0; CashBox_GetCredit() < cost && i < 40; i++) {
      Coin(slot < 0 ? Random(0, 2) : slot);
      Frames(Random(2, 30));
    }
    // A start press a moment after the last game or coin may go unheeded: pressed again.
    bool started = false;
    for (int tries = 0; tries < 5 && !started; tries++) {
      Tap(SDLK_1);
      started = Until([] { return ProcIsRunning("GameFlowProc") > 0; }, 120);
    }
    if (!started) {
      run_.Fail("frame " + std::to_string(frames_) + ": the start key started no game: " + State());
      return;
    }
    games_++;
    SDLKey held = SDLK_UNKNOWN;
    auto hold = [&](SDLKey key) {
      if (key == held) return;
      if (held != SDLK_UNKNOWN) run_.Key(held, false);
      held = key;
      if (held != SDLK_UNKNOWN) run_.Key(held, true);
    };
    for (int i = 0; i < 20000 && ProcIsRunning("GameFlowProc") > 0; i++) {
      // Steered for the first minute (unsteered: not at all), then left to the laser (a steered
      // runner may live long). The laser sets off at the runner's first landing, and a runner
      // that stands on the top floor (where it starts, or at a wall it ran into) stays there:
      // the game would wait for the player until its time-out, a quarter of an hour. Such a
      // runner is sent running, and the other way at a wall, as a player would, until it drops
      // through a gap.
      const RunnerState* runner = RunnerShared();
      if (!steer || i >= 3750) {
        if (runner->laserStarted) {
          hold(SDLK_UNKNOWN);
        } else if (runner->idle && runner->column == 0) {
          hold(SDLK_RIGHT);
        } else if (runner->idle && runner->column == 15) {
          hold(SDLK_LEFT);
        } else if (runner->idle && held == SDLK_UNKNOWN) {
          hold(runner->column >= 8 ? SDLK_LEFT : SDLK_RIGHT);
        }
      }
      if (steer && i < 3750 && Random(0, 15) == 0) {
        const int pick = Random(0, 2);
        hold(pick == 0 ? SDLK_LEFT : pick == 1 ? SDLK_RIGHT : SDLK_UNKNOWN);
      }
      Frames(1);
    }
    if (held != SDLK_UNKNOWN) run_.Key(held, false);
    if (ProcIsRunning("GameFlowProc") > 0) {
      const RunnerState* r = RunnerShared();
      run_.Fail("frame " + std::to_string(frames_) + ": game " + std::to_string(games_) +
                " did not end: runner state " + std::to_string(r->state) + " on floor " +
                std::to_string(r->floor) + ", column " + std::to_string(r->column) +
                ", laser started " + std::to_string(r->laserStarted) + " x " +
                std::to_string(r->lastX) + " y " + std::to_string(r->lastY) + " idle " +
                std::to_string(r->idle) + "; " + State());
    }
  }

  void Diagnostics() {
    if (!Attract()) return;
    run_.Key(SDLK_F2, true);
    const bool in = Until([] { return DiagProcRunning() != 0; }, 120);
    run_.Key(SDLK_F2, false);
    if (!in) {
      run_.Fail("frame " + std::to_string(frames_) + ": F2 did not open diagnostics");
      return;
    }
    faults_++;
    Frames(Random(20, 120));
    Coin(Random(0, 2));
    Frames(Random(20, 60));
    // Out through the root's exit entry (the first).
    for (int i = 0; i < 8 && MenuGetCurrent() && MenuGetCurrent()->selected > 0; i++) Tap(SDLK_UP);
    Tap(SDLK_2);
    if (!Until([] { return !DiagProcRunning() && ProcIsRunning("AtProc") > 0; }, 600)) {
      run_.Fail("frame " + std::to_string(frames_) + ": diagnostics did not end");
    }
  }

  void Fault() {
    VioBoardSim* board = DevBoard();
    if (!board) return;
    faults_++;
    switch (Random(0, 2)) {
      case 0: {
        const int d = Random(0, 1);
        board->Jam(d);
        Frames(Random(30, 300));
        board->Unjam(d);
        break;
      }
      default:
        board->Unplug();
        Frames(Random(30, 200));
        board->Plug();
        break;
    }
    Frames(60);
  }

  void Day() {
    while (frames_ < budget_) {
      switch (Random(0, 9)) {
        case 0:
        case 1:
        case 2: Game(true); break;
        case 3: Game(false); break;
        case 4: {  // a burst on one slot
          const int slot = Random(0, 2);
          for (int i = Random(2, 6); i > 0; i--) Coin(slot);
          break;
        }
        case 5:  // a start without credit enough
          if (CashBox_GetCredit() < Adj_GetFloat("playerCost", "gameCost")) Tap(SDLK_1);
          break;
        case 6: Diagnostics(); break;
        case 7:
        case 8: Fault(); break;
        default:  // the service button, worth its credit outside diagnostics
          if (!DiagProcRunning()) {
            // Also while the link is being made again, as with a coin.
            Tap(SDLK_9);
            services_++;
          }
          break;
      }
      // Unplugged or jammed mid-payout now and then.
      if (Rdm_GetTicketsOwed(0) > 0 && Random(0, 3) == 0) Fault();
      ClearDispenserErrors();
      Frames(Random(10, 400));
    }
  }

  cabinet::Run& run_;
  std::mt19937 rng_;
  int budget_;
  int frames_ = 0;
  int games_ = 0;
  int coins_ = 0;
  int faults_ = 0;
  int services_ = 0;
  // One frame in 60 drawn (else the run's own rate).
  bool drawOften_ = false;
  int dispenserTests_ = 0;
};

// The worth, in money units, of every coin the board took and of the service presses.
int64_t Worth(int services) {
  int64_t units = static_cast<int64_t>(services) * Adj_GetInt("coin", "serviceValue");
  for (int slot = 0; slot < 3; slot++) {
    units += static_cast<int64_t>(DevBoard()->Presses(slot)) * Adj_GetInt("coin", kValues[slot]);
  }
  return units;
}

template <typename T>
T Record(const char* name) {
  T value{};
  if (void* r = Aud_GetRecord(name)) memcpy(&value, r, sizeof value);
  return value;
}

TEST(CabinetSoak, LongRunLeaksNothing) {
  const char* seedText = getenv("ZQ_SOAK_SEED");
  const char* framesText = getenv("ZQ_SOAK_FRAMES");
  // A fixed day unless asked for another ("random": a fresh seed).
  const uint32_t seed = !seedText ? kDefaultSeed
                        : strcmp(seedText, "random") == 0
                            ? static_cast<uint32_t>(std::random_device{}())
                            : static_cast<uint32_t>(strtoul(seedText, nullptr, 0));
  const int frames = framesText ? atoi(framesText) : 200000;
  printf("soak: seed %u, %d frames (ZQ_SOAK_SEED=%u ZQ_SOAK_FRAMES=%d replays it)\n", seed, frames,
         seed, frames);
  fflush(stdout);
  cabinet::Options options;
  options.renderEvery = 1200;
  options.capture = false;
  options.ticketsPerReportMost = 3;
  options.boardSeed = seed;
  const std::string report = ::testing::TempDir() + "soak-report.txt";
  remove(report.c_str());
  const auto failures = cabinet::RunCabinet(
      [&](cabinet::Run& run) {
        Soak soak(run, seed, frames);
        if (!soak.Until(Attract, 900)) {
          run.Fail("attract did not start");
          return;
        }
        // What lives for the rest of the process is made before the baseline: the programs and
        // tables built at the first drawing of each attract page, of the diagnostics and of a
        // game, and the render lists grown to a game's frames. The connection managers started
        // with the board end by themselves after eleven seconds of real time.
        soak.drawOften_ = true;
        soak.Frames(kAttractLoopFrames);
        soak.Diagnostics();
        soak.Game(false, CheapestSlot());
        if (!soak.Until(Attract, 3000) || !soak.Settle()) {
          run.Fail("the first game did not come back to attract with its award paid");
          return;
        }
        soak.drawOften_ = false;
        const auto started = std::chrono::steady_clock::now();
        while (ThreadsNamed("io-cmgr") > 0 &&
               std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!soak.AtPageStart("")) {
          run.Fail("no attract page began after the first game");
          return;
        }
        const std::string phase = AttractPhase();
        Snapshot before;
        run.OnMainThread([&] { before = Take(); });
        const auto box0 = Record<CashBoxAudits>("cashbox");
        const float credit0 = CashBox_GetCredit();
        const int paid0 = Paid();
        const auto dayStart = std::chrono::steady_clock::now();
        const int dayFirst = soak.frames_;
        soak.Day();
        const double dayMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - dayStart)
                .count();
        fprintf(stderr, "soak: %d frames in %.1f s (%.2f ms a frame)\n", soak.frames_ - dayFirst,
                dayMs / 1000.0, dayMs / std::max(1, soak.frames_ - dayFirst));
        // The end in the baseline's phase: a whole attract loop with the board plugged in (a page
        // started while the board was away leaves "ATTRACT_IO_BOARD_MISSING" fired until the
        // loop's next world reset), the credit left played, then a paid game that leaves the
        // credit as it was at the baseline (the money-in page shows credit with a trigger of its
        // own), back at the start of attract.
        const float cost = Adj_GetFloat("playerCost", "gameCost");
        if (soak.Until(Attract, 20000)) {
          soak.Frames(kAttractLoopFrames);
          for (int i = 0; i < 50 && CashBox_GetCredit() >= cost && soak.Until(Attract, 20000); i++)
            soak.Game(false);
          if (soak.Until(Attract, 20000)) soak.Game(false, CheapestSlot());
        }
        if (!soak.Until(Attract, 20000)) run.Fail("the run did not end in attract: " + State());
        if (!soak.Settle()) {
          run.Fail("tickets still owed at the end: " + State() + ", dispensers to pay " +
                   std::to_string(DevBoard()->TicketsToPay(0)) + " and " +
                   std::to_string(DevBoard()->TicketsToPay(1)) + ", owed on B " +
                   std::to_string(Rdm_GetTicketsOwed(1)));
        }
        if (!soak.AtPageStart(phase)) {
          run.Fail("the attract page of the baseline (" + phase +
                   ") did not come again: " + State());
        }
        Snapshot after;
        run.OnMainThread([&] {
          for (const char* a : {"cashbox", "cashbox_out", "tickets"}) Aud_Load(a);
          after = Take();
        });
        if (CashBox_GetCredit() != credit0) {
          run.Fail("the credit at the end, " + std::to_string(CashBox_GetCredit()) +
                   ", is not the baseline's " + std::to_string(credit0));
        }
        for (const std::string& d : Compare(before, after)) run.Fail("left over: " + d);
        // The books, as read back from disk.
        const auto box = Record<CashBoxAudits>("cashbox");
        const auto out = Record<CashBoxOutAudits>("cashbox_out");
        const auto tickets = Record<rdmTicketAudit_T>("tickets");
        int64_t outTotal = 0;
        for (const auto& c : out.categories) outTotal += c.total;
        const int64_t worth = Worth(soak.services_);
        // What a replay of the seed repeats.
        fprintf(stderr,
                "soak: seed %u: %d games, %d coins, %d service presses, %d faults, %d dispenser "
                "tests; money in %lld, tickets paid %d, owed %d\n",
                seed, soak.games_, soak.coins_, soak.services_, soak.faults_, soak.dispenserTests_,
                static_cast<long long>(box.moneyIn), Paid(), Rdm_GetTicketsOwed(0));
        if (box.moneyIn != worth) {
          run.Fail("moneyIn " + std::to_string(box.moneyIn) + " != " + std::to_string(worth) +
                   ", the worth of the coins the board took (" +
                   std::to_string(DevBoard()->Presses(0)) + ", " +
                   std::to_string(DevBoard()->Presses(1)) + ", " +
                   std::to_string(DevBoard()->Presses(2)) + " on slots 0-2) and " +
                   std::to_string(soak.services_) + " service presses; " +
                   std::to_string(soak.coins_) + " coins inserted");
        }
        if (box.moneyIn != box.moneySpent + box.credit) {
          run.Fail("moneyIn " + std::to_string(box.moneyIn) + " != moneySpent " +
                   std::to_string(box.moneySpent) + " + credit " + std::to_string(box.credit));
        }
        if (outTotal != box.moneySpent) {
          run.Fail("cashbox_out totals " + std::to_string(outTotal) + " != moneySpent " +
                   std::to_string(box.moneySpent));
        }
        if (box.moneyIn <= box0.moneyIn) run.Fail("no money came in during the run");
        const int awarded = tickets.ticketsAwardedPlayer1 + tickets.ticketsAwardedPlayer2;
        const int owed = tickets.ticketsOwedPlayer1 + tickets.ticketsOwedPlayer2;
        if (awarded != Paid() + owed) {
          run.Fail("tickets awarded " + std::to_string(awarded) + " != paid " +
                   std::to_string(Paid()) + " + owed " + std::to_string(owed));
        }
        (void)paid0;
        if (soak.games_ < 10) run.Fail("only " + std::to_string(soak.games_) + " games");
        if (soak.faults_ < 5) run.Fail("only " + std::to_string(soak.faults_) + " faults");
        FILE* f = fopen(report.c_str(), "w");
        if (f) {
          fprintf(f,
                  "soak: %d frames, %d games, %d coins, %d faults (seed %u): pools, files and "
                  "threads as at start; books reconcile\n",
                  soak.frames_, soak.games_, soak.coins_, soak.faults_, seed);
          fclose(f);
        }
      },
      options);
  ASSERT_TRUE(failures.empty()) << cabinet::Joined(failures);
  FILE* f = fopen(report.c_str(), "r");
  char line[256] = "";
  if (f) {
    if (!fgets(line, sizeof line, f)) line[0] = 0;
    fclose(f);
  }
  printf("%s", line);
}

}  // namespace
