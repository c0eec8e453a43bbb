/*
 * The tests run the card reader front end over its two drivers, a HID swipe reader and a Bezel 8
 * terminal played by a simulator. The port callback given to CardReaderEnable decides which one
 * CardReaderInit takes: NoPort leads to the HID reader, Accept to the terminal. Card events reach
 * CardTestCallback either by direct calls or through CardReaderPoll, and the tests then read the
 * counters and texts of the card test. Results also land in the globals gInfo, gProgress and
 * gVersionKinds, which SetUp resets. Waits of the update process are driven by a fake clock
 * followed by one pass over the processes.
 */
#include "io/cardreader.h"

#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <string>

#include "core/cipher.h"
#include "core/proc.h"
#include "core/savequeue.h"
#include "stores/audit.h"
#include "stores/iohealth.h"
#include "tests/support/b8_sim.h"
#include "tests/support/card_tracks.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_clock.h"
#include "tests/support/frametimes_fake.h"
#include "tests/support/operator_data.h"
#include "tests/support/testenv.h"

namespace {

using iotest::Eventually;

std::map<std::string, std::string> gInfo;
int gProgress;
// Kinds are added up, not overwritten, so an extra positive kind before B8_KIND_INFO would keep
// the awaited equality from holding.
int gVersionKinds;

// The live records of the audits store.
CardReaderAudit& Audit() { return *static_cast<CardReaderAudit*>(Aud_GetRecord("cardreader")); }
IoConnectionsAudit& Connections() {
  return *static_cast<IoConnectionsAudit*>(Aud_GetRecord("io_connections"));
}
int InfoSet(const char* key, const char* text) {
  gInfo[key] = text;
  return 0;
}
void Progress() { gProgress++; }
int VersionCb(int kind, void*) { return gVersionKinds += kind, 0; }
int NoPort(const char*, int, int) { return 0; }
int AnyCallback(int, void*) { return 0; }
int Accept(const char*, int vid, int) { return vid == 0x1D5C; }

// The buffer starts as "unchanged", so a key the callback doesn't know shows up as that word and
// can't be mistaken for an empty text. The size passed is 64 characters, not bytes.
std::string Text(const char* key) {
  wchar_t buffer[64] = L"unchanged";
  textCallback_DiagCardTestInfo(nullptr, buffer, 64, key);
  std::string out;
  for (const wchar_t* p = buffer; *p; p++) out += (char)*p;
  return out;
}

class CardReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const uint8_t kKeys[32] = {4, 4, 4};
    CryptoKeyTableSet(kKeys, sizeof kKeys);
    ProcInit();
    ProcGetServices()->typeSize = testenv::TestTypeSize;
    CardReaderResetState();
    *CardReaderGetServices() = CardReaderServices{InfoSet, nullptr};
    gProgress = gVersionKinds = 0;
    gInfo.clear();
    header = testenv::SourceDataDir() + "/include/bezel8_datatypes.h";
    // header is a fixture member, so the text behind this pointer stays alive until TearDown sets
    // the path back to null.
    B8_SetHeaderPath(header.c_str());
  }
  // Both drivers are shut down whichever one the test used, and the front end goes first, while
  // its driver is still there.
  void TearDown() override {
    CardReaderDisconnect();
    B8_Close();
    HidCardExit();
    B8_SetHeaderPath(nullptr);
    *CardReaderGetServices() = CardReaderServices{};
    CardReaderResetState();
    ProcInit();
    ProcGetServices()->typeSize = nullptr;
    SaveQueue_Flush(nullptr, 0);  // the saves queued under this test's key table
    CryptoKeyTableClear();
  }
  // The terminal, chosen by the port search and connected.
  void StartTerminal() {
    // The simulator has to exist before this runs, because init searches for a port and connect
    // opens it; each caller builds its B8TerminalSim first.
    CardReaderEnable(this, Accept, nullptr, nullptr);
    ASSERT_GE(CardReaderInit(), 0);  // the count of process definitions added
    ASSERT_EQ(CARD_READER_BEZEL8, CardReaderGetType());
    ASSERT_EQ(0, CardReaderConnect());
  }
  void Pass() {
    // Moving the clock alone changes nothing in a process: a time-out takes effect when ProcRunAll
    // next runs it, so tests advance time_ and then call Pass.
    clock_.Frame(16, 16);
    ProcRunAll();
  }
  opdata::AuditsOnDisk audits;  // the store the front end books into
  std::string header;
  testenv::FakeFrameClock clock_;
  testenv::FakeClock time_;
  testenv::TempDir dir;
};

TEST_F(CardReaderTest, NotEnabledTheGuardedCallsLeaveTheDriverAlone) {
  EXPECT_EQ(0, CardReaderIsEnabled());
  HidCardSetCallback(nullptr);
  EXPECT_EQ(0, CardReaderSetCallback(AnyCallback));
  EXPECT_EQ(0, CardSetCallback(1, AnyCallback));
  EXPECT_EQ(nullptr, HidCardGetCallback());
  EXPECT_EQ(nullptr, CardReaderGetCallback());
  EXPECT_EQ(0, CardReaderCancel());
  EXPECT_EQ(0, GameWipeoutCB());
  EXPECT_EQ(0, Connections().cardReader.reconnectAttempts);
  // Check flag 0 reaches the driver all the same.
  EXPECT_EQ(0, CardSetCallback(0, AnyCallback));
  EXPECT_EQ(AnyCallback, HidCardGetCallback());
  HidCardSetCallback(nullptr);
}

TEST_F(CardReaderTest, HidCardTestCountsSwipes) {
  CardReaderEnable(this, NoPort, nullptr, nullptr);
  ASSERT_EQ(0, CardReaderInit());
  EXPECT_EQ(CARD_READER_HID, CardReaderGetType());
  EXPECT_EQ("1.6.3", gInfo["SysInfoCardLibVer"]);
  ASSERT_EQ(0, CardTestReset());
  EXPECT_EQ("CardTest_TypeUnknown", Text("CardTestCardType_VALUE"));
  for (const char* key : {"CardTest_TotalSwipes_VALUE", "CardTest_SuccessSwipes_VALUE",
                          "CardTest_FailSwipes_VALUE"}) {
    EXPECT_EQ("0", Text(key)) << key;
  }
  EXPECT_EQ("unchanged", Text("CardTest_Other"));

  CardRecord only1 = {};
  only1.track1Valid = 1;
  only1.cardType = CARD_TYPE_OPERATOR;
  ASSERT_EQ(0, CardSetCallback(1, CardTestCallback));
  // The swipe start is not counted: after this and one read the total is 1.
  HidCardGetCallback()(HID_CARD_SWIPE_START, nullptr);
  HidCardGetCallback()(HID_CARD_READ, &only1);
  EXPECT_EQ("CardTest_TypeOperator", Text("CardTestCardType_VALUE"));
  EXPECT_EQ("CardTest_Success", Text("CardTestTrack1Status_VALUE"));
  EXPECT_EQ("CardTest_Failure", Text("CardTestTrack2Status_VALUE"));
  EXPECT_EQ("", Text("CardTestTrack3Status_VALUE"));
  EXPECT_EQ("1", Text("CardTest_TotalSwipes_VALUE"));
  // A swipe succeeds only with tracks 1 and 2 both valid, so this one fails as a whole although
  // track 1 reads as a success.
  EXPECT_EQ("1", Text("CardTest_FailSwipes_VALUE"));
  EXPECT_EQ("0", Text("CardTest_SuccessSwipes_VALUE"));
  CardRecord both = only1;
  both.track2Valid = 1;
  CardTestCallback(HID_CARD_READ, &both);
  // The event kind outweighs the record: both has two valid tracks, but a bad read still counts as
  // a failure and resets the type to unknown. That makes 3 swipes in all, 1 good and 2 failed.
  CardTestCallback(HID_CARD_BAD_READ, &both);
  EXPECT_EQ("CardTest_TypeUnknown", Text("CardTestCardType_VALUE"));
  EXPECT_EQ("3", Text("CardTest_TotalSwipes_VALUE"));
  EXPECT_EQ("1", Text("CardTest_SuccessSwipes_VALUE"));
  EXPECT_EQ("2", Text("CardTest_FailSwipes_VALUE"));
  EXPECT_EQ(-1, CardReaderRequestVersion(5, VersionCb));  // the terminal's alone
  EXPECT_EQ(0, CardReaderCancel());
  EXPECT_EQ(nullptr, HidCardGetCallback());
}

TEST_F(CardReaderTest, TerminalCardTestAndVersionAudit) {
  iotest::B8TerminalSim sim(dir.path());
  StartTerminal();
  EXPECT_EQ("B8 1.0", gInfo["SysInfoCardLibVer"]);
  CardTestReset();
  ASSERT_GT(CardSetCallback(1, CardTestCallback), 0);
  ASSERT_TRUE(sim.WaitForRequests(1));
  EXPECT_NE(std::string::npos, sim.Requests()[0].find("<TxnType>CardDetect</TxnType>"));

  // A payment: success counted, total not; the test re-arms the card detect.
  sim.SendTxnStart("4111111111111111", "R9", 0);
  // Replies are handled inside CardReaderPoll, so the wait itself has to poll; waiting without it
  // would never see the count change.
  ASSERT_TRUE(Eventually([&] {
    CardReaderPoll();
    return CardTestGet()->successSwipes == 1;
  }));
  EXPECT_EQ(0, CardTestGet()->totalSwipes);
  EXPECT_EQ("CardTest_TypeCredit", Text("CardTestCardType_VALUE"));
  EXPECT_EQ("CardTest_OOS", Text("CardTestTrack1Status_VALUE"));
  ASSERT_TRUE(sim.WaitForRequests(2));
  EXPECT_NE(std::string::npos, sim.Requests()[1].find("CardDetect"));

  // An own card read by the terminal: both tracks good.
  sim.SendCardData(iotest::OwnTrack1(iotest::OwnCard()), iotest::OwnTrack2(iotest::OwnCard()));
  ASSERT_TRUE(Eventually([&] {
    CardReaderPoll();
    return CardTestGet()->totalSwipes == 1;
  }));
  // The payment gave 1 success without raising the total, and this card adds 1 to both, so
  // successes (2) exceed the total (1) here.
  EXPECT_EQ(2, CardTestGet()->successSwipes);
  EXPECT_EQ("CardTest_TypePlayer", Text("CardTestCardType_VALUE"));
  EXPECT_EQ(1, CardReaderIsConnected());

  // The version request fills the audit and the system information.
  EXPECT_EQ(0, CardReaderCancel());
  sim.SendCancelReply();
  ASSERT_TRUE(Eventually([&] { return CardReaderPoll() == 0 && !B8_IsPending(); }));
  ASSERT_GT(CardReaderRequestVersion(5, VersionCb), 0);
  sim.SendInfo("S1", "A2", "N3");
  ASSERT_TRUE(Eventually([&] {
    CardReaderPoll();
    return gVersionKinds == B8_KIND_INFO;
  }));
  EXPECT_STREQ("Bezel8", Audit().identity);
  EXPECT_STREQ("N3", Audit().serialNum);
  // Saved: the copy on disk loads back.
  ASSERT_EQ(0, Aud_Flush("cardreader"));
  // Wiping the live record makes sure the serial number checked next comes from the disk copy.
  memset(&Audit(), 0, sizeof(CardReaderAudit));
  ASSERT_EQ(0, Aud_Load("cardreader"));
  EXPECT_STREQ("N3", Audit().serialNum);
  EXPECT_EQ("B8 1.0; Id: Bezel8, SysVer: S1, AppVer: A2, SerialNum: N3",
            gInfo["SysInfoCardLibVer"]);
  EXPECT_EQ(nullptr, B8_GetCallback());
}

TEST_F(CardReaderTest, SystemUpdateWaitsForProgressAndForTheAnswer) {
  iotest::B8TerminalSim sim(dir.path());
  StartTerminal();
  // No progress: 179 s after the request it waits, at 180 s it ends with -65299.
  ASSERT_NE(0u, (uint32_t)CardReaderSysUpdate(Progress));
  Pass();
  ASSERT_TRUE(sim.WaitForRequests(1));
  EXPECT_NE(std::string::npos, sim.Requests()[0].find("<CmdTout>150</CmdTout>"));
  EXPECT_NE(std::string::npos, sim.Requests()[0].find("<Id>UpdateSysProgram</Id>"));
  time_.AdvanceMs(179 * 1000);
  Pass();
  EXPECT_EQ(1, ProcIsRunning("CardReaderSysUpdateProc"));
  time_.AdvanceMs(1 * 1000);
  Pass();
  EXPECT_EQ(0, ProcIsRunning("CardReaderSysUpdateProc"));
  EXPECT_EQ(-65299, B8_GetResultCode());

  // Progress shown 20 s ago keeps it waiting; 21 s ago ends it.
  B8_SetResultCode(0);
  // The result code was set to 0 before this second run, so the -65299 at its end can't be left
  // over from the first.
  ASSERT_NE(0u, (uint32_t)CardReaderSysUpdate(Progress));
  Pass();
  B8Reply event = {};
  event.command[0] = 42;
  CardReaderSysUpdateReply(B8_KIND_EVENT, &event);
  EXPECT_EQ(1, gProgress);
  time_.AdvanceMs(20 * 1000);
  Pass();
  EXPECT_EQ(1, ProcIsRunning("CardReaderSysUpdateProc"));
  time_.AdvanceMs(1 * 1000);
  Pass();
  EXPECT_EQ(0, ProcIsRunning("CardReaderSysUpdateProc"));
  EXPECT_EQ(-65299, B8_GetResultCode());

  // The terminal's answer: status FF13 starts the progress watch, 0 finishes at once.
  ASSERT_NE(0u, (uint32_t)CardReaderSysUpdate(Progress));
  Pass();
  B8Reply sys = {};
  strcpy((char*)sys.data, "UpdateSysProgram");
  strcpy((char*)sys.command + B8_CMD_STATUS, "FF13");
  CardReaderSysUpdateReply(B8_KIND_SYS, &sys);
  // The status is text and is read as hexadecimal, and the handler writes the number back into the
  // reply.
  EXPECT_EQ(0xFF13, sys.resultCode);
  // 15 s is short of the 21 s at which a silent update is ended, so the process must still run.
  time_.AdvanceMs(15 * 1000);
  Pass();
  EXPECT_EQ(1, ProcIsRunning("CardReaderSysUpdateProc"));
  // Same reply with just the status replaced; strcpy also writes the terminating zero, so nothing
  // of "FF13" is read after the "0".
  strcpy((char*)sys.command + B8_CMD_STATUS, "0");
  CardReaderSysUpdateReply(B8_KIND_SYS, &sys);
  Pass();
  EXPECT_EQ(0, ProcIsRunning("CardReaderSysUpdateProc"));
  EXPECT_EQ(0, sys.resultCode);
}

TEST_F(CardReaderTest, ReconnectHookBooksAttemptsAndFailures) {
  iotest::B8TerminalSim sim(dir.path());
  StartTerminal();
  EXPECT_EQ(0, GameWipeoutCB());
  EXPECT_EQ(1, Connections().cardReader.connected);
  EXPECT_EQ(0, Connections().cardReader.reconnectAttempts);

  CardReaderDisconnect();  // the port is given up: a reconnect cannot find it
  testenv::TruncateGameLog();
  EXPECT_EQ(0, GameWipeoutCB());
  EXPECT_EQ(0, Connections().cardReader.connected);
  EXPECT_EQ(1, Connections().cardReader.reconnectAttempts);
  EXPECT_EQ(1, Connections().cardReader.reconnectFails);
  // WallUs counts microseconds and the record keeps seconds; the time comes from the fake clock,
  // so exact equality can be asked for.
  EXPECT_EQ((int32_t)(time_.WallUs() / 1000000), Connections().cardReader.lastReconnectFail);
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("Card Reader not connected"));
  Aud_Reset();  // no audits: nothing is booked
  EXPECT_EQ(0, GameWipeoutCB());
}

}  // namespace
