// Programs on objects: starting them, their time slices and ends, events and trigger bindings.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/frameclock.h"
#include "core/trigger.h"
#include "datatypes/programs.h"
#include "datatypes/psmsets.h"
#include "datatypes/rtdtcore.h"
#include "datatypes/rtdtvalue.h"
#include "objects/dispres.h"
#include "objects/objprogram.h"
#include "objects/objquery.h"
#include "objects/objupdate.h"
#include "objects/objvel.h"
#include "tests/support/fileaccess_roots.h"
#include "tests/support/objects_fixture.h"
#include "tests/support/testenv.h"

namespace {

// "COUNT" adds one to gCounted: an action of the general table for these tests.
int gCounted;
int32_t Count(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  ++gCounted;
  return PSM_NEXT;
}
const PSM_Action kTestActions[] = {
    {250, "COUNT", "NULL", 0, 0, Count, nullptr},
};

class ProgramTest : public objfix::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    const std::string source = testenv::SourceDataDir();
    ASSERT_FALSE(source.empty());
    for (const char* rel :
         {"prod/headers/core_rtdt_datatypes.h", "prod/headers/core_statemachines_datatypes.h",
          "programs/perm/await_signal.txt"}) {
      testenv::WriteFile(roots.data(rel), testenv::ReadFile(source + "/" + rel));
    }
    Program("listen",
            "EVENTACTION GAME_DONE COUNT\nEVENTACTION local_ping COUNT\n"
            "EVENTACTION off COUNT\nLABEL w\nMSLEEP 100\nGOTO w\n");
    Program("quick", "EXIT\n");
    Program("spin", "LABEL s\nGOTO s\n");
    Program("broken", "GOTO 0\nEXIT\n");  // no action at the program counter
    ASSERT_EQ(0, CoreRTDT_Init());
    PSM_ClearActionTables();
    ASSERT_EQ(0, PSM_AddActionTable(PSM_TABLE_GENERAL, kTestActions, 1));
    ASSERT_EQ(0, CoreStateMachinesInit());
    ASSERT_EQ(0, TriggersInit());
    ASSERT_EQ(0, ObjCreateRoots());
    ASSERT_GT(ProgramLoadAll("perm", 1, nullptr), 0);
    ASSERT_GT(ProgramLoadAll(nullptr, 1, nullptr), 0);
    gCounted = 0;
    FrameClock.gameMs = 16;
    FrameClock.realMs = 16;
  }
  void TearDown() override {
    ObjShutdown();
    TriggerClearAll();
    ProgramsFreeAll();
    CoreStateMachinesShutdown();
    PSM_ClearActionTables();
    PSM_Shutdown();
    CoreRTDT_Shutdown();
    ObjectsTest::TearDown();
  }
  void Program(const char* name, const std::string& body) {
    testenv::WriteFile(roots.data(std::string("programs/") + name + ".txt"),
                       "STATEMACHINE GeneralPurpose\n" + body);
  }
  static SM_ParamsHead* Head(Obj* instance) {
    return static_cast<SM_ParamsHead*>(
        reinterpret_cast<ObjExeContext*>(instance)->context.paramsBlock);
  }
  static int State(Obj* instance) {
    char text[32];
    RTDT_GetMemberAsText(&gRTDTParser, "SM_GP_Params", "state", Head(instance), text, sizeof text);
    return atoi(text);
  }
  Obj* Run(const char* name, Obj* owner, uint32_t flags = 0) {
    Obj* instance = nullptr;
    EXPECT_EQ(0, ObjRunProgram(&instance, owner, name, nullptr)) << name;
    if (instance) reinterpret_cast<ObjExeContext*>(instance)->programFlags = flags;
    return instance;
  }
  static bool Dead(const Obj* o) { return (o->lnk.flags & OBJ_FLAG_DEAD) != 0; }

  testenv::DataRoots roots;
};

TEST_F(ProgramTest, TheDataSetProgramWaitsForItsTriggerAndEnds) {
  Obj* owner = Folder("owner", 3);
  Obj* vel = Make(OBJSUB_VEL, owner, sizeof(ObjVel));
  strcpy(reinterpret_cast<ObjVel*>(vel)->name, "base");
  Obj* instance = Run("await_signal", owner);
  ASSERT_NE(nullptr, instance);
  EXPECT_EQ(instance, ObjFirstChild(owner));
  EXPECT_EQ(owner->oid, Head(instance)->owner);
  EXPECT_EQ(instance->oid, Head(instance)->self);
  EXPECT_EQ(vel->oid, Head(instance)->vel);
  EXPECT_EQ(0u, Head(instance)->kan);
  const uint32_t id = instance->oid;
  for (int frame = 0; frame < 3; ++frame) ObjUpdateAll(0);
  EXPECT_EQ(1, State(instance));
  EXPECT_EQ(1, TriggerFire(0, "demo_go"));
  ObjUpdateAll(0);
  EXPECT_EQ(2, State(instance));
  EXPECT_TRUE(Dead(instance));  // ended, so killed
  EXPECT_FALSE(Dead(owner));
  ObjFreeKilled();
  EXPECT_EQ(nullptr, ObjGetById(id));
  // The instance took its trigger binding with it.
  EXPECT_EQ(0, TriggerFindListener("demo_go",
                                   ("await_signal." + std::to_string(id) + ".demo_go").c_str()));
}

TEST_F(ProgramTest, EndsLoopLimitsAndStoppedPrograms) {
  Obj* a = Folder("a", 3);
  Obj* b = Folder("b", 3);
  Obj* c = Folder("c", 3);
  Obj* ended = Run("quick", a);
  Obj* kept = Run("quick", a, OBJPROG_KEEP);
  Obj* killsOwner = Run("quick", b, OBJPROG_KILL_OWNER);
  Obj* broken = Run("broken", c, OBJPROG_KEEP);  // stopped: the keep flag does not hold it
  Obj* spinning = Run("spin", c);
  Obj* loose = Run("quick", nullptr, OBJPROG_KILL_OWNER);
  ObjUpdateAll(0);
  EXPECT_TRUE(Dead(ended));
  EXPECT_FALSE(Dead(kept));
  EXPECT_TRUE(Dead(b) && Dead(killsOwner));
  EXPECT_FALSE(Dead(a));
  EXPECT_TRUE(Dead(broken));
  EXPECT_FALSE(Dead(spinning));
  // Without an owner of its own the instance goes, not the folder "dispatchers".
  EXPECT_TRUE(Dead(loose));
  EXPECT_FALSE(Dead(ObjFindNamed("dispatchers", OBJSUB_GROUP, nullptr)));
  ObjUpdateAll(0);
  EXPECT_FALSE(Dead(kept));
  const std::string log = testenv::ReadGameLog();
  const std::string line = "PSM EXE context \"spin\" looped too many times!\n";
  const size_t first = log.find(line);
  ASSERT_NE(std::string::npos, first);
  EXPECT_NE(std::string::npos, log.find(line, first + 1));  // each frame
}

TEST_F(ProgramTest, PlacementOwnersAndParams) {
  Obj* owner = Folder("owner", 3);
  Obj* other = Folder("other", 0, owner);
  Obj* first = Run("listen", owner);
  strcpy(reinterpret_cast<ObjExeContext*>(first)->context.traceFile, "listen.trace");
  Obj* second = Run("listen", owner);
  EXPECT_EQ(first, ObjFirstChild(owner));
  EXPECT_EQ(second, ObjNextSibling(first));
  EXPECT_EQ(other, ObjNextSibling(second));
  EXPECT_STREQ("listen.trace", reinterpret_cast<ObjExeContext*>(second)->context.traceFile);
  reinterpret_cast<ObjExeContext*>(first)->context.traceFile[0] = 0;
  reinterpret_cast<ObjExeContext*>(second)->context.traceFile[0] = 0;

  Obj* loose = Run("listen", nullptr);
  EXPECT_EQ(ObjGetDispatchers()->prev, &loose->lnk);
  Obj* dispatchers = ObjFindNamed("dispatchers", OBJSUB_GROUP, nullptr);
  EXPECT_EQ(dispatchers->oid, Head(loose)->owner);

  // Params copied over the block; a camera owner from the head.
  std::vector<char> params(PSM_StateMachineFindByName("GeneralPurpose")->paramsSize, 0);
  SM_ParamsHead* head = reinterpret_cast<SM_ParamsHead*>(params.data());
  head->ownerIsCam = 1;
  head->camIndex = 2;
  Obj* onCamera = nullptr;
  ASSERT_EQ(0, ObjRunProgram(&onCamera, owner, "listen", params.data()));
  EXPECT_EQ(ObjGetCam(2)->oid, Head(onCamera)->owner);

  const int before = ObjCountAll();
  Obj* none = reinterpret_cast<Obj*>(1);
  EXPECT_EQ(-1, ObjRunProgram(&none, owner, "not_loaded", nullptr));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(-1, ObjRunProgram(nullptr, owner, nullptr, nullptr));
  EXPECT_EQ(before, ObjCountAll());
}

TEST_F(ProgramTest, EventsAndTriggerBoundEvents) {
  Obj* owner = Folder("owner", 3);
  Obj* plain = Run("listen", owner);
  Obj* deaf = Run("listen", owner, OBJPROG_NO_TRIGGERS);
  ASSERT_NE(nullptr, deaf);
  // Once per firing, not again while the trigger stays fired; never for the deaf instance.
  TriggerFire(0, "GAME_DONE");
  EXPECT_EQ(1, gCounted);
  TriggerDispatch();
  EXPECT_EQ(1, gCounted);
  TriggerFire(0, "GAME_DONE");
  EXPECT_EQ(2, gCounted);
  // "local_" events hear no trigger.
  TriggerFire(0, "local_ping");
  EXPECT_EQ(2, gCounted);
  EXPECT_EQ(0, TriggerFindListener(
                   "local_ping", ("listen." + std::to_string(plain->oid) + ".local_ping").c_str()));

  // Delivered directly: each instance that runs the event counts; a disabled one does not.
  EXPECT_EQ(2, ObjDoEventActions(owner, "local_ping", nullptr, 0));
  EXPECT_EQ(4, gCounted);
  PSM_ExeContextEnableEventAction(&reinterpret_cast<ObjExeContext*>(deaf)->context, "off", 0);
  EXPECT_EQ(1, ObjDoEventActions(owner, "off", nullptr, 0));
  EXPECT_EQ(0, ObjDoEventActions(plain, "off", nullptr, 0));
  Obj* top = Folder("top", 3);
  IListUnlink(&owner->lnk);
  ObjAppendChild(top, owner);
  EXPECT_EQ(0, ObjDoEventActions(top, "off", nullptr, 0));
  EXPECT_EQ(1, ObjDoEventActions(top, "off", nullptr, 1));
  EXPECT_EQ(-1, ObjDoEventActions(nullptr, "off", nullptr, 0));

  // Clearing event actions keeps the named one.
  ObjClearEventActions(owner, "GAME_DONE");
  EXPECT_EQ(0, ObjDoEventActions(owner, "local_ping", nullptr, 0));
  const int counted = gCounted;
  TriggerFire(0, "GAME_DONE");
  EXPECT_EQ(counted + 1, gCounted);
  ObjKillProgramsExcept(nullptr, owner);
  EXPECT_TRUE(Dead(plain) && Dead(deaf));
}

// A model's parts hold no programs: an event sent to a part goes to the model that owns its
// display group; a part whose group has lost its model reaches nobody.
TEST_F(ProgramTest, AnEventToAPartOfAModelReachesTheModelsProgram) {
  Obj* model = Make(OBJSUB_DISPRES, nullptr, sizeof(ObjDispRes));
  reinterpret_cast<ObjDispRes*>(model)->kind = DISPRES_KIND_GROUP;
  Run("listen", model);
  Obj* parts = Folder("parts", 1, model);
  Obj* part = Make(OBJSUB_DISPRES, parts, sizeof(ObjDispRes));
  reinterpret_cast<ObjDispRes*>(part)->flags |= DISPRES_GROUP_MEMBER;
  EXPECT_EQ(1, ObjDoEventActions(part, "off", nullptr, 0));
  EXPECT_EQ(1, gCounted);
  // Delivered down through the model's tree, the part met on the way is walked as it stands.
  Make(OBJSUB_VEL, part, sizeof(ObjVel));
  EXPECT_EQ(1, ObjDoEventActions(model, "off", nullptr, 1));
  EXPECT_EQ(2, gCounted);
  Obj* orphan = Make(OBJSUB_DISPRES, Folder("loose"), sizeof(ObjDispRes));
  reinterpret_cast<ObjDispRes*>(orphan)->flags |= DISPRES_GROUP_MEMBER;
  EXPECT_EQ(-1, ObjDoEventActions(orphan, "off", nullptr, 0));
  EXPECT_EQ(2, gCounted);
}

TEST_F(ProgramTest, CommandBindings) {
  Obj* target = Folder("target", 3);
  const uint32_t id = target->oid;
  // A kill listener whose object is gone is dropped at its first firing.
  ASSERT_GT(TriggerBindKillObj("boom", id), 0);
  ASSERT_GT(TriggerBindKillObj("boom", 987654), 0);
  EXPECT_EQ(-1, TriggerBindKillObj(nullptr, id));
  TriggerFire(0, "boom");
  EXPECT_TRUE(Dead(target));
  EXPECT_EQ(0, TriggerFindListener("boom", "KillObj.987654"));
  EXPECT_EQ(-1, TriggerUnbindKillObj("boom", id));

  // Program starts at each firing with the repeat flag; binding twice gives the same listener.
  const int32_t listener = TriggerBindRunProg("go", "listen", 1);
  ASSERT_GT(listener, 0);
  EXPECT_EQ(listener, TriggerBindRunProg("go", "listen", 1));
  const int before = ObjCountAll();
  TriggerFire(0, "go");
  TriggerFire(0, "go");
  EXPECT_EQ(before + 2, ObjCountAll());
  EXPECT_EQ(0, TriggerUnbindRunProg("go", "listen"));
  EXPECT_EQ(-1, TriggerUnbindRunProg("go", "listen"));

  // A resource name that cannot be kept whole (64 bytes) is refused.
  const std::string group(40, 'g'), name(30, 'n');
  EXPECT_EQ(-1, TriggerBindAddRes("spawn", name.c_str(), group.c_str()));
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find("TriggerBindAddRes(): resource name \"" + group + "." +
                                        name + "\" is longer than 63 characters"));
  EXPECT_EQ(-1, TriggerBindAddRes("spawn", "", nullptr));
  ASSERT_GT(TriggerBindAddRes("spawn", "crate", "props"), 0);
  EXPECT_NE(0, TriggerFindListener("spawn", "AddRes.props.crate"));
  EXPECT_EQ(0, TriggerUnbindAddRes("spawn", "crate", "props"));
}

}  // namespace
