// Render lists per frame. ListFrame1000: cull, sort, triangle sort and draw of 1,000 display
// objects spread over the lists of the eight views, drawn with four programs and a fifth blended
// one through the standard mesh path into a counting GL table (no driver time counts; the goal
// is well under 2 ms a frame on one core). Sort1000: sorting 1,000 items of one list (the same
// shuffled order each time) against Sort1000_Peer, std::sort of records of the same size with
// the same keys compared inline (at most 2x).
#include <benchmark/benchmark.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

#include "objects/dispres.h"
#include "objects/res.h"
#include "render/camera.h"
#include "render/glapi.h"
#include "render/meshdraw.h"
#include "render/renderlist.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/trisort.h"

namespace {

// The stubs in CountingGL capture nothing, so their tally lives at file scope. ListFrame1000
// zeroes it once its Frame is built, which keeps setup calls out of the result.
long gGLCalls;

// Every entry point the draw path reaches, counting and doing nothing else.
GLApi CountingGL() {
  // Value-initialised, so an entry point that isn't assigned below has no stub. When the draw path
  // starts using another GL call, give it one here before running the benchmark.
  GLApi api{};
  api.ShadeModel = [](GLenum) {};
  // Answers 16 to any query and writes a single integer, whatever was asked. Like ShadeModel and
  // GetError, it stays out of the count.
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

// A camera at the origin looking down -Z with a symmetric 90-degree view: a slope of 1 is tan(45
// degrees), which agrees with the field of view of 1.5707964 radians. At z = -5 the view therefore
// reaches 5 units to each side, and at z = -200 it reaches 200.
Camera ViewCamera() {
  Camera cam;
  memset(static_cast<void*>(&cam), 0, sizeof cam);
  cam.nearZ = 1.0f;
  cam.farZ = 1000.0f;
  cam.slopeH = cam.slopeV = 1.0f;
  cam.fovH = cam.fovV = 1.5707964f;
  cam.aspect = 1.0f;
  // Elements 0, 4 and 8 are the diagonal of a 3x3 matrix, so both rotations become the identity;
  // the memset has already zeroed the rest.
  for (int i = 0; i < 3; i++) cam.view.rot.m[4 * i] = cam.world.rot.m[4 * i] = 1.0f;
  cam.forward = {0, 0, -1};
  return cam;
}

// Owns the objects, programs, vertex data and GL table that the lists and the renderer point at.
// The containers are deques because appending to a deque leaves the addresses of existing elements
// unchanged, while a growing vector would move them and leave the stored pointers dangling.
struct Frame {
  std::deque<ObjDispRes> objects;
  std::deque<ShaderProgram> payloads;
  std::deque<ResNode> programs;
  RenderList lists[8];
  float vertices[12] = {};
  uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  GLApi api = CountingGL();
  GLApi* previous;

  // Builds a program resource by hand, with no file and no compile. The name serves only to look
  // up the draw order and isn't stored in the node, so two programs may share a name and still be
  // distinct through their node and id.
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

  Frame() {
    // The counting table goes in before RStateInit, so that GL calls made during the start reach
    // the stubs and need no context. The old table is kept for the destructor.
    previous = GLApiInstall(&api);
    RStateInit();
    // Entries 0 to 3 go to unblended objects at random, and entry 4 is kept for the blended ones.
    // Entries 0 and 4 share a name, and so a draw order, but count as different programs.
    ResNode* progs[5] = {Program("shader0", 1), Program("shader1", 2), Program("shader2", 3),
                         Program("shader1_sk", 4), Program("shader0", 5)};
    // A fixed seed gives the same scene on each run, which keeps timings comparable.
    std::mt19937 rng(1000);
    Camera cam = ViewCamera();
    for (RenderList& l : lists) {
      memset(static_cast<void*>(&l), 0, sizeof l);
      RenderListInit(&l, 0);
      RenderListSetCamera(&l, &cam);
    }
    for (int i = 0; i < 1000; i++) {
      objects.emplace_back();
      ObjDispRes* d = &objects.back();
      memset(static_cast<void*>(d), 0, sizeof *d);
      d->obj.lnk.type = OBJ_NODE_OBJECT;
      d->obj.lnk.sub = OBJSUB_DISPRES;
      d->obj.oid = 1000 + i;
      d->prepared = 1;
      // True for i = 4, 9, 14 and so on, 200 objects in all. Since 5 and 8 have no common factor,
      // each of the eight lists receives 25 of them among its 125 objects.
      bool blended = i % 5 == 4;
      // Only unblended objects draw a number here, so changing the blended share also shifts the
      // random values of the objects that follow.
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
      // Three floats per vertex at a stride of 12 bytes; the 12 floats of the array make up the 4
      // vertices that the indices 0 to 3 address.
      s.streams[0] = {3, 12, reinterpret_cast<uintptr_t>(vertices)};
      s.textures[0] = 1 + rng() % 8;
      // x runs from -20 to 19, y from -10 to 9 and z from -5 to -204. Near objects can thus lie
      // outside the view, for example x = 19 at z = -5, while the far ones fit in it. The braces
      // fix the order in which the three numbers are drawn.
      s.boundCentre = {static_cast<float>(rng() % 40) - 20.0f,
                       static_cast<float>(rng() % 20) - 10.0f,
                       -5.0f - static_cast<float>(rng() % 200)};
      s.boundRadius = 1.0f;
      d->flags = (i % 3 == 0) ? 0x100000 : 0;  // a third asks for view culling
      RenderList& l = lists[i % 8];
      l.cullEnabled = 1;
      RenderListPush(&l, &d->obj, nullptr);
    }
  }
  ~Frame() {
    for (RenderList& l : lists) RenderListFree(&l);
    // Drops the current program while the stubs are still installed, because the program nodes die
    // with this Frame.
    RStateUseProgram(nullptr, 0);
    // Comes last: the table being replaced is a member of this object and mustn't stay installed
    // after it is gone.
    GLApiInstall(previous);
  }
};

// The lists are filled once, by Frame, and nothing reshuffles them between iterations, so each
// pass starts from what the previous one left behind. Sort1000 measures sorting from a shuffled
// order instead.
void ListFrame1000(benchmark::State& state) {
  Frame f;
  gGLCalls = 0;
  for (auto _ : state) {
    for (RenderList& l : f.lists) {
      RenderListCull(&l);
      RenderListSort(&l);
      RenderListSortTriangles(&l);
      RenderListDraw(&l, 0x40);
    }
  }
  state.counters["gl_calls_per_frame"] =
      benchmark::Counter(static_cast<double>(gGLCalls) / static_cast<double>(state.iterations()));
}
BENCHMARK(ListFrame1000)->Unit(benchmark::kMicrosecond);

// 1,000 items with random keys: a fifth blended, some hidden, forced flags, five programs.
struct SortInput {
  std::deque<ObjDispRes> objects;
  std::vector<RenderListItem> items;
  ResNode programs[5];
  ShaderProgram payloads[5];
  SortInput() {
    // The order 128 appears twice, so items of two different programs can tie on it.
    static const uint8_t kOrders[5] = {124, 125, 128, 255, 128};
    for (int p = 0; p < 5; p++) {
      memset(static_cast<void*>(&payloads[p]), 0, sizeof payloads[p]);
      payloads[p].drawOrder = kOrders[p];
      memset(static_cast<void*>(&programs[p]), 0, sizeof programs[p]);
      programs[p].lnk.type = OBJ_NODE_RESOURCE;
      programs[p].lnk.sub = RESSUB_SHADERPROGRAM;
      programs[p].data = &payloads[p];
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 1000; i++) {
      objects.emplace_back();
      ObjDispRes* d = &objects.back();
      memset(static_cast<void*>(d), 0, sizeof *d);
      d->obj.lnk.type = OBJ_NODE_OBJECT;
      d->obj.lnk.sub = OBJSUB_DISPRES;
      d->obj.oid = 5000 + static_cast<uint32_t>(rng() % 100000);
      d->lightGroup = rng() % 4;
      d->draw.textures[0] = rng() % 8;
      RenderListItem it;
      memset(static_cast<void*>(&it), 0, sizeof it);
      it.object = &d->obj;
      it.program = &programs[rng() % 5];
      it.viewPos.z = -static_cast<float>(rng() % 500);
      it.cullState = rng() % 20 == 0 ? -1 : 0;
      // The two flags are drawn independently, about one item in five and one in fifty, so an item
      // can carry both.
      it.sortFlags = (rng() % 5 == 0 ? RL_SORT_BLENDED : 0) | (rng() % 50 == 0 ? RL_SORT_FIRST : 0);
      // Runs after the object, program and flags are set, since it fills in the item's sort keys,
      // which the peer later copies into its own records.
      RenderListItemKeys(&it);
      items.push_back(it);
    }
  }
};

void Sort1000(benchmark::State& state) {
  SortInput in;
  RenderList list;
  memset(static_cast<void*>(&list), 0, sizeof list);
  RenderListInit(&list, 1024);
  // The count is set directly, without pushing. The 1,000 items have to stay within the 1,024
  // asked for above, because the copy below writes straight into the list's storage.
  list.count = static_cast<int32_t>(in.items.size());
  for (auto _ : state) {
    // Restores the shuffled order, as the previous pass left the list sorted. The copy is timed,
    // and the peer times one of the same size.
    memcpy(static_cast<void*>(list.items), in.items.data(),
           in.items.size() * sizeof(RenderListItem));
    RenderListSort(&list);
    benchmark::DoNotOptimize(list.items);
  }
  RenderListFree(&list);
}
BENCHMARK(Sort1000)->Unit(benchmark::kMicrosecond);

// The same keys in a record of the same size, ordered by one inline comparison.
struct PeerRecord {
  int32_t cull;
  uint32_t flags;
  uint8_t subtype, priority, lightGroup;
  const void* program;
  uint32_t texture;
  float z;
  uint32_t id;
  // With 8-byte pointers the fields before this one end at byte 36. For an item of S bytes the
  // record then holds 36 + S - 40 = S - 4 bytes, which alignment to 8 rounds up to S. Adding a
  // field above means working out the 40 again.
  char pad[sizeof(RenderListItem) - 40];
};

void Sort1000_Peer(benchmark::State& state) {
  SortInput in;
  std::vector<PeerRecord> records(in.items.size());
  for (size_t i = 0; i < records.size(); i++) {
    const RenderListItem& it = in.items[i];
    records[i] =
        PeerRecord{it.cullState != 0, it.sortFlags, it.subtype,   it.priority, it.lightGroup,
                   it.program,        it.texture0,  it.viewPos.z, it.objId,    {}};
  }
  std::vector<PeerRecord> work(records.size());
  for (auto _ : state) {
    memcpy(static_cast<void*>(work.data()), records.data(), records.size() * sizeof(PeerRecord));
    std::sort(work.begin(), work.end(), [](const PeerRecord& a, const PeerRecord& b) {
      if (a.cull != b.cull) return a.cull < b.cull;
      // Records with this flag bit go after those without it: when the bits differ, a comes first
      // exactly when b has it.
      bool ba = a.flags & 4, bb = b.flags & 4;
      if (ba != bb) return bb;
      if (a.priority != b.priority) return a.priority < b.priority;
      if (a.program != b.program) return a.program < b.program;
      if (a.lightGroup != b.lightGroup) return a.lightGroup < b.lightGroup;
      if (a.texture != b.texture) return a.texture < b.texture;
      // View-space z is negative in front of the camera. Flagged records therefore go far to near,
      // -400 before -10, and the others near to far.
      if (a.z != b.z) return ba ? a.z < b.z : a.z > b.z;
      return a.id < b.id;
    });
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(Sort1000_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
