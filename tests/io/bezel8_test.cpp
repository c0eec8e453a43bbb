/*
 * Drives the B8 card-terminal client against a simulated terminal and checks both directions of
 * the traffic. Requests go out through the B8 calls and are read back from the simulator as XML.
 * Replies injected into the simulator pass through the reader thread and come out in the callback
 * when B8_Poll is called, with their contents in the shared reply record. The client keeps global
 * state, so the order configure, reset, find port, connect matters, and a close must end each
 * test. Later tests damage XML, frames and the connection itself, and the last one offers a record
 * type that is too large.
 */
#include "io/bezel8.h"

#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/cipher.h"
#include "datatypes/rtdt.h"
#include "tests/support/b8_sim.h"
#include "tests/support/card_tracks.h"
#include "tests/support/eventually.h"
#include "tests/support/mutation.h"
#include "tests/support/testenv.h"

namespace {

using iotest::Eventually;

// Guards gLog, because the reader thread can log while the test thread is running. gKinds has no
// lock, which holds only as long as Reply runs inside B8_Poll on the test's thread.
std::mutex gLock;
std::vector<std::string> gLog;
std::vector<int> gKinds;

int LogLine(const char* format, ...) {
  char text[8192];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> hold(gLock);
  gLog.push_back(text);
  return 0;
}

// Notes only the kind; the tests read the contents through the record from B8_GetReply.
int Reply(int kind, void*) {
  gKinds.push_back(kind);
  return 0;
}
// Only its address matters: it differs from Reply, so arming with it counts as a change of
// callback.
int OtherReply(int, void*) { return 0; }

int gAcceptVid, gAcceptPid;
// Matches just the simulator's ids, so another device on the machine running the tests is not
// opened.
int Accept(const char*, int vid, int pid) { return vid == gAcceptVid && pid == gAcceptPid; }

class Bezel8Test : public ::testing::Test {
 protected:
  void SetUp() override {
    static const uint8_t kKeys[32] = {9, 8, 7};
    CryptoKeyTableSet(kKeys, sizeof kKeys);
    CardSetOwnMarker(nullptr);
    gKinds.clear();
    gLog.clear();
    gAcceptVid = sim.vid();
    gAcceptPid = sim.pid();
    // Kept in a member so that the pointer handed to B8_SetHeaderPath stays valid until TearDown
    // replaces it with null.
    header = testenv::SourceDataDir() + "/include/bezel8_datatypes.h";
    B8_SetHeaderPath(header.c_str());
    B8_Configure(Accept, LogLine, nullptr);
    B8_Reset();
    ASSERT_EQ(0, B8_FindPort());
    ASSERT_EQ(0, B8_Connect());
  }
  void TearDown() override {
    // Runs before the members are destroyed, so the simulator still exists while the client closes
    // its port.
    B8_Close();
    B8_SetHeaderPath(nullptr);
    CryptoKeyTableClear();
  }
  // Polls until the next reply has reached the callback; its kind.
  int NextReply() {
    // Compares counts, not kinds, so two replies of the same kind in a row are told apart. Setting
    // the callback again is needed after B8_Cancel has cleared it or OtherReply has taken its
    // place. The result is -1 if nothing arrives in time.
    const size_t before = gKinds.size();
    B8_SetCallback(Reply);
    if (!Eventually([&] {
          B8_Poll();
          return gKinds.size() > before;
        })) {
      return -1;
    }
    return gKinds.back();
  }
  std::string LastRequest() {
    // The simulator must take in what was written before its request list is up to date.
    sim.Pump();
    return sim.Requests().empty() ? "" : sim.Requests().back();
  }
  std::string header;
  testenv::TempDir dir;
  // Must stay declared after dir: members are built in order, and the simulator needs the
  // directory's path.
  iotest::B8TerminalSim sim{dir.path()};
  B8Reply* reply = B8_GetReply();
};

TEST_F(Bezel8Test, RequestsAreCheckedThenFramedWithTheirLrc) {
  // The limit is inclusive: 300 is sent, 301 is refused.
  EXPECT_EQ(B8_ERR_TIMEOUT, B8_TxnCancel(301, nullptr));
  EXPECT_GT(B8_TxnCancel(300, nullptr), 0);
  EXPECT_EQ("<Req><Cmd><CmdId>TxnCancel</CmdId><CmdTout>300</CmdTout></Cmd></Req>", LastRequest());
  EXPECT_EQ(B8_ERR_CURRENCY, B8_TxnSale("Sale", 10, "Yen", 1.0f, "", nullptr));
  EXPECT_EQ(B8_ERR_STATE, B8_TxnSale("Refund", 10, "", 1.0f, "", nullptr));
  EXPECT_EQ(B8_ERR_AMOUNT, B8_TxnSale("Sale", 10, "", -1.0f, "", nullptr));
  // The one request is the cancel with timeout 300; the four refused calls wrote nothing.
  EXPECT_EQ(1u, sim.Requests().size());

  // A sale of zero is accepted, unlike the zero follow-up further down. "Euro" becomes code 978
  // and an empty currency 840.
  EXPECT_GT(B8_TxnSale("Sale", 30, "Euro", 0.0f, "A<1>&'\"", Reply), 0);
  const std::string sale = LastRequest();
  EXPECT_NE(std::string::npos, sale.find("<CurrCode>978</CurrCode><TxnAmt>0.00</TxnAmt>"));
  EXPECT_NE(std::string::npos,
            sale.find("<InvoiceId>A&lt;1&gt;&amp;&apos;&quot;</InvoiceId><ForceOnline>Y"));
  EXPECT_EQ(1, B8_IsPending());
  EXPECT_EQ(B8_ERR_PENDING, B8_CardDetect(0, Reply));
  EXPECT_EQ(B8_ERR_PENDING, B8_TxnFollowUp("Void", 0, 1.0f, 7, Reply));
  // The card detect armed with the callback already set sends nothing.
  EXPECT_EQ(0, B8_ArmCardDetect(Reply));
  // Still the cancel and the sale: neither the calls refused as pending nor the repeated arming
  // sent anything.
  EXPECT_EQ(2u, sim.Requests().size());
  EXPECT_EQ(B8_ERR_NO_CALLBACK, B8_ArmCardDetect(nullptr));
  // Armed with another callback: the pending transaction is cancelled for it.
  EXPECT_GT(B8_ArmCardDetect(OtherReply), 0);
  EXPECT_NE(std::string::npos, LastRequest().find("<CmdId>TxnCancel</CmdId>"));

  // The sale stays pending until the terminal answers the cancel; only then is a new sale
  // possible.
  sim.SendCancelReply();
  EXPECT_EQ(B8_KIND_CANCEL, NextReply());
  EXPECT_EQ(0, B8_IsPending());
  EXPECT_GT(B8_TxnSale("AuthOnly", 0, "", 2.5f, nullptr, nullptr), 0);
  EXPECT_NE(std::string::npos, LastRequest().find("<CurrCode>840</CurrCode><TxnAmt>2.50"));
  B8_Cancel();  // sends the cancel, clears the callback
  EXPECT_EQ(nullptr, B8_GetCallback());
  EXPECT_NE(std::string::npos, LastRequest().find("<CmdId>TxnCancel</CmdId><CmdTout>0<"));
  sim.SendCancelReply();
  EXPECT_EQ(B8_KIND_CANCEL, NextReply());
  // Nothing is pending by now, so this refusal comes from the zero amount.
  EXPECT_EQ(B8_ERR_AMOUNT, B8_TxnFollowUp("AuthCapture", 0, 0.0f, 7, Reply));
  EXPECT_EQ(B8_ERR_STATE, B8_SystemMgmt("Format", 0, Reply));
  EXPECT_GT(B8_SystemMgmt("RebootSystem", 5, Reply), 0);
  EXPECT_GT(B8_InfoGetSystemVer(5, Reply), 0);
  EXPECT_NE(std::string::npos, LastRequest().find("<Id>GetSystemVer</Id>"));
  EXPECT_TRUE(sim.Faults().empty());
}

TEST_F(Bezel8Test, RepliesReachTheCallbackByKind) {
  ASSERT_GT(B8_TxnSale("AuthOnly", 30, "", 5.0f, "7", Reply), 0);
  sim.SendTxnStart("4111111111111111", "REF-0042", 450);
  EXPECT_EQ(B8_KIND_TXN, NextReply());
  EXPECT_EQ(0, reply->parseStatus);
  EXPECT_STREQ("REF-0042", reply->reference);
  // The figure comes from the terminal's reply, 450, not from the 5.00 requested.
  EXPECT_EQ(450, B8_GetAuthorised());
  EXPECT_STREQ("4111111111111111", (const char*)reply->data + B8_TXN_CARD_TEXT);
  EXPECT_EQ(0, B8_IsPending());

  // No Txn or NonTxn element: kind 1, a cleared data record, nothing pending.
  ASSERT_GT(B8_CardDetect(0, Reply), 0);
  sim.SendTxnStartEmpty();
  EXPECT_EQ(B8_KIND_TXN, NextReply());
  // The previous reply left a card number here; without the clearing it would pass for this one's.
  EXPECT_EQ(0, reply->data[B8_TXN_CARD_TEXT]);
  EXPECT_EQ(0, B8_IsPending());

  // Card data: an own card whose class arrives as "&lt;".
  ASSERT_GT(B8_CardDetect(0, Reply), 0);
  sim.SendCardData(iotest::OwnTrack1(iotest::OwnCard()), iotest::OwnTrack2(iotest::OwnCard()));
  EXPECT_EQ(B8_KIND_CARD, NextReply());
  CardRecord* card = nullptr;
  // The -1 comes with a valid, verified player card, as the next checks show, so it must not be
  // read as a failure.
  EXPECT_EQ(-1, B8_GetCardResult(&card));
  EXPECT_EQ(1, card->track1Valid);
  EXPECT_EQ(1, card->verified);
  EXPECT_EQ(CARD_TYPE_PLAYER, card->cardType);

  sim.SendResult();
  EXPECT_EQ(B8_KIND_RESULT, NextReply());
  sim.SendInfo("S1.2", "A3.4", "SN77");
  EXPECT_EQ(B8_KIND_INFO, NextReply());
  // A raw byte offset into the data record; a change to the record's layout has to be followed
  // here.
  EXPECT_STREQ("A3.4", (const char*)reply->data + 64);
  sim.SendSystemReply("UpdateSysProgram", "FF13");
  EXPECT_EQ(B8_KIND_SYS, NextReply());
  EXPECT_STREQ("FF13", (const char*)reply->command + B8_CMD_STATUS);
  sim.SendEvent(42);
  EXPECT_EQ(B8_KIND_EVENT, NextReply());
  EXPECT_EQ(42, *(const int32_t*)reply->command);
  sim.SendCommandReply("Bogus");
  // A reply with an unknown command id is still delivered, under its own kind, and does not cost
  // the connection.
  EXPECT_EQ(B8_KIND_UNKNOWN, NextReply());
  EXPECT_EQ(1, B8_IsConnected());
}

TEST_F(Bezel8Test, LogLinesMaskCardNumbersAndTracks) {
  const std::string number = iotest::WithLuhn("411111111111111");
  // The card number doubles as the invoice id, so the line logged for the request has to be masked
  // too.
  ASSERT_GT(B8_TxnSale("Sale", 30, "", 5.0f, number.c_str(), Reply), 0);
  sim.SendTxnStart(number, "R1", 0);
  EXPECT_EQ(B8_KIND_TXN, NextReply());
  sim.SendCardData("%B" + number + "^DOE/JOHN^4912101?", ";" + number + "=4912101?");
  EXPECT_EQ(B8_KIND_CARD, NextReply());
  std::string all;
  for (const std::string& l : gLog) all += l;
  EXPECT_NE(std::string::npos, all.find("SND Cmd:"));
  EXPECT_NE(std::string::npos, all.find("RCV Cmd:"));
  // Six leading and four trailing digits stay: 411111******1111.
  EXPECT_NE(std::string::npos, all.find(number.substr(0, 6) + "******" + number.substr(12)));
  EXPECT_EQ(std::string::npos, all.find(number));
  EXPECT_EQ(std::string::npos, all.find("DOE/JOHN"));
}

TEST_F(Bezel8Test, DamagedFramesEndTheReader) {
  const struct {
    const char* name;
    void (*send)(iotest::B8TerminalSim&);
  } cases[] = {
      {"bad LRC",
       [](iotest::B8TerminalSim& s) {
         s.NextLrcBad();
         s.SendCancelReply();
       }},
      {"length 4092", [](iotest::B8TerminalSim& s) { s.SendRawLength(4092); }},
      {"short frame", [](iotest::B8TerminalSim& s) { s.SendRawLength(200); }},
  };
  for (const auto& c : cases) {
    // Each case ends the reader, so the next one needs a new connection; the first uses the one
    // from SetUp.
    if (!B8_IsConnected()) {
      ASSERT_EQ(0, B8_FindPort()) << c.name;
      ASSERT_EQ(0, B8_Connect()) << c.name;
    }
    c.send(sim);
    EXPECT_TRUE(Eventually([] { return B8_ReaderActive() == 0; })) << c.name;
    EXPECT_EQ(0, B8_IsConnected()) << c.name;
    B8_Poll();
    // Holds across all the cases, since gKinds is not cleared between them: no damaged frame may
    // reach the callback.
    EXPECT_TRUE(gKinds.empty()) << c.name;
    B8_Disconnect();
  }
  // The largest frame passes whole however many elements it holds (renamed tags grow it), and
  // a tag cut at the end does no harm.
  ASSERT_EQ(0, B8_FindPort());
  ASSERT_EQ(0, B8_Connect());
  std::string big = "<Resp><Cmd><CmdId>InfoMgmtResp</CmdId></Cmd><Info><Id>GetSystemVer</Id>";
  while (big.size() < 3900) big += "<Txn></Txn><Cmd></Cmd><V>1</V>";
  big += "<SerialNum>N9</SerialNum></Info></Resp>";
  // Fills up to 4091, the largest length accepted (4092 is refused above). The loop stops at 3911
  // characters, the closing part makes 3950, and 135 spaces plus the 6 of "<Event" give 4091.
  big += std::string(4091 - big.size() - 6, ' ') + "<Event";
  ASSERT_EQ(4091u, big.size());
  sim.SendXml(big);
  EXPECT_EQ(B8_KIND_INFO, NextReply());
  EXPECT_EQ(0, reply->parseStatus);
  EXPECT_STREQ("N9", (const char*)reply->data + 96);
  EXPECT_EQ(1, B8_IsConnected());
}

TEST_F(Bezel8Test, MutatedRepliesAreDeliveredWithoutHarm) {
  const std::string seeds[] = {
      "<Resp><Cmd><CmdId>TxnStartResp</CmdId></Cmd><NonTxn><Track1Data>%P7314&lt;abc"
      "</Track1Data><Track2Data>;7314&gt;1234</Track2Data></NonTxn></Resp>",
      "<Resp><Cmd><CmdId>InfoMgmtResp</CmdId></Cmd><Info><Id>x</Id><SysVer>1</SysVer></Info>"
      "</Resp>",
      "<Resp><Event><EventCode>42</EventCode></Event></Resp>",
  };
  // A fixed seed, so a failing round number can be repeated.
  std::mt19937 random(1234);
  for (int i = 0; i < 150; i++) {
    std::string x = seeds[i % 3];
    for (int e = 0; e < 3; e++) {
      const size_t at = random() % x.size();
      if (random() % 2) {
        // Nine characters including the zero byte, hence the index modulo 9 rather than a string
        // length.
        x[at] = "<>/&;\n\0xT"[random() % 9];
      } else {
        x.insert(at, std::string(1 + random() % 40, (char)(32 + random() % 90)));
      }
    }
    // Every round starts with a transaction pending, whatever the previous reply cleared.
    B8_SetPending();
    sim.SendXml(x);
    // Damage may change the kind, so any kind will do; only -1, no reply at all, fails.
    ASSERT_GE(NextReply(), 0) << i;
  }
  EXPECT_EQ(1, B8_IsConnected());
}

// Whole frames damaged on the wire (head byte, length, LRC and the reply's XML alike): each one
// either arrives as a reply or ends the reader with a "RCV error" line, and a good frame after
// it arrives once the terminal is connected again. Zero bytes after the good frame complete any
// frame whose damaged length reaches past it, so no round waits for bytes that never come.
TEST_F(Bezel8Test, MutatedFramesOnTheWireArriveOrEndTheReaderWithALine) {
  const std::string seeds[] = {
      iotest::B8TerminalSim::Frame("<Resp><Cmd><CmdId>TxnCancelResp</CmdId><CmdStatus>0"
                                   "</CmdStatus></Cmd></Resp>"),
      iotest::B8TerminalSim::Frame("<Resp><Event><EventCode>42</EventCode></Event></Resp>"),
      iotest::B8TerminalSim::Frame("<Resp><Cmd><CmdId>InfoMgmtResp</CmdId></Cmd><Info><Id>x</Id>"
                                   "<SysVer>1</SysVer><SerialNum>N1</SerialNum></Info></Resp>"),
  };
  testenv::Mutator mutate(8);
  B8_SetCallback(Reply);
  int ended = 0;
  for (int round = 0; round < 150; round++) {
    if (!B8_IsConnected()) {
      B8_Disconnect();
      ASSERT_EQ(0, B8_FindPort()) << round;
      ASSERT_EQ(0, B8_Connect()) << round;
    }
    {
      std::lock_guard<std::mutex> hold(gLock);
      gLog.clear();
    }
    // Unique to the round, so neither the seed's event 42 nor a reply left from an earlier round
    // passes for the good frame.
    const int32_t code = 1000 + round;
    const std::string good = iotest::B8TerminalSim::Frame(
        "<Resp><Event><EventCode>" + std::to_string(code) + "</EventCode></Event></Resp>");
    // 4100 zeros outnumber the 4091 bytes of the largest frame.
    sim.SendRaw(mutate(seeds[round % 3]) + good + std::string(4100, '\0'));
    bool arrived = false;
    ASSERT_TRUE(Eventually([&] {
      B8_Poll();
      arrived = arrived || (!gKinds.empty() && gKinds.back() == B8_KIND_EVENT &&
                            *(const int32_t*)reply->command == code);
      // Either outcome ends the wait; a reader that neither delivers nor stops fails the round.
      return arrived || B8_ReaderActive() == 0;
    })) << round;
    if (arrived) continue;
    ended++;
    std::lock_guard<std::mutex> hold(gLock);
    bool said = false;
    for (const std::string& line : gLog) said = said || line.find("RCV error: ") == 0;
    EXPECT_TRUE(said) << round;
  }
  // Both outcomes must occur, or the mutations would be too mild or too harsh to test anything.
  EXPECT_GT(ended, 0);
  EXPECT_LT(ended, 150);
}

TEST_F(Bezel8Test, AStalledTerminalFailsTheWriteInsteadOfHoldingTheFrame) {
  sim.Stall(true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(B8_ERR_WRITE, B8_TxnCancel(0, nullptr));
  // A generous ceiling, not the expected time: the write has to give up by itself while the
  // terminal is stalled.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  sim.Stall(false);
  // Disconnecting joins the reader thread first, so nothing reads a closed port.
  B8_Disconnect();
  EXPECT_EQ(0, B8_ReaderActive());
  EXPECT_EQ(0, B8_IsConnected());
}

TEST_F(Bezel8Test, TagsOfTheRecordTypesAreRenamedOthersStay) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"<SysVer>1</SysVer>", "<SysVer>1</SysVer>\n"},
      {"<Txn><A>1</A></Txn>", "<Bezel8_Txn>\n<A>1</A>\n</Bezel8_Txn>\n"},
      {"<NonTxn/>", "<NonTxn/>"},
      {"<Cmdx>", "<Cmdx>"},
      {"a<Event", "a<Event"},
      {"<Info>x", "<Bezel8_Info>\nx"},
  };
  for (const auto& c : cases) {
    char out[256];
    B8_ConvertTags(c.in.c_str(), (int)c.in.size(), out, sizeof out);
    EXPECT_EQ(c.out, out) << c.in;
  }
  // A tag that would reach the end of the buffer is copied as plain characters.
  char small[12];
  // Renamed, the tag and its line break would take 13 characters, too many for 12 bytes. Copied
  // plainly, 11 characters fit before the terminator.
  B8_ConvertTags("<Sys>abcdefgh", 13, small, sizeof small);
  EXPECT_STREQ("<Sys>abcdef", small);
}

// Works without the fixture, because it needs its own type registry and a connect that fails.
TEST(Bezel8Types, ARecordTypeLargerThanItsRecordIsRefused) {
  testenv::TempDir dir;
  iotest::B8TerminalSim sim(dir.path());
  gAcceptVid = sim.vid();
  gAcceptPid = sim.pid();
  RTDTParser registry;
  ASSERT_EQ(0, RTDT_Init(&registry, 4, MemAllocCard, MemFree));
  std::string header = testenv::ReadFile(testenv::SourceDataDir() + "/include/bezel8_datatypes.h");
  const size_t at = header.find("char HostText[104];");
  ASSERT_NE(std::string::npos, at);
  // Both declarations are 19 characters long; the field grows by 196 bytes, which pushes its type
  // past the space of its record.
  header.replace(at, 19, "char HostText[300];");
  ASSERT_EQ(0, RTDT_ParseHeader(&registry, header.c_str()));
  B8_Configure(Accept, nullptr, &registry);
  B8_Reset();
  ASSERT_EQ(0, B8_FindPort());
  // The port is found, but the type check stops the connect before any reader runs.
  EXPECT_EQ(B8_ERR_TYPES, B8_Connect());
  EXPECT_EQ(0, B8_IsConnected());
  EXPECT_EQ(0, B8_ReaderActive());
  // Closed before the registry is freed, because the client was configured with a pointer to it.
  B8_Close();
  RTDT_Free(&registry);
  // After the close the port-accept callback is forgotten.
  EXPECT_EQ(B8_ERR_STATE, B8_FindPort());
}

}  // namespace
