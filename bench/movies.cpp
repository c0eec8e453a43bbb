// Movies and camera frames against the least work the same result needs: a deflated GLCGZ key
// frame of 1280 x 720 DXT1 (460,800 bytes) against zlib's uncompress of the same bytes; a delta
// frame changing a quarter of its units against a memcpy of the whole frame; 60 Theora frames
// of 1280 x 720 through our clip (4 workers, precache 40) against a plain decode loop over the
// same packets that packs each picture as the clip does; one 640 x 480 YUYV frame to RGB
// against a memcpy of the RGB bytes.
#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <string.h>
#include <theora/theoradec.h>
#include <zlib.h>

#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "media/glcgz2.h"
#include "media/oggplayer.h"
#include "media/videoplayer.h"
#include "media/webcam.h"
#include "tools/moviewrite.h"

namespace {

using Bytes = std::vector<uint8_t>;

moviewrite::GlcgzOptions Hd(bool zlib) {
  moviewrite::GlcgzOptions o;
  o.width = 1280;
  o.height = 720;
  o.zlib = zlib;
  return o;
}

// Smooth frames with some noise, as pictures compress.
std::vector<Bytes> HdFrames(double changed) {
  std::mt19937 rng(1);
  std::vector<Bytes> f = moviewrite::GlcgzRandomFrames(Hd(false), 2, changed, &rng);
  for (Bytes& b : f) {
    for (size_t i = 0; i < b.size(); i++) {
      if (i % 7) b[i] = static_cast<uint8_t>(i / 64);
    }
  }
  return f;
}

struct Opened {
  Bytes movie;
  glcgz2_handle* h = nullptr;
  Opened(const moviewrite::GlcgzOptions& o, const std::vector<Bytes>& frames, int show) {
    movie = moviewrite::GlcgzMovie(o, frames, {});
    glcgz2_open_to_memory(movie.data(), static_cast<uint32_t>(movie.size()), &h);
    for (int f = 1; f <= show; f++) {
      glcgz2_set_time(h, (f - 1) * (1000.0f / o.fps), 0);
      glcgz2_update(h);
    }
  }
  ~Opened() { glcgz2_close(&h); }
};

void GlcgzKey720p(benchmark::State& state) {
  Opened m(Hd(true), HdFrames(1.0), 1);
  for (auto _ : state) {
    glcgz2_decode_frame(m.h, 1, nullptr);
    benchmark::DoNotOptimize(m.h->frame);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 460800);
}
BENCHMARK(GlcgzKey720p);

void GlcgzKey720p_Peer(benchmark::State& state) {
  Opened m(Hd(true), HdFrames(1.0), 1);
  Bytes out(460800);
  for (auto _ : state) {
    uLongf len = out.size();
    uncompress(out.data(), &len, m.h->stored, m.h->storedSize);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 460800);
}
BENCHMARK(GlcgzKey720p_Peer);

void GlcgzDelta720p(benchmark::State& state) {
  Opened m(Hd(false), HdFrames(0.25), 2);
  for (auto _ : state) {
    glcgz2_decode_frame(m.h, 0, nullptr);
    benchmark::DoNotOptimize(m.h->frame);
  }
}
BENCHMARK(GlcgzDelta720p);

void GlcgzDelta720p_Peer(benchmark::State& state) {
  Bytes a(460800, 1), b(460800);
  for (auto _ : state) {
    memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(GlcgzDelta720p_Peer);

std::once_flag gClipMade;
Bytes gClip;

const Bytes& Clip720() {
  std::call_once(gClipMade, [] {
    moviewrite::TheoraOptions o;
    o.width = 1280;
    o.height = 720;
    o.fps = 30;
    o.keyEvery = 30;
    gClip = moviewrite::TheoraClip(o, 60, [&](int i, uint8_t* y, uint8_t* u, uint8_t* v) {
      for (int r = 0; r < 720; r++) {
        for (int c = 0; c < 1280; c++) y[r * 1280 + c] = static_cast<uint8_t>(c / 5 + r / 3 + i);
      }
      memset(u, 100 + i, 640 * 360);
      memset(v, 150 - i, 640 * 360);
    });
  });
  return gClip;
}

// Both sides play the clip once before the timing (first touches of fresh memory cost more
// than decoding on some machines), so that each measures a player that has shown a clip. The
// player looks for a frame once a millisecond (a game looks once a frame): sleeps of a few
// microseconds woke it so often that it kept preempting the decoding worker, whose decoding
// then took about twice the plain loop's time. A look that finds nothing costs at most a
// millisecond, at the precache's fill and at the end. Time is wall time on both sides; CPU is
// the whole process's (the workers' and the player's on this side).
void PlayClip(const Bytes& clip) {
  const auto pause = std::chrono::milliseconds(1);
  oggplayer_handle* h = nullptr;
  oggplayer_open("bench", clip.data(), static_cast<int>(clip.size()), &h);
  int rc = 1;
  while (rc != 2) {
    while (h->clip->readyFrames() == 0 && !h->clip->isDone()) std::this_thread::sleep_for(pause);
    rc = oggplayer_update(h, 1.0f / 30, 1);
    if (rc == 1) std::this_thread::sleep_for(pause);  // the precache is filling
  }
  oggplayer_close(&h);
}

void Theora720p(benchmark::State& state) {
  const Bytes& clip = Clip720();
  oggplayer_init(nullptr, nullptr, nullptr, nullptr, 40);
  PlayClip(clip);
  for (auto _ : state) PlayClip(clip);
  oggplayer_shutdown();
}
BENCHMARK(Theora720p)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// A plain decode loop over the clip's packets, each picture packed as the player hands it out
// (Y, U, V a pixel: the textures take nothing else) into one buffer.
int DecodeClip(const Bytes& clip, Bytes* packed) {
  ogg_sync_state oy;
  ogg_sync_init(&oy);
  char* buf = ogg_sync_buffer(&oy, static_cast<long>(clip.size()));
  memcpy(buf, clip.data(), clip.size());
  ogg_sync_wrote(&oy, static_cast<long>(clip.size()));
  ogg_stream_state os;
  bool stream = false;
  th_info info;
  th_comment tc;
  th_info_init(&info);
  th_comment_init(&tc);
  th_setup_info* setup = nullptr;
  th_dec_ctx* dec = nullptr;
  ogg_page og;
  int frames = 0;
  while (ogg_sync_pageout(&oy, &og) == 1) {
    if (!stream) {
      ogg_stream_init(&os, ogg_page_serialno(&og));
      stream = true;
    }
    ogg_stream_pagein(&os, &og);
    ogg_packet op;
    while (ogg_stream_packetout(&os, &op) == 1) {
      if (!dec) {
        if (th_decode_headerin(&info, &tc, &setup, &op) == 0) dec = th_decode_alloc(&info, setup);
        if (!dec) continue;
      }
      ogg_int64_t gp;
      if (th_decode_packetin(dec, &op, &gp) == 0) {
        th_ycbcr_buffer yuv;
        th_decode_ycbcr_out(dec, yuv);
        const vplay::Plane planes[3] = {{yuv[0].data, yuv[0].stride},
                                        {yuv[1].data, yuv[1].stride},
                                        {yuv[2].data, yuv[2].stride}};
        packed->resize(size_t(info.pic_width) * info.pic_height * 3);
        vplay::PackYuv(planes, info.pixel_fmt == TH_PF_444 ? 0 : 1,
                       info.pixel_fmt == TH_PF_420 ? 1 : 0, static_cast<int>(info.pic_x),
                       static_cast<int>(info.pic_y), static_cast<int>(info.pic_width),
                       static_cast<int>(info.pic_height), 3, packed->data());
        benchmark::DoNotOptimize(packed->data());
        frames++;
      }
    }
  }
  th_decode_free(dec);
  th_setup_free(setup);
  th_comment_clear(&tc);
  th_info_clear(&info);
  if (stream) ogg_stream_clear(&os);
  ogg_sync_clear(&oy);
  return frames;
}

void Theora720p_Peer(benchmark::State& state) {
  const Bytes& clip = Clip720();
  Bytes packed;
  DecodeClip(clip, &packed);
  for (auto _ : state) benchmark::DoNotOptimize(DecodeClip(clip, &packed));
}
BENCHMARK(Theora720p_Peer)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void Yuyv640(benchmark::State& state) {
  Bytes yuyv(640 * 480 * 2), rgb(640 * 480 * 3);
  for (size_t i = 0; i < yuyv.size(); i++) yuyv[i] = static_cast<uint8_t>(i * 7);
  for (auto _ : state) {
    WebcamYuyvToRgb(yuyv.data(), rgb.data(), 640, 480);
    benchmark::DoNotOptimize(rgb.data());
  }
}
BENCHMARK(Yuyv640);

void Yuyv640_Peer(benchmark::State& state) {
  Bytes a(921600, 3), b(921600);
  for (auto _ : state) {
    memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(Yuyv640_Peer);

}  // namespace
