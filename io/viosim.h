// A simulated VIO board on the simulated USB bus (io/usbsim.h), speaking the board's packet
// protocol byte for byte: tests drive it, and a development run (io/devboard.h) plugs it in at
// start-up and drives it from the keyboard. Its time is the program's monotonic clock
// (core/clock.h), so that the board and the board library see the same time; a test that fakes
// that clock gives the board a clock mover (Config::moveClock) and only Advance moves it.
// Depends on: io/usbsim, io/vio_packet, core/clock.
//
// What it does:
// - on plug-in it sends a status and a switch packet, then (when streamMs > 0) both packets
//   every streamMs of its clock;
// - it checks the 8-bit sum of every packet the host writes (a wrong sum is a fault, see
//   Faults) and keeps every packet written (Config::keepWritten; a development run keeps none);
// - coin meters: the pulses of the status commands are added to per-meter totals;
// - ticket dispensers: a command sets the count still to pay, one ticket leaves every ticketMs,
//   and a status packet reports the count after every ticketsPerReport tickets (and at 0);
//   a jammed dispenser pays nothing and reports status bit 0; with ticketsPerReportMax the
//   tickets a report covers vary, seeded;
// - watchdog: a status command with a time-out (seconds) arms and feeds it; when not fed in
//   time it fires (status bit 0) and counts a cabinet reset; an acknowledge clears the bit;
// - program commands: 'M' then 'E' make it restart into its bootloader: it leaves the bus (the
//   host's next read finds it gone) and the restart hook runs (a test plugs the bootloader in);
// - it can be unplugged and plugged back.
//
// Under a faked clock time moves only through Advance (or StartRealTime in a development run);
// while the host has the board open, every packet the board sends is read by the host before
// time moves on, and the board's answer to a command the host writes is sent with the test's
// next call that acts on the board (not while the host's read thread may or may not be looking;
// a look at the board's state sends nothing), so tests are deterministic.
#pragma once
#include <stdint.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "io/vio_packet.h"

class VioBoardSim {
 public:
  struct Config {
    int streamMs = 10;         // 0: only event packets
    int ticketMs = 100;        // one ticket per this many ms
    int ticketsPerReport = 1;  // tickets one status report may cover
    // Above ticketsPerReport: each report covers a count drawn from ticketsPerReport to this
    // (inclusive) with a generator seeded by seed, so that a run repeats.
    int ticketsPerReportMax = 0;
    uint32_t seed = 1;
    int coinGapMs = 50;  // between the two transitions of a coin
    int32_t version = 0x010A32;
    // Moves the program's clock by ms before the board steps (a test's fake clock); null: the
    // clock moves by itself.
    void (*moveClock)(uint32_t ms) = nullptr;
    // Every packet the host writes is kept for Written(); off, none is (a run of hours would
    // keep them all).
    bool keepWritten = true;
  };

  VioBoardSim();
  explicit VioBoardSim(const Config& config);
  ~VioBoardSim();  // leaves the bus
  VioBoardSim(const VioBoardSim&) = delete;
  VioBoardSim& operator=(const VioBoardSim&) = delete;

  int slot() const { return slot_; }
  // The board's time: ms of the monotonic clock (low 32 bits).
  uint32_t Now() const;
  // Lets ms milliseconds pass one by one (moving the clock through moveClock, if set), paying
  // tickets, streaming packets and running the watchdog.
  void Advance(uint32_t ms);
  // For a development run: the board's time goes on with the clock until StopRealTime. The board
  // has no thread of its own for it: whatever comes to the board (the host's read or write, a
  // switch, a query) first lets the time up to now pass, each report, ticket and watchdog
  // time-out at the time it was due, and the host's read sleeps until the next of them is due and
  // makes it there. With a clock mover a thread moves that clock every millisecond instead.
  void StartRealTime();
  void StopRealTime();

  // Switches (channels 0..18), analog inputs (0..3) and selectors (0, 1).
  void Press(int channel);
  void Release(int channel);
  // Press, coinGapMs later release.
  void InsertCoin(int channel);
  void SetCounter(int channel, int nibble);  // sends a switch packet with this raw counter
  void SetAnalog(int index, int value);
  void SetSelector(int index, int position);
  int Counter(int channel);
  // Presses of a switch while the board was plugged in (the coins it took, on a coin switch); a
  // press while unplugged changes nothing.
  int Presses(int channel);

  // Dispensers (0 = A, 1 = B).
  void Jam(int dispenser);
  void Unjam(int dispenser);
  int TicketsToPay(int dispenser);
  int TicketsPaid(int dispenser);
  // Tickets paid up to the count the board last reported (its last report, a jam, a command).
  int TicketsReported(int dispenser);
  // Tickets whose payment the board's counts show: the drops of its count within each command
  // (those paid after a command's last count and cut short by the next command show in none).
  int TicketsCounted(int dispenser);
  // Ticket commands that reached the dispenser while it was paying (tickets to pay, not jammed).
  int CommandsWhilePaying(int dispenser);

  // Status-packet values.
  void SetBoardValues(int32_t value1, int32_t value2, int32_t value3);
  void SetStatusFlags(uint8_t flags);
  void SetEchoRequest(int on);  // watchdog status bit 1
  void SendStatus();

  int MeterTotal(int meter);  // 0, 1
  int WatchdogArmed();
  int WatchdogTimeout();  // last time-out received, seconds
  int WatchdogFired();
  int CabinetResets();
  uint8_t ControlByte(int index);
  uint8_t Mode();
  uint8_t Outputs();
  uint16_t Pwm(int index);

  // From now on the host reads at most `packets` more of the packets the board sends; the others
  // wait, in order, until ReleaseReads (the board goes on working and sending meanwhile), so a
  // test decides which reports the host has read when a command goes out. HoldReads first waits
  // until the host has read what the board sent before it (WaitConsumed); ReleaseReads returns
  // once the host has read them.
  void HoldReads(int packets);
  void ReleaseReads();
  // While on, every packet the board sends is lost on the way (as when the link drops just after
  // the host wrote a command): the board goes on working, the host hears nothing.
  void LosePackets(int on);
  void Unplug();
  void Plug();
  int Plugged();
  // Runs when the board has left the bus after 'M' and 'E' (not under the board's lock).
  void OnRestartToBootloader(std::function<void()> hook);

  // Every packet the host wrote, in order; the status commands among them.
  std::vector<std::vector<uint8_t>> Written();
  std::vector<std::vector<uint8_t>> WrittenOfType(uint8_t type);
  void ClearWritten();
  // Protocol faults seen (bad sums, bad lengths); empty when the host behaved.
  std::vector<std::string> Faults();
  void ClearFaults();

  // Waits until the host has read everything queued (only while it has the board open).
  bool WaitConsumed();

 private:
  struct Dispenser {
    int toPay = 0;
    int paid = 0;
    int unreported = 0;
    int reported = 0;     // paid as of the count last reported
    int counted = 0;      // see TicketsCounted
    int whilePaying = 0;  // see CommandsWhilePaying
    int reportEvery = 1;  // tickets the next report covers
    uint32_t nextAt = 0;
    int jammed = 0;
    uint8_t status = 0;
  };

  static int Read(void* user, int endpoint, int interrupt, uint8_t* data, int length,
                  int* transferred, unsigned timeout);
  static int Write(void* user, int endpoint, int interrupt, const uint8_t* data, int length,
                   int* transferred, unsigned timeout);
  void Init(const Config& config);
  void QueueLocked(const uint8_t* packet);
  void QueueSwitchLocked();
  void QueueStatusLocked();
  int DrawReportEveryLocked();
  void StepLocked(uint32_t now);
  // The time the next report, ticket or watchdog time-out is due; false: none.
  bool NextDueLocked(uint32_t* at) const;
  // Milliseconds from now until the next report, ticket or watchdog time-out is due; -1: none.
  int64_t MsUntilDueLocked(uint32_t now) const;
  // On the clock (StartRealTime): takes every step due up to now, each at its own time.
  void CatchUpLocked();
  // The board's lock, with the board's time brought up to now; outside the host's own reads and
  // writes (host false), with the answers to its commands sent.
  std::unique_lock<std::mutex> Hold(bool host = false);
  // The board's lock for a look at its state: no answer goes out, so that a look never lets the
  // host read something it would not have read without it (a stop right after keeps it unread).
  std::unique_lock<std::mutex> Peek();
  // Queues the answers to the host's commands (see answers_).
  void SendAnswersLocked();
  // A step may have come earlier: a host's read asleep until the next step looks again.
  void DueChangedLocked();
  void HandleWriteLocked(const uint8_t* packet, int length);
  bool HostReading();
  // Packets the host may read now: those queued, up to what HoldReads still lets through.
  int ReadableLocked() const;
  // Leaves the bus for the bootloader when 'M' and 'E' came; true when it did.
  bool LeaveForBootloader(std::unique_lock<std::mutex>& held);

  Config config_;
  int slot_ = -1;
  mutable std::mutex lock_;
  // The host's read waits on arrived_ (a packet queued, a step brought forward, the board gone);
  // WaitConsumed on consumed_ (the host has read everything and waits again, the board gone).
  std::condition_variable arrived_;
  std::condition_variable consumed_;
  // The packets sent and not yet read, oldest first: an interrupt endpoint nobody reads keeps
  // only the latest kInKeep.
  static constexpr int kInKeep = 256;
  uint8_t in_[kInKeep][VIO_PACKET_SIZE];
  int inFirst_ = 0;
  int inCount_ = 0;
  int readsLeft_ = -1;  // packets the host may still read while reads are held; -1: not held
  // The board's answers (status reports) to the host's ticket and watchdog commands, not yet
  // queued: on the clock they go at once; under a test's drive with its next call that acts (a
  // step of time, a switch, WaitConsumed, HoldReads...), so that what the host has read when the
  // test acts next never depends on how far its read thread had come after a command.
  std::vector<std::array<uint8_t, VIO_PACKET_SIZE>> answers_;
  std::vector<std::vector<uint8_t>> out_;
  std::vector<std::string> faults_;
  bool parked_ = false;
  bool onClock_ = false;  // StartRealTime without a clock mover: time passes by itself
  int plugged_ = 0;
  int losing_ = 0;
  uint32_t nextStream_ = 0;
  vio_switch_packet switches_ = {};
  vio_status_packet status_ = {};
  Dispenser dispensers_[2];
  int meters_[2] = {0, 0};
  int presses_[VIO_SWITCHES] = {};
  std::mt19937 reportRng_;
  int watchdogArmed_ = 0;
  int watchdogTimeout_ = 0;
  uint32_t watchdogDeadline_ = 0;
  int resets_ = 0;
  uint8_t control_[2] = {0, 0};
  uint8_t mode_ = 0;
  vio_output_command outputs_ = {};
  uint8_t lastProgram_ = 0;
  bool restartPending_ = false;
  std::function<void()> onRestart_;
  std::thread realTime_;
  std::atomic<bool> realTimeRunning_{false};
};
