// Frame recording and replay: writes the raw spot lists a gun delivers to a file, frame by
// frame, and plays such a file back in place of the live gun, with pause, single steps both
// ways, rewind, seek and looping. One recorder per gun index 0 and 1; each operation holds the
// gun's recorder mutex for its whole work.
//
// File (little-endian): a 136-byte header (frame count uint32, "IRT RW FILE" and a zero byte,
// zeros except bytes 132 and 133 = 1), then per frame a 24-byte header {spot count int32,
// sequence uint32, two doubles} and count spots of three uint32 {X sum, Y sum, pixel count}.
// A recording is complete on disk after every frame (the file is opened and closed around each).
// Depends on: nothing.
#pragma once
#include <stdint.h>

enum {
  IRTRW_HEADER_SIZE = 136,
  IRTRW_FRAME_HEADER_SIZE = 24,
  IRTRW_SPOT_SIZE = 12,
  IRTRW_MAX_SPOTS = 256,
  IRTRW_INDEX_SLOTS = 10240,
  IRTRW_PATH_MAX = 128,
};

// Play modes (irtrw_set_mode).
enum {
  IRTRW_PLAY = 0,
  IRTRW_PLAY_LOOP = 1,
  IRTRW_PAUSE = 3,
  IRTRW_STEP = 4,
  IRTRW_STEP_BACK = 5,
  IRTRW_STOP_AT = 6,
  IRTRW_REWIND = 7,
  IRTRW_SEEK = 8,
};

struct irtrw_spot {
  uint32_t xSum;
  uint32_t ySum;
  uint32_t count;
};

// Opens a recorder: record != 0 creates the file (recording), else opens it for play. 1 on
// success; 0 for a bad gun, a null or overlong path, an open recorder, or a file that cannot be
// made or is not a recording (logged).
int irtrw_open(int gun, const char* path, int record, int loop);
int irtrw_close(int gun);
int irtrw_is_recording(int gun);
int irtrw_is_playing(int gun);
// Sets the mode (modes 1, 6 and 8 take value: loop, stop-at, seek target); value receives the
// current sequence and frameCount the header's count. 1, or 0 for a bad gun or mode.
int irtrw_set_mode(int gun, int mode, int32_t* value, int32_t* frameCount);
int irtrw_status(int gun, int32_t* mode, int32_t* sequence, int32_t* frameCount);
// Appends a frame: 1, with its sequence (the new frame count) in sequence.
int irtrw_write_frame(int gun, uint32_t* sequence, double a, double b, int count,
                      const irtrw_spot* spots);
// Reads a frame according to the mode into a buffer of IRTRW_MAX_SPOTS spots: 1 for a frame
// read from the file, 2 for the paused frame again, 0 for none. A frame announcing more than
// 256 spots gives its first 256 and the rest is skipped; a negative count ends play there.
int irtrw_read_frame(int gun, uint32_t* sequence, double* a, double* b, int32_t* count,
                     irtrw_spot* spots);
const char* irtrw_path(int gun);
