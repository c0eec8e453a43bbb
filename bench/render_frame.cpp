// One frame of the world and the renderer: the object update and the render frame with 1,000
// display objects sharing one small mesh and "shader0", half in the main view and half in the
// view of camera slot 1, drawn into a GL table that only counts its calls (no driver time).
// Frame1000 reports the GL calls per frame as a counter; Frame1000NoStateCache the same frame's
// calls with the render-state cache switched off.
#include <benchmark/benchmark.h>
#include <string.h>

#include <type_traits>

#include "app/services.h"
#include "core/mempool.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objupdate.h"
#include "objects/res.h"
#include "objects/respack.h"
#include "objects/respack_layout.h"
#include "render/camera.h"
#include "render/glapi.h"
#include "render/meshdraw.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/video.h"
#include "tools/packwrite.h"
#include "bench/support/frame_quads.h"
#include "bench/support/install_root.h"

namespace {

uint64_t gCalls;

template <class F>
struct Counting;
template <class R, class... A>
struct Counting<R (*)(A...)> {
  static R Call(A...) {
    ++gCalls;
    if constexpr (std::is_same_v<R, GLenum>) return GL_FRAMEBUFFER_COMPLETE;
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

template <class F>
void Count(F& member) {
  member = &Counting<F>::Call;
}

GLApi* CountingTable() {
  static GLApi api;
#define ZQ_COUNT(name) Count(api.name)
  ZQ_COUNT(ShadeModel);
  ZQ_COUNT(GetIntegerv);
  ZQ_COUNT(GetString);
  ZQ_COUNT(GetError);
  ZQ_COUNT(Hint);
  ZQ_COUNT(LightModeli);
  ZQ_COUNT(LightModelfv);
  ZQ_COUNT(Enable);
  ZQ_COUNT(Disable);
  ZQ_COUNT(FrontFace);
  ZQ_COUNT(ClearDepth);
  ZQ_COUNT(ClearStencil);
  ZQ_COUNT(ClearColor);
  ZQ_COUNT(Clear);
  ZQ_COUNT(Viewport);
  ZQ_COUNT(MatrixMode);
  ZQ_COUNT(LoadIdentity);
  ZQ_COUNT(Ortho);
  ZQ_COUNT(Translatef);
  ZQ_COUNT(Finish);
  ZQ_COUNT(ActiveTexture);
  ZQ_COUNT(ClientActiveTexture);
  ZQ_COUNT(BindTexture);
  ZQ_COUNT(EnableVertexAttribArray);
  ZQ_COUNT(DisableVertexAttribArray);
  ZQ_COUNT(VertexAttrib4fv);
  ZQ_COUNT(BlendFunc);
  ZQ_COUNT(BlendEquation);
  ZQ_COUNT(CullFace);
  ZQ_COUNT(DepthFunc);
  ZQ_COUNT(DepthMask);
  ZQ_COUNT(PolygonMode);
  ZQ_COUNT(LineWidth);
  ZQ_COUNT(DrawBuffer);
  ZQ_COUNT(DrawBuffers);
  ZQ_COUNT(ReadBuffer);
  ZQ_COUNT(BindFramebuffer);
  ZQ_COUNT(GenBuffers);
  ZQ_COUNT(DeleteBuffers);
  ZQ_COUNT(BindBuffer);
  ZQ_COUNT(BufferData);
  ZQ_COUNT(ReadPixels);
  ZQ_COUNT(CreateShader);
  ZQ_COUNT(ShaderSource);
  ZQ_COUNT(CompileShader);
  ZQ_COUNT(GetShaderiv);
  ZQ_COUNT(GetShaderInfoLog);
  ZQ_COUNT(DeleteShader);
  ZQ_COUNT(CreateProgram);
  ZQ_COUNT(AttachShader);
  ZQ_COUNT(BindAttribLocation);
  ZQ_COUNT(BindFragDataLocation);
  ZQ_COUNT(LinkProgram);
  ZQ_COUNT(GetProgramiv);
  ZQ_COUNT(GetProgramInfoLog);
  ZQ_COUNT(DeleteProgram);
  ZQ_COUNT(UseProgram);
  ZQ_COUNT(GetActiveUniform);
  ZQ_COUNT(GetUniformLocation);
  ZQ_COUNT(GetActiveAttrib);
  ZQ_COUNT(GetAttribLocation);
  ZQ_COUNT(GetUniformBlockIndex);
  ZQ_COUNT(GetActiveUniformBlockName);
  ZQ_COUNT(GetActiveUniformBlockiv);
  ZQ_COUNT(GetActiveUniformsiv);
  ZQ_COUNT(GetActiveUniformName);
  ZQ_COUNT(UniformBlockBinding);
  ZQ_COUNT(Uniform1iv);
  ZQ_COUNT(Uniform1fv);
  ZQ_COUNT(Uniform2fv);
  ZQ_COUNT(Uniform3fv);
  ZQ_COUNT(Uniform4fv);
  ZQ_COUNT(UniformMatrix3fv);
  ZQ_COUNT(UniformMatrix3x4fv);
  ZQ_COUNT(UniformMatrix4x3fv);
  ZQ_COUNT(UniformMatrix4fv);
  ZQ_COUNT(BindBufferBase);
  ZQ_COUNT(BufferSubData);
  ZQ_COUNT(DebugMessageCallback);
  ZQ_COUNT(DebugMessageControl);
  ZQ_COUNT(PixelStorei);
  ZQ_COUNT(TexParameterf);
  ZQ_COUNT(VertexAttribPointer);
  ZQ_COUNT(DrawArrays);
  ZQ_COUNT(DrawRangeElements);
  ZQ_COUNT(GenTextures);
  ZQ_COUNT(DeleteTextures);
  ZQ_COUNT(TexParameteri);
  ZQ_COUNT(TexParameterfv);
  ZQ_COUNT(TexImage2D);
  ZQ_COUNT(CopyTexSubImage2D);
  ZQ_COUNT(GenerateMipmap);
  ZQ_COUNT(GenFramebuffers);
  ZQ_COUNT(FramebufferTexture2D);
  ZQ_COUNT(FramebufferRenderbuffer);
  ZQ_COUNT(CheckFramebufferStatus);
  ZQ_COUNT(BlitFramebuffer);
  ZQ_COUNT(GenRenderbuffers);
  ZQ_COUNT(BindRenderbuffer);
  ZQ_COUNT(RenderbufferStorageMultisample);
  ZQ_COUNT(GetGLXExtensions);
  ZQ_COUNT(SwapInterval);
  ZQ_COUNT(SwapBuffers);
#undef ZQ_COUNT
  return &api;
}

// A program resource "shader0" with the built-in row's draw hook, made in memory.
ResNode* Shader0() {
  static ShaderProgram program;
  memset(static_cast<void*>(&program), 0, sizeof program);
  program.glProgram = 1;
  program.attribMask = 0x13;  // in_Position 0, in_Color 1, in_TexCoord0 4
  MeshDrawFn hook = nullptr;
  MeshDrawBuiltin("shader0", &hook, &program.drawOrder);
  program.draw = reinterpret_cast<ShaderObjectFn>(hook);
  ResNode* res = nullptr;
  ResCreate(&res, RESSUB_SHADERPROGRAM, sizeof(ResNode), RES_CREATE_UNREGISTERED, "shader0", 1);
  if (!res) return nullptr;
  res->data = &program;
  ResRegister(res, 0);
  return res;
}

bool SetUpWorld() {
  static int state = -1;
  if (state >= 0) return state == 1;
  state = 0;
  bench::InstallRoot();
  MMS_InitDefault();
  GLApiInstall(CountingTable());
  VidSetMode(0, 1280, 720, 16.0f / 9.0f, 0, 0);
  VidSetScreenSize(1280, 720);
  if (RStateInit() != 0 || ResInit() != 0 || ObjInit() != 0 || ObjReset(0) != 0) return false;
  CamInit();
  AppBindObjectRendering();
  if (ResLoadCompiled() != 0 || ObjCreateRoots() != 0) return false;
  RenderSetupTargets();
  if (RenderTargetsCreate() != 0) return false;
  if (!bench::FrameQuads(bench::FrameQuad(0), Shader0())) return false;
  state = 1;
  return true;
}

// Frames of the world into the counting table; the GL calls per frame as a counter. With
// noCache the render-state cache is switched off: every state setter issues its GL call.
void Frames(benchmark::State& state, int noCache) {
  if (!SetUpWorld()) return state.SkipWithError("world set-up failed");
  gRStateNoCache = noCache;
  ObjUpdateAll(0);
  RenderFrame(0);
  uint64_t calls = 0, frames = 0;
  for (auto _ : state) {
    gCalls = 0;
    ObjUpdateAll(0);
    RenderFrame(0);
    calls += gCalls;
    ++frames;
  }
  gRStateNoCache = 0;
  state.counters["gl_calls_per_frame"] = frames ? static_cast<double>(calls) / frames : 0;
}

void Frame1000(benchmark::State& state) {
  Frames(state, 0);
  state.counters["main_items"] = RenderViewGet(0)->lists[0].count;
  state.counters["cam1_items"] = RenderViewGet(1)->lists[0].count;
}
BENCHMARK(Frame1000)->Unit(benchmark::kMillisecond);

// The same frame without the render-state cache (compare the two counters).
void Frame1000NoStateCache(benchmark::State& state) { Frames(state, 1); }
BENCHMARK(Frame1000NoStateCache)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
