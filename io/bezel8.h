// The card payment terminal on a serial port (normally a USB serial device): XML requests and
// replies in frames (head 0xC2, 16-bit length, XML, LRC). A reader thread receives and checks
// the frames, turns the reply's record tags into the names of the terminal's record types and
// hands the text over; the game thread's B8_Poll reads it into typed records and calls the reply
// callback. Card data read without a payment is decoded with the own-card tests into the shared
// CardRecord (io/cardrecord.h).
//
// The terminal's port is chosen from the serial port list (io/serialport.h) by a port-accept
// callback; its record types come from a header file (a setting) or a registry given to
// B8_Configure, and are refused at connect when they do not fit the reply block's records.
// Requests are written with a 1 s time-out; the reader thread reads with a short time-out and
// a stop flag, and disconnecting joins it before the port closes.
// Depends on: io/serialport, io/cardrecord, datatypes/rtdt and rtdtxml, core/thread.
#pragma once
#include <stdint.h>

#include "io/cardrecord.h"
#include "io/hidcard.h"

struct RTDTParser;

enum {
  B8_FRAME_HEAD = 0xC2,
  B8_XML_MAX = 4091,
  B8_BUFFER_SIZE = 4096,
  // The reply with its record tags renamed: "<Txn>" grows to "<Bezel8_Txn>" and a line feed,
  // so a largest reply needs room for up to 2.6 times its length.
  B8_XML_BUFFER_SIZE = 3 * B8_BUFFER_SIZE,
  B8_COMMAND_RECORD_SIZE = 104,
  B8_DATA_RECORD_SIZE = 480,
  B8_TIMEOUT_MAX = 300,
  B8_WRITE_TIMEOUT_MS = 1000,
};

// Reply kinds.
enum {
  B8_KIND_UNKNOWN = 0,
  B8_KIND_TXN = 1,
  B8_KIND_CARD = 2,
  B8_KIND_RESULT = 3,
  B8_KIND_CANCEL = 4,
  B8_KIND_EVENT = 6,
  B8_KIND_INFO = 7,
  B8_KIND_SYS = 8,
};

// Result codes (requests answer the bytes written on success).
enum {
  B8_ERR_STATE = -100,     // bad type or identifier; no port; no port-accept callback
  B8_ERR_TIMEOUT = -101,   // time-out above 300; a port already held
  B8_ERR_CURRENCY = -102,  // unknown currency; a listed port without a name
  B8_ERR_AMOUNT = -103,    // amount out of range; no port accepted
  B8_ERR_TOO_LONG = -104,  // the frame does not fit the send buffer
  B8_ERR_PENDING = -105,   // a transaction is pending
  B8_ERR_WRITE = -106,     // the frame was not written whole within the time-out
  B8_ERR_TYPES = -107,     // the record types are missing or larger than the reply's records
  B8_ERR_NO_CALLBACK = -200,
};

// Positions of the members the program reads in the records.
enum {
  B8_CMD_STATUS = 32,      // "Bezel8_Cmd": identifier text at 0, status text at 32
  B8_TXN_AUTHORISED = 40,  // "Bezel8_Txn": int32
  B8_TXN_CARD_TEXT = 116,
  B8_TXN_REFERENCE = 344,  // 32 bytes
  B8_NONTXN_TRACK2 = 128,  // "Bezel8_NonTxn": track 1 at 0, track 2 at 128 (128 bytes each)
  B8_INFO_TEXT_SIZE = 32,  // "Bezel8_Info": four texts of 32 bytes
};

// The reply block handed to the reply callback.
struct B8Reply {
  int32_t parseStatus;
  char requestType[32];
  char reference[32];
  int32_t authorised;
  float amount;
  int32_t resultCode;
  int32_t kind;
  uint8_t command[B8_COMMAND_RECORD_SIZE];  // "Bezel8_Cmd" or "Bezel8_Event"
  uint8_t data[B8_DATA_RECORD_SIZE];        // "Bezel8_Txn", "_NonTxn", "_Info" or "_Sys"
};

typedef int (*B8PortAcceptFn)(const char* name, int usbVid, int usbPid);
typedef int (*B8LogFn)(const char* format, ...);

// Stores the port-accept callback and the registry (null: the driver's own, loaded from the
// header file at connect); a null log function keeps the current one.
void B8_Configure(B8PortAcceptFn accept, B8LogFn log, RTDTParser* registry);
// The record-type header (null: the build's default, ZQ_BEZEL8_HEADER).
void B8_SetHeaderPath(const char* path);
const char* B8_GetHeaderPath();

int B8_Reset();
int B8_FindPort();
int B8_Connect();
int B8_IsConnected();
int B8_Disconnect();
int B8_Close();
int B8_GetVersion(char* buffer, int size);  // "B8 1.0"
int B8_Poll();
int B8_SetCallback(CardCallback callback);
CardCallback B8_GetCallback();
int B8_Cancel();
int B8_ArmCardDetect(CardCallback callback);
// The shared CardRecord: -1 when a track was accepted, else -2.
int B8_GetCardResult(CardRecord** out);

int B8_TxnSale(const char* type, int timeout, const char* currency, float amount,
               const char* invoiceId, CardCallback callback);
int B8_TxnFollowUp(const char* type, int timeout, float amount, int transactionId,
                   CardCallback callback);
int B8_CardDetect(int timeout, CardCallback callback);
int B8_TxnCancel(int timeout, CardCallback callback);
int B8_TxnGetResult(int timeout, CardCallback callback);
int B8_InfoGetSystemVer(int timeout, CardCallback callback);
int B8_SystemMgmt(const char* identifier, int timeout, CardCallback callback);

int B8_Flush();
int B8_SetPending();
int B8_IsPending();
int32_t B8_GetAuthorised();
float B8_GetAmount();
int B8_SetResultCode(int32_t value);
int32_t B8_GetResultCode();
B8Reply* B8_GetReply();
void B8_PrintBacktrace();

// 1 while the reader thread runs.
int B8_ReaderActive();
// The reply text with its record tags converted (each on a line of its own): the bytes written
// to out (always terminated).
int B8_ConvertTags(const char* xml, int length, char* out, int size);
// Appends text to out with &, <, >, " and ' escaped: 0, or -1 when it does not fit.
int B8_EscapeXml(const char* text, char* out, int size);
