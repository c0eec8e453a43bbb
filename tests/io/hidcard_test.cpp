/*
 * Runs the card-reader layer against simulated Xico and MSR-100 readers and checks the order of
 * kinds given to the callback. The fixture loads a key table, starts the layer and registers
 * Record, which keeps the kinds and the last card. A test creates its simulated reader first, then
 * connects, sends track lines and calls PollSwipe, which polls until a closing kind arrives and
 * returns what was added. The last test works without the fixture and checks the key table alone.
 */
#include "io/hidcard.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/cipher.h"
#include "io/cardrecord.h"
#include "tests/support/card_sim.h"
#include "tests/support/card_tracks.h"
#include "tests/support/eventually.h"
#include "tests/support/simbus_fixture.h"

namespace {

using iotest::Eventually;

std::mutex gLock;
std::vector<int> gKinds;
CardRecord gLast;

int Record(int kind, void* data) {
  std::lock_guard<std::mutex> hold(gLock);
  gKinds.push_back(kind);
  // A report without data leaves gLast alone, so it can still hold the card of an earlier swipe.
  if (data) gLast = *(CardRecord*)data;
  return 0;
}

// Returns a copy taken under the lock, so a test can walk it while Record appends.
std::vector<int> Kinds() {
  std::lock_guard<std::mutex> hold(gLock);
  return gKinds;
}

class HidCardTest : public iotest::SimBusTest {
 protected:
  void SetUp() override {
    SimBusTest::SetUp();
    static const uint8_t kKeys[32] = {1, 2, 3};
    CryptoKeyTableSet(kKeys, sizeof kKeys);
    CardSetOwnMarker(nullptr);
    // The list is global and outlives a test, so it is emptied before the callback is registered.
    gKinds.clear();
    ASSERT_EQ(0, HidCardInit());
    HidCardSetCallback(Record);
  }
  void TearDown() override {
    HidCardExit();
    CryptoKeyTableClear();
    SimBusTest::TearDown();
  }
  // Polls until the swipe is reported (kind 1, 2 or 5); the kinds reported.
  std::vector<int> PollSwipe() {
    const size_t before = Kinds().size();
    Eventually([&] {
      HidCardPoll();
      std::vector<int> k = Kinds();
      // The size check keeps an earlier swipe's closing kind from ending the wait: after {3, 4, 1}
      // the last kind is already 1, but the size is still 3.
      return k.size() > before && (k.back() == 1 || k.back() == 2 || k.back() == 5);
    });
    std::vector<int> k = Kinds();
    return std::vector<int>(k.begin() + (long)before, k.end());
  }
  const std::string number = iotest::WithLuhn("411111111111111");
};

TEST_F(HidCardTest, XicoStartsUpAndHandsOverASwipe) {
  iotest::XicoReaderSim xico;
  ASSERT_EQ(0, HidCardConnect());
  char name[64];
  HidCardGetModelName(name, sizeof name);
  EXPECT_STREQ("Xico 7104USB", name);
  const std::vector<std::string> start = {"L0\r", "L1\r", "L0\r", "L1\r", "L0\r",
                                          "L1\r", "L0\r", "L2\r", "ID\r", "WD\r"};
  // Waits for at least ten commands; the comparison below then also fails on an extra or misplaced
  // one.
  ASSERT_TRUE(Eventually([&] { return xico.Commands().size() >= start.size(); }));
  EXPECT_EQ(start, xico.Commands());

  xico.Swipe("B" + number + "^DOE/JOHN^4912101", number + "=4912101");
  ASSERT_TRUE(Eventually([&] { return xico.Waiting() == 0; }));
  EXPECT_EQ((std::vector<int>{3, 4, 1}), PollSwipe());
  EXPECT_EQ(1, gLast.track1Valid);
  EXPECT_EQ(1, gLast.track2Valid);
  EXPECT_EQ(number, gLast.accountNumber);

  // The reader marks a bad track with '?' and a letter: never good.
  xico.Swipe("B" + number + "^DOE/JOHN^4912101?E", "");
  ASSERT_TRUE(Eventually([&] { return xico.Waiting() == 0; }));
  EXPECT_EQ((std::vector<int>{3, 4, 5}), PollSwipe());

  // Unplugged: the thread ends and the reader counts as closed.
  xico.Unplug();
  EXPECT_TRUE(Eventually([] { return HidCardIsOpen() == 0; }));
  HidCardCloseModel();
}

// A Xico swipe is handed over whole: the poll's acknowledgement arriving between the track lines
// (here a status line of the reader comes first) waits for the track-2 line.
TEST_F(HidCardTest, XicoHandsOverASwipeOnlyWithItsSecondTrack) {
  iotest::XicoReaderSim xico;
  ASSERT_EQ(0, HidCardConnect());
  ASSERT_TRUE(Eventually([&] { return xico.Commands().size() >= 10; }));
  xico.SendLine("!T1 B" + number + "^DOE/JOHN^4912101");
  // The status bit shows that the first track line has been taken in before the reader is held.
  ASSERT_TRUE(Eventually([] { return (HidCardReaderStatus() & HID_ST_CARD_PRESENT) != 0; }));
  xico.Hold();
  ASSERT_TRUE(Eventually([&] { return xico.ReadHeld(); }));
  HidCardPoll();
  ASSERT_EQ((std::vector<int>{3}), Kinds()) << "the swipe start";
  // Both lines are queued while reads are held, so the status line arrives ahead of track 2 after
  // the release.
  xico.SendLine("^00");
  xico.SendLine("&T2 " + number + "=4912101");
  xico.Release();
  // Kind 3 was reported before this call, so PollSwipe leaves it out.
  EXPECT_EQ((std::vector<int>{4, 1}), PollSwipe());
  EXPECT_EQ(1, gLast.track1Valid);
  EXPECT_EQ(1, gLast.track2Valid) << "handed over before its second track";
}

TEST_F(HidCardTest, Msr100TypesTracksAndReportsWithoutASwipeStart) {
  iotest::Msr100ReaderSim msr(true);  // the second pair of ids
  ASSERT_EQ(0, HidCardConnect());
  char name[64];
  HidCardGetModelName(name, sizeof name);
  EXPECT_STREQ("MSR-100", name);
  ASSERT_TRUE(Eventually([&] { return !msr.Controls().empty(); }));
  const usbdev_setup s = msr.Controls()[0];
  EXPECT_EQ(0x21, s.requestType);
  EXPECT_EQ(0x0200, s.value);
  EXPECT_EQ(2, s.length);
  EXPECT_EQ(0x02, s.data[0]);

  // Both tracks on one line; one swipe after another, each reported once.
  for (int i = 0; i < 20; i++) {
    msr.TypeLine("%B" + number + "^DOE/JOHN^4912101?;" + number + "=4912101?");
    // A swipe reported twice would leave its extra kinds in the result of the next round.
    ASSERT_EQ((std::vector<int>{4, 1}), PollSwipe()) << i;
    EXPECT_EQ(1, gLast.track1Valid);
    EXPECT_EQ(1, gLast.track2Valid);
  }
  // "%E?" is track 1 read with an error.
  msr.TypeLine("%E?");
  EXPECT_EQ((std::vector<int>{4, 5}), PollSwipe());
  // An own card that fails its check digit: handed over good, then not accepted.
  std::string t2 = iotest::OwnTrack2(iotest::OwnCard());
  // Raises the third character from the end by one, 9 wrapping to 0, so a 4 becomes 5 and the
  // check digit no longer fits.
  t2[t2.size() - 3] = t2[t2.size() - 3] == '9' ? '0' : (char)(t2[t2.size() - 3] + 1);
  msr.TypeLine(t2);
  EXPECT_EQ((std::vector<int>{4, 2}), PollSwipe());

  msr.Unplug();
  EXPECT_TRUE(Eventually([] { return HidCardIsOpen() == 0; }));
}

TEST_F(HidCardTest, NoReaderOnTheBus) {
  EXPECT_EQ(-3, HidCardConnect());
  EXPECT_EQ(0, HidCardIsOpen());
  EXPECT_EQ(1, HidCardCheck(-1));
  EXPECT_EQ(-1, HidCardOpenModel(2));
}

TEST(Msr100Keys, TablesOfTheKeyboard) {
  // In USB keyboard reports modifier 0x02 is left Shift and 0x20 right Shift. Usage 0x04 gives 'A'
  // with or without Shift, and 0x60 gives 0, no character.
  const struct {
    int usage, modifiers;
    char c;
  } cases[] = {{0x04, 0, 'A'},  {0x04, 0x02, 'A'}, {0x1E, 0, '1'},    {0x1F, 0x20, '!'},
               {0x27, 0, '0'},  {0x27, 0x02, ')'}, {0x2D, 0x02, '-'}, {0x32, 0, '>'},
               {0x33, 0, ';'},  {0x33, 0x02, ':'}, {0x36, 0x02, '<'}, {0x38, 0x02, '?'},
               {0x28, 0, '\n'}, {0x58, 0, '\n'},   {0x02, 0, ' '},    {0x60, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.c, Msr100KeyToChar(c.usage, c.modifiers)) << std::hex << c.usage;
  }
}

}  // namespace
