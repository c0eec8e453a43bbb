// The deferred path's pure parts: gathering the directional lights and the ambient sum, cutting
// point and spot lights into tile batches, the rectangle test and the proxy face choice, on
// hand-made light objects in a hand-made group list.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "objects/objlight.h"
#include "render/deferred.h"
#include "render/renderlist.h"

namespace {

struct Group {
  std::vector<ObjLightRes> lights;
  std::vector<RenderListItem> items;
  RenderList list;
  explicit Group(int n) : lights(n), items(n) {
    memset(lights.data(), 0, sizeof(ObjLightRes) * n);
    memset(items.data(), 0, sizeof(RenderListItem) * n);
    memset(&list, 0, sizeof list);
    for (int i = 0; i < n; i++) {
      lights[i].obj.lnk.sub = OBJSUB_LIGHTRES;
      items[i].object = &lights[i].obj;
      const float rect[4] = {0.0f, 0.0f, 0.1f, 0.1f};  // inside the first tile
      memcpy(items[i].screenRect, rect, sizeof rect);
      items[i].depthRange[0] = 0.5f;
      items[i].depthRange[1] = 0.6f;
    }
    list.items = items.data();
    list.count = list.capacity = n;
  }
  ObjLightRes& Light(int i, int kind, float r = 1.0f) {
    ObjLightRes& l = lights[i];
    l.kind = kind;
    l.intensity = l.specularIntensity = 1.0f;
    for (int c = 0; c < 3; c++) l.diffuse[c] = l.specular[c] = r;
    l.direction = Vec3{0.0f, -1.0f, 0.0f};
    return l;
  }
};

TEST(DeferredGather, DirectionalLightsAndTheAmbientSum) {
  // Nine directional lights: the ninth is left out; shadowed ones and dark shadow-pass lights
  // are not lit here; the rest point towards the light, times the multiplier.
  Group g(12);
  for (int i = 0; i < 9; i++) g.Light(i, LIGHT_DIRECTIONAL, 0.25f);
  g.Light(9, LIGHT_DIRECTIONAL).flags = LIGHT_FLAG_SHADOWED;
  ObjLightRes& dark = g.Light(10, LIGHT_DIRECTIONAL, 0.0f);
  dark.flags = LIGHT_FLAG_SHADOW_PASS;
  g.Light(11, LIGHT_AMBIENT, 0.1f);
  g.lights[0].flags = LIGHT_FLAG_NO_SPECULAR;
  DeferredDirSet set;
  ASSERT_EQ(1, DeferredGatherDirLights(&g.list, nullptr, 2.0f, &set));
  EXPECT_EQ(8, set.count);
  EXPECT_FLOAT_EQ(0.2f, set.ambient[0]);
  EXPECT_FLOAT_EQ(0.5f, set.lights[0].diffuse[0]);
  EXPECT_FLOAT_EQ(0.0f, set.lights[0].specular[0]);
  EXPECT_FLOAT_EQ(0.5f, set.lights[1].specular[0]);
  EXPECT_FLOAT_EQ(1.0f, set.lights[0].dir[1]);  // a sun shining down lights from above

  // Shadowed while also a shadow-pass light: lit here like any other.
  g.lights[9].flags = LIGHT_FLAG_SHADOWED | LIGHT_FLAG_SHADOW_PASS;
  g.items[0].cullState = g.items[1].cullState = 1;  // culled: room for the ninth
  ASSERT_EQ(1, DeferredGatherDirLights(&g.list, nullptr, 1.0f, &set));
  EXPECT_EQ(8, set.count);
  EXPECT_FLOAT_EQ(1.0f, set.lights[7].diffuse[0]);

  // Ambient lights alone still ask for the pass, with no directional light in it; nothing at
  // all asks for none.
  Group ambient(1);
  ambient.Light(0, LIGHT_AMBIENT, 0.3f);
  EXPECT_EQ(1, DeferredGatherDirLights(&ambient.list, nullptr, 1.0f, &set));
  EXPECT_EQ(0, set.count);
  ambient.lights[0].flags = LIGHT_FLAG_OFF;
  EXPECT_EQ(0, DeferredGatherDirLights(&ambient.list, nullptr, 1.0f, &set));
  EXPECT_EQ(0, DeferredGatherDirLights(nullptr, nullptr, 1.0f, &set));
}

struct Recorded {
  std::vector<int> counts;
  std::vector<int> firsts;
  std::vector<std::vector<float>> rects;
  std::vector<std::vector<float>> depths;
};

void Record(const DeferredBatch* b, int first, void* p) {
  Recorded* r = static_cast<Recorded*>(p);
  r->counts.push_back(b->count);
  r->firsts.push_back(first);
  r->rects.push_back(std::vector<float>(b->rect, b->rect + 4));
  r->depths.push_back(std::vector<float>(b->depth, b->depth + 2));
}

TEST(DeferredTiles, SeventeenLightsInOneTileMakeBatchesOfSixteenAndOne) {
  Group g(18);
  for (int i = 0; i < 18; i++) g.Light(i, LIGHT_POINT);
  g.lights[17].intensity = -1.0f;  // negative: the second pass only
  g.items[3].depthRange[0] = 0.2f;
  Recorded pos, neg;
  EXPECT_EQ(2, DeferredTileBatches(&g.list, LIGHT_POINT, 0, Record, &pos));
  EXPECT_EQ((std::vector<int>{16, 1}), pos.counts);
  EXPECT_EQ((std::vector<int>{1, 0}), pos.firsts);
  EXPECT_EQ((std::vector<float>{0.2f, 0.6f}), pos.depths[0]);
  EXPECT_EQ((std::vector<float>{0.5f, 0.6f}), pos.depths[1]);
  EXPECT_EQ(1, DeferredTileBatches(&g.list, LIGHT_POINT, 1, Record, &neg));
  EXPECT_EQ((std::vector<int>{1}), neg.counts);
}

TEST(DeferredTiles, ALightOverTilesIsDrawnPerTileClippedToIt) {
  Group g(3);
  g.Light(0, LIGHT_POINT);
  const float rect[4] = {0.2f, 0.2f, 0.3f, 0.3f};  // crosses the corner of four tiles
  memcpy(g.items[0].screenRect, rect, sizeof rect);
  g.Light(1, LIGHT_SPOT).flags = LIGHT_FLAG_SHADOWED;  // left to the proxy pass
  g.Light(2, LIGHT_SPOT).projTexture = 7;              // likewise
  Recorded r;
  EXPECT_EQ(4, DeferredTileBatches(&g.list, LIGHT_POINT, 0, Record, &r));
  EXPECT_EQ((std::vector<float>{0.2f, 0.2f, 0.25f, 0.25f}), r.rects[0]);
  EXPECT_EQ((std::vector<float>{0.25f, 0.25f, 0.3f, 0.3f}), r.rects[3]);
  Recorded spots, all;
  EXPECT_EQ(0, DeferredTileBatches(&g.list, LIGHT_SPOT, 0, Record, &spots));
  EXPECT_EQ(1, DeferredTileBatches(&g.list, LIGHT_SPOT, 1, Record, &all));
  EXPECT_EQ((std::vector<int>{2}), all.counts);
}

TEST(DeferredShapes, RectanglesAndProxyFaces) {
  const float a[4] = {0, 0, 0.5f, 0.5f}, touching[4] = {0.5f, 0.5f, 1, 1},
              apart[4] = {0.51f, 0, 1, 1};
  EXPECT_EQ(1, RectOverlap(a, touching));
  EXPECT_EQ(1, RectOverlap(touching, a));
  EXPECT_EQ(0, RectOverlap(a, apart));
  // A camera 1 unit from a light of proxy radius 2 is inside; 5 units away it is not.
  const Vec3 near = {0.0f, 0.0f, -2.0f}, far = {0.0f, 0.0f, -6.0f};
  EXPECT_EQ(1, DeferredProxyInside(&near, 1.0f, 2.0f));
  EXPECT_EQ(0, DeferredProxyInside(&far, 1.0f, 2.0f));
}

}  // namespace

// The far plane fitted to the farthest visible item: the deepest box of the lists that hold a
// visible item, never beyond the camera's far plane, the camera's own when nothing is in front.
TEST(DeferredFar, TheFarPlaneHoldsTheFarthestVisibleItem) {
  RenderListItem visible[1] = {}, culled[1] = {};
  culled[0].cullState = 1;
  auto list = [](RenderListItem* items, int count, float minZ) {
    RenderList l = {};
    l.items = items;
    l.count = l.capacity = count;
    l.boundsMin = Vec3{-5.0f, -5.0f, minZ};
    return l;
  };
  const RenderList near = list(visible, 1, -120.0f), deep = list(visible, 1, -480.0f);
  const RenderList empty = list(visible, 0, -900.0f), hidden = list(culled, 1, -900.0f);
  const RenderList beyond = list(visible, 1, -5000.0f), behind = list(visible, 1, 0.5f);
  struct Case {
    const char* label;
    std::vector<const RenderList*> lists;
    float expect;
  } const cases[] = {
      {"one list", {&near}, 120.0f},
      {"the deepest of two, a null list skipped", {&near, nullptr, &deep}, 480.0f},
      {"empty and culled lists keep their stale boxes out", {&near, &empty, &hidden}, 120.0f},
      {"never beyond the camera's far plane", {&near, &beyond}, 1000.0f},
      {"nothing visible", {&empty, &hidden}, 1000.0f},
      {"nothing farther than the near plane", {&behind}, 1000.0f},
      {"no lists", {}, 1000.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(c.expect,
                    DeferredFitFar(c.lists.data(), static_cast<int>(c.lists.size()), 1.0f, 1000.0f))
        << c.label;
  }
}
