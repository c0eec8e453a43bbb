// The uniform upload cache, block variants and the program and binding-point calls of the state
// cache, against the recording GL table (no context).
#include <gtest/gtest.h>
#include <vector>
#include <cmath>

#include <math.h>
#include <string.h>

#include "objects/dispres.h"
#include "render/camera.h"
#include "render/rendertarget.h"
#include "render/rendertex.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/uniforms.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/res_fixture.h"

namespace {

// Checks that the uniform and state caches call GL only when something changes, by comparing the
// calls a recorder logs as text. A test usually makes a program or registers a block, makes it
// current or gives it a variant, clears the log, runs a setter and compares the log or the cached
// state. Uniform setters act on the program that RStateUseProgram made current, so that call comes
// first. The state cache, the statistics and the table of builtin programs are shared between
// tests, which is why SetUp resets the first two and tests put back the switches and table rows
// they change.
struct UniformsTest : resfix::ResTest {
  GLRecorder gl;
  void SetUp() override {
    resfix::ResTest::SetUp();
    ResGetServices()->freeData = ShaderFreeResource;
    // Blocks of earlier tests whose resources went without this release leave counts behind.
    *UniformGetStats() = UniformStats{};
    // The limit is in place before RStateInit sets up the cache, giving points 0 to 15; the
    // binding test counts on 16 being refused.
    gl.integers[GL_MAX_UNIFORM_BUFFER_BINDINGS] = 16;
    RStateInit();
    // Drops the calls made by the setup, so that a test's log starts empty.
    gl.Clear();
  }
  // A program resource with the given uniforms (name, type, count), GL program 7.
  ResNode* MakeProgram(const char* name,
                       std::initializer_list<std::tuple<const char*, int, int>> uniforms) {
    ResNode* res = nullptr;
    EXPECT_EQ(ShaderProgramCreate(&res, name, "", 7), 0);
    // Locations count up from 10 in list order, so expected calls can be written by hand: the
    // third uniform of a program is at 12.
    int location = 10;
    for (const auto& u : uniforms) {
      // The recorder must know the location before the uniform is added to the program, or the
      // calls would not carry the expected number.
      gl.uniformLocations[std::get<0>(u)] = location++;
      EXPECT_EQ(ShaderProgramAddUniform(res, std::get<0>(u), std::get<1>(u), std::get<2>(u)), 0);
    }
    return res;
  }
  // A block layout: vec4 "a" at 0 and mat3 "n" at 16 with 16-byte columns, size bytes in all,
  // and optionally vec4 "c" at 80.
  static void Register(const char* block, int size, bool withC) {
    // One buffer holds the header and, straight after it, room for three member records. It goes
    // out of scope on return, while tests write members by name afterwards, so the registered
    // block must not depend on it.
    uint8_t bytes[sizeof(ShaderBlockLayout) + 3 * sizeof(ShaderBlockMember)] = {};
    ShaderBlockLayout* layout = reinterpret_cast<ShaderBlockLayout*>(bytes);
    ShaderBlockMember* m = reinterpret_cast<ShaderBlockMember*>(layout + 1);
    layout->dataSize = size;
    // The third record is filled in either way but counts only with withC. The mat3 ends at 16 + 2
    // * 16 + 12 = 60, so 64 bytes hold the first two members; "c" ends at 96.
    layout->memberCount = withC ? 3 : 2;
    layout->members = m;
    m[0] = ShaderBlockMember{"a", 0, 0, 0, 0, UNIFORM_VEC4, 1};
    m[1] = ShaderBlockMember{"n", 1, 16, 0, 16, UNIFORM_MAT3, 1};
    m[2] = ShaderBlockMember{"c", 2, 80, 0, 0, UNIFORM_VEC4, 1};
    ASSERT_EQ(UniformBlockRegister(block, layout, 1), 0);
  }
};

TEST_F(UniformsTest, SettersUploadOnlyChangedValues) {
  const float v[4] = {1, 2, 3, 4};
  EXPECT_EQ(ShaderSetUniform("uColor", UNIFORM_VEC4, 1, v), -1);  // no program
  ResNode* p = MakeProgram("p", {{"uColor", UNIFORM_VEC4, 1},
                                 {"uCount", UNIFORM_INT, 1},
                                 {"uWeights", UNIFORM_FLOAT, 4},
                                 {"uMatrix", UNIFORM_MAT4, 1}});
  RStateUseProgram(p, 0);
  // Making the program current is itself recorded, so the log is cleared before the setters are
  // measured.
  gl.Clear();
  EXPECT_EQ(ShaderSetUniform("uColor", UNIFORM_VEC4, 1, v), 0);
  EXPECT_EQ(ShaderSetUniform("uColor", UNIFORM_VEC4, 1, v), 0);
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"Uniform4fv(10,1,1,2,3,4)"}));
  gl.Clear();
  const float w[6] = {1, 1, 1, 1, 1, 1};
  // The results tell the refusals apart: -1 for a null name, a negative count or the type 10, -2
  // for a name the program lacks, -3 for a type that does not fit. A count of 0 succeeds without a
  // call.
  const struct {
    const char* name;
    int type, count, result;
  } kCases[] = {
      {"uColor", UNIFORM_VEC4, 0, 0},    // nothing to do
      {"uCount", UNIFORM_FLOAT, 1, -3},  // a float into an int
      {"uAbsent", UNIFORM_VEC4, 1, -2}, {"uColor", UNIFORM_VEC4, -1, -1}, {"uColor", 10, 1, -1},
      {nullptr, UNIFORM_VEC4, 1, -1},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(ShaderSetUniform(c.name, c.type, c.count, w), c.result) << (c.name ? c.name : "null");
  EXPECT_TRUE(gl.calls.empty());
  EXPECT_EQ(ShaderSetUniformFloatArray("uWeights", 6, w), 0);  // the array's 4 only
  // Six values are cut to the array's length of 4. The recorded text gives the location, the count
  // and the first value.
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"Uniform1fv(12,4,1)"}));
  // Through a handle the same cache answers.
  ShaderUniform* color = ShaderGetUniform("uColor");
  ASSERT_NE(color, nullptr);
  gl.Clear();
  EXPECT_EQ(ShaderUniformSet(color, UNIFORM_VEC4, 1, v), 0);
  EXPECT_TRUE(gl.calls.empty());
  EXPECT_EQ(ShaderSetUniformInt("uCount", 3), 0);
  EXPECT_EQ(gl.Count("Uniform1iv(11,1,3)"), 1);
  EXPECT_EQ(ShaderHasUniform("uCount"), 1);
  EXPECT_EQ(ShaderHasUniform("uAbsent"), 0);
  // A matrix: uploaded when one of its 16 floats differs from the cached ones.
  float m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Three sets give two uploads: the second repeats the first, and the third differs in m[14]
  // alone.
  gl.Clear();
  EXPECT_EQ(ShaderSetUniformMat4("uMatrix", m), 0);
  EXPECT_EQ(ShaderSetUniformMat4("uMatrix", m), 0);
  m[14] = 0.5f;
  EXPECT_EQ(ShaderSetUniformMat4("uMatrix", m), 0);
  EXPECT_EQ(gl.Count("UniformMatrix4fv(13,1)"), 2);
  EXPECT_EQ(ShaderSetUniformMat4("uColor", m), -3);
  // Each write refused for its type is counted, the last by its name.
  EXPECT_EQ(UniformGetStats()->refused, 2);
  EXPECT_STREQ(UniformGetStats()->refusedName, "uColor");
  UniformGetStats()->refused = 0;
}

TEST_F(UniformsTest, BlurKernelsFillOffsetsCountsAndNormalisedWeights) {
  ResNode* p = MakeProgram(
      "blur",
      {{"uOffsets", UNIFORM_VEC2, 64}, {"uCount", UNIFORM_INT, 1}, {"uKernel", UNIFORM_FLOAT, 64}});
  RStateUseProgram(p, 0);
  // 2 x 3 taps on a 100 x 50 target, step 2: columns -0.5, 0.5 and rows -1, 0, 1 (x 0.02, 0.04).
  ASSERT_EQ(0, BlurSetOffsets(2, 3, 100, 50, 2));
  // Reads the cached copy kept with the uniform. The pointer is used again after the next
  // BlurSetOffsets, so that call must write into the same storage.
  const float* off = static_cast<const float*>(ShaderGetUniform("uOffsets")->value);
  // Taps run along a row first, as x, y pairs. A column at 0.5 with step 2 gives 0.5 * 2 / 100 =
  // 0.01, and a row at 1 gives 1 * 2 / 50 = 0.04.
  const float expected[6][2] = {{-0.01f, -0.04f}, {0.01f, -0.04f}, {-0.01f, 0},
                                {0.01f, 0},       {-0.01f, 0.04f}, {0.01f, 0.04f}};
  for (int k = 0; k < 6; k++) {
    EXPECT_FLOAT_EQ(expected[k][0], off[2 * k]) << k;
    EXPECT_FLOAT_EQ(expected[k][1], off[2 * k + 1]) << k;
  }
  EXPECT_EQ(6, *static_cast<const int*>(ShaderGetUniform("uCount")->value));
  ASSERT_EQ(0, BlurSetOffsets(3, 1, 30, 10, 0));  // step 0 counts 1; odd sides centred
  EXPECT_FLOAT_EQ(-1.0f / 30, off[0]);
  // off[3] is the y of the second tap; with a single row, y is 0 for it.
  EXPECT_FLOAT_EQ(0, off[3]);

  // 3 x 1 at sigma 1: weights e^-0.5 : 1 : e^-0.5, summing to the scale.
  ASSERT_EQ(0, BlurSetGaussianKernel(3, 1, 1.0f, 2.0f));
  const float* kernel = static_cast<const float*>(ShaderGetUniform("uKernel")->value);
  // The side weight is about 0.607 and the sum 2.213, so at scale 2 the kernel is about 0.548,
  // 0.904, 0.548.
  const float side = expf(-0.5f), sum = 1 + 2 * side;
  EXPECT_FLOAT_EQ(2 * side / sum, kernel[0]);
  EXPECT_FLOAT_EQ(2 / sum, kernel[1]);
  EXPECT_FLOAT_EQ(kernel[0], kernel[2]);

  // Every sigma sums to the scale; sigma 0 and tiny sigmas put it on the middle taps, never NaN.
  struct {
    int w, h;
    float sigma;
    std::vector<float> centre;  // expected weights of the middle taps, empty: only the sum
  } cases[] = {{5, 5, 0.5f, {}},
               {4, 4, 1.0f, {}},
               {7, 1, 10.0f, {}},
               {3, 3, 0.0f, {0, 0, 0, 0, 1.5f}},
               {4, 1, 0.0f, {0, 0.75f, 0.75f, 0}},
               {4, 2, 1e-6f, {0, 0.375f, 0.375f, 0}}};
  // With an even side no tap lies on the centre, so the middle ones share the weight: 4 x 1 splits
  // 1.5 into two of 0.75, and 4 x 2 into four of 0.375, of which the list names only the first
  // row.
  for (const auto& c : cases) {
    ASSERT_EQ(0, BlurSetGaussianKernel(c.w, c.h, c.sigma, 1.5f));
    kernel = static_cast<const float*>(ShaderGetUniform("uKernel")->value);
    double total = 0;
    for (int k = 0; k < c.w * c.h; k++) {
      // At a tiny sigma the exponentials of an even kernel all underflow to 0, and dividing by
      // their sum would give NaN; hence the check for finite values before adding up.
      ASSERT_TRUE(std::isfinite(kernel[k])) << c.w << "x" << c.h << " sigma " << c.sigma;
      total += kernel[k];
    }
    EXPECT_NEAR(1.5, total, 1e-5) << c.w << "x" << c.h << " sigma " << c.sigma;
    for (size_t k = 0; k < c.centre.size(); k++) EXPECT_FLOAT_EQ(c.centre[k], kernel[k]) << k;
  }

  // The post effects set the same few kernels every frame: each call gives its own kernel's
  // weights, whichever were set before it (more kernels than are kept, some alike but for one
  // argument, twice over).
  struct Three {
    int w, h;
    float sigma, scale;
  } three[] = {{3, 1, 1.0f, 1.0f}, {3, 1, 2.0f, 1.0f}, {3, 1, 1.0f, 2.0f},
               {1, 3, 1.0f, 1.0f}, {3, 1, 0.5f, 1.0f}, {1, 3, 2.0f, 3.0f}};
  // The second pass asks again for kernels set before, so one that was kept under too few of its
  // arguments would give another kernel's weights.
  for (int pass = 0; pass < 2; pass++) {
    for (const Three& t : three) {
      ASSERT_EQ(0, BlurSetGaussianKernel(t.w, t.h, t.sigma, t.scale));
      kernel = static_cast<const float*>(ShaderGetUniform("uKernel")->value);
      // Three taps in a row or a column have the same weights, e : 1 : e. For sigma 2 and scale 3,
      // e is about 0.882 and total 2.765, which gives about 0.958, 1.085, 0.958.
      const float e = expf(-1.0f / (2 * t.sigma * t.sigma)), total = 1 + 2 * e;
      SCOPED_TRACE(testing::Message() << t.w << "x" << t.h << " sigma " << t.sigma << " scale "
                                      << t.scale << " pass " << pass);
      EXPECT_NEAR(e / total * t.scale, kernel[0], 1e-6);
      EXPECT_NEAR(1 / total * t.scale, kernel[1], 1e-6);
      EXPECT_NEAR(e / total * t.scale, kernel[2], 1e-6);
    }
  }

  // More than 64 taps changes nothing.
  gl.Clear();
  // 9 * 8 = 72 taps exceed the 64 that the uniform arrays hold, and so do 8 * 9.
  EXPECT_EQ(-1, BlurSetOffsets(9, 8, 100, 100, 1));
  EXPECT_EQ(-1, BlurSetGaussianKernel(8, 9, 1, 1));
  EXPECT_TRUE(gl.calls.empty());
}

TEST_F(UniformsTest, PostEffectSettersFollowTheirSwitches) {
  ResNode* p = MakeProgram("post", {{"uRGB", UNIFORM_VEC3, 1},
                                    {"uBrightness", UNIFORM_FLOAT, 1},
                                    {"uContrast", UNIFORM_FLOAT, 1},
                                    {"uColor", UNIFORM_VEC4, 1},
                                    {"uExtrude", UNIFORM_FLOAT, 1}});
  RStateUseProgram(p, 0);
  // Starts with both switches off, whatever an earlier test left on; the same call at the end puts
  // them back.
  RenderTargetsDefaults();
  const float rgb[3] = {0.5f, 0.25f, 1};
  gl.Clear();
  ShaderSetColorGrading(2, 3, rgb);  // neither switch on
  EXPECT_TRUE(gl.calls.empty());
  // Levels let the colour and the brightness through; the contrast, at location 12, stays out
  // until focus is on.
  RenderEnableLevels(0);
  ShaderSetColorGrading(2, 3, rgb);
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"Uniform3fv(10,1)", "Uniform1fv(11,1,2)"}));
  // The recorded Uniform3fv call shows no values, so the colour is compared in the uniform's
  // cached copy.
  EXPECT_EQ(0, memcmp(rgb, ShaderGetUniform("uRGB")->value, sizeof rgb));
  RenderEnableFocus();
  gl.Clear();
  ShaderSetColorGrading(2, 3, rgb);
  // Only the contrast goes up now; the colour and the brightness are the same as in the call
  // before.
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"Uniform1fv(12,1,3)"}));
  gl.Clear();
  const float colour[4] = {1, 0, 0, 1};
  ShaderSetOutlineParams(0.25f, colour);
  EXPECT_EQ(gl.calls,
            (std::vector<std::string>{"Uniform4fv(13,1,1,0,0,1)", "Uniform1fv(14,1,0.25)"}));
  RenderTargetsDefaults();
}

TEST_F(UniformsTest, VariantsStoreOnceAndUploadOnlyChanges) {
  Register("uB", 64, false);
  const uint8_t zeros[64] = {};
  EXPECT_EQ(UniformBlockUpdate("uB", "v", zeros, 64), 0);  // a new variant gets its store
  EXPECT_EQ(gl.Count("GenBuffers(1)"), 1);
  // 35345 is GL_UNIFORM_BUFFER; the store takes the block's full size at once.
  EXPECT_EQ(gl.Count("BufferData(35345,64)"), 1);
  gl.Clear();
  EXPECT_EQ(UniformBlockUpdate("uB", "v", zeros, 64), 0);
  EXPECT_TRUE(gl.calls.empty());
  // One byte more than the block holds gives -2, while an unknown block or a null variant name
  // gives -1.
  EXPECT_EQ(UniformBlockUpdate("uB", "v", zeros, 65), -2);
  EXPECT_EQ(UniformBlockUpdate("uAbsent", "v", zeros, 4), -1);
  EXPECT_EQ(UniformBlockUpdate("uB", nullptr, zeros, 4), -1);
  EXPECT_EQ(UniformGetStats()->buffers, 1);
  EXPECT_EQ(UniformGetStats()->bytes, 64);

  // A mat3 keeps its columns 16 bytes apart; only the member's range goes up.
  const float n[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(UniformBlockSetMember("uB", "v", "n", UNIFORM_MAT3, 1, n, 1), 0);
  // Two column steps of 16 bytes and a last column of 12 make 44 bytes, starting at the member's
  // offset 16.
  EXPECT_EQ(gl.Count("BufferSubData(35345,16,44)"), 1);
  const float* copy =
      reinterpret_cast<const float*>(UniformBlockVariant(UniformBlockFind("uB"), "v")->data);
  // The nine packed floats are spread out: the columns begin at floats 4, 8 and 12 of the copy, so
  // n[3] lands at 8 and n[8] at 12 + 2 = 14.
  EXPECT_EQ(copy[4], 1.0f);
  EXPECT_EQ(copy[8], 4.0f);
  EXPECT_EQ(copy[12], 7.0f);
  EXPECT_EQ(copy[14], 9.0f);
  gl.Clear();
  EXPECT_EQ(UniformBlockSetMember("uB", "v", "n", UNIFORM_MAT3, 1, n, 1), 0);
  EXPECT_TRUE(gl.calls.empty());
  // Here -4 is a member of another type, -3 an unknown member, -2 an unknown block and -1 a count
  // of 0.
  const struct {
    const char* block;
    const char* member;
    int type, count, result;
  } kCases[] = {
      {"uB", "n", UNIFORM_MAT4, 1, -4},
      {"uB", "x", UNIFORM_VEC4, 1, -3},
      {"uX", "a", UNIFORM_VEC4, 1, -2},
      {"uB", "a", UNIFORM_VEC4, 0, -1},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(UniformBlockSetMember(c.block, "v", c.member, c.type, c.count, n, 1), c.result);
  EXPECT_EQ(UniformGetStats()->refused, 1);  // the member of another type
  EXPECT_STREQ(UniformGetStats()->refusedName, "n");
  UniformGetStats()->refused = 0;

  // A later program reports the block larger: the variant grows on its next write, keeps its
  // bytes and takes the new member inside its copy.
  Register("uB", 96, true);
  EXPECT_EQ(UniformBlockGetSize("uB"), 96);
  const float c4[4] = {5, 5, 5, 5};
  gl.Clear();
  EXPECT_EQ(UniformBlockSetMember("uB", "v", "c", UNIFORM_VEC4, 1, c4, 1), 0);
  // Growing allocates the whole store anew at 96 bytes, and the statistics below count 96 in place
  // of the former 64, not on top of it.
  EXPECT_EQ(gl.Count("BufferData(35345,96)"), 1);
  const UniformVariant* v = UniformBlockVariant(UniformBlockFind("uB"), "v");
  EXPECT_EQ(v->size, 96);
  // The data is fetched again, because the earlier pointer was to the copy of 64 bytes. Float 4
  // still holds n[0], and "c" at byte 80 is float 20.
  copy = reinterpret_cast<const float*>(v->data);
  EXPECT_EQ(copy[4], 1.0f);
  EXPECT_EQ(copy[20], 5.0f);
  EXPECT_EQ(UniformGetStats()->bytes, 96);

  // Deleting a variant that a known block lacks succeeds as a no-op; only an unknown block is an
  // error.
  EXPECT_EQ(UniformBlockDeleteVariant("uB", "absent"), 0);
  EXPECT_EQ(UniformBlockDeleteVariant("uX", "v"), -1);
  EXPECT_EQ(UniformBlockDeleteVariant("uB", "v"), 0);
  EXPECT_EQ(UniformBlockVariant(UniformBlockFind("uB"), "v"), nullptr);
  EXPECT_EQ(UniformGetStats()->buffers, 0);
  EXPECT_EQ(UniformGetStats()->bytes, 0);
}

int gBindCalls, gUnbindCalls;
// The result is 100 plus the number of the call, so 101 proves both that the bind operation ran
// once and that its result was passed on.
int RecordBind(ResNode*, uint32_t) { return ++gBindCalls + 100; }
int RecordUnbind(ResNode*, uint32_t) { return ++gUnbindCalls; }

TEST_F(UniformsTest, BuiltinRowsSelectTheirProgramAndRepeatsAreFree) {
  ResNode* solid = MakeProgram("shaderS", {});
  // The mask has one bit for each vertex attribute: 0x3 is attributes 0 and 1, which the state
  // cache enables along with the program.
  ShaderProgramOf(solid)->attribMask = 0x3;
  ShaderProgramOf(solid)->unbind = RecordUnbind;
  BuiltinProgram* row0 = ShaderBuiltin(0);
  ASSERT_STREQ(row0->name, "shaderS");
  // The row is in a shared table and the resource belongs to this test, so the pointer is set back
  // to null at the end.
  row0->program = solid;
  gl.Clear();
  // Without a bind operation the result is the program's resource pointer as an integer.
  EXPECT_EQ(RStateUseBuiltinProgram(115, 0), reinterpret_cast<intptr_t>(solid));
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"UseProgram(7)", "EnableVertexAttribArray(0)",
                                                "EnableVertexAttribArray(1)"}));
  gl.Clear();
  RStateUseBuiltinProgram(0, 0);
  EXPECT_TRUE(gl.calls.empty());
  // A program with a bind operation returns its result; the one it replaces is unbound.
  gBindCalls = gUnbindCalls = 0;
  BuiltinProgram* row = ShaderFindBuiltin("shader0");
  // The row has its bind operation only while the program of that name is made. The program takes
  // it over at creation, so clearing the row afterwards does not stop the call below.
  row->bind = RecordBind;
  ResNode* textured = MakeProgram("shader0", {});
  row->bind = nullptr;
  EXPECT_EQ(RStateUseProgram(textured, 0), 101);
  EXPECT_EQ(gUnbindCalls, 1);
  // The new program uses no attributes, so the two that shaderS had enabled are switched off.
  EXPECT_EQ(RStateGet()->programAttribMask, 0u);
  EXPECT_EQ(gl.Count("DisableVertexAttribArray("), 2);
  // Not a program: none current.
  RStateUseProgram(MakeRes(RESSUB_IMG1, "picture"), 0);
  EXPECT_EQ(RStateGet()->program, nullptr);
  EXPECT_EQ(gl.Count("UseProgram(0)"), 1);
  row0->program = nullptr;
}

TEST_F(UniformsTest, BindingPointsBindOnChangeAndReuseTheirPoint) {
  Register("uStandardTextureMatrixData", 64, false);
  Register("uFogData", 64, false);
  // A null source of 0 bytes still creates the variant and its buffer, which is what binding
  // needs.
  UniformBlockUpdate("uFogData", "FogOn", nullptr, 0);
  UniformBlockUpdate("uFogData", "FogOff", nullptr, 0);
  // The buffer's GL name is read here because it is part of the expected call text.
  const GLuint on = UniformBlockVariant(UniformBlockFind("uFogData"), "FogOn")->buffer;
  gl.Clear();
  EXPECT_EQ(RStateBindFogVariant("FogOn"), 5);
  EXPECT_EQ(RStateBindFogVariant("FogOn"), 5);
  // Two binds log one call; fog has point 5 and the repeat finds the buffer already there.
  EXPECT_EQ(gl.calls,
            (std::vector<std::string>{"BindBufferBase(35345,5," + std::to_string(on) + ")"}));
  EXPECT_EQ(RStateBindFogVariant("Absent"), -1);
  EXPECT_EQ(RStateBindTexMatsVariant(nullptr), -1);
  // Point -1: the point that holds the buffer, else the first free one.
  EXPECT_EQ(RStateBindUniformBlockVariant(-1, "uFogData", "FogOn"), 5);
  // FogOff is bound nowhere yet, so it takes the lowest free point, 0, while FogOn stays at 5.
  EXPECT_EQ(RStateBindUniformBlockVariant(-1, "uFogData", "FogOff"), 0);
  EXPECT_EQ(RStateBindUniformBlockVariant(16, "uFogData", "FogOff"), -1);
  EXPECT_EQ(RStateBindUniformBlockVariant(2, "uNone", "FogOff"), -1);
  // Unbinding the block clears every point that holds it.
  gl.Clear();
  EXPECT_EQ(RStateUnbindUniformBlock("uFogData", nullptr), 0);
  // A null variant name means the whole block: point 5 with FogOn and point 0 with FogOff are both
  // cleared.
  EXPECT_EQ(gl.Count("BindBufferBase(35345,"), 2);
  EXPECT_EQ(RStateGet()->bindings[5].block, nullptr);
  EXPECT_EQ(RStateUnbindUniformBlock("uFogData", "Absent"), -1);
  // The texture matrix: a set matrix is kept, null binds the identity variant once.
  UniformBlockUpdate("uStandardTextureMatrixData", "TexMats_Id", nullptr, 0);
  // An all-zero matrix is enough, since it differs from the identity.
  Mat4 m = {};
  RStateSetTextureMatrix(0, &m);
  EXPECT_EQ(RStateGet()->texMatrices[0].identity, 0);
  gl.Clear();
  RStateSetTextureMatrix(0, nullptr);
  RStateSetTextureMatrix(0, nullptr);
  EXPECT_EQ(gl.Count("BindBufferBase(35345,4,"), 1);
  EXPECT_EQ(RStateGet()->texMatrices[0].m.m[15], 1.0f);
}

TEST_F(UniformsTest, MatricesGoThroughTheBlockOrTheUniforms) {
  Register("uStandardModelViewProjMatrixData", 64, false);
  ResNode* blockProgram = MakeProgram("b", {});
  // The flags decide the path: this program gets its matrices from the uniform block, the second
  // one from two uniforms.
  ShaderProgramOf(blockProgram)->stdFlags = SHADER_STD_MATRIX_BLOCK;
  ResNode* plainProgram = MakeProgram("u", {{"uModelViewProjectionMatrix", UNIFORM_MAT4, 1},
                                            {"uModelViewNormalMatrix", UNIFORM_MAT3, 1}});
  ShaderProgramOf(plainProgram)->stdFlags = SHADER_STD_MVP | SHADER_STD_NORMAL;
  RStateSetProjection(nullptr);
  RStateSetView(nullptr);
  RStateSetModelMatrix(nullptr);
  // The variant for an unmoved model is prepared beforehand, so the first upload only has to bind
  // it.
  UniformBlockUpdate("uStandardModelViewProjMatrixData", "MVP_ModelOff", nullptr, 0);
  RStateUseProgram(blockProgram, 0);
  gl.Clear();
  RStateUploadMatrices();  // identity model: the prepared variant is bound
  EXPECT_EQ(gl.Count("BindBufferBase(35345,3,"), 1);
  // The position comes first, then the rotation, left as the identity; the shift alone makes the
  // model matrix differ from the identity.
  Mat34 moved = {{1, 2, 3}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  RStateSetModelTransform(&moved);
  gl.Clear();
  RStateUploadMatrices();  // the model-on variant is written, stored and bound
  EXPECT_EQ(gl.Count("GenBuffers(1)"), 1);
  EXPECT_EQ(gl.Count("BindBufferBase(35345,3,"), 1);
  RStateUseProgram(plainProgram, 0);
  gl.Clear();
  RStateUploadMatrices();
  RStateUploadMatrices();
  // The second upload adds nothing, as the values of both uniforms are unchanged.
  EXPECT_EQ(gl.calls,
            (std::vector<std::string>{"UniformMatrix4fv(10,1)", "UniformMatrix3fv(11,1)"}));
}

TEST_F(UniformsTest, RenderTargetsLimitTheDrawBuffersAndCamerasResetLightGroups) {
  RenderTarget target = {};
  target.count = 2;
  // Marked as already stored, so that binding does not allocate textures and the log holds only
  // the binding calls.
  target.created = target.stored = 1;
  target.framebuffer = 9;
  target.width = 100;
  target.height = 50;
  target.widthScale = target.heightScale = 0.5f;
  EXPECT_EQ(RStateBindRenderTarget(&target), 0);
  // The viewport is the size times the scales, 100 * 0.5 by 50 * 0.5, and binding selects the
  // first colour attachment (36064) alone.
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"BindFramebuffer(36160,9)", "Viewport(0,0,50,25)",
                                                "DrawBuffers(1,36064)"}));
  gl.Clear();
  EXPECT_EQ(RStateBindRenderTarget(&target), 0);
  EXPECT_TRUE(gl.calls.empty());
  const GLenum list[4] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                          GL_COLOR_ATTACHMENT3};
  RStateSetDrawBuffers(4, list);
  // Four buffers are asked for, but the target has two, so the list is cut to its first two.
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"DrawBuffers(2,36064,36065)"}));
  gl.Clear();
  EXPECT_EQ(RStateBindRenderTarget(nullptr), 0);
  EXPECT_EQ(gl.Count("BindFramebuffer(36160,0)"), 1);
  EXPECT_EQ(RStateGet()->renderTarget, nullptr);

  Camera cam = {};
  // Steps of 5 walk the diagonal of a 4 x 4 matrix: 0, 5, 10, 15.
  for (int i = 0; i < 16; i += 5) cam.projection.m[i] = 2.0f;
  for (int i = 0; i < 16; i += 5) cam.viewMatrix.m[i] = 1.0f;
  // Pretends light group 3 was uploaded, so that the reset done by setting a camera can be seen.
  RStateGet()->lastLightGroup = 3;
  RStateGet()->lightGroupUploaded[3] = 1;
  EXPECT_EQ(RStateSetCamera(&cam, 1), 0);
  // The cache keeps the camera's address and not only a copy of its matrices, so a camera must
  // live as long as it is the current one.
  EXPECT_EQ(RStateGet()->camera, &cam);
  EXPECT_EQ(RStateGet()->xform.projection.m[0], 2.0f);
  EXPECT_EQ(RStateGet()->lastLightGroup, -1);
  EXPECT_EQ(RStateGet()->lightGroupUploaded[3], 0);
}

TEST_F(UniformsTest, DisplayObjectsGiveColoursTextureAndModelMatrices) {
  ObjDispRes d = {};
  d.colour[0] = 0.5f;
  d.colour[3] = 1.0f;
  // Attributes 0 and 1 start enabled, so that the switch to a constant colour has an array to turn
  // off.
  RStateEnableAttribArrays(0x3);
  gl.Clear();
  RStateSetVertexColors(&d.obj);  // no colour stream: the constant colour
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"DisableVertexAttribArray(1)",
                                                "VertexAttrib4fv(1,0.5,0,0,1)"}));
  static float colours[8];
  d.draw.renderFlags = DRAW_VERTEX_COLOURS;
  d.draw.streams[1] = DispStream{4, 32, reinterpret_cast<uintptr_t>(colours)};
  gl.Clear();
  RStateSetVertexColors(&d.obj);
  // The size is asserted first because the next lines index the log.
  ASSERT_EQ(gl.calls.size(), 2u);
  EXPECT_EQ(gl.calls[0], "EnableVertexAttribArray(1)");
  // Only the first 33 characters are compared, up to the stride of 32; the address after them
  // changes from run to run.
  EXPECT_EQ(gl.calls[1].compare(0, 33, "VertexAttribPointer(1,4,5126,0,32"), 0);

  Register("uStandardTextureMatrixData", 64, false);
  UniformBlockUpdate("uStandardTextureMatrixData", "7", nullptr, 0);
  d.draw.texContributors = 1;
  d.draw.textureMatrix.m[0] = 3.0f;
  // The object names its variant by this text, which must match the one stored above for the bind
  // to find it.
  snprintf(d.draw.texVariant, sizeof d.draw.texVariant, "7");
  gl.Clear();
  RStateApplyDisplayTextureMatrix(0, &d.obj);
  EXPECT_EQ(RStateGet()->texMatrices[0].m.m[0], 3.0f);
  EXPECT_EQ(gl.Count("BindBufferBase(35345,4,"), 1);

  d.draw.model.m[0] = d.draw.model.m[5] = d.draw.model.m[10] = d.draw.model.m[15] = 1.0f;
  d.draw.model.m[12] = 4.0f;
  d.draw.worldContributors = 1;
  RStateApplyDisplayModelMatrix(&d.obj);
  EXPECT_EQ(RStateGet()->xform.model.m[12], 4.0f);
  // With no contributors the model matrix is the identity, even though the object's own matrix
  // still holds the shift of 4.
  d.draw.worldContributors = 0;
  RStateApplyDisplayModelMatrix(&d.obj);
  EXPECT_EQ(RStateGet()->xform.model.m[12], 0.0f);
}

// A target's textures get their memory, attachments and clear when it is first drawn to, once;
// making the target names its objects only.
TEST_F(UniformsTest, RenderTargetsGetTheirMemoryWhenFirstBound) {
  RenderTarget target = {};
  const uint32_t formats[2] = {GL_RGB, GL_RGBA};
  ASSERT_EQ(ObjInitializeRenderTexture(&target, 64, 32, 2, 1, 0, formats, GL_DEPTH_COMPONENT16), 0);
  EXPECT_EQ(target.created, 1);
  EXPECT_EQ(target.stored, 0);
  // Two colour textures and one for depth.
  EXPECT_EQ(gl.Count("GenTextures(1)"), 3);
  EXPECT_EQ(gl.Count("GenFramebuffers(1)"), 1);
  EXPECT_EQ(gl.Count("TexImage2D"), 0);
  EXPECT_EQ(gl.Count("Clear("), 0);
  gl.Clear();
  EXPECT_EQ(RStateBindRenderTarget(&target), 0);
  EXPECT_EQ(target.stored, 1);
  // One allocation for each format: 6407 is GL_RGB, 6408 GL_RGBA and 33189 the 16-bit depth.
  // Colour (16384) and depth (256) are cleared by separate calls.
  EXPECT_EQ(gl.Count("TexImage2D(3553,0,6407,64,32)"), 1);
  EXPECT_EQ(gl.Count("TexImage2D(3553,0,6408,64,32)"), 1);
  EXPECT_EQ(gl.Count("TexImage2D(3553,0,33189,64,32)"), 1);
  EXPECT_EQ(gl.Count("Clear(16384)"), 1);
  EXPECT_EQ(gl.Count("Clear(256)"), 1);
  EXPECT_EQ(RStateGet()->renderTarget, &target);
  // Unbinding in between makes the next bind a real one, so the missing allocations come from the
  // stored mark and not from the target still being current.
  EXPECT_EQ(RStateBindRenderTarget(nullptr), 0);
  gl.Clear();
  EXPECT_EQ(RStateBindRenderTarget(&target), 0);
  EXPECT_EQ(gl.Count("TexImage2D"), 0);
  RStateBindRenderTarget(nullptr);

  // A mipmapped target gets every level down to 1 x 1 with its memory; none is generated from the
  // empty first level.
  RenderTarget mipmapped = {};
  ASSERT_EQ(ObjInitializeRenderTexture(&mipmapped, 8, 2, 1, 0, 0, formats, 0), 0);
  // Set after the textures are named but before the first bind, which is when the levels get their
  // memory.
  mipmapped.mipmapped = 1;
  gl.Clear();
  EXPECT_EQ(RStateBindRenderTarget(&mipmapped), 0);
  // Each side is halved but not below 1, so 8 x 2 gives 4 x 1, 2 x 1 and 1 x 1. The total of four
  // also shows that a depth format of 0 adds no texture storage.
  EXPECT_EQ(gl.Count("TexImage2D"), 4);
  for (const char* level : {"TexImage2D(3553,0,6407,8,2)", "TexImage2D(3553,1,6407,4,1)",
                            "TexImage2D(3553,2,6407,2,1)", "TexImage2D(3553,3,6407,1,1)"})
    EXPECT_EQ(gl.Count(level), 1) << level;
  EXPECT_EQ(gl.Count("GenerateMipmap"), 0);
  // The target is a local variable and the state cache holds its address, so it is unbound before
  // it goes out of scope.
  RStateBindRenderTarget(nullptr);
}

}  // namespace
