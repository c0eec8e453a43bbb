/*
 * Works on caller-owned ImgBuffer pixels of one, two, three or four bytes: alpha keying, rectangle
 * copies, resampling, channel moves, normalising, multiplying, sampling and filtering. Entry
 * points check formats and pointers first, then the small helpers turn pixel positions into byte
 * offsets and translate between formats without checks of their own. The filters form a chain: a
 * kernel function fills offsets and weights, ImgConvolve wraps them in a context, ImgMapPixels
 * visits each destination pixel, and ImgConvolveSample sums bilinear samples of the source for it.
 * Nothing is kept between calls, and the one temporary image, in ImgGaussianBlur, is released
 * before that function returns.
 */
#include "media/imageproc.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "core/lookup.h"
#include "media/image_lib.h"

namespace {

const float kPi = 3.1415927f;
const float kPiSquared = 9.869605f;
const int64_t kFar = int64_t{1} << 62;  // a multiple of 256 beyond every int

// Null or a known format; a format above 3 prints the message.
bool FormatKnown(const ImgBuffer* img) { return !img || ImgBytesPerPixel(img->format) != 0; }

// Dereferences img, and FormatKnown lets a null image pass, so callers need their own null check
// as well before they get here.
int Bpp(const ImgBuffer* img) { return ImgBytesPerPixel(img->format); }

// Four channels of the pixel at byte offset `at`, as ImgGetPixel reads them.
void Read4(const ImgBuffer* img, size_t at, uint8_t v[4]) {
  const uint8_t* p = img->pixels + at;
  switch (img->format) {
    case IMG_RGBA: memcpy(v, p, 4); break;
    case IMG_RGB: v[0] = p[0], v[1] = p[1], v[2] = p[2], v[3] = 255; break;
    // Grey goes into the fourth channel too, so a grey pixel copied to RGBA gets its brightness as
    // alpha, whereas RGB above gets a fixed 255.
    case IMG_GREY: v[0] = v[1] = v[2] = v[3] = p[0]; break;
    default: v[0] = v[1] = v[2] = p[0], v[3] = p[1]; break;
  }
}

// The channel bit (0 R, 1 G, 2 B, 3 A) that byte k of a pixel of the format holds.
int ChannelOfByte(uint32_t format, int k) {
  // The second byte of a grey-alpha pixel answers to mask bit 8 (alpha), not to bit 2 (green).
  // Other formats store their bytes in bit order.
  if (format == IMG_GREY_ALPHA && k == 1) return 3;
  return k;
}

// Writes four channels at byte offset `at` as ImgSetPixel does, skipping the channels of keep.
void Write4(ImgBuffer* img, size_t at, const uint8_t v[4], int keep) {
  uint8_t* p = img->pixels + at;
  uint8_t bytes[4] = {v[0], v[1], v[2], v[3]};
  // Grey-alpha has its alpha in byte 1, where v holds green. Plain grey needs no such step,
  // because its single byte takes v[0].
  if (img->format == IMG_GREY_ALPHA) bytes[1] = v[3];
  for (int k = 0; k < Bpp(img); k++) {
    if (!(keep & (1 << ChannelOfByte(img->format, k)))) p[k] = bytes[k];
  }
}

// Byte offset with row 0 first in the buffer. The size_t cast comes before the multiplication, so
// that a large image does not overflow int.
size_t BufferAt(const ImgBuffer* img, int x, int y) {
  return (size_t(y) * img->width + x) * Bpp(img);
}

// Counts pixels back from the last one, which mirrors both axes: in a 4 by 3 image, (1, 0) is
// pixel 12 - 1 - 1 = 10. When source and destination both go through here the picture keeps its
// orientation, and only the corner where scaling starts to round changes.
size_t FarCornerAt(const ImgBuffer* img, int x, int y) {
  return (size_t(img->width) * img->height - 1 - (size_t(y) * img->width + x)) * Bpp(img);
}

// Clips a rectangle copy to both images; false when nothing is left.
bool ClipRect(const ImgBuffer* src, const ImgBuffer* dst, int* dx, int* dy, int* sx, int* sy,
              int* w, int* h) {
  // A size of 0 asks for the full source extent. This has to come before the cuts below, which may
  // themselves bring a length down to 0, meaning empty.
  if (*w == 0) *w = src->width;
  if (*h == 0) *h = src->height;
  // Moves both starts by the larger overhang, so that source and destination stay aligned. With d
  // = -3, s = 2 and len = 10 the result is d = 0, s = 5, len = 7.
  const auto cut = [](int* d, int* s, int* len) {
    const int under = *d < 0 ? -*d : 0;
    const int under2 = *s < 0 ? -*s : 0;
    const int by = under > under2 ? under : under2;
    *d += by, *s += by, *len -= by;
  };
  cut(dx, sx, w);
  cut(dy, sy, h);
  // The starts are no longer negative here, so only the far ends remain to be limited. A start
  // beyond an image makes the length negative, which the final test reports as empty.
  if (*w > src->width - *sx) *w = src->width - *sx;
  if (*h > src->height - *sy) *h = src->height - *sy;
  if (*w > dst->width - *dx) *w = dst->width - *dx;
  if (*h > dst->height - *dy) *h = dst->height - *dy;
  return *w > 0 && *h > 0;
}

// Clips, then converts pixel by pixel through Read4 and Write4, so the two formats may differ. A
// rectangle that is clipped away entirely counts as success.
int CopyRect(const ImgBuffer* src, ImgBuffer* dst, int dx, int dy, int sx, int sy, int w, int h,
             bool bottomUp) {
  if (!FormatKnown(src) || !FormatKnown(dst)) return ImgUnsupported();
  if (!src || !src->pixels) return -1;
  if (!dst || !dst->pixels) return -2;
  if (!ClipRect(src, dst, &dx, &dy, &sx, &sy, &w, &h)) return 0;
  for (int i = 0; i < h; i++) {
    // With bottomUp, rows count from the bottom of each image by its own height: in a source 10
    // rows high, sy = 2 starts at row 7 and goes up. Columns are not mirrored.
    const int srow = bottomUp ? src->height - 1 - sy - i : sy + i;
    const int drow = bottomUp ? dst->height - 1 - dy - i : dy + i;
    for (int j = 0; j < w; j++) {
      uint8_t v[4];
      Read4(src, BufferAt(src, sx + j, srow), v);
      Write4(dst, BufferAt(dst, dx + j, drow), v, 0);
    }
  }
  return 0;
}

// The coverage shared by the channel copy and the RG normalisation: the smaller image is scaled
// over the larger one on each axis, and every pixel of the larger is visited.
template <typename Fn>
void Cover(const ImgBuffer* src, ImgBuffer* dst, Fn fn) {
  // On each axis at most one factor is below 1, the one for the smaller image. From 2 to 4
  // columns, source columns 0, 0, 1, 1 feed destinations 0 to 3. From 4 to 2, each destination
  // column is visited twice and the later visit overwrites the earlier.
  float sx = 1.0f, dxf = 1.0f, sy = 1.0f, dyf = 1.0f;
  if (src->width < dst->width) {
    sx = static_cast<float>(src->width) / static_cast<float>(dst->width);
  } else {
    dxf = static_cast<float>(dst->width) / static_cast<float>(src->width);
  }
  if (src->height < dst->height) {
    sy = static_cast<float>(src->height) / static_cast<float>(dst->height);
  } else {
    dyf = static_cast<float>(dst->height) / static_cast<float>(src->height);
  }
  const int cols = src->width > dst->width ? src->width : dst->width;
  const int rows = src->height > dst->height ? src->height : dst->height;
  // The scaled index is a float product cut to int, and rounding could carry it to n, so it is
  // held at the last valid index.
  const auto clampTo = [](int v, int n) { return v < n ? v : n - 1; };
  for (int i = 0; i < rows; i++) {
    for (int n = 0; n < cols; n++) {
      const int dcol = clampTo(static_cast<int>(static_cast<float>(n) * dxf), dst->width);
      const int drow = clampTo(static_cast<int>(static_cast<float>(i) * dyf), dst->height);
      const int scol = clampTo(static_cast<int>(static_cast<float>(n) * sx), src->width);
      const int srow = clampTo(static_cast<int>(static_cast<float>(i) * sy), src->height);
      fn(FarCornerAt(src, scol, srow), FarCornerAt(dst, dcol, drow));
    }
  }
}

// The byte of a source pixel that `from` selects, or -1 when it selects nothing.
int SourceByte(uint32_t format, int from) {
  switch (format) {
    case IMG_RGBA:
      // Only one byte can be returned, so the highest bit set wins: from = 5 (red and blue) gives
      // byte 2, blue.
      for (int b = 3; b >= 0; b--) {
        if (from & (1 << b)) return b;
      }
      return -1;
    case IMG_RGB:
      // RGB has no alpha byte. Blue is preferred, then green, and a request for red or alpha falls
      // to the red byte.
      if (from & 4) return 2;
      if (from & 2) return 1;
      return from & 9 ? 0 : -1;
    case IMG_GREY: return 0;
    default:
      if (from & 8) return 1;
      return from & 7 ? 0 : -1;
  }
}

// Rounds a blended value half up (a fraction above 0.5 goes up), clamped to 0..255.
uint8_t RoundClamp(float v) {
  float t = floorf(v);
  // A fraction of exactly 0.5 stays down: 2.5 gives 2, and 2.75 gives 3.
  if (v - t > 0.5f) t += 1.0f;
  if (t < 0.0f) t = 0.0f;
  if (t > 255.0f) t = 255.0f;
  return static_cast<uint8_t>(t);
}

// Mode 1 repeats the image and any other mode holds the edge. The remainder of a negative number
// is negative in C++, hence the added n: for x = -1 and n = 4, (-1 + 4) % 4 = 3.
int Wrap(int x, int n, int mode) {
  if (mode == 1) return ((x % n) + n) % n;
  return x < 0 ? 0 : (x >= n ? n - 1 : x);
}

// Tap (column j, row i) offsets in pixels.
float TapOffset(int k, int size) {
  float o = static_cast<float>(k - size / 2);
  // An even size has no middle tap, so the taps are centred on half steps: size 3 gives -1, 0, 1
  // and size 4 gives -1.5, -0.5, 0.5, 1.5.
  if (size % 2 == 0) o += 0.5f;
  return o;
}

// Capacity counts taps, not floats. ImgKernelOffsets writes two floats per tap, so its array needs
// room for twice the capacity.
bool KernelArgs(int kw, int kh, const float* out, int capacity) {
  return kw > 0 && kh > 0 && out && capacity >= kw * kh;
}

// Divides by the sum and multiplies by scale.
void Normalise(float* w, int n, float scale) {
  float sum = 0.0f;
  for (int k = 0; k < n; k++) sum += w[k];
  // Weights that cancel out to 0 cannot be divided by their sum, so they stay as they are, without
  // the scale.
  if (sum == 0.0f) return;
  for (int k = 0; k < n; k++) w[k] = w[k] / sum * scale;
}

// Windowed sinc at distance t from the centre. For t = 0.5 and lobes = 2 it is 2 · 1 · 0.7071 /
// 2.4674, about 0.573.
float Lanczos(float t, float lobes) {
  if (t == 0.0f) return 1.0f;  // the limit at the centre
  return lobes * sinf(kPi * t) * sinf(kPi * t / lobes) / (kPiSquared * t * t);
}

// Bounds the kernel to the fixed local arrays that ImgGaussianBlur and ImgSincFilter fill, so it
// must be tested before they are written.
bool Taps(int kw, int kh) { return kw > 0 && kh > 0 && kw * kh <= IMG_KERNEL_TAPS; }

}  // namespace

// Writes the low 8 bits of alpha, to every pixel or, when keyed, only to those whose colour equals
// r, g, b exactly. A key value outside 0..255 matches no pixel, and clear has an effect only
// together with keyed. A null image returns -3, like a wrong format.
int ImgSetAlpha(ImgBuffer* img, int alpha, int keyed, int r, int g, int b, int clear) {
  if (!FormatKnown(img)) return ImgUnsupported();
  if (!img || img->format != IMG_RGBA) return -3;
  if (!img->pixels) return -2;
  const size_t n = size_t(img->width) * img->height;
  for (size_t i = 0; i < n; i++) {
    uint8_t* p = img->pixels + 4 * i;
    if (keyed && (p[0] != r || p[1] != g || p[2] != b)) continue;
    p[3] = static_cast<uint8_t>(alpha);
    if (keyed && clear) p[0] = p[1] = p[2] = 0;
  }
  return 0;
}

int ImgCopyRect(const ImgBuffer* src, ImgBuffer* dst, int dx, int dy, int sx, int sy, int w,
                int h) {
  return CopyRect(src, dst, dx, dy, sx, sy, w, h, false);
}

// Here dy and sy count from the bottom row of their own image, so rectangles line up at the lower
// edge even when the heights differ.
int ImgCopyRectBottomUp(const ImgBuffer* src, ImgBuffer* dst, int dx, int dy, int sx, int sy, int w,
                        int h) {
  return CopyRect(src, dst, dx, dy, sx, sy, w, h, true);
}

// Nearest-pixel scaling that starts at the far corner of both images. From 5 columns to 2 the step
// is 2.5, so destination columns 1 and 0 take source columns 4 and 2. Channels whose bit is set in
// keep retain their old destination value.
int ImgResample(const ImgBuffer* src, ImgBuffer* dst, int keep) {
  if (!FormatKnown(src) || !FormatKnown(dst)) return ImgUnsupported();
  if (!src || !src->pixels) return -1;
  if (!dst || !dst->pixels) return -2;
  const float sw = static_cast<float>(src->width) / static_cast<float>(dst->width);
  const float sh = static_cast<float>(src->height) / static_cast<float>(dst->height);
  for (int i = 0; i < dst->height; i++) {
    int y = static_cast<int>(static_cast<float>(i) * sh);
    if (y >= src->height) y = src->height - 1;
    for (int n = 0; n < dst->width; n++) {
      int x = static_cast<int>(static_cast<float>(n) * sw);
      if (x >= src->width) x = src->width - 1;
      uint8_t v[4];
      Read4(src, FarCornerAt(src, x, y), v);
      Write4(dst, FarCornerAt(dst, n, i), v, keep);
    }
  }
  return 0;
}

int ImgCopyChannel(const ImgBuffer* src, ImgBuffer* dst, int from, int to) {
  if (!FormatKnown(src) || !FormatKnown(dst)) return ImgUnsupported();
  if (!src || !src->pixels) return -1;
  if (!dst || !dst->pixels) return -2;
  // A result of -1 means that from selects nothing. The value then stays 0, and the chosen
  // destination channels are cleared.
  const int sbyte = SourceByte(src->format, from);
  int mask = to;
  // A grey destination is written whatever to says. Grey-alpha listens only to bit 1 for its grey
  // byte and bit 8 for its alpha byte, so to = 2 changes nothing there.
  if (dst->format == IMG_GREY) mask = 1;
  if (dst->format == IMG_GREY_ALPHA) mask = to & 9;
  uint8_t value = 0;
  Cover(src, dst, [&](size_t s, size_t d) {
    if (sbyte >= 0) value = src->pixels[s + sbyte];
    for (int k = 0; k < Bpp(dst); k++) {
      if (mask & (1 << ChannelOfByte(dst->format, k))) dst->pixels[d + k] = value;
    }
  });
  return 0;
}

// Scales the red and green pair to length 255 and stores only the new red, in the first byte of
// the destination pixel; the other bytes are left alone. For r = 3 and g = 4 the length is 5 /
// 255, and 3 divided by that gives about 153. The source format is tested before the destination
// pointer, so -3 comes ahead of -2.
int ImgNormalizeRG(const ImgBuffer* src, ImgBuffer* dst) {
  if (!FormatKnown(src) || !FormatKnown(dst)) return ImgUnsupported();
  if (!src || !src->pixels) return -1;
  if (src->format != IMG_RGB && src->format != IMG_RGBA) return -3;
  if (!dst || !dst->pixels) return -2;
  Cover(src, dst, [&](size_t s, size_t d) {
    const float r = src->pixels[s], g = src->pixels[s + 1];
    const float len = sqrtf(r * r + g * g) / 255.0f;
    // Black in both channels would divide by zero, so r, which is then 0, passes through.
    const float out = len == 0.0f ? r : r / len;
    dst->pixels[d] = static_cast<uint8_t>(out > 255.0f ? 255.0f : out);
  });
  return 0;
}

// Reads each pixel as a vector with components from -1 to 1, scales it to unit length and writes
// it back in place with its alpha. With hemisphere set, a negative z is first raised to 0, and the
// stored x and y are kept inside the unit circle.
int ImgNormalizeNormals(ImgBuffer* img, int hemisphere) {
  if (!img) return -1;
  if (!FormatKnown(img)) return ImgUnsupported();
  if (!img->pixels) return -2;
  const auto decode = [](int c) { return static_cast<float>(c) / 255.0f * 2.0f - 1.0f; };
  const auto encode = [](float c) { return static_cast<int>((c * 0.5f + 0.5f) * 255.0f); };
  for (int y = 0; y < img->height; y++) {
    for (int x = 0; x < img->width; x++) {
      uint8_t r, g, b, a;
      ImgGetPixel(img, x, y, &r, &g, &b, &a);
      float nx = decode(r), ny = decode(g), nz = decode(b);
      if (hemisphere && nz < 0.0f) nz = 0.0f;
      const float len = sqrtf(nx * nx + ny * ny + nz * nz);
      if (len > 0.0f) nx /= len, ny /= len, nz /= len;
      int cr = encode(nx), cg = encode(ny);
      const int cb = encode(nz);
      if (hemisphere) {
        // Encoding truncates, which pushes negative components outward. For x = y = -0.7071 both
        // bytes become 37, which decodes to -0.7098 each, and the squares sum to about 1.008. The
        // larger component, or y on a tie, then moves one step towards the middle: 38 for y brings
        // the sum to about 0.997. Each step shortens the vector, so the loop ends.
        for (;;) {
          const float dx = decode(cr), dy = decode(cg);
          if (dx * dx + dy * dy <= 1.0f) break;
          int& c = fabsf(dx) > fabsf(dy) ? cr : cg;
          c += c >= 128 ? -1 : 1;
        }
      }
      ImgSetPixel(img, x, y, cr, cg, cb, a);
    }
  }
  return 0;
}

// Multiplies matching channels as fractions of 255 and truncates: 128 times 128 gives 64. The
// three images must have equal sides, but their formats may differ. Because a grey pixel fills
// only the first byte, multiplying RGB by grey scales red alone.
int ImgMultiply(const ImgBuffer* a, const ImgBuffer* b, ImgBuffer* dst) {
  if (!FormatKnown(a) || !FormatKnown(b) || !FormatKnown(dst)) return ImgUnsupported();
  if (!a || !b || !dst || !a->pixels || !b->pixels || !dst->pixels) return -1;
  if (a->width != b->width || a->width != dst->width || a->height != b->height ||
      a->height != dst->height) {
    return -2;
  }
  // Each pixel as four bytes that start at 255: a one-byte pixel fills the first, a two-byte
  // pixel the first and the fourth.
  const auto load = [](const ImgBuffer* img, size_t i, uint8_t v[4]) {
    const uint8_t* p = img->pixels + i * Bpp(img);
    v[0] = v[1] = v[2] = v[3] = 255;
    switch (img->format) {
      case IMG_RGBA: memcpy(v, p, 4); break;
      case IMG_RGB: memcpy(v, p, 3); break;
      case IMG_GREY: v[0] = p[0]; break;
      default: v[0] = p[0], v[3] = p[1]; break;
    }
  };
  // Matters only for a grey-alpha destination: when both sources are plain grey, its alpha byte
  // keeps its old value.
  const bool alpha = Bpp(a) >= 2 || Bpp(b) >= 2;
  const size_t n = size_t(a->width) * a->height;
  for (size_t i = 0; i < n; i++) {
    uint8_t p[4], q[4], out[4];
    load(a, i, p);
    load(b, i, q);
    for (int c = 0; c < 4; c++) {
      out[c] = static_cast<uint8_t>(p[c] / 255.0f * q[c] / 255.0f * 255.0f);
    }
    uint8_t* d = dst->pixels + i * Bpp(dst);
    switch (dst->format) {
      case IMG_RGBA: memcpy(d, out, 4); break;
      case IMG_RGB: memcpy(d, out, 3); break;
      case IMG_GREY: d[0] = out[0]; break;
      default:
        d[0] = out[0];
        if (alpha) d[1] = out[3];
        break;
    }
  }
  return 0;
}

// Brings a coordinate into 0..1, by repetition in mode 1 (-0.25 becomes 0.75) and by clamping
// otherwise. The result can be exactly 1, so the samplers still pass their pixel indices through
// Wrap.
float ImgWrapCoord(float u, int mode) {
  // No number, and an infinity that has no place within a wrap, stand for the first texel.
  if (u != u || (mode == 1 && !isfinite(u))) return 0.0f;
  if (mode == 1) return u - floorf(u);
  return u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
}

int ImgSampleNearest(const ImgBuffer* img, float u, float v, int mode, uint8_t* r, uint8_t* g,
                     uint8_t* b, uint8_t* a) {
  if (!img || !img->pixels) return -2;
  if (!FormatKnown(img)) return ImgUnsupported();
  u = ImgWrapCoord(u, mode);
  v = ImgWrapCoord(v, mode);
  // Column k sits at u = k / width. Rounding can reach the width itself: u = 0.9 on 4 columns
  // gives 3.6 and rounds to 4, which Wrap turns into 0 when repeating or 3 when clamping.
  const int x = Wrap(static_cast<int>(floorf(u * img->width + 0.5f)), img->width, mode);
  const int y = Wrap(static_cast<int>(floorf(v * img->height + 0.5f)), img->height, mode);
  return ImgGetPixel(img, x, y, r, g, b, a);
}

int ImgSampleBilinear(const ImgBuffer* img, float u, float v, int mode, uint8_t* r, uint8_t* g,
                      uint8_t* b, uint8_t* a) {
  if (!img || !img->pixels) return -2;
  if (!FormatKnown(img)) return ImgUnsupported();
  u = ImgWrapCoord(u, mode);
  v = ImgWrapCoord(v, mode);
  const float fx = u * img->width, fy = v * img->height;
  // The wrapped coordinate is not negative, so the cast acts as floor, and tx and ty are the
  // fractions towards the next column and row. On 4 columns u = 0.875 gives 3.5: column 3 blended
  // half and half with column 0 when repeating, or with itself when clamping.
  const int x = static_cast<int>(fx), y = static_cast<int>(fy);
  const float tx = fx - x, ty = fy - y;
  const int x0 = Wrap(x, img->width, mode), x1 = Wrap(x + 1, img->width, mode);
  const int y0 = Wrap(y, img->height, mode), y1 = Wrap(y + 1, img->height, mode);
  uint8_t p[4][4];
  ImgGetPixel(img, x0, y0, &p[0][0], &p[0][1], &p[0][2], &p[0][3]);
  ImgGetPixel(img, x1, y0, &p[1][0], &p[1][1], &p[1][2], &p[1][3]);
  ImgGetPixel(img, x0, y1, &p[2][0], &p[2][1], &p[2][2], &p[2][3]);
  ImgGetPixel(img, x1, y1, &p[3][0], &p[3][1], &p[3][2], &p[3][3]);
  uint8_t* out[4] = {r, g, b, a};
  for (int c = 0; c < 4; c++) {
    // A caller may pass null for a channel it does not need.
    if (!out[c]) continue;
    const float top = p[0][c] + (p[1][c] - p[0][c]) * tx;
    const float bottom = p[2][c] + (p[3][c] - p[2][c]) * tx;
    *out[c] = RoundClamp(top + (bottom - top) * ty);
  }
  return 0;
}

// Writes x, y pairs row by row, in texture coordinates rather than pixels, so w and h should be
// those of the image whose pixel spacing the taps follow. Four taps across a width of 100 start at
// -0.015.
int ImgKernelOffsets(int kw, int kh, int w, int h, int* count, float* offsets, int capacity) {
  if (!KernelArgs(kw, kh, offsets, capacity) || !count || w <= 0 || h <= 0) return -1;
  *count = kw * kh;
  for (int i = 0; i < kh; i++) {
    for (int j = 0; j < kw; j++) {
      offsets[2 * (i * kw + j)] = TapOffset(j, kw) / static_cast<float>(w);
      offsets[2 * (i * kw + j) + 1] = TapOffset(i, kh) / static_cast<float>(h);
    }
  }
  return 0;
}

int ImgGaussianKernel(int kw, int kh, float sigma, float scale, float* weights, int capacity) {
  if (!KernelArgs(kw, kh, weights, capacity)) return -1;
  const int n = kw * kh;
  // r² of tap k: ox² for a single row, oy² for a single column, ox² + oy² otherwise.
  const auto r2Of = [kw, kh](int k) {
    const float ox = TapOffset(k % kw, kw), oy = TapOffset(k / kw, kh);
    return kh == 1 ? ox * ox : (kw == 1 ? oy * oy : ox * ox + oy * oy);
  };
  // The smallest squared distance marks the centre taps for the fallback below. An even size has
  // several: in a 2 by 2 kernel all four share 0.5, and each ends up with a quarter of scale.
  float least = INFINITY;
  for (int k = 0; k < n; k++) least = fminf(least, r2Of(k));
  bool numbers = sigma != 0.0f;
  for (int k = 0; k < n && numbers; k++) {
    // The divisor is the same for each tap and cancels in Normalise, as does the sign of sigma.
    // The loop stops at the first weight that is not finite, and the fallback then overwrites the
    // whole kernel.
    weights[k] = expf(-r2Of(k) / (2.0f * sigma * sigma)) / (sigma * 2.5066283f);
    numbers = isfinite(weights[k]);
  }
  // The limit, all on the centre: for sigma 0, and for a sigma so near 0 that the weights are
  // no numbers (2σ² rounds to 0) or beyond a float.
  if (!numbers) {
    for (int k = 0; k < n; k++) weights[k] = r2Of(k) == least ? 1.0f : 0.0f;
  }
  Normalise(weights, n, scale);
  return 0;
}

// The two-dimensional weight is the product of one weight per axis. Odd sizes put taps on whole
// distances, where the sine is close to 0, so nearly all the weight lands on the centre; even
// sizes fall on half steps and spread it.
int ImgSincKernel(int kw, int kh, float lobes, float scale, float* weights, int capacity) {
  if (!KernelArgs(kw, kh, weights, capacity)) return -1;
  for (int i = 0; i < kh; i++) {
    for (int j = 0; j < kw; j++) {
      const float dx = fabsf(TapOffset(j, kw)), dy = fabsf(TapOffset(i, kh));
      float w;
      if (kh == 1) {
        w = Lanczos(dx, lobes);
      } else if (kw == 1) {
        w = Lanczos(dy, lobes);
      } else {
        w = Lanczos(dx, lobes) * Lanczos(dy, lobes);
      }
      weights[i * kw + j] = w;
    }
  }
  Normalise(weights, kw * kh, scale);
  return 0;
}

// Calls fn once per destination pixel with u = j / width and v = i / height, the positions at
// which the samplers return a pixel unblended when the sizes match. Results start at 0, so a
// channel that fn leaves alone is passed on as 0. If src and dst share pixels, later calls read
// values already written.
int ImgMapPixels(const ImgBuffer* src, ImgBuffer* dst, ImgPixelFn fn, void* ctx) {
  if (!src || !dst || !fn || !src->pixels || !dst->pixels) return -1;
  if (!FormatKnown(src) || !FormatKnown(dst)) return ImgUnsupported();
  for (int i = 0; i < dst->height; i++) {
    for (int j = 0; j < dst->width; j++) {
      int r = 0, g = 0, b = 0, a = 0;
      fn(src, static_cast<float>(j) / dst->width, static_cast<float>(i) / dst->height, ctx, &r, &g,
         &b, &a);
      ImgSetPixel(dst, j, i, r, g, b, a);
    }
  }
  return 0;
}

// The ImgPixelFn behind ImgConvolve; ctx must point to an ImgConvolveContext. Sampling uses mode
// 1, so taps beyond an edge read from the opposite side.
void ImgConvolveSample(const ImgBuffer* src, float u, float v, void* ctx, int* r, int* g, int* b,
                       int* a) {
  const ImgConvolveContext* c = static_cast<const ImgConvolveContext*>(ctx);
  float sum[4] = {0, 0, 0, 0};
  for (int k = 0; k < c->count; k++) {
    uint8_t p[4];
    ImgSampleBilinear(src, u + c->offsets[2 * k], v + c->offsets[2 * k + 1], 1, &p[0], &p[1], &p[2],
                      &p[3]);
    for (int ch = 0; ch < 4; ch++) sum[ch] += p[ch] * c->weights[k];
  }
  int* out[4] = {r, g, b, a};
  for (int ch = 0; ch < 4; ch++) {
    float t = floorf(sum[ch]);
    // Rounds as RoundClamp does, but the total is then reduced to its low 8 bits instead of being
    // clamped: 300 becomes 44 and -1 becomes 255.
    if (sum[ch] - t > 0.5f) t += 1.0f;
    // The low 8 bits: a total beyond 2^62 (a multiple of 256 as every float there) or no number
    // (weights of no number) gives 0.
    *out[ch] = static_cast<int>(TruncClamped(t, -kFar, kFar) & 0xFF);
  }
}

int ImgConvolve(const ImgBuffer* src, ImgBuffer* dst, int count, const float* offsets,
                const float* weights) {
  // A count of 0 is accepted with null arrays, and each destination channel is then given 0.
  if (count < 0 || (count && (!offsets || !weights))) return -1;
  ImgConvolveContext ctx{count, offsets, weights};
  return ImgMapPixels(src, dst, ImgConvolveSample, &ctx);
}

// Blurs in two passes, across into a temporary image and then down into dst, which takes kw + kh
// samples per pixel instead of kw · kh. Both passes apply scale, so 0.5 leaves a quarter of the
// brightness. As dst is written only from the temporary, src and dst may be the same image. The
// free function must match alloc.
int ImgGaussianBlur(const ImgBuffer* src, ImgBuffer* dst, int kw, int kh, float sigma, float scale,
                    AllocFn alloc, FreeFn free) {
  if (!src || !dst) return -1;
  if (!Taps(kw, 1) || !Taps(1, kh)) return -1;
  if (!src->pixels || !dst->pixels) return -1;
  ImgBuffer tmp;
  // The temporary has the size and format of dst, so channels that dst cannot hold are already
  // gone before the second pass.
  const int rc = ImgBufferInit(dst->format, &tmp, dst->width, dst->height, alloc);
  if (rc != 0) return rc;
  float offsets[2 * IMG_KERNEL_TAPS], weights[IMG_KERNEL_TAPS];
  int count = 0;
  ImgKernelOffsets(kw, 1, tmp.width, tmp.height, &count, offsets, IMG_KERNEL_TAPS);
  ImgGaussianKernel(kw, 1, sigma, scale, weights, IMG_KERNEL_TAPS);
  int out = ImgConvolve(src, &tmp, count, offsets, weights);
  // A failed first pass skips the second but still reaches the release of the temporary below. The
  // offset and weight arrays are reused, since the first pass no longer needs them.
  if (out == 0) {
    ImgKernelOffsets(1, kh, tmp.width, tmp.height, &count, offsets, IMG_KERNEL_TAPS);
    ImgGaussianKernel(1, kh, sigma, scale, weights, IMG_KERNEL_TAPS);
    out = ImgConvolve(&tmp, dst, count, offsets, weights);
  }
  // The parameter hides the C library's free, so the default has to be named with the global
  // scope.
  if (free) {
    free(tmp.pixels);
  } else {
    ::free(tmp.pixels);
  }
  return out;
}

// Runs the full kernel in one pass straight into dst, with kw · kh samples per pixel and taps
// spaced by dst pixels. As dst is written while src is still being read, the two should not share
// pixels.
int ImgSincFilter(const ImgBuffer* src, ImgBuffer* dst, int kw, int kh, float lobes, float scale) {
  if (!src || !dst || !Taps(kw, kh)) return -1;
  float offsets[2 * IMG_KERNEL_TAPS], weights[IMG_KERNEL_TAPS];
  int count = 0;
  if (ImgKernelOffsets(kw, kh, dst->width, dst->height, &count, offsets, IMG_KERNEL_TAPS) != 0)
    return -1;
  ImgSincKernel(kw, kh, lobes, scale, weights, IMG_KERNEL_TAPS);
  return ImgConvolve(src, dst, count, offsets, weights);
}
