// Private to the JAMMA driver (io/jamma_link.cpp, io/jamma_services.cpp) and its tests: the
// board record, the link's operations and the services' pieces.
#pragma once
#include <stdint.h>

#include "io/jamma.h"
#include "io/serialport.h"

struct usbdev;

enum {
  JAMMA_RX_SIZE = 4096,
  JAMMA_TX_SIZE = 256,
  JAMMA_LINE_BUFFER = 511,  // the update's line buffer
  JAMMA_COUNTERS = 18,
  JAMMA_BAUD = 115200,
  JAMMA_USB_VID = 0x0C70,
  JAMMA_USB_PID = 0x0774,
};

struct JammaCalibration {
  float xOffset, yOffset, xScale, yScale;
};

// The board (one static instance; JammaGetBoard is non-null only while it is open).
struct JammaBoard {
  uint32_t flags;
  uint32_t ticketBusy;
  uint32_t errors;
  uint32_t changedCounters;
  int32_t lineCount;
  JammaEventFn callback;
  uint32_t dipWord;
  uint32_t inputWord;
  int32_t counters[JAMMA_COUNTERS];
  uint8_t baselines[20];
  uint8_t lastRaw[20];
  uint32_t watchdogValue;
  uint32_t nextWatchdog;
  uint32_t watchdogInterval;
  uint32_t nextBlink;
  int32_t blink[3];
  uint32_t nextStatus;
  uint32_t captureSize;
  uint32_t captureLength;
  char* capture;
  int32_t gunCalibrationMode[2];
  float screenWidth, screenHeight;
  int32_t calibrated[2];
  JammaCalibration calibration[2];
  uint32_t version[2];
  uint32_t fParams[4];
  int32_t boardMode;
  int32_t ticketPending[2];
  int32_t ticketOutstanding[2];
  int32_t ticketIncrement[2];
  usbdev* usb;
  uint32_t usbRetry;
  uint32_t usbVersion;
  uint32_t usbRequests;
  uint32_t usbNextPoll;
  serialport port;
  uint8_t* rx;
  int32_t rxCapacity, rxCount, rxWrite, rxRead;
  int32_t inLine;
  uint32_t outputs;
  uint32_t invertMask;
  uint32_t pTable[16];
  int32_t pIndex;
  uint8_t* tx;
  uint32_t sendInterval;
  uint32_t nextSend;
  int32_t txCapacity, txCount, txWrite, txRead;
  int32_t lineStart, lineLength;
  char firstChar;
};

// The open board, or null; the static record (open or not).
JammaBoard* JammaGetBoard();
JammaBoard* JammaBoardRecord();
int JammaUsbEnabled();

// Link.
int jamma_msg(JammaBoard* b, int code);
int JammaTxQueue(JammaBoard* b, const uint8_t* bytes, int length);
int JammaTxSend(JammaBoard* b);
int JammaTxSendNow(JammaBoard* b);
int JammaRxRead(JammaBoard* b);
int JammaReadLine(JammaBoard* b, uint8_t* buffer, int size);
int JammaFlush(JammaBoard* b, int mode);
int JammaOpenSerial(JammaBoard* b);
void JammaCloseSerial(JammaBoard* b);
int JammaProbe(JammaBoard* b);
// The configuration byte 1 that the flags give.
uint8_t JammaConfigByte1(const JammaBoard* b);
// Two lower-case hex digits; the value of a digit pair in either case (-1 for non-digits); two
// upper-case digits as the probe reads them (-1 otherwise).
void JammaByteHex(uint8_t value, char out[2]);
int JammaHexDigit(char c);
int JammaHexByte(const char* text);
// The version text (JAMMA_CMD_VERSION_TEXT).
int JammaVersionText(char* buffer, int size);

// USB side channel.
int JammaUsbOpen(JammaBoard* b);
void JammaUsbClose(JammaBoard* b);
int JammaUsbPoll(JammaBoard* b);
int JammaUsbSendC0(JammaBoard* b, int value);
int JammaUsbSendB0(JammaBoard* b, int value);
// Feeds one received byte to the packet parser: 1 with a complete packet's command and value.
int JammaUsbFeed(uint8_t byte, int* command, int* value);
void JammaUsbParserReset();

// Services' pieces.
void JammaHandleLine(JammaBoard* b, const uint8_t* line, int length);
int JammaGunTrim(const JammaSampleList* list, int32_t* y, JammaSampleList* trimmed);
int JammaGunMode(const JammaSampleList* list, int32_t* x, int32_t* quality,
                 JammaSampleList* column);
void JammaTickets(JammaBoard* b);
// The event callback, when one is set.
void JammaEvent(JammaBoard* b, int kind, intptr_t a = 0, intptr_t b2 = 0, intptr_t c = 0,
                intptr_t d = 0, intptr_t e = 0, intptr_t f = 0);
