// Text rendering against the least work the same result needs:
//   TextPage: FontRasterise of a 1,000-character page (20 lines of 49 characters and their line
//   feeds) in DejaVu Sans at 24 pixels, against TextPage_Peer: FT_Load_Char with FT_LOAD_RENDER
//   over the same characters (no placing, no bitmap).
//   TextPageBitmap: the second FontRenderText of that page in a bitmap font (the arrays are
//   already the right size, so nothing is allocated), against TextPageBitmap_Peer: 4 vertices
//   and 6 indices a character written into preallocated arrays.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>
#include <string>
#include <vector>

#include "bench/support/install_root.h"
#include "core/mempool.h"
#include "objects/res.h"
#include "objects/respack_layout.h"
#include "ui/font.h"
#include "ui/localization.h"
#include "ui/translation.h"

namespace {

const char kSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::wstring Page() {
  static const wchar_t kWords[] = L"The quick brown fox jumps over the lazy dog 0123 ";
  std::wstring page;
  for (int line = 0; line < 20; line++) {
    page.append(kWords, 49);
    if (line < 19) page += L'\n';
  }
  return page;  // 20 x 49 + 19 = 999 characters
}

std::once_flag gInit;
DispMesh gMesh;
ResNode gDisplay;

void Setup() {
  std::call_once(gInit, [] {
    MMS_InitDefault();
    bench::InstallRoot();
    localizationReloadTexts();
    ResInit();
    ResReset(0);
    if (FontLoadFTFontFile(kSans) != 0) abort();
    // A bitmap font of every code 32 to 126, 12 wide.
    std::vector<uint8_t> p(BITMAPFONT_SIZE + 95 * BITMAPFONT_GLYPH_SIZE, 0);
    packfmt::PutU16(p.data() + BITMAPFONT_GLYPH_COUNT, 95);
    packfmt::PutU32(p.data() + BITMAPFONT_TEXTURE, 1);
    packfmt::PutF32(p.data() + BITMAPFONT_SPACE, 6);
    packfmt::PutF32(p.data() + BITMAPFONT_LINE_HEIGHT, 24);
    packfmt::PutF32(p.data() + BITMAPFONT_SPACING, 1);
    packfmt::PutU32(p.data() + BITMAPFONT_GLYPHS, 4);
    for (int i = 0; i < 95; i++) {
      uint8_t* g = p.data() + BITMAPFONT_SIZE + BITMAPFONT_GLYPH_SIZE * i;
      packfmt::PutU16(g, 32 + i);
      packfmt::PutF32(g + 12, 0.1f);
      packfmt::PutF32(g + 16, 0.1f);
      packfmt::PutF32(g + 20, 12);
    }
    ResNode* font = nullptr;
    ResCreate(&font, RESSUB_FONT, sizeof(ResNode) + p.size(), 0, "bench_font", 1);
    memcpy(font + 1, p.data(), p.size());
    font->data = font + 1;
    TextParams t;
    memset(&t, 0, sizeof t);
    strcpy(t.key, "BENCH_PAGE");
    const std::wstring page = Page();
    wcsncpy(t.text, page.c_str(), TEXT_CHARS - 1);
    strcpy(t.fontName, "bench_font");
    t.hAlign = 'C';
    t.scaleX = t.scaleY = 1;
    localizationAddText(&t);
    gDisplay.lnk.type = 2;
    gDisplay.lnk.sub = RESSUB_DISP5;
    gDisplay.data = &gMesh;
    FontRenderText(&gDisplay, "BENCH_PAGE", 1, nullptr);  // the first rendering sizes the arrays
  });
}

void TextPage(benchmark::State& state) {
  Setup();
  const std::wstring page = Page();
  for (auto _ : state) {
    uint8_t* bitmap = nullptr;
    int w = 0, h = 0;
    FontRasterise(&bitmap, &w, &h, page.c_str(), nullptr, 24, 0, 0, 0, malloc, free);
    benchmark::DoNotOptimize(bitmap);
    free(bitmap);
  }
}
BENCHMARK(TextPage)->Unit(benchmark::kMillisecond);

void TextPage_Peer(benchmark::State& state) {
  Setup();
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  FT_New_Face(lib, kSans, 0, &face);
  FT_Set_Char_Size(face, 0, 24 * 64, 72, 72);
  const std::wstring page = Page();
  for (auto _ : state) {
    for (wchar_t c : page) {
      if (c == L'\n') continue;
      FT_Load_Char(face, c, FT_LOAD_RENDER);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}
BENCHMARK(TextPage_Peer)->Unit(benchmark::kMillisecond);

void TextPageBitmap(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    FontRenderText(&gDisplay, "BENCH_PAGE", 1, nullptr);
    benchmark::DoNotOptimize(gMesh.vertices);
  }
}
BENCHMARK(TextPageBitmap)->Unit(benchmark::kMicrosecond);

void TextPageBitmap_Peer(benchmark::State& state) {
  const std::wstring page = Page();
  std::vector<float> vertices(page.size() * 20);
  std::vector<uint32_t> indices(page.size() * 6);
  for (auto _ : state) {
    float pen = 0, top = 0;
    uint32_t n = 0;
    for (wchar_t c : page) {
      if (c == L'\n') {
        pen = 0;
        top -= 24;
        continue;
      }
      float* v = &vertices[20 * n];
      const float q[20] = {pen,      top - 24, 0, 0,    0.1f, pen + 12, top - 24, 0, 0.1f, 0.1f,
                           pen + 12, top,      0, 0.1f, 0,    pen,      top,      0, 0,    0};
      memcpy(v, q, sizeof q);
      uint32_t* i = &indices[6 * n];
      const uint32_t b = 4 * n;
      i[0] = b, i[1] = b + 1, i[2] = b + 2, i[3] = b + 2, i[4] = b + 3, i[5] = b;
      pen += 13;
      n++;
    }
    benchmark::DoNotOptimize(vertices.data());
    benchmark::DoNotOptimize(indices.data());
  }
}
BENCHMARK(TextPageBitmap_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
