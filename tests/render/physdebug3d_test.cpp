// The 3D physics debug view: the drawer's lines go into the immediate batch, and each world is
// drawn as one line batch while the switch is on.
#include "render/physdebug3d.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <vector>

#include "objects/physics3d.h"
#include "render/imm.h"
#include "render/rstate.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/objects_fixture.h"

namespace {

// Holds the mode and vertex count of each DrawArrays call since SetUp cleared it; it is a global
// because RecordDraw takes no context argument through which it could reach the fixture.
std::vector<std::pair<GLenum, int>> gDraws;
void RecordDraw(GLenum mode, GLint, GLsizei n) { gDraws.emplace_back(mode, n); }

struct PhysDebug3D : objfix::ObjectsTest {
  GLRecorder gl;
  void SetUp() override {
    ObjectsTest::SetUp();
    ASSERT_EQ(0, ObjCreateRoots());
    RStateInit();
    gDraws.clear();
    gl.api.DrawArrays = RecordDraw;
    *Physics3D_GetServices() = Physics3DServices{Phys3D_GetDebugDrawer(), RenderPhys3DDebugOn};
    Physics3D_Enable();
    ASSERT_EQ(0, Physics3D_Init());
  }
  void TearDown() override {
    *RenderPhys3DDebugSwitch() = 0;
    Physics3D_Shutdown();
    Physics3D_Disable();
    *Physics3D_GetServices() = Physics3DServices{};
    ObjectsTest::TearDown();
  }
};

TEST_F(PhysDebug3D, AContactIsALineOfItsNormalsLength) {
  Phys3D_DebugDrawer* d = Phys3D_GetDebugDrawer();
  ImmBegin(GL_LINES);
  // The line runs from the point to point plus normal, so y goes from 2 to 2 + 0.5 = 2.5 while z
  // stays 3. The distance of 0.1 plays no part: scaling by it would end at 2.05.
  d->drawContactPoint(btVector3(1, 2, 3), btVector3(0, 0.5f, 0), 0.1f, 1, btVector3(1, 0, 0));
  const ImmBatch* b = ImmGet();
  ASSERT_EQ(2, b->count);
  EXPECT_FLOAT_EQ(2.0f, b->positions[0][1]);
  EXPECT_FLOAT_EQ(2.5f, b->positions[1][1]);
  EXPECT_FLOAT_EQ(3.0f, b->positions[1][2]);
  EXPECT_FLOAT_EQ(1.0f, b->colors[0][0]);
  EXPECT_FLOAT_EQ(0.0f, b->colors[0][1]);
  ImmFlush();
  d->setDebugMode(5);
  EXPECT_EQ(5, d->getDebugMode());
}

TEST_F(PhysDebug3D, EachWorldIsOneLineBatchWhileTheSwitchIsOn) {
  ASSERT_EQ(0, Physics3D_CreateWorld("second"));
  for (const char* world : {"default", "second"}) {
    Obj* phys = nullptr;
    Physics3D_CreateObj(&phys, ObjChildList(Folder(world)), PHYS3D_STATIC, 0);
    Physics3D_AddBox(phys, 0, 1, 1, 1, nullptr);
    ASSERT_EQ(0, Physics3D_Launch(phys, world));
  }
  EXPECT_EQ(-1, Physics3D_DebugDraw());
  // The drawer's mode is checked only after a step, once with the switch off and once with it on.
  Physics3D_Step(16);
  EXPECT_EQ(0, Phys3D_GetDebugDrawer()->getDebugMode());
  *RenderPhys3DDebugSwitch() = 1;
  Physics3D_Step(16);
  EXPECT_EQ(PHYS3D_DEBUG_MODE, Phys3D_GetDebugDrawer()->getDebugMode());
  ASSERT_EQ(0, Physics3D_DebugDraw());
  // Counts every draw since SetUp, so this also shows that the refused call and both steps drew
  // nothing.
  ASSERT_EQ(2u, gDraws.size());
  for (const auto& d : gDraws) {
    EXPECT_EQ(static_cast<GLenum>(GL_LINES), d.first);
    // Twelve edges with two vertices each make 24; GL_LINES takes vertices in pairs, hence the
    // even count.
    EXPECT_GE(d.second, 24);  // a box's twelve edges at least
    EXPECT_EQ(0, d.second % 2);
  }
  // The switch is still on here, so the -1 comes from the disabled module alone. Enabling it again
  // lets TearDown shut down an enabled module.
  Physics3D_Disable();
  EXPECT_EQ(-1, Physics3D_DebugDraw());
  Physics3D_Enable();
}

}  // namespace
