// The USB magnetic-stripe card readers: the "Xico 7104USB" (track lines in 8-byte packets,
// text commands by control transfer) and the "MSR-100" (a keyboard that types the tracks).
// One model is open at a time; its reader thread parses the tracks and hands a swipe over to
// the game thread, whose HidCardPoll decodes it (io/cardrecord.h) and calls the card callback.
//
// The two threads meet in two bit words (host requests, reader status) changed with atomic bit
// operations, and in the hand-off texts, which change together with the status under a lock. A
// Xico swipe is handed over once complete: with its track-2 line, or when the reader has gone
// quiet after its track-1 line. The reader thread is joined whenever the model closes.
// Depends on: the USB device helper (io/usbdev.h), io/cardrecord, core/thread, the I/O
// library's sleep.
#pragma once
#include <stdint.h>

// Card callback: (kind, pointer). Kinds of the stripe readers:
enum {
  HID_CARD_READ = 1,  // pointer: the CardRecord
  HID_CARD_NOT_ACCEPTED = 2,
  HID_CARD_SWIPE_START = 3,
  HID_CARD_SWIPE_END = 4,
  HID_CARD_BAD_READ = 5,  // pointer: the CardRecord
};
typedef int (*CardCallback)(int kind, void* data);

// Host request bits (written by the game thread; the MSR-100 thread also sets SWIPE_ACK).
enum {
  HID_REQ_FLUSH = 1 << 0,
  HID_REQ_HOLD = 1 << 1,
  HID_REQ_SWIPE_ACK = 1 << 20,
  HID_REQ_T1_DONE = 1 << 21,
  HID_REQ_T2_DONE = 1 << 22,
  HID_REQ_BAD_SENT = 1 << 24,
  HID_REQ_SWIPE_READY = 1 << 25,
};
// Reader status bits (written by the reader thread).
enum {
  HID_ST_FLUSH_DONE = 1 << 0,
  HID_ST_HOLD_ON = 1 << 1,
  HID_ST_TRACKS_WAITING = 1 << 5,
  HID_ST_CARD_PRESENT = 1 << 16,
  HID_ST_T1_GOOD = 1 << 17,
  HID_ST_T2_GOOD = 1 << 18,
  HID_ST_NO_GOOD_TRACK = 1 << 20,
};

enum {
  HID_MODEL_XICO = 0,
  HID_MODEL_MSR100 = 1,
  HID_RING_SIZE = 4096,
};

// USB ids of the models.
enum {
  XICO_VID = 0x0C04,
  XICO_PID = 0x01C0,
  MSR100_VID = 0x0801,
  MSR100_PID = 0x0001,
  MSR100_ALT_VID = 0xC216,
  MSR100_ALT_PID = 0x0180,
};

int HidCardInit();     // 0, or -9097 without memory for the ring
int HidCardConnect();  // 0, or the last model's open result
// 0; -1 bad model index; -2 thread not started; -3 device not opened.
int HidCardOpenModel(int model);
int HidCardIsOpen();
void HidCardCloseModel();
void HidCardExit();
int HidCardGetVersion(char* buffer, int size);  // "1.6.3"
int HidCardGetModelName(char* buffer, int size);
int HidCardSetCallback(CardCallback callback);
CardCallback HidCardGetCallback();
int HidCardPoll();
int HidCardRequestFlush();
int HidCardRequestHold();
int HidCardCheck(int argument);

// The two bit words, for tests.
int32_t HidCardHostRequests();
int32_t HidCardReaderStatus();

// Pieces of the links, for tests: the MSR-100 key table and the ring's line test.
char Msr100KeyToChar(int usage, int modifiers);
