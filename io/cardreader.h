// The card reader front end: the one interface through which the game uses a card reader. It
// picks the reader once at start-up (the payment terminal when the port search accepts a port,
// else the USB stripe readers) and forwards every call to that driver. It also holds the
// terminal's two maintenance processes (reset, system update), the terminal version request
// that fills the "cardreader" audit and the system-information line, the reconnect hook and the
// card test of the operator's card test page.
//
// The reader is optional: nothing happens until CardReaderEnable ran; calls marked guarded
// answer 0 until then.
// Depends on: io/hidcard, io/bezel8, io/cardrecord, core/proc, core/trigger, core/gamelog,
// datatypes/rtdtcore, stores/audit ("cardreader", "io_connections"), stores/iohealth; the system
// information and the translated texts only through CardReaderServices.
#pragma once
#include <stdint.h>
#include <wchar.h>

#include "io/bezel8.h"
#include "io/hidcard.h"

struct RTDTParser;

enum CardReaderType {
  CARD_READER_HID = 0,
  CARD_READER_BEZEL8 = 1,
};

// What the front end asks of the layers above it; the top layer fills the table at start-up,
// tests install their own. A null member is not installed:
//   systemInfoSet  stores a system-information text by key; without it the text is dropped
//   textGet        the text of a key in the current language (at most length wide characters
//                  with the terminator); without it the key itself is shown
struct CardReaderServices {
  int (*systemInfoSet)(const char* key, const char* text);
  void (*textGet)(const char* key, wchar_t* buffer, int length);
};
CardReaderServices* CardReaderGetServices();

// The "cardreader" audit: the terminal's identity, system and application versions and serial
// number (record type "CardReaderAudit").
struct CardReaderAudit {
  char identity[32];
  char sysVer[32];
  char appVer[32];
  char serialNum[32];
};
static_assert(sizeof(CardReaderAudit) == 128, "CardReaderAudit layout");

// The card test's state.
struct CardTestState {
  int32_t cardType;
  wchar_t track1Status[64];
  wchar_t track2Status[64];
  wchar_t track3Status[64];
  int32_t totalSwipes;
  int32_t successSwipes;
  int32_t failSwipes;
};

typedef void (*CardProgressFn)();

// Hands the port-accept callback, log function and registry to the terminal driver (a null log
// function keeps the one set; a null registry makes the driver load its own), stores the token.
void* CardReaderEnable(void* token, B8PortAcceptFn accept, B8LogFn log, RTDTParser* registry);
int CardReaderIsEnabled();
int CardReaderInit();
int CardReaderConnect();
int CardReaderIsConnected();
int CardReaderDisconnect();
int CardReaderGetVersion(char* buffer, int size);
CardReaderType CardReaderGetType();
int CardReaderPoll();
int CardSetCallback(int check, CardCallback callback);
int CardReaderSetCallback(CardCallback callback);
CardCallback CardReaderGetCallback();
int CardReaderCancel();
int CardReaderReset();
int CardReaderSysUpdate(CardProgressFn progress);
int CardReaderRequestVersion(int timeoutSeconds, CardCallback callback);
int CardTestReset();
int CardTestCallback(int kind, void* data);
const CardTestState* CardTestGet();
int GameWipeoutCB();

// Text callback of the card test page: writes the value of a "CardTest..._VALUE" key (cut to the
// buffer size); 1 when the key was one of them, else 0 (the buffer unchanged).
int textCallback_DiagCardTestInfo(const void* context, wchar_t* buffer, int size, const char* key);

// Reply handlers and the update wait (0 keep waiting, -1 finished).
int CardReaderVersionReply(int kind, void* reply);
int CardReaderResetReply(int kind, void* reply);
int CardReaderSysUpdateReply(int kind, void* reply);
int CardReaderSysUpdateWait();

// Back to the state before CardReaderEnable (tests).
void CardReaderResetState();
