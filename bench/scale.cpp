// How the costs grow with the size of the work: each case runs at 1x, 10x and 100x of the game's
// own counts (the argument), on memory pools sized for that case, so that what grows is the work
// and not the failures of a pool that ran out:
//   ObjectsCreateFree  10,000 folders made, killed and freed (1x: the objects of a game scene);
//   ObjectsUpdate      one frame's update of 10,000 objects: 1,000 owners with nine velocity
//                      channels each;
//   GuiInstantiate     a layout of 300 items with three image parts each made into objects and
//                      freed;
//   SceneRead          a scene file of 256 KiB read (loaded, parsed, its lists filled; the lists
//                      are cleared outside the timing);
//   RenderListFrame    cull, sort, triangle sort and draw of 1,000 display objects over the eight
//                      views' lists into a counting GL table (gl_per_item: its calls per
//                      display object and frame).
// The counter per_item is the time per object, item, KiB or display object: it stays flat where
// the growth is linear. MMS_failed counts the pool requests that found no room (0 throughout).
// Sizing the pools: the case is built once at 1x on roomy pools and the most blocks it held at
// once are counted per pool (MMS_PoolMostUsed); the pools are then made again with that many times
// the scale and a quarter more (at least the game's own counts), a pool past its most blocks
// passing the rest on to the next larger one, as a full pool does; one untimed pass at the case's
// scale follows.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/fileutil.h"
#include "core/frameclock.h"
#include "core/mempool.h"
#include "core/strcopy.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objupdate.h"
#include "objects/objvel.h"
#include "objects/res.h"
#include "objects/scene.h"
#include "render/camera.h"
#include "render/glapi.h"
#include "render/meshdraw.h"
#include "render/renderlist.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/trisort.h"
#include "ui/czqguiinst.h"
#include "ui/czqguistore.h"
#include "bench/support/install_root.h"

namespace {

constexpr unsigned kMostBlocks = (MMS_MAX_SUBPOOLS + 1) * MMS_SUBPOOL_BLOCKS;

bool InitPools(const unsigned counts[MMS_POOL_COUNT]) {
  unsigned sizes[MMS_POOL_COUNT];
  memcpy(sizes, gMMSDefaultSizes, sizeof sizes);
  return MMS_Init(counts, sizes) == 0;
}

// Makes the pools for a case (see the top of the file): build(1) makes its work at 1x and
// teardown() frees it; the most blocks it held are counted on roomy pools and scaled to the
// case.
// Then the case at its own scale is built and freed once on the new pools, so that the timed
// passes find the memory in use already, as a running game does (the first touch of fresh pages
// is the system's cost, not the pools'); a case that makes its work afresh after this takes one
// more untimed pass. False when a pool ran out or could not be made.
bool SizePools(int scale, const std::function<void(int)>& build,
               const std::function<void()>& teardown) {
  auto failed = [](const char* step) {
    char text[400];
    MMS_DescribeFailures(text, sizeof text);
    fprintf(stderr, "scale: %s: %s\n", step, text);
    return false;
  };
  unsigned roomy[MMS_POOL_COUNT];
  for (int i = 0; i < MMS_POOL_COUNT; i++) roomy[i] = gMMSDefaultCounts[i] * 4;
  if (!InitPools(roomy)) return failed("the roomy pools were not made");
  build(1);
  teardown();
  unsigned used[MMS_POOL_COUNT];
  for (int i = 0; i < MMS_POOL_COUNT; i++) used[i] = MMS_PoolMostUsed(i);
  if (MMS_FailedRequests(-1) != 0) return failed("the case at 1x ran out of the roomy pools");
  unsigned counts[MMS_POOL_COUNT];
  double carry = 0.0;
  for (int i = 0; i < MMS_POOL_COUNT; i++) {
    double want = used[i] * 1.25 * scale + 64.0 + carry;
    if (want < gMMSDefaultCounts[i]) want = gMMSDefaultCounts[i];
    carry = want > kMostBlocks ? want - kMostBlocks : 0.0;
    counts[i] = want > kMostBlocks ? kMostBlocks : static_cast<unsigned>(want);
  }
  if (!InitPools(counts)) return failed("the sized pools were not made");
  build(scale);
  teardown();
  if (MMS_FailedRequests(-1) != 0) return failed("the case ran out of the sized pools");
  return true;
}

void Report(benchmark::State& state, double items) {
  state.counters["items"] = items;
  state.counters["per_item"] = benchmark::Counter(
      items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["MMS_failed"] = static_cast<double>(MMS_FailedRequests(-1));
}

// ---- Objects --------------------------------------------------------------------------------

struct Folders {
  std::vector<Obj*> objs;
  void Build(int scale) {
    objs.assign(static_cast<size_t>(10000 * scale), nullptr);
    for (Obj*& obj : objs) ObjCreate(&obj, OBJSUB_GROUP, sizeof(ObjGroup), 1);
  }
  void Free() {
    for (Obj* obj : objs) ObjKill(obj);
    ObjFreeKilled();
  }
};

void ObjectsCreateFree(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  Folders f;
  ObjShutdown();
  if (!SizePools(
          scale,
          [&](int s) {
            ObjInit();
            ObjReset(0);
            f.Build(s);
          },
          [&] {
            f.Free();
            ObjShutdown();
          }))
    return state.SkipWithError("the pools could not be sized for the case");
  ObjInit();
  ObjReset(0);
  f.Build(scale);  // the id map grows to its size once, untimed
  f.Free();
  for (auto _ : state) {
    f.Build(scale);
    f.Free();
  }
  Report(state, static_cast<double>(f.objs.size()));
  ObjShutdown();
}
BENCHMARK(ObjectsCreateFree)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// 1,000 owners per 1x, each with nine velocity channels, after the first frame (which finds
// every object's camera slot).
void BuildOwners(int scale) {
  ObjInit();
  ObjReset(0);
  for (int i = 0; i < 1000 * scale; ++i) {
    Obj* owner = nullptr;
    ObjCreate(&owner, OBJSUB_GROUP, sizeof(ObjGroup), 1);
    for (int v = 0; v < 9; ++v) {
      Obj* vel = nullptr;
      ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
      reinterpret_cast<ObjVel*>(vel)->velocity = Vec3{0.001f, 0.0f, 0.0f};
      ObjAppendChild(owner, vel);
    }
  }
  FrameClock.gameMs = 16;
  FrameClock.realMs = 16;
  ObjUpdateAll(0);
}

void ObjectsUpdate(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  ObjShutdown();
  if (!SizePools(scale, BuildOwners, ObjShutdown))
    return state.SkipWithError("the pools could not be sized for the case");
  BuildOwners(scale);
  for (auto _ : state) ObjUpdateAll(0);
  Report(state, 10000.0 * scale);
  ObjShutdown();
}
BENCHMARK(ObjectsUpdate)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// ---- GUI ------------------------------------------------------------------------------------

// The install folder's GUI data: one image set with the nine pieces of "frame", no layouts (the
// case makes its own).
void GuiFiles() {
  static bool made;
  if (made) return;
  made = true;
  const std::string root = bench::InstallRoot(czqgui_Shutdown);
  const std::string images = root + "/data/prod/czqgui/imagesets/";
  DirCreate((root + "/data/prod/czqgui/layouts/").c_str(), 1);
  DirCreate(images.c_str(), 1);
  std::string set =
      "<body><Imageset Imagefile=\"atlas.tga\" NativeHorzRes=\"128\" NativeVertRes=\"64\">\n";
  for (const char* piece : {"c", "l", "r", "t", "b", "tl", "tr", "bl", "br"}) {
    set += std::string("<Image Name=\"frame.normal.") + piece +
           "\" XPos=\"0\" YPos=\"0\" Width=\"4\" Height=\"4\"/>\n";
  }
  set += "</Imageset></body>\n";
  FileSave((images + "set.xml").c_str(), set.data(), static_cast<int>(set.size()));
}

// The object system and the layout "Scale" of 300 items per 1x whose definition has three
// image parts.
void GuiLayout(int scale) {
  ObjInit();
  ObjReset(0);
  czqgui_Init();
  for (int p = 0; p < 3; p++) {
    CzqguiItemPart part;
    czqgui_DefaultPart(&part);
    snprintf(part.name, sizeof part.name, "part%d", p);
    StrCopyN(part.res, "frame", sizeof part.res);
    part.width = 100;
    part.height = 40;
    czqgui_ItemDefAddPart("S", "Row", &part);
  }
  for (int i = 0; i < 300 * scale; i++) {
    CzqguiItem item;
    czqgui_DefaultItem(&item);
    StrCopyN(item.name, "Row", sizeof item.name);
    StrCopyN(item.nameSpace, "S", sizeof item.nameSpace);
    item.position.y = 40.0f * static_cast<float>(i % 100);
    czqgui_LayoutAddItem("Scale", &item);
  }
}

void GuiDone() {
  czqgui_Shutdown();
  ObjShutdown();
}

// The layout made into objects and freed; false when it was not made.
bool GuiPass() {
  Obj* root = nullptr;
  czqgui_InstantiateLayout("Scale", nullptr, nullptr, 0, nullptr, &root);
  if (!root) return false;
  ObjKill(root);
  ObjFreeKilled();
  return true;
}

void GuiInstantiate(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  GuiFiles();
  ObjShutdown();
  Obj* root = nullptr;
  if (!SizePools(
          scale,
          [&](int s) {
            GuiLayout(s);
            czqgui_InstantiateLayout("Scale", nullptr, nullptr, 0, nullptr, &root);
          },
          [&] {
            ObjKill(root);
            ObjFreeKilled();
            GuiDone();
          }))
    return state.SkipWithError("the pools could not be sized for the case");
  GuiLayout(scale);
  if (!GuiPass()) return state.SkipWithError("the layout was not made into objects");
  for (auto _ : state) {
    if (!GuiPass()) return state.SkipWithError("the layout was not made into objects");
  }
  Report(state, 300.0 * scale);
  GuiDone();
}
BENCHMARK(GuiInstantiate)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// ---- Scenes ---------------------------------------------------------------------------------

// A scene file of `bytes`: 200 resources, then actors with every field.
std::string SceneText(size_t bytes) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<body>\n<resource_list>\n";
  for (int i = 0; i < 200; i++)
    doc += "\t<resource add=\"1\" scene=\"0\">pack" + std::to_string(i) + "</resource>\n";
  doc += "</resource_list>\n<actors_list>\n";
  for (int i = 0; doc.size() + 400 < bytes; i++) {
    const std::string n = std::to_string(i);
    doc += "\t<actor>\n\t\t<name>actor" + n + "</name>\n\t\t<trigger>spawn" + n +
           "</trigger>\n\t\t<obj_name>grp.model" + n +
           "</obj_name>\n\t\t<col_name></col_name>\n\t\t<obj_type>DISP3</obj_type>\n"
           "\t\t<prog_name>prog" +
           n +
           "</prog_name>\n\t\t<light_group>3</light_group>\n\t\t<camera>1</camera>\n"
           "\t\t<flag_fog>1</flag_fog>\n\t\t<repeat_create>0</repeat_create>\n\t</actor>\n";
  }
  return doc + "</actors_list>\n</body>\n";
}

// The scene "scale<n>" of 256 KiB per 1x in the install folder; its size in bytes.
size_t SceneFile(int scale) {
  const std::string name = "scale" + std::to_string(scale);
  const std::string path = bench::InstallRoot() + "/data/scenes/" + name + "/" + name + ".xml";
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const std::string doc = SceneText(size_t(256) * 1024 * static_cast<size_t>(scale));
  FileSave(path.c_str(), doc.data(), static_cast<int>(doc.size()));
  return doc.size();
}

void SceneRead(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  const std::string name = "scale" + std::to_string(scale);
  SceneFile(1);
  const size_t bytes = SceneFile(scale);
  Scene scene;
  if (!SizePools(
          scale,
          [&](int s) {
            SceneInit(&scene);
            SceneRead(&scene, ("scale" + std::to_string(s)).c_str(), nullptr);
          },
          [&] { SceneClear(&scene); }))
    return state.SkipWithError("the pools could not be sized for the case");
  for (auto _ : state) {
    SceneInit(&scene);
    benchmark::DoNotOptimize(SceneRead(&scene, name.c_str(), nullptr));
    state.PauseTiming();
    if (scene.actors.count < 100) state.SkipWithError("the scene was not read");
    SceneClear(&scene);
    state.ResumeTiming();
  }
  Report(state, static_cast<double>(bytes) / 1024.0);
}
BENCHMARK(SceneRead)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// ---- Render lists ---------------------------------------------------------------------------

long gGLCalls;

// Every entry point the draw path reaches, counting and doing nothing else.
GLApi CountingGL() {
  GLApi api{};
  api.ShadeModel = [](GLenum) {};
  api.GetIntegerv = [](GLenum, GLint* out) { *out = 16; };
  api.GetError = []() -> GLenum { return GL_NO_ERROR; };
  api.Enable = [](GLenum) { ++gGLCalls; };
  api.Disable = [](GLenum) { ++gGLCalls; };
  api.BlendFunc = [](GLenum, GLenum) { ++gGLCalls; };
  api.BlendEquation = [](GLenum) { ++gGLCalls; };
  api.CullFace = [](GLenum) { ++gGLCalls; };
  api.DepthMask = [](GLboolean) { ++gGLCalls; };
  api.DepthFunc = [](GLenum) { ++gGLCalls; };
  api.LineWidth = [](GLfloat) { ++gGLCalls; };
  api.ActiveTexture = [](GLenum) { ++gGLCalls; };
  api.BindTexture = [](GLenum, GLuint) { ++gGLCalls; };
  api.EnableVertexAttribArray = [](GLuint) { ++gGLCalls; };
  api.DisableVertexAttribArray = [](GLuint) { ++gGLCalls; };
  api.VertexAttrib4fv = [](GLuint, const GLfloat*) { ++gGLCalls; };
  api.BindBuffer = [](GLenum, GLuint) { ++gGLCalls; };
  api.UseProgram = [](GLuint) { ++gGLCalls; };
  api.Uniform1iv = [](GLint, GLsizei, const GLint*) { ++gGLCalls; };
  api.Uniform1fv = [](GLint, GLsizei, const GLfloat*) { ++gGLCalls; };
  api.Uniform3fv = [](GLint, GLsizei, const GLfloat*) { ++gGLCalls; };
  api.Uniform4fv = [](GLint, GLsizei, const GLfloat*) { ++gGLCalls; };
  api.UniformMatrix3fv = [](GLint, GLsizei, GLboolean, const GLfloat*) { ++gGLCalls; };
  api.UniformMatrix4fv = [](GLint, GLsizei, GLboolean, const GLfloat*) { ++gGLCalls; };
  api.BindBufferBase = [](GLenum, GLuint, GLuint) { ++gGLCalls; };
  api.BufferSubData = [](GLenum, GLintptr, GLsizeiptr, const void*) { ++gGLCalls; };
  api.VertexAttribPointer = [](GLuint, GLint, GLenum, GLboolean, GLsizei, const void*) {
    ++gGLCalls;
  };
  api.DrawArrays = [](GLenum, GLint, GLsizei) { ++gGLCalls; };
  api.DrawRangeElements = [](GLenum, GLuint, GLuint, GLsizei, GLenum, const void*) { ++gGLCalls; };
  api.Viewport = [](GLint, GLint, GLsizei, GLsizei) { ++gGLCalls; };
  return api;
}

// n display objects of a small quad over the eight lists, four programs and a fifth blended one,
// a third of them asking for view culling. The display objects come from the pools, one after
// another, as the game makes them.
struct Frame {
  std::vector<ObjDispRes*> objects;
  std::deque<ShaderProgram> payloads;
  std::deque<ResNode> programs;
  RenderList lists[8];
  float vertices[12] = {};
  uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  GLApi api = CountingGL();
  GLApi* previous;

  ResNode* Program(const char* name, int id) {
    payloads.emplace_back();
    ShaderProgram* p = &payloads.back();
    memset(static_cast<void*>(p), 0, sizeof *p);
    p->glProgram = id;
    p->attribMask = 0x1;
    MeshDrawBuiltin(name, nullptr, &p->drawOrder);
    p->draw = MeshDrawStandard;
    programs.emplace_back();
    ResNode* r = &programs.back();
    memset(static_cast<void*>(r), 0, sizeof *r);
    r->lnk.type = OBJ_NODE_RESOURCE;
    r->lnk.sub = RESSUB_SHADERPROGRAM;
    r->data = p;
    return r;
  }

  explicit Frame(int n) {
    previous = GLApiInstall(&api);
    RStateInit();
    ResNode* progs[5] = {Program("shader0", 1), Program("shader1", 2), Program("shader2", 3),
                         Program("shader1_sk", 4), Program("shader0", 5)};
    std::mt19937 rng(1000);
    Camera cam;
    memset(static_cast<void*>(&cam), 0, sizeof cam);
    cam.nearZ = 1.0f;
    cam.farZ = 1000.0f;
    cam.slopeH = cam.slopeV = 1.0f;
    cam.fovH = cam.fovV = 1.5707964f;
    cam.aspect = 1.0f;
    for (int i = 0; i < 3; i++) cam.view.rot.m[4 * i] = cam.world.rot.m[4 * i] = 1.0f;
    cam.forward = {0, 0, -1};
    for (RenderList& l : lists) {
      memset(static_cast<void*>(&l), 0, sizeof l);
      RenderListInit(&l, 0);
      RenderListSetCamera(&l, &cam);
    }
    for (int i = 0; i < n; i++) {
      ObjDispRes* d = static_cast<ObjDispRes*>(MMS_AllocZero(sizeof(ObjDispRes)));
      if (!d) break;  // counted in MMS_failed
      objects.push_back(d);
      d->obj.lnk.type = OBJ_NODE_OBJECT;
      d->obj.lnk.sub = OBJSUB_DISPRES;
      d->obj.oid = 1000 + static_cast<uint32_t>(i);
      d->prepared = 1;
      bool blended = i % 5 == 4;
      d->program = progs[blended ? 4 : rng() % 4];
      d->lightGroup = rng() % 4;
      d->colour[0] = d->colour[1] = d->colour[2] = d->colour[3] = 1.0f;
      ObjDrawState& s = d->draw;
      s.blend = blended ? 1 : 0;
      s.renderFlags = blended ? 0 : 0x2;
      s.primitive = 4;
      s.vertexCount = 4;
      s.indexCount = 6;
      s.indexed = 1;
      s.indexData = indices;
      d->indexSize = 2;
      s.attribMask = 0x1;
      s.streams[0] = {3, 12, reinterpret_cast<uintptr_t>(vertices)};
      s.textures[0] = 1 + rng() % 8;
      s.boundCentre = {static_cast<float>(rng() % 40) - 20.0f,
                       static_cast<float>(rng() % 20) - 10.0f,
                       -5.0f - static_cast<float>(rng() % 200)};
      s.boundRadius = 1.0f;
      d->flags = (i % 3 == 0) ? 0x100000 : 0;
      RenderList& l = lists[i % 8];
      l.cullEnabled = 1;
      RenderListPush(&l, &d->obj, nullptr);
    }
  }
  ~Frame() {
    for (RenderList& l : lists) RenderListFree(&l);
    for (ObjDispRes* d : objects) MMS_Free(d);
    RStateUseProgram(nullptr, 0);
    GLApiInstall(previous);
  }
  void Draw() {
    for (RenderList& l : lists) {
      RenderListCull(&l);
      RenderListSort(&l);
      RenderListSortTriangles(&l);
      RenderListDraw(&l, 0x40);
    }
  }
};

void RenderListFrame(benchmark::State& state) {
  const int n = 1000 * static_cast<int>(state.range(0));
  std::unique_ptr<Frame> probe;
  if (!SizePools(
          static_cast<int>(state.range(0)),
          [&](int s) {
            probe.reset(new Frame(1000 * s));
            probe->Draw();
          },
          [&] { probe.reset(); }))
    return state.SkipWithError("the pools could not be sized for the case");
  Frame f(n);
  f.Draw();
  const long before = gGLCalls;
  for (auto _ : state) f.Draw();
  Report(state, n);
  // The GL calls per display object stay flat with the scale: where per_item grows, the time goes
  // to memory (the objects' records outgrow the caches), not to more work per object.
  if (state.iterations() > 0)
    state.counters["gl_per_item"] =
        static_cast<double>(gGLCalls - before) / static_cast<double>(state.iterations()) / n;
}
BENCHMARK(RenderListFrame)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
