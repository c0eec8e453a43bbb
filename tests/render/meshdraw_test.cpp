#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "objects/dispmesh.h"
#include "objects/dispres.h"
#include "objects/res.h"
#include "render/camera.h"
#include "render/glbuffer.h"
#include "render/meshdraw.h"
#include "render/renderstats.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "tests/support/gl_recorder.h"

namespace {

// A quad of four vertices (position and texture coordinates, 20 bytes each) in client memory,
// drawn with a hand-made current program that takes the given attributes.
struct MeshDrawTest : ::testing::Test {
  GLRecorder gl;
  ResNode programRes;
  ShaderProgram program;
  ObjDispRes d;
  float vertices[20] = {};
  uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  Camera cam;

  void SetUp() override {
    RStateInit();
    memset(static_cast<void*>(&program), 0, sizeof program);
    program.attribMask = 0x1 | 0x4;
    program.glProgram = 5;
    memset(static_cast<void*>(&programRes), 0, sizeof programRes);
    programRes.lnk.type = OBJ_NODE_RESOURCE;
    programRes.lnk.sub = RESSUB_SHADERPROGRAM;
    programRes.data = &program;
    RStateUseProgram(&programRes, 0);
    memset(static_cast<void*>(&d), 0, sizeof d);
    d.obj.lnk.type = OBJ_NODE_OBJECT;
    d.obj.lnk.sub = OBJSUB_DISPRES;
    d.prepared = 1;
    d.program = &programRes;
    d.colour[0] = d.colour[1] = d.colour[2] = d.colour[3] = 1.0f;
    ObjDrawState& s = d.draw;
    s.primitive = 4;
    s.vertexCount = 4;
    s.indexCount = 6;
    s.indexed = 1;
    s.indexData = indices;
    d.indexSize = 2;
    s.attribMask = 0x1 | 0x4;
    s.streams[0] = {3, 20, reinterpret_cast<uintptr_t>(vertices)};
    s.streams[4] = {2, 20, reinterpret_cast<uintptr_t>(vertices + 3)};
    s.renderFlags = 0x2;
    memset(static_cast<void*>(&cam), 0, sizeof cam);
    for (int i = 0; i < 3; i++) cam.view.rot.m[4 * i] = 1.0f;
    cam.slopeH = cam.slopeV = 1.0f;
    gl.Clear();
  }
  void TearDown() override {
    RStateGet()->camera = nullptr;
    RStateUseProgram(nullptr, 0);
    FurParamsClear();
  }
  int Draws() const { return gl.Count("DrawRangeElements(") + gl.Count("DrawArrays("); }
};

const MeshDrawFn kHooks[] = {MeshDrawStandard, MeshDrawDepth,   MeshDrawDepthAlpha,
                             MeshDrawColor,    MeshDrawUnlit,   MeshDrawOutline,
                             MeshDrawFur,      MeshDrawTerrain, MeshDrawProjShadow};

TEST_F(MeshDrawTest, EveryPathRefusesAMeshWithoutPositionsOrNotReady) {
  RStateGet()->camera = &cam;
  for (MeshDrawFn hook : kHooks) {
    d.draw.attribMask = 0x4;
    EXPECT_EQ(hook(&programRes, &d.obj, 0x40), -1);
    d.draw.attribMask = 0x5;
    d.prepared = 0;
    EXPECT_EQ(hook(&programRes, &d.obj, 0x40), -1);
    d.prepared = 1;
    EXPECT_EQ(Draws(), 0);
  }
}

TEST_F(MeshDrawTest, StandardPathDrawsClientArraysWithTheMeshIndexType) {
  RenderStatsFrameStart();
  ASSERT_EQ(MeshDrawStandard(&programRes, &d.obj, 0x40), 0);
  EXPECT_EQ(1u, RenderStatsGet()->drawCalls);  // each draw counts in the frame's statistics
  EXPECT_EQ(gl.Count("BindBuffer(34962,0)"), 1);
  EXPECT_EQ(gl.Count("BindBuffer(34963,0)"), 1);
  EXPECT_EQ(gl.Count("VertexAttribPointer(0,3,5126,0,20,"), 1);
  EXPECT_EQ(gl.Count("VertexAttribPointer(2,2,5126,0,20,"), 1);
  EXPECT_EQ(gl.Count("VertexAttrib4fv(1,1,1,1,1)"), 1);  // no colour array: the constant colour
  EXPECT_EQ(gl.Count("DrawRangeElements(4,0,3,6,5123,"), 1);
  EXPECT_EQ(gl.Count("LineWidth("), 0);
  gl.Clear();
  d.draw.primitive = 3;
  d.draw.lineWidth = 3.0f;
  d.draw.indexed = 0;
  d.draw.indexCount = 4;
  ASSERT_EQ(MeshDrawStandard(&programRes, &d.obj, 0x40), 0);
  EXPECT_EQ(gl.Count("LineWidth(3)"), 1);
  EXPECT_EQ(gl.Count("DrawArrays(3,0,4)"), 1);
}

TEST_F(MeshDrawTest, BillboardsTurnToTheCameraAroundTheWorldVertical) {
  // A camera pitched down 30 degrees: a billboard takes the camera's x and z axes and keeps the
  // world vertical.
  const float c = cosf(0.5235988f), s = sinf(0.5235988f);
  const float pitch[9] = {1, 0, 0, 0, c, s, 0, -s, c};
  memcpy(cam.world.rot.m, pitch, sizeof pitch);
  RStateGet()->camera = &cam;
  for (int i = 0; i < 16; i++) d.draw.model.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  d.draw.model.m[12] = 4;  // placed at x 4
  const struct {
    uint32_t flags;
    float column1[3], column2[3];
  } cases[] = {{0x2, {0, 1, 0}, {0, 0, 1}}, {0x2 | DRAW_BILLBOARD_Y, {0, 1, 0}, {0, -s, c}}};
  for (const auto& k : cases) {
    d.draw.renderFlags = k.flags;
    ASSERT_EQ(MeshDrawStandard(&programRes, &d.obj, 0x40), 0);
    const float* m = RStateGet()->xform.model.m;
    for (int row = 0; row < 3; row++) {
      EXPECT_NEAR(m[row], row == 0 ? 1.0f : 0.0f, 1e-5f) << k.flags;
      EXPECT_NEAR(m[4 + row], k.column1[row], 1e-5f) << k.flags;
      EXPECT_NEAR(m[8 + row], k.column2[row], 1e-5f) << k.flags;
    }
    EXPECT_EQ(m[12], 4.0f) << k.flags;
  }
}

// A program that takes position, colour and texture coordinates enables those three arrays;
// the paths that point only some of them leave no other enabled (a stale client pointer would be
// read by the draw).
TEST_F(MeshDrawTest, DepthAndColourPathsEnableOnlyTheArraysTheyPoint) {
  float colours[16] = {};
  d.draw.streams[1] = {4, 16, reinterpret_cast<uintptr_t>(colours)};
  d.draw.streams[2] = {2, 20, reinterpret_cast<uintptr_t>(vertices + 3)};
  d.draw.attribMask = 0x1 | 0x2 | 0x10;
  const struct {
    MeshDrawFn hook;
    const char* name;
    std::vector<int> enabled;  // arrays 0 to 4 on after the draw
    std::vector<int> pointed;
  } cases[] = {
      {MeshDrawDepth, "depth", {1, 0, 0, 0, 0}, {0}},
      {MeshDrawDepthAlpha, "depth alpha", {1, 0, 0, 0, 1}, {0, 4}},
      {MeshDrawColor, "colour", {1, 1, 0, 0, 1}, {0, 1, 4}},
  };
  for (const auto& c : cases) {
    program.attribMask = 0x1 | 0x2 | 0x10;
    RStateUseProgram(nullptr, 0);
    RStateUseProgram(&programRes, 0);
    gl.Clear();
    ASSERT_EQ(c.hook(&programRes, &d.obj, 0x40), 0) << c.name;
    for (int a = 0; a < 5; a++) {
      EXPECT_EQ((RStateGet()->attribArrays >> a) & 1u, static_cast<uint32_t>(c.enabled[a]))
          << c.name << " array " << a;
    }
    for (int a : c.pointed) {
      EXPECT_EQ(gl.Count("VertexAttribPointer(" + std::to_string(a) + ","), 1)
          << c.name << " " << a;
    }
    EXPECT_EQ(gl.Count("VertexAttribPointer("), static_cast<int>(c.pointed.size())) << c.name;
  }
}

// The unlit path points the texture coordinates at attribute 4 (the programs' "in_TexCoord0")
// and the second ones at 5 when the mesh has them; an array the program enabled that the path
// does not point (the normals here) is switched off, so no earlier draw's pointer is read.
TEST_F(MeshDrawTest, UnlitPathPointsItsTextureCoordinatesAndNoOtherArray) {
  float colours[16] = {}, second[8] = {};
  d.draw.streams[1] = {4, 16, reinterpret_cast<uintptr_t>(colours)};
  d.draw.streams[2] = {2, 20, reinterpret_cast<uintptr_t>(vertices + 3)};
  d.draw.streams[3] = {2, 8, reinterpret_cast<uintptr_t>(second)};
  d.draw.streams[4] = {3, 20, reinterpret_cast<uintptr_t>(vertices)};  // normals, attribute 2
  const uint32_t all = 0x1 | 0x2 | 0x4 | 0x10 | 0x20;
  d.draw.attribMask = all;
  for (bool withSecond : {true, false}) {
    SCOPED_TRACE(withSecond ? "second coordinates" : "first only");
    if (!withSecond) d.draw.streams[3].address = 0;
    program.attribMask = all;
    RStateUseProgram(nullptr, 0);
    RStateUseProgram(&programRes, 0);
    gl.Clear();
    ASSERT_EQ(0, MeshDrawUnlit(&programRes, &d.obj, 0x40));
    const uint32_t want = 0x1 | 0x2 | 0x10 | (withSecond ? 0x20 : 0);
    EXPECT_EQ(want, RStateGet()->attribArrays & 0xFFu);
    for (int a : {0, 1, 4})
      EXPECT_EQ(1, gl.Count("VertexAttribPointer(" + std::to_string(a) + ","));
    EXPECT_EQ(withSecond ? 1 : 0, gl.Count("VertexAttribPointer(5,2,5126,0,8,"));
    EXPECT_EQ(0, gl.Count("VertexAttribPointer(2,"));
    EXPECT_EQ(1, Draws());
  }
}

// The terrain path takes attributes 6 to 9 from the terrain arrays: 6 whenever the mesh has the
// first, 7 to 9 only for "shaderD17" and only those the mesh has; an array it lacks stays off
// (even one the program and a skinned mesh's streams would enable), so no stale pointer is read.
TEST_F(MeshDrawTest, TerrainPathEnablesOnlyTheTerrainArraysTheMeshHas) {
  float weights[16] = {}, extra[16] = {};
  ResNode d17 = programRes, d8 = programRes;
  snprintf(d17.name, sizeof d17.name, "shaderD17");
  snprintf(d8.name, sizeof d8.name, "shaderD8");
  const struct {
    ResNode* program;
    bool first, third;  // the mesh's terrain arrays 0 (attribute 6) and 2 (attribute 8)
    uint32_t arrays;    // attributes 6 to 9 enabled and pointed
  } cases[] = {
      {&d8, false, false, 0},     {&d8, true, true, 0x40},   {&d17, false, false, 0},
      {&d17, false, true, 0x100}, {&d17, true, true, 0x140},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program->name) + (c.first ? " first" : "") +
                 (c.third ? " third" : ""));
    program.attribMask = 0x1 | 0x4 | 0x40 | 0x80;  // the skinning pair's attributes too
    d.draw.attribMask = 0x1 | 0x4 | 0x40 | 0x80;
    d.terrain[0] = {4, 16, c.first ? reinterpret_cast<uintptr_t>(weights) : 0};
    d.terrain[2] = {4, 16, c.third ? reinterpret_cast<uintptr_t>(extra) : 0};
    RStateUseProgram(nullptr, 0);
    RStateUseProgram(&programRes, 0);
    gl.Clear();
    ASSERT_EQ(0, MeshDrawTerrain(c.program, &d.obj, 0x40));
    EXPECT_EQ(c.arrays, RStateGet()->attribArrays & 0x3C0u);
    for (int a = 6; a < 10; a++) {
      EXPECT_EQ((c.arrays >> a) & 1u,
                static_cast<uint32_t>(gl.Count("VertexAttribPointer(" + std::to_string(a) + ",")))
          << a;
    }
    EXPECT_EQ(1, Draws());
  }
}

TEST(FurLayers, ShellsByLayerCountAndFading) {
  const struct {
    int layerCount;
    float fade, depth;
    uint32_t pass;
    std::vector<float> t;
  } cases[] = {
      {4, 0, 3, 0x40, {0.25f, 0.5f, 0.75f, 1.0f, 1.25f}},
      {7, 10, 5, 0x40, {0.5f, 1.0f}},
      {7, 10, -5, 0x40, {0.5f, 1.0f}},
      {7, 10, 12, 0x40, {}},  // beyond the fade distance
      {0, 0, 3, 0x40, {}},
      {4, 0, 3, 0x20, {0.0f}},
      {4, 0, 3, 0x10, {}},
  };
  for (const auto& c : cases) {
    FurParams p = {};
    p.layerCount = c.layerCount;
    p.fadeDistance = c.fade;
    float out[16];
    int n = FurLayers(&p, c.pass, c.depth, out, 16);
    EXPECT_EQ(std::vector<float>(out, out + n), c.t)
        << c.layerCount << " " << c.fade << " " << c.depth;
  }
}

TEST_F(MeshDrawTest, FurDrawsTheBaseThenTheShellsAndNeedsACamera) {
  EXPECT_EQ(MeshDrawFur(&programRes, &d.obj, 0x60), -1);
  RStateGet()->camera = &cam;
  FurParams p = {};
  p.layerCount = 4;
  p.dirAngle = 1.5707964f;
  ASSERT_EQ(FurParamsSet("default", &p), 0);
  ASSERT_EQ(MeshDrawFur(&programRes, &d.obj, 0x60), 0);
  EXPECT_EQ(Draws(), 6);
  // Blending goes off for the base layer, on for the shells, and stays so.
  size_t firstDraw = 0, blendOn = 0;
  for (size_t i = 0; i < gl.calls.size(); i++) {
    if (!firstDraw && gl.calls[i].rfind("DrawRangeElements", 0) == 0) firstDraw = i;
    if (gl.calls[i] == "Enable(3042)") blendOn = i;
  }
  EXPECT_GT(blendOn, firstDraw);
  EXPECT_NEAR(FurParamsGet("default")->dirSin, 1.0f, 1e-6f);
  EXPECT_EQ(FurParamsGet("missing"), nullptr);
  gl.Clear();
  d.draw.furParams[0] = 'x';  // a missing preset acts as all zero: the base layer only
  ASSERT_EQ(MeshDrawFur(&programRes, &d.obj, 0x60), 0);
  EXPECT_EQ(Draws(), 1);
}

TEST_F(MeshDrawTest, OutlineDrawsTheShellOnlyUnderACamera) {
  ASSERT_EQ(MeshDrawOutline(&programRes, &d.obj, 0x40), 0);
  EXPECT_EQ(Draws(), 1);
  gl.Clear();
  RStateGet()->camera = &cam;
  ASSERT_EQ(MeshDrawOutline(&programRes, &d.obj, 0x40), 0);
  EXPECT_EQ(Draws(), 2);
}

TEST(MeshDrawBuiltins, HooksAndPrioritiesOfTheTable) {
  const struct {
    const char* name;
    MeshDrawFn hook;
    int priority, found;
  } cases[] = {
      {"shader0", MeshDrawStandard, 128, 0},  {"shader1_sk", MeshDrawStandard, 124, 0},
      {"shader1", MeshDrawStandard, 125, 0},  {"shader2", MeshDrawStandard, 255, 0},
      {"shaderS", MeshDrawDepth, 128, 0},     {"shaderC_sk", MeshDrawColor, 127, 0},
      {"shader106", MeshDrawOutline, 254, 0}, {"shaderD17", MeshDrawTerrain, 128, 0},
      {"shader37_sk", MeshDrawFur, 125, 0},   {"shader117", nullptr, 128, 0},
      {"shader9999", nullptr, 128, -1},
  };
  for (const auto& c : cases) {
    MeshDrawFn hook = MeshDrawFur;
    uint8_t priority = 0;
    EXPECT_EQ(MeshDrawBuiltin(c.name, &hook, &priority), c.found) << c.name;
    EXPECT_EQ(hook, c.hook) << c.name;
    EXPECT_EQ(priority, c.priority) << c.name;
  }
  EXPECT_EQ(ShaderFindBuiltin("shader106")->draw, MeshDrawOutline);
  EXPECT_EQ(ShaderFindBuiltin("shaderPixSwizzle")->draw, nullptr);
}

// A GUI quad whose geometry the text and image code writes: drawn from GL buffers that are
// filled at its first draw and again only after the mesh changed; a draw state that no longer
// reads the mesh's arrays as they stand falls back to them.
struct CodeMeshDrawTest : MeshDrawTest {
  ResNode res;
  DispMesh mesh;
  uint32_t meshIndices[6] = {0, 1, 2, 2, 3, 0};

  void SetUp() override {
    MeshDrawTest::SetUp();
    memset(static_cast<void*>(&res), 0, sizeof res);
    res.lnk.sub = RESSUB_DISP5;
    res.rflags = RES_RFLAG_MESH;
    res.data = &mesh;
    memset(static_cast<void*>(&mesh), 0, sizeof mesh);
    mesh.vertices = vertices;
    mesh.vertexCount = 4;
    mesh.indices = meshIndices;
    mesh.indexCount = 6;
    mesh.stride = DISPMESH_STRIDE;
    mesh.texCoordOffset = 12;
    d.res = &res;
    d.draw.indexData = meshIndices;
    d.indexSize = 4;
  }
  void TearDown() override {
    RenderMeshRelease(&mesh);
    MeshDrawTest::TearDown();
  }
  // A draw call that reads client memory instead of the bound buffers.
  bool ReadsClientMemory() const {
    char client[32];
    snprintf(client, sizeof client, "%p", static_cast<const void*>(vertices));
    for (const std::string& c : gl.calls) {
      if (c.find(client) != std::string::npos) return true;
      if (c.rfind("DrawRangeElements(", 0) == 0 && c.find("(nil)") == std::string::npos)
        return true;
    }
    return false;
  }
};

TEST_F(CodeMeshDrawTest, UnchangedMeshesDrawFromTheirBuffersAndChangedOnesUploadAgain) {
  RStateGet()->camera = &cam;
  ASSERT_EQ(0, MeshDrawStandard(&programRes, &d.obj, 0x40));
  EXPECT_EQ(2, gl.Count("GenBuffers(1)"));
  EXPECT_EQ(1, gl.Count("BufferData(34962,80)"));
  EXPECT_EQ(1, gl.Count("BufferData(34963,24)"));
  EXPECT_EQ(1, gl.Count("VertexAttribPointer(0,3,5126,0,20,(nil))"));
  EXPECT_EQ(1, gl.Count("VertexAttribPointer(2,2,5126,0,20,0xc)"));
  EXPECT_EQ(1, gl.Count("DrawRangeElements(4,0,3,6,5125,(nil))"));
  EXPECT_FALSE(ReadsClientMemory());
  ASSERT_NE(0u, mesh.vertexBuffer);
  ASSERT_NE(0u, mesh.indexBuffer);
  const std::string boundVertices = "BindBuffer(34962," + std::to_string(mesh.vertexBuffer) + ")";
  const std::string boundIndices = "BindBuffer(34963," + std::to_string(mesh.indexBuffer) + ")";

  // The next frame, in every path: the same buffers, nothing uploaded, nothing read from memory.
  const struct {
    MeshDrawFn hook;
    const char* name;
  } paths[] = {{MeshDrawStandard, "standard"},
               {MeshDrawDepth, "depth"},
               {MeshDrawDepthAlpha, "depth alpha"},
               {MeshDrawColor, "colour"},
               {MeshDrawUnlit, "unlit"},
               {MeshDrawOutline, "outline"},
               {MeshDrawProjShadow, "projected shadow"},
               {MeshDrawFur, "fur"}};
  FurParams fur = {};
  fur.layerCount = 1;
  ASSERT_EQ(0, FurParamsSet("default", &fur));
  for (const auto& p : paths) {
    gl.Clear();
    ASSERT_EQ(0, p.hook(&programRes, &d.obj, 0x60)) << p.name;
    EXPECT_GE(Draws(), 1) << p.name;
    EXPECT_EQ(0, gl.Count("BufferData(")) << p.name;
    EXPECT_EQ(0, gl.Count("GenBuffers(")) << p.name;
    EXPECT_GE(gl.Count(boundVertices), 1) << p.name;
    EXPECT_GE(gl.Count(boundIndices), 1) << p.name;
    EXPECT_FALSE(ReadsClientMemory()) << p.name;
  }

  // Rewritten (a new text laid out, a scroll step, a clip): uploaded again into the same buffers.
  gl.Clear();
  vertices[0] = 7.0f;
  DispMeshChanged(&mesh);
  ASSERT_EQ(0, MeshDrawStandard(&programRes, &d.obj, 0x40));
  EXPECT_EQ(1, gl.Count("BufferData(34962,80)"));
  EXPECT_EQ(1, gl.Count("BufferData(34963,24)"));
  EXPECT_EQ(0, gl.Count("GenBuffers("));
  EXPECT_FALSE(ReadsClientMemory());

  // Released with the mesh.
  gl.Clear();
  const uint32_t vb = mesh.vertexBuffer, ib = mesh.indexBuffer;
  RenderMeshRelease(&mesh);
  EXPECT_EQ(1, gl.Count("DeleteBuffers(1," + std::to_string(vb) + ")"));
  EXPECT_EQ(1, gl.Count("DeleteBuffers(1," + std::to_string(ib) + ")"));
  EXPECT_EQ(0u, mesh.vertexBuffer);
  EXPECT_EQ(0u, mesh.indexBuffer);
}

// A rasterised text's texture was made for its mesh and goes with it; a texture the mesh borrows
// (a font's, an image's) stays for its other users.
TEST_F(CodeMeshDrawTest, ReleaseDeletesTheTextureTheMeshOwnsOnly) {
  for (const int owns : {1, 0}) {
    SCOPED_TRACE(owns ? "owned" : "borrowed");
    mesh.texture = 31;
    mesh.ownsTexture = owns;
    RStateBindTexture(0, GL_TEXTURE0, 31);
    gl.Clear();
    RenderMeshRelease(&mesh);
    EXPECT_EQ(owns, gl.Count("DeleteTextures(1,31)"));
    EXPECT_EQ(owns ? 0u : 31u, mesh.texture);
    EXPECT_EQ(0, mesh.ownsTexture);
    // A texture made later under the same name is bound again, not taken as bound already.
    gl.Clear();
    RStateBindTexture(0, GL_TEXTURE0, 31);
    EXPECT_EQ(owns, gl.Count("BindTexture(3553,31)"));
    gl.Clear();
    RenderMeshRelease(&mesh);
    EXPECT_EQ(0, gl.Count("DeleteTextures(1,31)")) << "released twice";
  }
}

TEST_F(CodeMeshDrawTest, ADrawStateThatNoLongerMatchesItsMeshDrawsFromMemory) {
  const struct {
    const char* name;
    void (*change)(CodeMeshDrawTest* t);
  } cases[] = {
      {"more vertices since the set-up", [](CodeMeshDrawTest* t) { t->mesh.vertexCount = 8; }},
      {"fewer indices since the set-up", [](CodeMeshDrawTest* t) { t->mesh.indexCount = 3; }},
      {"arrays moved since the set-up", [](CodeMeshDrawTest* t) { t->mesh.vertices += 5; }},
      {"private index copy", [](CodeMeshDrawTest* t) { t->d.draw.indexData = t->indices; }},
      {"no vertex array", [](CodeMeshDrawTest* t) { t->mesh.vertices = nullptr; }},
  };
  for (const auto& c : cases) {
    SetUp();
    c.change(this);
    gl.Clear();
    ASSERT_EQ(0, MeshDrawStandard(&programRes, &d.obj, 0x40)) << c.name;
    EXPECT_EQ(0, gl.Count("BufferData(")) << c.name;
    EXPECT_EQ(1, gl.Count("BindBuffer(34962,0)")) << c.name;
    EXPECT_EQ(1, gl.Count("BindBuffer(34963,0)")) << c.name;
    EXPECT_EQ(0, gl.Count("DrawRangeElements(4,0,3,6,5125,(nil))")) << c.name;
  }
}

}  // namespace
