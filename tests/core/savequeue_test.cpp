// The one writer of operator data: order, replacement of waiting saves, results by path, and a
// shutdown that waits for the queue and says what it could not finish.
#include "core/savequeue.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/fileaccess.h"
#include "core/fileutil.h"
#include "core/thread.h"
#include "tests/support/file_recorder.h"
#include "tests/support/fileaccess_roots.h"
#include "tests/support/testenv.h"

namespace {

// A writer held at its first step until released, so that saves queue up behind it.
std::atomic<int> gHold{0};
std::atomic<int> gHeld{0};
void HoldWriter(int step, const char*) {
  if (step != FILESAVE_STEP_CREATED) return;
  gHeld = 1;
  while (gHold.load()) SleepMs(1);
}

std::vector<std::string> gDone;
void NoteDone(int result, const char*, const void* payload, int length, void*) {
  gDone.push_back(std::string(static_cast<const char*>(payload), length) +
                  (result == 0 ? "" : "!"));
}

int Queue(const std::string& path, const std::string& text) {
  SaveRequest r;
  memset(&r, 0, sizeof r);
  r.category = "USER_DIR";
  r.paths[0] = path.c_str();
  r.pathCount = 1;
  r.payload = text.data();
  r.payloadLength = static_cast<int>(text.size());
  r.done = NoteDone;
  return SaveQueue_Submit(&r);
}

class SaveQueueTest : public ::testing::Test {
 protected:
  void TearDown() override {
    gHold = 0;
    FileSetSaveStepHook(nullptr);
    SaveQueue_Shutdown(0);
  }
  testenv::DataRoots roots;
};

TEST_F(SaveQueueTest, WaitingSavesOfTheSameFileAreReplacedAndOrderIsKept) {
  const std::string a = roots.user("a.txt"), b = roots.user("b.txt");
  gDone.clear();
  gHold = 1;
  gHeld = 0;
  FileSetSaveStepHook(HoldWriter);
  ASSERT_EQ(0, Queue(a, "a1"));
  while (!gHeld.load()) SleepMs(1);  // a1 is being written
  ASSERT_EQ(0, Queue(a, "a2"));
  ASSERT_EQ(0, Queue(b, "b1"));
  ASSERT_EQ(0, Queue(a, "a3"));  // replaces a2 in its place, before b1
  EXPECT_EQ(3, SaveQueue_Pending());
  gHold = 0;
  ASSERT_EQ(0, SaveQueue_Flush(nullptr, 0));
  EXPECT_EQ((std::vector<std::string>{"a1", "a3", "b1"}), gDone);
  EXPECT_EQ("a3", testenv::ReadFile(a));
  EXPECT_EQ("b1", testenv::ReadFile(b));
  // Results by first path: a failure is the path's result until a later save of it succeeds.
  const std::string bad = roots.user("no/folder/c.txt");
  ASSERT_EQ(0, Queue(bad, "c"));
  EXPECT_EQ(-2, SaveQueue_Flush(bad.c_str(), 0));
  EXPECT_EQ(0, SaveQueue_Flush(a.c_str(), 0));
  EXPECT_EQ(-1, Queue("", "x"));
}

// Saves that cannot be written are said on standard error (the game log may lie in the folder
// that cannot be written) when they begin to fail and when they work again, not at every save.
TEST_F(SaveQueueTest, FailingSavesAreSaidOnStandardErrorWhenTheyBeginAndEnd) {
  const std::string a = roots.user("books.txt");
  ASSERT_EQ(0, Queue(a, "kept"));
  ASSERT_EQ(0, SaveQueue_Flush(nullptr, 0));
  testing::internal::CaptureStderr();
  {
    testenv::ReadOnlyFolder readOnly(roots.install() + "/zquser");
    for (const char* text : {"lost1", "lost2"}) {
      ASSERT_EQ(0, Queue(a, text));
      EXPECT_EQ(-2, SaveQueue_Flush(a.c_str(), 0));
    }
  }
  ASSERT_EQ(0, Queue(a, "back"));
  EXPECT_EQ(0, SaveQueue_Flush(a.c_str(), 0));
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string failed =
      "SaveQueue: saving '" + a + "' failed (error code: -2, Read-only file system)";
  const size_t first = said.find(failed);
  ASSERT_NE(std::string::npos, first) << said;
  EXPECT_EQ(std::string::npos, said.find(failed, first + 1)) << said;
  EXPECT_NE(std::string::npos, said.find("kept in memory only")) << said;
  EXPECT_NE(std::string::npos, said.find("SaveQueue: saves work again ('" + a + "' saved)"))
      << said;
  EXPECT_EQ("back", testenv::ReadFile(a));
}

TEST_F(SaveQueueTest, ShutdownWaitsAndNamesWhatItCouldNotFinish) {
  const std::string a = roots.user("slow.txt");
  gHold = 1;
  gHeld = 0;
  FileSetSaveStepHook(HoldWriter);
  testenv::TruncateGameLog();
  ASSERT_EQ(0, Queue(a, "slow"));
  while (!gHeld.load()) SleepMs(1);
  EXPECT_EQ(SAVEQUEUE_TIMED_OUT, SaveQueue_Shutdown(20));
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("'" + a + "' not saved in time"));
  EXPECT_EQ(1, SaveQueue_Pending());  // still being written: nothing it uses may go
  gHold = 0;
  EXPECT_EQ(0, SaveQueue_Shutdown(0));
  EXPECT_EQ(0, SaveQueue_Pending());
  EXPECT_EQ("slow", testenv::ReadFile(a));
  // A later save starts a writer again.
  ASSERT_EQ(0, Queue(a, "again"));
  EXPECT_EQ(0, SaveQueue_Flush(a.c_str(), 0));
  EXPECT_EQ("again", testenv::ReadFile(a));
}

// A first save into an empty user folder, its three copies in folders it makes: each folder is
// made, its parent flushed, then the file written, flushed, renamed and its folder flushed; when
// the save is acknowledged every copy survives a power cut, under a model of the disk that keeps
// a new name only once its folder was flushed.
testenv::FileRecorder* gRecord;
void MarkAcknowledged(int result, const char*, const void*, int, void*) {
  gRecord->Mark(result == 0 ? "ack" : "failed");
}

TEST_F(SaveQueueTest, AFirstSaveIsDurableWithItsFoldersWhenAcknowledged) {
  testenv::FileRecorder record(roots.user(""));
  gRecord = &record;
  const std::string paths[3] = {roots.user("adj/save/coin/v.0.txt"),
                                roots.user("adj/save/coin/v.1.txt"),
                                roots.user("adj/copy/v.2.txt")};
  SaveRequest r;
  memset(&r, 0, sizeof r);
  r.category = "USER_DIR";
  for (int i = 0; i < 3; i++) r.paths[i] = paths[i].c_str();
  r.pathCount = 3;
  r.payload = "value";
  r.payloadLength = 5;
  r.done = MarkAcknowledged;
  r.flags = SAVEQUEUE_MAKE_FOLDER;
  ASSERT_EQ(0, SaveQueue_Submit(&r));
  ASSERT_EQ(0, SaveQueue_Flush(paths[0].c_str(), 0));
  const size_t ack = record.MarkAt("ack");
  const std::vector<testenv::FileCall> calls = record.Calls();
  ASSERT_LT(ack, calls.size());
  // The order, temporary names left out.
  std::vector<std::string> order;
  for (const testenv::FileCall& c : calls) {
    if (c.op == "write" || c.op == "close" || c.op == "chmod") continue;
    std::string line = c.op + " " + c.path + (c.to.empty() ? "" : " -> " + c.to);
    const size_t tmp = line.find(".tmp");
    if (tmp != std::string::npos) line.erase(tmp, line.find(' ', tmp) - tmp);
    order.push_back(line);
  }
  EXPECT_EQ((std::vector<std::string>{"mkdir adj",
                                      "fsync .",
                                      "mkdir adj/save",
                                      "fsync adj",
                                      "mkdir adj/save/coin",
                                      "fsync adj/save",  //
                                      "create adj/save/coin/v.0.txt",
                                      "fsync adj/save/coin/v.0.txt",
                                      "rename adj/save/coin/v.0.txt -> adj/save/coin/v.0.txt",
                                      "fsync adj/save/coin",
                                      "create adj/save/coin/v.1.txt",
                                      "fsync adj/save/coin/v.1.txt",
                                      "rename adj/save/coin/v.1.txt -> adj/save/coin/v.1.txt",
                                      "fsync adj/save/coin",
                                      "mkdir adj/copy",
                                      "fsync adj",  //
                                      "create adj/copy/v.2.txt",
                                      "fsync adj/copy/v.2.txt",
                                      "rename adj/copy/v.2.txt -> adj/copy/v.2.txt",
                                      "fsync adj/copy",
                                      "mark ack"}),
            order);
  for (const char* copy : {"adj/save/coin/v.0.txt", "adj/save/coin/v.1.txt", "adj/copy/v.2.txt"}) {
    EXPECT_TRUE(record.Durable(copy, ack)) << copy;
  }
  // The model has teeth: just before the last folder flush the last copy could still be lost,
  // and a file saved into a folder made without flushing its parent could be lost with it.
  size_t lastFlush = 0;
  for (size_t i = 0; i < ack; i++) {
    if (calls[i].op == "fsync" && calls[i].path == "adj/copy") lastFlush = i;
  }
  EXPECT_FALSE(record.Durable("adj/copy/v.2.txt", lastFlush));
  ASSERT_EQ(0, DirCreate(roots.user("plain/folder").c_str(), 1));
  ASSERT_EQ(0, FileSave(roots.user("plain/folder/f").c_str(), "x", 1));
  EXPECT_FALSE(record.Durable("plain/folder/f", record.Calls().size()));
  EXPECT_TRUE(record.Durable("adj/copy/v.2.txt", record.Calls().size()));
  EXPECT_EQ("value", testenv::ReadFile(paths[2]));
}

}  // namespace
