/*
 * Starts the parts that scenes depend on, advances them one frame at a time and stops them again.
 * StartScenes comes first, StepFrame as often as needed, and StopScenes last, while the type
 * parser is still there for queued saves.
 */
#include "tests/support/scene_fixture.h"

#include <gtest/gtest.h>

#include <string>

#include "actions/actions.h"
#include "core/frameclock.h"
#include "core/proc.h"
#include "core/savequeue.h"
#include "core/trigger.h"
#include "datatypes/programs.h"
#include "datatypes/psmsets.h"
#include "datatypes/rtdtcore.h"
#include "objects/obj.h"
#include "objects/objupdate.h"
#include "objects/scenemgr.h"
#include "tests/support/testenv.h"

namespace scenefix {

void StartScenes(const testenv::DataRoots& roots) {
  const std::string source = testenv::SourceDataDir();
  for (const char* rel :
       {"prod/headers/core_rtdt_datatypes.h", "prod/headers/core_statemachines_datatypes.h"}) {
    // These headers have to be on disk before the type registry and the state machines start.
    testenv::WriteFile(roots.data(rel), testenv::ReadFile(source + "/" + rel));
  }
  ASSERT_EQ(0, ActionsRegister());
  ASSERT_EQ(0, CoreRTDT_Init());
  ProcGetServices()->typeSize = CoreRTDT_TypeSize;  // processes take typed parameters
  ASSERT_EQ(0, CoreStateMachinesInit());
  ASSERT_EQ(0, TriggersInit());
  ASSERT_EQ(0, SceneManagerInit());
}

void StopScenes() {
  // Scenes and objects go before the programs, state machines and types they are built on.
  SceneManagerShutdown();
  ObjShutdown();
  TriggerClearAll();
  ProgramsFreeAll();
  CoreStateMachinesShutdown();
  PSM_Shutdown();
  SaveQueue_Flush(nullptr, 0);  // queued saves render through the type parser
  CoreRTDT_Shutdown();
}

void StepFrame() {
  // Each call is a fixed 16 ms frame, so ten calls move the totals by 160 ms whatever the real
  // time.
  FrameClock.gameMs = FrameClock.altMs = FrameClock.physMs = FrameClock.realMs = 16;
  FrameClock.gameTotalMs += 16;
  FrameClock.altTotalMs += 16;
  FrameClock.realTotalMs += 16;
  TriggerDispatch();
  ObjUpdateAll(0);
  // Comes last, so objects killed during the update are freed only after it has finished.
  ObjFreeKilled();
}

}  // namespace scenefix
