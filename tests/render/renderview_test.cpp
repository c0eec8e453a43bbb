/*
 * Checks which draw lists an object enters, which program draws it in a given list, and how
 * enabled features lay out the render targets. Tables of cases pass fake objects and raw view
 * flags to the selection functions and compare the results. Feature switches, view definitions and
 * target configuration are shared state, so the fixture restores the defaults before and after
 * each of its tests. Switches must be set before RenderSetupTargets, which turns them into the
 * output indices read afterwards.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "render/particlerec.h"
#include "objects/dispres.h"
#include "objects/res.h"
#include "render/rendertarget.h"
#include "render/renderview.h"

namespace {

// A display object and its program resource, made on the stack: list selection and program
// choice read only the body.
struct Fake {
  ResNode program{};
  ObjDispRes d{};
  // d.program points at the sibling member, so a Fake must stay where it was built: a copy would
  // still refer to the original's program.
  Fake(const char* programName, uint32_t flags = 0, int blend = 0, uint32_t renderFlags = 0) {
    strcpy(program.name, programName);
    d.obj.lnk.sub = OBJSUB_DISPRES;
    d.program = &program;
    d.flags = flags;
    d.draw.blend = blend;
    d.draw.renderFlags = renderFlags;
  }
  Obj* obj() { return &d.obj; }
};

// Returns the chosen list numbers in ascending order, so expected vectors must be ascending too.
// out starts uninitialised, which relies on RenderViewSelectLists writing an entry for each list,
// chosen or not.
std::vector<int> Lists(Obj* obj, uint32_t viewFlags) {
  int out[RENDER_VIEW_LISTS];
  RenderViewSelectLists(obj, viewFlags, out);
  std::vector<int> lists;
  for (int l = 0; l < RENDER_VIEW_LISTS; l++)
    if (out[l]) lists.push_back(l);
  return lists;
}

struct ViewTest : ::testing::Test {
  void SetUp() override {
    RenderTargetsDefaults();
    RenderViewDefsDefault();
  }
  void TearDown() override {
    RenderTargetsDefaults();
    RenderViewDefsDefault();
  }
};

TEST_F(ViewTest, ListSelection) {
  RenderEnableShadows(2, 2, 2048, 3.0f);
  // The blended shader5 rows show the fallback: 0x80 sends the object to list 6, 0x2000 without
  // 0x80 to list 1, and neither bit to list 0.
  const uint32_t kDeferred = 0x2000 | 0x80 | 0x100;
  const struct {
    const char* program;
    uint32_t flags;
    int blend;
    uint32_t renderFlags;
    uint32_t view;
    std::vector<int> lists;
  } kCases[] = {
      {"shader5", 0, 0, 0, kDeferred, {0}},
      {"shader0", 0, 0, 0, kDeferred, {1}},       // forward program in a deferred view
      {"shaderVidYuv", 0, 0, 0, kDeferred, {1}},  // a data-set program outside the table
      {"shader5", DISPRES_FORWARD, 0, 0, kDeferred, {1}},
      {"shader5", 0, 1, 0, kDeferred, {6}},  // blended
      {"shader5", 0, 1, 0, 0x2000, {1}},     // blended without list 6
      {"shader112", 0, 0, 0, kDeferred, {5}},
      {"shader5", 0, 1, 0, 0x80, {6}},  // forward view: list 6 only
      {"shader5", 0, 1, 0, 0x0, {0}},
      {"shader5", 0, 0, 0x20, 0x100, {5}},  // decal: list 5 only
      {"shader5", DISPRES_FUR, 0, 0, 0x40, {0, 3}},
      {"shader5", DISPRES_CASTS_SHADOW | DISPRES_RECEIVES_SHADOW, 0, 0, 0x8, {0, 8, 9, 11, 12}},
      {"shader5",
       DISPRES_SHADOW_ONLY | DISPRES_CASTS_SHADOW | DISPRES_RECEIVES_SHADOW,
       0,
       0,
       0x8,
       {8, 9}},
      {"shader5",
       DISPRES_REFLECTED | DISPRES_PRELIGHT | DISPRES_OUTLINE,
       0,
       0,
       0x10 | 0x20 | 0x2000000,
       {0, 2, 4, 14}},
  };
  for (const auto& c : kCases) {
    Fake f(c.program, c.flags, c.blend, c.renderFlags);
    EXPECT_EQ(Lists(f.obj(), c.view), c.lists)
        << c.program << " flags " << c.flags << " view " << c.view;
  }
  // An emitter follows the blended display object: list 6 with 0x80, list 1 with 0x2000 alone.
  // Blend mode 3 in a 0x100 view puts it in list 5, where the decal row also lands.
  ObjParticleEmitter e{};
  e.obj.lnk.sub = OBJSUB_PARTEMITTER;
  EXPECT_EQ(Lists(&e.obj, 0x80), std::vector<int>{6});
  EXPECT_EQ(Lists(&e.obj, 0x2000), std::vector<int>{1});
  e.emitter.blendmode = 3;
  EXPECT_EQ(Lists(&e.obj, 0x100), std::vector<int>{5});
}

TEST_F(ViewTest, ProgramPerList) {
  const uint32_t kDeferred = 0x2000 | 0x80;
  // The list is passed directly and need not be one that selection would pick. In a deferred view
  // shader5 becomes shaderD5 in list 0 but keeps its name in list 6, while a fur object gets an
  // _sk program there without DISPRES_SKINNED.
  const struct {
    const char* program;
    uint32_t flags;
    int blend;
    uint32_t view;
    int list;
    const char* expected;
  } kCases[] = {
      {"shader5", 0, 0, kDeferred, 0, "shaderD5"},
      {"shader5", 0, 0, kDeferred, 6, "shader5"},
      {"shader3", DISPRES_SKINNED, 0, kDeferred, 0, "shaderD4_sk"},
      {"shader112", 0, 0, kDeferred, 5, "shaderD112"},
      {"shaderD12", 0, 0, kDeferred, 0, "shaderD12"},
      {"shader7", 0, 0, 0x20, 2, "shader7_prelight_a"},
      {"shader37_sk", 0, 0, 0x20, 0, "shader7_sk_prelight_b"},
      {"shader5", DISPRES_SKINNED, 0, 0, 4, "shader106_sk"},
      {"shader5", 0, 0, 0, 8, "shaderS"},
      {"shader5", 0, 2, 0, 9, "shaderSA"},
      {"shader5", DISPRES_SKINNED, 0, 0, 14, "shader13_sk"},
      {"shader36", 0, 0, 0, 14, "shader1"},
      {"shader2", 0, 0, 0, 14, "shader0"},
      {"shader5", 0, 0, 0, 15, "shaderProjShad"},
      {"shader5", DISPRES_FUR, 0, kDeferred, 6, "shaderD7_sk"},
  };
  for (const auto& c : kCases) {
    Fake f(c.program, c.flags, c.blend);
    EXPECT_STREQ(RenderViewProgramName(f.obj(), c.view, c.list), c.expected)
        << c.program << " list " << c.list;
  }
  RenderEnableLegacyShader112();
  Fake f("shader112");
  EXPECT_STREQ(RenderViewProgramName(f.obj(), 0, 0), "shader112_legacy");
}

// ---- Target layout ----------------------------------------------------------------------------------

TEST(TargetSizes, PowersOfTwoOfTheScreen) {
  // A negative field divides the screen size and rounds down to a power of two: -2 with 1280 gives
  // 640, then 512, and -8 with 720 gives 90, then 64. Zero takes the screen size and a positive
  // field is the size itself, both unrounded.
  const struct {
    int field, screen, expected;
  } kCases[] = {{-2, 1280, 512}, {-2, 720, 256}, {-8, 1280, 128}, {-8, 720, 64},
                {-2, 1024, 512}, {-2, 768, 256}, {0, 720, 720},   {300, 720, 300}};
  for (const auto& c : kCases) {
    EXPECT_EQ(RenderTargetSize(c.field, c.screen), c.expected) << c.field << " " << c.screen;
  }
}

// The counts are numbers of outputs, with -1 for a target that was not created; bloom, glow,
// tenBit and rgba are output indices within the main target.
struct Layout {
  int mainCount, bloom, glow, tenBit, rgba, blurHigh, blurLow;
};

// Starts from the defaults each time, so a second call in one test does not inherit the first
// call's switches.
Layout SetUpWith(void (*switches)()) {
  RenderTargetsDefaults();
  RenderViewDefsDefault();
  switches();
  RenderSetupTargets();
  const RenderConfig* c = RenderGetConfig();
  return Layout{RenderTargetGet(RT_MAIN)->count,
                c->bloomOut,
                c->glowOut,
                c->tenBitOut,
                c->rgbaOut,
                RenderTargetGet(RT_BLUR_HIGH)->count,
                RenderTargetGet(RT_BLUR_LOW)->count};
}

TEST_F(ViewTest, MainAndBlurOutputs) {
  Layout l = SetUpWith([] {
    RenderEnableBloom();
    RenderEnableGlow();
  });
  EXPECT_EQ(l.mainCount, 5);
  EXPECT_EQ(l.bloom, 1);
  EXPECT_EQ(l.glow, 2);
  EXPECT_EQ(l.tenBit, 3);
  EXPECT_EQ(l.rgba, 4);
  EXPECT_EQ(l.blurHigh, 2);
  EXPECT_EQ(l.blurLow, 2);
  EXPECT_EQ(RenderTargetGet(RT_MAIN)->formats[3], unsigned(GL_RGB10_A2));

  l = SetUpWith([] {
    RenderEnableBloom();
    RenderEnableGlow();
    RenderEnableFocus();
    RenderEnableAfterGlow();
  });
  // Four outputs in the high blur target make 3 the last index, which is the one focus gets below.
  EXPECT_EQ(l.blurHigh, 4);
  EXPECT_EQ(l.blurLow, 3);
  EXPECT_EQ(RenderGetConfig()->blurFocusOut, 3);

  l = SetUpWith([] {
    RenderEnableFocus();
    RenderEnableAfterGlow();
  });
  EXPECT_EQ(l.blurHigh, 2);
  EXPECT_EQ(l.blurLow, -1);  // one output: not created

  l = SetUpWith([] {});
  EXPECT_EQ(l.mainCount, -1);
  EXPECT_EQ(l.blurHigh, -1);
}

// The order each list is sorted in: the camera views (flag 2) draw their main list back to front,
// so a layout's items in front of its background stay in front; the after-opaque list keeps the
// opaque order and the separate particle list goes back to front.
TEST_F(ViewTest, ListOrders) {
  const struct {
    uint32_t view;
    int list;
    RenderListCompareFn order;
  } cases[] = {
      {0x2, RL_MAIN_LIST, RenderListCompareFarFirst}, {0x1, RL_MAIN_LIST, RenderListCompareDefault},
      {0x2, RL_DECAL, RenderListCompareOpaque},       {0x2, RL_BLEND, RenderListCompareDefault},
      {0x2, RL_EXTRA, RenderListCompareFarFirst},     {0x2, RL_SHADOW0, RenderListCompareShadow},
  };
  for (const auto& c : cases) {
    RenderView view;
    // Has to come before index and flags are set, because it zeroes the whole view.
    memset(static_cast<void*>(&view), 0, sizeof view);
    view.index = 1;
    view.flags = c.view;
    ASSERT_EQ(0, RenderViewInitLists(&view));
    EXPECT_EQ(c.order, view.lists[c.list].compare) << "view " << c.view << " list " << c.list;
    for (RenderList& l : view.lists) RenderListFree(&l);
  }
}

TEST_F(ViewTest, FeatureSwitchesMarkTheMainView) {
  RenderEnableSaturation();
  RenderEnableReflections(-2);
  RenderEnablePreLight(1, 1, 0);
  RenderEnableShadows(2, 2, 2048, 3.0f);
  EXPECT_EQ(RenderViewDefGet(0)->flags, 0x5785u | 0x800000 | 0x10 | 0x20 | 0x40 | 0x8);
  EXPECT_EQ(-1, RenderViewDefSetMode(1, 15));
  EXPECT_EQ(-1, RenderViewDefSetFlags(8, 1));
  EXPECT_EQ(-1, RenderRequestScreenGrab(9, 0, 0, 0, 0));
  EXPECT_EQ(0, RenderRequestScreenGrab(8, 1.9f, 2.2f, 0, 0));
  EXPECT_EQ(RenderGetScreenGrab()->x, 1);
  // The request sits in shared state, so it is withdrawn before another test can find it.
  RenderGetScreenGrab()->requested = 0;
}

}  // namespace
