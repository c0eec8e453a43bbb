// The check of CTest's schedule (tools/check-test-schedule.sh) run as a test of a whole CTest run,
// as the suite runs it: the run's log (Testing/Temporary/LastTest.log) still holds the output of
// a test that passed before the check ran, and the check reads the tests of every folder of the
// run (here it finds a drawing test in a sub-folder that does not wait for the X server).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/testenv.h"

namespace {

TEST(TestSchedule, AWholeRunKeepsItsLog) {
  testenv::TempDir run;
  const std::string passes = "add_test(Passes /bin/sh -c \"echo output-of-a-passed-test\")\n";
  const std::string check = std::string("add_test(Schedule ") + CHECK_TEST_SCHEDULE + " " +
                            run.path() + " test_render)\n";
  testenv::WriteFile(run / "CTestTestfile.cmake", passes + check + "subdirs(\"drawing\")\n");
  ASSERT_EQ(0, mkdir((run / "drawing").c_str(), 0755));
  const std::string program = run / "drawing/test_render";
  testenv::WriteFile(program, "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(0, chmod(program.c_str(), 0755));
  testenv::WriteFile(run / "drawing/CTestTestfile.cmake", "add_test(Draws " + program + ")\n");
  // The check fails (the drawing test is scheduled wrongly), and with it the run.
  EXPECT_NE(0, testenv::RunProgram({"ctest", "--test-dir", run.path()}));
  const std::string log = testenv::ReadFile(run / "Testing/Temporary/LastTest.log");
  EXPECT_NE(std::string::npos, log.find("output-of-a-passed-test")) << log;
  EXPECT_NE(std::string::npos, log.find("Draws: does not wait for the X server")) << log;
}

}  // namespace
