/*
 * Pins down the results, contents, modes and order of system calls of the helpers for files and
 * folders, from loading and saving to locks, walks and line lookup. The tests work in temporary
 * folders and compare exact return codes, since the helpers tell their failures apart by number.
 * Saving goes through a temporary file that takes the target's place at the end, and several tests
 * watch that path through a call recorder, a step hook or a forked child. Settings that belong to
 * the whole process, such as the umask and the file size limit, are put back afterwards or changed
 * in the child.
 */
#include "core/fileutil.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/digest.h"
#include "tests/support/file_recorder.h"
#include "tests/support/testenv.h"

using testenv::ReadFile;
using testenv::TempDir;
using testenv::WriteFile;

namespace {

TEST(FileLoad, ResultsAndBuffers) {
  TempDir dir;
  WriteFile(dir / "six", "abcdef");
  WriteFile(dir / "empty", "");
  mkdir((dir / "folder").c_str(), 0755);

  void* buffer = nullptr;
  int length = 0;
  // A null buffer asks the call to allocate one, which the caller frees. The last argument adds
  // two zero bytes that count in the length: 6 + 2 = 8.
  EXPECT_EQ(FileLoad((dir / "six").c_str(), &buffer, &length, nullptr, nullptr, 1), 0);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(std::string(static_cast<char*>(buffer), 8), std::string("abcdef\0\0", 8));
  free(buffer);

  // An empty file and a folder fail just like a missing file. The length starts at 5 to show that
  // a failure sets it to 0.
  for (const char* name : {"missing", "empty", "folder"}) {
    buffer = nullptr;
    length = 5;
    EXPECT_EQ(FileLoad((dir / name).c_str(), &buffer, &length, nullptr, nullptr, 0), -2) << name;
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(length, 0);
  }

  // A caller buffer asks for exactly its length: 10 bytes from a 6-byte file is a short read.
  char mine[16];
  buffer = mine;
  length = 10;
  EXPECT_EQ(FileLoad((dir / "six").c_str(), &buffer, &length, nullptr, nullptr, 0), -5);
  EXPECT_EQ(buffer, mine);
  // Asking for less than the file holds is no error: the first 4 of its 6 bytes are read.
  length = 4;
  EXPECT_EQ(FileLoad((dir / "six").c_str(), &buffer, &length, nullptr, nullptr, 0), 0);
  EXPECT_EQ(std::string(mine, 4), "abcd");

  EXPECT_EQ(FileLoad(nullptr, &buffer, &length, nullptr, nullptr, 0), -1);
  // A null pointer to the buffer pointer is refused, unlike a pointer to a null buffer, which asks
  // for an allocation.
  EXPECT_EQ(FileLoad((dir / "six").c_str(), nullptr, &length, nullptr, nullptr, 0), -1);
  length = -1;
  EXPECT_EQ(FileLoad((dir / "six").c_str(), &buffer, &length, nullptr, nullptr, 0), -1);
}

TEST(FileSave, WritesAndRejects) {
  TempDir dir;
  EXPECT_EQ(FileSave((dir / "a").c_str(), "hello", 5), 0);
  EXPECT_EQ(ReadFile(dir / "a"), "hello");
  chmod((dir / "a").c_str(), 0600);
  // Shorter than what was there, so leftover bytes of "hello" would show.
  EXPECT_EQ(FileSave((dir / "a").c_str(), "hi", 2), 0);
  EXPECT_EQ(ReadFile(dir / "a"), "hi");
  struct stat st;
  ASSERT_EQ(stat((dir / "a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // a replaced file keeps its permissions
  EXPECT_EQ(FileSave((dir / "no/such/folder").c_str(), "x", 1), -2);
  // Saving nothing is refused as a bad argument; an empty file cannot be made this way.
  EXPECT_EQ(FileSave((dir / "a").c_str(), "x", 0), -1);
  EXPECT_EQ(FileSave(nullptr, "x", 1), -1);
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(DirCountFiles(dir.path().c_str(), 0), 1);
}

// A file that cannot be examined gives 01000, which lies above 0777 and so equals no real
// permission value.
static unsigned ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

// Under umask 000 a saved file is closed to others all the same, and its temporary file gets its
// mode before the first byte is written; a file only its owner could read stays so.
TEST(FileSave, ModesDoNotDependOnTheUmask) {
  TempDir dir;
  WriteFile(dir / "loose", "old");
  chmod((dir / "loose").c_str(), 0666);
  WriteFile(dir / "keys.bin", "old");
  chmod((dir / "keys.bin").c_str(), 0600);
  // With an empty mask the modes show up just as the code asks for them, with nothing hidden by
  // the umask.
  const mode_t umaskWas = umask(0);
  {
    testenv::FileRecorder record(dir.path());
    EXPECT_EQ(FileSave((dir / "new").c_str(), "data", 4), 0);
    EXPECT_EQ(FileSave((dir / "loose").c_str(), "data", 4), 0);
    EXPECT_EQ(FileSave((dir / "keys.bin").c_str(), "keys", 4), 0);
    EXPECT_EQ(CryptoSaveDigestFile(DIGEST_SHA1, (dir / "digest").c_str(), "data", 4), 0);
    // The long form of a save: open, write, commit. FILE_MODE_KEY gives the new file 0600 where a
    // plain save gives 0640.
    FileAtomic key;
    ASSERT_EQ(FileAtomicOpenMode(&key, (dir / "new.key").c_str(), FILE_MODE_KEY), 0);
    ASSERT_EQ(FileAtomicWrite(&key, "k", 1), 0);
    ASSERT_EQ(FileAtomicCommit(&key), 0);
    EXPECT_EQ(FileCopy((dir / "new").c_str(), (dir / "copy").c_str()), 0);
    // Every temporary file: made for its owner alone, then its mode, then its bytes.
    const std::vector<testenv::FileCall> calls = record.Calls();
    int created = 0;
    for (size_t i = 0; i < calls.size(); i++) {
      if (calls[i].op != "create") continue;
      created++;
      EXPECT_EQ(0600, calls[i].mode) << calls[i].path;
      // Fatal, because the next lines read calls[i + 1].
      ASSERT_LT(i + 1, calls.size());
      EXPECT_EQ("chmod", calls[i + 1].op) << calls[i].path;
      // The chmod must follow the creation directly and on the same path; a write in between would
      // put bytes into a file whose mode is not settled.
      EXPECT_EQ(calls[i].path, calls[i + 1].path);
    }
    // One each for new, loose, keys.bin, digest, new.key and copy.
    EXPECT_EQ(6, created);
  }
  umask(umaskWas);
  EXPECT_EQ(0640u, ModeOf(dir / "new"));
  // Both old files come out as their old mode masked with 0640: 0666 gives 0640, and 0600 stays
  // 0600.
  EXPECT_EQ(0640u, ModeOf(dir / "loose"));
  EXPECT_EQ(0600u, ModeOf(dir / "keys.bin"));
  EXPECT_EQ(0640u, ModeOf(dir / "digest"));
  EXPECT_EQ(0600u, ModeOf(dir / "new.key"));
  EXPECT_EQ(0640u, ModeOf(dir / "copy"));
  EXPECT_EQ("keys", ReadFile(dir / "keys.bin"));
}

// A file appended to (a log) is made like a saved file whatever the umask; one with a wider mode
// loses what is beyond it, one kept closer stays so.
TEST(FileAppend, ModesDoNotDependOnTheUmask) {
  TempDir dir;
  const std::string made = dir / "made.txt";
  // 0000 would let a wider mode through, and 0077 would cut 0640 down to 0600; both must end at
  // 0640.
  for (mode_t mask : {0000, 0077}) {
    // Each round has to create the file anew, since the mask matters at creation.
    remove(made.c_str());
    const mode_t was = umask(mask);
    EXPECT_EQ(1, FileWriteString(made.c_str(), "a\n", 1));
    EXPECT_EQ(1, FileWriteString(made.c_str(), "b\n", 1));
    umask(was);
    // The mask prints in decimal, so 0077 shows up as 63.
    EXPECT_EQ(0640u, ModeOf(made)) << "umask " << mask;
    EXPECT_EQ("a\nb\n", ReadFile(made));
  }
  WriteFile(dir / "loose.txt", "old\n");
  chmod((dir / "loose.txt").c_str(), 0666);
  EXPECT_EQ(1, FileWriteString((dir / "loose.txt").c_str(), "new\n", 1));
  EXPECT_EQ(0640u, ModeOf(dir / "loose.txt"));
  EXPECT_EQ("old\nnew\n", ReadFile(dir / "loose.txt"));
  WriteFile(dir / "own.txt", "old\n");
  chmod((dir / "own.txt").c_str(), 0600);
  // The second argument empties the file on opening, which the empty content below shows; the mode
  // is kept all the same.
  const int fd = FileOpenAppend((dir / "own.txt").c_str(), 1);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(0600u, ModeOf(dir / "own.txt"));
  EXPECT_EQ("", ReadFile(dir / "own.txt"));
  EXPECT_EQ(-1, FileOpenAppend((dir / "no/such/folder.txt").c_str(), 0));
}

// A folder made durable: the folder that holds it is flushed once it exists, each once; folders
// that were there already cost nothing.
TEST(Dir, CreateDurableFlushesEachNewFoldersParent) {
  TempDir dir;
  // Made before the recorder starts, so that "a" counts as a folder that was already there.
  DirCreate((dir / "a").c_str(), 0);
  testenv::FileRecorder record(dir.path());
  EXPECT_EQ(DirCreateDurable((dir / "a/b/c").c_str()), 0);
  // A new folder's entry lives in its parent, so the parent is flushed after the mkdir and before
  // the next level is made. The folder "a" is flushed for b, and "a/b" for c.
  EXPECT_EQ((std::vector<std::string>{"mkdir a/b", "fsync a", "close a", "mkdir a/b/c", "fsync a/b",
                                      "close a/b"}),
            record.Lines());
  EXPECT_EQ(DirCreateDurable((dir / "a/b/c").c_str()), 0);
  // Still the six lines of the first call: the second made and flushed nothing.
  EXPECT_EQ(6u, record.Lines().size());
  WriteFile(dir / "f", "1");
  // The parent is a plain file, so no folder can be made under it.
  EXPECT_EQ(DirCreateDurable((dir / "f/x").c_str()), -2);
  EXPECT_EQ(DirCreateDurable(""), -1);
}

// A save whose writer dies at any step leaves the old content or the new one, never a mix.
static int gStopAt;
// _exit runs no destructors and flushes no streams, so the child stops on the spot and leaves the
// parent's temporary folder alone. Status 0 tells the parent that the step was reached.
static void StopWriter(int step, const char*) {
  if (step == gStopAt) _exit(0);
}

TEST(FileSave, PowerCutAtEveryStepLeavesOldOrNew) {
  TempDir dir;
  const std::string path = dir / "audit.dat";
  // Different letters and lengths, so a mix of old and new shows in the content as well as in the
  // size.
  const std::string oldContent(3000, 'o');
  const std::string newContent(5000, 'n');
  for (int digest = 0; digest < 2; digest++) {
    // Walks the steps by number, so they must stay consecutive, with FILESAVE_STEP_CREATED first
    // and FILESAVE_STEP_DONE last.
    for (int step = FILESAVE_STEP_CREATED; step <= FILESAVE_STEP_DONE; step++) {
      // The old content is laid down again each round, because a round stopped after the rename
      // leaves the new one.
      if (digest) {
        ASSERT_EQ(CryptoSaveDigestFile(DIGEST_SHA1, path.c_str(), oldContent.data(), 3000), 0);
      } else {
        WriteFile(path, oldContent);
      }
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        gStopAt = step;
        FileSetSaveStepHook(StopWriter);
        if (digest) {
          CryptoSaveDigestFile(DIGEST_SHA1, path.c_str(), newContent.data(), 5000);
        } else {
          FileSave(path.c_str(), newContent.data(), 5000);
        }
        // Reached when the save finished without the hook firing at this step; status 1 then fails
        // the parent's check.
        _exit(1);
      }
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "step " << step;

      std::string seen;
      if (digest) {
        void* buffer = nullptr;
        int length = 0;
        // The load must succeed after every step, so content and digest have to change together.
        ASSERT_EQ(
            CryptoLoadDigestFile(DIGEST_SHA1, path.c_str(), &buffer, &length, nullptr, nullptr, 0),
            0)
            << "step " << step;
        seen.assign(static_cast<char*>(buffer), length);
        free(buffer);
      } else {
        seen = ReadFile(path);
      }
      // The rename is the turning point: a writer stopped before it leaves 3000 'o', one stopped
      // at it or later leaves 5000 'n'.
      const std::string& expected = step >= FILESAVE_STEP_RENAMED ? newContent : oldContent;
      EXPECT_EQ(seen, expected) << "digest " << digest << " step " << step;
    }
  }
}

TEST(FileSave, FailedWriteKeepsTheGoodFile) {
  TempDir dir;
  const std::string path = dir / "good";
  WriteFile(path, "good content");
  // The limit is set in a child because an ordinary process cannot raise a lowered hard limit
  // again.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The disk "fills up" after 100 bytes.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string big(10000, 'x');
    int save = FileSave(path.c_str(), big.data(), static_cast<int>(big.size()));
    // Source and target are the same file here, and its 12 bytes stay below the limit. The copy
    // also needs the failed save to have left the file readable.
    int copy = FileCopy((dir / "good").c_str(), path.c_str());  // fits: must work
    // A failed check in the child would not reach the parent's test run, so both results are
    // folded into the exit status.
    _exit(save == -4 && copy == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(path), "good content");
  EXPECT_EQ(DirCountFiles(dir.path().c_str(), 0), 1);  // no temporary file left behind
}

TEST(FileCopy, CopiesWholeBlocksAndFails) {
  TempDir dir;
  std::string block(8192, 0);
  // The pattern runs through all byte values, zero included, so a copy that treated the data as
  // text would stop early.
  for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<char>(i * 7);
  WriteFile(dir / "block", block);
  WriteFile(dir / "empty", "");
  EXPECT_EQ(FileCopy((dir / "block").c_str(), (dir / "block2").c_str()), 0);
  EXPECT_EQ(ReadFile(dir / "block2"), block);
  // Unlike FileLoad, which reports an empty file as -2, the copy accepts it and makes an empty
  // target.
  EXPECT_EQ(FileCopy((dir / "empty").c_str(), (dir / "empty2").c_str()), 0);
  EXPECT_TRUE(FileExists((dir / "empty2").c_str()));
  EXPECT_EQ(FileSize((dir / "empty2").c_str()), 0);
  // The code tells which side failed: -2 for the source, -3 for the target.
  EXPECT_EQ(FileCopy((dir / "missing").c_str(), (dir / "x").c_str()), -2);
  EXPECT_EQ(FileCopy((dir / "block").c_str(), (dir / "no/folder/x").c_str()), -3);
  EXPECT_EQ(FileMove((dir / "block2").c_str(), (dir / "moved").c_str()), 0);
  EXPECT_FALSE(FileExists((dir / "block2").c_str()));
  EXPECT_EQ(ReadFile(dir / "moved"), block);
}

// A folder saves can go into, and why one cannot be: made and removed again, nothing left.
TEST(Dir, CheckWritableSaysWhyNot) {
  TempDir dir;
  EXPECT_EQ(0, DirCheckWritable(dir.path().c_str()));
  EXPECT_EQ(0, DirCountFiles(dir.path().c_str(), 0));
  // The result is an errno value, so a caller can turn it into text; 0 means writable.
  EXPECT_EQ(ENOENT, DirCheckWritable((dir / "missing").c_str()));
  EXPECT_EQ(EINVAL, DirCheckWritable(""));
  // Comes last, so that the checks above still meet a writable folder.
  testenv::ReadOnlyFolder readOnly(dir.path());
  EXPECT_EQ(EROFS, DirCheckWritable(dir.path().c_str()));
}

// One holder at a time, for as long as it keeps the descriptor; the file names the holder, and
// the staging script's flock(1) sees the same lock.
TEST(FileLock, OneHolderAtATime) {
  TempDir dir;
  const std::string lock = dir / "game.lock";
  // Starts at -1 to show that a lock taken sets the holder to 0.
  int holder = -1;
  const int fd = FileLockHold(lock.c_str(), &holder);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(0, holder);
  EXPECT_EQ(std::to_string(getpid()) + "\n", ReadFile(lock));
  // Refused even within the same process: the lock goes with the open descriptor, not with the
  // process. The holder's number then comes back to the caller.
  EXPECT_EQ(FILE_LOCK_HELD, FileLockHold(lock.c_str(), &holder));
  EXPECT_EQ(getpid(), holder);
  // With -n, flock gives up at once with a failure status instead of waiting for the lock.
  EXPECT_NE(0, testenv::RunProgram({"flock", "-n", lock, "true"}));
  // Closing the descriptor is all it takes to release the lock; the file stays and can be locked
  // again.
  close(fd);
  EXPECT_EQ(0, testenv::RunProgram({"flock", "-n", lock, "true"}));
  const int again = FileLockHold(lock.c_str(), nullptr);
  EXPECT_GE(again, 0);
  close(again);
  // A lock file that cannot be opened gives -1, apart from FILE_LOCK_HELD.
  EXPECT_EQ(-1, FileLockHold((dir / "no/such/folder/game.lock").c_str(), &holder));
}

TEST(Dir, CreateWithParentsAndRemove) {
  TempDir dir;
  // The trailing slash is deliberate: it must not lead to a failure or an unnamed last folder.
  const std::string deep = dir / "a/b/c/";
  EXPECT_EQ(DirCreate(deep.c_str(), 1), 0);
  EXPECT_TRUE(DirExists((dir / "a/b/c").c_str()));
  EXPECT_EQ(DirCreate((dir / "a").c_str(), 0), 0);  // an existing folder is fine
  // Without the parents flag a missing "x" is an error.
  EXPECT_EQ(DirCreate((dir / "x/y").c_str(), 0), -1);
  EXPECT_EQ(DirCreate(std::string(600, 'a').c_str(), 1), -1);
  WriteFile(dir / "a/b/c/f", "1");
  // A removal that passed over dot files would find the folder not empty and fail.
  WriteFile(dir / "a/.hidden", "1");
  EXPECT_EQ(DirRemove((dir / "a").c_str()), 0);
  EXPECT_FALSE(DirExists((dir / "a").c_str()));
  EXPECT_EQ(DirRemove((dir / "a").c_str()), -1);
}

TEST(Dir, RemoveNeverFollowsLinksOutOfTheTree) {
  TempDir dir;
  WriteFile(dir / "outside/keep.txt", "keep");
  WriteFile(dir / "tree/sub/file", "x");
  // The links sit at the top of the tree and one level down, and point to a folder and to a file;
  // removal must delete the links themselves and leave their targets.
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "tree/link").c_str()), 0);
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "tree/sub/deeplink").c_str()), 0);
  ASSERT_EQ(symlink((dir / "outside/keep.txt").c_str(), (dir / "tree/filelink").c_str()), 0);
  ASSERT_EQ(symlink((dir / "tree").c_str(), (dir / "treelink").c_str()), 0);

  EXPECT_EQ(DirRemove((dir / "treelink").c_str()), -1);  // a link is not a folder to empty
  EXPECT_TRUE(FileExists((dir / "tree/sub/file").c_str()));

  EXPECT_EQ(DirRemove((dir / "tree").c_str()), 0);
  EXPECT_FALSE(DirExists((dir / "tree").c_str()));
  EXPECT_EQ(ReadFile(dir / "outside/keep.txt"), "keep");
}

TEST(Dir, WalkCountsAndReports) {
  TempDir dir;
  WriteFile(dir / "f1", "12");
  WriteFile(dir / "sub/f2", "345");
  WriteFile(dir / "sub/deeper/f3", "6");
  WriteFile(dir / "skip/f4", "7");
  // Without recursion f1 alone counts; with it f2, f3 and f4 join in.
  EXPECT_EQ(DirCountFiles(dir.path().c_str(), 0), 1);
  EXPECT_EQ(DirCountFiles(dir.path().c_str(), 1), 4);
  EXPECT_EQ(DirCountFolders(dir.path().c_str(), 1), 3);
  // 2 + 3 + 1 + 1 bytes.
  EXPECT_EQ(DirSize(dir.path().c_str(), 1), 7);
  // A missing folder counts as nothing found, not as an error.
  EXPECT_EQ(DirWalk((dir / "missing").c_str(), 1, 1, nullptr, nullptr), 0);
  // The names to leave out are a flat table, described to the walk as 2 entries of 8 bytes; a name
  // must fit with its closing zero.
  const char names[2][8] = {"skip", "deeper"};
  // What remains is f1, sub and sub/f2; a folder left out takes its contents with it.
  EXPECT_EQ(DirWalkExcept(dir.path().c_str(), 1, 1, nullptr, nullptr, names[0], 2, 8), 3);
  // A negative callback result stops the walk and is returned.
  auto stop = [](const char*, void*) { return -7; };
  EXPECT_EQ(DirWalk(dir.path().c_str(), 1, 0, stop, nullptr), -7);

  DirHandle handle = {};
  EXPECT_EQ(DirOpen(&handle, (dir / "sub").c_str()), 0);
  int entries = 0;
  while (DirRead(&handle)) entries++;
  EXPECT_EQ(entries, 4);  // ".", "..", "f2", "deeper"
  EXPECT_EQ(DirClose(&handle), 0);
  EXPECT_EQ(DirOpen(&handle, ""), -3);
  EXPECT_EQ(DirOpen(&handle, (dir / "missing").c_str()), -2);
}

TEST(FileLines, GetFindCountAndOffsets) {
  TempDir dir;
  const std::string path = dir / "lines.txt";
  WriteFile(path, "first\n  \tsecond = 2\nkey: value\n" + std::string(300, 'x') + "\nlast\n");
  char out[64];
  EXPECT_EQ(FileGetLine(path.c_str(), out, sizeof out, 1, 0), 0);
  // The line feed belongs to the line returned.
  EXPECT_STREQ(out, "first\n");
  // The last argument strips leading blanks and tabs, here two spaces and a tab.
  EXPECT_EQ(FileGetLine(path.c_str(), out, sizeof out, 2, 1), 0);
  EXPECT_STREQ(out, "second = 2\n");
  // The 300-character line reads as two lines.
  EXPECT_EQ(FileGetLine(path.c_str(), out, sizeof out, 6, 0), 0);
  EXPECT_STREQ(out, "last\n");
  // Lines count from 1, so 0 and negative numbers get the same -3 as a line past the end.
  EXPECT_EQ(FileGetLine(path.c_str(), out, sizeof out, 0, 0), -3);
  EXPECT_EQ(FileGetLine(path.c_str(), out, sizeof out, -1, 0), -3);
  EXPECT_EQ(FileGetLine(path.c_str(), out, sizeof out, 7, 0), -3);
  EXPECT_EQ(FileGetLine((dir / "missing").c_str(), out, sizeof out, 1, 0), -2);
  EXPECT_EQ(FileGetLine(path.c_str(), out, 0, 1, 0), -1);

  // The last argument chooses the text after the key and its blank; with 0 the whole line comes
  // back.
  EXPECT_EQ(FileGetLineValue(path.c_str(), out, sizeof out, "key:", 1), 0);
  EXPECT_STREQ(out, "value\n");
  EXPECT_EQ(FileGetLineValue(path.c_str(), out, sizeof out, "key:", 0), 0);
  EXPECT_STREQ(out, "key: value\n");
  // Matches anywhere in a line, here inside "second", and keeps the leading white space.
  EXPECT_EQ(FileFindLine(path.c_str(), out, sizeof out, "cond"), 0);
  EXPECT_STREQ(out, "  \tsecond = 2\n");
  EXPECT_EQ(FileFindLine(path.c_str(), out, sizeof out, "absent"), -3);

  EXPECT_EQ(FileCountLines(nullptr, path.c_str()), 5);
  FILE* stream = fopen(path.c_str(), "r");
  fseek(stream, 3, SEEK_SET);
  // Counts the whole file although the stream stands at byte 3, and puts the position back
  // afterwards.
  EXPECT_EQ(FileCountLines(stream, nullptr), 5);
  EXPECT_EQ(ftell(stream), 3);
  fclose(stream);

  WriteFile(dir / "two", "ab\ncd\n");
  // Preset to -1 so that places the call leaves alone can be told from real offsets.
  long offsets[5] = {-1, -1, -1, -1, -1};
  EXPECT_EQ(FileLineOffsets(nullptr, (dir / "two").c_str(), offsets, 5, 0), 0);
  EXPECT_EQ(offsets[0], 0);
  EXPECT_EQ(offsets[1], 3);
  EXPECT_EQ(offsets[2], 6);  // the line after the final line feed starts at the end
  EXPECT_EQ(offsets[3], -1);
  EXPECT_EQ(FileLineOffsets(nullptr, (dir / "two").c_str(), offsets, 5, 1), 0);
  // Skipping one line makes the second line, at byte 3, the first offset stored.
  EXPECT_EQ(offsets[0], 3);
  EXPECT_EQ(FileLineOffsets(nullptr, (dir / "two").c_str(), nullptr, 5, 0), -1);
}

TEST(FileQueries, ExistsSizeTimesAndBom) {
  TempDir dir;
  WriteFile(dir / "f", "12345");
  // The literal is split because "\xfea" would read the letter as another hex digit. The explicit
  // length keeps the zero byte.
  WriteFile(dir / "bom", std::string("\xff\xfe"
                                     "a\0",
                                     4));
  EXPECT_EQ(FileExists((dir / "f").c_str()), 1);
  EXPECT_EQ(FileExists(dir.path().c_str()), 0);
  EXPECT_EQ(FileExists((dir / "missing").c_str()), 0);
  // Here 0 means present, the reverse of FileExists.
  EXPECT_EQ(FileCheckExists((dir / "f").c_str()), 0);
  EXPECT_EQ(FileCheckExists((dir / "missing").c_str()), -2);
  EXPECT_EQ(FileCheckExists(nullptr), -1);
  EXPECT_EQ(FileSize((dir / "f").c_str()), 5);
  EXPECT_EQ(FileSize((dir / "missing").c_str()), -1);
  EXPECT_EQ(FileModTime((dir / "missing").c_str()), -1);
  // A missing file compares as older than one that exists, whichever side it is on.
  EXPECT_EQ(FileCompareModTime((dir / "missing").c_str(), (dir / "f").c_str()), -1);
  EXPECT_EQ(FileCompareModTime((dir / "f").c_str(), (dir / "missing").c_str()), 1);
  EXPECT_EQ(FileHasUtf16Bom((dir / "bom").c_str()), 1);
  EXPECT_EQ(FileHasUtf16Bom((dir / "f").c_str()), 0);
  EXPECT_EQ(FileHasUtf16Bom(nullptr), -1);
  FILE* stream = fopen((dir / "f").c_str(), "r");
  fseek(stream, 2, SEEK_SET);
  EXPECT_EQ(FileStreamSize(stream), 5);
  EXPECT_EQ(ftell(stream), 2);
  fclose(stream);
}

TEST(FileSmallForms, IntsStringsAndWrapped) {
  TempDir dir;
  int32_t value = 0;
  EXPECT_EQ(FileSaveInt((dir / "int").c_str(), -2), 0);
  // Four bytes with the lowest first: -2 is FFFFFFFE in hex, so FE comes first.
  EXPECT_EQ(ReadFile(dir / "int"), std::string("\xfe\xff\xff\xff", 4));
  EXPECT_EQ(FileLoadInt((dir / "int").c_str(), &value), 0);
  EXPECT_EQ(value, -2);

  // The last argument chooses between starting afresh with 0 and appending with 1.
  EXPECT_EQ(FileWriteString((dir / "s").c_str(), "ab", 0), 1);
  EXPECT_EQ(FileWriteString((dir / "s").c_str(), "cd", 1), 1);
  EXPECT_EQ(ReadFile(dir / "s"), "abcd");
  EXPECT_EQ(FileWriteString((dir / "none/s").c_str(), "ab", 1), -1);

  void* buffer = nullptr;
  int length = 0;
  EXPECT_EQ(FileLoadWrapped((dir / "s").c_str(), &buffer, &length, "<", ">", nullptr, nullptr, 1),
            0);
  // "<" + 4 bytes + ">" is 6, and the two zero bytes requested by the last argument make 8.
  EXPECT_EQ(length, 8);
  EXPECT_EQ(std::string(static_cast<char*>(buffer), 8), std::string("<abcd>\0\0", 8));
  free(buffer);
}

TEST(IntFile, ReadsTheWholeNumber) {
  TempDir dir;
  int value = -1;
  // The value comes first and the path second, like the order in IntFileRead.
  IntFileWrite(42, (dir / "n").c_str());
  EXPECT_EQ(ReadFile(dir / "n"), "42");
  EXPECT_EQ(IntFileRead(&value, (dir / "n").c_str()), 1);
  EXPECT_EQ(value, 42);
  WriteFile(dir / "neg", "-1234\n");
  EXPECT_EQ(IntFileRead(&value, (dir / "neg").c_str()), 1);
  EXPECT_EQ(value, -1234);
  WriteFile(dir / "empty", "");
  WriteFile(dir / "text", "abc");
  // Any other value would do; it shows that a failed read leaves the caller's number alone.
  value = 9;
  EXPECT_EQ(IntFileRead(&value, (dir / "empty").c_str()), 0);
  EXPECT_EQ(IntFileRead(&value, (dir / "text").c_str()), 0);
  EXPECT_EQ(IntFileRead(&value, (dir / "missing").c_str()), 0);
  EXPECT_EQ(value, 9);
  // Bad arguments give -1, apart from the 0 for a file without a number.
  EXPECT_EQ(IntFileRead(&value, ""), -1);
  EXPECT_EQ(IntFileRead(nullptr, (dir / "n").c_str()), -1);
}

}  // namespace
