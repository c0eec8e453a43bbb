// Video textures against a fake movie reader and video player, their textures made and uploaded
// through the renderer's functions on the recording GL table.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/fileutil.h"
#include "core/frameclock.h"
#include "objects/dispres.h"
#include "objects/objquery.h"
#include "objects/objvidtex.h"
#include "objects/respack_layout.h"
#include "render/camera.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

constexpr uint32_t kDxt1 = 0x83F0;  // GL_COMPRESSED_RGB_S3TC_DXT1_EXT

// A GLCGZ movie of 3 frames at 10 frames a second (100 ms a frame): the time picks the frame.
struct FakeMovie {
  double time = 0;
  int target = 0, decoded = -1;
  int frames = 3;
  uint8_t frame[2048] = {};
};
// An Ogg clip: its picture and how far it ran.
struct FakeClip {
  float seconds = 0;
  uint8_t pixels[4 * 4 * 3] = {};
};

std::vector<std::string> gCalls;
int gTextures, gOpen;
int64_t gBytes;

void Call(const std::string& s) { gCalls.push_back(s); }

int OpenBytes(const void* data, uint32_t bytes, void** out) {
  if (bytes < 5 || memcmp(data, "GLCGZ", 5) != 0) return -1;  // bad header
  *out = new FakeMovie;
  gOpen++;
  return 0;
}

void InstallFakes() {
  ObjVidTexServices* s = ObjVidTexGetServices();
  *s = ObjVidTexServices{};
  s->glcgzOpenMemory = [](const void* data, uint32_t bytes, void** out) {
    Call("open memory");
    return OpenBytes(data, bytes, out);
  };
  s->glcgzOpen = [](const char* path, void** out) {
    Call("open file");
    const std::string text = testenv::ReadFile(path);
    return OpenBytes(text.data(), static_cast<uint32_t>(text.size()), out);
  };
  s->glcgzClose = [](void* m) {
    Call("close");
    gOpen--;
    delete static_cast<FakeMovie*>(m);
  };
  s->glcgzRewind = [](void* m, int toEnd) {
    FakeMovie* f = static_cast<FakeMovie*>(m);
    f->time = toEnd ? (f->frames - 1) * 100.0 : 0.0;
    f->target = toEnd ? f->frames - 1 : 0;
    f->decoded = -1;
    Call(toEnd ? "rewind end" : "rewind");
    return 0;
  };
  s->glcgzSetTime = [](void* m, double ms, int relative) {
    FakeMovie* f = static_cast<FakeMovie*>(m);
    f->time = relative ? f->time + ms : ms;
    char line[48];
    snprintf(line, sizeof line, "time %g", f->time);
    Call(line);
    const int target = static_cast<int>(f->time / 100.0 + (f->time < 0 ? -1 : 0));
    if (target < 0 || target >= f->frames) return 2;
    f->target = target;
    return 0;
  };
  s->glcgzUpdate = [](void* m) {
    FakeMovie* f = static_cast<FakeMovie*>(m);
    if (f->decoded == f->target) return 1;
    f->decoded = f->target;
    return 0;
  };
  s->glcgzInfo = [](void* m, GlcgzMovieInfo* out) {
    FakeMovie* f = static_cast<FakeMovie*>(m);
    *out = GlcgzMovieInfo{10.0f, kDxt1, 64, 64, f->frame, sizeof f->frame, 3 * 2048};
    return 0;
  };
  s->oggOpen = [](const char*, const void* data, uint32_t, void** out) {
    Call("ogg open");
    if (memcmp(data, "OggS", 4) != 0) return -1;
    *out = new FakeClip;
    gOpen++;
    return 0;
  };
  s->oggClose = [](void* c) {
    Call("ogg close");
    gOpen--;
    delete static_cast<FakeClip*>(c);
  };
  s->oggRestart = [](void*) {
    Call("ogg restart");
    return 0;
  };
  s->oggPlay = [](void*) {
    Call("ogg play");
    return 0;
  };
  s->oggPause = [](void*) {
    Call("ogg pause");
    return 0;
  };
  s->oggUpdate = [](void* c, float seconds, int relative) {
    FakeClip* f = static_cast<FakeClip*>(c);
    f->seconds = relative ? f->seconds + seconds : seconds;
    char line[48];
    snprintf(line, sizeof line, "ogg %g", f->seconds);
    Call(line);
    return f->seconds >= 1.0f ? 2 : 0;
  };
  s->oggPicture = [](void* c, OggPictureInfo* out) {
    FakeClip* f = static_cast<FakeClip*>(c);
    *out = OggPictureInfo{4, 4, 0x1907 /* GL_RGB */, f->pixels, sizeof f->pixels};
    return 0;
  };
  s->textureStats = [](int count, int64_t bytes) {
    gTextures += count;
    gBytes += bytes;
  };
}

class VidTexTest : public resfix::ResTest {
 protected:
  void SetUp() override {
    ResTest::SetUp();
    ASSERT_EQ(0, ObjCreateRoots());
    // The renderer's texture functions on the recording table.
    ObjRenderServices* r = ObjGetRenderServices();
    CamBindObjTextureServices(r);
    r->textureForget = [](uint32_t t) { Call("forget " + std::to_string(t)); };
    InstallFakes();
    gCalls.clear();
    gTextures = gOpen = 0;
    gBytes = 0;
    FrameClock.gameMs = 16;
    FrameClock.realMs = 40;
  }
  void TearDown() override {
    // The objects go before the resources they show.
    ObjKillRange(ObjGetMainRoot(), nullptr);
    ObjFreeKilled();
    ResTest::TearDown();
    EXPECT_EQ(0, gOpen);  // every movie closed with its object
    *ObjVidTexGetServices() = ObjVidTexServices{};
  }
  ResNode* Movie(const char* name, uint32_t kind, const std::string& bytes) {
    packwrite::Bytes p(packfmt::kVidSize + bytes.size(), 0);
    packfmt::PutU32(&p[packfmt::kVidLength], static_cast<uint32_t>(bytes.size()));
    packfmt::PutU32(&p[packfmt::kVidData], packfmt::kVidSize - packfmt::kVidData);
    packfmt::PutU32(&p[packfmt::kVidKind], kind);
    memcpy(&p[packfmt::kVidSize], bytes.data(), bytes.size());
    return MakeRes(RESSUB_VID, name, p);
  }
  Obj* Display() {
    Obj* obj = Make(OBJSUB_DISPRES, nullptr, sizeof(ObjDispRes));
    packwrite::Bytes payload = packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), "box");
    packfmt::PutU32(&payload[packfmt::kDispTextures], 700);  // slot 0's own texture
    reinterpret_cast<ObjDispRes*>(obj)->res = MakeRes(RESSUB_DISP5, "box", payload);
    reinterpret_cast<ObjDispRes*>(obj)->draw.textures[0] = 700;
    return obj;
  }
  static ObjVidTex* V(Obj* obj) { return reinterpret_cast<ObjVidTex*>(obj); }
  static uint32_t Slot(Obj* disp, int i) {
    return reinterpret_cast<ObjDispRes*>(disp)->draw.textures[i];
  }
  static std::vector<ObjVidTex*> VidChildren(Obj* obj) {
    std::vector<ObjVidTex*> out;
    for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) {
      if (!(c->lnk.flags & OBJ_FLAG_DEAD) &&
          (c->lnk.sub == OBJSUB_GLCGZVIDTEX || c->lnk.sub == OBJSUB_OGGPLAYERVIDTEX)) {
        out.push_back(V(c));
      }
    }
    return out;
  }
  GLRecorder gl_;
};

TEST_F(VidTexTest, ASecondMovieReplacesTheFirstOnlyInTheSameSlot) {
  Movie("m", packfmt::kVidKindGlcgz, "GLCGZ5");
  Obj* d = Display();
  ASSERT_EQ(0, ObjGlcgzVidTexPlay(d, "m", 1.0f, 1, 0, 0, 2));
  ObjVidTex* first = VidChildren(d)[0];
  EXPECT_EQ(2u, first->slot);
  EXPECT_EQ(1u, first->loop);
  EXPECT_EQ(1, gTextures);
  EXPECT_EQ(3 * 2048, gBytes);
  ASSERT_EQ(0, ObjGlcgzVidTexPlay(d, "m", 1.0f, 0, 0, 0, 5));
  EXPECT_EQ(2u, VidChildren(d).size());  // the new one is the first child now
  ASSERT_EQ(0, ObjGlcgzVidTexPlay(d, "m", 1.0f, 0, 0, 0, 2));
  // Only the first child was looked at (slot 5): the one in slot 2 plays on.
  EXPECT_EQ(3u, VidChildren(d).size());
  ASSERT_EQ(0, ObjGlcgzVidTexPlay(d, "m", 1.0f, 0, 0, 0, 2));
  EXPECT_EQ(3u, VidChildren(d).size());  // the first (slot 2) was replaced
  EXPECT_EQ(-1, ObjGlcgzVidTexPlay(Folder("f"), "m", 1, 0, 0, 0, 0));
  EXPECT_EQ(-1, ObjGlcgzVidTexPlay(d, nullptr, 1, 0, 0, 0, 0));
}

TEST_F(VidTexTest, MissingAndUnopenableMoviesGiveTheirCodesAndVideoPlayFallsBack) {
  Obj* d = Display();
  Obj* out = d;
  EXPECT_EQ(VIDTEX_ERR_NOT_FOUND, ObjGlcgzVidTexCreate("none", ObjChildList(d), &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(VIDTEX_ERR_NOT_FOUND, ObjOggVidTexCreate("none", ObjChildList(d), &out));
  EXPECT_EQ(VIDTEX_ERR_ARG, ObjGlcgzVidTexCreate("", ObjChildList(d), &out));
  EXPECT_EQ(VIDTEX_ERR_ARG, ObjOggVidTexCreate("m", nullptr, &out));
  Movie("ogg", packfmt::kVidKindOgg, "OggS");
  Movie("cgz", packfmt::kVidKindGlcgz, "GLCGZ5");
  EXPECT_EQ(VIDTEX_ERR_KIND, ObjGlcgzVidTexCreate("ogg", ObjChildList(d), &out));
  EXPECT_EQ(VIDTEX_ERR_KIND, ObjOggVidTexCreate("cgz", ObjChildList(d), &out));
  EXPECT_EQ(-1, ObjVideoPlay(d, "none", 0, 0, 0, 0));
  EXPECT_TRUE(d->lnk.flags & OBJ_FLAG_DEAD);  // neither kind: its object is killed

  // An Ogg clip behind the name: VIDEO_PLAY falls back to it.
  Obj* e = Display();
  EXPECT_EQ(0, ObjVideoPlay(e, "ogg", 0, 0, 0, 3));
  ASSERT_EQ(1u, VidChildren(e).size());
  EXPECT_EQ(OBJSUB_OGGPLAYERVIDTEX, VidChildren(e)[0]->obj.lnk.sub);
  EXPECT_EQ(3u, VidChildren(e)[0]->slot);
  EXPECT_EQ(1, gTextures);

  // A GLCGZ movie that does not open, from a file or a resource, and a resource without movie
  // bytes (no offset to them, a length of 0, or a length past its payload): its texture is made
  // and counted without a movie, VIDEO_PLAY has started it, and the display object that shows it
  // stays; the update passes it by. The reader is handed no bytes it could not read.
  DirCreate(roots_.data("glcgz").c_str(), 1);
  testenv::WriteFile(roots_.data("glcgz/clip.glcgz2"), "not a movie");
  Movie("damaged", packfmt::kVidKindGlcgz, "XXXXXX");
  ResNode* empty = Movie("empty", packfmt::kVidKindGlcgz, "GLCGZ5");
  packfmt::PutU32(static_cast<uint8_t*>(empty->data) + packfmt::kVidData, 0);
  Movie("zero", packfmt::kVidKindGlcgz, "");
  ResNode* cut = Movie("cut", packfmt::kVidKindGlcgz, "GLCGZ5");
  packfmt::PutU32(static_cast<uint8_t*>(cut->data) + packfmt::kVidLength, 4096);
  const int64_t bytes = gBytes;
  const struct {
    const char* name;
    bool opened;  // handed to the reader
  } unopened[] = {
      {"Clip", true}, {"damaged", true}, {"empty", false}, {"zero", false}, {"cut", false}};
  for (const auto& u : unopened) {
    const char* name = u.name;
    SCOPED_TRACE(name);
    Obj* f = Display();
    const int textures = gTextures;
    gCalls.clear();
    EXPECT_EQ(0, ObjGlcgzVidTexCreate(name, ObjChildList(f), &out));
    EXPECT_EQ(u.opened, !gCalls.empty());
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(nullptr, V(out)->movie);
    EXPECT_NE(0u, V(out)->texture);
    EXPECT_EQ(textures + 1, gTextures);
    EXPECT_EQ(bytes, gBytes) << "a movie that did not open counts no bytes";
    EXPECT_EQ(0, ObjVideoPlay(f, name, 0, 0, 0, 4));
    EXPECT_FALSE(f->lnk.flags & OBJ_FLAG_DEAD);
    const std::vector<ObjVidTex*> made = VidChildren(f);
    ASSERT_EQ(2u, made.size());
    EXPECT_EQ(4u, made[0]->slot);
    EXPECT_EQ(nullptr, made[0]->movie);
    EXPECT_EQ(textures + 2, gTextures);
    EXPECT_EQ(0, ObjGlcgzVidTexUpdate(&made[0]->obj));
    EXPECT_EQ(0u, Slot(f, 4));
  }
  // A clip that does not open: its object killed, nothing counted.
  const int textures = gTextures;
  Movie("bad", packfmt::kVidKindOgg, "XXXX");
  EXPECT_EQ(VIDTEX_ERR_OPEN, ObjOggVidTexCreate("bad", ObjChildList(e), &out));
  EXPECT_EQ(textures, gTextures);
  // A movie file that opens.
  testenv::WriteFile(roots_.data("glcgz/good.glcgz2"), "GLCGZ5");
  EXPECT_EQ(0, ObjGlcgzVidTexCreate("GOOD", ObjChildList(e), &out));
  EXPECT_NE(nullptr, out);
}

TEST_F(VidTexTest, GlcgzUpdateUploadsNewFramesLoopsBackwardsAndKillsAtTheEnd) {
  Movie("m", packfmt::kVidKindGlcgz, "GLCGZ5");
  Obj* d = Display();
  ASSERT_EQ(0, ObjGlcgzVidTexPlay(d, "m", 1.0f, 0, 0, 0, 1));
  ObjVidTex* v = VidChildren(d)[0];
  gl_.Clear();
  ObjGlcgzVidTexUpdate(&v->obj);  // 16 ms: frame 0 decoded and uploaded
  EXPECT_EQ(1, gl_.Count("CompressedTexImage2D(3553,0,33776,64,64,2048)"));
  EXPECT_EQ(v->texture, Slot(d, 1));
  ObjGlcgzVidTexUpdate(&v->obj);  // 32 ms: still frame 0
  EXPECT_EQ(1, gl_.Count("CompressedTexImage2D"));
  // Speed -1 with loop: past the first frame it rewinds to the last.
  v->speed = -1.0f;
  v->loop = 1;
  v->clock = 1;  // the real-time step: 40 ms
  gCalls.clear();
  ObjGlcgzVidTexUpdate(&v->obj);
  EXPECT_EQ(std::vector<std::string>({"time -8", "rewind end"}), gCalls);
  EXPECT_EQ(static_cast<uint32_t>(VIDTEX_PLAYING), v->state);
  EXPECT_EQ(2, gl_.Count("CompressedTexImage2D"));
  // Without loop it finishes, uploads once more and rests.
  v->loop = 0;
  v->speed = 10.0f;
  ObjGlcgzVidTexUpdate(&v->obj);
  EXPECT_EQ(static_cast<uint32_t>(VIDTEX_FINISHED), v->state);
  gCalls.clear();
  ObjGlcgzVidTexUpdate(&v->obj);
  EXPECT_TRUE(gCalls.empty());
  // Seeking a finished movie plays on from the sought frame.
  EXPECT_EQ(0, ObjGlcgzVidTexGotoFrame(&v->obj, 1, 0));
  EXPECT_EQ(static_cast<uint32_t>(VIDTEX_PLAYING), v->state);
  EXPECT_EQ("time 100", gCalls.back());
  EXPECT_EQ(1, static_cast<FakeMovie*>(v->movie)->decoded);
  // Kill at end: the display object goes.
  v->killAtEnd = 1;
  v->speed = 100.0f;
  ObjGlcgzVidTexUpdate(&v->obj);
  EXPECT_TRUE(d->lnk.flags & OBJ_FLAG_DEAD);
  EXPECT_EQ(-1, ObjGlcgzVidTexGotoFrame(nullptr, 1, 0));
}

TEST_F(VidTexTest, SlotOutOfRangeWritesNoSlotAndParentsDecideWhereFramesGo) {
  Movie("m", packfmt::kVidKindGlcgz, "GLCGZ5");
  Obj* d = Display();
  ASSERT_EQ(0, ObjGlcgzVidTexPlay(d, "m", 1.0f, 0, 0, 0, 8));
  ObjVidTex* v = VidChildren(d)[0];
  ObjGlcgzVidTexUpdate(&v->obj);
  EXPECT_EQ(1, gl_.Count("CompressedTexImage2D"));
  for (int i = 0; i < 8; i++) EXPECT_NE(v->texture, Slot(d, i)) << i;
  // Under a group: the group's first display object; under anything else: nothing at all.
  Obj* group = Folder("group");
  Folder("x", 1, group);
  Obj* member = Make(OBJSUB_DISPRES, group, sizeof(ObjDispRes));
  Obj* out = nullptr;
  ASSERT_EQ(0, ObjGlcgzVidTexCreate("m", ObjChildList(group), &out));
  ObjGlcgzVidTexUpdate(out);
  EXPECT_EQ(V(out)->texture, Slot(member, 0));
  Obj* folder = Folder("folder");
  ASSERT_EQ(0, ObjGlcgzVidTexCreate("m", ObjChildList(folder), &out));
  gl_.Clear();
  V(out)->killAtEnd = 1;
  V(out)->speed = 1000.0f;
  EXPECT_EQ(0, ObjGlcgzVidTexUpdate(out));
  EXPECT_EQ(0, gl_.Count("CompressedTexImage2D"));
  EXPECT_FALSE(folder->lnk.flags & OBJ_FLAG_DEAD);
  IListUnlink(&out->lnk);
  EXPECT_EQ(-1, ObjGlcgzVidTexUpdate(out));
  IListAppend(ObjChildList(folder), &out->lnk);
}

TEST_F(VidTexTest, OggUploadsEveryFrameIgnoresTheSpeedAndRestartsWhenLooping) {
  Movie("clip", packfmt::kVidKindOgg, "OggS");
  Obj* d = Display();
  ASSERT_EQ(0, ObjOggVidTexPlay(d, "clip", 4.0f, 1, 0, 0, 0));
  EXPECT_EQ(1, gl_.Count("TexImage2D(3553,0,6407,4,4)"));  // the first picture at creation
  ObjVidTex* v = VidChildren(d)[0];
  gCalls.clear();
  for (int i = 0; i < 3; i++) ObjOggVidTexUpdate(&v->obj);
  EXPECT_EQ(3, gl_.Count("TexSubImage2D(3553,0,0,0,4,4,6407)"));
  EXPECT_EQ("ogg 0.048", gCalls.back());  // 3 x 16 ms, the speed not applied
  static_cast<FakeClip*>(v->movie)->seconds = 0.99f;
  gCalls.clear();
  ObjOggVidTexUpdate(&v->obj);
  EXPECT_EQ(std::vector<std::string>({"ogg 1.006", "ogg restart", "ogg play"}), gCalls);
  EXPECT_EQ(static_cast<uint32_t>(VIDTEX_PLAYING), v->state);
  EXPECT_EQ(0, ObjVideoStop(d));
  EXPECT_EQ("ogg pause", gCalls.back());
  EXPECT_EQ(static_cast<uint32_t>(VIDTEX_STOPPED), v->state);
  gl_.Clear();
  ObjOggVidTexUpdate(&v->obj);
  EXPECT_EQ(0, gl_.Count("TexSubImage2D"));
}

TEST_F(VidTexTest, FreeingClosesTheMovieGivesTheSlotBackAndForgetsTheTexture) {
  Movie("m", packfmt::kVidKindGlcgz, "GLCGZ5");
  Obj* d = Display();
  ASSERT_EQ(0, ObjGlcgzVidTexPlay(d, "m", 1.0f, 0, 0, 0, 0));
  ObjVidTex* v = VidChildren(d)[0];
  ObjGlcgzVidTexUpdate(&v->obj);
  const uint32_t texture = v->texture;
  ASSERT_EQ(texture, Slot(d, 0));
  gCalls.clear();
  ObjKill(&v->obj);
  ObjFreeKilled();
  EXPECT_EQ(700u, Slot(d, 0));  // the display resource's own texture again
  EXPECT_EQ(std::vector<std::string>({"close", "forget " + std::to_string(texture)}), gCalls);
  EXPECT_EQ(1, gl_.Count("DeleteTextures(1," + std::to_string(texture) + ")"));
  EXPECT_EQ(0, gTextures);
  EXPECT_EQ(0, gBytes);
}

}  // namespace
