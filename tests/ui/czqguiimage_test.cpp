#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "objects/dispres.h"
#include "objects/res.h"
#include "objects/respack_layout.h"
#include "render/dbgtext.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/testenv.h"
#include "tests/ui/czqgui_fixture.h"
#include "ui/czqguiimage.h"

using guifix::GuiTest;

namespace {

struct Box {
  float x0, x1, y0, y1;
};
Box Bounds(const CzqguiImageGeometry& g) {
  Box b{1e9f, -1e9f, 1e9f, -1e9f};
  for (int i = 0; i < g.vertexCount; i++) {
    b.x0 = std::min(b.x0, g.vertices[i].x), b.x1 = std::max(b.x1, g.vertices[i].x);
    b.y0 = std::min(b.y0, g.vertices[i].y), b.y1 = std::max(b.y1, g.vertices[i].y);
  }
  return b;
}

class ImageSetTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ImageSet("main.xml", guifix::kImageSet);
    ASSERT_GE(Start(), 1);
  }
  CzqguiImageGeometry Build(const char* image, int state, int flags, float w, float h) {
    CzqguiImageGeometry g{};
    EXPECT_EQ(0, czqgui_BuildImage(image, state, flags, w, h, &g));
    return g;
  }
};

TEST_F(ImageSetTest, CentreOnlyImageIsOneQuadCentredWithItsAtlasCoordinates) {
  CzqguiImageGeometry g = Build("solo", 0, 0, 100, 50);
  ASSERT_EQ(4, g.vertexCount);
  ASSERT_EQ(6, g.indexCount);
  Box b = Bounds(g);
  EXPECT_FLOAT_EQ(-50, b.x0);
  EXPECT_FLOAT_EQ(50, b.x1);
  EXPECT_FLOAT_EQ(-25, b.y0);
  EXPECT_FLOAT_EQ(25, b.y1);
  // Top-left vertex first: left u = 10/256, top v = 20/128.
  EXPECT_FLOAT_EQ(-50, g.vertices[0].x);
  EXPECT_FLOAT_EQ(25, g.vertices[0].y);
  EXPECT_FLOAT_EQ(10.0f / 256, g.vertices[0].u);
  EXPECT_FLOAT_EQ(20.0f / 128, g.vertices[0].v);
  EXPECT_FLOAT_EQ(50.0f / 256, g.vertices[2].u);
  EXPECT_FLOAT_EQ(40.0f / 128, g.vertices[2].v);
  const int expected[6] = {0, 1, 2, 2, 3, 0};
  for (int i = 0; i < 6; i++) EXPECT_EQ(expected[i], g.indices[i]);
  EXPECT_STREQ("atlas", g.texture);
}

TEST_F(ImageSetTest, AlignmentFlagsMoveTheEdgesToTheOrigin) {
  struct Case {
    int flags;
    Box box;
  } cases[] = {
      {0x2 | 0x20, {0, 100, 0, 50}},
      {0x4 | 0x10, {-100, 0, -50, 0}},
      {0x1 | 0x8, {-50, 50, -25, 25}},
  };
  for (const Case& c : cases) {
    Box b = Bounds(Build("solo", 0, c.flags, 100, 50));
    EXPECT_FLOAT_EQ(c.box.x0, b.x0) << c.flags;
    EXPECT_FLOAT_EQ(c.box.x1, b.x1) << c.flags;
    EXPECT_FLOAT_EQ(c.box.y0, b.y0) << c.flags;
    EXPECT_FLOAT_EQ(c.box.y1, b.y1) << c.flags;
  }
  // The geometry keeps the OR of every alignment applied to it.
  CzqguiImageGeometry g{};
  czqgui_BuildImage("solo", 0, 0x2, 10, 10, &g);
  czqgui_BuildImage("solo", 0, 0x20, 10, 10, &g);
  EXPECT_EQ(0x22, g.flags);
}

TEST_F(ImageSetTest, NineSliceKeepsBordersAndStretchesTheMiddle) {
  CzqguiImageGeometry g = Build("frame", 0, 0x2 | 0x20, 100, 60);
  EXPECT_EQ(36, g.vertexCount);
  EXPECT_EQ(54, g.indexCount);
  // Quads in the order c, l, r, tl, t, tr, bl, b, br; the centre spans the inner edges.
  EXPECT_FLOAT_EQ(8, g.vertices[0].x);
  EXPECT_FLOAT_EQ(54, g.vertices[0].y);
  EXPECT_FLOAT_EQ(92, g.vertices[2].x);
  EXPECT_FLOAT_EQ(6, g.vertices[2].y);
  // The top-left corner keeps its 8 x 6 pixels.
  EXPECT_FLOAT_EQ(0, g.vertices[12].x);
  EXPECT_FLOAT_EQ(60, g.vertices[12].y);
  EXPECT_FLOAT_EQ(8, g.vertices[14].x);
  EXPECT_FLOAT_EQ(54, g.vertices[14].y);
  EXPECT_EQ(32, g.indices[48]);
}

TEST_F(ImageSetTest, MissingEdgeTakesItsInnerEdgeFromTheCorner) {
  CzqguiImageGeometry g = Build("noleft", 0, 0x2 | 0x20, 50, 30);
  // c, r, tl present: the centre runs from x 5 (the width of "tl") to 50 - 7, up to 30 - 4.
  ASSERT_EQ(12, g.vertexCount);
  EXPECT_FLOAT_EQ(5, g.vertices[0].x);
  EXPECT_FLOAT_EQ(26, g.vertices[0].y);
  EXPECT_FLOAT_EQ(43, g.vertices[1].x);
}

TEST_F(ImageSetTest, MeshBoundsFromTheBuildMatchAPassOverTheVertices) {
  // Includes images narrower and lower than their borders, whose inner edges cross.
  const struct {
    const char* image;
    int flags;
    float w, h;
  } cases[] = {
      {"solo", 0, 100, 50}, {"solo", 0x4 | 0x10, 30, 70}, {"frame", 0x2 | 0x20, 100, 60},
      {"frame", 0, 10, 4},  {"frame", 0x4 | 0x20, 3, 90}, {"noleft", 0x2 | 0x10, 50, 30},
  };
  for (const auto& c : cases) {
    CzqguiImageGeometry g = Build(c.image, 0, c.flags, c.w, c.h);
    DispMesh mesh{};
    ASSERT_EQ(0, czqgui_ApplyImage(&g, &mesh));
    DispMesh scanned = mesh;
    DispMeshBounds(&scanned);
    for (int k = 0; k < 3; k++) EXPECT_EQ(scanned.centre[k], mesh.centre[k]) << c.image << c.w;
    EXPECT_EQ(scanned.radius, mesh.radius) << c.image << c.w;
    EXPECT_GT(mesh.radius, 0.0f);
  }
}

// An image whose picture is not loaded (its pack missing or damaged) shows nothing: its quads take
// the built-in font's empty cell, so that no texture another item left bound shows in its stead;
// it keeps its triangles (aiming) and its place. With its picture, it draws the atlas.
TEST_F(ImageSetTest, AnImageWithoutItsPictureShowsNothingAndKeepsItsPlace) {
  GLRecorder gl;  // the built-in font's texture is made through it
  ASSERT_EQ(0, DbgFontInit());
  ASSERT_NE(0u, DbgFontTexture());
  CzqguiImageGeometry g = Build("solo", 0, 0, 100, 50);
  DispMesh mesh{};
  ASSERT_EQ(0, czqgui_ApplyImage(&g, &mesh));
  EXPECT_EQ(DbgFontTexture(), mesh.texture);
  EXPECT_EQ(6u, mesh.indexCount);
  EXPECT_GT(mesh.radius, 0.0f);
  for (int i = 0; i < g.vertexCount; i++) {
    EXPECT_FLOAT_EQ(5.0f / 128, g.vertices[i].u);  // the middle of cell 0 (a blank)
    EXPECT_FLOAT_EQ(6.0f / 128, g.vertices[i].v);
  }
  ASSERT_EQ(0, ResInit());
  ASSERT_EQ(0, ResReset(0));
  ResNode* atlas = nullptr;
  ResCreate(&atlas, RESSUB_IMG1, sizeof(ResNode), 0, "atlas", 1);
  ASSERT_NE(nullptr, atlas);
  g = Build("solo", 0, 0, 100, 50);
  ASSERT_EQ(0, czqgui_ApplyImage(&g, &mesh));
  EXPECT_NE(DbgFontTexture(), mesh.texture);
  EXPECT_FLOAT_EQ(10.0f / 256, g.vertices[0].u);
  ResShutdown();
  DbgFontFree();
}

// The GUI's quads face the camera: the atlas texture is sampled without anisotropic filtering
// (set once, when a quad takes the texture, not at every rebuild of its geometry).
TEST_F(ImageSetTest, TheAtlasIsSampledWithoutAnisotropicFiltering) {
  GLRecorder gl;
  gl.strings[GL_EXTENSIONS] = "GL_EXT_texture_filter_anisotropic";
  ASSERT_EQ(0, ResInit());
  ASSERT_EQ(0, ResReset(0));
  ResNode* atlas = nullptr;
  ResCreate(&atlas, RESSUB_IMG1, sizeof(ResNode) + packfmt::kImgSize, 0, "atlas", 1);
  ASSERT_NE(nullptr, atlas);
  atlas->data = atlas + 1;
  atlas->dataSize = packfmt::kImgSize;
  packfmt::PutU32(static_cast<uint8_t*>(atlas->data) + packfmt::kImgTexture, 42);
  DispMesh mesh{};
  for (int round = 0; round < 2; round++) {
    CzqguiImageGeometry g = Build("solo", 0, 0, 100 + round, 50);
    ASSERT_EQ(0, czqgui_ApplyImage(&g, &mesh));
  }
  EXPECT_EQ(42u, mesh.texture);
  EXPECT_EQ(1, gl.Count("BindTexture(3553,42)"));
  EXPECT_EQ(1, gl.Count("TexParameterf(3553,34046,1)"));  // GL_TEXTURE_MAX_ANISOTROPY_EXT
  ResShutdown();
}

TEST_F(ImageSetTest, AbsentStatesFallBackToNormal) {
  EXPECT_EQ(1, Build("btn", 1, 0, 32, 16).state);
  EXPECT_FLOAT_EQ(32.0f / 256, Build("btn", 1, 0, 32, 16).vertices[0].u);
  for (int state : {2, 3, -1, 7}) EXPECT_EQ(0, Build("btn", state, 0, 32, 16).state) << state;
  CzqguiImageGeometry g{};
  g.vertexCount = 99;
  EXPECT_EQ(-2, czqgui_BuildImage("nothing", 0, 0, 1, 1, &g));
  EXPECT_EQ(99, g.vertexCount);
  EXPECT_EQ(-1, czqgui_BuildImage(nullptr, 0, 0, 1, 1, &g));
  EXPECT_EQ(-1, czqgui_BuildImage("solo", 0, 0, 1, 1, nullptr));
}

TEST_F(GuiTest, ImageSetFilesFirstDefinitionWinsAndLastImagesetApplies) {
  ImageSet("a.xml",
           "<body><Imageset Imagefile=\"one.tga\" NativeHorzRes=\"100\" NativeVertRes=\"100\">"
           "<Image Name=\"dup.normal.c\" Width=\"10\" Height=\"10\"/></Imageset></body>");
  ImageSet("b.xml",
           "<body><Imageset Imagefile=\"two.tga\" NativeHorzRes=\"100\" NativeVertRes=\"100\">"
           "<Image Name=\"dup.normal.c\" Width=\"20\" Height=\"20\"/></Imageset>"
           "<Imageset Imagefile=\"three.tga.old\" NativeHorzRes=\"50\" NativeVertRes=\"25\">"
           "<Image Name=\"late.normal.c\" XPos=\"5\" Width=\"5\" Height=\"5\"/></Imageset></body>");
  ImageSet(".hidden.xml", guifix::kImageSet);
  ImageSet("notes.txt", guifix::kImageSet);
  EXPECT_EQ(4, Start());  // four files handled, two of them not read
  ASSERT_NE(nullptr, czqgui_FindImage("dup"));
  EXPECT_STREQ("one", czqgui_FindImage("dup")->texture);
  EXPECT_FLOAT_EQ(10, czqgui_FindImage("dup")->states[0].pieces[0].width);
  EXPECT_STREQ("three", czqgui_FindImage("late")->texture);
  EXPECT_FLOAT_EQ(5.0f / 50, czqgui_FindImage("late")->states[0].pieces[0].leftU);
  EXPECT_EQ(nullptr, czqgui_FindImage("solo"));
}

}  // namespace
