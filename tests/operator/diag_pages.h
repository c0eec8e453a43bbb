// The operator pages over the money road: the object system, processes, menus, the data set's
// GUI layouts and texts, and diagnostics set up (and taken down again) around a test.
#pragma once
#include <gtest/gtest.h>
#include <string.h>

#include "app/services.h"
#include "core/frameclock.h"
#include "core/proc.h"
#include "io/input.h"
#include "objects/obj.h"
#include "operator/diag.h"
#include "tests/operator/money_road.h"
#include "tests/support/testenv.h"
#include "ui/czqguistore.h"
#include "ui/localization.h"
#include "ui/menu.h"

namespace moneyroad {

class DiagPagesTest : public MoneyRoadTest {
 protected:
  // Up to and including `DiagInit`; the fixture installs its pages after it.
  void SetUpDiag() {
    MoneyRoadTest::SetUp();
    ObjSubtypeOpsDefault();
    memset(&FrameClock, 0, sizeof FrameClock);
    ASSERT_EQ(0, ObjInit());
    ASSERT_EQ(0, ObjReset(0));
    ProcInit();
    ProcGetServices()->typeSize = testenv::TestTypeSize;
    MenuShutdown();
    ASSERT_EQ(0, MenuInit());
    memset(&InputGetContext()->state, 0, sizeof(InputState));
    DiagReset();
    AppBindGuiImages();
    ASSERT_GE(czqgui_Init(), 0);
    ASSERT_EQ(0, localizationInit(0));
    ASSERT_EQ(0, DiagInit());
  }
  // The fixture's own clean-up runs before, what SetUpDiag made goes here.
  void TearDownDiag() {
    MenuShutdown();
    ProcInit();
    *ProcGetServices() = ProcServices{};
    czqgui_Shutdown();
    localizationReset();
    DiagReset();
    ObjShutdown();
    ObjSubtypeOpsDefault();
    MoneyRoadTest::TearDown();
  }
};

}  // namespace moneyroad
