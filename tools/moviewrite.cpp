#include "tools/moviewrite.h"

#include <ogg/ogg.h>
#include <string.h>
#include <theora/theoraenc.h>
#include <zlib.h>

namespace moviewrite {
namespace {

const size_t kUnit = 16;

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& in) {
  uLongf len = compressBound(in.size());
  std::vector<uint8_t> out(len);
  compress2(out.data(), &len, in.data(), in.size(), Z_BEST_SPEED);
  out.resize(len);
  return out;
}

// The frame padded to whole units.
std::vector<uint8_t> Padded(const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> p(frame);
  p.resize((frame.size() + kUnit - 1) / kUnit * kUnit, 0);
  return p;
}

}  // namespace

uint32_t GlcgzFrameBytes(const GlcgzOptions& o) {
  uint32_t block = 0;
  if (o.glFormat == 0x83F0 || o.glFormat == 0x83F1) block = 8;
  if (o.glFormat == 0x83F2 || o.glFormat == 0x83F3) block = 16;
  return (o.width + 3) / 4 * ((o.height + 3) / 4) * block;
}

std::vector<uint8_t> GlcgzKeyData(const std::vector<uint8_t>& frame, bool zlib) {
  return zlib ? Deflate(frame) : frame;
}

std::vector<uint8_t> GlcgzDeltaData(const std::vector<uint8_t>& prev,
                                    const std::vector<uint8_t>& frame, bool zlib) {
  const std::vector<uint8_t> a = Padded(prev), b = Padded(frame);
  const size_t units = b.size() / kUnit;
  std::vector<uint8_t> out;
  for (size_t g = 0; g < units; g += 8) {
    uint8_t mask = 0;
    for (size_t i = 0; i < 8 && g + i < units; i++) {
      if (memcmp(&a[(g + i) * kUnit], &b[(g + i) * kUnit], kUnit) != 0) mask |= uint8_t(1u << i);
    }
    out.push_back(mask);
    for (size_t i = 0; i < 8; i++) {
      if (mask & (1u << i)) out.insert(out.end(), &b[(g + i) * kUnit], &b[(g + i) * kUnit] + kUnit);
    }
  }
  return zlib ? Deflate(out) : out;
}

std::vector<uint8_t> GlcgzMovie(const GlcgzOptions& o,
                                const std::vector<std::vector<uint8_t>>& frames,
                                const std::vector<bool>& key) {
  std::vector<uint8_t> out = {'G', 'L', 'C', 'G', 'Z'};
  const uint32_t n = static_cast<uint32_t>(frames.size());
  Put32(&out, o.version);
  Put32(&out, o.width);
  Put32(&out, o.height);
  Put32(&out, 0);
  Put32(&out, n);
  Put32(&out, o.fps);
  Put32(&out, o.glFormat);
  Put32(&out, o.delta ? 1 : 0);
  Put32(&out, static_cast<uint32_t>(o.largestStep));
  Put32(&out, o.zlib ? 1 : 0);
  Put32(&out, GlcgzFrameBytes(o));
  out.resize(out.size() + 64, 0);
  const size_t table = out.size();
  out.resize(out.size() + 4 * size_t(n), 0);
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t at = static_cast<uint32_t>(out.size());
    for (int b = 0; b < 4; b++) out[table + 4 * i + b] = static_cast<uint8_t>(at >> (8 * b));
    const bool isKey = i == 0 || !o.delta || (i < key.size() && key[i]);
    const std::vector<uint8_t> data =
        isKey ? GlcgzKeyData(frames[i], o.zlib) : GlcgzDeltaData(frames[i - 1], frames[i], o.zlib);
    Put32(&out, static_cast<uint32_t>(data.size()));
    out.push_back(isKey ? 1 : 0);
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

std::vector<std::vector<uint8_t>> GlcgzRandomFrames(const GlcgzOptions& o, int count,
                                                    double changed, std::mt19937* rng) {
  const uint32_t bytes = GlcgzFrameBytes(o);
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint8_t> f(bytes);
  for (auto& b : f) b = static_cast<uint8_t>((*rng)());
  std::uniform_real_distribution<double> pick(0.0, 1.0);
  for (int i = 0; i < count; i++) {
    if (i > 0) {
      for (size_t u = 0; u * kUnit < bytes; u++) {
        if (pick(*rng) >= changed) continue;
        for (size_t k = u * kUnit; k < bytes && k < (u + 1) * kUnit; k++) {
          f[k] = static_cast<uint8_t>((*rng)());
        }
      }
    }
    frames.push_back(f);
  }
  return frames;
}

namespace {

void Pages(ogg_stream_state* os, std::vector<uint8_t>* out, bool flush) {
  ogg_page page;
  while (flush ? ogg_stream_flush(os, &page) : ogg_stream_pageout(os, &page)) {
    out->insert(out->end(), page.header, page.header + page.header_len);
    out->insert(out->end(), page.body, page.body + page.body_len);
  }
}

}  // namespace

std::vector<uint8_t> TheoraClip(const TheoraOptions& o, int count, const TheoraFill& fill) {
  th_info info;
  th_info_init(&info);
  info.frame_width = info.pic_width = static_cast<ogg_uint32_t>(o.width);
  info.frame_height = info.pic_height = static_cast<ogg_uint32_t>(o.height);
  info.fps_numerator = static_cast<ogg_uint32_t>(o.fps);
  info.fps_denominator = 1;
  info.pixel_fmt = TH_PF_420;
  info.colorspace = TH_CS_UNSPECIFIED;
  info.quality = o.quality;
  info.keyframe_granule_shift = 6;
  th_enc_ctx* enc = th_encode_alloc(&info);
  th_info_clear(&info);
  std::vector<uint8_t> out;
  if (!enc) return out;
  int key = o.keyEvery;
  th_encode_ctl(enc, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &key, sizeof key);
  th_comment tc;
  th_comment_init(&tc);
  for (const auto& c : o.comments) {
    std::string tag = c.first, value = c.second;
    th_comment_add_tag(&tc, &tag[0], &value[0]);
  }
  ogg_stream_state os;
  ogg_stream_init(&os, 0x7E0);
  ogg_packet op;
  bool first = true;
  while (th_encode_flushheader(enc, &tc, &op) > 0) {
    ogg_stream_packetin(&os, &op);
    if (first) Pages(&os, &out, true);  // the first header alone on the stream's first page
    first = false;
  }
  Pages(&os, &out, true);
  const int cw = o.width / 2, ch = o.height / 2;
  std::vector<uint8_t> y(size_t(o.width) * o.height), u(size_t(cw) * ch), v(size_t(cw) * ch);
  for (int i = 0; i < count; i++) {
    fill(i, y.data(), u.data(), v.data());
    th_ycbcr_buffer buf;
    buf[0] = {o.width, o.height, o.width, y.data()};
    buf[1] = {cw, ch, cw, u.data()};
    buf[2] = {cw, ch, cw, v.data()};
    th_encode_ycbcr_in(enc, buf);
    while (th_encode_packetout(enc, i == count - 1, &op) > 0) ogg_stream_packetin(&os, &op);
    Pages(&os, &out, false);
  }
  Pages(&os, &out, true);
  ogg_stream_clear(&os);
  th_comment_clear(&tc);
  th_encode_free(enc);
  return out;
}

std::vector<uint8_t> TheoraFlatClip(const TheoraOptions& o,
                                    const std::vector<std::vector<uint8_t>>& yuv) {
  return TheoraClip(o, static_cast<int>(yuv.size()),
                    [&](int i, uint8_t* y, uint8_t* u, uint8_t* v) {
                      const size_t n = size_t(o.width) * o.height;
                      memset(y, yuv[i][0], n);
                      memset(u, yuv[i][1], n / 4);
                      memset(v, yuv[i][2], n / 4);
                    });
}

}  // namespace moviewrite
