/*
 * Sets up a small object world for the action tests and drives it by hand. SetUp builds the roots
 * and scenes on top of ResTest; a test then loads a program with Program, starts it with Run and
 * calls Frame to let time pass. The frame clock, its scales and the pause state are globals, so
 * SetUp and TearDown both reset them to keep one test's time out of the next.
 */
#include "tests/actions/act_fixture.h"

#include "actions/actobject.h"
#include "core/fileutil.h"
#include "core/frameclock.h"
#include "core/strcopy.h"
#include "core/trigger.h"
#include "datatypes/programs.h"
#include "objects/dispres.h"
#include "objects/objprogram.h"
#include "objects/objupdate.h"
#include "objects/res.h"
#include "objects/resinst.h"
#include "render/camera.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/testenv.h"

namespace actfix {

void ActionsTest::SetUp() {
  ResTest::SetUp();
  // The camera actions read whole camera records, as the game makes them.
  ObjGetRenderServices()->camRecordSize = sizeof(Camera);
  ASSERT_EQ(0, ObjCreateRoots());
  // An ASSERT inside a helper returns from that helper only; the wrapper makes SetUp stop too.
  ASSERT_NO_FATAL_FAILURE(scenefix::StartScenes(roots_));
  testenv::TruncateGameLog();
  FrameClock = FrameClockRecord{};
  *FrameGetScales() = FrameScales{1.0f, 1.0f, 1.0f};
  ActPauseReset();
  group_ = nullptr;
}

void ActionsTest::TearDown() {
  scenefix::StopScenes();
  *FrameGetScales() = FrameScales{1.0f, 1.0f, 1.0f};
  ActPauseReset();
  FrameClock = FrameClockRecord{};
  ResTest::TearDown();
}

void ActionsTest::Program(const std::string& name, const std::string& body, const std::string& set,
                          const std::string& folder) {
  const std::string dir = folder.empty() ? "programs" : "programs/" + folder;
  DirCreate(roots_.data(dir).c_str(), 1);
  testenv::WriteFile(roots_.data(dir + "/" + name + ".txt"), "STATEMACHINE " + set + "\n" + body);
  // The earliest loaded program of a name keeps the name: a program written again replaces the
  // one loaded before, whose instances go with it (each name is a group of its own).
  const std::string group = "test_" + name;
  // Instances go first, as they still run on the programs that the next call frees.
  ObjKillProgramsOfGroup(group.c_str());
  ProgramsFreeGroup(group.c_str());
  PSM_Program* program = nullptr;
  ASSERT_EQ(0, ProgramLoad(&program, name.c_str(), folder.empty() ? nullptr : folder.c_str(),
                           nullptr, 1, group.c_str()))
      << name;
}

Obj* ActionsTest::Run(const std::string& name, Obj* owner) {
  Obj* instance = nullptr;
  // A function that returns a value cannot use ASSERT, so a failed start is recorded and the
  // caller still gets the pointer to check.
  EXPECT_EQ(0, ObjRunProgram(&instance, owner, name.c_str(), nullptr)) << name;
  return instance;
}

void ActionsTest::Frame(int gameMs, int realMs) {
  FrameClock.gameMs = gameMs;
  FrameClock.altMs = gameMs;
  FrameClock.physMs = gameMs;
  // Frame(16) moves both clocks by 16 ms, while Frame(0, 16) holds the game still and lets 16 ms
  // of real time pass.
  FrameClock.realMs = realMs < 0 ? gameMs : realMs;
  FrameClock.gameTotalMs += static_cast<uint32_t>(gameMs);
  FrameClock.altTotalMs += static_cast<uint32_t>(gameMs);
  FrameClock.realTotalMs += static_cast<uint32_t>(FrameClock.realMs);
  TriggerDispatch();
  ObjUpdateAll(0);
  // Freeing comes last, so objects killed during the update stay allocated until it has finished.
  ObjFreeKilled();
}

Obj* ActionsTest::Owner(const char* name) { return Folder(name, 1); }

Obj* ActionsTest::Display(const char* name, Obj* parent) {
  Obj* obj = Make(OBJSUB_DISPRES, parent, sizeof(ObjDispRes));
  if (obj) StrCopyN(reinterpret_cast<ObjDispRes*>(obj)->name, name, OBJ_NAME_SIZE);
  return obj;
}

void ActionsTest::BoxResource(const char* name) {
  // The first call makes the group and later calls in the same test add to it.
  if (!group_) group_ = MakeRes(RESSUB_GROUP, "grp");
  ResNode* box =
      MakeRes(RESSUB_DISP5, name, packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), name));
  // The node has a single link, so it must leave the list it is in before it joins the group's
  // children.
  IListUnlink(&box->lnk);
  IListAppend(ResChildList(group_), &box->lnk);
}

void ActionsTest::SceneFile(const std::string& name, const std::string& body) {
  DirCreate(roots_.data("scenes/" + name).c_str(), 1);
  testenv::WriteFile(roots_.data("scenes/" + name + "/" + name + ".xml"),
                     "<body>" + body + "</body>");
}

SM_ParamsHead* ActionsTest::Head(Obj* instance) {
  // The instance must not be null, and its params block must begin with an SM_ParamsHead.
  return static_cast<SM_ParamsHead*>(
      reinterpret_cast<ObjExeContext*>(instance)->context.paramsBlock);
}

bool ActionsTest::Fired(const char* trigger) { return TriggerIsFired(0, trigger) > 0; }

}  // namespace actfix
