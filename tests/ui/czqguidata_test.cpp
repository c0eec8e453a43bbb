// The data set's GUI: its image set and the "Diag" layouts load, hold every item definition the
// menu framework reads, and the menu frame can be instantiated.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "core/mempool.h"
#include "datatypes/rtdt.h"
#include "datatypes/rtdtcore.h"
#include "objects/dispres.h"
#include "objects/objgui.h"
#include "tests/support/testenv.h"
#include "tests/ui/czqgui_fixture.h"
#include "ui/czqguiimage.h"
#include "ui/czqguiinst.h"
#include "ui/czqguistore.h"

namespace {

class DataSetGui : public guifix::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // Without the wrapper a missing folder would end only the copy, and the tests would run over a
    // half-filled install folder.
    ASSERT_NO_FATAL_FAILURE(CopyDataFolders({"prod/czqgui/imagesets", "prod/czqgui/layouts"}));
  }
};

// False both for a definition that does not exist and for one without that part, so a failure in
// the table below can mean either.
bool HasPart(const char* def, const char* part) {
  List* parts = czqgui_GetItemDef("Diag", def);
  for (ListNode* n = parts ? parts->head : nullptr; n; n = n->next) {
    if (strcmp(static_cast<CzqguiItemPart*>(n->data)->name, part) == 0) return true;
  }
  return false;
}

TEST_F(DataSetGui, MenuDefinitionsLoad) {
  // Emptied first so that the search after Start sees only what this start logged; a single line
  // naming czqgui fails the test.
  testenv::TruncateGameLog();
  EXPECT_EQ(1, Start());  // the image walk: one image set
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("czqgui"));
  for (const char* image : {"panel", "frame", "button", "track", "slider", "line", "icon_info"}) {
    EXPECT_NE(nullptr, czqgui_FindImage(image)) << image;
  }
  const CzqguiImage* button = czqgui_FindImage("button");
  ASSERT_NE(nullptr, button);
  // Checked on the image itself because building geometry for an absent state quietly falls back
  // to the normal one, which would hide a missing picture.
  for (int s = 0; s < 4; s++) EXPECT_TRUE(button->states[s].present) << s;
  EXPECT_STREQ("guiatlas", button->texture);

  const std::vector<std::pair<const char*, std::vector<const char*>>> defs = {
      {"MenuFrame", {"frame"}},
      {"MenuTitleLine", {"line"}},
      {"MenuTitleNoIcon", {"text"}},
      {"MenuTitleWithIcon", {"text", "icon"}},
      {"MenuButtonBarFrame", {"frame"}},
      {"MenuNavButton1", {"button", "label"}},
      {"MenuNavButton2", {"button", "label"}},
      {"MenuNavButton3", {"button", "label"}},
      {"MenuNavButton4", {"button", "label"}},
      {"MenuHelpBoxFrame", {"frame"}},
      {"MenuHelpBoxIcon", {"icon"}},
      {"MenuHelpBoxText", {"text"}},
      {"MenuScrollListItemNameOnly", {"frame", "name"}},
      {"MenuScrollListItemNameIcon", {"frame", "name", "icon"}},
      {"MenuScrollListItemNameValue", {"name", "value"}},
      {"MenuScrollListItemNameValueIcon", {"name", "value", "icon"}},
      {"MenuScrollBar", {"track", "slider"}},
  };
  // Only the presence of the listed parts is checked; a definition may hold more. That is why the
  // override is tested separately by its count: a second "frame" would pass here.
  for (const auto& d : defs) {
    for (const char* part : d.second) EXPECT_TRUE(HasPart(d.first, part)) << d.first << "." << part;
  }
  // The group's override replaced the plain row frame instead of adding a second one.
  EXPECT_EQ(2, czqgui_GetItemDef("Diag", "MenuScrollListItemNameOnly")->count);
  EXPECT_EQ(1, czqgui_LayoutExists("DiagBackground"));
}

TEST_F(DataSetGui, MenuFrameInstantiates) {
  ASSERT_GE(Start(), 0);
  Obj* parent = Folder("gui");
  Obj* root = nullptr;
  ASSERT_EQ(0, czqgui_InstantiateLayout("DiagBackground", nullptr, nullptr, 0, parent, &root));
  // Takes two names because an item gets its own object for each part: this is the "frame" part of
  // the item "MenuFrame".
  Obj* panel = czqgui_FindSubItemObject(root, "MenuFrame", "frame");
  ASSERT_NE(nullptr, panel);
  CzqguiImageGeometry* g = ObjDispResGetGuiImage(panel);
  ASSERT_NE(nullptr, g);
  EXPECT_STREQ("panel", g->image);
  // Nine pieces of four vertices each, so the panel has all its corners and edges and not just a
  // centre.
  EXPECT_EQ(36, g->vertexCount);
  EXPECT_FLOAT_EQ(1040, g->width);
  // The bounds the renderer culls by cover the whole panel (half the diagonal of 1040 x 430).
  ObjDispResApplyMaterial(panel, 0);
  const ObjDispRes* d = reinterpret_cast<const ObjDispRes*>(panel);
  // Half extents are 520 and 215: the root of 270400 + 46225 = 316625 is about 562.69.
  EXPECT_NEAR(562.69f, d->draw.boundRadius, 0.1f);
}

TEST_F(DataSetGui, OperatorPageLayoutsInstantiate) {
  ASSERT_GE(Start(), 0);
  Obj* parent = Folder("gui");
  // Nothing is removed between rounds, so all these layouts exist together under one parent. The
  // checks do not stop the loop, and each prints its name, so one run reports every layout that
  // fails.
  for (const char* name : {"diag_bg_layout", "DiagAdjLayout", "DiagResetLayout",
                           "DiagAudCoinLayout", "DiagAudCoinOfflineLayout", "DiagAudSystemLayout",
                           "DiagTelemetryItems", "DiagTelemetrySwitch"}) {
    Obj* root = nullptr;
    EXPECT_EQ(0, czqgui_InstantiateLayout(name, nullptr, nullptr, 0, parent, &root)) << name;
    EXPECT_NE(nullptr, root) << name;
  }
}

// The layouts' items take many blocks of 128 and 512 bytes; a pool that runs out hands its
// requests to the larger pools, whose few blocks the loaders of big files then miss.
TEST_F(DataSetGui, LayoutsLoadWithinTheirOwnPools) {
  // The last two pools, which the layouts' small blocks must not spill into.
  const int kLargest[] = {MMS_POOL_COUNT - 2, MMS_POOL_COUNT - 1};
  unsigned before[2];
  for (int i = 0; i < 2; i++) before[i] = MMS_PoolFreeBlocks(MMS_GetPool(kLargest[i]));
  // Kept as a starting value because the test is about requests that fail during Start, not about
  // any that failed before it.
  const uint64_t failed = MMS_FailedRequests(-1);
  EXPECT_EQ(1, Start());
  EXPECT_EQ(failed, MMS_FailedRequests(-1));
  for (int i = 0; i < 2; i++) {
    // Compares what is free before and after, so it catches blocks still held once loading is
    // over. A large block taken and given back during the load does not show here.
    EXPECT_EQ(before[i], MMS_PoolFreeBlocks(MMS_GetPool(kLargest[i]))) << kLargest[i];
  }
  // The floors pages list every floor.
  for (const char* name : {"DiagAudFloorsLayout", "DiagAudFloors2Layout", "DiagAudFloors3Layout",
                           "DiagAudFloorsAllLayout"}) {
    // Not asserted in the fixture's SetUp but here, after the pool checks, so that a missing page
    // cannot hide their result.
    CzqguiLayout* layout = czqgui_GetLayout(name, 0);
    ASSERT_NE(nullptr, layout) << name;
    // The count is exact: adding or removing one item of these pages in the data set fails this
    // line.
    EXPECT_EQ(100, layout->items.count) << name;
  }
}

// A plain test without the GUI fixture, so it makes its own install folder and starts and stops
// the record types itself.
TEST(DataSetRecordTypes, MenuEntryDataHasItsFiveLeadingFields) {
  testenv::DataRoots roots;
  const std::string source = testenv::SourceDataDir() + "/";
  for (const char* rel :
       {"prod/headers/core_rtdt_datatypes.h", "prod/headers/core_statemachines_datatypes.h"}) {
    // Both headers must be in place before CoreRTDT_Init, since nothing after it parses a header.
    testenv::WriteFile(roots.data(rel), testenv::ReadFile(source + rel));
  }
  ASSERT_EQ(0, CoreRTDT_Init());
  const RTDataType* type = RTDT_FindType(&gRTDTParser, "MenuScrollingMenuItemData");
  ASSERT_NE(nullptr, type);
  // Five fields of 4 bytes with no padding: 5 x 4 = 20.
  EXPECT_EQ(20u, RTDT_GetTypeSize(&gRTDTParser, "MenuScrollingMenuItemData"));
  const char* names[] = {"helpShown", "level", "index", "callback", "childMenu"};
  for (int i = 0; i < 5; i++) {
    uint32_t offset = 0;
    EXPECT_NE(nullptr, RTDT_FindMemberByName(type, names[i], &offset)) << names[i];
    // Order counts as much as presence: "callback" is i = 3 and must lie at offset 12, so a field
    // inserted before it in the header fails here.
    EXPECT_EQ(4u * i, offset) << names[i];
  }
  CoreRTDT_Shutdown();
}

}  // namespace
