// The money road on the frame thread: a coin booking (the cash box's change and its save handed
// to the one writer) beside a bare save of the same audit; an award's whole path (booked, sent to
// a dispenser, ten board reports through Rdm_TicketCallback with their meter pulses and saves)
// beside eleven bare saves of the ticket audit; and whole games (coins, the purchase, the award,
// its reports and the game's history) on the project's data set, read as games per second.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "core/cipher.h"
#include "core/fileaccess.h"
#include "core/fileutil.h"
#include "core/mempool.h"
#include "core/savequeue.h"
#include "datatypes/rtdtcore.h"
#include "io/usbdev.h"
#include "io/vio.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "operator/cashbox.h"
#include "operator/currency.h"
#include "operator/redemption.h"
#include "operator/tickets.h"
#include "io/viosim.h"
#include "bench/support/install_root.h"

namespace {

std::once_flag gInit;
std::string gRoot;

// What the program set up, undone before its install folder goes.
void Cleanup() {
  Aud_Reset();
  SaveQueue_Shutdown(0);
}

// The data set in a temporary install folder, the stores, the cash box and the dispensers on a
// simulated board that streams nothing: the reports come from the benchmark, the commands wait in
// the board library's output state.
void Init() {
  std::call_once(gInit, [] {
    MMS_InitDefault();
    gRoot = bench::InstallRoot(Cleanup);
    std::filesystem::create_directories(gRoot + "/data");
    std::filesystem::copy(ZQ_DATA_SET_DIR "/prod", gRoot + "/data/prod",
                          std::filesystem::copy_options::recursive);
    static const char kKey[] = "bench key table: not the cabinet's";
    CryptoKeyTableSet(kKey, sizeof kKey);
    if (CoreRTDT_Init() != 0 || Adj_Init() != 0 || Aud_Init() != 0) abort();
    usbdev_backend_select("simulated");
    usbdev_init();
    VioBoardSim::Config config;
    config.streamMs = 0;
    static VioBoardSim board(config);
    if (VIO_Init() != VIO_OK || VIO_Connect() != VIO_OK) abort();
    board.WaitConsumed();
    VIO_SampleInput();
    if (Currency_Init() != 0 || CashBox_Init() != 0) abort();
    if (RdmTicketInit(1, 1, 1, 0, 0) != 0 || Rdm_ResyncDispensers() != 1) abort();
  });
}

// A board report of the count still to pay on dispenser 0.
void Report(int left) { Rdm_TicketCallback(VIO_CH_DISPENSER_A, VIO_EVENT_TICKET_COUNT, left, 0); }

void BM_CoinBooking(benchmark::State& state) {
  Init();
  for (auto _ : state) CashBox_AddMoneyUnits(0, 25, 1, 0);
  Aud_Flush(nullptr);
}
BENCHMARK(BM_CoinBooking);

void BM_CoinBooking_Peer(benchmark::State& state) {
  Init();
  for (auto _ : state) Aud_Save("cashbox");
  Aud_Flush(nullptr);
}
BENCHMARK(BM_CoinBooking_Peer);

// Ten tickets: booked, sent, and paid one report at a time.
void BM_AwardPath(benchmark::State& state) {
  Init();
  for (auto _ : state) {
    Rdm_DispenseTickets(0, 10);
    for (int left = 9; left >= 0; left--) Report(left);
  }
  Aud_Flush(nullptr);
  if (Rdm_GetTicketsOwed(0) != 0) state.SkipWithError("tickets left owed");
}
BENCHMARK(BM_AwardPath);

void BM_AwardPath_Peer(benchmark::State& state) {
  Init();
  for (auto _ : state) {
    for (int i = 0; i < 11; i++) Aud_Save("tickets");
  }
  Aud_Flush(nullptr);
}
BENCHMARK(BM_AwardPath_Peer);

// One whole game: four coins, the purchase, an award of up to 300 tickets paid in reports of
// one ticket, the game's history. Items per second are games per second.
void BM_Games(benchmark::State& state) {
  Init();
  uint32_t seed = 12345;
  for (auto _ : state) {
    for (int i = 0; i < 4; i++) CashBox_AddMoneyUnits(i % 3, 25, 1, 0);
    CashBox_SpendCreditUnits(100, 0);
    seed = seed * 1103515245u + 12345u;
    const int award = static_cast<int>((seed >> 8) % 301);
    Rdm_DispenseTickets(0, award);
    for (int left = Rdm_GetDispenserInFlight(0) - 1; left >= 0; left--) Report(left);
    Rdm_RecordGame(award, 3, 0, award, 1.0f);
  }
  Aud_Flush(nullptr);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Games)->Unit(benchmark::kMicrosecond);

}  // namespace
