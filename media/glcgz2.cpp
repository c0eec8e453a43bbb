#include "media/glcgz2.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

Allocator gAlloc{};

const uint32_t kDxt1Rgb = 0x83F0, kDxt1Rgba = 0x83F1, kDxt3 = 0x83F2, kDxt5 = 0x83F3;
const uint32_t kSideMax = 16384;

uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void* Alloc(size_t n) { return AllocatorAlloc(&gAlloc, n); }
void Free(void* p) {
  if (p) AllocatorFree(&gAlloc, p);
}

// n bytes at offset off of the movie, checked against its end.
bool ReadAt(glcgz2_handle* h, uint64_t off, void* out, uint64_t n) {
  if (off > h->size || n > h->size - off) return false;
  if (h->memory) {
    memcpy(out, h->memory + off, n);
    return true;
  }
  return fseeko(h->file, static_cast<off_t>(off), SEEK_SET) == 0 && fread(out, 1, n, h->file) == n;
}

uint32_t Units(const glcgz2_handle* h) {
  return (h->header.frameSize + GLCGZ_UNIT - 1) / GLCGZ_UNIT;
}

void ParseHeader(glcgz2_handle* h) {
  const uint8_t* p = h->rawHeader;
  glcgz2_header& hd = h->header;
  hd.version = U32(p);
  hd.width = U32(p + 4);
  hd.height = U32(p + 8);
  hd.spare = U32(p + 12);
  hd.frameCount = U32(p + 16);
  hd.fps = U32(p + 20);
  hd.glFormat = U32(p + 24);
  hd.delta = p[28];
  hd.largestStep = static_cast<int32_t>(U32(p + 32));
  hd.zlib = p[36];
  hd.frameSize = U32(p + 40);
}

// A header whose frames could not be timed or uploaded.
bool HeaderSound(const glcgz2_header& hd) {
  if (hd.fps == 0 || hd.width == 0 || hd.height == 0) return false;
  if (hd.width > kSideMax || hd.height > kSideMax) return false;
  return hd.frameSize == glcgz2_frame_bytes(hd.glFormat, hd.width, hd.height);
}

// The shared second half of both opens; prefix names the function in the messages.
int FinishOpen(glcgz2_handle* h, const char* prefix) {
  ParseHeader(h);
  if (h->header.version <= 4) {
    printf("glcgz2_open error: old version\n");
    return GLCGZ_ERR_VERSION;
  }
  if (!HeaderSound(h->header)) {
    printf("%s error: bad header\n", prefix);
    return GLCGZ_ERR_HEADER;
  }
  h->table = GLCGZ_DATA_START;
  h->firstRecord = h->table + uint64_t(h->header.frameCount) * 4;
  if (h->firstRecord > h->size) {
    printf("%s error: frame table past the end of the movie\n", prefix);
    return GLCGZ_ERR_DATA;
  }
  h->pos = h->firstRecord;
  h->frame = static_cast<uint8_t*>(Alloc(h->header.frameSize));
  if (!h->frame) {
    printf("%s error: could not malloc\n", prefix);
    return GLCGZ_ERR_MEMORY;
  }
  memset(h->frame, 0, h->header.frameSize);
  h->open = 1;
  h->current = 0;
  h->target = 1;
  h->time = 0.0f;
  return GLCGZ_OK;
}

glcgz2_handle* NewHandle() {
  glcgz2_handle* h = static_cast<glcgz2_handle*>(Alloc(sizeof(glcgz2_handle)));
  if (h) memset(h, 0, sizeof *h);
  return h;
}

int Fail(glcgz2_handle** handle, int rc) {
  glcgz2_close(handle);
  *handle = nullptr;
  return rc;
}

// Reads the record at offset off into the stored-frame buffer: its key flag through *key and
// the offset of the record after it through *next.
int LoadRecord(glcgz2_handle* h, uint64_t off, int* key, uint64_t* next) {
  uint8_t head[GLCGZ_RECORD_HEAD];
  if (!ReadAt(h, off, head, sizeof head)) return GLCGZ_ERR_DATA;
  const uint32_t stored = U32(head);
  *key = head[4] != 0;
  const uint64_t data = off + GLCGZ_RECORD_HEAD;
  if (stored > h->size - data) return GLCGZ_ERR_DATA;
  *next = data + stored;
  Free(h->stored);
  h->stored = nullptr;
  h->storedSize = stored;
  if (stored == 0) return GLCGZ_OK;
  h->stored = static_cast<uint8_t*>(Alloc(stored));
  if (!h->stored) return GLCGZ_ERR_MEMORY;
  return ReadAt(h, data, h->stored, stored) ? GLCGZ_OK : GLCGZ_ERR_DATA;
}

// The largest data a delta frame of n units can hold: a mask byte per group and every unit.
uint64_t DeltaBound(uint32_t units) {
  return uint64_t(units + 7) / 8 + uint64_t(units) * GLCGZ_UNIT;
}

int TableEntry(glcgz2_handle* h, uint32_t k, uint64_t* off) {
  uint8_t b[4];
  if (!ReadAt(h, h->table + uint64_t(k) * 4, b, 4)) return GLCGZ_ERR_DATA;
  *off = U32(b);
  return GLCGZ_OK;
}

// For each delta mask: its unit count, the byte offsets in the group of its set units (lowest
// first) and, for four copy slots, where slot j writes (byte j of `slots`): the j-th set unit,
// or for slots past the count the first set unit again. The whole-group loop copies source units
// 3, 2, 1, 0 to slots 3, 2, 1, 0 without branching on the mask: a slot past the count writes
// bytes that are not its unit into the first set unit, which slot 0 then overwrites with the
// right ones. The four offsets come in one word: one table read per group instead of four.
struct MaskSlots {
  uint8_t count[256];
  uint8_t unit[256][8];
  uint32_t slots[256];
  MaskSlots() {
    for (int m = 0; m < 256; m++) {
      int n = 0;
      for (int b = 0; b < 8; b++) {
        if (m & (1 << b)) unit[m][n++] = static_cast<uint8_t>(b * GLCGZ_UNIT);
      }
      count[m] = static_cast<uint8_t>(n);
      for (int j = n; j < 8; j++) unit[m][j] = 0;
      slots[m] = 0;
      for (int j = 0; j < 4; j++) slots[m] |= uint32_t(j < n ? unit[m][j] : unit[m][0]) << (8 * j);
    }
  }
};
const MaskSlots kMaskSlots;

inline void CopyUnit(uint8_t* dst, const uint8_t* src) {
  uint8_t t[GLCGZ_UNIT];
  memcpy(t, src, GLCGZ_UNIT);
  memcpy(dst, t, GLCGZ_UNIT);
}

// The four slot copies of a group: source units 3, 2, 1, 0 to the slot offsets packed in s.
struct UnitCopies {
  static inline void Slots(uint8_t* to, uint32_t s, const uint8_t* data) {
    CopyUnit(to + (s >> 24), data + 3 * GLCGZ_UNIT);
    CopyUnit(to + (s >> 16 & 0xFF), data + 2 * GLCGZ_UNIT);
    CopyUnit(to + (s >> 8 & 0xFF), data + 1 * GLCGZ_UNIT);
    CopyUnit(to + (s & 0xFF), data);
  }
};

#if defined(__x86_64__) || defined(__i386__)
// The same with two 32-byte reads instead of four 16-byte ones (fewer loads beside the chain).
// Not inlined into the template's own body (whose target lacks AVX2); the flattened AVX2 entry
// point below inlines it.
struct WideCopies {
  __attribute__((target("avx2"))) static inline void Slots(uint8_t* to, uint32_t s,
                                                           const uint8_t* data) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + (s >> 24)), _mm256_extracti128_si256(hi, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + (s >> 16 & 0xFF)), _mm256_castsi256_si128(hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + (s >> 8 & 0xFF)),
                     _mm256_extracti128_si256(lo, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + (s & 0xFF)), _mm256_castsi256_si128(lo));
  }
};
#endif

// Applies the whole groups of a delta frame (mask byte and eight full units) from *at on while
// the source holds a group of every unit; returns the first unit left to the careful loop.
//
// Each mask's position depends on the count of the mask before it, and that chain (load, count,
// shift, add) sets the pace; the copies beside it are kept to few instructions and stores so
// that they mostly hide under it: four unconditional slot copies, a mask of 0 sending them to a
// scratch group, and a branch only for the rare mask of more than four units. The groups are
// taken in runs that cannot reach the end of the source (a group holds at most 1 + 8 units), so
// the loop tests one bound per group.
template <bool kPopcnt, class Copies>
inline uint32_t DeltaGroupsImpl(uint8_t* frame, uint32_t frameSize, const uint8_t* src,
                                uint64_t srcLen, uint64_t* at) {
  const uint64_t groupBytes = 8 * GLCGZ_UNIT, most = 1 + groupBytes;
  const uint64_t groups = frameSize / groupBytes;
  if (*at > srcLen || srcLen - *at < most) return 0;
  const uint8_t* p = src + *at;
  const uint8_t* const last = src + srcLen - most;  // the last mask followed by a whole group
  uint8_t* out = frame;
  uint8_t* const outEnd = frame + groups * groupBytes;
  alignas(16) uint8_t scratch[8 * GLCGZ_UNIT];  // written, never read
  while (out < outEnd && p <= last) {
    uint64_t run = uint64_t(last - p) / most + 1;
    const uint64_t left = uint64_t(outEnd - out) / groupBytes;
    if (run > left) run = left;
    uint8_t* const stop = out + run * groupBytes;
    for (; out < stop; out += groupBytes) {
      const uint64_t m = *p;
      const uint8_t* data = p + 1;
      // 64-bit throughout: no widening step between the count and the next mask's address.
      const uint64_t n = kPopcnt ? uint64_t(__builtin_popcountll(m)) : kMaskSlots.count[m];
      p = data + n * GLCGZ_UNIT;
      uint8_t* to = m ? out : scratch;
      Copies::Slots(to, kMaskSlots.slots[m], data);
      if (__builtin_expect(n > 4, 0)) {
        for (uint64_t j = 4; j < n; j++) {
          CopyUnit(out + kMaskSlots.unit[m][j], data + j * GLCGZ_UNIT);
        }
      }
    }
  }
  *at = uint64_t(p - src);
  return static_cast<uint32_t>(uint64_t(out - frame) / GLCGZ_UNIT);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("popcnt"))) uint32_t DeltaGroupsPopcnt(uint8_t* frame, uint32_t frameSize,
                                                             const uint8_t* src, uint64_t srcLen,
                                                             uint64_t* at) {
  return DeltaGroupsImpl<true, UnitCopies>(frame, frameSize, src, srcLen, at);
}
__attribute__((target("popcnt,avx2"), flatten)) uint32_t DeltaGroupsAvx2(
    uint8_t* frame, uint32_t frameSize, const uint8_t* src, uint64_t srcLen, uint64_t* at) {
  return DeltaGroupsImpl<true, WideCopies>(frame, frameSize, src, srcLen, at);
}
// Static initialisers may run before the one that fills the feature flags.
const bool kHavePopcnt = (__builtin_cpu_init(), __builtin_cpu_supports("popcnt") != 0);
const bool kHaveAvx2 = kHavePopcnt && __builtin_cpu_supports("avx2") != 0;
#endif

uint32_t DeltaGroups(uint8_t* frame, uint32_t frameSize, const uint8_t* src, uint64_t srcLen,
                     uint64_t* at) {
#if defined(__x86_64__) || defined(__i386__)
  if (kHaveAvx2) return DeltaGroupsAvx2(frame, frameSize, src, srcLen, at);
  if (kHavePopcnt) return DeltaGroupsPopcnt(frame, frameSize, src, srcLen, at);
#endif
  return DeltaGroupsImpl<false, UnitCopies>(frame, frameSize, src, srcLen, at);
}

}  // namespace

uint32_t glcgz2_frame_bytes(uint32_t glFormat, uint32_t width, uint32_t height) {
  uint32_t block;
  switch (glFormat) {
    case kDxt1Rgb:
    case kDxt1Rgba: block = 8; break;
    case kDxt3:
    case kDxt5: block = 16; break;
    default: return 0;
  }
  const uint64_t bytes = uint64_t((width + 3) / 4) * ((height + 3) / 4) * block;
  return bytes > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(bytes);
}

int glcgz2_set_allocator(AllocFn alloc, FreeFn free) {
  if (alloc) gAlloc.alloc = alloc;
  if (free) gAlloc.free = free;
  return 0;
}

int glcgz2_open(const char* path, glcgz2_handle** handle) {
  if (!handle) {
    printf("glcgz2_open error: null pointer\n");
    return GLCGZ_ERR_NULL;
  }
  *handle = NewHandle();
  if (!*handle) {
    printf("glcgz2_open error: could not malloc\n");
    return GLCGZ_ERR_MEMORY;
  }
  glcgz2_handle* h = *handle;
  h->file = path ? fopen(path, "rb") : nullptr;
  if (!h->file) {
    printf("glcgz2_open error: unable to open file %s\n", path ? path : "(null)");
    return Fail(handle, GLCGZ_ERR_FILE);
  }
  if (fseeko(h->file, 0, SEEK_END) != 0) return Fail(handle, GLCGZ_ERR_FILE);
  const off_t end = ftello(h->file);
  h->size = end > 0 ? static_cast<uint64_t>(end) : 0;
  uint8_t magic[5];
  if (!ReadAt(h, 0, magic, 5) || memcmp(magic, "GLCGZ", 5) != 0 ||
      !ReadAt(h, 5, h->rawHeader, GLCGZ_HEADER_BYTES)) {
    printf("glcgz2_open error: bad header\n");
    return Fail(handle, GLCGZ_ERR_HEADER);
  }
  const int rc = FinishOpen(h, "glcgz2_open");
  return rc == GLCGZ_OK ? rc : Fail(handle, rc);
}

int glcgz2_open_to_memory(const void* data, uint32_t length, glcgz2_handle** handle) {
  if (!handle || !data) {
    printf("glcgz2_open_to_memory error: null pointer\n");
    if (handle) *handle = nullptr;
    return GLCGZ_ERR_NULL;
  }
  *handle = NewHandle();
  if (!*handle) {
    printf("glcgz2_open_to_memory error: could not malloc\n");
    return GLCGZ_ERR_MEMORY;
  }
  glcgz2_handle* h = *handle;
  h->memory = static_cast<const uint8_t*>(data);
  h->size = length;
  if (length < GLCGZ_DATA_START || memcmp(h->memory, "GLCGZ", 5) != 0) {
    printf("glcgz2_open_to_memory error: bad header\n");
    return Fail(handle, GLCGZ_ERR_HEADER);
  }
  memcpy(h->rawHeader, h->memory + 5, GLCGZ_HEADER_BYTES);
  const int rc = FinishOpen(h, "glcgz2_open_to_memory");
  return rc == GLCGZ_OK ? rc : Fail(handle, rc);
}

int glcgz2_close(glcgz2_handle** handle) {
  if (!handle || !*handle) return -1;
  glcgz2_handle* h = *handle;
  if (h->file) fclose(h->file);
  Free(h->frame);
  Free(h->stored);
  Free(h);
  *handle = nullptr;
  return 0;
}

int glcgz2_rewind(glcgz2_handle* h, int toEnd) {
  if (!h) return GLCGZ_ERR_NULL;
  h->end = 0;
  if (toEnd) {
    const uint32_t n = h->header.frameCount;
    h->current = n;
    h->target = static_cast<int32_t>(n) - 1;
    h->time = (1000.0f / static_cast<float>(h->header.fps)) * static_cast<float>(n - 1);
  } else {
    h->pos = h->firstRecord;
    h->current = 0;
    h->target = 1;
    h->time = 0.0f;
  }
  return 0;
}

int glcgz2_set_time(glcgz2_handle* h, float ms, int add) {
  if (!h) return GLCGZ_ERR_NULL;
  if (!h->open) return 0;
  h->time = add ? h->time + ms : ms;
  const float perFrame = 1000.0f / static_cast<float>(h->header.fps);
  const double f = trunc(static_cast<double>(h->time / perFrame) + 0.5) + 1.0;
  if (f <= 0.0 || f > static_cast<double>(h->header.frameCount)) {
    h->end = 1;
    return 2;
  }
  h->target = static_cast<int32_t>(f);
  return 0;
}

int glcgz2_update(glcgz2_handle* h) {
  if (!h) return GLCGZ_ERR_NULL;
  if (!h->open) return 1;
  const int64_t d = int64_t(h->target) - int64_t(h->current);
  if (d == 0) return 1;
  if (d < 0 || d > h->header.largestStep)
    return glcgz2_seek(h, static_cast<uint32_t>(h->target), 0);
  for (int64_t step = 0; step < d; step++) {
    if (h->current >= h->header.frameCount) return 2;
    if (h->pos >= h->size) return h->memory ? 1 : 2;
    int key = 0;
    uint64_t next = 0;
    const int rc = LoadRecord(h, h->pos, &key, &next);
    if (rc != GLCGZ_OK) return rc;
    h->pos = next;
    if (h->storedSize && (h->header.delta || step == d - 1)) {
      const int dec = glcgz2_decode_frame(h, key, nullptr);
      if (dec != GLCGZ_OK) return dec;
    }
    h->current++;
  }
  return 0;
}

int glcgz2_seek(glcgz2_handle* h, uint32_t frame, int setTime) {
  if (!h) return GLCGZ_ERR_NULL;
  if (frame == 0 || frame > h->header.frameCount) return GLCGZ_ERR_RANGE;
  const uint32_t units = Units(h);
  const size_t maskBytes = (units + 7) / 8;
  uint8_t* done = static_cast<uint8_t*>(calloc(maskBytes, 1));
  uint8_t* full = static_cast<uint8_t*>(malloc(maskBytes));
  if (!done || !full) {
    free(done);
    free(full);
    return GLCGZ_ERR_MEMORY;
  }
  memset(full, 0xFF, maskBytes);
  if (units % 8) full[maskBytes - 1] = static_cast<uint8_t>((1u << (units % 8)) - 1);
  if (setTime) h->time = (1000.0f / static_cast<float>(h->header.fps)) * static_cast<float>(frame);
  int rc = GLCGZ_OK;
  bool complete = false;
  for (int64_t k = int64_t(frame) - 1; k >= 0 && rc == GLCGZ_OK; k--) {
    uint64_t off = 0, next = 0;
    int key = 0;
    rc = TableEntry(h, static_cast<uint32_t>(k), &off);
    if (rc == GLCGZ_OK) rc = LoadRecord(h, off, &key, &next);
    if (rc != GLCGZ_OK || h->storedSize == 0) continue;
    rc = glcgz2_decode_frame(h, key, done);
    if (key || memcmp(done, full, maskBytes) == 0) {
      complete = true;
      break;
    }
  }
  // Units no frame up to the target supplies are blank, as when the movie is played from the
  // start into the cleared frame buffer.
  if (rc == GLCGZ_OK && !complete) {
    for (uint32_t u = 0; u < units; u++) {
      if (done[u / 8] & (1u << (u % 8))) continue;
      const size_t at = size_t(u) * GLCGZ_UNIT;
      const size_t n =
          h->header.frameSize - at < GLCGZ_UNIT ? h->header.frameSize - at : size_t(GLCGZ_UNIT);
      memset(h->frame + at, 0, n);
    }
  }
  free(done);
  free(full);
  if (rc != GLCGZ_OK) return rc;
  h->current = frame;
  if (frame < h->header.frameCount) {
    rc = TableEntry(h, frame, &h->pos);
    if (rc != GLCGZ_OK) return rc;
  } else {
    h->pos = h->size;
  }
  return GLCGZ_OK;
}

int glcgz2_decode_frame(glcgz2_handle* h, int key, uint8_t* doneMask) {
  if (!h || !h->frame || !h->stored) return GLCGZ_ERR_NULL;
  const uint32_t frameSize = h->header.frameSize;
  const bool blockPath = doneMask || (h->header.delta && !key);
  if (!blockPath) {
    if (!key) return GLCGZ_OK;
    if (h->header.zlib) {
      uLongf len = frameSize;
      const int z = uncompress(h->frame, &len, h->stored, h->storedSize);
      return z == Z_OK || z == Z_BUF_ERROR ? GLCGZ_OK : GLCGZ_ERR_DATA;
    }
    memcpy(h->frame, h->stored, h->storedSize < frameSize ? h->storedSize : frameSize);
    return GLCGZ_OK;
  }
  const uint32_t units = Units(h);
  const uint8_t* src = h->stored;
  uint64_t srcLen = h->storedSize;
  uint8_t* inflated = nullptr;
  if (h->header.zlib) {
    const uint64_t room = key ? uint64_t(units) * GLCGZ_UNIT : DeltaBound(units);
    inflated = static_cast<uint8_t*>(malloc(room));
    if (!inflated) return GLCGZ_ERR_MEMORY;
    uLongf len = room;
    const int z = uncompress(inflated, &len, h->stored, h->storedSize);
    if (z != Z_OK && z != Z_BUF_ERROR) {
      free(inflated);
      return GLCGZ_ERR_DATA;
    }
    src = inflated;
    srcLen = len;
  }
  int rc = GLCGZ_OK;
  uint64_t at = 0;
  unsigned mask = 0;
  uint32_t u = 0;
  if (!key && !doneMask) u = DeltaGroups(h->frame, frameSize, src, srcLen, &at);
  for (; u < units; u++) {
    const unsigned bit = u % 8;
    if (!key && bit == 0) {
      if (at >= srcLen) {
        rc = GLCGZ_ERR_DATA;
        break;
      }
      mask = src[at++];
    }
    if (!key && !(mask & (1u << bit))) {
      if ((mask >> bit) == 0) u += 7 - bit;  // nothing more in this group
      continue;
    }
    const size_t off = size_t(u) * GLCGZ_UNIT;
    const size_t n = frameSize - off < GLCGZ_UNIT ? frameSize - off : size_t(GLCGZ_UNIT);
    // A key frame holds the frame as it is; a delta frame pads a short last unit.
    const size_t need = key ? n : size_t(GLCGZ_UNIT);
    if (srcLen - at < need) {
      rc = GLCGZ_ERR_DATA;
      break;
    }
    if (!doneMask) {
      memcpy(h->frame + off, src + at, n);
    } else if (!(doneMask[u / 8] & (1u << bit))) {
      memcpy(h->frame + off, src + at, n);
      doneMask[u / 8] |= static_cast<uint8_t>(1u << bit);
    }
    at += need;
  }
  free(inflated);
  return rc;
}

int glcgz2_get_frame(glcgz2_handle* h, uint8_t** buffer) {
  if (!h) return -1;
  if (!buffer) return -2;
  *buffer = h->frame;
  return 0;
}
