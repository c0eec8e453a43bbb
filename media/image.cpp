/*
 * Sets up pixel buffers, reads and writes single pixels in four layouts of one to four bytes, and
 * copies a picture with optional mirroring. The bytes-per-pixel table drives all of it: a zero
 * from the table marks an unknown format and ends the operation before any pixel is touched. Rows
 * follow each other without padding, so a pixel lies at (y x width + x) x bytes per pixel. The
 * size and side checks are shared with the image file code.
 */
#include "media/image.h"

#include <stdio.h>
#include <string.h>

#include "media/image_lib.h"

int ImgBytesPerPixel(uint32_t format) {
  static const int kBytes[] = {3, 4, 1, 2};
  return format <= IMG_GREY_ALPHA ? kBytes[format] : 0;
}

int ImgUnsupported() {
  printf("Unsupported image format!\n");
  fflush(stdout);
  return -1;
}

// The largest allowed picture, 16384 x 16384 in RGBA, takes 1,073,741,824 bytes, which still fits
// the signed 32-bit length field.
size_t ImgPixelBytes(uint32_t format, int width, int height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height) *
         static_cast<size_t>(ImgBytesPerPixel(format));
}

bool ImgSidesValid(long width, long height) {
  return width > 0 && height > 0 && width <= IMG_SIDE_MAX && height <= IMG_SIDE_MAX;
}

int ImgBufferInit(uint32_t format, ImgBuffer* img, int width, int height, AllocFn alloc) {
  if (!img) return -1;
  // Cleared before the checks, so a refused call leaves an empty record. Pixels the record held
  // before are forgotten here, not released.
  memset(img, 0, sizeof *img);
  if (!ImgSidesValid(width, height)) return -1;
  if (!ImgBytesPerPixel(format)) return ImgUnsupported();
  const size_t length = ImgPixelBytes(format, width, height);
  const Allocator allocator = {alloc, nullptr};
  uint8_t* pixels = static_cast<uint8_t*>(AllocatorAlloc(&allocator, length));
  if (!pixels) return -3;
  memset(pixels, 0, length);
  img->format = format;
  img->width = width;
  img->height = height;
  img->length = static_cast<int32_t>(length);
  img->pixels = pixels;
  return 0;
}

int ImgSetPixel(ImgBuffer* img, int x, int y, int r, int g, int b, int a) {
  if (!img || !img->pixels) return -2;
  const int bpp = ImgBytesPerPixel(img->format);
  if (!bpp) return ImgUnsupported();
  uint8_t* p = img->pixels + (static_cast<size_t>(y) * img->width + x) * bpp;
  switch (img->format) {
    // RGBA stores its alpha, then shares the colour bytes with RGB.
    case IMG_RGBA: p[3] = static_cast<uint8_t>(a); [[fallthrough]];
    case IMG_RGB:
      p[0] = static_cast<uint8_t>(r);
      p[1] = static_cast<uint8_t>(g);
      p[2] = static_cast<uint8_t>(b);
      break;
    case IMG_GREY: p[0] = static_cast<uint8_t>(r); break;
    default:
      p[0] = static_cast<uint8_t>(r);
      p[1] = static_cast<uint8_t>(a);
      break;
  }
  return 0;
}

int ImgGetPixel(const ImgBuffer* img, int x, int y, uint8_t* r, uint8_t* g, uint8_t* b,
                uint8_t* a) {
  if (!img || !img->pixels) return -2;
  const int bpp = ImgBytesPerPixel(img->format);
  if (!bpp) return ImgUnsupported();
  const uint8_t* p = img->pixels + (static_cast<size_t>(y) * img->width + x) * bpp;
  uint8_t v[4];
  switch (img->format) {
    case IMG_RGBA: memcpy(v, p, 4); break;
    case IMG_RGB: v[0] = p[0], v[1] = p[1], v[2] = p[2], v[3] = 255; break;
    // A grey pixel reports its value as alpha too, whereas RGB reports 255.
    case IMG_GREY: v[0] = v[1] = v[2] = v[3] = p[0]; break;
    default:
      v[0] = v[1] = v[2] = p[0];
      v[3] = p[1];
      break;
  }
  if (r) *r = v[0];
  if (g) *g = v[1];
  if (b) *b = v[2];
  if (a) *a = v[3];
  return 0;
}

int ImgFlip(const ImgBuffer* src, ImgBuffer* dst, int mirrorX, int mirrorY, AllocFn alloc) {
  if (!src || !dst) return -1;
  if (dst->pixels) return -2;
  const int bpp = ImgBytesPerPixel(src->format);
  if (!bpp) return ImgUnsupported();
  // A record whose storage is smaller than its sides say cannot be copied pixel by pixel.
  if (!src->pixels || src->width < 0 || src->height < 0 ||
      static_cast<size_t>(src->length) < ImgPixelBytes(src->format, src->width, src->height)) {
    return -1;
  }
  const Allocator allocator = {alloc, nullptr};
  // A source of length 0 allocates nothing and ends with -3, like a failed allocation.
  uint8_t* pixels = static_cast<uint8_t*>(
      src->length > 0 ? AllocatorAlloc(&allocator, static_cast<size_t>(src->length)) : nullptr);
  if (!pixels) return -3;
  const size_t row = static_cast<size_t>(src->width) * bpp;
  for (int y = 0; y < src->height; y++) {
    const uint8_t* from = src->pixels + row * y;
    // With height 4 and mirrorY set, row 0 lands in row 3 and row 1 in row 2.
    uint8_t* to = pixels + row * (mirrorY ? src->height - 1 - y : y);
    if (!mirrorX) {
      memcpy(to, from, row);
      continue;
    }
    for (int x = 0; x < src->width; x++) {
      memcpy(to + static_cast<size_t>(src->width - 1 - x) * bpp,
             from + static_cast<size_t>(x) * bpp, bpp);
    }
  }
  // The record is filled in only after the copy, so every failure leaves dst as it was.
  dst->format = src->format;
  dst->width = src->width;
  dst->height = src->height;
  dst->length = src->length;
  dst->pixels = pixels;
  return 0;
}
