/*
 * Plays a VIO board on the simulated USB bus. Write checks a host packet and applies it; Read
 * hands the host packets from a ring that QueueLocked fills. Time passes in StepLocked, driven a
 * millisecond at a time by Advance or, once StartRealTime has put the board on the clock, by
 * CatchUpLocked whenever Read, Hold or Peek runs. lock_ guards the state that the host's threads
 * and the tests share; arrived_ wakes a waiting Read, consumed_ a test in WaitConsumed. Calls such
 * as SetCounter queue a packet, release the lock and then wait until the host has taken it.
 */
#include "io/viosim.h"

#include <stdio.h>
#include <string.h>

#include <chrono>

#include "core/clock.h"
#include "core/thread.h"
#include "io/usbsim.h"
#include "io/vio.h"

namespace {
const usbsim_device_ops kOps = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
// Real time, not board time: past it WaitConsumed returns false instead of hanging the test.
const auto kWaitBound = std::chrono::seconds(5);

// Whether the time `at` has come by `now` (ms of a 32-bit clock that may wrap).
bool Due(uint32_t now, uint32_t at) { return (int32_t)(now - at) >= 0; }
}  // namespace

VioBoardSim::VioBoardSim() { Init(Config()); }
VioBoardSim::VioBoardSim(const Config& config) { Init(config); }

// The lock is held from before the attach until the first status and switch packets are queued, so
// a host that reads at once waits for them. A failed attach leaves plugged_ 0, and both packets
// are dropped.
void VioBoardSim::Init(const Config& config) {
  config_ = config;
  for (auto& s : switches_.selector) s = 15;
  status_.version = config_.version;
  // Must come before the draws below; the same seed gives the same report sizes.
  reportRng_.seed(config_.seed);
  for (Dispenser& disp : dispensers_) disp.reportEvery = DrawReportEveryLocked();
  // Static, so that the pointer in desc stays valid after Init returns. Boards share the two
  // callbacks and are told apart by the user pointer, `this`.
  static usbsim_device_ops ops = kOps;
  ops.read = Read;
  ops.write = Write;
  usbsim_device_desc desc = {VIO_VENDOR_ID, VIO_PRODUCT_ID, 64, &ops, this};
  std::lock_guard<std::mutex> hold(lock_);
  slot_ = usbsim_attach(&desc);
  plugged_ = slot_ >= 0;
  nextStream_ = Now() + (uint32_t)config_.streamMs;
  QueueStatusLocked();
  QueueSwitchLocked();
}

// StopRealTime goes first because its thread runs Advance on this object. Then plugged_ 0 and the
// wake-ups make a blocked Read return USBDEV_ERR_GONE, for which it needs the lock, so that is let
// go before usbsim_remove.
VioBoardSim::~VioBoardSim() {
  StopRealTime();
  {
    std::lock_guard<std::mutex> hold(lock_);
    plugged_ = 0;
    inCount_ = 0;
  }
  arrived_.notify_all();
  consumed_.notify_all();
  if (slot_ >= 0) usbsim_remove(slot_);
}

uint32_t VioBoardSim::Now() const { return (uint32_t)ClockMonoMs(); }

// ---------------------------------------------------------------------------------------------
// The board's side of the bus

int VioBoardSim::Read(void* user, int, int, uint8_t* data, int length, int* transferred,
                      unsigned timeout) {
  using Clock = std::chrono::steady_clock;
  VioBoardSim* self = static_cast<VioBoardSim*>(user);
  std::unique_lock<std::mutex> l = self->Hold(true);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
  while (self->ReadableLocked() == 0) {
    if (self->LeaveForBootloader(l)) return USBDEV_ERR_GONE;
    if (!self->plugged_) {
      self->parked_ = false;
      return USBDEV_ERR_GONE;
    }
    // On the clock the read sleeps until the next step is due and takes it itself: one wake-up
    // per report, and no other thread to wake.
    auto wake = deadline;
    const int64_t due = self->onClock_ ? self->MsUntilDueLocked(self->Now()) : -1;
    if (due >= 0) wake = std::min(wake, Clock::now() + std::chrono::milliseconds(due));
    // Tells WaitConsumed that the host has come back for more and found nothing, so it is done
    // with the packets before. Set under the lock that wait_until releases, so no wake-up falls in
    // between.
    self->parked_ = true;
    self->consumed_.notify_all();
    self->arrived_.wait_until(l, wake);
    self->CatchUpLocked();
    if (self->ReadableLocked() == 0 && Clock::now() >= deadline) {
      self->parked_ = false;
      return USBDEV_ERR_TIMEOUT;
    }
  }
  self->parked_ = false;
  const uint8_t* p = self->in_[self->inFirst_];
  self->inFirst_ = (self->inFirst_ + 1) % kInKeep;
  self->inCount_--;
  if (self->readsLeft_ > 0) self->readsLeft_--;
  const int n = length < VIO_PACKET_SIZE ? length : VIO_PACKET_SIZE;
  memcpy(data, p, (size_t)n);
  *transferred = n;
  return USBDEV_OK;
}

int VioBoardSim::Write(void* user, int, int, const uint8_t* data, int length, int* transferred,
                       unsigned) {
  // Reports success even for a packet that HandleWriteLocked rejects; a test finds the rejection
  // in Faults.
  VioBoardSim* self = static_cast<VioBoardSim*>(user);
  bool leaving;
  {
    std::unique_lock<std::mutex> hold = self->Hold(true);
    self->HandleWriteLocked(data, length);
    leaving = self->restartPending_;
  }
  // A reply the command asked for is queued (and the host's read woken) by the handling; only a
  // restart into the bootloader needs the read to look again.
  if (leaving) self->arrived_.notify_all();
  *transferred = length;
  return USBDEV_OK;
}

// The length is tested first because the sum reads byte 63. A packet with a wrong sum can still be
// kept for Written, one of a wrong length is not, and neither changes the board.
void VioBoardSim::HandleWriteLocked(const uint8_t* packet, int length) {
  char text[128];
  if (length != VIO_PACKET_SIZE) {
    snprintf(text, sizeof text, "host wrote %d bytes, not 64", length);
    faults_.push_back(text);
    return;
  }
  if (config_.keepWritten) out_.emplace_back(packet, packet + length);
  uint8_t sum = vio_packet_sum(packet);
  if (sum != packet[VIO_SUM_BYTE]) {
    snprintf(text, sizeof text, "packet type %d: sum 0x%02X in byte 63, bytes add to 0x%02X",
             packet[0], packet[VIO_SUM_BYTE], sum);
    faults_.push_back(text);
    return;
  }
  if (packet[0] == VIO_OUT_OUTPUTS) {
    vio_output_command_decode(packet, &outputs_);
    return;
  }
  if (packet[0] == VIO_OUT_PROGRAM) {
    // Only program commands touch lastProgram_: 'M' then 'E' restarts even with other packets
    // between, 'M', 'X', 'E' does not. The restart is just marked here, since LeaveForBootloader
    // has to give up the lock for it.
    if (lastProgram_ == 'M' && packet[7] == 'E') restartPending_ = true;
    lastProgram_ = packet[7];
    return;
  }
  if (packet[0] != VIO_OUT_STATUS) return;
  vio_status_command c;
  vio_status_command_decode(packet, &c);
  control_[0] = c.control1;
  control_[1] = c.control2;
  mode_ = c.mode;
  int report = 0;
  // The low six bits are seconds: 5 puts the deadline 5000 ms on. Zero neither arms nor disarms.
  int timeout = c.watchdog & 0x3F;
  const uint32_t now = Now();
  const int64_t dueBefore = MsUntilDueLocked(now);
  if (timeout) {
    watchdogArmed_ = 1;
    watchdogTimeout_ = timeout;
    watchdogDeadline_ = now + (uint32_t)timeout * 1000u;
  }
  // 0x85 acknowledges and also sets a new deadline; 0x80 alone leaves the deadline as it stands,
  // and if that has passed the watchdog fires again at the next step.
  if ((c.watchdog & 0x80) && (status_.watchdog & 1)) {
    status_.watchdog &= (uint8_t)~1u;
    report = 1;
  }
  for (int d = 0; d < 2; d++) {
    if (!c.ticketCommand[d]) continue;
    Dispenser& disp = dispensers_[d];
    if (disp.toPay > 0 && !disp.jammed) disp.whilePaying++;
    // The new count replaces what was left, and 0 stops the payout. Tickets paid but not yet
    // reported are never added to `counted`, though `paid` has them.
    disp.toPay = c.ticketCount[d];
    disp.unreported = 0;
    disp.nextAt = now + (uint32_t)config_.ticketMs;
    status_.ticketCount[d] = disp.toPay;
    report = 1;
  }
  for (int m = 0; m < 2; m++) meters_[m] += c.meterPulses[m];
  if (report) {
    // The answer: sent at once on the clock, else with the next step of the board's driver.
    answers_.emplace_back();
    vio_status_packet_encode(&status_, answers_.back().data());
    if (onClock_) SendAnswersLocked();
  }
  // A read asleep until the next step looks again only when a step came earlier (a ticket
  // command, a watchdog armed, a fired one acknowledged). Feeding the watchdog, as the host does
  // with nearly every command, only moves its time-out later.
  const int64_t dueAfter = MsUntilDueLocked(now);
  if (dueAfter >= 0 && (dueBefore < 0 || dueAfter < dueBefore)) DueChangedLocked();
}

void VioBoardSim::QueueLocked(const uint8_t* packet) {
  if (!plugged_ || losing_) return;
  if (inCount_ == kInKeep) {  // the oldest goes
    inFirst_ = (inFirst_ + 1) % kInKeep;
    inCount_--;
  }
  memcpy(in_[(inFirst_ + inCount_) % kInKeep], packet, VIO_PACKET_SIZE);
  // The host's read waits only while it has nothing to read.
  const int readable = ReadableLocked();
  inCount_++;
  if (readable == 0 && ReadableLocked() > 0) arrived_.notify_all();
}

int VioBoardSim::ReadableLocked() const {
  // With 5 packets queued, a readsLeft_ of 2 gives 2, 9 gives 5, and -1, which means no limit,
  // gives 5.
  return readsLeft_ >= 0 && readsLeft_ < inCount_ ? readsLeft_ : inCount_;
}

void VioBoardSim::QueueSwitchLocked() {
  uint8_t p[VIO_PACKET_SIZE];
  vio_switch_packet_encode(&switches_, p);
  QueueLocked(p);
}

void VioBoardSim::QueueStatusLocked() {
  uint8_t p[VIO_PACKET_SIZE];
  vio_status_packet_encode(&status_, p);
  QueueLocked(p);
}

// `now` may lie in the past: CatchUpLocked passes the due time of each step, which keeps the
// intervals counted from it exact. One call pays at most one ticket per dispenser.
void VioBoardSim::StepLocked(uint32_t now) {
  if (config_.streamMs > 0 && Due(now, nextStream_)) {
    QueueStatusLocked();
    QueueSwitchLocked();
    nextStream_ = now + (uint32_t)config_.streamMs;
  }
  for (int d = 0; d < 2; d++) {
    Dispenser& disp = dispensers_[d];
    if (disp.toPay <= 0 || disp.jammed || !Due(now, disp.nextAt)) continue;
    disp.toPay--;
    disp.paid++;
    disp.unreported++;
    disp.nextAt = now + (uint32_t)config_.ticketMs;
    // With 7 to pay and a report every 3 tickets, the status goes out at 4, 1 and 0 left.
    if (disp.unreported >= disp.reportEvery || disp.toPay == 0) {
      // Adds the drop as the host sees it, 7 - 4 = 3 in that example, so it has to run before
      // ticketCount is overwritten.
      disp.counted += status_.ticketCount[d] - disp.toPay;
      status_.ticketCount[d] = disp.toPay;
      disp.unreported = 0;
      disp.reportEvery = DrawReportEveryLocked();
      disp.reported = disp.paid;
      QueueStatusLocked();
    }
  }
  if (watchdogArmed_ && !(status_.watchdog & 1) && Due(now, watchdogDeadline_)) {
    status_.watchdog |= 1;
    resets_++;
    QueueStatusLocked();
  }
}

// Limits of 2 and 5 draw 2..5, both included; a lower limit under 1 counts as 1. Without a range
// nothing is drawn, and reportRng_ does not move.
int VioBoardSim::DrawReportEveryLocked() {
  const int lo = config_.ticketsPerReport < 1 ? 1 : config_.ticketsPerReport;
  if (config_.ticketsPerReportMax <= lo) return lo;
  return std::uniform_int_distribution<int>(lo, config_.ticketsPerReportMax)(reportRng_);
}

// Returns false and leaves *at unset when nothing is pending. The conditions must match those in
// StepLocked: a due time that a step does not move on would keep the loop in CatchUpLocked running
// forever.
bool VioBoardSim::NextDueLocked(uint32_t* at) const {
  bool any = false;
  auto consider = [&](uint32_t t) {
    if (!any || (int32_t)(t - *at) < 0) *at = t;
    any = true;
  };
  if (config_.streamMs > 0) consider(nextStream_);
  for (const Dispenser& disp : dispensers_)
    if (disp.toPay > 0 && !disp.jammed) consider(disp.nextAt);
  if (watchdogArmed_ && !(status_.watchdog & 1)) consider(watchdogDeadline_);
  return any;
}

int64_t VioBoardSim::MsUntilDueLocked(uint32_t now) const {
  uint32_t at;
  if (!NextDueLocked(&at)) return -1;
  return Due(now, at) ? 0 : (int32_t)(at - now);
}

void VioBoardSim::CatchUpLocked() {
  if (!onClock_) return;
  const uint32_t now = Now();
  // Reports older than the newest kInKeep packets would only push each other out of the queue
  // again (a host that has not read for a while finds the newest): they are left out.
  if (config_.streamMs > 0 && Due(now, nextStream_)) {
    const uint32_t period = (uint32_t)config_.streamMs;
    const uint32_t behind = (now - nextStream_) / period;  // reports due after the first
    const uint32_t keep = kInKeep / 2;                     // a report is two packets
    // If kInKeep were 8, a 10 ms stream due at 1000 would at 1095 be 9 behind and skip (9 - 4 + 1)
    // * 10 ms, leaving the four reports of 1060 to 1090. Ticket and watchdog steps are not
    // skipped.
    if (behind >= keep) nextStream_ += (behind - keep + 1) * period;
  }
  uint32_t at;
  while (NextDueLocked(&at) && Due(now, at)) StepLocked(at);
}

// For calls that only look: unlike Hold it leaves waiting answers alone. Keep the returned lock in
// a variable, or it is released at once.
std::unique_lock<std::mutex> VioBoardSim::Peek() {
  std::unique_lock<std::mutex> held(lock_);
  CatchUpLocked();
  return held;
}

// `host` is true for the bus's calls, which leave the answers to the driver's next Hold or
// WaitConsumed, so they do not go out at a moment set by the host's threads. Answers go before the
// catch-up, ahead of reports it may queue.
std::unique_lock<std::mutex> VioBoardSim::Hold(bool host) {
  std::unique_lock<std::mutex> held(lock_);
  if (!host) SendAnswersLocked();
  CatchUpLocked();
  return held;
}

void VioBoardSim::SendAnswersLocked() {
  for (const auto& p : answers_) QueueLocked(p.data());
  answers_.clear();
}

void VioBoardSim::DueChangedLocked() {
  if (onClock_) arrived_.notify_all();
}

// Call with `held` locked; it is given up around usbsim_detach and the hook, so the hook may call
// the board itself, and taken again before returning. Clearing restartPending_ first keeps another
// thread from repeating the restart meanwhile, and the hook is copied because it may be replaced
// then.
bool VioBoardSim::LeaveForBootloader(std::unique_lock<std::mutex>& held) {
  if (!restartPending_) return false;
  restartPending_ = false;
  lastProgram_ = 0;
  plugged_ = 0;
  parked_ = false;
  inCount_ = 0;
  std::function<void()> hook = onRestart_;
  held.unlock();
  usbsim_detach(slot_);
  arrived_.notify_all();
  consumed_.notify_all();
  if (hook) hook();
  held.lock();
  return true;
}

void VioBoardSim::OnRestartToBootloader(std::function<void()> hook) {
  std::unique_lock<std::mutex> hold = Hold();
  onRestart_ = std::move(hook);
}

bool VioBoardSim::HostReading() {
  usbsim_stats st;
  if (slot_ < 0 || usbsim_stats_get(slot_, &st) != 0) return false;
  return st.claimed != 0;
}

// Call without lock_, which Read needs. An empty ring is not enough: the host may still be working
// on the last packet, so the read must also be parked again. Packets withheld by HoldReads do not
// count. Without a reading host the result is just whether nothing readable is left.
bool VioBoardSim::WaitConsumed() {
  auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  std::unique_lock<std::mutex> l(lock_);
  SendAnswersLocked();
  for (;;) {
    if (!plugged_) return true;
    if (ReadableLocked() == 0 && parked_) return true;
    l.unlock();
    bool reading = HostReading();
    l.lock();
    if (!reading) return ReadableLocked() == 0;
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The host may close the board without reading: look again now and then.
    consumed_.wait_for(l, std::chrono::milliseconds(2));
  }
}

// ---------------------------------------------------------------------------------------------
// Driven by tests

void VioBoardSim::Advance(uint32_t ms) {
  // One millisecond at a time, so that a reading host deals with the packets of one before the
  // next begins.
  for (uint32_t i = 0; i < ms; i++) {
    int queued;
    {
      std::unique_lock<std::mutex> hold = Hold();
      LeaveForBootloader(hold);
      if (config_.moveClock) config_.moveClock(1);
      StepLocked(Now());
      queued = ReadableLocked();
    }
    if (queued) WaitConsumed();
  }
}

void VioBoardSim::StartRealTime() {
  if (realTimeRunning_.exchange(true)) return;
  if (!config_.moveClock) {
    std::unique_lock<std::mutex> hold = Hold();
    // Time has stood still since the last step: what is due is due now, and the steps go on from
    // here.
    StepLocked(Now());
    // Set only after that single step; otherwise the catch-up would replay the whole standstill,
    // ticket by ticket.
    onClock_ = true;
    DueChangedLocked();
    return;
  }
  // A test's clock moves only when the board moves it: in step with real time, a millisecond
  // at a time.
  realTime_ = std::thread([this] {
    auto last = std::chrono::steady_clock::now();
    while (realTimeRunning_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      auto now = std::chrono::steady_clock::now();
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
      if (ms <= 0) continue;
      // Only whole milliseconds are taken off, so the rest carries over: of 2.7 ms, 2 are advanced
      // now and 0.7 stay for the next round.
      last += std::chrono::milliseconds(ms);
      Advance((uint32_t)ms);
    }
  });
  ThreadSetName(realTime_.native_handle(), "viosim-clock");
}

void VioBoardSim::StopRealTime() {
  if (!realTimeRunning_.exchange(false)) return;
  {
    std::unique_lock<std::mutex> hold = Hold();  // time has passed up to now
    onClock_ = false;
  }
  arrived_.notify_all();  // a read asleep until the next step waits for its time-out again
  if (realTime_.joinable()) realTime_.join();
}

void VioBoardSim::SetCounter(int channel, int nibble) {
  if (channel < 0 || channel >= VIO_SWITCHES) return;
  {
    std::unique_lock<std::mutex> hold = Hold();
    // A counter of 16 becomes 0, so the c + 1 from Press and Release wraps as a 4-bit counter
    // does.
    switches_.counters[channel] = (uint8_t)(nibble & 0x0F);
    QueueSwitchLocked();
  }
  WaitConsumed();
}

void VioBoardSim::Press(int channel) {
  int c = Counter(channel);
  if (c < 0 || (c & 1)) return;
  {
    // Unplugged, the board takes nothing: its counter stays, and a coin comes back.
    std::unique_lock<std::mutex> hold = Hold();
    if (!plugged_) return;
    presses_[channel]++;
  }
  SetCounter(channel, c + 1);
}

int VioBoardSim::Presses(int channel) {
  if (channel < 0 || channel >= VIO_SWITCHES) return 0;
  std::unique_lock<std::mutex> hold = Peek();
  return presses_[channel];
}

void VioBoardSim::Release(int channel) {
  int c = Counter(channel);
  if (c >= 0 && (c & 1)) SetCounter(channel, c + 1);
}

void VioBoardSim::InsertCoin(int channel) {
  Press(channel);
  Advance((uint32_t)config_.coinGapMs);
  Release(channel);
}

int VioBoardSim::Counter(int channel) {
  if (channel < 0 || channel >= VIO_SWITCHES) return -1;
  std::unique_lock<std::mutex> hold = Peek();
  return switches_.counters[channel];
}

void VioBoardSim::SetAnalog(int index, int value) {
  if (index < 0 || index >= VIO_ANALOGS) return;
  {
    std::unique_lock<std::mutex> hold = Hold();
    switches_.analog[index] = value & 0xFFF;
    QueueSwitchLocked();
  }
  WaitConsumed();
}

void VioBoardSim::SetSelector(int index, int position) {
  if (index < 0 || index > 1) return;
  {
    std::unique_lock<std::mutex> hold = Hold();
    switches_.selector[index] = position & 0x0F;
    QueueSwitchLocked();
  }
  WaitConsumed();
}

// Settles the tickets not yet reported, as a normal report does, so the status shows the exact
// rest. toPay is kept, and the payout goes on after Unjam.
void VioBoardSim::Jam(int dispenser) {
  {
    std::unique_lock<std::mutex> hold = Hold();
    Dispenser& disp = dispensers_[dispenser & 1];
    disp.jammed = 1;
    status_.ticketStatus[dispenser & 1] |= 1;
    disp.counted += status_.ticketCount[dispenser & 1] - disp.toPay;
    status_.ticketCount[dispenser & 1] = disp.toPay;
    disp.unreported = 0;
    disp.reported = disp.paid;
    QueueStatusLocked();
    DueChangedLocked();
  }
  WaitConsumed();
}

// nextAt is not moved, so a ticket that fell due during the jam is paid at the next step.
void VioBoardSim::Unjam(int dispenser) {
  {
    std::unique_lock<std::mutex> hold = Hold();
    dispensers_[dispenser & 1].jammed = 0;
    status_.ticketStatus[dispenser & 1] &= (uint8_t)~1u;
    QueueStatusLocked();
    DueChangedLocked();
  }
  WaitConsumed();
}

int VioBoardSim::TicketsToPay(int dispenser) {
  std::unique_lock<std::mutex> hold = Peek();
  return dispensers_[dispenser & 1].toPay;
}

// Tickets paid up to the last report. TicketsCounted adds up the drops in the reported count
// instead; the two part when a command replaces a count with tickets still unreported.
int VioBoardSim::TicketsReported(int dispenser) {
  std::unique_lock<std::mutex> hold = Peek();
  return dispensers_[dispenser & 1].reported;
}

int VioBoardSim::TicketsCounted(int dispenser) {
  std::unique_lock<std::mutex> hold = Peek();
  return dispensers_[dispenser & 1].counted;
}

int VioBoardSim::CommandsWhilePaying(int dispenser) {
  std::unique_lock<std::mutex> hold = Peek();
  return dispensers_[dispenser & 1].whilePaying;
}

int VioBoardSim::TicketsPaid(int dispenser) {
  std::unique_lock<std::mutex> hold = Peek();
  return dispensers_[dispenser & 1].paid;
}

// Sends nothing: the values go out with the next status packet. value2 is cut to the 24 bits of
// its field.
void VioBoardSim::SetBoardValues(int32_t value1, int32_t value2, int32_t value3) {
  std::unique_lock<std::mutex> hold = Hold();
  status_.value1 = value1;
  status_.value2 = value2 & 0xFFFFFF;
  status_.value3 = value3;
}

void VioBoardSim::SetStatusFlags(uint8_t flags) {
  std::unique_lock<std::mutex> hold = Hold();
  status_.statusFlags = flags;
}

void VioBoardSim::SetEchoRequest(int on) {
  std::unique_lock<std::mutex> hold = Hold();
  if (on)
    status_.watchdog |= 2;
  else
    status_.watchdog &= (uint8_t)~2u;
}

void VioBoardSim::SendStatus() {
  {
    std::unique_lock<std::mutex> hold = Hold();
    QueueStatusLocked();
  }
  WaitConsumed();
}

int VioBoardSim::MeterTotal(int meter) {
  std::unique_lock<std::mutex> hold = Peek();
  return meters_[meter & 1];
}

int VioBoardSim::WatchdogArmed() {
  std::unique_lock<std::mutex> hold = Peek();
  return watchdogArmed_;
}

int VioBoardSim::WatchdogTimeout() {
  std::unique_lock<std::mutex> hold = Peek();
  return watchdogTimeout_;
}

int VioBoardSim::WatchdogFired() {
  std::unique_lock<std::mutex> hold = Peek();
  return status_.watchdog & 1;
}

int VioBoardSim::CabinetResets() {
  std::unique_lock<std::mutex> hold = Peek();
  return resets_;
}

uint8_t VioBoardSim::ControlByte(int index) {
  std::unique_lock<std::mutex> hold = Peek();
  return control_[index & 1];
}

uint8_t VioBoardSim::Mode() {
  std::unique_lock<std::mutex> hold = Peek();
  return mode_;
}

uint8_t VioBoardSim::Outputs() {
  std::unique_lock<std::mutex> hold = Peek();
  return outputs_.outputs;
}

uint16_t VioBoardSim::Pwm(int index) {
  std::unique_lock<std::mutex> hold = Peek();
  return index >= 0 && index < VIO_PWMS ? outputs_.pwm[index] : 0;
}

// The board goes on while its packets are dropped, so the first one after can show a counter
// several steps on, which vio_debounce_packet treats as lost steps.
void VioBoardSim::LosePackets(int on) {
  std::unique_lock<std::mutex> hold = Hold();
  losing_ = on;
}

void VioBoardSim::HoldReads(int packets) {
  // The packets sent before now are the host's: it reads them first, so that what it reads after
  // depends only on what the board sends from now on (not on how far its read thread had come).
  WaitConsumed();
  std::unique_lock<std::mutex> hold = Hold();
  // A negative count becomes 0, because -1 would lift the limit instead.
  readsLeft_ = packets < 0 ? 0 : packets;
}

void VioBoardSim::ReleaseReads() {
  {
    std::unique_lock<std::mutex> hold = Hold();
    readsLeft_ = -1;
    // QueueLocked woke nobody for the packets that were withheld.
    if (inCount_ > 0) arrived_.notify_all();
  }
  WaitConsumed();
}

// Packets not yet read are lost, but counters, tickets and deadlines stay, and the steps go on
// while QueueLocked drops what they send.
void VioBoardSim::Unplug() {
  {
    std::unique_lock<std::mutex> hold = Hold();
    plugged_ = 0;
    inCount_ = 0;
  }
  usbsim_detach(slot_);
  arrived_.notify_all();
  consumed_.notify_all();
}

void VioBoardSim::Plug() {
  usbsim_reattach(slot_);
  {
    std::unique_lock<std::mutex> hold = Hold();
    plugged_ = 1;
    QueueStatusLocked();
    QueueSwitchLocked();
  }
}

int VioBoardSim::Plugged() {
  std::unique_lock<std::mutex> hold = Peek();
  return plugged_;
}

std::vector<std::vector<uint8_t>> VioBoardSim::Written() {
  std::unique_lock<std::mutex> hold = Peek();
  return out_;
}

std::vector<std::vector<uint8_t>> VioBoardSim::WrittenOfType(uint8_t type) {
  std::unique_lock<std::mutex> hold = Peek();
  std::vector<std::vector<uint8_t>> r;
  for (const auto& p : out_) {
    if (!p.empty() && p[0] == type) r.push_back(p);
  }
  return r;
}

void VioBoardSim::ClearWritten() {
  std::unique_lock<std::mutex> hold = Hold();
  out_.clear();
}

std::vector<std::string> VioBoardSim::Faults() {
  std::unique_lock<std::mutex> hold = Peek();
  return faults_;
}

void VioBoardSim::ClearFaults() {
  std::unique_lock<std::mutex> hold = Hold();
  faults_.clear();
}
