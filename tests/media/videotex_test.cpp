// Video textures playing real GLCGZ movies through the reader bound into their table: the
// uploaded frames are the movie's, from a pack's movie resource or from a movie file.
#include "media/videotex.h"

#include "media/imgres.h"
#include "media/oggplayer.h"
#include "media/videoplayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/fileutil.h"
#include "core/frameclock.h"
#include "objects/dispres.h"
#include "objects/objvidtex.h"
#include "objects/respack_layout.h"
#include "render/camera.h"
#include "tests/support/eventually.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"
#include "tools/moviewrite.h"

namespace {

std::vector<std::vector<uint8_t>> gUploads;
std::vector<uint8_t> gPixels;  // the first byte of each picture uploaded

class MovieTexTest : public resfix::ResTest {
 protected:
  void SetUp() override {
    ResTest::SetUp();
    ASSERT_EQ(0, ObjCreateRoots());
    CamBindObjTextureServices(ObjGetRenderServices());
    MediaBindVideoTextures(ObjVidTexGetServices());
    gl_.api.CompressedTexImage2D = [](GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei size,
                                      const void* data) {
      const uint8_t* p = static_cast<const uint8_t*>(data);
      gUploads.emplace_back(p, p + size);
    };
    gl_.api.TexSubImage2D = [](GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum,
                               const void* data) {
      gPixels.push_back(*static_cast<const uint8_t*>(data));
    };
    gUploads.clear();
    gPixels.clear();
    FrameClock.gameMs = 25;
    moviewrite::GlcgzOptions o;
    o.width = o.height = 16;
    o.fps = 10;
    o.zlib = true;
    std::mt19937 rng(3);
    frames_ = moviewrite::GlcgzRandomFrames(o, 4, 0.5, &rng);
    const std::vector<uint8_t> m = moviewrite::GlcgzMovie(o, frames_, {});
    movie_.assign(m.begin(), m.end());
  }
  void TearDown() override {
    ObjKillRange(ObjGetMainRoot(), nullptr);
    ObjFreeKilled();
    ResTest::TearDown();
    *ObjVidTexGetServices() = ObjVidTexServices{};
  }
  Obj* Display() {
    Obj* obj = Make(OBJSUB_DISPRES, nullptr, sizeof(ObjDispRes));
    packwrite::Bytes payload = packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), "box");
    reinterpret_cast<ObjDispRes*>(obj)->res = MakeRes(RESSUB_DISP5, "box", payload);
    return obj;
  }
  // The texture statistics as (count, bytes).
  static std::pair<int, int64_t> Stats() {
    std::pair<int, int64_t> s;
    ImgTextureStatsGet(&s.first, &s.second);
    return s;
  }
  // Plays the movie on a new display object for 400 ms of 25 ms frames; the video texture counts
  // one texture of the movie's frame buffer (16 x 16 DXT1) while it lives.
  void PlayThrough(const char* name) {
    const auto before = Stats();
    Obj* d = Display();
    ASSERT_EQ(0, VideoTexPlayGlcgz(d, name, 1.0f, 0, 0, 0, 0));
    Obj* v = ObjFirstChild(d);
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(std::make_pair(before.first + 1, before.second + 128), Stats());
    for (int i = 0; i < 16; i++) ObjGlcgzVidTexUpdate(v);
    VideoTexInfo info{};
    ASSERT_EQ(0, VideoTexGetInfo(v, &info));
    EXPECT_EQ(1, info.open);
    EXPECT_EQ(4, info.frame);
    EXPECT_EQ(VIDEOTEX_ENDED, info.state);
    // Frames at 25, 50 ms show frame 0 (uploaded once), 75 ms frame 1, ...
    ASSERT_EQ(4u, gUploads.size());
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(frames_[i], gUploads[i]) << i;
    gUploads.clear();
    EXPECT_EQ(0, VideoTexGotoFrameGlcgz(v, 2, 0));
    ASSERT_EQ(1u, gUploads.size());
    EXPECT_EQ(frames_[2], gUploads[0]);
    ObjKillRange(ObjGetMainRoot(), nullptr);
    ObjFreeKilled();
    EXPECT_EQ(before, Stats());
  }
  static packwrite::Bytes VideoPayload(const std::string& movie, uint32_t kind) {
    return packwrite::VideoPayload(packwrite::Bytes(movie.begin(), movie.end()), kind);
  }
  GLRecorder gl_;
  std::vector<std::vector<uint8_t>> frames_;
  std::string movie_;
};

TEST_F(MovieTexTest, MovieResourcePlaysFrameExact) {
  MakeRes(RESSUB_VID, "attract", VideoPayload(movie_, packfmt::kVidKindGlcgz));
  PlayThrough("attract");
}

TEST_F(MovieTexTest, MovieFilePlaysFrameExact) {
  DirCreate(roots_.data("glcgz").c_str(), 1);
  testenv::WriteFile(roots_.data("glcgz/attract.glcgz2"), movie_);
  PlayThrough("Attract");
}

// A Theora clip resource through the video player: the texture takes each frame's picture.
TEST_F(MovieTexTest, TheoraClipPlaysThroughThePlayer) {
  ASSERT_EQ(0, oggplayer_init(nullptr, nullptr, nullptr, nullptr, 4));
  moviewrite::TheoraOptions o;
  const std::vector<std::vector<uint8_t>> colours = {
      {40, 128, 128}, {120, 128, 128}, {200, 128, 128}};
  const std::vector<uint8_t> clip = moviewrite::TheoraFlatClip(o, colours);
  MakeRes(RESSUB_VID, "clip", packwrite::VideoPayload(clip, packfmt::kVidKindOgg));
  const auto before = Stats();
  Obj* d = Display();
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, VideoTexPlayOgg(d, "clip", 1.0f, 0, 0, 0, 0));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::make_pair(before.first + 1, before.second + 64 * 48 * 3), Stats());
  Obj* v = ObjFirstChild(d);
  FrameClock.gameMs = 40;  // one frame of the clip a game frame
  oggplayer_handle* h = static_cast<oggplayer_handle*>(reinterpret_cast<ObjVidTex*>(v)->movie);
  // The clip starts once its precache is full (here: all of its frames); the workers may take a
  // while for that on a loaded machine, and updates before it only wait.
  ASSERT_TRUE(iotest::Eventually([&] {
    return h->clip->readyFrames() >= std::min(h->clip->precachedFrames(), h->clip->frameCount()) ||
           h->clip->isDone();
  }));
  VideoTexInfo info{};
  for (int i = 0; i < 400 && info.state != VIDEOTEX_ENDED; i++) {
    iotest::Eventually([&] { return h->clip->readyFrames() > 0 || h->clip->isDone(); });
    ObjOggVidTexUpdate(v);
    ASSERT_EQ(0, VideoTexGetInfo(v, &info));
  }
  EXPECT_EQ(VIDEOTEX_ENDED, info.state);
  EXPECT_EQ(2, info.frame);
  // Each colour shows up, in order, after the black of the first uploads.
  std::vector<int> seen;
  for (uint8_t p : gPixels) {
    if (p != 16 && (seen.empty() || abs(seen.back() - p) > 2)) seen.push_back(p);
  }
  ASSERT_EQ(3u, seen.size());
  for (int k = 0; k < 3; k++) EXPECT_NEAR(colours[k][0], seen[k], 2);
  ObjKillRange(ObjGetMainRoot(), nullptr);
  ObjFreeKilled();
  EXPECT_EQ(before, Stats());
  EXPECT_EQ(0, oggplayer_shutdown());
}

}  // namespace
