// Reading image files through the image library against the least work the same result needs:
// a 1024 x 1024 RGBA PNG against LodePNG decoding the same file (same settings: the file's own
// colour type); a 2048 x 2048 32-bit TGA stored bottom row first against reading the file into
// memory and one pass exchanging the red and blue bytes; a 2048 x 2048 binary PPM against the
// same read and one pass. The files sit in the page cache after they are written.
#include <benchmark/benchmark.h>
#include <lodepng.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "media/image.h"

namespace {

std::once_flag gFilesMade;
std::string gFolder;
std::string gPng;
std::string gTga;
std::string gPpm;

struct Cleanup {
  ~Cleanup() {
    if (gFolder.empty()) return;
    for (const std::string& f : {gPng, gTga, gPpm}) unlink(f.c_str());
    rmdir(gFolder.c_str());
  }
} gCleanup;

// A picture with smooth areas and some noise, as pictures compress.
std::vector<unsigned char> Picture(int w, int h, int channels) {
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * channels);
  uint32_t noise = 12345;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      noise = noise * 1664525u + 1013904223u;
      unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * channels];
      p[0] = static_cast<unsigned char>(x / 4 + (noise >> 29));
      p[1] = static_cast<unsigned char>(y / 4);
      p[2] = static_cast<unsigned char>((x + y) / 8 + (noise >> 30));
      if (channels == 4) p[3] = static_cast<unsigned char>(255 - (x ^ y) / 16);
    }
  }
  return px;
}

void MakeFiles() {
  std::call_once(gFilesMade, [] {
    char tmpl[] = "/tmp/zqbench.XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    gFolder = tmpl;
    gPng = gFolder + "/picture.png";
    gTga = gFolder + "/picture.tga";
    gPpm = gFolder + "/picture.ppm";
    std::vector<unsigned char> png = Picture(1024, 1024, 4);
    if (lodepng_encode32_file(gPng.c_str(), png.data(), 1024, 1024) != 0) abort();
    std::vector<unsigned char> rgba = Picture(2048, 2048, 4);
    ImgBuffer img = {IMG_RGBA, 2048, 2048, static_cast<int32_t>(rgba.size()), rgba.data()};
    if (save_tga_uncompressed(gTga.c_str(), &img) != 0) abort();
    // Bottom row first: descriptor bit 5 clear.
    FILE* f = fopen(gTga.c_str(), "r+b");
    if (!f || fseek(f, 17, SEEK_SET) != 0 || fputc(0x08, f) == EOF || fclose(f) != 0) abort();
    std::vector<unsigned char> rgb = Picture(2048, 2048, 3);
    ImgBuffer img3 = {IMG_RGB, 2048, 2048, static_cast<int32_t>(rgb.size()), rgb.data()};
    if (save_raw_ppm(gPpm.c_str(), &img3) != 0) abort();
  });
}

void Load(benchmark::State& state, const std::string& path, int type, uint32_t format) {
  MakeFiles();
  for (auto _ : state) {
    ImgBuffer img = {format, 0, 0, 0, nullptr};
    if (imgLoadFile(path.c_str(), type, &img, malloc, free) != 0) abort();
    benchmark::DoNotOptimize(img.pixels);
    free(img.pixels);
  }
}

// The whole file into a new buffer.
std::vector<unsigned char>* ReadWhole(const std::string& path, std::vector<unsigned char>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) abort();
  fseek(f, 0, SEEK_END);
  out->resize(static_cast<size_t>(ftell(f)));
  fseek(f, 0, SEEK_SET);
  if (fread(out->data(), 1, out->size(), f) != out->size()) abort();
  fclose(f);
  return out;
}

void ReadAndSwap(benchmark::State& state, const std::string& path, int bpp, size_t header) {
  MakeFiles();
  for (auto _ : state) {
    std::vector<unsigned char> data;
    ReadWhole(path, &data);
    unsigned char* p = data.data() + header;
    for (size_t i = 0; i + bpp <= data.size() - header; i += bpp) {
      const unsigned char t = p[i];
      p[i] = p[i + 2];
      p[i + 2] = t;
    }
    benchmark::DoNotOptimize(data.data());
  }
}

void PngLoad(benchmark::State& state) { Load(state, gPng, IMG_FILE_PNG, 0); }
BENCHMARK(PngLoad)->Unit(benchmark::kMillisecond);

void PngLoad_Peer(benchmark::State& state) {
  MakeFiles();
  for (auto _ : state) {
    unsigned char* file = nullptr;
    size_t size = 0;
    if (lodepng_load_file(&file, &size, gPng.c_str()) != 0) abort();
    LodePNGState png;
    lodepng_state_init(&png);
    png.decoder.color_convert = 0;
    unsigned char* pixels = nullptr;
    unsigned w = 0, h = 0;
    if (lodepng_decode(&pixels, &w, &h, &png, file, size) != 0) abort();
    benchmark::DoNotOptimize(pixels);
    lodepng_state_cleanup(&png);
    free(file);
    free(pixels);
  }
}
BENCHMARK(PngLoad_Peer)->Unit(benchmark::kMillisecond);

void TgaLoad(benchmark::State& state) { Load(state, gTga, IMG_FILE_TGA, IMG_RGBA); }
BENCHMARK(TgaLoad)->Unit(benchmark::kMillisecond);

void TgaLoad_Peer(benchmark::State& state) { ReadAndSwap(state, gTga, 4, 18); }
BENCHMARK(TgaLoad_Peer)->Unit(benchmark::kMillisecond);

void PpmLoad(benchmark::State& state) { Load(state, gPpm, IMG_FILE_RAW_PPM, IMG_RGB); }
BENCHMARK(PpmLoad)->Unit(benchmark::kMillisecond);

void PpmLoad_Peer(benchmark::State& state) {
  ReadAndSwap(state, gPpm, 3, sizeof "P6\n# created by save_raw_ppm()\n2048 2048\n255\n" - 1);
}
BENCHMARK(PpmLoad_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
