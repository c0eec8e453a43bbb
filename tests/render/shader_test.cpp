// Shader programs loaded from ".shader" files and compiled on the test window's GL context.
#include <ctype.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "render/blocklayout.h"
#include "render/meshdraw.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/uniforms.h"
#include "tests/support/gl_window.h"
#include "tests/support/mutation.h"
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
  // The built-in rows without a file stay empty and are named on one line, not one line each.
  EXPECT_EQ(ShaderFindBuiltin("shader13")->program, nullptr);
  const std::string log = testenv::ReadGameLog();
  EXPECT_EQ(log.find("Failed to load shader: "), std::string::npos) << log;
  const size_t summary = log.find("Shader programs not in the data set: ");
  ASSERT_NE(summary, std::string::npos) << log;
  EXPECT_EQ(log.find("Shader programs not in the data set: ", summary + 1), std::string::npos);
  const std::string line = log.substr(summary, log.find('\n', summary) - summary);
  std::set<std::string> named;
  std::string list = line.substr(line.find('(') + 1);
  for (size_t at = 0, end; at < list.size(); at = end + 2) {
    end = list.find_first_of(",)", at);
    if (end == std::string::npos) break;
    named.insert(list.substr(at, end - at));
  }
  EXPECT_EQ(named.count("shader13"), 1u) << line;
  EXPECT_EQ(named.count("shader0"), 0u) << line;
  EXPECT_NE(line.find(": " + std::to_string(named.size()) + " of "), std::string::npos) << line;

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

// The data set holds a file for every row loaded at start, and every one of those programs
// compiles and links (built here, at its first use); the rows loaded only on demand stay empty.
TEST_F(ShaderTest, EveryProgramLoadedAtStartIsInTheDataSetAndBuilds) {
  CopyDataSetShaders();
  testenv::TruncateGameLog();
  ASSERT_EQ(ShaderSysInit(), 0);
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
    EXPECT_GT(p->glProgram, 0);
  }
  EXPECT_EQ(loaded, 108);
  const std::string log = testenv::ReadGameLog();
  EXPECT_EQ(log.find("Shader programs not in the data set"), std::string::npos) << log;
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

// The blocks' registry as text: each block's size and its members' layouts, by name.
std::string Registry(std::initializer_list<const char*> blocks) {
  std::string out;
  for (const char* name : blocks) {
    UniformBlock* block = UniformBlockFind(name);
    if (!block) {
      out += std::string(name) + " none\n";
      continue;
    }
    std::map<std::string, std::string> members;
    HashTableForEach(
        &block->members,
        [](HashEntry* e, void* user) {
          const ShaderBlockMember* m = static_cast<const ShaderBlockMember*>(e->value);
          (*static_cast<std::map<std::string, std::string>*>(user))[m->name] =
              std::to_string(m->offset) + " " + std::to_string(m->type) + " " +
              std::to_string(m->arraySize) + " " + std::to_string(m->arrayStride) + " " +
              std::to_string(m->matrixStride);
          return 0;
        },
        &members);
    out += std::string(name) + " " + std::to_string(block->dataSize) + "\n";
    for (const auto& m : members) out += "  " + m.first + " " + m.second + "\n";
  }
  return out;
}

// The start reads the built-in programs' files but links none: a program is built when first
// used, once, without disturbing the current one; the programs that declare the blocks and the
// standard blocks' set-up wait for the first use of any of them.
TEST_F(ShaderTest, BuiltInProgramsAreBuiltAtTheirFirstUseOnce) {
  CopyDataSetShaders();
  LinkCounter links;
  ASSERT_EQ(ShaderSysInit(), 0);
  RStateGet()->shadowParams = {0.0f, 70.0f, 0.5f};
  ASSERT_EQ(RStateResetFramebuffer(), 0);
  RStateGet()->shadowParams = {0.0f, 10.0f, 0.25f};  // the waiting set-up keeps the earlier ones
  EXPECT_EQ(gLinks, 0);
  EXPECT_EQ(ShaderBlocksWaiting(), 1);
  ResNode* s = ShaderFindBuiltin("shaderS")->program;
  ResNode* sa = ShaderFindBuiltin("shaderSA")->program;
  ASSERT_NE(s, nullptr);
  ASSERT_NE(sa, nullptr);
  EXPECT_STREQ(sa->name, "shaderSA");
  EXPECT_EQ(ShaderProgramPayload(sa)->build, SHADER_BUILD_PENDING);
  EXPECT_EQ(ShaderProgramPayload(sa)->glProgram, 0);
  EXPECT_EQ(ShaderProgramPayload(sa)->drawOrder, 128);  // the row's columns are there already

  RStateUseProgram(s, 0);  // the blocks read from the programs' text, then shaderS
  const int afterFirst = gLinks;
  EXPECT_EQ(afterFirst, 1);
  EXPECT_EQ(ShaderBlocksWaiting(), 0);
  EXPECT_EQ(ShaderProgramPayload(s)->build, SHADER_BUILD_DONE);
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(current, ShaderProgramOf(s)->glProgram);
  UniformBlock* fog = UniformBlockFind("uFogData");
  ASSERT_NE(fog, nullptr);
  ASSERT_NE(UniformBlockVariant(fog, "FogOff"), nullptr);
  EXPECT_EQ(RStateGet()->bindings[5].buffer, UniformBlockVariant(fog, "FogOff")->buffer);
  UniformBlock* shadow = UniformBlockFind("uShadMapData");
  ASSERT_NE(shadow, nullptr);
  const ShaderBlockMember* params =
      static_cast<const ShaderBlockMember*>(HashTableGet(&shadow->members, "uShadParams", nullptr));
  ASSERT_NE(params, nullptr);
  const float* off =
      reinterpret_cast<const float*>(UniformBlockVariant(shadow, "ShadOff")->data + params->offset);
  EXPECT_EQ(off[1], 70.0f);
  EXPECT_EQ(off[2], 0.5f);

  EXPECT_EQ(ShaderProgramPayload(sa)->build, SHADER_BUILD_PENDING);
  ASSERT_NE(ShaderProgramOf(sa), nullptr);
  EXPECT_EQ(gLinks, afterFirst + 1);
  EXPECT_GT(ShaderProgramOf(sa)->glProgram, 0);
  EXPECT_EQ(ShaderProgramOf(sa)->stdFlags & SHADER_STD_MATRIX_BLOCK,
            static_cast<uint32_t>(SHADER_STD_MATRIX_BLOCK));
  EXPECT_EQ(gLinks, afterFirst + 1);
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(current, ShaderProgramOf(s)->glProgram);
  EXPECT_EQ(RStateGet()->programRes, s);
  RStateUseProgram(nullptr, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// One block's members as text, by name: offset, type, array size, array and matrix strides.
std::string MemberText(const ShaderBlockMember* members, int count) {
  std::map<std::string, std::string> byName;
  for (int i = 0; i < count; ++i) {
    const ShaderBlockMember& m = members[i];
    byName[m.name] = std::to_string(m.offset) + " " + std::to_string(m.type) + " " +
                     std::to_string(m.arraySize) + " " + std::to_string(m.arrayStride) + " " +
                     std::to_string(m.matrixStride);
  }
  std::string out;
  for (const auto& m : byName) out += "  " + m.first + " " + m.second + "\n";
  return out;
}

// The data set's blocks are read from the programs' text, with no program linked for them, and
// the registry holds what building every program reports, member for member.
TEST_F(ShaderTest, TheBlocksRegisterWhatEveryProgramReports) {
  CopyDataSetShaders();
  LinkCounter links;
  ASSERT_EQ(ShaderSysInit(), 0);
  const auto blocks = {"uFogData",
                       "uStandardModelViewProjMatrixData",
                       "uLightData",
                       "uShadMapData",
                       "uSkelMatsData",
                       "uSSAO_Data",
                       "uPointLightData",
                       "uPointLightDataGeo",
                       "uSpotLightData",
                       "uSpotLightDataGeo",
                       "uHemiAmbientLightData"};
  const std::string first = Registry(blocks);
  EXPECT_EQ(gLinks, 0);
  EXPECT_EQ(first.find(" none"), std::string::npos) << first;
  int programs = 0;
  for (int i = 0; i < SHADER_BUILTIN_COUNT; ++i) {
    ResNode* program = ShaderBuiltin(i)->program;
    if (!program) continue;
    ++programs;
    const ShaderProgram* built = ShaderProgramOf(program);
    ASSERT_NE(built, nullptr) << ShaderBuiltin(i)->name;
    for (const char* name : blocks) {
      const ShaderBlockLayout* gl = Block(program, name);
      if (!gl) continue;
      UniformBlock* registered = UniformBlockFind(name);
      ASSERT_NE(registered, nullptr) << name;
      EXPECT_EQ(registered->dataSize, gl->dataSize) << ShaderBuiltin(i)->name << " " << name;
      std::vector<ShaderBlockMember> held;
      for (int m = 0; m < gl->memberCount; ++m) {
        const ShaderBlockMember* r = static_cast<const ShaderBlockMember*>(
            HashTableGet(&registered->members, gl->members[m].name, nullptr));
        if (r) held.push_back(*r);
      }
      EXPECT_EQ(MemberText(held.data(), static_cast<int>(held.size())),
                MemberText(gl->members, gl->memberCount))
          << ShaderBuiltin(i)->name << " " << name;
    }
  }
  EXPECT_EQ(gLinks, programs);
  EXPECT_EQ(Registry(blocks), first);
}

// Blocks the text reader follows, each the start of a vertex stage.
const char* const kReadableBlocks[] = {
    // Packing of scalars and vectors: a three-vector leaves room for one scalar.
    "layout(std140) uniform uA { float a; vec3 b; float c; vec2 d; vec2 e; int f; vec4 g;"
    " bool h; ivec3 i; uint j; };\n",
    // Arrays and matrices: every element on 16 bytes, a matrix as its columns.
    "layout(std140) uniform uB { float a[3]; vec2 b[2]; mat3 c; mat4 d[2]; float e[1];"
    " mat2x3 f; vec3 g; mat3x4 h; };\n",
    // Structs, nested and in arrays, each member listed on its own.
    "struct S { vec3 p; float q; vec2 r; };\nstruct T { S s; float w[2]; };\n"
    "layout(std140) uniform uC { S one; T many[2]; float tail; };\n",
    // The preprocessor: defines, conditions, comments; two blocks in one stage.
    "#define COUNT 3\n#if COUNT > 2 && defined(COUNT) && !defined MISSING\n#define N COUNT\n"
    "#else\n#define N 1\n#endif\n"
    "layout(std140) uniform uD { vec4 v[N]; /* } */ float w; // layout(std140) uniform uNo {\n"
    "};\n#ifdef MISSING\nlayout(std140) uniform uGone { vec4 x; };\n#elif N == 3\n"
    "layout(std140, column_major) uniform uE { highp vec2 a, b[2]; };\n#endif\n"
    "layout(std140) uniform;\nuniform vec4 uPlain;\n",
};

// Layouts read from the text are those the GL gives a linked program.
TEST_F(ShaderTest, BlockLayoutsReadFromTheTextAreTheGLs) {
  int n = 0;
  for (const char* text : kReadableBlocks) {
    SCOPED_TRACE(text);
    const std::string name = "layout" + std::to_string(n++);
    WriteShader(
        name + ".glsl",
        std::string(text) + "in vec4 in_Position;\nvoid main() { gl_Position = in_Position; }\n");
    WriteShader("f.glsl", kPlainFrag);
    WriteShader(name + ".shader",
                "Name: " + name + "\nVertShader: " + name + ".glsl\nFragShader: f.glsl\n");
    ResNode* slot = nullptr;
    ASSERT_EQ(ShaderProgramLoad(&slot, name.c_str(), 0), 0);
    std::vector<TextBlockLayout> layouts;
    ASSERT_TRUE(BlockLayoutsFromText(ShaderDefines(), text, &layouts));
    ASSERT_FALSE(layouts.empty());
    for (const TextBlockLayout& b : layouts) {
      const ShaderBlockLayout* gl = Block(slot, b.layout.name);
      ASSERT_NE(gl, nullptr) << b.layout.name;
      EXPECT_EQ(b.layout.dataSize, gl->dataSize) << b.layout.name;
      EXPECT_EQ(MemberText(b.layout.members, b.layout.memberCount),
                MemberText(gl->members, gl->memberCount))
          << b.layout.name;
    }
  }
}

// What the reader does not follow makes it give up: other layouts, instance names, row-major
// matrices, unknown types, conditions it cannot evaluate, macros with parameters, a struct declared
// twice. Damaged texts give up or give members that lie inside their block.
TEST(BlockLayoutTextTest, WhatTheReaderDoesNotFollowItGivesUpOn) {
  const char* const unreadable[] = {
      "layout(shared) uniform uA { vec4 a; };\n",
      "uniform uA { vec4 a; };\n",
      "layout(std140) uniform uA { vec4 a; } inst;\n",
      "layout(std140) uniform uA { layout(row_major) mat4 m; };\n",
      "layout(std140, row_major) uniform uA { mat4 m; };\n",
      "#if UNDEFINED_NAME\n#endif\n",
      "#if 1\n",
      "#define F(x) x\nlayout(std140) uniform uA { vec4 a[F(2)]; };\n",
      "layout(std140) uniform uA { dvec2 a; };\n",
      "layout(std140) uniform uA { Unknown a; };\n",
      "#error stop\n",
      // A struct declared again, the second time with a member of its own type.
      "struct S { float a; };\nstruct S { S b; };\nlayout(std140) uniform uA { S s; };\n",
      "struct S { vec4 a; };\nstruct S { vec4 b; vec4 c; };\nlayout(std140) uniform uA { S s; };\n",
  };
  for (const char* text : unreadable) {
    std::vector<TextBlockLayout> layouts;
    EXPECT_FALSE(BlockLayoutsFromText("", text, &layouts)) << text;
  }
  std::vector<std::string> seeds(std::begin(kReadableBlocks), std::end(kReadableBlocks));
  for (const char* file : {"std_light.glsl", "std_skin.glsl", "deferred_spotgeo.frag"})
    seeds.push_back(testenv::ReadFile(testenv::SourceDataDir() + "/prod/shaders/" + file));
  testenv::Mutator mutate(46);
  for (const std::string& seed : seeds) {
    for (int i = 0; i < 1000; ++i) {
      const std::string text = mutate(seed);
      std::vector<TextBlockLayout> layouts;
      if (!BlockLayoutsFromText("#define MAX_SKEL_MATS 4\n", text, &layouts)) continue;
      for (const TextBlockLayout& b : layouts) {
        ASSERT_EQ(b.layout.members, b.members.data());
        for (const ShaderBlockMember& m : b.members) {
          ASSERT_GE(m.offset, 0) << text;
          ASSERT_LE(m.offset + 4, b.layout.dataSize) << text;
        }
      }
    }
  }
}

// A program that fails to build at its first use is logged and is no program from then on. A
// block of a layout that a probe cannot vouch for is registered by building a program that
// declares it; when that one fails, by another.
TEST_F(ShaderTest, AProgramThatFailsAtItsFirstUseIsLoggedAndLeavesItsBlocksToAnother) {
  // The macro with a parameter is more than the text reader follows: a probe reads the block.
  WriteShader("blockv.glsl",
              "#define ONE(n) n\nlayout(std140) uniform uTestData { vec4 uTint[ONE(1)]; };\n"
              "in vec4 in_Position;\nvoid main() { gl_Position = in_Position + uTint[0]; }\n");
  WriteShader("otherv.glsl",
              "uniform uOther { vec4 uTint2; };\nin vec4 in_Position;\n"
              "void main() { gl_Position = in_Position + uTint2; }\n");
  WriteShader("f.glsl", kPlainFrag);
  WriteShader("broken.glsl", "void main() { this is not glsl }\n");
  WriteShader("shaderS.shader",
              "Name: shaderS\nVertShader: blockv.glsl\nFragShader: broken.glsl\n");
  WriteShader("shaderSA.shader", "Name: shaderSA\nVertShader: blockv.glsl\nFragShader: f.glsl\n");
  WriteShader("shaderC.shader",
              "Name: shaderC\nVertShader: otherv.glsl\nFragShader: broken.glsl\n");
  WriteShader("shaderC_sk.shader",
              "Name: shaderC_sk\nVertShader: otherv.glsl\nFragShader: f.glsl\n");
  LinkCounter links;
  ASSERT_EQ(ShaderSysInit(), 0);
  EXPECT_EQ(gLinks, 0);
  ResNode* s = ShaderFindBuiltin("shaderS")->program;
  ASSERT_NE(s, nullptr);
  testenv::TruncateGameLog();
  EXPECT_EQ(UniformBlockGetSize("uTestData"), 16);  // from a probe of shaderS
  EXPECT_EQ(ShaderProgramPayload(s)->build, SHADER_BUILD_PENDING);
  EXPECT_EQ(UniformBlockGetSize("uOther"), 16);  // shaderC failed, shaderC_sk built
  EXPECT_EQ(gLinks, 2);
  std::string log = testenv::ReadGameLog();
  EXPECT_NE(log.find("Failed to load shader: shaderC (ec=-9596"), std::string::npos) << log;
  EXPECT_EQ(log.find("shaderS "), std::string::npos) << log;
  EXPECT_EQ(ShaderFindBuiltin("shaderC")->program, nullptr);
  EXPECT_EQ(ShaderProgramPayload(ShaderFindBuiltin("shaderC_sk")->program)->build,
            SHADER_BUILD_DONE);

  EXPECT_EQ(ShaderProgramOf(s), nullptr);
  EXPECT_NE(testenv::ReadGameLog().find("Failed to load shader: shaderS (ec=-9596"),
            std::string::npos);
  EXPECT_EQ(ShaderFindBuiltin("shaderS")->program, nullptr);
  EXPECT_EQ(ShaderProgramOf(s), nullptr);  // tried once
  EXPECT_NE(ShaderProgramOf(ShaderFindBuiltin("shaderSA")->program), nullptr);
  EXPECT_EQ(gLinks, 3);
  // No resource goes by a failed program's name.
  for (const char* name : {"shaderS", "shaderC"}) {
    EXPECT_EQ(ResFind(nullptr, name, RESSUB_SHADERPROGRAM, nullptr), nullptr) << name;
  }
}

}  // namespace
