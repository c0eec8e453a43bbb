// The resource registry: lookup, name matching, name parameters, marking and the deferred free.
#include <gtest/gtest.h>

#include "objects/dispres.h"
#include "objects/objkan.h"
#include "objects/objlight.h"
#include "objects/objmodel.h"
#include "objects/objprogram.h"
#include "objects/res.h"
#include "objects/respack_layout.h"
#include "tests/support/res_fixture.h"

namespace {

using resfix::ResTest;

// A result of 0 means the names match and 1 means they differ, with letter case ignored. A star on
// either side ends the comparison as a match, so "abcdef" against "abc*" gives 0, while a name
// that is merely a prefix of the other gives 1. The question mark is an ordinary character. A null
// pattern accepts a name, but a null name fails a real pattern.
TEST(ResNameMatchTest, StarInEitherNameEndsAsAMatch) {
  struct Case {
    const char* pattern;
    const char* name;
    int result;
  } cases[] = {
      {"Tree01", "tree01", 0}, {"tree*", "tree01", 0}, {"abcdef", "abc*", 0},
      {"tree", "tree01", 1},   {"tree01", "tree", 1},  {"tree?", "treex", 1},
      {nullptr, "x", 0},       {"x", nullptr, 1},      {"", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, ResNameMatch(c.pattern, c.name)) << c.pattern << " / " << c.name;
  }
}

// The start argument chooses the kind of search. With null the name must be equal apart from case,
// so "tree*" finds nothing; with a group the search walks on from that node and stars count.
TEST_F(ResTest, FindIsExactWithoutStartAndWalksFromAGroup) {
  ResNode* group = MakeRes(RESSUB_GROUP, "props");
  ResNode* tree = MakeRes(RESSUB_DISP5, "tree01");
  ResNode* tree2 = MakeRes(RESSUB_DISP5, "tree02");
  EXPECT_EQ(tree, ResFind(nullptr, "Tree01", RESSUB_DISP5, nullptr));
  EXPECT_EQ(nullptr, ResFind(nullptr, "tree*", RESSUB_DISP5, nullptr));
  EXPECT_EQ(tree, ResFind(group, "tree*", RESSUB_DISP5, nullptr));
  // Here the star sits in the stored name and the search text is plain, which still matches in a
  // walk.
  MakeRes(RESSUB_DISP5, "abc*");
  EXPECT_NE(nullptr, ResFind(group, "abcdef", RESSUB_DISP5, nullptr));

  // The counter says how many matches to skip, and the walk counts it down. With 1, tree01 is
  // passed over and tree02 returned; with 2, both are used up, so the result is null and the
  // counter is left at 0.
  int counter = 1;
  EXPECT_EQ(tree2, ResFind(group, "tree*", RESSUB_DISP5, &counter));
  counter = 2;
  EXPECT_EQ(nullptr, ResFind(group, "tree*", RESSUB_DISP5, &counter));
  EXPECT_EQ(0, counter);
}

// Builds a single chain from l0 down to l5, each node the only child of the one before. Starting
// at l0, l4 lies four levels down and is still reached, while l5 at the fifth is not.
TEST_F(ResTest, FindDescendsIntoChildListsFourLevelsAtMost) {
  ResNode* top = MakeRes(RESSUB_GROUP, "l0");
  ResNode* parent = top;
  for (int depth = 1; depth <= 5; depth++) {
    ResNode* child = nullptr;
    // The nodes stay out of the main list and the registry, so descending through child lists is
    // the only way to reach them; otherwise l5 could turn up by another route and hide the depth
    // limit.
    ResCreate(&child, RESSUB_GROUP, sizeof(ResNode),
              RES_CREATE_CHILDREN | RES_CREATE_UNLISTED | RES_CREATE_UNREGISTERED,
              ("l" + std::to_string(depth)).c_str(), 1);
    IListAppend(ResChildList(parent), &child->lnk);
    parent = child;
  }
  EXPECT_NE(nullptr, ResFind(top, "l4", RESSUB_GROUP, nullptr));
  EXPECT_EQ(nullptr, ResFind(top, "l5", RESSUB_GROUP, nullptr));
}

TEST_F(ResTest, DuplicatesKeepTheFirstByNameAndByImageContent) {
  ResNode* a = MakeRes(RESSUB_DISP5, "Rock");
  ResNode* b = nullptr;
  // Created unregistered so that the duplicate check runs in the explicit ResRegister call, where
  // its -2 can be seen. The lookup afterwards still returns the first node.
  ResCreate(&b, RESSUB_DISP5, sizeof(ResNode), RES_CREATE_UNREGISTERED, "rock", 1);
  EXPECT_EQ(-2, ResRegister(b, 0));
  EXPECT_EQ(a, ResFind(nullptr, "ROCK", RESSUB_DISP5, nullptr));

  const auto img = packwrite::ImagePayload(1, 1, 3, {1, 2, 3}, 77);
  ResNode* first = MakeRes(RESSUB_IMG1, "first", img);
  // Same content key, 77, under a different name: the later image is marked for deletion during
  // creation, and the key keeps leading to the first.
  ResNode* second = MakeRes(RESSUB_IMG1, "second", img);
  EXPECT_TRUE(second->lnk.flags & RES_FLAG_MARKED);
  ResNode* found = nullptr;
  EXPECT_EQ(0, ResImgFindByHash(77, &found, nullptr));
  EXPECT_EQ(first, found);
  ResFreeDeferred();
  // The node behind second has been freed by now, so the check goes by name and no longer touches
  // that pointer.
  EXPECT_EQ(-1, ResGetByName("second", RESSUB_IMG1, &found));
  EXPECT_EQ(0, ResGetByName("first", RESSUB_IMG1, &found));
  // Images made at run time carry no content key and never count as duplicates.
  MakeRes(RESSUB_IMG1, "run1", packwrite::ImagePayload(1, 1, 3, {0, 0, 0}, 0));
  ResNode* run2 = MakeRes(RESSUB_IMG1, "run2", packwrite::ImagePayload(1, 1, 3, {0, 0, 0}, 0));
  EXPECT_FALSE(run2->lnk.flags & RES_FLAG_MARKED);
}

TEST_F(ResTest, AnImageIsFoundByItsKeyAlsoByWalkingTheTable) {
  ResNode* img = MakeRes(RESSUB_IMG1, "keyed", packwrite::ImagePayload(1, 1, 3, {1, 2, 3}, 91));
  ResNode* found = nullptr;
  EXPECT_EQ(0, ResImgFindByHashScan(91, &found));
  EXPECT_EQ(img, found);
  // A miss returns -1 and also resets the output to null; found still held the image from the call
  // before.
  EXPECT_EQ(-1, ResImgFindByHashScan(92, &found));
  EXPECT_EQ(nullptr, found);
}

// An image's size from its payload: a plain image's, a mip-mapped image's first level, a cube
// map's side for both; none for a record too short to hold it or a resource that is no image.
TEST_F(ResTest, ImageSizesComeFromTheirPayloads) {
  // Only three size fields are filled in. The second level's width of 64 differs from the first's
  // 128, so reading the wrong level would show up as a wrong width.
  packwrite::Bytes mip(208, 0);
  packfmt::PutU16(&mip[packfmt::kMipWidths], 128);
  packfmt::PutU16(&mip[packfmt::kMipWidths + 2], 64);  // the second level's
  packfmt::PutU16(&mip[packfmt::kMipHeights], 32);
  const struct {
    ResNode* res;
    int rc, width, height;
  } cases[] = {
      {MakeRes(RESSUB_IMG1, "plain",
               packwrite::ImagePayload(5, 3, 3, packwrite::SolidPixels(5, 3, 1, 2, 3))),
       0, 5, 3},
      {MakeRes(RESSUB_MIPMAPIMG, "mip", mip), 0, 128, 32},
      {MakeRes(RESSUB_CUBEMAP, "cube", packwrite::CubemapPayload(4, {})), 0, 4, 4},
      {MakeRes(RESSUB_IMG1, "short", packwrite::Bytes(9, 0xFF)), -1, 0, 0},
      {MakeRes(RESSUB_DISP5, "mesh"), -1, 0, 0},
      {nullptr, -1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.res ? c.res->name : "none");
    // Starting at -5 shows that a failed call writes 0 to both outputs instead of leaving them
    // alone.
    int w = -5, h = -5;
    EXPECT_EQ(c.rc, ResImgGetSize(c.res, &w, &h));
    EXPECT_EQ(c.width, w);
    EXPECT_EQ(c.height, h);
  }
}

TEST_F(ResTest, ParameterFlagsAndLightGroups) {
  ResNode* mesh =
      MakeRes(RESSUB_DISP5, "m", packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), "m"));
  // The three parameters cover the cases of ResParamFlags: cast=0 turns off a flag whose default
  // is 1, receive is absent and keeps its default of 1, and glow=2 counts as set because it is not
  // zero. That leaves 0x40 | 0x4 = 0x44.
  ResParseDcParams(".dc(cast=0).dc(glow=2).dc(lgroup=300)", &mesh->params);
  static const char* const keys[] = {"cast", "receive", "glow", nullptr};
  static const int defaults[] = {1, 1, 0};
  // Runs parallel to keys and defaults, and later to words, so the entry at one index belongs
  // together in all of them. The null at the end of the name arrays stops the loop.
  static const uint32_t bits[] = {0x20, 0x40, 0x4};
  EXPECT_EQ(0x44u, ResParamFlags(mesh, keys, defaults, bits));
  // Words inside the ".dc(" groups, compared without case; others and words outside are not.
  static const char* const words[] = {"fog", "glow", "Shadow", nullptr};
  // Here glow is the second word and gives 0x40, shadow the third and gives 0x4; fog stands after
  // the closing parenthesis, so its 0x20 stays clear.
  EXPECT_EQ(0x44u, ResNameWordFlags("a.dc(GLOW shadow) fog", words, bits));
  EXPECT_EQ(0u, ResNameWordFlags("no groups", words, bits));
  // "lgroup" above 255 is the last group, as the folders have it.
  EXPECT_EQ(255, ResParamLightGroup(mesh));
  EXPECT_EQ(0, ResParamLightGroup(MakeRes(RESSUB_DISP5, "bare")));
}

TEST_F(ResTest, MarkedResourcesAreUnfindableAtOnceAndFreedAtTheFrameEnd) {
  ResNode* group = MakeRes(RESSUB_GROUP, "g");
  ResNode* member = nullptr;
  // The member is kept off the main list but is registered by name, so it belongs to the group's
  // child list alone. Marking the group must therefore hide the member from name lookup as well.
  ResCreate(&member, RESSUB_KAN, sizeof(ResNode), RES_CREATE_UNLISTED, "m", 1);
  IListAppend(ResChildList(group), &member->lnk);
  EXPECT_EQ(0, ResMarkForDelete(group));
  EXPECT_EQ(RES_MARKED_ALREADY, ResMarkForDelete(group));
  EXPECT_EQ(nullptr, ResFind(nullptr, "m", RESSUB_KAN, nullptr));
  EXPECT_EQ(group, ResFind(nullptr, nullptr, RESSUB_GROUP, nullptr));  // walks still meet it
  ResFreeDeferred();
  EXPECT_EQ(nullptr, ResGetList());
  // A count of zero shows that freeing the group released its member too.
  EXPECT_EQ(0, ResCount());
}

TEST_F(ResTest, SceneBitsDecideWhatTheWorldResetFrees) {
  MakeRes(RESSUB_GROUP, "scene_only", {}, 1u << 16);
  MakeRes(RESSUB_GROUP, "perm_too", {}, (1u << 16) | 1u);
  // The bit has to be cleared before the marking call. Afterwards scene_only has a mask of 0 and
  // perm_too still has 1; marking with mask 0 picks the resources with no bits left, so only
  // scene_only is freed.
  ResClearSceneBit(nullptr, 1u << 16);
  ResMarkForDeleteByMask(nullptr, 0, 0);
  ResFreeDeferred();
  EXPECT_EQ(nullptr, ResFind(nullptr, "scene_only", RESSUB_GROUP, nullptr));
  EXPECT_NE(nullptr, ResFind(nullptr, "perm_too", RESSUB_GROUP, nullptr));
}

// Each resource kind gets one object that uses it, all in scene bit 17. Marking with the last
// argument set to 1 must also kill the users, except for the camera, which only loses its
// resource.
TEST_F(ResTest, MarkByMaskWithUsersKillsTheObjectsUsingItAndClearsCameras) {
  const uint32_t scene = 1u << 17;
  ResNode* path = MakeRes(RESSUB_KAN, "p", resfix::LinePath(2, 100, false, 100), scene);
  ResNode* cam = MakeRes(RESSUB_CAM, "c", {}, scene);
  ResNode* mesh = MakeRes(RESSUB_DISP5, "m", {}, scene);
  ResNode* placement = MakeRes(RESSUB_DISPINSTANCE, "i", {}, scene);
  ResNode* skel = MakeRes(RESSUB_SKEL, "s", {}, scene);
  ResNode* col = MakeRes(RESSUB_COL, "col", {}, scene);
  ResNode* light = MakeRes(RESSUB_LIGHT, "l", {}, scene);
  ResNode* program = MakeRes(RESSUB_STATEMACHINE_PROGRAM, "prog", {1, 2, 3, 4}, scene);
  // Its mask shares no bit with the scene, so this mesh is not marked and using it is no reason
  // for an object to die.
  ResNode* kept = MakeRes(RESSUB_DISP5, "kept", {}, 1);

  Obj* kanObj = nullptr;
  ASSERT_EQ(0, ObjCreateSplineKan(&kanObj, ObjGetMainRoot()));
  ObjKanSetRes(kanObj, path);
  Obj* camObj = Make(OBJSUB_CAM, nullptr, sizeof(ObjCamera));
  reinterpret_cast<ObjCamera*>(camObj)->resource = cam;
  Obj* byMesh = Make(OBJSUB_DISPRES, nullptr, sizeof(ObjDispRes));
  reinterpret_cast<ObjDispRes*>(byMesh)->res = mesh;
  Obj* byPlacement = Make(OBJSUB_DISPRES, nullptr, sizeof(ObjDispRes));
  reinterpret_cast<ObjDispRes*>(byPlacement)->res = kept;
  // The mesh of this object is the kept one, so the placement alone can cause its death. The
  // object named other uses the same mesh without a placement and must survive.
  reinterpret_cast<ObjDispRes*>(byPlacement)->placement = placement;
  Obj* other = Make(OBJSUB_DISPRES, nullptr, sizeof(ObjDispRes));
  reinterpret_cast<ObjDispRes*>(other)->res = kept;
  Obj* skelObj = Make(OBJSUB_SKELRES, nullptr, sizeof(ObjSkelRes));
  reinterpret_cast<ObjSkelRes*>(skelObj)->res = skel;
  Obj* colObj = Make(OBJSUB_COLRES, nullptr, sizeof(ObjColRes));
  reinterpret_cast<ObjColRes*>(colObj)->res = col;
  Obj* lightObj = Make(OBJSUB_LIGHTRES, nullptr, sizeof(ObjLightRes));
  reinterpret_cast<ObjLightRes*>(lightObj)->resource = light;
  Obj* context = Make(OBJSUB_EXECONTEXT, nullptr, sizeof(ObjExeContext));
  // The context refers to the program's data, not to its node, so its user has to be recognised by
  // the data pointer.
  reinterpret_cast<ObjExeContext*>(context)->context.program =
      static_cast<PSM_Program*>(program->data);

  ResMarkForDeleteByMask(nullptr, scene, 1);
  for (Obj* o : {kanObj, byMesh, byPlacement, skelObj, colObj, lightObj, context}) {
    EXPECT_TRUE(o->lnk.flags & OBJ_FLAG_DEAD) << static_cast<int>(o->lnk.sub);
  }
  EXPECT_FALSE(other->lnk.flags & OBJ_FLAG_DEAD);
  EXPECT_EQ(nullptr, reinterpret_cast<ObjCamera*>(camObj)->resource);
  EXPECT_FALSE(camObj->lnk.flags & OBJ_FLAG_DEAD);
}

// An expected type of 0 accepts whatever type the node has. A different type gives -2 and a null
// node -1.
TEST_F(ResTest, ValidateChecksKindTypeAndLinks) {
  ResNode* r = MakeRes(RESSUB_KAN, "v");
  EXPECT_EQ(0, ResValidate(r, 0));
  EXPECT_EQ(0, ResValidate(r, RESSUB_KAN));
  EXPECT_EQ(-2, ResValidate(r, RESSUB_CAM));
  EXPECT_EQ(-1, ResValidate(nullptr, 0));
  EXPECT_STREQ("RESSUB_KAN", ResTypeName(RESSUB_KAN));
  EXPECT_STREQ("?", ResTypeName(26));
}

// The return value counts groups, not stored pairs: "x.dc(a=1" loses its last character, leaving
// "a=" with no value, so one group is reported and nothing stored. A bare word such as cast is
// stored with the value "1".
TEST(ResParamsTest, DcGroupsBecomeKeyValuePairs) {
  struct Case {
    const char* text;
    int groups;
    std::vector<std::pair<const char*, const char*>> pairs;
  } cases[] = {
      {"lamp.dc(lgroup=3).dc(cast)", 2, {{"lgroup", "3"}, {"cast", "1"}}},
      {"x.dc(a=12", 1, {{"a", "1"}}},  // no ')': the text's last character is dropped
      {"x.dc(a=1", 1, {}},             // the value is empty
      {"x.dc( k = v )", 1, {{"k", "v"}}},
      {"plain", 0, {}},
  };
  for (const Case& c : cases) {
    HashTable table{};
    EXPECT_EQ(c.groups, ResParseDcParams(c.text, &table)) << c.text;
    EXPECT_EQ(static_cast<int>(c.pairs.size()), HashTableCount(&table)) << c.text;
    for (const auto& kv : c.pairs) {
      const char* value = HashTableGetString(&table, kv.first);
      ASSERT_NE(nullptr, value) << c.text;
      EXPECT_STREQ(kv.second, value);
    }
    HashTableClear(&table);
  }
}

TEST(ResParamsTest, LongGroupsAreCutAt255Characters) {
  std::string text = "x.dc(key=" + std::string(600, 'v') + ")";
  HashTable table{};
  EXPECT_EQ(1, ResParseDcParams(text.c_str(), &table));
  const char* value = HashTableGetString(&table, "key");
  ASSERT_NE(nullptr, value);
  // The cut applies to the whole text inside the parentheses, key included: "key=" takes 4 of the
  // 255 characters, which leaves 251 for the value.
  EXPECT_EQ(255u - 4u, strlen(value));
  HashTableClear(&table);
}

// The return value is the length of the copied value, 0 when the key is absent and -1 for a null
// name.
TEST(ResParamsTest, NameParamValueStopsAtParenthesisOrSpace) {
  char out[8];
  EXPECT_EQ(2, ResNameParamValue("a.dc(lgroup=12)", "lgroup", out, sizeof out));
  EXPECT_STREQ("12", out);
  EXPECT_EQ(0, ResNameParamValue("a.dc(x=1)", "lgroup", out, sizeof out));
  EXPECT_EQ(-1, ResNameParamValue(nullptr, "k", out, sizeof out));
}

}  // namespace
