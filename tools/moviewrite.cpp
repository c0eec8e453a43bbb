/*
 * Builds movies as byte vectors in memory, either a GLCGZ file with an offset table and whole or
 * delta records, or an Ogg clip of Theora video with an optional Vorbis tone. GeneratedMovie
 * parses the option words, draws the frames with Pixel, and passes them to GlcgzMovie as
 * compressed blocks or to TheoraClip as YUV planes. GLCGZ frames are all drawn before the file is
 * put together, while Theora frames are drawn one at a time as the encoder takes them. Nothing
 * here touches the disk; the caller gets the bytes, or an error text.
 */
#include "tools/moviewrite.h"

#include <ogg/ogg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <math.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>
#include <zlib.h>

namespace moviewrite {
namespace {

// The grain of delta records, in bytes. GlcgzRandomFrames changes frames by the same unit, so its
// share of changed units carries straight over to the delta masks.
const size_t kUnit = 16;

// Least significant byte first, whatever the machine's byte order.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& in) {
  // Goes in as the room available and comes back as the length used, hence the second resize.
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

// Sizes round up to whole 4 x 4 blocks: 256 x 128 at 8 bytes a block is 64 * 32 * 8 = 16384, and a
// width of 5 takes two blocks. A format not listed here gives 0.
uint32_t GlcgzFrameBytes(const GlcgzOptions& o) {
  uint32_t block = 0;
  if (o.glFormat == 0x83F0 || o.glFormat == 0x83F1) block = 8;
  if (o.glFormat == 0x83F2 || o.glFormat == 0x83F3) block = 16;
  return (o.width + 3) / 4 * ((o.height + 3) / 4) * block;
}

std::vector<uint8_t> GlcgzKeyData(const std::vector<uint8_t>& frame, bool zlib) {
  return zlib ? Deflate(frame) : frame;
}

// Each group of eight units becomes a mask byte followed by the units that changed, whole and in
// order; bit 0 stands for the group's first unit. A 40-byte frame pads to three units, and if only
// the second changed the result is 0x02 and 16 bytes. An unchanged group still costs its zero
// mask. Both frames must have the same size, since prev is indexed by frame's units.
std::vector<uint8_t> GlcgzDeltaData(const std::vector<uint8_t>& prev,
                                    const std::vector<uint8_t>& frame, bool zlib) {
  const std::vector<uint8_t> a = Padded(prev), b = Padded(frame);
  const size_t units = b.size() / kUnit;
  std::vector<uint8_t> out;
  for (size_t g = 0; g < units; g += 8) {
    uint8_t mask = 0;
    // The last group may hold fewer than eight units; the bits past the end stay 0, so the copy
    // loop below needs no bound of its own.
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

// Lays out the magic, eleven 32-bit words, 64 zero bytes, the offset table and then the records.
// The table thus starts at byte 5 + 44 + 64 = 113, and with 60 frames the first record is at 353.
// A change to the header moves all of this, so a reader has to change with it.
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
  // Room for the offsets, filled in as the records are placed, because a record's size is known
  // only once it is encoded.
  out.resize(out.size() + 4 * size_t(n), 0);
  for (uint32_t i = 0; i < n; i++) {
    // Counted from the start of the file and pointing at the record's size word, not at its data.
    const uint32_t at = static_cast<uint32_t>(out.size());
    for (int b = 0; b < 4; b++) out[table + 4 * i + b] = static_cast<uint8_t>(at >> (8 * b));
    // Frame 0 has nothing to build on, so it is whole whatever key says. key may be shorter than
    // frames; the frames past its end count as not key.
    const bool isKey = i == 0 || !o.delta || (i < key.size() && key[i]);
    const std::vector<uint8_t> data =
        isKey ? GlcgzKeyData(frames[i], o.zlib) : GlcgzDeltaData(frames[i - 1], frames[i], o.zlib);
    // The size covers the data alone, without these four bytes or the key flag after them.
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
        // pick lies in [0, 1), so a changed of 0 leaves every unit alone and 1 redraws them all. f
        // carries over from frame to frame, so changes build up.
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

// Without flush, only pages that libogg considers full enough come out and the rest waits in the
// stream; with it, the remainder is forced out as well.
void Pages(ogg_stream_state* os, std::vector<uint8_t>* out, bool flush) {
  ogg_page page;
  while (flush ? ogg_stream_flush(os, &page) : ogg_stream_pageout(os, &page)) {
    out->insert(out->end(), page.header, page.header + page.header_len);
    out->insert(out->end(), page.body, page.body + page.body_len);
  }
}

// The audio stream of a clip: a 440 Hz tone at 22050 samples a second, mono.
class VorbisStream {
 public:
  VorbisStream() { vorbis_info_init(&vi_); }
  // The libvorbis states hold pointers to one another (vd_ to vi_, vb_ to vd_), so a copied object
  // would point into the old one.
  VorbisStream(const VorbisStream&) = delete;
  VorbisStream& operator=(const VorbisStream&) = delete;
  bool Open() {
    if (vorbis_encode_init_vbr(&vi_, 1, kRate, 0.1f) != 0) return false;
    vorbis_comment_init(&vc_);
    vorbis_analysis_init(&vd_, &vi_);
    vorbis_block_init(&vd_, &vb_);
    ogg_stream_init(&os_, 0x5A1);
    open_ = true;
    return true;
  }
  // Takes the states down in the reverse of Open's order. vi_ is set up in the constructor, so it
  // is cleared even when Open failed or was never called.
  ~VorbisStream() {
    if (open_) {
      ogg_stream_clear(&os_);
      vorbis_block_clear(&vb_);
      vorbis_dsp_clear(&vd_);
      vorbis_comment_clear(&vc_);
    }
    vorbis_info_clear(&vi_);
  }
  // The first header on its own page; the other two stay in the stream for HeaderPages.
  void FirstPage(std::vector<uint8_t>* out) {
    ogg_packet id, comment, code;
    vorbis_analysis_headerout(&vd_, &vc_, &id, &comment, &code);
    ogg_stream_packetin(&os_, &id);
    Pages(&os_, out, true);
    ogg_stream_packetin(&os_, &comment);
    ogg_stream_packetin(&os_, &code);
  }
  void HeaderPages(std::vector<uint8_t>* out) { Pages(&os_, out, true); }
  // Encodes seconds more of the tone (the end of the stream with last).
  void Write(double seconds, bool last, std::vector<uint8_t>* out) {
    const int n = static_cast<int>(seconds * kRate);
    // Telling the encoder that 0 samples were written means the end of the stream, so an empty
    // slice must not reach that call.
    if (n > 0) {
      float** buf = vorbis_analysis_buffer(&vd_, n);
      for (int i = 0; i < n; i++) {
        // sample_ runs on across calls, which keeps the tone's phase unbroken from one video frame
        // to the next.
        buf[0][i] = 0.1f * static_cast<float>(
                               sin(2 * 3.14159265358979 * 440.0 * double(sample_++) / kRate));
      }
      vorbis_analysis_wrote(&vd_, n);
    }
    if (last) vorbis_analysis_wrote(&vd_, 0);
    ogg_packet op;
    // Blocks go through the bitrate engine, which hands out the packets; one slice of samples may
    // complete no block at all, or several.
    while (vorbis_analysis_blockout(&vd_, &vb_) == 1) {
      vorbis_analysis(&vb_, nullptr);
      vorbis_bitrate_addblock(&vb_);
      while (vorbis_bitrate_flushpacket(&vd_, &op)) ogg_stream_packetin(&os_, &op);
    }
    Pages(&os_, out, last);
  }

 private:
  static constexpr int kRate = 22050;
  vorbis_info vi_;
  vorbis_comment vc_;
  vorbis_dsp_state vd_;
  vorbis_block vb_;
  ogg_stream_state os_;
  bool open_ = false;
  long sample_ = 0;
};

}  // namespace

// Ogg wants the first page of every stream ahead of any other page, so the order is Vorbis first
// page, Theora first page, remaining Theora headers, remaining Vorbis headers, then data. Returns
// an empty vector when the Theora encoder or the audio cannot be set up.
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
  // The low 6 bits of a frame's granule position count the frames since the last key frame.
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
    // Copies, to give the call writable strings.
    std::string tag = c.first, value = c.second;
    th_comment_add_tag(&tc, &tag[0], &value[0]);
  }
  VorbisStream audio;
  if (o.vorbis) {
    if (!audio.Open()) {
      th_comment_clear(&tc);
      th_encode_free(enc);
      return out;
    }
    audio.FirstPage(&out);
  }
  ogg_stream_state os;
  // The serial number must differ from the audio stream's, since it is how a reader tells their
  // pages apart.
  ogg_stream_init(&os, 0x7E0);
  ogg_packet op;
  bool first = true;
  while (th_encode_flushheader(enc, &tc, &op) > 0) {
    ogg_stream_packetin(&os, &op);
    if (first) Pages(&os, &out, true);  // the first header alone on the stream's first page
    first = false;
  }
  // Ends the header pages here, so that the first frame starts on a page of its own.
  Pages(&os, &out, true);
  if (o.vorbis) audio.HeaderPages(&out);
  // 4:2:0 chroma has half the width and half the height of the luma plane.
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
    // One frame's length of sound follows each picture, so the two streams stay interleaved; at 25
    // frames a second that is 882 samples.
    if (o.vorbis) audio.Write(1.0 / o.fps, i == count - 1, &out);
  }
  Pages(&os, &out, true);
  ogg_stream_clear(&os);
  th_comment_clear(&tc);
  th_encode_free(enc);
  return out;
}

// Each entry of yuv is one frame and needs at least three values, its Y, U and V.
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

// ---- The movie tool's generated movies ----

namespace {

struct Rgb {
  int r, g, b;
};

// A keyEvery of -1 means not given. Both generators test for above 0, so -1 and 0 alike leave
// GLCGZ with its first key frame only and Theora with 16.
struct GenOptions {
  std::string kind;
  int width = 256, height = 128, fps = 30, frames = 60, keyEvery = -1;
  bool dxt5 = false, zlib = false, delta = true, alphaStacked = false, alphaColor = false;
  bool vorbis = false;
  int step = 8, quality = 48;
};

// Takes a whole decimal number within lo to hi. An empty string or trailing characters fail, and
// *out is then left as it was.
bool ToInt(const char* s, int lo, int hi, int* out) {
  char* end = nullptr;
  const long v = strtol(s, &end, 10);
  if (!*s || *end || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

// The options after the kind; false with *error for a bad one.
bool Parse(const std::vector<std::string>& args, GenOptions* o, std::string* error) {
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    // A missing value reads as an empty string, which the checks below refuse.
    const char* v = i + 1 < args.size() ? args[i + 1].c_str() : "";
    bool ok = true, takes = true;
    if (a == "--size") {
      int w = 0, h = 0;
      char tail = 0;
      // The %c catches trailing text: "256x128" converts two fields, "256x128p" three.
      ok = sscanf(v, "%dx%d%c", &w, &h, &tail) == 2 && w > 0 && h > 0 && w <= 4096 && h <= 4096;
      o->width = w;
      o->height = h;
    } else if (a == "--fps") {
      ok = ToInt(v, 1, 1000, &o->fps);
    } else if (a == "--frames") {
      ok = ToInt(v, 1, 100000, &o->frames);
    } else if (a == "--key-every") {
      ok = ToInt(v, 0, 100000, &o->keyEvery);
    } else if (a == "--format") {
      ok = !strcmp(v, "dxt1") || !strcmp(v, "dxt5");
      o->dxt5 = !strcmp(v, "dxt5");
    } else if (a == "--step") {
      ok = ToInt(v, 0, 1000000, &o->step);
    } else if (a == "--quality") {
      ok = ToInt(v, 0, 63, &o->quality);
    } else {
      takes = false;
      if (a == "--zlib") {
        o->zlib = true;
      } else if (a == "--no-delta") {
        o->delta = false;
      } else if (a == "--alpha-stacked") {
        o->alphaStacked = true;
      } else if (a == "--alpha-color") {
        o->alphaColor = true;
      } else if (a == "--vorbis") {
        o->vorbis = true;
      } else {
        *error = "unknown option " + a;
        return false;
      }
    }
    if (!ok || (takes && i + 1 >= args.size())) {
      *error = "bad value for " + a;
      return false;
    }
    if (takes) i++;
  }
  // Checked after the loop because --size and --alpha-stacked may come in either order. Stacked
  // clips need 32 so that each half is itself a multiple of 16 high.
  if (o->kind == "theora" && (o->width % 16 || o->height % (o->alphaStacked ? 32 : 16))) {
    *error = o->alphaStacked ? "a stacked Theora clip's width is a multiple of 16, its height of 32"
                             : "a Theora clip's width and height are multiples of 16";
    return false;
  }
  return true;
}

// The picture at (x, y) of frame i of n, and whether the square covers it.
Rgb Pixel(const GenOptions& o, int i, int x, int y, int w, int h, bool* inSquare) {
  const int side = h / 3 > 4 ? h / 3 : 4;
  const int travel = w + side;
  // The square starts just outside the left edge and ends just outside the right. At 256 x 128
  // side is 42 and travel 298, so sx runs from -42 to 256. A single frame leaves it out of sight.
  const int sx = (o.frames > 1 ? i * travel / (o.frames - 1) : 0) - side;
  const int sy = (h - side) / 2;
  *inSquare = x >= sx && x < sx + side && y >= sy && y < sy + side;
  if (*inSquare) return {255, 255, 255};
  static const Rgb kBands[] = {{220, 40, 120}, {40, 60, 200}, {250, 200, 30}, {30, 170, 90}};
  // A band is a quarter of the height, and the pattern shifts two rows a frame: at height 128, row
  // 0 enters the second band at frame 16. The inner test keeps heights under 4 from dividing by
  // zero.
  const int band = ((y + i * 2) / (h / 4 > 0 ? h / 4 : 1)) % 4;
  const Rgb c = kBands[band];
  const int shade = 128 + 127 * x / (w > 1 ? w - 1 : 1);  // darker to the left
  return {c.r * shade / 255, c.g * shade / 255, c.b * shade / 255};
}

// Drops the low bits of each channel: {220, 40, 120} becomes 27, 10 and 15, packed as 0xD94F.
uint16_t To565(const Rgb& c) {
  return static_cast<uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
}

// A frame of flat-coloured 4 x 4 blocks, each the colour of its centre pixel.
std::vector<uint8_t> BlockFrame(const GenOptions& o, int i) {
  const int bw = (o.width + 3) / 4, bh = (o.height + 3) / 4;
  std::vector<uint8_t> f;
  f.reserve(size_t(bw) * bh * (o.dxt5 ? 16 : 8));
  for (int by = 0; by < bh; by++) {
    for (int bx = 0; bx < bw; bx++) {
      bool square = false;
      const uint16_t c = To565(Pixel(o, i, bx * 4 + 2, by * 4 + 2, o.width, o.height, &square));
      if (o.dxt5) {
        // Alpha 255 throughout: both end points 255, every index 0.
        const uint8_t alpha[8] = {255, 255, 0, 0, 0, 0, 0, 0};
        f.insert(f.end(), alpha, alpha + 8);
      }
      // Both end points the colour, every index 0.
      const uint8_t colour[8] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 8), 0, 0, 0,
                                 0};
      f.insert(f.end(), colour, colour + 8);
    }
  }
  return f;
}

std::vector<uint8_t> GenGlcgz(const GenOptions& o) {
  GlcgzOptions g;
  g.width = static_cast<uint32_t>(o.width);
  g.height = static_cast<uint32_t>(o.height);
  g.fps = static_cast<uint32_t>(o.fps);
  g.glFormat = o.dxt5 ? 0x83F3 : 0x83F0;
  g.delta = o.delta;
  g.largestStep = o.step;
  g.zlib = o.zlib;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<bool> key;
  for (int i = 0; i < o.frames; i++) {
    frames.push_back(BlockFrame(o, i));
    // Frame 0 is marked here only when keyEvery is above 0; GlcgzMovie makes it a key frame
    // regardless.
    key.push_back(o.keyEvery > 0 && i % o.keyEvery == 0);
  }
  return GlcgzMovie(g, frames, key);
}

std::vector<uint8_t> GenTheora(const GenOptions& o) {
  TheoraOptions t;
  t.width = o.width;
  t.height = o.height;
  t.fps = o.fps;
  t.keyEvery = o.keyEvery > 0 ? o.keyEvery : 16;
  t.quality = o.quality;
  t.vorbis = o.vorbis;
  if (o.alphaStacked) t.comments.push_back({"alpha_stacked", "yes"});
  if (o.alphaColor) t.comments.push_back({"alpha_color", "yes"});
  // With stacked alpha the picture fills the upper half and its alpha the lower half.
  const int ph = o.alphaStacked ? o.height / 2 : o.height;
  return TheoraClip(t, o.frames, [&](int i, uint8_t* y, uint8_t* u, uint8_t* v) {
    for (int py = 0; py < o.height; py++) {
      for (int px = 0; px < o.width; px++) {
        bool square = false;
        // py % ph gives both halves the same picture coordinates, which lines the alpha up with
        // the square it belongs to.
        const Rgb c = Pixel(o, i, px, py % ph, o.width, ph, &square);
        // Integer RGB to video-range luma: black gives 16, and white gives 56228 / 256 + 16 = 235,
        // the same two levels the alpha half uses.
        int Y = (66 * c.r + 129 * c.g + 25 * c.b + 128) / 256 + 16;
        if (py >= ph) Y = square ? 235 : 16;  // the alpha: the square alone is opaque
        y[size_t(py) * o.width + px] = static_cast<uint8_t>(Y);
        // One chroma sample serves a 2 x 2 group, taken from its top left pixel rather than
        // averaged.
        if (px % 2 || py % 2) continue;
        const int cu = (-38 * c.r - 74 * c.g + 112 * c.b + 128) / 256 + 128;
        const int cv = (112 * c.r - 94 * c.g - 18 * c.b + 128) / 256 + 128;
        const size_t at = size_t(py / 2) * (o.width / 2) + px / 2;
        // 128 is neutral chroma, which leaves the alpha half grey.
        u[at] = static_cast<uint8_t>(py >= ph ? 128 : cu);
        v[at] = static_cast<uint8_t>(py >= ph ? 128 : cv);
      }
    }
  });
}

}  // namespace

int GeneratedMovie(const std::string& kind, const std::vector<std::string>& options,
                   std::vector<uint8_t>* out, std::string* error) {
  GenOptions o;
  o.kind = kind;
  if (kind != "glcgz" && kind != "theora") {
    *error = "a movie is glcgz or theora, not " + kind;
    return -1;
  }
  if (!Parse(options, &o, error)) return -1;
  *out = kind == "glcgz" ? GenGlcgz(o) : GenTheora(o);
  // A GLCGZ movie has at least its header, so only TheoraClip can come back empty.
  if (out->empty()) {
    *error = "the encoder refused the options";
    return -1;
  }
  return 0;
}

}  // namespace moviewrite
