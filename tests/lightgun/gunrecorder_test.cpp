/*
 * Exercises the recorder that writes a gun's spot frames to a file and plays them back. Gun
 * indexes 0 and 1 have a recorder each, which is opened for writing or playing, driven by a mode
 * and closed before it can be opened again. Record writes frames whose number equals their spot
 * count, and Read returns the sequence numbers that playback yields, so the tests can state
 * playback as a list of numbers. Later tests damage the bytes of a good file, or run the recorder
 * under the frame preparation that normally takes spots from the link.
 */
#include "lightgun/gunrecorder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lightgun/frameprep.h"
#include "lightgun/tracking.h"
#include "tests/support/irgun_fixture.h"
#include "tests/support/testenv.h"

namespace {

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    irtest::InstallFakeTime(1000);
    path = dir / "gun0.irt";
  }
  void TearDown() override {
    // Both recorders are closed even when an assertion ended the test early; one left open would
    // make the next test's open fail.
    irtrw_close(0);
    irtrw_close(1);
    irtest::RemoveFakeTime();
  }
  // A recording of frames with 1, 2, 3, ... spots.
  void Record(int frames) {
    ASSERT_EQ(1, irtrw_open(0, path.c_str(), 1, 0));
    for (int f = 1; f <= frames; ++f) {
      std::vector<irtrw_spot> spots;
      for (int i = 0; i < f; ++i)
        spots.push_back({100u * f, 200u * f, static_cast<uint32_t>(10 + i)});
      uint32_t sequence = 0;
      ASSERT_EQ(1, irtrw_write_frame(0, &sequence, 0.0, 0.5 * f, f, spots.data()));
      // The recorder hands out the sequence numbers itself, starting at 1 for a new recording.
      ASSERT_EQ(static_cast<uint32_t>(f), sequence);
    }
    irtrw_close(0);
  }
  // Sequences of n reads (0 for none), with their results when asked.
  std::vector<int> Read(int n, std::vector<int>* results = nullptr) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) {
      uint32_t sequence = 0;
      int32_t count = -1;
      int r = irtrw_read_frame(0, &sequence, nullptr, nullptr, &count, spots);
      out.push_back(r ? static_cast<int>(sequence) : 0);
      if (results) results->push_back(r);
    }
    return out;
  }
  void Mode(int mode, int32_t value = 0) {
    int32_t v = value;
    ASSERT_EQ(1, irtrw_set_mode(0, mode, &v, nullptr));
  }
  testenv::TempDir dir;
  std::string path;
  irtrw_spot spots[IRTRW_MAX_SPOTS];
};

// A file is a 136-byte header followed by the frames, each a 24-byte frame header and 12 bytes per
// spot. The number of frames stands at offset 0 and is 0 until some are recorded. The header is
// read while the recorder is still open, so it must have reached the file by then.
TEST_F(RecorderTest, ANewRecordingHasAnEmptyHeaderAndFramesAreAppended) {
  ASSERT_EQ(1, irtrw_open(0, path.c_str(), 1, 0));
  std::string bytes = testenv::ReadFile(path);
  ASSERT_EQ(136u, bytes.size());
  EXPECT_EQ(std::string(4, '\0'), bytes.substr(0, 4));
  // The length is given because the text contains a zero byte, at which a plain literal would end.
  EXPECT_EQ(std::string("IRT RW FILE\0", 12), bytes.substr(4, 12));
  EXPECT_EQ(std::string("\1\1", 2), bytes.substr(132, 2));
  EXPECT_EQ(1, irtrw_is_recording(0));
  EXPECT_EQ(0, irtrw_is_playing(0));
  irtrw_close(0);

  Record(3);
  bytes = testenv::ReadFile(path);
  ASSERT_EQ(136u + (24 + 12) + (24 + 24) + (24 + 36), bytes.size());
  EXPECT_EQ(3, bytes[0]);
  // The third frame: count 3, sequence 3, then its spots field by field.
  size_t third = 136 + 36 + 48;
  EXPECT_EQ(3, bytes[third]);
  EXPECT_EQ(3, bytes[third + 4]);
  // Numbers are stored low byte first: the X sum 300 is 0x012C, so 2C comes before 01.
  EXPECT_EQ(static_cast<char>(300 & 0xFF), bytes[third + 24]);
  EXPECT_EQ(static_cast<char>(300 >> 8), bytes[third + 25]);
  // The pixel count is the third field of a spot, 8 bytes in; the third spot was written with 10 +
  // 2 = 12.
  EXPECT_EQ(12, bytes[third + 24 + 12 * 2 + 8]);
}

TEST_F(RecorderTest, PlayLoopStepSeekAndStopAt) {
  Record(3);
  ASSERT_EQ(1, irtrw_open(0, path.c_str(), 0, 0));
  EXPECT_EQ(1, irtrw_is_playing(0));
  EXPECT_EQ((std::vector<int>{0}), Read(1));  // it starts paused, with no frame yet
  Mode(IRTRW_PLAY);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 0, 0}), Read(5));
  // The two reads past the end left the buffer alone: it still holds frame 3.
  EXPECT_EQ(12u, spots[2].count);

  // The position stays on frame 3 after the end of play, so a step back gives 2. Stepping back
  // from frame 1 gives frame 1 again.
  Mode(IRTRW_STEP_BACK);
  EXPECT_EQ((std::vector<int>{2}), Read(1));
  Mode(IRTRW_STEP_BACK);
  EXPECT_EQ((std::vector<int>{1}), Read(1));
  Mode(IRTRW_STEP_BACK);
  EXPECT_EQ((std::vector<int>{1}), Read(1));
  Mode(IRTRW_STEP);
  std::vector<int> results;
  EXPECT_EQ((std::vector<int>{2, 2}), Read(2, &results));
  EXPECT_EQ((std::vector<int>{1, 2}), results);  // then paused: the same frame again

  results.clear();
  // A seek delivers its frame once as new and then leaves the recorder paused on it, which the
  // status below confirms.
  Mode(IRTRW_SEEK, 2);
  EXPECT_EQ((std::vector<int>{2, 2, 2}), Read(3, &results));
  EXPECT_EQ((std::vector<int>{1, 2, 2}), results);
  int32_t mode, sequence, frames;
  irtrw_status(0, &mode, &sequence, &frames);
  EXPECT_EQ(IRTRW_PAUSE, mode);
  EXPECT_EQ(2, sequence);
  EXPECT_EQ(3, frames);

  Mode(IRTRW_REWIND);
  EXPECT_EQ((std::vector<int>{1}), Read(1));
  Mode(IRTRW_STOP_AT, 2);
  EXPECT_EQ((std::vector<int>{0}), Read(1));  // waits for play
  // Play runs on from frame 1 and halts at frame 2, which further reads repeat.
  Mode(IRTRW_PLAY);
  EXPECT_EQ((std::vector<int>{2, 2, 2}), Read(3));

  Mode(IRTRW_REWIND);
  Read(1);
  Mode(IRTRW_PLAY_LOOP);
  // Frame 1 was already read after the rewind, so the loop goes on with 2 and returns to 1 after 3
  // without an empty read.
  EXPECT_EQ((std::vector<int>{2, 3, 1, 2, 3, 1}), Read(6));
  int32_t value = 0;
  // An unknown mode is refused, and so is a seek without a value. Mode 2 takes no value, and after
  // it a read gives no frame.
  EXPECT_EQ(0, irtrw_set_mode(0, 9, &value, nullptr));
  EXPECT_EQ(0, irtrw_set_mode(0, IRTRW_SEEK, nullptr, nullptr));
  EXPECT_EQ(1, irtrw_set_mode(0, 2, nullptr, nullptr));
  EXPECT_EQ((std::vector<int>{0}), Read(1));
}

TEST_F(RecorderTest, OpeningIsRefusedForBadGunsBusyRecordersAndOtherFiles) {
  EXPECT_EQ(0, irtrw_open(2, path.c_str(), 1, 0));
  EXPECT_EQ(0, irtrw_open(-1, path.c_str(), 1, 0));
  EXPECT_EQ(0, irtrw_open(0, nullptr, 1, 0));
  EXPECT_EQ(0, irtrw_open(0, std::string(129, 'p').c_str(), 1, 0));
  ASSERT_EQ(1, irtrw_open(0, path.c_str(), 1, 0));
  // The refused second open leaves the first recording in place: its path is still reported and it
  // closes normally.
  EXPECT_EQ(0, irtrw_open(0, path.c_str(), 1, 0));
  EXPECT_TRUE(irtest::HasMessage("ERR: irtrw already initialized for this gindex"));
  EXPECT_STREQ(path.c_str(), irtrw_path(0));
  EXPECT_EQ(1, irtrw_close(0));
  EXPECT_EQ(0, irtrw_close(2));
  EXPECT_EQ(0, irtrw_open(1, (dir / "missing/x.irt").c_str(), 0, 0));
  EXPECT_EQ(0, irtrw_read_frame(2, nullptr, nullptr, nullptr, nullptr, spots));
  EXPECT_EQ(0, irtrw_write_frame(0, nullptr, 0, 0, 1, spots));  // closed
}

// Damaged recordings: each case is a valid three-frame file with one change.
TEST_F(RecorderTest, DamagedRecordingsPlayWhatTheyCanAndNeverCrash) {
  Record(3);
  const std::string good = testenv::ReadFile(path);
  const size_t second = 136 + 36, third = second + 48;
  // Overwrites the four-byte spot count at the start of a frame, low byte first.
  auto withCount = [&](size_t at, int32_t count) {
    std::string s = good;
    for (int i = 0; i < 4; ++i)
      s[at + i] = static_cast<char>(static_cast<uint32_t>(count) >> (8 * i));
    return s;
  };
  const struct {
    const char* name;
    std::string bytes;
    bool opens;
    // Reaching a damaged frame for the first time costs one read without a frame; later passes go
    // straight back to the start. With frame 3 cut short that reads 1, 2, 0, 1, 2, 1.
    std::vector<int> play;  // sequences of six reads, looping
  } cases[] = {
      {"header cut short", good.substr(0, 100), false, {}},
      {"not a recording", std::string(136, 'x'), false, {}},
      {"empty file", "", false, {}},
      {"frame header cut short", good.substr(0, third + 10), true, {1, 2, 0, 1, 2, 1}},
      {"spots cut short", good.substr(0, third + 30), true, {1, 2, 0, 1, 2, 1}},
      {"a negative spot count ends play", withCount(second, -1), true, {1, 0, 1, 1, 1, 1}},
      {"no frames", good.substr(0, 136), true, {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& k : cases) {
    testenv::WriteFile(path, k.bytes);
    ASSERT_EQ(k.opens ? 1 : 0, irtrw_open(0, path.c_str(), 0, 1)) << k.name;
    if (!k.opens) continue;
    Mode(IRTRW_PLAY);
    EXPECT_EQ(k.play, Read(6)) << k.name;
    irtrw_close(0);
  }
}

// A frame announcing more than 256 spots gives its first 256; the surplus is skipped, so the
// frames after it read as written.
TEST_F(RecorderTest, ASurplusOfSpotsIsSkipped) {
  ASSERT_EQ(1, irtrw_open(0, path.c_str(), 1, 0));
  std::vector<irtrw_spot> many(300);
  for (uint32_t i = 0; i < 300; ++i) many[i] = {i, i, 7};
  irtrw_spot one = {5, 6, 9};
  uint32_t sequence;
  // The writer stores all 300 spots. On reading, the 44 beyond the buffer are 528 bytes to pass
  // over; otherwise the next frame header would be taken from spot data.
  ASSERT_EQ(1, irtrw_write_frame(0, &sequence, 0, 0, 300, many.data()));
  ASSERT_EQ(1, irtrw_write_frame(0, &sequence, 0, 0, 1, &one));
  irtrw_close(0);
  ASSERT_EQ(1, irtrw_open(0, path.c_str(), 0, 0));
  Mode(IRTRW_PLAY);
  uint32_t seq;
  int32_t count;
  ASSERT_EQ(1, irtrw_read_frame(0, &seq, nullptr, nullptr, &count, spots));
  EXPECT_EQ(256, count);
  EXPECT_EQ(255u, spots[255].xSum);
  ASSERT_EQ(1, irtrw_read_frame(0, &seq, nullptr, nullptr, &count, spots));
  EXPECT_EQ(2u, seq);
  EXPECT_EQ(1, count);
  EXPECT_EQ(9u, spots[0].count);
}

TEST_F(RecorderTest, MutatedRecordingsAreSurvived) {
  Record(5);
  const std::string good = testenv::ReadFile(path);
  std::mt19937 random(515);
  for (int round = 0; round < 300; ++round) {
    std::string s = good;
    int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits && !s.empty(); ++e) {
      size_t at = random() % s.size();
      switch (random() % 3) {
        case 0: s[at] = static_cast<char>(random() % 256); break;
        case 1: s.resize(at); break;
        // Setting the high bit makes a count huge, or negative when it lands in the fourth byte.
        case 2: s[at] = static_cast<char>(0x80 | (random() % 128)); break;  // large counts
      }
    }
    testenv::WriteFile(path, s);
    // A damaged header may be refused, which is a valid outcome; there is then nothing to play or
    // close.
    if (!irtrw_open(0, path.c_str(), 0, static_cast<int>(round % 2))) continue;
    for (int mode :
         {IRTRW_PLAY, IRTRW_STEP_BACK, IRTRW_SEEK, IRTRW_STEP, IRTRW_REWIND, IRTRW_PLAY}) {
      int32_t value = 3;
      irtrw_set_mode(0, mode, &value, nullptr);
      for (int i = 0; i < 8; ++i) {
        // Starts below the valid range, so a successful read that fails to set the count is caught
        // too.
        int32_t count = -1;
        if (irtrw_read_frame(0, nullptr, nullptr, nullptr, &count, spots)) {
          ASSERT_GE(count, 0);
          ASSERT_LE(count, IRTRW_MAX_SPOTS);
        }
      }
    }
    irtrw_close(0);
  }
}

// The frame preparation records the raw spots of its frames and plays them back in place of
// the link's.
TEST_F(RecorderTest, FramesAreRecordedAndReplayedThroughTheFramePreparation) {
  irt_systemSetCabinetType(6);
  irt_gunSetFlipped(0, 0);
  ASSERT_EQ(1, irtrw_open(0, path.c_str(), 1, 0));
  // The file stores sums, not positions. For the first spot x gives 100.5 * 10 = 1005 and y gives
  // 2002.5, cut to 2002, so replay returns y as 200.2. The points are then 1.25 times the camera
  // values.
  const cmgr_spot raw[2] = {{100.5f, 200.25f, 10}, {300, 100, 8}};
  irt_framePrepareSpots(0, raw, 2, raw, 2);
  irt_framePrepareSpots(0, raw, 1, raw, 1);
  irtrw_close(0);

  ASSERT_EQ(1, irtrw_open(0, path.c_str(), 0, 0));
  Mode(IRTRW_PLAY);
  EXPECT_EQ(2, irt_framePrepare(0));
  EXPECT_FLOAT_EQ(1.25f * 100.5f, irt_pointAt(0, 0)->x);
  EXPECT_FLOAT_EQ(1.25f * 200.2f, irt_pointAt(0, 0)->y);  // Y sum 2002: truncated
  EXPECT_FLOAT_EQ(8.0f, irt_pointAt(0, 1)->size);
  EXPECT_EQ(1, irt_framePrepare(0));
  EXPECT_EQ(0, irt_framePrepare(0));  // the end: no frame
  irt_framesRelease(0);
}

}  // namespace
