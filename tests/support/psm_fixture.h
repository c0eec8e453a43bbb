// A state machine for engine tests: a private type registry with a small params block type,
// the 16 core actions, and test actions that record what the engine hands them.
#pragma once
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "datatypes/psm.h"
#include "datatypes/psmexec.h"

namespace psmfix {

// The C mirror of TestParams.
struct TestParams {
  int32_t timeout;
  int32_t count;
  char name[64];
};

// Ids of the test actions.
enum {
  ACT_MARK = 100,  // "MARK" int: records its value, instrMs and slice; next
  ACT_SPIN = 101,  // "SPIN": always again now
  ACT_BIG = 102,   // "BIG" BigParams (2000 bytes)
  ACT_TAKE = 103,  // "TAKE" int: records, uses that many ms of the slice; next
  ACT_ODD = 104,   // "ODD": a result no handler should give (7), counted in gSpinCalls
};

struct Mark {
  int32_t value;
  int32_t instrMs;
  int32_t slice;
  int32_t calls;
};

// Everything the test actions saw, in call order.
extern std::vector<Mark> gMarks;
extern int gSpinCalls;

class PsmTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Parses the text into program (named "prog") against set.
  void Parse(const char* text);
  // Makes ctx run program with its own params block; loop limit as given.
  void Start(int32_t loopLimit = 100);
  int Step(int32_t slice);
  // The values of the MARK calls so far.
  std::vector<int32_t> MarkValues() const;
  TestParams* params() { return (TestParams*)ctx.paramsBlock; }

  RTDTParser reg;
  PSM_StateMachine set;
  PSM_Program program;
  PSM_ExeContext ctx;
  bool started = false;
};

}  // namespace psmfix
