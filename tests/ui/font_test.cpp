// Fonts and text rendering: font files and the matcher, the rasteriser (DejaVu Sans from the
// system's fonts-dejavu-core), both render paths into a display payload, bounds, fitting and
// the scrolling window. GL calls go to the recording table.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/mempool.h"
#include "objects/obj.h"
#include "objects/res.h"
#include "objects/respack_layout.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/testenv.h"
#include "tests/ui/localization_fixture.h"
#include "ui/font.h"
#include "render/dbgtext.h"
#include "ui/localization.h"
#include "ui/translation.h"

using packfmt::PutF32;
using packfmt::PutU16;
using packfmt::PutU32;

namespace {

const char kSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FontTest : public locfix::LocalizationTest {
 protected:
  void SetUp() override {
    locfix::LocalizationTest::SetUp();
    localizationReloadTexts();
    FontShutdown();
    FontResetFactors();
    gFreeTypeText = 0;
    ASSERT_EQ(0, ResInit());
    ASSERT_EQ(0, ResReset(0));
  }
  void TearDown() override {
    FontShutdown();
    gFreeTypeText = 0;
    ResShutdown();
    for (auto& m : meshes_) {
      MemFree(m.vertices);
      MemFree(m.indices);
    }
    locfix::LocalizationTest::TearDown();
  }
  std::string Ttf(const std::string& file) { return roots.data("prod/ttf/" + file); }
  void CopySans(const std::string& as) { testenv::WriteFile(Ttf(as), testenv::ReadFile(kSans)); }
  // Texts rasterised by FreeType in DejaVu Sans: the matcher's row 0 maps "Plain" to it, and
  // moreRows adds rows of its own.
  void FreeTypeText(const std::string& moreRows) {
    gFreeTypeText = 1;
    ASSERT_EQ(0, FontInit_ft());
    ASSERT_EQ(0, FontLoadFTFontFile(kSans));
    testenv::WriteFile(Ttf("fontMatches.txt"),
                       "# RTDT Data Type FTFontMatcher\nrows[0].requestedName = Plain\n"
                       "rows[0].faceName = DejaVuSans\n" +
                           moreRows);
    ASSERT_GE(FontLoadFTFontMatcher(), 0);
  }
  static void Text(const char* key, const wchar_t* text, const char* font, char h = 0, char v = 0,
                   float sx = 1, float sy = 1) {
    TextParams t;
    memset(&t, 0, sizeof t);
    snprintf(t.key, sizeof t.key, "%s", key);
    wcsncpy(t.text, text, TEXT_CHARS - 1);
    snprintf(t.fontName, sizeof t.fontName, "%s", font);
    t.hAlign = h;
    t.vAlign = v;
    t.scaleX = sx;
    t.scaleY = sy;
    ASSERT_GE(localizationAddText(&t), 0);
  }
  // A display resource whose payload the text renderer fills.
  ResNode* Display() {
    meshes_.emplace_back();
    nodes_.emplace_back();
    ResNode* r = &nodes_.back();
    memset(r, 0, sizeof *r);
    r->lnk.type = 2;
    r->lnk.sub = RESSUB_DISP5;
    r->data = &meshes_.back();
    return r;
  }
  // A bitmap font "bmp": glyphs 'A' to 'Z' of width 10 (u from code), space 5, spacing 1, line
  // height 12, line gap 2, bottom offset 3, centre offset 4.
  void BitmapFont(float letterSpacing = 1) {
    std::vector<uint8_t> p(BITMAPFONT_SIZE + 26 * BITMAPFONT_GLYPH_SIZE, 0);
    PutU16(p.data() + BITMAPFONT_GLYPH_COUNT, 26);
    PutU32(p.data() + BITMAPFONT_IMAGE_KEY, 0x1234);
    PutU32(p.data() + BITMAPFONT_TEXTURE, 9);
    PutF32(p.data() + BITMAPFONT_SPACE, 5);
    PutF32(p.data() + BITMAPFONT_BOTTOM, 3);
    PutF32(p.data() + BITMAPFONT_CENTRE, 4);
    PutF32(p.data() + BITMAPFONT_LINE_HEIGHT, 12);
    PutF32(p.data() + BITMAPFONT_SPACING, letterSpacing);
    PutF32(p.data() + BITMAPFONT_LINE_GAP, 2);
    PutU32(p.data() + BITMAPFONT_GLYPHS, 4);
    for (int i = 0; i < 26; i++) {
      uint8_t* g = p.data() + BITMAPFONT_SIZE + BITMAPFONT_GLYPH_SIZE * i;
      PutU16(g, 'A' + i);
      PutF32(g + 4, i / 32.0f);
      PutF32(g + 8, 0);
      PutF32(g + 12, (i + 1) / 32.0f);
      PutF32(g + 16, 0.5f);
      PutF32(g + 20, 10);
    }
    ResNode* r = nullptr;
    ASSERT_EQ(0, ResCreate(&r, RESSUB_FONT, sizeof(ResNode) + p.size(), 0, "bmp", 1));
    ASSERT_NE(nullptr, r);
    memcpy(r + 1, p.data(), p.size());
    r->data = r + 1;
  }
  static DispMesh* Mesh(ResNode* r) { return static_cast<DispMesh*>(r->data); }
  // x of the first vertex of each line (lines found by their top y).
  static std::vector<float> LineStarts(const DispMesh* m) {
    std::vector<std::pair<float, float>> firsts;  // (top, x)
    for (uint32_t q = 0; q < m->vertexCount; q += 4) {
      const float top = m->vertices[5 * (q + 2) + 1], x = m->vertices[5 * q];
      auto it = std::find_if(firsts.begin(), firsts.end(), [&](auto& f) { return f.first == top; });
      if (it == firsts.end())
        firsts.push_back({top, x});
      else
        it->second = std::min(it->second, x);
    }
    std::vector<float> xs;
    for (auto& f : firsts) xs.push_back(f.second);
    return xs;
  }

  GLRecorder gl_;
  std::vector<DispMesh> meshes_ = std::vector<DispMesh>();
  std::vector<ResNode> nodes_;
  void Reserve() {
    meshes_.reserve(8);
    nodes_.reserve(8);
  }
};

TEST(FontNames, FileNamesCutAtTheirFontExtension) {
  struct Case {
    const char* path;
    int rc;
    const char* name;
  } cases[] = {{"Title.otf", 0, "Title"},
               {"x.ttf.bak", 0, "x"},
               {"/a/b/Deja.Vu.ttf", 0, "Deja.Vu"},
               {"fontMatches.txt", -1, ""},
               {"dir.ttf/readme", -1, ""}};
  for (const Case& c : cases) {
    char name[64] = "";
    EXPECT_EQ(c.rc, FontNameOfFile(c.path, name, sizeof name)) << c.path;
    if (c.rc == 0) {
      EXPECT_STREQ(c.name, name);
    }
  }
  EXPECT_EQ(1, FontNextPow2(0));
  EXPECT_EQ(64, FontNextPow2(33));
  EXPECT_EQ(64, FontNextPow2(64));
}

TEST_F(FontTest, FontFilesLoadByNameAndBadOnesAreSkipped) {
  CopySans("Title.otf");
  CopySans("x.ttf.bak");
  testenv::WriteFile(Ttf("bad.ttf"), std::string(4096, 'x'));
  testenv::WriteFile(Ttf("readme.txt"), "notes");
  EXPECT_EQ(2, FontLoadAllFTFonts());
  ASSERT_EQ(2, FontSlotCount());
  std::vector<std::string> names = {FontSlotName(0), FontSlotName(1)};
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"Title", "x"}), names);
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("TVK Font Format not Supported!\n"))
      << testenv::ReadGameLog();
}

TEST_F(FontTest, MatcherRowsMatchAnyCaseAndUnknownNamesAreLogged) {
  testenv::WriteFile(Ttf("fontMatches.txt"),
                     "# RTDT Data Type FTFontMatcher\n"
                     "rows[0].requestedName = Title\nrows[0].faceName = DejaVuSans\n"
                     "rows[0].pixelSize = 12\nrows[0].outline = 2\n"
                     "rows[1].requestedName = Dark\nrows[1].faceName = DejaVuSans\n"
                     "rows[1].inverted = 1\n");
  ASSERT_GE(FontLoadFTFontMatcher(), 0);
  for (const char* asked : {"TITLE", "title"}) {
    char face[FONT_NAME_SIZE] = "";
    int pixels = 0, outline = 0, inverted = -1;
    ASSERT_EQ(0, FontMatchFont(asked, face, &pixels, &outline, &inverted)) << asked;
    EXPECT_STREQ("DejaVuSans", face);
    EXPECT_EQ(12, pixels);
    EXPECT_EQ(2, outline);
    EXPECT_EQ(0, inverted);
  }
  EXPECT_EQ(-1, FontMatchFont("Nope", nullptr, nullptr, nullptr, nullptr));
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("Could not match font nope!\n"));
}

// The columns of a bitmap that hold a lit pixel: first and last.
std::pair<int, int> LitColumns(const uint8_t* b, int w, int h) {
  int first = w, last = -1;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if (b[4 * (y * w + x) + 3]) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
  return {first, last};
}

TEST_F(FontTest, RasterisedLinesSitWhereTheirAlignmentSays) {
  uint8_t* bitmap = nullptr;
  int w = 0, h = 0;
  EXPECT_EQ(-1, FontRasterise(&bitmap, &w, &h, L"a", nullptr, 18, 0, 0, 0, nullptr, nullptr));
  ASSERT_EQ(0, FontLoadFTFontFile(kSans));
  // A space measures as the space width (R(24 x 0.25) = 6) plus its glyph (no pixels) with the
  // letter spacing (R(24 x 0.05) = 1) and twice the outline around it, but draws as the space
  // width alone: with four spaces a centred line has 4 pixels more on its right than on its
  // left, and a right-aligned one ends 2 + 4 pixels from the edge.
  auto widthOf = [&](const wchar_t* text, int outline) {
    int tw = 0, th = 0;
    uint8_t* b = nullptr;
    EXPECT_EQ(0, FontRasterise(&b, &tw, &th, text, nullptr, 24, 0, outline, 0, nullptr, nullptr));
    free(b);
    return tw;
  };
  EXPECT_EQ(6 + 1, widthOf(L"a b", 0) - widthOf(L"ab", 0));
  EXPECT_EQ(6 + (1 - 2) + 2 * 2, widthOf(L"a b", 2) - widthOf(L"ab", 2));
  ASSERT_EQ(0, FontRasterise(&bitmap, &w, &h, L"a  b  c", nullptr, 24, FONT_CENTRE_H, 0, 0, nullptr,
                             nullptr));
  auto [first, last] = LitColumns(bitmap, w, h);
  EXPECT_NEAR(w - 1 - last - first, 4, 1);
  free(bitmap);
  ASSERT_EQ(0, FontRasterise(&bitmap, &w, &h, L"a  b  c", nullptr, 24, FONT_RIGHT, 0, 0, nullptr,
                             nullptr));
  EXPECT_NEAR(w - 1 - LitColumns(bitmap, w, h).second, 2 + 4, 1);
  free(bitmap);
  // A size below 18 renders at 18.
  int w12 = 0, h12 = 0, w18 = 0, h18 = 0;
  ASSERT_EQ(0, FontRasterise(&bitmap, &w12, &h12, L"Size", nullptr, 12, 0, 0, 0, nullptr, nullptr));
  free(bitmap);
  ASSERT_EQ(0, FontRasterise(&bitmap, &w18, &h18, L"Size", nullptr, 18, 0, 0, 0, nullptr, nullptr));
  free(bitmap);
  EXPECT_EQ(w18, w12);
  EXPECT_EQ(h18, h12);
  // Any number of lines: each adds one line step.
  std::wstring text = L"x";
  std::vector<int> heights;
  for (int lines = 1; lines <= 20; lines++) {
    ASSERT_EQ(0,
              FontRasterise(&bitmap, &w, &h, text.c_str(), nullptr, 18, 0, 0, 0, nullptr, nullptr));
    free(bitmap);
    heights.push_back(h);
    text += L"\nx";
  }
  for (size_t i = 2; i < heights.size(); i++)
    EXPECT_EQ(heights[1] - heights[0], heights[i] - heights[i - 1]);
  // A character the face lacks is counted; an outline widens the glyphs.
  EXPECT_EQ(1, FontRasterise(&bitmap, &w, &h, L"a\xE000", nullptr, 18, 0, 0, 0, nullptr, nullptr));
  free(bitmap);
}

// An outline thicker than the letter spacing makes the spacing negative: the last glyph reaches
// past the width the line was measured with and is cut at the bitmap's edge, not dropped.
TEST_F(FontTest, AThickOutlineCutsTheLastGlyphAtTheEdge) {
  ASSERT_EQ(0, FontLoadFTFontFile(kSans));
  uint8_t* bitmap = nullptr;
  int w = 0, h = 0;
  for (const wchar_t* text : {L"ab", L"a\nbcd"}) {
    ASSERT_EQ(0, FontRasterise(&bitmap, &w, &h, text, nullptr, 24, 0, 8, 0, nullptr, nullptr));
    EXPECT_EQ(w - 1, LitColumns(bitmap, w, h).second);
    free(bitmap);
  }
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("bounds"));
}

TEST_F(FontTest, FreeTypeTextsUploadOnlyWhenTheirTextOrLookChanges) {
  ASSERT_NO_FATAL_FAILURE(
      FreeTypeText("rows[1].requestedName = Dark\n"
                   "rows[1].faceName = DejaVuSans\nrows[1].outline = 1\n"
                   "rows[1].inverted = 1\n"));
  Reserve();
  Text("T_PLAIN", L"Hi there", "Plain", 'C', 'C');
  Text("T_DARK", L"Hi", "Dark");
  ResNode* plain = Display();
  ResNode* dark = Display();
  Obj a{}, b{};
  a.oid = 41;
  b.oid = 42;
  EXPECT_EQ(-1, FontRenderText(plain, "T_PLAIN", 0, nullptr));
  for (int round = 0; round < 2; round++) {
    ASSERT_EQ(0, FontRenderText(plain, "T_PLAIN", 0, &a));
    ASSERT_EQ(0, FontRenderText(dark, "T_DARK", 0, &b));
  }
  EXPECT_EQ(2, gl_.Count("TexImage2D"));  // the inverted text is not rasterised again either
  EXPECT_STREQ("T_PLAIN", plain->name);
  const DispMesh* m = Mesh(plain);
  ASSERT_EQ(4u, m->vertexCount);
  EXPECT_EQ(6u, m->indexCount);
  EXPECT_FLOAT_EQ(-m->vertices[0], m->vertices[5]);  // centred: -W/2 .. W/2
  EXPECT_FLOAT_EQ(-m->vertices[1], m->vertices[11]);
  // Forced, or with another text, it renders again.
  ASSERT_EQ(0, FontRenderText(plain, "T_PLAIN", 1, &a));
  EXPECT_EQ(3, gl_.Count("TexImage2D"));
  // Freed objects leave the cache.
  EXPECT_EQ(2, FontCacheCount());
  FontForgetObject(41);
  FontForgetObject(42);
  EXPECT_EQ(0, FontCacheCount());
  // An unknown font draws with the fallback face and says so.
  Text("T_ODD", L"odd", "Unknown");
  ASSERT_EQ(0, FontRenderText(Display(), "T_ODD", 0, &a));
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("Could not match font unknown!\n"));
}

// A rasterised text writes only a texture of its own: one it borrows (an image's, given by a
// program) is left as it is and the text makes its own again; laid out in a bitmap font later, it
// hands its own texture back.
TEST_F(FontTest, ARasterisedTextWritesOnlyItsOwnTexture) {
  ASSERT_NO_FATAL_FAILURE(FreeTypeText(""));
  BitmapFont();
  Reserve();
  Text("T_OWN", L"Hi", "Plain");
  Text("T_BMP", L"HI", "bmp");
  ResNode* r = Display();
  DispMesh* m = Mesh(r);
  Obj a{};
  a.oid = 43;
  ASSERT_EQ(0, FontRenderText(r, "T_OWN", 1, &a));
  ASSERT_EQ(1, m->ownsTexture);
  m->texture = 77;  // borrowed, as a program's image leaves it
  m->ownsTexture = 0;
  gl_.Clear();
  ASSERT_EQ(0, FontRenderText(r, "T_OWN", 1, &a));
  EXPECT_EQ(0, gl_.Count("BindTexture(3553,77)"));
  EXPECT_EQ(1, gl_.Count("GenTextures(1)"));
  EXPECT_NE(77u, m->texture);
  EXPECT_EQ(1, m->ownsTexture);
  const uint32_t own = m->texture;
  gFreeTypeText = 0;
  gl_.Clear();
  ASSERT_EQ(0, FontRenderText(r, "T_BMP", 1, &a));
  EXPECT_EQ(1, gl_.Count("DeleteTextures(1," + std::to_string(own) + ")"));
  EXPECT_EQ(9u, m->texture);
  EXPECT_EQ(0, m->ownsTexture);
  FontForgetObject(43);
}

TEST_F(FontTest, BitmapLinesAlignByTheirOwnWidth) {
  BitmapFont();
  Reserve();
  Text("T_THREE", L"AB\nABC\nA", "bmp", 'C');
  ResNode* r = Display();
  ASSERT_EQ(0, FontRenderText(r, "T_THREE", 0, nullptr));
  const DispMesh* m = Mesh(r);
  EXPECT_EQ(24u, m->vertexCount);
  EXPECT_EQ(9u, m->texture);  // the font's texture
  EXPECT_EQ(0x1234u, m->imageKey);
  // Widths 22, 33 and 11 (10 a glyph and 1 spacing): each line starts at minus half its width.
  EXPECT_EQ((std::vector<float>{-11.0f, -16.5f, -5.5f}), LineStarts(m));
  // A single line aligned bottom is raised by the bottom offset only.
  Text("T_BOTTOM", L"AB", "bmp", 0, 'B', 1, 2);
  ResNode* bottom = Display();
  ASSERT_EQ(0, FontRenderText(bottom, "T_BOTTOM", 0, nullptr));
  EXPECT_FLOAT_EQ((-12 + 3) * 2.0f, Mesh(bottom)->vertices[1]);
  EXPECT_FLOAT_EQ(3 * 2.0f, Mesh(bottom)->vertices[11]);
  // A second rendering of a text of the same length allocates nothing.
  const float* vertices = m->vertices;
  ASSERT_EQ(0, FontRenderText(r, "T_THREE", 0, nullptr));
  EXPECT_EQ(vertices, Mesh(r)->vertices);
  Text("T_NONAME", L"A", "");
  EXPECT_EQ(-1, FontRenderText(Display(), "T_NONAME", 0, nullptr));  // a text naming no font
}

// A font that is not loaded (its pack missing or damaged): the program's own font stands in, its
// cells twice their size on a 24-unit line, so that the text still shows.
TEST_F(FontTest, TheBuiltInFontStandsInForAFontThatIsNotLoaded) {
  Reserve();
  Text("T_NOFONT", L"AB\nA", "none", 0, 'B');
  ResNode* r = Display();
  DbgFontFree();
  EXPECT_EQ(-1, FontRenderText(r, "T_NOFONT", 0, nullptr));  // no built-in font either
  ASSERT_EQ(0, DbgFontInit());
  ASSERT_NE(0u, DbgFontTexture());
  ASSERT_EQ(0, FontRenderText(r, "T_NOFONT", 0, nullptr));
  const DispMesh* m = Mesh(r);
  EXPECT_EQ(DbgFontTexture(), m->texture);
  EXPECT_EQ(12u, m->vertexCount);
  // The first glyph: a cell 20 wide on the upper of two lines, the text raised by one line.
  EXPECT_FLOAT_EQ(0.0f, m->vertices[0]);
  EXPECT_FLOAT_EQ(20.0f, m->vertices[5]);
  EXPECT_FLOAT_EQ(24.0f, m->vertices[1]);
  EXPECT_FLOAT_EQ(48.0f, m->vertices[11]);
  // Its texture cell: "A" (code 65) in the 12-column grid of 10 x 12 cells.
  EXPECT_FLOAT_EQ((33 % 12) * 10.0f / 128, m->vertices[3]);
  EXPECT_FLOAT_EQ((33 / 12) * 12.0f / 128, m->vertices[14]);
  DbgFontFree();
}

TEST_F(FontTest, FitShrinksToTheBoxAndBoundsNeedVertices) {
  BitmapFont(0);
  Reserve();
  Text("T_WIDE", L"AAAAAAAAAAAAAAAAAAAA", "bmp");
  ResNode* r = Display();
  float lo[3], hi[3];
  EXPECT_EQ(-2, FontTextBounds(r, lo, hi));
  EXPECT_EQ(-1, FontTextBounds(nullptr, lo, hi));
  ASSERT_EQ(0, FontRenderText(r, "T_WIDE", 0, nullptr));
  ASSERT_EQ(0, FontTextBounds(r, lo, hi));
  EXPECT_FLOAT_EQ(200, hi[0] - lo[0]);
  ASSERT_EQ(0, FontFitMesh(r, 100, 0));
  ASSERT_EQ(0, FontTextBounds(r, lo, hi));
  EXPECT_FLOAT_EQ(0, lo[0]);
  EXPECT_FLOAT_EQ(100, hi[0]);
  EXPECT_FLOAT_EQ(-12, lo[1]);
  EXPECT_FLOAT_EQ(0, hi[1]);
  EXPECT_FLOAT_EQ(50, Mesh(r)->centre[0]);
  EXPECT_EQ(-1, FontFitText(nullptr, 10, 10));
}

// The renderer draws a text from GL buffers and uploads them again only when the mesh is marked
// changed: every rewrite of its vertices marks it (layout, fit, a scroll step, a clip that cuts),
// and a clip or a scroll that moves nothing leaves it as it was.
TEST_F(FontTest, EveryRewriteOfATextMarksItsMeshChanged) {
  BitmapFont(0);
  Reserve();
  Text("T_MARK", L"AAAAAAAAAAAAAAAAAAAA", "bmp", 'L');  // 200 x 12 from the origin
  ResNode* r = Display();
  DispMesh* m = Mesh(r);
  uint32_t last = m->generation;
  auto changed = [&]() {
    const bool c = m->generation != last;
    last = m->generation;
    return c;
  };
  ASSERT_EQ(0, FontRenderText(r, "T_MARK", 1, nullptr));
  EXPECT_TRUE(changed()) << "laid out";
  ASSERT_EQ(0, FontFitMesh(r, 100, 0));
  EXPECT_TRUE(changed()) << "fitted";
  const float all[2][3] = {{-500, -500, -500}, {500, 500, 500}};
  ASSERT_EQ(0, FontClipMesh(r, all[0], all[1]));
  EXPECT_FALSE(changed()) << "clipped by a box round it";
  const float half[2][3] = {{-500, -500, -500}, {50, 500, 500}};
  ASSERT_EQ(0, FontClipMesh(r, half[0], half[1]));
  EXPECT_TRUE(changed()) << "clipped by a box that cuts it";
  FontTextScroll sc{};
  sc.enabled = 1;
  sc.window = 10;
  sc.speed = -0.5f;
  ASSERT_EQ(0, FontAlignMesh(r, &sc, 10));
  EXPECT_TRUE(changed()) << "scrolled";
  sc.speed = 0;
  ASSERT_EQ(0, FontAlignMesh(r, &sc, 10));
  ASSERT_EQ(0, FontRenderText(r, "T_MARK", 1, nullptr));
  changed();
  sc.offset = 0;
  ASSERT_EQ(0, FontAlignMesh(r, &sc, 10));
  EXPECT_FALSE(changed()) << "a scroll that stands still";
}

// A text twice as wide as its window moves until its end shows, pauses, and moves back until
// its start shows; right-aligned texts do the same the other way round.
TEST_F(FontTest, ScrollingMovesToAndFroWithPauses) {
  BitmapFont(0);
  Reserve();
  struct Case {
    char align;
    float clipCorner;  // the window's left edge
    float farLeft;     // the text's left edge with the far end reached
  } cases[] = {{'C', -50, -150}, {'R', -100, -100}};
  for (const Case& c : cases) {
    Text("T_SCROLL", L"AAAAAAAAAAAAAAAAAAAA", "bmp", c.align);
    ResNode* r = Display();
    FontTextScroll sc{};
    sc.enabled = 1;
    sc.window = 100;
    sc.speed = -0.5f;
    sc.pause = 40;
    std::vector<float> offsets;
    for (int frame = 0; frame < 49; frame++) {
      ASSERT_EQ(0, FontRenderText(r, "T_SCROLL", 1, nullptr));
      ASSERT_EQ(0, FontAlignMesh(r, &sc, 10));
      offsets.push_back(sc.offset);
      float lo[3], hi[3];
      FontTextBounds(r, lo, hi);
      if (frame == 19) {
        EXPECT_FLOAT_EQ(c.farLeft, lo[0]) << c.align;
      }
    }
    EXPECT_FLOAT_EQ(-100, offsets[19]) << c.align;
    EXPECT_EQ(5, std::count(offsets.begin(), offsets.end(), -100.0f)) << c.align;  // paused
    EXPECT_FLOAT_EQ(-95, offsets[24]) << c.align;
    EXPECT_FLOAT_EQ(0, offsets.back()) << c.align;
    EXPECT_FLOAT_EQ(0.5f, -sc.speed) << c.align;
    EXPECT_FLOAT_EQ(c.clipCorner, sc.clipCorner[0]) << c.align;
    EXPECT_FLOAT_EQ(c.clipCorner, sc.regionCorner[0]) << c.align;
  }
}

}  // namespace
