// The operator files on disk, over every store (adjustments, plain and secure audits): closed to
// others whatever the umask, and a first save into an empty user folder durable, with every folder
// it made, by the time the save is acknowledged.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/savequeue.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "tests/support/file_recorder.h"
#include "tests/support/operator_data.h"
#include "tests/support/testenv.h"

using opdata::OperatorDataTest;

namespace {

class SavedFilesTest : public OperatorDataTest {
 protected:
  void SetUp() override {
    OperatorDataTest::SetUp();
    ASSERT_EQ(0, Adj_Init());
    ASSERT_EQ(0, Aud_Init());
    AudDef def;
    memset(&def, 0, sizeof def);
    snprintf(def.name, sizeof def.name, "%s", "sec_sys");
    snprintf(def.typeName, sizeof def.typeName, "%s", "SystemAudit");
    def.secure = 1;
    ASSERT_EQ(0, Aud_AddDefs(&def, 1));
  }
  // One save of every store, waited for.
  void SaveEveryStore() {
    ASSERT_EQ(0, Adj_SetInt("coin", "coin0Value", 50));
    ASSERT_EQ(0, Adj_Save("coin", "coin0Value"));
    ASSERT_EQ(0, Aud_Save("system"));
    ASSERT_EQ(0, Aud_Save("sec_sys"));
    ASSERT_EQ(0, SaveQueue_Flush(nullptr, 0));
  }
};

TEST_F(SavedFilesTest, UnderUmask000NoOperatorFileIsOpenToOthers) {
  const mode_t umaskWas = umask(0);
  SaveEveryStore();
  SaveEveryStore();  // a second save replaces files the first one made
  umask(umaskWas);
  int files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(roots.user(""))) {
    if (e.path() == testenv::GameLogPath()) continue;  // the log is not operator data
    struct stat st;
    ASSERT_EQ(0, lstat(e.path().c_str(), &st)) << e.path();
    if (S_ISREG(st.st_mode)) {
      files++;
      EXPECT_EQ(0640u, st.st_mode & 0777) << e.path();
    } else {
      EXPECT_EQ(0u, st.st_mode & 07) << e.path();
    }
  }
  EXPECT_EQ(9, files);  // three copies of each
}

TEST_F(SavedFilesTest, AFirstSaveIntoAnEmptyUserFolderIsDurableWhenAcknowledged) {
  ASSERT_FALSE(std::filesystem::exists(roots.user("adj")));
  ASSERT_FALSE(std::filesystem::exists(roots.user("aud")));
  testenv::FileRecorder record(roots.user(""));
  SaveEveryStore();
  record.Mark("acknowledged");
  const std::vector<testenv::FileCall> calls = record.Calls();
  const size_t ack = calls.size() - 1;
  // Every folder made has its parent flushed before anything is made inside it.
  int folders = 0;
  for (size_t i = 0; i < calls.size(); i++) {
    if (calls[i].op != "mkdir") continue;
    folders++;
    const std::string folder = calls[i].path;
    const std::string parent =
        folder.find('/') == std::string::npos ? "." : folder.substr(0, folder.rfind('/'));
    size_t synced = calls.size(), used = calls.size();
    for (size_t j = i + 1; j < calls.size(); j++) {
      if (synced == calls.size() && calls[j].op == "fsync" && calls[j].path == parent) synced = j;
      if (used == calls.size() && calls[j].path.compare(0, folder.size() + 1, folder + "/") == 0) {
        used = j;
      }
    }
    EXPECT_LT(synced, used) << folder;
  }
  EXPECT_GE(folders, 5);  // adj, adj/save, adj/save/coin, aud, aud/save
  int copies = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(roots.user(""))) {
    if (!e.is_regular_file() || e.path() == testenv::GameLogPath()) continue;
    copies++;
    const std::string rel = e.path().string().substr(roots.user("").size());
    EXPECT_TRUE(record.Durable(rel, ack)) << rel;
  }
  EXPECT_EQ(9, copies);
}

}  // namespace
