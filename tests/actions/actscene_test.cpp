// Scene-dispatch actions: the scene-wide look written into the renderer's state and the water
// plane, the letterbox bars, the global ambient light, light-group swaps, refused light groups,
// and a dispatcher that unloads its own scene while it runs.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "actions/actions.h"
#include "core/fileutil.h"
#include "core/strcopy.h"
#include "core/trigger.h"
#include "datatypes/programs.h"
#include "effects/water.h"
#include "objects/obj.h"
#include "objects/objlight.h"
#include "objects/objprogram.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/scenemgr.h"
#include "render/renderview.h"
#include "render/scenelook.h"
#include "tests/actions/act_fixture.h"
#include "tests/support/testenv.h"
#include "tools/packwrite.h"

namespace {

// Runs small scene programs for one frame and reads back what they left in shared state: the
// renderer's look, the water plane, the screen grab, the light groups and the game log. All tests
// but the last go through RunScene, with Light and Lights filling and listing a group around it.
// The last plays a whole scene from files, with an action of its own in the scene table. TearDown
// resets the look, water, grab and action tables so that no test sees another's values.
class SceneActionTest : public actfix::ActionsTest {
 protected:
  void TearDown() override {
    ActionsTest::TearDown();
    RenderSceneLookReset();
    WaterReset();
    memset(RenderGetScreenGrab(), 0, sizeof(ScreenGrab));
    // Drops the UNLOAD_U row that the last test adds; ActionsRegister then fills the emptied
    // tables again.
    PSM_ClearActionTables();
    ActionsRegister();
  }
  // EXIT is joined straight onto the body, so the body must end in a newline or its last line
  // would run into it.
  void RunScene(const std::string& body) {
    Program("d", body + "EXIT\n", "CoreSceneDispatch");
    Run("d", Owner());
    Frame();
  }
  static std::vector<std::string> Lights(int group) {
    std::vector<std::string> names;
    IListNode* head = ObjGetLightGroup(group);
    // The list is a ring: the walk ends on coming back to the head, and an empty group gives an
    // empty vector. Lights flagged dead but still linked are left out.
    for (IListNode* n = head->next; n != head; n = n->next) {
      if (n->type == OBJ_NODE_OBJECT && !(n->flags & OBJ_FLAG_DEAD)) {
        names.push_back(reinterpret_cast<ObjLightRes*>(n)->name);
      }
    }
    return names;
  }
  // A light's group is held twice, by the list it hangs in and by its own field, so both are set.
  // Appending keeps creation order, which the swap test compares.
  Obj* Light(int group, const char* name) {
    Obj* obj = nullptr;
    ObjCreate(&obj, OBJSUB_LIGHTRES, sizeof(ObjLightRes), 0x60);
    IListAppend(ObjGetLightGroup(group), &obj->lnk);
    StrCopyN(reinterpret_cast<ObjLightRes*>(obj)->name, name, OBJ_NAME_SIZE);
    reinterpret_cast<ObjLightRes*>(obj)->group = group;
    return obj;
  }
};

TEST_F(SceneActionTest, TheScenesLookReachesTheRenderersState) {
  // The water plane takes its place and turn from the first key of the key path named.
  packwrite::PathKey first{100, {3, -2, 5}, {0, 1.5f, 0}}, second{100, {4, -2, 5}, {0, 0, 0}};
  MakeRes(RESSUB_KAN, "pool", packwrite::KeyPathPayload({first, second}, false, 100));
  RunScene(
      "CLEAR_COLOR 0.2,0.4,0.6\nSHADSPLIT 0.3\nSCENELIGHTS_OFF\nWATER_PLANE pool,0.5,255,0,51\n"
      "WATER_PLANE pool,1.5\nSCREEN_GRAB 0,1,0,1,0,2,3,40,50\n");
  const float* clear = RenderClearColour();
  EXPECT_FLOAT_EQ(0.2f, clear[0]);
  EXPECT_FLOAT_EQ(0.4f, clear[1]);
  EXPECT_FLOAT_EQ(0.6f, clear[2]);
  const RenderSceneLook* look = RenderGetSceneLook();
  EXPECT_FLOAT_EQ(0.3f, look->shadowLambda);
  EXPECT_EQ(1, look->sceneLightsOff);
  EXPECT_FLOAT_EQ(0.5f, look->reflectScale);     // 1.5 is out of range: kept
  EXPECT_FLOAT_EQ(0.0f, look->reflectClear[0]);  // the second plane's colour (0, 0, 0)
  const ScreenGrab* grab = RenderGetScreenGrab();
  EXPECT_EQ(1, grab->requested);
  EXPECT_EQ(3, grab->view);  // modes 1 and 3 set: 3
  EXPECT_EQ(40, grab->width);
  // The two keys differ in x (3 and 4) and in turn (1.5 and 0), so these values can only be the
  // first key's.
  const WaterPlane* plane = WaterGetPlane();
  EXPECT_FLOAT_EQ(3.0f, plane->pos.x);
  EXPECT_FLOAT_EQ(-2.0f, plane->pos.y);
  EXPECT_FLOAT_EQ(5.0f, plane->pos.z);
  EXPECT_FLOAT_EQ(1.5f, plane->rot.y);
}

TEST_F(SceneActionTest, LetterboxTwiceLeavesTwoBars) {
  BoxResource("blackbar1");
  BoxResource("blackbar2");
  RunScene("LETTERBOX\n");
  RunScene("LETTERBOX\n");
  // Two bars after two runs, not four: the second LETTERBOX does not add to the count.
  EXPECT_EQ(2, ObjCountBySubAndName("blackbar*", OBJSUB_DISPRES));
  Obj* bar = ObjFindTopDispByName("blackbar1");
  ASSERT_NE(nullptr, bar);
  EXPECT_EQ(1, ObjFindOwnerCamIndex(bar));
  const ObjVel* vel = reinterpret_cast<ObjVel*>(ObjFindChildVel(bar));
  ASSERT_NE(nullptr, vel);
  EXPECT_FLOAT_EQ(-50.0f, vel->position.z);
}

TEST_F(SceneActionTest, OneGlobalAmbientLightIsMadeAndUpdated) {
  RunScene("GLOBAL_AMBIENT 1,0.2,0.2,0.2,1\nGLOBAL_AMBIENT 0,0.5,0.6,0.7,2\n");
  ASSERT_EQ(std::vector<std::string>{"gambient"}, Lights(-1));
  // Needs the check above: in an empty ring, next is the head itself and the cast would read a
  // light that is not there.
  const ObjLightRes* l = reinterpret_cast<ObjLightRes*>(ObjGetLightGroup(-1)->next);
  EXPECT_EQ(+LIGHT_AMBIENT, l->kind);
  EXPECT_FLOAT_EQ(0.6f, l->color[1]);
  EXPECT_FLOAT_EQ(2.0f, l->intensity);
  EXPECT_TRUE(l->flags & LIGHT_FLAG_OFF);  // ambientOn 0
  RunScene("WIPE_LIGHTS\n");
  EXPECT_TRUE(Lights(-1).empty());
}

TEST_F(SceneActionTest, LightGroupSwapsKeepOrderAndRefuseBadGroups) {
  Light(3, "a1");
  Light(3, "a2");
  Light(5, "b1");
  // Only the first line may change anything. Were the last one carried out too, group 5 would lose
  // a1 and a2 to group -1.
  RunScene(
      "SWAP_LIGHTGROUPS 3,5\nSWAP_LIGHTGROUPS 3,3\nSWAP_LIGHTGROUPS 3,300\n"
      "SWAP_LIGHTGROUPS -1,5\n");
  EXPECT_EQ(std::vector<std::string>{"b1"}, Lights(3));
  EXPECT_EQ((std::vector<std::string>{"a1", "a2"}), Lights(5));
  // a1 was made with group 3, so the swap must rewrite the field as well as move the node.
  EXPECT_EQ(5, reinterpret_cast<ObjLightRes*>(ObjGetLightGroup(5)->next)->group);
  // A particle light group outside 0..255 is refused with a line.
  RunScene("PARTICLE_LIGHTGROUP -1\nPARTICLE_LIGHTGROUP 256\n");
  const std::string log = testenv::ReadGameLog();
  EXPECT_NE(std::string::npos, log.find("light group -1 is not one of 0 to 255"));
  EXPECT_NE(std::string::npos, log.find("light group 256 is not one of 0 to 255"));
}

// A scene action that unloads the scene whose dispatcher runs it.
int32_t UnloadOwnScene(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  SceneManagerUnload("u");
  // Lets the step carry on to SETTRIGGER AFTER although the scene is already unloaded.
  return PSM_NEXT;
}
const PSM_Action kUnloadRow[] = {{330, "UNLOAD_U", "NULL", 0, 1, UnloadOwnScene, nullptr}};

TEST_F(SceneActionTest, ADispatcherThatUnloadsItsSceneFinishesItsStepFirst) {
  // Added before the scene is played, because u_disp.txt calls the action by name.
  PSM_AddActionTable(PSM_TABLE_SCENE, kUnloadRow, 1);
  ASSERT_EQ(0, CoreStateMachinesInit());
  DirCreate(roots_.data("programs/u").c_str(), 1);
  testenv::WriteFile(roots_.data("programs/u/u_disp.txt"),
                     "STATEMACHINE CoreSceneDispatch\nSETTRIGGER BEFORE\nUNLOAD_U\n"
                     "SETTRIGGER AFTER\nZEROTIMER\nMSLEEP 100\nSETTRIGGER NEVER\n");
  SceneFile("u",
            "<dispatchers_list><dispatcher><trigger>SCENE_START</trigger>"
            "<program>u_disp</program></dispatcher></dispatchers_list>");
  ASSERT_EQ(0, SceneManagerPlay("u"));
  // Shows that the program was loaded, so the null found after the frame means it was removed.
  ASSERT_NE(nullptr, ProgramFind("u_disp"));
  Frame();
  EXPECT_TRUE(Fired("BEFORE"));
  EXPECT_TRUE(Fired("AFTER"));  // the step went on past the unload
  EXPECT_EQ(nullptr, SceneManagerFind("u"));
  EXPECT_EQ(nullptr, ProgramFind("u_disp"));  // and its program went after it
  // At 16 ms a frame, ten frames are 160 ms, past the 100 ms sleep: an instance still alive would
  // have fired NEVER by then.
  Frames(10);
  EXPECT_FALSE(Fired("NEVER"));  // the killed instance ran no further
}

}  // namespace
