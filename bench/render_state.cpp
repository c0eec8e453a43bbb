// The render-state cache and the transform state against the work they save or replace.
// BlendHit: a blend request the cache already holds, against setting the same blend state in
// GL (llvmpipe on the X server in DISPLAY). ModelMat34: the model setter (products and normal
// matrix) against a plain 4x4 product and 3x3 inverse of the same inputs. LoadShader0: loading
// "shader0" from the data set (file, sources, compile, link, scan, resources) against compiling
// and linking the same sources. UniformHit: an unchanged vec4 set through its resolved handle,
// against glUniform4fv of a changed vec4; UniformHitByName: the same set by name.
#include <benchmark/benchmark.h>
#include <SDL/SDL.h>
#include <stdlib.h>

#include <string>

#include "bench/support/install_root.h"
#include "core/fileutil.h"
#include "core/mempool.h"
#include "objects/res.h"
#include "render/shader.h"
#include "render/uniforms.h"

#include "core/vecmath.h"
#include "render/rstate.h"
#include "render/video.h"
#include "render/window.h"
#include "render/xform.h"

namespace {

// A small window for the GL cases; false when there is no X display.
bool GLWindow() {
  static int state = -1;
  if (state < 0) {
    state = 0;
    if (getenv("DISPLAY")) {
      setenv("SDL_VIDEODRIVER", "x11", 1);
      // Every compile compiles: Mesa's shader cache would answer the peer's identical sources
      // from disk and leave only file reads to compare.
      setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
      VidSetMode(0, 64, 48, 4.0f / 3.0f, -1, -1);
      if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) == 0 && WndInit() == 0 &&
          VidInit() == 0 && RStateInit() == 0)
        state = 1;
    }
  }
  return state == 1;
}

void BlendHit(benchmark::State& state) {
  if (!GLWindow()) return state.SkipWithError("no X display");
  RStateSetBlend(2);
  for (auto _ : state) RStateSetBlend(2);
}
BENCHMARK(BlendHit);

void BlendHit_Peer(benchmark::State& state) {
  if (!GLWindow()) return state.SkipWithError("no X display");
  for (auto _ : state) {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glBlendEquation(GL_FUNC_ADD);
  }
  glFinish();
}
BENCHMARK(BlendHit_Peer);

Mat34 SampleModel() {
  Mat34 m;
  const Vec3 angles = {0.3f, 0.7f, -0.2f}, position = {1.0f, 2.0f, 3.0f}, scale = {1, 2, 1};
  Mat34Compose(&m, &angles, &position, &scale);
  return m;
}

void ModelMat34(benchmark::State& state) {
  XformState s{};
  Mat4 p{}, v{};
  for (int i = 0; i < 16; ++i) p.m[i] = v.m[i] = (i % 5 == 0) ? 1.0f : 0.01f * i;
  XformSetProjection(&s, &p);
  XformSetView(&s, &v);
  Mat34 m = SampleModel();
  for (auto _ : state) {
    XformSetModelMat34(&s, &m);
    benchmark::DoNotOptimize(s.normal);
  }
}
BENCHMARK(ModelMat34);

void ModelMat34_Peer(benchmark::State& state) {
  Mat4 v{}, model{}, mv;
  for (int i = 0; i < 16; ++i) v.m[i] = (i % 5 == 0) ? 1.0f : 0.01f * i;
  Mat34 m = SampleModel();
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) model.m[c * 4 + r] = m.rot.m[c * 3 + r];
  model.m[12] = m.pos.x;
  model.m[13] = m.pos.y;
  model.m[14] = m.pos.z;
  model.m[15] = 1.0f;
  for (auto _ : state) {
    Mat4Mul(&mv, &v, &model);
    Mat3 upper, inverse;
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) upper.m[c * 3 + r] = mv.m[c * 4 + r];
    Mat3Invert(&inverse, &upper);
    benchmark::DoNotOptimize(inverse);
  }
}
BENCHMARK(ModelMat34_Peer);

// The data set's shaders and one extra program (a vec4 uniform) in a temporary install folder,
// with a fresh resource module; false without a window.
bool ShaderSetup() {
  static int state = -1;
  if (state >= 0) return state == 1;
  state = 0;
  if (!GLWindow()) return false;
  MMS_InitDefault();
  const std::string dir = bench::InstallRoot() + "/data/prod/shaders";
  DirCreate(dir.c_str(), 1);
  const std::string from = std::string(ZQ_DATA_SET_DIR) + "/prod/shaders/";
  for (const char* file :
       {"shader0.shader", "std_vert.glsl", "std_frag.glsl", "plain.vert", "textured_fog.frag"}) {
    if (FileCopy((from + file).c_str(), (dir + "/" + file).c_str()) < 0) return false;
  }
  FILE* f = fopen((dir + "/tint.shader").c_str(), "w");
  if (!f) return false;
  fputs(
      "Name: tint\nVertShader: std_vert.glsl\nVertShader: plain.vert\nFragShader: tint.frag\n"
      "VertData: in_Position 0\n",
      f);
  fclose(f);
  f = fopen((dir + "/tint.frag").c_str(), "w");
  if (!f) return false;
  fputs(
      "in vec4 vColor;\nin vec2 vTexCoord0;\nin float vDepth;\nuniform vec4 uTint;\n"
      "out vec4 out_Color;\nvoid main() { out_Color = vColor * uTint; }\n",
      f);
  fclose(f);
  ResInit();
  ResReset(0);
  ResGetServices()->freeData = ShaderFreeResource;
  state = 1;
  return true;
}

void LoadShader0(benchmark::State& state) {
  if (!ShaderSetup()) return state.SkipWithError("no X display or data");
  ResNode* slot = nullptr;
  for (auto _ : state) {
    if (ShaderProgramLoad(&slot, "shader0", 0) != 0) return state.SkipWithError("load failed");
  }
  glFinish();
}
BENCHMARK(LoadShader0)->Unit(benchmark::kMillisecond);

// The two stages' sources as the loader hands them to the compiler.
std::string StageText(std::initializer_list<const char*> files) {
  std::string text;
  for (const char* file : files) {
    FILE* f = fopen((std::string(ZQ_DATA_SET_DIR) + "/prod/shaders/" + file).c_str(), "rb");
    if (!f) continue;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
  }
  return text;
}

GLuint Compile(GLenum stage, const std::string& text) {
  GLuint shader = glCreateShader(stage);
  const GLchar* strings[3] = {"#version 150 core\n", ShaderDefines(), text.c_str()};
  glShaderSource(shader, 3, strings, nullptr);
  glCompileShader(shader);
  GLint status = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  return status == 1 ? shader : 0;
}

void LoadShader0_Peer(benchmark::State& state) {
  if (!ShaderSetup()) return state.SkipWithError("no X display or data");
  const std::string vert = StageText({"std_vert.glsl", "plain.vert"});
  const std::string frag = StageText({"std_frag.glsl", "textured_fog.frag"});
  GLuint previous = 0, previousV = 0, previousF = 0;
  for (auto _ : state) {
    if (previous) {
      glDeleteShader(previousV);
      glDeleteShader(previousF);
    }
    GLuint v = Compile(GL_VERTEX_SHADER, vert), f = Compile(GL_FRAGMENT_SHADER, frag);
    GLuint program = glCreateProgram();
    if (previous) glDeleteProgram(previous);
    glAttachShader(program, v);
    glAttachShader(program, f);
    glBindAttribLocation(program, 0, "in_Position");
    glBindAttribLocation(program, 1, "in_Color");
    glBindAttribLocation(program, 4, "in_TexCoord0");
    glBindFragDataLocation(program, 0, "out_Color");
    glLinkProgram(program);
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != 1) return state.SkipWithError("link failed");
    previous = program;
    previousV = v;
    previousF = f;
  }
  glDeleteProgram(previous);
  glDeleteShader(previousV);
  glDeleteShader(previousF);
  glFinish();
}
BENCHMARK(LoadShader0_Peer)->Unit(benchmark::kMillisecond);

ResNode* gTint;
bool TintCurrent() {
  if (!ShaderSetup()) return false;
  if (!gTint && ShaderProgramLoad(&gTint, "tint", 0) != 0) return false;
  RStateUseProgram(gTint, 0);
  return ShaderGetUniform("uTint") != nullptr;
}

void UniformHit(benchmark::State& state) {
  if (!TintCurrent()) return state.SkipWithError("no program");
  ShaderUniform* tint = ShaderGetUniform("uTint");
  const float value[4] = {0.5f, 0.25f, 1.0f, 1.0f};
  ShaderUniformSet(tint, UNIFORM_VEC4, 1, value);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ShaderUniformSet(tint, UNIFORM_VEC4, 1, value));
  }
}
BENCHMARK(UniformHit);

void UniformHit_Peer(benchmark::State& state) {
  if (!TintCurrent()) return state.SkipWithError("no program");
  const GLint location = ShaderGetUniform("uTint")->location;
  float value[4] = {0.5f, 0.25f, 1.0f, 1.0f};
  for (auto _ : state) {
    value[0] = value[0] == 0.5f ? 0.75f : 0.5f;
    glUniform4fv(location, 1, value);
  }
  glFinish();
}
BENCHMARK(UniformHit_Peer);

void UniformHitByName(benchmark::State& state) {
  if (!TintCurrent()) return state.SkipWithError("no program");
  const float value[4] = {0.5f, 0.25f, 1.0f, 1.0f};
  ShaderSetUniform("uTint", UNIFORM_VEC4, 1, value);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ShaderSetUniform("uTint", UNIFORM_VEC4, 1, value));
  }
}
BENCHMARK(UniformHitByName);

}  // namespace
