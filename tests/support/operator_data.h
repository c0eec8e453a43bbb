// A temporary install folder holding a copy of the project's data set (record-type headers,
// adjustment and audit definitions), the type registry built from it, a key table for the
// secure audits, and empty adjustment and audit stores.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fileaccess_roots.h"

namespace opdata {

// Copies the source tree's data/prod into <install>/data/prod.
void CopyDataSet(const testenv::DataRoots& roots);

// Copies the data set, builds the type registry from it, sets a key table and empties the
// adjustment and audit stores (their Init is the caller's); and the way back.
void OpenDataSet(const testenv::DataRoots& roots);
void CloseDataSet();

// The data set, the type registry and a key table for the lifetime of one object, with the
// audits store loaded from them (tests of other folders that book into audits).
class AuditsOnDisk {
 public:
  AuditsOnDisk();
  ~AuditsOnDisk();
  AuditsOnDisk(const AuditsOnDisk&) = delete;
  AuditsOnDisk& operator=(const AuditsOnDisk&) = delete;
  testenv::DataRoots roots;
};

class OperatorDataTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string AudPath(const std::string& file) const { return roots.user("aud/save/" + file); }
  std::string AdjPath(const std::string& file) const { return roots.user("adj/save/" + file); }
  testenv::DataRoots roots;
};

}  // namespace opdata
