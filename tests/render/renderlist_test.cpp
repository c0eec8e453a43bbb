/*
 * Checks the render list from its buffer to its drawing: sizing and growth, removal, culling,
 * bounds, sort order and the dispatch of items to particles, text and functions. A Scene owns
 * hand-made, zero-filled objects, and the base fixture pairs it with a zeroed list that looks
 * through a simple camera; tests size the list, push objects, run cull, sort or draw, and read the
 * slots back. The dispatch tests build on that fixture and swap the program-wide particle services
 * for functions that log into a record reached through a global pointer. Whatever is program-wide
 * (services, debug settings, default sizes) has to be put back when a test ends, or later tests
 * would start from changed values.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "render/particlerec.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objlight.h"
#include "objects/objmodel.h"
#include "objects/objupdate.h"
#include "objects/objxform.h"
#include "objects/res.h"
#include "render/camera.h"
#include "render/debugdraw.h"
#include "render/imm.h"
#include "render/meshdraw.h"
#include "render/renderlist.h"
#include "render/shader.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

// A camera at the origin looking down -z: perspective, near 1, far 100, 90 degrees.
Camera MakeCamera() {
  Camera cam;
  // Zero-fills the whole camera, so a field not set below is 0 rather than indeterminate. The cast
  // to void* keeps compilers from warning about memset on a class type.
  memset(static_cast<void*>(&cam), 0, sizeof cam);
  cam.obj.lnk.type = OBJ_NODE_OBJECT;
  cam.obj.lnk.sub = OBJSUB_CAM;
  cam.nearZ = 1.0f;
  cam.farZ = 100.0f;
  cam.slopeH = cam.slopeV = 1.0f;
  // Only the diagonal (0, 4, 8) of each 3 x 3 rotation is set, giving the identity, so world and
  // view positions are equal and an object's z can be compared directly with an item's viewPos.z.
  for (int i = 0; i < 3; i++) cam.view.rot.m[4 * i] = cam.world.rot.m[4 * i] = 1.0f;
  cam.forward = {0, 0, -1};
  float n = cam.nearZ, f = cam.farZ;
  float* p = cam.projection.m;
  // Column-major OpenGL projection. With near 1 and far 100, p[10] is -101/99 and p[14] is
  // -200/99: a point at z = -1 gets clip z -1 with w 1, and one at z = -100 gets clip z 100 with w
  // 100, so depth runs from -1 to 1.
  p[0] = 1, p[5] = 1, p[10] = -(f + n) / (f - n), p[11] = -1, p[14] = -2 * f * n / (f - n);
  return cam;
}

// Hand-made objects and programs that live as long as the test.
struct Scene {
  // Deques, not vectors: emplace_back on a deque leaves existing elements where they are, so the
  // pointers that Add, Program and Disp return stay valid while more objects are made.
  std::deque<ObjDispRes> disp;
  std::deque<ObjLightRes> lights;
  std::deque<ObjParticleEmitter> emitters;
  std::deque<ObjFunc> funcs;
  std::deque<ObjText> texts;
  std::deque<ResNode> programs;
  std::deque<ShaderProgram> payloads;
  // Ids rise in creation order, which lets a test predict how a comparator breaks a tie between
  // two objects.
  uint32_t nextId = 100;

  // T must start its link data in a member called obj and must stand being zero-filled. Fields the
  // test does not set afterwards are therefore 0 or null.
  template <class T>
  T* Add(std::deque<T>& store, int sub) {
    store.emplace_back();
    T* o = &store.back();
    memset(static_cast<void*>(o), 0, sizeof(T));
    o->obj.lnk.type = OBJ_NODE_OBJECT;
    o->obj.lnk.sub = static_cast<uint8_t>(sub);
    o->obj.oid = nextId++;
    return o;
  }
  ResNode* Program(const char* name) {
    payloads.emplace_back();
    ShaderProgram* p = &payloads.back();
    memset(static_cast<void*>(p), 0, sizeof *p);
    // The draw order is looked up by the built-in shader's name, so the names passed to Program
    // matter: the priority cases below expect 124 for shader1_sk, 125 for shader1, 128 for shader0
    // and 255 for shader2.
    MeshDrawBuiltin(name, nullptr, &p->drawOrder);
    programs.emplace_back();
    ResNode* r = &programs.back();
    memset(static_cast<void*>(r), 0, sizeof *r);
    r->lnk.type = OBJ_NODE_RESOURCE;
    r->lnk.sub = RESSUB_SHADERPROGRAM;
    snprintf(r->name, sizeof r->name, "%s", name);
    r->data = p;
    return r;
  }
  // Places a sphere of radius 1 on the view axis at depth z. A negative z is in front of the
  // camera; the default blend of 0 gives an opaque object.
  ObjDispRes* Disp(float z, ResNode* program, int blend = 0, uint32_t flags = 0) {
    ObjDispRes* d = Add(disp, OBJSUB_DISPRES);
    d->program = program;
    d->draw.blend = blend;
    d->flags = flags;
    d->draw.boundCentre = {0, 0, z};
    d->draw.boundRadius = 1.0f;
    return d;
  }
};

// The list is zeroed and has a camera, but it has no buffer yet: a test that pushes calls
// RenderListInit first, and TearDown frees whatever the test left.
struct RenderListTest : ::testing::Test {
  RenderList list;
  Scene scene;
  Camera cam = MakeCamera();
  void SetUp() override {
    memset(static_cast<void*>(&list), 0, sizeof list);
    RenderListSetCamera(&list, &cam);
  }
  void TearDown() override { RenderListFree(&list); }
  // Reads the ids in slot order, so two snapshots compare both the contents and the order of the
  // list.
  std::vector<uint32_t> Ids() const {
    std::vector<uint32_t> ids;
    for (int i = 0; i < list.count; i++) ids.push_back(list.items[i].object->oid);
    return ids;
  }
};

TEST_F(RenderListTest, InitGivesEvenCapacitiesOfAtLeastTwo) {
  const struct {
    // Zero and negative sizes select 128, an odd size is rounded down (7 gives 6), and 1 is raised
    // to the minimum of 2.
    int size, capacity;
  } cases[] = {{0, 128}, {-5, 128}, {7, 6}, {1, 2}, {2, 2}, {300, 300}};
  for (const auto& c : cases) {
    RenderList l;
    memset(static_cast<void*>(&l), 0, sizeof l);
    EXPECT_EQ(RenderListInit(&l, c.size), c.capacity) << c.size;
    EXPECT_EQ(l.compare, RenderListCompareDefault);
    ResNode* p = scene.Program("shader0");
    // Three items do not fit in a capacity of 2, so the small cases also have to grow during the
    // third push.
    for (int i = 0; i < 3; i++) EXPECT_EQ(RenderListPush(&l, &scene.Disp(-5, p)->obj, nullptr), 0);
    EXPECT_EQ(l.count, 3);
    RenderListFree(&l);
  }
  EXPECT_EQ(RenderListInit(nullptr, 0), -1);
}

// Lists that may stay empty (light groups, a view's lists) get their buffer from their first
// item; a list that already holds items is rebuilt as RenderListInit does.
TEST_F(RenderListTest, InitOnFirstPushMakesTheBufferAtTheFirstItem) {
  RenderList l;
  memset(static_cast<void*>(&l), 0, sizeof l);
  EXPECT_EQ(RenderListInitOnFirstPush(&l, 4), 4);
  EXPECT_EQ(l.items, nullptr);
  EXPECT_EQ(l.compare, RenderListCompareDefault);
  // Clear and sort must cope with a list whose buffer does not exist yet.
  EXPECT_EQ(RenderListClear(&l), 0);
  EXPECT_EQ(RenderListSort(&l), 0);
  ResNode* p = scene.Program("shader0");
  for (int i = 0; i < 5; i++) ASSERT_EQ(RenderListPush(&l, &scene.Disp(-5, p)->obj, nullptr), 0);
  ASSERT_NE(l.items, nullptr);
  // The fifth push overflows the requested 4 and doubles it to 8; the order numbers carry on
  // across the move, as the check on slot 4 shows.
  EXPECT_EQ(l.capacity, 8);
  EXPECT_EQ(l.items[4].order, 4);
  // A request for 2 must not cut off the 5 items held, so the returned capacity is at least 5.
  EXPECT_GE(RenderListInitOnFirstPush(&l, 2), 5);
  EXPECT_EQ(l.count, 5);
  RenderListFree(&l);
  EXPECT_EQ(RenderListInitOnFirstPush(nullptr, 0), -1);
}

TEST_F(RenderListTest, ReinitKeepsItemsEvenInASmallerSize) {
  RenderListInit(&list, 0);
  ResNode* p = scene.Program("shader0");
  for (int i = 0; i < 11; i++) RenderListPush(&list, &scene.Disp(-5, p)->obj, nullptr);
  std::vector<uint32_t> before = Ids();
  EXPECT_GE(RenderListInit(&list, 4), 11);
  EXPECT_GE(list.capacity, list.count);
  EXPECT_EQ(Ids(), before);
  // One more push after the rebuild shows that the resized buffer still accepts items.
  RenderListPush(&list, &scene.Disp(-5, p)->obj, nullptr);
  EXPECT_EQ(list.count, 12);
}

TEST_F(RenderListTest, GrowthDoublesAndKeepsOrderRemovalSwapsTheLastIn) {
  RenderListInit(&list, 0);
  ResNode* p = scene.Program("shader0");
  std::vector<Obj*> objs;
  for (int i = 0; i < 129; i++) {
    objs.push_back(&scene.Disp(-5, p)->obj);
    ASSERT_EQ(RenderListPush(&list, objs.back(), nullptr), 0);
  }
  // The default capacity is 128, so the 129th push is the one that doubles it.
  EXPECT_EQ(list.capacity, 256);
  for (int i = 0; i < 129; i++) {
    EXPECT_EQ(list.items[i].order, i);
    EXPECT_EQ(list.items[i].program, p);       // the display object's own program
    EXPECT_EQ(list.items[i].sortDir.z, 1.0f);  // negated forward
  }
  // Removing an object that is not in the list also returns 0; only the unchanged count tells that
  // nothing happened.
  Obj* absent = &scene.Disp(-5, p)->obj;
  EXPECT_EQ(RenderListRemove(&list, absent), 0);
  EXPECT_EQ(list.count, 129);
  EXPECT_EQ(RenderListRemove(&list, objs[0]), 0);
  // Slot 0 takes the item from the last slot, 128, and the vacated slot is zeroed. Removal is
  // cheap this way but does not keep slot order, so code that needs an order must sort afterwards.
  EXPECT_EQ(list.items[0].object, objs[128]);
  EXPECT_EQ(list.items[128].object, nullptr);
  EXPECT_EQ(RenderListRemove(&list, objs[127]), 0);  // now the last item: only zero-filled
  EXPECT_EQ(list.count, 127);
  EXPECT_EQ(list.items[127].object, nullptr);
  RenderListPush(&list, absent, nullptr);
  // The 129 pushes used orders 0 to 128, so this one gets 129 although it lands in slot 127.
  EXPECT_EQ(list.items[127].order, 129);  // the counter is never reset
  EXPECT_EQ(RenderListClear(&list), 0);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.items[0].object, nullptr);
}

TEST(RenderListSizes, BothBoundsCheckedWithTheirMessages) {
  // Gives view 0 and the last valid pair (7, 15) sizes that differ, so the result shows which
  // entry a lookup really used.
  RenderListSetInitSize(0, 3, 40);
  RenderListSetInitSize(7, 15, 6);
  LightGroupSetInitSize(0, 12);
  const struct {
    int view, list, expect;
    // A bad view logs a message and still yields 40, the size of view 0 for that list, while a bad
    // list logs and yields 0. A null message means the log must stay empty.
    const char* message;
  } cases[] = {
      {8, 3, 40, "RenderListGetDefaultSize: layer out of range!\n"},
      {-1, 3, 40, "RenderListGetDefaultSize: layer out of range!\n"},
      {0, 16, 0, "RenderListGetDefaultSize: list out of range!\n"},
      {0, -1, 0, "RenderListGetDefaultSize: list out of range!\n"},
      {7, 15, 6, nullptr},
  };
  for (const auto& c : cases) {
    // The log is emptied for each case, so a message from an earlier case cannot satisfy this one.
    testenv::TruncateGameLog();
    EXPECT_EQ(RenderListGetDefaultSize(c.view, c.list), c.expect) << c.view << "," << c.list;
    std::string log = testenv::ReadGameLog();
    if (c.message) {
      EXPECT_NE(log.find(c.message), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
  testenv::TruncateGameLog();
  // Light groups treat a bad index differently from lists: both -1 and 256 act on group 0. That is
  // why the read gives 12 and the later write of 9 shows up in group 0. The messages carry the
  // RenderList function names.
  EXPECT_EQ(LightGroupGetDefaultSize(-1), 12);
  EXPECT_EQ(LightGroupSetInitSize(256, 9), 0);
  EXPECT_EQ(LightGroupGetDefaultSize(0), 9);
  std::string log = testenv::ReadGameLog();
  EXPECT_NE(log.find("RenderListGetDefaultSize: list out of range!\n"), std::string::npos);
  EXPECT_NE(log.find("RenderListSetInitSize: list out of range!\n"), std::string::npos);
  testenv::TruncateGameLog();
  RenderListSetInitSize(9, 0, 1);
  EXPECT_NE(testenv::ReadGameLog().find("RenderListSetInitSize: layer out of range!\n"),
            std::string::npos);
  // These sizes outlive the test, so the entries it touched return to 0. Entry (0, 0) is among
  // them because of the write to layer 9 just above.
  RenderListSetInitSize(0, 0, 0);
  RenderListSetInitSize(0, 3, 0);
  RenderListSetInitSize(7, 15, 0);
  LightGroupSetInitSize(0, 0);
}

// The expected states are 0 for an item to draw, 1 for a light that is not needed and -1 for a
// hidden display object. An off light still counts when it carries the shadow pass flag, and an
// ambient light with no colour does not.
TEST_F(RenderListTest, CullStatesOfLightsHiddenKilledAndEmitters) {
  RenderListInit(&list, 0);
  ResNode* p = scene.Program("shader0");
  auto light = [&](int kind, uint32_t flags, float colour) {
    ObjLightRes* l = scene.Add(scene.lights, OBJSUB_LIGHTRES);
    l->kind = kind;
    l->flags = flags;
    l->diffuse[0] = colour;
    RenderListPush(&list, &l->obj, p);
    return l;
  };
  light(LIGHT_POINT, LIGHT_FLAG_OFF, 1.0f);                                 // 0: off
  light(LIGHT_DIRECTIONAL, LIGHT_FLAG_OFF | LIGHT_FLAG_SHADOW_PASS, 1.0f);  // 1: shadow pass
  light(LIGHT_AMBIENT, 0, 0.0f);                                            // 2: black
  light(LIGHT_AMBIENT, 0, 0.5f);                                            // 3: lit
  ObjDispRes* killed = scene.Disp(-5, p);
  RenderListPush(&list, &killed->obj, nullptr);  // 4: killed
  ObjDispRes* hidden = scene.Disp(-5, p, 0, DISPRES_HIDDEN);
  ObjParticleEmitter* em = scene.Add(scene.emitters, OBJSUB_PARTEMITTER);
  em->emitter.world.pos = {0, 0, -7};
  RenderListPush(&list, &em->obj, p);            // 5: emitter
  RenderListPush(&list, &hidden->obj, nullptr);  // 6 -> moves to 4
  // The object dies only after it was pushed, so it is the cull pass that has to find and remove
  // it. The last item, slot 6, then fills slot 4 and the count drops from 7 to 6.
  killed->obj.lnk.flags |= OBJ_FLAG_DEAD;
  EXPECT_EQ(RenderListCull(&list), 0);
  ASSERT_EQ(list.count, 6);
  EXPECT_EQ(list.items[0].cullState, 1);
  EXPECT_EQ(list.items[1].cullState, 0);
  EXPECT_EQ(list.items[2].cullState, 1);
  EXPECT_EQ(list.items[3].cullState, 0);
  EXPECT_EQ(list.items[4].object, &hidden->obj);
  // A loop that moved on to slot 5 straight after the swap would leave this item with a stale
  // state of 0.
  EXPECT_EQ(list.items[4].cullState, -1);  // culled in the pass that moved it
  EXPECT_EQ(list.items[5].cullState, 0);
  EXPECT_EQ(list.items[5].sortFlags & RL_SORT_BLENDED, static_cast<uint32_t>(RL_SORT_BLENDED));
  EXPECT_EQ(list.items[5].viewPos.z, -7.0f);
}

TEST_F(RenderListTest, BoundsFollowTheVisibleItemsAndResetOnlyWhenAsked) {
  RenderListInit(&list, 0);
  ResNode* p = scene.Program("shader0");
  ObjDispRes* a = scene.Disp(-5, p);
  ObjDispRes* b = scene.Disp(-20, p);
  b->draw.boundCentre.x = 3;
  RenderListPush(&list, &a->obj, nullptr);
  RenderListPush(&list, &b->obj, nullptr);
  RenderListCull(&list);
  // The box is the union of both spheres: x spans -1..1 and 2..4, giving -1..4, and z spans -6..-4
  // and -21..-19, giving -21..-4.
  EXPECT_EQ(list.boundsMin.x, -1.0f);
  EXPECT_EQ(list.boundsMax.x, 4.0f);
  EXPECT_EQ(list.boundsMin.z, -21.0f);
  EXPECT_EQ(list.boundsMax.z, -4.0f);
  a->flags = b->flags = DISPRES_HIDDEN;
  RenderListCull(&list);  // nothing visible, no reset: the last box stays
  EXPECT_EQ(list.boundsMax.x, 4.0f);
  // With a reset requested and nothing visible, the box collapses to zero instead of keeping its
  // old extents.
  list.boundsReset = 1;
  RenderListCull(&list);
  EXPECT_EQ(list.boundsMax.x, 0.0f);
  EXPECT_EQ(list.boundsMin.z, 0.0f);
}

TEST_F(RenderListTest, ScreenExtentsStayFiniteAndOrdered) {
  const struct {
    Vec3 c;
    float r;
    bool whole;
  } cases[] = {
      {{0, 0, 0}, 2, true},                                // around the camera
      {{0, 0, -0.5f}, 1, true},  {{0, 0, -10}, 1, false},  // in front
      {{3, 1, -4}, 1, false},    {{0, 0, 2}, 1, false},    // behind the camera
      {{0, 0, -1}, 0.9f, false},
  };
  for (const auto& c : cases) {
    // rect holds the smaller x and y, then the larger x and y, as fractions of the screen from 0
    // to 1; depth holds the smaller value first.
    float rect[4], depth[2];
    RenderListScreenExtents(&list, &c.c, c.r, rect, depth);
    for (float v : rect) EXPECT_TRUE(isfinite(v)) << c.c.z;
    for (float v : depth) EXPECT_TRUE(isfinite(v)) << c.c.z;
    EXPECT_LE(depth[0], depth[1]);
    EXPECT_LE(rect[0], rect[2]);
    EXPECT_LE(rect[1], rect[3]);
    // Only a sphere that contains the camera has to cover the whole screen. The other cases,
    // including one that crosses the near plane without reaching the camera, check just finite and
    // ordered results.
    if (c.whole) {
      EXPECT_EQ(rect[0], 0.0f);
      EXPECT_EQ(rect[1], 0.0f);
      EXPECT_EQ(rect[2], 1.0f);
      EXPECT_EQ(rect[3], 1.0f);
    }
  }
  // In front and centred: symmetric about the middle of the screen, inside it.
  float rect[4], depth[2];
  Vec3 c = {0, 0, -10};
  RenderListScreenExtents(&list, &c, 1, rect, depth);
  EXPECT_NEAR(rect[0] + rect[2], 1.0f, 1e-5f);
  // At distance 10 with slope 1, a radius of 1 covers about a tenth of the half width, roughly
  // 0.45 to 0.55 of the screen, so 0.4 and 0.6 leave a margin.
  EXPECT_GT(rect[0], 0.4f);
  EXPECT_LT(rect[2], 0.6f);
  EXPECT_LT(depth[0], depth[1]);
}

// ---- Comparators -------------------------------------------------------------------------------

RenderListItem Item(Obj* obj, ResNode* program, float z, uint32_t sortFlags = 0, int cull = 0,
                    uint32_t forced = 0) {
  RenderListItem it;
  memset(static_cast<void*>(&it), 0, sizeof it);
  it.object = obj;
  it.program = program;
  it.viewPos.z = z;
  it.cullState = cull;
  // The sort keys are derived from the object and program, so those must be set before this call.
  // The flags and forced order follow it, so the values given by the test are the ones that stand.
  RenderListItemKeys(&it);
  it.sortFlags = sortFlags;
  it.forcedOrder = forced;
  return it;
}

TEST_F(RenderListTest, ComparatorCases) {
  ResNode* s0 = scene.Program("shader0");
  ResNode* s1 = scene.Program("shader1");
  ResNode* s1sk = scene.Program("shader1_sk");
  ResNode* s2 = scene.Program("shader2");
  // o1 is made before o2 and so has the lower id, which the tie case depends on.
  Obj* o1 = &scene.Disp(0, s0)->obj;
  Obj* o2 = &scene.Disp(0, s0)->obj;
  ObjDispRes* skinned = scene.Disp(0, s0, 0, DISPRES_SKINNED);
  Obj* light = &scene.Add(scene.lights, OBJSUB_LIGHTRES)->obj;
  const struct {
    const char* what;
    RenderListCompareFn cmp;
    // In the sort flags, 1 forces an item first, 2 forces it last and 4 marks it blended, so 5 is
    // a blended item forced first. The last argument of Item is its rank among forced items.
    RenderListItem a, b;
    // 1 means a sorts after b, -1 before it, and 0 that the two are equivalent.
    int expect;
  } cases[] = {
      {"visible first", RenderListCompareDefault, Item(o1, s0, -5, 0, -1), Item(o2, s0, -5), 1},
      {"two hidden equal", RenderListCompareDefault, Item(o1, s0, -5, 0, -1),
       Item(o2, s0, -9, 0, 1), 0},
      {"opaque before blended", RenderListCompareDefault, Item(o1, s0, -5, 4), Item(o2, s0, -9), 1},
      {"blended far first", RenderListCompareDefault, Item(o1, s0, -5, 4), Item(o2, s0, -9, 4), 1},
      {"opaque near first", RenderListCompareDefault, Item(o1, s0, -9), Item(o2, s0, -5), 1},
      {"ties by id", RenderListCompareDefault, Item(o2, s0, -5), Item(o1, s0, -5), 1},
      {"priority 124 before 125", RenderListCompareDefault, Item(o1, s1sk, -9), Item(o2, s1, -5),
       -1},
      {"priority 125 before 128", RenderListCompareDefault, Item(o2, s1, -9), Item(o1, s0, -5), -1},
      {"priority 128 before 255", RenderListCompareDefault, Item(o2, s0, -9), Item(o1, s2, -5), -1},
      {"display before light", RenderListCompareDefault, Item(light, s0, -5), Item(o1, s0, -5), 1},
      {"forced first by order", RenderListCompareOpaque, Item(o1, s0, -5, 1, 0, 7),
       Item(o2, s0, -5, 1, 0, 3), 1},
      {"forced first before plain", RenderListCompareOpaque, Item(o2, s0, -5),
       Item(o1, s0, -5, 1, 0, 9), 1},
      {"forced last after plain", RenderListCompareFarFirst, Item(o1, s0, -9, 2), Item(o2, s0, -5),
       1},
      {"blended forced first after opaque", RenderListCompareDefault, Item(o1, s0, -5, 5),
       Item(o2, s0, -5), 1},
      {"far first list", RenderListCompareFarFirst, Item(o1, s0, -5), Item(o2, s0, -9), 1},
      {"NaN is the farthest", RenderListCompareFarFirst, Item(o1, s0, -5), Item(o2, s0, NAN), 1},
      {"NaN last when near first", RenderListCompareDefault, Item(o1, s0, NAN), Item(o2, s0, -50),
       1},
      {"shadow: skinned after", RenderListCompareShadow, Item(&skinned->obj, s0, -5),
       Item(o2, s0, -9), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.cmp(&c.a, &c.b), c.expect) << c.what;
    // Swapping the arguments must negate the result. This catches a comparator that tests only one
    // side of a condition.
    EXPECT_EQ(c.cmp(&c.b, &c.a), -c.expect) << c.what << " (swapped)";
  }
}

// Forced flags (first 10, both 5, last 1) and NaN depths once formed cycles: every comparator
// must be a strict weak order over any mix, and sorting a thousand such items must stay inside
// the list.
TEST_F(RenderListTest, ComparatorsAreStrictWeakOrdersOverRandomItems) {
  // The fixed seed makes a failure repeat from run to run of the same build.
  std::mt19937 rng(21);
  ResNode* progs[] = {scene.Program("shader0"), scene.Program("shader1"), scene.Program("shader2"),
                      nullptr};
  std::vector<RenderListItem> items;
  for (int i = 0; i < 1000; i++) {
    ObjDispRes* d = scene.Disp(0, progs[0], 0, (rng() & 1) ? DISPRES_SKINNED : 0);
    d->lightGroup = rng() % 3;
    Obj* o = &d->obj;
    if (i % 7 == 0) o = &scene.Add(scene.lights, OBJSUB_LIGHTRES)->obj;
    // About one depth in nine is NaN; the rest come from just 20 whole values, so equal depths are
    // frequent and the later sort keys get used.
    float z = (rng() % 9 == 0) ? NAN : -static_cast<float>(rng() % 20);
    // The draw gives -3 to 1, and -3 and -2 are then turned into 0. About three items in five are
    // therefore visible, with the rest split between -1 and 1.
    int cull = static_cast<int>(rng() % 5) - 3;
    if (cull < -1) cull = 0;
    items.push_back(Item(o, progs[rng() % 4], z, rng() % 8, cull, rng() % 12));
  }
  RenderListCompareFn fns[] = {RenderListCompareDefault, RenderListCompareOpaque,
                               RenderListCompareShadow, RenderListCompareFarFirst};
  for (RenderListCompareFn cmp : fns) {
    // The triple loop costs n cubed: 60 items make 216,000 triples for each comparator, where all
    // 1000 would make a billion.
    const int n = 60;
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(cmp(&items[i], &items[i]), 0);
      for (int j = 0; j < n; j++) {
        int ij = cmp(&items[i], &items[j]);
        ASSERT_EQ(ij, -cmp(&items[j], &items[i]));
        for (int k = 0; k < n; k++) {
          int jk = cmp(&items[j], &items[k]);
          if (ij < 0 && jk < 0) {
            ASSERT_LT(cmp(&items[i], &items[k]), 0) << i << " " << j << " " << k;
          }
          // Equivalence has to be transitive too, not just the ordering. Hidden items supply such
          // ties, since they compare equal whatever their depth.
          if (ij == 0 && jk == 0) {
            ASSERT_EQ(cmp(&items[i], &items[k]), 0) << i << " " << j << " " << k;
          }
        }
      }
    }
    RenderListInit(&list, 0);
    for (const RenderListItem& it : items) {
      RenderListPush(&list, it.object, it.program);
      // The push only makes room; the slot is then overwritten whole, so the random depth, flags,
      // cull state and null programs reach the sort unchanged.
      RenderListItem* last = &list.items[list.count - 1];
      *last = it;
    }
    // Set after RenderListInit, because that call installs the default comparator on a new list.
    list.compare = cmp;
    RenderListSort(&list);
    ASSERT_EQ(list.count, 1000);
    // Comparing neighbours is enough for a sorted list because the order was checked above to be
    // transitive.
    for (int i = 1; i < list.count; i++) ASSERT_LE(cmp(&list.items[i - 1], &list.items[i]), 0);
    // The comparators put visible items first, so the visible count is also the index of the first
    // hidden one. Nothing from there on may have state 0.
    int visible = RenderListCountVisible(&list, 0);
    for (int i = visible; i < list.count; i++) EXPECT_NE(list.items[i].cullState, 0);
    RenderListClear(&list);
  }
}

// A skinned model whose pose carries its root 100 units towards the camera, out of its unposed
// sphere beyond the far plane: the list culls and sorts it where the pose put it, in front of a
// blended neighbour it lay behind before the pose.
struct SkinnedModelInListTest : resfix::ResTest {};

TEST_F(SkinnedModelInListTest, IsCulledAndSortedWhereItsRootJointPutsIt) {
  enum { kViewCull = 0x100000 };  // the display flag by which the list culls an object
  Camera cam = MakeCamera();
  Scene scene;
  ResNode* program = scene.Program("shader0");
  ObjDispRes* neighbour = scene.Disp(-60, program, 1, kViewCull);

  ResNode* res = MakeRes(RESSUB_DISP5, "walker",
                         packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), "walker"));
  Obj* obj = nullptr;
  ASSERT_EQ(0, ObjDispResCreate(&obj, res, program, "walker", 1));
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
  d->flags = DISPRES_SKINNED | kViewCull;
  ObjTransform* t =
      reinterpret_cast<ObjTransform*>(Make(OBJSUB_TRANSFORM, obj, sizeof(ObjTransform)));
  Mat34 m;
  // The transform puts the model at z = -150, past the far plane at 100, and the root joint moves
  // it by +100 to z = -50, in front of the neighbour at -60.
  const Vec3 far = {0, 0, -150}, lunge = {0, 0, 100};
  Mat34Compose(&m, nullptr, &far, nullptr);
  ObjTransformSet(&t->obj, &m);
  Mat34 root;
  Mat34Compose(&root, nullptr, &lunge, nullptr);
  ObjSkelRes* k = reinterpret_cast<ObjSkelRes*>(Make(OBJSUB_SKELRES, obj, sizeof(ObjSkelRes)));
  k->jointCount = 1;
  k->skin = &root;
  ObjDispResRefresh(obj);
  ASSERT_EQ(1, d->prepared);
  d->draw.blend = 1;
  // Recomputes the draw data from the transform and the skeleton attached above, so it has to come
  // after both are in place and before the list reads the bounds.
  ObjDispResUpdateTransform(obj);

  // Culled (or not) and sorted, the walker pushed first.
  for (int cull : {1, 0}) {
    SCOPED_TRACE(cull ? "culling" : "not culling");
    RenderList list;
    memset(static_cast<void*>(&list), 0, sizeof list);
    RenderListSetCamera(&list, &cam);
    // The result has to be the same with culling off, so the posed position must reach the sort by
    // either route.
    list.cullEnabled = cull;
    RenderListInit(&list, 0);
    // The walker goes in first although it must be drawn second, so the order checked below can
    // come only from the sort. At its unposed depth of -150 it would have stayed first.
    RenderListPush(&list, obj, program);
    RenderListPush(&list, &neighbour->obj, program);
    RenderListCull(&list);
    RenderListSort(&list);
    ASSERT_EQ(2, list.count);
    EXPECT_EQ(&neighbour->obj, list.items[0].object) << "blended: the farther first";
    ASSERT_EQ(obj, list.items[1].object);
    EXPECT_EQ(0, list.items[1].cullState) << "drawn";
    EXPECT_NEAR(-50.0f, list.items[1].viewPos.z, 1e-4f);
    RenderListFree(&list);
  }
}

// ---- Dispatch ----------------------------------------------------------------------------------

struct Recorded {
  std::vector<std::string> calls;
  ParticleBatch batch;
  std::vector<ParticleQuad> buffer;
  int buildResult = 0;
};
// The service functions below capture nothing, so they find the running test's record through this
// pointer. It is set in SetUp and null between tests.
Recorded* gRec;

struct DispatchTest : RenderListTest {
  GLRecorder gl;
  Recorded rec;
  RenderListServices saved;
  void SetUp() override {
    RenderListTest::SetUp();
    RenderListInit(&list, 0);
    gRec = &rec;
    rec.buffer.resize(8);
    memset(static_cast<void*>(&rec.batch), 0, sizeof rec.batch);
    rec.batch.capacity = 8;
    // The batch keeps a raw pointer into the vector, so the buffer must not be resized after this.
    rec.batch.buffer = rec.buffer.data();
    saved = *RenderListGetServices();
    RenderListGetServices()->batch = []() { return &gRec->batch; };
    // Logs the batch but leaves its count alone, so a count of 0 after a draw shows that the list
    // itself emptied the batch.
    RenderListGetServices()->draw = [](ParticleBatch* b, int flags) {
      gRec->calls.push_back("draw " + std::to_string(b->count) + " tex " +
                            std::to_string(b->texId) + " flags " + std::to_string(flags));
      return 0;
    };
    // Mimics the builder's contract without writing records: it returns the number built, or -1
    // when they exceed the room offered.
    RenderListGetServices()->buildRenderData = [](ParticleEmitter*, ParticleQuad*, int room,
                                                  const Camera*) {
      gRec->calls.push_back("build room " + std::to_string(room));
      return gRec->buildResult <= room ? gRec->buildResult : -1;
    };
  }
  void TearDown() override {
    *RenderListGetServices() = saved;
    gRec = nullptr;
    RenderListTest::TearDown();
  }
  // An emitter with data has its records copied from there; one without has them built during the
  // draw. lazyAgeing starts at 1 so a test can see it drop to 0 once the emitter is drawn.
  ObjParticleEmitter* Emitter(uint32_t tex, int renderCount = 0, ParticleQuad* data = nullptr) {
    ObjParticleEmitter* e = scene.Add(scene.emitters, OBJSUB_PARTEMITTER);
    e->emitter.texId = tex;
    e->emitter.renderData = data;
    e->emitter.renderCount = renderCount;
    e->emitter.lazyAgeing = 1;
    RenderListPush(&list, &e->obj, nullptr);
    list.items[list.count - 1].program = nullptr;
    return e;
  }
};

std::vector<std::string> gFuncCalls;

TEST_F(DispatchTest, FunctionObjectsRunInTheMonoPassAndTheSecondEyeOnly) {
  ObjFunc* f = scene.Add(scene.funcs, OBJSUB_FUNC);
  f->callKind = 2;
  // The unary plus turns the lambda into a plain function pointer, which can then be cast to the
  // void* field.
  f->function =
      reinterpret_cast<void*>(+[](Obj* o) { gFuncCalls.push_back(std::to_string(o->oid)); });
  RenderListPush(&list, &f->obj, nullptr);
  list.items[0].program = nullptr;
  gFuncCalls.clear();
  // In stereo only the second eye's pass, 0x4000, runs the function, so a frame drawn once per eye
  // still calls it once.
  const struct { int flags, calls; } passes[] = {{0x1000, 1}, {0x2000, 0}, {0x4000, 1}, {0x40, 0}};
  for (const auto& p : passes) {
    size_t before = gFuncCalls.size();
    // Cleared before each pass, so the drawn flag seen below was set by this pass, including the
    // passes that skip the call.
    f->obj.state = 0;
    RenderListDraw(&list, p.flags);
    EXPECT_EQ(static_cast<int>(gFuncCalls.size() - before), p.calls) << p.flags;
    EXPECT_TRUE(f->obj.state & OBJ_STATE_DRAWN);
  }
}

TEST_F(DispatchTest, EmittersShareTheBatchUntilTheKeyChanges) {
  std::vector<ParticleQuad> data(10);
  Emitter(1, 2, data.data());
  Emitter(1, 1, data.data());
  Emitter(2, 3, data.data());
  Emitter(1, 1, data.data());
  ObjParticleEmitter* mesh = Emitter(1, 1, data.data());
  mesh->emitter.type = PARTICLE_TYPE_MESH;
  RenderListDraw(&list, 0x40);
  // The first two emitters share texture 1 and merge into 2 + 1 = 3 records. Texture 2 forces a
  // draw, and the return to texture 1 starts a new batch rather than joining the first, which
  // keeps the list's order.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"draw 3 tex 1 flags 64", "draw 3 tex 2 flags 64",
                                                 "draw 1 tex 1 flags 64"}));
  // The mesh emitter is passed over here: it is neither drawn, marked as drawn, nor has its
  // lazyAgeing cleared.
  EXPECT_EQ(mesh->obj.state & OBJ_STATE_DRAWN, 0u);
  EXPECT_EQ(mesh->emitter.lazyAgeing, 1);
  EXPECT_EQ(scene.emitters.front().emitter.lazyAgeing, 0);
}

TEST_F(DispatchTest, PrebuiltRecordsBeyondTheRoomAreLeftForNextFrame) {
  std::vector<ParticleQuad> data(10);
  for (int i = 0; i < 10; i++) data[i].v[0].pos[0] = static_cast<float>(i);
  Emitter(1, 10, data.data());
  RenderListDraw(&list, 0x40);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"draw 8 tex 1 flags 64"}));
  // The buffer holds 8 records, so 0 to 7 are copied and 8 and 9 are dropped from this draw.
  EXPECT_EQ(rec.buffer[7].v[0].pos[0], 7.0f);
  EXPECT_EQ(rec.batch.count, 0);
}

TEST_F(DispatchTest, BuiltRecordsThatDoNotAllFitAddNothing) {
  std::vector<ParticleQuad> data(10);
  Emitter(1, 5, data.data());
  ObjParticleEmitter* live = Emitter(1);
  rec.buildResult = 6;  // more than the 3 records left
  RenderListDraw(&list, 0x40);
  // The first emitter takes 5 of the 8 records, leaving room for 3. The failed build must leave
  // those 5 intact, and they are drawn afterwards.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"build room 3", "draw 5 tex 1 flags 64"}));
  EXPECT_TRUE(live->obj.state & OBJ_STATE_DRAWN);
}

TEST_F(DispatchTest, TextItemsDrawTheirBoxAndText) {
  ObjText* t = scene.Add(scene.texts, OBJSUB_TEXT);
  t->text = "HI";
  t->x = 10, t->y = 20, t->width = 100, t->height = 30;
  RenderListPush(&list, &t->obj, nullptr);
  list.items[0].program = nullptr;
  std::vector<std::vector<float>> quads;
  static std::vector<std::vector<float>>* sQuads;
  // A static pointer can be used in the lambda without a capture, so the lambda still converts to
  // the GL table's function pointer.
  sQuads = &quads;
  gl.api.DrawArrays = [](GLenum, GLint, GLsizei n) {
    std::vector<float> xy;
    for (int i = 0; i < n; i++)
      xy.push_back(ImmGet()->positions[i][0]), xy.push_back(ImmGet()->positions[i][1]);
    sQuads->push_back(xy);
  };
  RenderListDraw(&list, 0x1000);
  ASSERT_GE(quads.size(), 2u);  // the shaded box, then the glyphs
  // The box starts at (10, 20) and is 100 by 30, so its far corner is (110, 50).
  EXPECT_EQ(quads[0], (std::vector<float>{10, 20, 10, 50, 110, 50, 110, 20}));
  size_t glyphFloats = 0;
  // Summed over all later draws, so the check holds whether the glyphs go out together or one at a
  // time.
  for (size_t i = 1; i < quads.size(); i++) glyphFloats += quads[i].size();
  EXPECT_EQ(glyphFloats, 2u * 4u * 2u);  // two glyphs
  EXPECT_TRUE(t->obj.state & OBJ_STATE_DRAWN);
}

struct ListDebugDrawTest : DispatchTest {
  // Hides the base fixture's member of the same name; DispatchTest::TearDown still restores the
  // services from its own copy.
  RenderDebugSettings saved = *RenderGetDebugSettings();
  void TearDown() override {
    *RenderGetDebugSettings() = saved;
    DispatchTest::TearDown();
  }
};

TEST_F(ListDebugDrawTest, SpheresRedWhenCulledBlueByIndexAndFilteredByName) {
  ResNode* prog = scene.Program("shader0");
  ObjDispRes* seen = scene.Disp(-5, prog);
  ObjDispRes* culled = scene.Disp(-9, prog);
  snprintf(seen->name, sizeof seen->name, "%s", "crate");
  snprintf(culled->name, sizeof culled->name, "%s", "barrel");
  RenderListPush(&list, &seen->obj, prog);
  RenderListPush(&list, &culled->obj, prog);
  // Set by hand because no cull pass runs here; the debug drawing only reads the state.
  list.items[1].cullState = -1;
  RenderGetDebugSettings()->spheres = 1;

  RenderListDebugDraw(&list);
  EXPECT_EQ(gl.Count("DrawArrays("), 0) << "a list without debugDraw draws nothing";

  list.debugDraw = 1;
  gl.Clear();
  RenderListDebugDraw(&list);
  EXPECT_EQ(gl.Count("VertexAttrib4fv(1,0,0.2,1,1)"), 1);
  EXPECT_EQ(gl.Count("VertexAttrib4fv(1,0.75,0,0,1)"), 1);
  // Each sphere takes 15 draw calls, so the two make 30, and the filtered run below makes 15.
  EXPECT_EQ(gl.Count("DrawArrays("), 2 * (7 + 8));  // two 8 x 8 wire spheres

  snprintf(RenderGetDebugSettings()->nameFilter, sizeof RenderGetDebugSettings()->nameFilter, "%s",
           "barrel");
  gl.Clear();
  RenderListDebugDraw(&list);
  EXPECT_EQ(gl.Count("DrawArrays("), 7 + 8);
  EXPECT_EQ(gl.Count("VertexAttrib4fv(1,0.75,0,0,1)"), 1);
  EXPECT_EQ(RenderListDebugDraw(nullptr), -1);
}

}  // namespace
