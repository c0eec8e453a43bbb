// The params mirrors of the actions against the data set's record types: every one agrees, and
// a header that moves a member makes the type registry's start-up log the lockup.
#include <gtest/gtest.h>

#include <string>

#include "actions/actions.h"
#include "actions/actparams.h"
#include "datatypes/rtdtcore.h"
#include "tests/support/fileaccess_roots.h"
#include "tests/support/testenv.h"

namespace {

class MirrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ActionsRegister();
    source_ = testenv::SourceDataDir();
    testenv::WriteFile(roots_.data("prod/headers/core_rtdt_datatypes.h"),
                       testenv::ReadFile(source_ + "/prod/headers/core_rtdt_datatypes.h"));
    testenv::TruncateGameLog();
  }
  void TearDown() override { CoreRTDT_Shutdown(); }
  void Header(const std::string& text) {
    testenv::WriteFile(roots_.data("prod/headers/core_statemachines_datatypes.h"), text);
  }
  testenv::DataRoots roots_;
  std::string source_;
};

TEST_F(MirrorTest, TheDataSetsTypesMatchAndAMovedMemberIsALockup) {
  const std::string header =
      testenv::ReadFile(source_ + "/prod/headers/core_statemachines_datatypes.h");
  Header(header);
  ASSERT_EQ(0, CoreRTDT_Init());
  EXPECT_EQ(0, ActParamsCheckMirrors());
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("Layout check"))
      << testenv::ReadGameLog();

  // SM_SoundPlay_Params without its unused word: lowPriority moves to byte 76.
  std::string changed = header;
  const std::string word = "    int   unused;\n    int   lowPriority;";
  const size_t at = changed.find(word);
  ASSERT_NE(std::string::npos, at);
  changed.replace(at, word.size(), "    int   lowPriority;");
  Header(changed);
  testenv::TruncateGameLog();
  ASSERT_EQ(0, CoreRTDT_Init());  // the check runs at the end of the registry's start-up
  const std::string log = testenv::ReadGameLog();
  EXPECT_NE(std::string::npos, log.find("record type SM_SoundPlay_Params has 88 bytes")) << log;
  EXPECT_NE(std::string::npos, log.find("LOCKUP")) << log;
}

}  // namespace
