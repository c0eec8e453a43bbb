/*
 * Routes each card reader call to the payment terminal or to the stripe reader driver by the type
 * that CardReaderInit stores, and a token stored by CardReaderEnable opens the guarded calls.
 * Reset and system update run as processes: Init sends a request, Run waits, and the reply
 * handlers report back through the shared state g. Those handlers run from the terminal driver's
 * poll, so CardReaderPoll must go on being called while a process waits. The card test keeps its
 * own state in gTest, which the callback fills and the text callback reads.
 */
#include "io/cardreader.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/clock.h"
#include "core/gamelog.h"
#include "datatypes/rtdtcore.h"
#include "core/proc.h"
#include "core/trigger.h"
#include "stores/audit.h"
#include "stores/iohealth.h"

namespace {

// TextOf clears and fills this many wide characters, and TestShow hands it the status fields of
// CardTestState, so those arrays must never be smaller.
enum { kTextSize = 64 };

// Shared by the maintenance processes and the reply handlers. All zero is the idle state, which
// CardReaderResetState relies on.
struct FrontEnd {
  void* token;
  CardReaderType type;
  // Set by CardReaderResetReply and watched by ResetProcRun.
  int32_t resetDone;
  CardProgressFn progress;
  int64_t requestTime;   // wall-clock seconds; 0: no system-update request outstanding
  int64_t progressTime;  // 0: no update in progress
  CardCallback versionCallback;
};

FrontEnd g;
CardTestState gTest;
CardReaderServices gServices;
// Seconds of the monotonic clock: the system update's waits.
int64_t Now() { return static_cast<int64_t>(ClockMonoMs() / 1000u); }
// The token is used here just as a flag: enabling with a null token leaves the guarded calls
// closed.
bool Enabled() { return g.token != nullptr; }
// The type is 0 (HID) before CardReaderInit, so unguarded calls made earlier go to the stripe
// reader driver.
bool Terminal() { return g.type == CARD_READER_BEZEL8; }

void SystemInfo(const char* text) {
  if (gServices.systemInfoSet) gServices.systemInfoSet("SysInfoCardLibVer", text);
}

// The translated text of a key (the key itself without translations), at most kTextSize - 1
// characters.
void TextOf(const char* key, wchar_t out[kTextSize]) {
  memset(out, 0, kTextSize * sizeof(wchar_t));
  if (gServices.textGet) {
    gServices.textGet(key, out, kTextSize);
  } else {
    // The cast through unsigned char keeps bytes above 127 from being sign-extended into wrong
    // wide characters.
    for (int i = 0; i < kTextSize - 1 && key[i]; i++) out[i] = (wchar_t)(unsigned char)key[i];
  }
  // Terminates the text even when the service filled the whole buffer.
  out[kTextSize - 1] = 0;
}

// Needs a size of at least 1, since the terminator is written in every case; longer text is cut.
void CopyWide(wchar_t* out, int size, const wchar_t* text) {
  int n = 0;
  while (n < size - 1 && text[n]) {
    out[n] = text[n];
    n++;
  }
  out[n] = 0;
}

// "<version>; Id: ..., SysVer: ..., AppVer: ..., SerialNum: ..." from the audit record.
void TerminalInfoText(char* out, size_t size, const char* version, const CardReaderAudit* a) {
  // The precision of 32 stops each read at the end of its field, even if the field has no
  // terminator.
  snprintf(out, size, "%s; Id: %.32s, SysVer: %.32s, AppVer: %.32s, SerialNum: %.32s", version,
           a->identity, a->sysVer, a->appVer, a->serialNum);
}

// ---- Maintenance processes ---------------------------------------------------------------------

int ResetProcInit(void*) {
  if (!Terminal()) return -1;
  return B8_TxnCancel(5, CardReaderResetReply);
}

void ResetProcRun(void*) {
  // Looks at the flag before each one-second wait, so a confirmed reset ends early and a silent
  // terminal holds the process for about five seconds.
  for (int i = 0; i < 5 && !g.resetDone; i++) ProcSleepRealMs(1000);
}

// Fires after a time-out as well as after a confirmed reset, so a listener cannot take it as proof
// that the terminal answered.
void ResetProcExit(void*) { TriggerFire(0, "CARDREADER_RESET_DONE"); }

int SysUpdateProcInit(void*) {
  if (!Terminal()) return -1;
  // Stamped before the request goes out: with both times at 0 CardReaderSysUpdateWait would report
  // the update as finished at once.
  g.requestTime = Now();
  return B8_SystemMgmt("UpdateSysProgram", 150, CardReaderSysUpdateReply);
}

int SysUpdateWaitTest(const void*) { return CardReaderSysUpdateWait(); }

void SysUpdateProcRun(void*) { ProcWaitUntilReal(0, SysUpdateWaitTest, nullptr); }

void SysUpdateProcExit(void*) {
  // Dropped here so that a late progress event cannot call into a caller that has stopped waiting;
  // the event handler tests for null.
  g.progress = nullptr;
  TriggerFire(0, "ONLINE_CARDREADER_UPDATED");
}

// The names must match the ones given to ProcStart, and the entry count the one given to
// ProcAddDefs.
const ProcDef kProcDefs[2] = {
    {"CardReaderResetProc", ResetProcInit, ResetProcRun, ResetProcExit, "NULL", 1, 0x38},
    {"CardReaderSysUpdateProc", SysUpdateProcInit, SysUpdateProcRun, SysUpdateProcExit, "NULL", 1,
     0x38},
};

// ---- Card test ---------------------------------------------------------------------------------

void TestShow(wchar_t* field, const char* key) { TextOf(key, field); }

// A swipe succeeds as a whole only with both tracks valid. With track 1 good and track 2 bad, the
// page shows one success and one failure, and failSwipes goes up by one.
void TestRead(const CardRecord* record) {
  gTest.cardType = record->cardType;
  TestShow(gTest.track1Status, record->track1Valid ? "CardTest_Success" : "CardTest_Failure");
  TestShow(gTest.track2Status, record->track2Valid ? "CardTest_Success" : "CardTest_Failure");
  gTest.totalSwipes++;
  if (record->track1Valid && record->track2Valid) {
    gTest.successSwipes++;
  } else {
    gTest.failSwipes++;
  }
}

void TestFail() {
  gTest.cardType = CARD_TYPE_UNKNOWN;
  TestShow(gTest.track1Status, "CardTest_Failure");
  TestShow(gTest.track2Status, "CardTest_Failure");
  gTest.totalSwipes++;
  gTest.failSwipes++;
}

void TestRearm() { B8_ArmCardDetect(CardTestCallback); }

}  // namespace

CardReaderServices* CardReaderGetServices() { return &gServices; }

void CardReaderResetState() {
  memset(&g, 0, sizeof g);
  memset(&gTest, 0, sizeof gTest);
  // Needed after the memset because 0 is shown as a player card by the text callback.
  gTest.cardType = CARD_TYPE_UNKNOWN;
}

void* CardReaderEnable(void* token, B8PortAcceptFn accept, B8LogFn log, RTDTParser* registry) {
  // The driver gets its port-accept callback before the token opens the guarded calls.
  B8_Configure(accept, log, registry);
  g.token = token;
  return token;
}

int CardReaderIsEnabled() { return Enabled() ? 1 : 0; }

// The card reader's audit record as the data set must declare it.
static const RTDTMirrorType kLayouts[] = {
    {"CardReaderAudit", sizeof(CardReaderAudit), nullptr},
};

int CardReaderInit() {
  // The audit is read and written through the CardReaderAudit struct, so a differing declaration
  // stops the start-up before the record is touched.
  if (Aud_CheckOwnerLayouts("CardReaderInit()", kLayouts, 1) != 0) return -1;
  const int added = ProcAddDefs(kProcDefs, 2);
  if (added < 0) return added;
  B8_Reset();
  char text[256];
  // Every nonzero answer selects the stripe readers, whether no port was accepted or no
  // port-accept callback is set.
  if (B8_FindPort() != 0) {
    GameLog("Initializing Card Reader as type HID.\n");
    g.type = CARD_READER_HID;
    HidCardGetVersion(text, sizeof text);
    const int rc = HidCardInit();
    SystemInfo(text);
    return rc;
  }
  const CardReaderAudit* audit = (const CardReaderAudit*)Aud_GetRecord("cardreader");
  GameLog("Initializing Card Reader as type BEZEL8.\n");
  g.type = CARD_READER_BEZEL8;
  char version[16];
  B8_GetVersion(version, sizeof version);
  int rc = added;
  // CardReaderVersionReply writes the identity, so a non-empty one means the audit already holds a
  // terminal's versions. The result is then 0, otherwise the non-negative answer of ProcAddDefs.
  if (audit && audit->identity[0]) {
    TerminalInfoText(text, sizeof text, version, audit);
    rc = 0;
  } else {
    snprintf(text, sizeof text, "%s", version);
  }
  SystemInfo(text);
  return rc;
}

int CardReaderConnect() { return Terminal() ? B8_Connect() : HidCardConnect(); }
int CardReaderIsConnected() { return Terminal() ? B8_IsConnected() : HidCardIsOpen(); }

int CardReaderDisconnect() {
  if (Terminal()) return B8_Disconnect();
  HidCardExit();
  return 0;
}

int CardReaderGetVersion(char* buffer, int size) {
  return Terminal() ? B8_GetVersion(buffer, size) : HidCardGetVersion(buffer, size);
}

CardReaderType CardReaderGetType() { return g.type; }
int CardReaderPoll() { return Terminal() ? B8_Poll() : HidCardPoll(); }

int CardSetCallback(int check, CardCallback callback) {
  // A check of 0 bypasses the enabled guard.
  if (check != 0 && !Enabled()) return 0;
  return Terminal() ? B8_ArmCardDetect(callback) : HidCardSetCallback(callback);
}

int CardReaderSetCallback(CardCallback callback) {
  if (!Enabled()) return 0;
  return Terminal() ? B8_SetCallback(callback) : HidCardSetCallback(callback);
}

CardCallback CardReaderGetCallback() {
  if (!Enabled()) return nullptr;
  return Terminal() ? B8_GetCallback() : HidCardGetCallback();
}

int CardReaderCancel() {
  if (!Enabled()) return 0;
  // For the stripe reader, cancelling means taking its callback away.
  return Terminal() ? B8_Cancel() : HidCardSetCallback(nullptr);
}

int CardReaderReset() {
  // A flag left at 1 by an earlier reset would end ResetProcRun before the new reply came.
  g.resetDone = 0;
  return (int)ProcStart("CardReaderResetProc", nullptr);
}

int CardReaderSysUpdate(CardProgressFn progress) {
  // Stored before the start so that the first progress event already finds it; null is allowed.
  g.progress = progress;
  return (int)ProcStart("CardReaderSysUpdateProc", nullptr);
}

int CardReaderRequestVersion(int timeoutSeconds, CardCallback callback) {
  if (!Terminal()) return -1;
  // The driver calls CardReaderVersionReply, which updates the audit first and then passes the
  // reply on to this callback.
  g.versionCallback = callback;
  return B8_InfoGetSystemVer(timeoutSeconds, CardReaderVersionReply);
}

// ---- Reply handlers ----------------------------------------------------------------------------

int CardReaderVersionReply(int kind, void* reply) {
  B8Reply* r = (B8Reply*)reply;
  if (kind == B8_KIND_INFO && r && r->data[0]) {
    CardReaderAudit* audit = (CardReaderAudit*)Aud_GetRecord("cardreader");
    if (audit) {
      memset(audit, 0, sizeof *audit);
      snprintf(audit->identity, sizeof audit->identity, "%s", "Bezel8");
      char* texts[3] = {audit->sysVer, audit->appVer, audit->serialNum};
      for (int i = 0; i < 3; i++) {
        // The first text serves just as the test for a filled reply. The next three start at bytes
        // 32, 64 and 96; 31 bytes of each are copied and the last byte is the terminator.
        memcpy(texts[i], r->data + (i + 1) * B8_INFO_TEXT_SIZE, B8_INFO_TEXT_SIZE - 1);
        texts[i][B8_INFO_TEXT_SIZE - 1] = '\0';
      }
      Aud_Save("cardreader");
      char version[16], text[256];
      B8_GetVersion(version, sizeof version);
      TerminalInfoText(text, sizeof text, version, audit);
      SystemInfo(text);
    }
    // Called even when the audit record is missing, but not for other reply kinds or an empty
    // reply.
    if (g.versionCallback) g.versionCallback(B8_KIND_INFO, r);
  }
  B8_Cancel();
  return 0;
}

int CardReaderResetReply(int kind, void*) {
  // Other kinds leave the flag alone, so ResetProcRun goes on waiting.
  if (kind == B8_KIND_CANCEL) {
    B8_Cancel();
    g.resetDone = 1;
  }
  return 0;
}

int CardReaderSysUpdateReply(int kind, void* reply) {
  B8Reply* r = (B8Reply*)reply;
  if (!r) return 0;
  if (kind == B8_KIND_EVENT) {
    const uint8_t* p = r->command;
    // Put together byte by byte, low byte first, so neither alignment nor host byte order matters:
    // 2A 00 00 00 gives 42.
    const int32_t code = (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                                   (uint32_t)p[3] << 24);
    if (code == 42) {
      // Each such event restarts the 20-second limit of CardReaderSysUpdateWait.
      g.progressTime = Now();
      if (g.progress) g.progress();
    } else if (code == 41) {
      B8_Cancel();
      g.progressTime = 0;
    }
  } else if (kind == B8_KIND_SYS) {
    // One byte longer than the 32-byte texts, which may fill their fields without a terminator.
    char id[33], status[33];
    memcpy(id, r->data, 32);
    id[32] = '\0';
    memcpy(status, r->command + B8_CMD_STATUS, 32);
    status[32] = '\0';
    if (strcmp(id, "UpdateSysProgram") == 0) {
      r->resultCode = 0;
      char* end = status;
      const unsigned long value = strtoul(status, &end, 16);
      if (end == status || *end) CardLibLog("system update: status text is not hexadecimal\n");
      r->resultCode = (int32_t)value;
      if (value == 0xFF13) {
        // This status keeps the update open: the wait now runs on progress events, as requestTime
        // is cleared below.
        g.progressTime = Now();
      } else if (value == 0) {
        B8_Cancel();
        g.progressTime = 0;
      }
    } else if (strcmp(id, "RebootSystem") == 0) {
      B8_Cancel();
    }
    // Ends the 179-second limit. If no progress time is set either, the next wait test reports the
    // end.
    g.requestTime = 0;
  }
  return 0;
}

// Judges the update by two clocks: more than 20 s since the last progress, or more than 179 s
// since an unanswered request, is a failure. A request made at second 100 without any progress
// still waits at 279 and fails at 280.
int CardReaderSysUpdateWait() {
  const int64_t now = Now();
  bool fail = false;
  if (g.progressTime) {
    if (now - g.progressTime > 20) {
      fail = true;
    } else if (g.requestTime && now - g.requestTime > 179) {
      fail = true;
    }
  } else {
    // Neither time is set, so the reply handler has closed the update; the result code stays as it
    // left it.
    if (!g.requestTime) return -1;
    if (now - g.requestTime > 179) fail = true;
  }
  if (!fail) return 0;
  B8_Cancel();
  g.progressTime = 0;
  // Minus 0xFF13 (65299), the status the reply handler treats as still running; the sign keeps a
  // time-out apart from that status.
  B8_SetResultCode(-65299);
  return -1;
}

// ---- Card test ---------------------------------------------------------------------------------

int CardTestReset() {
  memset(&gTest, 0, sizeof gTest);
  gTest.cardType = CARD_TYPE_UNKNOWN;
  return 0;
}

const CardTestState* CardTestGet() { return &gTest; }

int CardTestCallback(int kind, void* data) {
  // The two drivers number their kinds separately, so the reader type must be settled before the
  // kind is looked at.
  if (!Terminal()) {
    if (kind == HID_CARD_READ && data) {
      // A read without data falls through to the next test and counts as a failure; swipe start
      // and end count as nothing.
      TestRead((const CardRecord*)data);
    } else if (kind != HID_CARD_SWIPE_START && kind != HID_CARD_SWIPE_END) {
      TestFail();
    }
    return 0;
  }
  switch (kind) {
    case B8_KIND_TXN: {
      const B8Reply* r = (const B8Reply*)data;
      if (r && r->data[B8_TXN_CARD_TEXT]) {
        gTest.cardType = CARD_TYPE_CREDIT;
        TestShow(gTest.track1Status, "CardTest_OOS");
        TestShow(gTest.track2Status, "CardTest_OOS");
        gTest.successSwipes++;
      }
      TestRearm();
      break;
    }
    case B8_KIND_CARD: {
      CardRecord* record = nullptr;
      // Here -1 is the good answer: a track was accepted.
      const int result = B8_GetCardResult(&record);
      TestRearm();
      if (result == -1) {
        TestRead(record);
      } else {
        TestFail();
      }
      break;
    }
    case B8_KIND_CANCEL: TestRearm(); break;
    case B8_KIND_EVENT: break;
    // Cancels whatever is open; the cancel reply comes back to this callback, which then arms
    // detection again.
    default: B8_TxnCancel(0, CardTestCallback); break;
  }
  return 0;
}

int textCallback_DiagCardTestInfo(const void*, wchar_t* buffer, int size, const char* key) {
  if (!buffer || size <= 0 || !key) return 0;
  static const char* const kTypes[5] = {"CardTest_TypePlayer", "CardTest_TypeOperator",
                                        "CardTest_TypePromo", "CardTest_TypeGift",
                                        "CardTest_TypeCredit"};
  const struct {
    const char* key;
    const int32_t* value;
  } kCounts[3] = {{"CardTest_TotalSwipes_VALUE", &gTest.totalSwipes},
                  {"CardTest_SuccessSwipes_VALUE", &gTest.successSwipes},
                  {"CardTest_FailSwipes_VALUE", &gTest.failSwipes}};
  if (strcmp(key, "CardTestCardType_VALUE") == 0) {
    const int t = gTest.cardType;
    wchar_t text[kTextSize];
    // The names are indexed by card type, so their order must follow the type values; anything
    // outside 0 to 4 shows as unknown.
    TextOf(t >= 0 && t <= 4 ? kTypes[t] : "CardTest_TypeUnknown", text);
    CopyWide(buffer, size, text);
    return 1;
  }
  const wchar_t* status = strcmp(key, "CardTestTrack1Status_VALUE") == 0   ? gTest.track1Status
                          : strcmp(key, "CardTestTrack2Status_VALUE") == 0 ? gTest.track2Status
                          : strcmp(key, "CardTestTrack3Status_VALUE") == 0 ? gTest.track3Status
                                                                           : nullptr;
  if (status) {
    CopyWide(buffer, size, status);
    return 1;
  }
  for (const auto& c : kCounts) {
    if (strcmp(key, c.key) == 0) {
      // Enough for the longest 32-bit value, 11 characters with its sign, and the terminator.
      wchar_t text[16];
      swprintf(text, 16, L"%d", *c.value);
      CopyWide(buffer, size, text);
      return 1;
    }
  }
  return 0;
}

// ---- Reconnect hook ----------------------------------------------------------------------------

int GameWipeoutCB() {
  if (!Enabled()) return 0;
  // The audit is optional: without it the reconnect is still tried but not counted.
  IoConnectionsAudit* audit = (IoConnectionsAudit*)Aud_GetRecord("io_connections");
  AudConnBlock* block = audit ? &audit->cardReader : nullptr;
  if (CardReaderIsConnected()) {
    if (block) block->connected = 1;
    return 0;
  }
  if (block) {
    // Logged on the change from connected to lost; connected is cleared below, so later attempts
    // do not repeat the line.
    if (block->connected) {
      GameLog("GameWipeoutCB: Card Reader not connected - attempting connection...\n");
    }
    block->reconnectAttempts++;
    block->connected = 0;
  }
  if (CardReaderConnect() == 0) {
    // The connected flag stays 0 here; the next call that finds the reader connected sets it.
    GameLog("GameWipeoutCB: Successfully connected to card reader!\n");
  } else if (block) {
    block->reconnectFails++;
    block->lastReconnectFail = (int32_t)TimeNowSec();
  }
  return 0;
}
