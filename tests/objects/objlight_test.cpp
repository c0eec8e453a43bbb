// Light objects: effective ranges, placement in the light-group folders and lists, the set-up
// from light descriptions (attenuation, partners, flags), pack and scene lights, the display-flag
// keys and light groups of pack objects, decal proxies named by models, and light descriptions
// that are cut short or damaged.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "objects/dispres.h"
#include "objects/objlight.h"
#include "objects/objmodel.h"
#include "objects/objvel.h"
#include "objects/resinst.h"
#include "objects/respack_layout.h"
#include "tests/support/mutation.h"
#include "tests/support/res_fixture.h"

namespace {

std::vector<std::pair<uint32_t, int>> gPlaced;  // (light id, group) of each list placement
int gDiscretize;
float gShadowIntensity = -1.0f;
std::vector<std::pair<std::string, uint32_t>> gProxies;

class Lights : public resfix::ResTest {
 protected:
  void SetUp() override {
    ResTest::SetUp();
    ASSERT_EQ(0, ObjCreateRoots());
    gPlaced.clear();
    gDiscretize = 0;
    gShadowIntensity = -1.0f;
    gProxies.clear();
    ObjRenderServices* r = ObjGetRenderServices();
    r->lightGroupPlace = [](Obj* light, int group) { gPlaced.emplace_back(light->oid, group); };
    r->lightDiscretize = [] { return gDiscretize; };
    r->shadowIntensity = [](float v) { gShadowIntensity = v; };
    r->proxyAttach = [](const char* name, uint32_t id) {
      gProxies.emplace_back(name, id);
      return 0;
    };
  }
  void TearDown() override {
    ObjShutdown();
    ResTest::TearDown();
  }
  // A light description (its name text: the name and params).
  ResNode* LightRes(const char* name, const packwrite::Light& l, const char* params = "") {
    ResNode* res =
        MakeRes(RESSUB_LIGHT, name, packwrite::LightPayload(l, std::string(name) + params));
    if (params[0]) ResParseDcParams(params, &res->params);
    return res;
  }
  ObjLightRes* Make(ResNode* res, int group = 0) {
    Obj* obj = nullptr;
    EXPECT_EQ(0, ObjLightCreate(&obj, res, nullptr, "pack", group));
    return reinterpret_cast<ObjLightRes*>(obj);
  }
  static std::vector<std::string> Folder(int group) { return Names(ObjGetLightGroup(group)); }
};

TEST_F(Lights, RangesEndWhereTheLightFallsTo1Percent) {
  struct Case {
    const char* what;
    float colour[3];
    float radius, falloff;
    float angle, exponent;
    int discretize;
    float pointRange, spotRange, cone;
  } cases[] = {
      {"falloff 2", {1, 0.5f, 0}, 10, 2, 60, 0, 0, 9.0f, 9.0f, 60},
      {"no radius", {1, 1, 1}, -1, 1, 60, 0, 0, 0.99f, 0.99f, 60},
      {"black keeps the nominal values", {0, 0, 0}, 10, 2, 60, 2, 0, 10, 10, 60},
      {"cone from the exponent", {1, 1, 1}, 10, 0, 60, 1, 0, 10, 10, 59.6922f},
      {"discretised: nothing cut", {1, 0.5f, 0}, 10, 2, 60, 2, 1, 10, 10, 60},
      // Below 1 % at full strength: it reaches nothing (no negative range, no NaN cone).
      {"too dim", {0.005f, 0, 0}, 10, 2, 60, 2, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ObjLightRes l = {};
    memcpy(l.color, c.colour, sizeof l.color);
    l.pointRadius = l.spotRadius = c.radius;
    l.pointFalloff = l.spotFalloff = c.falloff;
    l.spotAngle = c.angle;
    l.spotExponent = c.exponent;
    gDiscretize = c.discretize;
    ObjLightComputeRanges(&l);
    EXPECT_NEAR(c.pointRange, l.pointRange, 1e-3) << c.what;
    EXPECT_NEAR(c.spotRange, l.spotRange, 1e-3) << c.what;
    EXPECT_NEAR(c.cone, l.spotConeAngle, 1e-3) << c.what;
    EXPECT_FALSE(isnan(l.spotConeAngle)) << c.what;
  }
}

TEST_F(Lights, JoinTheirFolderByNameAndMoveListsWithTheirGroup) {
  packwrite::Light point;
  ObjLightRes* b = Make(LightRes("b", point), 4);
  ObjLightRes* a = Make(LightRes("a", point), 4);
  ObjLightRes* c = Make(LightRes("c", point), 4);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Folder(4));
  EXPECT_TRUE(gPlaced.empty());  // not set up yet: in no list
  ObjLightUpdate(b);
  ASSERT_EQ(1u, gPlaced.size());
  EXPECT_EQ(std::make_pair(b->obj.oid, 4), gPlaced[0]);
  // A group change after set-up moves the list membership with the folder.
  b->group = 9;
  ObjLightJoinGroup(b);
  EXPECT_EQ((std::vector<std::string>{"b"}), Folder(9));
  EXPECT_EQ(std::make_pair(b->obj.oid, 9), gPlaced.back());
  // Every group number is held to 0..255, as the folders are.
  a->group = 256;
  ObjLightJoinGroup(a);
  EXPECT_EQ(255, a->group);
  c->group = -3;
  ObjLightJoinGroup(c);
  EXPECT_EQ(0, c->group);
  EXPECT_EQ((std::vector<std::string>{"c"}), Folder(0));
}

TEST_F(Lights, SetUpFromDescriptions) {
  packwrite::Light spot;
  spot.kind = LIGHT_SPOT;
  spot.params[0] = 40;  // cone angle, exponent 0, no attenuation
  ObjLightRes* plain = Make(LightRes("plain", spot));
  ObjLightUpdate(plain);
  EXPECT_EQ(LIGHT_SPOT, plain->kind);
  EXPECT_EQ(32768.0f, plain->spotRadius);
  EXPECT_EQ(0.0f, plain->spotFalloff);
  EXPECT_EQ(1.0f, plain->attConstant);
  EXPECT_EQ(1, plain->applied);
  spot.params[3] = 1.0f;  // quadratic attenuation, intensity 1
  ObjLightRes* quad = Make(LightRes("quad", spot));
  ObjLightUpdate(quad);
  EXPECT_NEAR(10.0f, quad->spotRadius, 1e-4);
  EXPECT_NEAR(70.68f, quad->spotFalloff, 0.01);
  EXPECT_EQ(0.0f, quad->attConstant);
  // A point light's radius and falloff from its name parameters.
  packwrite::Light point;
  point.colour[0] = 0.5f;
  point.intensity = 2.0f;
  ObjLightRes* p = Make(LightRes("lamp", point, ".dc(radius=50).dc(falloff=3)"));
  ObjLightUpdate(p);
  EXPECT_EQ(50.0f, p->pointRadius);
  EXPECT_EQ(3.0f, p->pointFalloff);
  EXPECT_FLOAT_EQ(1.0f, p->diffuse[0]);
  EXPECT_NEAR(p->pointRange / 0.9238795f, p->pointBound, 1e-3);
}

TEST_F(Lights, ActionSetUpsTakeTheirColoursIn255thsAndJoinTheListOnce) {
  ObjLightRes* l = Make(nullptr, 31);
  Obj* vel = nullptr;
  ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
  ObjAppendChild(&l->obj, vel);
  ObjLightActionParams p = {};
  p.color[0] = 255, p.color[1] = 51, p.color[2] = 0;
  p.intensity = 2.0f;
  p.angles = Vec3{0, 90, 0};
  p.sun = 1;
  p.shadowIntensity = 0.4f;
  ASSERT_EQ(0, ObjLightSetDirectional(l, vel, &p));
  EXPECT_EQ(LIGHT_DIRECTIONAL, l->kind);
  EXPECT_EQ(static_cast<uint32_t>(LIGHT_FLAG_GLOBAL | LIGHT_FLAG_SHADOW_PASS), l->flags);
  EXPECT_FLOAT_EQ(0.2f, l->specularColor[1]);  // no separate specular: the colour
  EXPECT_FLOAT_EQ(2.0f, l->specularIntensity);
  EXPECT_FLOAT_EQ(0.4f, gShadowIntensity);  // the sun of group 31 sets the default
  EXPECT_EQ(-1.0f, l->shadowRange);
  EXPECT_NEAR(1.5707963f, reinterpret_cast<ObjVel*>(vel)->rotation.y, 1e-6);
  EXPECT_FLOAT_EQ(1.0f, l->diffuse[0] / 2.0f);  // updated at once
  ASSERT_EQ(1u, gPlaced.size());
  // A second set-up of the applied light keeps its list place; a separate specular colour.
  p.separateSpecular = 1;
  p.specularColor[2] = 255;
  p.radius = 40;
  p.falloff = 2;
  ASSERT_EQ(0, ObjLightSetPoint(l, vel, &p));
  EXPECT_EQ(LIGHT_POINT, l->kind);
  EXPECT_FLOAT_EQ(1.0f, l->specularColor[2]);
  EXPECT_EQ(40.0f, l->pointRadius);
  EXPECT_EQ(1u, gPlaced.size());
}

TEST_F(Lights, APartnerLendsItsColourAndIsNotLitItself) {
  packwrite::Light key, partner;
  key.flags = LIGHT_FLAG_NO_SPECULAR;
  partner.colour[0] = 0.2f, partner.colour[1] = 0.4f, partner.colour[2] = 0.6f;
  ObjLightRes* sh = Make(LightRes("key_sh", partner));
  ObjLightRes* light = Make(LightRes("key", key));
  ObjLightUpdate(sh);
  ObjLightUpdate(light);
  EXPECT_EQ(sh->obj.oid, light->partnerId);
  EXPECT_EQ(0u, light->flags & LIGHT_FLAG_NO_SPECULAR);
  EXPECT_NE(0u, sh->flags & LIGHT_FLAG_OFF);
  EXPECT_FLOAT_EQ(0.4f, light->specular[1]);
}

TEST_F(Lights, PackLightsAndPackObjects) {
  ResNode* pack = MakeRes(RESSUB_GROUP, "pack");
  auto Under = [&](ResNode* res) {
    IListUnlink(&res->lnk);
    IListAppend(ResChildList(pack), &res->lnk);
  };
  packwrite::Light sun;
  sun.kind = LIGHT_DIRECTIONAL;
  sun.flags = LIGHT_RES_FLAG_GLOBAL;
  sun.shadowIntensity = 0.7f;
  sun.shadowRange = 300.0f;
  Under(LightRes("sun", sun));
  packwrite::Light lamp;
  Under(LightRes("lamp", lamp, ".dc(lgroup=256)"));
  // A mesh without keys, one in group 256, one that turns its shadows off.
  for (const char* params : {"", ".dc(lgroup=256)", ".dc(shadow_cast=0).dc(shadow_receive=0)"}) {
    const std::string name = std::string("box") + std::to_string(strlen(params));
    packwrite::Bytes p = packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), name + params);
    ResNode* mesh = MakeRes(RESSUB_DISP5, name.c_str(), p);
    ResParseDcParams(params, &mesh->params);
    Under(mesh);
  }
  Obj* group = nullptr;
  ASSERT_EQ(0, ResInstantiate("pack", nullptr, 0, &group));
  // The global light joins group 31, the shadow light's, and sets the default intensity.
  ASSERT_EQ((std::vector<std::string>{"sun"}), Folder(31));
  ObjLightRes* s = reinterpret_cast<ObjLightRes*>(ObjFromNode(ObjGetLightGroup(31)->next));
  EXPECT_STREQ("pack", s->groupName);
  ObjLightUpdate(s);
  EXPECT_FLOAT_EQ(0.7f, gShadowIntensity);
  EXPECT_EQ(300.0f, s->shadowRange);
  EXPECT_NE(0u, s->flags & LIGHT_FLAG_GLOBAL);
  // "lgroup=256" is the last group, never group 0.
  EXPECT_EQ((std::vector<std::string>{"lamp"}), Folder(255));
  // Made in the walk's order: the mesh without keys, the one in group 256, the unshadowed one.
  std::map<std::string, std::pair<uint32_t, int>> made;
  for (Obj* o = ObjFirstChild(group); o; o = ObjNextSibling(o)) {
    if (o->lnk.sub != OBJSUB_DISPRES) continue;
    const ObjDispRes* d = reinterpret_cast<const ObjDispRes*>(o);
    made[d->name] = {
        d->flags & (DISPRES_CASTS_SHADOW | DISPRES_RECEIVES_SHADOW | DISPRES_REFLECTED),
        d->lightGroup};
  }
  const std::map<std::string, std::pair<uint32_t, int>> want = {
      {"box0", {0xe0, 0}}, {"box15", {0xe0, 255}}, {"box39", {0x80, 0}}};
  EXPECT_EQ(want, made);
  // Wiping by group name kills the pack's lights.
  EXPECT_EQ(0, ObjLightWipe("pack"));
  ObjFreeKilled();
  EXPECT_TRUE(Folder(31).empty());
  EXPECT_TRUE(Folder(255).empty());
}

TEST_F(Lights, AModelNamingAProxyIsBoundToIt) {
  packwrite::Bytes p =
      packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), "hull.dc(proxy=scorch)");
  ResNode* mesh = MakeRes(RESSUB_DISP5, "hull", p);
  ResParseDcParams(".dc(proxy=scorch)", &mesh->params);
  Obj* model = nullptr;
  ASSERT_EQ(0, ObjModelCreate(MODEL_KIND_PART, nullptr, "hull", nullptr, 0, 0, nullptr, nullptr, 0,
                              nullptr, nullptr, &model));
  ASSERT_NE(nullptr, model);
  ASSERT_EQ(1u, gProxies.size());
  EXPECT_EQ("scorch", gProxies[0].first);
  EXPECT_EQ(model->oid, gProxies[0].second);
}

TEST_F(Lights, DamagedDescriptionsNeitherCrashNorLightAnything) {
  packwrite::Light lamp;
  const packwrite::Bytes good = packwrite::LightPayload(lamp, "lamp.dc(lgroup=7)");
  struct Case {
    const char* what;
    packwrite::Bytes bytes;
  };
  packwrite::Bytes shortOne(good.begin(), good.begin() + 60);
  packwrite::Bytes farText = good;
  packfmt::PutU32(&farText[LIGHT_RES_TEXT], 4000);
  packwrite::Bytes open = good;
  open.resize(LIGHT_RES_SIZE + 4);  // the text's end cut away
  open[LIGHT_RES_SIZE + 3] = 'x';
  const Case cases[] = {
      {"cut short", shortOne}, {"text past the end", farText}, {"unterminated text", open}};
  for (const Case& c : cases) {
    ResNode* res = MakeRes(RESSUB_LIGHT, c.what, c.bytes);
    EXPECT_EQ(0, ResLightGroupOfLight(res)) << c.what;
    ObjLightRes* l = Make(res);
    ObjLightUpdate(l);
    if (c.bytes.size() < LIGHT_RES_SIZE) {
      EXPECT_EQ(0, l->applied) << c.what;
    }
  }
  EXPECT_EQ(7, ResLightGroupOfLight(MakeRes(RESSUB_LIGHT, "good", good)));
  // Seeded damage: whatever the bytes, the set-up and the update end with sound ranges.
  testenv::Mutator mutate(48);
  const std::string original(good.begin(), good.end());
  for (int i = 0; i < 300; i++) {
    const std::string bytes = mutate(original);
    ResNode* res = MakeRes(RESSUB_LIGHT, "m", packwrite::Bytes(bytes.begin(), bytes.end()));
    const int group = ResLightGroupOfLight(res);
    EXPECT_TRUE(group >= 0 && group <= 255);
    ObjLightRes* l = Make(res, group);
    ObjLightUpdate(l);
    EXPECT_FALSE(l->pointRange < 0.0f || l->spotRange < 0.0f || isnan(l->spotConeAngle)) << i;
    ObjKill(&l->obj);
    ObjFreeKilled();
    ResMarkForDelete(res);
    ResFreeDeferred();
  }
}

}  // namespace
