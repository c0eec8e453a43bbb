// Ticket dispensing: an award is booked as owed to the player in the audit "tickets", handed to
// the cabinet's two ticket dispensers on the VIO board (channels 33 and 34) in units of
// "tickets"/"ticketMultiplier" tickets, the board's reports lower the owed count and pulse the
// ticket meter, and what is owed keeps being paid across dispenser errors, unplugged boards and
// restarts.
//
// A board report on a dispenser channel is the count the board still has to pay of its current
// command: the units paid are the units in flight minus that count; a count of 0 ends the
// command. A dispenser that is paying is never sent a new count nor stopped (the board reports
// only every few tickets, so what it paid since its last report would be lost), except when the
// board reports it in error or what is owed was cleared.
//
// The board's reports carry no command number, and the host may read some only after its next
// command went out (the link was down, a frame was slow). Each dispenser keeps the commands it
// was given that the board is not yet known to have taken, oldest first, and the count the board
// last reported of the one it works on. A count can tell of that command or of any kept command
// that had gone out when the count was read. The board takes its commands in order and answers
// each with the count it sets, so a count that only a kept command's count explains (a rise
// always is one) shows the board took it: what the commands before it had left is not paid, and
// nothing of them is booked again. A count below the one last reported is a payment of the
// command the board works on; when a kept command's count explains it too, it is taken for that
// command's answer if the drop is more than one report has covered or the board reports the
// dispenser in error (it was not paying), else for a payment: a command that reaches a paying
// dispenser with at most one report's worth left may so book that rest as paid. What one report
// covers is learned from two counts in a row that covered the same, read in order: a count read
// after a stall may cover the reports the board dropped meanwhile, one read after reports lost on
// the bus those reports. A command whose count is the count the board would have when it takes
// it shows in no count; it is kept until a later command is taken, so that a late answer is still
// known. At most RDM_COMMANDS_KEPT commands are kept: when they are all awaited, a new count waits
// until the board has answered one (a later count replaces it).
// A count that fits nothing is logged as out of sync; the board's count is followed from then on
// and, once the board has answered the latest command, it is sent the game's count again.
//
// A dispenser the board reports in error (jammed or empty) stays marked in error through the
// operator's clears and resets and the dispenser test: the board reports its status only when it
// changes, so a mark cleared while the error lasts would never come back. In the shared pool what
// is owed goes to the other dispenser; otherwise the operator's notice shows. A dispenser in error
// keeps no more units than are owed, and the units of its retry go over to the other one as soon
// as that one has nothing else to pay.
//
// A unit is worth the multiplier that was set when it was given: a new multiplier takes effect
// once the dispensers hold no unit given in the old one (none in flight, answered or queued), and
// what is owed is then handed out in the new units. The multiplier in effect is saved with the
// owed counts, so that what the board paid while the game was down is booked at it.
//
// The units each dispenser has on the board are saved with the owed counts (a command not yet
// sent counts as not given), and so is the matching (the count last counted, the commands kept,
// what one report covers): after a restart the board's counts the last run left unread, from its
// first status on, are matched as that run would have matched them and tell what was paid
// meanwhile; what is owed is then sent again. So are the ticket meter's pulses: the board
// takes at most 15 every sixth update, fewer than two dispensers can pay, and those not yet sent
// are saved and sent again.
//
// Depends on: core (log, processes, frame clock), io (the VIO board library, coin meters and
// outputs), stores/adjust.h, stores/audit.h. Main thread only: the board's reports are
// dispatched on the main thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
  RDM_DISPENSERS = 2,
  RDM_UNITS_MAX = 1023,   // units one board command carries
  RDM_RETRY_UNITS = 3,    // asked once more of a failing dispenser (retry mode 0)
  RDM_COMMANDS_KEPT = 8,  // commands a dispenser keeps until the board is known to have taken them
};

// The audit "tickets" (record type "rdmTicketAudit_T").
struct rdmTicketAudit_T {
  int32_t ticketsAwardedPlayer1;
  int32_t ticketsOwedPlayer1;
  int32_t ticketsAwardedPlayer2;
  int32_t ticketsOwedPlayer2;
  int32_t dispenserUnits[RDM_DISPENSERS];  // units on the board at the last save
  int32_t meterPulses[2];  // ticket meter pulses of coin meters 0 and 1 not yet sent to the board
  int32_t outputPulses[RDM_DISPENSERS];  // pulses each dispenser's digital-output meter has yet
                                         // to give
  // Each dispenser's matching at the last save, so that the board's reports a restart leaves
  // unread are matched as they would have been: the board's count last counted, the most units
  // one report covered, and the commands sent that the board is not known to have taken (their
  // counts, oldest first, and bit i set when command i shows in no count).
  int32_t dispenserLeft[RDM_DISPENSERS];
  int32_t dispenserStep[RDM_DISPENSERS];
  int32_t dispenserKept[RDM_DISPENSERS];
  int32_t dispenserSent[RDM_DISPENSERS * RDM_COMMANDS_KEPT];
  int32_t dispenserSilent[RDM_DISPENSERS];
  int32_t unitTickets;  // tickets one unit given to the dispensers is worth (0: "ticketMultiplier")
};
static_assert(sizeof(rdmTicketAudit_T) == 140, "rdmTicketAudit_T layout");

// A command given to a dispenser that the board is not yet known to have taken.
struct RdmCommand {
  int32_t count;    // the count it sets on the board
  uint32_t number;  // the board library's number of it (VIO_TicketCommandsGiven)
  int32_t silent;   // 1: the board's count was this already, so its answer may show in no count
};

// One dispenser.
struct RdmDispenser {
  int32_t inFlight;       // units of the board command now being paid (0 to 1023)
  int32_t queued;         // units waiting behind that command
  int32_t meter;          // ticket meter: 0 or 1 coin meter, -1 a digital output
  int32_t meterOutput;    // that output (0 to 7) when meter is -1
  int32_t meterPulses;    // output pulses still to give
  int32_t meterOutputOn;  // 1 while that output is on
  int32_t meterOnTime;    // real-time ms when it last went on / off
  int32_t meterOffTime;
  int32_t error;       // 0, or -1 after the board reported an error or an empty dispenser
  int32_t left;        // the board's count of the command it is known to work on, as last counted
  int32_t status;      // the dispenser's status as the board last reported it, in the order of
                       // its counts
  int32_t reportStep;  // the most units one count of the board has covered so far
  int32_t kept;        // commands in sent
  RdmCommand sent[RDM_COMMANDS_KEPT];  // given, not yet known to be taken; oldest first
  int32_t held;       // 1: a count waits for room among the kept commands before it goes out
  int32_t heldCount;  // that count
  int32_t lastDrop;   // the units the last count read in order covered (0 after anything else)
  int32_t started;    // the board's first count since the start has been matched
};

extern RdmDispenser gRdmDispensers[RDM_DISPENSERS];
// 0 both dispensers serve one pool (player 0), 1 only dispenser 0, 2 one dispenser per player.
extern int32_t gRdmDispenserMode;
extern int32_t gRdmAwardToggle;   // which dispenser gets the next whole award
extern int32_t gRdmResendToggle;  // the same for resends
// The default ticket value per currency type: 0.01 for types 0 to 17, 0 from 18 on.
extern const float gTicketValueByCurrency[32];

// Called by RedemptionInit: this game passes (0, 1, 1, 0, 0). Registers the board channels,
// takes the units in flight from the audit and starts the process that resends what is owed once
// the board's status is in. 0.
int RdmTicketInit(int mode, int meter0, int meter1, int output0, int output1);
// Books an award (owed and awarded raised, one save) and dispenses it. 0.
int Rdm_DispenseTickets(int player, int tickets);
// The booking half of Rdm_DispenseTickets: owed and awarded raised, one save; nothing in ticket
// mode 0. 0.
int Rdm_BookTickets(int player, int tickets);
// The dispensing half of Rdm_DispenseTickets without booking. 0, -1 for a failed board call.
int Rdm_QueueTickets(int player, int tickets);
// The board's report (kind 1 the count still to pay, 2 the status bits): 0, or -1 for a channel
// other than 33 or 34.
int Rdm_TicketCallback(int channel, int kind, int value, int32_t timeMs);
// Shares the player's owed tickets over the dispensers again (clear: both error marks first,
// except that of a dispenser the board still reports in error). 0, or -1 when "ticketMode" is 0.
int Rdm_ResendOwed(int player, int clearErrors);
// After a start: once the board is connected and its status latched, books what the board paid
// since the units in flight were saved, marks the dispensers it reports in error and resends
// what is owed. 1 when done (now or before), 0 while waiting for the board.
int Rdm_ResyncDispensers();

// Change callbacks of "tickets"/"dispenserRetryMode" and "tickets"/"usePayoutCap".
void AdjChangeDispenserRetryModeCB(const char* group, const char* name);
void UsePayoutCapChangeCB(const char* group, const char* name);
// Change callback of "tickets"/"ticketMultiplier": the new multiplier takes effect once the
// dispensers hold no unit given in the old one (at once when they hold none).
void AdjChangeTicketMultiplierCB(const char* group, const char* name);

// Player 0 or 1; 0 for another player or without record.
int Rdm_GetTicketsOwed(int player);
int Rdm_GetTicketsAwarded(int player);
// count = max(0, count + delta), saved (also for another player, changing nothing): the save's
// result (0 without record).
int Rdm_AddTicketsAwarded(int player, int delta);
int Rdm_AddTicketsOwed(int player, int delta);
int Rdm_SubTicketsOwed(int player, int paid);
// Owed of the player = 0, saved, then resent with the error marks cleared (operator resets).
void Rdm_ClearTicketsOwed(int player);
// All four counts 0, saved, both players resent with the error marks cleared.
void Rdm_ClearTicketAudit();
// The indexed twins on the audit named "tickets_<n>" (bookkeeping only).
void Rdm_ClearTicketAuditIndexed(int index);
int Rdm_AddTicketsAwardedIndexed(int player, int delta, int index);
int Rdm_GetTicketsAwardedIndexed(int player, int index);
// Whether the operator notice of tickets owed but not payable shows.
bool Rdm_TicketErrorPending(int player);
// "ticketValue" = the currency's default ticket value; that value x its divisor (0 for a type
// outside 0..31 or a divisor that is not positive, both logged).
float Rdm_SetCurrencyTicketValue(int type);
// Clears the dispenser's error (unless the board still reports it) and units in flight and adds
// one unit (the dispenser test). 0, or -1 for a dispenser other than 0 and 1.
int Rdm_TestDispense(int dispenser);
// Every dispenser not in error: nothing in flight or queued, stopped.
void Rdm_StopDispensers();
// Replace or add to one dispenser's units: 0, or -1 for another dispenser or a failed board call.
int Rdm_SetDispenserTickets(int dispenser, int units);
int Rdm_AddDispenserTickets(int dispenser, int units);
int Rdm_GetDispenserInFlight(int dispenser);
int Rdm_DispenserInError(int dispenser);
int Rdm_SetDispenserMeter(int dispenser, int meter);
// Pulses a dispenser's ticket meter: coin meter 0 or 1, or (-1) its digital output through the
// process "ExtTicketMeterProc". 0, or -1 for another meter or dispenser.
int Rdm_PulseTicketMeter(int dispenser, int meter, int pulses);
void Rdm_MeterOutputOn(int dispenser);
void Rdm_MeterOutputOff(int dispenser);
void Rdm_ClearMeterState();
// Registers "ExtTicketMeterProc" and "RdmResyncProc": 0, or the negative result of registering.
int RdmProc_Init();

// Forgets the dispensers, the mode and the toggles (tests, and a second start-up).
void Rdm_TicketsReset();
