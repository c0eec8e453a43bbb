/*
 * Drives a single V4L2 camera through one global state. Opening agrees on a format and maps the
 * driver's buffers. Each capture copies one filled buffer into a private raw frame and hands the
 * buffer back, and RGB bytes, luminance and textures are made from that copy. The work is pulled
 * by the cooperative process once per frame, or on demand by the grab and snapshot functions; both
 * start capture themselves when it is off. A failed capture in either path closes the device on
 * the spot, so pointers into the frame memory must not be kept across these calls. Texture names
 * outlive the device, because closing frees only the mappings and the CPU memory.
 */
#include "media/webcam.h"

#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <linux/videodev2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <string>

#include "core/proc.h"
#include "core/spawn.h"
#include "io/usbdev.h"
#include "render/glapi.h"
#include "render/rstate.h"

namespace {

// The C library declares ioctl and open with variable arguments, so their addresses do not fit the
// fixed signatures of the table; these two wrappers do.
int SysIoctl(int fd, unsigned long request, void* arg) { return ioctl(fd, request, arg); }
int SysOpen(const char* path, int flags) { return open(path, flags); }

const WebcamDeviceOps kSystemOps = {SysOpen, SysIoctl, mmap, munmap, close};
// A copy of the table, so single entries can be replaced in place and the system calls put back
// later.
WebcamDeviceOps gOps = kSystemOps;
std::string gFolder = "/dev";
std::string gUdev = "udevadm";

// V4L2 control ids. The position here is the index that callers pass, so reordering the list
// changes the public numbering.
const uint32_t kControls[WEBCAM_CONTROLS] = {0x980900, 0x980901, 0x980902, 0x980913, 0x9a0901,
                                             0x980903, 0x980910, 0x98091a, 0x98091b, 0x98091c};

// Everything that belongs to one opened camera. The defaults mean "not acquired yet", which lets
// FreeDevice take apart a device whose set-up stopped at any step.
struct Device {
  int fd = -1;
  std::string path;
  void* buffers[WEBCAM_BUFFERS] = {};
  size_t lengths[WEBCAM_BUFFERS] = {};
  uint8_t* raw = nullptr;
  // Set once STREAMON has succeeded and kept when STREAMOFF fails, so it follows what the driver
  // last accepted.
  bool streaming = false;
  int width = 640, height = 480;
  uint32_t format = V4L2_PIX_FMT_YUYV;
  // Two bytes a pixel: 640 x 480 gives 614400.
  size_t rawSize = 0;
};

// The RGB and luminance planes have the size of the open device and are freed with it; the texture
// names, USB ids and retry counters stay when it closes.
struct State {
  Device* dev = nullptr;
  uint8_t* rgb = nullptr;
  uint8_t* luma = nullptr;
  uint32_t streamTexture = 0, snapshotTexture = 0;
  // The size Upload passes to GL, one pair for both textures; it has to be set before each Upload.
  int texWidth = 0, texHeight = 0;
  // Chooses what the update step makes of a frame: RGB for the stream texture, or luminance.
  bool streamTextureOn = false;
  bool openTried = false;
  uint16_t vendor = 0, model = 0;
  // Time gathered by WebcamRetryOpen since its last failed attempt.
  float retrySeconds = 0.0f;
  int failedOpens = 0;
} gCam;

// Repeats a call that a signal interrupted. Other errors come back with errno untouched for the
// caller's message.
int Xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = gOps.ioctl(fd, request, arg);
  } while (r == -1 && errno == EINTR);
  return r;
}

// Runs until it is killed by name. The sleep hands control back to the cooperative scheduler;
// without it the loop would never let anything else run. After a failed capture has closed the
// device the process stays alive, its steps do nothing, and it goes on by itself with a device
// opened later.
void UpdateProc(void*) {
  for (;;) {
    WebcamUpdateStep();
    ProcSleepFrames(1);
  }
}

// The name must match the strings given to ProcStart, ProcIsRunning and ProcKillByName.
const ProcDef kProcDef = {"WebcamUpdateProc", nullptr, UpdateProc, nullptr, "", 1, 0x10};

// Each resource is tested on its own, so this also serves as the undo of a half-finished
// WebcamOpen. It does not switch streaming off: callers do that first where it applies.
void FreeDevice() {
  Device* d = gCam.dev;
  if (!d) return;
  for (int i = 0; i < WEBCAM_BUFFERS; i++) {
    if (d->buffers[i]) gOps.munmap(d->buffers[i], d->lengths[i]);
  }
  if (d->fd >= 0) gOps.close(d->fd);
  free(d->raw);
  delete d;
  gCam.dev = nullptr;
  free(gCam.rgb);
  free(gCam.luma);
  gCam.rgb = gCam.luma = nullptr;
}

// Answers 0 when there is nothing to stop. STREAMOFF also takes all buffers out of the driver's
// queues, which is why WebcamStartCapture queues the full set again.
int StopStreaming() {
  Device* d = gCam.dev;
  if (!d || !d->streaming) return 0;
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Xioctl(d->fd, VIDIOC_STREAMOFF, &type) == -1) {
    printf("Webcam: Unable to %s capture: %d.\n", "stop", errno);
    return -1;
  }
  d->streaming = false;
  return 0;
}

// Closes on the spot after a failed capture.
void CloseNow() {
  if (!gCam.dev) return;
  // The result is ignored: the device is freed even if the driver refuses to stop.
  StopStreaming();
  gCam.dev->streaming = false;
  FreeDevice();
}

}  // namespace

int WebcamStartCapture() {
  Device* d = gCam.dev;
  if (!d) return -1;
  // The driver can fill only buffers it has been given, so all of them are queued before streaming
  // starts.
  for (int i = 0; i < WEBCAM_BUFFERS; i++) {
    v4l2_buffer b{};
    b.index = static_cast<uint32_t>(i);
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (Xioctl(d->fd, VIDIOC_QBUF, &b) == -1) {
      printf("Webcam: Unable to queue buffer %i (%d).\n", i, errno);
      return -1;
    }
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Xioctl(d->fd, VIDIOC_STREAMON, &type) == -1) {
    printf("Webcam: Unable to %s capture: %d.\n", "start", errno);
    return -1;
  }
  d->streaming = true;
  return 0;
}

// Dequeue, copy, requeue: the mapped buffer is held only for the time of the copy, and later
// conversions read the raw frame, which the driver never writes.
int WebcamCaptureFrame() {
  Device* d = gCam.dev;
  if (!d) return -1;
  if (!d->streaming && WebcamStartCapture() != 0) return -1;
  v4l2_buffer b{};
  b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  b.memory = V4L2_MEMORY_MMAP;
  if (Xioctl(d->fd, VIDIOC_DQBUF, &b) == -1) {
    // The device is opened non-blocking, so EAGAIN just means no frame is ready. The raw frame
    // keeps its old content; before the first frame it is all zero bytes, which convert to the
    // green 0, 135, 0.
    if (errno == EAGAIN) return 0;
    printf("Webcam: Unable to dequeue buffer (%d).\n", errno);
    return -1;
  }
  if (d->format != V4L2_PIX_FMT_YUYV && d->format != V4L2_PIX_FMT_BGR24) return -1;
  // The driver's answer is checked before the mapping is read.
  if (b.index >= WEBCAM_BUFFERS || !d->buffers[b.index] || b.bytesused > d->lengths[b.index]) {
    printf("Webcam: Unable to dequeue buffer (%d).\n", EINVAL);
    return -1;
  }
  // Bounded by both sizes: a longer buffer is cut at rawSize, and a shorter one leaves the tail of
  // the previous frame in place.
  memcpy(d->raw, d->buffers[b.index], b.bytesused < d->rawSize ? b.bytesused : d->rawSize);
  // Given back only after the copy, since the driver may overwrite a queued buffer at once.
  // Without this step the 16 buffers would be used up and no further frame would arrive.
  if (Xioctl(d->fd, VIDIOC_QBUF, &b) == -1) {
    printf("Webcam: Unable to requeue buffer (%d).\n", errno);
    return -1;
  }
  return 0;
}

namespace {

// Creates the texture on first use and afterwards only replaces its pixels. It leaves the texture
// bound to unit 0.
void Upload(uint32_t* texture, const uint8_t* rgb) {
  // RGB rows are packed without padding. With GL's default alignment of 4, a width of 642 (1926
  // bytes a row) would be read as 1928 bytes a row and the picture would slant.
  gGL->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (!*texture) {
    gGL->GenTextures(1, texture);
    RStateBindTexture(0, GL_TEXTURE0, *texture);
    gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Only level 0 is supplied, so the default mipmapping filter would leave the texture
    // incomplete.
    gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gGL->TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, gCam.texWidth, gCam.texHeight, 0, GL_RGB,
                    GL_UNSIGNED_BYTE, rgb);
    return;
  }
  RStateBindTexture(0, GL_TEXTURE0, *texture);
  // This writes into existing storage, so the texture must be at least texWidth x texHeight.
  gGL->TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, gCam.texWidth, gCam.texHeight, GL_RGB,
                     GL_UNSIGNED_BYTE, rgb);
}

// A texture made from a fresh grab (the grab closes the webcam when it fails).
uint32_t MakeTexture(uint32_t* texture) {
  // An existing texture is returned as it is, without a new capture; refreshing it is left to the
  // update step or to WebcamTakeSnapshot.
  if (*texture || !gCam.dev) return *texture;
  // The size is taken before the grab, because a failed grab frees the device.
  gCam.texWidth = gCam.dev->width;
  gCam.texHeight = gCam.dev->height;
  const uint8_t* rgb = WebcamGrabRgb();
  if (!rgb) return 0;
  Upload(texture, rgb);
  return *texture;
}

// Asks the driver about a control and leaves its range and default in q for the caller. The index
// must be in range and the device open; neither is tested here.
bool ControlUsable(int index, v4l2_queryctrl* q) {
  memset(q, 0, sizeof *q);
  q->id = kControls[index];
  if (Xioctl(gCam.dev->fd, VIDIOC_QUERYCTRL, q) == -1) {
    printf("Webcam: ioctl querycontrol error %d \n", errno);
    return false;
  }
  if (q->flags & V4L2_CTRL_FLAG_DISABLED) {
    printf("Webcam: control %s disabled \n", reinterpret_cast<const char*>(q->name));
    return false;
  }
  if (!(q->flags & V4L2_CTRL_FLAG_GRABBED) && !(q->type & 1)) {
    printf("Webcam: contol %s unsupported  \n", reinterpret_cast<const char*>(q->name));
    return false;
  }
  return true;
}

// The conversion can leave the byte range: y = 255 with v = 127 gives a red of 433, stored as 255.
uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

#if defined(__SSE2__)
// R, G, B of sixteen pixels (32 bytes of YUYV). Each pixel is y plus a chroma term of its pair:
// (256 y + k) >> 8 equals y + (k >> 8), so the terms are worked out once per pair (as 32-bit
// products, shifted down) and the sums saturate to bytes.
inline void Yuyv16(const uint8_t* in, __m128i* r, __m128i* g, __m128i* b) {
  const __m128i lowBytes = _mm_set1_epi16(0x00FF), half = _mm_set1_epi16(128);
  // madd multiplies the 16-bit lanes u and v by the low and high half of each constant and adds
  // the two products. 359 << 16 therefore picks v alone, 454 picks u alone, and 0xFF49FFA8 holds
  // -183 for v above -88 for u.
  const __m128i kr = _mm_set1_epi32(359 << 16);                      // 359 v
  const __m128i kg = _mm_set1_epi32(static_cast<int>(0xFF49FFA8u));  // -88 u - 183 v
  const __m128i kb = _mm_set1_epi32(454);                            // 454 u
  __m128i sum[2][3];
  for (int h = 0; h < 2; h++) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + h * 16));
    const __m128i y = _mm_and_si128(v, lowBytes);
    const __m128i c = _mm_sub_epi16(_mm_srli_epi16(v, 8), half);  // u0 v0 u1 v1 ...
    // The arithmetic shift rounds down as the scalar >> does, so vector and scalar pixels come out
    // identical.
    const __m128i cr = _mm_srai_epi32(_mm_madd_epi16(c, kr), 8);
    const __m128i cg = _mm_srai_epi32(_mm_madd_epi16(c, kg), 8);
    const __m128i cb = _mm_srai_epi32(_mm_madd_epi16(c, kb), 8);
    const __m128i rg = _mm_packs_epi32(cr, cg), bb = _mm_packs_epi32(cb, cb);
    // Unpacking a register with itself doubles each term (r0 r0 r1 r1 ...), which gives both
    // pixels of a pair the chroma they share.
    sum[h][0] = _mm_add_epi16(y, _mm_unpacklo_epi16(rg, rg));
    sum[h][1] = _mm_add_epi16(y, _mm_unpackhi_epi16(rg, rg));
    sum[h][2] = _mm_add_epi16(y, _mm_unpacklo_epi16(bb, bb));
  }
  *r = _mm_packus_epi16(sum[0][0], sum[1][0]);
  *g = _mm_packus_epi16(sum[0][1], sum[1][1]);
  *b = _mm_packus_epi16(sum[0][2], sum[1][2]);
}

// Four pixels as R G B 0 dwords to their twelve bytes at the bottom.
inline __m128i Twelve(__m128i p) {
  // Each 64-bit half holds R G B 0 R G B 0. Moving the second pixel down one byte closes the gap
  // and leaves six packed bytes in each half.
  const __m128i dword0 = _mm_set1_epi64x(0xFFFFFFFF);
  const __m128i q =
      _mm_or_si128(_mm_and_si128(p, dword0), _mm_srli_epi64(_mm_andnot_si128(dword0, p), 8));
  // The upper six bytes move to offset 6. The top four bytes stay zero, as the OR in the caller
  // requires.
  return _mm_or_si128(_mm_move_epi64(q), _mm_slli_si128(_mm_srli_si128(q, 8), 6));
}

// Sixteen pixels at a time; returns the pixels done.
size_t YuyvRunSse2(const uint8_t* yuyv, uint8_t* rgb, size_t n) {
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i r, g, b;
    Yuyv16(yuyv + i * 2, &r, &g, &b);
    const __m128i rgLo = _mm_unpacklo_epi8(r, g), rgHi = _mm_unpackhi_epi8(r, g);
    const __m128i bLo = _mm_unpacklo_epi8(b, zero), bHi = _mm_unpackhi_epi8(b, zero);
    const __m128i p0 = Twelve(_mm_unpacklo_epi16(rgLo, bLo));
    const __m128i p1 = Twelve(_mm_unpackhi_epi16(rgLo, bLo));
    const __m128i p2 = Twelve(_mm_unpacklo_epi16(rgHi, bHi));
    const __m128i p3 = Twelve(_mm_unpackhi_epi16(rgHi, bHi));
    __m128i* out = reinterpret_cast<__m128i*>(rgb + i * 3);
    // Four groups of 12 bytes become three stores of 16: p0 with 4 bytes of p1, the other 8 of p1
    // with 8 of p2, the last 4 of p2 with p3.
    _mm_storeu_si128(out, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
    _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
    _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
  }
  return i;
}

// The same with byte shuffles for the interleaving, on processors that have them.
struct RgbShuffles {
  alignas(16) uint8_t m[3][3][16];  // [output vector][channel][byte]
  RgbShuffles() {
    for (int k = 0; k < 3; k++) {
      for (int ch = 0; ch < 3; ch++) {
        for (int j = 0; j < 16; j++) {
          const int t = k * 16 + j;
          // Output byte t belongs to channel t % 3 of pixel t / 3. For k = 1, j = 0, t is 16: the
          // green of pixel 5. An index of 0x80 makes the shuffle write zero, so the three channels
          // can be ORed together.
          m[k][ch][j] = t % 3 == ch ? static_cast<uint8_t>(t / 3) : 0x80;
        }
      }
    }
  }
};
const RgbShuffles kRgbShuffles;

inline void LoadRgbShuffles(__m128i m[3][3]) {
  for (int k = 0; k < 3; k++) {
    for (int ch = 0; ch < 3; ch++) {
      // The aligned load depends on the alignas(16) of the table.
      m[k][ch] = _mm_load_si128(reinterpret_cast<const __m128i*>(kRgbShuffles.m[k][ch]));
    }
  }
}

// The target attribute compiles this one function for SSSE3 whatever the build flags are, so it
// may be called only after the processor check.
__attribute__((target("ssse3"))) size_t YuyvRunSsse3(const uint8_t* yuyv, uint8_t* rgb, size_t n) {
  __m128i m[3][3];
  LoadRgbShuffles(m);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i c[3];
    Yuyv16(yuyv + i * 2, &c[0], &c[1], &c[2]);
    __m128i* out = reinterpret_cast<__m128i*>(rgb + i * 3);
    for (int k = 0; k < 3; k++) {
      const __m128i v = _mm_or_si128(
          _mm_or_si128(_mm_shuffle_epi8(c[0], m[k][0]), _mm_shuffle_epi8(c[1], m[k][1])),
          _mm_shuffle_epi8(c[2], m[k][2]));
      _mm_storeu_si128(out + k, v);
    }
  }
  return i;
}

// Thirty-two pixels at a time: the sums in 256-bit registers, the interleaving as above.
__attribute__((target("avx2"))) size_t YuyvRunAvx2(const uint8_t* yuyv, uint8_t* rgb, size_t n) {
  const __m256i lowBytes = _mm256_set1_epi16(0x00FF), half = _mm256_set1_epi16(128);
  const __m256i kr = _mm256_set1_epi32(359 << 16);
  const __m256i kg = _mm256_set1_epi32(static_cast<int>(0xFF49FFA8u));
  const __m256i kb = _mm256_set1_epi32(454);
  __m128i m[3][3];
  LoadRgbShuffles(m);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i sum[2][3];
    for (int h = 0; h < 2; h++) {
      // Pixels 0-7 of the sixteen in the low lane, 8-15 in the high one.
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(yuyv + i * 2 + h * 32));
      const __m256i y = _mm256_and_si256(v, lowBytes);
      const __m256i c = _mm256_sub_epi16(_mm256_srli_epi16(v, 8), half);
      const __m256i cr = _mm256_srai_epi32(_mm256_madd_epi16(c, kr), 8);
      const __m256i cg = _mm256_srai_epi32(_mm256_madd_epi16(c, kg), 8);
      const __m256i cb = _mm256_srai_epi32(_mm256_madd_epi16(c, kb), 8);
      // Packing and unpacking both stay inside their 128-bit lane, so the doubled terms still line
      // up with the pixels in y.
      const __m256i rg = _mm256_packs_epi32(cr, cg), bb = _mm256_packs_epi32(cb, cb);
      sum[h][0] = _mm256_add_epi16(y, _mm256_unpacklo_epi16(rg, rg));
      sum[h][1] = _mm256_add_epi16(y, _mm256_unpackhi_epi16(rg, rg));
      sum[h][2] = _mm256_add_epi16(y, _mm256_unpacklo_epi16(bb, bb));
    }
    __m128i c[2][3];  // [sixteen pixels][channel]
    for (int ch = 0; ch < 3; ch++) {
      // Packing works per lane: pixels 0-7, 16-23, 8-15, 24-31 until the quarters are put back.
      const __m256i p = _mm256_permute4x64_epi64(_mm256_packus_epi16(sum[0][ch], sum[1][ch]), 0xD8);
      c[0][ch] = _mm256_castsi256_si128(p);
      c[1][ch] = _mm256_extracti128_si256(p, 1);
    }
    for (int h = 0; h < 2; h++) {
      // Sixteen pixels fill 48 bytes, so the second half starts 48 bytes after the first and the
      // stores do not overlap.
      __m128i* out = reinterpret_cast<__m128i*>(rgb + (i + h * 16) * 3);
      for (int k = 0; k < 3; k++) {
        const __m128i v = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(c[h][0], m[k][0]), _mm_shuffle_epi8(c[h][1], m[k][1])),
            _mm_shuffle_epi8(c[h][2], m[k][2]));
        _mm_storeu_si128(out + k, v);
      }
    }
  }
  return i;
}

const bool kHaveSsse3 = [] {
  // Static initialisers may run before the one that fills the feature flags.
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}();
const bool kHaveAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

}  // namespace

WebcamDeviceOps* WebcamGetDeviceOps() { return &gOps; }
void WebcamResetDeviceOps() { gOps = kSystemOps; }
// Null brings the default back; the text is copied, so the caller's string need not live on.
void WebcamSetDeviceFolder(const char* folder) { gFolder = folder ? folder : "/dev"; }
void WebcamSetUdevProgram(const char* program) { gUdev = program ? program : "udevadm"; }

// The buffer is read as one run of width x height pixels: sixteen at a time where the processor
// has the vector instructions, the rest one by one.
void WebcamYuyvToRgb(const uint8_t* yuyv, uint8_t* rgb, int width, int height) {
  const size_t n = size_t(width) * height;
  size_t i = 0;
#if defined(__SSE2__)
  // The widest version the processor supports is chosen; each returns the pixels it finished, a
  // multiple of 16 or 32.
  i = kHaveAvx2    ? YuyvRunAvx2(yuyv, rgb, n)
      : kHaveSsse3 ? YuyvRunSsse3(yuyv, rgb, n)
                   : YuyvRunSse2(yuyv, rgb, n);
  // After the AVX2 run up to 31 pixels are left, and this takes 16 of them. With 60 pixels: 32 by
  // AVX2, 16 here, 12 in the loop below. After the other versions fewer than 16 remain and it does
  // nothing.
  if (n - i >= 16 && kHaveSsse3) i += YuyvRunSsse3(yuyv + i * 2, rgb + i * 3, n - i);
#endif
  // Only the output pointer moves on; the loop below still indexes yuyv from its start with i.
  rgb += i * 3;
  for (; i < n; i++) {
    // Two pixels share the four bytes Y0 U Y1 V. Pixel 5 uses the group at byte 8 and takes its
    // own Y from byte 10. The factors are in 1/256, so 359 stands for about 1.402.
    const uint8_t* g = yuyv + (i / 2) * 4;
    const int y = (i & 1) ? g[2] : g[0];
    // A lone last pixel of an odd run has no V byte of its own: its chroma is neutral there.
    const int u = g[1] - 128, v = (i | 1) < n ? g[3] - 128 : 0;
    *rgb++ = Clamp(((y * 256) + 359 * v) >> 8);
    *rgb++ = Clamp(((y * 256) - 88 * u - 183 * v) >> 8);
    *rgb++ = Clamp(((y * 256) + 454 * u) >> 8);
  }
}

// Runs the udev program's info command on the device and picks the two ids out of its output. Both
// stay 0 if the pipe or the start fails.
void WebcamReadUsbIds(const char* path, uint16_t* vendor, uint16_t* model) {
  *vendor = *model = 0;
  int fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child, which gets its output end
  // through SpawnProgram.
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  const std::string name = std::string("--name=") + std::string(path, strcspn(path, "\n"));
  const char* argv[] = {gUdev.c_str(), "info", name.c_str(), nullptr};
  pid_t pid;
  const int rc = SpawnProgram(&pid, argv, fds[1], SPAWN_SEARCH_PATH);
  // The parent's copy of the write end has to go, or the read loop would never see the end of the
  // output.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return;
  }
  FILE* in = fdopen(fds[0], "r");
  char line[2048];
  while (in && fgets(line, sizeof line, in)) {
    const char* eq = strchr(line, '=');
    if (!eq) continue;
    // Matches by substring, so a line such as ID_VENDOR_ID=058f gives 0x058f. If several lines
    // match, the last one wins.
    if (strstr(line, "VENDOR_ID")) *vendor = static_cast<uint16_t>(strtoul(eq + 1, nullptr, 16));
    if (strstr(line, "MODEL_ID")) *model = static_cast<uint16_t>(strtoul(eq + 1, nullptr, 16));
  }
  if (in) {
    // fclose also closes the descriptor; only when fdopen failed must it be closed directly.
    fclose(in);
  } else {
    close(fds[0]);
  }
  // Waits only after the output is read to its end: a child blocked on a full pipe would otherwise
  // never exit.
  SpawnWait(pid, nullptr);
}

void WebcamFindDevice(char* buffer, size_t size) {
  std::string found = gFolder + "/video0";
  glob_t g{};
  if (glob((gFolder + "/video*").c_str(), 0, nullptr, &g) == 0 && g.gl_pathc > 0) {
    // glob sorts by name, so the first entry is the lowest as text: video10 comes before video2.
    found = g.gl_pathv[0];
  }
  globfree(&g);
  snprintf(buffer, size, "%s", found.c_str());
  // Besides filling the buffer this replaces the stored USB ids, without opening the device.
  WebcamReadUsbIds(buffer, &gCam.vendor, &gCam.model);
}

// Works from the ids last read, so the answer is also 2 before any were found.
int WebcamModel() {
  if (gCam.vendor == 0x058f && gCam.model == 0x3823) return 0;
  if (gCam.vendor == 0x090c && gCam.model == 0x037c) return 1;
  return 2;
}
uint16_t WebcamVendorId() { return gCam.vendor; }
uint16_t WebcamModelId() { return gCam.model; }

int WebcamIsPresent() {
  if (!gCam.vendor && !gCam.model) return 0;
  return usbdev_can_open(gCam.vendor, gCam.model);
}

int WebcamIsAvailable(int what) {
  if (what == -1) return gCam.openTried && !gCam.dev ? 1 : 0;
  return WebcamIsPresent();
}

// Each step depends on the one before: query, format, buffer request, mapping, CPU memory. Any
// failure after the device record exists leaves through fail, which frees what has been acquired
// so far.
int WebcamOpen() {
  if (gCam.dev) return 0;
  gCam.openTried = true;
  char path[4096] = "";
  glob_t g{};
  const bool listed = glob((gFolder + "/video*").c_str(), 0, nullptr, &g) == 0 && g.gl_pathc > 0;
  // The path is copied out before globfree releases the list.
  if (listed) snprintf(path, sizeof path, "%s", g.gl_pathv[0]);
  globfree(&g);
  if (path[0]) WebcamReadUsbIds(path, &gCam.vendor, &gCam.model);
  // Registers the process definition so that WebcamSetStream can start it by name.
  ProcAddDefs(&kProcDef, 1);
  Device* d = new Device;
  // Published before it is filled, because FreeDevice works on gCam.dev.
  gCam.dev = d;
  d->path = path;
  const auto fail = [] {
    printf("Webcam: Init v4L2 failed !! exit fatal ");
    FreeDevice();
    return -1;
  };
  d->fd = path[0] ? gOps.open(path, O_RDWR | O_NONBLOCK) : -1;
  if (d->fd < 0) {
    printf("Webcam: ERROR opening V4L interface ");
    return fail();
  }
  // Keeps the camera's descriptor out of programs started later, such as the udev program.
  if (fcntl(d->fd, F_SETFD, FD_CLOEXEC) == -1) {
    printf("Webcam: (non-fatal) Failed to set webcam exclusively to current process");
  }
  v4l2_capability cap{};
  if (Xioctl(d->fd, VIDIOC_QUERYCAP, &cap) == -1) {
    printf("Webcam: Error opening device %s: unable to query device.\n", path);
    return fail();
  }
  if (!(cap.capabilities & V4L2_CAP_VIDEO_CAPTURE)) {
    printf("Webcam: Error opening device %s: video capture not supported.\n", path);
    return fail();
  }
  if (!(cap.capabilities & V4L2_CAP_STREAMING)) {
    printf("Webcam: %s does not support streaming i/o\n", path);
    return fail();
  }
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.width = 640;
  fmt.fmt.pix.height = 480;
  fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
  fmt.fmt.pix.field = V4L2_FIELD_ANY;
  // The driver may change the request and writes what it really set back into fmt, so everything
  // below uses those values.
  if (Xioctl(d->fd, VIDIOC_S_FMT, &fmt) == -1) {
    printf("Webcam: Unable to set format: %d.\n", errno);
    return fail();
  }
  if (fmt.fmt.pix.width != 640 || fmt.fmt.pix.height != 480) {
    printf("Webcam: format asked unavailable get width %d height %d \n", fmt.fmt.pix.width,
           fmt.fmt.pix.height);
  }
  // These limits bound the memory: 4096 x 4096 at two bytes a pixel is 33554432 bytes.
  if (fmt.fmt.pix.width == 0 || fmt.fmt.pix.height == 0 || fmt.fmt.pix.width > 4096 ||
      fmt.fmt.pix.height > 4096) {
    return fail();
  }
  d->width = static_cast<int>(fmt.fmt.pix.width);
  d->height = static_cast<int>(fmt.fmt.pix.height);
  d->rawSize = size_t(d->width) * d->height * 2;
  v4l2_requestbuffers req{};
  req.count = WEBCAM_BUFFERS;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  // The driver may grant fewer buffers than asked for; the query of the first one not granted then
  // fails, and the open with it.
  if (Xioctl(d->fd, VIDIOC_REQBUFS, &req) == -1) {
    printf("Webcam: Unable to allocate buffers: %d.\n", errno);
    return fail();
  }
  for (int i = 0; i < WEBCAM_BUFFERS; i++) {
    v4l2_buffer b{};
    b.index = static_cast<uint32_t>(i);
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (Xioctl(d->fd, VIDIOC_QUERYBUF, &b) == -1) {
      printf("Webcam: Unable to query buffer (%d).\n", errno);
      return fail();
    }
    // The offset is the driver's handle for this buffer. Read access is enough, as frames are only
    // copied out.
    void* p = gOps.mmap(nullptr, b.length, PROT_READ, MAP_SHARED, d->fd, b.m.offset);
    if (p == MAP_FAILED || !p) {
      printf("Webcam: Unable to map buffer (%d)\n", errno);
      return fail();
    }
    // Stored right away so that a failure on a later buffer unmaps this one too.
    d->buffers[i] = p;
    d->lengths[i] = b.length;
  }
  d->raw = static_cast<uint8_t*>(calloc(d->rawSize, 1));
  gCam.rgb = static_cast<uint8_t*>(calloc(size_t(d->width) * d->height, 3));
  gCam.luma = static_cast<uint8_t*>(calloc(size_t(d->width) * d->height, 1));
  if (!d->raw || !gCam.rgb || !gCam.luma) return fail();
  return 0;
}

// The timer also runs while opening is not allowed, so the first allowed call after 60 s tries at
// once. A failure restarts it, which makes ten failures take at least 600 s.
int WebcamRetryOpen(int elapsedMs, int allowed) {
  if (gCam.dev) return 1;  // open already: nothing to retry
  gCam.retrySeconds += static_cast<float>(elapsedMs) / 1000.0f;
  if (gCam.retrySeconds >= 60.0f && allowed) {
    if (WebcamOpen() == 0) return 1;
    gCam.retrySeconds = 0.0f;
    gCam.failedOpens++;
  }
  return gCam.failedOpens >= 10 ? 1 : 0;
}

int WebcamIsOpen() { return gCam.dev ? 1 : 0; }

int WebcamSetStream(int on) {
  Device* d = gCam.dev;
  if (!d) return 0;
  if (on) {
    // A grab for a texture may have started capture already: the process is started whenever
    // it is not running, so that the stream texture is refreshed.
    if (!d->streaming) WebcamStartCapture();
    if (!ProcIsRunning("WebcamUpdateProc")) ProcStart("WebcamUpdateProc", nullptr);
    return 0;
  }
  // The process goes first: a step after the stop would find streaming off and start capture
  // again.
  ProcKillByName("WebcamUpdateProc");
  return StopStreaming();
}

// The result points to the shared RGB plane: the next conversion overwrites it and closing frees
// it.
const uint8_t* WebcamGrabRgb() {
  if (!gCam.dev) return nullptr;
  if (WebcamCaptureFrame() != 0) {
    CloseNow();
    return nullptr;
  }
  WebcamYuyvToRgb(gCam.dev->raw, gCam.rgb, gCam.dev->width, gCam.dev->height);
  return gCam.rgb;
}

void WebcamUpdateStep() {
  Device* d = gCam.dev;
  if (!d) return;
  if (WebcamCaptureFrame() != 0) {
    CloseNow();
    return;
  }
  // A frame is turned into RGB or into luminance, not both, so the other plane keeps its older
  // content.
  if (gCam.streamTextureOn) {
    WebcamYuyvToRgb(d->raw, gCam.rgb, d->width, d->height);
    // A texture made for another size is made again at this one.
    if (gCam.streamTexture && (gCam.texWidth != d->width || gCam.texHeight != d->height)) {
      gGL->DeleteTextures(1, &gCam.streamTexture);
      gCam.streamTexture = 0;
    }
    gCam.texWidth = d->width;
    gCam.texHeight = d->height;
    // Only an existing texture is refreshed; a missing one is made by WebcamGetStreamTexture.
    if (gCam.streamTexture) Upload(&gCam.streamTexture, gCam.rgb);
    return;
  }
  const size_t n = size_t(d->width) * d->height;
  // In YUYV the luminance sits in the even bytes, one for each pixel.
  for (size_t i = 0; i < n; i++) gCam.luma[i] = d->raw[2 * i];
}

uint32_t WebcamGetStreamTexture() {
  // Set even while the webcam is closed, so a later open goes straight to RGB frames.
  gCam.streamTextureOn = true;
  return MakeTexture(&gCam.streamTexture);
}
// The texture stays with its last picture, and the update step returns to luminance.
void WebcamStopStreamTexture() { gCam.streamTextureOn = false; }
// A non-zero name puts Upload on its replacing path, so the texture needs storage already; 0 lets
// the next request make a new one.
void WebcamSetStreamTextureId(uint32_t texture) { gCam.streamTexture = texture; }
uint32_t WebcamGetSnapshotTexture() { return MakeTexture(&gCam.snapshotTexture); }

int WebcamTakeSnapshot() {
  if (!gCam.dev) return -1;
  // Making the texture captures a frame already, so the first snapshot needs no second grab.
  if (!gCam.snapshotTexture) return WebcamGetSnapshotTexture() ? 0 : -1;
  const uint8_t* rgb = WebcamGrabRgb();
  if (!rgb) return -1;
  gCam.texWidth = gCam.dev->width;
  gCam.texHeight = gCam.dev->height;
  Upload(&gCam.snapshotTexture, rgb);
  return 0;
}

int WebcamClose() {
  if (!gCam.dev) return 0;
  // The process is stopped before the device it works on is freed.
  ProcKillByName("WebcamUpdateProc");
  StopStreaming();
  FreeDevice();
  return 1;
}

// Captures nothing: it hands out the shared plane as last filled, valid until the webcam closes.
const uint8_t* WebcamGetFrame(int* width, int* height, int* size, int luminance) {
  if (!gCam.dev) return nullptr;
  const int w = gCam.dev->width, h = gCam.dev->height;
  if (width) *width = w;
  if (height) *height = h;
  // At 640 x 480 this is 307200 bytes of luminance or 921600 of RGB.
  if (size) *size = luminance ? w * h : w * h * 3;
  return luminance ? gCam.luma : gCam.rgb;
}

void WebcamGetControlRange(int index, int* minimum, int* maximum) {
  if (index < 0 || index >= WEBCAM_CONTROLS || !minimum || !maximum || !gCam.dev) return;
  v4l2_queryctrl q;
  // On failure both outputs keep the caller's values.
  if (!ControlUsable(index, &q)) return;
  *minimum = q.minimum;
  *maximum = q.maximum;
}

void WebcamSetControl(int index, int value) {
  if (index < 0 || index >= WEBCAM_CONTROLS || !gCam.dev) return;
  v4l2_queryctrl q;
  // A value outside the driver's range is ignored, not clamped.
  if (!ControlUsable(index, &q) || value < q.minimum || value > q.maximum) return;
  v4l2_control c{kControls[index], value};
  if (Xioctl(gCam.dev->fd, VIDIOC_S_CTRL, &c) == -1) printf("Webcam: ioctl set control error");
}

// Sets the driver's default, then reads the control back, so value receives what the camera
// reports. While closed or on a failed read it receives -1; the return value is negative only for
// a bad index.
int WebcamResetControl(int index, int* value) {
  if (index < 0 || index >= WEBCAM_CONTROLS) return -1;
  v4l2_queryctrl q;
  if (gCam.dev && ControlUsable(index, &q)) {
    v4l2_control c{kControls[index], q.default_value};
    if (Xioctl(gCam.dev->fd, VIDIOC_S_CTRL, &c) == -1) printf("Webcam: ioctl reset control error");
  }
  if (value) {
    v4l2_control c{kControls[index], 0};
    if (gCam.dev && Xioctl(gCam.dev->fd, VIDIOC_G_CTRL, &c) == 0) {
      *value = c.value;
    } else {
      if (gCam.dev) printf("Webcam: ioctl get control error");
      *value = -1;
    }
  }
  return 0;
}
