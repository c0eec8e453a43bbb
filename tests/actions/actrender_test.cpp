// Render-state and material actions: the blend kind and solid texture choices, the glow
// textures' names, the display settings, and the draw-state writes on display objects.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <initializer_list>
#include <string>

#include "actions/actrender.h"
#include "actions/actshared.h"
#include "objects/dispres.h"
#include "render/present.h"
#include "tests/actions/act_fixture.h"
#include "tests/support/testenv.h"

namespace {

TEST(BlendKind, TheFirstFlagInItsOrderWins) {
  static const struct {
    std::initializer_list<int> bytes;  // byte positions of the set flags
    int kind;
  } kCases[] = {
      {{}, 1},        {{12}, 1},     {{20}, 2},  {{16}, 7},  {{24}, 5},     {{28}, 12},
      {{32}, 13},     {{44}, 15},    {{36}, 16}, {{40}, 14}, {{12, 40}, 1},  // byte 12 comes first
      {{40, 36}, 16}, {{16, 20}, 2},
  };
  for (const auto& k : kCases) {
    SM_Blend_Params p;
    memset(&p, 0, sizeof p);
    for (int b : k.bytes) p.kinds[(b - 12) / 4] = 1;
    EXPECT_EQ(k.kind, ActBlendKind(&p));
  }
}

TEST(SolidTexture, BlackBlueGreenRedWhiteInThatOrder) {
  static const struct {
    SM_UseSolidTex_Params p;
    int which;
  } kCases[] = {
      {{1, 0, 1, 0, 0}, 2},  // white and red: red
      {{1, 0, 0, 0, 0}, 0}, {{0, 1, 1, 1, 1}, 1},  {{0, 0, 1, 1, 1}, 4},
      {{0, 0, 1, 1, 0}, 3}, {{0, 0, 0, 0, 0}, -1},
  };
  for (const auto& k : kCases) EXPECT_EQ(k.which, ActSolidTexture(&k.p));
}

// Two hex digits a byte: colours whose bytes ran together ("1" "23" and "12" "3") get names of
// their own.
TEST(GlowTexture, NamesCarryTwoDigitsForEachByte) {
  char a[SM_NAME_SIZE], b[SM_NAME_SIZE];
  const float ca[4] = {1 / 255.0f, 0x23 / 255.0f, 0, 1};
  const float cb[4] = {0x12 / 255.0f, 3 / 255.0f, 0, 1};
  ActGlowTextureName(ca, a, nullptr);
  ActGlowTextureName(cb, b, nullptr);
  EXPECT_STREQ("GlowTex0x012300ff", a);
  EXPECT_STREQ("GlowTex0x120300ff", b);
  const float odd[4] = {-1.0f, 2.0f, 0.5f, NAN};
  ActGlowTextureName(odd, a, nullptr);
  EXPECT_STREQ("GlowTex0x00ff8000", a);
}

class RenderActionTest : public actfix::ActionsTest {};

TEST_F(RenderActionTest, DisplaySettingsAndDrawStateWrites) {
  VidSetMinFrameTime(33);
  Program("r",
          "SET_MINFRAMETIME -5\nZBUFFER 1\nSET_BLEND_DEPTH_THRES 0.25\nUSE_BILLBOARD_Y 1\n"
          "FORCE_SORT_ORDER 0,1,0,7\nSWAP_TEX img,8\nEXIT\n");
  Obj* owner = Display("d");
  Run("r", owner);
  Frame();
  EXPECT_EQ(0u, VidGetMinFrameTime());
  // SM_Time is a float of ms: 500.0 is 500 (not the float's bits read as an integer).
  Program("m", "SET_MINFRAMETIME 500\nEXIT\n");
  Run("m", Owner("m"));
  Frame();
  EXPECT_EQ(500u, VidGetMinFrameTime());
  const ObjDispRes* d = reinterpret_cast<ObjDispRes*>(owner);
  EXPECT_TRUE(d->draw.renderFlags & DRAW_DEPTH_WRITE);
  EXPECT_TRUE(d->draw.renderFlags & DRAW_BILLBOARD_Y);
  EXPECT_FLOAT_EQ(0.25f, d->draw.depthBlendThreshold);
  EXPECT_EQ(7u, d->forcedSort);
  EXPECT_TRUE(d->flags & 0x1000);
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find("SWAP_TEX: texture slot 8 is not one of 0 to 7"));
  VidSetMinFrameTime(0);
}

}  // namespace
