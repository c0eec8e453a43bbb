// Image processing on ImgBuffer records (media/image.h): alpha keying, rectangle copies,
// resampling, channel copies, normal-map clean-up, point and bilinear sampling, convolution with
// Gaussian and sine-window kernels, and the product of two images.
//
// Pixels are read as four channels as ImgGetPixel reads them and written as ImgSetPixel writes
// them. Two addressings: buffer addressing (row y, column x of the buffer) and far-corner
// addressing (row height-1-y, column width-1-x), which reads a buffer stored bottom row first
// from the picture's top-right corner. Texture coordinates run from 0 (first edge) to 1 (last).
// Every operation prints "Unsupported image format!" and returns -1 for a format above 3.
// Depends on: core/lookup (clamped conversions), media/image. Runs on the caller's thread.
#pragma once
#include <stdint.h>

#include "media/image.h"

enum { IMG_KERNEL_TAPS = 16 };  // the blur and the filter keep at most this many taps

// RGBA only (-3 otherwise, -2 without pixels). keyed 0: every alpha becomes alpha; keyed: only
// pixels of colour (r, g, b), whose colour also becomes black with clear.
int ImgSetAlpha(ImgBuffer* img, int alpha, int keyed, int r, int g, int b, int clear);
// Copies the w x h rectangle at (sx, sy) of src to (dx, dy) of dst (w, h 0: src's sides),
// converting the format; the rectangle is clipped to both images, negative positions included.
// -1 src without pixels, -2 dst without pixels.
int ImgCopyRect(const ImgBuffer* src, ImgBuffer* dst, int dx, int dy, int sx, int sy, int w, int h);
// The same for buffers stored bottom row first: rows are counted from the buffer's last row.
int ImgCopyRectBottomUp(const ImgBuffer* src, ImgBuffer* dst, int dx, int dy, int sx, int sy, int w,
                        int h);
// Nearest-neighbour scale of src onto all of dst (far-corner addressing); keep masks destination
// channels left as they are: bit 0 R (grey; first byte), 1 G, 2 B, 3 A (second byte).
int ImgResample(const ImgBuffer* src, ImgBuffer* dst, int keep);
// Copies the source channel `from` selects (highest bit wins: 0 R, 1 G, 2 B, 3 A) into the
// destination channels `to` selects, scaling the smaller image over the larger (far-corner).
int ImgCopyChannel(const ImgBuffer* src, ImgBuffer* dst, int from, int to);
// Writes trunc(R / (sqrt(R^2 + G^2) / 255)) of an RGB or RGBA src (-3 otherwise) into the first
// byte of each covered dst pixel, covered as by ImgCopyChannel.
int ImgNormalizeRG(const ImgBuffer* src, ImgBuffer* dst);
// Makes every pixel a unit normal (R, G, B = x, y, z in 0..255); hemisphere: z >= 0 and
// x^2 + y^2 <= 1. -1 null image.
int ImgNormalizeNormals(ImgBuffer* img, int hemisphere);
// dst = a x b per channel (/255). -1 missing image or pixels, -2 sizes differ.
int ImgMultiply(const ImgBuffer* a, const ImgBuffer* b, ImgBuffer* dst);

// Mode 1 wraps u into [0, 1); any other mode clamps it into [0, 1].
float ImgWrapCoord(float u, int mode);
int ImgSampleNearest(const ImgBuffer* img, float u, float v, int mode, uint8_t* r, uint8_t* g,
                     uint8_t* b, uint8_t* a);
int ImgSampleBilinear(const ImgBuffer* img, float u, float v, int mode, uint8_t* r, uint8_t* g,
                      uint8_t* b, uint8_t* a);

// Tap offsets of a kw x kh kernel in texture units of a w x h image (two floats a tap):
// -1 when capacity (taps) < kw x kh.
int ImgKernelOffsets(int kw, int kh, int w, int h, int* count, float* offsets, int capacity);
// Normalised Gaussian weights times scale; sigma 0 puts all the weight on the centre.
int ImgGaussianKernel(int kw, int kh, float sigma, float scale, float* weights, int capacity);
// Normalised sine-window (Lanczos) weights of `lobes` lobes times scale.
int ImgSincKernel(int kw, int kh, float lobes, float scale, float* weights, int capacity);

// fn(src, u, v, ctx, &r, &g, &b, &a) gives destination pixel (j, i) at u = j / width,
// v = i / height. -1 for a missing argument or pixels.
typedef void (*ImgPixelFn)(const ImgBuffer* src, float u, float v, void* ctx, int* r, int* g,
                           int* b, int* a);
int ImgMapPixels(const ImgBuffer* src, ImgBuffer* dst, ImgPixelFn fn, void* ctx);
struct ImgConvolveContext {
  int count;
  const float* offsets;
  const float* weights;
};
// The convolution's pixel function (ctx is an ImgConvolveContext).
void ImgConvolveSample(const ImgBuffer* src, float u, float v, void* ctx, int* r, int* g, int* b,
                       int* a);
int ImgConvolve(const ImgBuffer* src, ImgBuffer* dst, int count, const float* offsets,
                const float* weights);
// A separable blur through a temporary image (gain scale^2). -1 null image or a kernel of more
// than 16 taps (dst untouched), the temporary's allocation failure.
int ImgGaussianBlur(const ImgBuffer* src, ImgBuffer* dst, int kw, int kh, float sigma, float scale,
                    AllocFn alloc, FreeFn free);
// One 2D pass of sine-window weights: -1 null image or more than 16 taps (dst untouched).
int ImgSincFilter(const ImgBuffer* src, ImgBuffer* dst, int kw, int kh, float lobes, float scale);
