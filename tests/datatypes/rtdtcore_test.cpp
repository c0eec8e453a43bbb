/*
 * Runs CoreRTDT_Init on header files placed under the test's own data root, then checks the global
 * registry and the game log. The files must be written and the log emptied before the call.
 * TearDown shuts the registry down so that the next test can load its own headers.
 */
#include "datatypes/rtdtcore.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fileaccess_roots.h"
#include "tests/support/testenv.h"

namespace {

const char* const kHeaders[] = {"core_rtdt_datatypes.h", "core_statemachines_datatypes.h",
                                "game_rtdt_datatypes.h", "game_statemachine_datatypes.h",
                                "rdm_rtdt_datatypes.h"};

std::string ProjectHeaders() { return testenv::SourceDataDir() + "/prod/headers"; }

class CoreRtdtTest : public ::testing::Test {
 protected:
  void TearDown() override { CoreRTDT_Shutdown(); }
  testenv::DataRoots roots;
};

TEST_F(CoreRtdtTest, LoadsTheProjectHeadersWithoutError) {
  const std::string source = ProjectHeaders();
  for (const char* name : kHeaders) {
    testenv::WriteFile(roots.data(std::string("prod/headers/") + name),
                       testenv::ReadFile(source + "/" + name));
  }
  testenv::TruncateGameLog();
  ASSERT_EQ(0, CoreRTDT_Init());
  // The return value is not enough here, since Init also returns 0 when a header is bad. Its error
  // lines contain "RTDT", so a log without that word shows that every header was read.
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("RTDT")) << testenv::ReadGameLog();
  const RTDataType* audit = RTDT_FindType(&gRTDTParser, "AudFormatBuf");
  ASSERT_NE(nullptr, audit);
  EXPECT_EQ(1032u, audit->size);
  EXPECT_EQ(168u, RTDT_GetTypeSize(&gRTDTParser, "SMParamQuery"));
  // The engine's opaque additions.
  EXPECT_EQ(12u, RTDT_GetTypeSize(&gRTDTParser, "N2"));
  EXPECT_EQ(24u, RTDT_GetTypeSize(&gRTDTParser, "Obj"));
  EXPECT_NE(nullptr, RTDT_FindType(&gRTDTParser, "ObjTrackAnim*"));
  EXPECT_NE(nullptr, gRTDTParser.names.buckets);
}

TEST_F(CoreRtdtTest, BadFilesAreLoggedAndSkipped) {
  // Of the five names in kHeaders only two get a file here, one with an unknown member type and
  // one in order. Init must still succeed and keep the good type.
  testenv::WriteFile(roots.data("prod/headers/game_rtdt_datatypes.h"),
                     "typedef struct { Unknown u; } Broken;");
  testenv::WriteFile(roots.data("prod/headers/core_rtdt_datatypes.h"),
                     "typedef struct { int a; } Good;");
  testenv::TruncateGameLog();
  ASSERT_EQ(0, CoreRTDT_Init());
  const std::string log = testenv::ReadGameLog();
  EXPECT_NE(std::string::npos, log.find("Error Parsing RTDT Defs File '"));
  EXPECT_NE(std::string::npos, log.find("game_rtdt_datatypes.h'"));
  EXPECT_NE(std::string::npos, log.find("Error Loading RTDT Defs File '"));
  EXPECT_NE(nullptr, RTDT_FindType(&gRTDTParser, "Good"));
  EXPECT_EQ(nullptr, RTDT_FindType(&gRTDTParser, "Broken"));
}

}  // namespace
