// Video textures playing real GLCGZ movies through the reader bound into their table: the
// uploaded frames are the movie's, from a pack's movie resource or from a movie file.
#include "media/videotex.h"

#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "core/fileutil.h"
#include "core/frameclock.h"
#include "objects/dispres.h"
#include "objects/objvidtex.h"
#include "objects/respack_layout.h"
#include "render/camera.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"
#include "tools/moviewrite.h"

namespace {

std::vector<std::vector<uint8_t>> gUploads;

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
    gUploads.clear();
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
  // Plays the movie on a new display object for 400 ms of 25 ms frames.
  void PlayThrough(const char* name) {
    Obj* d = Display();
    ASSERT_EQ(0, VideoTexPlayGlcgz(d, name, 1.0f, 0, 0, 0, 0));
    Obj* v = ObjFirstChild(d);
    ASSERT_NE(nullptr, v);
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
  }
  GLRecorder gl_;
  std::vector<std::vector<uint8_t>> frames_;
  std::string movie_;
};

TEST_F(MovieTexTest, MovieResourcePlaysFrameExact) {
  packwrite::Bytes p(packfmt::kVidSize + movie_.size(), 0);
  packfmt::PutU32(&p[packfmt::kVidLength], static_cast<uint32_t>(movie_.size()));
  packfmt::PutU32(&p[packfmt::kVidData], packfmt::kVidSize - packfmt::kVidData);
  packfmt::PutU32(&p[packfmt::kVidKind], packfmt::kVidKindGlcgz);
  memcpy(&p[packfmt::kVidSize], movie_.data(), movie_.size());
  MakeRes(RESSUB_VID, "attract", p);
  PlayThrough("attract");
}

TEST_F(MovieTexTest, MovieFilePlaysFrameExact) {
  DirCreate(roots_.data("glcgz").c_str(), 1);
  testenv::WriteFile(roots_.data("glcgz/attract.glcgz2"), movie_);
  PlayThrough("Attract");
}

}  // namespace
