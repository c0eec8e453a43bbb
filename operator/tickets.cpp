#include "operator/tickets.h"

#include <stdio.h>
#include <string.h>

#include "core/frameclock.h"
#include "core/gamelog.h"
#include "core/proc.h"
#include "io/iolib.h"
#include "io/vio.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "stores/health.h"
#include "operator/adjdiag.h"
#include "operator/auddiag.h"
#include "operator/diag.h"
#include "operator/resets.h"
#include "operator/sysinfo.h"
#include "operator/telemetry.h"
#include "operator/gameresets.h"
#include "operator/gametests.h"
#include "operator/meterbacklog.h"
#include "operator/systests.h"
#include "operator/videotests.h"

RdmDispenser gRdmDispensers[RDM_DISPENSERS];
int32_t gRdmDispenserMode;
int32_t gRdmAwardToggle;
int32_t gRdmResendToggle;
const float gTicketValueByCurrency[32] = {
    0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f,
    0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.0f,  0.0f,  0.0f,  0.0f,
    0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f,
};

namespace {

const char kAudit[] = "tickets";
const char kGroup[] = "tickets";
const char kMeterProc[] = "ExtTicketMeterProc";
const char kResyncProc[] = "RdmResyncProc";
const int kMeterPulseMs = 100;

// Set until the board's status after a start has been applied: no command goes out before.
bool gSynced;
// Tickets one unit given to the dispensers is worth: the multiplier in effect (0 before the start).
int gUnitTickets;

rdmTicketAudit_T* Record(const char* name = kAudit) {
  return static_cast<rdmTicketAudit_T*>(Aud_GetRecord(name));
}

int Channel(int d) { return VIO_CH_DISPENSER_A + d; }
bool ValidDispenser(int d) { return d >= 0 && d < RDM_DISPENSERS; }
int TicketMode() { return Adj_GetInt(kGroup, "ticketMode"); }
int RetryMode() { return Adj_GetInt(kGroup, "dispenserRetryMode"); }
// The multiplier set: "ticketMultiplier", or 1 when it is not above 0.
int SetMultiplier() {
  const int m = Adj_GetInt(kGroup, "ticketMultiplier");
  return m > 0 ? m : 1;
}
// The multiplier in effect: the tickets a unit given and paid is worth.
int Multiplier() { return gUnitTickets > 0 ? gUnitTickets : SetMultiplier(); }
int Max0(int v) { return v > 0 ? v : 0; }
int Min(int a, int b) { return a < b ? a : b; }

// The awarded and owed words of player 0 or 1, or null.
int32_t* AwardedWord(rdmTicketAudit_T* t, int player) {
  if (!t || player < 0 || player > 1) return nullptr;
  return player == 0 ? &t->ticketsAwardedPlayer1 : &t->ticketsAwardedPlayer2;
}
int32_t* OwedWord(rdmTicketAudit_T* t, int player) {
  if (!t || player < 0 || player > 1) return nullptr;
  return player == 0 ? &t->ticketsOwedPlayer1 : &t->ticketsOwedPlayer2;
}

void AddClamped(int32_t* word, int delta) {
  if (!word) return;
  const int64_t v = static_cast<int64_t>(*word) + delta;
  *word = v < 0 ? 0 : (v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v));
}

int OwedUnits(int player) { return Rdm_GetTicketsOwed(player) / Multiplier(); }

// The latest command kept has not gone out yet.
bool LatestWaiting(const RdmDispenser& r, int d) {
  return r.kept > 0 && VIO_TicketCommandWaiting(Channel(d)) &&
         r.sent[r.kept - 1].number == VIO_TicketCommandsGiven(Channel(d));
}

// The count the board has once it took the oldest n commands kept: the last that set one. One
// whose count the board already had changed nothing, whenever it was taken.
int CountAfter(const RdmDispenser& r, int n) {
  for (int i = n - 1; i >= 0; i--) {
    if (!r.sent[i].silent) return r.sent[i].count;
  }
  return r.left;
}

// The units the board has of a dispenser once it took every command that went out.
int UnitsOnBoard(int d) {
  const RdmDispenser& r = gRdmDispensers[d];
  return CountAfter(r, LatestWaiting(r, d) ? r.kept - 1 : r.kept);
}

// Ticket meter pulses handed to coin meters 0 and 1 that the board may not have been sent yet.
int MeterUnsent(int m) { return MeterBacklogUnsent(METER_OWNER_TICKETS, m); }

// Pulses a dispenser's meter on a digital output has yet to give.
int OutputPulses(int d) {
  const RdmDispenser& r = gRdmDispensers[d];
  return r.meter == -1 && r.meterPulses > 0 ? r.meterPulses : 0;
}

// Each dispenser's matching as a restart takes it up: the commands that went out (one not yet
// sent counts as not given).
void SaveMatching(rdmTicketAudit_T* t) {
  for (int d = 0; d < RDM_DISPENSERS; d++) {
    const RdmDispenser& r = gRdmDispensers[d];
    const int out = LatestWaiting(r, d) ? r.kept - 1 : r.kept;
    t->dispenserLeft[d] = r.left;
    t->dispenserStep[d] = r.reportStep;
    t->dispenserKept[d] = out;
    t->dispenserSilent[d] = 0;
    for (int i = 0; i < RDM_COMMANDS_KEPT; i++) {
      t->dispenserSent[d * RDM_COMMANDS_KEPT + i] = i < out ? r.sent[i].count : 0;
      if (i < out && r.sent[i].silent) t->dispenserSilent[d] |= 1 << i;
    }
  }
}

// The matching is not the one saved in t.
bool MatchingChanged(const rdmTicketAudit_T& t) {
  rdmTicketAudit_T now = t;
  SaveMatching(&now);
  return memcmp(&now, &t, sizeof now) != 0;
}

// Saves the counts with the units each dispenser has on the board and the meter pulses not yet
// given: 0 without record.
int Commit() {
  rdmTicketAudit_T* t = Record();
  if (!t) return 0;
  for (int d = 0; d < RDM_DISPENSERS; d++) t->dispenserUnits[d] = UnitsOnBoard(d);
  SaveMatching(t);
  for (int m = 0; m < 2; m++) t->meterPulses[m] = MeterUnsent(m);
  for (int d = 0; d < RDM_DISPENSERS; d++) t->outputPulses[d] = OutputPulses(d);
  t->unitTickets = Multiplier();
  return Aud_Save(kAudit);
}

// A status command went out (a dispenser's latest command, meter pulses): what is saved follows.
void StatusSent() {
  const rdmTicketAudit_T* t = Record();
  if (!t) return;
  bool changed = false;
  for (int d = 0; d < RDM_DISPENSERS; d++) changed |= t->dispenserUnits[d] != UnitsOnBoard(d);
  changed |= MatchingChanged(*t);
  for (int m = 0; m < 2; m++) changed |= t->meterPulses[m] != MeterUnsent(m);
  if (changed) Commit();
}

// ---- Board commands ---------------------------------------------------------------------------

int gCommandResult;

// A kept command whose answer is still to show in the board's counts, or a count waiting to go
// out.
bool Awaited(const RdmDispenser& r) {
  if (r.held) return true;
  for (int i = 0; i < r.kept; i++) {
    if (!r.sent[i].silent) return true;
  }
  return false;
}

// The board took the oldest n commands kept.
void Forget(RdmDispenser& r, int n) {
  memmove(r.sent, r.sent + n, sizeof r.sent[0] * static_cast<size_t>(r.kept - n));
  r.kept -= n;
}

// After a count: the oldest kept command whose count the board has now shows in no count when the
// board takes it (a stop of a dispenser with nothing left changes nothing, and goes). Once no
// command's answer is awaited, the game's count is the board's.
void Settle(RdmDispenser& r) {
  while (r.kept > 0 && r.sent[0].count == r.left) {
    if (r.left != 0) {
      r.sent[0].silent = 1;
      break;
    }
    Forget(r, 1);
  }
  if (!Awaited(r)) r.inFlight = r.left;
}

// A new command of count units for a dispenser. It is kept until the board's counts show that
// the board took it or a later one; one that has not gone out yet is replaced (the board never
// sees it).
void Command(int d, int count) {
  RdmDispenser& r = gRdmDispensers[d];
  if (LatestWaiting(r, d)) r.kept--;
  r.inFlight = count;
  r.held = 0;
  const int before = CountAfter(r, r.kept);
  if (r.kept == RDM_COMMANDS_KEPT && !(count == 0 && before == 0)) {
    // No room: one that shows in no count makes room (its count is the board's already, or will
    // be once it takes the ones before); else the count waits for the board to answer one, and a
    // later count replaces it (the board never sees it).
    int silent = 0;
    while (silent < r.kept && !r.sent[silent].silent) silent++;
    if (silent == r.kept) {
      r.held = 1;
      r.heldCount = count;
      return;
    }
    memmove(r.sent + silent, r.sent + silent + 1,
            sizeof r.sent[0] * static_cast<size_t>(r.kept - silent - 1));
    r.kept--;
  }
  const int rc = VIO_SetTicketMeter(Channel(d), count);
  if (rc < 0) {
    gCommandResult = -1;
    GameLog("Rdm: dispenser %d could not be sent a count of %d (%s)\n", d, count,
            VIO_ErrorName(rc));
    return;
  }
  if (count == 0 && before == 0) return;  // a stop that changes nothing on the board
  RdmCommand& c = r.sent[r.kept++];
  c.count = count;
  c.number = VIO_TicketCommandsGiven(Channel(d));
  c.silent = count == before ? 1 : 0;
}

// An idle dispenser starts a command of up to 1023 of total units; the rest waits. An idle
// dispenser given 0 units is sent a count of 0.
void Start(int d, int total) {
  RdmDispenser& r = gRdmDispensers[d];
  total = Max0(total);
  r.queued = total - Min(total, RDM_UNITS_MAX);
  Command(d, Min(total, RDM_UNITS_MAX));
}

// The board's status that came with the dispenser's counts shows it in error (it is not paying).
bool BoardReportsError(int d) { return (gRdmDispensers[d].status & 1) != 0; }

// The dispenser has a command the board is working on: it is not reported in error.
bool Paying(int d) { return gRdmDispensers[d].inFlight > 0 && !BoardReportsError(d); }

// Stops a dispenser, except one that is paying: the board reports its count only every few
// tickets, so a stop would drop the tickets paid since its last report while they stay owed,
// and they would be paid again. A paying dispenser's queue goes and its command runs out; what
// it pays is booked, and at its end what is still owed is shared out again.
void Stop(int d) {
  RdmDispenser& r = gRdmDispensers[d];
  r.queued = 0;
  if (Paying(d)) return;
  Command(d, 0);
}

// New units for a dispenser: an idle one starts at once, a paying one queues them.
void AddUnits(int d, int units) {
  RdmDispenser& r = gRdmDispensers[d];
  if (r.inFlight != 0 || !gSynced) {
    r.queued = Max0(r.queued + units);
    return;
  }
  Start(d, units + r.queued);
}

// A dispenser is to pay share units in all. A paying one keeps its command and queues the rest.
// One that has more in flight than its share: with a share of 0 (the owed count was cleared, so
// nothing it paid unreported is paid again) it stops at once; otherwise a paying one pays its
// command out (see Stop), and one in error is stopped and the share starts after the board's
// final report.
void Replace(int d, int share) {
  RdmDispenser& r = gRdmDispensers[d];
  share = Max0(share);
  if (r.inFlight == 0) {
    Start(d, share);
  } else if (share >= r.inFlight) {
    r.queued = share - r.inFlight;
  } else if (share == 0) {
    r.queued = 0;
    Command(d, 0);
  } else {
    const bool paying = Paying(d);
    Stop(d);
    r.queued = paying ? 0 : share;
  }
}

// An amount over the two dispensers: halves above "singleDispenserLimit", else whole to the one
// the toggle names (the toggle flips).
void Split(int n, int32_t* toggle, int* a0, int* a1) {
  if (n > Adj_GetInt(kGroup, "singleDispenserLimit")) {
    *a0 = n / 2;
    *a1 = n - n / 2;
    return;
  }
  *a0 = *toggle == 0 ? n : 0;
  *a1 = *toggle == 0 ? 0 : n;
  *toggle = *toggle ? 0 : 1;
}

// Units the dispensers paying the player have in flight or queued.
int UnitsHandedOut(int player) {
  int units = 0;
  for (int d = 0; d < RDM_DISPENSERS; d++) {
    const bool serves = gRdmDispenserMode == 0 || (gRdmDispenserMode == 1 && d == 0) ||
                        (gRdmDispenserMode == 2 && d == player);
    if (serves) units += gRdmDispensers[d].inFlight + gRdmDispensers[d].queued;
  }
  return units;
}

// Units of an award over the dispensers (the dispensing half of an award). An award is booked
// as owed before it is handed over, and a resend in between (a reconnection, a fault) already
// shares out what is owed: only units owed and not yet with a dispenser are added, so nothing
// is paid twice.
void Distribute(int player, int n) {
  n = Min(n, Max0(OwedUnits(player) - UnitsHandedOut(player)));
  if (n == 0) return;
  RdmDispenser* r = gRdmDispensers;
  switch (gRdmDispenserMode) {
    case 1:
      if (!r[0].error) AddUnits(0, n);
      break;
    case 2:
      if (player == 0 || player == 1) AddUnits(player, n);
      break;
    case 0:
      if (r[0].error && r[1].error) break;
      if (r[0].error) {
        AddUnits(1, n);
      } else if (r[1].error) {
        AddUnits(0, n);
      } else {
        int a0, a1;
        Split(n, &gRdmAwardToggle, &a0, &a1);
        AddUnits(0, a0);
        AddUnits(1, a1);
      }
      break;
    default: break;
  }
}

// The dispensers hold no unit: none left on the board, none in a command not yet answered, none
// queued.
bool DispensersEmpty() {
  for (const RdmDispenser& r : gRdmDispensers) {
    if (r.inFlight != 0 || r.queued != 0 || r.left != 0 || r.kept != 0) return false;
  }
  return true;
}

// A multiplier set while the dispensers held units takes effect once they hold none: each unit
// the board pays is booked at the multiplier it was given at, and what is still owed is handed
// out in the new units. True when it has just taken effect.
bool TakeMultiplier() {
  const int m = SetMultiplier();
  if (m == gUnitTickets || !gSynced || !DispensersEmpty()) return false;
  GameLog("Rdm: the ticket multiplier %d takes effect (it was %d)\n", m, gUnitTickets);
  gUnitTickets = m;
  Commit();
  return true;
}

// The board's newest status shows the dispenser in error (jammed or empty).
bool BoardShowsError(int d) {
  const int status = VIO_GetTicketStatusNewest(Channel(d));
  return status > 0 && (status & 1) != 0;
}

// The operator clears a dispenser's error mark. The board reports the status only when it
// changes: a dispenser it shows in error stays marked, or its error would never come back.
void ClearError(int d) { gRdmDispensers[d].error = BoardShowsError(d) ? -1 : 0; }

// A dispenser in error keeps no more units than are owed (the owed count was cleared): should it
// work again, it pays nothing that is not owed.
void Trim(int d, int n) {
  RdmDispenser& r = gRdmDispensers[d];
  n = Max0(n);
  if (r.inFlight > n) {
    Replace(d, n);
  } else {
    r.queued = Min(r.queued, n - r.inFlight);
  }
}

// Shares the player's owed units over the dispensers. moveOver: the working dispenser of mode 0
// has just become idle, so a failing one that the board still reports in error gives its units
// in flight over to it; so does one whose units would leave the working one with nothing to pay
// (a retry of what is owed while the other is idle, a dispenser test).
int Resend(int player, bool clear, bool moveOver) {
  if (TicketMode() == 0) return -1;
  RdmDispenser* r = gRdmDispensers;
  if (clear) {
    ClearError(0);
    ClearError(1);
  }
  if (!gSynced) return 0;  // the resync resends
  // Owed units of the other player of mode 2 are handed out in the new units too.
  if (TakeMultiplier() && gRdmDispenserMode == 2) Resend(1 - player, false, false);
  const int n = OwedUnits(player);
  switch (gRdmDispenserMode) {
    case 1:
      if (r[0].error) {
        Trim(0, n);
      } else {
        Replace(0, n);
      }
      break;
    case 2:
      if (player != 0 && player != 1) break;
      if (r[player].error) {
        Trim(player, n);
      } else {
        Replace(player, n);
      }
      break;
    case 0: {
      if (r[0].error && r[1].error) {
        Trim(0, n);
        Trim(1, n - Min(r[0].inFlight + r[0].queued, n));
        break;
      }
      if (r[0].error || r[1].error) {
        const int f = r[0].error ? 0 : 1;
        const int w = 1 - f;
        if (RetryMode() == 1) {
          Replace(f, 0);
          Replace(w, n);
          break;
        }
        Trim(f, n);
        const bool idle = r[w].inFlight == 0 && n <= r[f].inFlight;
        if ((moveOver || idle) && r[f].inFlight > 0 && BoardReportsError(f)) Stop(f);
        r[f].queued = 0;
        Replace(w, n - r[f].inFlight);
        break;
      }
      const int rest = n - r[0].inFlight - r[1].inFlight;
      if (rest >= 0) {
        int a0, a1;
        Split(rest, &gRdmResendToggle, &a0, &a1);
        Replace(0, r[0].inFlight + a0);
        Replace(1, r[1].inFlight + a1);
      } else {
        const int s0 = Min(r[0].inFlight, n);
        Replace(0, s0);
        Replace(1, n - s0);
      }
      break;
    }
    default: break;
  }
  return 0;
}

// Units a dispenser paid: the meter, the error mark, the owed count (not saved here).
void Pay(int d, int units) {
  RdmDispenser& r = gRdmDispensers[d];
  Rdm_PulseTicketMeter(d, r.meter, units);
  r.error = 0;
  const int player = gRdmDispenserMode == 2 ? d : 0;
  AddClamped(OwedWord(Record(), player), -units * Multiplier());
}

// The board finished a dispenser's command: the next queued units, or what is owed.
void CommandEnded(int d) {
  RdmDispenser& r = gRdmDispensers[d];
  if (!gSynced) return;
  if (r.queued > 0) {
    Start(d, r.queued);
    return;
  }
  switch (gRdmDispenserMode) {
    case 1: Resend(0, false, false); break;
    case 2: Resend(d, false, false); break;
    case 0: {
      const RdmDispenser& o = gRdmDispensers[1 - d];
      if (o.inFlight > 0 && !o.error) break;
      Resend(0, false, true);
      break;
    }
    default: break;
  }
}

// The most units one report of the dispenser may cover: the most one has covered so far, and at
// least one.
int ReportStep(const RdmDispenser& r) { return r.reportStep > 1 ? r.reportStep : 1; }

// The board paid the command it works on down to value. learn: the count was read in order (the
// first count of a link or of a start may also cover tickets paid while nobody read, and one read
// after reports lost on the bus the tickets those told of, so neither tells how many one report
// covers). Nor does one count read in order alone: after a stall the board may have dropped the
// reports before it (it keeps only so many). What one report covers is learned from two counts in
// a row that covered the same.
void BookReport(int d, int value, bool learn) {
  RdmDispenser& r = gRdmDispensers[d];
  const int paid = r.left - value;
  r.left = value;
  if (paid <= 0) return;
  if (learn && paid == r.lastDrop && paid > r.reportStep) r.reportStep = paid;
  r.lastDrop = learn ? paid : 0;
  Pay(d, paid);
}

// A count waiting for room among the kept commands goes out once there is room.
void SendHeld(int d) {
  RdmDispenser& r = gRdmDispensers[d];
  if (r.held && r.kept < RDM_COMMANDS_KEPT) Command(d, r.heldCount);
}

// A count no command the game gave explains (value -1: none a board can have). The board's count
// is followed from now on. Once the board has answered the latest command it is sent the game's
// count again; until then that command, on its way or not yet answered, sets the board's count
// anyway: another one sent on top could have it pay part of the count twice.
void OutOfSync(int d, int value) {
  GameLog(
      "Rdm_TicketCallback(): Game and VIO ticket counts apparently out-of-sync "
      "(dispenser %d) !\n",
      d);
  RdmDispenser& r = gRdmDispensers[d];
  const bool answered = !Awaited(r);
  const int game = r.inFlight;
  if (value >= 0) r.left = value;
  r.lastDrop = 0;
  if (answered) {
    Command(d, game);
  } else {
    SendHeld(d);
  }
}

// Command numbers wrap: n had gone out when stamp was taken.
bool SentBy(uint32_t n, uint32_t stamp) { return static_cast<int32_t>(stamp - n) >= 0; }

// How a count was taken.
enum Matched { kBooked, kSame, kUnfit };

// A count read in order, of one of the oldest sent kept commands or of the command the board
// worked on before them.
Matched Match(int d, int value, int sent, bool learn) {
  RdmDispenser& r = gRdmDispensers[d];
  // The oldest of them whose count this is: the board's answer to it.
  int answer = -1;
  for (int i = 0; i < sent && answer < 0; i++) {
    if (r.sent[i].count == value) answer = i;
  }
  // A drop is the board paying, unless it may be an answer and is more than one report covers
  // or the board reports the dispenser in error.
  const bool paid =
      value < r.left && (answer < 0 || (r.left - value <= ReportStep(r) && !BoardReportsError(d)));
  if (paid) {
    BookReport(d, value, learn);
  } else if (answer >= 0) {
    // The board took that command, and what the ones before had left is not paid.
    r.left = value;
    r.lastDrop = 0;
    Forget(r, answer + 1);
  } else if (value == r.left) {
    return kSame;  // the same count again
  } else {
    return kUnfit;
  }
  return kBooked;
}

// The first count of a link made again, or one after the board's reports were lost: every command
// that had gone out (the oldest sent) reached the board; the count is of the last of them.
bool AfterLostReports(int d, int value, int sent) {
  RdmDispenser& r = gRdmDispensers[d];
  r.left = CountAfter(r, sent);
  Forget(r, sent);
  if (value > r.left) {
    OutOfSync(d, value);
    return false;
  }
  BookReport(d, value, false);
  return true;
}

// After a count that changed the matching: a count waiting goes out, and a command ended starts
// what comes next.
void Counted(int d, int value) {
  RdmDispenser& r = gRdmDispensers[d];
  Settle(r);
  SendHeld(d);
  if (value == 0 && !Awaited(r)) CommandEnded(d);
}

// The board's count in its first status since the start, before any later one: the commands
// saved before the start had all gone out, and the board may have kept its reports of them
// (they follow as events) or dropped some (the count covers them). Once per start.
void StartCount(int d) {
  RdmDispenser& r = gRdmDispensers[d];
  if (r.started) return;
  int status = -1;
  const int value = VIO_GetTicketCountFirst(Channel(d), &status);
  if (value < 0) return;
  r.started = 1;
  if (status >= 0) r.status = status;
  if (value > RDM_UNITS_MAX) {
    OutOfSync(d, -1);
    return;
  }
  int sent = 0;
  while (sent < r.kept && SentBy(r.sent[sent].number, 0)) sent++;
  // The count last counted: the board's reports since, if any, follow (an answer of the same
  // count comes after them). Else read in order it fits, unless the reports before it were lost
  // (those read and not dealt with before the stop, those the board dropped while nobody read).
  if (value == r.left) return;
  const Matched m = Match(d, value, sent, false);
  if (m == kBooked || (m == kUnfit && AfterLostReports(d, value, sent))) Counted(d, value);
}

void Progress(int d, int value) {
  RdmDispenser& r = gRdmDispensers[d];
  if (value < 0 || value > RDM_UNITS_MAX) {
    OutOfSync(d, -1);
    return;
  }
  // The kept commands that had gone out when the count was read: it tells of one of them or of
  // the command the board worked on before them, never of a later one.
  const uint32_t stamp = VIO_EventTicketStamp(Channel(d));
  // The dispenser's status as it was when the board sent the count.
  const int status = VIO_EventTicketStatus();
  if (status >= 0) r.status = status;
  int sent = 0;
  while (sent < r.kept && SentBy(r.sent[sent].number, stamp)) sent++;
  if (VIO_EventFirstOfLink()) {
    // A count that came again without a reconnection and tells of nothing new changes nothing
    // (it ends no command: what is owed is not handed out again for it).
    if (VIO_EventCountAgain() && sent == 0 && value == r.left) return;
    // The board's counts since the link went, or since the count before, were lost.
    if (!AfterLostReports(d, value, sent)) return;
  } else {
    // Read after lost reports, a drop may cover many reports: it teaches nothing.
    const bool lost = VIO_EventAfterLostReports() != 0;
    const Matched m = Match(d, value, sent, !lost);
    // Read after lost reports, a count that fits none of the commands is of the last of them.
    if (m == kUnfit && lost) {
      if (!AfterLostReports(d, value, sent)) return;
    } else {
      if (m == kUnfit) OutOfSync(d, value);
      if (m != kBooked) return;
    }
  }
  Counted(d, value);
}

void Fault(int d, int status) {
  if (!(status & 1)) return;
  // A fault that a later status of the board already cleared has passed: the dispenser may be
  // paying again. The newest status is never older than this one (the frame's snapshot may be).
  if (!(VIO_GetTicketStatusNewest(Channel(d)) & 1)) return;
  RdmDispenser& r = gRdmDispensers[d];
  RdmDispenser& o = gRdmDispensers[1 - d];
  if (gRdmDispenserMode == 0 && !r.error && !o.error && RetryMode() == 0 && gSynced) {
    // Asked once more for a few units, never more than the other does not already pay.
    const int ask = Max0(Min(RDM_RETRY_UNITS, OwedUnits(0) - o.inFlight));
    r.queued = 0;
    Command(d, ask);
  }
  r.error = -1;
  if (RetryMode() == 1) Stop(d);
  Resend(gRdmDispenserMode == 2 ? d : 0, false, false);
}

// ---- Processes --------------------------------------------------------------------------------

// More than one pulse length has passed since the stamp.
bool PulseOver(int32_t since, uint32_t now) {
  return now - static_cast<uint32_t>(since) > static_cast<uint32_t>(kMeterPulseMs);
}

// Switches a dispenser's meter output (outputs 8 and above are never switched, the state and
// the stamp follow all the same).
void MeterOutput(int d, int on) {
  RdmDispenser& r = gRdmDispensers[d];
  if (r.meterOutput >= 0 && r.meterOutput < 8) io_output_set(r.meterOutput, on);
  r.meterOutputOn = on;
  if (on) {
    r.meterOnTime = static_cast<int32_t>(FrameClock.realTotalMs);
  } else {
    r.meterOffTime = static_cast<int32_t>(FrameClock.realTotalMs);
  }
}

// Each pulse given is saved, so that a restart gives the rest and no more.
void MeterProcRun(void*) {
  RdmDispenser* r = gRdmDispensers;
  while (OutputPulses(0) > 0 || OutputPulses(1) > 0) {
    const uint32_t now = FrameClock.realTotalMs;
    bool given = false;
    for (int d = 0; d < RDM_DISPENSERS; d++) {
      if (r[d].meter != -1) continue;
      if (r[d].meterOutputOn) {
        if (PulseOver(r[d].meterOnTime, now)) MeterOutput(d, 0);
      } else if (r[d].meterPulses > 0 && PulseOver(r[d].meterOffTime, now)) {
        MeterOutput(d, 1);
        r[d].meterPulses--;
        given = true;
      }
    }
    if (given) Commit();
    ProcSleepFrames(1);
  }
  while (r[0].meterOutputOn || r[1].meterOutputOn) {
    const uint32_t now = FrameClock.realTotalMs;
    for (int d = 0; d < RDM_DISPENSERS; d++) {
      if (r[d].meterOutputOn && PulseOver(r[d].meterOnTime, now)) MeterOutput(d, 0);
    }
    if (r[0].meterOutputOn || r[1].meterOutputOn) ProcSleepFrames(1);
  }
}

void ResyncProcRun(void*) {
  while (!Rdm_ResyncDispensers()) ProcSleepFrames(1);
}

}  // namespace

// ---- Start ------------------------------------------------------------------------------------

void Rdm_ClearMeterState() {
  for (RdmDispenser& r : gRdmDispensers) {
    r.meterOutput = 0;
    r.meterPulses = 0;
    r.meterOutputOn = 0;
    r.meterOnTime = 0;
    r.meterOffTime = 0;
  }
}

void Rdm_TicketsReset() {
  memset(gRdmDispensers, 0, sizeof gRdmDispensers);
  gRdmDispenserMode = 0;
  gRdmAwardToggle = 0;
  gRdmResendToggle = 0;
  gSynced = false;
  gUnitTickets = 0;
  MeterBacklogForget(METER_OWNER_TICKETS);
  VIO_SetStatusSentHook(nullptr);
}

int RdmProc_Init() {
  ProcDef defs[2];
  memset(defs, 0, sizeof defs);
  snprintf(defs[0].name, sizeof defs[0].name, "%s", kMeterProc);
  defs[0].run = MeterProcRun;
  snprintf(defs[1].name, sizeof defs[1].name, "%s", kResyncProc);
  defs[1].run = ResyncProcRun;
  for (ProcDef& d : defs) {
    d.priority = 1;
    d.flags = PROC_PERSISTENT | PROC_OPERATOR;
  }
  const int rc = ProcAddDefs(defs, 2);
  return rc < 0 ? rc : 0;
}

// The matching saved: the board's reports the last run left unread are matched as that run would
// have matched them. Saved commands all went out before this start (number 0: sent by any
// stamp). A saved word out of range is logged and the matching starts from the units alone.
static void RestoreMatching(int d, const rdmTicketAudit_T& t) {
  RdmDispenser& r = gRdmDispensers[d];
  const int kept = t.dispenserKept[d];
  const int left = t.dispenserLeft[d];
  const int step = t.dispenserStep[d];
  const int silent = t.dispenserSilent[d];
  bool valid = kept >= 0 && kept <= RDM_COMMANDS_KEPT && left >= 0 && left <= RDM_UNITS_MAX &&
               step >= 0 && step <= RDM_UNITS_MAX && silent >= 0 &&
               silent < (1 << RDM_COMMANDS_KEPT);
  for (int i = 0; valid && i < kept; i++) {
    const int count = t.dispenserSent[d * RDM_COMMANDS_KEPT + i];
    valid = count >= 0 && count <= RDM_UNITS_MAX;
  }
  if (!valid) {
    GameLog(
        "RdmTicketInit(): dispenser %d's saved matching does not fit (%d commands, count %d, "
        "step %d); its units alone are taken\n",
        d, kept, left, step);
    return;
  }
  r.reportStep = step;
  if (kept == 0) return;  // the board's count is the units saved
  r.left = left;
  for (int i = 0; i < kept; i++) {
    RdmCommand& c = r.sent[i];
    c.count = t.dispenserSent[d * RDM_COMMANDS_KEPT + i];
    c.number = 0;
    c.silent = (silent >> i) & 1;
    r.kept = i + 1;
  }
  r.inFlight = CountAfter(r, r.kept);
}

int RdmTicketInit(int mode, int meter0, int meter1, int output0, int output1) {
  Rdm_ClearMeterState();
  gRdmDispenserMode = mode;
  gRdmAwardToggle = 0;
  gRdmResendToggle = 0;
  const int meters[2] = {meter0, meter1};
  const int outputs[2] = {output0, output1};
  const rdmTicketAudit_T* t = Record();
  for (int d = 0; d < RDM_DISPENSERS; d++) {
    RdmDispenser& r = gRdmDispensers[d];
    r.meter = meters[d];
    if (meters[d] == -1) r.meterOutput = outputs[d];
    r.error = 0;
    // What the board had left to pay at the last save; the resync books what it paid since.
    const int units = t ? t->dispenserUnits[d] : 0;
    r.inFlight = units < 0 ? 0 : Min(units, RDM_UNITS_MAX);
    r.left = r.inFlight;
    r.status = 0;
    r.reportStep = 0;
    r.kept = 0;
    r.queued = 0;
    r.held = 0;
    r.lastDrop = 0;
    r.started = 0;
    if (t) RestoreMatching(d, *t);
  }
  VIO_SetStatusSentHook(StatusSent);
  gSynced = false;
  // The units saved were given at the multiplier then in effect.
  gUnitTickets = t && t->unitTickets > 0 ? t->unitTickets : SetMultiplier();
  VIO_RegisterInput(VIO_CH_DISPENSER_A, Rdm_TicketCallback);
  VIO_RegisterInput(VIO_CH_DISPENSER_B, Rdm_TicketCallback);
  // Meter pulses booked before the restart that the board was not sent.
  MeterBacklogForget(METER_OWNER_TICKETS);
  for (int m = 0; m < 2; m++) {
    const int pulses = t ? t->meterPulses[m] : 0;
    if (pulses > 0) MeterBacklogAdd(METER_OWNER_TICKETS, m, pulses);
  }
  // And those a meter on a digital output had yet to give, after a full pause with the output
  // off (a pulse cut short by the restart must not run into the next one).
  for (int d = 0; d < RDM_DISPENSERS; d++) {
    if (gRdmDispensers[d].meter == -1) MeterOutput(d, 0);
    const int pulses = t ? t->outputPulses[d] : 0;
    if (pulses > 0) Rdm_PulseTicketMeter(d, gRdmDispensers[d].meter, pulses);
  }
  VIO_UpdateOutput();
  Adj_SetChangeCallback(kGroup, "dispenserRetryMode", AdjChangeDispenserRetryModeCB);
  Adj_SetChangeCallback(kGroup, "usePayoutCap", UsePayoutCapChangeCB);
  Adj_SetChangeCallback(kGroup, "ticketMultiplier", AdjChangeTicketMultiplierCB);
  Adj_SetInt(kGroup, "ticketMode", Adj_GetInt(kGroup, "ticketMode"));
  Adj_SetInt(kGroup, "usePayoutCap", Adj_GetInt(kGroup, "usePayoutCap"));
  if (mode == 1 || mode == 2) {
    Adj_SetHidden(kGroup, "singleDispenserLimit", 1);
    AdjDiagRefreshGroup(kGroup);
  }
  if (ProcStart(kResyncProc, nullptr) == 0) {
    GameLog("RdmTicketInit(): %s could not be started; owed tickets wait for a resync\n",
            kResyncProc);
  }
  return 0;
}

int Rdm_ResyncDispensers() {
  if (gSynced) return 1;
  if (VIO_CheckConnected() != VIO_OK || !VIO_StatusLatched()) return 0;
  for (int d = 0; d < RDM_DISPENSERS; d++) {
    RdmDispenser& r = gRdmDispensers[d];
    // What the board paid of the commands saved, or its answer to one of them (the counts read
    // since came as events).
    StartCount(d);
    r.started = 1;
    const int status = VIO_GetTicketStatus(Channel(d));
    r.status = status > 0 ? status : 0;
    if (BoardReportsError(d)) r.error = -1;
  }
  gSynced = true;
  GameLog(
      "Rdm_ResyncDispensers(): the dispensers have %d and %d units left; %d and %d tickets "
      "are owed\n",
      gRdmDispensers[0].inFlight, gRdmDispensers[1].inFlight, Rdm_GetTicketsOwed(0),
      Rdm_GetTicketsOwed(1));
  Resend(0, false, false);
  if (gRdmDispenserMode == 2) Resend(1, false, false);
  Commit();
  return 1;
}

// ---- Awards and reports -----------------------------------------------------------------------

// Raises owed and awarded of the player (saved by the caller's commit).
static void Book(int player, int tickets) {
  rdmTicketAudit_T* t = Record();
  AddClamped(OwedWord(t, player), tickets);
  AddClamped(AwardedWord(t, player), tickets);
}

int Rdm_DispenseTickets(int player, int tickets) {
  if (TicketMode() == 0) return 0;
  Book(player, tickets);
  TakeMultiplier();
  const int n = tickets / Multiplier();
  if (n >= 1) Distribute(player, n);
  Commit();
  return 0;
}

int Rdm_BookTickets(int player, int tickets) {
  if (TicketMode() == 0) return 0;
  Book(player, tickets);
  Commit();
  return 0;
}

int Rdm_QueueTickets(int player, int tickets) {
  TakeMultiplier();
  const int n = tickets / Multiplier();
  if (n < 1) return 0;
  gCommandResult = 0;
  Distribute(player, n);
  Commit();
  return gCommandResult;
}

int Rdm_TicketCallback(int channel, int kind, int value, int32_t) {
  if (channel != VIO_CH_DISPENSER_A && channel != VIO_CH_DISPENSER_B) return -1;
  const int d = channel - VIO_CH_DISPENSER_A;
  // A report that changes nothing saves nothing (an answer changes the matching saved).
  rdmTicketAudit_T before;
  const rdmTicketAudit_T* t = Record();
  if (t) before = *t;
  const int inFlight[2] = {gRdmDispensers[0].inFlight, gRdmDispensers[1].inFlight};
  // The board's first count since the start comes before any of its later reports.
  StartCount(d);
  if (kind == VIO_EVENT_TICKET_COUNT) {
    Progress(d, value);
  } else if (kind == VIO_EVENT_TICKET_STATUS) {
    gRdmDispensers[d].status = value;
    Fault(d, value);
  } else {
    return 0;
  }
  if (!t || memcmp(&before, t, sizeof before) != 0 || inFlight[0] != gRdmDispensers[0].inFlight ||
      inFlight[1] != gRdmDispensers[1].inFlight || MatchingChanged(*t)) {
    Commit();
  }
  return 0;
}

int Rdm_ResendOwed(int player, int clearErrors) {
  const int rc = Resend(player, clearErrors != 0, false);
  Commit();
  return rc;
}

void AdjChangeTicketMultiplierCB(const char*, const char*) {
  if (TakeMultiplier()) {
    Resend(0, false, false);
    if (gRdmDispenserMode == 2) Resend(1, false, false);
    Commit();
  } else if (gSynced && SetMultiplier() != gUnitTickets) {
    GameLog(
        "Rdm: the ticket multiplier %d takes effect once the dispensers have paid the units they "
        "hold\n",
        SetMultiplier());
  }
}

void AdjChangeDispenserRetryModeCB(const char* group, const char* name) {
  const int mode = Adj_GetInt(group, name);
  if (mode == 0) {
    Rdm_ResendOwed(0, 1);
    if (gRdmDispenserMode == 2) Rdm_ResendOwed(1, 1);
  } else if (mode == 1) {
    Rdm_StopDispensers();
  } else {
    GameLog("AdjChangeDispenserRetryModeCB(): Unsupported ticket mode (%d)!\n", mode);
  }
}

void UsePayoutCapChangeCB(const char* group, const char* name) {
  Adj_SetHidden(kGroup, "payoutCap", Adj_GetInt(group, name) == 1 ? 0 : 1);
  AdjDiagRefreshGroup(kGroup);
}

// ---- Counts -----------------------------------------------------------------------------------

int Rdm_GetTicketsOwed(int player) {
  const int32_t* w = OwedWord(Record(), player);
  return w ? *w : 0;
}

int Rdm_GetTicketsAwarded(int player) { return Rdm_GetTicketsAwardedIndexed(player, -1); }

int Rdm_AddTicketsAwarded(int player, int delta) {
  return Rdm_AddTicketsAwardedIndexed(player, delta, -1);
}

int Rdm_AddTicketsOwed(int player, int delta) {
  rdmTicketAudit_T* t = Record();
  if (!t) return 0;
  AddClamped(OwedWord(t, player), delta);
  return Commit();
}

int Rdm_SubTicketsOwed(int player, int paid) { return Rdm_AddTicketsOwed(player, -paid); }

void Rdm_ClearTicketsOwed(int player) {
  rdmTicketAudit_T* t = Record();
  if (!t) return;
  int32_t* w = OwedWord(t, player);
  if (w) *w = 0;
  Commit();
  Rdm_ResendOwed(player, 1);
}

void Rdm_ClearTicketAudit() {
  rdmTicketAudit_T* t = Record();
  if (!t) return;
  t->ticketsAwardedPlayer1 = t->ticketsOwedPlayer1 = 0;
  t->ticketsAwardedPlayer2 = t->ticketsOwedPlayer2 = 0;
  Commit();
  Rdm_ResendOwed(0, 1);
  Rdm_ResendOwed(1, 1);
}

// The indexed audits "tickets_<n>"; index -1 is "tickets" itself.
static rdmTicketAudit_T* IndexedRecord(int index) {
  if (index < 0) return Record();
  char name[AUD_NAME_MAX];
  snprintf(name, sizeof name, "%s_%d", kAudit, index);
  return Record(name);
}

static int SaveIndexed(int index) {
  if (index < 0) return Commit();
  char name[AUD_NAME_MAX];
  snprintf(name, sizeof name, "%s_%d", kAudit, index);
  return Aud_Save(name);
}

void Rdm_ClearTicketAuditIndexed(int index) {
  rdmTicketAudit_T* t = IndexedRecord(index);
  if (!t) return;
  memset(t, 0, sizeof *t);
  SaveIndexed(index);
}

int Rdm_AddTicketsAwardedIndexed(int player, int delta, int index) {
  rdmTicketAudit_T* t = IndexedRecord(index);
  if (!t) return 0;
  AddClamped(AwardedWord(t, player), delta);
  return SaveIndexed(index);
}

int Rdm_GetTicketsAwardedIndexed(int player, int index) {
  const int32_t* w = AwardedWord(IndexedRecord(index), player);
  return w ? *w : 0;
}

bool Rdm_TicketErrorPending(int player) {
  if (Rdm_GetTicketsOwed(player) <= 0) return false;
  const RdmDispenser* r = gRdmDispensers;
  switch (gRdmDispenserMode) {
    case 0: return player == 0 && r[0].error && r[1].error;
    case 1: return player == 0 && r[0].error;
    case 2: return (player == 0 || player == 1) && r[player].error;
    default: return false;
  }
}

float Rdm_SetCurrencyTicketValue(int type) {
  if (type < 0 || type >= 32) {
    GameLog("Rdm_SetCurrencyTicketValue(): currency type %d has no ticket value\n", type);
    return 0.0f;
  }
  const float v = gTicketValueByCurrency[type];
  const int divisor = Adj_GetDivisor(kGroup, "ticketValue");
  if (divisor <= 0) {
    GameLog(
        "Rdm_SetCurrencyTicketValue(): the divisor of tickets/ticketValue is %d; it is not "
        "used\n",
        divisor);
    Adj_SetFloat(kGroup, "ticketValue", v);
    Adj_Save(kGroup, "ticketValue");
    return 0.0f;
  }
  Adj_SetFloat(kGroup, "ticketValue", v + 0.05f / static_cast<float>(divisor));
  Adj_Save(kGroup, "ticketValue");
  return v * static_cast<float>(divisor);
}

// ---- Dispensers -------------------------------------------------------------------------------

int Rdm_TestDispense(int dispenser) {
  if (!ValidDispenser(dispenser)) return -1;
  RdmDispenser& r = gRdmDispensers[dispenser];
  // A dispenser in error starts over with the test unit; one paying keeps its units in flight
  // and the test unit waits behind them (clearing them would pay them twice).
  if (r.error) {
    ClearError(dispenser);
    r.inFlight = 0;
  }
  AddUnits(dispenser, 1);
  Commit();
  return 0;
}

void Rdm_StopDispensers() {
  for (int d = 0; d < RDM_DISPENSERS; d++) {
    if (!gRdmDispensers[d].error) Stop(d);
  }
  Commit();
}

int Rdm_SetDispenserTickets(int dispenser, int units) {
  if (!ValidDispenser(dispenser)) return -1;
  gCommandResult = 0;
  if (gSynced) Replace(dispenser, units);
  Commit();
  return gCommandResult;
}

int Rdm_AddDispenserTickets(int dispenser, int units) {
  if (!ValidDispenser(dispenser)) return -1;
  gCommandResult = 0;
  AddUnits(dispenser, units);
  Commit();
  return gCommandResult;
}

int Rdm_GetDispenserInFlight(int dispenser) {
  return ValidDispenser(dispenser) ? gRdmDispensers[dispenser].inFlight : 0;
}

int Rdm_DispenserInError(int dispenser) {
  return ValidDispenser(dispenser) && gRdmDispensers[dispenser].error ? 1 : 0;
}

int Rdm_SetDispenserMeter(int dispenser, int meter) {
  if (!ValidDispenser(dispenser)) return -1;
  gRdmDispensers[dispenser].meter = meter;
  return 0;
}

int Rdm_PulseTicketMeter(int dispenser, int meter, int pulses) {
  if (!ValidDispenser(dispenser)) return -1;
  if (meter == 0 || meter == 1) {
    MeterBacklogAdd(METER_OWNER_TICKETS, meter, pulses);
    return 0;
  }
  if (meter != -1) return -1;
  gRdmDispensers[dispenser].meterPulses += pulses;
  if (!ProcIsRunning(kMeterProc)) ProcStart(kMeterProc, nullptr);
  return 0;
}

static bool SwitchableMeter(int dispenser) {
  return ValidDispenser(dispenser) && gRdmDispensers[dispenser].meter == -1 &&
         gRdmDispensers[dispenser].meterOutput < 8;
}

void Rdm_MeterOutputOn(int dispenser) {
  if (SwitchableMeter(dispenser)) MeterOutput(dispenser, 1);
}

void Rdm_MeterOutputOff(int dispenser) {
  if (SwitchableMeter(dispenser)) MeterOutput(dispenser, 0);
}
