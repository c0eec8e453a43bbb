/*
 * Drives a serial card terminal by exchanging XML texts in frames made of a head byte, a two-byte
 * length, the text and an XOR check byte. The order of calls is B8_Configure, B8_FindPort,
 * B8_Connect, then requests, with B8_Poll called regularly. Requests are framed and written on the
 * caller's thread, while a reader thread checks incoming frames, renames their tags to match the
 * record types and parks one reply in g.xml. B8_Poll turns that reply into records in gReply, runs
 * the callback and lets the reader go on. Transaction starts are refused while an earlier one is
 * pending.
 */
#include "io/bezel8.h"

#include <execinfo.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/thread.h"
#include "datatypes/rtdt.h"
#include "datatypes/rtdtxml.h"
#include "io/serialport.h"

#ifndef ZQ_BEZEL8_HEADER
#define ZQ_BEZEL8_HEADER "/zq/include/bezel8_datatypes.h"
#endif

namespace {

enum {
  kHeadWaitMs = 50,    // one wait for a frame's head byte (then the stop flag is looked at)
  kByteWaitMs = 1000,  // the longest pause inside a frame before it counts as a short read
  kPortListMax = 64,
};

// The driver state, cleared by B8_Reset and B8_Close. Flags shared with the reader thread are
// changed with atomic operations.
struct B8State {
  int32_t connected;
  // Set once a transaction start has been written, or by B8_SetPending, and cleared when B8_Poll
  // handles the reply to a start or a cancel. B8_Disconnect leaves it as it is; B8_Reset and
  // B8_Close clear it.
  int32_t pending;
  // Handshake with replyConsumed: the reader sets replyReady when g.xml holds a reply, and B8_Poll
  // sets replyConsumed when it has finished with it.
  int32_t replyReady;
  int32_t replyConsumed;
  CardCallback callback;
  int havePort;
  serialport_info portInfo;
  serialport port;
  ThreadHandle thread;
  // Means that a join is still owed, so it stays set when the reader has ended by itself;
  // readerActive tells whether the thread is still running.
  int threadStarted;
  int32_t stop;
  int32_t readerActive;
  uint8_t send[B8_BUFFER_SIZE];
  uint8_t receive[B8_BUFFER_SIZE];
  // Belongs to the reader until replyReady is set, then to B8_Poll until replyConsumed is set.
  // This turn-taking is what keeps it free of a lock.
  char xml[B8_XML_BUFFER_SIZE];
};

B8State g;
// Lives outside g, so the last reply, the amount and the reference survive B8_Reset and B8_Close.
// Callbacks get a pointer to this one block, which later polls overwrite.
B8Reply gReply;
RTDTParser gOwnRegistry;
int gOwnRegistryLoaded;
// A registry given by the caller, which is not freed here. While it is null, gOwnRegistry is
// loaded from the header file and used instead.
RTDTParser* gRegistry;
B8PortAcceptFn gAccept;
B8LogFn gLog;
char gHeaderPath[256] = ZQ_BEZEL8_HEADER;

int32_t Load(const int32_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }
void Store(int32_t* word, int32_t value) { __atomic_store_n(word, value, __ATOMIC_RELEASE); }

// Wipes the port and thread handles too, so the reader must be joined and the port closed before
// this runs.
void ClearState() {
  memset(&g, 0, sizeof g);
  serialport_init(&g.port);
}

const RTDTParser* Registry() { return gRegistry ? gRegistry : &gOwnRegistry; }

// Logs through the configured log function with card numbers and track texts masked.
void LogMasked(const char* format, const char* text) {
  if (!gLog) return;
  static char masked[B8_BUFFER_SIZE];
  CardMaskForLog(text, masked, sizeof masked);
  gLog(format, masked);
}

// The source may lack a terminator: the width is tested before s[n] is read, so a member that
// fills its whole width is not overrun. Text longer than size - 1 is cut, and size must be at
// least 1.
void CopyText(char* out, size_t size, const void* from, size_t width) {
  size_t n = 0;
  const char* s = (const char*)from;
  while (n < width && n + 1 < size && s[n]) n++;
  memcpy(out, s, n);
  out[n] = '\0';
}

// ---- Reader thread -------------------------------------------------------------------------

// Reads n bytes: 0; 1 the stop flag came first; -1 a port failure; -2 a short read (the line
// paused longer than kByteWaitMs inside a frame).
int ReadBytes(uint8_t* out, int n) {
  int got = 0, idle = 0;
  while (got < n) {
    // Looked at before each wait of 50 ms, so a stop request is noticed soon even in the middle of
    // a frame.
    if (Load(&g.stop)) return 1;
    const int r = serialport_read_timed(&g.port, out + got, n - got, 50);
    if (r < 0) return -1;
    if (r == 0) {
      idle += 50;
      if (idle >= kByteWaitMs) return -2;
      continue;
    }
    // Any received byte restarts the pause count, so a slow frame is accepted as long as no single
    // gap reaches 1000 ms, which is 20 empty waits in a row.
    idle = 0;
    got += r;
  }
  return 0;
}

// Only marks the connection as lost. The port stays open and the thread remains to be joined until
// B8_Disconnect, B8_Close or a new B8_Connect deals with them.
void ReaderFailed(const char* what, int value) {
  if (gLog) gLog("RCV error: %s (%d); the terminal's reader stops\n", what, value);
  Store(&g.connected, 0);
}

void ReaderThread(void*) {
  while (!Load(&g.stop)) {
    // Both flags are cleared before the next frame is read; a replyConsumed left over from the
    // last reply would end the wait below at once and let g.xml be overwritten before B8_Poll had
    // read it.
    Store(&g.replyReady, 0);
    Store(&g.replyConsumed, 0);
    uint8_t head = 0;
    const int r = serialport_read_timed(&g.port, &head, 1, kHeadWaitMs);
    if (r < 0) {
      ReaderFailed("port failed", r);
      break;
    }
    // Bytes before a head byte are dropped one at a time, which brings the reader back into step
    // after noise on the line.
    if (r == 0 || head != B8_FRAME_HEAD) continue;
    uint8_t length[2];
    int rc = ReadBytes(length, 2);
    if (rc == 1) break;
    if (rc != 0) {
      ReaderFailed("frame length not received", rc);
      break;
    }
    // The high byte comes first and the count covers the text alone: 0x01 0x2C gives 300, after
    // which 301 bytes are read because the check byte follows the text.
    const int n = (length[0] << 8) | length[1];
    if (n > B8_XML_MAX) {
      ReaderFailed("frame length above 4091", n);
      break;
    }
    rc = ReadBytes(g.receive, n + 1);
    if (rc == 1) break;
    if (rc != 0) {
      ReaderFailed("frame not received whole", rc);
      break;
    }
    // The check covers both length bytes and the text but not the head byte. For the text "OK" it
    // is 0x00 ^ 0x02 ^ 0x4F ^ 0x4B = 0x06.
    uint8_t lrc = length[0] ^ length[1];
    for (int i = 0; i < n; i++) lrc ^= g.receive[i];
    if (lrc != g.receive[n]) {
      ReaderFailed("LRC mismatch", g.receive[n]);
      break;
    }
    // The terminator replaces the check byte, so this must come after the comparison above.
    g.receive[n] = '\0';
    if (gLog) {
      gLog("RCV Head = %x, hi = %x, lo = %x, lrc = %x\n", head, length[0], length[1], lrc);
      LogMasked("RCV Cmd:\n%s\n", (const char*)g.receive);
    }
    B8_ConvertTags((const char*)g.receive, n, g.xml, sizeof g.xml);
    // Published last, so that a poller which sees the flag also sees the finished text in g.xml.
    // No further frame is read until that reply is consumed or a stop is asked for.
    Store(&g.replyReady, 1);
    while (!Load(&g.replyConsumed) && !Load(&g.stop)) SleepMs(10);
  }
  Store(&g.readerActive, 0);
}

// Stops and joins the reader thread (running, or ended by itself).
void StopReader() {
  if (!g.threadStarted) return;
  Store(&g.stop, 1);
  ThreadJoinTimed(g.thread, 0);
  g.threadStarted = 0;
  Store(&g.stop, 0);
}

// ---- Requests ------------------------------------------------------------------------------

int TimeoutOk(int timeout) { return (unsigned)timeout <= B8_TIMEOUT_MAX; }

// Frames and writes the XML text: the bytes written, or a negative code.
int SendXml(const char* xml, CardCallback callback) {
  const size_t length = strlen(xml);
  const size_t n = length + 3;
  if (n >= B8_BUFFER_SIZE - 1) return B8_ERR_TOO_LONG;
  uint8_t* f = g.send;
  f[0] = B8_FRAME_HEAD;
  f[1] = (uint8_t)((n - 3) >> 8);
  f[2] = (uint8_t)((n - 3) & 0xFF);
  memcpy(f + 3, xml, length);
  LogMasked("SND Cmd:\n%s\n", xml);
  uint8_t lrc = 0;
  for (size_t i = 1; i < n; i++) lrc ^= f[i];
  f[n] = lrc;
  if (gLog) gLog("SND Head = %x, hi = %x, lo = %x, lrc = %x\n", f[0], f[1], f[2], f[n]);
  // Installed before the write so that it is in place when the reply arrives. A null callback
  // keeps the earlier one, and a failed write does not restore it.
  if (callback) g.callback = callback;
  const int written = serialport_write(&g.port, f, (int)n + 1, B8_WRITE_TIMEOUT_MS);
  if (written != (int)n + 1) {
    if (gLog) {
      gLog("SND error: %d of %d bytes written within %d ms\n", written < 0 ? 0 : written,
           (int)n + 1, B8_WRITE_TIMEOUT_MS);
    }
    return B8_ERR_WRITE;
  }
  return written;
}

void SetRequestType(const char* type) {
  snprintf(gReply.requestType, sizeof gReply.requestType, "%s", type);
}

// Called only after the request was written, so a refused or failed request leaves the last
// transaction's values alone. Follow-ups pass 0 for clearReference and so keep the reference and
// the authorised amount of the transaction they build on.
void StartTransaction(const char* type, float amount, int clearReference) {
  Store(&g.pending, 1);
  SetRequestType(type);
  if (clearReference) {
    memset(gReply.reference, 0, sizeof gReply.reference);
    gReply.authorised = 0;
  }
  gReply.amount = amount;
}

int Format(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int Format(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(out, size, format, args);
  va_end(args);
  // vsnprintf returns the length it wanted, so a result of size or more means the text was cut;
  // such a request must not be sent.
  return n < 0 || (size_t)n >= size ? B8_ERR_TOO_LONG : 0;
}

// The text of a record's member as a terminated string.
void RecordText(char* out, size_t size, const uint8_t* record, int offset, int width) {
  CopyText(out, size, record + offset, (size_t)width);
}

// parseStatus holds the result of the latest read only: when a reply has a command and a data
// record, the data record's status replaces the command's.
int ReadRecord(const char* type, void* record) {
  const int rc = RTDT_ReadXML(Registry(), type, record, g.xml);
  gReply.parseStatus = rc;
  return rc;
}

// "TxnGetResultResp" and the like: the data record when the reply holds it, else cleared.
void ReadOptional(const char* tag, const char* type) {
  if (strstr(g.xml, tag)) {
    ReadRecord(type, gReply.data);
  } else {
    memset(gReply.data, 0, sizeof gReply.data);
  }
}

// The data element decides the kind: a transaction result, card tracks, or neither, which counts
// as a transaction with an empty record. The kind is set even when the record can't be read, so
// parseStatus must be looked at too.
void TxnStartReply() {
  if (strstr(g.xml, "<Bezel8_Txn>")) {
    gReply.kind = B8_KIND_TXN;
    if (ReadRecord("Bezel8_Txn", gReply.data) == 0) {
      if (strcmp(gReply.requestType, "AuthOnly") == 0) {
        const uint8_t* p = gReply.data + B8_TXN_AUTHORISED;
        // Built from single bytes, lowest first, so neither the record's alignment nor the host's
        // byte order matters: 10 27 00 00 in hex gives 10000.
        gReply.authorised = (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                                      (uint32_t)p[3] << 24);
      }
      RecordText(gReply.reference, sizeof gReply.reference, gReply.data, B8_TXN_REFERENCE, 31);
    }
  } else if (strstr(g.xml, "<Bezel8_NonTxn>")) {
    gReply.kind = B8_KIND_CARD;
    if (ReadRecord("Bezel8_NonTxn", gReply.data) == 0) {
      CardRecord* record = CardRecordGet();
      // Cleared first so that a card which delivers one track doesn't keep the other track of the
      // card before it.
      CardRecordClear(record);
      char track[CARD_TRACK_SIZE];
      RecordText(track, sizeof track, gReply.data, 0, CARD_TRACK_SIZE);
      if (track[0]) {
        Track1Fields f;
        ParseTrack1Fields(track, &f);
        snprintf(record->track1Raw, sizeof record->track1Raw, "%s", track);
        if (OwnCardTrack1(&f, record) < 0) CardLibLog("terminal: track 1 is not a card of ours\n");
      }
      RecordText(track, sizeof track, gReply.data, B8_NONTXN_TRACK2, CARD_TRACK_SIZE);
      if (track[0]) {
        Track2Fields f;
        ParseTrack2Fields(track, &f);
        snprintf(record->track2Raw, sizeof record->track2Raw, "%s", track);
        if (OwnCardTrack2(&f, record) < 0) CardLibLog("terminal: track 2 is not a card of ours\n");
      }
    }
  } else {
    gReply.kind = B8_KIND_TXN;
    memset(gReply.data, 0, sizeof gReply.data);
  }
  // Cleared whatever the reply held, and before B8_Poll runs the callback, so the callback may
  // start the next transaction itself.
  Store(&g.pending, 0);
}

// Types the reply block's records hold, with their room.
int CheckTypes(const RTDTParser* registry) {
  static const struct {
    const char* name;
    uint32_t room;
  } kTypes[] = {{"Bezel8_Cmd", B8_COMMAND_RECORD_SIZE}, {"Bezel8_Event", B8_COMMAND_RECORD_SIZE},
                {"Bezel8_Txn", B8_DATA_RECORD_SIZE},    {"Bezel8_NonTxn", B8_DATA_RECORD_SIZE},
                {"Bezel8_Info", B8_DATA_RECORD_SIZE},   {"Bezel8_Sys", B8_DATA_RECORD_SIZE}};
  for (const auto& t : kTypes) {
    const RTDataType* type = RTDT_FindType(registry, t.name);
    if (!type || type->size > t.room) {
      CardLibLog("B8_Connect(): record type %s %s; the terminal is not used\n", t.name,
                 type ? "is larger than its record" : "is missing");
      if (type) CardLibLog("B8_Connect(): %s has %u bytes, %u fit\n", t.name, type->size, t.room);
      return B8_ERR_TYPES;
    }
  }
  return 0;
}

}  // namespace

// ---- Configuration and connection --------------------------------------------------------------

void B8_Configure(B8PortAcceptFn accept, B8LogFn log, RTDTParser* registry) {
  gAccept = accept;
  if (log) gLog = log;
  gRegistry = registry;
}

// Null restores the built-in path. The path is used when B8_Connect loads its own registry, so a
// change made after that has no effect until B8_Close has dropped the registry.
void B8_SetHeaderPath(const char* path) {
  snprintf(gHeaderPath, sizeof gHeaderPath, "%s", path ? path : ZQ_BEZEL8_HEADER);
}

const char* B8_GetHeaderPath() { return gHeaderPath; }

int B8_Reset() {
  if (g.threadStarted || serialport_is_open(&g.port)) B8_Disconnect();
  ClearState();
  return 0;
}

// Picks the first listed port that the accept function takes, without opening it. The error codes
// have their own meaning here: B8_ERR_STATE for no accept function, B8_ERR_TIMEOUT for a port
// already chosen, B8_ERR_CURRENCY for an entry without a path and B8_ERR_AMOUNT when no port was
// accepted.
int B8_FindPort() {
  if (!gAccept) return B8_ERR_STATE;
  if (g.havePort) return B8_ERR_TIMEOUT;
  static serialport_info list[kPortListMax];
  const int n = serialport_list(list, kPortListMax);
  for (int i = 0; i < n; i++) {
    if (!list[i].path[0]) return B8_ERR_CURRENCY;
    if (gAccept(list[i].path, list[i].usbVid, list[i].usbPid)) {
      g.portInfo = list[i];
      g.havePort = 1;
      break;
    }
  }
  return g.havePort ? 0 : B8_ERR_AMOUNT;
}

// Failures leave different states behind. If the port can't be opened, only the chosen port is
// dropped and B8_FindPort can run again; later failures go through B8_Close, which also forgets
// the accept function and the registry, so B8_Configure has to come first.
int B8_Connect() {
  if (!g.havePort) return B8_ERR_STATE;
  StopReader();
  const int rc = serialport_open(&g.port, g.portInfo.path, 0);
  if (rc != 0) {
    CardLibLog("B8_Connect(): port %s not opened (%d)\n", g.portInfo.path, rc);
    Store(&g.connected, 0);
    g.havePort = 0;
    // Port errors are shifted by 700, so that -2 comes back as -702.
    return rc - 700;
  }
  Store(&g.connected, 1);
  if (!gRegistry && !gOwnRegistryLoaded) {
    int r = RTDT_Init(&gOwnRegistry, 4, CardMemAlloc, CardMemFree);
    if (r == 0) r = RTDT_LoadHeaderFile(&gOwnRegistry, gHeaderPath);
    if (r != 0) {
      CardLibLog("B8_Connect(): record types not read from %s (%d)\n", gHeaderPath, r);
      B8_Close();
      return r;
    }
    gOwnRegistryLoaded = 1;
  }
  if (CheckTypes(Registry()) != 0) {
    B8_Close();
    return B8_ERR_TYPES;
  }
  Store(&g.stop, 0);
  // Set before the thread starts, because a reader that fails at once clears it and a later store
  // here would mark it as running again.
  Store(&g.readerActive, 1);
  ThreadDesc desc = {ReaderThread, 0, nullptr, THREAD_JOINABLE, "bezel8-read"};
  if (ThreadStart(&g.thread, &desc) != 0) {
    Store(&g.readerActive, 0);
    B8_Close();
    return -1;
  }
  g.threadStarted = 1;
  return 0;
}

int B8_IsConnected() { return Load(&g.connected) ? 1 : 0; }

int B8_Disconnect() {
  // The reader is joined before the port is closed, since it may be waiting in a read on that
  // port.
  StopReader();
  const int held = serialport_is_open(&g.port);
  serialport_close(&g.port);
  g.havePort = 0;
  Store(&g.connected, 0);
  return held ? 0 : -1;
}

int B8_Close() {
  B8_Disconnect();
  ClearState();
  // The types pointer is tested as well because a load that failed halfway can leave memory behind
  // without the loaded flag being set.
  if (gOwnRegistryLoaded || gOwnRegistry.types) RTDT_Free(&gOwnRegistry);
  memset(&gOwnRegistry, 0, sizeof gOwnRegistry);
  gOwnRegistryLoaded = 0;
  gRegistry = nullptr;
  gAccept = nullptr;
  return 0;
}

int B8_GetVersion(char* buffer, int size) {
  if (buffer && size > 0) snprintf(buffer, (size_t)size, "%s", "B8 1.0");
  return 0;
}

int B8_ReaderActive() { return Load(&g.readerActive) ? 1 : 0; }

// ---- Replies -----------------------------------------------------------------------------------

int B8_ConvertTags(const char* xml, int length, char* out, int size) {
  static const char* const kNames[] = {"Event", "Cmd", "Txn", "NonTxn", "Info", "Sys"};
  if (!out || size <= 0) return 0;
  const int tagLimit = size - 2;  // a converted tag never reaches the buffer's last two bytes
  int o = 0;
  int i = 0;
  while (xml && i < length && xml[i] && o < size - 1) {
    if (xml[i] == '<') {
      const int slash = i + 1 < length && xml[i + 1] == '/';
      const int name = i + 1 + slash;
      int done = 0;
      for (const char* n : kNames) {
        const int l = (int)strlen(n);
        // The '>' must follow the name directly, so "<CmdId>" is not taken for "<Cmd>"; the length
        // test keeps that look-ahead inside the input.
        if (name + l < length && strncmp(xml + name, n, (size_t)l) == 0 && xml[name + l] == '>') {
          // Counts '<', the slash if there is one, the 7 characters of "Bezel8_", the name, '>'
          // and the line break: 13 for "<Txn>" and 14 for "</Txn>".
          const int need = 1 + slash + 7 + l + 2;
          if (o + need <= tagLimit) {
            o += snprintf(out + o, (size_t)(size - o), "<%sBezel8_%s>\n", slash ? "/" : "", n);
            i = name + l + 1;
            done = 1;
          }
          break;
        }
      }
      // Other tags, and known ones whose longer form doesn't fit, are copied whole if there is
      // room. A tag that is unfinished or too long falls through to the copy of single characters
      // below.
      if (!done) {
        int gt = i + 1;
        while (gt < length && xml[gt] && xml[gt] != '>') gt++;
        const int tag = gt - i + 1;
        if (gt < length && xml[gt] == '>' && o + tag + slash <= tagLimit) {
          memcpy(out + o, xml + i, (size_t)tag);
          o += tag;
          if (slash) out[o++] = '\n';
          i = gt + 1;
          done = 1;
        }
      }
      if (done) continue;
    }
    out[o++] = xml[i++];
  }
  out[o] = '\0';
  return o;
}

// Returns 0 whether or not a reply was waiting, so results reach the caller through the callback
// or gReply. The callback runs on the polling thread.
int B8_Poll() {
  if (!Load(&g.replyReady)) return 0;
  gReply.parseStatus = 0;
  if (strstr(g.xml, "<Bezel8_Event>")) {
    gReply.kind = B8_KIND_EVENT;
    ReadRecord("Bezel8_Event", gReply.command);
  } else {
    gReply.kind = B8_KIND_UNKNOWN;
    if (ReadRecord("Bezel8_Cmd", gReply.command) == 0) {
      // The command id fills the first B8_CMD_STATUS bytes of the record; the extra byte is for
      // the terminator.
      char id[B8_CMD_STATUS + 1];
      RecordText(id, sizeof id, gReply.command, 0, B8_CMD_STATUS);
      if (strcmp(id, "TxnStartResp") == 0) {
        TxnStartReply();
      } else if (strcmp(id, "TxnCancelResp") == 0) {
        gReply.kind = B8_KIND_CANCEL;
        Store(&g.pending, 0);
        memset(gReply.data, 0, sizeof gReply.data);
      } else if (strcmp(id, "TxnGetResultResp") == 0) {
        gReply.kind = B8_KIND_RESULT;
        ReadOptional("<Bezel8_Txn>", "Bezel8_Txn");
      } else if (strcmp(id, "InfoMgmtResp") == 0) {
        gReply.kind = B8_KIND_INFO;
        ReadOptional("<Bezel8_Info>", "Bezel8_Info");
      } else if (strcmp(id, "SystemMgmtResp") == 0) {
        gReply.kind = B8_KIND_SYS;
        ReadOptional("<Bezel8_Sys>", "Bezel8_Sys");
      }
    }
  }
  if (g.callback) g.callback(gReply.kind, &gReply);
  // The order matters: once replyConsumed is set the reader may take in a new frame and set
  // replyReady, and clearing that flag afterwards would lose the new reply.
  Store(&g.replyReady, 0);
  Store(&g.replyConsumed, 1);
  return 0;
}

int B8_SetCallback(CardCallback callback) {
  g.callback = callback;
  return 0;
}

CardCallback B8_GetCallback() { return g.callback; }

int B8_Cancel() {
  // Dropped first, and the cancel request passes null, so no callback runs for the replies still
  // to come. The transaction stays pending until B8_Poll handles the cancel reply.
  g.callback = nullptr;
  if (Load(&g.pending)) B8_TxnCancel(0, nullptr);
  return 0;
}

// With nothing pending it starts a detection. A pending transaction without a callback is taken
// over, the same callback needs no action, and a different one replaces the old by cancelling; the
// new callback then receives the cancel reply and has to arm again.
int B8_ArmCardDetect(CardCallback callback) {
  if (!callback) return B8_ERR_NO_CALLBACK;
  if (!Load(&g.pending)) return B8_CardDetect(0, callback);
  if (!g.callback) {
    g.callback = callback;
    return 0;
  }
  if (g.callback == callback) return 0;
  return B8_TxnCancel(0, callback);
}

int B8_GetCardResult(CardRecord** out) {
  CardRecord* record = CardRecordGet();
  if (out) *out = record;
  // Both results are negative: -1 when at least one track is valid, -2 when neither is. The record
  // is handed out in both cases.
  return record->track1Valid || record->track2Valid ? -1 : -2;
}

// ---- Requests ------------------------------------------------------------------------------

int B8_TxnSale(const char* type, int timeout, const char* currency, float amount,
               const char* invoiceId, CardCallback callback) {
  if (Load(&g.pending)) return B8_ERR_PENDING;
  if (!type || (strcmp(type, "Sale") != 0 && strcmp(type, "AuthOnly") != 0)) return B8_ERR_STATE;
  if (!TimeoutOk(timeout)) return B8_ERR_TIMEOUT;
  const char* code = nullptr;
  // A null or empty currency means US dollars; the request carries the ISO 4217 numeric code.
  if (!currency || !currency[0] || strcmp(currency, "US Dollar") == 0) {
    code = "840";
  } else if (strcmp(currency, "Euro") == 0) {
    code = "978";
  } else {
    return B8_ERR_CURRENCY;
  }
  if (amount < 0) return B8_ERR_AMOUNT;
  static char invoice[B8_BUFFER_SIZE];
  // Needed on each call because B8_EscapeXml appends to what the buffer holds; otherwise the
  // previous invoice number would stay in front.
  invoice[0] = '\0';
  if (B8_EscapeXml(invoiceId ? invoiceId : "", invoice, sizeof invoice) != 0) {
    return B8_ERR_TOO_LONG;
  }
  static char xml[B8_BUFFER_SIZE];
  if (Format(xml, sizeof xml,
             "<Req><Cmd><CmdId>TxnStart</CmdId><CmdTout>%d</CmdTout></Cmd><Param><Txn><TxnType>"
             "%s</TxnType><AccType>Credit/Debit</AccType><CurrCode>%s</CurrCode><TxnAmt>%.2f"
             "</TxnAmt><InvoiceId>%s</InvoiceId><ForceOnline>Y</ForceOnline></Txn></Param></Req>",
             timeout, type, code, (double)amount, invoice) != 0) {
    return B8_ERR_TOO_LONG;
  }
  const int rc = SendXml(xml, callback);
  if (rc > 0) StartTransaction(type, amount, 1);
  return rc;
}

// Acts on an earlier transaction named by its number, so neither currency nor invoice is sent.
int B8_TxnFollowUp(const char* type, int timeout, float amount, int transactionId,
                   CardCallback callback) {
  if (Load(&g.pending)) return B8_ERR_PENDING;
  if (!type || (strcmp(type, "AuthCapture") != 0 && strcmp(type, "Void") != 0 &&
                strcmp(type, "Reversal") != 0)) {
    return B8_ERR_STATE;
  }
  if (!TimeoutOk(timeout)) return B8_ERR_TIMEOUT;
  // Written as a negated test so that a NaN amount is refused along with zero and negative ones.
  if (!(amount > 0)) return B8_ERR_AMOUNT;
  char xml[512];
  if (Format(xml, sizeof xml,
             "<Req><Cmd><CmdId>TxnStart</CmdId><CmdTout>%d</CmdTout></Cmd><Param><Txn><TxnType>"
             "%s</TxnType><TxnAmt>%.2f</TxnAmt><TxnId>%d</TxnId></Txn></Param></Req>",
             timeout, type, (double)amount, transactionId) != 0) {
    return B8_ERR_TOO_LONG;
  }
  const int rc = SendXml(xml, callback);
  if (rc > 0) StartTransaction(type, amount, 0);
  return rc;
}

int B8_CardDetect(int timeout, CardCallback callback) {
  if (Load(&g.pending)) return B8_ERR_PENDING;
  if (!TimeoutOk(timeout)) return B8_ERR_TIMEOUT;
  char xml[256];
  // The result needs no check, as the timeout is the only part that varies and the text stays far
  // below 256 bytes.
  Format(xml, sizeof xml,
         "<Req><Cmd><CmdId>TxnStart</CmdId><CmdTout>%d</CmdTout></Cmd><Param><Txn><TxnType>"
         "CardDetect</TxnType></Txn></Param></Req>",
         timeout);
  const int rc = SendXml(xml, callback);
  if (rc > 0) StartTransaction("CardDetect", 0.0f, 1);
  return rc;
}

// Doesn't look at the pending flag, since a cancel or a result query has to get through while a
// transaction is waiting.
static int SimpleRequest(const char* command, int timeout, CardCallback callback) {
  if (!TimeoutOk(timeout)) return B8_ERR_TIMEOUT;
  char xml[256];
  Format(xml, sizeof xml, "<Req><Cmd><CmdId>%s</CmdId><CmdTout>%d</CmdTout></Cmd></Req>", command,
         timeout);
  return SendXml(xml, callback);
}

int B8_TxnCancel(int timeout, CardCallback callback) {
  return SimpleRequest("TxnCancel", timeout, callback);
}

int B8_TxnGetResult(int timeout, CardCallback callback) {
  return SimpleRequest("TxnGetResult", timeout, callback);
}

int B8_InfoGetSystemVer(int timeout, CardCallback callback) {
  if (!TimeoutOk(timeout)) return B8_ERR_TIMEOUT;
  char xml[256];
  Format(xml, sizeof xml,
         "<Req><Cmd><CmdId>InfoMgmt</CmdId><CmdTout>%d</CmdTout></Cmd><Param><Info><Id>"
         "GetSystemVer</Id></Info></Param></Req>",
         timeout);
  return SendXml(xml, callback);
}

int B8_SystemMgmt(const char* identifier, int timeout, CardCallback callback) {
  // Only these two fixed words reach the XML, which is why the identifier is inserted without
  // escaping.
  if (!identifier ||
      (strcmp(identifier, "RebootSystem") != 0 && strcmp(identifier, "UpdateSysProgram") != 0)) {
    return B8_ERR_STATE;
  }
  if (!TimeoutOk(timeout)) return B8_ERR_TIMEOUT;
  char xml[256];
  Format(xml, sizeof xml,
         "<Req><Cmd><CmdId>SystemMgmt</CmdId><CmdTout>%d</CmdTout></Cmd><Param><Info><Id>%s</Id>"
         "</Info></Param></Req>",
         timeout, identifier);
  return SendXml(xml, callback);
}

int B8_EscapeXml(const char* text, char* out, int size) {
  if (!out || size <= 0) return -1;
  // Appends, so out must already hold terminated text, which may be empty.
  int o = (int)strnlen(out, (size_t)size);
  for (const char* p = text ? text : ""; *p; p++) {
    const char* piece = nullptr;
    switch (*p) {
      case '&': piece = "&amp;"; break;
      case '<': piece = "&lt;"; break;
      case '>': piece = "&gt;"; break;
      case '"': piece = "&quot;"; break;
      case '\'': piece = "&apos;"; break;
      default: break;
    }
    const int n = piece ? (int)strlen(piece) : 1;
    // Keeps one byte for the terminator and never splits an entity. "AT&T" in a buffer of 8 leaves
    // "AT&amp;" and returns -1, because its 8 escaped characters need 9 bytes.
    if (o + n >= size) {
      out[o] = '\0';
      return -1;
    }
    memcpy(out + o, piece ? piece : p, (size_t)n);
    o += n;
  }
  out[o] = '\0';
  return 0;
}

// ---- Small operations --------------------------------------------------------------------------

int B8_Flush() { return serialport_is_open(&g.port) ? serialport_flush(&g.port) : B8_ERR_STATE; }

// Blocks new transactions without sending anything, until a start or cancel reply is polled or the
// state is cleared.
int B8_SetPending() {
  Store(&g.pending, 1);
  return 0;
}

int B8_IsPending() { return Load(&g.pending); }
int32_t B8_GetAuthorised() { return gReply.authorised; }
float B8_GetAmount() { return gReply.amount; }

int B8_SetResultCode(int32_t value) {
  gReply.resultCode = value;
  return 0;
}

int32_t B8_GetResultCode() { return gReply.resultCode; }
B8Reply* B8_GetReply() { return &gReply; }

void B8_PrintBacktrace() {
  if (!gLog) return;
  void* frames[100];
  const int n = backtrace(frames, 100);
  gLog("backtrace() returned %d addresses\n", n);
  char** symbols = backtrace_symbols(frames, n);
  for (int i = 0; symbols && i < n; i++) gLog("%s\n", symbols[i]);
  // The strings lie in the same block as the array, so this one call releases them all; it also
  // accepts the null that backtrace_symbols returns on failure.
  free(symbols);
}
