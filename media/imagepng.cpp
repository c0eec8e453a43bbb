// PNG files through LodePNG (read and write), and the decoder's memory hooks.
//
// The file buffer and the pixel storage of a record come from the hooks. Debian's LodePNG is a
// shared library built with its own allocators, so its working memory (and the image it
// decodes into) comes from the system allocator: while the hooks are the system's the decoded
// image is handed over as it is, otherwise it is copied into storage from the allocate hook.
#include <lodepng.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "media/image.h"
#include "media/image_lib.h"

static void* SystemAlloc(size_t size) { return malloc(size); }
static void* SystemRealloc(void* ptr, size_t size) { return realloc(ptr, size); }
static void SystemFree(void* ptr) { free(ptr); }

static AllocFn gAlloc = SystemAlloc;
static ReallocFn gRealloc = SystemRealloc;
static FreeFn gFree = SystemFree;

int ImgSetCodecAllocators(int codec, AllocFn alloc, ReallocFn realloc, FreeFn free) {
  if (codec != IMG_FILE_PNG) return 0;
  gAlloc = alloc ? alloc : SystemAlloc;
  gRealloc = realloc ? realloc : SystemRealloc;
  gFree = free ? free : SystemFree;
  return 0;
}

// The whole file in a buffer from the allocate hook; null when it cannot be read.
static uint8_t* ReadWhole(const char* path, size_t* size) {
  FILE* f = path ? fopen(path, "rb") : nullptr;
  if (!f) return nullptr;
  uint8_t* data = nullptr;
  long n = -1;
  if (fseek(f, 0, SEEK_END) == 0) n = ftell(f);
  if (n > 0 && n < 0x7FFFFFFF && fseek(f, 0, SEEK_SET) == 0) {
    data = static_cast<uint8_t*>(gAlloc(static_cast<size_t>(n)));
    if (data && fread(data, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) {
      gFree(data);
      data = nullptr;
    }
  }
  fclose(f);
  *size = static_cast<size_t>(n);
  return data;
}

int load_png(const char* path, ImgBuffer* img) {
  if (!img) return -1;
  size_t size = 0;
  uint8_t* data = ReadWhole(path, &size);
  if (!data) return -1;
  LodePNGState state;
  lodepng_state_init(&state);
  state.decoder.color_convert = 0;  // the pixels keep the file's colour type
  unsigned width = 0;
  unsigned height = 0;
  unsigned char* decoded = nullptr;
  unsigned error = lodepng_inspect(&width, &height, &state, data, size);
  if (!error && !ImgSidesValid(width, height)) error = 1;
  LodePNGColorType type = state.info_png.color.colortype;
  if (!error) {
    // Other depths of grey and truecolour decode to 8 bits per channel of the same type.
    if ((type == LCT_GREY || type == LCT_RGB || type == LCT_RGBA || type == LCT_GREY_ALPHA) &&
        state.info_png.color.bitdepth != 8) {
      state.decoder.color_convert = 1;
      state.info_raw.colortype = type;
      state.info_raw.bitdepth = 8;
    }
    error = lodepng_decode(&decoded, &width, &height, &state, data, size);
  }
  gFree(data);
  const size_t bytes = error ? 0 : lodepng_get_raw_size(width, height, &state.info_raw);
  lodepng_state_cleanup(&state);
  if (error || !decoded || bytes == 0 || bytes > 0x7FFFFFFF) {
    free(decoded);
    return -1;
  }
  uint8_t* pixels = decoded;
  if (gFree != SystemFree) {
    pixels = static_cast<uint8_t*>(gAlloc(bytes));
    if (pixels) memcpy(pixels, decoded, bytes);
    free(decoded);
    if (!pixels) return -1;
  }
  img->width = static_cast<int32_t>(width);
  img->height = static_cast<int32_t>(height);
  img->length = static_cast<int32_t>(bytes);
  img->pixels = pixels;
  switch (type) {
    case LCT_RGB: img->format = IMG_RGB; return 0;
    case LCT_RGBA: img->format = IMG_RGBA; return 0;
    case LCT_GREY: img->format = IMG_GREY; return 0;
    case LCT_GREY_ALPHA: img->format = IMG_GREY_ALPHA; return 0;
    default: return -2;
  }
}

int save_png(const char* path, const ImgBuffer* img) {
  static const LodePNGColorType kTypes[] = {LCT_RGB, LCT_RGBA, LCT_GREY, LCT_GREY_ALPHA};
  if (img && img->format > IMG_GREY_ALPHA) return ImgUnsupported();
  if (!img || !img->pixels || img->width < 1 || img->height < 1 || img->length < 0 ||
      static_cast<size_t>(img->length) < ImgPixelBytes(img->format, img->width, img->height)) {
    return -2;
  }
  // The encoder's output comes from its own (system) allocator.
  unsigned char* out = nullptr;
  size_t size = 0;
  const unsigned error =
      lodepng_encode_memory(&out, &size, img->pixels, static_cast<unsigned>(img->width),
                            static_cast<unsigned>(img->height), kTypes[img->format], 8);
  if (error || !out) {
    free(out);
    return -3;
  }
  FILE* f = path ? fopen(path, "wb") : nullptr;
  bool written = f && fwrite(out, 1, size, f) == size;
  if (f && fclose(f) != 0) written = false;
  free(out);
  return written ? 0 : -3;
}
