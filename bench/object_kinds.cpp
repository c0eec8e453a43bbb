// Object kinds with work of their own each frame or on a scene program's word:
//   VideoUploadDXT1       ObjGlcgzVidTexUpload of a movie's 256 x 256 DXT1 frame into its texture
//                         and its display object's slot, on Mesa's software renderer (needs an X
//                         display; under ctest the Xvfb fixture's); VideoUploadDXT1_Peer the same
//                         bytes through glBindTexture and glCompressedTexImage2D.
//   GroupHideShow         HIDE then SHOW of a group of 1,000 display objects spread over 100
//                         parents in a tree of 10,000 objects.
//   ScrollList            one update of a scrolling list of 100 items with 3 display objects
//                         each: its step along the axis (the container's channel moved as its
//                         velocity step would), its wrap and the clip box written into every
//                         display object below the container.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "app/services.h"
#include "bench/support/gl_window.h"
#include "bench/support/install_root.h"
#include "core/frameclock.h"
#include "core/mempool.h"
#include "core/strcopy.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objgroup.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objvidtex.h"
#include "objects/res.h"
#include "objects/scrolllist.h"
#include "render/camera.h"
#include "render/glapi.h"
#include "render/rstate.h"

namespace {

// The object system with its roots, the services bound (cameras take their record size from
// them), on the GL window when one opens. Objects go before "cam1_last".
bool gHaveGL;

bool SetUpWorld() {
  static int state = -1;
  if (state >= 0) return state == 1;
  state = 0;
  bench::InstallRoot();
  MMS_InitDefault();
  gHaveGL = bench::OpenGLWindow(64, 48, 4.0f / 3.0f) && RStateInit() == 0;
  AppBindServices();
  if (ResInit() != 0 || ObjInit() != 0 || ObjReset(0) != 0 || CamInit() != 0 ||
      ObjCreateRoots() != 0 || ObjSetInsertPointByName("cam1_last") != 0) {
    return false;
  }
  state = 1;
  return true;
}

Obj* Folder(const char* name, Obj* parent) {
  Obj* obj = nullptr;
  if (parent) {
    ObjCreateUnlinked(&obj, OBJSUB_GROUP, sizeof(ObjGroup));
    if (obj) ObjAppendChild(parent, obj);
  } else {
    ObjCreate(&obj, OBJSUB_GROUP, sizeof(ObjGroup), OBJ_PLACE_BEFORE_INSERT);
  }
  if (!obj) abort();
  StrCopyN(reinterpret_cast<ObjGroup*>(obj)->name, name, OBJ_NAME_SIZE);
  return obj;
}

Obj* Disp(Obj* parent, const char* name, const char* group) {
  Obj* obj = nullptr;
  ObjCreateUnlinked(&obj, OBJSUB_DISPRES, sizeof(ObjDispRes));
  if (!obj) abort();
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
  StrCopyN(d->name, name, OBJ_NAME_SIZE);
  StrCopyN(d->groupName, group, OBJ_NAME_SIZE);
  ObjAppendChild(parent, obj);
  return obj;
}

ObjVel* Channel(Obj* parent) {
  Obj* vel = nullptr;
  ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
  if (!vel) abort();
  ObjAppendChild(parent, vel);
  return reinterpret_cast<ObjVel*>(vel);
}

// Kills a benchmark's objects (and what it hid) before the next one builds its own.
void Clear(const std::vector<Obj*>& tops) {
  for (Obj* obj : tops) ObjKill(obj);
  IListNode* root = ObjGetDetachedRoot();
  for (IListNode* n = root->next; n != root; n = n->next) ObjKill(ObjFromNode(n));
  ObjFreeKilled();
}

// ---- Video texture upload ----------------------------------------------------------------------

const int kSide = 256;
std::vector<uint8_t> gFrame;  // one 256 x 256 DXT1 frame: 8 bytes a 4 x 4 block

void MakeFrame() {
  gFrame.assign(kSide * kSide / 2, 0);
  for (size_t b = 0; b < gFrame.size(); b += 8) {
    const uint16_t c0 = static_cast<uint16_t>(b * 31), c1 = static_cast<uint16_t>(~b * 17);
    const uint8_t block[8] = {static_cast<uint8_t>(c0),      static_cast<uint8_t>(c0 >> 8),
                              static_cast<uint8_t>(c1),      static_cast<uint8_t>(c1 >> 8),
                              static_cast<uint8_t>(b * 7),   static_cast<uint8_t>(b * 13),
                              static_cast<uint8_t>(b * 101), static_cast<uint8_t>(b >> 3)};
    memcpy(&gFrame[b], block, sizeof block);
  }
}

// A movie reader whose one movie always holds that frame.
int gMovie;
void FakeMovieReader() {
  ObjVidTexServices* s = ObjVidTexGetServices();
  s->glcgzClose = [](void*) {};
  s->glcgzInfo = [](void*, GlcgzMovieInfo* out) {
    *out = GlcgzMovieInfo{30.0f,
                          GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
                          kSide,
                          kSide,
                          gFrame.data(),
                          static_cast<int>(gFrame.size()),
                          static_cast<int>(gFrame.size())};
    return 0;
  };
}

void VideoUploadDXT1(benchmark::State& state) {
  if (!SetUpWorld()) {
    state.SkipWithError("object system did not start");
    return;
  }
  if (!gHaveGL) {
    state.SkipWithError("no X display");
    return;
  }
  MakeFrame();
  FakeMovieReader();
  // A screen folder holding a display object and, after it, the video texture playing into its
  // slot 0.
  Obj* screen = Folder("screen", nullptr);
  ObjDispRes* shown = reinterpret_cast<ObjDispRes*>(Disp(screen, "screen", "movies"));
  Obj* vt = nullptr;
  ObjCreateUnlinked(&vt, OBJSUB_GLCGZVIDTEX, sizeof(ObjVidTex));
  if (!vt) abort();
  ObjVidTex* v = reinterpret_cast<ObjVidTex*>(vt);
  v->texture = ObjGetRenderServices()->textureCreate();
  v->movie = &gMovie;
  v->slot = 0;
  ObjAppendChild(screen, vt);
  if (ObjGlcgzVidTexUpload(vt) != 0 || glGetError() != GL_NO_ERROR ||
      shown->draw.textures[0] != v->texture) {
    state.SkipWithError("the upload failed");
  } else {
    for (auto _ : state) ObjGlcgzVidTexUpload(vt);
    glFinish();
  }
  Clear({screen});
  *ObjVidTexGetServices() = ObjVidTexServices{};
  AppBindServices();
}
BENCHMARK(VideoUploadDXT1)->Unit(benchmark::kMicrosecond);

void VideoUploadDXT1_Peer(benchmark::State& state) {
  if (!SetUpWorld()) {
    state.SkipWithError("object system did not start");
    return;
  }
  if (!gHaveGL) {
    state.SkipWithError("no X display");
    return;
  }
  MakeFrame();
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  for (auto _ : state) {
    glBindTexture(GL_TEXTURE_2D, t);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, kSide, kSide, 0,
                           static_cast<GLsizei>(gFrame.size()), gFrame.data());
  }
  glFinish();
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &t);
  RStateForgetTexture(t);
}
BENCHMARK(VideoUploadDXT1_Peer)->Unit(benchmark::kMicrosecond);

// ---- Groups ------------------------------------------------------------------------------------

// 100 parents of 99 children each (10,000 objects): a parent's children 0, 10, .. 90 are display
// objects of the group "doors", the others folders (the game's pools hold some 2,600 display
// objects, so a tree of this size is mostly smaller records).
void GroupHideShow(benchmark::State& state) {
  if (!SetUpWorld()) {
    state.SkipWithError("object system did not start");
    return;
  }
  std::vector<Obj*> parents;
  for (int p = 0; p < 100; p++) {
    Obj* parent = Folder("room", nullptr);
    parents.push_back(parent);
    for (int c = 0; c < 99; c++) {
      if (c % 10 == 0) {
        Disp(parent, "door", "doors");
      } else {
        Folder("part", parent);
      }
    }
  }
  int inGroup = 0;
  for (Obj* parent : parents) {
    for (Obj* c = ObjFirstChild(parent); c; c = ObjNextSibling(c)) {
      inGroup += c->lnk.sub == OBJSUB_DISPRES;
    }
  }
  // Hiding leaves each parent its 89 folders; showing gives it its 99 children back.
  auto children = [](Obj* parent) {
    int n = 0;
    for (Obj* c = ObjFirstChild(parent); c; c = ObjNextSibling(c)) n++;
    return n;
  };
  const bool hidden = ObjDispResGroupHide("doors") == 0 && children(parents[50]) == 89;
  const bool shown = ObjDispResGroupShow("doors") == 0 && children(parents[50]) == 99;
  if (inGroup != 1000 || !hidden || !shown) {
    state.SkipWithError("the group does not hide and show its 1,000 objects");
    Clear(parents);
    return;
  }
  for (auto _ : state) {
    ObjDispResGroupHide("doors");
    ObjDispResGroupShow("doors");
  }
  Clear(parents);
}
BENCHMARK(GroupHideShow)->Unit(benchmark::kMicrosecond);

// ---- Scrolling lists ---------------------------------------------------------------------------

// The container with its channel, 100 items 10 units apart on y (each with a channel and three
// display objects), and the list scrolling it down by 10 units a step, wrapping its items.
void ScrollList(benchmark::State& state) {
  if (!SetUpWorld()) {
    state.SkipWithError("object system did not start");
    return;
  }
  Obj* container = Folder("list", nullptr);
  ObjVel* channel = Channel(container);
  for (int i = 0; i < 100; i++) {
    Obj* item = Folder("item", container);
    item->state |= OBJ_STATE_RELATIVE;
    Channel(item)->position = Vec3{0.0f, 10.0f * i, 0.0f};
    for (int d = 0; d < 3; d++) Disp(item, "face", "list")->state |= OBJ_STATE_RELATIVE;
  }
  const uint32_t params[4] = {0, 0, 0, container->oid};
  const float origin[3] = {0, 0, 0}, size[3] = {100, 50, 10}, border[3] = {1, 1, 1};
  const float velocity[3] = {0, -0.05f, 0};
  Obj* list = nullptr;
  if (ObjScrollListCreate(params, origin, size, border, velocity, &container->lnk, &list) != 0) {
    state.SkipWithError("the list was not made");
    Clear({container});
    return;
  }
  ObjScrollList* l = reinterpret_cast<ObjScrollList*>(list);
  l->axis = 1;
  l->spacing = 10;
  l->endAction = SCROLL_END_WRAP;
  FrameClock.gameMs = 16;
  for (auto _ : state) {
    channel->position.y += channel->velocity.y * FrameClock.gameMs;
    ObjScrollListUpdate(list);
  }
  state.counters["steps"] = l->stepStart / -l->spacing;
  Clear({container, list});
}
BENCHMARK(ScrollList)->Unit(benchmark::kMicrosecond);

}  // namespace
