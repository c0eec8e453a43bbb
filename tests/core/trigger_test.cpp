/*
 * Checks triggers: firing one calls its listeners at once, and later dispatches call them again
 * while the trigger stays fired, until a mark, a limit or a removal ends it. Record logs its calls
 * into gCalls as listener, trigger and fire count, and the tests compare that log in order.
 * Triggers and listeners can be addressed by name or by id. The fixture sets the system up before
 * each test and shuts it down after, since its state is shared by the whole program, and its fake
 * clock supplies the game time.
 */
#include "core/trigger.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/mempool.h"
#include "core/proc.h"
#include "tests/support/frametimes_fake.h"

namespace {

std::vector<std::string> gCalls;

// The count is the one at the time of the call: "plain@GO#2" is a call under the second firing.
// Returning 0 keeps the listener; a negative result would remove it.
int Record(TriggerInfo* trigger, TriggerListenerInfo* listener) {
  gCalls.push_back(std::string(listener->name) + "@" + trigger->name + "#" +
                   std::to_string(trigger->fireCount));
  return 0;
}

class TriggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TriggersInit(), 0);
    gCalls.clear();
  }
  // Nothing stays in the pools, which other tests of the program may set up anew.
  void TearDown() override { TriggersShutdown(); }
  // Passing id 0 makes the name decide. The trigger need not exist yet, and the listener's id
  // comes back.
  int32_t Listen(const char* trigger, const char* name, uint32_t flags = 0, int32_t limit = 0) {
    return TriggerAddListener(0, flags, trigger, name, Record, limit, nullptr);
  }
  testenv::FakeFrameClock clock_;
};

TEST_F(TriggerTest, PlainListenerRunsOnEveryDispatchWhileFired) {
  Listen("GO", "plain");
  Listen("GO", "once", TRIGGER_LISTENER_ONCE);
  EXPECT_EQ(TriggerFire(0, "GO"), 1);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"plain@GO#1", "once@GO#1"}));
  gCalls.clear();
  for (int i = 0; i < 3; i++) TriggerDispatch();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"plain@GO#1", "plain@GO#1", "plain@GO#1"}));
  gCalls.clear();
  TriggerFire(0, "GO");  // a new firing reaches the once-per-firing listener again
  TriggerDispatch();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"plain@GO#2", "once@GO#2", "plain@GO#2"}));
}

TEST_F(TriggerTest, MarkLetsTheNextDispatchCallALastTimeAndClear) {
  Listen("GO", "plain");
  TriggerFire(0, "GO");
  EXPECT_EQ(TriggerMark(0, "GO"), 0);
  TriggerDispatch();
  EXPECT_EQ(TriggerIsFired(0, "GO"), 0);
  TriggerDispatch();
  // One call comes from the firing and one from the first dispatch, which then cleared the
  // trigger; the second dispatch finds nothing fired.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"plain@GO#1", "plain@GO#1"}));
  // Marking an unfired trigger only sets the flag; firing clears it again.
  TriggerMark(0, "GO");
  TriggerFire(0, "GO");
  TriggerDispatch();
  EXPECT_EQ(TriggerIsFired(0, "GO"), 1);
  EXPECT_EQ(TriggerMark(0, "NOPE"), -1);
}

TEST_F(TriggerTest, CallLimitsAndNegativeResults) {
  struct Body {
    static int Refuse(TriggerInfo*, TriggerListenerInfo* listener) {
      gCalls.push_back(listener->name);
      return -1;
    }
  };
  int32_t one = Listen("GO", "one", 0, 1);
  Listen("GO", "unlimited", 0, 0);
  TriggerAddListener(0, 0, "GO", "refuser", Body::Refuse, 0, nullptr);
  TriggerFire(0, "GO");
  TriggerDispatch();
  TriggerDispatch();
  // The firing reaches all three. Then "one" is gone by its limit of 1 and "refuser" by its result
  // of -1, so the two dispatches call only "unlimited", whose limit of 0 means none.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"one@GO#1", "unlimited@GO#1", "refuser",
                                              "unlimited@GO#1", "unlimited@GO#1"}));
  EXPECT_EQ(TriggerFindListener("GO", "one"), 0);
  EXPECT_EQ(TriggerFindListener("GO", "refuser"), 0);
  EXPECT_GT(TriggerFindListener("GO", "unlimited"), one);
}

TEST_F(TriggerTest, TriggersAreCreatedByFiringAndIdsRestartAfterClearAll) {
  EXPECT_EQ(Listen("SCENE_START", "early"), 1);
  // Listeners and triggers are numbered separately, so both get 1. The waiting listener has not
  // created SCENE_START: its first firing does, with id 2.
  EXPECT_EQ(TriggerCreate("OTHER", 9, 0, 0), 1);
  TriggerFire(0, "SCENE_START");
  EXPECT_EQ(gCalls, std::vector<std::string>{"early@SCENE_START#1"});
  EXPECT_EQ(TriggerFire(2, nullptr), 1);  // by id
  EXPECT_EQ(TriggerGetFireCount(0, "SCENE_START"), 2);
  EXPECT_EQ(TriggerFire(99, nullptr), -1);

  EXPECT_EQ(TriggerClearAll(), 0);
  EXPECT_EQ(TriggerIsFired(0, "SCENE_START"), 0);
  EXPECT_EQ(Listen("X", "first"), 1);
  EXPECT_EQ(TriggerCreate("Y", 0, 0, 0), 1);
  gCalls.clear();
  TriggerFire(0, "SCENE_START");
  EXPECT_TRUE(gCalls.empty());  // its listeners went with the clear
}

TEST_F(TriggerTest, RemovedTriggerComesBackWithANewIdAndReachesOncePerFiringListeners) {
  Listen("GO", "once", TRIGGER_LISTENER_ONCE);
  TriggerFire(0, "GO");
  EXPECT_EQ(TriggerRemove(0, "GO"), 0);
  EXPECT_EQ(TriggerRemove(0, "GO"), -1);
  TriggerFire(0, "GO");
  // The new trigger counts from 1 again, so both calls read #1; a listener that remembered nothing
  // but the count would miss the second firing.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"once@GO#1", "once@GO#1"}));
  EXPECT_EQ(TriggerFire(1, nullptr), -1);  // the first one is gone
  EXPECT_EQ(TriggerFire(2, nullptr), 1);
}

TEST_F(TriggerTest, FireLimitAndGameTime) {
  clock_.Frame(16, 16);
  clock_.Frame(16, 16);
  int32_t id = TriggerCreate("LIMITED", 0, 0, 1);
  TriggerFire(id, nullptr);
  EXPECT_EQ(TriggerGetFireGameTime(id, nullptr), 32u);
  TriggerDispatch();
  EXPECT_EQ(TriggerGetFireCount(id, nullptr), 1);  // fired once: not more often than the limit
  // The second firing takes the count to 2, over the limit of 1, and the next dispatch removes the
  // trigger; the count of an absent trigger reads 0.
  TriggerFire(id, nullptr);
  TriggerDispatch();
  EXPECT_EQ(TriggerGetFireCount(id, nullptr), 0);  // removed
}

TEST_F(TriggerTest, LongNamesReachTheirListeners) {
  std::string name64(64, 'a');
  std::string name127 = std::string(126, 'b') + "c";
  std::string name200(200, 'd');
  for (const std::string& name : {name64, name127, name200}) {
    gCalls.clear();
    Listen(name.c_str(), "l");
    TriggerFire(0, name.c_str());
    TriggerFire(0, name.c_str());
    ASSERT_EQ(gCalls.size(), 2u) << name.size();
    // A name cut when stored but compared in full would not be found by the second firing, which
    // would then create another trigger with a count of 1.
    EXPECT_EQ(TriggerGetFireCount(0, name.c_str()), 2);  // one trigger, fired twice
    EXPECT_GT(TriggerFindListener(name.c_str(), "l"), 0);
  }
}

TEST_F(TriggerTest, RemovingListeners) {
  int32_t a = Listen("GO", "a");
  Listen("GO", "b");
  EXPECT_EQ(TriggerRemoveListener(0, "GO", "b"), 0);
  EXPECT_EQ(TriggerRemoveListener(a, nullptr, nullptr), 0);
  EXPECT_EQ(TriggerRemoveListener(a, nullptr, nullptr), -1);
  EXPECT_EQ(TriggerFindListener(nullptr, "a"), 0);
  TriggerFire(0, "GO");
  EXPECT_TRUE(gCalls.empty());

  // A listener that owns its user data frees it with itself (checked under the sanitizers).
  void* data = MMS_Alloc(64);
  // Its limit of 1 ends the listener with the firing below, and the block goes with it, so the
  // test must not free it.
  TriggerAddListener(0, TRIGGER_LISTENER_OWNS_DATA, "GO", "owner", Record, 1, data);
  TriggerFire(0, "GO");
}

// Callbacks that change the lists being walked.
int32_t gVictim;
int RemoveNext(TriggerInfo*, TriggerListenerInfo* listener) {
  gCalls.push_back(listener->name);
  // On a later call the victim is already gone and the removal only returns -1.
  TriggerRemoveListener(gVictim, nullptr, nullptr);
  return 0;
}
int RemoveOwnTrigger(TriggerInfo* trigger, TriggerListenerInfo* listener) {
  gCalls.push_back(listener->name);
  TriggerRemove(trigger->id, nullptr);
  return 0;
}
int ClearEverything(TriggerInfo*, TriggerListenerInfo* listener) {
  // Logged first, because the clear takes away the very listener whose name is read.
  gCalls.push_back(listener->name);
  TriggerClearAll();
  return 0;
}
int RemoveNextTrigger(TriggerInfo*, TriggerListenerInfo* listener) {
  gCalls.push_back(listener->name);
  TriggerRemove(0, "SECOND");
  return 0;
}

TEST_F(TriggerTest, CallbacksMayChangeWhatIsBeingWalked) {
  TriggerAddListener(0, 0, "A", "remover", RemoveNext, 0, nullptr);
  gVictim = Listen("A", "victim");
  Listen("A", "after");
  TriggerFire(0, "A");
  EXPECT_EQ(gCalls, (std::vector<std::string>{"remover", "after@A#1"}));

  gCalls.clear();
  TriggerAddListener(0, 0, "B", "self", RemoveOwnTrigger, 0, nullptr);
  Listen("B", "late");
  TriggerFire(0, "B");  // the trigger goes inside its first listener: no more calls for it
  EXPECT_EQ(gCalls, std::vector<std::string>{"self"});
  EXPECT_EQ(TriggerIsFired(0, "B"), 0);

  gCalls.clear();
  TriggerAddListener(0, 0, "FIRST", "kills-second", RemoveNextTrigger, 0, nullptr);
  Listen("SECOND", "second");
  TriggerFire(0, "SECOND");
  TriggerFire(0, "FIRST");
  gCalls.clear();
  TriggerDispatch();  // SECOND, next in the walk, is removed by FIRST's listener
  EXPECT_EQ(gCalls, (std::vector<std::string>{"remover", "after@A#1", "kills-second"}));

  gCalls.clear();
  TriggerAddListener(0, 0, "C", "clear", ClearEverything, 0, nullptr);
  Listen("C", "never");
  TriggerFire(0, "C");
  EXPECT_EQ(gCalls, std::vector<std::string>{"clear"});
  TriggerDispatch();
  EXPECT_EQ(Listen("D", "fresh"), 1);
}

TEST_F(TriggerTest, ChangeHookSeesEveryStateChange) {
  static std::vector<std::string> changes;
  struct Body {
    static void Hook(const char* name, uint32_t flags) {
      changes.push_back(std::string(name) + "=" + std::to_string(flags));
    }
  };
  changes.clear();
  TriggerSetHook(Body::Hook);
  TriggerFire(0, "GO");
  TriggerMark(0, "GO");
  TriggerDispatch();
  TriggerRemove(0, "GO");
  // Unset before the fixture shuts the triggers down, so that nothing reports into this list
  // afterwards.
  TriggerSetHook(nullptr);
  EXPECT_EQ(changes, (std::vector<std::string>{"GO=1", "GO=0", "GO=0"}));
}

TEST_F(TriggerTest, ProcessWaitsForATrigger) {
  static int result;
  struct Body {
    // The assignment happens only when the wait ends, so result keeps its -5 while the process is
    // waiting.
    static void Run(void*) { result = ProcWaitUntil(1000, ProcTestTriggerFired, "DOOR_OPEN"); }
  };
  ProcInit();
  ProcDef def;
  memset(&def, 0, sizeof def);
  strcpy(def.name, "Waiter");
  def.run = Body::Run;
  def.priority = 1;
  ProcAddDef(&def);
  result = -5;
  ProcStart("Waiter", nullptr);
  // Three frames advance the clock by 48, far below the limit of 1000, so an unchanged result
  // means waiting and not a time-out.
  for (int i = 0; i < 3; i++) {
    clock_.Frame(16, 16);
    ProcRunAll();
  }
  EXPECT_EQ(result, -5);
  TriggerFire(0, "DOOR_OPEN");
  clock_.Frame(16, 16);
  ProcRunAll();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(ProcTestTriggerFired(nullptr), -1);
  ProcInit();
}

}  // namespace
