// The non-blocking pack loader: ids, names, stepping, release, finishing and the board service
// while blocking.
#include <gtest/gtest.h>

#include "objects/nbload.h"
#include "objects/respack.h"
#include "tests/support/eventually.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

using resfix::ResTest;

class NBLoadTest : public ResTest {
 protected:
  // Gives each test a fresh pack "pk" with two paths in it, written as t6/pk.t6 under the data
  // root.
  void SetUp() override {
    ResTest::SetUp();
    packwrite::Stream s;
    s.Add(RESSUB_KAN, "p1", resfix::LinePath(2, 10, false, 10));
    s.Add(RESSUB_KAN, "p2", resfix::LinePath(2, 10, false, 10));
    WriteStreamPack("pk", s);
  }
};

TEST_F(NBLoadTest, RequestsAreNumberedFromOneAndNamedInLowerCase) {
  uint32_t id = 0;
  // The request is made as "PK" but stored as "pk". The look-ups do not fold case, so a caller has
  // to ask with the lower-case name.
  ASSERT_EQ(0, NBLoadRequest("PK", 1, nullptr, &id));
  EXPECT_EQ(1u, id);
  EXPECT_NE(nullptr, NBLoadGetReqByName("pk"));
  EXPECT_EQ(NBLOAD_FAILED, NBLoadGetStatusByName("PK", nullptr));  // names compare exactly
  float progress = -1;
  EXPECT_EQ(NBLOAD_PENDING, NBLoadGetStatus(id, &progress));
  EXPECT_EQ(0.0f, progress);
  uint32_t second = 0;
  // No pack of this name exists, yet the request is accepted: a missing file shows up later, when
  // the request is stepped.
  NBLoadRequest("other", 1, nullptr, &second);
  EXPECT_EQ(2u, second);
}

TEST_F(NBLoadTest, FrameStepsAdvanceARequestToItsEndOneStateAtATime) {
  uint32_t id = 0;
  ASSERT_EQ(0, NBLoadRequest("pk", 1u << 16, nullptr, &id));
  EXPECT_EQ(NBLOAD_NOT_FINISHED, NBLoadRelease(id));  // still pending: nothing changes
  int steps = 0;
  // How many frames a load takes is not fixed, hence the polling. The sum of the steps has to
  // exceed 8, which shows that the work is spread out rather than done in one go.
  ASSERT_TRUE(iotest::Eventually([&] {
    steps += NBLoadStep();
    return NBLoadGetStatus(id, nullptr) != NBLOAD_PENDING;
  }));
  float progress = 0;
  EXPECT_EQ(NBLOAD_LOADED, NBLoadGetStatus(id, &progress));
  EXPECT_GT(steps, 8);
  ResNode* p2 = ResFind(nullptr, "p2", RESSUB_KAN, nullptr);
  ASSERT_NE(nullptr, p2);
  EXPECT_EQ(1u << 16, p2->sceneMask);
  NBLoadStep();  // runs the finished state: the progress reaches 100
  // Releasing does not free the request at once. The next step does, and after that the id is
  // unknown.
  EXPECT_EQ(0, NBLoadRelease(id));
  NBLoadStep();
  EXPECT_EQ(nullptr, NBLoadGetReqById(id));
  EXPECT_EQ(NBLOAD_UNKNOWN, NBLoadRelease(id));
}

// The callback is a plain function pointer and cannot capture, so it reports through these
// globals.
int gCallbacks;
int gCallbackStatus;

TEST_F(NBLoadTest, TheCallbackRunsOnceWithTheOutcome) {
  gCallbacks = 0;
  uint32_t ok = 0, bad = 0;
  auto cb = [](NBLoadReq* r) {
    gCallbacks++;
    gCallbackStatus = r->status;
  };
  NBLoadRequest("pk", 1, cb, &ok);
  NBLoadFinish(ok);
  EXPECT_EQ(1, gCallbacks);
  EXPECT_EQ(NBLOAD_LOADED, gCallbackStatus);
  NBLoadRequest("nothere", 1, cb, &bad);
  NBLoadFinish(bad);
  EXPECT_EQ(2, gCallbacks);
  EXPECT_EQ(NBLOAD_FAILED, gCallbackStatus);
  // Finishing a request that has already ended must not run its callback a second time.
  NBLoadFinish(ok);
  EXPECT_EQ(2, gCallbacks);
}

// Every pack that does not load is kept with its file and why, for the boot screen: a missing
// one, one cut short, one whose header is no pack's. Only the first few are kept; all are counted.
TEST_F(NBLoadTest, PacksThatDoNotLoadAreKeptWithTheirFileAndWhy) {
  const std::string whole = testenv::ReadFile(roots_.data("t6/pk.t6"));
  WritePack("cut", packwrite::Bytes(whole.begin(), whole.begin() + whole.size() / 2));
  WritePack("junk", packwrite::Bytes(200, 'x'));
  // The good pack stands between bad ones: it must not be counted, which makes "junk" failure
  // number 2, counting from 0.
  for (const char* name : {"nothere", "cut", "pk", "junk"}) ResLoad(nullptr, name, 1);
  EXPECT_EQ(3, NBLoadFailureCount());
  // Stops the test on null, since a std::string is built from this pointer below.
  ASSERT_NE(nullptr, NBLoadFailure(2));
  EXPECT_STREQ("nothere.t6: missing", NBLoadFailure(0));
  // The offset follows from the contents of "pk" and from cutting it in half, so a change to the
  // fixture's pack can move it.
  EXPECT_EQ(roots_.data("t6/cut.t6") + ": damaged at byte 148 (chunk payload larger than the file)",
            NBLoadFailure(1));
  EXPECT_EQ(0u,
            std::string(NBLoadFailure(2)).find(roots_.data("t6/junk.t6") + ": damaged at byte "));
  EXPECT_EQ(nullptr, NBLoadFailure(3));
  // With three failures already there, the count goes on past the limit while the list stays full
  // at NBLOAD_FAILURES_KEPT entries.
  for (int i = 0; i < NBLOAD_FAILURES_KEPT; i++) ResLoad(nullptr, "nothere", 1);
  EXPECT_EQ(3 + NBLOAD_FAILURES_KEPT, NBLoadFailureCount());
  EXPECT_NE(nullptr, NBLoadFailure(NBLOAD_FAILURES_KEPT - 1));
  EXPECT_EQ(nullptr, NBLoadFailure(NBLOAD_FAILURES_KEPT));
  NBLoadStep();  // a frame's step frees the requests the failed loads released
  NBLoadInit();
  EXPECT_EQ(0, NBLoadFailureCount());
}

TEST_F(NBLoadTest, FinishAllDropsEverythingAndSkipsUnstartedRequests) {
  uint32_t started = 0, fresh = 0;
  NBLoadRequest("pk", 1, nullptr, &started);
  NBLoadStep();  // the first request takes its first step
  NBLoadRequest("pk2", 1, nullptr, &fresh);
  EXPECT_EQ(0, NBLoadFinishAll(1));
  EXPECT_EQ(nullptr, NBLoadGetReqById(started));
  EXPECT_EQ(nullptr, NBLoadGetReqById(fresh));
  EXPECT_EQ(0, NBLoadStep());
  // The request that had begun was carried through to the end: its resources are there although
  // the request itself is gone.
  EXPECT_NE(nullptr, ResFind(nullptr, "pk", RESSUB_GROUP, nullptr));
}

int gMaskTests, gKicks, gOutputs;

TEST_F(NBLoadTest, BlockingRunsFeedTheWatchdogWhenTheBoardHasOne) {
  gMaskTests = gKicks = gOutputs = 0;
  NBLoadBoard* board = NBLoadGetBoard();
  board->deviceMaskTest = [](uint32_t bits) {
    gMaskTests++;
    return bits == 0x100 ? 1 : 0;
  };
  board->watchdogKick = [](int timeout, int force) {
    EXPECT_EQ(0, timeout);
    EXPECT_EQ(0, force);
    return ++gKicks;
  };
  board->outputUpdate = [] { return ++gOutputs; };
  ASSERT_EQ(0, ResLoad(nullptr, "pk", 1));
  EXPECT_GT(gKicks, 5);
  // Each kick is preceded by one mask test and followed by one output update, so the three counts
  // agree.
  EXPECT_EQ(gMaskTests, gKicks);
  EXPECT_EQ(gKicks, gOutputs);

  gKicks = 0;
  board->deviceMaskTest = [](uint32_t) { return 0; };
  // The pack is unloaded first; otherwise a count of zero kicks could simply mean that there was
  // nothing left to load.
  ResMarkForDeleteByMask(nullptr, 1, 0);
  ResFreeDeferred();
  ASSERT_EQ(0, ResLoad(nullptr, "pk", 1));
  EXPECT_EQ(0, gKicks);
}

}  // namespace
