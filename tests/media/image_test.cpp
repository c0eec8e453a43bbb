// Image buffers and image files: pixels, mirrors, every reader and writer, their round trips,
// malformed files and seeded mutations of valid ones.
#include "media/image.h"

#include <gtest/gtest.h>
#include <lodepng.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "tests/support/counting_alloc.h"
#include "tests/support/mutation.h"
#include "tests/support/testenv.h"

namespace {

// Holds what the image tests share: records that keep their address, the list of those whose
// pixels must be freed, and a temporary folder. A test takes a record from Empty or Filled, and
// pixels that come from malloc are handed over with Own. Load does this itself for pixels it
// brings in.
class ImageTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The pixel pointer is read here, not when the record was handed over, so a record must be in
    // the list just once or its pixels would be freed twice. A null pointer does no harm.
    for (ImgBuffer* img : owned_) free(img->pixels);
  }
  // A record preset to a format, freed after the test.
  ImgBuffer* Empty(uint32_t format) {
    records_.push_back(ImgBuffer{format, 0, 0, 0, nullptr});
    return &records_.back();
  }
  // The byte pattern steps by 37, starting 11, 48, 85 and wrapping at 256. As 37 is odd, no value
  // comes back within 256 bytes, so swapped channels, rows or columns show up in a comparison.
  ImgBuffer* Filled(uint32_t format, int w, int h) {
    ImgBuffer* img = Empty(format);
    EXPECT_EQ(0, ImgBufferInit(format, img, w, h, malloc));
    for (int i = 0; i < img->length; i++) img->pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    Own(img);
    return img;
  }
  void Own(ImgBuffer* img) { owned_.push_back(img); }
  std::string Path(const std::string& name) const { return dir_ / name; }
  std::string Write(const std::string& name, const std::string& bytes) {
    testenv::WriteFile(Path(name), bytes);
    return Path(name);
  }
  int Load(const std::string& path, int type, ImgBuffer* img) {
    // A record that had pixels before the call is normally owned already, and adding it again
    // would free them twice. This matters where a test loads into a used record on purpose to get
    // -2.
    const bool had = img->pixels != nullptr;
    const int rc = imgLoadFile(path.c_str(), type, img, malloc, free);
    if (!had && img->pixels) Own(img);
    return rc;
  }
  static std::string Bytes(const ImgBuffer* img) {
    return std::string(reinterpret_cast<const char*>(img->pixels), img->length);
  }
  // A deque keeps its elements in place when one is added at the end. With a vector, the pointers
  // given out by Empty would dangle after it grew.
  std::deque<ImgBuffer> records_;
  std::vector<ImgBuffer*> owned_;
  testenv::TempDir dir_;
};

// An 18-byte TGA header and pixels.
std::string Tga(int type, int w, int h, int depth, int descriptor, const std::string& pixels,
                int idLength = 0, int mapType = 0, int mapLength = 0, int mapBits = 0) {
  // Fields that are not set below stay 0. Two-byte fields are stored low byte first: a width of
  // 300 gives 44 and 1.
  std::string s(18, '\0');
  s[0] = static_cast<char>(idLength);
  s[1] = static_cast<char>(mapType);
  s[2] = static_cast<char>(type);
  s[5] = static_cast<char>(mapLength & 0xFF), s[6] = static_cast<char>(mapLength >> 8);
  s[7] = static_cast<char>(mapBits);
  s[12] = static_cast<char>(w & 0xFF), s[13] = static_cast<char>(w >> 8);
  s[14] = static_cast<char>(h & 0xFF), s[15] = static_cast<char>(h >> 8);
  s[16] = static_cast<char>(depth);
  s[17] = static_cast<char>(descriptor);
  // The ID and colour map are filled to the lengths in the header, so the file is consistent.
  // Entry sizes round up to whole bytes: 3 entries of 15 bits take 3 x 2 = 6 bytes.
  return s + std::string(idLength, 'I') + std::string(mapLength * ((mapBits + 7) / 8), 'M') +
         pixels;
}

// The header is 16 bytes, four 32-bit values stored low byte first, with the height ahead of the
// width. The length is the caller's, so it can be made to disagree with the sides.
std::string Raw(uint32_t format, uint32_t h, uint32_t w, uint32_t length, const std::string& px) {
  std::string s;
  for (uint32_t v : {format, h, w, length}) {
    for (int i = 0; i < 4; i++) s.push_back(static_cast<char>(v >> (8 * i)));
  }
  return s + px;
}

std::string Png(const std::vector<unsigned char>& pixels, unsigned w, unsigned h,
                LodePNGColorType type, unsigned depth) {
  unsigned char* out = nullptr;
  size_t size = 0;
  EXPECT_EQ(0u, lodepng_encode_memory(&out, &size, pixels.data(), w, h, type, depth));
  std::string s(reinterpret_cast<char*>(out), size);
  // The encoder allocated this buffer with malloc and leaves it to the caller, so it is released
  // once the bytes are copied.
  free(out);
  return s;
}

// A 4-bit palette PNG of 16 grey entries.
std::string PalettePng(const std::vector<unsigned char>& indexes, unsigned w, unsigned h) {
  LodePNGState state;
  lodepng_state_init(&state);
  // Input and file must both be declared as palette images of 4 bits and be given the same
  // entries. With auto_convert left on, the encoder could choose another colour type and the file
  // would no longer test the palette case.
  state.info_raw.colortype = state.info_png.color.colortype = LCT_PALETTE;
  state.info_raw.bitdepth = state.info_png.color.bitdepth = 4;
  state.encoder.auto_convert = 0;
  for (unsigned char i = 0; i < 16; i++) {
    lodepng_palette_add(&state.info_png.color, i, i, i, 255);
    lodepng_palette_add(&state.info_raw, i, i, i, 255);
  }
  unsigned char* out = nullptr;
  size_t size = 0;
  EXPECT_EQ(0u, lodepng_encode(&out, &size, indexes.data(), w, h, &state));
  std::string s(reinterpret_cast<char*>(out), size);
  free(out);
  lodepng_state_cleanup(&state);
  return s;
}

// A header field changed after the file is made.
std::string Patch(std::string bytes, size_t at, int value) {
  // Works on its own copy, so the caller's bytes stay as they are and calls can be nested. It
  // makes headers that disagree with the content, which Tga does not do for the ID and map
  // lengths.
  bytes[at] = static_cast<char>(value);
  return bytes;
}

TEST_F(ImageTest, BuffersAndPixelsOfEveryFormat) {
  ImgBuffer* img = Empty(0);
  EXPECT_EQ(-1, ImgBufferInit(0, img, 0, 4, malloc));
  EXPECT_EQ(-1, ImgBufferInit(0, img, 4, IMG_SIDE_MAX + 1, malloc));
  EXPECT_EQ(-1, ImgBufferInit(0, nullptr, 4, 4, malloc));
  testing::internal::CaptureStdout();
  // An unknown format has the same code as a bad side or a missing record; the printed line is
  // what tells them apart.
  EXPECT_EQ(-1, ImgBufferInit(7, img, 4, 4, malloc));
  EXPECT_EQ("Unsupported image format!\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(nullptr, img->pixels);
  // The allocator gives null, so the failure must come back as -3 and leave the record without
  // pixels, which the -2 of the next call confirms.
  EXPECT_EQ(-3, ImgBufferInit(0, img, 4, 4, [](size_t) -> void* { return nullptr; }));
  EXPECT_EQ(-2, ImgSetPixel(img, 0, 0, 1, 2, 3, 4));

  // The same colour 10, 20, 30, 40 is written in each format. Grey keeps just the red value and
  // reads it back in all four channels, alpha included, while RGB has no place for alpha and reads
  // back 255.
  const struct {
    uint32_t format;
    std::vector<uint8_t> stored;
    uint8_t r, g, b, a;  // read back
  } kCases[] = {
      {IMG_RGB, {10, 20, 30}, 10, 20, 30, 255},
      {IMG_RGBA, {10, 20, 30, 40}, 10, 20, 30, 40},
      {IMG_GREY, {10}, 10, 10, 10, 10},
      {IMG_GREY_ALPHA, {10, 40}, 10, 10, 10, 40},
  };
  for (const auto& c : kCases) {
    ImgBuffer* p = Filled(c.format, 3, 2);
    EXPECT_EQ(static_cast<int>(3 * 2 * c.stored.size()), p->length);
    ASSERT_EQ(0, ImgSetPixel(p, 2, 1, 10, 20, 30, 40));
    // Pixel (2, 1) of a picture 3 wide has index 1 x 3 + 2 = 5, the last one, so an error in the
    // row or column step would miss it.
    EXPECT_EQ(0, memcmp(c.stored.data(), p->pixels + 5 * c.stored.size(), c.stored.size()));
    uint8_t r, g, b, a;
    ASSERT_EQ(0, ImgGetPixel(p, 2, 1, &r, &g, &b, &a));
    EXPECT_EQ(std::vector<uint8_t>({c.r, c.g, c.b, c.a}), std::vector<uint8_t>({r, g, b, a}));
  }
}

TEST_F(ImageTest, MirroredCopies) {
  ImgBuffer* src = Filled(IMG_RGB, 3, 2);
  for (int mx = 0; mx < 2; mx++) {
    for (int my = 0; my < 2; my++) {
      ImgBuffer* dst = Empty(0);
      ASSERT_EQ(0, ImgFlip(src, dst, mx, my, malloc));
      Own(dst);
      EXPECT_EQ(src->length, dst->length);
      for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 3; x++) {
          const uint8_t* a = src->pixels + (y * 3 + x) * 3;
          // Source pixel (x, y) must land at 2 - x when mirrored sideways and at 1 - y when
          // mirrored in height. With both, (0, 0) goes to (2, 1). With neither, the result is a
          // plain copy.
          const uint8_t* b = dst->pixels + ((my ? 1 - y : y) * 3 + (mx ? 2 - x : x)) * 3;
          EXPECT_EQ(0, memcmp(a, b, 3)) << mx << my << x << y;
        }
      }
      // The destination already has pixels, and a second call must refuse it rather than replace
      // them and lose the first buffer.
      EXPECT_EQ(-2, ImgFlip(src, dst, mx, my, malloc));
    }
  }
  // This copy shares its pixel pointer with src, so it must not be handed to Own. Its height asks
  // for 3 x 100 x 3 = 900 bytes while length still says 18.
  ImgBuffer lying = *src;
  lying.height = 100;  // more rows than its storage holds
  EXPECT_EQ(-1, ImgFlip(&lying, Empty(0), 0, 1, malloc));
}

TEST_F(ImageTest, CSourceDump) {
  ImgBuffer* rgb = Filled(IMG_RGB, 2, 1);
  const uint8_t px[] = {1, 2, 3, 4, 5, 6};
  memcpy(rgb->pixels, px, 6);
  ASSERT_EQ(0, imgSaveFile(Path("rgb.c").c_str(), IMG_FILE_C_ARRAY, rgb));
  // The channels 1, 2, 3 are written as 02, 01, 03 below a zero byte. The four-channel case below
  // differs: the fourth channel is the highest byte and the first the lowest.
  EXPECT_EQ("0x00020103,0x00050406,", testenv::ReadFile(Path("rgb.c")));
  ImgBuffer* rgba = Filled(IMG_RGBA, 1, 1);
  memcpy(rgba->pixels, px, 4);
  ASSERT_EQ(0, save_c_array(Path("rgba.c").c_str(), rgba));
  EXPECT_EQ("0x04030201,", testenv::ReadFile(Path("rgba.c")));
  // A line holds 13 values. Fourteen pixels are the fewest that show the line break, which comes
  // before the next value and not after the last.
  ImgBuffer* grey = Filled(IMG_GREY, 14, 1);
  memset(grey->pixels, 7, 14);
  ASSERT_EQ(0, save_c_array(Path("grey.c").c_str(), grey));
  std::string expected;
  for (int i = 0; i < 13; i++) expected += "0x0007,";
  EXPECT_EQ(expected + "\n0x0007,", testenv::ReadFile(Path("grey.c")));
  ImgBuffer* ga = Filled(IMG_GREY_ALPHA, 1, 1);
  ga->pixels[0] = 0x80, ga->pixels[1] = 0x40;
  ASSERT_EQ(0, save_c_array(Path("ga.c").c_str(), ga));
  // Alpha is the high byte and grey the low one.
  EXPECT_EQ("0x4080,", testenv::ReadFile(Path("ga.c")));
}

TEST_F(ImageTest, PpmFiles) {
  // Maximum 15: samples scale to bytes; the file's first row is the picture's top.
  const std::string p3 = Write("max15.ppm",
                               "P3 and more\n# a comment\n#another\n2 2\n15\n"
                               "7 7 7  15 15 15\n0 1 2  3 4 5\n");
  ImgBuffer* img = Empty(IMG_RGB);
  ASSERT_EQ(0, Load(p3, IMG_FILE_ASCII_PPM, img));
  EXPECT_EQ(12, img->length);
  // A sample is multiplied by 255 / 15 = 17, so 0 to 5 become 0 to 85 and 7 becomes 119. These six
  // bytes are the file's second row, yet come first in the record, whose row 0 is the bottom of
  // the picture.
  const uint8_t bottom[] = {0, 17, 34, 51, 68, 85};
  const uint8_t top[] = {119, 119, 119, 255, 255, 255};
  EXPECT_EQ(0, memcmp(bottom, img->pixels, 6));
  EXPECT_EQ(0, memcmp(top, img->pixels + 6, 6));

  // Maximum 100: the factor 255 / 100 held as a float is a little below 2.55, so a sample of
  // 100 becomes 254 (and 50 127); maximum 255 keeps 255. Text and binary files alike.
  const struct {
    const char* file;
    int type;
    std::string bytes;
    uint8_t rgb[3];
  } scaled[] = {
      {"max100.p3", IMG_FILE_ASCII_PPM, "P3\n1 1\n100\n100 50 1\n", {254, 127, 2}},
      {"max100.p6", IMG_FILE_RAW_PPM, "P6\n1 1\n100\n\x64\x32\x01", {254, 127, 2}},
      {"max255.p3", IMG_FILE_ASCII_PPM, "P3\n1 1\n255\n255 128 1\n", {255, 128, 1}},
      {"max255.p6", IMG_FILE_RAW_PPM, "P6\n1 1\n255\n\xff\x80\x01", {255, 128, 1}},
      {"max200.p6", IMG_FILE_RAW_PPM, "P6\n1 1\n200\n\xc8\x64\x01", {254, 127, 1}},
  };
  for (const auto& c : scaled) {
    ImgBuffer* one = Empty(IMG_RGB);
    ASSERT_EQ(0, Load(Write(c.file, c.bytes), c.type, one)) << c.file;
    EXPECT_EQ(0, memcmp(c.rgb, one->pixels, 3))
        << c.file << ": " << int(one->pixels[0]) << " " << int(one->pixels[1]) << " "
        << int(one->pixels[2]);
  }

  // Binary round trip, rows included; into RGBA with alpha 255.
  ImgBuffer* src = Filled(IMG_RGB, 5, 3);
  ASSERT_EQ(0, imgSaveFile(Path("rt.ppm").c_str(), IMG_FILE_RAW_PPM, src));
  ImgBuffer* back = Empty(IMG_RGB);
  ASSERT_EQ(0, Load(Path("rt.ppm"), IMG_FILE_RAW_PPM, back));
  EXPECT_EQ(Bytes(src), Bytes(back));
  ImgBuffer* rgba = Empty(IMG_RGBA);
  ASSERT_EQ(0, Load(Path("rt.ppm"), IMG_FILE_RAW_PPM, rgba));
  // The 15 pixels are compared one by one because the strides differ, 3 bytes in the source and 4
  // in the copy.
  for (int i = 0; i < 15; i++) {
    EXPECT_EQ(0, memcmp(src->pixels + 3 * i, rgba->pixels + 4 * i, 3));
    EXPECT_EQ(255, rgba->pixels[4 * i + 3]);
  }
  // ASCII round trip.
  ASSERT_EQ(0, save_asci_ppm(Path("rt3.ppm").c_str(), src));
  ImgBuffer* back3 = Empty(IMG_RGB);
  ASSERT_EQ(0, Load(Path("rt3.ppm"), IMG_FILE_ASCII_PPM, back3));
  EXPECT_EQ(Bytes(src), Bytes(back3));

  // Two-channel pixels.
  ImgBuffer* ga = Filled(IMG_GREY_ALPHA, 1, 1);
  ga->pixels[0] = 0x80, ga->pixels[1] = 0x40;
  ASSERT_EQ(0, save_raw_ppm(Path("ga6.ppm").c_str(), ga));
  // The binary writer puts grey and alpha in the first two channels and 0 in the third, while the
  // text writer below repeats the grey value three times. The zero is appended as a separate
  // string because one inside the literal would end it.
  EXPECT_EQ("P6\n# created by save_raw_ppm()\n1 1\n255\n\x80\x40" + std::string(1, '\0'),
            testenv::ReadFile(Path("ga6.ppm")));
  ASSERT_EQ(0, save_asci_ppm(Path("ga3.ppm").c_str(), ga));
  EXPECT_EQ("P3\n# created by save_asci_ppm()\n1 1\n255\n128\n128\n128\n",
            testenv::ReadFile(Path("ga3.ppm")));
  // A normal map: X, Y and the rebuilt Z (X = Y = 128: z = 1).
  // X = 255: x = 1, so z = 0 and its byte 127.
  ImgBuffer* normal = Filled(IMG_RGBA, 1, 1);
  // X is taken from the first channel and Y from the fourth; the two zeros between do not reach
  // the file.
  const uint8_t n[] = {255, 0, 0, 128};
  memcpy(normal->pixels, n, 4);
  ASSERT_EQ(0, save_normal_ppm(Path("n.ppm").c_str(), normal));
  // The header text is 39 bytes long here, which leaves the three bytes of the single pixel.
  EXPECT_EQ("\xFF\x80\x7F", testenv::ReadFile(Path("n.ppm")).substr(39));

  testing::internal::CaptureStdout();
  // A struct copy that shares src's pixels, so it is left out of owned_. One capture covers both
  // this failed save and the load into format 9, hence the message twice.
  ImgBuffer bad = *src;
  bad.format = 9;
  EXPECT_EQ(-1, save_raw_ppm(Path("bad.ppm").c_str(), &bad));
  EXPECT_EQ(-1, Load(Path("rt.ppm"), IMG_FILE_RAW_PPM, Empty(9)));
  EXPECT_EQ("Unsupported image format!\nUnsupported image format!\n",
            testing::internal::GetCapturedStdout());
}

TEST_F(ImageTest, TgaFiles) {
  ImgBuffer* src = Filled(IMG_RGBA, 4, 3);
  const std::string before = Bytes(src);
  ASSERT_EQ(0, imgSaveFile(Path("rt.tga").c_str(), IMG_FILE_TGA, src));
  EXPECT_EQ(before, Bytes(src));  // the writer leaves the caller's pixels alone
  const std::string file = testenv::ReadFile(Path("rt.tga"));
  EXPECT_EQ(32, file[16]);
  // In the TGA descriptor the low four bits give the alpha depth, 8, and 0x20 says that the top
  // row comes first.
  EXPECT_EQ(0x28, file[17]);
  EXPECT_EQ(static_cast<char>(src->pixels[2]), file[18]);  // B, G, R, A on disk
  ImgBuffer* back = Empty(IMG_RGBA);
  ASSERT_EQ(0, Load(Path("rt.tga"), IMG_FILE_TGA, back));
  EXPECT_EQ(Bytes(src), Bytes(back));

  // 24 bits into a record preset to RGBA: RGB. Bottom-first rows: the top row lands in row 0.
  const std::string rows = std::string("\x03\x02\x01\x06\x05\x04", 6);  // bottom row, top row
  ImgBuffer* rgb = Empty(IMG_RGBA);
  ASSERT_EQ(0, Load(Write("b.tga", Tga(2, 1, 2, 24, 0, rows)), IMG_FILE_TGA, rgb));
  EXPECT_EQ(static_cast<uint32_t>(IMG_RGB), rgb->format);
  // The file stores blue first, so 03 02 01 reads as 01 02 03. That pixel is the bottom row, and
  // the rows are swapped so that 04 05 06 leads.
  EXPECT_EQ(std::string("\x04\x05\x06\x01\x02\x03", 6), Bytes(rgb));
  // An image ID and a colour map lie before the pixels.
  ImgBuffer* skipped = Empty(IMG_RGB);
  ASSERT_EQ(
      0, Load(Write("id.tga", Tga(2, 1, 2, 24, 0x20, rows, 5, 1, 3, 15)), IMG_FILE_TGA, skipped));
  // The 5 ID bytes and the 6 bytes of colour map put the pixels at 18 + 11 = 29. Descriptor 0x20
  // marks top-first rows, so the same pixel bytes now keep their order, unlike the case before.
  EXPECT_EQ(std::string("\x01\x02\x03\x04\x05\x06", 6), Bytes(skipped));

  ImgBuffer* grey = Empty(IMG_GREY);
  EXPECT_EQ(-10, Load(Path("does-not-exist.tga"), IMG_FILE_TGA, grey));
  EXPECT_EQ(-10, save_tga_uncompressed(Path("x.tga").c_str(), Filled(IMG_GREY, 1, 1)));
  EXPECT_EQ(-2, save_tga_uncompressed(Path("x.tga").c_str(), Empty(IMG_RGB)));
}

TEST_F(ImageTest, RawDumpsPngAndTheFileTypes) {
  ImgBuffer* src = Filled(IMG_GREY_ALPHA, 7, 5);
  ASSERT_EQ(0, imgSaveFile(Path("rt.raw").c_str(), IMG_FILE_RAW, src));
  // The preset has no say for raw dumps: the format comes from the file's header along with both
  // sides.
  ImgBuffer* back = Empty(0);
  ASSERT_EQ(0, Load(Path("rt.raw"), IMG_FILE_RAW, back));
  EXPECT_EQ(src->format, back->format);
  EXPECT_EQ(src->width, back->width);
  EXPECT_EQ(src->height, back->height);
  EXPECT_EQ(Bytes(src), Bytes(back));
  // The record still holds the pixels of the first load, so a second one is refused instead of
  // leaking them.
  EXPECT_EQ(-2, Load(Path("rt.raw"), IMG_FILE_RAW, back));

  EXPECT_EQ(-1, imgSaveFile(Path("no.x").c_str(), 6, src));
  EXPECT_EQ("", testenv::ReadFile(Path("no.x")));

  // A PNG written reads back equal in every format, its top row first; a record the writer
  // cannot take leaves no file.
  for (uint32_t format : {IMG_RGB, IMG_RGBA, IMG_GREY, IMG_GREY_ALPHA}) {
    SCOPED_TRACE(format);
    ImgBuffer* out = Filled(format, 5, 3);
    ASSERT_EQ(0, imgSaveFile(Path("rt.png").c_str(), IMG_FILE_PNG, out));
    ImgBuffer* in = Empty(0);
    ASSERT_EQ(0, Load(Path("rt.png"), IMG_FILE_PNG, in));
    EXPECT_EQ(format, in->format);
    EXPECT_EQ(5, in->width);
    EXPECT_EQ(3, in->height);
    EXPECT_EQ(Bytes(out), Bytes(in));
  }
  ImgBuffer* short_rows = Filled(IMG_RGB, 4, 4);
  // The storage is still 48 bytes but length claims 47, one short of 4 x 4 x 3. The writer has to
  // compare length with the sides before it reads rows.
  short_rows->length -= 1;
  ImgBuffer* odd = Filled(IMG_RGB, 2, 2);
  odd->format = 4;
  // The codes separate the causes: -2 for a record without enough pixels, -1 for a format that
  // cannot be written and -3 for a file that cannot be created.
  const struct {
    const char* name;
    const char* path;
    const ImgBuffer* img;
    int result;
  } kRefused[] = {{"no record", "a.png", nullptr, -2},
                  {"no pixels", "b.png", Empty(IMG_RGB), -2},
                  {"pixels short", "c.png", short_rows, -2},
                  {"format 4", "d.png", odd, -1},
                  {"no folder", "none/e.png", src, -3}};
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, imgSaveFile(Path(c.path).c_str(), IMG_FILE_PNG, c.img));
    EXPECT_EQ("", testenv::ReadFile(Path(c.path)));
  }
  EXPECT_EQ(-1, Load(Path("rt.raw"), 5, Empty(0)));

  // PNG keeps the colour type; 16-bit and low-depth files come as 8 bits per channel.
  std::vector<unsigned char> rgba(2 * 2 * 4), rgba16(2 * 2 * 8), grey4(1 * 2);
  for (size_t i = 0; i < rgba.size(); i++) rgba[i] = static_cast<unsigned char>(i * 16);
  // PNG stores 16-bit samples high byte first, so the first four are 0x0008, 0x1018, 0x2028 and
  // 0x3038. Their high bytes are the 0, 16, 32, 48 expected below.
  for (size_t i = 0; i < rgba16.size(); i++) rgba16[i] = static_cast<unsigned char>(i * 8);
  grey4 = {0xF0, 0x30};  // 4-bit grey: 15, 0 / 3, 0
  // Four-bit grey scales by 17: 15 becomes 255 and 3 becomes 51. The palette file is refused with
  // -2 but leaves a length of 2, which is why length is compared in every row while format and
  // pixels are compared after success alone.
  const struct {
    const char* name;
    std::string png;
    int result;
    uint32_t format;
    int length;
    std::vector<uint8_t> first;  // the first bytes of the pixels
  } kCases[] = {
      {"rgba", Png(rgba, 2, 2, LCT_RGBA, 8), 0, IMG_RGBA, 16, {0, 16, 32, 48}},
      {"rgb",
       Png(std::vector<unsigned char>(rgba.begin(), rgba.begin() + 12), 2, 2, LCT_RGB, 8),
       0,
       IMG_RGB,
       12,
       {0, 16, 32}},
      {"rgba16", Png(rgba16, 2, 2, LCT_RGBA, 16), 0, IMG_RGBA, 16, {0, 16, 32, 48}},
      {"grey4", Png(grey4, 2, 2, LCT_GREY, 4), 0, IMG_GREY, 4, {255, 0, 51, 0}},
      {"palette", PalettePng(grey4, 2, 2), -2, 0, 2, {}},
      {"not a png", "PNG? no", -1, 0, 0, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ImgBuffer* img = Empty(0);
    Write("p.png", c.png);
    EXPECT_EQ(c.result, Load(Path("p.png"), IMG_FILE_PNG, img));
    EXPECT_EQ(c.length, img->length);
    if (c.result == 0) {
      EXPECT_EQ(c.format, img->format);
      EXPECT_EQ(2, img->width);
      EXPECT_EQ(0, memcmp(c.first.data(), img->pixels, c.first.size()));
    }
  }
}

// The PNG decoder's hooks give the file buffer and the pixels.
using testenv::CountingAlloc;
using testenv::CountingFree;

TEST_F(ImageTest, PngMemoryComesFromTheHooks) {
  std::vector<unsigned char> px(4 * 4 * 4);
  for (size_t i = 0; i < px.size(); i++) px[i] = static_cast<unsigned char>(i * 7);
  Write("h.png", Png(px, 4, 4, LCT_RGBA, 8));
  // The counters are shared, so they are cleared after the test file is made and before the load
  // that is measured.
  testenv::CountingAllocReset();
  ASSERT_EQ(0, ImgSetCodecAllocators(IMG_FILE_PNG, CountingAlloc, realloc, CountingFree));
  EXPECT_EQ(0, ImgSetCodecAllocators(1, nullptr, nullptr, nullptr));  // another codec: ignored
  // A local record instead of one from Empty: its pixels come from the counting allocator and have
  // to go back through CountingFree, not through the free in TearDown.
  ImgBuffer img = {IMG_RGB, 0, 0, 0, nullptr};
  ASSERT_EQ(0, load_png(Path("h.png").c_str(), &img));
  EXPECT_EQ(2, testenv::CountingAllocCounts().allocs);  // the file and the pixels
  EXPECT_EQ(1, testenv::CountingAllocCounts().frees);   // the file
  CountingFree(img.pixels);
  // The hooks belong to the codec, not to a record, so the counting ones would otherwise stay in
  // place for later tests.
  ImgSetCodecAllocators(IMG_FILE_PNG, nullptr, nullptr, nullptr);
}

// ---- Damaged files ---------------------------------------------------------------------------

TEST_F(ImageTest, MalformedFilesGiveACodeAndNoPixels) {
  // Twelve bytes are exactly the pixels of a 2 x 2 picture at 24 bits, so the headers that are
  // wrong in one field fail for that field and not for lack of data.
  const std::string px12(12, 'p');
  // Several rows aim at arithmetic. A side of 65536 squared is 2^32, which is 0 in 32 bits and
  // would then agree with the stored length of 0. In the colour map row, 2 entries of 24 bits take
  // 6 of the 12 bytes after the header and leave too few for the pixels. The ID row claims 200
  // bytes in a file of 30. The truncated TGA is one byte short.
  const struct {
    const char* name;
    int type;
    uint32_t preset;
    std::string bytes;
    int result;
  } kCases[] = {
      {"tga short header", IMG_FILE_TGA, IMG_RGB, Tga(2, 2, 2, 24, 0, "").substr(0, 10), -6},
      {"tga side 0", IMG_FILE_TGA, IMG_RGB, Tga(2, 0, 2, 24, 0, px12), -6},
      {"tga side 65535", IMG_FILE_TGA, IMG_RGB, Tga(2, 65535, 65535, 32, 0, px12), -6},
      {"tga truncated pixels", IMG_FILE_TGA, IMG_RGB, Tga(2, 2, 2, 24, 0, px12.substr(0, 11)), -6},
      {"tga run-length", IMG_FILE_TGA, IMG_RGB, Tga(10, 2, 2, 24, 0, px12), -4},
      {"tga 16 bits", IMG_FILE_TGA, IMG_RGB, Tga(2, 2, 2, 16, 0, px12), -5},
      {"tga ID field past the end", IMG_FILE_TGA, IMG_RGB, Patch(Tga(2, 2, 2, 24, 0, px12), 0, 200),
       -6},
      {"tga colour map over the pixels", IMG_FILE_TGA, IMG_RGB,
       Patch(Patch(Patch(Tga(2, 2, 2, 24, 0, px12), 1, 1), 5, 2), 7, 24), -6},
      {"tga empty file", IMG_FILE_TGA, IMG_RGB, "", -6},
      {"p6 wrong magic", IMG_FILE_RAW_PPM, IMG_RGB, "P5\n2 2\n255\n" + px12, -4},
      {"p6 no numbers", IMG_FILE_RAW_PPM, IMG_RGB, "P6\n", -6},
      {"p6 maximum 0", IMG_FILE_RAW_PPM, IMG_RGB, "P6\n2 2\n0\n" + px12, -6},
      {"p6 negative side", IMG_FILE_RAW_PPM, IMG_RGB, "P6\n-2 2\n255\n" + px12, -6},
      {"p6 side 100000", IMG_FILE_RAW_PPM, IMG_RGB, "P6\n100000 2\n255\n" + px12, -6},
      {"p6 side beyond int", IMG_FILE_RAW_PPM, IMG_RGB, "P6\n99999999999 2\n255\n" + px12, -6},
      {"p6 truncated pixels", IMG_FILE_RAW_PPM, IMG_RGBA, "P6\n2 2\n255\n" + px12.substr(0, 7), -6},
      {"p3 wrong magic", IMG_FILE_ASCII_PPM, IMG_RGB, "P6\n1 1\n255\n1 2 3\n", -4},
      {"p3 maximum 0", IMG_FILE_ASCII_PPM, IMG_RGB, "P3\n1 1\n0\n1 2 3\n", -6},
      {"p3 truncated samples", IMG_FILE_ASCII_PPM, IMG_GREY, "P3\n2 1\n255\n1 2 3 4 5\n", -6},
      {"p3 letters for samples", IMG_FILE_ASCII_PPM, IMG_RGB, "P3\n1 1\n255\nr g b\n", -6},
      {"raw short header", IMG_FILE_RAW, 0, Raw(0, 1, 1, 3, "abc").substr(0, 15), -3},
      {"raw length larger than the sides", IMG_FILE_RAW, 0, Raw(0, 1, 1, 12, px12), -3},
      {"raw length smaller than the sides", IMG_FILE_RAW, 0, Raw(1, 2, 2, 4, px12), -3},
      {"raw unknown format", IMG_FILE_RAW, 0, Raw(7, 1, 1, 3, px12), -3},
      {"raw side 0", IMG_FILE_RAW, 0, Raw(0, 0, 4, 0, ""), -3},
      {"raw huge sides", IMG_FILE_RAW, 0, Raw(1, 65536, 65536, 0, ""), -3},
      {"raw truncated pixels", IMG_FILE_RAW, 0, Raw(0, 2, 2, 12, px12.substr(0, 5)), -3},
      {"png truncated", IMG_FILE_PNG, 0,
       Png(std::vector<unsigned char>(64, 1), 4, 4, LCT_RGBA, 8).substr(0, 40), -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ImgBuffer* img = Empty(c.preset);
    EXPECT_EQ(c.result, Load(Write("bad", c.bytes), c.type, img));
    // A reader that fails after allocating must release its buffer and reset the record, so a
    // caller may reuse it or drop it without freeing anything.
    EXPECT_EQ(nullptr, img->pixels);
    EXPECT_EQ(0, img->length);
  }
  // The code for a missing file depends on the reader: -3 for raw dumps and binary PPM, -1 for
  // PNG.
  EXPECT_EQ(-3, Load(Path("missing"), IMG_FILE_RAW, Empty(0)));
  EXPECT_EQ(-3, Load(Path("missing"), IMG_FILE_RAW_PPM, Empty(0)));
  EXPECT_EQ(-1, Load(Path("missing"), IMG_FILE_PNG, Empty(0)));
}

TEST_F(ImageTest, MutatedFilesGiveWholeRecordsOrACode) {
  ImgBuffer* rgb = Filled(IMG_RGB, 6, 5);
  ImgBuffer* rgba = Filled(IMG_RGBA, 6, 5);
  ASSERT_EQ(0, save_asci_ppm(Path("v.p3").c_str(), rgb));
  ASSERT_EQ(0, save_raw_ppm(Path("v.p6").c_str(), rgb));
  ASSERT_EQ(0, save_tga_uncompressed(Path("v.tga").c_str(), rgba));
  ASSERT_EQ(0, save_raw_image(Path("v.raw").c_str(), rgba));
  Write("v.png", Png(std::vector<unsigned char>(rgba->pixels, rgba->pixels + rgba->length), 6, 5,
                     LCT_RGBA, 8));
  // For the first three files the preset differs from the channels stored, so the mutations also
  // run through the channel conversion or the change of format. Raw and PNG start from 0.
  const struct {
    const char* file;
    int type;
    uint32_t preset;
  } kReaders[] = {{"v.p3", IMG_FILE_ASCII_PPM, IMG_GREY_ALPHA},
                  {"v.p6", IMG_FILE_RAW_PPM, IMG_RGBA},
                  {"v.tga", IMG_FILE_TGA, IMG_RGB},
                  {"v.raw", IMG_FILE_RAW, 0},
                  {"v.png", IMG_FILE_PNG, 0}};
  // One mutator with a fixed seed serves all the readers in turn. Adding a reader or changing the
  // number of rounds changes the files that the later ones get.
  testenv::Mutator mutate(6101);
  for (const auto& r : kReaders) {
    SCOPED_TRACE(r.file);
    const std::string valid = testenv::ReadFile(Path(r.file));
    for (int i = 0; i < 300; i++) {
      const std::string path = Write("m", mutate(valid));
      // Kept outside the fixture's lists, since 1500 records would otherwise hold their pixels
      // until the end of the test. This is why imgLoadFile is called directly and not through
      // Load.
      ImgBuffer img = {r.preset, 0, 0, 0, nullptr};
      const int rc = imgLoadFile(path.c_str(), r.type, &img, malloc, free);
      if (rc == 0) {
        ASSERT_NE(nullptr, img.pixels);
        // The product is formed in size_t, so that large sides cannot wrap around and match a
        // wrong length by chance.
        ASSERT_EQ(static_cast<size_t>(img.length),
                  static_cast<size_t>(img.width) * img.height * ImgBytesPerPixel(img.format));
        // Reading the whole length lets a memory checker notice storage that is smaller than the
        // record claims.
        unsigned sum = 0;
        for (int k = 0; k < img.length; k++) sum += img.pixels[k];  // every byte is readable
        (void)sum;
      } else {
        ASSERT_LT(rc, 0);
        // With -2 the state of the pixels is left open, as that refusal can come after decoding,
        // like the palette PNG that keeps its length.
        if (rc != -2) {
          ASSERT_EQ(nullptr, img.pixels);
        }
      }
      // Covers a successful load as well as a -2 that left pixels behind; after the other codes
      // the pointer is null and nothing happens.
      free(img.pixels);
    }
  }
}

}  // namespace
