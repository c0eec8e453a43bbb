/*
 * Checks that the render-state setters call GL only when the requested state differs from the
 * cached one. A recorder logs each GL call as text with numeric enum values, and the tests compare
 * that log with the expected calls. The cache is only right if RStateInit has brought the context
 * and the cache into agreement, so the fixture runs it first and then clears the log.
 */
#include <gtest/gtest.h>

#include "render/rstate.h"
#include "render/video.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/vid_mode_scope.h"

namespace {

struct RStateTest : ::testing::Test {
  GLRecorder gl;
  void SetUp() override {
    // Set before RStateInit, which reads the limit; 500 is above the cap, so 128 must come out.
    gl.integers[GL_MAX_UNIFORM_BUFFER_BINDINGS] = 500;
    RStateInit();
    gl.Clear();
  }
};

TEST_F(RStateTest, InitReadsLimitsCappedAndClearsTheCache) {
  EXPECT_EQ(RStateGet()->bindingPoints, 128);
  EXPECT_EQ(RStateGet()->lightGroupShadow[255], -1.0f);
  EXPECT_EQ(RStateGet()->blendType, 0);
}

TEST_F(RStateTest, BlendTypesAboveTenActAsAlphaBlendAndRepeatsAreFree) {
  // 13 gives source alpha (770) and one minus source alpha (771) with addition (32774). Type 1
  // maps to the same state, so switching from 13 to 1 makes no call.
  RStateSetBlend(13);
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"BlendFunc(770,771)", "BlendEquation(32774)",
                                                "Enable(3042)"}));
  gl.Clear();
  RStateSetBlend(13);
  RStateSetBlend(1);
  EXPECT_TRUE(gl.calls.empty());
  RStateSetBlend(6);  // still blending: func and equation only
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"BlendFunc(1,1)", "BlendEquation(32779)"}));
  gl.Clear();
  RStateSetBlend(0);
  EXPECT_EQ(gl.Count("Disable(3042)"), 1);
}

TEST(BlendNames, Table) {
  // Unknown and null names give 0, the same as "none", so a caller cannot tell them apart.
  const struct {
    const char* name;
    int type;
  } cases[] = {{"none", 0}, {"BLEND", 1},  {"add", 2},    {"sub", 5},      {"multiply", 7},
               {"max", 10}, {"dodge", 13}, {"value", 18}, {"nonsense", 0}, {nullptr, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(BlendTypeFromName(c.name), c.type) << (c.name ? c.name : "null");
}

TEST_F(RStateTest, CullModeThreeReappliesTheStoredChoice) {
  RStateSetCullMode(2);
  RStateSetCullMode(0);
  gl.Clear();
  RStateSetCullMode(3);
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"Enable(2884)", "CullFace(1028)"}));
  gl.Clear();
  // Mode 3 left the stored mode 2 (front faces, 1028) in force, so asking for 2 is a repeat.
  RStateSetCullMode(2);
  EXPECT_TRUE(gl.calls.empty());
  // While culling is switched off, even mode 1 yields only a Disable and no CullFace.
  RStateEnableCulling(0);
  RStateSetCullMode(1);
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"Disable(2884)", "Disable(2884)"}));
  RStateEnableCulling(1);
}

TEST_F(RStateTest, DrawBuffersWithoutTargetUseTheBackBufferAtMost) {
  const GLenum list[4] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                          GL_COLOR_ATTACHMENT3};
  // Four requests log three calls: without a target the list of four shrinks to one back buffer
  // entry (1026), so the list of one repeats it. Count 0 sends a single GL_NONE, and -1 uses
  // glDrawBuffer instead.
  RStateSetDrawBuffers(4, list);
  RStateSetDrawBuffers(1, list);
  RStateSetDrawBuffers(0, list);
  RStateSetDrawBuffers(-1, list);
  EXPECT_EQ(gl.calls,
            (std::vector<std::string>{"DrawBuffers(1,1026)", "DrawBuffers(1,0)", "DrawBuffer(0)"}));
}

TEST_F(RStateTest, TexturesAttributesAndDepthAreCached) {
  RStateBindTexture(2, GL_TEXTURE2, 7);
  RStateBindTexture(2, GL_TEXTURE2, 7);
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"ActiveTexture(33986)", "BindTexture(3553,7)",
                                                "ActiveTexture(33984)"}));
  // GL can reuse the name of a deleted texture, and a stale entry would make binding the new one
  // look like a repeat.
  RStateForgetTexture(7);
  EXPECT_EQ(RStateGet()->textures[2], 0u);
  gl.Clear();
  RStateSetAttribArrays(0x5);
  // Returns the mask from before the call, 0x5. Only array 1 is new, giving 0x7; taking away 0x4
  // then leaves 0x3.
  EXPECT_EQ(RStateEnableAttribArrays(0x3), 0x5u);
  RStateDisableAttribArrays(0x4);
  EXPECT_EQ(gl.calls, (std::vector<std::string>{
                          "EnableVertexAttribArray(0)", "EnableVertexAttribArray(2)",
                          "EnableVertexAttribArray(1)", "DisableVertexAttribArray(2)"}));
  EXPECT_EQ(RStateGet()->attribArrays, 0x3u);
  gl.Clear();
  RStateSetDepthTest(1, GL_LEQUAL);
  RStateSetDepthTest(1, 0);
  RStateSetDepthMask(1);  // already on after init
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"Enable(2929)", "DepthFunc(515)"}));
}

// A context that drew before (depth test, blending, culling on, depth writes off) is put where
// the new cache says it is, so the setters' skipped repeats leave nothing of it in force.
TEST_F(RStateTest, InitPutsTheContextWhereTheCacheSaysItIs) {
  RStateSetBlend(2);
  RStateSetCullMode(1);
  RStateSetDepthTest(1, GL_LEQUAL);
  RStateSetDepthMask(0);
  gl.Clear();
  RStateInit();
  for (const char* call : {"Disable(2929)", "Disable(3042)", "Disable(2884)", "DepthMask(1)"}) {
    EXPECT_EQ(gl.Count(call), 1) << call;
  }
  gl.Clear();
  RStateSetBlend(0);
  RStateSetCullMode(0);
  RStateSetDepthTest(0, 0);
  RStateSetDepthMask(1);
  EXPECT_TRUE(gl.calls.empty());
  // A real change must still get through, which shows the silence above came from matching state.
  RStateSetDepthMask(0);
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"DepthMask(0)"}));
}

TEST_F(RStateTest, ResetFramebufferUsesTheWindow) {
  VidModeScope keep;
  VidSetMode(0, 320, 200, 1.6f, -1, -1);
  RStateResetFramebuffer();
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"BindFramebuffer(36160,0)", "Viewport(0,0,320,200)",
                                                "DrawBuffer(1029)", "ReadBuffer(1029)"}));
}

TEST_F(RStateTest, WithoutTheCacheEveryRepeatReachesGL) {
  const auto setAll = [] {
    RStateSetBlend(2);
    RStateSetDepthMask(1);
    RStateSetDepthTest(1, GL_LEQUAL);
    RStateSetLineWidth(2);
    RStateBindTexture(0, GL_TEXTURE0, 7);
  };
  setAll();
  gl.Clear();
  setAll();
  EXPECT_TRUE(gl.calls.empty());
  gRStateNoCache = 1;
  setAll();
  // Reset before the checks, so the global switch is off again whatever they find.
  gRStateNoCache = 0;
  for (const char* call :
       {"BlendFunc(", "DepthMask(", "DepthFunc(", "LineWidth(", "BindTexture("}) {
    EXPECT_EQ(gl.Count(call), 1) << call;
  }
}

}  // namespace
