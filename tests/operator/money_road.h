// The money road on the simulated board: the project's data set with its adjustments and audits
// in a temporary install folder, the I/O library and the input loop on a simulated VIO board, and
// the currency, the cash box and the ticket dispensers started as the game starts them. One frame
// lets the board's time pass, runs the input loop and books the coins, as the game's frame does.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "io/input.h"
#include "io/inputloop.h"
#include "io/io_vio.h"
#include "io/iolib.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "operator/cashbox.h"
#include "operator/currency.h"
#include "operator/redemption.h"
#include "operator/tickets.h"
#include "tests/support/io_fakehost.h"
#include "tests/support/operator_data.h"
#include "tests/support/testenv.h"
#include "tests/support/vio_sim_fixture.h"

namespace moneyroad {

enum {
  kServiceChannel = 4,  // the board switch of the service-credit button
  kServiceInput = 337,  // its input id
};

class MoneyRoadTest : public iotest::VioSimTest {
 protected:
  int ticketsPerReport = 1;
  int ticketMs = 2;
  io_device_mask extraDevices = 0;  // devices started beside the board (the watchdog)
  iotest::VioBoardSim::Config BoardConfig() override {
    iotest::VioBoardSim::Config c;
    c.streamMs = 50;  // the board reports its status on its own, as a real one does
    c.ticketMs = ticketMs;
    c.ticketsPerReport = ticketsPerReport;
    return c;
  }
  void SetUp() override {
    VioSimTest::SetUp();
    iotest::InstallFakeHost();
    ASSERT_NO_FATAL_FAILURE(opdata::OpenDataSet(roots));
    ASSERT_EQ(0, Adj_Init());
    ASSERT_EQ(0, Aud_Init());
    testenv::TruncateGameLog();
  }
  void TearDown() override {
    StopGame();
    opdata::CloseDataSet();
    iotest::RemoveFakeHost();
    VioSimTest::TearDown();
  }
  // The game's start: the board library, the inputs with the game's coin mappings, the
  // currency, the cash box and the dispensers of this game (shared pool, coin meter 1 unless
  // told otherwise), until the dispensers are in step with the board (unless the board is not
  // heard: unplugged, its packets lost).
  void StartGame(int mode = 0, int meter = 1, int output = 0, bool boardHeard = true) {
    ASSERT_EQ(0, io_init(IO_DEV_VIO | extraDevices, 1280.0f, 720.0f, nullptr));
    InputSetup(IO_DEV_VIO);
    for (int slot = 0; slot < 3; slot++) InputMapAdd(332 + slot, CASHBOX_INPUT_COIN0 + slot);
    InputMapAdd(kServiceInput, CASHBOX_INPUT_SERVICE);
    ASSERT_EQ(0, Currency_Init());
    ASSERT_EQ(0, CashBox_Init());
    ASSERT_EQ(0, RdmTicketInit(mode, meter, meter, output, output));
    if (!boardHeard) return;
    for (int i = 0; i < 20 && !Rdm_ResyncDispensers(); i++) Frame();
    ASSERT_EQ(1, Rdm_ResyncDispensers());
  }
  // Everything the modules hold in memory goes; nothing is saved on the way out. What the board
  // sent since the last frame (the answers to its commands) stays with the board for the next
  // start.
  void StopGame() {
    io_shutdown();
    io_device_mask_clear(0xffffffffu);
    InputReset(1);
    for (int slot = 0; slot < 3; slot++) InputMapRemoveSource(332 + slot);
    InputMapRemoveSource(kServiceInput);
    Currency_Reset();
    CashBox_Reset();
    Rdm_TicketsReset();
    Rdm_LampsReset();
  }
  void Frame(uint32_t ms = 16) {
    board->Advance(ms);
    InputLoop();
    CashBox_CollectMoneyIn();
    Rdm_ResyncDispensers();
  }
  // The game stops with what the board sent since reads were held unread, its books saved; the
  // board goes on for ms, then the game starts again on the saved books and reads what the board
  // kept.
  void RestartWithReportsUnread(uint32_t ms, int mode) {
    ASSERT_EQ(0, Aud_Flush(nullptr));
    StopGame();
    board->Advance(ms);
    board->ReleaseReads();
    Aud_Reset();
    ASSERT_EQ(0, Aud_Init());
    ASSERT_NO_FATAL_FAILURE(StartGame(mode));
  }
  // A dispenser pays, its counts read as they come, until it has n tickets left.
  void PayDownTo(int d, int n) {
    while (board->TicketsToPay(d) > n) {
      board->Advance(1);
      InputLoop();
    }
    ASSERT_EQ(n, board->TicketsToPay(d));
  }
  // An award to player 0, paid until dispenser d has n tickets left; then that dispenser jams.
  void AwardThenJam(int tickets, int d, int n) {
    Rdm_DispenseTickets(0, tickets);
    InputLoop();
    ASSERT_NO_FATAL_FAILURE(PayDownTo(d, n));
    board->Jam(d);
  }
  // Frames until both dispensers are idle with nothing queued (bounded).
  bool PayOut(int maxFrames = 20000) {
    for (int i = 0; i < maxFrames; i++) {
      if (!Busy()) return true;
      Frame();
    }
    return !Busy();
  }
  bool Busy() {
    for (int d = 0; d < RDM_DISPENSERS; d++) {
      if (board->TicketsToPay(d) > 0 && !gRdmDispensers[d].error) return true;
      if (gRdmDispensers[d].inFlight > 0 && !gRdmDispensers[d].error) return true;
      if (gRdmDispensers[d].queued > 0 && !gRdmDispensers[d].error) return true;
    }
    return false;
  }
  // Pulls the board's plug once the host has read what the board sent (a command's answer is not
  // lost or read by chance) and waits until the host has seen it go (the read thread notices it:
  // a thread hand-off, bounded).
  void Unplug() {
    board->WaitConsumed();
    board->Unplug();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (io_vio_is_connected() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(0, io_vio_is_connected());
  }
  // Plugs it back and lets frames pass until the host has reconnected (bounded).
  void Replug() {
    board->Plug();
    for (int i = 0; i < 400 && !io_vio_is_connected(); i++) Frame(100);
    ASSERT_EQ(1, io_vio_is_connected());
  }
  int Paid() { return board->TicketsPaid(0) + board->TicketsPaid(1); }
  // Tickets the board's counts showed paid, and the most the ticket meter may count beyond them:
  // a report's worth for each command that reached a paying dispenser.
  int CountedTickets() { return board->TicketsCounted(0) + board->TicketsCounted(1); }
  int MeterRoom() {
    return (board->CommandsWhilePaying(0) + board->CommandsWhilePaying(1)) * ticketsPerReport;
  }
  // The ticket meter on coin meter 1: the pulses the board took and those the books still hold.
  int Metered() {
    const auto* t = static_cast<rdmTicketAudit_T*>(Aud_GetRecord("tickets"));
    return board->MeterTotal(1) + (t ? t->meterPulses[1] : 0);
  }
  testenv::DataRoots roots;
};

}  // namespace moneyroad
