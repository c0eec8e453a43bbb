#include "media/videoplayer.h"

#include <ogg/ogg.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <theora/theoradec.h>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/gamelog.h"
#include "core/thread.h"

namespace vplay {
namespace {

void* (*gAlloc)(size_t) = malloc;
void (*gFree)(void*) = free;

// The most bytes one decoded frame may take, counted at four bytes a pixel of the coded frame
// (a frame with alpha takes four a pixel of its picture, the decoder's planes at most three of
// the frame): 64 MiB, a 4096 x 4096 frame, about four times a 1920 x 2160 one (a full-HD
// picture with its alpha stacked under it). A texture limit alone does not bound it: a GL may
// take textures of 32768 pixels a side, where a 26752 x 26752 picture would pass. The decoder
// keeps several reference frames of the coded size with its state for every block, and a clip a
// ring of output frames (60 by default), so one frame beyond this would take gigabytes.
constexpr uint64_t kLargestDecodedFrameBytes = uint64_t{64} << 20;

struct PageInfo {
  uint64_t offset;
  int headerLen, bodyLen;
  int serial;
  int64_t granule;
  bool bos, continued;
};

// Every page of the source, in order.
std::vector<PageInfo> IndexPages(DataSource* src) {
  std::vector<PageInfo> pages;
  ogg_sync_state oy;
  ogg_sync_init(&oy);
  src->seek(0);
  uint64_t at = 0;
  for (;;) {
    ogg_page og;
    const long r = ogg_sync_pageseek(&oy, &og);
    if (r < 0) {
      at += static_cast<uint64_t>(-r);
      continue;
    }
    if (r > 0) {
      pages.push_back({at, static_cast<int>(og.header_len), static_cast<int>(og.body_len),
                       ogg_page_serialno(&og), ogg_page_granulepos(&og), ogg_page_bos(&og) != 0,
                       ogg_page_continued(&og) != 0});
      at += static_cast<uint64_t>(r);
      continue;
    }
    char* buf = ogg_sync_buffer(&oy, 4096);
    const int n = buf ? src->read(buf, 4096) : 0;
    if (n <= 0) break;
    ogg_sync_wrote(&oy, n);
  }
  ogg_sync_clear(&oy);
  return pages;
}

// Reads one indexed page into storage and points og at it.
bool LoadPage(DataSource* src, const PageInfo& p, std::vector<unsigned char>* storage,
              ogg_page* og) {
  storage->resize(size_t(p.headerLen) + p.bodyLen);
  src->seek(p.offset);
  size_t got = 0;
  while (got < storage->size()) {
    const int n = src->read(storage->data() + got, static_cast<int>(storage->size() - got));
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  og->header = storage->data();
  og->header_len = p.headerLen;
  og->body = storage->data() + p.headerLen;
  og->body_len = p.bodyLen;
  return true;
}

// The Theora headers of the source: its serial, the page after the last header page, and the
// decoder set-up. False without a Theora stream or with damaged or missing headers.
struct Headers {
  th_info info;
  th_comment comment;
  th_setup_info* setup = nullptr;
  int serial = -1;
  size_t dataPage = 0;  // index of the first page after the headers
  Headers() {
    th_info_init(&info);
    th_comment_init(&comment);
  }
  ~Headers() {
    th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
  }
};

bool ParseHeaders(DataSource* src, const std::vector<PageInfo>& pages, Headers* h) {
  std::vector<unsigned char> storage;
  ogg_stream_state os;
  bool streamOpen = false;
  int count = 0;
  for (size_t i = 0; i < pages.size() && count < 3; i++) {
    const PageInfo& p = pages[i];
    if (h->serial < 0) {
      if (!p.bos) break;  // the beginning pages are over without a Theora stream
      ogg_page og;
      if (!LoadPage(src, p, &storage, &og)) break;
      ogg_stream_state probe;
      ogg_stream_init(&probe, p.serial);
      ogg_stream_pagein(&probe, &og);
      ogg_packet op;
      if (ogg_stream_packetout(&probe, &op) == 1 &&
          th_decode_headerin(&h->info, &h->comment, &h->setup, &op) > 0) {
        h->serial = p.serial;
        count = 1;
        os = probe;
        streamOpen = true;
        h->dataPage = i + 1;
      } else {
        ogg_stream_clear(&probe);
      }
      continue;
    }
    if (p.serial != h->serial) continue;
    ogg_page og;
    if (!LoadPage(src, p, &storage, &og)) break;
    ogg_stream_pagein(&os, &og);
    h->dataPage = i + 1;
    ogg_packet op;
    int r;
    while (count < 3 && (r = ogg_stream_packetout(&os, &op)) != 0) {
      if (r < 0 || th_decode_headerin(&h->info, &h->comment, &h->setup, &op) <= 0) {
        count = -1;
        break;
      }
      count++;
    }
    if (count < 0) break;
  }
  // Header pages of the stream that follow other streams' beginning pages are handled above;
  // a stream whose headers share the first data page is not supported (encoders flush them).
  if (streamOpen) ogg_stream_clear(&os);
  return count == 3;
}

double Fps(const th_info& info) {
  return info.fps_denominator ? double(info.fps_numerator) / info.fps_denominator : 25.0;
}

// Pixels x0..x1 of a row, one by one.
void PackRowScalar(const uint8_t* Y, const uint8_t* U, const uint8_t* V, int xShift, int x0, int x1,
                   int bpp, uint8_t* out) {
  for (int x = x0; x < x1; x++) {
    *out++ = Y[x];
    *out++ = U[x >> xShift];
    *out++ = V[x >> xShift];
    if (bpp == 4) *out++ = 255;
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Byte shuffles that spread sixteen lumas and eight chroma pairs (U in the low half of a
// register, V in the high half) over the 48 or 64 bytes of sixteen pixels.
struct PackShuffles {
  alignas(16) uint8_t y[2][4][16], uv[2][4][16], alpha[4][16];
  PackShuffles() {
    for (int b = 0; b < 2; b++) {
      const int bpp = 3 + b;
      for (int t = 0; t < 16 * 4; t++) {
        const int k = t / 16, j = t % 16, pixel = t / bpp, ch = t % bpp;
        const bool in = pixel < 16;
        y[b][k][j] = in && ch == 0 ? static_cast<uint8_t>(pixel) : 0x80;
        uv[b][k][j] = in && ch == 1   ? static_cast<uint8_t>(pixel / 2)
                      : in && ch == 2 ? static_cast<uint8_t>(8 + pixel / 2)
                                      : 0x80;
        if (b == 1) alpha[k][j] = ch == 3 ? 0xFF : 0;
      }
    }
  }
};
const PackShuffles kPackShuffles;

// Sixteen pixels at a time of a row whose chroma is halved across, from an even x0; returns
// the first pixel left. An aligned output is written past the caches (a ring frame is read
// long after): the caller fences before handing it on.
__attribute__((target("ssse3"))) inline void Put(__m128i* at, bool stream, __m128i v) {
  if (stream) {
    _mm_stream_si128(at, v);
  } else {
    _mm_storeu_si128(at, v);
  }
}

__attribute__((target("ssse3"))) int PackRowHalvedSsse3(const uint8_t* Y, const uint8_t* U,
                                                        const uint8_t* V, int x0, int x1, int bpp,
                                                        uint8_t* out) {
  const bool stream = (reinterpret_cast<uintptr_t>(out) & 15) == 0;
  const int b = bpp - 3, vectors = bpp;  // 48 or 64 bytes: 3 or 4 vectors
  __m128i my[4], muv[4], ma[4];
  for (int k = 0; k < vectors; k++) {
    my[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(kPackShuffles.y[b][k]));
    muv[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(kPackShuffles.uv[b][k]));
    ma[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(kPackShuffles.alpha[k]));
  }
  int x = x0;
  for (; x + 16 <= x1; x += 16) {
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Y + x));
    const __m128i uv =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(U + x / 2)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(V + x / 2)));
    __m128i* o = reinterpret_cast<__m128i*>(out);
    if (bpp == 3) {
      for (int k = 0; k < 3; k++) {
        Put(o + k, stream, _mm_or_si128(_mm_shuffle_epi8(y, my[k]), _mm_shuffle_epi8(uv, muv[k])));
      }
    } else {
      for (int k = 0; k < 4; k++) {
        Put(o + k, stream,
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(y, my[k]), _mm_shuffle_epi8(uv, muv[k])),
                         ma[k]));
      }
    }
    out += 16 * bpp;
  }
  return x;
}

const bool kHaveSsse3 = [] {
  // Static initialisers may run before the one that fills the feature flags.
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}();
#endif

}  // namespace

void PackYuv(const Plane planes[3], int xShift, int yShift, int picX, int picY, int width,
             int height, int bpp, uint8_t* out) {
  for (int row = 0; row < height; row++) {
    const uint8_t* Y = planes[0].data + (picY + row) * planes[0].stride;
    const uint8_t* U = planes[1].data + ((picY + row) >> yShift) * planes[1].stride;
    const uint8_t* V = planes[2].data + ((picY + row) >> yShift) * planes[2].stride;
    int x = picX;
    const int end = picX + width;
#if defined(__x86_64__) || defined(__i386__)
    if (xShift == 1 && kHaveSsse3) {
      // An odd first pixel shares its chroma with the pixel before: one by one up to even.
      const int even = std::min(end, (x + 1) & ~1);
      PackRowScalar(Y, U, V, xShift, x, even, bpp, out);
      out += (even - x) * bpp;
      x = PackRowHalvedSsse3(Y, U, V, even, end, bpp, out);
      out += (x - even) * bpp;
    }
#endif
    PackRowScalar(Y, U, V, xShift, x, end, bpp, out);
    out += (end - x) * bpp;
  }
#if defined(__x86_64__) || defined(__i386__)
  if (xShift == 1 && kHaveSsse3) _mm_sfence();
#endif
}

void SetAllocator(void* (*alloc)(size_t), void (*freeFn)(void*)) {
  if (alloc) gAlloc = alloc;
  if (freeFn) gFree = freeFn;
}

namespace {
void CommentsOf(const th_comment& comment, Comments* out) {
  out->clear();
  for (int i = 0; i < comment.comments; i++) {
    const std::string c(comment.user_comments[i], comment.comment_lengths[i]);
    const size_t eq = c.find('=');
    out->emplace_back(c.substr(0, eq), eq == std::string::npos ? "" : c.substr(eq + 1));
  }
}
}  // namespace

bool ReadComments(DataSource* source, Comments* out) {
  if (!source) return false;
  const std::vector<PageInfo> pages = IndexPages(source);
  Headers h;
  if (!ParseHeaders(source, pages, &h)) return false;
  if (out) CommentsOf(h.comment, out);
  return true;
}

struct Clip::Impl {
  DataSource* src;
  int mode;
  int precache;
  std::vector<PageInfo> pages;  // the Theora stream's data pages
  th_info info;
  th_dec_ctx* dec = nullptr;
  ogg_stream_state os;
  int width = 0, height = 0, frameCount = 0;
  double fps = 25.0;
  int bpp = 3;
  size_t frameBytes = 0;
  void* (*allocFn)(size_t) = gAlloc;  // of the frame buffers
  void (*freeFn)(void*) = gFree;

  std::mutex decodeMx;  // the decoder, the stream and the page cursor
  size_t nextPage = 0;
  int dropBelow = 0;  // frames below this number are decoded and dropped (a seek's way there)
  std::vector<unsigned char> pageBuf;

  std::mutex ringMx;  // the ring, the clock and the flags below
  std::deque<Frame*> ready;
  std::vector<Frame*> spare;
  std::vector<Frame*> all;
  double clock = 0.0;
  bool paused = false;
  // Read without the lock by readyFrames and isDone, which poll: a seek clears the end before
  // the count, and isDone reads the count before the end.
  std::atomic<bool> endOfStream{false};
  std::atomic<int> readyCount{0};
  bool busy = false;        // a worker decodes (guarded by the manager's lock)
  uint64_t generation = 0;  // bumped by seeks: a frame decoded before one is dropped
  Manager::Impl* owner = nullptr;

  // A frame came back to the ring or a seek cleared the end: the workers may have work (called
  // without the ring's lock; takes the manager's).
  void WorkArrived();

  ~Impl() {
    for (Frame* f : all) {
      if (f->pixels) freeFn(f->pixels);
      delete f;
    }
    if (dec) th_decode_free(dec);
    ogg_stream_clear(&os);
    th_info_clear(&info);
  }

  // Repositions the decoder before the key frame of `frame` and drops frames below it.
  void Reposition(int frame) {
    size_t start = 0;
    if (frame > 0 && !pages.empty()) {
      // The first page that completes a frame at or after the target.
      const int shift = info.keyframe_granule_shift;
      auto frameOf = [&](int64_t g) { return g < 0 ? -1 : int64_t(th_granule_frame(dec, g)); };
      size_t lo = 0, hi = pages.size();
      while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        int64_t g = -1;
        for (size_t k = mid + 1; k-- > 0 && g < 0;) g = pages[k].granule;
        if (frameOf(g) >= frame) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      // The key frame of the last frame completed before that page: no later key frame can
      // lie at or before the target without being decoded on the way.
      int64_t key = 0;
      if (lo > 0) {
        int64_t g = -1;
        for (size_t k = lo; k-- > 0 && g < 0;) g = pages[k].granule;
        if (g >= 0) key = frameOf((g >> shift) << shift);
      }
      // The first page that completes a frame at or after the key frame, then back to a page
      // that starts with a whole packet.
      lo = 0;
      hi = pages.size();
      while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (pages[mid].granule >= 0 && frameOf(pages[mid].granule) >= key) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      start = lo < pages.size() ? lo : pages.size() - 1;
      while (start > 0 && pages[start].continued) start--;
    }
    ogg_stream_reset(&os);
    // The decoder takes the granule position of the next frame: the one after the last frame
    // completed before the start page, or that of frame 0 (key frame 1 in streams from 3.2.1
    // on, whose granules count frames from 1).
    const ogg_int64_t first = ogg_int64_t(1) << info.keyframe_granule_shift;
    ogg_int64_t gp = th_granule_frame(dec, first) == 0 ? first : 0;
    for (size_t k = start; k-- > 0;) {
      if (pages[k].granule >= 0) {
        gp = pages[k].granule + 1;
        break;
      }
    }
    th_decode_ctl(dec, TH_DECCTL_SET_GRANPOS, &gp, sizeof gp);
    nextPage = start;
    dropBelow = frame;
  }

  // Copies the decoder's picture into a frame in the output mode.
  void Convert(Frame* f) {
    th_ycbcr_buffer yuv;
    th_decode_ycbcr_out(dec, yuv);
    const Plane planes[3] = {
        {yuv[0].data, yuv[0].stride}, {yuv[1].data, yuv[1].stride}, {yuv[2].data, yuv[2].stride}};
    PackYuv(planes, info.pixel_fmt == TH_PF_444 ? 0 : 1, info.pixel_fmt == TH_PF_420 ? 1 : 0,
            static_cast<int>(info.pic_x), static_cast<int>(info.pic_y), width, height, bpp,
            f->pixels);
  }

  // Decodes the next frame into the ring (a worker's step); false when nothing was done.
  bool DecodeOne() {
    std::lock_guard<std::mutex> dl(decodeMx);
    Frame* f = nullptr;
    uint64_t gen;
    {
      std::lock_guard<std::mutex> rl(ringMx);
      if (endOfStream || spare.empty()) return false;
      f = spare.back();
      spare.pop_back();
      gen = generation;
    }
    for (;;) {
      ogg_packet op;
      const int r = ogg_stream_packetout(&os, &op);
      if (r == 0) {
        ogg_page og;
        if (nextPage >= pages.size() || !LoadPage(src, pages[nextPage], &pageBuf, &og)) {
          std::lock_guard<std::mutex> rl(ringMx);
          spare.push_back(f);
          endOfStream = true;
          return false;
        }
        nextPage++;
        ogg_stream_pagein(&os, &og);
        continue;
      }
      if (r < 0) continue;
      ogg_int64_t gp = -1;
      const int d = th_decode_packetin(dec, &op, &gp);
      if (d != 0 && d != TH_DUPFRAME) continue;
      const int number = static_cast<int>(th_granule_frame(dec, gp));
      if (number < dropBelow) continue;
      Convert(f);
      f->number = number;
      std::lock_guard<std::mutex> rl(ringMx);
      if (gen != generation) {
        spare.push_back(f);
      } else {
        ready.push_back(f);
        readyCount = static_cast<int>(ready.size());
      }
      return true;
    }
  }

  bool WantsFrames() {
    std::lock_guard<std::mutex> rl(ringMx);
    return !endOfStream && !spare.empty();
  }
};

int Clip::width() const { return d->width; }
int Clip::height() const { return d->height; }
int Clip::frameCount() const { return d->frameCount; }
float Clip::duration() const { return static_cast<float>(d->frameCount / d->fps); }
int Clip::outputMode() const { return d->mode; }
int Clip::precachedFrames() const { return d->precache; }
int Clip::readyFrames() { return d->readyCount.load(); }
float Clip::time() const { return static_cast<float>(d->clock); }

Frame* Clip::nextFrame() {
  Frame* due = nullptr;
  bool passed = false;
  {
    std::lock_guard<std::mutex> rl(d->ringMx);
    const double eps = 1e-6;
    while (d->ready.size() >= 2 && d->ready[1]->number / d->fps <= d->clock + eps) {
      d->spare.push_back(d->ready.front());
      d->ready.pop_front();
      passed = true;
    }
    d->readyCount = static_cast<int>(d->ready.size());
    if (!d->ready.empty() && d->ready.front()->number / d->fps <= d->clock + eps)
      due = d->ready.front();
  }
  if (passed) d->WorkArrived();
  return due;
}

void Clip::popFrame() {
  {
    std::lock_guard<std::mutex> rl(d->ringMx);
    if (d->ready.empty()) return;
    d->spare.push_back(d->ready.front());
    d->ready.pop_front();
    d->readyCount = static_cast<int>(d->ready.size());
  }
  d->WorkArrived();
}

void Clip::holdFrame() {
  std::lock_guard<std::mutex> rl(d->ringMx);
  if (d->ready.empty()) return;
  d->ready.pop_front();
  d->readyCount = static_cast<int>(d->ready.size());
}

void Clip::releaseFrame(Frame* frame) {
  if (!frame) return;
  {
    std::lock_guard<std::mutex> rl(d->ringMx);
    d->spare.push_back(frame);
  }
  d->WorkArrived();
}

bool Clip::isDone() { return d->readyCount.load() == 0 && d->endOfStream.load(); }

void Clip::pause() {
  std::lock_guard<std::mutex> rl(d->ringMx);
  d->paused = true;
}
void Clip::play() {
  std::lock_guard<std::mutex> rl(d->ringMx);
  d->paused = false;
}
bool Clip::isPaused() const { return d->paused; }

void Clip::restart() { seek(0.0f); }

void Clip::seek(float seconds) {
  int frame = static_cast<int>(seconds * d->fps + 1e-4);
  if (frame < 0) frame = 0;
  if (frame >= d->frameCount) frame = d->frameCount > 0 ? d->frameCount - 1 : 0;
  {
    std::lock_guard<std::mutex> dl(d->decodeMx);
    std::lock_guard<std::mutex> rl(d->ringMx);
    d->endOfStream = false;
    for (Frame* f : d->ready) d->spare.push_back(f);
    d->ready.clear();
    d->readyCount = 0;
    d->generation++;
    d->clock = frame / d->fps;
    d->Reposition(frame);
  }
  d->WorkArrived();
}

struct Manager::Impl {
  std::vector<std::thread> workers;
  std::mutex mx;
  std::condition_variable wake, idle;
  std::vector<Clip*> clips;
  size_t turn = 0;
  bool stop = false;
  int precache = 16;
  int largestSide = 0;  // of a picture (0: no limit but the int one)
  // Frame buffers of closed clips, kept for the next clip of the same size (up to a precache of
  // them): first touches of fresh memory cost more than decoding. Each keeps its allocator.
  struct Kept {
    uint8_t* pixels;
    size_t bytes;
    void* (*alloc)(size_t);
    void (*free)(void*);
  };
  std::vector<Kept> kept;

  // Frees the kept buffers that a clip of this size cannot use, so that a clip of another size
  // never finds memory held back for nothing (under mx).
  void DropKeptUnlike(size_t bytes) {
    size_t n = 0;
    for (const Kept& k : kept) {
      if (k.bytes == bytes && k.alloc == gAlloc && k.free == gFree) {
        kept[n++] = k;
      } else {
        k.free(k.pixels);
      }
    }
    kept.resize(n);
  }
  // A kept buffer of this size from the current allocator, or a new one (under mx).
  uint8_t* TakeFrame(size_t bytes) {
    for (size_t i = kept.size(); i-- > 0;) {
      if (kept[i].bytes == bytes && kept[i].alloc == gAlloc && kept[i].free == gFree) {
        uint8_t* p = kept[i].pixels;
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
        return p;
      }
    }
    return static_cast<uint8_t*>(gAlloc(bytes ? bytes : 1));
  }
  // Keeps a closing clip's frame buffers, freeing the oldest past the limit (under mx).
  void KeepFrames(Clip::Impl* c) {
    for (Frame* f : c->all) {
      if (f->pixels) kept.push_back({f->pixels, c->frameBytes, c->allocFn, c->freeFn});
      f->pixels = nullptr;
    }
    const size_t limit = precache > 0 ? static_cast<size_t>(precache) : 0;
    if (kept.size() > limit) {
      const size_t drop = kept.size() - limit;
      for (size_t i = 0; i < drop; i++) kept[i].free(kept[i].pixels);
      kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(drop));
    }
  }

  // A worker sleeps until a clip has a frame to decode or the manager stops: whatever gives a
  // clip work (a frame back in its ring, a seek, a new clip) wakes one under mx, and a worker
  // that ends a decode looks at every clip again before it sleeps, so a clip busy when its work
  // came is never left waiting.
  void Work() {
    std::unique_lock<std::mutex> lk(mx);
    while (!stop) {
      Clip* pick = nullptr;
      for (size_t i = 0; i < clips.size() && !pick; i++) {
        Clip* c = clips[(turn + i) % clips.size()];
        if (!c->d->busy && c->d->WantsFrames()) pick = c;
      }
      if (!pick) {
        wake.wait(lk);
        continue;
      }
      turn++;
      pick->d->busy = true;
      lk.unlock();
      pick->d->DecodeOne();
      lk.lock();
      pick->d->busy = false;
      idle.notify_all();
    }
  }
};

void Clip::Impl::WorkArrived() {
  std::lock_guard<std::mutex> lk(owner->mx);
  // A worker decoding this clip looks again when it is done.
  if (!busy) owner->wake.notify_one();
}

Manager::Manager(int workers) : d(new Impl) {
  if (workers < 1) workers = 1;
  sigset_t old;
  ThreadBlockStopRequests(&old);
  for (int i = 0; i < workers; i++) {
    d->workers.emplace_back([this] { d->Work(); });
    pthread_setname_np(d->workers.back().native_handle(), "video-decode");
  }
  ThreadRestoreSignals(&old);
}

Manager::~Manager() {
  {
    std::lock_guard<std::mutex> lk(d->mx);
    d->stop = true;
  }
  d->wake.notify_all();
  for (std::thread& t : d->workers) t.join();
  for (Clip* c : d->clips) {
    delete c->d;
    delete c;
  }
  for (const Impl::Kept& k : d->kept) k.free(k.pixels);
  delete d;
}

int Manager::workerCount() const { return static_cast<int>(d->workers.size()); }

void Manager::setDefaultPrecache(int frames) { d->precache = frames > 0 ? frames : 16; }

void Manager::setLargestPicture(int side) { d->largestSide = side > 0 ? side : 0; }

Clip* Manager::createClip(DataSource* source, int outputMode, int precache, int flags) {
  return createClip(
      source, [outputMode](const Comments&) { return outputMode; }, precache, flags);
}

Clip* Manager::createClip(DataSource* source, const std::function<int(const Comments&)>& modeOf,
                          int precache, int /*flags*/) {
  if (!source) return nullptr;
  printf("Creating video from data source: %s\n", source->describe().c_str());
  std::vector<PageInfo> pages = IndexPages(source);
  Headers h;
  if (!ParseHeaders(source, pages, &h)) return nullptr;
  Comments comments;
  CommentsOf(h.comment, &comments);
  const int outputMode = modeOf(comments);
  // A frame's bytes are counted in ints (and a clip keeps a ring of them), and the picture is
  // shown as one texture: a picture whose frame would not fit an int, or wider or taller than
  // the largest side set, is refused before anything is allocated for it (the decoder's planes
  // and the frames would take gigabytes).
  const unsigned width = h.info.pic_width, height = h.info.pic_height;
  const uint64_t pictureBytes = uint64_t{width} * height * (outputMode == OUTPUT_YUVA ? 4 : 3);
  const unsigned largest = static_cast<unsigned>(d->largestSide);
  if (pictureBytes > INT32_MAX) {
    GameLog("Manager::createClip(): %s: a %u x %u picture is too large for a frame\n",
            source->describe().c_str(), width, height);
    return nullptr;
  }
  if (largest > 0 && (width > largest || height > largest)) {
    GameLog(
        "Manager::createClip(): %s: a %u x %u picture is larger than a texture can be (%u a "
        "side)\n",
        source->describe().c_str(), width, height, largest);
    return nullptr;
  }
  // The decoder is made for the coded frame (the header's macroblock counts), not the picture
  // inside it, and a header may claim a frame far larger than its picture (a 16 x 16 picture in
  // a 16384 x 16384 frame asks the decoder for gigabytes): a frame larger than the largest
  // picture in whole macroblocks is refused as well.
  const unsigned frameWidth = h.info.frame_width, frameHeight = h.info.frame_height;
  const unsigned largestCoded = (largest + 15) & ~15u;
  if (largest > 0 && (frameWidth > largestCoded || frameHeight > largestCoded)) {
    GameLog(
        "Manager::createClip(): %s: a %u x %u coded frame is larger than a texture's picture is "
        "coded in (%u a side)\n",
        source->describe().c_str(), frameWidth, frameHeight, largestCoded);
    return nullptr;
  }
  const uint64_t decodedBytes = uint64_t{frameWidth} * frameHeight * 4;
  if (decodedBytes > kLargestDecodedFrameBytes) {
    GameLog(
        "Manager::createClip(): %s: a %u x %u coded frame would take %llu bytes decoded, more "
        "than a movie frame may (%llu)\n",
        source->describe().c_str(), frameWidth, frameHeight,
        static_cast<unsigned long long>(decodedBytes),
        static_cast<unsigned long long>(kLargestDecodedFrameBytes));
    return nullptr;
  }
  th_dec_ctx* dec = th_decode_alloc(&h.info, h.setup);
  if (!dec) return nullptr;
  Clip::Impl* c = new Clip::Impl;
  c->owner = d;
  c->src = source;
  c->mode = outputMode == OUTPUT_YUVA ? OUTPUT_YUVA : OUTPUT_YUV;
  c->bpp = c->mode == OUTPUT_YUVA ? 4 : 3;
  c->precache = precache > 0 ? precache : d->precache;
  th_info_init(&c->info);
  c->info = h.info;  // plain values only
  c->dec = dec;
  ogg_stream_init(&c->os, h.serial);
  for (size_t i = h.dataPage; i < pages.size(); i++) {
    if (pages[i].serial == h.serial) c->pages.push_back(pages[i]);
  }
  c->width = static_cast<int>(h.info.pic_width);
  c->height = static_cast<int>(h.info.pic_height);
  c->fps = Fps(h.info);
  for (size_t k = c->pages.size(); k-- > 0;) {
    if (c->pages[k].granule >= 0) {
      c->frameCount = static_cast<int>(th_granule_frame(dec, c->pages[k].granule)) + 1;
      break;
    }
  }
  c->frameBytes = size_t(c->width) * c->height * c->bpp;
  Clip* clip = new Clip;
  clip->d = c;
  {
    std::lock_guard<std::mutex> lk(d->mx);
    d->DropKeptUnlike(c->frameBytes);
    for (int i = 0; i < c->precache; i++) {
      Frame* f = new Frame{d->TakeFrame(c->frameBytes), -1};
      if (!f->pixels) {
        delete f;
        d->KeepFrames(c);
        delete c;
        delete clip;
        return nullptr;
      }
      c->all.push_back(f);
      c->spare.push_back(f);
    }
    d->clips.push_back(clip);
  }
  d->wake.notify_one();
  return clip;
}

void Manager::destroyClip(Clip* clip) {
  if (!clip) return;
  {
    std::unique_lock<std::mutex> lk(d->mx);
    d->idle.wait(lk, [&] { return !clip->d->busy; });
    d->clips.erase(std::remove(d->clips.begin(), d->clips.end(), clip), d->clips.end());
    d->KeepFrames(clip->d);
  }
  delete clip->d;
  delete clip;
}

void Manager::update(float seconds, Clip* only) {
  {
    std::lock_guard<std::mutex> lk(d->mx);
    for (Clip* c : d->clips) {
      if (only && c != only) continue;
      std::lock_guard<std::mutex> rl(c->d->ringMx);
      if (!c->d->paused) c->d->clock += seconds;
    }
  }
}

}  // namespace vplay
