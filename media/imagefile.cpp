// The file formats of the image library except PNG (media/imagepng.cpp): PPM, TGA, the raw
// dump and the C-source dump, and the dispatch by file type.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "media/image.h"
#include "media/image_lib.h"

namespace {

// Closes the file when it goes.
struct File {
  FILE* f;
  // A null path gives a null f, just like a failed fopen, so callers need one test for both.
  File(const char* path, const char* mode) : f(path ? fopen(path, mode) : nullptr) {}
  ~File() {
    if (f) fclose(f);
  }
  // A copy would close the same stream a second time.
  File(const File&) = delete;
  File& operator=(const File&) = delete;
};

// A record that a writer may read: pixels for all its sides say.
bool Readable(const ImgBuffer* img) {
  // The sign tests come before the casts, because a negative length would turn into a huge size_t
  // and pass. An unknown format needs 0 bytes and passes as well, so writers that depend on the
  // format check it separately.
  return img && img->pixels && img->width >= 0 && img->height >= 0 && img->length >= 0 &&
         static_cast<size_t>(img->length) >= ImgPixelBytes(img->format, img->width, img->height);
}

// Storage of a reader that gives up: released, and the record holds no image.
int Fail(ImgBuffer* img, uint8_t* pixels, const Allocator& allocator, int code) {
  // Null pixels mean the reader failed before it allocated. The format field is left alone, so the
  // record can be used for another attempt.
  if (pixels) AllocatorFree(&allocator, pixels);
  img->width = img->height = img->length = 0;
  img->pixels = nullptr;
  return code;
}

// Readers call this last, once all pixels are in place, so a record does not show a half-read
// picture. The sides must have passed ImgSidesValid, which keeps the length within 32 bits.
void Set(ImgBuffer* img, uint32_t format, int width, int height, uint8_t* pixels) {
  img->format = format;
  img->width = width;
  img->height = height;
  img->length = static_cast<int32_t>(ImgPixelBytes(format, width, height));
  img->pixels = pixels;
}

// Bytes between the read position and the end of the file (0 when unknown): a file too short
// for the pixels its header promises is refused before anything is allocated.
size_t Remaining(FILE* f) {
  const long at = ftell(f);
  if (at < 0 || fseek(f, 0, SEEK_END) != 0) return 0;
  const long end = ftell(f);
  // The readers go on from the old position, so it has to be restored after measuring. A result of
  // 0 makes them refuse the file, since every valid picture needs at least one byte.
  fseek(f, at, SEEK_SET);
  return end > at ? static_cast<size_t>(end - at) : 0;
}

// The top byte is widened before its shift, because a value of 128 or more moved up by 24 bits
// does not fit a signed int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
unsigned Le16(const uint8_t* p) { return p[0] | p[1] << 8; }
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLe16(uint8_t* p, unsigned v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// The first and third byte of a little-endian 4-byte pixel exchanged.
uint32_t RedBlue(uint32_t v) {
  // Bytes 11 22 33 44 load as 0x44332211 and become 0x44112233, that is 33 22 11 44 in memory.
  // Green and alpha stay in place through the mask.
  return (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
}

// Exchanges the first and third byte of every pixel.
void SwapRedBlue(uint8_t* p, size_t bytes, int bpp) {
  if (bpp == 4) {
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
      uint32_t v;
      // Going through memcpy lets the pixel sit at any address, with no alignment needed.
      memcpy(&v, p + i, 4);
      v = RedBlue(v);
      memcpy(p + i, &v, 4);
    }
    return;
  }
  // Reached with 3-byte pixels; a smaller pixel would have no third byte of its own to exchange.
  // An incomplete pixel at the end is left as it is.
  for (size_t i = 0; i + bpp <= bytes; i += bpp) {
    const uint8_t t = p[i];
    p[i] = p[i + 2];
    p[i + 2] = t;
  }
}

// Puts the rows in the opposite order, exchanging red and blue on the way when asked.
void ReverseRows(uint8_t* pixels, size_t row, int height, int bpp, bool swapRedBlue) {
  // Half the height is enough, as each step places two rows. With 5 rows it exchanges 0 with 4 and
  // 1 with 3, and row 2 stays where it is.
  for (int y = 0; y < height / 2; y++) {
    uint8_t* a = pixels + row * y;
    uint8_t* b = pixels + row * (height - 1 - y);
    // Four-byte pixels get both changes in one pass: each is converted while it crosses to the
    // other row.
    if (swapRedBlue && bpp == 4) {
      for (size_t i = 0; i < row; i += 4) {
        uint32_t va, vb;
        memcpy(&va, a + i, 4);
        memcpy(&vb, b + i, 4);
        va = RedBlue(va);
        vb = RedBlue(vb);
        memcpy(a + i, &vb, 4);
        memcpy(b + i, &va, 4);
      }
      continue;
    }
    // A row can be up to 65536 bytes long, so it moves through a small stack buffer in pieces.
    // 4096 is not a multiple of 3 and a piece may end inside a pixel, which is why the colour
    // exchange below waits until both rows are complete.
    uint8_t spare[4096];
    for (size_t i = 0; i < row; i += sizeof spare) {
      const size_t n = row - i < sizeof spare ? row - i : sizeof spare;
      memcpy(spare, a + i, n);
      memcpy(a + i, b + i, n);
      memcpy(b + i, spare, n);
    }
    if (swapRedBlue) {
      SwapRedBlue(a, row, bpp);
      SwapRedBlue(b, row, bpp);
    }
  }
  // The middle row of an odd height has no partner and the loop skips it, but its colours still
  // need exchanging.
  if (height % 2 && swapRedBlue) SwapRedBlue(pixels + row * (height / 2), row, bpp);
}

// ---- PPM ----------------------------------------------------------------------------------------

// A decimal integer after white space; values beyond +-2^31 are held at the bound. False when
// no digit follows.
bool ReadInt(FILE* f, long* out) {
  int c;
  do {
    c = getc(f);
  } while (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f');
  bool negative = false;
  if (c == '-' || c == '+') {
    negative = c == '-';
    c = getc(f);
  }
  // A sign without a digit after it fails here too. *out is written only on success.
  if (c < '0' || c > '9') return false;
  long value = 0;
  for (; c >= '0' && c <= '9'; c = getc(f)) {
    // Digits beyond the bound are still consumed, though no longer added, so the next call starts
    // after this number and not inside it.
    if (value < 2147483648L) value = value * 10 + (c - '0');
  }
  // The character that ended the number goes back to the stream. The binary reader relies on this:
  // it removes exactly one separator itself before the pixels begin.
  if (c != EOF) ungetc(c, f);
  if (value > 2147483648L) value = 2147483648L;
  *out = negative ? -value : value;
  return true;
}

// A sample scaled to a byte as the format stores it: sample x (255 / maximum, held as a 32-bit
// float), truncated, low 8 bits kept. The product is taken wider than a float: in single
// precision 100 x (255 / 100) rounds up to 255, where the factor's own value gives 254.99...,
// stored as 254.
uint8_t Scale(long sample, float scale) {
  const double product = static_cast<double>(sample) * static_cast<double>(scale);
  // A text sample can reach 2^31 while the maximum is 1, giving a product of about 5.5e11. That is
  // past the range of int, so the conversion goes through long long.
  return static_cast<uint8_t>(static_cast<long long>(product) & 0xFF);
}

// The grey formats keep just the red sample, with no weighting of the three colours. PPM carries
// no alpha, so formats that have one get 255, fully opaque.
void StoreRgb(uint8_t* p, uint32_t format, uint8_t r, uint8_t g, uint8_t b) {
  switch (format) {
    case IMG_RGBA: p[3] = 255; [[fallthrough]];
    case IMG_RGB: p[0] = r, p[1] = g, p[2] = b; break;
    case IMG_GREY: p[0] = r; break;
    default: p[0] = r, p[1] = 255; break;
  }
}

// Reads both PPM kinds; the text and binary forms share the header and part only at the samples.
// Failures up to the magic test return directly and leave the record untouched, while later ones
// go through Fail, which empties it. The release function is called freeFn so that free in the
// body still means the C library's, which the scratch row needs.
int LoadPpm(const char* path, ImgBuffer* img, AllocFn alloc, FreeFn freeFn, bool binary) {
  if (!img) return -1;
  const int bpp = ImgBytesPerPixel(img->format);
  if (!bpp) return ImgUnsupported();
  if (img->pixels) return -2;
  const Allocator allocator = {alloc, freeFn};
  File file(path, binary ? "rb" : "r");
  FILE* f = file.f;
  if (!f) return -3;
  // The first line holds the magic; the rest of it is not read.
  char magic[2] = {0, 0};
  int c = getc(f);
  for (int i = 0; c != EOF && c != '\n'; i++, c = getc(f)) {
    if (i < 2) magic[i] = static_cast<char>(c);
  }
  if (magic[0] != 'P' || magic[1] != (binary ? '6' : '3')) return -4;
  // Comment lines right after it.
  while ((c = getc(f)) == '#') {
    while (c != EOF && c != '\n') c = getc(f);
  }
  // Looking for a comment took one character too many, possibly the first digit of the width.
  if (c != EOF) ungetc(c, f);
  long width = 0, height = 0, maximum = 0;
  if (!ReadInt(f, &width) || !ReadInt(f, &height) || !ReadInt(f, &maximum)) {
    return Fail(img, nullptr, allocator, -6);
  }
  if (!ImgSidesValid(width, height) || maximum < 1 || maximum > 65535) {
    return Fail(img, nullptr, allocator, -6);
  }
  // Exactly one byte may be dropped. Skipping all white space would swallow a first sample of,
  // say, 10, which equals a newline.
  if (binary) getc(f);  // the one separator after the maximum
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  const size_t row = static_cast<size_t>(w) * bpp;
  // Binary samples take a byte each, text samples a digit and a separator (but the last).
  const size_t samples = 3 * static_cast<size_t>(w) * h;
  // A 2 x 2 picture has 12 samples: at least 12 bytes in binary, or 23 as text with one digit each
  // and 11 separators. This keeps a short file with large sides from causing a large allocation.
  if (Remaining(f) < (binary ? samples : 2 * samples - 1)) {
    return Fail(img, nullptr, allocator, -6);
  }
  uint8_t* pixels = static_cast<uint8_t*>(AllocatorAlloc(&allocator, row * h));
  if (!pixels) return Fail(img, nullptr, allocator, -5);
  const float scale = 255.0f / static_cast<float>(maximum);
  if (binary) {
    uint8_t table[256];
    // A binary sample has only 256 possible values, so each is scaled once here and not again for
    // every pixel.
    for (int s = 0; s < 256; s++) table[s] = Scale(s, scale);
    if (img->format == IMG_RGB && maximum == 255) {
      // The file's bytes are the pixels: read them whole, then turn the rows over.
      if (fread(pixels, row, static_cast<size_t>(h), f) != static_cast<size_t>(h)) {
        return Fail(img, pixels, allocator, -6);
      }
      // The file starts with the top row, while a PPM record keeps the bottom row in row 0.
      ReverseRows(pixels, row, h, bpp, false);
      Set(img, img->format, w, h, pixels);
      return 0;
    }
    // Scratch for one file row, from malloc and not from the caller's allocator. It must be
    // released on both ways out of the loop below.
    uint8_t* samples = static_cast<uint8_t*>(malloc(3 * static_cast<size_t>(w)));
    if (!samples) return Fail(img, pixels, allocator, -5);
    for (int r = 0; r < h; r++) {
      // File row 0 goes to the last row of the buffer, so the picture is turned over while it is
      // read.
      uint8_t* to = pixels + row * (h - 1 - r);
      const uint8_t* from = samples;
      if (fread(samples, 3, static_cast<size_t>(w), f) != static_cast<size_t>(w)) {
        free(samples);
        return Fail(img, pixels, allocator, -6);
      }
      for (int x = 0; x < w; x++, from += 3) {
        StoreRgb(to + static_cast<size_t>(x) * bpp, img->format, table[from[0]], table[from[1]],
                 table[from[2]]);
      }
    }
    free(samples);
  } else {
    for (int r = 0; r < h; r++) {
      uint8_t* to = pixels + row * (h - 1 - r);
      for (int x = 0; x < w; x++) {
        long s[3];
        // Line breaks in the text carry no meaning: ReadInt skips any white space, and only the
        // number of samples counts.
        if (!ReadInt(f, &s[0]) || !ReadInt(f, &s[1]) || !ReadInt(f, &s[2])) {
          return Fail(img, pixels, allocator, -6);
        }
        StoreRgb(to + static_cast<size_t>(x) * bpp, img->format, Scale(s[0], scale),
                 Scale(s[1], scale), Scale(s[2], scale));
      }
    }
  }
  Set(img, img->format, w, h, pixels);
  return 0;
}

// The three bytes a binary PPM holds for the pixel at p.
void PpmBytes(const uint8_t* p, uint32_t format, bool normal, uint8_t out[3]) {
  switch (format) {
    case IMG_RGB: out[0] = p[0], out[1] = p[1], out[2] = p[2]; return;
    case IMG_GREY: out[0] = out[1] = out[2] = p[0]; return;
    default: break;
  }
  // In a plain save RGBA loses its alpha, and grey with alpha writes its value, its alpha and 0 as
  // the three colours.
  if (!normal) {
    out[0] = p[0];
    out[1] = p[1];
    out[2] = format == IMG_RGBA ? p[2] : 0;
    return;
  }
  const uint8_t xb = p[0];
  // An RGBA normal map is taken to hold X in red and Y in alpha; the two-channel format holds Y in
  // its second byte.
  const uint8_t yb = format == IMG_RGBA ? p[3] : p[1];
  const float x = static_cast<float>(xb) / 255.0f * 2.0f - 1.0f;
  const float y = static_cast<float>(yb) / 255.0f * 2.0f - 1.0f;
  // A unit normal has z = sqrt(1 - x² - y²). Bytes 255 and 255 give x = y = 1 and a sum of -1,
  // whose root would be NaN, so negative sums are held at 0.
  float s = 1.0f - x * x - y * y;
  if (s < 0.0f) s = 0.0f;
  const float z = sqrtf(s);
  out[0] = xb;
  out[1] = yb;
  // Maps z from 0..1 to the upper half of the byte range, truncated. X and Y of 128 give z near
  // 0.99998 and a byte of 254; z = 0 gives 127.
  out[2] = static_cast<uint8_t>(static_cast<int>((z * 0.5f + 0.5f) * 255.0f));
}

// Writes one row at a time through a scratch line. The format is tested ahead of Readable, so an
// unknown one yields -1 with the message, while a null record falls through to -2.
int SaveBinaryPpm(const char* path, const ImgBuffer* img, bool normal) {
  if (img && !ImgBytesPerPixel(img->format)) return ImgUnsupported();
  if (!Readable(img)) return -2;
  File file(path, "wb");
  if (!file.f) return -3;
  const int bpp = ImgBytesPerPixel(img->format);
  fprintf(file.f, "P6\n# created by save_raw_ppm()\n%d %d\n255\n", img->width, img->height);
  // The extra byte keeps the request above zero for a picture of width 0, where malloc(0) might
  // return null and look like a failure.
  uint8_t* line = static_cast<uint8_t*>(malloc(3 * static_cast<size_t>(img->width) + 1));
  if (!line) return -3;
  int rc = 0;
  // The buffer's last row is the top of the picture and goes out first, mirroring what the PPM
  // reader does. A failed write ends the loop through rc, so the line is still released.
  for (int y = img->height - 1; y >= 0 && rc == 0; y--) {
    const uint8_t* p = img->pixels + static_cast<size_t>(y) * img->width * bpp;
    for (int x = 0; x < img->width; x++, p += bpp) PpmBytes(p, img->format, normal, line + 3 * x);
    if (fwrite(line, 3, static_cast<size_t>(img->width), file.f) !=
        static_cast<size_t>(img->width)) {
      rc = -3;
    }
  }
  free(line);
  return rc;
}

// ---- TGA --------------------------------------------------------------------------------------

enum { kTgaHeader = 18 };

}  // namespace

// ---- Readers and writers --------------------------------------------------------------------

int load_asci_ppm(const char* path, ImgBuffer* img, AllocFn alloc, FreeFn free) {
  return LoadPpm(path, img, alloc, free, false);
}

int load_raw_ppm(const char* path, ImgBuffer* img, AllocFn alloc, FreeFn free) {
  return LoadPpm(path, img, alloc, free, true);
}

int save_asci_ppm(const char* path, const ImgBuffer* img) {
  if (img && !ImgBytesPerPixel(img->format)) return ImgUnsupported();
  if (!Readable(img)) return -2;
  File file(path, "w");
  if (!file.f) return -3;
  const int bpp = ImgBytesPerPixel(img->format);
  fprintf(file.f, "P3\n# created by save_asci_ppm()\n%d %d\n255\n", img->width, img->height);
  for (int y = img->height - 1; y >= 0; y--) {
    const uint8_t* p = img->pixels + static_cast<size_t>(y) * img->width * bpp;
    for (int x = 0; x < img->width; x++, p += bpp) {
      const bool colour = img->format == IMG_RGB || img->format == IMG_RGBA;
      // Both grey formats repeat their value three times. Alpha is dropped, here unlike in the
      // binary writer, which puts it in the second sample.
      fprintf(file.f, "%d\n%d\n%d\n", p[0], colour ? p[1] : p[0], colour ? p[2] : p[0]);
    }
  }
  // The stream's error flag stays set once raised, so a single test stands in for one after each
  // fprintf.
  return ferror(file.f) ? -3 : 0;
}

int save_raw_ppm(const char* path, const ImgBuffer* img) { return SaveBinaryPpm(path, img, false); }

int save_normal_ppm(const char* path, const ImgBuffer* img) {
  return SaveBinaryPpm(path, img, true);
}

// The record's format only decides whether the call is accepted; the pixel layout follows the
// file's depth. A record prepared as RGB therefore comes back as RGBA from a 32-bit file.
int load_tga_uncompressed(const char* path, ImgBuffer* img, AllocFn alloc, FreeFn free) {
  if (!img) return -1;
  if (img->format != IMG_RGB && img->format != IMG_RGBA) return -10;
  if (img->pixels) return -2;
  const Allocator allocator = {alloc, free};
  File file(path, "rb");
  FILE* f = file.f;
  if (!f) return -3;
  uint8_t h[kTgaHeader];
  if (fread(h, 1, sizeof h, f) != sizeof h) return Fail(img, nullptr, allocator, -6);
  const unsigned idLength = h[0];
  const unsigned colourMapType = h[1];
  const unsigned imageType = h[2];
  const unsigned colourMapLength = Le16(h + 5);
  const unsigned colourMapEntryBits = h[7];
  const int width = static_cast<int>(Le16(h + 12));
  const int height = static_cast<int>(Le16(h + 14));
  const unsigned depth = h[16];
  const unsigned descriptor = h[17];
  if (imageType != 2) return Fail(img, nullptr, allocator, -4);
  if (depth != 24 && depth != 32) return Fail(img, nullptr, allocator, -5);
  if (!ImgSidesValid(width, height)) return Fail(img, nullptr, allocator, -6);
  const uint32_t format = depth == 32 ? IMG_RGBA : IMG_RGB;
  // The image ID and the colour map lie between the header and the pixels.
  long skip = static_cast<long>(idLength);
  if (colourMapType == 1) {
    // Entry sizes are rounded up to whole bytes: 256 entries of 24 bits take 768 bytes, and
    // entries of 15 bits take 2 bytes each.
    skip += static_cast<long>(colourMapLength) * ((colourMapEntryBits + 7) / 8);
  }
  // Seeking beyond the end of a file can succeed. Remaining then reports 0, and the size test
  // below refuses the file.
  if (skip > 0 && fseek(f, skip, SEEK_CUR) != 0) return Fail(img, nullptr, allocator, -6);
  const int bpp = ImgBytesPerPixel(format);
  const size_t row = static_cast<size_t>(width) * bpp;
  if (Remaining(f) < row * height) return Fail(img, nullptr, allocator, -6);
  uint8_t* pixels = static_cast<uint8_t*>(AllocatorAlloc(&allocator, row * height));
  if (!pixels) return Fail(img, nullptr, allocator, -5);
  if (fread(pixels, row, static_cast<size_t>(height), f) != static_cast<size_t>(height)) {
    return Fail(img, pixels, allocator, -6);
  }
  // Rows stored bottom first (descriptor bit 5 clear) are put top first.
  if ((descriptor & 0x20) == 0) {
    // The file stores blue first, so red and blue are exchanged in either branch; here it happens
    // while the rows change places.
    ReverseRows(pixels, row, height, bpp, true);
  } else {
    SwapRedBlue(pixels, row * height, bpp);
  }
  Set(img, format, width, height, pixels);
  return 0;
}

int save_tga_uncompressed(const char* path, const ImgBuffer* img) {
  if (!img || !img->pixels) return -2;
  if (img->format != IMG_RGB && img->format != IMG_RGBA) return -10;
  if (img->length < 0) return -2;
  File file(path, "wb");
  if (!file.f) return -3;
  uint8_t h[kTgaHeader];
  memset(h, 0, sizeof h);
  h[2] = 2;
  PutLe16(h + 12, static_cast<unsigned>(img->width) & 0xFFFF);
  PutLe16(h + 14, static_cast<unsigned>(img->height) & 0xFFFF);
  h[16] = img->format == IMG_RGBA ? 32 : 24;
  // The value includes 0x20, the bit load_tga_uncompressed tests for rows stored top first. The
  // rows can thus be written in buffer order and come back in the same order.
  h[17] = 0x28;
  if (fwrite(h, 1, sizeof h, file.f) != sizeof h) return -3;
  // The pixels go out B, G, R(, A) through a copy: the caller's buffer is left alone.
  const int bpp = ImgBytesPerPixel(img->format);
  // Rounded down to whole pixels, 65535 bytes for RGB and 65536 for RGBA. A pixel split between
  // two chunks would miss its colour exchange.
  const size_t chunk = 65536 - 65536 % bpp;
  uint8_t* copy = static_cast<uint8_t*>(malloc(chunk));
  if (!copy) return -3;
  int rc = 0;
  for (size_t done = 0; done < static_cast<size_t>(img->length) && rc == 0; done += chunk) {
    const size_t n = static_cast<size_t>(img->length) - done < chunk
                         ? static_cast<size_t>(img->length) - done
                         : chunk;
    memcpy(copy, img->pixels + done, n);
    SwapRedBlue(copy, n, bpp);
    if (fwrite(copy, 1, n, file.f) != n) rc = -3;
  }
  free(copy);
  return rc;
}

int load_raw_image(const char* path, ImgBuffer* img, AllocFn alloc, FreeFn free) {
  if (!img) return -1;
  if (img->pixels) return -2;
  const Allocator allocator = {alloc, free};
  img->pixels = nullptr;
  img->length = 0;
  File file(path, "rb");
  if (!file.f) return -3;
  uint8_t h[16];
  if (fread(h, 1, sizeof h, file.f) != sizeof h) return -3;
  const uint32_t format = Le32(h);
  // Height comes before width in this header, and save_raw_image writes the same order. Swapping
  // them in one place alone would load every non-square picture with its sides exchanged.
  const uint32_t height = Le32(h + 4);
  const uint32_t width = Le32(h + 8);
  const uint32_t length = Le32(h + 12);
  // The header must describe its pixels exactly.
  if (!ImgBytesPerPixel(format) || !ImgSidesValid(width, height) ||
      length != ImgPixelBytes(format, static_cast<int>(width), static_cast<int>(height))) {
    return Fail(img, nullptr, allocator, -3);
  }
  // The length has already been matched to the sides, so this compares the real need of the
  // picture with what the file still holds.
  if (Remaining(file.f) < length) return Fail(img, nullptr, allocator, -3);
  uint8_t* pixels = static_cast<uint8_t*>(AllocatorAlloc(&allocator, length));
  if (!pixels) return Fail(img, nullptr, allocator, -4);
  if (fread(pixels, 1, length, file.f) != length) return Fail(img, pixels, allocator, -3);
  Set(img, format, static_cast<int>(width), static_cast<int>(height), pixels);
  return 0;
}

int save_raw_image(const char* path, const ImgBuffer* img) {
  if (!img || !img->pixels || img->length < 0) return -2;
  File file(path, "wb");
  if (!file.f) return -3;
  // The fields are written byte by byte, so the header is little-endian on any machine, as Le32
  // expects when reading it back.
  uint8_t h[16];
  PutLe32(h, img->format);
  PutLe32(h + 4, static_cast<uint32_t>(img->height));
  PutLe32(h + 8, static_cast<uint32_t>(img->width));
  PutLe32(h + 12, static_cast<uint32_t>(img->length));
  if (fwrite(h, 1, sizeof h, file.f) != sizeof h) return -3;
  const size_t n = static_cast<size_t>(img->length);
  return fwrite(img->pixels, 1, n, file.f) == n ? 0 : -3;
}

// Writes one hexadecimal value per pixel, each followed by a comma, with no declaration or braces
// around them. Rows are not marked and follow each other in buffer order.
int save_c_array(const char* path, const ImgBuffer* img) {
  if (img && !ImgBytesPerPixel(img->format)) return ImgUnsupported();
  if (!Readable(img)) return -2;
  File file(path, "w");
  if (!file.f) return -3;
  const int bpp = ImgBytesPerPixel(img->format);
  const size_t count = static_cast<size_t>(img->width) * img->height;
  const uint8_t* p = img->pixels;
  for (size_t i = 0; i < count; i++, p += bpp) {
    switch (img->format) {
      // Alpha ends up in the top byte: R, G, B, A of 11 22 33 44 prints as 0x44332211.
      case IMG_RGBA: fprintf(file.f, "0x%08X,", static_cast<unsigned>(Le32(p))); break;
      case IMG_RGB:
        fprintf(file.f, "0x%08X,", static_cast<unsigned>(p[1] << 16 | p[0] << 8 | p[2]));
        break;
      case IMG_GREY: fprintf(file.f, "0x%04X,", static_cast<unsigned>(p[0])); break;
      // The value is the low byte and the alpha the high one, so value 0x10 with alpha 0xFF prints
      // as 0xFF10.
      default: fprintf(file.f, "0x%04X,", Le16(p)); break;
    }
    // Counting from i + 1 puts the break after the 13th value, the 26th and so on, and not after
    // the first.
    if ((i + 1) % 13 == 0) fputc('\n', file.f);
  }
  return ferror(file.f) ? -3 : 0;
}

// ---- By file type ---------------------------------------------------------------------------

int imgLoadFile(const char* path, int type, ImgBuffer* img, AllocFn alloc, FreeFn free) {
  switch (type) {
    case IMG_FILE_ASCII_PPM: return load_asci_ppm(path, img, alloc, free);
    case IMG_FILE_RAW_PPM: return load_raw_ppm(path, img, alloc, free);
    case IMG_FILE_TGA: return load_tga_uncompressed(path, img, alloc, free);
    // The PNG reader takes no allocator from here, so pixels loaded this way must go back to the
    // decoder's free hook and not to the free passed in.
    case IMG_FILE_PNG: return load_png(path, img);
    case IMG_FILE_RAW: return load_raw_image(path, img, alloc, free);
    default: return -1;
  }
}

// No file is opened before the type is known, so an unknown type leaves an existing file at the
// path intact.
int imgSaveFile(const char* path, int type, const ImgBuffer* img) {
  switch (type) {
    case IMG_FILE_ASCII_PPM: return save_asci_ppm(path, img);
    case IMG_FILE_RAW_PPM: return save_raw_ppm(path, img);
    case IMG_FILE_TGA: return save_tga_uncompressed(path, img);
    case IMG_FILE_PNG: return save_png(path, img);
    case IMG_FILE_RAW: return save_raw_image(path, img);
    case IMG_FILE_C_ARRAY: return save_c_array(path, img);
    default: return -1;
  }
}
