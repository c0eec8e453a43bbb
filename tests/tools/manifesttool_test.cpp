// The tool that writes a staged data set's file-test manifest: the game's manifest reader takes
// what it writes, every listed file passes the file test and a changed one fails, skipped files
// are not listed, and it refuses key files others may read, key files of the wrong size and
// folders it cannot list, writing nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/fileaccess.h"
#include "core/filetest.h"
#include "core/hashtable.h"
#include "tests/support/testenv.h"

namespace {

// Runs the tool with these arguments (no shell, its output dropped); its exit status.
int RunTool(std::vector<std::string> args) {
  args.insert(args.begin(), MANIFESTTOOL);
  return testenv::RunProgram(args);
}

class ManifestTool : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string bytes(FILETEST_KEY_FILE_SIZE, '\0');
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>(i * 37 + 11);
    testenv::WriteFile(keys_, bytes);
    ASSERT_EQ(0, chmod(keys_.c_str(), 0600));
    mkdir(maps_.c_str(), 0755);
  }
  void TearDown() override {
    HashTableClear(FileAccess_GetManifestTable());
    FileAccess_SetFileTestKeys(nullptr, nullptr, nullptr, nullptr);
  }
  testenv::TempDir dir_;
  const std::string keys_ = dir_ / "filetestkeys.bin";
  const std::string data_ = dir_ / "data";
  const std::string maps_ = dir_ / "efilemaps";
  const std::string out_ = maps_ + "/data.map";
};

TEST_F(ManifestTool, ListsEveryFileForTheGamesFileTestLessTheSkippedOnes) {
  const std::vector<std::string> files = {data_ + "/prod/conf/a.txt", data_ + "/prod/b.xml",
                                          data_ + "/t6/perm.t6"};
  for (const std::string& f : files) testenv::WriteFile(f, "bytes of " + f);
  // Left out: a skipped file and an empty one (no digest of nothing).
  const std::string baked = data_ + "/prod/conf/wind/windNoise.txt", empty = data_ + "/empty";
  testenv::WriteFile(baked, "noise");
  testenv::WriteFile(empty, "");
  ASSERT_EQ(0, RunTool({keys_, out_, data_, "--skip", baked}));

  ASSERT_EQ(0, FileAccess_LoadFileTestKeyFile(keys_.c_str()));
  ASSERT_EQ(0, FileAccess_LoadFileTestManifest(maps_.c_str()));
  EXPECT_EQ(static_cast<int>(files.size()), HashTableCount(FileAccess_GetManifestTable()));
  for (const std::string& f : files) {
    EXPECT_EQ(FILETEST_PASSED, FileAccess_FileTest(f.c_str(), nullptr)) << f;
  }
  EXPECT_EQ(FILETEST_NOT_LISTED, FileAccess_FileTest(baked.c_str(), nullptr));
  EXPECT_EQ(FILETEST_NOT_LISTED, FileAccess_FileTest(empty.c_str(), nullptr));
  // A changed file fails: the digests are the files' own, enciphered for their paths.
  testenv::WriteFile(files[0], std::string(("bytes of " + files[0]).size(), 'x'));
  EXPECT_EQ(FILETEST_DIGEST_MISMATCH, FileAccess_FileTest(files[0].c_str(), nullptr));
  testenv::WriteFile(files[1], "longer bytes of " + files[1]);
  EXPECT_EQ(FILETEST_SIZE_MISMATCH, FileAccess_FileTest(files[1].c_str(), nullptr));
}

TEST_F(ManifestTool, RefusesBadKeysAndFoldersAndWritesNothing) {
  testenv::WriteFile(data_ + "/a.txt", "a");
  const std::string shortKeys = dir_ / "short.bin", openKeys = dir_ / "open.bin";
  testenv::WriteFile(shortKeys, std::string(FILETEST_KEY_FILE_SIZE - 1, 'k'));
  ASSERT_EQ(0, chmod(shortKeys.c_str(), 0600));
  testenv::WriteFile(openKeys, std::string(FILETEST_KEY_FILE_SIZE, 'k'));
  ASSERT_EQ(0, chmod(openKeys.c_str(), 0644));
  const struct {
    const char* why;
    std::vector<std::string> args;
  } cases[] = {
      {"no folder", {keys_, out_}},
      {"no key file", {dir_ / "none.bin", out_, data_}},
      {"key file others may read", {openKeys, out_, data_}},
      {"key file of the wrong size", {shortKeys, out_, data_}},
      {"missing folder", {keys_, out_, dir_ / "nothing"}},
      {"skip without a path", {keys_, out_, data_, "--skip"}},
      {"output folder missing", {keys_, dir_ / "no/such/data.map", data_}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(1, RunTool(c.args)) << c.why;
    EXPECT_NE(0, access(out_.c_str(), F_OK)) << c.why;
  }
}

}  // namespace
