// GLCGZ texture movies: frames kept in a GPU block-compressed format (DXT1, DXT3, DXT5), stored
// as key frames (the whole frame) or delta frames (only the 16-byte units that changed, in groups
// of eight behind a mask byte), each optionally deflated with zlib. A movie opens from a file or
// from bytes in memory; a movie time picks the frame to show; glcgz2_update brings the frame
// buffer there by decoding forward, or by assembling the frame backwards from the newest frames
// that hold each unit (glcgz2_seek). The frame buffer goes to the GPU as it is.
//
// Layout (little-endian): "GLCGZ", a 108-byte header (version, width, height, a spare u32, frame
// count, frames per second, GL format, delta flag u8 + 3, largest step i32, zlib flag u8 + 3,
// frame size, 64 spare bytes), frame count u32 offsets of the frame records from the start of the
// file, then the records: stored size u32, key flag u8, stored size bytes.
//
// Every offset, record and size is checked against the end of the data before it is used, and
// a header whose frame rate is 0 or whose frame size is not that of the picture in its format
// is refused. Messages go to standard output.
// Depends on: core (allocator pair); zlib. One handle per thread (the main thread in the game).
#pragma once
#include <stdint.h>
#include <stdio.h>

#include "core/alloc.h"

enum {
  GLCGZ_HEADER_BYTES = 108,
  GLCGZ_DATA_START = 113,  // magic + header: the offset table starts here
  GLCGZ_RECORD_HEAD = 5,   // stored size u32 + key flag u8
  GLCGZ_UNIT = 16,         // bytes of one unit of the frame (one bit of a delta mask)
};

// Result codes.
enum {
  GLCGZ_OK = 0,
  GLCGZ_ERR_HEADER = -1,
  GLCGZ_ERR_RANGE = -2,
  GLCGZ_ERR_VERSION = -3,
  GLCGZ_ERR_FILE = -4,
  GLCGZ_ERR_MEMORY = -5,
  GLCGZ_ERR_NULL = -6,
  GLCGZ_ERR_DATA = -7,  // a table entry, record or deflated stream runs past the data's end
};

struct glcgz2_header {
  uint32_t version;
  uint32_t width;
  uint32_t height;
  uint32_t spare;
  uint32_t frameCount;
  uint32_t fps;
  uint32_t glFormat;
  uint8_t delta;
  int32_t largestStep;
  uint8_t zlib;
  uint32_t frameSize;
};

struct glcgz2_handle {
  FILE* file;             // null for a movie in memory
  uint64_t firstRecord;   // offset of frame record 0
  uint64_t table;         // offset of the frame offset table
  uint64_t pos;           // offset of the record read next
  uint64_t size;          // bytes of the whole movie
  uint8_t* frame;         // frameSize bytes: the picture of the current frame
  uint8_t* stored;        // the data of the last record read
  const uint8_t* memory;  // a movie in memory, else null
  glcgz2_header header;
  uint8_t rawHeader[GLCGZ_HEADER_BYTES];
  uint32_t current;  // frames consumed; record `current` is read next
  uint32_t storedSize;
  uint8_t end;     // a time outside the movie was asked for
  uint8_t open;    // the open succeeded
  int32_t target;  // 1-based frame to show
  float time;      // ms
};

// A null function keeps the one set before (malloc and free until the first call). 0.
int glcgz2_set_allocator(AllocFn alloc, FreeFn free);
// 0; -6 null handle pointer, -5 no memory, -4 the file does not open, -1 bad header (magic,
// short, frame rate 0, sizes), -3 version 4 or below, -7 the offset table runs past the end.
// On failure *handle is null.
int glcgz2_open(const char* path, glcgz2_handle** handle);
// The bytes stay valid and unchanged while the movie is open.
int glcgz2_open_to_memory(const void* data, uint32_t length, glcgz2_handle** handle);
// -1 for a null pointer or handle, else 0; *handle becomes null.
int glcgz2_close(glcgz2_handle** handle);
// Back to the first frame, or with toEnd to the last: -6 null handle, else 0.
int glcgz2_rewind(glcgz2_handle* h, int toEnd);
// Sets (add 0) or advances the movie time in ms: 2 (end flag set) when it lies outside the
// movie, -6 null handle, else 0.
int glcgz2_set_time(glcgz2_handle* h, float ms, int add);
// Brings the frame buffer to the target frame: 0; 1 nothing to do (or a memory movie's data
// ran out); 2 at the end; -5, -7 (damaged record); -6 null handle.
int glcgz2_update(glcgz2_handle* h);
// Assembles 1-based frame `frame`: 0; -2 frame 0 or past the count; -5; -6; -7.
int glcgz2_seek(glcgz2_handle* h, uint32_t frame, int setTime);
// Applies the stored record to the frame buffer; with doneMask (one bit per unit) only units
// whose bit is clear are written, and their bits set. 0; -6 buffer missing; -7 data exhausted.
int glcgz2_decode_frame(glcgz2_handle* h, int key, uint8_t* doneMask);
// -1 null handle, -2 null output, else 0.
int glcgz2_get_frame(glcgz2_handle* h, uint8_t** buffer);

// Bytes of one frame of w x h texels in a block-compressed GL format, 0 for another format.
uint32_t glcgz2_frame_bytes(uint32_t glFormat, uint32_t width, uint32_t height);
