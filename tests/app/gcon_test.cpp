/*
 * Checks a text console that keeps its lines in a ring of 24: prints fill it, wrap round and move
 * the top line, and the last line can be taken back or replaced.
 */
#include "app/gcon.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class GConTest : public ::testing::Test {
 protected:
  void SetUp() override { GConInit(); }
};

TEST_F(GConTest, TwentyFifthPrintOverwritesTheFirstLineAndMovesTheTop) {
  for (int i = 0; i < 24; i++) GConPrintf("line %d", i);
  EXPECT_EQ(GConFirstLine(), 0);
  EXPECT_EQ(GConWriteIndex(), 0);
  GConPrintf("line %d", 24);
  EXPECT_STREQ(GConLine(0), "line 24");
  EXPECT_STREQ(GConLine(1), "line 1");
  EXPECT_EQ(GConFirstLine(), 1);  // line 1 is drawn at the top
  for (int i = 25; i < 48; i++) GConPrintf("line %d", i);
  EXPECT_EQ(GConFirstLine(), 0);
  EXPECT_STREQ(GConLine(23), "line 47");
}

TEST_F(GConTest, UnprintLetsTheNextPrintReplaceTheLastLine) {
  EXPECT_EQ(GConUnprint(), 0);  // empty console: nothing changes
  EXPECT_EQ(GConWriteIndex(), 0);
  GConPrintf("first");
  GConPrintf("loading 10%%");
  EXPECT_EQ(GConUnprint(), 0);
  EXPECT_STREQ(GConLine(1), "");
  GConPrintf("loading 20%%");
  EXPECT_STREQ(GConLine(0), "first");
  EXPECT_STREQ(GConLine(1), "loading 20%");
  GConReprint("done %s %d");  // printed as it stands
  EXPECT_STREQ(GConLine(1), "done %s %d");
  EXPECT_EQ(GConWriteIndex(), 2);
}

TEST_F(GConTest, LongLinesAreCutAndStepsStayIdle) {
  std::string longText(3000, 'x');
  GConPrintf("%s", longText.c_str());
  // One character less than the buffer, which leaves room for the ending zero.
  EXPECT_EQ(std::string(GConLine(0)).size(), static_cast<size_t>(GCON_LINE_SIZE - 1));
  EXPECT_EQ(GConHasInput(), 0);
  EXPECT_EQ(GConReset(), 0);
  EXPECT_EQ(GConUpdate(), 0);
  GConClear();
  EXPECT_STREQ(GConLine(0), "");
  // Valid lines are 0 to 23.
  EXPECT_EQ(GConLine(24), nullptr);
}

}  // namespace
