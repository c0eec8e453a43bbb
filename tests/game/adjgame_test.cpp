// The estimate line of the difficulty page: tickets per game at the payout the edited difficulty
// gives in ticket mode 1, the blank text on other pages and in other ticket modes.
#include <gtest/gtest.h>

#include <string.h>
#include <wchar.h>

#include <string>
#include <utility>

#include "core/proc.h"
#include "game/gameflow.h"
#include "io/input.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "operator/adjdiag.h"
#include "operator/diag.h"
#include "operator/gameaudit.h"
#include "operator/sysinfo.h"
#include "tests/support/frametimes_fake.h"
#include "tests/support/objects_fixture.h"
#include "tests/support/operator_data.h"
#include "tests/support/testenv.h"
#include "ui/localization.h"
#include "ui/menu.h"
#include "ui/textformat.h"
#include "ui/translation.h"

namespace {

class DifficultyEstimateTest : public objfix::ObjectsTest {
 protected:
  void SetUp() override {
    objfix::ObjectsTest::SetUp();
    opdata::OpenDataSet(roots_);
    ASSERT_EQ(0, Adj_Init());
    ASSERT_EQ(0, Aud_Init());
    Adj_LoadLookupTables();
    ProcInit();
    ProcGetServices()->typeSize = testenv::TestTypeSize;
    MenuShutdown();
    ASSERT_EQ(0, MenuInit());
    memset(&InputGetContext()->state, 0, sizeof(InputState));
    DiagReset();
    AdjDiagReset();
    ASSERT_EQ(0, localizationInit(0));
    // The texts the line is made of, as the English data set has them.
    for (const auto& t : {std::make_pair("DiagAdjEstTix", L"About %d %ls per game"),
                          std::make_pair("DiagAdjExtraText_blank", L" "),
                          std::make_pair("AwardLabelTickets_plural", L"tickets"),
                          std::make_pair("AwardLabelCoupons_plural", L"coupons")}) {
      TextParams record{};
      snprintf(record.key, sizeof record.key, "%s", t.first);
      wcsncpy(record.text, t.second, sizeof record.text / sizeof record.text[0] - 1);
      ASSERT_EQ(0, localizationAddText(&record));
    }
    ASSERT_EQ(0, SystemInfoCreate());
    ASSERT_EQ(0, DiagInit());
    ASSERT_EQ(0, AdjDiagInit());
  }
  void TearDown() override {
    ProcKillByType(0, 0);
    MenuShutdown();
    ProcInit();
    *ProcGetServices() = ProcServices{};
    SystemInfoShutdown();
    localizationReset();
    DiagReset();
    AdjDiagReset();
    opdata::CloseDataSet();
    objfix::ObjectsTest::TearDown();
  }
  void Frame() {
    clock_.Frame(16, 16);
    ProcRunAll();
  }
  static const char* Top() {
    MenuStackEntry* e = MenuGetCurrent();
    return e && e->menu ? e->menu->name : "";
  }
  // Opens the item's editor from its group page, as its select button does.
  void OpenItem(const char* group, const char* item) {
    ASSERT_NE(0, DiagStart(group));
    Frame();
    ASSERT_STREQ(group, Top());
    MenuStackEntry* list = MenuGetCurrent();
    int index = 0;
    for (ListNode* n = list->menu->children.head; n; n = n->next, index++) {
      if (strcmp(static_cast<MenuDef*>(n->data)->name, item) == 0) break;
    }
    list->selected = index;
    MenuSelectCurrent();
    Frame();
    ASSERT_STREQ(item, Top());
  }
  static std::wstring Text(const char* key, const wchar_t* format = L"[%ls]") {
    TextParams record{};
    snprintf(record.key, sizeof record.key, "%s", key);
    wchar_t out[128];
    DiagAdjExtraTextCallback(format, out, 128, &record);
    return out;
  }
  static std::wstring Blank() { return L"[ ]"; }

  testenv::DataRoots roots_;
  testenv::FakeFrameClock clock_;
};

TEST_F(DifficultyEstimateTest, EstimateOnTheDifficultyPageInTicketModeOneElseTheBlankText) {
  Adj_SetInt("gameplay", "setDifficulty", 2);
  Adj_SetInt("tickets", "awardLabel", 0);
  Adj_SetInt("tickets", "ticketMode", 1);
  // Not on the page: the caller's format with the blank text.
  EXPECT_EQ(Blank(), Text("DiagAdjExtraText"));
  ASSERT_NO_FATAL_FAILURE(OpenItem("DiagMenuAdj_gameplay", "DiagMenuAdj_gameplay_setDifficulty"));
  ASSERT_EQ(2, AdjEditGetValue());
  EXPECT_EQ(L"About " + std::to_wstring(GetDollarsPerTicketAtPct(50.0f)) + L" tickets per game",
            Text("DiagAdjExtraText"));
  // The estimate follows the value being edited, not the saved one.
  InputButton* up = InputGetButton(MENU_INPUT_UP);
  up->pressed = 1;
  up->heldMs = 1;
  AdjEditIncrease(nullptr);
  *up = InputButton{};
  Frame();
  ASSERT_EQ(3, AdjEditGetValue());
  EXPECT_EQ(L"About " + std::to_wstring(GetDollarsPerTicketAtPct(45.0f)) + L" tickets per game",
            Text("DiagAdjExtraText"));
  Adj_SetInt("tickets", "awardLabel", 1);
  EXPECT_EQ(L"About " + std::to_wstring(GetDollarsPerTicketAtPct(45.0f)) + L" coupons per game",
            Text("DiagAdjExtraText"));
  // The other ticket modes show the blank text on the page too.
  for (int mode : {0, 2}) {
    Adj_SetInt("tickets", "ticketMode", mode);
    EXPECT_EQ(Blank(), Text("DiagAdjExtraText")) << mode;
  }
  EXPECT_EQ(L"Unavailable", Text("DiagAdjEstTix"));
}

// The data set's estimate texts take the whole-number count and the label the line formats.
TEST(DifficultyEstimateData, EveryEstimateTextFitsItsArguments) {
  for (const char* file :
       {"english/texts.csv", "english/game.csv", "spanish/texts.csv", "spanish/game.csv"}) {
    const std::string text =
        testenv::ReadFile(testenv::SourceDataDir() + "/src/translation/" + file);
    const size_t at = text.find("\nDiagAdjEstTix,");
    ASSERT_NE(std::string::npos, at) << file;
    const size_t from = at + strlen("\nDiagAdjEstTix,");
    std::string format = text.substr(from, text.find_first_of(",\n", from) - from);
    const std::wstring wide(format.begin(), format.end());
    EXPECT_EQ(1, localizationFormatFits(wide.c_str(), "iS")) << file << ": " << format;
  }
}

}  // namespace
