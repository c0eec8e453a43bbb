// Scenes and the scene manager: holder bits, states and the end trigger, loading steps,
// dispatchers and actors bound to triggers, instance records, and what ending and unloading
// leave behind.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/fileutil.h"
#include "core/trigger.h"
#include "datatypes/programs.h"
#include "objects/dispres.h"
#include "objects/nbload.h"
#include "objects/objfx.h"
#include "objects/objprogram.h"
#include "objects/objquery.h"
#include "objects/objupdate.h"
#include "objects/objxform.h"
#include "objects/scene.h"
#include "objects/scenemgr.h"
#include "tests/support/res_fixture.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/testenv.h"

namespace {

class SceneTest : public resfix::ResTest {
 protected:
  void SetUp() override {
    ResTest::SetUp();
    ASSERT_EQ(0, ObjCreateRoots());
    scenefix::StartScenes(roots_);
    testenv::TruncateGameLog();
  }
  void TearDown() override {
    scenefix::StopScenes();
    ResTest::TearDown();
  }
  void SceneFile(const std::string& name, const std::string& body) {
    DirCreate(roots_.data("scenes/" + name).c_str(), 1);
    testenv::WriteFile(roots_.data("scenes/" + name + "/" + name + ".xml"),
                       "<body>" + body + "</body>");
  }
  // A program of the scene that runs first (empty by default) and then waits for ever.
  void Program(const std::string& scene, const std::string& name, const std::string& first = "") {
    DirCreate(roots_.data("programs/" + scene).c_str(), 1);
    testenv::WriteFile(roots_.data("programs/" + scene + "/" + name + ".txt"),
                       "STATEMACHINE GeneralPurpose\n" + first + "LABEL w\nMSLEEP 100\nGOTO w\n");
  }
  static std::string Actor(const std::string& name, const std::string& trigger,
                           const std::string& objName, int type, int repeat = 0) {
    return "<actors_list><actor><name>" + name + "</name><trigger>" + trigger +
           "</trigger><obj_name>" + objName + "</obj_name><obj_type>" + SceneObjTypeName(type) +
           "</obj_type><colmode>1</colmode><repeat_create>" + std::to_string(repeat) +
           "</repeat_create></actor></actors_list>";
  }
  // A group "grp" holding the display resource "box" (a pack's group as scenes see it).
  void ModelResources() {
    ResNode* group = MakeRes(RESSUB_GROUP, "grp");
    ResNode* box =
        MakeRes(RESSUB_DISP5, "box", packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), "box"));
    IListUnlink(&box->lnk);
    IListAppend(ResChildList(group), &box->lnk);
  }
  static int Children(Obj* obj) {
    int n = 0;
    for (Obj* c = obj ? ObjFirstChild(obj) : nullptr; c; c = ObjNextSibling(c)) n++;
    return n;
  }
};

TEST_F(SceneTest, HolderBitsCycleAndTheListNamesEveryState) {
  for (int i = 0; i < 17; i++) {
    const std::string name = "s" + std::to_string(i);
    SceneFile(name, "");
    ASSERT_EQ(0, SceneManagerLoad(name.c_str()));
    EXPECT_EQ(1u << (16 + i % 16), SceneManagerFind(name.c_str())->sceneBit) << i;
  }
  // Reloading takes the next bit too.
  ASSERT_EQ(0, SceneManagerLoad("s0"));
  EXPECT_EQ(1u << 17, SceneManagerFind("s0")->sceneBit);
  EXPECT_EQ(-4, SceneManagerLoad("nofile"));
  EXPECT_EQ(SCENE_NEW, SceneManagerGetState("nofile"));
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find("SceneManagerLoad error: could not load scene nofile\n"));
  const char* words[] = {"init", "loading", "loaded", "playing", "ending", "done"};
  for (int state = 0; state < 6; state++)
    SceneManagerFind(("s" + std::to_string(state)).c_str())->state = state;
  char buffer[4096];
  ASSERT_GT(SceneManagerList(buffer, sizeof buffer), 0);
  const std::string list = buffer;
  EXPECT_EQ(0u, list.find("Scenes:\n"));
  for (int state = 0; state < 6; state++) {
    char line[128];
    snprintf(line, sizeof line, "%24s - %16s  (%08lx)\n", ("s" + std::to_string(state)).c_str(),
             words[state],
             static_cast<unsigned long>(
                 SceneManagerFind(("s" + std::to_string(state)).c_str())->sceneBit));
    EXPECT_NE(std::string::npos, list.find(line)) << line;
  }
  EXPECT_EQ(-2, SceneManagerUnload("unknown"));
  EXPECT_EQ(-1, SceneManagerUnload(nullptr));
}

TEST_F(SceneTest, TheEndTriggerEndsTheSceneInTheNextUpdate) {
  ModelResources();
  SceneFile("p", Actor("hero", "SCENE_START", "grp.box", SCENE_OBJ_DISPGROUP));
  ASSERT_EQ(0, SceneManagerPlay("p"));
  EXPECT_EQ(1, SceneManagerIsRunning("p")) << testenv::ReadGameLog();
  uint32_t id = 0;
  ASSERT_EQ(0, SceneManagerActorFind(nullptr, "hero", &id));
  ASSERT_NE(0u, id);
  EXPECT_EQ(1, SceneManagerActorCount("hero"));
  TriggerFire(0, "SCENE_END_p");
  EXPECT_EQ(SCENE_END_REQUESTED, SceneManagerGetState("p"));
  SceneManagerUpdate(1000, 100);
  EXPECT_EQ(SCENE_ENDED, SceneManagerGetState("p"));
  EXPECT_EQ(nullptr, ObjGetById(id));  // killed and freed by the end
  // A second play loads it again and makes the actor anew.
  ASSERT_EQ(0, SceneManagerPlay("p"));
  ASSERT_EQ(0, SceneManagerActorFind("p", "hero", &id));
  EXPECT_NE(0u, id);
}

TEST_F(SceneTest, LoadingTakesTenProgramsAStepBeforeLookingAtThePacks) {
  std::string body =
      "<resource_list><resource add=\"0\">nopack1</resource>"
      "<resource add=\"0\">nopack2</resource></resource_list>";
  SceneFile("big", body);
  for (int i = 0; i < 25; i++) Program("big", "prog" + std::to_string(i));
  ASSERT_EQ(0, SceneManagerLoad("big"));
  ASSERT_EQ(0, SceneManagerLoadBegin("big"));
  Scene* scene = SceneManagerFind("big");
  EXPECT_EQ(25, scene->pendingPrograms.count);
  const int pending[] = {15, 5, 0};
  for (int left : pending) {
    SceneManagerUpdate(1000, 100);
    EXPECT_EQ(left, scene->pendingPrograms.count);
    EXPECT_EQ(SCENE_LOADING, scene->state);
  }
  EXPECT_NE(nullptr, ProgramFind("prog24"));
  // Packs that fail still complete the load.
  NBLoadFinishAll(0);
  SceneManagerUpdate(1000, 100);
  EXPECT_EQ(SCENE_LOADED, scene->state);
  EXPECT_FLOAT_EQ(100.0f, scene->progress);
  // The blocking load gets there in one call.
  ASSERT_EQ(0, SceneManagerLoad("big"));
  ASSERT_EQ(0, SceneManagerLoadNow("big"));
  EXPECT_EQ(SCENE_LOADED, SceneManagerGetState("big"));
  EXPECT_FLOAT_EQ(100.0f, SceneManagerFind("big")->progress);
}

TEST_F(SceneTest, DispatchersRunOncePerStartUnlessRepeated) {
  Program("d", "once");
  Program("d", "each");
  SceneFile("d",
            "<dispatchers_list>"
            "<dispatcher><trigger>SCENE_START</trigger><program>once</program></dispatcher>"
            "<dispatcher><trigger>ping</trigger><program>each</program>"
            "<repeat_create>1</repeat_create></dispatcher>"
            "</dispatchers_list>");
  ASSERT_EQ(0, SceneManagerPlay("d"));
  Scene* scene = SceneManagerFind("d");
  Obj* group = SceneGetDispatcherGroup(scene, 0);
  ASSERT_NE(nullptr, group);
  EXPECT_EQ(1, Children(group));
  TriggerFire(0, "SCENE_START_d");  // the listener fired its one call
  EXPECT_EQ(1, Children(group));
  TriggerFire(0, "ping");
  TriggerDispatch();
  TriggerFire(0, "ping");
  EXPECT_EQ(3, Children(group));
  // A restart cleans up and runs the start dispatcher again.
  ASSERT_EQ(0, SceneManagerEnd("d", 0));
  EXPECT_EQ(nullptr, SceneGetDispatcherGroup(scene, 0));
  ASSERT_EQ(0, SceneManagerStart("d", 1));
  group = SceneGetDispatcherGroup(scene, 0);
  ASSERT_NE(nullptr, group);
  EXPECT_EQ(1, Children(group));
}

TEST_F(SceneTest, RepeatedActorsAreNamedByIdAndFoundFirstLiveFirst) {
  ModelResources();
  SceneFile("r", Actor("crate", "spawn", "grp.box", SCENE_OBJ_DISP3, 1) +
                     Actor("solo", "", "grp.box", SCENE_OBJ_DISP3));
  ASSERT_EQ(0, SceneManagerPlay("r"));
  TriggerFire(0, "spawn");
  TriggerDispatch();
  TriggerFire(0, "spawn");
  std::vector<uint32_t> ids;
  SceneManagerForEachInstance(
      SceneManagerFind("r"), "crate",
      [](SceneInstance* rec, void* u) {
        static_cast<std::vector<uint32_t>*>(u)->push_back(rec->id);
        return 0;
      },
      &ids);
  ASSERT_EQ(2u, ids.size());
  std::sort(ids.begin(), ids.end());
  for (uint32_t id : ids) {
    EXPECT_EQ("crate_" + std::to_string(id), reinterpret_cast<ObjDispRes*>(ObjGetById(id))->name);
  }
  uint32_t found = 0;
  SceneManagerActorFind("r", "crate", &found);
  EXPECT_EQ(ids[0], found);
  EXPECT_EQ(1, SceneManagerActorKill("r", "crate"));
  ObjFreeKilled();
  SceneManagerActorFind("r", "crate", &found);
  EXPECT_EQ(ids[1], found);
  // An actor without a trigger is made only on request.
  SceneManagerActorFind("r", "solo", &found);
  EXPECT_EQ(0u, found);
  Obj* solo = nullptr;
  ASSERT_EQ(0, SceneManagerActorCreate("r", "solo", &solo));
  EXPECT_STREQ("solo", reinterpret_cast<ObjDispRes*>(solo)->name);
  EXPECT_EQ(-1, SceneManagerActorCreate("r", "nobody", &solo));
}

TEST_F(SceneTest, ActorsOfTypesWithAPrefixNeedALongEnoughName) {
  SceneFile("t", Actor("l", "", "lg", SCENE_OBJ_LIGHT) + Actor("f", "", "fx", SCENE_OBJ_FXGROUP) +
                     Actor("x", "", "tx", SCENE_OBJ_TEXT) + Actor("y", "", "ly", SCENE_OBJ_LAYOUT) +
                     Actor("z", "", "lay:menu", SCENE_OBJ_LAYOUT));
  ASSERT_EQ(0, SceneManagerPlay("t"));
  for (const char* actor : {"l", "f", "x", "y"}) {
    Obj* out = nullptr;
    EXPECT_EQ(-1, SceneManagerActorCreate("t", actor, &out)) << actor;
    EXPECT_EQ(nullptr, out);
  }
  const std::string log = testenv::ReadGameLog();
  EXPECT_NE(std::string::npos, log.find("Scene actor y: object name \"ly\" is too short"));
  // A long enough name goes to the layout creator the top layer installs.
  static std::string made;
  SceneGetServices()->layoutCreate = [](Obj** out, const char* name, uint32_t, Obj*) {
    made = name;
    return ObjCreate(out, OBJSUB_GROUP, sizeof(ObjGroup), OBJ_PLACE_APPEND);
  };
  Obj* out = nullptr;
  EXPECT_EQ(0, SceneManagerActorCreate("t", "z", &out));
  EXPECT_EQ("menu", made);
  *SceneGetServices() = SceneServices{};
}

// A layout actor shows through the camera its actor names, as every other actor does: it is
// made under the scene's camera group of that slot (not wherever the insertion point was left),
// and goes with the scene.
TEST_F(SceneTest, LayoutActorsAreMadeUnderTheCameraGroupOfTheirSlot) {
  SceneFile("t",
            "<actors_list>"
            "<actor><name>gui</name><trigger>SCENE_START</trigger><obj_name>lyt:hud</obj_name>"
            "<obj_type>LAYOUT</obj_type><camera>1</camera></actor>"
            "<actor><name>world</name><trigger>SCENE_START</trigger><obj_name>lyt:sign</obj_name>"
            "<obj_type>LAYOUT</obj_type></actor>"
            "</actors_list>");
  SceneGetServices()->layoutCreate = [](Obj** out, const char*, uint32_t, Obj* parent) {
    const int rc =
        ObjCreate(out, OBJSUB_GROUP, sizeof(ObjGroup), parent ? 0 : OBJ_PLACE_AFTER_INSERT);
    if (rc == 0 && *out && parent) IListAppend(ObjChildList(parent), &(*out)->lnk);
    return rc;
  };
  // The insertion point somewhere else altogether, as a page may leave it.
  ObjSetInsertPointCam(5, 0);
  ASSERT_EQ(0, SceneManagerPlay("t"));
  ObjUpdateAll(0);
  uint32_t gui = 0, world = 0;
  ASSERT_EQ(0, SceneManagerActorFind("t", "gui", &gui));
  ASSERT_EQ(0, SceneManagerActorFind("t", "world", &world));
  ASSERT_NE(nullptr, ObjGetById(gui));
  ASSERT_NE(nullptr, ObjGetById(world));
  EXPECT_EQ(1 + 1, ObjGetById(gui)->camIndex);    // slot 1
  EXPECT_EQ(0 + 1, ObjGetById(world)->camIndex);  // slot 0
  SceneManagerEnd("t", 0);
  ObjFreeKilled();
  EXPECT_EQ(nullptr, ObjGetById(gui));
  EXPECT_EQ(nullptr, ObjGetById(world));
  *SceneGetServices() = SceneServices{};
}

TEST_F(SceneTest, TextAndEffectGroupActorsAreMadeByTheObjectKinds) {
  ObjFxGetServices()->find = [](const char* name, void**) {
    return strcmp(name, "spark") == 0 ? 0 : -1;
  };
  SceneFile("t", Actor("f", "", "fxg:spark", SCENE_OBJ_FXGROUP) +
                     Actor("x", "", "txt:hello", SCENE_OBJ_TEXT) +
                     Actor("n", "", "fxg:none", SCENE_OBJ_FXGROUP));
  ASSERT_EQ(0, SceneManagerPlay("t"));
  Obj* fx = nullptr;
  ASSERT_EQ(0, SceneManagerActorCreate("t", "f", &fx));
  ASSERT_EQ(OBJSUB_FXGROUP, fx->lnk.sub);
  ObjFxGroup* group = reinterpret_cast<ObjFxGroup*>(fx);
  EXPECT_STREQ("spark", group->picked);
  EXPECT_STREQ("f", group->requested);  // the actor's name, in the name's place
  EXPECT_EQ(static_cast<uint32_t>(OBJFX_LAUNCH), group->flags);
  EXPECT_NE(nullptr, ObjFindChildVel(fx));
  EXPECT_NE(nullptr, ObjFindChildKan(fx));
  Obj* text = nullptr;
  ASSERT_EQ(0, SceneManagerActorCreate("t", "x", &text));
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(text);
  EXPECT_TRUE(d->flags & DISPRES_TEXT);
  EXPECT_TRUE(d->flags & DISPRES_HIT_MESH);  // colmode 1
  EXPECT_STREQ("hello", d->res->name);
  EXPECT_FLOAT_EQ(1.0f, d->colour[3]);
  EXPECT_STREQ("x", d->name);
  Obj* none = nullptr;
  EXPECT_EQ(-1, SceneManagerActorCreate("t", "n", &none));
  EXPECT_EQ(nullptr, none);
  const std::string log = testenv::ReadGameLog();
  EXPECT_NE(std::string::npos, log.find("Scene actor n: no effect group \"none\""));
  EXPECT_EQ(std::string::npos, log.find("actors are not available"));
  *ObjFxGetServices() = ObjFxServices{};
}

// A group actor has motion of its own: its program moves it, and the actors of its group, made
// under it, move with it.
TEST_F(SceneTest, AGroupActorsProgramMovesItAndItsMembers) {
  ModelResources();
  Program("g", "mover", "TRANS 1,5,1,6,1,7\n");
  std::string actors =
      "<actors_list><actor><name>crowd</name><trigger>SCENE_START</trigger>"
      "<obj_name>ogrp:crowd</obj_name><obj_type>OBJGROUP</obj_type>"
      "<prog_name>mover</prog_name></actor>";
  for (const char* member : {"a", "b"}) {
    actors += std::string("<actor><name>") + member +
              "</name><obj_name>grp.box</obj_name><obj_type>DISP3</obj_type><colmode>1</colmode>"
              "<group_name>crowd</group_name></actor>";
  }
  SceneFile("g", actors + "</actors_list>");
  ASSERT_EQ(0, SceneManagerPlay("g"));
  scenefix::StepFrame();
  scenefix::StepFrame();
  for (const char* actor : {"crowd", "a", "b"}) {
    uint32_t id = 0;
    ASSERT_EQ(0, SceneManagerActorFind("g", actor, &id));
    Obj* obj = ObjGetById(id);
    ASSERT_NE(nullptr, obj) << actor;
    if (obj->lnk.sub == OBJSUB_GROUP) {
      EXPECT_NE(nullptr, ObjFindChildKan(obj));  // its key animation
    }
    Vec3 at{0, 0, 0};
    ObjGetWorldTransform(OBJ_MOTION_WORLD, obj, nullptr, &at, nullptr, nullptr);
    EXPECT_FLOAT_EQ(5.0f, at.x) << actor;
    EXPECT_FLOAT_EQ(6.0f, at.y) << actor;
    EXPECT_FLOAT_EQ(7.0f, at.z) << actor;
  }
}

// An actor's program that sets up an event and ends leaves its instance behind: the actor still
// answers the event frames later, whatever kind of object it is.
TEST_F(SceneTest, ActorsKeepTheirProgramsAfterTheProgramsEnd) {
  ModelResources();
  ObjFxGetServices()->find = [](const char*, void**) { return 0; };
  DirCreate(roots_.data("programs/e").c_str(), 1);
  testenv::WriteFile(roots_.data("programs/e/answer.txt"),
                     "STATEMACHINE GeneralPurpose\nEVENTACTION ping SETTRIGGER PONG\nEXIT\n");
  const struct {
    const char* name;
    const char* objName;
    int type;
  } actors[] = {
      {"model", "grp.box", SCENE_OBJ_DISP3},
      {"group", "ogrp:g", SCENE_OBJ_OBJGROUP},
      {"effect", "fxg:spark", SCENE_OBJ_FXGROUP},
      {"text", "txt:hello", SCENE_OBJ_TEXT},
  };
  std::string body = "<actors_list>";
  for (const auto& a : actors) {
    body += std::string("<actor><name>") + a.name + "</name><trigger>SCENE_START</trigger>" +
            "<obj_name>" + a.objName + "</obj_name><obj_type>" + SceneObjTypeName(a.type) +
            "</obj_type><prog_name>answer</prog_name></actor>";
  }
  SceneFile("e", body + "</actors_list>");
  ASSERT_EQ(0, SceneManagerPlay("e"));
  for (int frame = 0; frame < 3; frame++) scenefix::StepFrame();
  for (const auto& a : actors) {
    SCOPED_TRACE(a.name);
    uint32_t id = 0;
    ASSERT_EQ(0, SceneManagerActorFind("e", a.name, &id));
    Obj* obj = ObjGetById(id);
    ASSERT_NE(nullptr, obj);
    Obj* program = ObjFindChildProgram(obj);
    EXPECT_NE(nullptr, program) << "its program instance is gone";
    if (!program) continue;
    EXPECT_TRUE(reinterpret_cast<ObjExeContext*>(program)->programFlags & OBJPROG_KEEP);
    EXPECT_EQ(1, ObjDoEventActions(obj, "ping", nullptr, 0));
  }
  *ObjFxGetServices() = ObjFxServices{};
}

// A scene's packs go first in camera 0's range, before what the range holds already.
TEST_F(SceneTest, APacksContentGoesFirstInCameraZerosRange) {
  ModelResources();
  SceneFile("p", "<resource_list><resource add=\"1\">grp</resource></resource_list>");
  ObjSetInsertPointCam(0, 0);
  Obj* there = Folder("there", OBJ_PLACE_BEFORE_INSERT);
  ASSERT_EQ(0, SceneManagerPlay("p"));
  Obj* cam = SceneGetCameraGroup(SceneManagerFind("p"), nullptr);
  ASSERT_NE(nullptr, cam);
  EXPECT_EQ(&ObjGetCamMarker(0, 1)->lnk, cam->lnk.next);
  EXPECT_EQ(&there->lnk, ObjGetCamMarker(0, 0)->lnk.prev);
  EXPECT_NE(nullptr, ObjFindNamed("box", OBJSUB_DISPRES, ObjChildList(cam)));
}

TEST_F(SceneTest, UnloadedScenesLeaveNoListenerBehind) {
  ModelResources();
  Program("u", "each");
  SceneFile("u", Actor("late", "later", "grp.box", SCENE_OBJ_DISP3, 1) +
                     "<dispatchers_list><dispatcher><trigger>later</trigger><program>each"
                     "</program><repeat_create>1</repeat_create></dispatcher></dispatchers_list>");
  for (int how = 0; how < 3; how++) {
    ASSERT_EQ(0, SceneManagerPlay("u"));
    if (how == 0) SceneManagerUnload("u");
    if (how == 1) SceneManagerReset();
    if (how == 2) {
      SceneManagerShutdown();
      SceneManagerInit();
    }
    EXPECT_EQ(0, TriggerFindListener("later", "actorEvent.u.late")) << how;
    EXPECT_EQ(0, TriggerFindListener("later", "dispEvent.u.each")) << how;
    const int before = ObjCountAll();
    TriggerFire(0, "later");  // reaches nothing of the freed scene
    EXPECT_EQ(before, ObjCountAll()) << how;
    EXPECT_EQ(nullptr, SceneManagerFind("u"));
  }
}

TEST_F(SceneTest, UnloadingFreesTheScenesProgramsAndStopsTheirInstances) {
  Program("p", "each");
  Program("", "kept");  // a program of the common folder, loaded outside any scene
  ASSERT_EQ(0, ProgramLoad(nullptr, "kept", nullptr, nullptr, 1, nullptr));
  SceneFile("p",
            "<dispatchers_list><dispatcher><trigger>SCENE_START</trigger><program>each"
            "</program></dispatcher></dispatchers_list>");
  // An instance killed earlier in the frame (its program ended) is freed only at the frame's end;
  // a world reset in between (a process's FrameResetWorld) unloads the scenes first. It lets go
  // of the program at the unload all the same, and nothing reads the program when it is freed.
  for (int how = 0; how < 6; how++) {
    const bool killedFirst = how >= 3;
    ASSERT_EQ(0, SceneManagerPlay("p"));
    ASSERT_NE(nullptr, ProgramFind("each"));
    Obj* running = ObjFirstChild(SceneGetDispatcherGroup(SceneManagerFind("p"), 0));
    ASSERT_NE(nullptr, running) << how;
    const uint32_t id = running->oid;
    if (killedFirst) ObjKill(running);
    if (how % 3 == 0) SceneManagerUnload("p");
    if (how % 3 == 1) SceneManagerReset();
    if (how % 3 == 2) {
      SceneManagerShutdown();
      SceneManagerInit();
    }
    EXPECT_EQ(nullptr, ProgramFind("each")) << how;
    EXPECT_NE(nullptr, ProgramFind("kept")) << how;
    if (Obj* left = ObjGetById(id)) {
      EXPECT_STREQ("", ObjExeContextProgramName(left)) << how;
    }
    ObjUpdateAll(0);  // nothing steps a freed program
    ObjFreeKilled();  // nor reads one when the instance goes
    EXPECT_EQ(nullptr, ObjGetById(id)) << how;
  }
}

TEST_F(SceneTest, EndingKillsEverythingTheSceneMade) {
  ModelResources();
  Program("k", "each");
  SceneFile("k", Actor("hero", "SCENE_START", "grp.box", SCENE_OBJ_DISP3) +
                     "<dispatchers_list><dispatcher><trigger>SCENE_START</trigger><program>each"
                     "</program></dispatcher></dispatchers_list>");
  const int before = ObjCountAll();
  ASSERT_EQ(0, SceneManagerPlay("k"));
  EXPECT_GT(ObjCountAll(), before);
  ASSERT_EQ(0, SceneManagerEnd("k", 1));
  EXPECT_EQ(before, ObjCountAll());
  EXPECT_EQ(SCENE_ENDED, SceneManagerGetState("k"));
}

// A pack marked "add" whose instantiation makes a light: the light lives in its light group's
// folder, outside the scene's camera groups, and goes at the end with the rest of the pack's
// objects, so that a scene played again and again holds one set.
TEST_F(SceneTest, EndingWipesTheLightsOfItsAddedPacks) {
  testenv::WriteFile(roots_.data("lamps.txt"),
                     "mesh lamps_box box 1 1 1\n"
                     "light lamps_lamp point pos 0 5 0 params .dc(lgroup=3)\n");
  std::string error;
  ASSERT_EQ(
      0, packwrite::BuildFromManifest(roots_.data("lamps.txt"), roots_.data("t6/lamps.t6"), &error))
      << error;
  SceneFile("lit",
            "<resource_list><resource add=\"1\" scene=\"0\">lamps</resource>"
            "</resource_list>");
  auto lights = [] {
    int n = 0;
    for (int g = -1; g < OBJ_LIGHT_GROUPS; g++) {
      IListNode* folder = ObjGetLightGroup(g);
      for (IListNode* l = folder->next; l != folder && l->type != 0; l = l->next) {
        n += ObjIsObject(l) && l->sub == OBJSUB_LIGHTRES && !(l->flags & OBJ_FLAG_DEAD);
      }
    }
    return n;
  };
  const int before = ObjCountAll();
  for (int play = 0; play < 3; play++) {
    ASSERT_EQ(0, SceneManagerPlay("lit")) << testenv::ReadGameLog();
    ASSERT_NE(nullptr, ObjFindNamed("lamps_box", OBJSUB_DISPRES, nullptr)) << play;
    EXPECT_EQ(1, lights()) << play;
    ASSERT_EQ(0, SceneManagerEnd("lit", 1));
    EXPECT_EQ(0, lights()) << play;
    EXPECT_EQ(before, ObjCountAll()) << play;
  }
}

}  // namespace
