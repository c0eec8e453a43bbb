// Image processing: keying, rectangle copies, resampling, channel copies, normals, products,
// sampling and kernels, as tables of small pictures.
#include "media/imageproc.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/mutation.h"

namespace {

// Owns one picture for the length of a test: the constructor has ImgBufferInit set up the pixels
// and then gives every byte one value, and the destructor frees them. A fill unlike the expected
// result shows which bytes an operation left alone.
struct Img {
  ImgBuffer b{};
  Img(uint32_t format, int w, int h, uint8_t fill = 0) {
    EXPECT_EQ(0, ImgBufferInit(format, &b, w, h, nullptr));
    memset(b.pixels, fill, b.length);
  }
  ~Img() { free(b.pixels); }
  // Reads a pixel as four channels whatever the format. The tests rely on what ImgGetPixel fills
  // in for channels a format lacks: an RGB pixel reads alpha 255, a grey-alpha one repeats its
  // grey in the first three places.
  std::vector<uint8_t> Px(int x, int y) const {
    uint8_t v[4];
    ImgGetPixel(&b, x, y, &v[0], &v[1], &v[2], &v[3]);
    return {v[0], v[1], v[2], v[3]};
  }
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(b.pixels, b.pixels + b.length); }
};

// The argument after the alpha value switches keying on. With 1, only the pixel of colour 255, 0,
// 255 changes, here to four zeros, while its neighbour keeps 200; with 0, both pixels take the
// alpha.
TEST(ImageProc, SetAlphaKeysOnlyTheKeyColourOfRgbaImages) {
  Img rgb(IMG_RGB, 2, 1);
  EXPECT_EQ(-3, ImgSetAlpha(&rgb.b, 0, 0, 0, 0, 0, 0));
  Img img(IMG_RGBA, 2, 1, 200);
  ImgSetPixel(&img.b, 0, 0, 255, 0, 255, 200);
  EXPECT_EQ(0, ImgSetAlpha(&img.b, 0, 1, 255, 0, 255, 1));
  EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 0}), img.Px(0, 0));
  EXPECT_EQ(std::vector<uint8_t>({200, 200, 200, 200}), img.Px(1, 0));
  EXPECT_EQ(0, ImgSetAlpha(&img.b, 9, 0, 0, 0, 0, 0));
  // This pixel holds 200 in each colour and so does not match the key 0, 0, 0 of the last call,
  // yet its alpha becomes 9: without keying the colour is not compared.
  EXPECT_EQ(9, img.Px(1, 0)[3]);
  EXPECT_EQ(9, img.Px(0, 0)[3]);
  ImgBuffer none{IMG_RGBA, 1, 1, 4, nullptr};
  EXPECT_EQ(-2, ImgSetAlpha(&none, 0, 0, 0, 0, 0, 0));
}

// The copy writes exactly the clipped rectangle, wherever it is placed.
TEST(ImageProc, CopyRectClipsToBothImages) {
  // A width and height of 0 ask for everything from the source corner on: from (7,7) of a 10x10
  // source that is 3x3. A negative source corner moves the destination as well: dx 3, sx -4 and
  // width 6 lose four columns, so two columns are written from x = 7, starting with source column
  // 0.
  struct Case {
    int dx, dy, sx, sy, w, h;
    int wantX, wantY, wantW, wantH, fromX, fromY;  // the destination rectangle and its source
  } cases[] = {
      {8, 8, 0, 0, 10, 10, 8, 8, 4, 4, 0, 0}, {-2, -2, 0, 0, 10, 10, 0, 0, 8, 8, 2, 2},
      {0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 0, 0}, {3, 1, -4, 2, 6, 3, 7, 1, 2, 3, 0, 2},
      {20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  {-10, -10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {1, 2, 7, 7, 0, 0, 1, 2, 3, 3, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "to (" << c.dx << "," << c.dy << ") from (" << c.sx << "," << c.sy << ")");
    Img src(IMG_RGB, 10, 10);
    for (int y = 0; y < 10; y++) {
      // Red holds the source column and the grey destination takes its grey from red, so a copied
      // pixel tells which column it came from.
      for (int x = 0; x < 10; x++) ImgSetPixel(&src.b, x, y, x, y, 100, 255);
    }
    Img dst(IMG_GREY_ALPHA, 12, 12, 7);
    EXPECT_EQ(0, ImgCopyRect(&src.b, &dst.b, c.dx, c.dy, c.sx, c.sy, c.w, c.h));
    for (int y = 0; y < 12; y++) {
      for (int x = 0; x < 12; x++) {
        const bool in =
            x >= c.wantX && x < c.wantX + c.wantW && y >= c.wantY && y < c.wantY + c.wantH;
        const std::vector<uint8_t> want =
            in ? std::vector<uint8_t>{uint8_t(x - c.wantX + c.fromX),
                                      uint8_t(x - c.wantX + c.fromX),
                                      uint8_t(x - c.wantX + c.fromX), 255}
               : std::vector<uint8_t>{7, 7, 7, 7};
        ASSERT_EQ(want, dst.Px(x, y)) << x << "," << y;
      }
    }
  }
  Img a(IMG_RGB, 2, 2);
  ImgBuffer none{IMG_RGB, 2, 2, 12, nullptr};
  EXPECT_EQ(-1, ImgCopyRect(&none, &a.b, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(-2, ImgCopyRect(&a.b, &none, 0, 0, 0, 0, 0, 0));
}

// The pixel value 10 * y + x names its own place. Both pictures are counted from their last row,
// so the copy stays upright: 10, 11 land in the bottom row and 0, 1 above them, while row 0 and
// column 0 keep 99.
TEST(ImageProc, CopyRectBottomUpCountsRowsFromTheLast) {
  Img src(IMG_GREY, 3, 3);
  for (int y = 0; y < 3; y++) {
    for (int x = 0; x < 3; x++) ImgSetPixel(&src.b, x, y, 10 * y + x, 0, 0, 0);
  }
  Img dst(IMG_GREY, 3, 3, 99);
  EXPECT_EQ(0, ImgCopyRectBottomUp(&src.b, &dst.b, 1, 0, 0, 1, 2, 2));
  // Source rows 1 and 0 (row 2 - 1 - i) go to destination rows 2 and 1 (row 2 - i).
  EXPECT_EQ(std::vector<uint8_t>({99, 99, 99, 99, 0, 1, 99, 10, 11}), dst.Bytes());
}

// Two source columns fall on each destination column and the later one is read: column 0 takes
// source column 1, column 1 takes source column 3. Averaging or reading the near corner would give
// other values.
TEST(ImageProc, ResampleReadsFromTheFarCornerAndKeepsMaskedChannels) {
  Img src(IMG_RGBA, 4, 1);
  for (int x = 0; x < 4; x++) ImgSetPixel(&src.b, x, 0, x, 10 + x, 20 + x, 30 + x);
  Img dst(IMG_RGBA, 2, 1, 5);
  EXPECT_EQ(0, ImgResample(&src.b, &dst.b, 0));
  EXPECT_EQ(std::vector<uint8_t>({1, 11, 21, 31}), dst.Px(0, 0));
  EXPECT_EQ(std::vector<uint8_t>({3, 13, 23, 33}), dst.Px(1, 0));
  Img kept(IMG_RGBA, 2, 1, 5);
  // A bit set in the mask keeps that channel of the destination. 2 | 8 keeps green and alpha at 5,
  // while red and blue arrive as 3 and 23.
  EXPECT_EQ(0, ImgResample(&src.b, &kept.b, 2 | 8));
  EXPECT_EQ(std::vector<uint8_t>({3, 5, 23, 5}), kept.Px(1, 0));
  Img ga(IMG_GREY_ALPHA, 2, 1, 5);
  // In a grey-alpha destination bit 1 protects the grey, and alpha is still copied.
  EXPECT_EQ(0, ImgResample(&src.b, &ga.b, 1));
  EXPECT_EQ(std::vector<uint8_t>({5, 5, 5, 33}), ga.Px(1, 0));
}

TEST(ImageProc, CopyChannelScalesTheSmallerImageOverTheLarger) {
  Img src(IMG_RGBA, 2, 2);
  for (int i = 0; i < 4; i++) ImgSetPixel(&src.b, i % 2, i / 2, 0, 50 + i, 0, 9);
  Img dst(IMG_RGB, 4, 4, 1);
  EXPECT_EQ(0, ImgCopyChannel(&src.b, &dst.b, 2 | 1, 4));  // G (highest of R, G) into B
  for (int y = 0; y < 4; y++) {
    for (int x = 0; x < 4; x++) {
      // Each source pixel covers a 2x2 block: at (2,3) the source pixel is (1,1), whose green is
      // 50 + 2 + 1 = 53.
      const int want = 50 + (y / 2) * 2 + x / 2;
      EXPECT_EQ(std::vector<uint8_t>({1, 1, uint8_t(want), 255}), dst.Px(x, y)) << x << "," << y;
    }
  }
  // A wider source covers every destination pixel.
  Img narrow(IMG_GREY, 1, 4, 0);
  Img wide(IMG_GREY, 4, 4, 77);
  EXPECT_EQ(0, ImgCopyChannel(&wide.b, &narrow.b, 1, 1));
  EXPECT_EQ(std::vector<uint8_t>(4, 77), narrow.Bytes());
}

// A byte v stands for v / 255 * 2 - 1. The first normal has x = y = 1, so x² + y² = 2 is too long
// for a unit vector; the second has z = -1. The test pins the bounds of the result, not its exact
// bytes.
TEST(ImageProc, NormalisingKeepsNormalsOnTheUpperHalfSphere) {
  Img img(IMG_RGB, 2, 1);
  ImgSetPixel(&img.b, 0, 0, 255, 255, 128, 0);
  ImgSetPixel(&img.b, 1, 0, 128, 128, 0, 0);  // pointing down
  EXPECT_EQ(0, ImgNormalizeNormals(&img.b, 1));
  for (int x = 0; x < 2; x++) {
    const std::vector<uint8_t> p = img.Px(x, 0);
    const float nx = p[0] / 255.0f * 2 - 1, ny = p[1] / 255.0f * 2 - 1, nz = p[2] / 255.0f * 2 - 1;
    EXPECT_LE(nx * nx + ny * ny, 1.0f);
    // No byte decodes to exactly 0: 127 gives -0.004, which the tolerance lets pass as level.
    EXPECT_GE(nz, -0.01f);
  }
  EXPECT_EQ(-1, ImgNormalizeNormals(nullptr, 0));
  Img rg(IMG_RGB, 1, 1);
  // Red 30 and green 40 make a vector of length 50. The one-byte output keeps only the scaled red.
  ImgSetPixel(&rg.b, 0, 0, 30, 40, 0, 0);
  Img out(IMG_GREY, 1, 1);
  EXPECT_EQ(0, ImgNormalizeRG(&rg.b, &out.b));
  EXPECT_EQ(153, out.b.pixels[0]);  // 30 / (50 / 255)
  EXPECT_EQ(-3, ImgNormalizeRG(&out.b, &rg.b));
}

TEST(ImageProc, MultiplyNeedsOneSize) {
  Img a(IMG_RGBA, 2, 2, 255), black(IMG_RGBA, 2, 2, 0), dst(IMG_RGBA, 2, 2, 9);
  EXPECT_EQ(0, ImgMultiply(&a.b, &black.b, &dst.b));
  EXPECT_EQ(std::vector<uint8_t>(16, 0), dst.Bytes());
  // The sizes differ in width only, and the refusal must come before anything is written: all 16
  // bytes keep their 9.
  Img small(IMG_RGBA, 1, 2, 255), untouched(IMG_RGBA, 2, 2, 9);
  EXPECT_EQ(-2, ImgMultiply(&a.b, &small.b, &untouched.b));
  EXPECT_EQ(std::vector<uint8_t>(16, 9), untouched.Bytes());
  Img grey(IMG_GREY, 2, 2, 128), ga(IMG_GREY_ALPHA, 2, 2, 1);
  EXPECT_EQ(0, ImgMultiply(&grey.b, &grey.b, &ga.b));
  EXPECT_EQ(64, ga.b.pixels[0]);  // 128 x 128 / 255
  EXPECT_EQ(1, ga.b.pixels[1]);   // neither source has two bytes a pixel: alpha stays
  EXPECT_EQ(-1, ImgMultiply(&a.b, nullptr, &dst.b));
}

// Mode 1 repeats the picture by keeping the fraction, so -0.25 becomes 0.75; mode 0 clamps to
// 0..1. A float as large as 1e30 has no fraction left and repeats to 0. Infinity has no fraction
// either, but clamps to 1.
TEST(ImageProc, SamplingWrapsOrClamps) {
  struct {
    float u;
    int mode;
    float want;
  } wraps[] = {{1.25f, 1, 0.25f},    {-0.25f, 1, 0.75f},  {1.25f, 0, 1.0f}, {-0.25f, 0, 0.0f},
               {0.5f, 2, 0.5f},      {NAN, 1, 0.0f},      {NAN, 0, 0.0f},   {INFINITY, 1, 0.0f},
               {-INFINITY, 1, 0.0f}, {INFINITY, 0, 1.0f}, {1e30f, 1, 0.0f}};
  for (const auto& w : wraps) EXPECT_FLOAT_EQ(w.want, ImgWrapCoord(w.u, w.mode)) << w.u;
  Img img(IMG_GREY, 2, 1);
  img.b.pixels[1] = 255;
  uint8_t r = 0, g = 0;
  // 0.25 of two columns is position 0.5, midway between 0 and 255. The next call at 0.3 is
  // position 0.6, and 0.6 x 255 = 153. Null outputs skip channels the caller does not want.
  EXPECT_EQ(0, ImgSampleBilinear(&img.b, 0.25f, 0, 0, &r, nullptr, nullptr, nullptr));
  EXPECT_EQ(127, r);  // halfway: 127.5 is not rounded up
  EXPECT_EQ(0, ImgSampleBilinear(&img.b, 0.3f, 0, 0, &r, &g, nullptr, nullptr));
  EXPECT_EQ(153, r);
  EXPECT_EQ(0, ImgSampleNearest(&img.b, 0.25f, 0, 0, &r, nullptr, nullptr, nullptr));
  EXPECT_EQ(255, r);  // 0.5 rounds half up to column 1
  // 1.0 is position 2, one past the last column, and has to come back to column 1.
  EXPECT_EQ(0, ImgSampleNearest(&img.b, 1.0f, 1.0f, 0, &r, nullptr, nullptr, nullptr));
  EXPECT_EQ(255, r);
  EXPECT_EQ(0, ImgSampleBilinear(&img.b, 0.99f, 0, 1, &r, nullptr, nullptr, nullptr));
  // Coordinates that are no numbers read the first texel.
  for (int mode : {0, 1}) {
    // 9 is in neither column, so a 0 afterwards proves that the sampler wrote its output.
    r = 9;
    EXPECT_EQ(0, ImgSampleNearest(&img.b, NAN, INFINITY, mode, &r, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, r);
    EXPECT_EQ(0, ImgSampleBilinear(&img.b, NAN, NAN, mode, &r, nullptr, nullptr, nullptr));
  }
}

TEST(ImageProc, KernelsAreNormalisedAndSymmetric) {
  float off[32];
  int count = 0;
  // Offsets are x, y pairs in texture units, centred on the pixel: four taps on a picture 8 wide
  // lie at (k - 1.5) / 8. The array therefore needs two floats for each of the 16 taps allowed.
  EXPECT_EQ(0, ImgKernelOffsets(4, 1, 8, 8, &count, off, 16));
  EXPECT_EQ(4, count);
  const float xs[] = {-1.5f / 8, -0.5f / 8, 0.5f / 8, 1.5f / 8};
  for (int k = 0; k < 4; k++) {
    EXPECT_FLOAT_EQ(xs[k], off[2 * k]);
    EXPECT_FLOAT_EQ(0.0f, off[2 * k + 1]);
  }
  // 5 x 4 = 20 taps exceed the capacity of 16.
  EXPECT_EQ(-1, ImgKernelOffsets(5, 4, 8, 8, &count, off, 16));

  struct {
    int kw, kh;
    float sigma, scale;
  } gauss[] = {{5, 1, 1.0f, 1.0f},
               {5, 1, 1.0f, 2.0f},
               {1, 3, 0.5f, 1.0f},
               {3, 3, 2.0f, 1.0f},
               {4, 1, 0.0f, 1.0f},
               // So near 0 that 2σ² rounds to 0, or the centre's weight is beyond a float.
               {5, 1, 1e-30f, 1.0f},
               {3, 3, 1e-23f, 1.0f},
               {1, 3, 1e-39f, 1.0f}};
  for (const auto& g : gauss) {
    SCOPED_TRACE(testing::Message() << g.kw << "x" << g.kh << " sigma " << g.sigma);
    float w[16];
    ASSERT_EQ(0, ImgGaussianKernel(g.kw, g.kh, g.sigma, g.scale, w, 16));
    float sum = 0;
    for (int k = 0; k < g.kw * g.kh; k++) {
      ASSERT_TRUE(std::isfinite(w[k]));
      sum += w[k];
      // Weight k and its mirror through the centre must agree, which checks rows and columns at
      // once.
      EXPECT_FLOAT_EQ(w[k], w[g.kw * g.kh - 1 - k]);
    }
    EXPECT_NEAR(g.scale, sum, 1e-5);
  }
  float w[16];
  // With sigma 0 the whole weight goes to the centre, so the kernel leaves a picture as it is.
  ASSERT_EQ(0, ImgGaussianKernel(5, 1, 0.0f, 1.0f, w, 16));
  EXPECT_EQ(std::vector<float>({0, 0, 1, 0, 0}), std::vector<float>(w, w + 5));
  EXPECT_EQ(-1, ImgGaussianKernel(5, 5, 1.0f, 1.0f, w, 16));
  ASSERT_EQ(0, ImgSincKernel(3, 3, 2.0f, 1.0f, w, 16));
  float sum = 0;
  for (int k = 0; k < 9; k++) sum += w[k];
  EXPECT_NEAR(1.0f, sum, 1e-5);
  EXPECT_GT(w[4], w[1]);
  EXPECT_FLOAT_EQ(w[0], w[8]);
}

TEST(ImageProc, FiltersKeepFlatImagesAndRefuseOversizedKernels) {
  Img src(IMG_RGBA, 6, 5, 90);
  Img dst(IMG_RGBA, 6, 5, 3);
  EXPECT_EQ(0, ImgGaussianBlur(&src.b, &dst.b, 5, 3, 1.0f, 1.0f, nullptr, nullptr));
  for (uint8_t v : dst.Bytes()) ASSERT_NEAR(90, v, 1);
  // Refilled so that the blur's output cannot pass for the sinc filter's.
  memset(dst.b.pixels, 3, dst.b.length);
  EXPECT_EQ(0, ImgSincFilter(&src.b, &dst.b, 3, 3, 2.0f, 1.0f));
  for (uint8_t v : dst.Bytes()) ASSERT_NEAR(90, v, 1);
  // An impulse spreads symmetrically.
  Img dot(IMG_GREY, 5, 1, 0), blurred(IMG_GREY, 5, 1, 0);
  dot.b.pixels[2] = 200;
  EXPECT_EQ(0, ImgGaussianBlur(&dot.b, &blurred.b, 3, 1, 1.0f, 1.0f, nullptr, nullptr));
  EXPECT_EQ(blurred.b.pixels[1], blurred.b.pixels[3]);
  EXPECT_GT(blurred.b.pixels[2], blurred.b.pixels[1]);
  EXPECT_GT(blurred.b.pixels[1], 0);

  // 17 x 1 and 5 x 4 both need more than 16 weights. The fill of 3 must survive all three
  // refusals.
  memset(dst.b.pixels, 3, dst.b.length);
  EXPECT_EQ(-1, ImgGaussianBlur(&src.b, &dst.b, 17, 1, 1.0f, 1.0f, nullptr, nullptr));
  EXPECT_EQ(-1, ImgSincFilter(&src.b, &dst.b, 5, 4, 2.0f, 1.0f));
  EXPECT_EQ(-1, ImgGaussianBlur(nullptr, &dst.b, 3, 3, 1.0f, 1.0f, nullptr, nullptr));
  EXPECT_EQ(std::vector<uint8_t>(dst.b.length, 3), dst.Bytes());
}

// A seeded run over every kind of float (random bit patterns: infinities, no numbers, the
// smallest and largest): sampling reads a pixel of the image, kernels stay numbers, and a
// convolution with whatever weights gives bytes.
TEST(ImageProc, SeededOddNumbersSampleAndFilter) {
  std::mt19937 rng(75);
  const auto any = [&rng] { return testenv::AnyFloat(rng); };
  Img img(IMG_RGBA, 3, 2, 77), out(IMG_RGBA, 3, 2, 0);
  for (int i = 0; i < 2000; i++) {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    const int mode = i & 1;
    // Every byte of the picture is 77, so any pixel inside it, or any blend of them, reads 77
    // whatever the coordinates are.
    ASSERT_EQ(0, ImgSampleNearest(&img.b, any(), any(), mode, &r, &g, &b, &a));
    ASSERT_EQ(77, r);
    ASSERT_EQ(0, ImgSampleBilinear(&img.b, any(), any(), mode, &r, &g, &b, &a));
    ASSERT_EQ(77, r);
    // Sides of 1 to 4 keep the kernel within the 16 weights and 32 offsets below.
    const int kw = 1 + static_cast<int>(rng() % 4), kh = 1 + static_cast<int>(rng() % 4);
    const float sigma = any();
    float w[16], off[32];
    ASSERT_EQ(0, ImgGaussianKernel(kw, kh, sigma, 1.0f, w, 16));
    for (int k = 0; k < kw * kh; k++) ASSERT_TRUE(std::isfinite(w[k])) << sigma;
    int count = 0;
    ASSERT_EQ(0, ImgKernelOffsets(kw, kh, 3, 2, &count, off, 16));
    // The finite weights just checked are replaced by arbitrary floats; the convolution then only
    // has to succeed.
    for (int k = 0; k < count; k++) w[k] = any();
    ASSERT_EQ(0, ImgConvolve(&img.b, &out.b, count, off, w));
  }
}

TEST(ImageProc, UnknownFormatsAreReported) {
  Img a(IMG_RGB, 2, 2), b(IMG_RGB, 2, 2);
  // Only the format code is spoilt. Size and pixels stay valid, so each refusal below can only
  // come from the format, wherever the picture stands in the arguments.
  b.b.format = 7;
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, ImgCopyRect(&a.b, &b.b, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(-1, ImgResample(&b.b, &a.b, 0));
  EXPECT_EQ(-1, ImgMultiply(&a.b, &a.b, &b.b));
  EXPECT_EQ(-1, ImgSetAlpha(&b.b, 0, 0, 0, 0, 0, 0));
  // 26 characters are the first message with its line end; further calls may print more behind it.
  EXPECT_EQ("Unsupported image format!\n", testing::internal::GetCapturedStdout().substr(0, 26));
  b.b.format = IMG_RGB;
}

}  // namespace
