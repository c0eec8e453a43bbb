// The VIO board's outputs: setters that change the pending output state, and VIO_UpdateOutput,
// which turns it into output packets. Everything here runs on the owner's thread.
//
// A packet's pending state (queued tickets, meter pulses, the watchdog time-out, change flags and
// requests) is taken off only once its write succeeded, so a failed write is repeated by the next
// update instead of losing ticket commands or meter pulses.
#include <stdio.h>
#include <string.h>

#include "io/vio_lib.h"

// Pause after a status command that could not take all queued tickets or meter pulses. The
// countdown drops by one per written status command, so the next five carry none of that kind and
// the sixth takes the next share.
static const int kPacingUpdates = 5;
static const uint8_t kModeService = 2;  // the third mode value the board accepts

// Zeroing clears the change flags along with the values, so nothing goes to the board until a
// setter is called. It also drops queued tickets and pulses and puts the mode back to 0.
void VioOutputReset() { memset(&gVioLib.out, 0, sizeof gVioLib.out); }

static int Used(int channel) { return gVioLib.channels[channel].used; }

// The range test has to come first: Used indexes the channel table without a bounds check of its
// own. The setters also rely on it for the subtraction that turns a channel into an array index.
static int Check(int channel, int first, int last) {
  if (channel < first || channel > last) return VioFail(VIO_INVALID_OBJECT);
  if (!Used(channel)) return VioFail(VIO_NOT_USED);
  return VIO_OK;
}

// ---------------------------------------------------------------------------------------------
// Setters

int VIO_SetOutput(int channel, int on) {
  int rc = Check(channel, VIO_CH_OUTPUT_FIRST, VIO_CH_OUTPUT_LAST);
  if (rc) return rc;
  uint8_t v = on ? 1 : 0;
  uint8_t* slot = &gVioLib.out.outputs[channel - VIO_CH_OUTPUT_FIRST];
  // The flag is only raised here and stays up until a packet is written, so switching on and back
  // off between two updates still sends a packet, with the final value.
  if (*slot != v) gVioLib.out.outputsChanged = 1;
  *slot = v;
  return VIO_OK;
}

int VIO_SetPwm(int channel, int value) {
  // The accepted range is 0 to 4095. It is tested on the int, before the cast to 16 bits could
  // wrap a larger value into range.
  if (value < 0 || value >= 4096) return VioFail(VIO_ERROR);
  int rc = Check(channel, VIO_CH_PWM_FIRST, VIO_CH_PWM_LAST);
  if (rc) return rc;
  uint16_t* slot = &gVioLib.out.pwm[channel - VIO_CH_PWM_FIRST];
  if (*slot != value) gVioLib.out.pwmChanged = 1;
  *slot = (uint16_t)value;
  return VIO_OK;
}

int VIO_SetAnalogOptions(int channel, int first, int second) {
  int rc = Check(channel, VIO_CH_ANALOG_FIRST, VIO_CH_ANALOG_LAST);
  if (rc) return rc;
  uint8_t* o = gVioLib.out.analogOptions[channel - VIO_CH_ANALOG_FIRST];
  uint8_t a = first ? 1 : 0, b = second ? 1 : 0;
  // The flag must be worked out before the two stores below, which overwrite the values it
  // compares with.
  if (o[0] != a || o[1] != b) gVioLib.out.analogChanged = 1;
  o[0] = a;
  o[1] = b;
  return VIO_OK;
}

int VIO_SetAux(int channel, int on) {
  int rc = Check(channel, VIO_CH_AUX1, VIO_CH_AUX2);
  if (rc) return rc;
  uint8_t v = on ? 1 : 0;
  uint8_t* slot = &gVioLib.out.aux[channel - VIO_CH_AUX1];
  if (*slot != v) gVioLib.out.auxChanged = 1;
  *slot = v;
  return VIO_OK;
}

int VIO_AddCoinMeter(int channel, int pulses) {
  int rc = Check(channel, VIO_CH_COIN_METER1, VIO_CH_COIN_METER2);
  if (rc) return rc;
  if (pulses < 0) return VioFail(VIO_ERROR);
  // Pulses add up across calls. BuildStatus takes at most 15 per meter and command, and the
  // remainder stays here for later updates.
  gVioLib.out.meterPending[channel - VIO_CH_COIN_METER1] += pulses;
  gVioLib.out.metersChanged = 1;
  return VIO_OK;
}

int VIO_GetCoinMeterPending(int channel) {
  // Another channel gives 0 without setting an error, so the caller can't tell it from a meter
  // with an empty queue.
  if (channel != VIO_CH_COIN_METER1 && channel != VIO_CH_COIN_METER2) return 0;
  return gVioLib.out.meterPending[channel - VIO_CH_COIN_METER1];
}

int VIO_SetTicketMeter(int channel, int tickets) {
  int rc = Check(channel, VIO_CH_DISPENSER_A, VIO_CH_DISPENSER_B);
  if (rc) return rc;
  if (tickets < 0) return VioFail(VIO_ERROR);
  int d = channel - VIO_CH_DISPENSER_A;
  // Every accepted command, a stop included, moves this counter. VIO_UpdateOutput copies it to
  // ticketsWritten when nothing is left to send, and comparing the two tells whether a command
  // still waits.
  gVioLib.ticketsGiven[d]++;
  if (tickets == 0) {
    gVioLib.out.ticketStop[d] = 1;
  } else {
    // A new count replaces whatever the board pays, so a stop not yet sent is dropped: sent
    // after it, the stop would cancel the new count.
    gVioLib.out.ticketStop[d] = 0;
    // Additions already queued are kept. ServeDispenser sends the set count first and extends it
    // with them in a later status command.
    gVioLib.out.ticketSet[d] = tickets > VIO_TICKETS_MAX ? VIO_TICKETS_MAX : tickets;
  }
  gVioLib.out.ticketsChanged = 1;
  return VIO_OK;
}

int VIO_AddTicketMeter(int channel, int tickets) {
  int rc = Check(channel, VIO_CH_DISPENSER_A, VIO_CH_DISPENSER_B);
  if (rc) return rc;
  if (tickets < 0) return VioFail(VIO_ERROR);
  int d = channel - VIO_CH_DISPENSER_A;
  if (tickets == 0) {
    const VioSample* s = VioLatched();
    // An addition of 0 asks for the latched count to be sent again, which happens only while bit 0
    // of the latched status is set. Otherwise the call returns before the counter moves, since no
    // command was queued that could be waited for.
    if (!(s->ticketStatus[d] & 1)) return VIO_OK;
    gVioLib.out.ticketSet[d] = s->ticketCount[d];
  } else {
    gVioLib.out.ticketAdd[d] += tickets;
  }
  gVioLib.ticketsGiven[d]++;
  gVioLib.out.ticketsChanged = 1;
  return VIO_OK;
}

int VIO_SetDispenserOption(int on) {
  // No change flag is raised, so the option alone causes no packet. It travels with a status
  // command that also serves the dispensers.
  gVioLib.out.ticketOption = on ? 1 : 0;
  return VIO_OK;
}

int VIO_GetTicketStatus(int channel) {
  if (channel != VIO_CH_DISPENSER_A && channel != VIO_CH_DISPENSER_B) {
    return VioFail(VIO_INVALID_OBJECT);
  }
  return VioLatched()->ticketStatus[channel - VIO_CH_DISPENSER_A];
}

int VIO_GetTicketStatusNewest(int channel) {
  if (channel != VIO_CH_DISPENSER_A && channel != VIO_CH_DISPENSER_B) {
    return VioFail(VIO_INVALID_OBJECT);
  }
  VioSample s;
  // This reads a copy of the newest sample, where VIO_GetTicketStatus reads the latched one, so
  // the two can differ until the owner samples again.
  VioNewestCopy(&s);
  return s.ticketStatus[channel - VIO_CH_DISPENSER_A];
}

int VIO_TicketCommandWaiting(int channel) {
  if (channel != VIO_CH_DISPENSER_A && channel != VIO_CH_DISPENSER_B) return 0;
  const int d = channel - VIO_CH_DISPENSER_A;
  // Only equality matters, so the comparison still holds when the counters wrap. With commands 7
  // and 8 given and 6 written, it stays true until an update leaves nothing of the dispenser's
  // queue behind, which moves the written stamp from 6 straight to 8.
  return gVioLib.ticketsWritten[d].load(std::memory_order_relaxed) != gVioLib.ticketsGiven[d];
}

uint32_t VIO_TicketCommandsGiven(int channel) {
  if (channel != VIO_CH_DISPENSER_A && channel != VIO_CH_DISPENSER_B) return 0;
  return gVioLib.ticketsGiven[channel - VIO_CH_DISPENSER_A];
}

uint32_t VIO_EventTicketStamp(int channel) {
  if (channel != VIO_CH_DISPENSER_A && channel != VIO_CH_DISPENSER_B) return 0;
  // Inside an event, the answer is the stamp stored for that event, not the current one: an update
  // may have moved ticketsWritten on since the report was read.
  if (gVioLib.dispatching) return gVioLib.dispatchingStamp;
  return gVioLib.ticketsWritten[channel - VIO_CH_DISPENSER_A].load(std::memory_order_relaxed);
}

int VIO_EventFirstOfLink() {
  // A count that is taken again also answers yes here; VIO_EventCountAgain tells the two cases
  // apart.
  return gVioLib.dispatchingFirstOfLink == VIO_COUNT_FIRST_OF_LINK ||
         gVioLib.dispatchingFirstOfLink == VIO_COUNT_AGAIN;
}

int VIO_EventCountAgain() { return gVioLib.dispatchingFirstOfLink == VIO_COUNT_AGAIN; }

int VIO_EventAfterLostReports() {
  return gVioLib.dispatchingFirstOfLink == VIO_COUNT_AFTER_LOST_REPORTS;
}

int VIO_GetTicketCountFirst(int channel, int* status) {
  if (channel != VIO_CH_DISPENSER_A && channel != VIO_CH_DISPENSER_B) return -1;
  const int d = channel - VIO_CH_DISPENSER_A;
  // The acquire load must stay ahead of the reads of firstStatus and firstCount, so that values
  // stored before a release of the flag are visible here. When the flag is not set, -1 is returned
  // and *status is left untouched.
  if (!gVioLib.firstReady[d].load(std::memory_order_acquire)) return -1;
  if (status) *status = gVioLib.firstStatus[d];
  return gVioLib.firstCount[d];
}

int VIO_EventTicketStatus() { return gVioLib.dispatching ? gVioLib.dispatchingStatus : -1; }

void VIO_SetStatusSentHook(void (*hook)()) { gVioLib.statusSentHook = hook; }
void VIO_SetCoinMeterSentHook(void (*hook)()) { gVioLib.meterSentHook = hook; }

int VIO_OverrideTicketCount(int channel, int count) {
  if (channel != VIO_CH_DISPENSER_A && channel != VIO_CH_DISPENSER_B) {
    return VioFail(VIO_INVALID_OBJECT);
  }
  if (count < 0) count = 0;
  // This changes the owner's latched sample and sends nothing. ServeDispenser takes its remaining
  // count from the same field, so the next queued addition is built on the overridden number.
  VioLatched()->ticketCount[channel - VIO_CH_DISPENSER_A] =
      count > VIO_TICKETS_MAX ? VIO_TICKETS_MAX : count;
  gVioLib.lastError = 0;
  return VIO_OK;
}

int VIO_SetWatchdogTimeout(int timeout) {
  // The time-out shares a byte with the acknowledge bit and has six bits there, hence 0 to 63.
  if (timeout < 0 || timeout >= 64) return VioFail(VIO_ERROR);
  if (!Used(VIO_CH_WATCHDOG)) return VioFail(VIO_NOT_USED);
  gVioLib.out.watchdogTimeout = (uint8_t)timeout;
  gVioLib.out.watchdogChanged = 1;
  return VIO_OK;
}

int VIO_GetWatchdogStatus() {
  if (!Used(VIO_CH_WATCHDOG)) return VioFail(VIO_NOT_USED);
  return VioLatched()->watchdog;
}

int VIO_AckWatchdog() {
  if (!Used(VIO_CH_WATCHDOG)) return VioFail(VIO_NOT_USED);
  // Without bit 0 in the latched status there is nothing to acknowledge, and the call succeeds
  // without queueing anything.
  if (VioLatched()->watchdog & 1) {
    gVioLib.out.watchdogAck = 1;
    gVioLib.out.watchdogChanged = 1;
  }
  return VIO_OK;
}

int VIO_AnswerBoardRequest() {
  if (!Used(VIO_CH_BOARD_VALUE1)) return VioFail(VIO_ERROR);
  if (!Used(VIO_CH_WATCHDOG)) return VioFail(VIO_NOT_USED);
  if (VioLatched()->watchdog & 2) {
    gVioLib.out.echoValue1Requested = 1;
    // AnyPending does not look at echoValue1Requested; the watchdog flag is what gets
    // VIO_UpdateOutput past its early return and on to the echo.
    gVioLib.out.watchdogChanged = 1;
  }
  return VIO_OK;
}

int VIO_EchoBoardValues() {
  if (!Used(VIO_CH_BOARD_VALUE1)) return VioFail(VIO_ERROR);
  if (!Used(VIO_CH_BOARD_VALUE2)) return VioFail(VIO_NOT_USED);
  gVioLib.out.echoBothRequested = 1;
  return VIO_OK;
}

int VIO_SetBoardValue1(int value) {
  if (!Used(VIO_CH_BOARD_VALUE1)) return VioFail(VIO_NOT_USED);
  // The comparison is with the value the board last reported, as latched, not with the last value
  // requested. Setting what the board already holds queues nothing.
  if (value != VioLatched()->value1) {
    gVioLib.out.value1Write = value;
    gVioLib.out.value1Requested = 1;
  }
  return VIO_OK;
}

int VIO_SetBoardValue3(int value) {
  if (!Used(VIO_CH_BOARD_VALUE3)) return VioFail(VIO_NOT_USED);
  if (value != VioLatched()->value3) {
    gVioLib.out.value3 = value;
    gVioLib.out.value3Changed = 1;
  }
  return VIO_OK;
}

int VIO_SendProgramCommand(int command) {
  // There is one slot, not a queue: a second command before the next update replaces the first.
  // Only the low eight bits are kept.
  gVioLib.out.programCommand = (uint8_t)command;
  gVioLib.out.programRequested = 1;
  return VIO_OK;
}

int VIO_SetControlBytes(int first, int second) {
  if (first < 0 || first >= 256 || second < 0 || second >= 256) return VioFail(VIO_ERROR);
  const int values[2] = {first, second};
  for (int i = 0; i < 2; i++) {
    // 255 is sent once and never stored as the lasting value. With 3 stored as the first byte, a
    // call with (255, 10) makes the next status command carry 0xFF and 10, and the one after it 3
    // and 10.
    if (values[i] == 255) {
      gVioLib.out.controlFF[i] = 1;
    } else {
      gVioLib.out.control[i] = (uint8_t)values[i];
      gVioLib.out.controlChanged[i] = 1;
    }
  }
  return VIO_OK;
}

int VIO_GetMode() { return gVioLib.out.mode; }

int VIO_SetMode(int mode) {
  if (mode != 0 && mode != 1 && mode != kModeService) return VioFail(VIO_BAD_MODE);
  gVioLib.out.mode = (uint8_t)mode;
  // The next status command carries the new mode together with 0xFF as its second control byte;
  // after that the stored control byte is sent again.
  gVioLib.out.controlFF[1] = 1;
  return VIO_OK;
}

int VIO_SetLedMode(int channel, int mode) {
  // Only the low byte is judged, as a signed number: 3 to 127 are refused, while 255 reads as -1,
  // passes and is stored as 0xFF.
  if ((int8_t)mode > 2) return VioFail(VIO_ERROR);
  int rc = Check(channel, VIO_CH_LED1, VIO_CH_LED2);
  if (rc) return rc;
  int g = channel - VIO_CH_LED1;
  gVioLib.out.ledMode[g] = (uint8_t)mode;
  gVioLib.out.ledChanged[g] = 1;
  return VIO_OK;
}

int VIO_SetLedEntry(int channel, int entry, int first, int second, int third) {
  if (entry < 0 || entry > 3) return VioFail(VIO_BAD_INDEX);
  if (first < 0 || first > 3) return VioFail(VIO_BAD_VALUE);
  if (gVioLib.out.mode != 1) return VioFail(VIO_BAD_MODE);
  if (channel != VIO_CH_LED1 && channel != VIO_CH_LED2) return VioFail(VIO_NOT_USED);
  int g = channel - VIO_CH_LED1;
  // Writing entry 1, 2 or 3 overwrites the first byte of entry 0 with 0xFF, a value the range
  // check above never lets a caller set. A caller that wants its own first value in entry 0 must
  // therefore set that entry last.
  if (entry > 0) gVioLib.out.ledEntries[g][0][0] = 0xFF;
  gVioLib.out.ledEntries[g][entry][0] = (uint8_t)first;
  gVioLib.out.ledEntries[g][entry][1] = (uint8_t)second;
  gVioLib.out.ledEntries[g][entry][2] = (uint8_t)third;
  gVioLib.out.ledChanged[g] = 1;
  return VIO_OK;
}

int VIO_SetText(int channel, int slot, int length, const char* text) {
  if (slot < 0 || slot > 3) return VioFail(VIO_BAD_INDEX);
  if (length < 0 || length > VIO_TEXT_MAX) return VioFail(VIO_BAD_VALUE);
  if (gVioLib.out.mode != 1) return VioFail(VIO_BAD_MODE);
  if (channel != VIO_CH_TEXT1 && channel != VIO_CH_TEXT2) return VioFail(VIO_NOT_USED);
  // A null text is accepted only with length 0, which empties the slot.
  if (!text && length > 0) return VioFail(VIO_ERROR);
  int d = channel - VIO_CH_TEXT1;
  gVioLib.out.textLength[d][slot] = (uint8_t)length;
  // The whole slot is cleared first, so a shorter text leaves no tail of the longer one before it.
  // The length is stored separately and the text needs no terminator.
  memset(gVioLib.out.text[d][slot], 0, sizeof gVioLib.out.text[d][slot]);
  if (length > 0) memcpy(gVioLib.out.text[d][slot], text, (size_t)length);
  gVioLib.out.textPending[d][slot] = 1;
  gVioLib.out.textChanged[d] = 1;
  return VIO_OK;
}

int VIO_DebugInfo() {
  const VioOutputState& o = gVioLib.out;
  fprintf(stderr, "Debug Info\n");
  fprintf(stderr, "**********\n");
  fprintf(stderr, "coinmeter altered: %d\n", o.metersChanged);
  fprintf(stderr, "coinmeter 1 queue: %d\n", o.meterPending[0]);
  fprintf(stderr, "coinmeter 2 queue: %d\n", o.meterPending[1]);
  fprintf(stderr, "ticketmeter altered: %d\n", o.ticketsChanged);
  fprintf(stderr, "ticketmeter_set 1 queue: %d\n", o.ticketSet[0]);
  fprintf(stderr, "ticketmeter_set 2 queue: %d\n", o.ticketSet[1]);
  fprintf(stderr, "ticketmeter_add 1 queue: %d\n", o.ticketAdd[0]);
  fprintf(stderr, "ticketmeter_add 2 queue: %d\n", o.ticketAdd[1]);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Packets

static int Send(const uint8_t* packet) {
  // The full packet size is written whatever the command, so the encoders must have filled the
  // whole buffer.
  int rc = usbdev_interrupt_write(gVioLib.device, packet, VIO_PACKET_SIZE);
  return VioUsbResult(rc, 1);
}

static int AnyPending(const VioOutputState& o) {
  if (o.outputsChanged || o.pwmChanged || o.analogChanged || o.auxChanged || o.watchdogChanged ||
      o.value3Changed || o.metersChanged || o.ticketsChanged || o.value1Requested ||
      o.programRequested || o.echoBothRequested || o.ledChanged[0] || o.ledChanged[1]) {
    return 1;
  }
  for (int d = 0; d < 2; d++) {
    for (int s = 0; s < 4; s++) {
      if (o.textPending[d][s]) return 1;
    }
  }
  return 0;
}

// This decides about the status command alone, once AnyPending has let the update through. The
// control flags count here but not there, so a changed control byte goes out with an update that
// something else has set off.
static int StatusWanted(const VioOutputState& o) {
  return o.analogChanged || o.metersChanged || o.ticketsChanged || o.watchdogChanged ||
         o.value3Changed || o.auxChanged || o.controlChanged[0] || o.controlChanged[1] ||
         o.controlFF[0] || o.controlFF[1];
}

// One dispenser's part of a status command. Queued additions extend the count the board still
// has to pay, up to the most one command carries.
static void ServeDispenser(VioOutputState* o, int d, vio_status_command* c) {
  // One command per dispenser fits in a packet, so the order decides: a stop first, then a set
  // count, then additions. A stop also empties both queues, so that tickets queued before it are
  // not paid afterwards.
  if (o->ticketStop[d]) {
    c->ticketCommand[d] = 1;
    c->ticketCount[d] = 0;
    o->ticketSet[d] = 0;
    o->ticketAdd[d] = 0;
    o->ticketStop[d] = 0;
  } else if (o->ticketSet[d] > 0) {
    c->ticketCommand[d] = 1;
    // The cap is needed even though VIO_SetTicketMeter applies it: VIO_AddTicketMeter can put the
    // latched count here uncapped.
    c->ticketCount[d] = o->ticketSet[d] > VIO_TICKETS_MAX ? VIO_TICKETS_MAX : o->ticketSet[d];
    o->ticketSet[d] = 0;
  } else if (o->ticketAdd[d] > 0) {
    // The command carries a total, not a difference, so the unpaid count has to be included. With
    // 3 still to pay and 5 queued, 8 is sent if it fits; with room for only 2, the maximum is sent
    // and 3 stay queued. Without room no command is built and the additions wait.
    int remaining = VioLatched()->ticketCount[d];
    int room = VIO_TICKETS_MAX - remaining;
    if (room > 0) {
      int take = o->ticketAdd[d] < room ? o->ticketAdd[d] : room;
      c->ticketCommand[d] = 1;
      c->ticketCount[d] = remaining + take;
      o->ticketAdd[d] -= take;
    }
  }
}

// Builds the status command from o and takes what it carries off o.
static void BuildStatus(VioOutputState* o, uint8_t* packet) {
  vio_status_command c;
  memset(&c, 0, sizeof c);

  o->analogChanged = 0;
  // The bits are inverted: an option that is off sets its bit. Each analog has two bits, so with
  // the first option on and the second off, analog 1 leaves bit 2 clear and sets bit 3, giving
  // 0x08.
  for (int i = 0; i < VIO_ANALOGS; i++) {
    if (!o->analogOptions[i][0]) c.analogOptions |= (uint8_t)(1 << (2 * i));
    if (!o->analogOptions[i][1]) c.analogOptions |= (uint8_t)(1 << (2 * i + 1));
  }

  // After a reconnection the link's first status is read, and sampled by the owner, before any
  // ticket command goes out.
  if (!gVioLib.statusLatched) {
    // The commands wait; the change flag keeps the status commands coming.
  } else if (o->ticketCountdown == 0 || o->ticketStop[0] || o->ticketStop[1]) {
    // A stop for either dispenser doesn't wait for the countdown. Both dispensers are served then,
    // so the other one may send its next share early.
    ServeDispenser(o, 0, &c);
    ServeDispenser(o, 1, &c);
    c.ticketOption = o->ticketOption;
    // Anything left over restarts the pause and keeps ticketsChanged up, which makes later updates
    // go on building status commands until the queues are empty.
    if (o->ticketSet[0] || o->ticketSet[1] || o->ticketAdd[0] || o->ticketAdd[1]) {
      o->ticketCountdown = kPacingUpdates;
    } else {
      o->ticketsChanged = 0;
    }
  } else {
    o->ticketCountdown--;
  }

  o->watchdogChanged = 0;
  // Bits 0 to 5 hold the time-out and bit 7 the acknowledge: a time-out of 10 with an acknowledge
  // gives 0x8A. Both are sent once, and later status commands carry 0 here until a setter is
  // called again.
  c.watchdog = (uint8_t)((o->watchdogTimeout & 0x3F) | (o->watchdogAck ? 0x80 : 0));
  o->watchdogTimeout = 0;
  o->watchdogAck = 0;

  if (o->meterCountdown == 0) {
    for (int m = 0; m < 2; m++) {
      // With 40 pulses queued, this command carries 15, the next five carry none, the sixth
      // carries 15, and after five more the last 10 go out. metersChanged stays up throughout to
      // keep the commands coming.
      int p = o->meterPending[m] < 15 ? o->meterPending[m] : 15;
      c.meterPulses[m] = (uint8_t)p;
      o->meterPending[m] -= p;
    }
    if (o->meterPending[0] || o->meterPending[1]) {
      o->meterCountdown = kPacingUpdates;
    } else {
      o->metersChanged = 0;
    }
  } else {
    o->meterCountdown--;
  }

  if (o->value3Changed) {
    c.hasValue3 = 1;
    c.value3 = o->value3;
    o->value3Changed = 0;
  }

  o->auxChanged = 0;
  c.aux = (uint8_t)(o->aux[0] | (o->aux[1] << 1));

  uint8_t control[2];
  for (int i = 0; i < 2; i++) {
    // While 0xFF goes out, controlChanged is left alone, so a stored value set in the meantime
    // still gets its own status command afterwards.
    if (o->controlFF[i]) {
      control[i] = 0xFF;
      o->controlFF[i] = 0;
    } else {
      control[i] = o->control[i];
      o->controlChanged[i] = 0;
    }
  }
  c.control1 = control[0];
  c.control2 = control[1];
  c.mode = o->mode;
  vio_status_command_encode(&c, packet);
}

// Sends each group of pending state in turn through one shared packet buffer, so a packet must be
// sent before the next is encoded. A failed write doesn't stop the groups after it: its own state
// stays pending, the rest is still tried, and the error is returned at the end.
int VIO_UpdateOutput() {
  VioOutputState& o = gVioLib.out;
  if (!AnyPending(o)) return VIO_OK;
  int failed = 0;
  uint8_t packet[VIO_PACKET_SIZE];

  if (o.outputsChanged || o.pwmChanged) {
    vio_output_command c;
    c.outputs = 0;
    // Each stored output is exactly 0 or 1, so it can be shifted into place: outputs 0 and 2 on
    // give 0x05.
    for (int i = 0; i < VIO_OUTPUTS; i++) c.outputs |= (uint8_t)(o.outputs[i] << i);
    memcpy(c.pwm, o.pwm, sizeof c.pwm);
    vio_output_command_encode(&c, packet);
    if (Send(packet) == VIO_OK) {
      o.outputsChanged = 0;
      o.pwmChanged = 0;
    } else {
      failed = 1;
    }
  }

  if (StatusWanted(o)) {
    // BuildStatus works on a copy, because it clears flags, queues and countdowns while building.
    // The copy replaces the real state only after the write succeeded; on failure it is dropped
    // and nothing was consumed.
    VioOutputState next = o;
    BuildStatus(&next, packet);
    // A dispenser with nothing left to send has its latest command on the board once the packet
    // is written. The read thread stamps what it reads from now on as read after that command
    // (the board's answer may come before the write call returns).
    // A dispenser's ticket command is marked as being written before the stamp moves on: a report
    // stamped with it finds the mark, or the time the write returned (a recount after lost reports
    // takes only commands written well before the report was sent).
    vio_status_command built;
    // Decoding the packet shows which dispensers really got a ticket command, which the pacing and
    // the room left on the board may have prevented.
    vio_status_command_decode(packet, &built);
    uint32_t wasWritten[2];
    uint64_t wasWrite[2];
    for (int d = 0; d < 2; d++) {
      // The old values are kept so that a failed write can put them back.
      wasWrite[d] = gVioLib.ticketWrite[d].load(std::memory_order_relaxed);
      if (built.ticketCommand[d]) {
        gVioLib.ticketWrite[d].store(VIO_TICKET_WRITING, std::memory_order_seq_cst);
      }
      wasWritten[d] = gVioLib.ticketsWritten[d].load(std::memory_order_relaxed);
      // With part of the queue still to send, the latest command is not fully on the board, so the
      // stamp stays and VIO_TicketCommandWaiting keeps answering yes.
      if (next.ticketStop[d] || next.ticketSet[d] > 0 || next.ticketAdd[d] > 0) continue;
      gVioLib.ticketsWritten[d].store(gVioLib.ticketsGiven[d], std::memory_order_seq_cst);
    }
    if (Send(packet) == VIO_OK) {
      const uint32_t writtenMs = VIO_Clock();
      for (int d = 0; d < 2; d++) {
        // A dispenser without a command in this packet keeps the time of its earlier write.
        if (!built.ticketCommand[d]) continue;
        const bool left = next.ticketStop[d] || next.ticketSet[d] > 0 || next.ticketAdd[d] > 0;
        // Time and leftover mark go into one atomic value, so a reader can't see the new time with
        // the old mark.
        gVioLib.ticketWrite[d].store(writtenMs | (left ? VIO_TICKET_LEFT : 0),
                                     std::memory_order_release);
      }
      // This has to be compared before the copy is taken over, when the two queues still differ. A
      // status command without pulses, as during the pause, doesn't call the meter hook.
      const bool pulsesSent =
          next.meterPending[0] != o.meterPending[0] || next.meterPending[1] != o.meterPending[1];
      o = next;
      // The hooks run after the new state is in place. Run earlier, they would see old queues, and
      // whatever they set would be overwritten by the copy.
      if (gVioLib.statusSentHook) gVioLib.statusSentHook();
      if (pulsesSent && gVioLib.meterSentHook) gVioLib.meterSentHook();
    } else {
      // Nothing reached the board as far as is known, so the stamp and write time go back and the
      // command counts as waiting again.
      for (int d = 0; d < 2; d++) {
        gVioLib.ticketsWritten[d].store(wasWritten[d], std::memory_order_relaxed);
        gVioLib.ticketWrite[d].store(wasWrite[d], std::memory_order_relaxed);
      }
      failed = 1;
    }
  }

  if (o.value1Requested) {
    // The channel was in use when the request was made but may not be now. The request is dropped,
    // so it reports failure once instead of on every update.
    if (!Used(VIO_CH_BOARD_VALUE1)) {
      o.value1Requested = 0;
      failed = 1;
    } else {
      vio_write_value1_encode(o.value1Write, packet);
      if (Send(packet) == VIO_OK)
        o.value1Requested = 0;
      else
        failed = 1;
    }
  }

  if (o.programRequested) {
    vio_program_encode(o.programCommand, packet);
    if (Send(packet) == VIO_OK)
      o.programRequested = 0;
    else
      failed = 1;
  }

  if (o.echoValue1Requested) {
    if (!Used(VIO_CH_WATCHDOG) || !Used(VIO_CH_BOARD_VALUE1)) {
      o.echoValue1Requested = 0;
      failed = 1;
    } else {
      VioSample s;
      // The value is fetched at sending time from the newest sample, so a retry echoes what the
      // board reports by then.
      VioNewestCopy(&s);
      vio_echo_value1_encode(s.value1, packet);
      if (Send(packet) == VIO_OK)
        o.echoValue1Requested = 0;
      else
        failed = 1;
    }
  }

  if (o.echoBothRequested) {
    if (!Used(VIO_CH_BOARD_VALUE1) || !Used(VIO_CH_BOARD_VALUE2)) {
      o.echoBothRequested = 0;
      failed = 1;
    } else {
      VioSample s;
      VioNewestCopy(&s);
      vio_echo_both_encode(s.value1, s.value2, packet);
      if (Send(packet) == VIO_OK)
        o.echoBothRequested = 0;
      else
        failed = 1;
    }
  }

  if (o.ledChanged[0] || o.ledChanged[1]) {
    vio_led_command c;
    // Both LED channels share one packet, and these flags tell which of them changed. That is why
    // the two flags are cleared together.
    memcpy(c.changed, o.ledChanged, sizeof c.changed);
    memcpy(c.entries, o.ledEntries, sizeof c.entries);
    memcpy(c.mode, o.ledMode, sizeof c.mode);
    vio_led_command_encode(&c, packet);
    if (Send(packet) == VIO_OK) {
      o.ledChanged[0] = 0;
      o.ledChanged[1] = 0;
    } else {
      failed = 1;
    }
  }

  for (int d = 0; d < 2; d++) {
    for (int s = 0; s < 4; s++) {
      // Each slot is a packet of its own, up to eight in one update. A slot whose write failed
      // stays pending alone, without holding back the others.
      if (!o.textPending[d][s]) continue;
      vio_text_encode(d + 1, s, o.textLength[d][s], o.text[d][s], packet);
      if (Send(packet) == VIO_OK)
        o.textPending[d][s] = 0;
      else
        failed = 1;
    }
    if (!o.textPending[d][0] && !o.textPending[d][1] && !o.textPending[d][2] &&
        !o.textPending[d][3]) {
      o.textChanged[d] = 0;
    }
  }

  return failed ? VioFail(VIO_ERROR) : VIO_OK;
}
