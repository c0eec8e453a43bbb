// Display objects drawn by the render lists through the data set's programs on the test window
// (64 x 48), read back at chosen pixels.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "objects/dispres.h"
#include "render/camera.h"
#include "render/meshdraw.h"
#include "render/renderlist.h"
#include "render/rendertarget.h"
#include "render/rstate.h"
#include "render/rstateparams.h"
#include "render/shader.h"
#include "render/uniforms.h"
#include "render/video.h"
#include "tests/support/gl_window.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

struct Vertex {
  float x, y, z, u, v;
};

struct MeshDrawGLTest : resfix::ResTest {
  GLuint white = 0, buffers[2] = {0, 0};
  std::deque<ObjDispRes> objects;
  std::deque<std::vector<Vertex>> meshes;
  const uint16_t quadIndices[6] = {0, 1, 2, 0, 2, 3};
  RenderList list;
  Camera cam;

  void SetUp() override {
    resfix::ResTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(testenv::OpenGLWindow());
    VidSetMode(0, 64, 48, 4.0f / 3.0f, -1, -1);  // the window's size (other tests change it)
    ResGetServices()->freeData = ShaderFreeResource;
    RStateInit();
    ASSERT_TRUE(testenv::CopySourceDataFolder("prod/shaders", roots_.data("prod/shaders")));
    ASSERT_EQ(ShaderSysInit(), 0);
    MeshDrawInstallBuiltins();
    ASSERT_EQ(RStateResetFramebuffer(), 0);
    const uint8_t px[4] = {255, 255, 255, 255};
    glGenTextures(1, &white);
    glBindTexture(GL_TEXTURE_2D, white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    memset(static_cast<void*>(&list), 0, sizeof list);
    RenderListInit(&list, 0);
    memset(static_cast<void*>(&cam), 0, sizeof cam);
    for (int i = 0; i < 3; i++) cam.view.rot.m[4 * i] = cam.world.rot.m[4 * i] = 1.0f;
    cam.forward = {0, 0, -1};
    RenderListSetCamera(&list, &cam);
    RStateSetOrtho2D(0.0f, 0.0f, 64.0f, 48.0f);
    RStateSetDepthTest(0, 0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  void TearDown() override {
    if (sceneDepth) {
      RStateForgetTexture(sceneDepth);
      glDeleteTextures(1, &sceneDepth);
      RenderTargetsDefaults();
    }
    RenderListFree(&list);
    RStateUseProgram(nullptr, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (buffers[0]) glDeleteBuffers(2, buffers);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    RStateForgetTexture(white);
    glDeleteTextures(1, &white);
    resfix::ResTest::TearDown();
  }

  // A quad over (x0, y0) to (x1, y1) in window pixels drawn with "shader0" in a constant colour,
  // sorted at view depth z.
  ObjDispRes* Quad(float x0, float y0, float x1, float y1, const float rgba[4], float z,
                   int blend) {
    meshes.push_back({{x0, y0, 0, 0, 0}, {x1, y0, 0, 1, 0}, {x1, y1, 0, 1, 1}, {x0, y1, 0, 0, 1}});
    objects.emplace_back();
    ObjDispRes* d = &objects.back();
    memset(static_cast<void*>(d), 0, sizeof *d);
    d->obj.lnk.type = OBJ_NODE_OBJECT;
    d->obj.lnk.sub = OBJSUB_DISPRES;
    d->obj.oid = 9000 + static_cast<uint32_t>(objects.size());
    d->prepared = 1;
    d->program = ShaderFindBuiltin("shader0")->program;
    memcpy(d->colour, rgba, sizeof d->colour);
    ObjDrawState& s = d->draw;
    s.primitive = GL_TRIANGLES;
    s.vertexCount = 4;
    s.indexCount = 6;
    s.indexed = 1;
    s.indexData = quadIndices;
    d->indexSize = 2;
    s.attribMask = 0x1 | 0x10;
    const uintptr_t base = reinterpret_cast<uintptr_t>(meshes.back().data());
    s.streams[0] = {3, sizeof(Vertex), base};
    s.streams[2] = {2, sizeof(Vertex), base + 12};
    s.textures[0] = white;
    s.blend = blend;
    s.renderFlags = (blend ? 0 : 0x2) | 0x8;  // two-sided: the winding does not matter
    for (int i = 0; i < 4; i++) s.model.m[5 * i] = 1.0f;
    s.boundCentre = {0, 0, z};
    s.boundRadius = 1.0f;
    RenderListPush(&list, &d->obj, nullptr);
    return d;
  }
  void Draw() {
    RenderListCull(&list);
    RenderListSort(&list);
    RenderListDraw(&list, 0x40);
    glFinish();
  }
  // Draws d as an outlined mesh: positions and normals interleaved (six floats a vertex), a red
  // outline 6 wide and a blue fill, under an applied camera.
  void DrawOutlined(ObjDispRes* d, const float* positionsAndNormals) {
    d->draw.attribMask = 0x1 | 0x4;
    const uintptr_t base = reinterpret_cast<uintptr_t>(positionsAndNormals);
    d->draw.streams[0] = {3, 6 * sizeof(float), base};
    d->draw.streams[4] = {3, 6 * sizeof(float), base + 12};
    d->outlineWidth = 6.0f;
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    memcpy(d->outlineColour, red, sizeof red);
    memcpy(d->fillColour, blue, sizeof blue);
    Camera applied = cam;
    applied.slopeH = applied.slopeV = 1.0f;
    RStateGet()->camera = &applied;
    Draw();
    RStateGet()->camera = nullptr;
  }
  // The scene's depth that the outline compares against: "MainRT"'s depth texture (the window's
  // size) made here, its left half at window depth `left`, its right half at `right`.
  GLuint sceneDepth = 0;
  void SceneDepth(float left, float right) {
    std::vector<float> depth(64 * 48);
    for (size_t i = 0; i < depth.size(); i++) depth[i] = i % 64 < 32 ? left : right;
    glGenTextures(1, &sceneDepth);
    glBindTexture(GL_TEXTURE_2D, sceneDepth);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 64, 48, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                 depth.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    RenderTarget* main = RenderTargetGet(RT_MAIN);
    main->depthTexture = sceneDepth;
    main->created = 1;
  }
  // The skeleton block's variant of two joints: joint 0 in place, joint 1 moved 24 pixels right.
  static void JointOneMovesRight(const char* variant) {
    float mats[2][16] = {};
    for (int j = 0; j < 2; j++) {
      for (int i = 0; i < 4; i++) mats[j][5 * i] = 1.0f;
    }
    mats[1][12] = 24.0f;
    ASSERT_GE(UniformBlockUpdate("uSkelMatsData", variant, nullptr, 0), 0);
    ASSERT_EQ(
        UniformBlockSetMember("uSkelMatsData", variant, "uSkelMats", UNIFORM_MAT4, 2, mats, 1), 0);
  }
  // Makes d a skinned mesh of the variant, its four vertices' joint weights and indices given.
  static void Skin(ObjDispRes* d, const char* variant, const float (*weights)[4],
                   const float (*joints)[4]) {
    d->flags |= DISPRES_SKINNED;
    snprintf(d->draw.skinVariant, sizeof d->draw.skinVariant, "%s", variant);
    d->draw.attribMask |= 0xC0;
    d->draw.streams[21] = {4, 16, reinterpret_cast<uintptr_t>(weights)};
    d->draw.streams[20] = {4, 16, reinterpret_cast<uintptr_t>(joints)};
  }
  // The window pixel at (x, y) counted from the top left, as 0-255 RGB.
  static void Pixel(int x, int y, int rgb[3]) {
    uint8_t px[4] = {};
    glReadPixels(x, 48 - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    for (int i = 0; i < 3; i++) rgb[i] = px[i];
  }
  static void ExpectPixel(int x, int y, int r, int g, int b) {
    int rgb[3];
    Pixel(x, y, rgb);
    EXPECT_NEAR(rgb[0], r, 3) << x << "," << y;
    EXPECT_NEAR(rgb[1], g, 3) << x << "," << y;
    EXPECT_NEAR(rgb[2], b, 3) << x << "," << y;
  }
};

const float kGreen[4] = {0, 1, 0, 1};

// A quad from (16, 12) to (48, 36) whose normals point away from its centre: positions and
// normals interleaved.
const float kOutlinedQuad[24] = {16, 12, 0, -0.8f, -0.6f, 0, 48, 12, 0, 0.8f,  -0.6f, 0,
                                 48, 36, 0, 0.8f,  0.6f,  0, 16, 36, 0, -0.8f, 0.6f,  0};

TEST_F(MeshDrawGLTest, Shader0QuadFromClientArraysAndFromBuffers) {
  Quad(8, 8, 24, 40, kGreen, -5, 0);
  // The same quad from vertex and index buffers, on the right.
  ObjDispRes* b = Quad(40, 8, 56, 40, kGreen, -5, 0);
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, 4 * sizeof(Vertex), meshes.back().data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof quadIndices, quadIndices, GL_STATIC_DRAW);
  b->draw.vertexBufferPresent = b->draw.indexBufferPresent = 1;
  b->draw.vertexBuffer = buffers[0];
  b->draw.indexBuffer = buffers[1];
  b->draw.indexData = nullptr;
  b->draw.streams[0].address = 0;
  b->draw.streams[2].address = 12;
  Draw();
  ExpectPixel(16, 24, 0, 255, 0);
  ExpectPixel(48, 24, 0, 255, 0);
  ExpectPixel(32, 24, 0, 0, 0);
  ExpectPixel(2, 2, 0, 0, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MeshDrawGLTest, TwoBlendedQuadsInOneListDrawFarFirst) {
  const float red[4] = {1, 0, 0, 0.5f}, blue[4] = {0, 0, 1, 0.5f};
  Quad(8, 8, 56, 40, red, -2, 1);   // near, pushed first
  Quad(8, 8, 56, 40, blue, -8, 1);  // far
  Draw();
  // Far blue first (half blue over black), then near red over it.
  ExpectPixel(32, 24, 128, 0, 64);
}

// A flat quad whose normals point away from its centre: the outline path draws the shell pushed
// out along them in the outline colour, then the quad itself in the fill colour.
TEST_F(MeshDrawGLTest, Shader106DrawsARingAroundTheFill) {
  ResNode* outline = ShaderFindBuiltin("shader106")->program;
  ASSERT_NE(outline, nullptr);
  ObjDispRes* d = Quad(0, 0, 0, 0, kGreen, -5, 0);
  d->program = list.items[0].program = outline;
  SceneDepth(1.0f, 1.0f);  // nothing drawn in front of it
  DrawOutlined(d, kOutlinedQuad);
  ExpectPixel(32, 24, 0, 0, 255);  // the fill
  ExpectPixel(14, 24, 255, 0, 0);  // the ring, outside the quad's left edge
  ExpectPixel(50, 24, 255, 0, 0);
  ExpectPixel(4, 24, 0, 0, 0);  // beyond the ring
}

// The outline and its fill are drawn only where the scene's depth ("MainRT"'s, on unit 7 in the
// comparison mode the program's bind operation sets) holds nothing nearer: here the left half of
// the view holds something at the nearest depth.
TEST_F(MeshDrawGLTest, Shader106IsHiddenWhereTheScenesDepthIsNearer) {
  ObjDispRes* d = Quad(0, 0, 0, 0, kGreen, -5, 0);
  d->program = list.items[0].program = ShaderFindBuiltin("shader106")->program;
  SceneDepth(0.0f, 1.0f);
  DrawOutlined(d, kOutlinedQuad);
  ExpectPixel(14, 24, 0, 0, 0);  // ring and fill hidden on the left
  ExpectPixel(24, 24, 0, 0, 0);
  ExpectPixel(40, 24, 0, 0, 255);  // shown on the right
  ExpectPixel(50, 24, 255, 0, 0);
}

// Draws the list in push order (no sort).
void DrawUnsorted(RenderList* list) {
  RenderListCull(list);
  RenderListDraw(list, 0x40);
  glFinish();
}

TEST_F(MeshDrawGLTest, ShaderCBlendsTheVertexColoursAcrossTheQuad) {
  // Left corners red, right corners blue; the object's own colour (green) loses to the array.
  static const float colours[4][4] = {{1, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {1, 0, 0, 1}};
  ObjDispRes* d = Quad(8, 8, 56, 40, kGreen, -5, 0);
  d->program = list.items[0].program = ShaderFindBuiltin("shaderC")->program;
  d->draw.attribMask |= 0x2;
  d->draw.streams[1] = {4, 16, reinterpret_cast<uintptr_t>(colours)};
  RStateBindTexture(0, GL_TEXTURE0, white);
  DrawUnsorted(&list);
  for (int x : {9, 32, 54}) {
    const float t = (static_cast<float>(x) + 0.5f - 8.0f) / 48.0f;
    ExpectPixel(x, 24, static_cast<int>(lroundf(255 * (1 - t))), 0,
                static_cast<int>(lroundf(255 * t)));
  }
  ExpectPixel(2, 24, 0, 0, 0);
}

TEST_F(MeshDrawGLTest, ShaderSWritesDepthThatHidesAFartherQuadDrawnAfterIt) {
  const float blue[4] = {0, 0, 1, 1};
  ObjDispRes* nearQuad = Quad(8, 8, 40, 40, kGreen, -2, 0);
  nearQuad->program = list.items[0].program = ShaderFindBuiltin("shaderS")->program;
  Quad(24, 8, 56, 40, blue, -8, 0);          // "shader0", overlapping the right half
  for (Vertex& v : meshes.back()) v.z = -5;  // farther from the camera
  RStateSetColor(1, 0, 0, 1);                // the depth path draws in the current colour
  DrawUnsorted(&list);
  ExpectPixel(16, 24, 255, 0, 0);  // the near quad alone
  ExpectPixel(32, 24, 255, 0, 0);  // both: the farther one is hidden
  ExpectPixel(48, 24, 0, 0, 255);  // the farther quad alone
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A box of eight corners whose normals point away from its centre: the outline path draws the
// shell pushed out along them in the outline colour, then the box in the fill colour.
TEST_F(MeshDrawGLTest, Shader106DrawsARingAroundACube) {
  struct NV {
    float x, y, z, nx, ny, nz;
  };
  static NV v[8];
  const float k = 0.57735f;
  for (int i = 0; i < 8; i++) {
    const int sx = (i & 1) ? 1 : -1, sy = (i & 2) ? 1 : -1, sz = (i & 4) ? 1 : -1;
    v[i] = {32.0f + 12.0f * sx, 24.0f + 12.0f * sy, 8.0f * sz, k * sx, k * sy, k * sz};
  }
  static const uint16_t faces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                     2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  ObjDispRes* d = Quad(0, 0, 0, 0, kGreen, -5, 0);
  d->program = list.items[0].program = ShaderFindBuiltin("shader106")->program;
  d->draw.vertexCount = 8;
  d->draw.indexCount = 36;
  d->draw.indexData = faces;
  SceneDepth(1.0f, 1.0f);
  DrawOutlined(d, &v[0].x);
  ExpectPixel(32, 24, 0, 0, 255);  // the cube
  ExpectPixel(21, 24, 0, 0, 255);
  ExpectPixel(18, 24, 255, 0, 0);  // the ring: left of, above and below the cube
  ExpectPixel(32, 10, 255, 0, 0);
  ExpectPixel(32, 37, 255, 0, 0);
  ExpectPixel(4, 24, 0, 0, 0);  // beyond the ring
}

// The joint matrices reach the skinned program through the skeleton block's variant, written
// member by member as the display objects write them: the quad's corners follow joint 1.
TEST_F(MeshDrawGLTest, SkinnedQuadFollowsItsUploadedJointMatrix) {
  static const float weights[4][4] = {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
  static const float joints[4][4] = {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
  ASSERT_NO_FATAL_FAILURE(JointOneMovesRight("skin_test"));
  ObjDispRes* d = Quad(8, 16, 24, 32, kGreen, -5, 0);
  d->program = list.items[0].program = ShaderFindBuiltin("shaderC_sk")->program;
  Skin(d, "skin_test", weights, joints);
  RStateBindTexture(0, GL_TEXTURE0, white);
  DrawUnsorted(&list);
  ExpectPixel(16, 24, 0, 0, 0);    // where the quad was modelled
  ExpectPixel(40, 24, 0, 255, 0);  // where joint 1 put it
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  UniformBlockDeleteVariant("uSkelMatsData", "skin_test");
}

// The fur programs that take skinned and unskinned meshes alike ("shaderD7_sk"): a quad whose
// vertices weigh wholly on the fourth joint of their list follows that joint; a quad without
// joint weights stays where it was modelled (its base layer drawn).
TEST_F(MeshDrawGLTest, FurFollowsTheFourthJointAndLeavesAMeshWithoutWeightsInPlace) {
  static const float weights[4][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
  static const float joints[4][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
  static const float normals[4][3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  ASSERT_NO_FATAL_FAILURE(JointOneMovesRight("skin_fur"));
  ResNode* fur = ShaderFindBuiltin("shaderD7_sk")->program;
  ObjDispRes* skinned = Quad(8, 28, 24, 44, kGreen, -5, 0);  // window rows 3 to 19
  skinned->program = list.items[0].program = fur;
  Skin(skinned, "skin_fur", weights, joints);
  ObjDispRes* plain = Quad(8, 4, 24, 20, kGreen, -5, 0);  // window rows 27 to 43
  plain->program = list.items[1].program = fur;
  for (ObjDispRes* d : {skinned, plain}) {
    d->draw.attribMask |= 0x4;
    d->draw.streams[4] = {3, 12, reinterpret_cast<uintptr_t>(normals)};
  }
  Camera applied = cam;
  RStateGet()->camera = &applied;
  RStateResetFog();  // the fur programs fog: "FogOff" leaves their colour
  RenderListCull(&list);
  RenderListDraw(&list, MESHDRAW_PASS_BASE);
  glFinish();
  RStateGet()->camera = nullptr;
  // The base layer in its shade (0.45 of the colour).
  ExpectPixel(16, 12, 0, 0, 0);    // where the skinned quad was modelled
  ExpectPixel(40, 12, 0, 115, 0);  // where joint 1 put it
  ExpectPixel(16, 36, 0, 115, 0);  // the quad without weights, as modelled
  ExpectPixel(40, 36, 0, 0, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  UniformBlockDeleteVariant("uSkelMatsData", "skin_fur");
}

}  // namespace
