/*
 * Checks the form of log lines, the size limit, the cut of long messages and writing from several
 * threads, then named logs and the version text. The log tests write through the logging calls and
 * read the file back, and the fixture empties the log before each one so that earlier lines cannot
 * disturb it.
 */
#include "core/gamelog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/fileaccess.h"
#include "tests/support/testenv.h"

class Log : public ::testing::Test {
 protected:
  void SetUp() override { testenv::TruncateGameLog(); }
};

TEST_F(Log, LineIsTheAsctimePrefixThenTheMessage) {
  GameLog("io_vio_loop(): VIO board connected.\n");
  GameLogLockup(-11986);
  std::string log = testenv::ReadGameLog();
  // The day is padded with a blank rather than a zero, hence [ 0-9]{2}.
  std::regex line(
      "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]{2} \\d\\d:\\d\\d:\\d\\d \\d{4}: "
      "io_vio_loop\\(\\): VIO board connected\\.\n"
      "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]{2} \\d\\d:\\d\\d:\\d\\d \\d{4}: LOCKUP: -11986\n");
  EXPECT_TRUE(std::regex_match(log, line)) << log;
}

// The log is an operator file: made owner read and write, group read, whatever the umask.
TEST_F(Log, NewFileIsMadeLikeTheOperatorFiles) {
  const std::string path = testenv::GameLogPath();
  // The mode is set on creation, so the file emptied by SetUp has to go first.
  remove(path.c_str());
  const mode_t was = umask(0);
  GameLog("first line\n");
  umask(was);
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);
}

TEST_F(Log, FileStartsAfreshOnlyAboveTheLimit) {
  std::string path = testenv::GameLogPath();
  // Exactly at the limit, which still appends. That line takes the file above it, so the next call
  // starts afresh.
  testenv::WriteFile(path, std::string(GAMELOG_MAX_SIZE, 'x'));
  GameLog("appended\n");
  std::string log = testenv::ReadGameLog();
  EXPECT_GT(log.size(), size_t(GAMELOG_MAX_SIZE));
  EXPECT_EQ(log[0], 'x');

  GameLog("fresh\n");
  log = testenv::ReadGameLog();
  // 24 characters of time, ": " and "fresh\n" make 32 bytes.
  EXPECT_LT(log.size(), 100u);
  EXPECT_NE(log.find(": fresh\n"), std::string::npos);

  testenv::WriteFile(path, "");
  GameLog("after empty\n");
  EXPECT_NE(testenv::ReadGameLog().find(": after empty\n"), std::string::npos);
}

TEST_F(Log, LongMessageIsCutAtTheBuffer) {
  std::string text(40000, 'm');
  GameLog("%s", text.c_str());
  std::string log = testenv::ReadGameLog();
  // The colons inside the time are followed by digits, so the first ": " is the end of the prefix.
  size_t prefix = log.find(": ") + 2;
  // One byte of the buffer goes to the closing zero; the prefix does not count against it.
  EXPECT_EQ(log.size() - prefix, size_t(GAMELOG_BUFFER_SIZE - 1));
}

TEST_F(Log, ThreadsNeverInterleaveInsideALine) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; i++)
        GameLog("thread %d line %d %s\n", t, i, std::string(200, 'a' + t).c_str());
    });
  }
  for (auto& t : threads) t.join();
  std::string log = testenv::ReadGameLog();
  // The group takes one letter and \2{199} repeats it, 200 in all.
  std::regex line("[^\n]{24}: thread (\\d) line \\d+ ([a-h])\\2{199}");
  size_t lines = 0;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    std::string one = log.substr(at, end - at);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(one, m, line)) << one;
    // Thread 3 writes 'd', so a number paired with another letter means two lines were mixed.
    EXPECT_EQ(m[2].str()[0], 'a' + (m[1].str()[0] - '0'));
    lines++;
    at = end + 1;
  }
  EXPECT_EQ(lines, 400u);
}

TEST_F(Log, NamedLogsWriteToTheirCategory) {
  testenv::TempDir dir;
  FileAccess_AddFolder("TEST_NAMED_LOG", (dir / "named.txt").c_str());
  FileAccess_SetFlags("TEST_NAMED_LOG", FILEACCESS_ONE_FILE | FILEACCESS_ABSOLUTE);
  EXPECT_EQ(GameLogTo("TEST_NAMED_LOG", "value %d\n", 42), 0);
  EXPECT_NE(testenv::ReadFile(dir / "named.txt").find(": value 42\n"), std::string::npos);
  // An unknown category is not an error, while a null name or format is.
  EXPECT_EQ(GameLogTo("NO_SUCH_CATEGORY", "x\n"), 0);
  EXPECT_EQ(GameLogTo(nullptr, "x\n"), -1);
  EXPECT_EQ(GameLogTo("TEST_NAMED_LOG", nullptr), -1);

  JammaLog("board %s", "ok");
  EXPECT_NE(testenv::ReadGameLog().find(": JAMMA: board ok\n"), std::string::npos);
}

TEST_F(Log, VersionTextIsTheFirstLine) {
  VersionTextLoad();
  EXPECT_STREQ(VersionTextGet(), "NO VERSION");
  // The version file lies in the install folder.
  char path[FILEACCESS_PATH_MAX];
  ASSERT_EQ(FileAccess_GetFolder("VERSION_FILE", path, sizeof path), 0);
  // The text ends before the carriage return as well as the line feed.
  testenv::WriteFile(path, "1.16 build 7\r\nsecond line\n");
  VersionTextLoad();
  EXPECT_STREQ(VersionTextGet(), "1.16 build 7");
  // Removed so that a later load finds no version file again.
  remove(path);
  EXPECT_STREQ(EngineVersionGet(), "01.40.00");
}
