#include "tests/support/operator_data.h"

#include <filesystem>

#include "core/cipher.h"
#include "datatypes/rtdtcore.h"
#include "operator/adjust.h"
#include "io/inputloop.h"
#include "operator/audit.h"
#include "tests/support/testenv.h"

namespace opdata {

void CopyDataSet(const testenv::DataRoots& roots) {
  std::filesystem::copy(testenv::SourceDataDir() + "/prod", roots.data("prod"),
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::overwrite_existing);
}

AuditsOnDisk::AuditsOnDisk() {
  CopyDataSet(roots);
  RTDT_ResetAliases();
  CoreRTDT_Shutdown();
  EXPECT_EQ(0, CoreRTDT_Init());
  static const char kKey[] = "test key table: not the cabinet's, only for enciphered audits";
  CryptoKeyTableSet(kKey, sizeof kKey);
  Aud_Reset();
  EXPECT_EQ(0, Aud_Init());
  // The input layer books into these audits, as the top layer binds it in the game.
  *InputGetServices() = InputServices{Aud_GetRecord, Aud_Save, nullptr};
}

AuditsOnDisk::~AuditsOnDisk() {
  *InputGetServices() = InputServices{};
  Aud_Reset();
  CryptoKeyTableClear();
  CoreRTDT_Shutdown();
}

void OpenDataSet(const testenv::DataRoots& roots) {
  CopyDataSet(roots);
  RTDT_ResetAliases();
  CoreRTDT_Shutdown();
  ASSERT_EQ(0, CoreRTDT_Init());
  static const char kKey[] = "test key table: not the cabinet's, only for enciphered audits";
  ASSERT_EQ(0, CryptoKeyTableSet(kKey, sizeof kKey));
  Aud_Reset();
  Adj_Reset();
}

void CloseDataSet() {
  Aud_Reset();
  Adj_Reset();
  CryptoKeyTableClear();
  CoreRTDT_Shutdown();
}

void OperatorDataTest::SetUp() { OpenDataSet(roots); }

void OperatorDataTest::TearDown() { CloseDataSet(); }

}  // namespace opdata
