// State shared by the two files of the VIO board library (io/vio_link.cpp, io/vio_output.cpp).
// Nothing outside the library includes this header: other modules use io/vio.h.
#pragma once
#include <atomic>
#include <stdint.h>

#include "core/thread.h"
#include "io/usbdev.h"
#include "io/vio_boardclock.h"
#include "io/vio.h"
#include "io/vio_packet.h"

// A dispenser's last ticket write (VioLibrary::ticketWrite): the time its write returned in the
// low 32 bits, and these marks above them.
static const uint64_t VIO_TICKET_WRITING = 1ull << 32;
static const uint64_t VIO_TICKET_LEFT = 1ull << 33;

// A dispenser count event's flag (VioEvent::linkFirst): the count came with the first status of a
// link made again; it was read after reports lost on the bus, before the count comes again; or it
// is that count again, after reports lost on the bus or a start.
enum { VIO_COUNT_FIRST_OF_LINK = 1, VIO_COUNT_AFTER_LOST_REPORTS = 2, VIO_COUNT_AGAIN = 3 };

// The board's firmware update status (channel 35).
struct VioFirmwareStatus {
  int32_t connected;  // 1 once the bootloader was opened
  int32_t stage;
  double progress;
  int32_t error;
  double failFirst, failLast;  // the range or block that failed
};

struct VioTimedValue {
  int32_t value;
  uint32_t changedMs;
  uint32_t previousMs;
};

// One snapshot of every input channel.
struct VioSample {
  uint32_t receivedMs;
  vio_switch_record switches[VIO_SWITCHES];
  VioTimedValue analog[VIO_ANALOGS];
  VioTimedValue selector[2];
  int32_t watchdog;
  int32_t value1, value2, value3;
  int32_t version;
  int32_t statusFlags;
  int32_t ticketCount[2];
  int32_t ticketStatus[2];
  int32_t aux[2];
  int32_t statusSeen;  // 1 once a status packet of the board is in the sample
  VioFirmwareStatus firmware;
};

struct VioChannelEntry {
  uint8_t used;
  // Registered by the owner at any time, read by the read thread as it queues an event.
  std::atomic<VIO_InputCallback> callback;
};

struct VioEvent {
  VIO_InputCallback callback;
  int32_t channel;
  uint8_t kind;
  int32_t value;
  int32_t timeMs;
  uint8_t linkFirst;        // a dispenser's count: VIO_COUNT_FIRST_OF_LINK or _AFTER_LOST_REPORTS
  uint32_t ticketsWritten;  // a dispenser event: its dispenser's ticketsWritten when it was read
  int16_t ticketStatus;     // a dispenser's count: its status in the same packet; else -1
};

// What goes out with the next VIO_UpdateOutput.
struct VioOutputState {
  uint8_t outputs[VIO_OUTPUTS];
  uint8_t outputsChanged;
  uint16_t pwm[VIO_PWMS];
  uint8_t pwmChanged;
  uint8_t analogOptions[VIO_ANALOGS][2];
  uint8_t analogChanged;
  uint8_t control[2];
  uint8_t controlChanged[2];
  uint8_t controlFF[2];
  uint8_t mode;
  uint8_t watchdogTimeout;
  uint8_t watchdogAck;
  uint8_t watchdogChanged;
  int32_t meterPending[2];
  uint8_t metersChanged;
  int32_t meterCountdown;
  uint8_t ticketStop[2];
  int32_t ticketSet[2];
  int32_t ticketAdd[2];
  uint8_t ticketOption;
  uint8_t ticketsChanged;
  int32_t ticketCountdown;
  int32_t value1Write;
  uint8_t value1Requested;
  int32_t value3;
  uint8_t value3Changed;
  uint8_t echoBothRequested;
  uint8_t echoValue1Requested;
  uint8_t programCommand;
  uint8_t programRequested;
  uint8_t aux[2];
  uint8_t auxChanged;
  uint8_t ledChanged[2];
  uint8_t ledMode[2];
  uint8_t ledEntries[2][4][3];
  uint8_t textChanged[2];
  uint8_t textPending[2][4];
  uint8_t textLength[2][4];
  char text[2][4][32];
};

struct VioLibrary {
  VioChannelEntry channels[VIO_CHANNELS];
  VioSample samples[3];
  std::atomic<uint8_t> newest;
  std::atomic<uint8_t> latched;
  VioEvent ring[VIO_EVENT_RING_SIZE];
  std::atomic<uint32_t> ringWrite;
  std::atomic<uint32_t> ringRead;
  VioOutputState out;
  int options;
  std::atomic<int> connected;
  std::atomic<int> stop;
  usbdev* device;  // opened and closed only by the owner's thread
  usbdev* bootDevice;
  ThreadHandle readThread;
  int readThreadStarted;
  std::atomic<int> readCount;
  std::atomic<uint32_t> readErrors;  // failed reads that were not a disconnect
  std::atomic<uint32_t> eventDrops;  // events the full ring could not take
  uint32_t dropsLogged;              // read thread only: drops when the burst was last logged
  std::atomic<uint32_t> lastPacketMs;
  int lastError;
  char logPath[256];
  VIO_SpamCallback spam;
  uint32_t clockBase;
  uint32_t packetsSeen[4];  // per input packet type
  // The board's time as its reports tell it, for the switch filter (read thread; VIO_Init clears
  // it, a reconnection keeps it: the reports the board kept while the link was down follow on).
  vio_board_clock boardClock;
  // Per switch, the transition count the first switch packet started it from (its level then).
  // Written by the read thread before it queues the switch's first event, read by the owner when
  // it takes that event.
  uint8_t switchStart[VIO_SWITCHES];
  // Set by a (re)connection: the link's first status packet reports each dispenser's count even
  // when it looks unchanged (a recount). Written before the read thread starts, then read and
  // cleared by it alone.
  uint8_t countUnknown[2];
  // Read thread: the board's reports were lost on the bus (a status read after a gap of more than
  // one and a half report periods, by a read that waited for it), or the first status since the
  // start may be an old one (the board keeps only its newest packets); the dispenser's count comes
  // again, flagged as the first of a link, with a status the board sent after every command it is
  // stamped with had reached it (see ticketWrite).
  uint8_t countLost[2];
  // Read thread: when the read that returned the packet being handled began to wait for it (reads
  // that timed out meanwhile included), and when the last status packet was read.
  uint32_t readWaitMs;
  uint32_t statusReadMs;
  // Cleared by a reconnection, set by the read thread once the link's first status packet is
  // read. Ticket commands wait for it, so that it is read before them and tells of the commands
  // the board had (at the first connection there are none).
  std::atomic<uint8_t> statusSinceConnect;
  // Owner's thread: VIO_SampleInput has found statusSinceConnect set since the connection. Ticket
  // commands wait for this rather than for the read thread, so that when they go out after a
  // reconnection depends on the owner's frames alone.
  uint8_t statusLatched;
  uint8_t connectedBefore;  // owner's thread: a connection was made since VIO_Init
  // Per dispenser: ticket commands given (owner's thread), and the number of the latest one the
  // board has been sent (written by the owner, read by the read thread to stamp its events).
  uint32_t ticketsGiven[2];
  std::atomic<uint32_t> ticketsWritten[2];
  // Per dispenser, the last status packet that carried a ticket command (written by the owner,
  // read by the read thread): VIO_TICKET_WRITING while its write is under way, else the time its
  // write returned, with VIO_TICKET_LEFT set while part of the command is still to be sent.
  std::atomic<uint64_t> ticketWrite[2];
  // Owner's thread, while VIO_DispatchEvents delivers a dispenser event: the dispenser's ticket
  // commands written when it was read; it came with the first status of a new link.
  int dispatching;
  uint32_t dispatchingStamp;
  int dispatchingFirstOfLink;
  int dispatchingStatus;
  // Per dispenser: its count and status in the first status packet read since VIO_Init (the
  // board's count when the program first hears from it; that packet queues no events). Written
  // by the read thread before it queues any later event of the dispenser; offered (firstReady 1)
  // until one of those has been dispatched.
  int32_t firstCount[2];
  int32_t firstStatus[2];
  std::atomic<uint8_t> firstReady[2];
  void (*statusSentHook)();
  void (*meterSentHook)();
};

extern VioLibrary gVioLib;

// Stores code as the last error and returns it.
int VioFail(int code);
// Maps a USB helper result to a library code (reads and writes differ for other failures).
int VioUsbResult(int usbResult, int writing);
// The latched sample (no writer touches it), and a copy of the newest one.
VioSample* VioLatched();
void VioNewestCopy(VioSample* out);
// A writer's working sample (a copy of the newest) and its publication: the read thread's, and
// the flash thread's while the board is in its bootloader and the read thread is down.
VioSample* VioSampleBegin(uint8_t* index);
void VioSamplePublish(uint8_t index);
// Aborts and joins a running flash thread, closes the bootloader and drops the image (VIO_Exit).
void VioFlashRelease();
// The loaded firmware image (VIO_FIRMWARE_SIZE bytes), or null.
const uint8_t* VioFirmwareImage();
// Clears the output state (VIO_Init).
void VioOutputReset();
