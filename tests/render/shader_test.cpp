// Shader programs loaded from ".shader" files and compiled on the test window's GL context.
#include <ctype.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>
#if defined(ZQ_SANITIZE)
#include <sanitizer/lsan_interface.h>
#endif

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "render/meshdraw.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/uniforms.h"
#include "tests/support/gl_window.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

struct ShaderTest : resfix::ShaderFilesTest {
  static const ShaderBlockLayout* Block(ResNode* program, const char* name) {
    return static_cast<const ShaderBlockLayout*>(
        HashTableGet(&ShaderProgramOf(program)->blocks, name, nullptr));
  }
  static const ShaderUniform* Uniform(ResNode* program, const char* name) {
    return static_cast<const ShaderUniform*>(
        HashTableGet(&ShaderProgramOf(program)->uniforms, name, nullptr));
  }
};

const char* const kPlainVert = "in vec4 in_Position;\nvoid main() { gl_Position = in_Position; }\n";
const char* const kPlainFrag = "out vec4 out_Color;\nvoid main() { out_Color = vec4(1.0); }\n";

// Counts the links the GL table is asked for while it lives.
int gLinks;
GLApi gUnwrapped;
struct LinkCounter {
  LinkCounter() {
    gUnwrapped = *gGL;
    gLinks = 0;
    gGL->LinkProgram = [](GLuint program) {
      ++gLinks;
      gUnwrapped.LinkProgram(program);
    };
  }
  ~LinkCounter() { gGL->LinkProgram = gUnwrapped.LinkProgram; }
};

TEST_F(ShaderTest, DataSetProgramsLoadWithTheirBlocksFlagsAndInitialValues) {
  CopyDataSetShaders();
  // A row whose file the install folder lacks.
  unlink((ShaderDir() + "/shader13.shader").c_str());
  testenv::TruncateGameLog();
  ASSERT_EQ(ShaderSysInit(), 0);
  for (const char* name :
       {"shaderS", "shaderS_sk", "shaderSA", "shaderC", "shaderC_sk", "shader0", "shader0_sk"}) {
    ResNode* program = ShaderFindBuiltin(name)->program;
    ASSERT_NE(program, nullptr) << name;
    EXPECT_GT(ShaderProgramOf(program)->glProgram, 0) << name;
    EXPECT_EQ(ShaderProgramOf(program)->stdFlags & SHADER_STD_MATRIX_BLOCK,
              static_cast<uint32_t>(SHADER_STD_MATRIX_BLOCK))
        << name;
  }
  // A row whose file the install folder lacks stays empty and is logged on a line of its own.
  EXPECT_EQ(ShaderFindBuiltin("shader13")->program, nullptr);
  const std::string log = testenv::ReadGameLog();
  EXPECT_NE(log.find("Failed to load shader: shader13 (ec=-9293, "), std::string::npos) << log;

  ResNode* shader0 = ShaderFindBuiltin("shader0")->program;
  EXPECT_EQ(Block(shader0, "uFogData")->binding, 5);
  EXPECT_EQ(Block(shader0, "uStandardModelViewProjMatrixData")->binding, 3);
  EXPECT_NE(ShaderProgramOf(shader0)->featureFlags & SHADER_FEAT_FOG, 0);
  EXPECT_EQ(ShaderProgramOf(shader0)->attribMask, 0x13u);  // position 0, colour 1, texcoord 4
  const ShaderUniform* texture = Uniform(shader0, "uTexture0");
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->type, UNIFORM_INT);
  ResNode* skinned = ShaderFindBuiltin("shader0_sk")->program;
  EXPECT_EQ(Block(skinned, "uSkelMatsData")->binding, 8);
  EXPECT_NE(ShaderProgramOf(skinned)->featureFlags & SHADER_FEAT_SKINNED, 0);
  EXPECT_EQ(ShaderProgramOf(ShaderFindBuiltin("shaderS_sk")->program)->drawOrder, 127);

  // The standard blocks' variants exist once the framebuffer is reset, FogOff bound at 5.
  ASSERT_EQ(RStateResetFramebuffer(), 0);
  UniformBlock* fog = UniformBlockFind("uFogData");
  ASSERT_NE(fog, nullptr);
  ASSERT_NE(UniformBlockVariant(fog, "FogOff"), nullptr);
  EXPECT_EQ(RStateGet()->bindings[5].buffer, UniformBlockVariant(fog, "FogOff")->buffer);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The data set holds a file for every row loaded at start, and the start compiles and links every
// one of those programs, once: none waits for a first use, which builds nothing more. The rows
// loaded only on demand stay empty.
TEST_F(ShaderTest, TheStartBuildsEveryProgramItLoads) {
  CopyDataSetShaders();
  testenv::TruncateGameLog();
  LinkCounter links;
  ASSERT_EQ(ShaderSysInit(), 0);
  const int linkedAtStart = gLinks;
  int loaded = 0;
  for (int i = 0; i < SHADER_BUILTIN_COUNT; ++i) {
    const BuiltinProgram* row = ShaderBuiltin(i);
    SCOPED_TRACE(row->name);
    if (!row->load) {
      EXPECT_EQ(row->program, nullptr);
      continue;
    }
    loaded++;
    ASSERT_NE(row->program, nullptr);
    const ShaderProgram* p = ShaderProgramOf(row->program);
    ASSERT_NE(p, nullptr);
    GLint linked = GL_FALSE;
    if (p->glProgram > 0) glGetProgramiv(p->glProgram, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
  }
  EXPECT_EQ(loaded, 108);
  EXPECT_EQ(linkedAtStart, loaded);
  // The first uses: the standard blocks' set-up, then each program made current.
  ASSERT_EQ(RStateResetFramebuffer(), 0);
  for (const char* block : {"uFogData", "uStandardModelViewProjMatrixData", "uShadMapData"})
    EXPECT_NE(UniformBlockFind(block), nullptr) << block;
  for (const char* name : {"shaderS", "shader7_sk", "shaderD_SSR", "shader113", "shader119"}) {
    RStateUseProgram(ShaderFindBuiltin(name)->program, 0);
    EXPECT_EQ(RStateGet()->programRes, ShaderFindBuiltin(name)->program) << name;
  }
  RStateUseProgram(nullptr, 0);
  EXPECT_EQ(gLinks, loaded);
  const std::string log = testenv::ReadGameLog();
  EXPECT_EQ(log.find("Failed to load shader"), std::string::npos) << log;
}

// Every macro that an "#if" or "#elif" of a program's stage tests is defined before that line (by
// the defines text, the program's PreProcessor lines or a "#define" of its sources), or tested
// with defined(): GLSL compilers other than Mesa's refuse an undefined one there.
TEST_F(ShaderTest, EveryMacroAConditionalTestsIsDefinedBeforeIt) {
  CopyDataSetShaders();
  auto Words = [](const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text + " ") {
      if (isalnum(static_cast<unsigned char>(c)) || c == '_') {
        word += c;
      } else if (!word.empty()) {
        words.push_back(word);
        word.clear();
      }
    }
    return words;
  };
  int checked = 0;
  for (int i = 0; i < SHADER_BUILTIN_COUNT; ++i) {
    const BuiltinProgram* row = ShaderBuiltin(i);
    if (!row->load) continue;
    SCOPED_TRACE(row->name);
    const std::string file = testenv::ReadFile(ShaderDir() + "/" + row->name + ".shader");
    ASSERT_FALSE(file.empty());
    for (const char* stage : {"VertShader:", "FragShader:"}) {
      std::string text = ShaderDefines();
      std::istringstream lines(file);
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("PreProcessor:", 0) == 0) text += line.substr(13) + "\n";
      }
      std::istringstream again(file);
      for (std::string line; std::getline(again, line);) {
        if (line.rfind(stage, 0) != 0) continue;
        std::string name = line.substr(strlen(stage));
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t\r") + 1);
        const std::string source = testenv::ReadFile(ShaderDir() + "/" + name);
        ASSERT_FALSE(source.empty()) << name;
        text += source + "\n";
      }
      std::set<std::string> defined;
      std::istringstream source(text);
      for (std::string line; std::getline(source, line);) {
        const size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line[at] != '#') continue;
        const std::vector<std::string> w = Words(line.substr(at + 1));
        if (w.empty()) continue;
        if (w[0] == "define" && w.size() > 1) defined.insert(w[1]);
        if (w[0] != "if" && w[0] != "elif") continue;
        for (size_t k = 1; k < w.size(); k++) {
          if (w[k] == "defined") {
            k++;  // the name it tests
          } else if (!isdigit(static_cast<unsigned char>(w[k][0]))) {
            EXPECT_TRUE(defined.count(w[k])) << stage << " tests " << w[k] << ": " << line;
          }
        }
        checked++;
      }
    }
  }
  EXPECT_GT(checked, 50);
}

// The deferred path's programs build from the data set, with their light blocks on point 7 and
// the occlusion block on point 9, and none of them is reported as failed.
TEST_F(ShaderTest, DeferredProgramsBuildWithTheirBlocks) {
  CopyDataSetShaders();
  ASSERT_EQ(ShaderSysInit(), 0);
  const struct {
    const char* program;
    const char* block;  // null: no block of its own
    int point;
  } kCases[] = {
      {"shaderD4", nullptr, 0},
      {"shaderD5", nullptr, 0},
      {"shaderDHemiAmbient", "uHemiAmbientLightData", 7},
      {"shaderDAmbient", nullptr, 0},
      {"shaderDDir", nullptr, 0},
      {"shaderDDirShad", "uShadMapData", 6},
      {"shaderDPoint", "uPointLightData", 7},
      {"shaderDSpot", "uSpotLightData", 7},
      {"shaderDShadow", "uShadMapData", 6},
      {"shaderDPointGeo", "uPointLightDataGeo", 7},
      {"shaderDSpotGeo", "uSpotLightDataGeo", 7},
      {"shaderD_SSAO", "uSSAO_Data", 9},
      {"shaderD_SSAOblur", nullptr, 0},
      {"shaderD_SSR", nullptr, 0},
      {"shaderDMerge", nullptr, 0},
  };
  for (const auto& c : kCases) {
    ResNode* program = ShaderFindBuiltin(c.program)->program;
    ASSERT_NE(program, nullptr) << c.program;
    ASSERT_NE(ShaderProgramOf(program), nullptr) << c.program;
    if (c.block) {
      ASSERT_NE(Block(program, c.block), nullptr) << c.program;
      EXPECT_EQ(Block(program, c.block)->binding, c.point) << c.program;
    }
  }
  const std::string log = testenv::ReadGameLog();
  for (const auto& c : kCases) {
    EXPECT_EQ(log.find(std::string("Failed to load shader: ") + c.program + " ("),
              std::string::npos)
        << c.program;
  }
  // The batch records' members as the light passes name them.
  UniformBlock* point = UniformBlockFind("uPointLightData");
  ASSERT_NE(point, nullptr);
  for (const char* m :
       {"uLights[0].pos", "uLights[15].ambient_color", "uLightCount", "uMinMaxProjZ"}) {
    EXPECT_NE(HashTableGet(&point->members, m, nullptr), nullptr) << m;
  }
  UniformBlock* ssao = UniformBlockFind("uSSAO_Data");
  ASSERT_NE(ssao, nullptr);
  for (const char* m : {"uRadius", "uThreshold_Full", "uOcclusionPower", "uSSAOpower",
                        "uNoiseScale", "uPixelSize", "uOffsets", "uCount"}) {
    EXPECT_NE(HashTableGet(&ssao->members, m, nullptr), nullptr) << m;
  }
}

TEST_F(ShaderTest, ProgramDrawsThroughTheMatrixBlock) {
  CopyDataSetShaders();
  ASSERT_EQ(ShaderSysInit(), 0);
  ASSERT_EQ(RStateResetFramebuffer(), 0);
  RStateUseProgram(ShaderFindBuiltin("shaderS")->program, 0);
  RStateSetOrtho2D(0.0f, 0.0f, 64.0f, 48.0f);
  RStateSetDepthTest(0, 0);
  RStateSetBlend(0);
  RStateSetCullMode(0);
  RStateSetColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // A quad over the left half of the window.
  const float quad[] = {0, 0, 0, 32, 0, 0, 32, 48, 0, 0, 48, 0};
  GLuint buffer = 0, vao = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(0);
  glDisableVertexAttribArray(1);
  glVertexAttrib4f(1, 1.0f, 0.0f, 0.0f, 1.0f);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  unsigned char left[4] = {}, right[4] = {};
  glReadPixels(10, 24, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
  glReadPixels(54, 24, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right);
  EXPECT_GT(left[0], 250);
  EXPECT_LT(left[2], 5);
  EXPECT_LT(right[0], 5);
  EXPECT_GT(right[2], 250);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDeleteBuffers(1, &buffer);
  glBindVertexArray(0);
  glDeleteVertexArrays(1, &vao);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The data set's separable blur over one white column of a nearest-filtered texture: the column
// keeps the centre weight, its neighbours the side weights, and nothing reaches two columns away.
TEST_F(ShaderTest, SeparableBlurSpreadsAColumnByTheKernelWeights) {
  CopyDataSetShaders();
  ASSERT_EQ(ShaderSysInit(), 0);
  ASSERT_EQ(RStateResetFramebuffer(), 0);
  std::vector<unsigned char> texels(64 * 64 * 4, 0);
  for (int y = 0; y < 64; y++) {
    for (int c = 0; c < 4; c++) texels[(y * 64 + 32) * 4 + c] = 255;
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());

  RStateUseProgram(ShaderFindBuiltin("shader103")->program, 0);
  ASSERT_NE(ShaderProgramOf(ShaderFindBuiltin("shader103")->program), nullptr);
  ASSERT_EQ(BlurSetOffsets(3, 1, 64, 64, 1), 0);
  ASSERT_EQ(BlurSetGaussianKernel(3, 1, 1.0f, 1.0f), 0);
  RStateSetOrtho2D(0.0f, 0.0f, 64.0f, 48.0f);
  RStateSetDepthTest(0, 0);
  RStateSetBlend(0);
  RStateSetCullMode(0);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // Pixel column x samples texel x.
  testenv::DrawWindowQuadFromTexture(texture);

  // Weights of a 3-tap kernel of sigma 1: e^0 and e^-0.5 twice, normalised.
  const double side = std::exp(-0.5), sum = 1.0 + 2.0 * side;
  const struct {
    int x;
    double expected;
  } kColumns[] = {
      {32, 255.0 / sum}, {31, 255.0 * side / sum}, {33, 255.0 * side / sum}, {30, 0.0}, {34, 0.0}};
  for (const auto& c : kColumns) {
    unsigned char pixel[4] = {};
    glReadPixels(c.x, 24, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_NEAR(pixel[0], c.expected, 3.0) << "column " << c.x;
  }
  glDeleteTextures(1, &texture);
  RStateUseProgram(nullptr, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShaderTest, FailuresReturnTheirCodeAndAreLoggedOnce) {
  WriteShader("v.glsl", kPlainVert);
  WriteShader("f.glsl", kPlainFrag);
  WriteShader("broken.glsl", "void main() { this is not glsl }\n");
  WriteShader("noname.shader", "Descr: x\nVertShader: v.glsl\nFragShader: f.glsl\n");
  WriteShader("nostages.shader", "Name: nostages\n");
  WriteShader("nosource.shader", "Name: nosource\nVertShader: absent.glsl\nFragShader: f.glsl\n");
  WriteShader("badcompile.shader",
              "Name: badcompile\nVertShader: v.glsl\nFragShader: broken.glsl\n");
  WriteShader("badattr.shader",
              "Name: badattr\nVertShader: v.glsl\nFragShader: f.glsl\nVertData: in_Position\n");
  const struct {
    const char* file;
    int code;
  } kCases[] = {
      {"missing", -9293},  {"noname", -9288},     {"nostages", -9596},
      {"nosource", -9293}, {"badcompile", -9596}, {"badattr", -9596},
  };
  for (const auto& c : kCases) {
    testenv::TruncateGameLog();
    ResNode* slot = nullptr;
    EXPECT_EQ(ShaderProgramLoad(&slot, c.file, 0), c.code) << c.file;
    EXPECT_EQ(slot, nullptr) << c.file;
    const std::string log = testenv::ReadGameLog();
    const std::string line = std::string("Failed to load shader: ") + c.file +
                             " (ec=" + std::to_string(c.code) + ", shdr=";
    const size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << c.file << "\n" << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << c.file;
  }
  // The compiler's own message reaches the log.
  testenv::TruncateGameLog();
  ResNode* slot = nullptr;
  ShaderProgramLoad(&slot, "badcompile", 0);
  EXPECT_NE(testenv::ReadGameLog().find("Fragment shader compile: "), std::string::npos);
}

TEST_F(ShaderTest, ArrayUniformsAndUniformDataLines) {
  WriteShader("v.glsl", kPlainVert);
  WriteShader("arr.glsl",
              "uniform vec4 uArr[8];\nuniform sampler2D uTex;\nuniform float uScale;\n"
              "out vec4 out_Color;\n"
              "void main() { out_Color = uArr[int(gl_FragCoord.x) & 7] * uScale + texture(uTex, "
              "vec2(0.5)); }\n");
  WriteShader("arr.shader",
              "Name: arr\nVertShader: v.glsl\nFragShader: arr.glsl\nVertData: in_Position 0\n"
              "UniformData: int uTex 3\nUniformData: float uScale 2.5\nUniformData: float uTex 9\n"
              "UniformData: int uScale\n");
  ResNode* program = nullptr;
  ASSERT_EQ(ShaderProgramLoad(&program, "arr", 0), 0);
  const ShaderUniform* base = Uniform(program, "uArr");
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->count, 8);
  EXPECT_EQ(base->type, UNIFORM_VEC4);
  for (int i = 0; i < 8; ++i) {
    const ShaderUniform* e = Uniform(program, ("uArr[" + std::to_string(i) + "]").c_str());
    ASSERT_NE(e, nullptr) << i;
    EXPECT_EQ(e->count, 1);
    EXPECT_EQ(e->value, static_cast<const uint8_t*>(base->value) + 16 * i);
  }
  // The sampler took its unit; the float line for it and the short line were skipped.
  EXPECT_EQ(*static_cast<const int*>(Uniform(program, "uTex")->value), 3);
  EXPECT_EQ(*static_cast<const float*>(Uniform(program, "uScale")->value), 2.5f);
  GLint unit = -1;
  GLint program_ = ShaderProgramOf(program)->glProgram;
  glGetUniformiv(program_, glGetUniformLocation(program_, "uTex"), &unit);
  EXPECT_EQ(unit, 3);
  // An element set through its own entry lands in the shared cache.
  RStateUseProgram(program, 0);
  const float v[4] = {1, 2, 3, 4};
  EXPECT_EQ(ShaderSetUniform("uArr[3]", UNIFORM_VEC4, 1, v), 0);
  EXPECT_EQ(static_cast<const float*>(base->value)[12], 1.0f);
  RStateUseProgram(nullptr, 0);
}

TEST_F(ShaderTest, BlockSharedByTwoProgramsKeepsEveryMemberAndTheLargestSize) {
  WriteShader("v.glsl", kPlainVert);
  WriteShader("small.glsl",
              "layout(std140) uniform uShared { vec4 a; };\nout vec4 out_Color;\n"
              "void main() { out_Color = a; }\n");
  WriteShader(
      "large.glsl",
      "layout(std140) uniform uShared { vec4 a; mat3 n; vec4 b[4]; };\nout vec4 out_Color;\n"
      "void main() { out_Color = a + vec4(n[2], 0.0) + b[3]; }\n");
  WriteShader("small.shader", "Name: small\nVertShader: v.glsl\nFragShader: small.glsl\n");
  WriteShader("large.shader", "Name: large\nVertShader: v.glsl\nFragShader: large.glsl\n");
  ResNode* small = nullptr;
  ResNode* large = nullptr;
  ASSERT_EQ(ShaderProgramLoad(&small, "small", 0), 0);
  const float a[4] = {1, 2, 3, 4};
  ASSERT_EQ(UniformBlockSetMember("uShared", "v", "a", UNIFORM_VEC4, 1, a, 1), 0);
  EXPECT_EQ(UniformBlockGetSize("uShared"), 16);
  ASSERT_EQ(ShaderProgramLoad(&large, "large", 0), 0);
  EXPECT_EQ(UniformBlockGetSize("uShared"), 16 + 48 + 64);  // std140: mat3 columns 16 apart
  // The variant made under the small layout grows and takes the later members in bounds.
  const float n[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const float b[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9};
  ASSERT_EQ(UniformBlockSetMember("uShared", "v", "n", UNIFORM_MAT3, 1, n, 1), 0);
  ASSERT_EQ(UniformBlockSetMember("uShared", "v", "b", UNIFORM_VEC4, 4, b, 1), 0);
  const UniformVariant* v = UniformBlockVariant(UniformBlockFind("uShared"), "v");
  ASSERT_EQ(v->size, 128);
  const float* copy = reinterpret_cast<const float*>(v->data);
  EXPECT_EQ(copy[0], 1.0f);                   // a kept through the growth
  EXPECT_EQ(copy[4 + 4], 4.0f);               // second column of n at 16 bytes
  EXPECT_EQ(copy[4 + 8 + 2], 9.0f);           // third column's last row
  EXPECT_EQ(copy[(16 + 48 + 48) / 4], 9.0f);  // b[3]
  // The GL buffer holds the same bytes.
  float back[32] = {};
  glBindBuffer(GL_UNIFORM_BUFFER, v->buffer);
  glGetBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof back, back);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
  EXPECT_EQ(memcmp(back, v->data, sizeof back), 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShaderTest, AProgramOutsideTheTableDrawsItsMeshesTheStandardWay) {
  MeshDrawInstallBuiltins();
  const BuiltinProgram* standard = ShaderFindBuiltin("shader0");
  ASSERT_NE(standard, nullptr);
  ASSERT_NE(standard->draw, nullptr);
  WriteShader("v.glsl", kPlainVert);
  WriteShader("f.glsl", kPlainFrag);
  WriteShader("own.shader", "Name: own\nDescr: ours\nVertShader: v.glsl\nFragShader: f.glsl\n");
  ResNode* slot = nullptr;
  ASSERT_EQ(ShaderProgramLoad(&slot, "own", 0), 0);
  const ShaderProgram* own = ShaderProgramOf(slot);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->draw, standard->draw);
  EXPECT_EQ(own->drawOrder, standard->drawOrder);
}

TEST_F(ShaderTest, ReloadKeepsTheResourceAndReplacesTheGLProgram) {
  WriteShader("v.glsl", kPlainVert);
  WriteShader("f.glsl", kPlainFrag);
  WriteShader("re.shader", "Name: re\nDescr: first\nVertShader: v.glsl\nFragShader: f.glsl\n");
  ResNode* slot = nullptr;
  ASSERT_EQ(ShaderProgramLoad(&slot, "re", 0), 0);
  ResNode* first = slot;
  const GLuint oldProgram = ShaderProgramOf(slot)->glProgram;
  WriteShader("re.shader", "Name: re\nDescr: second\nVertShader: v.glsl\nFragShader: f.glsl\n");
  ASSERT_EQ(ShaderProgramLoad(&slot, "re", 1), 0);
  EXPECT_EQ(slot, first);
  EXPECT_STREQ(ShaderProgramOf(slot)->description, "second");
  EXPECT_EQ(glIsProgram(oldProgram), GL_FALSE);
  EXPECT_EQ(ShaderProgramGLName("re"), ShaderProgramOf(slot)->glProgram);
  ASSERT_NE(ShaderFindObject(1, "re"), nullptr);
  EXPECT_EQ(ShaderFindObject(2, "re"), nullptr);
  // Unloading frees the file's shader objects.
  EXPECT_EQ(ShaderUnloadFile(slot, "re"), 0);
  EXPECT_EQ(ShaderFindObject(0, "re"), nullptr);
  EXPECT_EQ(ShaderUnloadFile(slot, "absent"), -9293);
}

// A program reloaded while current stays current on its new GL program: the initial values and a
// value set after the reload are read back from the new program, and the old one is gone. A
// reload that fails before linking leaves the program current on the GL program it had.
TEST_F(ShaderTest, AProgramReloadedWhileCurrentTakesItsValuesOnTheNewGLProgram) {
  WriteShader("v.glsl", kPlainVert);
  WriteShader("tint.glsl",
              "uniform float uScale;\nuniform vec4 uTint;\nout vec4 out_Color;\n"
              "void main() { out_Color = uTint * uScale; }\n");
  WriteShader("tint.shader",
              "Name: tint\nVertShader: v.glsl\nFragShader: tint.glsl\nVertData: in_Position 0\n"
              "UniformData: float uScale 2.5\n");
  ResNode* slot = nullptr;
  ASSERT_EQ(ShaderProgramLoad(&slot, "tint", 0), 0);
  RStateUseProgram(slot, 0);
  const float first[4] = {1, 2, 3, 4};
  ASSERT_EQ(ShaderSetUniform("uTint", UNIFORM_VEC4, 1, first), 0);
  const GLuint oldProgram = ShaderProgramOf(slot)->glProgram;

  WriteShader("tint.shader",
              "Name: tint\nVertShader: v.glsl\nFragShader: tint.glsl\nVertData: in_Position 0\n"
              "UniformData: float uScale 0.75\n");
  ASSERT_EQ(ShaderProgramLoad(&slot, "tint", 1), 0);
  const GLuint program = ShaderProgramOf(slot)->glProgram;
  ASSERT_NE(program, oldProgram);
  EXPECT_EQ(RStateGet()->programRes, slot);
  GLint active = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &active);
  EXPECT_EQ(active, static_cast<GLint>(program));
  EXPECT_EQ(glIsProgram(oldProgram), GL_FALSE);
  const float second[4] = {5, 6, 7, 8};
  ASSERT_EQ(ShaderSetUniform("uTint", UNIFORM_VEC4, 1, second), 0);
  float scale = 0, tint[4] = {};
  glGetUniformfv(program, glGetUniformLocation(program, "uScale"), &scale);
  glGetUniformfv(program, glGetUniformLocation(program, "uTint"), tint);
  EXPECT_EQ(scale, 0.75f);
  EXPECT_EQ(std::vector<float>(tint, tint + 4), std::vector<float>(second, second + 4));

  WriteShader("tint.shader", "Name: tint\nVertShader: v.glsl\nFragShader: absent.glsl\n");
  EXPECT_EQ(ShaderProgramLoad(&slot, "tint", 1), -9293);
  EXPECT_EQ(RStateGet()->programRes, slot);
  glGetIntegerv(GL_CURRENT_PROGRAM, &active);
  EXPECT_EQ(active, static_cast<GLint>(program));
  RStateUseProgram(nullptr, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A start builds every row it loads: each one that fails (no file, a source file missing, a
// compile or a link failing) is logged on a line of its own and leaves its row empty, with no
// resource under its name, and the others build. A second start builds every row again: the built
// ones into their resources, a failed one, mended, into a new one.
TEST_F(ShaderTest, EachProgramThatFailsAtTheStartIsLoggedOnALineOfItsOwn) {
  WriteShader("v.glsl", kPlainVert);
  WriteShader("f.glsl", kPlainFrag);
  WriteShader("broken.glsl", "void main() { this is not glsl }\n");
  WriteShader(
      "unresolved.glsl",
      "void Tint();\nout vec4 out_Color;\nvoid main() { Tint(); out_Color = vec4(1.0); }\n");
  const std::string good = "VertShader: v.glsl\nFragShader: f.glsl\nVertData: in_Position 0\n";
  WriteShader("shaderS.shader", "Name: shaderS\nVertShader: v.glsl\nFragShader: broken.glsl\n");
  WriteShader("shaderSA.shader", "Name: shaderSA\n" + good);
  WriteShader("shaderC.shader", "Name: shaderC\nVertShader: v.glsl\nFragShader: absent.glsl\n");
  WriteShader("shaderC_sk.shader",
              "Name: shaderC_sk\nVertShader: v.glsl\nFragShader: unresolved.glsl\n");
  WriteShader("shader0.shader", "Name: shader0\n" + good);
  testenv::TruncateGameLog();
  ASSERT_EQ(ShaderSysInit(), 0);
  const std::string log = testenv::ReadGameLog();
  const std::map<std::string, int> kCodes = {
      {"shaderS", -9596}, {"shaderC", -9293}, {"shaderC_sk", -9596}, {"shader1", -9293}};
  int loaded = 0, lines = 0;
  for (size_t at = 0; (at = log.find("Failed to load shader: ", at)) != std::string::npos; ++at)
    lines++;
  for (int i = 0; i < SHADER_BUILTIN_COUNT; ++i) {
    const BuiltinProgram* row = ShaderBuiltin(i);
    if (!row->load) continue;
    loaded++;
    SCOPED_TRACE(row->name);
    const std::string line = std::string("Failed to load shader: ") + row->name + " (ec=";
    const size_t at = log.find(line);
    if (strcmp(row->name, "shaderSA") == 0 || strcmp(row->name, "shader0") == 0) {
      ASSERT_NE(row->program, nullptr);
      EXPECT_GT(ShaderProgramOf(row->program)->glProgram, 0);
      EXPECT_EQ(at, std::string::npos);
      continue;
    }
    EXPECT_EQ(row->program, nullptr);
    EXPECT_EQ(ResFind(nullptr, row->name, RESSUB_SHADERPROGRAM, nullptr), nullptr);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos);
    const auto code = kCodes.find(row->name);
    if (code != kCodes.end()) {
      EXPECT_EQ(log.compare(at + line.size(), std::to_string(code->second).size() + 1,
                            std::to_string(code->second) + ","),
                0)
          << log.substr(at, log.find('\n', at) - at);
    }
  }
  EXPECT_EQ(lines, loaded - 2);

  ResNode* kept = ShaderFindBuiltin("shaderSA")->program;
  WriteShader("shaderS.shader", "Name: shaderS\n" + good);
  ASSERT_EQ(ShaderSysInit(), 0);
  EXPECT_EQ(ShaderFindBuiltin("shaderSA")->program, kept);
  EXPECT_GT(ShaderProgramOf(kept)->glProgram, 0);
  ResNode* mended = ShaderFindBuiltin("shaderS")->program;
  ASSERT_NE(mended, nullptr);
  EXPECT_GT(ShaderProgramOf(mended)->glProgram, 0);
  EXPECT_EQ(ResFind(nullptr, "shaderS", RESSUB_SHADERPROGRAM, nullptr), mended);
}

// A second start in the same process builds the programs again into their resources and leaves
// what the first one left: as many programs and shader objects, and in the sanitizer build no
// memory that nothing refers to.
TEST_F(ShaderTest, ASecondStartLeavesWhatTheFirstDid) {
  CopyDataSetShaders();
  auto Count = [](const char* group) {
    ResNode* g = nullptr;
    ResGetByName(group, RESSUB_GROUP, &g);
    return g ? Members(g).size() : 0u;
  };
  ASSERT_EQ(ShaderSysInit(), 0);
  const size_t programs = Count("shaderprograms"), shaders = Count("shaders");
  std::vector<ResNode*> first;
  for (int i = 0; i < SHADER_BUILTIN_COUNT; ++i) first.push_back(ShaderBuiltin(i)->program);
  ASSERT_EQ(ShaderSysInit(), 0);
  EXPECT_EQ(Count("shaderprograms"), programs);
  EXPECT_EQ(Count("shaders"), shaders);
  for (int i = 0; i < SHADER_BUILTIN_COUNT; ++i) {
    EXPECT_EQ(ShaderBuiltin(i)->program, first[i]) << ShaderBuiltin(i)->name;
    if (first[i]) EXPECT_GT(ShaderProgramOf(first[i])->glProgram, 0) << ShaderBuiltin(i)->name;
  }
#if defined(ZQ_SANITIZE)
  EXPECT_EQ(0, __lsan_do_recoverable_leak_check()) << "the leak report is above";
#endif
}

}  // namespace
