// The render-state cache and the transform state against the work they save or replace.
// BlendHit: a blend request the cache already holds, against setting the same blend state in
// GL (llvmpipe on the X server in DISPLAY). ModelMat34: the model setter (products and normal
// matrix) against a plain 4x4 product and 3x3 inverse of the same inputs.
#include <benchmark/benchmark.h>
#include <SDL/SDL.h>
#include <stdlib.h>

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

}  // namespace

BENCHMARK_MAIN();
