// Image buffers and image files: a picture in memory (ImgBuffer) with per-pixel access and a
// mirrored copy, read and written in six file formats named by a small number: ASCII PPM (0),
// binary PPM (1), uncompressed true-colour TGA (2), PNG (3, through LodePNG), a
// raw dump with a 16-byte header (4) and the pixels as C-source values (5, write only).
//
// Rows: the PPM readers and writers keep the picture's bottom row in row 0 (OpenGL's order), the
// TGA and PNG readers and the TGA and PNG writers its top row; the raw and C-source dumps keep the
// buffer's order. The only message, "Unsupported image format!", goes to standard output.
//
// Every reader checks the file against what it promises before it touches the pixels: a record
// comes back whole (length = width x height x bytes per pixel) or the result is negative and
// the record holds no pixels (PNG's -2 excepted, see load_png). Allocation functions pair as in
// core/alloc.h: a null alloc means malloc, a null free means free.
// Depends on: core (allocator types); LodePNG. Runs on the caller's thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/alloc.h"

enum {
  IMG_RGB = 0,         // 3 bytes per pixel: R, G, B
  IMG_RGBA = 1,        // 4 bytes: R, G, B, A
  IMG_GREY = 2,        // 1 byte
  IMG_GREY_ALPHA = 3,  // 2 bytes: a value and an alpha (or the X and Y of a normal map)
};

enum {
  IMG_FILE_ASCII_PPM = 0,
  IMG_FILE_RAW_PPM = 1,
  IMG_FILE_TGA = 2,
  IMG_FILE_PNG = 3,
  IMG_FILE_RAW = 4,
  IMG_FILE_C_ARRAY = 5,
};

enum { IMG_SIDE_MAX = 16384 };  // the readers refuse wider or taller pictures

struct ImgBuffer {
  uint32_t format;
  int32_t width;
  int32_t height;
  int32_t length;   // bytes of pixels: width x height x bytes per pixel
  uint8_t* pixels;  // null when the record holds no image; owned by whoever holds the record
};

// Bytes per pixel of a format, 0 for a format above 3.
int ImgBytesPerPixel(uint32_t format);

// Clears the record, then sets it up with zero-filled storage from alloc. -1 for a null record,
// a side not in 1..16384, or (with the message) a format above 3; -3 when alloc fails.
int ImgBufferInit(uint32_t format, ImgBuffer* img, int width, int height, AllocFn alloc);
// Coordinates are not checked: callers keep them inside the picture. -2 without pixels; -1
// (with the message) for a format above 3.
int ImgSetPixel(ImgBuffer* img, int x, int y, int r, int g, int b, int a);
int ImgGetPixel(const ImgBuffer* img, int x, int y, uint8_t* r, uint8_t* g, uint8_t* b, uint8_t* a);
// dst becomes a copy of src in new storage from alloc, mirrored left-right and/or top-bottom.
// -1 null record, a format above 3 or a src with fewer pixels than its sides need; -2 dst
// already holds pixels; -3 alloc failed.
int ImgFlip(const ImgBuffer* src, ImgBuffer* dst, int mirrorX, int mirrorY, AllocFn alloc);

// By file type (IMG_FILE_*); -1 for another type. The readers refuse a record that already
// holds pixels (-2); their storage comes from alloc (PNG: from the decoder's hooks) and is
// released with free (PNG: with the free hook) by the caller.
int imgLoadFile(const char* path, int type, ImgBuffer* img, AllocFn alloc, FreeFn free);
// Unknown types write nothing: -1.
int imgSaveFile(const char* path, int type, const ImgBuffer* img);

// Result codes of the readers: -1 format of the record not supported (PPM: the record's format
// chooses the storage), -2 record already holds pixels, -3 cannot open (raw: also a header or
// pixels short or a header that does not describe its pixels), -4 wrong magic (PPM) or image
// type (TGA), -5 no memory (TGA: also a depth other than 24 or 32), -6 a damaged file (short,
// sides not in 1..16384, PPM maximum not in 1..65535), -10 TGA record format not 0 or 1 (the
// file is not opened; the format becomes the file's on success).
// A reader that gives up after allocating releases the storage with free.
int load_asci_ppm(const char* path, ImgBuffer* img, AllocFn alloc, FreeFn free);
int load_raw_ppm(const char* path, ImgBuffer* img, AllocFn alloc, FreeFn free);
int load_tga_uncompressed(const char* path, ImgBuffer* img, AllocFn alloc, FreeFn free);
int load_raw_image(const char* path, ImgBuffer* img, AllocFn alloc, FreeFn free);
// -1 unreadable, not a PNG, damaged or a side above 16384; -2 a colour type other than grey,
// grey with alpha, truecolour or truecolour with alpha: the decoded pixels are left in the record
// (length holds their bytes, the format is unchanged) for the caller to free. 16-bit and low-depth
// files decode to 8 bits per channel.
int load_png(const char* path, ImgBuffer* img);

// Writers: -1 a format above 3 (with the message), -2 no pixels (or fewer than the sides
// need), -3 cannot create or write;
// TGA -10 for a format other than 0 or 1. The caller's record is never changed.
int save_asci_ppm(const char* path, const ImgBuffer* img);
int save_raw_ppm(const char* path, const ImgBuffer* img);
// A binary PPM of a two-channel normal map: X, Y and the rebuilt Z.
int save_normal_ppm(const char* path, const ImgBuffer* img);
int save_tga_uncompressed(const char* path, const ImgBuffer* img);
int save_raw_image(const char* path, const ImgBuffer* img);
int save_c_array(const char* path, const ImgBuffer* img);
// 8 bits per channel in the record's colour type; the file is written only once encoded.
int save_png(const char* path, const ImgBuffer* img);

// The PNG decoder's memory hooks (codec 3; other codecs are accepted and ignored); a null
// function keeps the system's. Start-up installs the memory pools' right after video start.
typedef void* (*ReallocFn)(void* ptr, size_t size);
int ImgSetCodecAllocators(int codec, AllocFn alloc, ReallocFn realloc, FreeFn free);
