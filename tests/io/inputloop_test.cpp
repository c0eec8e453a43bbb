/*
 * Runs InputLoop over device records that the tests set by hand, and checks mappings, handler
 * order and the booking of watchdog events. The fixture binds stub functions to the SDL row, and
 * RowUpdate's result decides whether a frame counts as changed. Frame writes the device records
 * reached through io_button_get; InputLoop carries them over the mappings into the layer's own
 * records, read with InputGetButton, and runs the handlers, which Record notes in gCalls. Mappings
 * and handlers have to be added after InputSetup, which zeroes the layer.
 */
#include "io/inputloop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/iolib.h"
#include "stores/audit.h"
#include "stores/health.h"
#include "tests/support/fake_clock.h"
#include "tests/support/io_fakehost.h"
#include "tests/support/operator_data.h"
#include "tests/support/testenv.h"

namespace {

// One handler run. The handler field holds the user value given at registration, not the id that
// InputAddHandler returned.
struct Call {
  int handler;
  InputId id;
  uint32_t event;
};
std::vector<Call> gCalls;

int Record(InputId id, uint32_t event, InputAxis*, InputButton*, intptr_t user) {
  gCalls.push_back({static_cast<int>(user), id, event});
  return 0;
}

// An I/O library whose device rows are replaced by one test row (the SDL bit) that reports a
// change every frame; the test drives the device records directly.
int gChanged = 1;
int RowInit() { return 0; }
int RowShutdown() { return 0; }
int RowUpdate(uint32_t) { return gChanged; }

class InputLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    iotest::InstallFakeHost();
    // Bound before io_init, so that the start-up already runs the stub row.
    io_device_bind(IO_DEV_SDL, RowInit, RowShutdown, RowUpdate);
    ASSERT_EQ(0, io_init(IO_DEV_SDL, 1.0f, 1.0f, nullptr));
    InputSetup(IO_DEV_SDL | IO_DEV_VIO);
    gCalls.clear();
    gChanged = 1;
    testenv::TruncateGameLog();
  }
  void TearDown() override {
    // Shuts down while the stub row is still bound, and only then takes the binding away.
    io_shutdown();
    io_device_bind(IO_DEV_SDL, nullptr, nullptr, nullptr);
    io_device_mask_clear(0xffffffffu);
    iotest::RemoveFakeHost();
  }
  testenv::FakeClock clock;
  // One device frame: presses and releases of device inputs, then the loop.
  void Frame(std::vector<int> presses = {}, std::vector<int> releases = {}) {
    for (int id = 0; id < 480; id++) {
      // heldMs is left as it is, so a button pressed in one frame still counts as held in the next
      // until it is released. Ids without a button record give null and are skipped.
      if (InputButton* b = io_button_get(id)) b->pressed = b->released = 0;
    }
    for (int id : presses) {
      // There is no null check here, so a test may pass only ids that have a button record.
      io_button_get(id)->pressed++;
      io_button_get(id)->heldMs = 1;
    }
    for (int id : releases) {
      io_button_get(id)->released++;
      io_button_get(id)->heldMs = 0;
    }
    InputLoop();
  }
};

TEST_F(InputLoopTest, HandlerFedThroughTwoMappingsSeesEachPressTwice) {
  InputMapAdd(340, 375);
  InputMapAdd(340, 375);
  ASSERT_NE(0u, InputAddHandler(375, 0, INPUT_EVENT_PRESSED, 0, 1, Record));
  Frame({340});
  // Each of the two equal mappings adds its press to 375, so the count reaches 2 and the handler
  // runs once per press.
  ASSERT_EQ(2u, gCalls.size());
  EXPECT_EQ(375, gCalls[0].id);
  EXPECT_EQ(INPUT_EVENT_PRESSED, gCalls[1].event);
  EXPECT_EQ(2u, InputGetButton(375)->pressed);
}

TEST_F(InputLoopTest, PressedAndHeldMaskAcrossFramesAndNotHeld) {
  InputMapAdd(340, 375);
  InputAddHandler(375, 0, INPUT_EVENT_PRESSED | INPUT_EVENT_HELD, 0, 1, Record);
  InputAddHandler(376, 0, INPUT_EVENT_NOT_HELD, 0, 2, Record);
  Frame({340});
  Frame();
  Frame();
  std::vector<int> events;
  // Packs handler and event into one number: handler 1 with the held event 4 gives 104, handler 2
  // with the not-held event 8 gives 208.
  for (const Call& c : gCalls) events.push_back(c.handler * 100 + c.event);
  // Frame 1: pressed, held, 376 not held; frames 2 and 3: held and not held.
  EXPECT_EQ((std::vector<int>{101, 104, 208, 104, 208, 104, 208}), events);
}

TEST_F(InputLoopTest, HandlersRunByPriorityThenId) {
  InputMapAdd(340, 375);
  const uint32_t a = InputAddHandler(375, 1, INPUT_EVENT_PRESSED, 0, 1, Record);
  const uint32_t b = InputAddHandler(375, 1, INPUT_EVENT_PRESSED, 0, 2, Record);
  InputAddHandler(375, 0, INPUT_EVENT_PRESSED, 0, 3, Record);
  InputAddHandler(375, -1, INPUT_EVENT_PRESSED, 0, 4, Record);
  // Handlers of equal priority run by id, so the expected 1 before 2 rests on a being the smaller
  // id.
  ASSERT_LT(a, b);
  Frame({340});
  std::vector<int> order;
  for (const Call& c : gCalls) order.push_back(c.handler);
  // The lowest priority value runs first: -1, then 0, then the two handlers at 1.
  EXPECT_EQ((std::vector<int>{4, 3, 1, 2}), order);
}

TEST_F(InputLoopTest, MappingsFoldKeysAndLeaveMismatchedKindsAlone) {
  InputMapAdd(336, 65);   // a board button onto the key 'A'
  InputMapAdd(351, 382);  // an axis onto a button: nothing to copy
  io_axis_get(351)->value = 0.5f;
  Frame({336});
  EXPECT_EQ(1u, InputGetButton(65)->pressed);
  EXPECT_EQ(0u, InputGetButton(382)->pressed);
  EXPECT_NE(0, InputGetButton(65)->changedTime);
}

TEST_F(InputLoopTest, MappingTableIsBoundedAndRemovalFillsHoles) {
  // Fills all 1024 places with sources 0 to 1023, so each source sits at the index of its own
  // number.
  for (int i = 0; i < INPUT_MAX_MAPPINGS; i++) ASSERT_EQ(0, InputMapAdd(i, 375));
  EXPECT_EQ(-1, InputMapAdd(1, 376));
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find(
                                   "WARNING: Cannot add any more input mappings! (MAX: 1024)"));
  EXPECT_EQ(-1, InputMapFindSource(376));
  EXPECT_EQ(1, InputMapRemove(0, 375));
  EXPECT_EQ(1023, InputMapFindSource(375));  // the last mapping moved into the hole
  EXPECT_EQ(1, InputMapRemoveSource(5));
  // 1024 mappings less the two removed above; the refused one was never counted.
  EXPECT_EQ(1022, InputGetContext()->mappingCount);
}

TEST_F(InputLoopTest, HandlerIdsAndRefusals) {
  InputContext* c = InputGetContext();
  // The counter's last value before it would wrap to 0. Since 0 is the answer for a refused
  // handler, numbering goes on at 1000 instead.
  c->nextHandlerId = -1;
  EXPECT_EQ(0xFFFFFFFFu, InputAddHandler(375, 0, 1, 0, 0, Record));
  EXPECT_EQ(1000u, InputAddHandler(375, 0, 1, 0, 0, Record));
  EXPECT_EQ(0u, InputAddHandler(375, 0, 1, 0, 0, nullptr));
  EXPECT_EQ(0u, InputAddHandler(-3, 0, 1, 0, 0, Record));
  EXPECT_EQ(0u, InputAddHandler(380 + 100, 0, 1, 0, 0, Record));              // no record
  EXPECT_NE(0u, InputAddHandler(332, 0, INPUT_EVENT_AXIS_UP, 0, 0, Record));  // an axis id
  EXPECT_NE(nullptr, InputFindHandler(1000));
  EXPECT_EQ(0, InputRemoveHandler(1000));
  EXPECT_EQ(-1, InputRemoveHandler(1000));
  // Here -1 stands for all inputs. Three handlers were accepted and 1000 is already gone, which
  // leaves two to remove.
  EXPECT_EQ(2, InputRemoveHandlersForInput(-1));
  EXPECT_EQ(0, c->handlerCount);
}

TEST_F(InputLoopTest, ResetKeepsFlaggedHandlersUnlessAll) {
  // The fourth argument is the keep flag: the handler on 375 survives InputReset(0), the one on
  // 376 does not.
  InputAddHandler(375, 0, 1, 1, 0, Record);
  InputAddHandler(376, 0, 1, 0, 0, Record);
  InputReset(0);
  EXPECT_EQ(1, InputGetContext()->handlerCount);
  InputReset(1);
  EXPECT_EQ(0, InputGetContext()->handlerCount);
}

TEST_F(InputLoopTest, HandlerRemovedDuringTheWalkIsNotRun) {
  InputMapAdd(340, 375);
  // Static because a lambda passed as a plain function pointer cannot capture. It is set below,
  // before the frame that runs the handler.
  static uint32_t victim;
  InputAddHandler(375, 0, INPUT_EVENT_PRESSED, 0, 1,
                  [](InputId id, uint32_t event, InputAxis* a, InputButton* b, intptr_t u) {
                    InputRemoveHandler(victim);
                    return Record(id, event, a, b, u);
                  });
  victim = InputAddHandler(375, 1, INPUT_EVENT_PRESSED, 0, 2, Record);
  Frame({340});
  ASSERT_EQ(1u, gCalls.size());
  EXPECT_EQ(1, gCalls[0].handler);
}

TEST_F(InputLoopTest, UnchangedFrameRunsNoHandler) {
  // A not-held handler would run in any processed frame, so an empty call list shows that the
  // frame was skipped.
  InputAddHandler(376, 0, INPUT_EVENT_NOT_HELD, 0, 1, Record);
  gChanged = 0;
  Frame();
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(InputLoopTest, WatchdogEventsWaitForTheSystemRecordThenAreBookedTogether) {
  InputContext* c = InputGetContext();
  c->watchdogEvents = 1;
  Frame();
  c->watchdogEvents++;
  Frame();
  c->watchdogEvents++;
  Frame();  // no audits store yet: kept
  EXPECT_EQ(3, c->watchdogEvents);
  // Creating the audits store provides the system record, so the next frame can book all three
  // kept events at once.
  opdata::AuditsOnDisk audits;
  Frame();
  EXPECT_EQ(0, c->watchdogEvents);
  EXPECT_EQ(3u, static_cast<SystemAudit*>(Aud_GetRecord("system"))->watchdogs);
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find(
                                   "InputLoop(): Watchdog has occurred. Incrementing watchdog"));
  Aud_Flush(nullptr);
  // Cleared in memory after the flush, so the 3 read below can only come from the saved file.
  static_cast<SystemAudit*>(Aud_GetRecord("system"))->watchdogs = 0;
  Aud_Load("system");
  EXPECT_EQ(3u, static_cast<SystemAudit*>(Aud_GetRecord("system"))->watchdogs);
}

TEST_F(InputLoopTest, DefaultMappingsOfTheVioBoard) {
  InputAddDefaultMappings();
  EXPECT_EQ(3, InputGetContext()->mappingCount);
  EXPECT_EQ(336, InputMapFindSource(382));
  EXPECT_EQ(340, InputMapFindSource(375));
  EXPECT_EQ(341, InputMapFindSource(376));
}

}  // namespace
