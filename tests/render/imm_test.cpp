// Immediate batch, seven-segment numbers, decal proxies and tag text, against the recording GL
// table.
#include <gtest/gtest.h>
#include <string.h>

#include <cstdio>
#include <fstream>
#include <utility>
#include <string>
#include <vector>

#include "core/fileaccess.h"
#include "render/imm.h"
#include "render/rstate.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/gl_window.h"
#include "objects/objvel.h"
#include "tests/support/objects_fixture.h"
#include "tests/support/operator_data.h"

namespace {

class ImmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RStateInit();
    ImmBegin(0);
    // RStateInit runs against the recorder too, so its calls are dropped here and the tests count
    // just their own.
    gl_.Clear();
  }
  GLRecorder gl_;
};

TEST_F(ImmTest, LongSequencesDrawInRunsOf512) {
  ImmBegin(IMM_QUADS);
  for (int i = 0; i < 1000; i++) ImmVertex2i(i, i);
  // The first 512 vertices were drawn while more were being added, and the flush draws and returns
  // the rest, 1000 - 512 = 488. As 512 is a multiple of 4, no quad is split between two draws.
  EXPECT_EQ(488, ImmFlush());
  EXPECT_EQ(1, gl_.Count("DrawArrays(7,0,512)"));
  EXPECT_EQ(1, gl_.Count("DrawArrays(7,0,488)"));
  EXPECT_EQ(0, ImmFlush());
  EXPECT_EQ(2, gl_.Count("DrawArrays"));
}

TEST_F(ImmTest, AColourOrCoordinateRepeatsUntilTheNextOne) {
  ImmBegin(IMM_QUADS);
  ImmColor(1, 0, 0);
  ImmVertex(0, 0, 0);
  ImmVertex(1, 0, 0);
  ImmColor4(0, 1, 0, 0.5f);
  ImmTexCoord(0.25f, 0.75f);
  ImmVertex(1, 1, 0);
  ImmVertex(0, 1, 0);
  ImmBatch* b = ImmGet();
  ASSERT_EQ(4, b->count);
  // Two colours were set but four are stored: each vertex takes a copy of the current one, so
  // vertex 1 is still red and vertices 2 and 3 have the green at half alpha.
  EXPECT_EQ(4, b->colorCount);
  EXPECT_EQ(1.0f, b->colors[1][0]);
  EXPECT_EQ(0.5f, b->colors[3][3]);
  EXPECT_EQ(0.75f, b->texCoords[3][1]);
  EXPECT_EQ(4, ImmFlush());
  // Colours go to attribute 1 with four components, texture coordinates to attribute 4 with two.
  EXPECT_EQ(1, gl_.Count("VertexAttribPointer(1,4"));
  EXPECT_EQ(1, gl_.Count("VertexAttribPointer(4,2"));
}

// A textured batch on real GL, through a program whose inputs are bound as every program of the
// data set binds them (in_Position 0, in_TexCoord0 4): a quad over a 2 x 1 texture, red then
// green, shows both texels, not the one at the coordinates' default.
TEST(ImmGL, TexturedQuadSamplesAcrossItsCoordinates) {
  ASSERT_TRUE(testenv::GLWindowOpen());
  RStateInit();
  testenv::GLTarget target(32, 16);
  target.Clear(0, 0, 0, 1);
  // Positions are given in pixels of the 32 by 16 target: x / 16 - 1 takes 0 to -1 and 32 to 1,
  // and y / 8 - 1 does the same for 0 and 16.
  const char* vs =
      "#version 120\n"
      "attribute vec3 in_Position; attribute vec2 in_TexCoord0; varying vec2 vUV;\n"
      "void main() { vUV = in_TexCoord0;\n"
      "  gl_Position = vec4(in_Position.x / 16.0 - 1.0, in_Position.y / 8.0 - 1.0, 0.0, 1.0); }\n";
  const char* fs =
      "#version 120\n"
      "uniform sampler2D uTexture0; varying vec2 vUV;\n"
      "void main() { gl_FragColor = texture2D(uTexture0, vUV); }\n";
  const GLuint program = glCreateProgram();
  for (auto [type, src] :
       {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &src, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    // An attached shader is only marked for deletion here and goes away together with the program.
    glDeleteShader(shader);
  }
  // Attribute locations take effect at the next link, so both must be bound before glLinkProgram.
  glBindAttribLocation(program, 0, "in_Position");
  glBindAttribLocation(program, 4, "in_TexCoord0");
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  ASSERT_TRUE(linked);
  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "uTexture0"), 0);
  const uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255};
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  // The default minifying filter needs mipmaps, which this texture does not have, and sampling it
  // would not give its texels. GL_NEAREST also keeps the edge between red and green sharp.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  ImmBegin(IMM_QUADS);
  const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const auto& c : corners) {
    // The coordinate comes before its vertex, because a vertex picks up the values current when it
    // is added.
    ImmTexCoord(c[0], c[1]);
    ImmVertex(c[0] * 32, c[1] * 16, 0);
  }
  EXPECT_EQ(4, ImmFlush());
  uint8_t left[4], right[4];
  // Pixel 4 samples at about 4.5 / 32 = 0.14, in the red texel, and pixel 28 at about 0.89, in the
  // green one. With the coordinates stuck at one value both would show the same colour.
  target.Read(4, 8, left);
  target.Read(28, 8, right);
  EXPECT_GT(left[0], 240);
  EXPECT_LT(left[1], 16);
  EXPECT_LT(right[0], 16);
  EXPECT_GT(right[1], 240);
  RStateSetAttribArrays(0);
  // A program still in use would only be marked by glDeleteProgram, so it is released first.
  glUseProgram(0);
  glDeleteProgram(program);
  glDeleteTextures(1, &texture);
}

// The quads of each draw, as "x1,y1-x2,y2;" of each quad's first and third corner (read from the
// batch while it is drawn).
std::vector<std::string> gDraws;
// Replaces the recorder's DrawArrays, so draws land in gDraws as text. Corners i and i + 2 are
// opposite ones, enough to describe an upright rectangle; the loop goes on four vertices at a
// time.
void RecordQuads(GLRecorder& gl) {
  gDraws.clear();
  gl.api.DrawArrays = [](GLenum, GLint, GLsizei n) {
    const ImmBatch* b = ImmGet();
    std::string s;
    for (int i = 0; i + 2 < n; i += 4) {
      char q[64];
      snprintf(q, sizeof q, "%g,%g-%g,%g;", b->positions[i][0], b->positions[i][1],
               b->positions[i + 2][0], b->positions[i + 2][1]);
      s += q;
    }
    gDraws.push_back(s);
  };
}

TEST_F(ImmTest, NumbersDrawTheirLastThreeDigitsAsSegments) {
  RecordQuads(gl_);
  // A digit fills 5 by 11 units up from its lower left corner. At 10,20 the top bar lies at y 30
  // to 31, and the two right bars, 20 to 26 and 25 to 31, overlap by one unit in the middle.
  DebugDrawDigit(10, 20, 0, kImmSegments[7]);
  ASSERT_EQ(1u, gDraws.size());
  EXPECT_EQ("10,30-15,31;14,25-15,31;14,20-15,26;", gDraws[0]);  // top, upper and lower right
  gDraws.clear();
  // Gives 2, 3 and 4 with one draw each, the leading 1 dropped. Each digit starts 6 further right,
  // its width of 5 and a gap of 1.
  DebugDrawNumber(0, 0, 0, 1234);
  ASSERT_EQ(3u, gDraws.size());
  // 2: top, middle, bottom, upper right, lower left; 3 at x 6; 4 at x 12.
  EXPECT_EQ("0,10-5,11;0,5-5,6;0,0-5,1;0,0-1,6;4,5-5,11;", gDraws[0]);
  EXPECT_EQ("6,10-11,11;6,5-11,6;6,0-11,1;10,5-11,11;10,0-11,6;", gDraws[1]);
  EXPECT_EQ("12,5-17,6;12,5-13,11;16,5-17,11;16,0-17,6;", gDraws[2]);
}

TEST(TagText, FindsTheTextBetweenATagPair) {
  // Start values that no search would give, so the null and the 0 expected after a failure must
  // have been written by the call.
  const char* start = reinterpret_cast<const char*>(1);
  int length = -1;
  // Line breaks alone count as no text and give -4, whereas the spaces in the next case are kept
  // as text. The other codes are -3 for a missing closing tag, -2 for a missing opening tag and -1
  // for a null text.
  EXPECT_EQ(-4, TagTextFind("<a>\n\r</a>", "a", &start, &length));
  EXPECT_EQ(nullptr, start);
  EXPECT_EQ(0, length);
  EXPECT_EQ(0, TagTextFind("x<a> x </a>", "a", &start, &length));
  EXPECT_EQ(" x ", std::string(start, length));
  EXPECT_EQ(-3, TagTextFind("<a>open", "a", &start, &length));
  EXPECT_EQ(-2, TagTextFind("<b>x</b>", "a", &start, &length));
  EXPECT_EQ(-1, TagTextFind(nullptr, "a", &start, &length));
  // The raw search accepts a closing tag of another name.
  EXPECT_EQ(0, TagTextFindRaw("<a>v</b>", "a", &start, &length));
  EXPECT_EQ("v", std::string(start, length));
}

class ProxyTest : public objfix::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    // The proxy table and its bindings outlast a test, so they are reset on the way in and on the
    // way out.
    ProxyReset();
  }
  void TearDown() override {
    ProxyReset();
    ObjectsTest::TearDown();
  }
  static void Name(int i, const char* name, float x) {
    DecalProxy* p = &ProxyListGet()[i];
    strcpy(p->name, name);
    p->position[0] = x;
  }
};

TEST_F(ProxyTest, IndicesOutsideTheTableAreRefused) {
  Name(3, "crack", 1);
  EXPECT_EQ(3, ProxyFindByName("crack"));
  EXPECT_EQ(-1, ProxyFindByName("hole"));
  EXPECT_STREQ("crack", ProxyGet(3).name);
  for (int bad : {-1, 64, 1000}) {
    // A bad index gives a proxy with an empty name, and binding to it leaves every entry at object
    // 0.
    DecalProxy p = ProxyGet(bad);
    EXPECT_EQ(0, p.name[0]);
    ProxyBindingAdd(9, bad);
  }
  for (int i = 0; i < PROXY_BINDINGS; i++) EXPECT_EQ(0u, ProxyBindingsGet()[i].objectId);
  // Five more than there is room for: the last entry keeps the object that filled it, so the
  // surplus is dropped and overwrites nothing.
  for (int i = 0; i < PROXY_BINDINGS + 5; i++) ProxyBindingAdd(100 + i, 3);
  EXPECT_EQ(100u + PROXY_BINDINGS - 1, ProxyBindingsGet()[PROXY_BINDINGS - 1].objectId);
  ProxyBindingRemove(100, 3);
  // The removed entry becomes 0 where it is. Had the rest moved up, object 101 would be here.
  EXPECT_EQ(0u, ProxyBindingsGet()[0].objectId);
}

TEST_F(ProxyTest, NearestFiveComeFromEveryBindingNearestFirst) {
  // Eight fixed proxies at x = 8, 7, ... 1, bound in that order from entry 10 on; one follows an
  // object placed at x = 0.5 by its velocity channel, one follows an object that is gone.
  for (int i = 0; i < 8; i++) Name(i, "p", static_cast<float>(8 - i));
  ProxyListGet()[8].followObject = 1;
  ProxyListGet()[9].followObject = 1;
  Obj* followed = Make(OBJSUB_GROUP, nullptr, sizeof(ObjGroup));
  Obj* vel = Make(OBJSUB_VEL, followed, sizeof(ObjVel));
  reinterpret_cast<ObjVel*>(vel)->position = Vec3{0.5f, 0, 0};
  // The matrix has to be rebuilt after each change of position, here and again further down, for
  // the proxy to follow.
  ObjVelBuildMatrix(reinterpret_cast<ObjVel*>(vel));
  Obj* gone = Make(OBJSUB_GROUP, nullptr, sizeof(ObjGroup));
  // The id is kept now because the object is released below and must not be read after that.
  const uint32_t goneId = gone->oid;
  ObjKill(gone);
  ObjFreeKilled();
  for (int i = 0; i < 10; i++) ProxyBindingAdd(9999, 0);  // entries 0..9: left out below
  for (int i = 0; i < 8; i++) ProxyBindingAdd(20 + i, i);
  ProxyBindingAdd(followed->oid, 8);
  ProxyBindingAdd(goneId, 9);
  ProxyNearest out[PROXY_NEAREST] = {};
  const Vec3 origin{0, 0, 0};
  ProxyFindNearest(&origin, out, 9999);
  // Object 20 + i has its proxy at x = 8 - i, so 27 is at 1 and 24 at 4, behind the followed
  // object at 0.5. Neither 9999, passed as the one to leave out, nor the object that is gone may
  // appear.
  const uint32_t want[PROXY_NEAREST] = {followed->oid, 27, 26, 25, 24};
  for (int i = 0; i < PROXY_NEAREST; i++) EXPECT_EQ(want[i], out[i].objectId) << i;
  EXPECT_EQ(8, out[0].proxy);
  // A followed proxy moves with its object.
  reinterpret_cast<ObjVel*>(vel)->position = Vec3{7.5f, 0, 0};
  ObjVelBuildMatrix(reinterpret_cast<ObjVel*>(vel));
  DecalGathered near[PROXY_NEAREST];
  ASSERT_EQ(PROXY_NEAREST, DecalGatherNear(&origin, near, 9999));
  // At 7.5 the followed object has fallen behind the fixed proxies at 1 to 5, so 27 now leads.
  EXPECT_EQ(27u, near[0].objectId);
  EXPECT_FLOAT_EQ(1.0f, near[0].position.x);
}

class ProxyFileTest : public opdata::OperatorDataTest {
 protected:
  void TearDown() override {
    ProxyReset();
    opdata::OperatorDataTest::TearDown();
  }
};

TEST_F(ProxyFileTest, TheListLoadsFromItsCategoryFileAndAFailedLoadKeepsIt) {
  ProxyReset();
  const std::string file = roots.data("prod/conf/proxies.txt");
  std::remove(file.c_str());      // the data set's own list
  EXPECT_LT(ProxyListLoad(), 0);  // no file: the table stays empty
  EXPECT_EQ(-1, ProxyFindByName("scorch"));
  // The unnamed stream is destroyed at the end of this statement, which closes the file, so the
  // load below sees all of it.
  std::ofstream(file) << "# RTDT Data Type ProxyList\nproxies[2].name = scorch\n"
                         "proxies[2].sheetNumber = 4\nproxies[2].texPos[3] = 0.5\n";
  ASSERT_GE(ProxyListLoad(), 0);
  // The index written in the file picks the entry: the first proxy listed lands at 2, not at 0.
  EXPECT_EQ(2, ProxyFindByName("scorch"));
  EXPECT_EQ(4, ProxyGet(2).sheetNumber);
  EXPECT_EQ(0.5f, ProxyGet(2).texPos[3]);
}

}  // namespace
