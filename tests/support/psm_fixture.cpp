/*
 * Builds a private type registry, an action set and an empty program for each test, which then
 * calls Parse, Start and Step in that order. The engine calls the handlers here, and they leave
 * their traces in gMarks and gSpinCalls for the test to compare.
 */
#include "tests/support/psm_fixture.h"

#include <string.h>

namespace psmfix {

std::vector<Mark> gMarks;
int gSpinCalls;

static int32_t Mark_(PSM_ExeContext*, void*, void* params, int32_t calls, int32_t ms,
                     int32_t* slice) {
  // A null pointer is recorded as -1. For BIG, which shares this handler, the value is the first
  // four bytes of its block.
  gMarks.push_back({params ? *(int32_t*)params : -1, ms, slice ? *slice : -1, calls});
  return PSM_NEXT;
}

static int32_t Spin(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  gSpinCalls++;
  return PSM_AGAIN;
}

static int32_t Odd(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  // Shares the counter with Spin, so a program that uses both gets one sum.
  gSpinCalls++;
  return 7;
}

static int32_t Take(PSM_ExeContext*, void*, void* params, int32_t calls, int32_t ms,
                    int32_t* slice) {
  const int32_t used = params ? *(int32_t*)params : 0;
  // Records the slice before using it up: with a slice of 16, a parameter of 10 records 16 and
  // leaves 6, and one of 20 leaves 0 rather than a negative slice.
  gMarks.push_back({used, ms, *slice, calls});
  *slice = *slice > used ? *slice - used : 0;
  return PSM_NEXT;
}

static const PSM_Action kTestActions[] = {
    {ACT_MARK, "MARK", "int", 0, 0, Mark_, nullptr},
    {ACT_SPIN, "SPIN", "NULL", 0, 0, Spin, nullptr},
    {ACT_BIG, "BIG", "BigParams", 0, 0, Mark_, nullptr},
    {ACT_TAKE, "TAKE", "int", 0, 0, Take, nullptr},
    {ACT_ODD, "ODD", "NULL", 0, 0, Odd, nullptr},
};

void PsmTest::SetUp() {
  gMarks.clear();
  gSpinCalls = 0;
  RTDT_ResetAliases();
  ASSERT_EQ(0, RTDT_Init(&reg, 4, nullptr, nullptr));
  // Parsed before the state machine and the actions are set up, as those refer to TestParams and
  // BigParams by name.
  ASSERT_EQ(0, RTDT_ParseHeader(&reg,
                                "typedef struct { int timeout; int count; char name[64]; } "
                                "TestParams;\n"
                                "typedef struct { char big[2000]; } BigParams;\n"));
  // params() casts the raw block to the C struct, so both layouts must agree: 4 + 4 + 64 = 72
  // bytes.
  ASSERT_EQ(sizeof(TestParams), RTDT_GetTypeSize(&reg, "TestParams"));
  ASSERT_EQ(0, PSM_Init(&reg, nullptr, nullptr));
  ASSERT_EQ(0, PSM_StateMachineInit(&set, "Test", "TestParams", nullptr, nullptr, nullptr));
  ASSERT_EQ(0, PSM_StateMachineAddCoreActions(&set));
  ASSERT_EQ(0, PSM_StateMachineAddActions(&set, kTestActions,
                                          (int)(sizeof kTestActions / sizeof kTestActions[0])));
  ASSERT_EQ(0, PSM_ProgramInit(&program, "prog", nullptr, nullptr, nullptr));
}

void PsmTest::TearDown() {
  // The context is initialised only by Start, so a test that never got that far must not free it.
  // The registry goes last, after its users.
  if (started) PSM_ExeContextFree(&ctx);
  PSM_ProgramFree(&program);
  PSM_StateMachineFree(&set);
  PSM_Shutdown();
  RTDT_Free(&reg);
}

void PsmTest::Parse(const char* text) { ASSERT_EQ(0, PSM_ProgramParse(&program, &set, text)); }

void PsmTest::Start(int32_t loopLimit) {
  ASSERT_EQ(0, PSM_ExeContextInit(&ctx, &set, nullptr, &program, nullptr, nullptr));
  started = true;
  ctx.loopLimit = loopLimit;
}

// The engine works on a local copy, so the caller doesn't learn what is left of the slice.
int PsmTest::Step(int32_t slice) { return PSM_ExeContextStep(&ctx, &slice); }

std::vector<int32_t> PsmTest::MarkValues() const {
  std::vector<int32_t> v;
  // Takes every entry of gMarks, so values recorded by TAKE and BIG appear too.
  for (const Mark& m : gMarks) v.push_back(m.value);
  return v;
}

}  // namespace psmfix
