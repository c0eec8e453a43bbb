// The VIO board library: the cabinet's I/O board on USB (0C70:0780). One board per process.
//
// The link (connect, disconnect, the read thread), the input packets and how they become
// samples and events live in io/vio_link.cpp; the setters of the board's outputs and
// VIO_UpdateOutput, which turns them into output packets, in io/vio_output.cpp. The byte
// layouts of every packet are in io/vio_packet.h.
//
// Every operation returns 0 (or the value asked for) or a negative VIO_* code, which is also kept
// as the last error. Channel arguments are the fixed channel numbers below.
// Depends on: core/clock (the monotonic clock), core/thread, io/hexfield, io/iolib, io/usbdev,
// io/vio_packet.
#pragma once
#include <stdint.h>

enum {
  VIO_VENDOR_ID = 0x0C70,
  VIO_PRODUCT_ID = 0x0780,
};

// Result codes.
enum {
  VIO_OK = 0,
  VIO_ERROR = -1,
  VIO_INVALID_OBJECT = -2,  // channel outside the operation's range
  VIO_DISCONNECTED = -3,
  VIO_NOT_USED = -4,  // channel not registered
  VIO_READ_ERROR = -5,
  VIO_WRITE_FAILED = -6,  // a packet write failed for another reason (the code has no name)
  VIO_TIMEOUT = -7,
  VIO_OVERFLOW = -8,
  VIO_DEV_HANDLE_NULL = -9,
  VIO_BAD_VALUE = -11,  // LED first byte or text length out of range
  VIO_BAD_INDEX = -12,  // LED entry or text slot out of range
  VIO_BAD_MODE = -13,   // mode byte not accepted / not 1
};

// Channel numbers (VIO_Channel).
enum VIO_Channel {
  VIO_CH_SWITCH_FIRST = 0,  // switches 0..18
  VIO_CH_SWITCH_LAST = 18,
  VIO_CH_ANALOG_FIRST = 19,  // analog inputs 1..4, 12 bits
  VIO_CH_ANALOG_LAST = 22,
  VIO_CH_WATCHDOG = 23,
  VIO_CH_BOARD_VALUE1 = 24,
  VIO_CH_BOARD_VALUE2 = 25,
  VIO_CH_BOARD_VALUE3 = 26,
  VIO_CH_VERSION = 27,
  VIO_CH_STATUS_FLAGS = 28,
  VIO_CH_COIN_METER1 = 29,
  VIO_CH_COIN_METER2 = 30,
  VIO_CH_SELECTOR1 = 31,
  VIO_CH_SELECTOR2 = 32,
  VIO_CH_DISPENSER_A = 33,
  VIO_CH_DISPENSER_B = 34,
  VIO_CH_FIRMWARE = 35,
  VIO_CH_OUTPUT_FIRST = 36,  // digital outputs 0..7
  VIO_CH_OUTPUT_LAST = 43,
  VIO_CH_PWM_FIRST = 44,  // PWM outputs 0..15, 12 bits
  VIO_CH_PWM_LAST = 59,
  VIO_CH_AUX1 = 60,
  VIO_CH_AUX2 = 61,
  VIO_CH_LED1 = 62,
  VIO_CH_LED2 = 63,
  VIO_CH_TEXT1 = 64,
  VIO_CH_TEXT2 = 65,
  VIO_CHANNELS = 66,
};

// Kinds of input events.
enum {
  VIO_EVENT_TICKET_COUNT = 1,   // a dispenser's count of tickets still to pay changed
  VIO_EVENT_TICKET_STATUS = 2,  // a dispenser's status bits changed (bit 0 error or empty)
  VIO_EVENT_INPUT = 3,          // an input value changed
};

// Options of VIO_ConnectEx.
enum { VIO_OPT_CALLBACKS_IN_READ_THREAD = 0x10000 };

enum { VIO_EVENT_RING_SIZE = 4096 };

// Called with (channel, kind, value, ms of the monotonic clock when the event was queued, low
// 32 bits); the result is not used.
typedef int (*VIO_InputCallback)(int channel, int kind, int value, int32_t timeMs);
// Called for every switch change refused as bouncing: (channel, ms since the last accepted one).
typedef void (*VIO_SpamCallback)(int channel, int intervalMs);

// Firmware update: the board restarts into its USB bootloader, and a flash thread erases,
// blank-checks, writes and verifies the board's flash (io/vio_flash.cpp). An operator tool calls
// VIO_LoadFirmwareFile, then VIO_StartFlash until it returns 0, then polls VIO_GetFlashStatus
// (after VIO_SampleInput); channel 35 must be registered.
enum {
  VIO_BOOT_VENDOR_ID = 0x15A2,
  VIO_BOOT_PRODUCT_ID = 0x0035,
  VIO_FIRMWARE_SIZE = 0x10000,
};
// Loads a Motorola S-record file (its S1 records): 0, or -1 (logged) when the file cannot be
// read or a record is bad; a bad file leaves no image.
int VIO_LoadFirmwareFile(const char* path);
// -1 after asking the running board to restart into its bootloader; otherwise opens the
// bootloader: 0, or VIO_ERROR.
int VIO_EnterBootloader();
// 0 once the flash thread starts; -1 while the board is being switched to its bootloader, while
// a flash runs, without an image or without channel 35.
int VIO_StartFlash();
// The latched update status: bootloader flag, stage (0 idle, 1..7 running), progress in the
// stage (0..1), error (-1 none, else the stage that failed). VIO_NOT_USED without channel 35.
int VIO_GetFlashStatus(int* bootloader, int* stage, double* progress, int* error);
// The first and last address of the block or range that failed.
int VIO_GetFlashFailRange(double* first, double* last);
// Ends a running flash between two tries (the update ends with the stage as its error): 0, or
// VIO_ERROR when no flash runs.
int VIO_AbortFlash();

// Link, samples and events.
int VIO_Init();
int VIO_Exit();
int VIO_Connect();
int VIO_ConnectEx(int options);
int VIO_Disconnect();
int VIO_CheckConnected();
int VIO_SampleInput();
int VIO_RegisterInput(int channel, VIO_InputCallback callback);
int VIO_DispatchEvents();

// Readers of the latched sample.
int VIO_GetSwitchState(int channel);
int VIO_GetSwitchCount(int channel);
int VIO_GetSwitch(int channel, int* count, int* intervalMs);
// The transition count a switch (0..18) started from with the first switch packet since VIO_Init:
// 1 when it was closed then, else 0 (also before that packet). Its first event counts from it.
int VIO_GetSwitchStartCount(int channel);
int VIO_GetAnalog(int channel, int* intervalMs);
int VIO_GetSelector(int channel);
int VIO_GetBoardValue(int channel);
int VIO_GetValue(int channel);
int VIO_GetRawValue(int channel);
// 1 once the latched sample holds a status packet of the board (its dispensers' counts and
// status bits) read since VIO_Init, else 0.
int VIO_StatusLatched();

int VIO_GetLastError();
int VIO_ClearLastError();
const char* VIO_ErrorName(int code);
int VIO_IsFailure(int code);
int VIO_MsSinceLastRead();
int VIO_ResetReadWatch();
int VIO_GetReadCount();
// Events dropped because the event ring was full, since VIO_Init (each burst is logged once).
uint32_t VIO_GetEventDrops();
// Read errors of the read thread that were not a disconnect, since VIO_Init. After a few in a
// row the thread waits a few milliseconds before each next read (logged once per burst).
uint32_t VIO_GetReadErrors();
int VIO_SetLogPath(const char* path);
int VIO_SetSpamCallback(VIO_SpamCallback callback);
const char* VIO_GetVersion();
int VIO_GetRevision();
// The library clock: ms of the monotonic clock (core/clock.h) since VIO_Init. Debounce (on the
// board's time as its reports place it on this clock), sample times and the silence watch run on
// it, so setting the date moves none of them.
uint32_t VIO_Clock();

// Outputs (sent by the next VIO_UpdateOutput).
int VIO_UpdateOutput();
int VIO_SetOutput(int channel, int on);
int VIO_SetPwm(int channel, int value);
int VIO_SetAnalogOptions(int channel, int first, int second);
int VIO_SetAux(int channel, int on);
int VIO_AddCoinMeter(int channel, int pulses);
// Pulses of a coin meter (channel 29 or 30) not yet sent to the board; 0 for another channel.
int VIO_GetCoinMeterPending(int channel);
int VIO_SetTicketMeter(int channel, int tickets);
int VIO_AddTicketMeter(int channel, int tickets);
int VIO_SetDispenserOption(int on);
int VIO_GetTicketStatus(int channel);
// The dispenser's status (33 or 34) in the newest status the board sent that the read thread has
// taken in: never older than an event waiting to be dispatched. Negative for another channel.
int VIO_GetTicketStatusNewest(int channel);
// Ticket commands and the board's reports, which carry no command number: 1 while a ticket
// command given to the dispenser (33 or 34) has not yet been sent to the board, else 0.
int VIO_TicketCommandWaiting(int channel);
// The number of ticket commands given to the dispenser (33 or 34) since VIO_Init: the number of
// the latest one. The board is sent them in this order; one replaced before it went out never is.
uint32_t VIO_TicketCommandsGiven(int channel);
// The number of the dispenser's latest ticket command that had been sent to the board when the
// report now being dispatched by VIO_DispatchEvents was read: the report may tell of that command
// or of one before it, never of a later one. Outside a dispatch: the number sent so far.
uint32_t VIO_EventTicketStamp(int channel);
// Inside a dispenser's count callback run by VIO_DispatchEvents: 1 when the count came with the
// first status of a link made again (the board may have paid meanwhile, its reports lost with
// the link), or again after reports lost on the bus or after a start, once the board sent a status
// after every command the stamp holds had reached it; else 0.
int VIO_EventFirstOfLink();
// Inside a dispenser's count callback run by VIO_DispatchEvents: 1 when the count came again
// without a reconnection (VIO_EventFirstOfLink: reports lost, or a start); else 0.
int VIO_EventCountAgain();
// Inside a dispenser's count callback run by VIO_DispatchEvents: 1 when the count was read after
// reports lost on the bus, before the count came again (VIO_EventFirstOfLink); else 0.
int VIO_EventAfterLostReports();
// Inside a dispenser's count callback run by VIO_DispatchEvents: the dispenser's status in the
// status the count came with; -1 elsewhere.
int VIO_EventTicketStatus();
// The dispenser's (33 or 34) count in the first status packet read since VIO_Init, and its status
// in *status: offered until one of the dispenser's events has been dispatched after it (its
// counts since then come as events). -1 before that packet, after that event, or for another
// channel. A dispenser's events read before its callback was registered wait in the queue.
int VIO_GetTicketCountFirst(int channel, int* status);
// Runs on the owner's thread each time VIO_UpdateOutput has sent a status command (ticket
// commands, meter pulses; null: nothing runs).
void VIO_SetStatusSentHook(void (*hook)());
// Runs on the owner's thread each time VIO_UpdateOutput has sent a status command that carried
// coin meter pulses (null: nothing runs). Independent of the hook above.
void VIO_SetCoinMeterSentHook(void (*hook)());
int VIO_OverrideTicketCount(int channel, int count);
int VIO_SetWatchdogTimeout(int timeout);
int VIO_GetWatchdogStatus();
int VIO_AckWatchdog();
int VIO_AnswerBoardRequest();
int VIO_EchoBoardValues();
int VIO_SetBoardValue1(int value);
int VIO_SetBoardValue3(int value);
int VIO_SendProgramCommand(int command);
int VIO_SetControlBytes(int first, int second);
int VIO_GetMode();
int VIO_SetMode(int mode);
int VIO_SetLedMode(int channel, int mode);
int VIO_SetLedEntry(int channel, int entry, int first, int second, int third);
int VIO_SetText(int channel, int slot, int length, const char* text);
int VIO_DebugInfo();
