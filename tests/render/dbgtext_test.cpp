// The debug font and its drawers: the compiled-in blob against its glyph text, glyph placement by
// the wrapped and markup drawers (recording GL table), and pixels on real GL.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "objects/res.h"
#include "render/dbgtext.h"
#include "render/imm.h"
#include "render/rendertarget.h"
#include "render/rstate.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/gl_window.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"
#include "tools/dbgfont_pack.h"

namespace {

TEST(DbgFont, BlobInflatesToTheGlyphTextPacked) {
  const std::string text = testenv::ReadFile(testenv::SourceDataDir() + "/../tools/dbgfont.txt");
  ASSERT_FALSE(text.empty());
  std::vector<uint8_t> packed(dbgfont::kBytes), inflated(DBGFONT_BYTES);
  ASSERT_EQ(94, dbgfont::Pack(text.c_str(), packed.data()));
  ASSERT_EQ(0, DbgFontInflate(inflated.data()));
  EXPECT_TRUE(packed == inflated) << "run the dbgfont_blob target after changing tools/dbgfont.txt";
  // The space cell and the cells past '~' are empty; every glyph stays in columns 3 to 7.
  for (int cell = 0; cell < 120; cell++) {
    const int x0 = (cell % 12) * 10, y0 = (cell / 12) * 12;
    int lit = 0, outside = 0;
    for (int y = 0; y < 12; y++) {
      for (int x = 0; x < 10; x++) {
        const bool on = inflated[2 * ((y0 + y) * 128 + x0 + x) + 1] != 0;
        lit += on;
        outside += on && (x < 3 || x > 7 || y > 10);
      }
    }
    EXPECT_EQ(0, outside) << cell;
    EXPECT_EQ(cell >= 1 && cell <= 94, lit > 0) << cell;
  }
  EXPECT_EQ(-1, dbgfont::Pack("glyph 200\n", packed.data()));
  EXPECT_EQ(-1, dbgfont::Pack("glyph 65\n##\n", packed.data()));
}

// Pen positions of the glyphs the wrapped drawer hands to GL (recovered from each quad's corner).
struct Pens {
  std::vector<std::pair<int, int>> at;
  std::string Line(int y) const {
    std::string s;
    for (auto& p : at)
      if (p.second == y) s += std::to_string(p.first) + ",";
    return s;
  }
};
Pens gPens;
const float* gXY;

class DbgTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RStateInit();
    gPens.at.clear();
    gl_.api.VertexPointer = [](GLint, GLenum, GLsizei, const void* p) {
      gXY = static_cast<const float*>(p);
    };
    gl_.api.DrawArrays = [](GLenum, GLint, GLsizei n) {
      for (int i = 0; i < n; i += 4) {
        gPens.at.push_back(
            {static_cast<int>(gXY[2 * i]) + 2, static_cast<int>(gXY[2 * i + 1]) + 8});
      }
    };
  }
  GLRecorder gl_;
};

TEST_F(DbgTextTest, WrappedTextBreaksLongWordsAndMovesShortOnes) {
  // Width 40: a word of six characters cannot fit a line; it breaks where the line fills.
  ASSERT_EQ(0, DbgTextDrawWrapped("ab cdefgh", 100, 50, 40, 100));
  EXPECT_EQ("100,108,116,124,132,140,", gPens.Line(50));  // "ab cde" (the space counts)
  EXPECT_EQ("100,108,116,", gPens.Line(60));
  gPens.at.clear();
  // A word of three that does not fit moves whole to the next line.
  ASSERT_EQ(0, DbgTextDrawWrapped("ab cde", 100, 50, 40, 100));
  EXPECT_EQ("100,108,116,", gPens.Line(50));
  EXPECT_EQ("100,108,116,", gPens.Line(60));
}

TEST_F(DbgTextTest, WrappedTextStopsAtItsHeightAndRefusesNoText) {
  ASSERT_EQ(0, DbgTextDrawWrapped("\na\nb\nc", 0, 20, 100, 25));
  EXPECT_EQ("", gPens.Line(20));  // a leading line feed starts 10 lower
  EXPECT_EQ("0,", gPens.Line(30));
  EXPECT_EQ("", gPens.Line(40));  // offset 20 + 10 passes 25: drawing stopped
  EXPECT_EQ(1u, gPens.at.size());
  EXPECT_EQ(-1, DbgTextDrawWrapped(nullptr, 0, 0, 10, 10));
  EXPECT_EQ(-1, DbgTextDrawWrapped("", 0, 0, 10, 10));
}

TEST_F(DbgTextTest, ClippedTextLeavesOutCharactersOutsideTheClip) {
  ASSERT_EQ(0, DbgTextDrawClipped("abcdef", 0, 0, 100, 100, 8, 0, 16, 10));
  EXPECT_EQ("8,16,24,", gPens.Line(0));
}

// Vertex colours the markup drawer gives each glyph (one colour a glyph: its first vertex's).
std::vector<std::string> gColours;
void RecordColours(GLRecorder& gl) {
  gColours.clear();
  gl.api.DrawArrays = [](GLenum, GLint, GLsizei n) {
    const ImmBatch* b = ImmGet();
    for (int i = 0; i < n; i += 4) {
      char c[48];
      snprintf(c, sizeof c, "%g %g %g", b->colors[i][0], b->colors[i][1], b->colors[i][2]);
      gColours.push_back(c);
    }
  };
}

TEST_F(DbgTextTest, MarkupColoursNestAndUnknownNumbersChangeNothing) {
  struct Case {
    const char* text;
    std::vector<std::string> colours;
  } cases[] = {
      {"<c3>A</c>A", {"1 1 0", "1 1 1"}},
      {"<c13>A", {"1 1 1"}},
      {"<c>A<c1x>B", {"1 1 1", "0.5 0.5 0.5"}},
      {"<c3><c6><c7>A</c>B</c>C</c>D", {"1 0 1", "0 0 1", "1 1 0", "1 1 1"}},
      {"<c3><c6><c7><c12>A</c>B", {"0.6 0 0", "0 0 1"}},  // a fourth colour is not remembered
      {"<b>A</b><f9>B<u>C", {"1 1 1", "1 1 1", "1 1 1"}},
  };
  for (const Case& c : cases) {
    RecordColours(gl_);
    ASSERT_EQ(0, DbgTextDrawMarkup(c.text, 0, 10, 400, 100));
    EXPECT_EQ(c.colours, gColours) << c.text;
  }
  EXPECT_EQ(0, DbgTextDrawMarkup(nullptr, 0, 0, 10, 10));
}

// ---- Pixels on real GL -------------------------------------------------------------------------

// A stand-in for the default program: position, colour and texture coordinates on attributes 0,
// 1 and 4, window pixels through an orthographic matrix, colour times the texture.
GLuint TextProgram(int width, int height) {
  const char* vs =
      "#version 120\n"
      "attribute vec3 aPos; attribute vec4 aColor; attribute vec2 aUV;\n"
      "uniform vec2 uSize; varying vec4 vColor; varying vec2 vUV;\n"
      "void main() { vColor = aColor; vUV = aUV;\n"
      "  gl_Position = vec4(aPos.x / uSize.x * 2.0 - 1.0, 1.0 - aPos.y / uSize.y * 2.0, 0.0, 1.0); "
      "}\n";
  const char* fs =
      "#version 120\n"
      "uniform sampler2D uTex; varying vec4 vColor; varying vec2 vUV;\n"
      "void main() { gl_FragColor = vColor * texture2D(uTex, vUV); }\n";
  GLuint p = glCreateProgram();
  for (auto [type, src] :
       {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    glAttachShader(p, s);
  }
  // Bound as every program of the data set binds its inputs (in_Position 0, in_Color 1,
  // in_TexCoord0 4).
  glBindAttribLocation(p, 0, "aPos");
  glBindAttribLocation(p, 1, "aColor");
  glBindAttribLocation(p, 4, "aUV");
  glLinkProgram(p);
  glUseProgram(p);
  glUniform2f(glGetUniformLocation(p, "uSize"), static_cast<float>(width),
              static_cast<float>(height));
  glUniform1i(glGetUniformLocation(p, "uTex"), 0);
  return p;
}

TEST(DbgTextGL, MarkupColoursShowInTheGlyphStrokes) {
  ASSERT_TRUE(testenv::GLWindowOpen());
  DbgFontFree();
  ASSERT_EQ(0, DbgFontInit());
  const GLuint font = DbgFontTexture();
  ASSERT_TRUE(glIsTexture(font));
  GLint w = 0, format = 0, filter = 0;
  glBindTexture(GL_TEXTURE_2D, font);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
  EXPECT_EQ(128, w);
  EXPECT_EQ(GL_LUMINANCE_ALPHA, format);
  EXPECT_EQ(GL_NEAREST, filter);
  RStateInit();
  {
    testenv::GLTarget target(64, 32);
    target.Clear(0, 0, 0, 1);
    const GLuint program = TextProgram(64, 32);
    // Pens at (10, 16) and (18, 16): each A's left stroke is cell column 3 on cell rows 3 to 8,
    // window x 11 and 19, window y 11 to 16 from the top.
    ASSERT_EQ(0, DbgTextDrawMarkup("<c3>A</c>A", 10, 16, 64, 32));
    uint8_t first[4], second[4], gap[4];
    target.Read(11, 32 - 1 - 14, first);
    target.Read(19, 32 - 1 - 14, second);
    target.Read(17, 32 - 1 - 14, gap);
    EXPECT_GT(first[0], 240);
    EXPECT_GT(first[1], 240);
    EXPECT_LT(first[2], 16);
    EXPECT_GT(second[2], 240);
    EXPECT_GT(second[1], 240);
    EXPECT_LT(gap[0] + gap[1] + gap[2], 16);
    glUseProgram(0);
    glDeleteProgram(program);
  }
  RStateSetAttribArrays(0);
  DbgFontFree();
  EXPECT_FALSE(glIsTexture(font));
}

// The drawers under the game's own programs: the renderer started on the data set's programs,
// "shader0" current, drawing into a target of the screen's size.
struct DbgTextUnderProgram : resfix::GLDataSetTest {
  static constexpr int kW = 64, kH = 48;
  void SetUp() override {
    resfix::GLDataSetTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH));
    // The target first: making it binds its texture around the state cache.
    target_ = std::make_unique<testenv::GLTarget>(kW, kH);
    DbgFontFree();
    ASSERT_EQ(0, DbgFontInit());
    program_ = ResFind(nullptr, "shader0", RESSUB_SHADERPROGRAM, nullptr);
    ASSERT_NE(nullptr, program_);
  }
  void TearDown() override {
    target_.reset();
    RStateUseProgram(nullptr, 0);
    RStateSetAttribArrays(0);
    resfix::GLDataSetTest::TearDown();
  }
  // The matrices the program last received place window pixels (y downward, model identity);
  // then the cache's model matrix moves everything right by half the screen without uploading
  // it: what the drawers upload shows in the right half, what they leave in the left.
  void ProgramWithMovedModel() {
    RStateUseProgram(program_, 0);
    RStateSetOrtho2D(0, kH, kW, -kH);
    Mat4 moved;
    memset(&moved, 0, sizeof moved);
    for (int i = 0; i < 4; i++) moved.m[5 * i] = 1.0f;
    moved.m[12] = kW / 2;
    RStateSetModelMatrix(&moved);
  }
  // The pixels of a half of the target (left or right) that differ from the clear colour.
  static int Changed(bool right, const uint8_t clear[3]) {
    std::vector<uint8_t> rgba(kW * kH * 4);
    glFinish();
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    int n = 0;
    for (int y = 0; y < kH; y++) {
      for (int x = right ? kW / 2 : 0; x < (right ? kW : kW / 2); x++) {
        const uint8_t* c = &rgba[(y * kW + x) * 4];
        n += abs(c[0] - clear[0]) + abs(c[1] - clear[1]) + abs(c[2] - clear[2]) > 24;
      }
    }
    return n;
  }
  ResNode* program_ = nullptr;
  std::unique_ptr<testenv::GLTarget> target_;
};

TEST_F(DbgTextUnderProgram, TextObjectShadesItsBoxByTheUploadedMatricesOverTheBlankTexture) {
  target_->Clear(1, 1, 1, 1);
  ProgramWithMovedModel();
  // A box 16 pixels wide at x 4 (without text: the blank texture stays bound after it).
  const DbgTextBox box = {nullptr, 4, 0, 16, kH};
  ASSERT_EQ(0, DbgTextDrawObject(&box));
  uint8_t moved[4], left[4];
  target_->Read(kW / 2 + 12, kH / 2, moved);
  target_->Read(12, kH / 2, left);
  for (int k = 0; k < 3; k++) {
    EXPECT_NEAR(128, moved[k], 4) << k;  // black at half alpha over white
    EXPECT_NEAR(255, left[k], 4) << k;
  }
  GLint bound = 0;
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_NE(0u, RenderDefaultTexture(0));
  EXPECT_EQ(RenderDefaultTexture(0), static_cast<uint32_t>(bound));
  EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
}

TEST_F(DbgTextUnderProgram, WrappedTextGoesThroughTheCurrentProgramWithItsMatrices) {
  target_->Clear(0, 0, 0, 1);
  ProgramWithMovedModel();
  RStateSetColor(1, 1, 1, 1);
  ASSERT_EQ(0, DbgTextDrawWrapped("####", 4, 20, 28, 30));
  const uint8_t black[3] = {0, 0, 0};
  EXPECT_GT(Changed(true, black), 20);
  EXPECT_EQ(0, Changed(false, black));
  EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
}

}  // namespace
