// Resource instantiation and model objects: which resources make which objects, name
// parameters, re-parenting by parent mesh, model lookups, group programs and failed models.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "objects/dispres.h"
#include "objects/ground.h"
#include "objects/objgroup.h"
#include "objects/objmodel.h"
#include "objects/objquery.h"
#include "objects/resinst.h"
#include "objects/respack_layout.h"
#include "tests/support/mutation.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

class Instantiate : public resfix::ResTest {
 protected:
  void SetUp() override {
    ResTest::SetUp();
    ASSERT_EQ(0, ObjCreateRoots());
    folder_ = Folder("place");
  }
  void TearDown() override {
    ObjShutdown();
    ResTest::TearDown();
  }
  // A display resource with name parameters in its text, under parent (null: top level).
  ResNode* Mesh(const char* name, ResNode* parent, const char* params = "",
                const char* parentMesh = nullptr) {
    packwrite::Bytes p =
        packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), std::string(name) + params);
    if (parentMesh) memcpy(&p[packfmt::kDispParentName], parentMesh, strlen(parentMesh) + 1);
    return Under(MakeRes(RESSUB_DISP5, name, p), parent, params);
  }
  ResNode* Under(ResNode* res, ResNode* parent, const char* params = "") {
    if (params[0]) ResParseDcParams(params, &res->params);
    if (parent) {
      IListUnlink(&res->lnk);
      IListAppend(ResChildList(parent), &res->lnk);
    }
    return res;
  }
  std::vector<std::string> Made() { return Names(ObjChildList(folder_)); }
  Obj* folder_ = nullptr;
};

TEST_F(Instantiate, MembersByPatternAndWholePacks) {
  ResNode* grp = MakeRes(RESSUB_GROUP, "grp");
  Mesh("rock", grp);
  Mesh("tree1", grp);
  Mesh("tree2", grp);
  EXPECT_EQ(0, ResInstantiate("grp.tree*", ObjChildList(folder_), 0, nullptr));
  EXPECT_EQ((std::vector<std::string>{"tree1"}), Made());
  EXPECT_EQ(1, ResInstantiate("nogroup.tree*", nullptr, 0, nullptr));
  EXPECT_EQ(2, ResInstantiate("grp.bush*", nullptr, 0, nullptr));

  // A pack by name: one group object; every chunk group of the name is walked.
  ResNode* second = MakeRes(RESSUB_GROUP, "grp");  // a second chunk's group of the same pack
  (void)second;
  Obj* group = nullptr;
  ASSERT_EQ(0, ResInstantiate("grp", ObjChildList(folder_), 0, &group));
  ASSERT_NE(nullptr, group);
  EXPECT_STREQ("grp", reinterpret_cast<ObjGroup*>(group)->name);
  std::vector<std::string> names = Names(ObjChildList(group));
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"rock", "tree1", "tree2"}), names);
}

TEST_F(Instantiate, NameParametersSteerWhatIsMade) {
  ResNode* grp = MakeRes(RESSUB_GROUP, "g");
  ResNode* hidden = Mesh("hidden", grp, ".dc(add=0)");
  Mesh("inner", hidden);  // walked though its parent makes nothing
  Mesh("sorted", grp, ".dc(sortfirst=3).dc(sortlast=5)");
  Mesh("later", grp, ".dc(create_trigger=boom)");
  Under(MakeRes(RESSUB_DISPINSTANCE, "ghost", packwrite::Bytes(64, 0)), grp);
  ResNode* ground = MakeRes(RESSUB_GROUNDCOL, "floor",
                            packwrite::GroundPayload(packwrite::PlaneMesh(4, 4), "floor"));
  Under(ground, grp, ".dc(gndSnap=0)");
  Obj* group = nullptr;
  ASSERT_EQ(0, ResInstantiate("g", ObjChildList(folder_), 0, &group));
  std::vector<std::string> names = Names(ObjChildList(group));
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"floor", "inner", "sorted"}), names);
  Obj* sorted = ObjFindNamed("sorted", OBJSUB_DISPRES, ObjChildList(group));
  ASSERT_NE(nullptr, sorted);
  EXPECT_EQ(5u, reinterpret_cast<ObjDispRes*>(sorted)->forcedSort);
  Obj* floor = ObjFindNamed("floor", OBJSUB_GROUNDCOL, ObjChildList(group));
  ASSERT_NE(nullptr, floor);
  EXPECT_EQ(0u, reinterpret_cast<ObjGround*>(floor)->snap);
  EXPECT_EQ(1, ObjGroundColListCount());
  // Immediate creation makes the triggered one too.
  EXPECT_EQ(0, ResInstantiate("g.later", ObjChildList(folder_), RESINST_IMMEDIATE, nullptr));
  EXPECT_EQ((std::vector<std::string>{"later", "g"}), Made());  // right after the position
}

TEST_F(Instantiate, AMeshNamingAParentEndsAsItsChild) {
  ResNode* grp = MakeRes(RESSUB_GROUP, "car");
  Mesh("wheel", grp, "", "body");
  Mesh("body", grp);
  Obj* group = nullptr;
  ASSERT_EQ(0, ResInstantiate("car", ObjChildList(folder_), 0, &group));
  EXPECT_EQ((std::vector<std::string>{"body"}), Names(ObjChildList(group)));
  Obj* body = ObjFindNamed("body", OBJSUB_DISPRES, ObjChildList(group));
  ASSERT_NE(nullptr, body);
  Obj* wheel = ObjFindChildBySub(body, OBJSUB_DISPRES);
  ASSERT_NE(nullptr, wheel);
  EXPECT_STREQ("wheel", reinterpret_cast<ObjDispRes*>(wheel)->name);
  EXPECT_TRUE(wheel->state & OBJ_STATE_RELATIVE);
}

// A mesh of a selection group waits hidden in the detached root, and its collision is marked
// hidden, until the group is shown: then both are back in the pack's group.
TEST_F(Instantiate, ASelectionGroupIsHiddenUntilItIsShown) {
  ResNode* grp = MakeRes(RESSUB_GROUP, "room");
  Mesh("door", grp, ".dc(sgroup=exit)");
  Mesh("wall", grp);
  packwrite::ColGroup box;
  box.name = "box";
  box.triangles = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  Under(MakeRes(RESSUB_COL, "door_col sgroup=exit",
                packwrite::CollisionPayload(COL_PAYLOAD_MESH, {box}, "door_col")),
        grp, ".dc(physCol=0)");
  Obj* group = nullptr;
  ASSERT_EQ(0, ResInstantiate("room", ObjChildList(folder_), 0, &group));
  EXPECT_EQ(nullptr, ObjFindNamed("door", OBJSUB_DISPRES, ObjGetMainRoot()));
  Obj* door = ObjFindNamed("door", OBJSUB_DISPRES, ObjGetDetachedRoot());
  ASSERT_NE(nullptr, door);
  EXPECT_TRUE(reinterpret_cast<ObjDispRes*>(door)->flags & DISPRES_HIDDEN);
  EXPECT_NE(nullptr, ObjFindNamed("wall", OBJSUB_DISPRES, ObjChildList(group)));
  Obj* col = ObjFindNamed("exit", OBJSUB_COLRES, ObjChildList(group));
  ASSERT_NE(nullptr, col);
  EXPECT_TRUE(reinterpret_cast<ObjColRes*>(col)->flags & COLRES_HIDDEN_BY_GROUP);
  // What "SHOW_GROUP" does.
  ObjDispResGroupShow("exit");
  ObjColResClearFlagsByName("exit", COLRES_HIDDEN_BY_GROUP);
  EXPECT_EQ(group, ObjGetParent(door));
  EXPECT_FALSE(reinterpret_cast<ObjDispRes*>(door)->flags & DISPRES_HIDDEN);
  EXPECT_FALSE(reinterpret_cast<ObjColRes*>(col)->flags & COLRES_HIDDEN_BY_GROUP);
}

TEST_F(Instantiate, ModelsFindTheirMeshAndGroupsTheirProgram) {
  for (const char* name : {"shader0", "shaderS", "shaderA", "shaderB"}) {
    MakeRes(RESSUB_SHADERPROGRAM, name);
  }
  ResNode* grp = MakeRes(RESSUB_GROUP, "robot");
  Mesh("arm", grp, ".dc(shader=shaderA)");
  Mesh("leg", grp, ".dc(shader=shaderB)");
  Mesh("loose", nullptr);

  Obj* model = nullptr;
  ASSERT_EQ(0, ObjModelCreate(MODEL_KIND_PART, nullptr, "robot.arm", nullptr, 0, 0,
                              ObjChildList(folder_), nullptr, 0, nullptr, nullptr, &model));
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(model);
  EXPECT_STREQ("arm", d->name);
  EXPECT_STREQ("shaderA", d->program->name);
  EXPECT_TRUE(model->lnk.flags & OBJ_FLAG_BOUND);
  // A model keeps its world-space centre for the sounds that follow it.
  Vec3 centre{-1, -1, -1};
  EXPECT_EQ(1, ObjDispResModelCentre(model, &centre));
  EXPECT_EQ(0, memcmp(&d->draw.boundCentre, &centre, sizeof centre));
  ASSERT_EQ(0, ObjModelCreate(MODEL_KIND_PART, "free", "loose", nullptr, 0, 0,
                              ObjChildList(folder_), nullptr, 0, nullptr, nullptr, &model));
  EXPECT_STREQ("free", reinterpret_cast<ObjDispRes*>(model)->name);
  EXPECT_EQ(-1, ObjModelCreate(MODEL_KIND_PART, nullptr, "robot.head", nullptr, 0, 0,
                               ObjChildList(folder_), nullptr, 0, nullptr, nullptr, &model));
  EXPECT_EQ(nullptr, model);

  // A group whose parts use two programs draws with "shaderS".
  ASSERT_EQ(0, ObjModelCreate(MODEL_KIND_GROUP, "whole", "robot", nullptr, 0, MODEL_PARTS_PROGRAM,
                              ObjChildList(folder_), nullptr, 0, nullptr, nullptr, &model));
  EXPECT_STREQ("shaderS", reinterpret_cast<ObjDispRes*>(model)->program->name);
  Obj* parts = ObjFindChildGroup(model);
  ASSERT_NE(nullptr, parts);
  EXPECT_EQ((std::vector<std::string>{"arm", "leg"}), Names(ObjChildList(parts)));
  // The group keeps the centre; its parts draw through it and keep none.
  EXPECT_EQ(1, ObjDispResModelCentre(model, nullptr));
  EXPECT_EQ(0, ObjDispResModelCentre(ObjFirstChild(parts), nullptr));
  // Damage parts by name (with case).
  EXPECT_EQ(0, ObjDamagePartSet(model, 1, nullptr, "leg"));
  ObjFreeKilled();
  EXPECT_EQ(-1, ObjDamagePartSet(model, 1, nullptr, "LEG"));
  EXPECT_EQ((std::vector<std::string>{"arm"}), Names(ObjChildList(parts)));
}

// A program the data set holds outside the loaded ones is loaded at the first mesh naming it;
// a name without a file falls back to "shader0" and loads nothing.
std::vector<std::string> gLoads;
std::function<ResNode*(const char*)> gLoadMakes;

TEST_F(Instantiate, AMeshNamingAProgramOfTheDataSetLoadsItOnce) {
  MakeRes(RESSUB_SHADERPROGRAM, "shader0");
  testenv::WriteFile(roots_.data("prod/shaders/shaderOwn.shader"), "Name: shaderOwn\n");
  gLoads.clear();
  gLoadMakes = [this](const char* name) { return MakeRes(RESSUB_SHADERPROGRAM, name); };
  ResGetServices()->loadShaderProgram = [](ResNode** out, const char* name, int) {
    gLoads.push_back(name);
    *out = gLoadMakes(name);
    return 0;
  };
  ResNode* own = Mesh("own", nullptr, ".dc(shader=shaderOwn)");
  ResNode* absent = Mesh("absent", nullptr, ".dc(shader=shaderAbsent)");
  for (int round = 0; round < 2; round++) {
    ResNode* program = ResChooseShader(own);
    ASSERT_NE(nullptr, program);
    EXPECT_STREQ("shaderOwn", program->name);
    program = ResChooseShader(absent);
    ASSERT_NE(nullptr, program);
    EXPECT_STREQ("shader0", program->name);
  }
  EXPECT_EQ(std::vector<std::string>{"shaderOwn"}, gLoads);
}

TEST_F(Instantiate, ASkinnedModelWithoutItsSkeletonLeavesNothing) {
  ResNode* grp = MakeRes(RESSUB_GROUP, "chars");
  Mesh("hero", grp);
  const int before = ObjCountAll();
  Obj* model = nullptr;
  EXPECT_EQ(-2, ObjModelCreate(MODEL_KIND_PART, nullptr, "chars.hero", nullptr, 0,
                               MODEL_SKINNED | MODEL_SPLINE | MODEL_VELOCITY, ObjChildList(folder_),
                               nullptr, 0, nullptr, nullptr, &model));
  EXPECT_EQ(nullptr, model);
  ObjFreeKilled();
  EXPECT_EQ(before, ObjCountAll());
}

TEST_F(Instantiate, CollisionObjectsCountTheirTriangles) {
  // Hit boxes: two groups of one and two triangles (areas 0.5, 2, 2); the first on joint 0.
  packwrite::ColGroup a, b;
  a.name = "head";
  a.triangles = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  b.name = "body";
  b.joint = 1;
  b.triangles = {0, 0, 0, 2, 0, 0, 0, 2, 0, /**/ 0, 0, 0, 0, 2, 0, 0, 0, 2};
  packwrite::Bytes col = packwrite::CollisionPayload(COL_PAYLOAD_HITBOXES, {a, b}, "hits");
  ResNode* res = MakeRes(RESSUB_COL, "hits", col);
  Obj* c = nullptr;
  ObjColResCreate(&c, res);
  ASSERT_NE(nullptr, c);
  ASSERT_EQ(0, ObjColResBuildTris(c));
  ObjColRes* cr = reinterpret_cast<ObjColRes*>(c);
  EXPECT_EQ(2u, cr->groupCount);
  EXPECT_EQ(3u, cr->triCount);
  EXPECT_EQ(1u, cr->groupTris[0]);
  EXPECT_EQ(2u, cr->groupTris[1]);
  EXPECT_FLOAT_EQ(4.5f, cr->totalArea);
  // A payload cut short inside the second group's triangles keeps what lies before, with a
  // line in the game log.
  const size_t tris = packfmt::kColTriangles + packfmt::GetU32(&col[packfmt::kColTriangles]);
  res->dataSize = tris + 36 + 4 + 20;
  testenv::TruncateGameLog();
  ASSERT_EQ(0, ObjColResBuildTris(c));
  EXPECT_EQ(1u, cr->triCount);
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("'hits' is malformed"));
  // A kind without triangles builds nothing.
  static_cast<uint8_t*>(res->data)[packfmt::kColKind] = 7;
  res->dataSize = col.size();
  ASSERT_EQ(0, ObjColResBuildTris(c));
  EXPECT_EQ(0u, cr->triCount);
  IListAppend(ObjGetMainRoot(), &c->lnk);  // freed (with its block) by the kill pass
  ObjKill(c);
  ObjFreeKilled();
}

// Collision payloads damaged in their pack bytes, met through a model: the model made with its
// collision by name, then given the same payload as its destruction collision. Every triangle
// the collision objects keep lies inside the payload, the counts agree, and everything goes with
// the model.
TEST_F(Instantiate, MutatedCollisionPayloadsOfAModelDoNoHarm) {
  packwrite::ColGroup head, body, wall;
  head.name = "head";
  head.triangles = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  body.name = "body";
  body.joint = 1;
  body.triangles = {0, 0, 0, 2, 0, 0, 0, 2, 0, /**/ 0, 0, 0, 0, 2, 0, 0, 0, 2};
  wall.name = "wall";
  wall.radius = 0.5f;
  wall.triangles = {0, 0, 0, 1, 0, 0, 0, 1, 0, /**/ 1, 0, 0, 1, 1, 0, 0, 1, 0};
  const float placement[9] = {0, 0.5f, 0, 10, 0, 0, 2, 2, 2};
  const packwrite::Bytes seeds[] = {
      packwrite::CollisionPayload(COL_PAYLOAD_HITBOXES, {head, body}, "hits"),
      packwrite::CollisionPayload(COL_PAYLOAD_MESH, {wall}, "wall", placement),
  };
  testenv::Mutator mutate(31);
  const int before = ObjCountAll();
  int kept = 0;
  for (int round = 0; round < 300; round++) {
    const packwrite::Bytes& seed = seeds[round % 2];
    const std::string bytes = mutate(std::string(seed.begin(), seed.end()));
    const std::string n = std::to_string(round);
    ResNode* grp = MakeRes(RESSUB_GROUP, ("robot" + n).c_str());
    Mesh(("arm" + n).c_str(), grp);
    ResNode* col = Under(MakeRes(RESSUB_COL, ("arm" + n + "_col").c_str(),
                                 packwrite::Bytes(bytes.begin(), bytes.end())),
                         grp);
    Obj* model = nullptr;
    const int rc = ObjModelCreate(MODEL_KIND_PART, nullptr, ("robot" + n + ".arm" + n).c_str(),
                                  nullptr, 0, MODEL_COLLISION, ObjChildList(folder_), nullptr, 0,
                                  nullptr, ("arm" + n + "_col").c_str(), &model);
    ASSERT_EQ(0, rc) << round;
    ASSERT_NE(nullptr, model) << round;
    // No program "destruct" here: -1 either way, the collision part set up all the same.
    EXPECT_EQ(-1, ObjAddDestructCol(model, "")) << round;
    const uint8_t* start = static_cast<const uint8_t*>(col->data);
    const uint8_t* end = start + col->dataSize;
    for (Obj* c = ObjFirstChild(model); c; c = ObjNextSibling(c)) {
      if (c->lnk.sub != OBJSUB_COLRES) continue;
      const ObjColRes* cr = reinterpret_cast<const ObjColRes*>(c);
      uint32_t inGroups = 0;
      for (uint32_t g = 0; g < cr->groupCount; g++) inGroups += cr->groupTris[g];
      EXPECT_EQ(cr->triCount, inGroups) << round;
      const uint8_t* const* tris = cr->tris ? cr->tris : cr->meshTris;
      for (uint32_t t = 0; t < cr->triCount; t++) {
        ASSERT_TRUE(tris[t] >= start && tris[t] + 1 <= end) << round;
        EXPECT_LT(cr->triGroup[t], cr->groupCount) << round;
      }
      kept += static_cast<int>(cr->triCount);
    }
    ObjKill(model);
    ObjFreeKilled();
  }
  EXPECT_EQ(before, ObjCountAll());
  EXPECT_GT(kept, 0);
}

TEST_F(Instantiate, ModelOptionsTurnTheFogOffAndPlaceTheModel) {
  for (const char* name : {"shader0", "shaderS"}) MakeRes(RESSUB_SHADERPROGRAM, name);
  ResNode* grp = MakeRes(RESSUB_GROUP, "robot");
  Mesh("arm", grp);
  Mesh("leg", grp);
  // Without fog: a part, and every part of a group (whose set-up runs theirs again).
  for (int kind : {MODEL_KIND_PART, MODEL_KIND_GROUP}) {
    for (uint32_t options : {0u, uint32_t{MODEL_NO_FOG}}) {
      Obj* model = nullptr;
      ASSERT_EQ(0, ObjModelCreate(kind, nullptr, kind == MODEL_KIND_PART ? "robot.arm" : "robot",
                                  nullptr, 0, options | MODEL_PARTS_PROGRAM, ObjChildList(folder_),
                                  nullptr, 0, nullptr, nullptr, &model));
      std::vector<Obj*> meshes;
      if (kind == MODEL_KIND_PART) meshes.push_back(model);
      Obj* parts = ObjFindChildGroup(model);
      for (Obj* p = parts ? ObjFirstChild(parts) : nullptr; p; p = ObjNextSibling(p)) {
        meshes.push_back(p);
      }
      ASSERT_EQ(kind == MODEL_KIND_PART ? 1u : 2u, meshes.size());
      for (Obj* m : meshes) {
        EXPECT_EQ(options ? 0u : uint32_t{DRAW_FOG},
                  reinterpret_cast<ObjDispRes*>(m)->draw.renderFlags & DRAW_FOG)
            << kind << " " << options;
      }
    }
  }
  // Placement: appended to the parent list, or first in it with 0x80; without a parent right
  // before the insertion point, or right after it with 0x80.
  Obj* list = Folder("list");
  Folder("old", 1, list);
  auto make = [](const char* name, uint32_t options, IListNode* parent) {
    Obj* model = nullptr;
    EXPECT_EQ(0, ObjModelCreate(MODEL_KIND_PART, name, "robot.arm", nullptr, 0, options, parent,
                                nullptr, 0, nullptr, nullptr, &model));
    return model;
  };
  make("last", 0, ObjChildList(list));
  make("first", MODEL_AFTER, ObjChildList(list));
  EXPECT_EQ((std::vector<std::string>{"first", "old", "last"}), Names(ObjChildList(list)));
  ASSERT_EQ(0, ObjSetInsertPointCam(0, 0));
  IListNode* at = &ObjGetInsertPoint()->lnk;
  EXPECT_EQ(at, make("before", 0, nullptr)->lnk.next);
  EXPECT_EQ(at->next, &make("after", MODEL_AFTER, nullptr)->lnk);
}

TEST_F(Instantiate, ADamagePartTakesTheModelsGroupName) {
  for (const char* name : {"shader0", "shaderS", "shader0_sk", "shaderS_sk"}) {
    MakeRes(RESSUB_SHADERPROGRAM, name);
  }
  ResNode* grp = MakeRes(RESSUB_GROUP, "robot");
  Mesh("arm", grp);
  Mesh("leg", grp);
  std::vector<packwrite::SkelJoint> joints(1);
  joints[0].name = "root";
  Under(MakeRes(RESSUB_SKEL, "leg", packwrite::SkeletonPayload(joints)), grp);
  Obj* model = nullptr;
  ASSERT_EQ(0, ObjModelCreate(MODEL_KIND_GROUP, "whole", "robot", "crowd", 0, MODEL_PARTS_PROGRAM,
                              ObjChildList(folder_), nullptr, 0, nullptr, nullptr, &model));
  ASSERT_EQ(0, ObjDamagePartSet(model, 0, "robot.leg", "spare leg"));
  Obj* part = ObjFindNamed("spare leg", OBJSUB_DISPRES, ObjChildList(ObjFindChildGroup(model)));
  ASSERT_NE(nullptr, part);
  EXPECT_STREQ("crowd", reinterpret_cast<ObjDispRes*>(part)->groupName);
  EXPECT_TRUE(part->lnk.flags & OBJ_FLAG_INACTIVE);
}

// The value of "type(...)" in a collision resource's name text, read no further than the
// payload: cases, then damaged payloads.
TEST_F(Instantiate, TheCollisionTypeComesFromTheNameTextInsideThePayload) {
  packwrite::ColGroup box;
  box.name = "box";
  box.triangles = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const struct {
    const char* text;
    int keep;  // bytes of the text left in the payload (-1: all, with its terminator)
    const char* value;
    bool closed;
  } cases[] = {
      {"hull.dc(type(box))", -1, "box", true},
      {"TYPE(sphere) rest", -1, "sphere", true},
      {"hull.dc(type=box)", -1, nullptr, false},  // no '(' after the key
      {"hull.dc(kind(box))", -1, nullptr, false},
      {"", -1, nullptr, false},
      {"hull.dc(type(open", -1, "", false},
      {"hull.dc(type(box))", 15, "", false},       // cut after "type(bo": no ')' inside
      {"hull.dc(type(box))", 12, nullptr, false},  // cut before the '('
      {"type", 2, nullptr, false},
  };
  for (const auto& c : cases) {
    // No groups: the text is the payload's last field, so that a cut payload ends inside it.
    packwrite::Bytes bytes = packwrite::CollisionPayload(COL_PAYLOAD_HITBOXES, {}, c.text);
    packfmt::PutU32(&bytes[packfmt::kColGroups], 0);
    packfmt::PutU32(&bytes[packfmt::kColTriangles], 0);
    const size_t textAt = packfmt::kColText + packfmt::GetU32(&bytes[packfmt::kColText]);
    ResNode* res = MakeRes(RESSUB_COL, "hull", bytes);
    // A cut payload: the rest of the text still lies in memory behind its end.
    if (c.keep >= 0) res->dataSize = static_cast<uint32_t>(textAt + static_cast<size_t>(c.keep));
    Obj* col = nullptr;
    ObjColResCreate(&col, res);
    ASSERT_NE(nullptr, col);
    IListAppend(ObjGetMainRoot(), &col->lnk);
    testenv::TruncateGameLog();
    const char* end = nullptr;
    const char* value = ObjColResGetType(col, &end);
    if (!c.value) {
      EXPECT_EQ(nullptr, value) << c.text << " " << c.keep;
      continue;
    }
    ASSERT_NE(nullptr, value) << c.text << " " << c.keep;
    EXPECT_EQ(c.value, std::string(value, end)) << c.text << " " << c.keep;
    EXPECT_EQ(c.closed ? ')' : value[0], *end);
    EXPECT_EQ(!c.closed, testenv::ReadGameLog().find("LOCKUP: 1052") != std::string::npos)
        << c.text;
  }
  // The text ends at its terminator: the group records after it are not read as text.
  packwrite::ColGroup typed = box;
  typed.name = "type(lid)";
  Obj* after = nullptr;
  ObjColResCreate(&after,
                  MakeRes(RESSUB_COL, "after",
                          packwrite::CollisionPayload(COL_PAYLOAD_HITBOXES, {typed}, "hull")));
  IListAppend(ObjGetMainRoot(), &after->lnk);
  EXPECT_EQ(nullptr, ObjColResGetType(after, nullptr));
  packwrite::Bytes none = packwrite::CollisionPayload(COL_PAYLOAD_HITBOXES, {box}, "type(box)");
  packfmt::PutU32(&none[packfmt::kColText], 0);
  Obj* col = nullptr;
  ObjColResCreate(&col, MakeRes(RESSUB_COL, "none", none));
  IListAppend(ObjGetMainRoot(), &col->lnk);
  EXPECT_EQ(nullptr, ObjColResGetType(col, nullptr));
  EXPECT_EQ(nullptr, ObjColResGetType(folder_, nullptr));

  const packwrite::Bytes seed =
      packwrite::CollisionPayload(COL_PAYLOAD_HITBOXES, {box}, "hull.dc(type(box))");
  testenv::Mutator mutate(52);
  int found = 0;
  for (int round = 0; round < 300; round++) {
    const std::string bytes = mutate(std::string(seed.begin(), seed.end()));
    ResNode* res = MakeRes(RESSUB_COL, "m", packwrite::Bytes(bytes.begin(), bytes.end()));
    ObjColResCreate(&col, res);
    IListAppend(ObjGetMainRoot(), &col->lnk);
    const char* end = nullptr;
    const char* value = ObjColResGetType(col, &end);
    if (!value) continue;
    found++;
    const char* start = static_cast<const char*>(res->data);
    EXPECT_TRUE(value > start && value <= start + res->dataSize) << round;
    EXPECT_TRUE(end >= value && end <= start + res->dataSize) << round;
  }
  EXPECT_GT(found, 0);
}

TEST_F(Instantiate, ANormalMappedProgramNeedsNormalMapDataBesideTheNormals) {
  for (const char* name : {"shader0", "shaderS", "shader5", "shader5_sk"}) {
    MakeRes(RESSUB_SHADERPROGRAM, name);
  }
  // Both meshes have normals; only the second has normal-map data.
  ResNode* plain = Mesh("plain", nullptr, ".dc(shader=shader5)");
  ResNode* mapped = Mesh("mapped", nullptr, ".dc(shader=shader5)");
  uint8_t* streams = static_cast<uint8_t*>(mapped->data) + packfmt::kDispStreams;
  packfmt::PutU32(streams + 8 * packfmt::kDispStreamNormalMap, 3);
  packfmt::PutU32(streams + 8 * packfmt::kDispStreamNormalMap + 4, 32);
  testenv::TruncateGameLog();
  EXPECT_STREQ("shaderS", ResChooseShader(plain)->name);
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find("ERROR: plain marked for normal mapping, but no normal map "
                                        "data found, failing over to shader1\n"));
  EXPECT_STREQ("shader5", ResChooseShader(mapped)->name);
  EXPECT_EQ(-1, ResCheckShader("shader5_sk", plain));
  EXPECT_EQ(0, ResCheckShader("shader5_sk", mapped));
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("ERROR: mapped"));
}

}  // namespace
