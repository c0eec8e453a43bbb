// Texture upload of a compiled image on Mesa's software renderer (needs an X display; under
// ctest the Xvfb fixture's): Upload1024 is imgLoad of a 1024 x 1024 RGB payload with mip levels
// (the texture is deleted after each run), Upload1024_Peer the same bytes through glTexImage2D
// and glGenerateMipmap.
#include <benchmark/benchmark.h>
#include <SDL/SDL.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "core/mempool.h"
#include "media/imgres.h"
#include "objects/respack_layout.h"
#include "render/glapi.h"
#include "render/rstate.h"
#include "render/video.h"
#include "render/window.h"
#include "bench/support/gl_window.h"

namespace {

// Times the upload of one generated image through imgLoad and through direct GL calls, both fed by
// Payload. The window, the memory pools and the render-state cache are set up on the first call
// and the outcome is stored, so both cases share one window and a failed opening is not tried
// again. Each timed pass ends its upload with glFinish, so work the driver has queued is included,
// and deletes its texture so that none pile up.
bool OpenWindow() {
  static const bool open = [] {
    MMS_InitDefault();
    return bench::OpenGLWindow(64, 48, 4.0f / 3.0f) && RStateInit() == 0;
  }();
  return open;
}

const int kSide = 1024;

std::vector<uint8_t> Payload() {
  // 1024 x 1024 x 3 = 3,145,728 bytes, with no padding between rows.
  const uint32_t size = kSide * kSide * 3;
  std::vector<uint8_t> p(IMG_PAYLOAD_SIZE + size);
  packfmt::PutU16(p.data() + packfmt::kImgFormat, IMGFMT_RGB);
  packfmt::PutU16(p.data() + packfmt::kImgFlags, IMG_FLAG_MIPMAPS);
  packfmt::PutU16(p.data() + packfmt::kImgDims, 2);
  packfmt::PutU16(p.data() + packfmt::kImgWidth, kSide);
  packfmt::PutU16(p.data() + packfmt::kImgHeight, kSide);
  packfmt::PutU32(p.data() + packfmt::kImgDataSize, size);
  // The offset is counted from the field itself: its own position plus the stored value gives
  // IMG_PAYLOAD_SIZE, where the pixels begin.
  packfmt::PutU32(p.data() + packfmt::kImgPixels, IMG_PAYLOAD_SIZE - packfmt::kImgPixels);
  // The pattern repeats every 256 bytes and shifts by one every 2,048: byte 0 is 0, while byte
  // 2048 is 14336 + 1, which is 1 in eight bits.
  for (uint32_t i = 0; i < size; i++)
    p[IMG_PAYLOAD_SIZE + i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  return p;
}

void Upload1024(benchmark::State& state) {
  if (!OpenWindow()) {
    state.SkipWithError("no X display");
    return;
  }
  std::vector<uint8_t> p = Payload();
  for (auto _ : state) {
    // imgLoad works on the payload in place, as the texture name read back from it below shows, so
    // the flags are written again to start each pass alike.
    packfmt::PutU16(p.data() + packfmt::kImgFlags, IMG_FLAG_MIPMAPS);
    imgLoad(p.data());
    glFinish();
    GLuint t = ImgPayloadU32(p.data(), packfmt::kImgTexture);
    glDeleteTextures(1, &t);
  }
}
BENCHMARK(Upload1024)->Unit(benchmark::kMillisecond);

void Upload1024_Peer(benchmark::State& state) {
  if (!OpenWindow()) {
    state.SkipWithError("no X display");
    return;
  }
  std::vector<uint8_t> p = Payload();
  for (auto _ : state) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // Declares the rows tightly packed; at 3,072 bytes a row is a multiple of four anyway.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, kSide, kSide, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 p.data() + IMG_PAYLOAD_SIZE);
    glGenerateMipmap(GL_TEXTURE_2D);
    glFinish();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &t);
  }
}
BENCHMARK(Upload1024_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
