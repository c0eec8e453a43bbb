/*
 * Tests file work done in the background or in small steps, and the checksum helpers beside it.
 * Whole-file jobs run to a completion callback, which copies the result into a shared Outcome and
 * raises a flag the test spins on. Stepwise jobs are opened, read or written, and closed by the
 * test, which waits for each operation to finish before it looks at the result or starts the next.
 * Descriptor streams advance when the test calls their step function, and the CRC is compared with
 * fixed answers and with zlib.
 */
#include "core/asyncfile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/digest.h"
#include "tests/support/testenv.h"

using testenv::ReadFile;
using testenv::TempDir;
using testenv::WriteFile;

namespace {

// Polls like the frame loop does, without sleeping.
int WaitForJob(const AsyncFile* job) {
  int state;
  while ((state = AsyncFileState(job)) == ASYNCFILE_RUNNING) std::this_thread::yield();
  return state;
}

// What a whole-file job hands to its callback, copied out before the job releases itself.
struct Outcome {
  // Both start at -1, so a result the callback never filled in does not pass for a real one.
  int state = -1;
  int error = -1;
  std::string data;
};
// The callback receives nothing but the job, so the place for its result is passed through this
// pointer. One whole-file job can run at a time.
Outcome* gOutcome;
std::atomic<int> gDone;

// Runs as the job's completion callback. For a load (direction 0) the buffer was allocated by the
// job and is the callback's to free; for a save it belongs to the caller and is left alone.
void Record(AsyncFile* job) {
  gOutcome->state = AsyncFileState(job);
  gOutcome->error = AsyncFileError(job);
  if (job->direction == 0 && job->buffer) {
    gOutcome->data.assign(static_cast<char*>(job->buffer), job->length);
    free(job->buffer);
  }
  // Set last: the waiting thread returns the Outcome as soon as it sees 1, so every field must be
  // written before.
  gDone.store(1);
}

// Starts one job and spins until Record has run. The job is on the heap because it is released
// through the free function passed to AsyncFileStart, so it must not be touched after the start.
Outcome RunWholeFile(const std::string& path, const char* mode, void* buffer, int length,
                     int writeForm = ASYNCFILE_WRITE_PLAIN) {
  Outcome outcome;
  gOutcome = &outcome;
  gDone.store(0);
  AsyncFile* job = static_cast<AsyncFile*>(calloc(1, sizeof(AsyncFile)));
  job->writeForm = writeForm;
  int rc = AsyncFileStart(job, path.c_str(), mode, buffer, length, malloc, free, Record);
  EXPECT_EQ(rc, 0);
  while (!gDone.load()) std::this_thread::yield();
  return outcome;
}

TEST(AsyncFileWhole, LoadsAndSaves) {
  TempDir dir;
  WriteFile(dir / "in", "whole file");
  Outcome read = RunWholeFile(dir / "in", "rb", nullptr, 0);
  EXPECT_EQ(read.state, ASYNCFILE_DONE);
  EXPECT_EQ(read.data, "whole file");

  Outcome missing = RunWholeFile(dir / "missing", "rb", nullptr, 0);
  EXPECT_EQ(missing.state, ASYNCFILE_FAILED);
  EXPECT_EQ(missing.error, ASYNCFILE_MISSING);

  char text[] = "saved record";
  // The length 12 counts the characters without the closing zero, so the file holds exactly the
  // text.
  Outcome plain = RunWholeFile(dir / "plain", "wb", text, 12);
  EXPECT_EQ(plain.state, ASYNCFILE_DONE);
  EXPECT_EQ(ReadFile(dir / "plain"), "saved record");

  Outcome digest = RunWholeFile(dir / "digest", "wb", text, 12, ASYNCFILE_WRITE_DIGEST);
  EXPECT_EQ(digest.state, ASYNCFILE_DONE);
  void* buffer = nullptr;
  int length = 0;
  // The digest form is read back through its own loader, which must accept the file and return the
  // 12 bytes of the record alone.
  ASSERT_EQ(CryptoLoadDigestFile(DIGEST_SHA1, (dir / "digest").c_str(), &buffer, &length, nullptr,
                                 nullptr, 0),
            0);
  EXPECT_EQ(std::string(static_cast<char*>(buffer), length), "saved record");
  free(buffer);

  Outcome noFolder = RunWholeFile(dir / "none/x", "wb", text, 12);
  EXPECT_EQ(noFolder.error, ASYNCFILE_MISSING);  // the file cannot be created

  AsyncFile job = {};
  // Refused before anything starts: 2 for a null job, 1 for a null path, a length of 5 without a
  // buffer, or a missing allocation function.
  EXPECT_EQ(AsyncFileStart(nullptr, "x", "rb", nullptr, 0, malloc, free, nullptr), 2);
  EXPECT_EQ(AsyncFileStart(&job, nullptr, "rb", nullptr, 0, malloc, free, nullptr), 1);
  EXPECT_EQ(AsyncFileStart(&job, "x", "rb", nullptr, 5, malloc, free, nullptr), 1);
  EXPECT_EQ(AsyncFileStart(&job, "x", "rb", nullptr, 0, nullptr, free, nullptr), 1);
}

TEST(AsyncFileSteps, OpenReadAndShortRead) {
  TempDir dir;
  // 140 bytes, so that a first read of 100 succeeds and a second finds 40. Each byte holds its own
  // index, which would show a read from the wrong offset.
  std::string content(140, 0);
  for (int i = 0; i < 140; i++) content[i] = static_cast<char>(i);
  WriteFile(dir / "pack", content);

  AsyncFile job;
  char buffer[100];
  ASSERT_EQ(AsyncFileOpen(&job, (dir / "pack").c_str(), "rb"), 0);
  ASSERT_EQ(WaitForJob(&job), ASYNCFILE_DONE);
  ASSERT_EQ(AsyncFileRead(&job, buffer, 100), 0);
  EXPECT_EQ(WaitForJob(&job), ASYNCFILE_DONE);
  EXPECT_EQ(AsyncFileCount(&job), 100);
  EXPECT_EQ(std::string(buffer, 100), content.substr(0, 100));
  // 100 bytes asked with 40 left.
  ASSERT_EQ(AsyncFileRead(&job, buffer, 100), 0);
  EXPECT_EQ(WaitForJob(&job), ASYNCFILE_FAILED);
  EXPECT_EQ(AsyncFileError(&job), ASYNCFILE_READ_FAILED);
  EXPECT_EQ(AsyncFileCount(&job), 40);
  EXPECT_EQ(AsyncFileClose(&job), 0);
  EXPECT_EQ(AsyncFileRead(&job, buffer, 10), 2);  // closed

  ASSERT_EQ(AsyncFileOpen(&job, (dir / "missing").c_str(), "rb"), 0);
  EXPECT_EQ(WaitForJob(&job), ASYNCFILE_FAILED);
  EXPECT_EQ(AsyncFileError(&job), ASYNCFILE_OPEN_FAILED);
  EXPECT_NE(AsyncFileErrno(&job), 0);
  EXPECT_EQ(AsyncFileRead(&job, buffer, 10), 2);  // no stream: nothing started

  // The same job is opened again straight after a failed open, with no close between.
  ASSERT_EQ(AsyncFileOpen(&job, (dir / "out").c_str(), "wb"), 0);
  ASSERT_EQ(WaitForJob(&job), ASYNCFILE_DONE);
  ASSERT_EQ(AsyncFileWrite(&job, "abc", 3), 0);
  EXPECT_EQ(WaitForJob(&job), ASYNCFILE_DONE);
  EXPECT_EQ(AsyncFileRead(&job, nullptr, 3), 1);
  AsyncFileClose(&job);
  // Compared after the close, when nothing written can still sit in a stream buffer.
  EXPECT_EQ(ReadFile(dir / "out"), "abc");

  EXPECT_EQ(AsyncFileState(nullptr), 2);
  EXPECT_EQ(AsyncFileBuffer(nullptr), nullptr);
  EXPECT_EQ(AsyncFileClose(nullptr), 2);
}

TEST(FdStream, ReadsAndWritesInSteps) {
  TempDir dir;
  WriteFile(dir / "src", "descriptor stream");
  // The target is made beforehand because opening a descriptor stream for writing does not create
  // it, as the open of "none" below shows.
  WriteFile(dir / "dst", "");

  FdStream in;
  ASSERT_EQ(FdStreamOpen(&in, (dir / "src").c_str(), "r"), 0);
  EXPECT_EQ(FdStreamStep(&in), 1);  // no buffer: nothing to do
  char buffer[17];
  ASSERT_EQ(FdStreamSetBuffer(&in, buffer, 17), 0);
  int rc;
  // A step returns 0 while there is more to transfer, 1 when the buffer is complete and 2 on
  // failure.
  while ((rc = FdStreamStep(&in)) == 0) {
  }
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(std::string(buffer, 17), "descriptor stream");
  ASSERT_EQ(FdStreamSetBuffer(&in, buffer, 5), 0);
  EXPECT_EQ(FdStreamStep(&in), 2);  // end of the file
  EXPECT_EQ(in.error, FDSTREAM_END);
  EXPECT_EQ(FdStreamClose(&in), 0);
  EXPECT_EQ(FdStreamClose(&in), 0);

  FdStream out;
  ASSERT_EQ(FdStreamOpen(&out, (dir / "dst").c_str(), "a"), 0);
  // The buffer still holds the 17 bytes read above; a length of 10 writes just "descriptor".
  ASSERT_EQ(FdStreamSetBuffer(&out, buffer, 10), 0);
  while ((rc = FdStreamStep(&out)) == 0) {
  }
  EXPECT_EQ(rc, 1);
  void* seen;
  int length, position;
  EXPECT_EQ(FdStreamGetBuffer(&out, &seen, &length, &position), 0);
  EXPECT_EQ(position, 10);
  FdStreamClose(&out);
  EXPECT_EQ(ReadFile(dir / "dst"), "descriptor");

  EXPECT_EQ(FdStreamOpen(&out, (dir / "none").c_str(), "w"), 4);  // never created
  EXPECT_EQ(FdStreamStep(&out), 2);
  EXPECT_EQ(FdStreamOpen(nullptr, "x", "r"), 1);
}

TEST(Crc32, KnownAnswersAndIncrementalForm) {
  EXPECT_EQ(Crc32("abc", 3), 0x352441C2u);
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32("", 0), 0u);

  std::string data(100000, 0);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 2654435761u >> 13);
  // zlib serves as an independent reference for data too long for a written-down answer.
  uint32_t expected = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  EXPECT_EQ(Crc32(data.data(), data.size()), expected);
  Crc32State state;
  ASSERT_EQ(Crc32Init(&state), 0);
  // An uneven split, 777 bytes and then 99,223, must give the same result as one pass, so the
  // state has to carry over between calls.
  Crc32Update(&state, data.data(), 777);
  Crc32Update(&state, data.data() + 777, data.size() - 777);
  EXPECT_EQ(Crc32Final(&state), expected);
  EXPECT_EQ(state.count, data.size());
  EXPECT_EQ(Crc32Init(nullptr), -1);
  EXPECT_EQ(Crc32Final(nullptr), 0u);

  TempDir dir;
  WriteFile(dir / "data", data);
  WriteFile(dir / "empty", "");
  EXPECT_EQ(FileCrc32((dir / "data").c_str()), expected);
  EXPECT_EQ(FileCrc32((dir / "empty").c_str()), 0u);
  // A missing file gives 0 just as an empty one does, so a caller cannot tell the two apart by the
  // result.
  EXPECT_EQ(FileCrc32((dir / "missing").c_str()), 0u);
}

}  // namespace
