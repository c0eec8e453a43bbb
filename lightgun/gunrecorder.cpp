// Frame recording and replay. Every field is read and written byte by byte, little-endian.
#include "lightgun/gunrecorder.h"

#include <stdio.h>
#include <string.h>

#include <mutex>

#include "lightgun/gunlink.h"

namespace {

// An opened recorder either records or plays. Recording keeps no file handle: irtrw_write_frame
// reopens the file by its path, raises the count in the header and appends the frame. Playing
// keeps the file open, and irtrw_read_frame acts on the mode left by irtrw_set_mode through
// Forward, Back, Rewind or Seek, which all read through ReadRecord. The decoded frame stays in the
// recorder, and CopyLast hands it out, again and again while paused. Play starts paused with no
// frame kept, so a mode must be set before a read gives anything.
const char kMagic[] = "IRT RW FILE";

struct Recorder {
  std::mutex lock;
  int open;
  int recording;
  int playing;
  int loop;
  int32_t mode;
  uint32_t sequence;  // of the last frame read or written
  // Both targets are compared with frame sequences, not positions; -1 means none is set.
  int32_t seekTarget;
  int32_t stopAt;
  char path[IRTRW_PATH_MAX + 1];
  FILE* file;
  uint32_t frameCount;  // the header's, read at open
  int32_t position;     // frames read since the start
  int32_t playLimit;    // frames before a damaged record (-1: none found)
  // The byte offset of the nth record read since the start is at index[n], so slot 0 stays unused;
  // -1 marks an offset not yet known.
  long index[IRTRW_INDEX_SLOTS];
  int hasLast;
  uint32_t lastSequence;
  double lastA, lastB;
  int32_t lastCount;
  irtrw_spot lastSpots[IRTRW_MAX_SPOTS];
};

Recorder gRecorders[2];

bool ValidGun(int gun) { return gun == 0 || gun == 1; }

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void PutF64(uint8_t* p, double v) {
  uint64_t bits;
  memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}
double GetF64(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(p[i]) << (8 * i);
  double v;
  memcpy(&v, &bits, sizeof v);
  return v;
}

void EmptyHeader(uint8_t* h) {
  memset(h, 0, IRTRW_HEADER_SIZE);
  // The copy takes the terminating zero too, 12 bytes at 4 to 15, and ReadHeader compares the same
  // 12.
  memcpy(h + 4, kMagic, sizeof kMagic);
  h[132] = 1;
  h[133] = 1;
}

// The header of an open file at its start: 1 when it is a recording's.
int ReadHeader(FILE* f, uint8_t* h) {
  if (fseek(f, 0, SEEK_SET) != 0 || fread(h, 1, IRTRW_HEADER_SIZE, f) != IRTRW_HEADER_SIZE)
    return 0;
  return memcmp(h + 4, kMagic, sizeof kMagic) == 0;
}

void ResetPlay(Recorder* r) {
  r->position = 0;
  r->playLimit = -1;
  for (long& slot : r->index) slot = -1;
  r->hasLast = 0;
}

// Reads the record at the file position: 1 with the frame kept as the last, 0 when none can be
// read. A damaged record (negative spot count, cut short) ends play before it.
int ReadRecord(Recorder* r) {
  long offset = ftell(r->file);
  uint8_t h[IRTRW_FRAME_HEADER_SIZE];
  if (fread(h, 1, sizeof h, r->file) != sizeof h) {
    // The callers set position to this record's number before the read, so one less is the count
    // of good frames before it: a failure on record 3 gives a limit of 2.
    r->playLimit = r->position > 0 ? r->position - 1 : 0;
    return 0;
  }
  int32_t count = static_cast<int32_t>(GetU32(h));
  if (count < 0) {
    cmgr_print(
        "irtrw_read_frame: the frame at offset %ld of %s announces %d spots; play ends there\n",
        offset, r->path, count);
    r->playLimit = r->position > 0 ? r->position - 1 : 0;
    return 0;
  }
  int32_t take = count < IRTRW_MAX_SPOTS ? count : IRTRW_MAX_SPOTS;
  uint8_t bytes[IRTRW_MAX_SPOTS * IRTRW_SPOT_SIZE];
  size_t need = static_cast<size_t>(take) * IRTRW_SPOT_SIZE;
  if (fread(bytes, 1, need, r->file) != need) {
    r->playLimit = r->position > 0 ? r->position - 1 : 0;
    return 0;
  }
  if (count > take) {
    // The surplus is skipped, so the next record starts where it should.
    cmgr_print(
        "irtrw_read_frame: the frame at offset %ld of %s announces %d spots; the first %d are "
        "used\n",
        offset, r->path, count, IRTRW_MAX_SPOTS);
    // With 300 spots announced, 256 are taken and 44 * 12 = 528 bytes are passed over.
    if (fseek(r->file, static_cast<long>(count - take) * IRTRW_SPOT_SIZE, SEEK_CUR) != 0) {
      r->playLimit = r->position > 0 ? r->position - 1 : 0;
      return 0;
    }
  }
  // The kept frame is overwritten only from here on, once the whole record has been read, so a
  // failed read leaves the earlier frame for pause.
  for (int i = 0; i < take; ++i) {
    const uint8_t* s = bytes + IRTRW_SPOT_SIZE * i;
    r->lastSpots[i] = {GetU32(s), GetU32(s + 4), GetU32(s + 8)};
  }
  r->lastCount = take;
  r->lastSequence = GetU32(h + 4);
  r->lastA = GetF64(h + 8);
  r->lastB = GetF64(h + 16);
  r->hasLast = 1;
  r->sequence = r->lastSequence;
  return 1;
}

// Reads the next frame, or the first again when looping past the end. The end is the damage limit
// once one is known, else the header's count; an end of 0 gives no frame even with loop, as there
// is nothing to return to.
int Forward(Recorder* r, bool loop) {
  uint32_t end = r->playLimit >= 0 ? static_cast<uint32_t>(r->playLimit) : r->frameCount;
  if (static_cast<uint32_t>(r->position) >= end) {
    if (!loop || end == 0) return 0;
    fseek(r->file, IRTRW_HEADER_SIZE, SEEK_SET);
    r->position = 0;
  }
  int slot = r->position + 1;
  // The offset must be noted before the read moves the file position, since Back returns to it.
  // Records past the last slot still play but get no offset.
  if (slot < IRTRW_INDEX_SLOTS) r->index[slot] = ftell(r->file);
  r->position++;
  return ReadRecord(r);
}

// Reads the first frame again, whatever the position was. It counts as frame 1, so the next
// Forward goes on with the second.
int Rewind(Recorder* r) {
  fseek(r->file, IRTRW_HEADER_SIZE, SEEK_SET);
  r->position = 1;
  r->index[1] = IRTRW_HEADER_SIZE;
  return ReadRecord(r);
}

// Reads the frame before the current one: after three frames position is 3, so it drops to 2 and
// index[2] is read again. At the first frame, or before any, it gives the first frame.
int Back(Recorder* r) {
  if (r->position <= 1) return Rewind(r);
  r->position--;
  int slot = r->position;
  if (slot < 1 || slot >= IRTRW_INDEX_SLOTS || r->index[slot] < 0) return 0;
  fseek(r->file, r->index[slot], SEEK_SET);
  return ReadRecord(r);
}

// Records vary in length, so the search runs from the first frame until a sequence equals the
// target. A target that is not found runs to the end and gives 0. Looping is off here, or the
// search would start over instead of ending.
int Seek(Recorder* r) {
  int result = Rewind(r);
  for (uint32_t reads = 1;
       result == 1 && static_cast<int32_t>(r->sequence) != r->seekTarget && reads <= r->frameCount;
       ++reads) {
    result = Forward(r, false);
  }
  r->seekTarget = -1;
  return result;
}

int CopyLast(Recorder* r, uint32_t* sequence, double* a, double* b, int32_t* count,
             irtrw_spot* spots) {
  if (!r->hasLast) return 0;
  if (sequence) *sequence = r->lastSequence;
  if (a) *a = r->lastA;
  if (b) *b = r->lastB;
  if (count) *count = r->lastCount;
  // Only the spots in use are copied, at most 256 as ReadRecord limits them; the caller's
  // remaining entries keep their old contents.
  if (spots) memcpy(spots, r->lastSpots, sizeof(irtrw_spot) * static_cast<size_t>(r->lastCount));
  return 1;
}

}  // namespace

int irtrw_open(int gun, const char* path, int record, int loop) {
  if (!ValidGun(gun) || !path) return 0;
  Recorder* r = &gRecorders[gun];
  std::lock_guard<std::mutex> lock(r->lock);
  if (r->open) {
    cmgr_print("ERR: irtrw already initialized for this gindex\n");
    return 0;
  }
  // Longer paths are refused before a file is touched; the buffer has one byte more than the
  // limit, so the copy below is never cut.
  if (strlen(path) > IRTRW_PATH_MAX) return 0;
  uint8_t header[IRTRW_HEADER_SIZE];
  if (record) {
    FILE* f = fopen(path, "wb");
    if (!f) {
      cmgr_print("irtrw_open: cannot create %s\n", path);
      return 0;
    }
    EmptyHeader(header);
    bool written = fwrite(header, 1, sizeof header, f) == sizeof header;
    // The close comes first in the test so that it happens even after a short write, and its own
    // result counts because buffered bytes may only reach the file then.
    if (fclose(f) != 0 || !written) {
      cmgr_print("irtrw_open: cannot write %s\n", path);
      return 0;
    }
    r->file = nullptr;
    r->frameCount = 0;
  } else {
    FILE* f = fopen(path, "rb");
    if (!f) {
      cmgr_print("irtrw_open: cannot open %s\n", path);
      return 0;
    }
    if (!ReadHeader(f, header)) {
      cmgr_print("irtrw_open: %s is not a frame recording\n", path);
      fclose(f);
      return 0;
    }
    fseek(f, IRTRW_HEADER_SIZE, SEEK_SET);
    r->file = f;
    r->frameCount = GetU32(header);
  }
  snprintf(r->path, sizeof r->path, "%s", path);
  r->open = 1;
  r->recording = record ? 1 : 0;
  r->playing = record ? 0 : 1;
  r->loop = loop ? 1 : 0;
  r->mode = IRTRW_PAUSE;
  r->sequence = 0;
  r->seekTarget = -1;
  r->stopAt = -1;
  ResetPlay(r);
  return 1;
}

// Succeeds on a closed recorder too. Mode, sequence and frame count are left as they were, so
// irtrw_status still reports them until the next open.
int irtrw_close(int gun) {
  if (!ValidGun(gun)) return 0;
  Recorder* r = &gRecorders[gun];
  std::lock_guard<std::mutex> lock(r->lock);
  if (r->file) fclose(r->file);
  r->file = nullptr;
  r->path[0] = '\0';
  r->open = r->recording = r->playing = 0;
  return 1;
}

// A flag of an open recorder, 0 for a bad gun or a closed one.
static int OpenFlag(int gun, int Recorder::*flag) {
  if (!ValidGun(gun)) return 0;
  std::lock_guard<std::mutex> lock(gRecorders[gun].lock);
  return gRecorders[gun].open && gRecorders[gun].*flag;
}

int irtrw_is_recording(int gun) { return OpenFlag(gun, &Recorder::recording); }
int irtrw_is_playing(int gun) { return OpenFlag(gun, &Recorder::playing); }

int irtrw_set_mode(int gun, int mode, int32_t* value, int32_t* frameCount) {
  if (!ValidGun(gun) || mode < 0 || mode > IRTRW_SEEK) return 0;
  if ((mode == IRTRW_STOP_AT || mode == IRTRW_SEEK) && !value) return 0;
  Recorder* r = &gRecorders[gun];
  std::lock_guard<std::mutex> lock(r->lock);
  switch (mode) {
    case IRTRW_PLAY_LOOP:
      // Looping is a flag beside the mode, so the stored mode is plain play. Setting IRTRW_PLAY
      // later does not clear the flag; the next irtrw_open sets it anew.
      r->loop = 1;
      r->mode = IRTRW_PLAY;
      break;
    case IRTRW_STOP_AT:
      r->stopAt = *value;
      r->mode = mode;
      break;
    case IRTRW_SEEK:
      r->seekTarget = *value;
      r->mode = mode;
      break;
    default: r->mode = mode; break;
  }
  // value is both input and output, so it may be overwritten only after the switch has used it: a
  // seek to 40 asked for at frame 12 hands back 12. The seek itself happens in the next
  // irtrw_read_frame.
  if (value) *value = static_cast<int32_t>(r->sequence);
  if (frameCount) *frameCount = static_cast<int32_t>(r->frameCount);
  return 1;
}

int irtrw_status(int gun, int32_t* mode, int32_t* sequence, int32_t* frameCount) {
  if (!ValidGun(gun)) return 0;
  Recorder* r = &gRecorders[gun];
  std::lock_guard<std::mutex> lock(r->lock);
  if (mode) *mode = r->mode;
  if (sequence) *sequence = static_cast<int32_t>(r->sequence);
  if (frameCount) *frameCount = static_cast<int32_t>(r->frameCount);
  return 1;
}

int irtrw_write_frame(int gun, uint32_t* sequence, double a, double b, int count,
                      const irtrw_spot* spots) {
  if (!ValidGun(gun) || count < 0 || (count > 0 && !spots)) return 0;
  Recorder* r = &gRecorders[gun];
  std::lock_guard<std::mutex> lock(r->lock);
  if (!r->open || !r->recording) return 0;
  // Update mode keeps the existing contents, where "wb" would empty the file.
  FILE* f = fopen(r->path, "rb+");
  if (!f) return 0;
  uint8_t header[IRTRW_HEADER_SIZE];
  if (!ReadHeader(f, header)) {
    fclose(f);
    return 0;
  }
  // The count comes from the file rather than from the recorder, and the new count doubles as the
  // frame's sequence, so the first frame gets 1.
  uint32_t frames = GetU32(header) + 1;
  PutU32(header, frames);
  uint8_t frame[IRTRW_FRAME_HEADER_SIZE];
  PutU32(frame, static_cast<uint32_t>(count));
  PutU32(frame + 4, frames);
  PutF64(frame + 8, a);
  PutF64(frame + 16, b);
  // A stream that was just read must be repositioned before it is written, which this seek also
  // does.
  bool ok = fseek(f, 0, SEEK_SET) == 0 && fwrite(header, 1, sizeof header, f) == sizeof header;
  ok = ok && fseek(f, 0, SEEK_END) == 0 && fwrite(frame, 1, sizeof frame, f) == sizeof frame;
  for (int i = 0; ok && i < count; ++i) {
    uint8_t s[IRTRW_SPOT_SIZE];
    PutU32(s, spots[i].xSum);
    PutU32(s + 4, spots[i].ySum);
    PutU32(s + 8, spots[i].count);
    ok = fwrite(s, 1, sizeof s, f) == sizeof s;
  }
  // The close stands before ok so that it runs after a failed write as well. The recorder's count
  // and sequence change only when everything succeeded.
  ok = fclose(f) == 0 && ok;
  if (!ok) return 0;
  r->frameCount = frames;
  r->sequence = frames;
  if (sequence) *sequence = frames;
  return 1;
}

int irtrw_read_frame(int gun, uint32_t* sequence, double* a, double* b, int32_t* count,
                     irtrw_spot* spots) {
  if (!ValidGun(gun)) return 0;
  Recorder* r = &gRecorders[gun];
  std::lock_guard<std::mutex> lock(r->lock);
  if (!r->open || !r->playing || !r->file) return 0;
  int result;
  switch (r->mode) {
    case IRTRW_PLAY:
      result = Forward(r, r->loop != 0);
      // The stop is used once: the frame that reaches it is still returned as 1, then play pauses
      // and later reads give that frame as 2. The test is at-or-past, so a sequence that jumps
      // over the target stops too.
      if (result == 1 && r->stopAt >= 0 && static_cast<int32_t>(r->sequence) >= r->stopAt) {
        r->stopAt = -1;
        r->mode = IRTRW_PAUSE;
      }
      break;
    case IRTRW_PAUSE: return CopyLast(r, sequence, a, b, count, spots) ? 2 : 0;
    case IRTRW_STEP:
      result = Forward(r, r->loop != 0);
      // Step, step back, rewind and seek each act for one read and then pause, even when they
      // found no frame.
      r->mode = IRTRW_PAUSE;
      break;
    case IRTRW_STEP_BACK:
      result = Back(r);
      r->mode = IRTRW_PAUSE;
      break;
    case IRTRW_REWIND:
      result = Rewind(r);
      r->mode = IRTRW_PAUSE;
      break;
    case IRTRW_SEEK:
      result = Seek(r);
      r->mode = IRTRW_PAUSE;
      break;
    default: return 0;
  }
  if (result != 1) return 0;
  CopyLast(r, sequence, a, b, count, spots);
  return 1;
}

// The pointer leads into the recorder's own buffer and is used after the lock is released;
// irtrw_close empties that text and a later open replaces it.
const char* irtrw_path(int gun) {
  if (!ValidGun(gun)) return nullptr;
  std::lock_guard<std::mutex> lock(gRecorders[gun].lock);
  return gRecorders[gun].open ? gRecorders[gun].path : nullptr;
}
