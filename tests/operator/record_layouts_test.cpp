// The records that the operator's modules and the card reader keep in audits are checked
// against the data set's record types by their owners at their own start: a data set that
// declares one of them otherwise stops that owner, and its audits are dropped so that nothing
// is read or written through the wrong layout.
#include <gtest/gtest.h>

#include <string>

#include "datatypes/rtdt.h"
#include "datatypes/rtdtcore.h"
#include "io/cardreader.h"
#include "operator/cashbox.h"
#include "operator/gameaudit.h"
#include "operator/redemption.h"
#include "stores/audit.h"
#include "tests/support/operator_data.h"
#include "tests/support/testenv.h"

namespace {

class RecordLayouts : public opdata::OperatorDataTest {
 protected:
  // The data set's declaration of type gains a member at its end.
  void Grow(const std::string& header, const std::string& type) {
    const std::string path = roots.data("prod/headers/" + header);
    std::string text = testenv::ReadFile(path);
    const size_t at = text.find("} " + type + ";");
    ASSERT_NE(std::string::npos, at) << type;
    text.insert(at, "    int grown;\n");
    testenv::WriteFile(path, text);
  }
  void Restart() {
    RTDT_ResetAliases();
    ASSERT_EQ(0, CoreRTDT_Init());
    Aud_Reset();
    ASSERT_EQ(0, Aud_Init());  // the store's own records still match
    testenv::TruncateGameLog();
  }
};

TEST_F(RecordLayouts, AnOwnerWhoseRecordsDoNotMatchDoesNotStartAndItsAuditsAreDropped) {
  struct Case {
    const char* header;
    const char* type;
    const char* audit;  // an audit of that type
    const char* owner;
    int (*init)();
  } const cases[] = {
      {"rdm_rtdt_datatypes.h", "CashBoxAudits", "cashbox", "CashBox_Init()", CashBox_Init},
      {"rdm_rtdt_datatypes.h", "rdmTicketAudit_T", "tickets", "RedemptionInit()",
       [] { return RedemptionInit(0, 1, 1, 0, 0); }},
      {"rdm_rtdt_datatypes.h", "rdmHistoryAudit_T", "history", "RedemptionInit()",
       [] { return RedemptionInit(0, 1, 1, 0, 0); }},
      {"game_rtdt_datatypes.h", "GamePlayTimeAudit", "GamePlayTime", "GameAudDiagInit()",
       GameAudDiagInit},
      {"core_rtdt_datatypes.h", "CardReaderAudit", "cardreader", "CardReaderInit()",
       CardReaderInit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    opdata::CopyDataSet(roots);
    Restart();
    ASSERT_NE(nullptr, Aud_GetRecord(c.audit));
    Grow(c.header, c.type);
    Restart();
    EXPECT_EQ(-1, c.init());
    const std::string log = testenv::ReadGameLog();
    EXPECT_NE(std::string::npos, log.find(std::string("record type ") + c.type + " has "));
    EXPECT_NE(std::string::npos, log.find("LOCKUP: 1"));
    EXPECT_NE(std::string::npos,
              log.find(std::string(c.owner) +
                       ": the audit records of the data set do not match the program"));
    EXPECT_EQ(nullptr, Aud_GetDef(c.audit));
    EXPECT_EQ(nullptr, Aud_GetRecord(c.audit));
    EXPECT_NE(nullptr, Aud_GetRecord("system"));  // the others stay
  }
}

}  // namespace
