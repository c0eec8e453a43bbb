/*
 * Drives the adjustment store through its public calls: defaults, clamped setters, stamps, ranges,
 * saved copies, lookup tables and failed start-ups. A change reaches disk in two steps, since
 * Adj_Save queues the copies and SaveQueue_Flush gets them written, so a test flushes before it
 * looks at or damages a file. To show that a value really comes from disk, the tests drop the
 * store with Adj_Reset and start it again with Adj_Init. The last test forks children that are
 * killed around a save and checks what each copy then holds.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include <string>

#include "core/fileutil.h"
#include "core/list.h"
#include "core/savequeue.h"
#include "datatypes/recordfile.h"
#include "datatypes/rtdtcore.h"
#include "stores/adjust.h"
#include "tests/support/operator_data.h"
#include "tests/support/testenv.h"

using opdata::OperatorDataTest;

namespace {

class AdjustTest : public OperatorDataTest {
 protected:
  // The base class goes first because Adj_Init reads the data set. A fatal failure in SetUp keeps
  // the test body from running against a store that did not start.
  void SetUp() override {
    OperatorDataTest::SetUp();
    ASSERT_EQ(0, Adj_Init());
  }
};

TEST_F(AdjustTest, DataSetGivesTheValuesAnOperatorExpects) {
  // Money is held as whole hundredths: a stored 25 reads as 0.25 through Adj_GetFloat.
  EXPECT_FLOAT_EQ(0.25f, Adj_GetFloat("coin", "coin0Value"));
  EXPECT_FLOAT_EQ(1.00f, Adj_GetFloat("playerCost", "gameCost"));
  EXPECT_EQ(2, Adj_GetInt("tickets", "ticketMode"));
  EXPECT_EQ(10, Adj_GetInt("tickets", "fixedTicketAward"));
  // Stamp 0 goes with a value still at its definition's default; a plain Adj_SetInt leaves a
  // non-zero stamp.
  EXPECT_EQ(0, Adj_GetStamp("coin", "coin0Value"));
  EXPECT_EQ(1, Adj_IsDefault("coin", "coin0Value"));
}

TEST_F(AdjustTest, MissingDefinitionsAndNullNames) {
  // A plain 0 comes back for an unknown name, the same as a stored 0, so a caller that must tell
  // them apart needs a call that returns ADJ_ERR_NODEF.
  EXPECT_EQ(0, Adj_GetInt("coin", "nosuch"));
  EXPECT_EQ(ADJ_ERR_NODEF, Adj_GetMax("coin", "nosuch"));
  EXPECT_EQ(ADJ_ERR_ARG, Adj_GetMax(nullptr, "coin0Value"));
  EXPECT_FLOAT_EQ(-1.0f, Adj_GetFloat(nullptr, "x"));
  EXPECT_EQ(ADJ_ERR_NODEF, Adj_SetInt("coin", "nosuch", 1));
  EXPECT_EQ(ADJ_ERR_NODEF, Adj_Save("coin", "nosuch"));
}

// The callback carries only two strings and no context pointer, so the count has to live at file
// scope and be zeroed by the test that uses it.
static int gCalls;
static void CountChange(const char*, const char*) { gCalls++; }

TEST_F(AdjustTest, SettersClampAndStillNotify) {
  gCalls = 0;
  ASSERT_EQ(0, Adj_SetChangeCallback("sound", "gameVolume", CountChange));
  // Out-of-range input is not an error: 150 is stored as 100 and -3 as 0, both calls return 0, and
  // each one notifies, which gives the count of 2.
  ASSERT_EQ(0, Adj_SetInt("sound", "gameVolume", 150));
  EXPECT_EQ(100, Adj_GetInt("sound", "gameVolume"));
  ASSERT_EQ(0, Adj_SetInt("sound", "gameVolume", -3));
  EXPECT_EQ(0, Adj_GetInt("sound", "gameVolume"));
  EXPECT_EQ(2, gCalls);
  EXPECT_NE(0, Adj_GetStamp("sound", "gameVolume"));
}

TEST_F(AdjustTest, SetFloatRoundsToTheNearestStep) {
  // As floats, 0.29 and 0.57 lie just below their decimal values, so cutting off the fraction
  // could give 28 and 56. The float nearest 1.005 is also slightly low, about 100.4999 hundredths,
  // and so rounds down to 100.
  const struct {
    float in;
    int out;
  } kCases[] = {{0.29f, 29}, {1.239f, 124}, {0.25f, 25}, {0.57f, 57}, {1.005f, 100}};
  for (const auto& c : kCases) {
    ASSERT_EQ(0, Adj_SetFloat("coin", "coin0Value", c.in));
    EXPECT_EQ(c.out, Adj_GetInt("coin", "coin0Value")) << c.in;
  }
}

TEST_F(AdjustTest, CountedAndStampedSetters) {
  Adj_SetIntCounted("tickets", "payoutCap", 200);
  EXPECT_EQ(1, Adj_GetStamp("tickets", "payoutCap"));  // the start-up default had stamp 0
  Adj_SetIntCounted("tickets", "payoutCap", 205);
  EXPECT_EQ(2, Adj_GetStamp("tickets", "payoutCap"));
  // The stamp is put at the largest 32-bit value, so the next counted set cannot add one without
  // overflowing; it starts again at 1.
  Adj_SetIntStamped("tickets", "payoutCap", 210, 2147483647, -1);
  Adj_SetIntCounted("tickets", "payoutCap", 215);
  EXPECT_EQ(1, Adj_GetStamp("tickets", "payoutCap"));
}

TEST_F(AdjustTest, SetMaxBelowTheValueLowersItFirst) {
  Adj_SetInt("tickets", "payoutCap", 400);
  ASSERT_EQ(0, Adj_SetMax("tickets", "payoutCap", 300));
  EXPECT_EQ(300, Adj_GetInt("tickets", "payoutCap"));
  EXPECT_EQ(300, Adj_GetMax("tickets", "payoutCap"));
  // The value is set through the old range before the new minimum is stored: 350 is cut to the
  // maximum of 300.
  ASSERT_EQ(0, Adj_SetMin("tickets", "payoutCap", 350));
  EXPECT_EQ(300, Adj_GetInt("tickets", "payoutCap"));  // clamped by the old range
  EXPECT_EQ(350, Adj_GetMin("tickets", "payoutCap"));
}

TEST_F(AdjustTest, SaveWritesThreeCopiesUnderTheGroupFolderAndLoadsBack) {
  Adj_SetInt("coin", "coin1Value", 50);
  ASSERT_EQ(0, Adj_Save("coin", "coin1Value"));
  ASSERT_EQ(0, SaveQueue_Flush(nullptr, 0));
  for (int n = 0; n < 3; n++) {
    EXPECT_FALSE(
        testenv::ReadFile(AdjPath("coin/coin1Value." + std::to_string(n) + ".txt")).empty());
  }
  // Memory is dropped here, so the 50 and its non-zero stamp can only come from the saved copies.
  Adj_Reset();
  ASSERT_EQ(0, Adj_Init());
  EXPECT_EQ(50, Adj_GetInt("coin", "coin1Value"));
  EXPECT_NE(0, Adj_GetStamp("coin", "coin1Value"));
}

TEST_F(AdjustTest, DamagedCopyZeroFallsToCopyOneAndIsRewrittenOnSave) {
  Adj_SetInt("coin", "coin1Value", 75);
  Adj_Save("coin", "coin1Value");
  SaveQueue_Flush(nullptr, 0);
  // Only copy 0 is spoiled. The load passes over it to copy 1, and the later save writes copy 0
  // again although the value has not changed.
  testenv::WriteFile(AdjPath("coin/coin1Value.0.txt"), "garbage");
  Adj_Reset();
  Adj_Init();
  EXPECT_EQ(75, Adj_GetInt("coin", "coin1Value"));
  Adj_Save("coin", "coin1Value");
  SaveQueue_Flush(nullptr, 0);
  EXPECT_NE("garbage", testenv::ReadFile(AdjPath("coin/coin1Value.0.txt")));
}

TEST_F(AdjustTest, CopyNamingAnotherAdjustmentIsIgnored) {
  Adj_SetInt("coin", "coin2Value", 90);
  Adj_Save("coin", "coin2Value");
  SaveQueue_Flush(nullptr, 0);
  // Renaming moves the files but not the name inside them, which is still coin2Value. All three
  // are refused for coin3Value, so it keeps its default of 100 instead of taking 90.
  for (int n = 0; n < 3; n++) {
    std::string from = AdjPath("coin/coin2Value." + std::to_string(n) + ".txt");
    rename(from.c_str(), AdjPath("coin/coin3Value." + std::to_string(n) + ".txt").c_str());
  }
  Adj_Reset();
  Adj_Init();
  EXPECT_EQ(100, Adj_GetInt("coin", "coin3Value"));
}

TEST_F(AdjustTest, VersionRaiseResetsOnlyWithResetOnVersion) {
  AdjDef def;
  memset(&def, 0, sizeof def);
  snprintf(def.name, sizeof def.name, "level");
  def.version = 1;
  def.defaultValue = 3;
  def.maxValue = 10;
  ASSERT_EQ(0, Adj_AddDefs("gameplay", &def, 1));
  Adj_SetInt("gameplay", "level", 7);
  Adj_Save("gameplay", "level");
  SaveQueue_Flush(nullptr, 0);
  // The saved copies still carry version 1 and the value 7 in both passes. Raising the definition
  // to version 2 keeps the 7 while resetOnVersion is 0, and gives the default 3 once it is 1.
  for (int reset = 0; reset < 2; reset++) {
    def.version = 2;
    def.resetOnVersion = static_cast<uint8_t>(reset);
    Adj_AddDefs("gameplay", &def, 1);
    Adj_LoadSaved("gameplay", "level");
    EXPECT_EQ(reset ? 3 : 7, Adj_GetInt("gameplay", "level"));
  }
}

TEST_F(AdjustTest, OperatorResetLeavesLevelAndHiddenOnesAndSavesAll) {
  // One adjustment is put out of reach by its level and one by being hidden, so 60 and 5 survive
  // the reset while coin0Value goes from 50 back to 25.
  Adj_SetLevel("tickets", "singleDispenserLimit", 1);
  Adj_SetInt("tickets", "singleDispenserLimit", 60);
  Adj_SetHidden("sound", "attractSoundFreq", 1);
  Adj_SetInt("sound", "attractSoundFreq", 5);
  Adj_SetInt("coin", "coin0Value", 50);
  ASSERT_EQ(0, Adj_ResetAll(1, 0, 0));  // the operator's reset: stamped, level 0, visible only
  ASSERT_EQ(0, Adj_SaveAll());
  SaveQueue_Flush(nullptr, 0);
  EXPECT_EQ(25, Adj_GetInt("coin", "coin0Value"));
  EXPECT_EQ(60, Adj_GetInt("tickets", "singleDispenserLimit"));
  EXPECT_EQ(5, Adj_GetInt("sound", "attractSoundFreq"));
  // No setter touched gameCost, so its copy shows that Adj_SaveAll also writes values still at
  // their default.
  EXPECT_FALSE(testenv::ReadFile(AdjPath("playerCost/gameCost.2.txt")).empty());
}

TEST_F(AdjustTest, LookupTablesFromFilesAndFromCode) {
  // The table takes its name from the file name without the extension. Comment and blank lines
  // take no index and the carriage return is dropped, leaving RED at 0, GREEN at 1 and BLUE at 2.
  testenv::WriteFile(roots.data("prod/adj/core/luts/colours.txt"),
                     "# comment\nRED\n\nGREEN\r\nBLUE\n");
  ASSERT_EQ(0, Adj_LoadLookupTable(roots.data("prod/adj/core/luts/colours.txt").c_str()));
  EXPECT_STREQ("GREEN", Adj_GetLookupText("colours", 1));
  EXPECT_STREQ("BLUE", Adj_GetLookupText("colours", 2));
  EXPECT_EQ(nullptr, Adj_GetLookupText("colours", 3));
  EXPECT_EQ(nullptr, Adj_GetLookupText("colours", -1));
  // The count covers the array's entries, null included, but a null gets no index: ONE is 0 and
  // TWO is 1. The table loaded from the file under the same name is replaced.
  const char* texts[] = {"ONE", nullptr, "TWO"};
  ASSERT_EQ(0, Adj_SetLookupTable("colours", texts, 3));
  EXPECT_STREQ("TWO", Adj_GetLookupText("colours", 1));
  EXPECT_EQ(0, Adj_RemoveLookupTable("colours"));
  EXPECT_EQ(nullptr, Adj_GetLookupText("colours", 0));
  EXPECT_EQ(ADJ_ERR_NODEF, Adj_RemoveLookupTable("colours"));
}

TEST_F(AdjustTest, BrokenDefinitionFileIsSkippedWithItsMessage) {
  testenv::WriteFile(roots.data("prod/adj/core/defs/sound/broken.txt"), "");
  // Emptying the log before the restart ties the message to this start. One bad file must not cost
  // the rest of its group, so gameVolume still has its default of 80.
  testenv::TruncateGameLog();
  Adj_Reset();
  Adj_Init();
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("Error loading adj def: "));
  EXPECT_EQ(80, Adj_GetInt("sound", "gameVolume"));
  List groups;
  ListInit(&groups);
  EXPECT_GE(Adj_ListGroups(&groups), 5);
  ListClear(&groups);
}

// The three copies are the record save's bytes of the value record (terminator included).
TEST_F(AdjustTest, CopiesAreTheRecordSavesBytes) {
  Adj_SetInt("coin", "coin1Value", 55);
  ASSERT_EQ(0, Adj_Save("coin", "coin1Value"));
  ASSERT_EQ(0, SaveQueue_Flush(nullptr, 0));
  const std::string bytes = testenv::ReadFile(AdjPath("coin/coin1Value.0.txt"));
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ('\0', bytes.back());
  AdjValStore back;
  ASSERT_EQ(0, FileAccess_LoadRecord("ADJ_SAVE", AdjPath("coin/coin1Value.2.txt").c_str(),
                                     "AdjValStore", &back, sizeof back));
  EXPECT_EQ(55, back.value);
  // The record read from copy 2 is saved once more and compared byte for byte, so the three copies
  // must match each other as well as a direct record save.
  const std::string direct = AdjPath("direct.txt");
  ASSERT_EQ(0, FileAccess_SaveRecord("ADJ_SAVE", direct.c_str(), "AdjValStore", &back, 0));
  for (int n = 0; n < 3; n++) {
    EXPECT_EQ(testenv::ReadFile(direct),
              testenv::ReadFile(AdjPath("coin/coin1Value." + std::to_string(n) + ".txt")));
  }
}

// A data set whose value record is larger than the program's: the store does not start, and a
// definition added from code cannot make a save read past the value record.
TEST_F(AdjustTest, LargerValueRecordInTheDataSetStopsTheStoreCleanly) {
  const std::string header = roots.data("prod/headers/core_rtdt_datatypes.h");
  std::string text = testenv::ReadFile(header);
  // The search text includes the closing line of AdjValStore, so an equal member of another type
  // cannot be changed by mistake.
  const size_t at = text.find("    int  value;\n} AdjValStore;");
  ASSERT_NE(std::string::npos, at);
  text.replace(at, strlen("    int  value;"), "    int  value; int more[64];");
  testenv::WriteFile(header, text);
  // The store goes down before the type tables. The edited header takes effect only when
  // CoreRTDT_Init reads the types again.
  Adj_Reset();
  CoreRTDT_Shutdown();
  ASSERT_EQ(0, CoreRTDT_Init());
  testenv::TruncateGameLog();
  EXPECT_NE(0, Adj_Init());
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("adjustments are off"));
  EXPECT_EQ(0, Adj_Exists("coin", "coin1Value"));
  AdjDef def;
  memset(&def, 0, sizeof def);
  snprintf(def.name, sizeof def.name, "x");
  def.maxValue = 9;
  // A definition from code is still accepted in memory, but its save is refused and no file
  // appears.
  ASSERT_EQ(0, Adj_AddDefs("g", &def, 1));
  Adj_SetInt("g", "x", 3);
  EXPECT_NE(0, Adj_Save("g", "x"));
  SaveQueue_Flush(nullptr, 0);
  EXPECT_FALSE(FileExists(AdjPath("g/x.0.txt").c_str()));
}

// A program killed right after a change leaves in each of the three copies the old value or the
// new one, whole.
TEST_F(AdjustTest, KilledRightAfterAChangeEveryCopyHoldsTheOldOrTheNewValue) {
  Adj_SetInt("coin", "coin1Value", 30);
  Adj_Save("coin", "coin1Value");
  // All three copies must be on disk before the first round, since each round expects every copy
  // to load.
  ASSERT_EQ(0, SaveQueue_Flush(nullptr, 0));
  std::mt19937 random(99);
  int old = 30;
  for (int round = 0; round < 60; round++) {
    const int fresh = old == 30 ? 40 : 30;
    // Delays from 0 to 2999 microseconds spread the kill over the time before, during and after
    // the writes; the fixed seed repeats the same series.
    const int delayUs = static_cast<int>(random() % 3000);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Adj_SetInt("coin", "coin1Value", fresh);
      Adj_Save("coin", "coin1Value");
      usleep(static_cast<useconds_t>(delayUs));
      kill(getpid(), SIGKILL);
      _exit(3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << round;
    int news = 0;
    for (int n = 0; n < 3; n++) {
      AdjValStore copy;
      const std::string path = AdjPath("coin/coin1Value." + std::to_string(n) + ".txt");
      ASSERT_EQ(0,
                FileAccess_LoadRecord("ADJ_SAVE", path.c_str(), "AdjValStore", &copy, sizeof copy))
          << round << " " << n;
      ASSERT_TRUE(copy.value == old || copy.value == fresh) << round << " " << copy.value;
      ASSERT_STREQ("coin1Value", copy.name);
      if (copy.value == fresh) news++;
    }
    if (news == 3) old = fresh;
    // Copies are written in order: a newer copy 2 means newer copies 0 and 1.
    Adj_Reset();
    ASSERT_EQ(0, Adj_Init());
    // Loading tries copy 0 first and copy 0 is written first, so a single new copy is enough for
    // the new value to win.
    EXPECT_EQ(news > 0 ? fresh : old, Adj_GetInt("coin", "coin1Value")) << round;
    // Mixed copies are made equal before the next round; otherwise leftovers of this round would
    // be counted there as new ones.
    if (news > 0 && news < 3) {
      Adj_Save("coin", "coin1Value");  // the operator's next change makes them agree again
      SaveQueue_Flush(nullptr, 0);
      old = fresh;
    }
  }
}

}  // namespace
