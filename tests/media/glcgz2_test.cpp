// GLCGZ movies: opening (sound and damaged headers), timing, decoding forward and seeking.
#include "media/glcgz2.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/mutation.h"
#include "tests/support/testenv.h"
#include "tools/moviewrite.h"

namespace {

using Bytes = std::vector<uint8_t>;
using moviewrite::GlcgzOptions;

// The picture is 256 bytes, so at 16 bytes a unit a delta record has 16 units in two groups, one
// mask byte for each group of eight. Tests that build records by hand rely on these numbers.
GlcgzOptions Small(bool zlib = false) {
  GlcgzOptions o;
  o.width = 32;  // 8 x 4 DXT1 blocks of 8 bytes: 16 units
  o.height = 16;
  o.zlib = zlib;
  return o;
}

// The empty last argument marks no key frames, so with deltas on a later frame depends on the
// records before it. The fixed seed makes the same arguments give the same bytes from run to run.
Bytes Movie(const GlcgzOptions& o, int frames, uint32_t seed, double changed = 0.3) {
  std::mt19937 rng(seed);
  return moviewrite::GlcgzMovie(o, moviewrite::GlcgzRandomFrames(o, frames, changed, &rng), {});
}

// Writes low byte first, whatever the host's byte order: a value of 4 at offset 5 stores 04 00 00
// 00. The four bytes must already exist, since the vector is not grown.
void Put32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Closes the handle on every way out of a scope, including the early return of a failed ASSERT.
// When the open failed, h is still null and the close merely returns -1.
struct Opened {
  glcgz2_handle* h = nullptr;
  ~Opened() { glcgz2_close(&h); }
};

// Returns a copy, so a picture kept by a test stays as it was when later updates decode over the
// movie's own buffer.
Bytes Frame(glcgz2_handle* h) {
  uint8_t* f = nullptr;
  EXPECT_EQ(glcgz2_get_frame(h, &f), 0);
  return Bytes(f, f + h->header.frameSize);
}

// Plays to 1-based frame n by setting the time, as the video texture does.
int ShowFrame(glcgz2_handle* h, int n) {
  // Frame 1 is at time 0 and frame n starts n - 1 intervals later: at 30 frames per second, frame
  // 4 gives 3 x 33.3 = 100 ms. The result is that of the update, so 0 means a frame was decoded, 1
  // that nothing was due and -7 that a record was bad.
  glcgz2_set_time(h, (n - 1) * (1000.0f / h->header.fps), 0);
  return glcgz2_update(h);
}

// Both opens report an old version under the file open's name.
std::string Expected(const char* open, const char* message, int rc) {
  // The -3 case must come first: its table row has a null message, which would otherwise mean that
  // no output is expected.
  if (rc == -3) return "glcgz2_open error: old version\n";
  return message ? std::string(open) + " error: " + message + "\n" : std::string();
}

TEST(Glcgz, DamagedHeadersAreRefusedFromFileAndMemory) {
  const GlcgzOptions o = Small();
  const Bytes good = Movie(o, 3, 1);
  struct Case {
    const char* name;
    std::function<void(Bytes*)> damage;
    int rc;
    const char* message;  // after "<open function> error: "
  };
  // Offsets count from the end of the five magic bytes, where the header's 32-bit fields start:
  // version at 5 + 0, width at 5 + 4 and so on. In the last row the field at 5 + 16 sizes the
  // frame table. With entries of four bytes, 1 << 30 of them need 2^32 bytes, which is 0 in 32-bit
  // arithmetic, so the bounds check has to be done in a wider type to give -7.
  const std::vector<Case> cases = {
      {"fifth magic byte", [](Bytes* b) { (*b)[4] = 'X'; }, -1, "bad header"},
      {"short", [](Bytes* b) { b->resize(60); }, -1, "bad header"},
      {"four bytes", [](Bytes* b) { b->resize(4); }, -1, "bad header"},
      {"version 4", [](Bytes* b) { Put32(b, 5, 4); }, -3, nullptr},
      {"0 frames per second", [](Bytes* b) { Put32(b, 5 + 20, 0); }, -1, "bad header"},
      {"frame size not the picture's", [](Bytes* b) { Put32(b, 5 + 40, 100); }, -1, "bad header"},
      {"unknown GL format", [](Bytes* b) { Put32(b, 5 + 24, 0x1907); }, -1, "bad header"},
      {"width 0", [](Bytes* b) { Put32(b, 5 + 4, 0); }, -1, "bad header"},
      {"frame table past the end", [](Bytes* b) { Put32(b, 5 + 16, 1u << 30); }, -7,
       "frame table past the end of the movie"},
  };
  testenv::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = good;
    c.damage(&b);
    const std::string path = dir / "m.glcgz2";
    testenv::WriteFile(path, std::string(b.begin(), b.end()));
    // A non-null value that must not be dereferenced. It shows that a failed open writes null to
    // the handle instead of leaving it untouched, and it is set again before the second open
    // because the first has cleared it.
    glcgz2_handle* h = reinterpret_cast<glcgz2_handle*>(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(glcgz2_open(path.c_str(), &h), c.rc);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(out, Expected("glcgz2_open", c.message, c.rc));

    h = reinterpret_cast<glcgz2_handle*>(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(glcgz2_open_to_memory(b.data(), static_cast<uint32_t>(b.size()), &h), c.rc);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(out, Expected("glcgz2_open_to_memory", c.message, c.rc));
  }
  glcgz2_handle* h = nullptr;
  testing::internal::CaptureStdout();
  EXPECT_EQ(glcgz2_open((dir / "absent").c_str(), &h), -4);
  EXPECT_EQ(glcgz2_open(nullptr, nullptr), -6);
  // The null handle pointer is reported as -6 although ten bytes would also be too short for a
  // header, so arguments are checked before the data.
  EXPECT_EQ(glcgz2_open_to_memory(good.data(), 10, nullptr), -6);
  // Ends the capture and drops the text; for these three calls the return codes are what is
  // tested.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(glcgz2_close(nullptr), -1);
  EXPECT_EQ(glcgz2_close(&h), -1);
}

TEST(Glcgz, DamagedRecordsFailTheUpdateOrSeekAndAllocateNothingHuge) {
  const GlcgzOptions o = Small(true);
  const Bytes good = Movie(o, 4, 2);
  const size_t table = GLCGZ_DATA_START;
  // Reads table entry k, the offset of record k from the start of the movie. The bytes are widened
  // to size_t before the shift, as a byte promoted to int could reach the sign bit when shifted by
  // 24.
  auto record = [&](const Bytes& b, int k) {
    return size_t(b[table + 4 * k]) | size_t(b[table + 4 * k + 1]) << 8 |
           size_t(b[table + 4 * k + 2]) << 16 | size_t(b[table + 4 * k + 3]) << 24;
  };
  struct Case {
    const char* name;
    std::function<void(Bytes*)> damage;
  };
  // The four kinds of damage hit record 1 or its table entry and leave record 0 whole. A record
  // starts with a five-byte head whose first four bytes are the stored size. Cutting at record + 8
  // therefore keeps the head and three data bytes, and writing at record + 5 spoils the start of
  // the zlib stream without touching the head.
  const std::vector<Case> cases = {
      {"stored size of 4 GiB", [&](Bytes* b) { Put32(b, record(*b, 1), 0xFFFFFFF0u); }},
      {"table entry past the end", [&](Bytes* b) { Put32(b, table + 4, 0x7FFFFFFF); }},
      {"record cut short", [&](Bytes* b) { b->resize(record(*b, 1) + 8); }},
      {"bad zlib data", [&](Bytes* b) { memset(&(*b)[record(*b, 1) + 5], 0x55, 6); }},
  };
  testenv::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = good;
    c.damage(&b);
    testenv::WriteFile(dir / "m", std::string(b.begin(), b.end()));
    for (int fromFile = 0; fromFile < 2; fromFile++) {
      Opened m;
      // The open has to succeed here: damage to a record or to a single table entry shows up when
      // the record is read, not when the header is checked.
      ASSERT_EQ(fromFile ? glcgz2_open((dir / "m").c_str(), &m.h)
                         : glcgz2_open_to_memory(b.data(), static_cast<uint32_t>(b.size()), &m.h),
                0);
      EXPECT_EQ(glcgz2_update(m.h), 0);  // record 0 is intact
      const int step = ShowFrame(m.h, 2);
      // Puts the movie back to a decoded first frame, so that the seek starts from the same state
      // whether or not the step before it failed.
      glcgz2_rewind(m.h, 0);
      ASSERT_EQ(glcgz2_update(m.h), 0);
      // The movie has no key frames, so frame 3 cannot be built without record 1. Unlike the
      // forward step, the seek also fails when just the table entry is wrong.
      const int seek = glcgz2_seek(m.h, 3, 0);
      // Playing forward reads the records one after the other, not through the table.
      EXPECT_EQ(step, strcmp(c.name, "table entry past the end") == 0 ? 0 : -7);
      EXPECT_EQ(seek, -7);
    }
  }
}

TEST(Glcgz, MutatedMoviesNeverCrash) {
  for (int zlib = 0; zlib < 2; zlib++) {
    GlcgzOptions o = Small(zlib);
    o.largestStep = 2;
    const Bytes good = Movie(o, 6, 3);
    const std::string s(good.begin(), good.end());
    // The loop counter is the mutator's seed, so a failing movie can be made again from zlib and
    // seed alone.
    for (uint32_t seed = 0; seed < 400; seed++) {
      const std::string bad = testenv::Mutator(seed)(s);
      Opened m;
      testing::internal::CaptureStdout();
      const int rc = glcgz2_open_to_memory(bad.data(), static_cast<uint32_t>(bad.size()), &m.h);
      testing::internal::GetCapturedStdout();
      if (rc != 0) {
        EXPECT_EQ(m.h, nullptr);
        continue;
      }
      // A mutation can leave a huge frame count in a header that still opens. Twelve is twice the
      // frames really stored, enough to run past the records without looping for billions of
      // frames.
      const uint32_t n = m.h->header.frameCount < 12 ? m.h->header.frameCount : 12;
      for (uint32_t f = 1; f <= n; f++) ShowFrame(m.h, static_cast<int>(f));
      // The results are ignored, since damaged records may fail or not. Counting down with an
      // unsigned f ends correctly because the loop stops at 0, and it is skipped when n is 0.
      for (uint32_t f = n; f >= 1; f--) glcgz2_seek(m.h, f, 1);
    }
  }
}

TEST(Glcgz, TimeSelectsTheFrameAndTheFirstUpdateDecodesRecordZero) {
  GlcgzOptions o = Small();
  std::mt19937 rng(4);
  const auto frames = moviewrite::GlcgzRandomFrames(o, 5, 0.5, &rng);
  const Bytes b = moviewrite::GlcgzMovie(o, frames, {});
  Opened m;
  ASSERT_EQ(glcgz2_open_to_memory(b.data(), static_cast<uint32_t>(b.size()), &m.h), 0);
  // Before the first update the frame buffer can already be read and is filled with zeros.
  EXPECT_EQ(Frame(m.h), Bytes(frames[0].size(), 0));
  EXPECT_EQ(glcgz2_update(m.h), 0);
  EXPECT_EQ(m.h->current, 1u);
  EXPECT_EQ(Frame(m.h), frames[0]);
  // The target has not moved since record 0 was decoded, so there is nothing to do and the result
  // is 1 instead of 0.
  EXPECT_EQ(glcgz2_update(m.h), 1);

  // 100 ms is three intervals of 33.3 ms, which selects the fourth frame.
  EXPECT_EQ(glcgz2_set_time(m.h, 100, 0), 0);  // 30 frames per second
  EXPECT_EQ(m.h->target, 4);
  // With a last argument of 1 the time is added to the current one. Taken alone, 30 ms is less
  // than one interval and could not reach frame 5.
  EXPECT_EQ(glcgz2_set_time(m.h, 30, 1), 0);
  EXPECT_EQ(m.h->target, 5);
  // 200 ms is six intervals and would be frame 7. The result is 2, end is set and target stays on
  // the last frame.
  EXPECT_EQ(glcgz2_set_time(m.h, 200, 0), 2);  // past the last of 5 frames
  EXPECT_EQ(m.h->end, 1);
  EXPECT_EQ(m.h->target, 5);
  // Once end is set, a time before the start still gives 2. The rewind is what sets end back to 0
  // and lets the first frame be decoded again.
  EXPECT_EQ(glcgz2_set_time(m.h, -60, 0), 2);
  EXPECT_EQ(glcgz2_rewind(m.h, 0), 0);
  EXPECT_EQ(m.h->end, 0);
  EXPECT_EQ(glcgz2_update(m.h), 0);
  EXPECT_EQ(Frame(m.h), frames[0]);

  // Frames are counted from 1, so 0 and 6 are the nearest values outside a movie of five.
  EXPECT_EQ(glcgz2_seek(m.h, 0, 0), -2);
  EXPECT_EQ(glcgz2_seek(m.h, 6, 0), -2);
  EXPECT_EQ(glcgz2_set_time(nullptr, 0, 0), -6);
  EXPECT_EQ(glcgz2_update(nullptr), -6);
  EXPECT_EQ(glcgz2_seek(nullptr, 1, 0), -6);
  EXPECT_EQ(glcgz2_rewind(nullptr, 0), -6);
  uint8_t* f = nullptr;
  EXPECT_EQ(glcgz2_get_frame(m.h, nullptr), -2);
  EXPECT_EQ(glcgz2_get_frame(nullptr, &f), -1);
}

TEST(Glcgz, DeltaGroupReplacesOnlyTheUnitsOfItsMask) {
  GlcgzOptions o = Small();
  // Two equal frames make record 1 as small as a delta can be, two zero mask bytes, which gives it
  // a known length to cut off and replace. Its start does not move, so the frame table stays
  // right.
  std::vector<Bytes> frames(2, Bytes(moviewrite::GlcgzFrameBytes(o), 0x11));
  Bytes b = moviewrite::GlcgzMovie(o, frames, {});
  // Record 1: one group with mask 0x05 (units 0 and 2, 32 bytes), one with mask 0.
  Bytes data = {0x05};
  data.insert(data.end(), 16, 0xAA);
  data.insert(data.end(), 16, 0xBB);
  data.push_back(0x00);
  const size_t rec1 = b.size() - 5 - (2 + 0);  // record 1 of two empty groups (mask bytes only)
  b.resize(rec1);
  // The data is 1 + 16 + 16 + 1 = 34 bytes, so the stored size fits in the first byte of the head.
  const uint8_t head[5] = {static_cast<uint8_t>(data.size()), 0, 0, 0, 0};
  b.insert(b.end(), head, head + 5);
  b.insert(b.end(), data.begin(), data.end());
  Opened m;
  ASSERT_EQ(glcgz2_open_to_memory(b.data(), static_cast<uint32_t>(b.size()), &m.h), 0);
  ASSERT_EQ(ShowFrame(m.h, 1), 0);
  ASSERT_EQ(ShowFrame(m.h, 2), 0);
  Bytes want(frames[0]);
  // The lowest mask bit is the first unit: 0x05 sets units 0 and 2, bytes 0 to 15 and 32 to 47.
  // The other units must keep 0x11.
  memset(&want[0], 0xAA, 16);
  memset(&want[32], 0xBB, 16);
  EXPECT_EQ(Frame(m.h), want);
}

// The frame a delta record makes of the one before, read unit by unit: a record cut short
// applies the units it holds and fails.
int ApplyDelta(Bytes* frame, const Bytes& data) {
  // Rounds up, so a frame ending inside a unit still has a mask bit for the remainder: 100 x 12
  // DXT1 is 600 bytes, 37.5 units, counted as 38.
  const size_t units = (frame->size() + GLCGZ_UNIT - 1) / GLCGZ_UNIT;
  size_t at = 0;
  for (size_t u = 0; u < units; u += 8) {
    if (at >= data.size()) return GLCGZ_ERR_DATA;
    const uint8_t mask = data[at++];
    for (size_t bit = 0; bit < 8 && u + bit < units; bit++) {
      if (!(mask >> bit & 1)) continue;
      if (data.size() - at < GLCGZ_UNIT) return GLCGZ_ERR_DATA;
      const size_t off = (u + bit) * GLCGZ_UNIT;
      // The record stores a full 16 bytes even for a last unit that is partly outside the frame.
      // With 600 bytes, unit 37 starts at 592 and takes 8 bytes, yet at must move on by 16.
      memcpy(&(*frame)[off], &data[at], std::min<size_t>(GLCGZ_UNIT, frame->size() - off));
      at += GLCGZ_UNIT;
    }
  }
  return GLCGZ_OK;
}

// Delta records of every density (no unit, a few, most, every one) over frames whose size ends
// on a group, inside a group or inside a unit, whole and cut short.
TEST(Glcgz, DeltaRecordsOfEveryDensityApplyTheirUnits) {
  // The frames are 8192, 600 and 720 bytes: 512 units in full groups, 38 units with half of the
  // last one in use, and 45 units with five in the last group.
  struct Size {
    uint32_t width, height, glFormat;
  } sizes[] = {{256, 64, 0x83F0}, {100, 12, 0x83F0}, {36, 20, 0x83F3}};
  for (const Size& size : sizes) {
    for (double changed : {0.0, 0.1, 0.5, 0.9, 1.0}) {
      GlcgzOptions o = Small();
      o.width = size.width;
      o.height = size.height;
      o.glFormat = size.glFormat;
      std::mt19937 rng(static_cast<uint32_t>(size.width + changed * 10));
      const auto frames = moviewrite::GlcgzRandomFrames(o, 2, changed, &rng);
      const Bytes data = moviewrite::GlcgzDeltaData(frames[0], frames[1], false);
      const Bytes movie = moviewrite::GlcgzMovie(o, frames, {});
      const size_t rec1 = size_t(movie[GLCGZ_DATA_START + 4]) |
                          size_t(movie[GLCGZ_DATA_START + 5]) << 8 |
                          size_t(movie[GLCGZ_DATA_START + 6]) << 16;
      // Two thirds usually ends amid the groups, one byte less damages the end, and a single byte
      // leaves one mask without what follows it.
      for (size_t cut : {data.size(), data.size() * 2 / 3, data.size() - 1, size_t(1)}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " changed "
                                        << changed << " record " << cut << " of " << data.size());
        Bytes b(movie.begin(), movie.begin() + rec1);
        // Two size bytes are enough: the largest record is 64 masks and 8192 bytes of units, 8256
        // in all.
        const uint8_t head[GLCGZ_RECORD_HEAD] = {uint8_t(cut), uint8_t(cut >> 8), 0, 0, 0};
        b.insert(b.end(), head, head + GLCGZ_RECORD_HEAD);
        b.insert(b.end(), data.begin(), data.begin() + cut);
        Bytes want = frames[0];
        const int rc = ApplyDelta(&want, Bytes(data.begin(), data.begin() + cut));
        // Checks ApplyDelta itself against the writer's frames before its result is used to judge
        // the decoder.
        if (cut == data.size()) {
          ASSERT_EQ(want, frames[1]);
        }
        Opened m;
        ASSERT_EQ(glcgz2_open_to_memory(b.data(), static_cast<uint32_t>(b.size()), &m.h), 0);
        ASSERT_EQ(ShowFrame(m.h, 1), 0);
        EXPECT_EQ(ShowFrame(m.h, 2), rc);
        // A failed record is not undone: the units read before the cut must be in the picture,
        // just as ApplyDelta leaves them.
        EXPECT_EQ(Frame(m.h), want);
      }
    }
  }
}

// Every frame reached by seeking (backwards, far forwards, or with a largest step of 0) equals
// the frame reached by playing from the start.
TEST(Glcgz, SeekingGivesThePictureThatPlayingGives) {
  for (int zlib = 0; zlib < 2; zlib++) {
    for (int largest : {0, 3}) {
      SCOPED_TRACE(testing::Message() << "zlib " << zlib << " largest step " << largest);
      GlcgzOptions o = Small(zlib);
      o.width = 36;  // 9 x 5 DXT5 blocks: 45 units, the last group short
      o.height = 20;
      o.glFormat = 0x83F3;
      o.largestStep = largest;
      std::mt19937 rng(10 + zlib);
      const auto frames = moviewrite::GlcgzRandomFrames(o, 24, 0.25, &rng);
      // Key flags are counted from 0, so these are frames 10 and 18. Seeks can land before,
      // between and after them.
      std::vector<bool> key(frames.size(), false);
      key[9] = key[17] = true;
      const Bytes b = moviewrite::GlcgzMovie(o, frames, key);
      Opened m;
      ASSERT_EQ(glcgz2_open_to_memory(b.data(), static_cast<uint32_t>(b.size()), &m.h), 0);
      for (int f = 1; f <= 24; f++) {
        ASSERT_EQ(ShowFrame(m.h, f), 0) << f;
        ASSERT_EQ(Frame(m.h), frames[f - 1]) << "playing to " << f;
      }
      std::mt19937 order(5);
      for (int i = 0; i < 40; i++) {
        const int f = 1 + static_cast<int>(order() % 24);
        // The result is not checked because the random order may pick the frame already shown,
        // which gives 1. The picture must match either way.
        ShowFrame(m.h, f);
        ASSERT_EQ(Frame(m.h), frames[f - 1]) << "jumping to " << f;
        // Stepping on by one shows that the jump left the reading position right as well as the
        // picture, since a delta for frame f + 1 builds on frame f.
        if (f < 24) {
          ASSERT_EQ(ShowFrame(m.h, f + 1), 0);
          ASSERT_EQ(Frame(m.h), frames[f]) << "the frame after " << f;
        }
      }
    }
  }
}

// The movie tool's movies: every frame plays, the picture moves, and a seek back to the start
// gives the frame that playing gave.
TEST(Glcgz, ToolMoviesPlayAndSeek) {
  // The order matters: the loop takes the frame count from the fourth entry and names the case by
  // the second and the last.
  const std::vector<std::vector<std::string>> cases = {
      {"--size", "64x32", "--frames", "12", "--key-every", "5", "--zlib"},
      {"--size", "30x18", "--frames", "7", "--format", "dxt5", "--step", "0"},
      {"--size", "16x16", "--frames", "5", "--no-delta", "--fps", "10"},
  };
  for (const auto& options : cases) {
    SCOPED_TRACE(testing::Message() << options[1] << " " << options.back());
    Bytes b;
    std::string error;
    ASSERT_EQ(0, moviewrite::GeneratedMovie("glcgz", options, &b, &error)) << error;
    Opened m;
    ASSERT_EQ(glcgz2_open_to_memory(b.data(), static_cast<uint32_t>(b.size()), &m.h), 0);
    const int frames = std::stoi(options[3]);
    EXPECT_EQ(static_cast<uint32_t>(frames), m.h->header.frameCount);
    std::vector<Bytes> played;
    for (int f = 1; f <= frames; f++) {
      ASSERT_EQ(ShowFrame(m.h, f), 0) << f;
      played.push_back(Frame(m.h));
    }
    // If the picture stood still, the comparison after the seek would pass even when the seek did
    // nothing.
    EXPECT_NE(played.front(), played.back());
    ASSERT_EQ(glcgz2_seek(m.h, 1, 1), 0);
    EXPECT_EQ(played.front(), Frame(m.h));
  }
  Bytes b;
  std::string error;
  EXPECT_EQ(-1, moviewrite::GeneratedMovie("glcgz", {"--frames", "0"}, &b, &error));
  EXPECT_EQ("bad value for --frames", error);
  EXPECT_EQ(-1, moviewrite::GeneratedMovie("mpeg", {}, &b, &error));
}

TEST(Glcgz, EmptyRecordCountsAsAFrameThatChangesNothing) {
  GlcgzOptions o = Small();
  std::mt19937 rng(6);
  auto frames = moviewrite::GlcgzRandomFrames(o, 3, 0.5, &rng);
  Bytes b = moviewrite::GlcgzMovie(o, frames, {});
  // Replace record 1 with an empty one and move record 2 up.
  const size_t t = GLCGZ_DATA_START;
  // r1 and r2 are the starts of records 1 and 2. The top byte is widened before its shift to keep
  // it out of the sign bit, and record 2 is copied before the buffer is cut at r1.
  const uint32_t r1 = b[t + 4] | b[t + 5] << 8 | b[t + 6] << 16 | uint32_t(b[t + 7]) << 24;
  const uint32_t r2 = b[t + 8] | b[t + 9] << 8 | b[t + 10] << 16 | uint32_t(b[t + 11]) << 24;
  Bytes rec2(b.begin() + r2, b.end());
  b.resize(r1);
  const uint8_t empty[5] = {0, 0, 0, 0, 0};
  b.insert(b.end(), empty, empty + 5);
  // Record 2 now starts at r1 + 5, right after the empty head. Seeking goes through the table, so
  // its entry has to follow the move.
  Put32(&b, t + 8, static_cast<uint32_t>(b.size()));
  // Record 2 was a delta against frame 1; against frame 0 it gives frame 0 with its units.
  b.insert(b.end(), rec2.begin(), rec2.end());
  Opened m;
  ASSERT_EQ(glcgz2_open_to_memory(b.data(), static_cast<uint32_t>(b.size()), &m.h), 0);
  ASSERT_EQ(ShowFrame(m.h, 1), 0);
  ASSERT_EQ(ShowFrame(m.h, 2), 0);
  // The empty record moves the position on to frame 2 although the picture is still frame 1.
  EXPECT_EQ(m.h->current, 2u);
  EXPECT_EQ(Frame(m.h), frames[0]);
  ASSERT_EQ(ShowFrame(m.h, 3), 0);
  const Bytes played = Frame(m.h);
  ASSERT_EQ(glcgz2_seek(m.h, 3, 0), 0);
  EXPECT_EQ(Frame(m.h), played);
  EXPECT_EQ(glcgz2_update(m.h), 1);
}

TEST(Glcgz, FileMovieEndsAndRewinds) {
  GlcgzOptions o = Small(true);
  // Without deltas a record holds a whole picture, so a jump can pass over the records between
  // without decoding them.
  o.delta = false;
  std::mt19937 rng(7);
  const auto frames = moviewrite::GlcgzRandomFrames(o, 6, 1.0, &rng);
  const Bytes b = moviewrite::GlcgzMovie(o, frames, {});
  testenv::TempDir dir;
  testenv::WriteFile(dir / "m", std::string(b.begin(), b.end()));
  Opened m;
  ASSERT_EQ(glcgz2_open((dir / "m").c_str(), &m.h), 0);
  ASSERT_EQ(ShowFrame(m.h, 5), 0);  // four skipped, only the last decoded
  EXPECT_EQ(Frame(m.h), frames[4]);
  ASSERT_EQ(ShowFrame(m.h, 2), 0);
  EXPECT_EQ(Frame(m.h), frames[1]);
  ASSERT_EQ(ShowFrame(m.h, 6), 0);
  EXPECT_EQ(Frame(m.h), frames[5]);
  m.h->target = 7;  // past the count: the end
  EXPECT_EQ(glcgz2_update(m.h), 2);
  // With 1 the rewind goes back from the end to frame 5 of 6 instead of to the start, and the next
  // update decodes that frame.
  glcgz2_rewind(m.h, 1);
  EXPECT_EQ(m.h->target, 5);
  EXPECT_EQ(glcgz2_update(m.h), 0);
  EXPECT_EQ(Frame(m.h), frames[4]);
}

}  // namespace
