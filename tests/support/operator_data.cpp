/*
 * Sets up the process-wide type registry, cipher key table and operator stores over a copied data
 * set, and takes them down again. AuditsOnDisk also loads the audits, while OpenDataSet leaves the
 * loading to its caller. In both, the files are copied before the type registry is built from
 * them.
 */
#include "tests/support/operator_data.h"

#include <filesystem>

#include "core/cipher.h"
#include "core/proc.h"
#include "core/savequeue.h"
#include "datatypes/rtdtcore.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "tests/support/testenv.h"

namespace opdata {

// Saves still queued render through the type parser on the writer thread: they are written
// before the parser goes.
static void RecordTypesShutdown() {
  SaveQueue_Flush(nullptr, 0);
  CoreRTDT_Shutdown();
}

void CopyDataSet(const testenv::DataRoots& roots) {
  std::filesystem::copy(
      testenv::SourceDataDir() + "/prod", roots.data("prod"),
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

AuditsOnDisk::AuditsOnDisk() {
  CopyDataSet(roots);
  RTDT_ResetAliases();
  // Clears what an earlier user of the registry left, so that CoreRTDT_Init starts afresh.
  RecordTypesShutdown();
  // A constructor can't use ASSERT, which returns from the function; a failure here is recorded
  // and construction goes on.
  EXPECT_EQ(0, CoreRTDT_Init());
  ProcGetServices()->typeSize = CoreRTDT_TypeSize;  // processes take typed parameters
  static const char kKey[] = "test key table: not the cabinet's, only for enciphered audits";
  CryptoKeyTableSet(kKey, sizeof kKey);
  Aud_Reset();
  EXPECT_EQ(0, Aud_Init());
}

AuditsOnDisk::~AuditsOnDisk() {
  Aud_Reset();
  CryptoKeyTableClear();
  RecordTypesShutdown();
}

void OpenDataSet(const testenv::DataRoots& roots) {
  CopyDataSet(roots);
  RTDT_ResetAliases();
  RecordTypesShutdown();
  ASSERT_EQ(0, CoreRTDT_Init());
  ProcGetServices()->typeSize = CoreRTDT_TypeSize;  // processes take typed parameters
  static const char kKey[] = "test key table: not the cabinet's, only for enciphered audits";
  // The size includes the terminating zero, which is therefore part of the key table.
  ASSERT_EQ(0, CryptoKeyTableSet(kKey, sizeof kKey));
  // Both stores are only emptied, so a test can still place its own files before it calls their
  // Init.
  Aud_Reset();
  Adj_Reset();
}

void CloseDataSet() {
  Aud_Reset();
  Adj_Reset();
  CryptoKeyTableClear();
  RecordTypesShutdown();
}

// A fatal failure in there makes googletest skip the test body, but TearDown still runs.
void OperatorDataTest::SetUp() { OpenDataSet(roots); }

void OperatorDataTest::TearDown() { CloseDataSet(); }

}  // namespace opdata
