// Theora clips through the video player: frame numbers and colours, the alpha options, the
// precache, the clock, seeking, damaged clips, the workers asleep until a clip has room for a
// frame, and the workers stopped at shutdown.
#include "media/oggplayer.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>

#include <string>
#include <thread>
#include <vector>

#include "media/videoplayer.h"
#include "render/video.h"
#include "tests/support/counting_alloc.h"
#include "tests/support/testenv.h"
#include "tests/support/eventually.h"
#include "tests/support/mutation.h"
#include "tests/support/proc_threads.h"
#include "tests/support/thread_sleeps.h"
#include "tools/moviewrite.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::vector<uint8_t>> Colours(int n) {
  std::vector<std::vector<uint8_t>> c;
  for (int i = 0; i < n; i++) {
    c.push_back({uint8_t(30 + (i * 37) % 190), uint8_t(60 + (i * 53) % 130),
                 uint8_t(200 - (i * 29) % 130)});
  }
  return c;
}

class OggTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, oggplayer_init(nullptr, nullptr, nullptr, nullptr, 8)); }
  void TearDown() override {
    oggplayer_close(&h_);
    oggplayer_shutdown();
  }
  int Open(const Bytes& clip) {
    clip_ = clip;
    return oggplayer_open("clip", clip_.data(), static_cast<int>(clip_.size()), &h_);
  }
  // Waits until the precache has filled.
  void Start() {
    ASSERT_TRUE(iotest::Eventually([&] { return oggplayer_update(h_, 0.0f, 1) != 1; }));
  }
  // Seeks to frames in a jumbled order: each shows its own frame number and colour.
  void SeekEach(const std::vector<std::vector<uint8_t>>& colours) {
    for (int target : {50, 7, 99, 31, 0, 64, 63}) {
      SCOPED_TRACE(target);
      EXPECT_EQ(0, oggplayer_goto_frame(h_, target));
      EXPECT_NEAR(target * 0.04f, h_->clip->time(), 1e-4);
      ASSERT_TRUE(iotest::Eventually([&] { return h_->clip->readyFrames() > 0; }));
      oggplayer_update(h_, 0.0f, 1);
      EXPECT_EQ(target, h_->frameNumber) << "frame shown after the seek";
      EXPECT_NEAR(colours[target][0], h_->frame[0], 2);
    }
  }
  Bytes clip_;
  oggplayer_handle* h_ = nullptr;
};

// Every frame is shown once, in order, in its flat colour (within 2 a byte); a Vorbis stream
// beside the video, its first page ahead of the video's, is skipped.
TEST_F(OggTest, FramesArriveInOrderInTheirColours) {
  for (bool vorbis : {false, true}) {
    SCOPED_TRACE(vorbis ? "with a Vorbis stream" : "video alone");
    moviewrite::TheoraOptions o;
    o.keyEvery = 4;
    o.vorbis = vorbis;
    const auto colours = Colours(12);
    const Bytes clip = moviewrite::TheoraFlatClip(o, colours);
    ASSERT_GT(clip.size(), 35u);
    EXPECT_EQ(vorbis, memcmp(&clip[29], "vorbis", 6) == 0);  // the first page's first packet
    ASSERT_EQ(0, Open(clip));
    EXPECT_EQ(64, h_->width);
    EXPECT_EQ(48, h_->height);
    EXPECT_EQ(3, h_->bytesPerPixel);
    EXPECT_EQ(0x1907u, h_->glFormat);
    EXPECT_EQ(12, h_->clip->frameCount());
    EXPECT_EQ(16, h_->frame[0]);  // black before the first frame
    EXPECT_EQ(128, h_->frame[h_->frameSize - 1]);
    Start();
    std::vector<int> seen;
    int rc = 0;
    for (int i = 0; i < 200 && rc != 2; i++) {
      const int before = h_->frameNumber;
      // The workers may still be decoding: wait for the frame due, as a frame period would.
      iotest::Eventually([&] { return h_->clip->readyFrames() > 0 || h_->clip->isDone(); });
      rc = oggplayer_update(h_, 1.0f / 25, 1);
      if (seen.empty() || h_->frameNumber != before) {
        seen.push_back(h_->frameNumber);
        const auto& c = colours[h_->frameNumber];
        for (int p = 0; p < h_->frameSize; p += 3 * 97) {
          ASSERT_NEAR(c[0], h_->frame[p], 2) << "frame " << h_->frameNumber;
          ASSERT_NEAR(c[1], h_->frame[p + 1], 2) << "frame " << h_->frameNumber;
          ASSERT_NEAR(c[2], h_->frame[p + 2], 2) << "frame " << h_->frameNumber;
        }
      }
    }
    EXPECT_EQ(2, rc);
    EXPECT_EQ(std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), seen);
    oggplayer_close(&h_);
  }
}

TEST_F(OggTest, CommentsChooseTheAlphaLayout) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> comments;
    int mode, bpp;
    uint32_t format;
  } cases[] = {
      {{{"alpha_stacked", "yes"}}, OGG_ALPHA_STACKED, 3, 0x1907},
      {{{"alpha_color", "yes"}}, OGG_ALPHA_COLOR, 4, 0x1908},
      {{{"alpha_color", "yes"}, {"alpha_stacked", "yes"}}, OGG_ALPHA_STACKED, 3, 0x1907},
      {{{"alpha_color", "no"}}, OGG_ALPHA_NONE, 3, 0x1907},
  };
  for (const Case& c : cases) {
    moviewrite::TheoraOptions o;
    o.comments = c.comments;
    ASSERT_EQ(0, Open(moviewrite::TheoraFlatClip(o, Colours(2))));
    EXPECT_EQ(c.mode, h_->alphaMode);
    EXPECT_EQ(c.bpp, h_->bytesPerPixel);
    EXPECT_EQ(c.format, h_->glFormat);
    if (c.mode == OGG_ALPHA_STACKED) {
      EXPECT_EQ(255, h_->frame[h_->frameSize / 2]);
      EXPECT_EQ(255, h_->frame[h_->frameSize - 1]);
      EXPECT_EQ(16, h_->frame[0]);
    }
    if (c.mode == OGG_ALPHA_COLOR) {
      Start();
      oggplayer_update(h_, 0.01f, 1);
      EXPECT_EQ(255, h_->frame[3]);
    }
    oggplayer_close(&h_);
  }
}

// The picture shown is the clip's own frame buffer: it stays as it is while the workers fill
// the ring behind it, and the shutdown leaves a copy of it to the handle.
TEST_F(OggTest, ShownPictureStaysWhileTheWorkersDecodeOn) {
  const auto colours = Colours(20);
  ASSERT_EQ(0, Open(moviewrite::TheoraFlatClip(moviewrite::TheoraOptions(), colours)));
  Start();
  auto shows = [&](int frame) {
    const auto& c = colours[frame];
    for (int p = 0; p < h_->frameSize; p += 3 * 89) {
      ASSERT_NEAR(c[0], h_->frame[p], 2) << "frame " << frame;
      ASSERT_NEAR(c[2], h_->frame[p + 2], 2) << "frame " << frame;
    }
  };
  for (int i = 0; i < 19; i++) {
    ASSERT_TRUE(iotest::Eventually([&] { return h_->clip->readyFrames() > 0; }));
    oggplayer_update(h_, 1.0f / 25, 1);
    // The ring holds 8 frames: the one shown and up to 7 decoded after it.
    const int ahead = std::min(7, 19 - h_->frameNumber);
    ASSERT_TRUE(iotest::Eventually([&] { return h_->clip->readyFrames() >= ahead; }));
    shows(h_->frameNumber);
  }
  const int last = h_->frameNumber;
  oggplayer_shutdown();
  EXPECT_EQ(nullptr, h_->clip);
  shows(last);
}

// With its ring full a clip gives the workers nothing to do: they sleep through the player's
// steps until a frame comes back to the ring (or a seek), and then decode the next one.
TEST_F(OggTest, WorkersSleepUntilAFrameComesBackAndWakeForIt) {
  const auto colours = Colours(20);
  ASSERT_EQ(0, Open(moviewrite::TheoraFlatClip(moviewrite::TheoraOptions(), colours)));
  Start();  // frame 0 shown (held), 7 behind it
  auto workers = [] { return iotest::NamedThreadsNow("video-decode"); };
  ASSERT_TRUE(iotest::Eventually([&] {
    const iotest::NamedThreads d = workers();
    return h_->clip->readyFrames() == 7 && d.count == 4 && d.allAsleep;
  }));
  const long asleep = workers().sleeps;
  for (int i = 0; i < 50; i++) oggplayer_update(h_, 0.0f, 1);  // nothing falls due
  oggplayer_pause(h_);
  for (int i = 0; i < 50; i++) oggplayer_update(h_, 0.04f, 1);
  oggplayer_play(h_);
  // A thread woken is runnable until it sleeps again, when its count has moved.
  ASSERT_TRUE(iotest::Eventually([&] { return workers().allAsleep; }));
  EXPECT_EQ(asleep, workers().sleeps) << "the workers woke without work";
  EXPECT_EQ(0, h_->frameNumber);

  oggplayer_update(h_, 0.04f, 1);  // the clock reaches frame 1
  ASSERT_TRUE(iotest::Eventually([&] { return workers().allAsleep; }));
  EXPECT_EQ(asleep, workers().sleeps) << "the workers woke without work";
  oggplayer_update(h_, 0.0f, 1);  // frame 1 shown, frame 0 back to the ring
  EXPECT_EQ(1, h_->frameNumber);
  ASSERT_TRUE(iotest::Eventually([&] { return h_->clip->readyFrames() == 7; }));
  oggplayer_goto_frame(h_, 12);
  ASSERT_TRUE(iotest::Eventually([&] { return h_->clip->readyFrames() == 7; }));
  oggplayer_update(h_, 0.0f, 1);
  EXPECT_EQ(12, h_->frameNumber);
  EXPECT_NEAR(colours[12][0], h_->frame[0], 2);
}

TEST_F(OggTest, PrecacheClockAndSeeking) {
  moviewrite::TheoraOptions o;
  o.width = o.height = 16;
  o.keyEvery = 16;
  const auto colours = Colours(100);  // 4 s at 25 frames a second
  ASSERT_EQ(0, Open(moviewrite::TheoraFlatClip(o, colours)));
  EXPECT_EQ(100, h_->clip->frameCount());
  EXPECT_FLOAT_EQ(4.0f, h_->clip->duration());
  EXPECT_EQ(8, h_->clip->precachedFrames());
  Start();
  EXPECT_EQ(1, h_->started);
  EXPECT_EQ(0, oggplayer_update(h_, 1.5f, 1));  // a long first step: 0.05 s only
  EXPECT_FLOAT_EQ(0.05f, h_->clip->time());
  EXPECT_EQ(0, h_->frameNumber);

  SeekEach(colours);
  oggplayer_pause(h_);
  const float t = h_->clip->time();
  oggplayer_update(h_, 1.0f, 1);
  EXPECT_FLOAT_EQ(t, h_->clip->time());
  oggplayer_play(h_);
  oggplayer_restart(h_);
  EXPECT_FALSE(h_->clip->isPaused());
  EXPECT_FLOAT_EQ(0.0f, h_->clip->time());
}

// Frames with noisy lower halves fill many pages: the seek bisects them, also when the pages of
// a Vorbis stream lie between the video's.
TEST_F(OggTest, SeekingAcrossManyPagesStartsAtTheKeyFrameBefore) {
  for (bool vorbis : {false, true}) {
    SCOPED_TRACE(vorbis ? "with a Vorbis stream" : "video alone");
    moviewrite::TheoraOptions o;
    o.width = 96;
    o.height = 64;
    o.keyEvery = 10;
    o.vorbis = vorbis;
    const auto colours = Colours(100);
    std::mt19937 rng(9);
    ASSERT_EQ(0,
              Open(moviewrite::TheoraClip(o, 100, [&](int i, uint8_t* y, uint8_t* u, uint8_t* v) {
                const size_t n = size_t(o.width) * o.height;
                memset(y, colours[i][0], n);
                for (size_t k = n / 2; k < n; k++) y[k] = static_cast<uint8_t>(rng());
                memset(u, colours[i][1], n / 4);
                memset(v, colours[i][2], n / 4);
              })));
    ASSERT_GT(clip_.size(), 100u * 1000);  // many pages
    EXPECT_EQ(100, h_->clip->frameCount());
    Start();
    SeekEach(colours);
    oggplayer_close(&h_);
  }
}

TEST_F(OggTest, NullHandlesAndDamagedClips) {
  EXPECT_EQ(-4, oggplayer_update(nullptr, 0, 1));
  EXPECT_EQ(-4, oggplayer_pause(nullptr));
  EXPECT_EQ(-4, oggplayer_play(nullptr));
  EXPECT_EQ(-4, oggplayer_restart(nullptr));
  EXPECT_EQ(-4, oggplayer_seek(nullptr, 1));
  EXPECT_EQ(-4, oggplayer_goto_frame(nullptr, 1));
  EXPECT_EQ(-1, oggplayer_close(nullptr));
  testing::internal::CaptureStdout();
  EXPECT_EQ(-4, oggplayer_open("x", "x", 1, nullptr));
  EXPECT_EQ("oggplayer_open() error: null pointer\n", testing::internal::GetCapturedStdout());

  moviewrite::TheoraOptions o;
  const Bytes good = moviewrite::TheoraFlatClip(o, Colours(3));
  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes corrupt = good;
  corrupt[28 + 7 + 10] ^= 0xFF;  // inside the first header packet
  std::vector<Case> cases = {{"cut inside the headers", Bytes(good.begin(), good.begin() + 120)},
                             {"not Ogg", Bytes(300, 'x')},
                             {"damaged header", corrupt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    h_ = reinterpret_cast<oggplayer_handle*>(1);
    EXPECT_EQ(-3, Open(c.bytes));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(nullptr, h_);
  }
  const std::string s(good.begin(), good.end());
  for (uint32_t seed = 0; seed < 60; seed++) {
    const std::string bad = testenv::Mutator(seed)(s);
    testing::internal::CaptureStdout();
    if (Open(Bytes(bad.begin(), bad.end())) == 0) {
      for (int i = 0; i < 5; i++) oggplayer_update(h_, 0.04f, 1);
      oggplayer_goto_frame(h_, 1);
    }
    testing::internal::GetCapturedStdout();
    oggplayer_close(&h_);
  }
}

// A small clip whose identification header claims a side x side picture, coded in a frame of
// frameSide (side when 0) a side.
Bytes ClaimingPicture(int side, int frameSide = 0) {
  if (frameSide == 0) frameSide = side;
  Bytes clip = moviewrite::TheoraFlatClip(moviewrite::TheoraOptions(), Colours(3));
  // The first page holds the identification header alone: 27 header bytes, one lacing value,
  // then the packet ("\x80theora", the version, macroblock counts at 10, picture size at 14).
  EXPECT_EQ(0, memcmp(&clip[28], "\x80theora", 7));
  EXPECT_EQ(1, clip[26]);
  const auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) clip[at + i] = uint8_t(v >> (8 * (bytes - 1 - i)));
  };
  put(28 + 10, frameSide / 16, 2);
  put(28 + 12, frameSide / 16, 2);
  put(28 + 14, side, 3);
  put(28 + 17, side, 3);
  put(28 + 20, 0, 2);  // the picture's offsets
  ogg_page page = {&clip[0], 28, &clip[28], clip[27]};
  ogg_page_checksum_set(&page);
  return clip;
}

// A picture is shown as one texture: one wider or taller than the largest texture the renderer
// takes is refused with one line in the game log before the decoder or a frame is made for it
// (the player's allocator is asked for the handle only); one of that side opens. A header may
// claim 26752 x 26752 (a frame of 2,147,008,512 bytes, which fits an int, and decoder planes of
// 3.2 GB) or 27008 x 27008 (a frame too large for an int). The decoder is made for the coded
// frame, which a header may claim far larger than its picture: one wider or taller than the
// largest side in whole macroblocks (a 16 x 16 picture in a frame of twice that side) is refused
// alike. The largest side is the GL's once a test has started it.
TEST_F(OggTest, PicturesLargerThanATextureAreRefusedBeforeAnythingIsMade) {
  ASSERT_EQ(0, oggplayer_init(testenv::CountingAlloc, nullptr, nullptr, testenv::CountingFree, 8));
  struct Restore {  // the plain allocator again for the tests after this one
    ~Restore() {
      oggplayer_init(malloc, calloc, realloc, free, 8);
      testenv::CountingAllocReset();
    }
  } restore;
  const int side = VidMaxTextureSize();
  const auto clip = [](int width, int height) {
    moviewrite::TheoraOptions o;
    o.width = width;
    o.height = height;
    return moviewrite::TheoraFlatClip(o, Colours(2));
  };
  struct Case {
    int width, height;
    Bytes bytes;
    const char* line;  // null: the clip opens
  } cases[] = {
      {side, 16, clip(side, 16), nullptr},
      {16, side, clip(16, side), nullptr},
      {side + 16, 16, clip(side + 16, 16), "picture is larger than a texture can be"},
      {16, side + 16, clip(16, side + 16), "picture is larger than a texture can be"},
      {26752, 26752, ClaimingPicture(26752), "picture is larger than a texture can be"},
      {27008, 27008, ClaimingPicture(27008), "picture is too large for a frame"},
      {2 * side, 2 * side, ClaimingPicture(16, 2 * side),
       "coded frame is larger than a texture's picture is coded in"},
      {side + 16, side + 16, ClaimingPicture(side, side + 16),
       "coded frame is larger than a texture's picture is coded in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    ASSERT_FALSE(c.bytes.empty());
    testenv::TruncateGameLog();
    // A frame asked for all the same is refused, so that a fault fails here instead of filling
    // gigabytes.
    testenv::CountingAllocReset(c.line ? 2 : 0);
    testing::internal::CaptureStdout();
    const int rc = Open(c.bytes);
    testing::internal::GetCapturedStdout();
    const std::string log = testenv::ReadGameLog();
    if (!c.line) {
      EXPECT_EQ(0, rc);
      ASSERT_NE(nullptr, h_);
      EXPECT_EQ(c.width, h_->width);
      EXPECT_EQ(c.height, h_->height);
      EXPECT_EQ(std::string::npos, log.find("Manager::createClip()")) << log;
      oggplayer_close(&h_);
      continue;
    }
    EXPECT_EQ(-3, rc);
    EXPECT_EQ(nullptr, h_);
    const std::string line =
        "a " + std::to_string(c.width) + " x " + std::to_string(c.height) + " " + c.line;
    EXPECT_NE(std::string::npos, log.find(line)) << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line: " << log;
    const testenv::AllocCounts& counts = testenv::CountingAllocCounts();
    EXPECT_EQ(1, counts.allocs) << "the handle only";
    EXPECT_LE(counts.largest, sizeof(oggplayer_handle));
    EXPECT_EQ(0, counts.live);
  }
}

// Bytes in memory as a data source.
class BytesSource : public vplay::DataSource {
 public:
  explicit BytesSource(const Bytes& bytes) : bytes_(bytes) {}
  int read(void* dst, int n) override {
    const size_t count =
        std::min(size_t(std::max(n, 0)), bytes_.size() - std::min(at_, bytes_.size()));
    if (count) memcpy(dst, bytes_.data() + at_, count);
    at_ += count;
    return static_cast<int>(count);
  }
  std::string describe() override { return "bytes"; }
  void seek(uint64_t position) override { at_ = position; }
  uint64_t size() override { return bytes_.size(); }
  uint64_t tell() override { return at_; }

 private:
  const Bytes& bytes_;
  size_t at_ = 0;
};

// A texture limit alone does not bound a frame's bytes: a GL may take textures of 32768 pixels a
// side, where a 26752 x 26752 picture (or a small one in a frame of that side) passes. One
// decoded frame may take 64 MiB at four bytes a pixel of the coded frame (a 4096 x 4096 frame):
// a larger one is refused with one line, nothing of the clip's allocated.
TEST(VideoManager, TheBytesOfADecodedFrameAreBoundedWhateverTheTextureLimit) {
  vplay::SetAllocator(testenv::CountingAlloc, testenv::CountingFree);
  struct Restore {
    ~Restore() {
      vplay::SetAllocator(malloc, free);
      testenv::CountingAllocReset();
    }
  } restore;
  vplay::Manager manager(1);
  manager.setLargestPicture(32768);
  struct Case {
    int side, frameSide;
    const char* line;
  } cases[] = {
      {26752, 26752, "a 26752 x 26752 coded frame would take 2862678016 bytes decoded"},
      {16, 32768, "a 32768 x 32768 coded frame would take 4294967296 bytes decoded"},
      {4112, 4112, "a 4112 x 4112 coded frame would take 67634176 bytes decoded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Bytes clip = ClaimingPicture(c.side, c.frameSide);
    BytesSource source(clip);
    testenv::TruncateGameLog();
    testenv::CountingAllocReset(1);
    testing::internal::CaptureStdout();
    vplay::Clip* made = manager.createClip(&source, vplay::OUTPUT_YUV, 2, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(nullptr, made);
    if (made) manager.destroyClip(made);
    const std::string log = testenv::ReadGameLog();
    EXPECT_NE(std::string::npos, log.find(c.line)) << log;
    EXPECT_NE(std::string::npos, log.find("more than a movie frame may (67108864)")) << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line: " << log;
    EXPECT_EQ(0, testenv::CountingAllocCounts().allocs);
  }
}

// Pictures of odd and even sizes at odd and even offsets, chroma halved across and down, across
// only, or not at all, packed three and four bytes a pixel, against the planes read pixel by
// pixel; nothing is written past the picture.
TEST(VideoPack, PicturesPackPixelByPixel) {
  const int stride = 96, rows = 40;
  std::mt19937 rng(3);
  Bytes planes[3];
  for (Bytes& p : planes) {
    p.resize(stride * rows);
    for (uint8_t& b : p) b = static_cast<uint8_t>(rng());
  }
  const vplay::Plane pl[3] = {
      {planes[0].data(), stride}, {planes[1].data(), stride}, {planes[2].data(), stride}};
  struct Case {
    int xs, ys, x, y, w, h;
  } cases[] = {{1, 1, 0, 0, 64, 32}, {1, 1, 1, 3, 37, 5}, {1, 0, 3, 0, 50, 7}, {0, 0, 2, 1, 33, 3},
               {1, 1, 0, 0, 1, 1},   {1, 1, 5, 2, 16, 2}, {1, 1, 0, 0, 17, 1}, {1, 1, 2, 1, 15, 3}};
  for (const Case& c : cases) {
    for (int bpp : {3, 4}) {
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.x << "," << c.y
                                      << " shifts " << c.xs << c.ys << " bpp " << bpp);
      Bytes want;
      for (int r = c.y; r < c.y + c.h; r++) {
        for (int x = c.x; x < c.x + c.w; x++) {
          want.push_back(planes[0][r * stride + x]);
          want.push_back(planes[1][(r >> c.ys) * stride + (x >> c.xs)]);
          want.push_back(planes[2][(r >> c.ys) * stride + (x >> c.xs)]);
          if (bpp == 4) want.push_back(255);
        }
      }
      Bytes got(want.size() + 64, 0xEE);
      vplay::PackYuv(pl, c.xs, c.ys, c.x, c.y, c.w, c.h, bpp, got.data());
      EXPECT_EQ(want, Bytes(got.begin(), got.begin() + want.size()));
      EXPECT_EQ(Bytes(64, 0xEE), Bytes(got.end() - 64, got.end()));
    }
  }
}

// Live allocations, and the allocations and buffers of a 64 x 48 frame.
int gLive = 0, gFrameAllocs = 0;
std::vector<void*> gFrames;
void* CountingAlloc(size_t n) {
  void* p = malloc(n);
  gLive++;
  if (n == 64 * 48 * 3) {
    gFrameAllocs++;
    gFrames.push_back(p);
  }
  return p;
}
void CountingFree(void* p) {
  gLive -= p != nullptr;
  const auto f = std::find(gFrames.begin(), gFrames.end(), p);
  if (f != gFrames.end()) gFrames.erase(f);
  free(p);
}

// A clip opened after another of its size takes over the closed clip's frame buffers and shows
// its own pictures in them; a clip of another size frees them first; the shutdown frees every
// buffer.
TEST(OggShutdown, ClosedClipsLeaveTheirFramesToTheNextAndShutdownFreesThem) {
  gLive = gFrameAllocs = 0;
  gFrames.clear();
  ASSERT_EQ(0, oggplayer_init(CountingAlloc, nullptr, nullptr, CountingFree, 6));
  moviewrite::TheoraOptions o;
  const std::vector<std::vector<uint8_t>> first = {{40, 100, 160}, {50, 110, 170}};
  const std::vector<std::vector<uint8_t>> second = {{200, 60, 90}, {190, 70, 80}};
  const Bytes clips[2] = {moviewrite::TheoraFlatClip(o, first),
                          moviewrite::TheoraFlatClip(o, second)};
  testing::internal::CaptureStdout();
  for (int i = 0; i < 2; i++) {
    oggplayer_handle* h = nullptr;
    ASSERT_EQ(0, oggplayer_open("c", clips[i].data(), static_cast<int>(clips[i].size()), &h));
    ASSERT_TRUE(iotest::Eventually([&] { return oggplayer_update(h, 0.0f, 1) != 1; }));
    const auto& c = (i == 0 ? first : second)[h->frameNumber];
    EXPECT_NEAR(c[0], h->frame[0], 2) << "clip " << i;
    EXPECT_NEAR(c[2], h->frame[h->frameSize - 1], 2) << "clip " << i;
    oggplayer_close(&h);
  }
  EXPECT_EQ(6 + 2, gFrameAllocs);  // one ring, and each handle's own frame
  EXPECT_EQ(6u, gFrames.size());
  o.width = 80;
  const Bytes wider = moviewrite::TheoraFlatClip(o, first);
  oggplayer_handle* h = nullptr;
  ASSERT_EQ(0, oggplayer_open("w", wider.data(), static_cast<int>(wider.size()), &h));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(0u, gFrames.size());
  oggplayer_close(&h);
  oggplayer_shutdown();
  EXPECT_EQ(0, gLive);
  ASSERT_EQ(0, oggplayer_init(nullptr, nullptr, nullptr, nullptr, 0));
  oggplayer_shutdown();
}

TEST(OggShutdown, StopsTheWorkersAndReleasesOpenClips) {
  // The race detector starts a thread of its own with the process's first: made before counting.
  std::thread([] {}).join();
  const int before = testenv::ProcessThreads();
  ASSERT_EQ(0, oggplayer_init(nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(4, oggplayer_workers());
  EXPECT_EQ(before + 4, testenv::ProcessThreads());
  moviewrite::TheoraOptions o;
  const Bytes clip = moviewrite::TheoraFlatClip(o, Colours(3));
  oggplayer_handle* h = nullptr;
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, oggplayer_open("c", clip.data(), static_cast<int>(clip.size()), &h));
  EXPECT_EQ("Creating video from data source: T5:c\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(0, oggplayer_shutdown());
  EXPECT_EQ(0, oggplayer_workers());
  EXPECT_EQ(before, testenv::ProcessThreadsSettledAt(before));
  EXPECT_EQ(2, oggplayer_update(h, 0.1f, 1));  // the clip is gone; the handle still closes
  EXPECT_EQ(0, oggplayer_close(&h));
}

}  // namespace
